#include "sectreg/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/cp866.h"
#include "sectreg/numfmt.h"

report_stream::~report_stream() {
    if (is_open()) close();
}

bool report_stream::open(const char* name) {
    if (is_open()) return false;
    int fd;
    do fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    fd_ = fd;
    width_ = 0;
    left_ = false;
    failed_ = false;
    len_ = 0;
    return true;
}

bool report_stream::flush() {
    if (len_ > 0 && !failed_ && is_open()) {
        const char* p = buf_;
        std::size_t n = len_;
        while (n > 0) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                failed_ = true;
                break;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    len_ = 0;  // after a failure the waiting text is dropped, not tried again
    return !failed_;
}

bool report_stream::close() {
    if (!is_open()) return !failed_;
    flush();
    if (::close(fd_) != 0 && errno != EINTR) failed_ = true;
    fd_ = -1;
    return !failed_;
}

void report_stream::put(const char* s, std::size_t n) {
    if (failed_ || !is_open()) return;
    for (std::size_t i = 0; i < n; ++i) {
        if (len_ + 2 > buf_size && !flush()) return;
        if (s[i] == '\n') buf_[len_++] = '\r';
        buf_[len_++] = s[i];
    }
}

void report_stream::item(const char* s, std::size_t n) {
    const std::size_t w = width_ > 0 ? static_cast<std::size_t>(width_) : 0;
    width_ = 0;
    static constexpr char spaces[] = "                                ";
    auto fill = [this](std::size_t k) {
        while (k > 0) {
            const std::size_t c = k < sizeof spaces - 1 ? k : sizeof spaces - 1;
            put(spaces, c);
            k -= c;
        }
    };
    const std::size_t pad = n < w ? w - n : 0;
    if (!left_) fill(pad);
    put(s, n);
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
