// Code page 866 text shown on a terminal: every byte becomes its screen glyph in the terminal's
// character set, so that no text can send control sequences to the terminal. Only the control
// bytes that the caller names keep their meaning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace term {

constexpr std::uint32_t ctl(unsigned char b) { return std::uint32_t{1} << b; }

// Controls that keep their meaning in console writes (the console moves the cursor itself for
// LF) and on the standard output.
inline constexpr std::uint32_t console_controls = ctl('\r') | ctl('\n') | ctl('\a') | ctl('\b');
inline constexpr std::uint32_t stdout_controls = console_controls | ctl('\t');

// Follows the user's locale (LC_CTYPE from the environment): UTF-8 when its character set is
// UTF-8 or in the C/POSIX locale, any other character set through the C library. Only the
// first call does anything.
void use_locale();

// Sets the output character set directly: UTF-8, or the multibyte set of the current C locale
// ('?' for a glyph it cannot show).
void use_charset(bool utf8);

// Whether the terminal is sent UTF-8 (so also before any choice is made).
bool utf8();

// The rule of use_locale: a locale's character set counts as UTF-8 when its name (codeset,
// nullptr when unknown) says UTF-8, or when the locale is the plain C or POSIX one.
bool utf8_locale(const char* locale, const char* codeset);

// The terminal bytes of the glyph of b (at most 8 bytes).
std::string_view glyph(unsigned char b);

inline bool kept(unsigned char b, std::uint32_t keep) { return b < 32 && (keep & ctl(b)); }

// What the terminal is sent for the byte c: c itself where keep gives it its meaning, else
// its glyph. Every writer to the terminal goes through this.
inline std::string_view shown(const char& c, std::uint32_t keep) {
    const auto b = static_cast<unsigned char>(c);
    return kept(b, keep) ? std::string_view{&c, 1} : glyph(b);
}

// The terminal form of a whole text.
std::string to_terminal(std::string_view cp866, std::uint32_t keep);

// Where the terminal's cursor is left, as far as the writers know: at the left edge when the
// program starts, after a clear, and after CR (or LF, where the LF is a line end rather than
// a step down in the same column); not there after any glyph or tab. BEL and BS leave it as
// it was. Every writer to the terminal reports what it sent, as cp866 text and its kept
// controls; what another program (the editor) does to the screen is not followed.
void wrote(std::string_view cp866, std::uint32_t keep, bool lf_ends_line);
void moved_to_left_edge();
bool at_left_edge();

}  // namespace term
