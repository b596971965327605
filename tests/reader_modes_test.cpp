// The record reader on a stream in binary mode: every byte is data there, a CR before a LF
// included, so the CR stays with the name and the rest of the line, whether the record is
// read while the buffer is empty or while it holds the whole record.
#include <gtest/gtest.h>

#include <string>

#include "sectreg/reader.h"
#include "sectreg/record.h"
#include "support/scratch.h"

TEST(RecordReaderModes, BinaryStreamKeepsTheCrOfEveryLine) {
    const std::string data =
        "Section\r\nTrainer\r\n1.5 300 12\r\nBoxing\r\nIvanov\r\n2 450.5 20 extra\r\n"
        "Ski\r\nSmirnov\r\n3 150 15\r\n";
    const struct {
        const char *name, *trainer, *rest;
        float delay, cost;
        int count;
    } expected[] = {
        {"Section\r", "Trainer\r", "\r", 1.5f, 300, 12},
        {"Boxing\r", "Ivanov\r", " extra\r", 2, 450.5f, 20},
        {"Ski\r", "Smirnov\r", "\r", 3, 150, 15},
    };
    testing_support::scratch_dir d;
    const std::string f = d.write("crat.dat", data);
    for (const bool by_lines : {false, true}) {
        SCOPED_TRACE(by_lines ? "name and line reads" : "record reads");
        file_stream in;
        ASSERT_TRUE(in.open(f.c_str(), file_stream::mode::read, true));
        for (const auto& e : expected) {
            SCOPED_TRACE(e.name);
            stud r{};
            char rest[80];
            if (by_lines) {
                read_name_line(in, r.s_name);
                read_name_line(in, r.FN_trainer);
                float delay = 0, cost = 0;
                std::int16_t count = 0;
                read_float(in, delay);
                read_float(in, cost);
                read_int(in, count);
                r.delay_tr = delay;
                r.cost_ts = cost;
                r.sprtmen_q = count;
                skip_line_rest(in, rest);
            } else {
                EXPECT_TRUE(read_record(in, r, 0, rest));
            }
            EXPECT_STREQ(r.s_name, e.name);
            EXPECT_STREQ(r.FN_trainer, e.trainer);
            EXPECT_EQ(float{r.delay_tr}, e.delay);
            EXPECT_EQ(float{r.cost_ts}, e.cost);
            EXPECT_EQ(int{r.sprtmen_q}, e.count);
            EXPECT_STREQ(rest, e.rest);
        }
        EXPECT_TRUE(in.good());
        EXPECT_EQ(in.peek(), -1);
    }
}
