/*
 * Reads and writes files through one buffer per stream, which holds either read-ahead or pending
 * writes. The header's inline calls handle the common case and fall through to the slow functions
 * here, which refill, flush, translate line ends and refuse. Because the buffer and the
 * descriptor's position serve both directions, reading first flushes pending writes, and writing
 * first seeks back over unread bytes. Failures end up in the flags and error_, and the two hooks
 * are told of failed reads and of the first failed write; they may end the process, so state is
 * settled before they are called.
 */
#include "sectreg/stream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/stdout.h"

namespace {
constexpr int cr = 0x0D;
constexpr int ctrl_z = 0x1A;
// Both hooks are shared by all streams; while one is null, a failure shows only in the stream's
// own flags.
file_stream::error_handler read_error_hook = nullptr;
file_stream::error_handler write_error_hook = nullptr;

}  // namespace

void file_stream::on_read_error(error_handler h) { read_error_hook = h; }
void file_stream::on_write_error(error_handler h) { write_error_hook = h; }

// The marks are set before the handler runs, because a handler that ends the process can lead back
// here through the closing of this same stream: flush then skips the write, and the handler is not
// called a second time.
void file_stream::write_failure(int err) {
    const bool first = !write_failed_;
    write_failed_ = fail_ = true;
    error_ = err;
    if (first && write_error_hook) write_error_hook(*this);
}

std::size_t file_stream::buffer_size = file_stream::buf_size;

// The floor of 16 keeps room for a CR LF pair in an empty buffer, which the text writer relies on
// after a flush.
void file_stream::set_buffer_size(std::size_t n) { buffer_size = n < 16 ? 16 : n; }

file_stream::~file_stream() {
    if (is_open()) close();
}

bool file_stream::open(const char* name, mode m, bool binary) {
    if (is_open()) {
        fail_ = true;
        return false;
    }
    int flags = 0;
    switch (m) {
        case mode::read:
            flags = O_RDONLY;
            break;
        case mode::write:
            flags = O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case mode::append:
            flags = O_WRONLY | O_CREAT | O_APPEND;
            break;
        case mode::update:
            flags = O_RDWR | O_CREAT;
            break;
        case mode::rewrite:
            flags = O_WRONLY | O_CREAT;
            break;
    }
    sout::opening(name);  // the standard output may be this very file
    // Kept even when the open fails, since the stop for a failed open takes the file's name from
    // the stream. At most 63 bytes fit; the open itself uses the full name.
    std::snprintf(name_, sizeof name_, "%s", name);
    // The register is opened without waiting, so that a FIFO in its place is refused at once
    // rather than waited on.
    int fd = files::open(name, binary ? flags | O_NONBLOCK : flags);
    error_ = fd < 0 ? errno : 0;
    struct stat named;
    if (fd < 0 && binary && error_ == ENXIO && files::stat_at(AT_FDCWD, name, named) &&
        S_ISFIFO(named.st_mode))
        error_ = not_regular;  // a FIFO nobody reads, refused as any FIFO is
    // The checks look at the descriptor already opened, not at the name again, so they judge the
    // very file that will be read or written. The first that applies decides error_; blocking mode
    // is restored last, once a binary file is known to be regular.
    struct stat sb;
    if (fd >= 0 && !files::stat_fd(fd, sb))
        error_ = errno;
    else if (fd >= 0 && S_ISDIR(sb.st_mode))
        error_ = EISDIR;
    else if (fd >= 0 && binary && !S_ISREG(sb.st_mode))
        error_ = not_regular;
    else if (fd >= 0 && m == mode::read && (S_ISCHR(sb.st_mode) || S_ISBLK(sb.st_mode)))
        error_ = not_regular_or_fifo;
    else if (fd >= 0 && binary && !files::set_blocking(fd))
        error_ = errno;
    // error_ was set before this close, so the reason for the refusal survives whatever the close
    // does to errno.
    if (fd >= 0 && error_ != 0) {
        files::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        fail_ = true;
        return false;
    }
    regular_ = S_ISREG(sb.st_mode);
    if (!buf_ || cap_ != buffer_size) {
        // A size set for tests takes effect at the next open.
        buf_ = std::make_unique_for_overwrite<char[]>(buffer_size);
        cap_ = buffer_size;
    }
    fd_ = fd;
    binary_ = binary;
    can_read_ = m == mode::read || m == mode::update;
    can_write_ = m != mode::read;
    // Reached only on success: a refused open leaves the earlier flags in place and adds fail_.
    eof_ = fail_ = write_failed_ = read_failed_ = ended_ = false;
    rpos_ = rlen_ = wlen_ = 0;
    return true;
}

