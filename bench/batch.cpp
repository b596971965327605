// The whole batch, timed against its floor and against a database doing the same work.
//
//   batch_bench [--also=LABEL:PATH ...] [--old=PATH] [--sectreg=PATH] [--reps=N] [--core=N]
//               [--no-scale] [--no-sqlite] [key=value ...]
//
// The key=value settings shape the workload as for workload_gen (default: 200,000 records in
// crat.dat and in add.dat, 300 trainer queries, 300 section-and-cost queries, 300
// corrections). In a temporary folder, side by side in each of N repetitions (default 5),
// every run into fresh files (the outputs of the run before removed, untimed):
//   batch    sectreg -nodebug, standard input /dev/null, standard output to a file;
//   LABEL    the same for each program given with --also (--old=PATH is --also=old:PATH);
//   floor    the five data files read once, the report's, the register's and the standard
//            output's bytes written into new files in 1 MiB writes;
//   sqlite3  the sqlite3 command-line tool (where one is on the PATH): the records loaded
//            from a script into an in-memory database with indexes on trainer and section,
//            the queries and corrections answered there, its own rows written into a file;
//   sqlite   the same work through the library (when built with it), its rows through the
//            program's own row writer.
// Each repetition runs them in another rotation of that order, on all the processors the
// bench may use and then all of them again on one processor (--core, default the first one
// allowed). Medians are printed with the spread (lowest and highest), the CPU seconds and
// the peak memory, and the ratios. Then the batch alone at other sizes: the time per byte
// written from 50,000 to 800,000 records and from 30 to 3,000 queries of each kind.
#include <fcntl.h>
#include <sched.h>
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
#include "sectreg/filter.h"
#include "sectreg/reader.h"
#include "sectreg/record.h"
#include "sectreg/report.h"
#include "sectreg/stream.h"

#ifdef SECTREG_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

struct measure {
    double seconds = 0;
    double cpu = 0;    // user and system time of the child and its threads
    long peak_kb = 0;  // peak resident memory of the child
    int status = -1;
};

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The processor a run is held to; -1: all the bench may use.
int run_core = -1;

// Waits until what a run wrote into folder dir is on the disk, after the run: a run that meets
// the disk still busy with the gigabytes written before it pays for them (0.3 s of system time
// on one processor at 3,000 queries of each kind). The outputs of the run before are removed
// just before a run, not before the wait: memory freed some seconds earlier cost the runs
// on this virtual machine up to three times the system time (times that swung from 0.66 to
// 1.9 s between runs of one program).
void settle(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// Runs body in a child process in folder dir, standard input /dev/null, standard output and
// standard error into new files of the folder (the old ones removed first, untimed); its time
// from fork to exit, its CPU time and its peak memory; then the disk settled, untimed.
measure in_child(const std::string& dir, const std::function<int()>& body) {
    ::unlink((dir + "/stdout.txt").c_str());
    ::unlink((dir + "/stderr.txt").c_str());
    const double t0 = now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        if (run_core >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(run_core, &one);
            if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(125);
        }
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
    const auto secs = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
    };
    m.cpu = secs(ru.ru_utime) + secs(ru.ru_stime);
    m.peak_kb = ru.ru_maxrss;
    m.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    settle(dir);
    return m;
}

// Removes the outputs of the batch's earlier run, so that it writes new files.
void remove_outputs(const std::string& dir) {
    for (const char* f : {"l7_out.txt", "binary.bin"}) ::unlink((dir + "/" + f).c_str());
}

