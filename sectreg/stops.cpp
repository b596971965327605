#include "sectreg/stops.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/cp866_utf8.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/stdout.h"
#include "sectreg/prnbrdr.h"
#include "sectreg/report.h"

namespace {

struct stop_entry {
    const char* text;
    int status;
    const char* file;  // the file the stop is about, named in its reason line
};

// Indexed by stop_reason.
constexpr stop_entry stops[] = {
    {"Ошибка при открытии файла результатов"_cp, 2, "l7_out.txt"},
    {"Ошибка при открытии файла данных"_cp, 7, "crat.dat"},
    {"Ошибка открытия бинарного файла дял его создания"_cp, 8, "binary.bin"},
    {"Ошибка открытия бинарного файла для чтения"_cp, 9, "binary.bin"},
    {"Ошибка открытия файла данных для поиска 01"_cp, 10, "find01.dat"},
    {"Ошибка открытия бинарного файла для поиска 01"_cp, 11, "binary.bin"},
    {"Ошибка открытия файла данных для поиск 2"_cp, 12, "find02.dat"},
    {"Ошибка открытия бинарного файла для чтения в поиске 2"_cp, 1, "binary.bin"},
    {"Ошибка открытия файла данных для дополнения"_cp, 3, "add.dat"},
    {"Ошибка открытия бинарного файла для дополнения"_cp, 4, "binary.bin"},
    {"Ошибка открытия файла данных для коррекции"_cp, 5, "doedit.dat"},
    {"Ошибка открытия файла для его коррекции"_cp, 6, "binary.bin"},
    {"Ошибка записи бинарного файла"_cp, 13, "binary.bin"},
    {"Ошибка записи файла результатов"_cp, 14, "l7_out.txt"},
    {"Ошибка чтения файла данных"_cp, 15, "crat.dat"},  // the stream names the file read
    {"Ошибка чтения бинарного файла"_cp, 16, "binary.bin"},
    {"Папка занята другим запуском программы"_cp, 17, "l7_out.txt"},
    {"Недостаточно памяти для работы программы"_cp, 18, nullptr},
    {"Стандартный вывод направлен в файл программы"_cp, 19, nullptr},
};
static_assert(sizeof stops / sizeof stops[0] == static_cast<int>(stop_reason::output_is_file) + 1);

const stop_entry& entry(stop_reason why) { return stops[static_cast<int>(why)]; }

// Set once a stop has begun: the process is ending, and what fails on the way out is no news.
bool stopping = false;

bool ascii(const char* s) {
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80) return false;
    return true;
}

// The system's text for error in the user's locale, as code page 866 text.
std::string system_reason(int error) {
    // The program itself never sets a locale for its messages: one is made from the
    // environment just for this text, and nothing else the program prints changes.
    const locale_t user =
        ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    std::string text;
    if (user) {
        const char* s = ::strerror_l(error, user);
        if (ascii(s)) {
            text = s;
        } else if (std::strcmp(::nl_langinfo_l(CODESET, user), "UTF-8") == 0) {
            // Shown only where code page 866 holds every character of it.
            text = cp866::from_utf8_text(s).value_or(std::string());
        }
        ::freelocale(user);
    }
    if (text.empty()) {
        const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        text = c ? ::strerror_l(error, c) : "";
        if (c) ::freelocale(c);
        if (text.empty()) text = std::to_string(error);
    }
    return text;
}

}  // namespace

std::string reason_line(const char* file, int error) {
    const std::string why = error == file_stream::not_regular
                                ? std::string("не является обычным файлом"_cp)
                            : error == file_stream::not_regular_or_fifo
                                ? std::string("не является обычным файлом или каналом"_cp)
                                : system_reason(error);
    char line[256];
    std::snprintf(line, sizeof line, "%s: %s", file, why.c_str());
    return line;
}

void pri(const char* s) { prnborder(s, 12); }

void stop_on_open(stop_reason why, const file_stream& f) { stop(why, f.error(), f.name()); }

void stop_on_read_error(const file_stream& f) {
    stop(f.binary() ? stop_reason::binary_read : stop_reason::data_read, f.error(), f.name());
}

void stop_on_write_error(const file_stream& f) {
    if (stopping) return;
    stop(f.binary() ? stop_reason::binary_write : stop_reason::report_write, f.error(), f.name());
}

int exit_status(stop_reason why) { return entry(why).status; }

void stop_output_is_file(bool out_is_file, bool err_is_file) {
    stopping = true;
    if (err_is_file) console::keep_off_standard_error();
    pri(entry(stop_reason::output_is_file).text);
    // Nothing was opened yet. The "\r" every box ends with on the standard output goes out,
    // unless the standard output is that file: then it is dropped with its buffer.
    if (!out_is_file) sout::flush_all();
    std::_Exit(exit_status(stop_reason::output_is_file));
}

void stop_with_line(stop_reason why, const std::string& line) {
    stopping = true;
    pri(entry(why).text);
    console::line(line);
    std::exit(exit_status(why));
}

void stop(stop_reason why, int error, const char* file) {
    stopping = true;
    pri(entry(why).text);
    if (!file) file = entry(why).file;
    // The reason line under the box: on the row below it on the terminal, after its text on
    // the standard error without one.
    if (error != 0 && file) console::line(reason_line(file, error));
    if (why == stop_reason::report_open) keys::wait_key();
    std::exit(exit_status(why));
}

namespace {
bool (*give_back_at_failure)() = nullptr;
}

void at_failed_allocation(bool (*give_back)()) { give_back_at_failure = give_back; }

void failed_allocation() {
    // What only saves time goes first, and the allocation is tried again.
    if (give_back_at_failure && give_back_at_failure()) return;
    stop_out_of_memory();
}

namespace {
void (*last_at_memory_stop)() = nullptr;
}

void at_memory_stop(void (*last)()) { last_at_memory_stop = last; }

void stop_out_of_memory() {
    // One box, the buffers written out, and the status. An allocation that fails again on
    // the way out (the box's own text) ends the process at once rather than start over.
    static bool once = false;
    if (once) {
        files::abrupt_end();
        ::_exit(exit_status(stop_reason::out_of_memory));
    }
    once = true;
    stopping = true;
    pri(entry(stop_reason::out_of_memory).text);
    if (last_at_memory_stop) last_at_memory_stop();
    fout.write_out_buffered();
    sout::flush_all();
    files::abrupt_end();
    ::_exit(exit_status(stop_reason::out_of_memory));
}

void tell_unlocked(const char* file, int error) {
    console::line("Работа без блокировки: "_cp + reason_line(file, error));
}
