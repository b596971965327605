// Texts and records that several tests build their expected outputs from: the table lines,
// the report's headings, a few records with their data-file text, row and register bytes, and
// the helpers that shape such texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/cp866.h"

namespace fixtures {

using std::string;

// Every LF of a text as CR LF: how the programs store line ends in their text output.
inline string crlf(const string& s) {
    string r;
    r.reserve(s.size() + s.size() / 8);
    for (char c : s) {
        if (c == '\n') r += '\r';
        r += c;
    }
    return r;
}

// s n times over.
inline string repeat(const string& s, int n) {
    string r;
    while (n-- > 0) r += s;
    return r;
}

// The data files a run reads, in the order it reads them.
inline const char* const data_files[] = {"crat.dat", "add.dat", "find01.dat", "find02.dat",
                                         "doedit.dat"};

// One register record as it lies on disk: names NUL-padded, little-endian numbers.
inline string rec(const char* name, const char* trainer, float d, float c, std::int16_t n) {
    char b[30]{};
    std::strncpy(b, name, 9);
    std::strncpy(b + 10, trainer, 9);
    std::memcpy(b + 20, &d, 4);
    std::memcpy(b + 24, &c, 4);
    std::memcpy(b + 28, &n, 2);
    return string(b, 30);
}

inline const string head = string{
    "                        Спортивные секции                            \n"
    "╔══════════╦══════════╦══════════════╦═══════════════╦═════════════╗\n"
    "║ Название ║   ФИО    ║ Длительность ║    Стоимость  ║ Количество  ║\n"
    "║  секции  ║  Тренера ║  Тренировки  ║ одного занятия║ Спортсменов ║\n"
    "╠══════════╬══════════╬══════════════╬═══════════════╬═════════════╣\n"_cp};
inline const string bottom =
    "╚══════════╩══════════╩══════════════╩═══════════════╩═════════════╝\n"_cp;

inline const string creation = "\n\t\tСоздание файла\n"_cp;
inline const string listing = "\n\t\tЧТЕНИЕ ФАЙЛА"_cp;
inline const string appending = "\n\n\t\tДополнение файла новыми записями\n"_cp;
inline const string trainer_q = "\n           Поиск по ФИО Тренера\n\n"_cp;
inline const string section_q = "\n\nПоиск по названию секции и по стоимости тренировки\n"_cp;
inline const string correction = "\n\n\t\tКоррекция файла\n\n"_cp;

// The closing message of a run that went through, as the console writes it.
inline const string closing = "Обработка данных успешно завершена!"_cp;

// itemshow's whole standard output when it is a file: its line end, then the item.
inline const string item_bytes =
    "\r\n\x97\xA5\xAC\xAE\xA4\xA0\xAD\x20\x31\x35\x38\x34\x39\x35\x35\x20\x39\x35\x33";

// Records of the fixtures, their data-file text and their row.
inline const string box1 = "Бокс\nИванов\n1.5 150 12\n"_cp;
inline const string box1_row =
    "║Бокс      ║Иванов    ║1.5           ║ 150           ║ 12          ║\n"_cp;
inline const string box2 = "Бокс\nМорозов\n2 500 9\n"_cp;
inline const string box2_row =
    "║Бокс      ║Морозов   ║2             ║ 500           ║ 9           ║\n"_cp;
inline const string ski = "Лыжи\nСмирнов\n3 150 15\n"_cp;
inline const string ski_row =
    "║Лыжи      ║Смирнов   ║3             ║ 150           ║ 15          ║\n"_cp;

inline string box1_rec(float cost = 150) { return rec("Бокс"_cp, "Иванов"_cp, 1.5f, cost, 12); }
inline string box2_rec() { return rec("Бокс"_cp, "Морозов"_cp, 2, 500, 9); }
inline string ski_rec(float cost = 150) { return rec("Лыжи"_cp, "Смирнов"_cp, 3, cost, 15); }

}  // namespace fixtures
