// Both programs on a real terminal (tmux): a terminal that takes no control sequences, and
// the line the shell's prompt gets after them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp866.h"
#include "support/driver.h"
#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"
#include "support/tmux.h"

namespace {

using namespace testing_support;
using fixtures::repeat;

const std::string sectreg = SECTREG_BIN;
const std::string itemshow = ITEMSHOW_BIN;
const std::string done_text = "Обработка данных успешно завершена!";
const std::string question = "Открыть файл результатов? (Y/N)";
const std::string item = "Чемодан 1584955 953";

// The index of the first row holding text, or -1.
int row_of(const std::vector<std::string>& rows, const std::string& text) {
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].find(text) != std::string::npos) return static_cast<int>(r);
    return -1;
}

// What of the recorded bytes would act on the terminal rather than show: ESC (with it every
// escape sequence), the C1 controls in their UTF-8 form, and any C0 control other than the
// line ends, tab, bell and backspace. Empty when there is none.
std::string control_bytes(const std::string& stream) {
    std::string found;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const auto b = static_cast<unsigned char>(stream[i]);
        const bool c0 = b < 0x20 && b != '\r' && b != '\n' && b != '\t' && b != '\a' && b != '\b';
        const bool c1 = b == 0xC2 && i + 1 < stream.size() &&
                        (static_cast<unsigned char>(stream[i + 1]) & 0xE0) == 0x80;
        if (c0 || c1 || b == 0x7F)
            found += "offset " + std::to_string(i) + ": " + stream.substr(i, 8) + "\n";
    }
    return found;
}

