#include "platform/cp866_utf8.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/cp866.h"

namespace {

void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Code point of the glyph to byte, for every glyph outside ASCII, sorted by code point.
using glyph_entry = std::pair<char32_t, unsigned char>;
const auto& glyph_bytes() {
    static const auto table = [] {
        std::array<glyph_entry, 256> t{};
        std::size_t n = 0;
        for (int b = 0; b < 256; ++b)
            if (cp866::glyph[b] >= 0x80) t[n++] = {cp866::glyph[b], static_cast<unsigned char>(b)};
        std::sort(t.begin(), t.begin() + n);
        return std::pair{t, n};
    }();
    return table;
}

int byte_of(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    const auto& [t, n] = glyph_bytes();
    const auto end = t.begin() + n;
    const auto at = std::lower_bound(t.begin(), end, glyph_entry{c, 0});
    return at != end && at->first == c ? at->second : -1;
}

// One character at s[i], advancing i; -1 for anything that is not well-formed UTF-8 (a
// stray or missing continuation byte, an overlong form, a surrogate, past U+10FFFF).
long next_char(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    const int extra = b0 >= 0xF8 ? -1 : b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 ? 1 : -1;
    if (extra < 0) return -1;
    long c = b0 & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size()) return -1;
        const auto b = static_cast<unsigned char>(s[i++]);
        if ((b & 0xC0) != 0x80) return -1;
        c = (c << 6) | (b & 0x3F);
    }
    constexpr long least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    return c;
}

}  // namespace

namespace cp866 {

std::string to_utf8_text(std::string_view in) {
    std::string out;
    out.reserve(in.size() * 2);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
            out += '\n';
            ++i;
        } else if (b == '\t' || b == 0) {
            out += static_cast<char>(b);
        } else {
            put_utf8(out, glyph[b]);
        }
    }
    return out;
}

std::optional<std::string> from_utf8_text(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const long c = next_char(in, i);
        if (c < 0) return std::nullopt;
        // A raw CR right before is the CR of this line end (the glyph of CR is not).
        if (c == '\n' && !(i >= 2 && in[i - 2] == '\r')) out += '\r';
        const int b = byte_of(static_cast<char32_t>(c));
        if (b < 0) return std::nullopt;
        out += static_cast<char>(b);
    }
    return out;
}

}  // namespace cp866