bool file_stream::close() {
    if (is_open()) {
        flush();
        const int fd = fd_;
        fd_ = -1;  // closed, whatever the handler of a failure does
        // A file only read has lost nothing of the program's: no write failure to tell.
        if (!files::close(fd)) {
            if (can_write_)
                write_failure(errno);
            else
                write_failed_ = true;
        }
    }
    rpos_ = rlen_ = wlen_ = 0;
    // write_failed_ is left out on purpose: it carries the result past the closing, until the next
    // successful open clears it.
    eof_ = fail_ = ended_ = false;
    return !write_failed_;
}

bool file_stream::flush() {
    if (wlen_ > 0) {
        if (!write_failed_ && !files::write_all(fd_, buf_.get(), wlen_)) write_failure(errno);
        // Emptied after a failure too: the bytes are dropped, and later flushes find nothing to
        // retry.
        wlen_ = 0;
    }
    return !write_failed_;
}

// With the position unknown, further output could land in the wrong place, so a writable stream
// takes this as a write failure and refuses all later writes. A stream open just for reading only
// gets fail_.
void file_stream::lose_position() {
    fail_ = true;
    if (can_write_) write_failure(errno);
}

// The descriptor stands at the end of the read-ahead, ahead of the program. With 1000 bytes
// buffered and 300 consumed, it moves back 700, so that a write lands right after the last byte
// taken.
void file_stream::end_reading() {
    if (rpos_ < rlen_ && files::seek(fd_, -static_cast<off_t>(rlen_ - rpos_), SEEK_CUR) < 0)
        lose_position();
    rpos_ = rlen_ = 0;
}

std::size_t file_stream::read_file(char* p, std::size_t n) {
    if (!is_open() || !can_read_ || ended_) return 0;
    // Pending writes must go out before the read: they sit in the buffer that fill is about to
    // overwrite, and they belong at the present file position.
    flush();
    const ssize_t r = files::read_some(fd_, p, n);
    if (r < 0) {
        // An I/O error is not the end of the data: the stream fails, and the handler hears.
        error_ = errno;
        fail_ = read_failed_ = true;
        if (read_error_hook) read_error_hook(*this);
        return 0;
    }
    return static_cast<std::size_t>(r);
}

bool file_stream::fill() {
    if (!is_open() || !can_read_ || ended_) return false;
    rpos_ = rlen_ = 0;
    rlen_ = read_file(buf_.get(), cap_);
    return rlen_ > 0;
}

// On a result of 0 or more, buf_[rpos_] is that very character, which lets get take it by
// advancing rpos_ once. In text mode the bytes "a", CR, LF come out as "a", LF, and a CR that ends
// one buffer is dropped before the next is filled.
int file_stream::peek_slow() {
    if (!good()) return -1;
    for (;;) {
        if (rpos_ == rlen_ && !fill()) return -1;
        const int c = static_cast<unsigned char>(buf_[rpos_]);
        if (binary_) return c;
        if (c == cr) {
            ++rpos_;  // dropped as it is read: it never reaches the program
            continue;
        }
        if (c == ctrl_z) {
            ended_ = true;
            rpos_ = rlen_ = 0;
            return -1;
        }
        return c;
    }
}

std::size_t file_stream::read(void* buf, std::size_t n) {
    if (!good()) {
        fail_ = true;
        return 0;
    }
    auto* out = static_cast<char*>(buf);
    std::size_t got = 0;
    if (binary_) {
        while (got < n) {
            if (rpos_ == rlen_) {
                if (n - got >= cap_) {
                    // A large request with nothing buffered goes straight into the caller's
                    // buffer.
                    const std::size_t k = read_file(out + got, n - got);
                    if (k == 0) break;
                    got += k;
                    continue;
                }
                if (!fill()) break;
            }
            const std::size_t k = rlen_ - rpos_ < n - got ? rlen_ - rpos_ : n - got;
            std::memcpy(out + got, buf_.get() + rpos_, k);
            rpos_ += k;
            got += k;
        }
    } else {
        for (int c; got < n && (c = get()) >= 0;) out[got++] = static_cast<char>(c);
    }
    // Asking for 64 bytes with 40 left returns 40 and sets both flags, so the next read returns 0
    // until clear is called. An I/O error ends here as well; read_failed_ tells it from the end of
    // the data.
    if (got < n) eof_ = fail_ = true;
    return got;
}