// TERM=dumb, an empty TERM and none: a stop's box, the item and a whole sample run answered
// "n" send nothing but text; the box is three plain rows and the screen is never cleared.
TEST(PlainTerminal, NoControlSequenceReachesTheTerminal) {
    for (const std::string setting : {"env TERM=dumb", "env TERM=", "env -u TERM"}) {
        SCOPED_TRACE(setting);
        scratch_dir dir;
        ::mkdir(dir.file("stop").c_str(), 0755);  // no data files there: the first one stops
        ::mkdir(dir.file("run").c_str(), 0755);
        for (const char* f : fixtures::data_files)
            write_file(dir.file(std::string("run/") + f),
                       read_file(EXAMPLES_DIR "/" + std::string(f)));
        const std::string cmd = "echo BEFORE; read go; cd stop; " + setting + " " +
                                sh_quote(sectreg) + "; echo stop=$?; " + setting + " " +
                                sh_quote(itemshow) + "; cd ../run; " + setting + " " +
                                sh_quote(sectreg) + "; printf END; read end";
        tmux_pane t;
        ASSERT_TRUE(t.start(cmd, dir.path()));
        ASSERT_TRUE(t.wait_for("BEFORE"));
        ASSERT_TRUE(t.record(dir.file("stream")));
        t.send_key("Enter");

        ASSERT_TRUE(t.wait_for(item));
        auto rows = t.rows();
        EXPECT_EQ(rows[0], "BEFORE") << "a plain terminal is not cleared";
        const int middle = row_of(rows, "║ Ошибка при открытии файла данных ║");
        ASSERT_GT(middle, 0) << t.screen();
        const std::string margin(21, ' ');
        EXPECT_EQ(rows[middle - 1], margin + "╔" + repeat("═", 34) + "╗");
        EXPECT_EQ(rows[middle], margin + "║ Ошибка при открытии файла данных ║");
        EXPECT_EQ(rows[middle + 1], margin + "╚" + repeat("═", 34) + "╝");
        // The stop's reason, in the user's language, under the box.
        EXPECT_EQ(rows[middle + 2].rfind("crat.dat: ", 0), 0u) << rows[middle + 2];
        EXPECT_EQ(rows[middle + 3], "stop=7");
        EXPECT_EQ(rows[middle + 4], "");
        EXPECT_EQ(rows[middle + 5], item);

        t.send_text("k");
        ASSERT_TRUE(t.wait_for(question, 10000));
        t.send_text("n");
        ASSERT_TRUE(t.wait_for("END"));
        rows = t.rows();
        const int end = row_of(rows, "END");
        ASSERT_GE(end, 3);
        EXPECT_EQ(rows[end - 3], done_text);
        EXPECT_EQ(rows[end - 2], "");
        EXPECT_EQ(rows[end - 1], question);
        EXPECT_EQ(rows[end], "END");

        // The pane's recording may lag behind the screen a little.
        std::string stream;
        for (int i = 0; i < 100; ++i) {
            stream = dir.read("stream");
            if (stream.find("END") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(stream.find("END"), std::string::npos);
        EXPECT_NE(stream.find(item), std::string::npos);
        EXPECT_EQ(control_bytes(stream), "");
    }
}

// On other terminals the same ends still clear the screen and colour the box: the plain
// form is for the terminals that ask for it.
TEST(PlainTerminal, OtherTerminalsStillGetTheClearAndTheColours) {
    scratch_dir dir;
    const std::string cmd = "echo BEFORE; read go; " + sh_quote(sectreg) + "; printf END; read end";
    tmux_pane t;
    ASSERT_TRUE(t.start(cmd, dir.path()));
    ASSERT_TRUE(t.wait_for("BEFORE"));
    ASSERT_TRUE(t.record(dir.file("stream")));
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_for("END"));
    const auto rows = t.rows();
    EXPECT_EQ(rows[0], std::string(21, ' ') + "╔" + repeat("═", 34) + "╗") << t.screen();
    std::string stream;
    for (int i = 0; i < 100 && stream.find("END") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stream = dir.read("stream");
    }
    EXPECT_NE(stream.find("\x1b[H\x1b[2J"), std::string::npos);
    EXPECT_NE(stream.find("\x1b[91m"), std::string::npos);
}

// After the last key the shell's prompt (here "PROMPT") starts at the left edge, right under
// the program's last row: one line end where the cursor was left after text, none where it
// was at the left edge already. A redirected standard output keeps exactly its bytes.
TEST(ShellPrompt, StartsAtTheLeftEdgeOnALineOfItsOwn) {
    struct prompt_case {
        std::string name, command, shows, key;
        std::string above;  // the row above the prompt; none: the prompt is on the top row
        std::string file, file_bytes;
    };
    const std::string reason = "crat.dat: No such file or directory";  // under the box
    const std::string file_question = "\r\n" + std::string("Открыть файл результатов? (Y/N)"_cp);
    const prompt_case cases[] = {
        {"register answered n", sh_quote(sectreg), question, "n", question, "", ""},
        {"register with its output in a file", sh_quote(sectreg) + " >out", question, "n", question,
         "out", ""},
        {"register after a stop", "rm crat.dat; LC_ALL=C " + sh_quote(sectreg), "╝", "", reason, "",
         ""},
        {"item after its key", sh_quote(itemshow), item, "k", item, "", ""},
        {"item with its output in a file", sh_quote(itemshow) + " >out", "", "k", "", "out",
         fixtures::item_bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        empty_run_dir dir;
        tmux_pane t;
        ASSERT_TRUE(t.start(c.command + "; printf PROMPT; read end", dir.path()));
        if (c.shows.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } else {
            ASSERT_TRUE(t.wait_for(c.shows));
        }
        if (!c.key.empty()) t.send_text(c.key);
        ASSERT_TRUE(t.wait_for("PROMPT")) << t.screen();
        const auto rows = t.rows();
        const int r = row_of(rows, "PROMPT");
        ASSERT_GE(r, 0);
        EXPECT_EQ(rows[r], "PROMPT") << t.screen();
        EXPECT_EQ(t.cursor(), std::make_pair(6, r));
        if (c.above.empty()) {
            EXPECT_EQ(r, 0) << t.screen();
        } else {
            ASSERT_GT(r, 0) << t.screen();
            EXPECT_EQ(rows[r - 1], c.above) << t.screen();
        }
        if (c.file.empty()) continue;
        const std::string bytes = dir.read(c.file);
        if (c.file_bytes.empty()) {
            ASSERT_GE(bytes.size(), file_question.size());
            EXPECT_EQ(bytes.substr(bytes.size() - file_question.size()), file_question);
        } else {
            EXPECT_EQ(bytes, c.file_bytes);
        }
    }
}

}  // namespace
