#include "platform/stdout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/term.h"

namespace {

std::string* capture_sink = nullptr;

// A regular file is written in large pieces; a pipe, a socket or a device gets every buffer
// the moment it is written out, since whoever reads it sees them as they come.
enum class kind { unknown, terminal, stream, file };
kind out_kind = kind::unknown;

using sout::detail::buffer;
using sout::detail::buffers;
using sout::detail::write_out;

void set_up();

void set_buffered() {
    sout::detail::buffered =
        capture_sink == nullptr && (out_kind == kind::file || out_kind == kind::stream);
}

// For a regular file: the buffers written out and not yet in the file, in the order they were
// written out. Nobody reads the file meanwhile, so only the order against the standard error
// and the console, a child program and a key wait shows; sout::sync comes before each of those.
char staging[256 * 1024];
std::size_t staged = 0;
// Set for good once the program opens the standard output's own file (`>l7_out.txt`): from
// then on its reads and writes of that file meet every buffer where they always did.
bool shared_file = false;

// Nobody is told of a failure: the programs test no output.
void write_all(const char* p, std::size_t n) { files::write_all(1, p, n); }

void write_staging() {
    write_all(staging, staged);  // a failed write loses these bytes, as it does a buffer's
    staged = 0;
}

}  // namespace

namespace sout::detail {

buffer buffers[2];  // trivially destructible, so usable at exit
bool buffered = false;

void write_out(buffer& b) {
    if (out_kind == kind::file && !shared_file) {
        if (staged + b.n > sizeof staging) write_staging();
        std::memcpy(staging + staged, b.bytes, b.n);
        staged += b.n;
    } else {
        write_all(b.bytes, b.n);
    }
    b.n = 0;
}

char* space_first(channel ch, std::size_t room) {
    if (capture_sink) return nullptr;
    set_up();
    return buffered ? space(ch, room) : nullptr;
}

}  // namespace sout::detail

namespace {

void set_up() {
    if (out_kind != kind::unknown) return;
    struct stat st;
    if (::isatty(1))
        out_kind = kind::terminal;
    else if (files::stat_fd(1, st) && S_ISREG(st.st_mode))
        out_kind = kind::file;
    else
        out_kind = kind::stream;
    if (out_kind == kind::terminal) term::use_locale();
    set_buffered();
    std::atexit(sout::flush_all);
}

void store(buffer& b, char c) {
    b.bytes[b.n++] = c;
    if (b.n == sizeof b.bytes) write_out(b);
}

// Bytes without a LF, copied in as long pieces as the buffer takes; it goes out each time it
// is full, exactly as if they were stored one by one.
void store_run(buffer& b, const char* p, std::size_t n) {
    while (n > 0) {
        const std::size_t k = n < sizeof b.bytes - b.n ? n : sizeof b.bytes - b.n;
        std::memcpy(b.bytes + b.n, p, k);
        b.n += k;
        p += k;
        n -= k;
        if (b.n == sizeof b.bytes) write_out(b);
    }
}

void show(std::string_view s) {
    char out[1024];
    std::size_t n = 0;
    for (const char& c : s) {
        const std::string_view g = term::shown(c, term::stdout_controls);
        if (n + g.size() > sizeof out) {
            write_all(out, n);
            n = 0;
        }
        std::memcpy(out + n, g.data(), g.size());
        n += g.size();
    }
    write_all(out, n);
    term::wrote(s, term::stdout_controls, true);  // the terminal makes each LF a line end
}

class channel_buf : public std::streambuf {
public:
    explicit channel_buf(sout::channel ch) : ch_(ch) {}

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char x = traits_type::to_char_type(c);
            sout::write(ch_, {&x, 1});
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        sout::write(ch_, {s, static_cast<std::size_t>(n)});
        return n;
    }
    int sync() override {
        sout::flush(ch_);
        return 0;
    }

private:
    sout::channel ch_;
};

}  // namespace

namespace sout {

void write(channel ch, std::string_view s) {
    if (capture_sink) {
        capture_sink->append(s);
        return;
    }
    set_up();
    if (out_kind == kind::terminal) {
        show(s);
        return;
    }
    buffer& b = buffers[static_cast<int>(ch)];
    const char* p = s.data();
    std::size_t n = s.size();
    while (n > 0) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', n));
        const std::size_t run = lf ? static_cast<std::size_t>(lf - p) : n;
        store_run(b, p, run);
        p += run;
        n -= run;
        if (lf) {
            store(b, '\r');
            store(b, '\n');
            ++p;
            --n;
        }
    }
}

void flush(channel ch) {
    if (out_kind == kind::file || out_kind == kind::stream)
        write_out(buffers[static_cast<int>(ch)]);
}

void flush_all() {
    flush(channel::trace);
    flush(channel::formatted);
    sync();
}

void sync() {
    if (staged > 0) write_staging();
}

void opening(const char* name) {
    if (shared_file) return;
    static struct stat out;
    static const bool out_is_file = files::stat_fd(1, out) && S_ISREG(out.st_mode);
    struct stat st;
    // A file made now is not fd 1's.
    if (!out_is_file || !files::stat_at(AT_FDCWD, name, st)) return;
    if (st.st_dev != out.st_dev || st.st_ino != out.st_ino) return;
    sync();
    shared_file = true;
}

std::ostream& stream(channel ch) {
    static channel_buf bufs[2] = {channel_buf{channel::trace}, channel_buf{channel::formatted}};
    static std::ostream streams[2] = {std::ostream{&bufs[0]}, std::ostream{&bufs[1]}};
    return streams[static_cast<int>(ch)];
}

void capture(std::string* sink) {
    capture_sink = sink;
    set_buffered();
}

}  // namespace sout
