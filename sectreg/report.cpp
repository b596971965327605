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

void report_stream::item(const char* s, std::size_t n) {
    const std::size_t w = width_ > 0 ? static_cast<std::size_t>(width_) : 0;
    width_ = 0;
    static constexpr char spaces[] = "                                ";
    auto fill = [this](std::size_t k) {
        while (k > 0) {
            const std::size_t c = k < sizeof spaces - 1 ? k : sizeof spaces - 1;
            file_.write(spaces, c);
            k -= c;
        }
    };
    const std::size_t pad = n < w ? w - n : 0;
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
    const char* bar = "║"_cp;
    const char* bar_sp = "║ "_cp;
    // The names may fill all ten bytes only if a caller broke the record; never read past it.
    const auto name = [](const char(&f)[10]) { return std::string_view(f, strnlen(f, 10)); };
    r << bar;
    r.left();
    r.width(10);
    r.text(name(s.s_name));
    r << bar;
    r.width(10);
    r.text(name(s.FN_trainer));
    r << bar;
    r.width(14);
    r << s.delay_tr << bar_sp;
    r.width(14);
    r << s.cost_ts << bar_sp;
    r.width(12);
    r << static_cast<int>(s.sprtmen_q) << "║\n"_cp;
    return r;
}

void p() { fout << st; }
