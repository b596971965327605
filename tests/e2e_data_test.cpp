// Whole runs on small data files: faulty records, unreadable costs and thresholds, the
// register's name bytes, the listing's totals, an empty register.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/cp866.h"
#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"

using std::string;
using namespace fixtures;
using namespace testing_support;

namespace {

// Runs the program on small input files given as strings and compares the report and the register
// byte for byte. A test fills a data_files; run_on writes the five files into a scratch directory,
// runs the program there and hands back its result, report and register as an outcome. Where only
// one part of the report matters, section cuts it out. Expected report text is built with LF and
// turned into CR LF just before the comparison.
struct data_files {
    string crat, add, find01, find02, doedit;
};

struct outcome {
    run_result run;
    string report;  // with CR LF line ends, as stored
    string reg;     // binary.bin
};

// The n on the input answers the closing question, so no editor starts. A field left empty is
// still written, and the results are read into strings because the directory is local to this
// call.
outcome run_on(const data_files& f) {
    scratch_dir d;
    d.write("crat.dat", f.crat);
    d.write("add.dat", f.add);
    d.write("find01.dat", f.find01);
    d.write("find02.dat", f.find02);
    d.write("doedit.dat", f.doedit);
    outcome o;
    o.run = run(d.path(), {SECTREG_BIN}, "n");
    o.report = d.read("l7_out.txt");
    o.reg = d.read("binary.bin");
    return o;
}

// The report's text between the end of from and the start of to (both LF texts).
string section(const string& report, const string& from, const string& to) {
    const string f = crlf(from), t = crlf(to);
    // The first match counts, and the end mark is looked for only behind it. A heading such as
    // listing, which the report holds three times, therefore ends the part at its nearest
    // occurrence. A missing mark gives a text that no expected part equals and that names the mark
    // in the failure.
    const auto a = report.find(f);
    if (a == string::npos) return "<no " + from + ">";
    const auto b = report.find(t, a + f.size());
    if (b == string::npos) return "<no " + to + " after " + from + ">";
    return report.substr(a + f.size(), b - a - f.size());
}

string broken(int n, const char* file) {
    return "[Запись "_cp + std::to_string(n) + " файла "_cp + file +
           " содержит ошибку: чтение файла прекращено!]\n"_cp;
}

}  // namespace