measure run_program(const std::string& dir, const std::string& program) {
    remove_outputs(dir);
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

// What any run of the batch must do at least: read its inputs once, write its outputs' bytes
// once, into new files, as the batch does. The writes go in pieces of 1,000,000 bytes: whole
// MiB pieces meet a path of the kernel's whose cost swung twelvefold within minutes here,
// while the batch's time did not follow it.
measure floor_run(const std::string& dir, std::uintmax_t report, std::uintmax_t reg,
                  std::uintmax_t out) {
    const std::pair<const char*, std::uintmax_t> outs[] = {
        {"floor_report.txt", report}, {"floor_binary.bin", reg}, {"floor_stdout.txt", out}};
    for (const auto& o : outs) ::unlink((dir + "/" + o.first).c_str());
    return in_child(dir, [&] {
        std::vector<char> buf(1 << 20, 'x');
        for (const char* f : {"crat.dat", "add.dat", "find01.dat", "find02.dat", "doedit.dat"}) {
            const int fd = ::open(f, O_RDONLY);
            while (fd >= 0 && ::read(fd, buf.data(), buf.size()) > 0) {
            }
            if (fd >= 0) ::close(fd);
        }
        for (const auto& [name, size] : outs) {
            const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            constexpr std::uintmax_t piece = 1'000'000;
            for (std::uintmax_t left = size; fd >= 0 && left > 0;) {
                const std::size_t n = static_cast<std::size_t>(left < piece ? left : piece);
                if (::write(fd, buf.data(), n) <= 0) return 1;
                left -= n;
            }
            if (fd < 0 || ::close(fd) != 0) return 1;
        }
        return 0;
    });
}

// The sqlite3 command-line tool on the path, or empty.
std::string find_sqlite3() {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= rest.size();) {
        std::size_t colon = rest.find(':', at);
        if (colon == std::string::npos) colon = rest.size();
        const std::string candidate = rest.substr(at, colon - at) + "/sqlite3";
        if (colon > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = colon + 1;
    }
    return {};
}

// A name as an SQL text literal; its bytes as they are, quotes doubled.
std::string sql_text(const char* name) {
    std::string t = "'";
    for (const char* c = name; *c; ++c) t += *c == '\'' ? std::string("''") : std::string(1, *c);
    return t + "'";
}

std::string sql_number(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}

// The batch's work as a script for the sqlite3 tool: the records read by the program's own
// reader (the load format, made before the timing), then the same rows in the same order: the
// records as they are added, the listings, the queries' rows, each correction's row before and
// after. No register file and no trace: the tool does less than the batch.
// The requests of find02.dat and doedit.dat as the program reads them: for each, f gets the
// trimmed name, the number and whether the number was read.
template <class F>
void each_request(file_stream& in, F f) {
    char name[10], rest[80];
    float number = 0;
    while (in.peek() != -1) {
        read_name_line(in, name);
        filter_(name, 0);
        const bool ready = in.good();
        read_float(in, number);
        const bool read = ready && !in.fail();
        skip_line_rest(in, rest);
        f(name, number, read);
    }
}

std::string sqlite3_script(const std::string& dir) {
    const std::string row =
        "SELECT printf('|%-10s|%-10s|%-14g| %-14g| %-12d|', s_name, trainer, delay, cost, cnt) "
        "FROM stud";
    std::string sql =
        "PRAGMA journal_mode=OFF;\nPRAGMA synchronous=OFF;\n.mode list\n.headers off\n"
        ".output sqlite3_report.txt\n"
        "CREATE TABLE stud(id INTEGER PRIMARY KEY, s_name TEXT, trainer TEXT, delay REAL,"
        " cost REAL, cnt INTEGER);\n"
        "CREATE INDEX by_trainer ON stud(trainer);\nCREATE INDEX by_section ON stud(s_name);\n";
    long long count = 0;
    auto transfer = [&](const char* file) {
        file_stream in;
        if (!in.open((dir + "/" + file).c_str(), file_stream::mode::read, false)) return;
        const long long first = count + 1;
        sql += "BEGIN;\n";
        stud r{};
        char rest[80];
        while (in.peek() != -1 && read_record(in, r, 0, rest))
            sql += "INSERT INTO stud VALUES(" + std::to_string(++count) + "," + sql_text(r.s_name) +
                   "," + sql_text(r.FN_trainer) + "," + sql_number(r.delay_tr) + "," +
                   sql_number(r.cost_ts) + "," + std::to_string(r.sprtmen_q) + ");\n";
        sql += "COMMIT;\n" + row + " WHERE id BETWEEN " + std::to_string(first) + " AND " +
               std::to_string(count) + " ORDER BY id;\n";
    };
    const std::string listing = row + " ORDER BY id;\n";
    transfer("crat.dat");
    sql += listing;
    transfer("add.dat");
    sql += listing;
    file_stream in;
    char name[10];
    if (in.open((dir + "/find01.dat").c_str(), file_stream::mode::read, false)) {
        while (in.peek() != -1) {
            read_name_line(in, name);
            filter_(name, 0);
            if (name[0] != '\0')
                sql += row + " WHERE trainer = " + sql_text(name) + " ORDER BY id LIMIT 1;\n";
        }
        in.close();
    }
    if (in.open((dir + "/find02.dat").c_str(), file_stream::mode::read, false)) {
        each_request(in, [&](const char* name, float cost, bool) {
            if (name[0] == '\0' && cost == 0) return;
            const std::string c = sql_number(cost);
            sql += row + " WHERE " + (name[0] ? "s_name = " + sql_text(name) + " AND " : "") +
                   "(cost >= " + c + " OR " + c + " = 0) ORDER BY id;\n";
        });
        in.close();
    }
    if (in.open((dir + "/doedit.dat").c_str(), file_stream::mode::read, false)) {
        each_request(in, [&](const char* name, float cost, bool cost_read) {
            if (name[0] == '\0' || !cost_read) return;
            const std::string first =
                "(SELECT id FROM stud WHERE s_name = " + sql_text(name) + " ORDER BY id LIMIT 1)";
            sql += row + " WHERE id = " + first + ";\nUPDATE stud SET cost = " + sql_number(cost) +
                   " WHERE id = " + first + ";\n" + row + " WHERE id = " + first + ";\n";
        });
        in.close();
    }
    sql += listing;
    return sql;
}

measure run_sqlite3(const std::string& dir, const std::string& tool) {
    ::unlink((dir + "/sqlite3_report.txt").c_str());
    return in_child(dir, [&] {
        char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>("-batch"),
                        const_cast<char*>(":memory:"), const_cast<char*>(".read sqlite3.sql"),
                        nullptr};
        ::execv(argv[0], argv);
        return 127;
    });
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
        long long at = 0;
        each_request(in, [&](const char* section, float cost, bool) {
            if (section[0] == '\0' && cost == 0) return;
            sqlite3_stmt* s = section[0] == '\0' ? any_section_ : section_;
            if (section[0] == '\0') {
                sqlite3_bind_double(s, 1, cost);
            } else {
                bind_name(s, 1, section);
                sqlite3_bind_double(s, 2, cost);
            }
            while (sqlite3_step(s) == SQLITE_ROW) fout << record(s, at);
            sqlite3_reset(s);
        });
    }

    void corrections() {
        file_stream in;
        if (!in.open("doedit.dat", file_stream::mode::read, false)) std::exit(31);
        each_request(in, [&](const char* name, float cost, bool cost_read) {
            if (name[0] == '\0' || !cost_read) return;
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
        });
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
    explicit series(std::string n) : name(std::move(n)) {}
    std::string name;
    std::vector<double> t, cpu;
    std::vector<long> kb;
    int status = 0;

    void add(const measure& m) {
        t.push_back(m.seconds);
        cpu.push_back(m.cpu);
        kb.push_back(m.peak_kb);
        if (m.status != 0) status = m.status;
    }
    double time() const { return median(t); }
};

