#include "sectreg/report.h"

#include <cstring>

#include "platform/cp866.h"
#include "sectreg/numfmt.h"

bool report_stream::open(const char* name) {
    if (!file_.open(name, file_stream::mode::write, false)) return false;
    width_ = 0;
    left_ = false;
    return true;
}

bool report_stream::flush() { return file_.flush(); }

bool report_stream::close() { return file_.close(); }

namespace {

constexpr char spaces[] = "                                ";

// Appends s and its fill to a row being built at o; returns the end.
char* put_left(char* o, const char* s, std::size_t n, std::size_t w) {
    std::memcpy(o, s, n);
    o += n;
    if (n < w) {
        std::memset(o, ' ', w - n);
        o += w - n;
    }
    return o;
}

}  // namespace

void report_stream::item(const char* s, std::size_t n) {
    const std::size_t w = width_ > 0 ? static_cast<std::size_t>(width_) : 0;
    width_ = 0;
    const std::size_t pad = n < w ? w - n : 0;
    if (pad == 0) {
        file_.write(s, n);
        return;
    }
    char b[128];
    if (n + pad <= sizeof b) {
        // Text and fill go out as one piece.
        if (left_) {
            put_left(b, s, n, w);
        } else {
            std::memset(b, ' ', pad);
            std::memcpy(b + pad, s, n);
        }
        file_.write(b, n + pad);
        return;
    }
    auto fill = [this](std::size_t k) {
        while (k > 0) {
            const std::size_t c = k < sizeof spaces - 1 ? k : sizeof spaces - 1;
            file_.write(spaces, c);
            k -= c;
        }
    };
    if (!left_) fill(pad);
    file_.write(s, n);
    if (left_) fill(pad);
}

report_stream& report_stream::operator<<(const char* cp866_text) {
    item(cp866_text, std::strlen(cp866_text));
    return *this;
}

report_stream& report_stream::text(std::string_view cp866_text) {
    item(cp866_text.data(), cp866_text.size());
    return *this;
}

report_stream& report_stream::operator<<(char c) {
    item(&c, 1);
    return *this;
}

report_stream& report_stream::operator<<(float v) {
    char b[number_text_size];
    item(b, format_float(v, b));
    return *this;
}

report_stream& report_stream::operator<<(int v) {
    char b[number_text_size];
    item(b, format_int(v, b));
    return *this;
}

report_stream& report_stream::operator<<(long long v) {
    char b[number_text_size];
    item(b, format_int(v, b));
    return *this;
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

report_stream& operator<<(report_stream& r, const stud& s) {
    // The names may fill all ten bytes only if a caller broke the record; never read past it.
    const auto name = [](const char(&f)[10]) { return std::string_view(f, strnlen(f, 10)); };
    if (r.width_ > 0) {
        // A width set for the row's first bar: item by item, as the width rules say.
        r << "║"_cp;
        r.left();
        r.width(10);
        r.text(name(s.s_name));
        r << "║"_cp;
        r.width(10);
        r.text(name(s.FN_trainer));
        r << "║"_cp;
        r.width(14);
        r << s.delay_tr << "║ "_cp;
        r.width(14);
        r << s.cost_ts << "║ "_cp;
        r.width(12);
        r << static_cast<int>(s.sprtmen_q) << "║\n"_cp;
        return r;
    }
    // The usual case: the whole row built here and written in one piece, every field
    // left-adjusted in its width.
    constexpr char bar = "║"_cp[0];
    char row[2 * 10 + 3 * number_text_size + 16];
    char num[number_text_size];
    char* o = row;
    *o++ = bar;
    const std::string_view section = name(s.s_name), trainer = name(s.FN_trainer);
    o = put_left(o, section.data(), section.size(), 10);
    *o++ = bar;
    o = put_left(o, trainer.data(), trainer.size(), 10);
    *o++ = bar;
    o = put_left(o, num, format_float(s.delay_tr, num), 14);
    *o++ = bar;
    *o++ = ' ';
    o = put_left(o, num, format_float(s.cost_ts, num), 14);
    *o++ = bar;
    *o++ = ' ';
    o = put_left(o, num, format_int(s.sprtmen_q, num), 12);
    *o++ = bar;
    *o++ = '\n';
    r.left_ = true;
    r.width_ = 0;
    r.file_.write(row, static_cast<std::size_t>(o - row));
    return r;
}

void p() { fout << st; }
