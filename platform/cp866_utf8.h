// Whole code page 866 texts as UTF-8 texts and back, for a text editor of today: every byte
// is the character the text screen shows for it (the glyphs of the terminal), so that the way
// back gives the same bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cp866 {

// The UTF-8 text: CR LF becomes LF and TAB stays TAB; every other byte becomes its glyph, the
// other control bytes (a CR or LF on its own included) too. NUL stays NUL, since its glyph,
// the blank, is also that of the space.
std::string to_utf8_text(std::string_view cp866);

// The way back: every character to its byte, LF and CR LF to CR LF, other ASCII controls to
// themselves. Nothing when the text is not valid UTF-8 or holds a character that code page
// 866 cannot hold.
std::optional<std::string> from_utf8_text(std::string_view utf8);

}  // namespace cp866
