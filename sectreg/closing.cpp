#include "sectreg/closing.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/cp866_utf8.h"
#include "platform/editor.h"
#include "platform/files.h"
#include "platform/stdout.h"
#include "platform/term.h"
#include "sectreg/stops.h"

namespace {

// The conversions read this much at a time: the copy and the way back stay within a few
// such pieces whatever the report's size.
constexpr std::size_t piece_size = 256 * 1024;

// The same test the console makes: it draws on the screen when /dev/tty opens.
bool terminal_present() {
    const int fd = files::open("/dev/tty", O_RDONLY | O_NOCTTY);
    if (fd < 0) return false;
    files::close(fd);
    return true;
}

// The report as the run left it: the one file an edit may replace.
struct written_report {
    bool known = false;
    struct stat st {};
    bool name_is_link = false;  // the run wrote it through a symbolic link of the user's
};
written_report written;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same file, and nobody has written to it since then.
bool unchanged(const struct stat& now, const struct stat& then) {
    return same_file(now, then) && now.st_size == then.st_size &&
           now.st_mtim.tv_sec == then.st_mtim.tv_sec && now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
}

bool as_left(const struct stat& now) { return unchanged(now, written.st); }

// The report opened (for reading or writing) as the run left it, without following a link the
// run did not follow and without waiting on a FIFO put in its place; -1 otherwise, errno
// ESTALE when another file is there now.
int open_as_left(const char* name, int access) {
    const int fd =
        files::open(name, access | O_NONBLOCK | O_NOCTTY | (written.name_is_link ? 0 : O_NOFOLLOW));
    if (fd < 0) return -1;
    struct stat now;
    if (files::stat_fd(fd, now) && as_left(now)) return fd;
    files::close(fd);
    errno = ESTALE;
    return -1;
}

std::string shown(std::string_view utf8) {
    return cp866::from_utf8_text(utf8).value_or(std::string(utf8));
}

// The text of one console line: why (code page 866), then what (a path or a name, as the
// system gives it), the system's reason and after.
std::string line_of(std::string_view why, std::string_view what, int error = 0,
                    std::string_view after = "") {
    std::string line(why);
    line += shown(what);
    if (error != 0) {
        line += ": ";
        line += shown(std::strerror(error));
    }
    line += after;
    return line;
}

// A line prepared for a moment when the cursor is not known: from the left edge of the row
// below it, fitted, ended.
std::string prepared_line(std::string_view why, std::string_view what) {
    return "\r\n" + console::fitted(line_of(why, what)) + "\r\n";
}

// The line on a row of its own, fitted to the screen.
void tell(std::string_view why, std::string_view what, int error = 0, std::string_view after = "") {
    console::new_row();
    console::line(line_of(why, what, error, after));
}

// Where no editor starts, the console says which were tried and where the report is.
void tell_not_started(const editor::outcome& ended, const char* name) {
    if (ended.how != editor::end::not_started) return;
    tell("Редактор не запущен (пробовались "_cp + shown(ended.tried) +
             "); задайте его в переменной VISUAL, например VISUAL=nano. Отчёт в "_cp,
         name);
}

void open_itself(const char* name) { tell_not_started(editor::open(name), name); }

bool utf8_codeset(const char* codeset) {
    return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

// The editor reads the copy in the character set of its locale, the user's. Where that is not
// UTF-8 (the C or POSIX locale, in which the terminal counts as UTF-8) the editor's LC_CTYPE
// becomes C.UTF-8, where that locale exists; when LC_ALL is set, which would hide LC_CTYPE,
// LC_ALL itself becomes C.UTF-8, which differs from C only in the character set.
std::vector<std::string> utf8_locale_for_editor() {
    bool utf8 = false;
    if (const locale_t user = ::newlocale(LC_CTYPE_MASK, "", locale_t{})) {
        utf8 = utf8_codeset(::nl_langinfo_l(CODESET, user));
        ::freelocale(user);
    }
    if (utf8) return {};
    const locale_t c_utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (!c_utf8) return {};
    ::freelocale(c_utf8);
    const char* all = std::getenv("LC_ALL");
    return {all && *all ? "LC_ALL=C.UTF-8" : "LC_CTYPE=C.UTF-8"};
}

// Reads exactly n bytes into buf; false at an error or an early end.
bool read_exactly(int fd, char* buf, std::size_t n) {
    while (n > 0) {
        const ssize_t got = files::read_some(fd, buf, n);
        if (got <= 0) return false;
        buf += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Reads fd from its start in pieces and hands each to f, which says whether to go on: true
// when the end is reached, false when a read fails (errno set) or f stops.
template <class F>
bool each_piece(int fd, F f) {
    if (files::seek(fd, 0, SEEK_SET) != 0) return false;
    std::string in(piece_size, '\0');
    for (;;) {
        const ssize_t n = files::read_some(fd, in.data(), in.size());
        if (n < 0) return false;
        if (n == 0) return true;
        if (!f(std::string_view(in.data(), static_cast<std::size_t>(n)))) return false;
    }
}

// The report (read from its start) as its UTF-8 copy into to.
bool write_copy(int report, int to) {
    std::string out;
    cp866::to_utf8 convert;
    if (!each_piece(report, [&](std::string_view piece) {
            convert.put(piece, out);
            return files::write_all(to, out.data(), out.size());
        }))
        return false;
    convert.finish(out);
    return files::write_all(to, out.data(), out.size());
}

enum class edit { same, changed, refused, unreadable };

// What the copy (read from its start) gives back, against the report: read through to its
// end, so that a character code page 866 cannot hold is found before anything is written.
edit check_edit(int copy, int report, int& error) {
    if (files::seek(report, 0, SEEK_SET) != 0) {
        error = errno;
        return edit::unreadable;
    }
    std::string out, theirs;
    cp866::from_utf8 back;
    bool same = true, refused = false;
    const bool read = each_piece(copy, [&](std::string_view piece) {
        if (!back.put(piece, out)) {
            refused = true;
            return false;
        }
        if (same) {
            theirs.resize(out.size());
            same = read_exactly(report, theirs.data(), theirs.size()) && theirs == out;
        }
        return true;
    });
    if (refused) return edit::refused;
    if (!read) {
        error = errno;
        return edit::unreadable;
    }
    if (!back.finish()) return edit::refused;
    char past;
    if (same) same = files::read_some(report, &past, 1) == 0;
    return same ? edit::same : edit::changed;
}

// The copy (read from its start) in code page 866 into to, flushed to the disk.
bool write_back(int copy, int to) {
    std::string out;
    cp866::from_utf8 back;
    bool refused = false;
    const bool done = each_piece(copy, [&](std::string_view piece) {
        if (!back.put(piece, out)) {
            refused = true;
            return false;
        }
        return files::write_all(to, out.data(), out.size());
    });
    if (refused || (done && !back.finish())) {
        errno = EILSEQ;  // changed since it was checked
        return false;
    }
    return done && files::sync(to);
}

enum class replaced { done, not_the_report, failed, cut };

// Into the report itself: its owner, group, mode and other links stay, but a failure half way
// leaves a part of the edit in it.
replaced in_place(const char* name, int copy, int& error) {
    const int fd = open_as_left(name, O_WRONLY);
    if (fd < 0) {
        error = errno;
        return error == ESTALE ? replaced::not_the_report : replaced::failed;
    }
    const bool emptied = files::truncate(fd, 0);
    const bool ok = emptied && write_back(copy, fd);
    error = errno;
    const bool closed = files::close(fd);
    if (ok && closed) return replaced::done;
    if (ok) error = errno;
    return emptied ? replaced::cut : replaced::failed;
}

// The rename's new file while it is there: a stop for memory removes it too.
const char* temp_at_stop = nullptr;

// A new file next to the report, with its owner, group and mode, written out to the disk and
// renamed over it: whatever happens meanwhile, the report is either the old one or the new
// one, whole. Where the owner cannot be given to the new file, the report is written in place.
replaced by_rename(const char* name, int copy, int& error) {
    std::string temp = ".";
    temp += name;
    temp += ".XXXXXX";
    const int fd = files::temp_file(temp);
    if (fd < 0) {
        error = errno;
        return replaced::failed;
    }
    temp_at_stop = temp.c_str();
    struct forget_temp {
        ~forget_temp() { temp_at_stop = nullptr; }
    } forget;
    const auto dropped = [&](replaced r) {
        files::close(fd);
        files::unlink_at(AT_FDCWD, temp.c_str());
        return r;
    };
    // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
    if (!files::chown_fd(fd, written.st.st_uid, written.st.st_gid)) {
        dropped(replaced::failed);
        return in_place(name, copy, error);
    }
    if (!files::chmod_fd(fd, written.st.st_mode & 07777) || !write_back(copy, fd)) {
        error = errno;
        return dropped(replaced::failed);
    }
    if (!files::close(fd)) {
        error = errno;
        files::unlink_at(AT_FDCWD, temp.c_str());
        return replaced::failed;
    }
    struct stat now;
    if (!files::stat_at(AT_FDCWD, name, now, false) || !as_left(now)) {
        files::unlink_at(AT_FDCWD, temp.c_str());
        return replaced::not_the_report;
    }
    if (!files::rename_at(AT_FDCWD, temp.c_str(), AT_FDCWD, name)) {
        error = errno;
        files::unlink_at(AT_FDCWD, temp.c_str());
        return replaced::failed;
    }
    // The rename itself on the disk; where a folder cannot be synced the rename stands anyway.
    const int dir = files::open(".", O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        files::sync(dir);
        files::close(dir);
    }
    return replaced::done;
}

// Only the file the run wrote, found at its name as the run left it: a file put in its place,
// or a link planted there, is left alone.
replaced replace_report(const char* name, int copy, int& error) {
    struct stat now;
    if (!files::stat_at(AT_FDCWD, name, now, false)) return replaced::not_the_report;
    if (S_ISLNK(now.st_mode)) {
        if (!written.name_is_link || !files::stat_at(AT_FDCWD, name, now, true) || !as_left(now))
            return replaced::not_the_report;
        return in_place(name, copy, error);  // the user's link stays a link
    }
    if (!S_ISREG(now.st_mode) || !as_left(now)) return replaced::not_the_report;
    return now.st_nlink > 1 ? in_place(name, copy, error) : by_rename(name, copy, error);
}

// The folder of the copy and the copy in it, made with nothing of another user's in its way.
struct private_copy {
    int folder = -1;
    std::string folder_path;
    std::string path;
};

// Whether the folder's path still names the folder the program made.
bool named_by_path(const private_copy& c) {
    struct stat made, at_path;
    return files::stat_fd(c.folder, made) &&
           files::stat_at(AT_FDCWD, c.folder_path.c_str(), at_path, false) &&
           same_file(made, at_path);
}

// Removes the copy and whatever the editor left beside it (folders too), then the folder, if
// the path still names it.
void remove_copy(private_copy& c) {
    files::empty_folder(c.folder);
    if (named_by_path(c)) files::unlink_at(AT_FDCWD, c.folder_path.c_str(), true);
    files::close(c.folder);
    c.folder = -1;
}

// The copy as a stop for memory finds it: before the editor has run it holds nothing of the
// user's and goes with its folder; from the editor's start on it may hold an edit, and the
// line prepared for that names it.
struct copy_at_stop {
    private_copy* copy = nullptr;
    bool edit_may_be_there = false;
    std::string line;
};
copy_at_stop at_stop;

void copy_at_memory_stop() {
    if (temp_at_stop) files::unlink_at(AT_FDCWD, temp_at_stop);
    if (!at_stop.copy || at_stop.copy->folder < 0) return;  // gone already
    if (at_stop.edit_may_be_there) {
        console::write(at_stop.line);
    } else {
        remove_copy(*at_stop.copy);
    }
}

// What stands in the place of the copy when it is not a regular file of the runner's.
const char* kind_of(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "ссылка"_cp;
    if (S_ISFIFO(st.st_mode)) return "канал"_cp;
    if (S_ISDIR(st.st_mode)) return "папка"_cp;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "устройство"_cp;
    if (S_ISSOCK(st.st_mode)) return "сокет"_cp;
    if (!S_ISREG(st.st_mode)) return "не файл"_cp;
    if (st.st_uid != ::geteuid()) return "файл другого владельца"_cp;
    return "жёсткая ссылка"_cp;
}

// A regular file of the runner's with no other name: a hard link to another file (a secret of
// the runner's) would have that file's bytes taken for the edit.
bool runners_file(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// The edit, taken back when the editor ended with status 0; otherwise, and whenever it
// cannot be, the copy stays and the console says where. report is open on the report as the
// run left it.
void take_back(const char* name, int report, private_copy& c, const editor::outcome& ended) {
    // The copy is the one in the folder the program made: where the folder's path names
    // another by now, an edit there is nobody's to take, and no other place is searched.
    if (!named_by_path(c))
        return tell(
            "Папка копии подменена, пока работал редактор: правка не взята, отчёт не "
            "изменён; папка "_cp,
            c.folder_path);

    const std::string& path = c.path;
    if (ended.how == editor::end::killed || ended.code != 0) {
        const char* how = ended.how == editor::end::killed ? "Редактор прерван сигналом "_cp
                                                           : "Редактор завершился с кодом "_cp;
        return tell(how + std::to_string(ended.code) + ", отчёт не изменён, правка в "_cp, path);
    }

    struct stat seen;
    if (!files::stat_at(c.folder, name, seen, false)) {
        if (errno == ENOENT)
            return tell("Копии отчёта нет, отчёт не изменён; папка копии "_cp, c.folder_path);
        return tell("Копия отчёта не читается, отчёт не изменён, правка в "_cp, path, errno);
    }
    const auto substituted = [&](const struct stat& st) {
        tell("Копия отчёта заменена ("_cp + std::string(kind_of(st)) + "), отчёт не изменён: "_cp,
             path);
    };
    if (!runners_file(seen)) return substituted(seen);
    // Without following a link and without waiting on a FIFO put there meanwhile.
    const int copy = files::open_at(c.folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (copy < 0)
        return tell("Копия отчёта не читается, отчёт не изменён, правка в "_cp, path, errno);
    struct stat opened {};
    if (!files::stat_fd(copy, opened)) {
        const int error = errno;
        files::close(copy);
        return tell("Копия отчёта не читается, отчёт не изменён, правка в "_cp, path, error);
    }
    if (!runners_file(opened) || !same_file(opened, seen)) {
        files::close(copy);
        return substituted(opened);
    }

    int error = 0;
    const edit e = check_edit(copy, report, error);
    replaced r = replaced::done;
    if (e == edit::changed) r = replace_report(name, copy, error);
    files::close(copy);
    switch (e) {
        case edit::unreadable:
            return tell("Копия отчёта не читается, отчёт не изменён, правка в "_cp, path, error);
        case edit::refused:
            return tell("Правка содержит знаки вне CP866 и оставлена в "_cp, path);
        case edit::same:
        case edit::changed:
            break;
    }
    switch (r) {
        case replaced::not_the_report:
            return tell(
                "Файл результатов подменён после работы программы и не изменён, правка в "_cp,
                path);
        case replaced::failed:
            return tell("Файл результатов не перезаписан, правка в "_cp, path, error);
        case replaced::cut:
            return tell("Файл результатов записан не полностью, правка в "_cp, path, error);
        case replaced::done:
            break;
    }
    remove_copy(c);
}

}  // namespace

void ask(const char* question) {
    sout::formatted(question);
    // The question starts with its line end, which on the console keeps the column.
    if (!::isatty(1) && terminal_present()) console::write(std::string("\r") + question);
}

void report_written(const char* name) {
    struct stat at_name, st;
    if (!files::stat_at(AT_FDCWD, name, at_name, false)) return;
    const bool link = S_ISLNK(at_name.st_mode);
    if (link && !files::stat_at(AT_FDCWD, name, st, true)) return;
    if (!link) st = at_name;
    if (S_ISREG(st.st_mode)) written = {true, st, link};
}

void open_report(const char* name) {
    // The question's line ends here, so that nothing an editor or its shell says is glued to it.
    console::end_line();
    if (!terminal_present()) return open_itself(name);
    term::use_locale();
    if (!term::utf8()) return open_itself(name);

    const char* tmp = std::getenv("TMPDIR");
    const std::string tmp_folder = tmp && *tmp == '/' ? tmp : "/tmp";
    const char* itself = "; редактор получит сам отчёт в CP866"_cp;
    errno = 0;
    const int report = written.known ? open_as_left(name, O_RDONLY) : -1;
    if (report < 0 && errno == ESTALE) {
        // Whatever is there now was not written by this run: no editor is sent to it.
        return tell("Файл результатов подменён после работы программы, редактор не открыт: "_cp,
                    name);
    }
    if (report < 0) {
        tell("Копия отчёта для редактора не сделана: не прочитан "_cp, name, errno, itself);
        return open_itself(name);
    }
    private_copy c;
    std::vector<std::string> unsafe;
    c.folder = files::private_folder("sectreg", c.folder_path, unsafe);
    std::string unsafe_places;
    for (const auto& u : unsafe) unsafe_places += (unsafe_places.empty() ? "" : ", ") + u;
    if (c.folder < 0) {
        files::close(report);
        if (errno == 0)
            tell("Копия отчёта для редактора не сделана: другие пользователи могут менять "_cp,
                 unsafe_places, 0, itself);
        else
            tell("Копия отчёта для редактора не сделана в "_cp, tmp_folder, errno, itself);
        return open_itself(name);
    }
    if (!unsafe.empty())
        tell("Другие пользователи могут менять "_cp + shown(unsafe_places) +
                 ": копия отчёта сделана в "_cp,
             c.folder_path);
    c.path = c.folder_path + "/" + name;
    at_stop.copy = &c;
    at_stop.line =
        prepared_line("Программа остановлена, отчёт не изменён, правка может быть в "_cp, c.path);
    at_memory_stop(copy_at_memory_stop);
    struct stop_note_off {
        ~stop_note_off() {
            at_memory_stop(nullptr);
            at_stop = {};
        }
    } note_off;
    const int copy =
        files::open_at(c.folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
    bool made = copy >= 0 && write_copy(report, copy);
    int error = errno;
    if (copy >= 0 && !files::close(copy) && made) {
        made = false;
        error = errno;
    }
    if (!made) {
        files::close(report);
        remove_copy(c);
        tell("Копия отчёта для редактора не сделана в "_cp, tmp_folder, error, itself);
        return open_itself(name);
    }

    editor::settings how;
    how.environment = utf8_locale_for_editor();
    struct stat given {};
    files::stat_at(c.folder, name, given, false);
    how.untouched = [&] {
        struct stat now;
        return files::stat_at(c.folder, name, now, false) && unchanged(now, given);
    };
    // Said by the handler of SIGHUP and SIGTERM: prepared here, written by one write(2).
    how.farewell_fd = files::open("/dev/tty", O_WRONLY | O_NOCTTY);
    how.farewell = term::to_terminal(
        prepared_line("Программа прервана, отчёт не изменён, правка в "_cp, c.path),
        term::console_controls);
    // Ctrl-C, a hangup or a TERM after the editor's end waits until the report is whole again
    // and the console has said where the edit is.
    how.hold_ending = true;
    at_stop.edit_may_be_there = true;
    const editor::outcome ended = editor::open(c.path.c_str(), how);
    if (how.farewell_fd >= 0) files::close(how.farewell_fd);

    if (ended.how == editor::end::not_started) {
        remove_copy(c);
        tell_not_started(ended, name);
    } else {
        take_back(name, report, c, ended);
    }
    files::close(report);
    editor::release_ending();
}
