// The register program: builds the register from its data files, answers the queries, applies
// the corrections, and writes everything into the report; then offers to open the report.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <ostream>
#include <string>

#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/cp866_utf8.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/stdfds.h"
#include "platform/stdout.h"
#include "platform/usage.h"
#include "sectreg/closing.h"
#include "sectreg/filter.h"
#include "sectreg/folder_lock.h"
#include "sectreg/help.h"
#include "sectreg/ops.h"
#include "sectreg/report.h"
#include "sectreg/row_table.h"
#include "sectreg/stops.h"

namespace {

// The closing question takes only y, Y, n and N; every other key is passed over. The end of
// the input counts as "no".
int answer() {
    for (;;) {
        const int key = keys::read_key();
        if (key < 0) return 'n';
        if (key == 'y' || key == 'Y' || key == 'n' || key == 'N') return key;
    }
}

// Whether the standard output (fd 1) or error (fd 2) is the report or the register itself
// (`>l7_out.txt`): both would write into one file through offsets of their own. Only a
// regular file counts: a terminal or /dev/null has no offsets to mix.
bool is_program_file(int fd) {
    struct stat out;
    if (!files::stat_fd(fd, out) || !S_ISREG(out.st_mode)) return false;
    for (const char* name : {report_name, register_name}) {
        struct stat f;
        if (files::stat_at(AT_FDCWD, name, f) && f.st_dev == out.st_dev && f.st_ino == out.st_ino)
            return true;
    }
    return false;
}

// The console line for a data file whose reading stopped at its faulty record number n (0:
// read to its end, no line).
void tell_stopped_read(const char* file, long long n) {
    if (n == 0) return;
    console::line(std::string(file) + ": запись "_cp + std::to_string(n) +
                  " с ошибкой, остаток файла не прочитан, см. отчёт "_cp + report_name);
}

// The lock file every view of the folder shares: made, taken over from a run that is gone
// (with a line), or held by another run (the stop with its line); where it cannot be made at
// all the run goes on with a line, as for a lock the file system does not give.
void take_folders_lock_file() {
    const lock_file_result lock = take_lock_file();
    const std::string file = lock_file_name;
    switch (lock.how) {
        case lock_file_result::taken:
            return;
        case lock_file_result::taken_over:
            console::line("Файл блокировки "_cp + file + " остался от завершённого запуска ("_cp +
                          lock.holder + "), он взят этим запуском"_cp);
            return;
        case lock_file_result::failed:
            console::line("Работа без файла блокировки: "_cp +
                          reason_line(lock_file_name, lock.error));
            return;
        case lock_file_result::busy:
            stop_with_line(
                stop_reason::folder_busy,
                "Папку занимает запуск "_cp + lock.holder + " (файл "_cp + file + ")" +
                    (lock.gone_unknown
                         ? "; если ни один запуск здесь не идёт, удалите его: rm "_cp + file
                         : std::string()));
    }
}

// The folder's name for the reason line of its lock: its full path where it can be had, in
// code page 866 where the path's characters have a place there (the console shows it in the
// terminal's character set), else as the system gives it.
const char* folder_name() {
    static char path[4096];
    if (!::getcwd(path, sizeof path)) return ".";
    static std::string shown;
    shown = cp866::from_utf8_text(path).value_or(path);
    return shown.c_str();
}

int run(int argc, char** params) {
    console::clear();
    const bool out_is_file = is_program_file(1), err_is_file = is_program_file(2);
    if (out_is_file || err_is_file) stop_output_is_file(out_is_file, err_is_file);
    if (lock_folder() == files::lock_result::busy) {
        const int why = errno;
        stop(stop_reason::folder_busy, why, folder_name());
    }
    take_folders_lock_file();
    switch (fout.open_locked(report_name)) {
        case report_stream::open_result::opened:
            break;
        case report_stream::open_result::unlocked:
            tell_unlocked(report_name, fout.error());
            break;
        case report_stream::open_result::busy:
            stop(stop_reason::folder_busy, fout.error());
        case report_stream::open_result::failed:
            stop(stop_reason::report_open, fout.error());
    }

    int debug = 1;
    if (argc > 1) {
        std::ostream& out = sout::stream(sout::channel::formatted);
        filter_(params[1], 1);
        out << "PARAM = " << params[1] << "  " << '\n' << std::flush;
        if (std::strcmp(params[1], "-nodebug") == 0) debug = 0;
        out << "DEBUG = " << debug << '\n' << std::flush;
    }

    // The rows of the records written, kept for the run's later listings and queries; given
    // back when an allocation fails.
    static row_table rows;
    at_failed_allocation([] { return rows.give_back_memory(); });
    const long long crat_stopped_at = crat(debug, rows);
    read_fs(rows);
    const long long add_stopped_at = add_(rows);
    read_fs(rows);
    find01(debug);
    find02(debug, rows);
    editor_(debug);
    read_fs(rows);
    if (!fout.close()) stop(stop_reason::report_write, fout.error());
    report_written(report_name);
    // A faulty record ends its file's reading: said on the console too, not only in the report.
    tell_stopped_read("crat.dat", crat_stopped_at);
    tell_stopped_read("add.dat", add_stopped_at);

    console::textcolor(console::light_grey);
    console::write("\n");
    console::textcolor(console::green);
    console::write("\nОбработка данных успешно завершена!"_cp);
    console::textcolor(console::light_grey);
    console::write("\n");
    ask("\nОткрыть файл результатов? (Y/N)"_cp);

    const int key = answer();
    if (key == 'y' || key == 'Y') open_report(report_name);
    return 0;
}

}  // namespace

int main(int argc, char** params) {
    if (usage::answered(argc, params, "sectreg", help_text)) return 0;
    platform::open_standard_fds();
    // An allocation that fails stops the run with its box: nothing throws.
    std::set_new_handler(failed_allocation);
    file_stream::on_read_error(stop_on_read_error);
    file_stream::on_write_error(stop_on_write_error);
    try {
        return run(argc, params);
    } catch (...) {
        // Whatever a library still throws (a size it cannot allocate) ends as that stop does.
        stop(stop_reason::out_of_memory);
    }
}
