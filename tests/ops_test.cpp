// The operations on registers that a run never leaves: one ending in a piece shorter than a
// record, names that fill their field or carry bytes after their NUL. The operations are
// called here directly, in a folder of their own, once with the register held in memory and
// once read record by record.
#include "sectreg/ops.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/stdout.h"
#include "sectreg/held_register.h"
#include "sectreg/query_pass.h"
#include "sectreg/report.h"
#include "sectreg/row_table.h"
#include "support/records.h"
#include "support/scratch.h"

using namespace fixtures;
using namespace testing_support;

namespace {

struct outcome {
    std::string report, reg, trace;
    std::string buffer;  // the record buffer as the corrections left it
};

// How an operation reads the register: the register budget, and the memory the section
// query's matches may take before they go to the temporary file.
struct paths {
    std::size_t budget;
    std::size_t match_memory = query_pass::budget_matches;
};

// The queries, the corrections and a listing on the register reg, read as `how` says.
outcome run_ops(paths how, const std::string& reg, const std::string& find01_dat,
                const std::string& find02_dat, const std::string& doedit_dat) {
    scratch_dir d;
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(d.path());
    write_file("binary.bin", reg);
    write_file("find01.dat", find01_dat);
    write_file("find02.dat", find02_dat);
    write_file("doedit.dat", doedit_dat);

    set_register_budget(how.budget);
    query_pass::set_match_memory(how.match_memory);
    outcome o;
    sout::capture(&o.trace);
    if (fout.open("l7_out.txt")) {
        row_table rows;
        find01(0);
        find02(0, rows);
        editor_(0);
        o.buffer.assign(reinterpret_cast<const char*>(&st), sizeof st);
        read_fs(rows);
        fout.close();
    }
    sout::capture(nullptr);
    set_register_budget(max_register_budget);
    query_pass::set_match_memory(query_pass::budget_matches);
    o.report = read_file("l7_out.txt");
    o.reg = read_file("binary.bin");
    std::filesystem::current_path(here);
    return o;
}

// Held in memory, and read in one pass for all the queries, the section query's matches kept
// in memory or all in the temporary file. And held with a budget of room for 8 records with
// their index: the registers here fit, the table of rows beside them does not.
constexpr std::size_t without_kept_rows = 8 * (sizeof(stud) + index_bytes_per_record);
class BothPaths : public testing::TestWithParam<paths> {};

INSTANTIATE_TEST_SUITE_P(
    Budgets, BothPaths,
    testing::Values(paths{max_register_budget}, paths{0}, paths{0, 0}, paths{without_kept_rows}),
    [](const auto& info) {
        const paths& p = info.param;
        return p.budget == 0 ? std::string(p.match_memory == 0 ? "OnePassMatchesInFile" : "OnePass")
               : p.budget == without_kept_rows ? std::string("HeldWithoutKeptRows")
                                               : std::string("Held");
    });

TEST_P(BothPaths, TrailingPieceOfTheRegisterIsNoRecord) {
    const std::string piece = "\x01\x02\x03\x04\x05\x06\x07";
    // The first trainer is missing, so its search runs into the piece; the next must work.
    const outcome o = run_ops(GetParam(), box1_rec() + ski_rec() + piece, "Петров\nСмирнов\n"_cp,
                              "\n1\n", "Шахматы\n5\nЛыжи\n200\n"_cp);

    const std::string ski200_row =
        "║Лыжи      ║Смирнов   ║3             ║ 200           ║ 15          ║\n"_cp;
    const std::string expected =
        trainer_q + "\nИщем тренера - \"Петров\"\n[ Запись с тренером Петров не найдена \n"_cp +
        "\nИщем тренера - \"Смирнов\"\n"_cp + ski_row + section_q +
        "\nИщем в секции - \"\" тренировки стоимостью >= $1\n"_cp + box1_row + ski_row +
        correction + "[Секция Шахматы не найдена!]\n"_cp + ski_row + ski200_row + listing + "\n" +
        head + box1_row + ski200_row + bottom +
        "\nОбщее количество спортсменов: 27\nКолличество структур в файле: 2\n"_cp;
    EXPECT_EQ(o.report, crlf(expected));
    EXPECT_EQ(o.reg, box1_rec() + ski_rec(200) + piece);
    EXPECT_EQ(o.trace, "");
}

// A record as a register may hold it when it was not written by the program: name fields
// given byte for byte, zeros after the bytes given.
std::string raw_rec(const std::string& name, const std::string& trainer, float cost) {
    std::string r = rec("", "", 1, cost, 3);
    r.replace(0, name.size(), name);
    r.replace(10, trainer.size(), trainer);
    return r;
}

TEST_P(BothPaths, NamesEndAtTheirNulAndAFullFieldEqualsNoQueryName) {
    const std::string boxing = "Бокс"_cp, ivanov = "Иванов"_cp, nul(1, '\0');
    const std::string reg = raw_rec(boxing + nul + "garbag", ivanov + nul + "zzz", 100) +
                            raw_rec("ABCDEFGHIJ", "Петров"_cp, 200) + raw_rec(boxing, ivanov, 300) +
                            raw_rec("ABCDEFGHI", "ABCDEFGHIJ", 400) +
                            raw_rec("ABCDEFGH" + nul + "X", "Сидоров"_cp, 500);
    const outcome o = run_ops(GetParam(), reg, "Иванов\nПетров\nABCDEFGHI\n"_cp,
                              "Бокс\n0\nABCDEFGHI\n0\n\n150\nABCDEFGH\n0\n"_cp,
                              "Бокс\n150\nABCDEFGHI\n450\nБокс\n175\n"_cp);

    // Each path on its own: the first Бокс record corrected twice, the 9-character section
    // once, the record whose section fills its field never.
    std::string expected_reg = reg;
    const float c175 = 175, c450 = 450;
    expected_reg.replace(24, 4, reinterpret_cast<const char*>(&c175), 4);
    expected_reg.replace(90 + 24, 4, reinterpret_cast<const char*>(&c450), 4);
    EXPECT_EQ(o.reg, expected_reg);
    std::fprintf(stderr, "%s", o.report.c_str());

    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (auto at = o.report.find(text); at != std::string::npos;
             at = o.report.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("[ Запись с тренером ABCDEFGHI не найдена \r\n"_cp), 1u);
    // The trainer query, "" >= 150 and the listing; never "ABCDEFGHI" of the section query.
    EXPECT_EQ(count("║ABCDEFGHIJ║Петров    ║"_cp), 3u);
    // "ABCDEFGHI" and "" >= 150, the correction's two rows, the listing.
    EXPECT_EQ(count("║ABCDEFGHI ║ABCDEFGHIJ║"_cp), 5u);
    // "ABCDEFGH" (a byte after its NUL), "" >= 150, the listing.
    EXPECT_EQ(count("║ABCDEFGH  ║Сидоров   ║"_cp), 3u);

    // Both paths alike, byte for byte.
    const outcome other =
        run_ops(paths{GetParam().budget == 0 ? max_register_budget : 0}, reg,
                "Иванов\nПетров\nABCDEFGHI\n"_cp, "Бокс\n0\nABCDEFGHI\n0\n\n150\nABCDEFGH\n0\n"_cp,
                "Бокс\n150\nABCDEFGHI\n450\nБокс\n175\n"_cp);
    EXPECT_EQ(o.report, other.report);
    EXPECT_EQ(o.reg, other.reg);
}

// A not-found request leaves the buffer at the register's last record as the corrections
// have made it: here the only Шахматы record, corrected by the request before. And a later
// request of a section corrected before finds the corrected record.
TEST_P(BothPaths, CorrectedRecordIsWhatTheLaterRequestsSee) {
    const std::string chess = rec("Шахматы"_cp, "Петров"_cp, 2, 80, 6);
    const outcome o = run_ops(GetParam(), box1_rec() + ski_rec() + chess, "", "",
                              "Шахматы\n90\nЛыжи\n200\nЛыжи\n250\nНет\n1\n"_cp);
    EXPECT_EQ(o.reg, box1_rec() + ski_rec(250) + rec("Шахматы"_cp, "Петров"_cp, 2, 90, 6));
    EXPECT_EQ(o.buffer, rec("Шахматы"_cp, "Петров"_cp, 2, 90, 6));
    const std::string ski200_row =
        "║Лыжи      ║Смирнов   ║3             ║ 200           ║ 15          ║\n"_cp;
    EXPECT_NE(o.report.find(crlf(ski200_row + ski200_row)), std::string::npos)
        << "the second request does not see the first one's correction";
}

// A held register takes the records it is given in place only where the file holds exactly
// those (a trailing piece shorter than a record is no record): a record corrected in the file
// (one byte of one cost, at either end or inside), or a record more or fewer, and the file is
// left to be read again from its start.
TEST(HeldRegister, TakesTheGivenRecordsOnlyWhereTheFileHoldsThem) {
    std::vector<stud> given;
    for (int i = 0; i < 50'000; ++i) {  // over more than one piece of the file
        stud r{};
        std::snprintf(r.s_name, sizeof r.s_name, "S%d", i % 7);
        std::snprintf(r.FN_trainer, sizeof r.FN_trainer, "T%d", i);
        r.cost_ts = static_cast<float>(i);
        given.push_back(r);
    }
    const std::string bytes(reinterpret_cast<const char*>(given.data()),
                            given.size() * sizeof(stud));
    const auto corrected = [&](std::size_t record) {
        std::string b = bytes;
        b[record * sizeof(stud) + offsetof(stud, cost_ts) + 3] ^= 0x01;
        return b;
    };
    const struct {
        const char* what;
        std::string file;
        bool taken;
    } cases[] = {
        {"the same records", bytes, true},
        {"the first corrected", corrected(0), false},
        {"one inside corrected", corrected(34'952), false},
        {"the last corrected", corrected(given.size() - 1), false},
        {"a record more", bytes + bytes.substr(0, sizeof(stud)), false},
        {"a record fewer", bytes.substr(0, bytes.size() - sizeof(stud)), false},
        {"a trailing piece", bytes + "\x01\x02", true},
    };
    scratch_dir d;
    struct back_home {
        std::filesystem::path here = std::filesystem::current_path();
        ~back_home() { std::filesystem::current_path(here); }
    } home;
    std::filesystem::current_path(d.path());
    for (const auto& c : cases) {
        write_file("binary.bin", c.file);
        file_stream f;
        ASSERT_TRUE(f.open("binary.bin", file_stream::mode::read, true));
        held_register reg;
        EXPECT_EQ(reg.borrow(f, given.data(), given.size()), c.taken) << c.what;
        if (!c.taken) {
            EXPECT_EQ(reg.section("").size(), 0u) << c.what << ": nothing held";
            // The file to be read again from its start, by the one pass.
            std::string again(c.file.size() + 1, '\0');
            again.resize(f.read(again.data(), again.size()));
            EXPECT_EQ(again, c.file) << c.what << ": read again from the start";
            continue;
        }
        const held_register::records all = reg.section("");
        ASSERT_EQ(all.size(), c.file.size() / sizeof(stud)) << c.what;
        EXPECT_EQ(&all[0], given.data()) << c.what;
    }
}

}  // namespace
