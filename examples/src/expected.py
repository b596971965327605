#!/usr/bin/env python3
"""Writes the expected report and standard output of the sample run as UTF-8 text (LF line
ends), and the expected register as bytes. Every number text below was worked out by hand
from the report's float rules; nothing here runs or imitates the program."""
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "."

# Section, trainer, duration, cost, sportsmen: the values and their report texts.
# 99.99 is held as 99.98999786376953125 and 1500.3 as 1500.300048828125; both show the
# error at the sixth decimal.
crat = [
    ("Бокс", "Иванов", 1.5, "1.5", 300, "300", 12),
    ("Плавание", "Петрова", 2, "2", 450.5, "450.5", 20),
    ("Шахматы", "Сидоров", 1.5, "1.5", 99.99, "99.989998", 8),
    ("Теннис", "Иванов", 1, "1", 1500.3, "1500.300049", 6),
    ("Футбол", "Кузнецов", 2.5, "2.5", 200, "200", 22),
    ("Лыжи", "Смирнов", 3, "3", 150, "150", 15),
    ("Хоккей", "Попов", 2, "2", 600, "600", 18),
    ("Борьба", "Соколов", 1.25, "1.25", 350, "350", 10),
    ("Самбо", "Лебедев", 1.5, "1.5", 250, "250", 14),
]
add = [
    ("Бокс", "Морозов", 2, "2", 500, "500", 9),
    ("Дзюдо", "Новиков", 1.75, "1.75", 320, "320", 11),
    ("Йога", "Павлова", 1, "1", 180.75, "180.75", 7),
]
# Raw name lines as the trimming sees them (first 9 characters, CR dropped).
raw = {"Лыжи": "  Лыжи", "Смирнов": "Смирнов ", "Соколов": "\tСоколов"}

header = [
    " " * 24 + "Спортивные секции" + " " * 28,
    "╔══════════╦══════════╦══════════════╦═══════════════╦═════════════╗",
    "║ Название ║   ФИО    ║ Длительность ║    Стоимость  ║ Количество  ║",
    "║  секции  ║  Тренера ║  Тренировки  ║ одного занятия║ Спортсменов ║",
    "╠══════════╬══════════╬══════════════╬═══════════════╬═════════════╣",
    "╚══════════╩══════════╩══════════════╩═══════════════╩═════════════╝",
]
assert len(header[0]) == 69 and all(len(h) == 68 for h in header[1:])


def row(r):
    s, t, _, dt, _, ct, n = r
    text = ("║" + s.ljust(10) + "║" + t.ljust(10) + "║" + dt.ljust(14) + "║ " + ct.ljust(14)
            + "║ " + str(n).ljust(12) + "║\n")
    assert len(text) == 69
    return text


def head():
    return "".join(h + "\n" for h in header[:5])


def listing(recs):
    total = sum(r[6] for r in recs)
    return ("\n\t\tЧТЕНИЕ ФАЙЛА\n" + head() + "".join(row(r) for r in recs) + header[5]
            + "\n\nОбщее количество спортсменов: " + str(total)
            + "\nКолличество структур в файле: " + str(len(recs)) + "\n")


def with_cost(r, cost, text):
    return (r[0], r[1], r[2], r[3], cost, text, r[6])


rep = "\n\t\tСоздание файла\n" + head() + "".join(map(row, crat)) + header[5] + "\n"
rep += listing(crat)
rep += "\n\n\t\tДополнение файла новыми записями\n" + "".join(h + "\n" for h in header[1:5])
rep += "".join(map(row, add)) + header[5] + "\n"
reg = crat + add
rep += listing(reg)

rep += "\n           Поиск по ФИО Тренера\n\n"
rep += '\nИщем тренера - "Иванов"\n' + row(crat[0])  # first of Бокс and Теннис
rep += '\nИщем тренера - "Петров"\n' + "[ Запись с тренером Петров не найдена \n"
rep += '\nИщем тренера - ""\n' + "[ НЕТ ДАННЫХ ДЛЯ ПОИСКА ]\n"
rep += '\nИщем тренера - "Павлова"\n' + row(add[2])

rep += "\n\nПоиск по названию секции и по стоимости тренировки\n"
q = '\nИщем в секции - "{}" тренировки стоимостью >= ${}\n'
rep += q.format("Бокс", "0") + row(crat[0]) + row(add[0])
rep += q.format("", "500") + row(crat[3]) + row(crat[6]) + row(add[0])
rep += q.format("Шахматы", "100") + "[Ничего не найдено!]\n"
rep += q.format("", "0") + "[Отсутствуют данные для поиска!]\n"
rep += q.format("Плавание", "450.5") + row(crat[1])

rep += "\n\n\t\tКоррекция файла\n\n"
box = with_cost(crat[0], 250, "250")
chess = with_cost(crat[2], 120, "120")
rep += row(crat[0]) + row(box)
rep += "[Секция Стрельба не найдена!]\n"
rep += "\nНет данных для поиска корректируемой \t\t\tструкруты\n\n"
rep += row(crat[2]) + row(chess)
reg = [box, crat[1], chess] + crat[3:] + add
rep += listing(reg)

with open(f"{out}/l7_out.utf8.txt", "w", encoding="utf-8", newline="\n") as f:
    f.write(rep)

# Standard output: the trimming trace lines (both names of every record, then the query
# and correction names), then the closing question.
def trace(before, after):
    return f'Применение фильтра: "{before}" => "{after}"\n'

so = ""
for r in crat + add:
    so += trace(raw.get(r[0], r[0]), r[0]) + trace(raw.get(r[1], r[1]), r[1])
for name in ["Иванов", "Петров", "", "Павлова", "Бокс", "", "Шахматы", "", "Плавание",
             "Бокс", "Стрельба", "", "Шахматы"]:
    so += trace(name, name)
so += "\nОткрыть файл результатов? (Y/N)"
with open(f"{out}/stdout.utf8.txt", "w", encoding="utf-8", newline="\n") as f:
    f.write(so)

# The register: 30 bytes a record, names NUL-padded, little-endian numbers.
with open(f"{out}/binary.bin", "wb") as f:
    for s, t, d, _, c, _, n in reg:
        f.write(struct.pack("<10s10sffh", s.encode("cp866"), t.encode("cp866"), d, c, n))
