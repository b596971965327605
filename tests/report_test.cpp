#include "sectreg/report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "sectreg/held_register.h"
#include "sectreg/numfmt.h"
#include "sectreg/row_table.h"
#include "support/scratch.h"

using testing_support::read_file;
using testing_support::scratch_dir;

namespace {

const std::string bar = "\xBA";  // ║ in code page 866

stud record(const char* name, const char* trainer, float delay, float cost, int count) {
    stud s{};
    std::memcpy(s.s_name, name, std::strlen(name) + 1);
    std::memcpy(s.FN_trainer, trainer, std::strlen(trainer) + 1);
    s.delay_tr = delay;
    s.cost_ts = cost;
    s.sprtmen_q = static_cast<std::int16_t>(count);
    return s;
}

// Writes through a report stream of its own and gives back the file's bytes.
template <class F>
std::string report_of(F write) {
    scratch_dir d;
    const std::string f = d.file("l7_out.txt");
    report_stream r;
    EXPECT_TRUE(r.open(f.c_str()));
    write(r);
    EXPECT_TRUE(r.close());
    return read_file(f);
}

std::string row_of(const stud& s) {
    return report_of([&](report_stream& r) { r << s; });
}

std::string pad(const std::string& s, std::size_t w) { return s + std::string(w - s.size(), ' '); }

TEST(Row, SampleRowsByteForByte) {
    const struct {
        stud s;
        std::string name, trainer, delay, cost, count;
    } cases[] = {
        {record("Ninechars", "", 1.5f, 1500.3f, 12), "Ninechars", "", "1.5", "1500.300049", "12"},
        {record("", "Petrov", 2.0f, 3.0f, -32768), "", "Petrov", "2", "3", "-32768"},
        {record("A", "B", -0.5f, -0.0f, 0), "A", "B", "-0.5", "0", "0"},
        {record("A", "B", 1.0f, 16777216.0f, 32767), "A", "B", "1", "1.677722e+07", "32767"},
        {record("A", "B", 1.0f, 16777215.0f, 1), "A", "B", "1", "16777215", "1"},
        {record("\x81\xAE\xAA\xE1", "B", -131072.015625f, 1.0f, 1), "\x81\xAE\xAA\xE1", "B",
         "-131072.015625", "1", "1"},
    };
    for (const auto& c : cases) {
        const std::string want = bar + pad(c.name, 10) + bar + pad(c.trainer, 10) + bar +
                                 pad(c.delay, 14) + bar + " " + pad(c.cost, 14) + bar + " " +
                                 pad(c.count, 12) + bar + "\r\n";
        const std::string got = row_of(c.s);
        EXPECT_EQ(got, want);
        EXPECT_EQ(got.size(), row_width) << "68 characters and CR LF";
    }
}

TEST(Row, FirstSampleRowSpelledOut) {
    const std::string want =
        "\xBANinechars \xBA          \xBA"
        "1.5           \xBA 1500.300049"
        "   \xBA 12          \xBA\r\n";
    EXPECT_EQ(row_of(record("Ninechars", "", 1.5f, 1500.3f, 12)), want);
}

// A name field ends at its NUL whatever follows it, or fills all ten bytes when it has none.
TEST(Row, NameFieldsUpToTheirNul) {
    const struct {
        std::string field;  // the ten bytes
        std::string shown;
    } cases[] = {
        {std::string(10, '\0'), ""},
        {std::string("\0xxxxxxxxx", 10), ""},
        {std::string("abc\0\xFF\xFF\xFF\xFF\xFF\xFF", 10), "abc"},
        {std::string("abcdefg\0zz", 10), "abcdefg"},
        {std::string("abcdefgh\0z", 10), "abcdefgh"},
        {std::string("\x80\x80\x80\x80\x80\x80\x80\x80\x80\0", 10),
         "\x80\x80\x80\x80\x80\x80\x80\x80\x80"},
        {"0123456789", "0123456789"},
    };
    for (const auto& c : cases) {
        stud s = record("", "", 1, 2, 3);
        std::memcpy(s.s_name, c.field.data(), 10);
        std::memcpy(s.FN_trainer, c.field.data(), 10);
        const std::string want = bar + pad(c.shown, 10) + bar + pad(c.shown, 10) + bar +
                                 pad("1", 14) + bar + " " + pad("2", 14) + bar + " " +
                                 pad("3", 12) + bar + "\r\n";
        EXPECT_EQ(row_of(s), want) << c.shown;
        // The same through the item-by-item path of a row after a width.
        const std::string wide = report_of([&](report_stream& r) {
            r.width(1);
            r << s;
        });
        EXPECT_EQ(wide, want) << c.shown;
    }
}

// Rows across many buffers, each the bytes it has on its own wherever the buffer ends: the
// numbers' texts of every length, lines between rows moving the ends, a width before a row.
// Long runs of rows without a line between them are formatted by the threads beside the
// program, in batches, and must come out the same, in order, around the other writes.
TEST(Row, RowsAcrossBufferEnds) {
    const auto text_of = [](auto v) {
        char b[number_text_size];
        return std::string(b, format_float(static_cast<float>(v), b));
    };
    const struct {
        int rows, line_every, width_every;
    } cases[] = {
        {3000, 97, 701},        // short runs: every row formatted in turn
        {40000, 9001, 13001},   // runs of several batches, and a width between them
        {20000, 1024, 100000},  // runs of exactly a batch's rows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        std::string want;
        const std::string got = report_of([&](report_stream& r) {
            for (int i = 0; i < c.rows; ++i) {
                const std::string name(static_cast<std::size_t>(i % 10), 'S');
                const std::string trainer = std::to_string(i);
                const float delay = static_cast<float>(i) / 7;
                const float cost = i % 3 ? 1e30f * static_cast<float>(i) : -0.001f;
                const int count = i * 11 - 16000;
                if (i % c.line_every == 0) {
                    r << "\n";
                    want += "\r\n";
                }
                // The fill of a width goes in front of the first bar until the first row,
                // after it from then on.
                if (i % c.width_every == 0) r.width(3);
                want += i % c.width_every ? bar : i == 0 ? "  " + bar : bar + "  ";
                want += pad(name, 10) + bar + pad(trainer, 10) + bar + pad(text_of(delay), 14) +
                        bar + " " + pad(text_of(cost), 14) + bar + " " +
                        pad(std::to_string(static_cast<std::int16_t>(count)), 12) + bar + "\r\n";
                r << record(name.c_str(), trainer.c_str(), delay, cost, count);
            }
        });
        EXPECT_TRUE(got == want) << "the reports differ; sizes " << got.size() << " and "
                                 << want.size();
    }
}

// Numbers whose texts a row takes again from those it formatted before: the same values in
// turn with many others between them (so that they are met again after others took their
// places), the zeros of both signs, texts of the widest lengths, infinities and NaN, and
// counts at both ends of their range. The first row has the zeros, before any other text is
// kept.
TEST(Row, RepeatedNumbersGiveTheirOwnTexts) {
    const auto text_of = [](float v) {
        char b[number_text_size];
        return std::string(b, format_float(v, b));
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f,
                              -0.0f,
                              1.0f,
                              2.0f,
                              0.1f,
                              1e-45f,
                              -131072.015625f,
                              -1.17549435e-38f,
                              3.4e38f,
                              inf,
                              -inf,
                              std::numeric_limits<float>::quiet_NaN()};
    const int counts[] = {0, -1, 1, 32767, -32768, 12};
    std::string want;
    const std::string got = report_of([&](report_stream& r) {
        for (int i = 0; i < 30000; ++i) {
            const bool special = i % 5 == 0;
            const float delay = special ? specials[(i / 5) % std::size(specials)]
                                        : static_cast<float>(i % 7919) / 16;
            const float cost = special ? specials[(i / 5 + 3) % std::size(specials)]
                                       : 50.0f + static_cast<float>(i % 9973) / 100;
            const int count = special ? counts[(i / 5) % std::size(counts)] : i % 1000 - 300;
            want += bar + pad("S", 10) + bar + pad("T", 10) + bar + pad(text_of(delay), 14) + bar +
                    " " + pad(text_of(cost), 14) + bar + " " + pad(std::to_string(count), 12) +
                    bar + "\r\n";
            r << record("S", "T", delay, cost, count);
        }
    });
    EXPECT_TRUE(got == want) << "sizes " << got.size() << " and " << want.size();
}

// Rows written through the table give the bytes of rows built afresh, over buffer boundaries
// and around other writes: a record written again, a width that makes the row item by item,
// rows not kept (infinities and NaN, whose texts are wider than their fields), records past
// the table's end, and the rows laid out section by section halfway.
TEST(Row, TableRowsGiveTheRowsBuiltAfresh) {
    std::vector<stud> records;
    for (int i = 0; i < 10'000; ++i)
        records.push_back(record(std::string(static_cast<std::size_t>(i % 10), 'H').c_str(),
                                 std::to_string(i).c_str(), static_cast<float>(i) / 3,
                                 static_cast<float>(i) * 1.25f, i));
    records[7].cost_ts = -131072.015625f;  // a text of 14 characters: the widest that fits
    records[8].cost_ts = std::numeric_limits<float>::infinity();
    records[9].delay_tr = -std::numeric_limits<float>::quiet_NaN();
    // Every third record first, then the others: an order as a query by section takes them.
    std::vector<std::uint32_t> order;
    for (std::uint32_t k = 0; k < 3; ++k)
        for (std::uint32_t i = k; i < records.size(); i += 3) order.push_back(i);
    const auto write = [&](report_stream& r, bool kept) {
        row_table table;
        for (int round = 0; round < 4; ++round) {
            r << "\nround\n";
            if (round == 3 && kept) {
                EXPECT_TRUE(table.arrange(order.data(), order.size()));
            }
            row_writer out(r, table);
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (i == 5000 && round == 1) {
                    r.width(2);  // the item-by-item row, through a writer that sees the width
                    row_writer one(r, table);
                    kept ? one.put(i, records[i]) : (void)(r << records[i]);
                    continue;
                }
                if (i % 1777 == 0) {
                    r << records[records.size() - 1 - i];
                }
                // The last hundred come in their places only from the third round on: past the
                // table's end before, where nothing is kept.
                const std::size_t n = round < 2 && i >= records.size() - 100 ? i + 100 : i;
                if (kept)
                    out.put(n, records[i]);
                else
                    r << records[i];
            }
            if (round == 3)
                for (const std::uint32_t i : order) {
                    if (kept)
                        out.put(i, records[i]);
                    else
                        r << records[i];
                }
        }
    };
    const std::string fresh = report_of([&](report_stream& r) { write(r, false); });
    const std::string kept = report_of([&](report_stream& r) { write(r, true); });
    EXPECT_GT(fresh.size(), 2 * file_stream::buf_size);
    EXPECT_NE(fresh.find(pad("-131072.015625", 14) + bar), std::string::npos);
    EXPECT_TRUE(kept == fresh) << "sizes " << kept.size() << " and " << fresh.size();
}

// The row's frame characters stand where the table lines have theirs.
TEST(Table, HeaderLinesAndFramePositions) {
    EXPECT_EQ(std::strlen(header[0]), 69u);
    EXPECT_EQ(std::string(header[0]).substr(41), std::string(28, ' '));
    const std::string row = row_of(record("A", "B", 1, 2, 3));
    for (int i = 1; i <= 5; ++i) {
        const std::string line = header[i];
        ASSERT_EQ(line.size(), 68u) << "line " << i;
        for (std::size_t at : {0u, 11u, 22u, 37u, 53u, 67u}) {
            EXPECT_NE(std::string("\xBA\xC9\xCB\xBB\xCC\xCE\xB9\xC8\xCA\xBC").find(line[at]),
                      std::string::npos)
                << "line " << i << " position " << at + 1;
            EXPECT_EQ(row[at], '\xBA') << "row position " << at + 1;
        }
    }
    // The top rule: a corner, the five columns' widths of double lines, joints between them.
    std::string top = "\xC9";
    for (std::size_t w : {10u, 10u, 14u, 15u, 13u}) top.append(w, '\xCD').push_back('\xCB');
    top.back() = '\xBB';
    EXPECT_EQ(std::string(header[1]), top);
    EXPECT_EQ(std::string(header[2]), std::string("║ Название ║   ФИО    ║ Длительность ║    "
                                                  "Стоимость  ║ Количество  ║"_cp));
}

TEST(Table, HeadWrittenByPHeader) {
    scratch_dir d;
    const std::string f = d.file("l7_out.txt");
    ASSERT_TRUE(fout.open(f.c_str()));
    p_header();
    st = record("Box", "Ivanov", 1, 2, 3);
    p();
    ASSERT_TRUE(fout.close());
    std::string want;
    for (int i = 0; i < 5; ++i) want += std::string(header[i]) + "\r\n";
    want += bar + pad("Box", 10) + bar + pad("Ivanov", 10) + bar + pad("1", 14) + bar + " " +
            pad("2", 14) + bar + " " + pad("3", 12) + bar + "\r\n";
    EXPECT_EQ(read_file(f), want);
}

// Width for the next item only; fill in front until the first row, after the text from then
// on; a total after rows gets no fill.
TEST(Report, FormattingState) {
    const std::string got = report_of([](report_stream& r) {
        r.width(5);
        r << 42;
        r << "|" << 7;  // width used up
        r.width(4);
        r << 'c';
        r.width(6);
        r << "abc";
        r.width(2);
        r << "toolong";  // never cut
        r << record("A", "B", 1, 2, 3);
        r << 1234567LL << 2.5f << "|";
        r.width(5);
        r << -1;
        r << "|";
    });
    const std::string row = row_of(record("A", "B", 1, 2, 3));
    EXPECT_EQ(got, "   42|7   c   abctoolong" + row + "12345672.5|-1   |");
}

// A width set before a row applies to its first bar, in front of it; long items and fills
// come out whole.
TEST(Report, WidthBeforeARowAndLongItems) {
    const stud s = record("Box", "Ivanov", 1.5f, 1500.3f, 12);
    const std::string got = report_of([&](report_stream& r) {
        r.width(4);
        r << s;
        r.width(300);
        r << std::string(150, 'L').c_str();
        r.width(200);
        r.text(std::string(40, 'T'));
    });
    EXPECT_EQ(got, "   " + row_of(s) + std::string(150, 'L') + std::string(150, ' ') +
                       std::string(40, 'T') + std::string(160, ' '));
    const std::string right = report_of([](report_stream& r) {
        r.width(140);
        r << "R";
    });
    EXPECT_EQ(right, std::string(139, ' ') + "R");
}

TEST(Report, LineEnds) {
    scratch_dir d;
    const std::string f = d.file("l7_out.txt");
    report_stream r;
    ASSERT_TRUE(r.open(f.c_str()));
    r << "a\n\nb\tc" << '\n';
    EXPECT_EQ(read_file(f), "") << "held in the buffer";
    r << "d" << endl;
    EXPECT_EQ(read_file(f), "a\r\n\r\nb\tc\r\nd\r\n") << "endl forces it out";
    r << "e";
    ASSERT_TRUE(r.close());
    EXPECT_EQ(read_file(f), "a\r\n\r\nb\tc\r\nd\r\ne");
}

TEST(Report, MoreThanOneBufferFull) {
    std::string want;
    const std::string got = report_of([&](report_stream& r) {
        for (int i = 0; i < 2000; ++i) {
            r << "line " << i << "\n";
            want += "line " + std::to_string(i) + "\r\n";
        }
    });
    EXPECT_EQ(got, want);
}

TEST(Report, WriteFailureIsStickyAndDropsTheRest) {
    report_stream r;
    ASSERT_TRUE(r.open("/dev/full"));
    r << "x" << endl;
    EXPECT_TRUE(r.failed());
    r << record("A", "B", 1, 2, 3);  // dropped, the failure kept
    EXPECT_TRUE(r.failed());
    EXPECT_FALSE(r.flush());
    EXPECT_FALSE(r.close());
    EXPECT_TRUE(r.failed()) << "until the next open";

    scratch_dir d;
    const std::string f = d.file("l7_out.txt");
    ASSERT_TRUE(r.open(f.c_str()));
    EXPECT_FALSE(r.failed());
    r << "kept";
    EXPECT_TRUE(r.close());
    EXPECT_EQ(read_file(f), "kept");
}

TEST(Report, OpenTruncatesAndFailsWhereItCannotWrite) {
    scratch_dir d;
    const std::string f = d.write("l7_out.txt", "old text");
    report_stream r;
    EXPECT_FALSE(r.open(d.file("no/such/folder").c_str()));
    ASSERT_TRUE(r.open(f.c_str()));
    EXPECT_EQ(read_file(f), "");
    EXPECT_FALSE(r.open(f.c_str())) << "already open";
    EXPECT_TRUE(r.close());
}

// ---- the run's table of rows ----

// One step of a run over the register, as the operations take it: a creation or an append
// writes the rows of its records, a listing those of the register's records in turn, a query
// of every record those whose cost passes, a query of a section those of its records, after
// the table has been laid out section by section.
struct step {
    enum { create, append, listing, every, section } kind;
    std::vector<stud> records;
    float threshold = 0;
};

std::vector<stud> numbered(std::size_t n, int seed) {
    std::vector<stud> v;
    for (std::size_t i = 0; i < n; ++i) {
        // Costs scattered, so that passing and failing stretches of every length follow.
        const int k = static_cast<int>(i) * 7 + seed;
        v.push_back(record(std::string(1 + static_cast<std::size_t>(k % 9), 'S').c_str(),
                           std::to_string(k % 1000).c_str(), static_cast<float>(k % 97) / 4,
                           static_cast<float>(k * 7919 % 1000) + 0.5f, k % 300));
    }
    return v;
}

// The records of v by their first name letter count, each group in turn: the sections.
std::vector<std::uint32_t> by_section(const std::vector<stud>& v) {
    std::vector<std::uint32_t> order;
    for (std::size_t len = 1; len <= 9; ++len)
        for (std::size_t i = 0; i < v.size(); ++i)
            if (std::strlen(v[i].s_name) == len) order.push_back(static_cast<std::uint32_t>(i));
    return order;
}

// The report of the steps: with the rows copied from the table where it keeps them, or all
// made afresh.
std::string run_steps(const std::vector<step>& steps, bool kept) {
    return report_of([&](report_stream& r) {
        row_table table;
        std::size_t written = 0;  // records in the register
        for (const step& s : steps) {
            r << "\nstep\n";
            row_writer out(r, table);
            const auto put = [&](std::size_t i, const stud& x) {
                if (kept)
                    out.put(i, x);
                else
                    r << x;
            };
            switch (s.kind) {
                case step::create:
                case step::append:
                    if (s.kind == step::create) {
                        table.clear();
                        written = 0;
                    }
                    for (const stud& x : s.records) put(written++, x);
                    break;
                case step::listing:
                    for (std::size_t i = 0; i < s.records.size(); ++i) put(i, s.records[i]);
                    break;
                case step::every:
                case step::section: {
                    std::vector<std::uint32_t> order;
                    if (s.kind == step::section) {
                        order = by_section(s.records);
                        table.arrange(order.data(), order.size());
                    } else {
                        for (std::size_t i = 0; i < s.records.size(); ++i)
                            order.push_back(static_cast<std::uint32_t>(i));
                    }
                    long long k = 0;
                    for (const std::uint32_t i : order)
                        if (s.records[i].cost_ts >= s.threshold) put(i, s.records[i]), ++k;
                    r << "found " << k << "\n";
                    break;
                }
            }
        }
    });
}

struct run_case {
    std::string what;
    std::vector<step> steps;
};

// Runs of na created and nb appended records.
std::vector<run_case> run_cases(std::size_t na, std::size_t nb) {
    const std::vector<stud> a = numbered(na, 1);
    const std::vector<stud> b = numbered(nb, 5);
    std::vector<stud> ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    std::vector<stud> changed = ab;  // corrections, at the ends and inside
    for (const std::size_t i :
         {std::size_t{0}, std::size_t{1}, na - 1, na, na + nb / 2, ab.size() - 1})
        changed[i].cost_ts = 1.25f;
    std::vector<stud> longer = changed;
    longer.push_back(a[3]);
    const std::vector<stud> shorter(ab.begin(), ab.begin() + static_cast<long>(na * 4 / 5));
    return {
        {"a creation listed", {{step::create, a}, {step::listing, a}}},
        {"creation and append listed, the listing listed again",
         {{step::create, a},
          {step::listing, a},
          {step::append, b},
          {step::listing, ab},
          {step::listing, ab}}},
        {"queries, then corrected and listed",
         {{step::create, a},
          {step::append, b},
          {step::listing, ab},
          {step::every, ab, 500},
          {step::section, ab, 300},
          {step::every, ab, 0},
          {step::listing, changed},
          {step::section, changed, 100},
          {step::listing, changed}}},
        {"a register other than the one written",
         {{step::create, a},
          {step::listing, ab},
          {step::every, a, 10},
          {step::section, changed, 10},
          {step::listing, longer},
          {step::listing, shorter},
          {step::listing, a}}},
        {"an append with no listing before it, and a new register after",
         {{step::create, b},
          {step::append, a},
          {step::listing, changed},
          {step::create, a},
          {step::listing, ab}}},
    };
}

TEST(RowTable, EveryRowAsMadeAfresh) {
    struct restore {
        ~restore() { file_stream::set_buffer_size(file_stream::buf_size); }
    } restore_size;
    // Rows over several buffers; buffers of some rows; buffers smaller than a row.
    struct sizes {
        std::size_t buffer, na, nb;
    };
    for (const sizes z :
         {sizes{file_stream::buf_size, 30'000, 20'000}, sizes{file_stream::buf_size, 5, 3},
          sizes{1000, 300, 200}, sizes{16, 300, 200}}) {
        file_stream::set_buffer_size(z.buffer);
        for (const run_case& c : run_cases(z.na, z.nb)) {
            const std::string fresh = run_steps(c.steps, false);
            const std::string kept = run_steps(c.steps, true);
            EXPECT_TRUE(kept == fresh) << c.what << ", buffer " << z.buffer << ": sizes "
                                       << kept.size() << " and " << fresh.size();
        }
    }
}

// The table grows up to the most records its budget allows with their index, not only to
// the last doubling that fits in it, and keeps nothing past them.
TEST(RowTable, GrowsToTheMostItsBudgetAllows) {
    struct restore {
        ~restore() { set_register_budget(max_register_budget); }
    } restore_budget;
    constexpr std::size_t most = 50'000;  // past the first growth's 32,768, short of 65,536
    set_register_budget(most * (row_table::bytes_per_record + index_bytes_per_record));
    row_table table;
    const stud r = record("Бокс"_cp, "Иванов"_cp, 1.5f, 300, 12);
    for (std::size_t i = 0; i < most; ++i) ASSERT_NE(table.room(i, r), nullptr) << "record " << i;
    EXPECT_EQ(table.room(most, r), nullptr);
    EXPECT_EQ(table.size(), most);
    EXPECT_LE(table.bytes() + most * index_bytes_per_record, register_budget());
}

// The report is never read: bytes changed in it behind the stream do not come back in later
// rows of the same records.
TEST(RowTable, RowsComeFromMemoryNotFromTheReport) {
    scratch_dir d;
    const std::string f = d.file("l7_out.txt");
    const std::vector<stud> a = numbered(100, 3);
    report_stream r;
    row_table table;
    ASSERT_TRUE(r.open(f.c_str()));
    {
        row_writer out(r, table);
        for (std::size_t i = 0; i < a.size(); ++i) out.put(i, a[i]);
    }
    ASSERT_TRUE(r.flush());
    const std::string made = read_file(f);
    ASSERT_EQ(made.size(), 100 * row_width);
    {
        std::fstream out(f, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(50 * row_width + 1));
        out.write("marked", 6);
    }
    {
        row_writer out(r, table);
        for (std::size_t i = 0; i < a.size(); ++i) out.put(i, a[i]);
    }
    ASSERT_TRUE(r.close());
    EXPECT_EQ(read_file(f).substr(made.size()), made);
}

}  // namespace

namespace {

// A stop ends the process with std::exit; the global streams still write out what they hold.
TEST(Report, ExitWritesOutWhatIsStillOpen) {
    scratch_dir d;
    const std::string report = d.file("l7_out.txt");
    const std::string reg = d.file("binary.bin");
    EXPECT_EXIT(
        {
            if (!fout.open(report.c_str())) std::exit(1);
            if (!io.open(reg.c_str(), file_stream::mode::write, true)) std::exit(1);
            fout << "row\n" << 12;
            io.write("0123456789", 10);
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EQ(read_file(report), "row\r\n12");
    EXPECT_EQ(read_file(reg), "0123456789");
}

}  // namespace
