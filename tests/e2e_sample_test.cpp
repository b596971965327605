// The whole batch run on the sample data, and the ways it stops early.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/cp866.h"
#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using fixtures::crlf;
using namespace testing_support;

namespace {

const fs::path examples{EXAMPLES_DIR};

void copy_sample(const scratch_dir& d) {
    for (const char* f : fixtures::data_files) fs::copy_file(examples / f, d.file(f));
}

using fixtures::closing;

std::string expected_report() { return read_file(examples / "expected" / "l7_out.txt"); }

}  // namespace

TEST(SampleRun, ReportRegisterAndStandardOutputAreExact) {
    scratch_dir d;
    copy_sample(d);
    const auto r = run(d.path(), {SECTREG_BIN}, "n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.read("l7_out.txt"), expected_report());
    EXPECT_EQ(d.read("binary.bin"), read_file(examples / "expected" / "binary.bin"));
    EXPECT_EQ(r.out, read_file(examples / "expected" / "stdout.txt"));
    EXPECT_NE(r.err.find(closing), std::string::npos);
}

// A missing data file: the report as it stands at that stop, the box, the status, and the
// register as far as the run had got.
TEST(SampleRun, MissingDataFileStopsWithItsBoxAndStatus) {
    struct stop_case {
        const char* missing;
        int status;
        std::string box;
        std::string marker;  // the report ends at the end of it, or right before it
        bool keep_marker;
        long records;  // records in the register afterwards; -1: no register at all
    };
    const stop_case cases[] = {
        {"crat.dat", 7, "Ошибка при открытии файла данных"_cp, "\t\tСоздание файла\n"_cp, true, -1},
        {"add.dat", 3, "Ошибка открытия файла данных для дополнения"_cp,
         "\t\tДополнение файла новыми записями\n"_cp, true, 9},
        {"find01.dat", 10, "Ошибка открытия файла данных для поиска 01"_cp,
         "\n           Поиск по ФИО Тренера"_cp, false, 12},
        {"find02.dat", 12, "Ошибка открытия файла данных для поиск 2"_cp,
         "\n\nПоиск по названию секции"_cp, false, 12},
        {"doedit.dat", 5, "Ошибка открытия файла данных для коррекции"_cp,
         "\t\tКоррекция файла\n\n"_cp, true, 12},
    };
    const std::string full = expected_report();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        scratch_dir d;
        copy_sample(d);
        fs::remove(d.file(c.missing));
        const auto r = run(d.path(), {SECTREG_BIN}, "n");
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.box), std::string::npos);
        EXPECT_EQ(r.err.find(closing), std::string::npos);

        const std::string marker = crlf(c.marker);
        const auto at = full.find(marker);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(d.read("l7_out.txt"), full.substr(0, at + (c.keep_marker ? marker.size() : 0)));
        if (c.records < 0) {
            EXPECT_FALSE(d.exists("binary.bin"));
        } else {
            EXPECT_EQ(fs::file_size(d.file("binary.bin")),
                      static_cast<std::uintmax_t>(c.records * 30));
        }
    }
}

// A register that cannot be created, and writes that fail (disk full): each stops the run
// with its own box and status, and the closing message never follows.
TEST(SampleRun, RegisterOrReportThatCannotBeWrittenStops) {
    struct fail_case {
        const char* name;
        const char* file;
        bool as_directory;  // otherwise a link to /dev/full
        int status;
        std::string box;
    };
    const fail_case cases[] = {
        {"register is a folder", "binary.bin", true, 8,
         "Ошибка открытия бинарного файла дял его создания"_cp},
        // A device is refused as the register: it would never end, or never be written.
        {"register is a link to a device", "binary.bin", false, 8,
         "Ошибка открытия бинарного файла дял его создания"_cp},
        {"report on a full disk", "l7_out.txt", false, 14, "Ошибка записи файла результатов"_cp},
    };
    const std::string creation_heading = crlf("\n\t\tСоздание файла\n"_cp);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir d;
        copy_sample(d);
        if (c.as_directory)
            fs::create_directory(d.file(c.file));
        else
            fs::create_symlink("/dev/full", d.file(c.file));
        const auto r = run(d.path(), {SECTREG_BIN}, "n");
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.box), std::string::npos);
        EXPECT_EQ(r.err.find(closing), std::string::npos);
        // A register that cannot be opened stops the creation before its table.
        if (std::string(c.file) == "binary.bin") {
            EXPECT_EQ(d.read("l7_out.txt"), creation_heading);
        }
    }
}

// With "-nodebug" the queries and corrections trim their names silently, while every record
// read still shows its two trace lines; the report does not change.
TEST(SampleRun, NodebugKeepsOnlyTheRecordTraceLines) {
    scratch_dir d;
    copy_sample(d);
    const auto r = run(d.path(), {SECTREG_BIN, "-nodebug"}, "n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.read("l7_out.txt"), expected_report());

    // The echo of the argument is flushed at once; the trace lines keep their own buffer,
    // which holds the argument's trace and then the sample's twelve records, two lines each.
    const std::string full = read_file(examples / "expected" / "stdout.txt");
    std::size_t records_end = 0;
    for (int line = 0; line < 24; ++line) records_end = full.find('\n', records_end) + 1;
    const std::string expected = crlf("PARAM = -nodebug  \nDEBUG = 0\n"_cp) +
                                 crlf("Применение фильтра: \"-nodebug\" => \"-nodebug\"\n"_cp) +
                                 full.substr(0, records_end) +
                                 crlf("\nОткрыть файл результатов? (Y/N)"_cp);
    EXPECT_EQ(r.out, expected);
}
