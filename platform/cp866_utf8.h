// Code page 866 texts as UTF-8 texts and back, for a text editor of today: every byte
// is the character the text screen shows for it (the glyphs of the terminal), so that the way
// back gives the same bytes. Both ways work in pieces of any size, so that a report of any
// length goes through a buffer of a few pieces.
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

// to_utf8_text in pieces: the pieces' outputs joined are the text of the pieces joined. A CR
// at the end of a piece waits for the next one.
class to_utf8 {
public:
    // Replaces out with the text of the next piece (at most 3 bytes a byte, and one more).
    void put(std::string_view piece, std::string& out);
    // Replaces out with what the end of the text still gives.
    void finish(std::string& out);

private:
    bool cr_held_ = false;
};

// from_utf8_text in pieces; a character split between two pieces is put together.
class from_utf8 {
public:
    // Replaces out with the bytes of the next piece (at most two a byte, LF giving CR LF, and
    // one of a character begun before); false once the text is refused, and from then on.
    bool put(std::string_view piece, std::string& out);
    // False when the text is refused or ends inside a character.
    bool finish();

private:
    unsigned char partial_[4] = {};
    int partial_size_ = 0;
    bool after_cr_ = false;
    bool refused_ = false;
};

}  // namespace cp866
