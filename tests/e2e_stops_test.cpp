// The stops at the edges of a run, without a terminal: the line that names the file and the
// system's reason under a stop's box, a register that is no regular file, a disk that fills
// in the middle of a listing, a data file that is a FIFO, the standard output that is the
// report or the register, the report's own lock, and a limit on the program's memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/workload.h"
#include "platform/cp866.h"
#include "platform/cp866_utf8.h"
#include "support/fault_log.h"
#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const fs::path examples{EXAMPLES_DIR};
using fixtures::closing;
using fixtures::crlf;

const std::string box_bottom = "═╝\r\n"_cp;
const std::string report_write_box = "Ошибка записи файла результатов"_cp;
const std::string busy_box = "Папка занята другим запуском программы"_cp;
const std::string memory_box = "Недостаточно памяти для работы программы"_cp;
const std::string output_box = "Стандартный вывод направлен в файл программы"_cp;

void copy_sample(const scratch_dir& d) {
    for (const char* f : fixtures::data_files) fs::copy_file(examples / f, d.file(f));
}

std::string expected(const char* name) { return read_file(examples / "expected" / name); }

// Every file of a folder with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = read_file(e.path());
    return files;
}

// What the standard error holds after the box: the lines the stop added under it.
std::string after_box(const std::string& err) {
    const std::size_t at = err.rfind(box_bottom);
    return at == std::string::npos ? "(no box)" : err.substr(at + box_bottom.size());
}

// The C locale's reasons, whatever locale the test runner has.
const std::vector<std::string> c_locale = {"LC_ALL=C", "LANG", "LANGUAGE"};

// A tmpfs of size bytes mounted on a new folder of its own, unmounted at the end; where the
// machine does not allow it, mounted() is false.
class small_disk {
public:
    explicit small_disk(std::size_t bytes) {
        const std::string opts = "size=" + std::to_string(bytes);
        ok_ = ::mount("tmpfs", at_.path().c_str(), "tmpfs", 0, opts.c_str()) == 0;
    }
    ~small_disk() {
        if (ok_) ::umount2(at_.path().c_str(), MNT_DETACH);
    }
    small_disk(const small_disk&) = delete;
    small_disk& operator=(const small_disk&) = delete;
    bool mounted() const { return ok_; }
    const std::string& path() const { return at_.path(); }

private:
    scratch_dir at_;
    bool ok_ = false;
};

}  // namespace

