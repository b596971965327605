// The whole batch, timed against its floor and against a database doing the same work.
//
//   batch_bench [--old=PATH] [--sectreg=PATH] [--reps=N] [--no-scale] [key=value ...]
//
// The key=value settings shape the workload as for workload_gen (default: 200,000 records in
// crat.dat and in add.dat, 300 trainer queries, 300 section-and-cost queries, 300
// corrections). In a temporary folder, side by side in each of N repetitions (default 5):
//   batch    sectreg -nodebug, standard input /dev/null, standard output to a file;
//   old      the same for the program at --old, when given;
//   floor    the five data files read once, files of the report's, the register's and the
//            standard output's sizes written in 1 MiB writes;
//   sqlite   the same work in an in-memory SQLite database with indexes on trainer and
//            section, its rows written into files (when built with SQLite).
// Each repetition runs them in another rotation of that order.
// Medians are printed, with the ratios and the batch's peak memory. Then the batch once more
// with ten times the queries, to show that its time grows with the bytes it writes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/workload.h"

#ifdef SECTREG_HAVE_SQLITE
#include <sqlite3.h>

#include "sectreg/filter.h"
#include "sectreg/reader.h"
#include "sectreg/record.h"
#include "sectreg/report.h"
#endif

namespace {

struct measure {
    double seconds = 0;
    long peak_kb = 0;  // peak resident memory of the child
    int status = -1;
};

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Runs body in a child process in folder dir, standard input /dev/null, standard output and
// standard error into files of the folder; its time from fork to exit and its peak memory.
measure in_child(const std::string& dir, const std::function<int()>& body) {
    const double t0 = now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::_exit(body());
    }
    int ws = 0;
    struct rusage ru {};
    while (::wait4(pid, &ws, 0, &ru) < 0) {
    }
    measure m;
    m.seconds = now() - t0;
    m.peak_kb = ru.ru_maxrss;
    m.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return m;
}

measure run_program(const std::string& dir, const std::string& program) {
    return in_child(dir, [&] {
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-nodebug"), nullptr};
        ::execv(argv[0], argv);
        return 127;
    });
}

std::uintmax_t file_size(const std::string& p) {
    std::error_code ec;
    const auto s = std::filesystem::file_size(p, ec);
    return ec ? 0 : s;
}

// What any run of the batch must do at least: read its inputs once, write its outputs once.
measure floor_run(const std::string& dir, std::uintmax_t report, std::uintmax_t reg,
                  std::uintmax_t out) {
    static std::vector<char> buf(1 << 20, 'x');
    const double t0 = now();
    for (const char* f : {"crat.dat", "add.dat", "find01.dat", "find02.dat", "doedit.dat"}) {
        const int fd = ::open((dir + "/" + f).c_str(), O_RDONLY);
        while (fd >= 0 && ::read(fd, buf.data(), buf.size()) > 0) {
        }
        if (fd >= 0) ::close(fd);
    }
    const std::pair<const char*, std::uintmax_t> outs[] = {
        {"floor_report.txt", report}, {"floor_binary.bin", reg}, {"floor_stdout.txt", out}};
    for (const auto& [name, size] : outs) {
        const int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::uintmax_t left = size; fd >= 0 && left > 0;) {
            const std::size_t n = left < buf.size() ? left : buf.size();
            if (::write(fd, buf.data(), n) <= 0) break;
            left -= n;
        }
        if (fd >= 0) ::close(fd);
    }
    measure m;
    m.seconds = now() - t0;
    m.status = 0;
    return m;
}

#ifdef SECTREG_HAVE_SQLITE

