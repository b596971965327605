// Code page 866: the single-byte Cyrillic text of the programs, their data files and reports.
//
// The programs' own texts are written in the source as UTF-8 and turned into code page 866
// bytes at compile time with the `_cp` literal:  fout << "Создание файла"_cp;
// A character that code page 866 cannot hold stops the compilation.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace cp866 {

// The character of every byte, as the text screen shows it: bytes 0x00-0x1F and 0x7F have
// screen glyphs of their own, 0x00 shows as a blank and 0xFF is the no-break space.
// clang-format off
inline constexpr std::u32string_view glyph =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"  // 00
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"  // 10
    U" !\"#$%&'()*+,-./"  // 20
    U"0123456789:;<=>?"  // 30
    U"@ABCDEFGHIJKLMNO"  // 40
    U"PQRSTUVWXYZ[\\]^_"  // 50
    U"`abcdefghijklmno"  // 60
    U"pqrstuvwxyz{|}~⌂"  // 70
    U"АБВГДЕЖЗИЙКЛМНОП"  // 80
    U"РСТУФХЦЧШЩЪЫЬЭЮЯ"  // 90
    U"абвгдежзийклмноп"  // A0
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"  // B0
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"  // C0
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"  // D0
    U"рстуфхцчшщъыьэюя"  // E0
    U"ЁёЄєЇїЎў°∙·√№¤■\u00A0";  // F0
// clang-format on
static_assert(glyph.size() == 256);

// The byte for a code point, or -1. ASCII (controls included) maps to itself, so "\n" and
// "\t" in a literal stay line feed and tab.
constexpr int from_unicode(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    for (int b = 0x80; b < 0x100; ++b)
        if (glyph[b] == c) return b;
    return -1;
}

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed input is a compile-time error
// when called from the literal.
constexpr char32_t next_utf8(const char* s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
    if (extra < 0) throw "invalid UTF-8 in a text literal";
    char32_t c = b0 & (0x3F >> extra);
    while (extra-- > 0) {
        const auto b = static_cast<unsigned char>(s[i++]);
        if ((b & 0xC0) != 0x80) throw "invalid UTF-8 in a text literal";
        c = (c << 6) | (b & 0x3F);
    }
    return c;
}

// Writes the UTF-8 form of c, a code point below U+10000 as every glyph is, to out; gives
// its length.
constexpr int put_utf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
}

template <std::size_t N>
struct utf8_text {
    char s[N]{};
    consteval utf8_text(const char (&in)[N]) {
        for (std::size_t i = 0; i < N; ++i) s[i] = in[i];
    }
    // Number of code page 866 bytes, without the final NUL.
    consteval std::size_t encoded_size() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 1 < N;) {
            next_utf8(s, i);
            ++n;
        }
        return n;
    }
};

template <utf8_text T>
consteval auto encode() {
    std::array<char, T.encoded_size() + 1> out{};
    std::size_t o = 0;
    for (std::size_t i = 0; i + 1 < sizeof(T.s);) {
        const int b = from_unicode(next_utf8(T.s, i));
        if (b < 0) throw "character not in code page 866";
        out[o++] = static_cast<char>(b);
    }
    out[o] = '\0';
    return out;
}

template <utf8_text T>
inline constexpr auto encoded = encode<T>();

}  // namespace cp866

// "Текст"_cp: the NUL-terminated code page 866 bytes of a UTF-8 literal, made at compile time.
template <cp866::utf8_text T>
constexpr const char* operator""_cp() {
    return cp866::encoded<T>.data();
}
