#include "sectreg/report.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/cp866.h"
#include "sectreg/numfmt.h"

report_stream::~report_stream() {
    if (is_open()) close();
}

report_stream::open_result report_stream::open_locked(const char* name) {
    if (!file_.open(name, file_stream::mode::rewrite, false)) return open_result::failed;
    // Only a report that is a file of the folder is the run's to hold: a device or a FIFO in
    // its place may be locked by anybody for anything.
    const files::lock_result lock = file_.regular() ? file_.lock() : files::lock_result::taken;
    if (lock == files::lock_result::busy) {
        file_.close();
        return open_result::busy;
    }
    // Emptied only once it is held; a device or a FIFO has nothing to empty, nor has a file
    // that is empty already. Truncating costs more than its call there: this file system then
    // writes the whole report out at its closing, as it does for a file that replaces another.
    if (file_.regular() && !file_.empty() && !file_.truncate()) {
        const int err = file_.error();
        file_.close();
        errno = err;
        return open_result::failed;
    }
    width_ = 0;
    left_ = false;
    return lock == files::lock_result::taken ? open_result::opened : open_result::unlocked;
}

bool report_stream::flush() { return file_.flush(); }

bool report_stream::close() { return file_.close(); }

namespace {

constexpr char spaces[] = "                                ";

}  // namespace

report_stream& report_stream::text(std::string_view cp866_text) {
    const std::size_t n = cp866_text.size();
    const std::size_t w = width_ > 0 ? static_cast<std::size_t>(width_) : 0;
    width_ = 0;
    // The fill in pieces of blanks: a text-mode write hands its buffer to the file only when
    // what comes next finds no room, so the pieces make the same writes as one piece would.
    auto fill = [this](std::size_t k) {
        while (k > 0) {
            const std::size_t c = k < sizeof spaces - 1 ? k : sizeof spaces - 1;
            file_.write(spaces, c);
            k -= c;
        }
    };
    const std::size_t pad = n < w ? w - n : 0;
    if (!left_) fill(pad);
    file_.write(cp866_text.data(), n);
    if (left_) fill(pad);
    return *this;
}

report_stream& report_stream::operator<<(const char* cp866_text) { return text(cp866_text); }

report_stream& report_stream::operator<<(char c) { return text({&c, 1}); }

report_stream& report_stream::operator<<(float v) {
    char b[number_text_size];
    return text({b, format_float(v, b)});
}

report_stream& report_stream::operator<<(int v) { return *this << static_cast<long long>(v); }

report_stream& report_stream::operator<<(long long v) {
    char b[number_text_size];
    return text({b, format_int(v, b)});
}

report_stream& report_stream::operator<<(report_stream& (*manip)(report_stream&)) {
    return manip(*this);
}

report_stream& endl(report_stream& r) {
    r << '\n';
    r.flush();
    return r;
}

report_stream fout;

const char* const header[6] = {
    "                        Спортивные секции                            "_cp,
    "╔══════════╦══════════╦══════════════╦═══════════════╦═════════════╗"_cp,
    "║ Название ║   ФИО    ║ Длительность ║    Стоимость  ║ Количество  ║"_cp,
    "║  секции  ║  Тренера ║  Тренировки  ║ одного занятия║ Спортсменов ║"_cp,
    "╠══════════╬══════════╬══════════════╬═══════════════╬═════════════╣"_cp,
    "╚══════════╩══════════╩══════════════╩═══════════════╩═════════════╝"_cp,
};

void p_header() {
    for (int i = 0; i < 5; ++i) fout << header[i] << "\n";
}

