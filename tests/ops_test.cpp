// The operations on a register that ends in a piece shorter than a record. The run itself
// never leaves one, so the operations are called here directly, in a folder of their own.
#include "sectreg/ops.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/cp866.h"
#include "platform/stdout.h"
#include "sectreg/report.h"
#include "support/records.h"
#include "support/scratch.h"

using namespace fixtures;
using namespace testing_support;

TEST(Operations, TrailingPieceOfTheRegisterIsNoRecord) {
    scratch_dir d;
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(d.path());

    const std::string piece = "\x01\x02\x03\x04\x05\x06\x07";
    write_file("binary.bin", box1_rec() + ski_rec() + piece);
    // The first trainer is missing, so its search runs into the piece; the next must work.
    write_file("find01.dat", "Петров\nСмирнов\n"_cp);
    write_file("find02.dat", "\n1\n");
    write_file("doedit.dat", "Шахматы\n5\nЛыжи\n200\n"_cp);

    std::string trace;
    sout::capture(&trace);
    ASSERT_TRUE(fout.open("l7_out.txt"));
    find01(0);
    find02(0);
    editor_(0);
    read_fs();
    fout.close();
    sout::capture(nullptr);

    const std::string ski200_row =
        "║Лыжи      ║Смирнов   ║3             ║ 200           ║ 15          ║\n"_cp;
    const std::string expected =
        trainer_q + "\nИщем тренера - \"Петров\"\n[ Запись с тренером Петров не найдена \n"_cp +
        "\nИщем тренера - \"Смирнов\"\n"_cp + ski_row + section_q +
        "\nИщем в секции - \"\" тренировки стоимостью >= $1\n"_cp + box1_row + ski_row +
        correction + "[Секция Шахматы не найдена!]\n"_cp + ski_row + ski200_row + listing + "\n" +
        head + box1_row + ski200_row + bottom +
        "\nОбщее количество спортсменов: 27\nКолличество структур в файле: 2\n"_cp;
    EXPECT_EQ(read_file("l7_out.txt"), crlf(expected));
    EXPECT_EQ(read_file("binary.bin"), box1_rec() + ski_rec(200) + piece);
    EXPECT_EQ(trace, "");
    std::filesystem::current_path(here);
}
