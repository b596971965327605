#include "platform/term.h"

#include <langinfo.h>
#include <strings.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>

#include "platform/cp866.h"

namespace {

struct glyph_text {
    char bytes[8];
    unsigned char size;
};

glyph_text table[256];
bool ready = false;
bool utf8_set = true;
bool left_edge = true;

// The locale's own multibyte form, or '?' where it has none (or needs more than 8 bytes).
int locale_encode(char32_t c, char* out) {
    char mb[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t n = std::wcrtomb(mb, static_cast<wchar_t>(c), &state);
    if (n == static_cast<std::size_t>(-1) || n == 0 || n > sizeof(glyph_text::bytes)) {
        out[0] = '?';
        return 1;
    }
    std::memcpy(out, mb, n);
    return static_cast<int>(n);
}

}  // namespace

namespace term {

void use_charset(bool utf8) {
    for (int b = 0; b < 256; ++b) {
        glyph_text& g = table[b];
        g.size = static_cast<unsigned char>(utf8 ? cp866::put_utf8(cp866::glyph[b], g.bytes)
                                                 : locale_encode(cp866::glyph[b], g.bytes));
    }
    ready = true;
    utf8_set = utf8;
}

bool utf8() { return utf8_set; }

bool utf8_locale(const char* locale, const char* codeset) {
    const bool plain =
        locale && (std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0);
    return plain || !codeset || strcasecmp(codeset, "UTF-8") == 0 ||
           strcasecmp(codeset, "UTF8") == 0;
}

void use_locale() {
    static bool done = false;
    if (done) return;
    done = true;
    // This comes first because nl_langinfo, and wcrtomb while the table is filled, go by the
    // locale set here.
    std::setlocale(LC_CTYPE, "");
    use_charset(utf8_locale(std::setlocale(LC_CTYPE, nullptr), nl_langinfo(CODESET)));
}

std::string_view glyph(unsigned char b) {
    if (!ready) use_charset(true);
    return {table[b].bytes, table[b].size};
}

std::string to_terminal(std::string_view cp866, std::uint32_t keep) {
    std::string out;
    for (const char& c : cp866) out += shown(c, keep);
    return out;
}

void wrote(std::string_view cp866, std::uint32_t keep, bool lf_ends_line) {
    // Goes backwards, since the last byte that settles the column decides: for CR then BEL, both
    // kept, BEL is passed over and CR gives true. An empty text leaves left_edge as it was.
    for (auto it = cp866.rbegin(); it != cp866.rend(); ++it) {
        const auto b = static_cast<unsigned char>(*it);
        if (!kept(b, keep) || b == '\t') {
            left_edge = false;
            return;
        }
        if (b == '\r' || (b == '\n' && lf_ends_line)) {
            left_edge = true;
            return;
        }
        // BEL, BS and a LF that keeps the column: the byte before decides.
    }
}

void moved_to_left_edge() { left_edge = true; }

bool at_left_edge() { return left_edge; }

}  // namespace term
