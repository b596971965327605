#include "sectreg/stops.h"

#include <cstdlib>

#include "platform/cp866.h"
#include "platform/keys.h"
#include "sectreg/prnbrdr.h"

namespace {

struct stop_entry {
    const char* text;
    int status;
};

// Indexed by stop_reason.
constexpr stop_entry stops[] = {
    {"Ошибка при открытии файла результатов"_cp, 2},
    {"Ошибка при открытии файла данных"_cp, 7},
    {"Ошибка открытия бинарного файла дял его создания"_cp, 8},
    {"Ошибка открытия бинарного файла для чтения"_cp, 9},
    {"Ошибка открытия файла данных для поиска 01"_cp, 10},
    {"Ошибка открытия бинарного файла для поиска 01"_cp, 11},
    {"Ошибка открытия файла данных для поиск 2"_cp, 12},
    {"Ошибка открытия бинарного файла для чтения в поиске 2"_cp, 1},
    {"Ошибка открытия файла данных для дополнения"_cp, 3},
    {"Ошибка открытия бинарного файла для дополнения"_cp, 4},
    {"Ошибка открытия файла данных для коррекции"_cp, 5},
    {"Ошибка открытия файла для его коррекции"_cp, 6},
    {"Ошибка записи бинарного файла"_cp, 13},
    {"Ошибка записи файла результатов"_cp, 14},
    {"Ошибка чтения файла данных"_cp, 15},
    {"Ошибка чтения бинарного файла"_cp, 16},
    {"Папка занята другим запуском программы"_cp, 17},
};
static_assert(sizeof stops / sizeof stops[0] == static_cast<int>(stop_reason::folder_busy) + 1);

}  // namespace

void pri(const char* s) { prnborder(s, 12); }

void stop_on_read_error(const file_stream& f) {
    stop(f.binary() ? stop_reason::binary_read : stop_reason::data_read);
}

int exit_status(stop_reason why) { return stops[static_cast<int>(why)].status; }

void stop(stop_reason why) {
    pri(stops[static_cast<int>(why)].text);
    if (why == stop_reason::report_open) keys::wait_key();
    std::exit(exit_status(why));
}