// The batch's work on a database: the same records read by the same reader (with the trace
// of the names on the standard output), the same rows written into a report file, the
// register written as a file, the queries and corrections answered from indexed tables.
class db_work {
public:
    int run() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) return 20;
        exec(
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
            "CREATE TABLE stud(id INTEGER PRIMARY KEY, s_name BLOB, trainer BLOB,"
            " delay REAL, cost REAL, cnt INTEGER);"
            "CREATE INDEX by_trainer ON stud(trainer);"
            "CREATE INDEX by_section ON stud(s_name);");
        insert_ = prepare("INSERT INTO stud VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        all_ = prepare("SELECT * FROM stud ORDER BY id");
        trainer_ = prepare("SELECT * FROM stud WHERE trainer = ?1 ORDER BY id LIMIT 1");
        section_ =
            prepare("SELECT * FROM stud WHERE s_name = ?1 AND (cost >= ?2 OR ?2 = 0) ORDER BY id");
        any_section_ = prepare("SELECT * FROM stud WHERE cost >= ?1 OR ?1 = 0 ORDER BY id");
        first_of_section_ = prepare("SELECT * FROM stud WHERE s_name = ?1 ORDER BY id LIMIT 1");
        update_ = prepare("UPDATE stud SET cost = ?2 WHERE id = ?1");
        if (!fout.open("sqlite_report.txt")) return 21;
        reg_fd_ = ::open("sqlite_binary.bin", O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (reg_fd_ < 0) return 22;

        transfer("crat.dat", 1);
        listing();
        transfer("add.dat", 1);
        listing();
        trainer_queries();
        section_queries();
        corrections();
        listing();
        if (!fout.close()) return 23;
        ::close(reg_fd_);
        sqlite3_close(db_);
        return 0;
    }

private:
    void exec(const char* sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s\n", msg ? msg : "?");
            std::exit(24);
        }
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            std::exit(25);
        return s;
    }
    static void bind_name(sqlite3_stmt* s, int i, const char* name) {
        sqlite3_bind_blob(s, i, name, static_cast<int>(strnlen(name, 10)), SQLITE_STATIC);
    }
    // The row a statement stands on as a record: its number (from 0) into at.
    static stud record(sqlite3_stmt* s, long long& at) {
        stud r{};
        at = sqlite3_column_int64(s, 0) - 1;
        const auto name = [s](int col, char* to) {
            const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s, col));
            if (n > 0) std::memcpy(to, sqlite3_column_blob(s, col), n);
        };
        name(1, r.s_name);
        name(2, r.FN_trainer);
        r.delay_tr = static_cast<float>(sqlite3_column_double(s, 3));
        r.cost_ts = static_cast<float>(sqlite3_column_double(s, 4));
        r.sprtmen_q = static_cast<std::int16_t>(sqlite3_column_int(s, 5));
        return r;
    }
    void put_register(long long at, const stud& r) {
        const off_t where = static_cast<off_t>(at) * static_cast<off_t>(sizeof r);
        if (::pwrite(reg_fd_, &r, sizeof r, where) != sizeof r) std::exit(26);
    }

    void transfer(const char* file, int trace) {
        file_stream in;
        if (!in.open(file, file_stream::mode::read, false)) std::exit(27);
        exec("BEGIN");
        stud r{};
        char rest[80];
        while (in.peek() != -1 && read_record(in, r, trace, rest)) {
            ++count_;
            sqlite3_bind_int64(insert_, 1, count_);
            bind_name(insert_, 2, r.s_name);
            bind_name(insert_, 3, r.FN_trainer);
            sqlite3_bind_double(insert_, 4, r.delay_tr);
            sqlite3_bind_double(insert_, 5, r.cost_ts);
            sqlite3_bind_int(insert_, 6, r.sprtmen_q);
            if (sqlite3_step(insert_) != SQLITE_DONE) std::exit(28);
            sqlite3_reset(insert_);
            put_register(count_ - 1, r);
            fout << r;
        }
        exec("COMMIT");
    }

    void listing() {
        long long at = 0;
        while (sqlite3_step(all_) == SQLITE_ROW) fout << record(all_, at);
        sqlite3_reset(all_);
    }

    void trainer_queries() {
        file_stream in;
        if (!in.open("find01.dat", file_stream::mode::read, false)) std::exit(29);
        char name[10];
        long long at = 0;
        while (in.peek() != -1) {
            read_name_line(in, name);
            filter_(name, 0);
            if (name[0] == '\0') continue;
            bind_name(trainer_, 1, name);
            if (sqlite3_step(trainer_) == SQLITE_ROW) fout << record(trainer_, at);
            sqlite3_reset(trainer_);
        }
    }

    void section_queries() {
        file_stream in;
        if (!in.open("find02.dat", file_stream::mode::read, false)) std::exit(30);
        char section[10], rest[80];
        float cost = 0;
        long long at = 0;
        while (in.peek() != -1) {
            read_name_line(in, section);
            filter_(section, 0);
            read_float(in, cost);
            skip_line_rest(in, rest);
            if (section[0] == '\0' && cost == 0) continue;
            sqlite3_stmt* s = section[0] == '\0' ? any_section_ : section_;
            if (section[0] == '\0') {
                sqlite3_bind_double(s, 1, cost);
            } else {
                bind_name(s, 1, section);
                sqlite3_bind_double(s, 2, cost);
            }
            while (sqlite3_step(s) == SQLITE_ROW) fout << record(s, at);
            sqlite3_reset(s);
        }
    }

    void corrections() {
        file_stream in;
        if (!in.open("doedit.dat", file_stream::mode::read, false)) std::exit(31);
        char name[10], rest[80];
        float cost = 0;
        while (in.peek() != -1) {
            read_name_line(in, name);
            filter_(name, 0);
            const bool ready = in.good();
            read_float(in, cost);
            const bool cost_read = ready && !in.fail();
            skip_line_rest(in, rest);
            if (name[0] == '\0' || !cost_read) continue;
            bind_name(first_of_section_, 1, name);
            if (sqlite3_step(first_of_section_) == SQLITE_ROW) {
                long long at = 0;
                stud r = record(first_of_section_, at);
                fout << r;
                r.cost_ts = cost;
                fout << r;
                sqlite3_reset(first_of_section_);
                sqlite3_bind_int64(update_, 1, at + 1);
                sqlite3_bind_double(update_, 2, cost);
                if (sqlite3_step(update_) != SQLITE_DONE) std::exit(32);
                sqlite3_reset(update_);
                put_register(at, r);
            } else {
                sqlite3_reset(first_of_section_);
            }
        }
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr, *all_ = nullptr, *trainer_ = nullptr, *section_ = nullptr,
                 *any_section_ = nullptr, *first_of_section_ = nullptr, *update_ = nullptr;
    int reg_fd_ = -1;
    long long count_ = 0;
};

