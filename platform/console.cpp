#include "platform/console.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/stdout.h"
#include "platform/term.h"

namespace {

unsigned char current = console::light_grey;
console::screen* memory = nullptr;

enum class device { unknown, tty, stderr_raw };
device dev = device::unknown;
int tty_fd = -1;
bool colours = true;
// A terminal that takes no control sequences (TERM dumb, empty or unset): nothing but text,
// CR, LF, BEL and BS goes to it.
bool plain = false;
// Set when the standard error is a file the program must not write into.
bool off_stderr = false;

// A failed write to the terminal is not reported: the report holds the run's results.
void write_all(int fd, const char* p, std::size_t n) { files::write_all(fd, p, n); }

void open_device() {
    if (dev != device::unknown) return;
    tty_fd = files::open("/dev/tty", O_WRONLY | O_NOCTTY);
    if (tty_fd < 0) {
        dev = device::stderr_raw;
        return;
    }
    dev = device::tty;
    const char* t = std::getenv("TERM");
    plain = !t || !*t || std::strcmp(t, "dumb") == 0;
    // NO_COLOR counts when it is set and not empty, as its convention says.
    const char* no_colour = std::getenv("NO_COLOR");
    colours = !plain && !(no_colour && *no_colour);
    term::use_locale();
    std::atexit(console::end_line);  // the shell's prompt then gets a line of its own
}

// Collects terminal bytes and writes them out in few system calls, without allocating.
class tty_out {
public:
    ~tty_out() { flush(); }
    void put(std::string_view s) {
        if (n_ + s.size() > sizeof buf_) flush();
        if (s.size() > sizeof buf_) {
            write_all(tty_fd, s.data(), s.size());
            return;
        }
        std::memcpy(buf_ + n_, s.data(), s.size());
        n_ += s.size();
    }
    void flush() {
        write_all(tty_fd, buf_, n_);
        n_ = 0;
    }

private:
    char buf_[1024];
    std::size_t n_ = 0;
};

// Palette order to terminal order: the text palette has blue in bit 0 and red in bit 2.
constexpr char ansi_of[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

void put_colour(tty_out& out, unsigned char a) {
    char sgr[] = "\x1b[30m\x1b[5m";
    const int fg = a & 0x0F;
    sgr[2] = fg < 8 ? '3' : '9';
    sgr[3] = ansi_of[fg & 7];
    out.put({sgr, (a & 0x80) ? sizeof sgr - 1 : 5});
}

}  // namespace

namespace console {

void clear() {
    if (memory) {
        memory->clear();
        return;
    }
    open_device();
    sout::sync();  // what the standard output holds so far comes before the screen's text
    if (dev != device::tty || plain) return;
    write_all(tty_fd, "\x1b[H\x1b[2J", 7);
    term::moved_to_left_edge();
}

void textcolor(int c) {
    current = static_cast<unsigned char>((current & 0x70) | (c & 0x8F));
    if (memory) memory->attr = current;
}

unsigned char attribute() { return current; }

void write(std::string_view s) {
    if (memory) {
        for (const char c : s) memory->put(static_cast<unsigned char>(c));
        return;
    }
    open_device();
    sout::sync();  // with both streams in one file, this text lands where it always did
    if (dev == device::stderr_raw) {
        if (!off_stderr) write_all(2, s.data(), s.size());
        return;
    }
    // The terminal wraps by itself and defers the wrap at the right edge until the next glyph,
    // where the text screen wraps at once; the programs never write up to the right edge, so
    // the picture is the same.
    tty_out out;
    if (colours) put_colour(out, current);
    for (const char& c : s) {
        if (c == '\n' && !plain)
            out.put(
                "\x1b"
                "D");  // index: one row down, same column, scrolls at the bottom
        else
            out.put(term::shown(c, term::console_controls));  // plain: LF as the line end
    }
    // Back to the terminal's default, so no later text (standard output, the shell) takes it.
    if (colours) out.put("\x1b[m");
    out.flush();
    term::wrote(s, term::console_controls, plain);
}

std::string fitted(std::string_view text) {
    constexpr std::size_t width = screen::cols - 1;
    std::string rows;
    while (text.size() > width) {
        // The last blank that leaves the row within the width; without one, the edge itself.
        std::size_t cut = text.rfind(' ', width);
        std::size_t next = cut + 1;
        if (cut == std::string_view::npos || cut == 0) cut = next = width;
        rows.append(text.substr(0, cut));
        rows += "\r\n";
        text.remove_prefix(next);
    }
    rows.append(text);
    return rows;
}

void new_row() {
    if (memory) {
        if (memory->col != 0) write("\r\n");
        return;
    }
    open_device();
    if (dev == device::tty)
        end_line();
    else
        write("\r\n");
}

void line(std::string_view text) {
    end_line();
    write(fitted(text) + "\r\n");
}

void keep_off_standard_error() { off_stderr = true; }

void end_line() {
    if (memory || dev != device::tty || term::at_left_edge()) return;
    sout::sync();
    write_all(tty_fd, "\r\n", 2);
    term::moved_to_left_edge();
}

screen::screen(unsigned char start_attr) : attr(start_attr) { clear(); }

void screen::clear() {
    for (auto& r : cells)
        for (auto& c : r) c = {' ', attr};
    row = col = 0;
}

void screen::put(unsigned char b) {
    switch (b) {
        case '\r':
            col = 0;
            break;
        case '\n':
            ++row;
            break;
        case '\a':
            break;
        case '\b':
            if (col > 0) --col;
            break;
        default:
            cells[row][col++] = {b, attr};
    }
    if (col >= cols) {
        col = 0;
        ++row;
    }
    if (row >= rows) {
        std::memmove(cells[0], cells[1], sizeof cells[0] * (rows - 1));
        for (auto& c : cells[rows - 1]) c = {' ', attr};
        row = rows - 1;
    }
}

std::string screen::text(int r) const {
    std::string s;
    for (const auto& c : cells[r]) s += static_cast<char>(c.ch);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

void use_screen(screen* s) {
    memory = s;
    if (s) current = s->attr;
}

}  // namespace console
