#include "sectreg/closing.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/cp866_utf8.h"
#include "platform/editor.h"
#include "platform/stdout.h"
#include "platform/term.h"

namespace {

// The same test the console makes: it draws on the screen when /dev/tty opens.
bool terminal_present() {
    const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::optional<std::string> read_all(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string s;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        s.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return s;
}

bool write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        const ssize_t w = ::write(fd, s.data(), s.size());
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        s.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
}

// A new file next to the old one, written out to the disk, then renamed over it: whatever
// happens meanwhile, the report is either the old one or the new one, whole. Follows a
// symbolic link to the file it names; keeps the file's permission bits.
bool replace_file(const std::string& name, std::string_view bytes) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::weakly_canonical(name, ec);
    if (ec) return false;
    // Built by appending: the optimiser of some compilers warns falsely on "." + name.
    std::string hidden = ".";
    hidden.append(target.filename().native());
    hidden.append(".XXXXXX");
    std::string temp = (target.parent_path() / hidden).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    struct stat old {};
    mode_t mode;
    if (::stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself on the disk; where a folder cannot be synced the rename stands anyway.
    const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// A folder of the user's own (mode 0700) under $TMPDIR, else /tmp; empty when none is made.
std::string private_folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string t =
        (tmp && *tmp == '/' ? std::string(tmp) : std::string("/tmp")) + "/sectreg-XXXXXX";
    return ::mkdtemp(t.data()) ? t : std::string();
}

bool write_new(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = write_all(fd, bytes);
    return ::close(fd) == 0 && ok;
}

// One line on the console, from the left edge of the row below the cursor.
void tell(const char* why, const std::string& path) {
    const std::string shown = cp866::from_utf8_text(path).value_or(path);
    console::write(std::string("\r\n") + why + shown + "\r\n");
}

}  // namespace

void ask(const char* question) {
    sout::formatted(question);
    // The question starts with its line end, which on the console keeps the column.
    if (!::isatty(1) && terminal_present()) console::write(std::string("\r") + question);
}

void open_report(const char* name) {
    if (!terminal_present()) return editor::open(name);
    term::use_locale();
    if (!term::utf8()) return editor::open(name);
    const std::optional<std::string> report = read_all(name);
    const std::string folder = report ? private_folder() : std::string();
    if (folder.empty()) return editor::open(name);
    const std::string copy = folder + "/" + name;
    const std::string text = cp866::to_utf8_text(*report);
    std::error_code ec;
    if (!write_new(copy, text)) {
        std::filesystem::remove_all(folder, ec);
        return editor::open(name);
    }

    editor::open(copy.c_str());

    const std::optional<std::string> edited = read_all(copy);
    if (edited && *edited != text) {
        const std::optional<std::string> back = cp866::from_utf8_text(*edited);
        if (!back) return tell("Правка содержит знаки вне CP866 и оставлена в "_cp, copy);
        if (*back != *report && !replace_file(name, *back))
            return tell("Файл результатов не перезаписан, правка в "_cp, copy);
    }
    std::filesystem::remove_all(folder, ec);
}