// The median of the ratios a / b run by run: the runs of one repetition come close together,
// so that what the machine was doing meanwhile weighs on both alike.
double paired(const series& a, const series& b) {
    std::vector<double> r;
    for (std::size_t i = 0; i < a.t.size() && i < b.t.size(); ++i)
        if (b.t[i] > 0) r.push_back(a.t[i] / b.t[i]);
    return r.empty() ? 0 : median(r);
}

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

// The first processor the bench may run on.
int first_core() {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) return c;
    return 0;
}

void show(const series& s) {
    if (s.t.empty()) return;
    const auto [lo, hi] = std::minmax_element(s.t.begin(), s.t.end());
    std::printf("  %-14s %8.3f  %6.3f-%-6.3f %7.3f %8.1f MB %5d\n", s.name.c_str(), s.time(), *lo,
                *hi, median(s.cpu), max_of(s.kb) / 1024.0, s.status);
}

int main(int argc, char** argv) {
    std::string sectreg = SECTREG_BIN;
    std::vector<std::pair<std::string, std::string>> also;  // label, program
    int reps = 5, core = first_core();
    bool scale = true, sqlite = true;
    std::vector<std::string> settings;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.starts_with("--old="))
            also.emplace_back("old batch", a.substr(6));
        else if (a.starts_with("--also=") && a.find(':') != std::string::npos)
            also.emplace_back(a.substr(7, a.find(':') - 7), a.substr(a.find(':') + 1));
        else if (a.starts_with("--sectreg="))
            sectreg = a.substr(10);
        else if (a.starts_with("--reps="))
            reps = std::max(1, std::atoi(a.c_str() + 7));
        else if (a.starts_with("--core="))
            core = std::atoi(a.c_str() + 7);
        else if (a == "--no-scale")
            scale = false;
        else if (a == "--no-sqlite")
            sqlite = false;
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

    const std::string tool = sqlite ? find_sqlite3() : std::string();
    if (!tool.empty()) {
        std::FILE* f = std::fopen((dir + "/sqlite3.sql").c_str(), "wb");
        const std::string script = sqlite3_script(dir);
        if (!f || std::fwrite(script.data(), 1, script.size(), f) != script.size()) return 2;
        std::fclose(f);
    }

    // Everything twice: on all the processors, and held to one.
    struct side {
        side(const char* n, int c) : name(n), core(c) {}
        const char* name;
        int core;
        series batch{"batch"}, floor{"floor"}, tool{"sqlite3 tool"}, lib{"sqlite library"};
        std::vector<series> others;
    };
    side sides[2] = {side("all processors", -1), side("one processor", core)};
    for (side& sd : sides)
        for (const auto& a : also) sd.others.emplace_back(a.first);
    for (int r = 0; r < reps; ++r) {
        for (side& sd : sides) {
            run_core = sd.core;
            // The runs of a repetition in a rotated order, turned round every other repetition:
            // a rotation alone keeps each run after the same one.
            std::vector<std::function<void()>> runs;
            runs.emplace_back([&] { sd.batch.add(run_program(dir, sectreg)); });
            for (std::size_t i = 0; i < also.size(); ++i)
                runs.emplace_back([&, i] { sd.others[i].add(run_program(dir, also[i].second)); });
            runs.emplace_back([&] { sd.floor.add(floor_run(dir, report, reg, out)); });
            if (!tool.empty()) runs.emplace_back([&] { sd.tool.add(run_sqlite3(dir, tool)); });
#ifdef SECTREG_HAVE_SQLITE
            if (sqlite)
                runs.emplace_back([&] {
                    ::unlink((dir + "/sqlite_report.txt").c_str());
                    ::unlink((dir + "/sqlite_binary.bin").c_str());
                    sd.lib.add(in_child(dir, [] { return db_work().run(); }));
                });
#endif
            for (std::size_t i = 0; i < runs.size(); ++i) {
                const std::size_t at = (i + r) % runs.size();
                runs[r % 2 ? runs.size() - 1 - at : at]();
            }
        }
    }
    run_core = -1;

    for (const side& sd : sides) {
        if (sd.core >= 0)
            std::printf("\n%s (core %d):\n", sd.name, sd.core);
        else
            std::printf("\n%s:\n", sd.name);
        std::printf("  %-14s %8s  %-13s %7s %11s %5s\n", "", "median s", "spread", "cpu s",
                    "peak memory", "status");
        show(sd.batch);
        for (const series& o : sd.others) show(o);
        show(sd.floor);
        show(sd.tool);
        show(sd.lib);
        const double tb = sd.batch.time();
        std::printf("  batch / floor             %6.2f (paired %.2f)\n", tb / sd.floor.time(),
                    paired(sd.batch, sd.floor));
        for (const series& o : sd.others)
            std::printf("  %-14s / batch       %6.2f (paired %.2f)\n", o.name.c_str(),
                        o.time() / tb, paired(o, sd.batch));
        if (!sd.tool.t.empty())
            std::printf("  sqlite3 tool / batch      %6.2f (cpu %.2f, paired %.2f)\n",
                        sd.tool.time() / tb, median(sd.tool.cpu) / median(sd.batch.cpu),
                        paired(sd.tool, sd.batch));
        if (!sd.lib.t.empty())
            std::printf("  sqlite library / batch    %6.2f (cpu %.2f, paired %.2f)\n",
                        sd.lib.time() / tb, median(sd.lib.cpu) / median(sd.batch.cpu),
                        paired(sd.lib, sd.batch));
    }
    std::printf("\nbatch cpu s, all / one processor   %.2f\n",
                median(sides[0].batch.cpu) / median(sides[1].batch.cpu));
    std::printf(
        "batch peak memory    %.1f MB (register %.1f MB, bound 16 MB + 4 x register = %.1f MB)\n",
        max_of(sides[0].batch.kb) / 1024.0, mb(reg), 16 * 1.048576 + 4 * mb(reg));
    if (tool.empty())
        std::printf("sqlite3 tool: skipped (%s)\n",
                    sqlite ? "no sqlite3 on the PATH" : "--no-sqlite");