#endif

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long max_of(const std::vector<long>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

struct series {
    explicit series(const char* n) : name(n) {}
    std::string name;
    std::vector<double> t;
    std::vector<long> kb;
    int status = 0;
};

// The rows of a report in order: lines that begin with the table's vertical rule and a name,
// not a caption (captions have a blank after the rule; names never begin with one). Their
// count and a digest of their bytes, to tell that two reports hold the same rows.
struct rows {
    std::size_t count = 0;
    std::uint64_t digest = 0xCBF29CE484222325ull;
};

rows report_rows(const std::string& path) {
    rows r;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return r;
    std::string line;
    for (int c; (c = std::getc(f)) != EOF;) {
        line += static_cast<char>(c);
        if (c != '\n') continue;
        if (line.size() > 1 && static_cast<unsigned char>(line[0]) == 0xBA && line[1] != ' ') {
            ++r.count;
            for (const unsigned char b : line) r.digest = (r.digest ^ b) * 0x100000001B3ull;
        }
        line.clear();
    }
    std::fclose(f);
    return r;
}

std::string make_temp() {
    const char* base = std::getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/batch_bench-XXXXXX";
    if (!::mkdtemp(t.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return t;
}

double mb(std::uintmax_t b) { return static_cast<double>(b) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    std::string sectreg = SECTREG_BIN, old;
    int reps = 5;
    bool scale = true;
    std::vector<std::string> settings;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.starts_with("--old="))
            old = a.substr(6);
        else if (a.starts_with("--sectreg="))
            sectreg = a.substr(10);
        else if (a.starts_with("--reps="))
            reps = std::max(1, std::atoi(a.c_str() + 7));
        else if (a == "--no-scale")
            scale = false;
        else
            settings.push_back(a);
    }
    workload::shape shape;
    try {
        shape = workload::from_args(settings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "batch_bench: %s\n", e.what());
        return 2;
    }

    const std::string dir = make_temp();
    workload::write_files(dir, workload::generate(shape));
    std::printf(
        "workload: %zu + %zu records, %zu trainer queries, %zu section queries, %zu "
        "corrections; %d repetitions, medians\n",
        shape.crat, shape.add, shape.trainer_queries, shape.section_queries, shape.corrections,
        reps);
    std::fflush(stdout);

    // The batch once first: the sizes of its outputs for the floor, and warm files.
    const measure first = run_program(dir, sectreg);
    const auto report = file_size(dir + "/l7_out.txt"), reg = file_size(dir + "/binary.bin"),
               out = file_size(dir + "/stdout.txt");
    const rows batch_rows = report_rows(dir + "/l7_out.txt");
    std::printf(
        "outputs: report %.1f MB (%zu rows), register %.1f MB, standard output %.1f MB; "
        "status %d\n",
        mb(report), batch_rows.count, mb(reg), mb(out), first.status);

    series batch{"batch"}, old_batch{"old batch"}, fl{"floor"}, db{"sqlite"};
    for (int r = 0; r < reps; ++r) {
        auto add = [](series& s, const measure& m) {
            s.t.push_back(m.seconds);
            s.kb.push_back(m.peak_kb);
            if (m.status != 0) s.status = m.status;
        };
        // The runs of a repetition in a rotated order: each run meets the disk still busy
        // with what the run before it wrote, so none may always come after the same one.
        std::vector<std::function<void()>> runs;
        runs.emplace_back([&] { add(batch, run_program(dir, sectreg)); });
        if (!old.empty()) runs.emplace_back([&] { add(old_batch, run_program(dir, old)); });
        runs.emplace_back([&] { add(fl, floor_run(dir, report, reg, out)); });
#ifdef SECTREG_HAVE_SQLITE
        runs.emplace_back([&] { add(db, in_child(dir, [] { return db_work().run(); })); });
#endif
        for (std::size_t i = 0; i < runs.size(); ++i) runs[(i + r) % runs.size()]();
    }

    const double tb = median(batch.t), tf = median(fl.t);
    std::printf("\n%-10s %10s %12s %8s\n", "", "median s", "peak memory", "status");
    auto show = [](const series& s) {
        if (s.t.empty()) return;
        if (max_of(s.kb) == 0)  // measured in this process: no memory of its own
            std::printf("%-10s %10.3f %12s %8d\n", s.name.c_str(), median(s.t), "-", s.status);
        else
            std::printf("%-10s %10.3f %9.1f MB %8d\n", s.name.c_str(), median(s.t),
                        max_of(s.kb) / 1024.0, s.status);
    };
    show(batch);
    show(old_batch);
    show(fl);
    show(db);
    std::printf("\nbatch / floor        %6.2f\n", tb / tf);
    if (!old_batch.t.empty()) std::printf("old batch / batch    %6.2f\n", median(old_batch.t) / tb);
    if (!db.t.empty()) {
        std::printf("sqlite / batch       %6.2f\n", median(db.t) / tb);
        const rows db_rows = report_rows(dir + "/sqlite_report.txt");
        const bool same = db_rows.count == batch_rows.count && db_rows.digest == batch_rows.digest;
        std::printf("sqlite rows          %zu, %s the batch's\n", db_rows.count,
                    same ? "the same as" : "DIFFERENT from");
    } else {
#ifndef SECTREG_HAVE_SQLITE
        std::printf("sqlite: skipped (built without libsqlite3)\n");
#endif
    }
    std::printf("batch peak memory    %.1f MB (register %.1f MB)\n", max_of(batch.kb) / 1024.0,
                mb(reg));

    if (scale) {
        // A tenth of the queries, and all of them: the time should grow as the bytes written
        // grow, no more.
        std::printf("\nqueries /10 and x1 (batch only, medians of %d):\n", reps);
        for (const int k : {10, 1}) {
            workload::shape s = shape;
            s.trainer_queries /= k;
            s.section_queries /= k;
            s.corrections /= k;
            const std::string d = make_temp();
            workload::write_files(d, workload::generate(s));
            std::vector<double> t;
            for (int r = 0; r < reps; ++r) t.push_back(run_program(d, sectreg).seconds);
            const auto written = file_size(d + "/l7_out.txt") + file_size(d + "/binary.bin") +
                                 file_size(d + "/stdout.txt");
            std::printf("  %5zu queries  written %8.1f MB  %7.3f s  %6.2f ns/byte\n",
                        s.trainer_queries + s.section_queries + s.corrections, mb(written),
                        median(t), median(t) * 1e9 / static_cast<double>(written));
            std::filesystem::remove_all(d);
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
