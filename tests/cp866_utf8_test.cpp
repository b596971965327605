// The report as UTF-8 text for the editor and back, and when the editor gets it.
#include "platform/cp866_utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/term.h"

namespace {

using std::string;

TEST(EditorText, BytesAsTheirGlyphsLineEndsAsLf) {
    struct text_case {
        string cp866, utf8;
    };
    const text_case cases[] = {
        {"\t\tСоздание файла\r\n╔═╗\r\n"_cp, "\t\tСоздание файла\n╔═╗\n"},
        {string("ёЁ№"_cp) + "\xFF", "ёЁ№\u00A0"},
        // Control bytes show as on the text screen, a CR or LF on its own too.
        {"\x01\x07\x08\x1B[1m\x7F", "☺•◘←[1m⌂"},
        {"a\rb\nc\r\r\n\n\r", "a♪b◙c♪\n◙♪"},
        {string("x\0y", 3), string("x\0y", 3)},  // not a blank: that is the space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp866::to_utf8_text(c.cp866), c.utf8) << c.utf8;
        EXPECT_EQ(cp866::from_utf8_text(c.utf8), c.cp866) << c.utf8;
    }
}

TEST(EditorText, EveryByteSequenceComesBackExactly) {
    string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // Each byte next to every line-end byte, on both sides.
    string mixed;
    for (int b = 0; b < 256; ++b) mixed += string("\r") + static_cast<char>(b) + "\n\r\n";
    for (const string& s : {all, mixed, all + all}) {
        const string text = cp866::to_utf8_text(s);
        EXPECT_EQ(cp866::from_utf8_text(text), s);
    }
}

TEST(EditorText, EditedLineEndsAndControlsComeBackAsCodePage866) {
    struct back_case {
        string utf8, cp866;
    };
    const back_case cases[] = {
        {"Бокс\nЛыжи\r\nX\n", "Бокс\r\nЛыжи\r\nX\r\n"_cp},
        {"\n\n", "\r\n\r\n"},
        {string(1000, '\n'),
         [] {  // the way back is twice as long
             string s;
             for (int i = 0; i < 1000; ++i) s += "\r\n";
             return s;
         }()},
        {"a\rb\x01\x1b\x7F", "a\rb\x01\x1b\x7F"},  // typed controls are themselves
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cp866::from_utf8_text(c.utf8), c.cp866) << c.utf8;
}

TEST(EditorText, OutsideCodePage866OrNotUtf8IsRefused) {
    const string refused[] = {
        "Цена €5",           // the euro sign
        "ok \U0001F600",     // four bytes
        "\xEF\xBB\xBFБокс",  // a byte order mark
        "\xC3\xA9",          // é
        "\xD0",              // cut short
        "\x80",              // a continuation byte alone
        "\xC0\x80",          // overlong NUL
        "\xE0\x80\xAF",      // overlong '/'
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xD0\x41",          // no continuation
        "\xFF",
    };
    for (const auto& s : refused) EXPECT_EQ(cp866::from_utf8_text(s), std::nullopt) << s;
}

// The report goes to the copy and back in pieces: wherever a piece ends (inside a CR LF, inside
// a character of two or three bytes), the pieces give what the whole text gives.
TEST(EditorText, PiecesGiveWhatTheWholeTextGives) {
    const string cp = "\r\n\t\tСоздание файла\r\n╔═╗\r\r\n\n\ra\r"_cp;
    const string utf8 = cp866::to_utf8_text(cp);
    const auto pieces = [](const string& s, std::size_t size) {
        std::vector<string> out;
        for (std::size_t at = 0; at < s.size(); at += size) out.push_back(s.substr(at, size));
        return out;
    };
    for (std::size_t size = 1; size <= utf8.size(); ++size) {
        SCOPED_TRACE(size);
        cp866::to_utf8 there;
        string joined, part;
        for (const string& p : pieces(cp, size)) {
            there.put(p, part);
            joined += part;
        }
        there.finish(part);
        EXPECT_EQ(joined + part, utf8);

        cp866::from_utf8 back;
        joined.clear();
        for (const string& p : pieces(utf8, size)) {
            ASSERT_TRUE(back.put(p, part));
            joined += part;
        }
        EXPECT_TRUE(back.finish());
        EXPECT_EQ(joined, cp);
    }
}

TEST(EditorText, RefusedWhateverThePieces) {
    // A character split between pieces is judged whole; a text cut inside one is refused at
    // its end; once refused, the rest is refused too.
    struct refused_case {
        const char* name;
        std::vector<string> pieces;
    };
    const refused_case cases[] = {
        {"euro sign split", {"Цена \xE2", "\x82", string("\xAC") + "5"}},
        {"overlong split", {"a\xE0", "\x80\xAF"}},
        {"no continuation after a split", {"\xD0", "A"}},
        {"cut short at the end", {"Бокс\xD0"}},
        {"bad piece, then good ones", {"\xFF", "ok"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cp866::from_utf8 back;
        bool ok = true;
        string part;
        for (const string& p : c.pieces) ok = back.put(p, part) && ok;
        EXPECT_FALSE(ok && back.finish());
        EXPECT_FALSE(back.finish()) << "the refusal stays";
    }
}

// A terminal in such a locale gets the copy; in any other, the editor opens the report.
TEST(EditorText, WhichLocalesCountAsUtf8) {
    struct locale_case {
        const char* locale;
        const char* codeset;
        bool utf8;
    };
    const locale_case cases[] = {
        {"C.UTF-8", "UTF-8", true},        {"ru_RU.utf8", "utf8", true},
        {"C", "ANSI_X3.4-1968", true},     {"POSIX", "ANSI_X3.4-1968", true},
        {"ru_RU.KOI8-R", "KOI8-R", false}, {"ru_RU.CP1251", "CP1251", false},
        {"en_US", "ISO-8859-1", false},    {"xx", nullptr, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(term::utf8_locale(c.locale, c.codeset), c.utf8) << c.locale;
    term::use_charset(false);
    EXPECT_FALSE(term::utf8());
    term::use_charset(true);
    EXPECT_TRUE(term::utf8());
}

}  // namespace
