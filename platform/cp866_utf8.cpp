#include "platform/cp866_utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/cp866.h"

namespace {

// The UTF-8 form of every byte's glyph; TAB and NUL are themselves.
struct utf8_form {
    char bytes[3];
    unsigned char size;
};
static_assert(sizeof(utf8_form) == 4);

constexpr std::array<utf8_form, 256> make_encoded() {
    std::array<utf8_form, 256> t{};
    for (int b = 0; b < 256; ++b) {
        const char32_t c = b == '\t' || b == 0 ? static_cast<char32_t>(b) : cp866::glyph[b];
        t[b].size = static_cast<unsigned char>(cp866::put_utf8(c, t[b].bytes));
    }
    return t;
}
constexpr auto encoded_bytes = make_encoded();

// The byte of every code point below the table's end that is a glyph outside ASCII, else -1.
// Every glyph lies below U+2680.
constexpr char32_t back_end = 0x2680;
static_assert(std::ranges::max(cp866::glyph) < back_end);
constexpr std::array<short, back_end> make_back() {
    std::array<short, back_end> t{};
    t.fill(-1);
    for (int b = 0; b < 256; ++b)
        if (cp866::glyph[b] >= 0x80) t[cp866::glyph[b]] = static_cast<short>(b);
    return t;
}
constexpr auto back_bytes = make_back();

// The length of the UTF-8 sequence a byte begins, or -1 for a byte that begins none that code
// page 866 could hold: a continuation byte, an overlong lead (C0, C1), a lead of four bytes or
// more (no glyph is past U+FFFF).
inline int sequence_length(unsigned char b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    return -1;
}

// The byte of the whole sequence of n (2 or 3) bytes at p, or -1: a stray or missing
// continuation byte, an overlong form, a surrogate and any character without a glyph are
// refused alike. Two and three bytes are decoded alike, without a branch on the length: the
// third byte of a sequence of two is not looked at.
inline int byte_of_sequence(const unsigned char* p, int n) {
    const unsigned c = p[0], c1 = p[1], c2 = n == 3 ? p[2] : 0x80;
    const char32_t two = (c & 0x1F) << 6 | (c1 & 0x3F);
    const char32_t three = (c & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F);
    const char32_t cp = n == 2 ? two : three;
    const bool bad =
        ((c1 & 0xC0) ^ 0x80) | ((c2 & 0xC0) ^ 0x80) || (n == 3 && cp < 0x800) || cp >= back_end;
    return bad ? -1 : back_bytes[cp];
}

// Eight bytes at a time where a text has long runs of plain ASCII (the blanks of a table):
// whether all eight are printable ASCII, which are the same in both texts.
constexpr std::uint64_t each(unsigned char b) { return 0x0101010101010101ULL * b; }

bool printable_ascii(std::uint64_t w) {
    if (w & each(0x80)) return false;
    // With no byte at 0x80 or more, these borrow or carry only where a byte is below 0x20 or
    // is 0x7F, and that byte then gets its top bit.
    return !(((w - each(0x20)) | (w + each(0x01))) & each(0x80));
}

}  // namespace

namespace cp866 {

void to_utf8::put(std::string_view piece, std::string& out) {
    // Every byte gives at most 3; each is copied as 4 (one load and store) and the end set after.
    out.resize(piece.size() * 3 + 4);
    char* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const auto* const end = p + piece.size();
    if (cr_held_ && p < end) {
        cr_held_ = false;
        if (*p == '\n') {
            *o++ = '\n';
            ++p;
        } else {
            std::memcpy(o, encoded_bytes['\r'].bytes, 3);
            o += encoded_bytes['\r'].size;
        }
    }
    for (; p < end; ++p) {
        std::uint64_t w;
        while (end - p >= 8 && (std::memcpy(&w, p, 8), printable_ascii(w))) {
            std::memcpy(o, &w, 8);
            o += 8;
            p += 8;
        }
        if (p == end) break;
        if (*p == '\r') {
            if (p + 1 == end) {
                cr_held_ = true;
                break;
            }
            if (p[1] == '\n') {
                *o++ = '\n';
                ++p;
                continue;
            }
        }
        const utf8_form& e = encoded_bytes[*p];
        std::memcpy(o, &e, 4);
        o += e.size;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
}

void to_utf8::finish(std::string& out) {
    out.clear();
    if (cr_held_) out.append(encoded_bytes['\r'].bytes, encoded_bytes['\r'].size);
    cr_held_ = false;
}

bool from_utf8::put(std::string_view piece, std::string& out) {
    out.clear();
    if (refused_) return false;
    // Every byte gives at most 2 (LF gives CR LF), a character begun before 1 more; the
    // ASCII runs copy 8 at a time.
    out.resize(piece.size() * 2 + 8);
    char* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const auto* const end = p + piece.size();
    const auto refuse = [&] {
        refused_ = true;
        out.clear();
        return false;
    };
    if (partial_size_ > 0) {  // the rest of a character begun in the piece before
        const int n = sequence_length(partial_[0]);
        while (partial_size_ < n && p < end) partial_[partial_size_++] = *p++;
        if (partial_size_ < n) {
            out.clear();
            return true;
        }
        const int b = byte_of_sequence(partial_, n);
        if (b < 0) return refuse();
        *o++ = static_cast<char>(b);
        partial_size_ = 0;
        after_cr_ = false;
    }
    bool after_cr = after_cr_;
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            std::uint64_t w;
            if (end - p >= 8 && (std::memcpy(&w, p, 8), printable_ascii(w))) {
                std::memcpy(o, &w, 8);
                o += 8;
                p += 8;
                after_cr = false;
                continue;
            }
            // A raw CR right before is the CR of this line end (the glyph of CR is not).
            if (c == '\n' && !after_cr) *o++ = '\r';
            *o++ = static_cast<char>(c);
            after_cr = c == '\r';
            ++p;
            continue;
        }
        after_cr = false;
        const int n = sequence_length(static_cast<unsigned char>(c));
        if (n < 0) return refuse();
        if (end - p < n) {
            while (p < end) partial_[partial_size_++] = *p++;
            break;
        }
        const int b = byte_of_sequence(p, n);
        if (b < 0) return refuse();
        *o++ = static_cast<char>(b);
        p += n;
    }
    after_cr_ = after_cr;
    out.resize(static_cast<std::size_t>(o - out.data()));
    return true;
}

bool from_utf8::finish() {
    if (partial_size_ > 0) refused_ = true;
    return !refused_;
}

std::string to_utf8_text(std::string_view in) {
    to_utf8 convert;
    std::string out, end;
    convert.put(in, out);
    convert.finish(end);
    return out + end;
}

std::optional<std::string> from_utf8_text(std::string_view in) {
    from_utf8 convert;
    std::string out;
    if (!convert.put(in, out) || !convert.finish()) return std::nullopt;
    return out;
}

}  // namespace cp866
