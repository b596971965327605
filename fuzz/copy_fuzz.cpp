// Fuzz target: the editor's copy of the report and the edit taken back, code page 866 to
// UTF-8 and back, in pieces. The conversion back reads whatever an editor wrote.
//
// The input's first byte chooses the pieces' sizes (1 to 16 bytes, or 256 KiB as the program
// reads); the rest is taken both as report bytes and as an edit's bytes. Checked:
//  - the report's copy in pieces is the copy of the whole, and taken back it is the report
//    again, byte for byte (CR LF goes to LF and back; every other byte has its glyph);
//  - the edit in pieces, with boundaries inside characters, gives what the whole gives: the
//    same bytes, or the same refusal (invalid UTF-8, a character outside code page 866, a
//    text that ends inside a character); what it gives has no LF without its CR;
//  - every piece's output stays within the bounds the conversions state.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cp866_utf8.h"

namespace {

[[noreturn]] void fault(int line, const char* what) {
    std::fprintf(stderr, "copy_fuzz.cpp:%d: check failed: %s\n", line, what);
    std::abort();
}
#define CHECK(cond)                          \
    do {                                     \
        if (!(cond)) fault(__LINE__, #cond); \
    } while (0)

// The sizes of the pieces, from the chooser byte: a pattern of small ones that falls inside
// characters, or the program's own.
std::size_t piece_at(unsigned chooser, std::size_t i) {
    if (chooser == 0) return 256 * 1024;
    return 1 + (chooser * (i + 7) + i * i) % 16;
}

std::string copy_in_pieces(std::string_view report, unsigned chooser) {
    cp866::to_utf8 convert;
    std::string all, out;
    for (std::size_t at = 0, i = 0; at < report.size(); ++i) {
        const std::size_t n = std::min(piece_at(chooser, i), report.size() - at);
        convert.put(report.substr(at, n), out);
        CHECK(out.size() <= 3 * (n + 1));  // a CR held from the piece before, as its glyph
        all += out;
        at += n;
    }
    convert.finish(out);
    CHECK(out.size() <= 3);
    return all + out;
}

std::optional<std::string> back_in_pieces(std::string_view edit, unsigned chooser) {
    cp866::from_utf8 back;
    std::string all, out;
    for (std::size_t at = 0, i = 0; at < edit.size(); ++i) {
        const std::size_t n = std::min(piece_at(chooser, i), edit.size() - at);
        if (!back.put(edit.substr(at, n), out)) return std::nullopt;
        CHECK(out.size() <= 2 * n + 1);
        all += out;
        at += n;
    }
    if (!back.finish()) return std::nullopt;
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned chooser = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string copy = cp866::to_utf8_text(bytes);
    CHECK(copy_in_pieces(bytes, chooser) == copy);
    const auto again = cp866::from_utf8_text(copy);
    CHECK(again.has_value());
    CHECK(*again == bytes);
    CHECK(back_in_pieces(copy, chooser) == again);

    const auto whole = cp866::from_utf8_text(bytes);
    const auto pieces = back_in_pieces(bytes, chooser);
    CHECK(pieces.has_value() == whole.has_value());
    if (whole) {
        CHECK(*pieces == *whole);
        for (std::size_t i = 0; i < whole->size(); ++i)
            if ((*whole)[i] == '\n') CHECK(i > 0 && (*whole)[i - 1] == '\r');
    }
    return 0;
}