bool file_stream::may_write() {
    if (!is_open() || !can_write_) {
        fail_ = true;
        return false;
    }
    if (write_failed_) return false;
    // Needed even when all the read-ahead was consumed: end_reading then does no seek, but zeroes
    // rlen_, which the inline write path requires.
    if (rlen_ > 0) end_reading();
    return !write_failed_;  // false: the read-ahead could not be given back, position unknown
}

void file_stream::write_slow(const char* p, std::size_t n) {
    if (!may_write()) return;
    if (binary_) {
        // With a 16-byte buffer holding 10, a piece of 8 flushes the 10 and is then buffered,
        // while a piece of 20 flushes them and goes straight out, keeping the order.
        if (n > cap_ - wlen_) {
            if (!flush()) return;
            if (n >= cap_) {
                // Too large to be worth buffering: straight to the file.
                if (!files::write_all(fd_, p, n)) write_failure(errno);
                return;
            }
        }
        std::memcpy(buf_.get() + wlen_, p, n);
        wlen_ += n;
        return;
    }
    // Text mode: the runs between line ends are copied whole; each LF goes in as CR LF.
    while (n > 0) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', n));
        std::size_t run = lf ? static_cast<std::size_t>(lf - p) : n;
        n -= run;
        while (run > 0) {
            if (wlen_ == cap_ && !flush()) return;
            const std::size_t k = run < cap_ - wlen_ ? run : cap_ - wlen_;
            std::memcpy(buf_.get() + wlen_, p, k);
            wlen_ += k;
            p += k;
            run -= k;
        }
        if (lf) {
            // The pair is kept in one piece: with a single byte free, the buffer is flushed first.
            if (wlen_ + 2 > cap_ && !flush()) return;
            buf_[wlen_++] = '\r';
            buf_[wlen_++] = '\n';
            ++p;
            --n;
        }
    }
}

void file_stream::write_stored_slow(const char* p, std::size_t n) {
    if (!may_write()) return;
    while (n > 0) {
        // A text write can leave the buffer exactly full; k is then 0 on the first pass, and the
        // flush below makes the room.
        const std::size_t k = n < cap_ - wlen_ ? n : cap_ - wlen_;
        std::memcpy(buf_.get() + wlen_, p, k);
        wlen_ += k;
        p += k;
        n -= k;
        if (wlen_ == cap_ && !flush()) return;
    }
}

// Refusing sets no flag and flushes nothing, because the caller's fallback to write does both. The
// failure mark is tested again after end_reading, whose seek may have just failed.
char* file_stream::reserve_slow(std::size_t n) {
    if (!is_open() || !can_write_ || write_failed_) return nullptr;
    if (rlen_ > 0) end_reading();
    if (write_failed_ || n > cap_ - wlen_) return nullptr;
    return buf_.get() + wlen_;
}

// Corrects the system's position for the buffer: at 1000 with 700 bytes unread it gives 300, and
// at 1000 with 50 bytes pending it gives 1050.
long file_stream::logical_pos() {
    const off_t at = files::seek(fd_, 0, SEEK_CUR);
    if (at < 0) return -1;
    return static_cast<long>(at) - static_cast<long>(rlen_ - rpos_) + static_cast<long>(wlen_);
}

void file_stream::seek_cur(long offset) {
    if (!is_open()) {
        fail_ = true;
        return;
    }
    const long here = logical_pos();
    if (here < 0)
        lose_position();
    else
        seek_begin(here + offset);  // which refuses a position before the start
}

void file_stream::seek_begin(long offset) {
    if (!is_open()) {
        fail_ = true;
        return;
    }
    if (offset < 0) {
        lose_position();
        return;
    }
    // Pending bytes belong at the old position, so they go out before the move. Clearing ended_
    // lets text before a Ctrl-Z be read again.
    flush();
    rpos_ = rlen_ = 0;
    ended_ = false;
    if (files::seek(fd_, offset, SEEK_SET) < 0) lose_position();
}

files::lock_result file_stream::lock() {
    if (!is_open()) {
        errno = EBADF;
        return files::lock_result::unavailable;
    }
    const files::lock_result r = files::lock(fd_);
    if (r != files::lock_result::taken) error_ = errno;
    return r;
}

// Asks the file itself, so bytes still waiting in the write buffer do not count.
bool file_stream::empty() const {
    struct stat sb;
    return is_open() && files::stat_fd(fd_, sb) && sb.st_size == 0;
}

// Neither the buffer nor the file position is touched: pending bytes would still be written by the
// next flush.
bool file_stream::truncate() {
    if (!is_open() || !files::truncate(fd_, 0)) {
        error_ = is_open() ? errno : EBADF;
        return false;
    }
    return true;
}