// A record goes to the register and the report only with all three of its numbers; a
// faulty one ends the transfer with a line naming it, unless the file just ends in blanks.
TEST(DataRun, FaultyRecordEndsTheTransferWithoutBeingWritten) {
    struct fault_case {
        const char* name;
        string crat, add;
        string created, appended;  // rows and messages after the head, the bottom rule excluded
        string created_msg, appended_msg;
        string reg;
    };
    // Reading stops at the first faulty record and keeps those before it: in the first case box1
    // is written, the word in place of the duration makes record 2 faulty, and the good ski record
    // behind it is never reached. The append numbers its own file's records from 1, so the last
    // case reports record 2 of add.dat although the register already holds two.
    const fault_case cases[] = {
        {"duration not a number", box1 + "Теннис\nИванов\nдолго 300 12\n"_cp + ski, "", box1_row,
         "", broken(2, "crat.dat"), "", box1_rec()},
        {"count missing at the end", box1 + "Теннис\nИванов\n1 1500.3\n"_cp, "", box1_row, "",
         broken(2, "crat.dat"), "", box1_rec()},
        {"count malformed", box1 + "Теннис\nИванов\n1 1500.3 0x\n"_cp, "", box1_row, "",
         broken(2, "crat.dat"), "", box1_rec()},
        {"name cut off by the end", box1 + "Теннис"_cp, "", box1_row, "", broken(2, "crat.dat"), "",
         box1_rec()},
        {"trainer line ends the data", box1 + "Теннис\nИванов"_cp, "", box1_row, "",
         broken(2, "crat.dat"), "", box1_rec()},
        {"blank line before a record", "\n"_cp + box1, "", "", "", broken(1, "crat.dat"), "", ""},
        {"one empty line at the end", box1 + "\n", "", box1_row, "", "", "", box1_rec()},
        {"blanks to the end", box1 + " \t\n\v\f\n  ", "", box1_row, "", "", "", box1_rec()},
        {"CR LF and an empty CR LF line", crlf(box1 + "\n"), "", box1_row, "", "", "", box1_rec()},
        {"data ends at Ctrl-Z", box1 + "\x1a" + "Теннис\n"_cp, "", box1_row, "", "", "",
         box1_rec()},
        {"last line without line end", box1.substr(0, box1.size() - 1), "", box1_row, "", "", "",
         box1_rec()},
        {"faulty record in the append", box1, ski + "Теннис\nИванов\n"_cp, box1_row, ski_row, "",
         broken(2, "add.dat"), box1_rec() + ski_rec()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = run_on({c.crat, c.add, "", "", ""});
        EXPECT_EQ(o.run.status, 0);
        EXPECT_EQ(section(o.report, creation, listing),
                  crlf(head + c.created + bottom + c.created_msg));
        EXPECT_EQ(section(o.report, appending, listing),
                  crlf(head.substr(head.find('\n') + 1) + c.appended + bottom + c.appended_msg));
        EXPECT_EQ(o.reg, c.reg);
    }
}

// The bytes after a name's NUL are zeros, whatever the record before held there.
TEST(DataRun, NameBytesAfterTheNulAreZero) {
    // The longer name comes first: Бокс and its NUL cover five bytes of Плавание, and a buffer
    // used again without clearing would carry the last three letters into the second record.
    const auto o = run_on({"Плавание\nПетрова\n2 450.5 20\n"_cp + box1, "", "", "", ""});
    EXPECT_EQ(o.reg, rec("Плавание"_cp, "Петрова"_cp, 2, 450.5f, 20) + box1_rec());
}

TEST(DataRun, CostCorrections) {
    struct fix_case {
        const char* name;
        string doedit;
        string report;  // the correction section
        string reg;
    };
    const string not_read = "[Коррекция секции Бокс не выполнена: стоимость не прочитана!]\n"_cp;
    const string no_name = "\nНет данных для поиска корректируемой \t\t\tструкруты\n\n"_cp;
    // Pads the cost to 14 columns: 300 gets 11 blanks. A cost over 14 characters would wrap the
    // unsigned difference to a huge length, so keep it within that.
    auto box1_with = [](const char* cost) {
        return "║Бокс      ║Иванов    ║1.5           ║ "_cp + string(cost) +
               string(14 - std::strlen(cost), ' ') + "║ 12          ║\n"_cp;
    };
    // A change reports the row before and after it, and touches only the first record of the
    // section. An unreadable cost ends the corrections, so a good pair after it has no effect,
    // while an empty name is reported and the next pair still read. In the second case the changes
    // chain: old row and 250, then 250 and 300, with the blank line before 300 skipped.
    const fix_case cases[] = {
        {"only the first of two sections, the rest of the cost line dropped",
         "Бокс\n300 рублей\n"_cp, box1_row + box1_with("300"), box1_rec(300) + box2_rec()},
        {"twice the same section", "Бокс\n250\nБокс\n\n 300\n"_cp,
         box1_row + box1_with("250") + box1_with("250") + box1_with("300"),
         box1_rec(300) + box2_rec()},
        {"a section that does not exist", "Шахматы\n100\n"_cp, "[Секция Шахматы не найдена!]\n"_cp,
         box1_rec() + box2_rec()},
        {"empty name", "\n100\nБокс\n250\n"_cp, no_name + box1_row + box1_with("250"),
         box1_rec(250) + box2_rec()},
        {"cost not a number", "Бокс\nдорого\nБокс\n250\n"_cp, not_read, box1_rec() + box2_rec()},
        {"cost not a number after a change", "Бокс\n250\nБокс\nдорого\n"_cp,
         box1_row + box1_with("250") + not_read, box1_rec(250) + box2_rec()},
        {"no cost line at the end", "Бокс"_cp, not_read, box1_rec() + box2_rec()},
        {"empty name and no cost", "\nдорого\n"_cp, no_name, box1_rec() + box2_rec()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = run_on({box1 + box2, "", "", "", c.doedit});
        EXPECT_EQ(o.run.status, 0);
        EXPECT_EQ(section(o.report, correction, listing), crlf(c.report));
        EXPECT_EQ(o.reg, c.reg);
    }
}

TEST(DataRun, SectionAndCostQueries) {
    struct query_case {
        const char* name;
        string find02;
        string report;  // what the section queries write
    };
    auto echo = [](const string& section, const char* cost) {
        return "\nИщем в секции - \""_cp + section + "\" тренировки стоимостью >= $"_cp + cost +
               "\n";
    };
    const string none = "[Ничего не найдено!]\n"_cp;
    // The register holds box1, ski and box2 in that order. An empty section name matches every
    // section, but together with the threshold 0 it is answered as no data. The threshold starts
    // at 0 and carries over between queries: after 500, the unreadable xyz leaves 500 in force for
    // Лыжи.
    const query_case cases[] = {
        {"a section whatever its cost", "Бокс\n0\n"_cp, echo("Бокс"_cp, "0") + box1_row + box2_row},
        {"the threshold itself is included", "Бокс\n\n  150 руб\n"_cp,
         echo("Бокс"_cp, "150") + box1_row + box2_row},
        {"every section from a threshold on", "\n400\n"_cp, echo("", "400") + box2_row},
        {"no data", "\n0\n"_cp, echo("", "0") + "[Отсутствуют данные для поиска!]\n"_cp},
        {"nothing found", "Лыжи\n151\n"_cp, echo("Лыжи"_cp, "151") + none},
        {"unreadable first threshold is 0", "Бокс\nдешево\n"_cp,
         echo("Бокс"_cp, "0") + box1_row + box2_row},
        {"unreadable threshold keeps the one before", "Бокс\n500\nЛыжи\nxyz\n"_cp,
         echo("Бокс"_cp, "500") + box2_row + echo("Лыжи"_cp, "500") + none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = run_on({box1 + ski, box2, "", c.find02, ""});
        EXPECT_EQ(o.run.status, 0);
        EXPECT_EQ(section(o.report, section_q, correction), crlf(c.report));
    }
}

// The totals are whole numbers however many sportsmen and records there are.
TEST(DataRun, ListingTotals) {
    string many;
    // 33000 records of 999 sportsmen give 32967000. That is above 16777216, past which a float
    // can't hold every whole number, and 33000 is above 32767, the top of a signed 16-bit count.
    for (int i = 0; i < 33000; ++i) many += "A\nB\n1 1 999\n";
    struct total_case {
        const char* name;
        string crat;
        const char* sportsmen;
        const char* records;
    };
    const total_case cases[] = {
        {"a negative count lowers the total", box1 + "Лыжи\nСмирнов\n3 150 -20\n"_cp, "-8", "2"},
        {"past a float's and a 16-bit count's range", many, "32967000", "33000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = run_on({c.crat, "", "", "", ""});
        EXPECT_EQ(o.run.status, 0);
        EXPECT_EQ(section(o.report, "Общее количество спортсменов: "_cp, "\n"), c.sportsmen);
        EXPECT_EQ(section(o.report, "Колличество структур в файле: "_cp, "\n"), c.records);
    }
}

// Every section of the report with nothing in the register.
TEST(DataRun, EmptyRegister) {
    const string totals =
        head + bottom + "\nОбщее количество спортсменов: 0\nКолличество структур в файле: 0\n"_cp;
    // The whole report is compared, so the order of its sections is fixed too: creation, listing,
    // append, listing, trainer query, section query, correction, listing.
    const string expected = creation + head + bottom + listing + "\n" + totals + appending +
                            head.substr(head.find('\n') + 1) + bottom + listing + "\n" + totals +
                            trainer_q + "\nИщем тренера - \"Петров\"\n"_cp +
                            "[ Запись с тренером Петров не найдена \n"_cp + section_q +
                            "\nИщем в секции - \"\" тренировки стоимостью >= $500\n"_cp +
                            "[Ничего не найдено!]\n"_cp + correction +
                            "[Секция Бокс не найдена!]\n"_cp + listing + "\n" + totals;
    // An empty section name with 500 is a valid query, unlike with 0, so the empty register gives
    // nothing found rather than missing data.
    const auto o = run_on({"", "", "Петров\n"_cp, "\n500\n", "Бокс\n300 рублей\n"_cp});
    EXPECT_EQ(o.run.status, 0);
    EXPECT_EQ(o.report, crlf(expected));
    EXPECT_EQ(o.reg, "");
}