// Each stop that has a file and an error says, under its box, which file and why, as the
// system gave it; the box itself stays as it is.
TEST(StopReason, NamesTheFileAndTheSystemsReason) {
    struct reason_case {
        const char* name;
        void (*prepare)(const scratch_dir&);
        int status;
        std::string line;
    };
    const reason_case cases[] = {
        {"missing crat.dat", [](const scratch_dir& d) { fs::remove(d.file("crat.dat")); }, 7,
         "crat.dat: No such file or directory\r\n"},
        {"folder crat.dat",
         [](const scratch_dir& d) {
             fs::remove(d.file("crat.dat"));
             fs::create_directory(d.file("crat.dat"));
         },
         7, "crat.dat: Is a directory\r\n"},
        {"missing find02.dat", [](const scratch_dir& d) { fs::remove(d.file("find02.dat")); }, 12,
         "find02.dat: No such file or directory\r\n"},
        {"folder l7_out.txt",
         [](const scratch_dir& d) { fs::create_directory(d.file("l7_out.txt")); }, 2,
         "l7_out.txt: Is a directory\r\n"},
        {"register a link to /dev/zero",
         [](const scratch_dir& d) { fs::create_symlink("/dev/zero", d.file("binary.bin")); }, 8,
         "binary.bin: "_cp + std::string("не является обычным файлом"_cp) + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir d;
        copy_sample(d);
        c.prepare(d);
        const auto r = run(d.path(), {SECTREG_BIN, "-nodebug"}, "x", c_locale);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(after_box(r.err), c.line);
    }
}

// The reason of a failed read or write is the error of the call that failed: the first such
// call on each file is made to fail by the fault library.
TEST(StopReason, ReadsAndWritesGiveTheErrorOfTheFailingCall) {
    struct call_case {
        const char* kind;
        const char* mode;
        const char* file;
        int status;
        std::string line;
    };
    const call_case cases[] = {
        {"read", "eio", "crat.dat", 15, "crat.dat: Input/output error\r\n"},
        {"read", "eio", "binary.bin", 16, "binary.bin: Input/output error\r\n"},
        {"write", "eio", "binary.bin", 13, "binary.bin: Input/output error\r\n"},
        {"write", "enospc", "l7_out.txt", 14, "l7_out.txt: No space left on device\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " of " + c.file);
        bool met = false;
        // The calls are counted over all files: the first one of the wanted file is found by
        // trying each in turn.
        for (int at = 1; at <= 40 && !met; ++at) {
            scratch_dir d, logs;
            copy_sample(d);
            std::vector<std::string> env = fault_library_env(logs.file("calls"));
            env.insert(env.end(),
                       {std::string("FAULT_KIND=") + c.kind, "FAULT_AT=" + std::to_string(at),
                        std::string("FAULT_MODE=") + c.mode});
            for (const auto& e : c_locale) env.push_back(e);
            const auto r = run(d.path(), {SECTREG_BIN, "-nodebug"}, "n", env);
            // The line of the call made to fail: "fault <kind> <mode> fails ... <file>".
            const std::string log = logs.read("calls");
            const std::size_t at_fault = log.find("fault ");
            if (at_fault == std::string::npos) continue;
            const std::string line = log.substr(at_fault, log.find('\n', at_fault) - at_fault);
            if (!line.starts_with(std::string("fault ") + c.kind + " " + c.mode + " fails") ||
                !line.ends_with(std::string(" ") + c.file))
                continue;
            met = true;
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(after_box(r.err), c.line);
        }
        EXPECT_TRUE(met) << "no such call was made";
    }
}

// A data file the runner cannot read: the reason is the system's refusal. Root reads a file
// of mode 000, so as root the program runs as the user nobody.
TEST(StopReason, UnreadableDataFile) {
    const bool root = ::geteuid() == 0;
    if (root && ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv not found (root reads any file: the run needs another user)";
    scratch_dir d;
    copy_sample(d);
    ::chmod(d.path().c_str(), 0777);  // the folder is nobody's to write in
    ::chmod(d.file("crat.dat").c_str(), 0);
    std::vector<std::string> argv = {SECTREG_BIN, "-nodebug"};
    if (root)
        argv.insert(argv.begin(),
                    {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    const auto r = run(d.path(), argv, "", c_locale);
    if (r.status == 127 || r.err.find("setpriv") != std::string::npos)
        GTEST_SKIP() << "cannot run as nobody here: " << r.err;
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(after_box(r.err), "crat.dat: Permission denied\r\n");
}

// A register that is no regular file once links are followed is refused as the creation's
// open failure, at once: a device would never end, and a FIFO would wait for a second party.
TEST(RegisterNoRegularFile, RefusedAtOnce) {
    struct kind_case {
        const char* name;
        void (*make)(const std::string& path);
    };
    const kind_case cases[] = {
        {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
        {"link to /dev/urandom",
         [](const std::string& p) { fs::create_symlink("/dev/urandom", p); }},
        {"FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir d;
        copy_sample(d);
        c.make(d.file("binary.bin"));
        const auto start = std::chrono::steady_clock::now();
        const auto r = run(d.path(), {"timeout", "20", SECTREG_BIN, "-nodebug"}, "n", c_locale);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.status, 8) << "124: it hung";
        EXPECT_NE(r.err.find("Ошибка открытия бинарного файла дял его создания"_cp),
                  std::string::npos);
        EXPECT_EQ(r.err.find(closing), std::string::npos);
        EXPECT_LT(took, std::chrono::seconds(5));
        EXPECT_EQ(after_box(r.err),
                  "binary.bin: "_cp + std::string("не является обычным файлом"_cp) + "\r\n");
        EXPECT_EQ(d.read("l7_out.txt"), crlf("\n\t\tСоздание файла\n"_cp));
    }
}

// A data file that is a device once links are followed is refused at its open: /dev/zero
// would never end. The stop is that file's failed open, with its reason.
TEST(DataFileDevice, RefusedAtItsOpen) {
    struct device_case {
        const char* file;
        int status;
    };
    for (const device_case c : {device_case{"crat.dat", 7}, device_case{"find01.dat", 10},
                                device_case{"doedit.dat", 5}}) {
        SCOPED_TRACE(c.file);
        scratch_dir d;
        copy_sample(d);
        fs::remove(d.file(c.file));
        fs::create_symlink("/dev/zero", d.file(c.file));
        const auto r = run(d.path(), {"timeout", "20", SECTREG_BIN, "-nodebug"}, "n", c_locale);
        EXPECT_EQ(r.status, c.status) << "124: it hung";
        EXPECT_EQ(after_box(r.err), std::string(c.file) + ": " +
                                        "не является обычным файлом или каналом"_cp + "\r\n");
    }
}

// A report that is a device (a link to /dev/null) is nobody's to hold: a lock another
// process has on that device does not stop the run.
TEST(ReportLock, DeviceInThePlaceOfTheReportIsNotLocked) {
    scratch_dir d;
    copy_sample(d);
    fs::create_symlink("/dev/null", d.file("l7_out.txt"));
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const auto r = run(d.path(), {SECTREG_BIN, "-nodebug"}, "n", c_locale);
    ::close(fd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.read("binary.bin"), expected("binary.bin"));
}

// The busy folder's line names the folder as the user reads it: a Cyrillic folder name shows
// in the terminal's character set, that is here as code page 866 on the standard error.
TEST(FolderLock, BusyFolderIsNamedInTheConsolesCharacterSet) {
    scratch_dir top;
    const std::string folder = top.path() + "/Секция";
    fs::create_directory(folder);
    for (const char* f : fixtures::data_files) fs::copy_file(examples / f, folder + "/" + f);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const auto r = run(folder, {SECTREG_BIN, "-nodebug"}, "n", c_locale);
    ::close(fd);
    EXPECT_EQ(r.status, 17);
    EXPECT_EQ(after_box(r.err),
              *cp866::from_utf8_text(folder) + ": Resource temporarily unavailable\r\n");
}

// The disk fills while the first listing writes its rows: the run stops at the write that
// failed, and reads no more of the register. The listing's reads are counted by the fault
// library: a run that went on to the end of the listing makes them all.
TEST(FullDisk, InTheMiddleOfAListingStopsAtOnce) {
    scratch_dir src;
    workload::write_files(src.path(),
                          workload::generate(workload::from_args(
                              {"shape=batch", "crat=200000", "add=100", "trainer_queries=5",
                               "section_queries=5", "corrections=5", "seed=31"})));
    // The reads of a run through the whole first listing: one that stops at the append.
    const auto counted = [&](const std::string& dir, const std::vector<std::string>& fault) {
        scratch_dir logs;
        std::vector<std::string> env = fault_library_env(logs.file("calls"));
        if (fault.empty())
            env.insert(env.end(), {"FAULT_KIND", "FAULT_AT", "FAULT_MODE", "FAULT_FILE"});
        else
            env.insert(env.end(), fault.begin(), fault.end());
        for (const auto& e : c_locale) env.push_back(e);
        const auto r = run(dir, {SECTREG_BIN, "-nodebug"}, "n", env);
        return std::make_pair(r, logged_counts(logs.read("calls")));
    };
    scratch_dir ref;
    for (const char* f : {"crat.dat", "find01.dat", "find02.dat", "doedit.dat"})
        fs::copy_file(src.file(f), ref.file(f));
    const auto [through, through_counts] = counted(ref.path(), {});
    ASSERT_EQ(through.status, 3);
    const std::string report = ref.read("l7_out.txt");
    const std::string listing = crlf("\n\t\tЧТЕНИЕ ФАЙЛА\n"_cp);
    const std::size_t listing_at = report.find(listing);
    ASSERT_NE(listing_at, std::string::npos);
    const std::size_t reg_size = ref.read("binary.bin").size();
    const long all_reads = through_counts.at("read");

    // Room for the data files, the register and the report up to 2 MB into the listing.
    const std::size_t room = fs::file_size(src.file("crat.dat")) +
                             fs::file_size(src.file("add.dat")) + 3 * 4096 + reg_size + listing_at +
                             (2u << 20);
    small_disk disk(room);
    std::string dir;
    std::vector<std::string> fault;
    scratch_dir plain;
    if (disk.mounted()) {
        dir = disk.path();
    } else {
        // No tmpfs here: the fault library fills the disk at the report's share of the room.
        std::cout << "[ note     ] no tmpfs can be mounted: the full disk is injected\n";
        dir = plain.path();
        fault = {"FAULT_KIND=write", "FAULT_FILE=l7_out.txt", "FAULT_MODE=full",
                 "FAULT_AT=" + std::to_string(listing_at + (2u << 20))};
    }
    for (const char* f : fixtures::data_files) fs::copy_file(src.file(f), dir + "/" + f);
    const auto [full, full_counts] = counted(dir, fault);
    EXPECT_EQ(full.status, 14);
    EXPECT_NE(full.err.find(report_write_box), std::string::npos);
    EXPECT_EQ(after_box(full.err), "l7_out.txt: No space left on device\r\n");
    const std::string got = read_file(dir + "/l7_out.txt");
    EXPECT_GT(got.size(), listing_at + listing.size()) << "the failure is in the listing";
    EXPECT_TRUE(report.starts_with(got)) << "the report is the start of the sound one";
    // The listing reads the register in pieces of about 1 MB: a run that stopped at once has
    // made no more than the first few of them.
    ASSERT_TRUE(full_counts.contains("read"));
    EXPECT_LE(full_counts.at("read") + 3, all_reads)
        << "it read on after the write failed (" << full_counts.at("read") << " of " << all_reads
        << " reads)";
}

// A data file that is a FIFO and holds a faulty record: the check of the rest reads on from
// the stream it has open, so the run ends, with the same report as for a regular file of the
// same bytes.
TEST(FifoDataFile, FaultyRecordEnds) {
    const std::string sample_add = read_file(examples / "add.dat");
    struct tail_case {
        const char* name;
        std::string tail;
        bool faulty;
    };
    const tail_case cases[] = {
        {"a faulty record", "Bad\r\nRecord\r\nxx yy\r\nmore\r\n", true},
        {"a record cut short", "Bad\r\nRecord\r\n", true},
        {"blank lines", "\r\n  \r\n\t\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = sample_add + c.tail;
        scratch_dir regular;
        copy_sample(regular);
        regular.write("add.dat", bytes);
        const auto want = run(regular.path(), {SECTREG_BIN, "-nodebug"}, "n");
        ASSERT_EQ(want.status, 0);
        const std::string want_report = regular.read("l7_out.txt");
        EXPECT_EQ(want_report.find("файла add.dat содержит ошибку"_cp) != std::string::npos,
                  c.faulty);

        scratch_dir d;
        copy_sample(d);
        fs::remove(d.file("add.dat"));
        ASSERT_EQ(::mkfifo(d.file("add.dat").c_str(), 0644), 0);
        // The writer: the whole text, then the end of its side.
        std::thread writer([&] {
            const int fd = ::open(d.file("add.dat").c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (w <= 0) break;
                done += static_cast<std::size_t>(w);
            }
            ::close(fd);
        });
        const auto r = run(d.path(), {"timeout", "20", SECTREG_BIN, "-nodebug"}, "n");
        writer.join();
        EXPECT_EQ(r.status, 0) << "124: it hung";
        EXPECT_TRUE(d.read("l7_out.txt") == want_report) << "not the report of a regular file";
    }
}

// The standard output or error into the report or the register: stopped before any file is
// touched. The report stays as the shell made it, the register as it was.
TEST(OutputIsAProgramFile, StopsWithStatus19AndChangesNothing) {
    struct redirect_case {
        const char* name;
        const char* shell;  // after the program's name
        const char* out;    // the file of the standard output when it is no program file, or ""
        bool box_on_err;    // the box on err.txt; never in a program file
    };
    const redirect_case cases[] = {
        {"standard output into the report", ">l7_out.txt 2>err.txt", "", true},
        {"standard output appended to the register", ">>binary.bin 2>err.txt", "", true},
        {"standard output into a link to the report", ">out.txt 2>err.txt", "", true},
        {"standard error into the report", ">stdout.txt 2>l7_out.txt", "stdout.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir d;
        copy_sample(d);
        d.write("binary.bin", fixtures::rec("Бокс"_cp, "Иванов"_cp, 1.5f, 300, 12));
        d.write("l7_out.txt", "an old report");
        ::link(d.file("l7_out.txt").c_str(), d.file("out.txt").c_str());
        const auto r = run(
            d.path(), {"/bin/sh", "-c", "exec " + sh_quote(SECTREG_BIN) + " -nodebug " + c.shell},
            "n", c_locale);
        EXPECT_EQ(r.status, 19);
        if (c.box_on_err) {
            const std::string err = d.read("err.txt");
            EXPECT_NE(err.find(output_box), std::string::npos) << err;
            EXPECT_EQ(err.find(closing), std::string::npos);
        }
        if (*c.out) {
            EXPECT_EQ(d.read(c.out), "\r") << "the box's closing CR on the standard output";
        }
        const std::string report = d.read("l7_out.txt");
        if (std::string(c.shell).starts_with(">>")) {
            EXPECT_EQ(report, "an old report");
        } else {
            EXPECT_EQ(report, "") << "as the shell left it: no box in it";
        }
        EXPECT_EQ(d.read("binary.bin"), fixtures::rec("Бокс"_cp, "Иванов"_cp, 1.5f, 300, 12));
    }
}

// The report's own lock: another process holds it (and not the folder's), and the run stops
// with the busy box, changing nothing.
TEST(ReportLock, HeldReportTurnsTheRunAway) {
    scratch_dir d;
    copy_sample(d);
    d.write("l7_out.txt", "the other run's report");
    d.write("binary.bin", "the other run's register");
    const int fd = ::open(d.file("l7_out.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const auto before = snapshot(d.path());
    const auto r = run(d.path(), {SECTREG_BIN, "-nodebug"}, "n", c_locale);
    ::close(fd);
    EXPECT_EQ(r.status, 17);
    EXPECT_NE(r.err.find(busy_box), std::string::npos);
    EXPECT_EQ(after_box(r.err), "l7_out.txt: Resource temporarily unavailable\r\n");
    EXPECT_EQ(snapshot(d.path()), before) << "no file changed, none added";
    EXPECT_EQ(run(d.path(), {SECTREG_BIN, "-nodebug"}, "n").status, 0) << "free once let go";
}

// Where the report cannot be locked at all (no locks on that file system), the run goes on
// and says so in one line.
TEST(ReportLock, NoLockToBeHadLetsTheRunGoOnWithALine) {
    scratch_dir d, logs;
    copy_sample(d);
    std::vector<std::string> env = fault_library_env(logs.file("calls"));
    env.insert(env.end(), {"FAULT_KIND=flock", "FAULT_AT=1", "FAULT_MODE=enolck"});
    for (const auto& e : c_locale) env.push_back(e);
    const auto r = run(d.path(), {SECTREG_BIN, "-nodebug"}, "n", env);
    ASSERT_NE(logs.read("calls").find("fault flock enolck fails 0 w l7_out.txt"), std::string::npos)
        << logs.read("calls");
    EXPECT_EQ(r.status, 0);
    scratch_dir sound;
    copy_sample(sound);
    const std::string sound_err = run(sound.path(), {SECTREG_BIN, "-nodebug"}, "n", c_locale).err;
    EXPECT_EQ(r.err, "Работа без блокировки: "_cp +
                         std::string("l7_out.txt: No locks available\r\n") + sound_err);
    EXPECT_EQ(d.read("l7_out.txt"), expected("l7_out.txt"));
    EXPECT_EQ(d.read("binary.bin"), expected("binary.bin"));
}

namespace {

// The first run waits at its closing question in d while a second one is started in view, the
// same folder by another path: the second stops before it changes anything, and the first
// ends as it would alone. The second's standard error goes to second_err.
void second_run_is_turned_away(const scratch_dir& d, const std::string& view,
                               std::string& second_err) {
    int keys[2], err[2];
    ASSERT_EQ(::pipe2(keys, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        ::setsid();
        ::dup2(keys[0], 0);
        const int out = ::open("/dev/null", O_WRONLY);
        ::dup2(out, 1);
        ::dup2(err[1], 2);
        if (::chdir(d.path().c_str()) != 0) ::_exit(126);
        ::execl(SECTREG_BIN, SECTREG_BIN, "-nodebug", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(keys[0]);
    ::close(err[1]);
    // Whatever the test's outcome, the first run does not stay behind.
    struct reaper {
        pid_t pid;
        int keys, err;
        ~reaper() {
            ::close(keys);
            ::close(err);
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{first, keys[1], err[0]};
    // The first run is at its question once the closing message is on its standard error.
    std::string first_err;
    char buf[4096];
    while (first_err.find(closing) == std::string::npos) {
        const ssize_t n = ::read(err[0], buf, sizeof buf);
        if (n <= 0) break;
        first_err.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_NE(first_err.find(closing), std::string::npos) << first_err;
    const auto before = snapshot(d.path());

    const auto second = run(view, {SECTREG_BIN, "-nodebug"}, "n", c_locale);
    second_err = second.err;
    EXPECT_EQ(second.status, 17);
    EXPECT_NE(second.err.find(busy_box), std::string::npos) << second.err;
    EXPECT_EQ(snapshot(d.path()), before) << "no file changed, none added";

    EXPECT_EQ(::write(keys[1], "n", 1), 1);
    int ws = 0;
    ::waitpid(first, &ws, 0);
    reap.pid = 0;
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
    EXPECT_EQ(d.read("l7_out.txt"), expected("l7_out.txt"));
    EXPECT_EQ(d.read("binary.bin"), expected("binary.bin"));
    EXPECT_FALSE(d.exists("sectreg.lock")) << "the first run's lock file goes with it";
}

}  // namespace

// A second run that reaches the folder by another path (a bind mount of it) while the first
// waits at its closing question stops before it changes anything.
TEST(ReportLock, SecondRunThroughAnotherPathIsTurnedAway) {
    scratch_dir d, view;
    copy_sample(d);
    if (::mount(d.path().c_str(), view.path().c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount a folder here"
                     << (::geteuid() != 0 ? " (needs root)" : "");
    struct unmount {
        std::string at;
        ~unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } guard{view.path()};
    std::string err;
    second_run_is_turned_away(d, view.path(), err);
}

// The same through a view that passes on no locks at all (a FUSE view of the folder, as
// bindfs makes by default): the lock file in the folder turns the second run away, and its
// line names the file.
TEST(ReportLock, SecondRunThroughAViewWithoutLocksIsTurnedAway) {
    if (run("/", {"sh", "-c", "command -v bindfs"}).status != 0)
        GTEST_SKIP() << "bindfs not found (Debian: apt-get install bindfs)";
    scratch_dir d, view;
    copy_sample(d);
    const auto mounted = run("/", {"bindfs", d.path(), view.path()});
    if (mounted.status != 0)
        GTEST_SKIP() << "cannot mount a FUSE view here (needs /dev/fuse and the right to mount): "
                     << mounted.err;
    struct unmount {
        std::string at;
        ~unmount() {
            if (run("/", {"fusermount", "-u", at}).status != 0) ::umount2(at.c_str(), MNT_DETACH);
        }
    } guard{view.path()};
    // The view is one only where it passes on no folder lock.
    const int real_fd = ::open(d.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int view_fd = ::open(view.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(real_fd, 0);
    ASSERT_GE(view_fd, 0);
    ASSERT_EQ(::flock(real_fd, LOCK_EX | LOCK_NB), 0);
    const bool forwards = ::flock(view_fd, LOCK_EX | LOCK_NB) != 0;
    ::close(real_fd);
    ::close(view_fd);
    if (forwards) GTEST_SKIP() << "this FUSE view passes locks on";
    std::string err;
    second_run_is_turned_away(d, view.path(), err);
    EXPECT_NE(unbroken(err).find(" (файл sectreg.lock)"_cp), std::string::npos) << err;
}

// A lock file already there: its run's state decides. One of this host and boot whose
// process is gone is taken over (a line says so) and goes with the run; one whose run goes
// on, or cannot be known (another host, another boot, unreadable), turns the run away with
// status 17, the latter with the line that says how to remove it.
TEST(ReportLock, LockFileLeftBehind) {
    const std::string host = [] {
        char h[256] = "";
        ::gethostname(h, sizeof h - 1);
        return std::string(h);
    }();
    const std::string boot = [] {
        std::string b = read_file("/proc/sys/kernel/random/boot_id");
        while (!b.empty() && b.back() == '\n') b.pop_back();
        return b;
    }();
    // A process of this boot that is gone: a child reaped.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string removal = "; если ни один запуск здесь не идёт, удалите его: rm sectreg.lock";
    struct left_case {
        const char* name;
        std::string holder;
        int status;
        std::string line;  // on standard error, code page 866 once converted
    };
    const left_case cases[] = {
        {"its process gone", std::to_string(gone) + " " + host + " " + boot, 0,
         "Файл блокировки sectreg.lock остался от завершённого запуска (" + std::to_string(gone) +
             " " + host + " " + boot + "), он взят этим запуском"},
        {"its process going on", std::to_string(::getpid()) + " " + host + " " + boot, 17,
         "Папку занимает запуск " + std::to_string(::getpid()) + " " + host + " " + boot +
             " (файл sectreg.lock)"},
        {"another host", std::to_string(gone) + " other-host " + boot, 17,
         "Папку занимает запуск " + std::to_string(gone) + " other-host " + boot +
             " (файл sectreg.lock)" + removal},
        {"another boot", std::to_string(gone) + " " + host + " 00000000-0000", 17,
         "Папку занимает запуск " + std::to_string(gone) + " " + host +
             " 00000000-0000 (файл sectreg.lock)" + removal},
        {"not a lock file's line, with a control byte", "\x1b[31m", 17,
         "Папку занимает запуск ?[31m (файл sectreg.lock)" + removal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir d;
        copy_sample(d);
        d.write("sectreg.lock", c.holder + "\n");
        const auto r = run(d.path(), {SECTREG_BIN, "-nodebug"}, "n", c_locale);
        EXPECT_EQ(r.status, c.status);
        const auto line = cp866::from_utf8_text(c.line);
        ASSERT_TRUE(line.has_value());
        EXPECT_NE(unbroken(r.err).find(*line + " "), std::string::npos) << r.err;
        EXPECT_LT(widest_row(r.err), 80u);
        if (c.status == 0) {
            EXPECT_EQ(d.read("l7_out.txt"), expected("l7_out.txt"));
            EXPECT_FALSE(d.exists("sectreg.lock")) << "taken over, then removed at the end";
        } else {
            EXPECT_EQ(d.read("sectreg.lock"), c.holder + "\n") << "another run's file stays";
            EXPECT_FALSE(d.exists("l7_out.txt"));
        }
    }
}

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SECTREG_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SECTREG_TEST_SANITIZED 1
#endif

// One run under a limit of its virtual memory, with the outcome's files.
struct limited_run {
    run_result r;
    std::string report, reg;
};

limited_run run_limited(const std::string& dir, std::size_t mib) {
    limited_run l;
    l.r = run(dir, {"prlimit", "--as=" + std::to_string(mib << 20), SECTREG_BIN, "-nodebug"}, "",
              c_locale);
    l.report = read_file(dir + "/l7_out.txt");
    l.reg = read_file(dir + "/binary.bin");
    return l;
}

}  // namespace

// Under a spread of limits on its memory the program either runs through with the outputs of
// a run without a limit, or stops with the memory box and a report that is the start of the
// sound one; it never ends by a signal (an uncaught exception aborts).
TEST(MemoryLimit, EveryRunEndsSoundOrWithItsStop) {
#ifdef SECTREG_TEST_SANITIZED
    GTEST_SKIP() << "a sanitizer reserves more address space than any limit leaves";
#endif
    if (run("/", {"prlimit", "--version"}).status != 0) GTEST_SKIP() << "prlimit not found";
    struct workload_case {
        const char* name;
        std::vector<std::string> args;  // empty: the sample
        std::vector<std::size_t> limits_mib;
    };
    const workload_case cases[] = {
        {"sample", {}, {8, 9, 10, 12, 16, 24, 64}},
        {"generated 200000 + 200000 records",
         {"shape=batch", "crat=200000", "add=200000", "trainer_queries=30", "section_queries=30",
          "corrections=30", "seed=41"},
         {9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
          21, 22, 23, 24, 25, 26, 28, 32, 48, 80, 160}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir src;
        if (c.args.empty())
            copy_sample(src);
        else
            workload::write_files(src.path(), workload::generate(workload::from_args(c.args)));
        const auto sound = run(src.path(), {SECTREG_BIN, "-nodebug"}, "", c_locale);
        ASSERT_EQ(sound.status, 0);
        const std::string report = src.read("l7_out.txt"), reg = src.read("binary.bin");
        int through = 0, stopped = 0;
        // Runs through under a limit that leaves no room to hold the register in memory
        // besides the program itself: the register was read record by record instead.
        int through_unheld = 0;
        // Memory taken only to save time gives way: a run that goes through under a limit
        // goes through under every larger one.
        std::size_t through_at = 0;
        for (const std::size_t mib : c.limits_mib) {
            SCOPED_TRACE(std::to_string(mib) + " MiB");
            scratch_dir d;
            for (const char* f : fixtures::data_files) fs::copy_file(src.file(f), d.file(f));
            const limited_run l = run_limited(d.path(), mib);
            if (l.r.status == 127 && l.r.err.find("prlimit") != std::string::npos) {
                std::cout << "[ note     ] " << mib << " MiB: the program cannot even be loaded\n";
                continue;
            }
            ASSERT_TRUE(l.r.status == 0 || l.r.status == 18)
                << "status " << l.r.status << " (128 + a signal: killed)\n"
                << l.r.err.substr(0, 400);
            if (through_at > 0) {
                EXPECT_EQ(l.r.status, 0) << "stopped, where " << through_at << " MiB were enough";
            }
            if (l.r.status == 0) {
                if (through_at == 0) through_at = mib;
                ++through;
                if ((mib << 20) < reg.size() + (4u << 20)) ++through_unheld;
                EXPECT_TRUE(l.report == report) << "the report differs";
                EXPECT_TRUE(l.reg == reg) << "the register differs";
                EXPECT_EQ(l.r.out, sound.out);
                EXPECT_EQ(l.r.err, sound.err);
            } else {
                ++stopped;
                EXPECT_NE(l.r.err.find(memory_box), std::string::npos) << l.r.err;
                EXPECT_EQ(l.r.err.find(closing), std::string::npos);
                EXPECT_TRUE(report.starts_with(l.report))
                    << "the report (" << l.report.size() << " bytes) is not the sound one's start";
            }
            EXPECT_FALSE(d.exists("sectreg.lock")) << "the lock file goes at either end";
        }
        // The spread reaches both outcomes, so that each rule above is put to the test.
        EXPECT_GT(through, 0);
        EXPECT_GT(stopped, 0);
        if (reg.size() > (8u << 20)) {
            EXPECT_GT(through_unheld, 0) << "a register that cannot be held stops the run";
        }
    }
}