#ifndef SECTREG_HAVE_SQLITE
    std::printf("sqlite library: skipped (built without libsqlite3)\n");
#else
    if (sqlite) {
        const rows db_rows = report_rows(dir + "/sqlite_report.txt");
        const bool same = db_rows.count == batch_rows.count && db_rows.digest == batch_rows.digest;
        std::printf("sqlite library rows  %zu, %s the batch's\n", db_rows.count,
                    same ? "the same as" : "DIFFERENT from");
    }
#endif
    std::filesystem::remove_all(dir);

    if (scale) {
        // Other sizes, batch only: the time should grow as the bytes written grow, no more.
        std::printf("\nthe batch at other sizes (all processors, medians of %d):\n", reps);
        std::printf("  %8s %8s %11s %9s %9s %9s %12s\n", "records", "queries", "written MB",
                    "median s", "ns/byte", "peak MB", "bound MB");
        const std::pair<std::size_t, std::size_t> sizes[] = {{50'000, 300},  {200'000, 300},
                                                             {400'000, 300}, {800'000, 300},
                                                             {400'000, 30},  {400'000, 3000}};
        for (const auto& [records, queries] : sizes) {
            workload::shape s = shape;
            s.crat = s.add = records / 2;
            s.trainer_queries = s.section_queries = s.corrections = queries;
            const std::string d = make_temp();
            workload::write_files(d, workload::generate(s));
            series b("batch");
            for (int r = 0; r < reps; ++r) b.add(run_program(d, sectreg));
            const auto written = file_size(d + "/l7_out.txt") + file_size(d + "/binary.bin") +
                                 file_size(d + "/stdout.txt");
            const double rmb = mb(file_size(d + "/binary.bin"));
            std::printf("  %8zu %8zu %11.1f %9.3f %9.2f %9.1f %12.1f\n", records, queries,
                        mb(written), b.time(), b.time() * 1e9 / static_cast<double>(written),
                        max_of(b.kb) / 1024.0, 16 * 1.048576 + 4 * rmb);
            std::fflush(stdout);
            std::filesystem::remove_all(d);
        }
    }
    return 0;
}