namespace {

std::string_view name_of(const char (&f)[10]) { return {f, name_length(f)}; }

constexpr char bar = "║"_cp[0];
constexpr char blanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                             ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// A name left-adjusted in its ten bytes: the name, blanks after it up to the tenth. The
// first eight go at once, those of the name kept, the rest blanks.
char* put_name(char* o, const char (&f)[10]) {
    const std::size_t n = name_length(f);
    const std::uint64_t keep = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << 8 * n) - 1;
    const std::uint64_t w = (load_word(f) & keep) | (load_word(blanks) & ~keep);
    std::memcpy(o, &w, 8);
    o[8] = n > 8 ? f[8] : ' ';
    o[9] = n > 9 ? f[9] : ' ';
    return o + 10;
}

// A number's text as format writes it at o (with its NUL, within number_text_size bytes),
// left-adjusted in a field of width w (at most 16): blanks after it up to w. A text wider than
// its field (no finite float's is) stands whole. Returns the field's end; up to
// number_text_size + 16 bytes from o may change (the next field's bytes go over the rest).
template <std::size_t w, class Format>
char* put_number_field(char* o, Format format) {
    static_assert(w <= sizeof blanks);
    const std::size_t n = format(o);
    if (n > w) return o + n;
    std::memcpy(o + n, blanks, sizeof blanks);
    return o + w;
}

char* put_float_field(char* o, float v) {
    return put_number_field<14>(o, [v](char* b) { return format_float(v, b); });
}

// The most one row takes while it is built: the names, three number fields each of a text with
// its NUL and a blank block behind it, the bars and the line end (a little more than it keeps).
constexpr std::size_t row_room = 2 * 10 + 3 * (number_text_size + sizeof blanks) + 16;
static_assert(sizeof blanks >= 14, "one blank block fills the widest number field");

// The row's fields: six bars, two names of 10, two floats of 14 and a count of 12, each number
// after a blank but the first, and CR LF.
static_assert(6 + 2 * 10 + 14 + 1 + 14 + 1 + 12 + 2 == row_width);

// Builds the row of s at o, every field left-adjusted in its width, ended by line_end (at most
// two bytes); returns the end. Up to row_room bytes from o may change.
char* put_row(char* o, const stud& s, std::string_view line_end) {
    *o++ = bar;
    o = put_name(o, s.s_name);
    *o++ = bar;
    o = put_name(o, s.FN_trainer);
    *o++ = bar;
    o = put_float_field(o, s.delay_tr);
    *o++ = bar;
    *o++ = ' ';
    o = put_float_field(o, s.cost_ts);
    *o++ = bar;
    *o++ = ' ';
    const std::int16_t count = s.sprtmen_q;
    o = put_number_field<12>(o, [count](char* b) { return format_int(count, b); });
    *o++ = bar;
    for (const char c : line_end) *o++ = c;
    return o;
}

}  // namespace

report_stream& operator<<(report_stream& r, const stud& s) {
    r.row(s, nullptr);
    return r;
}

bool report_stream::row(const stud& s, char* keep) {
    if (width_ > 0) {
        // A width set for the row's first bar: item by item, as the width rules say.
        *this << "║"_cp;
        left();
        width(10);
        text(name_of(s.s_name));
        *this << "║"_cp;
        width(10);
        text(name_of(s.FN_trainer));
        *this << "║"_cp;
        width(14);
        *this << s.delay_tr << "║ "_cp;
        width(14);
        *this << s.cost_ts << "║ "_cp;
        width(12);
        *this << static_cast<int>(s.sprtmen_q) << "║\n"_cp;
        return false;
    }
    // The usual case: formatted straight into the stream's buffer, its line end already as the
    // file stores it; where there is no room, built here and written in one piece.
    left_ = true;
    const bool binary = file_.binary();
    const std::string_view line_end = binary ? "\n" : "\r\n";
    char b[row_room];
    char* const room = file_.reserve(row_room);
    char* const at = room ? room : b;
    const std::size_t n = static_cast<std::size_t>(put_row(at, s, line_end) - at);
    if (room)
        file_.commit(n);
    else
        file_.write_stored(b, n);
    if (!keep || binary || n != row_width) return false;
    std::memcpy(keep, at, row_width);
    return true;
}

void p() { fout << st; }
