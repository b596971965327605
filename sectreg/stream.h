// A file stream with the condition flags that the data files and the register rely on:
// good / end-of-file / failed, a look-ahead that sets no flag, open and close clearing the
// flags, and repositioning relative to the record just read. The stream writes its full
// buffers itself, on the program's thread: a thread writing them beside the program was
// measured to save too little of the batch's time for the processor time it took.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/files.h"

class file_stream {
public:
    // Told of a failure of the file that it names; it may end the process.
    using error_handler = void (*)(const file_stream&);
    // Called when a read of the file fails (an I/O error, not its end), before the reading
    // call returns. Without one the stream only fails.
    static void on_read_error(error_handler h);
    // Called once a write to the file has failed (the first failure since it was opened, found
    // by the write itself, a flush, a repositioning or the closing).
    static void on_write_error(error_handler h);

    enum class mode {
        read,     // the file must exist
        write,    // created, or truncated to 0
        append,   // created if missing; every write goes to the end
        update,   // read and write, no truncation, created empty if missing
        rewrite,  // write, created if missing and kept as it is: the caller empties it (truncate)
    };

    file_stream() = default;
    file_stream(const file_stream&) = delete;
    file_stream& operator=(const file_stream&) = delete;
    ~file_stream();  // closes the file if it is still open

    // Text mode drops every CR on input and ends the data at a Ctrl-Z (0x1A), and stores
    // every LF written as CR LF; binary mode passes bytes unchanged. Fails (and sets failed)
    // if the stream is already open or the file cannot be opened; success clears both flags
    // and the write-failure mark. A name that is a folder is refused (EISDIR), and in binary
    // mode so is anything else that is not a regular file once links are followed (a device or
    // a FIFO would never end or never start): error() is then not_regular. A text file opened
    // for reading (a data file) may be a FIFO, but not a device (/dev/zero never ends):
    // error() is then not_regular_or_fifo.
    bool open(const char* name, mode m, bool binary);
    // Writes out what is buffered, releases the file and clears the flags. Returns false if
    // any write to the file since it was opened failed, this last flush included. The
    // write-failure mark stays until the next open.
    bool close();
    bool is_open() const { return fd_ >= 0; }
    bool binary() const { return binary_; }
    // The name given to the last open (kept after the closing), and the system's error number
    // of the last call on the file that failed (0 if none; not_regular for a refused file).
    const char* name() const { return name_; }
    int error() const { return error_; }
    static constexpr int not_regular = -1;
    static constexpr int not_regular_or_fifo = -2;
    bool regular() const { return regular_; }  // a regular file, not a pipe or a device
    // An exclusive lock on the open file, not waiting for it (errno set when not taken).
    files::lock_result lock();
    // Empties the open file; false (errno set) when it cannot.
    bool truncate();
    // Whether the open file holds no bytes now; false when that cannot be told.
    bool empty() const;
    // Clears end-of-file and failed, so that what follows can still be read.
    void clear() { eof_ = fail_ = false; }

    bool good() const { return !eof_ && !fail_; }
    bool eof() const { return eof_; }
    bool fail() const { return fail_; }
    void set_eof() { eof_ = true; }
    void set_fail() { fail_ = true; }

    // The next character (0-255) without taking it, or -1 at the end of the data or when the
    // stream is not good. Sets no flag.
    int peek() {
        if (plain_ahead()) return static_cast<unsigned char>(buf_[rpos_]);
        return peek_slow();
    }
    // Takes the next character (0-255), or returns -1 at the end of the data or when the
    // stream is not good (then nothing is consumed). Sets no flag: the reads built on it set
    // the flags themselves.
    int get() {
        if (plain_ahead()) return static_cast<unsigned char>(buf_[rpos_++]);
        const int c = peek_slow();
        if (c >= 0) ++rpos_;
        return c;
    }

    // For readers that take whole lines at once: the read-ahead of a text-mode stream as it
    // lies in the file, CRs and Ctrl-Z not yet dealt with (such a reader must leave those to
    // peek and get); empty when the stream is not good, and in binary mode, where a CR before
    // a LF is a character like any other. take(n) consumes n of these bytes.
    std::string_view ahead() const {
        if (!good() || binary_) return {};
        return {buf_.get() + rpos_, rlen_ - rpos_};
    }
    void take(std::size_t n) { rpos_ += n; }

    // Reads up to n bytes; a short read sets end-of-file and failed. Returns the count read.
    // On a stream that is not good, reads nothing and sets failed.
    std::size_t read(void* buf, std::size_t n);
    // Writes n bytes at the current position. A failure is remembered (write_failed) and
    // sets failed; once a write has failed, later writes are dropped. Inline where a binary
    // piece fits the buffer: the register's records go in one by one.
    void write(const void* buf, std::size_t n) {
        if (!binary_ || !put_now(buf, n)) write_slow(static_cast<const char*>(buf), n);
    }
    // Writes n bytes that are already as the file stores them (a text-mode writer has put its
    // CR LF in): no line end is changed. The buffer is filled and written out whole. (Large
    // pieces sent straight to the file, past the buffer, were measured no faster.)
    void write_stored(const void* buf, std::size_t n) {
        if (!put_now(buf, n)) write_stored_slow(static_cast<const char*>(buf), n);
    }
    // For writers that format in place: n free bytes at the end of the write buffer, or
    // nullptr when they are not free right now (the buffer too full, n above its size, the
    // stream not open for writing, a write failed). The bytes go in as they are to be
    // stored (a text-mode writer puts CR LF itself) and count once commit(used) hands them
    // over, used <= n. On nullptr the caller gives its bytes to write(), which flushes, drops
    // and fails as for any write: so the file gets its pieces exactly as if every byte had
    // come through write(). Gives back the read-ahead first, as a write does.
    char* reserve(std::size_t n) { return room_now(n) ? buf_.get() + wlen_ : reserve_slow(n); }
    void commit(std::size_t used) { wlen_ += used; }

    // Repositions counting from the position of what has been read or written, not from
    // where the buffer has read ahead to. Leaves the flags as they are, except that a
    // position before the start of the file, or one the system fails to reach, sets failed
    // and does not move. On a stream open for writing that also counts as a failed write:
    // nothing is written anywhere after it, and the closing reports it.
    void seek_cur(long offset);
    void seek_begin(long offset = 0);
    // Writes out what is buffered; false if a write failed.
    bool flush();
    // Whether any write since the stream was opened failed.
    bool write_failed() const { return write_failed_; }
    // Whether a read of the file failed since it was opened (an I/O error, not its end).
    bool read_failed() const { return read_failed_; }

    // The buffer's size: large enough that the data files and the register go in few system
    // calls, and that the report's hundreds of megabytes go to the file system in pieces it
    // takes at its own pace (64 KiB pieces cost it a third more). Also the most a reserve can
    // give.
    static constexpr std::size_t buf_size = 1024 * 1024;
    // For tests and fuzzing: streams opened from now on take buffers of n bytes (at least 16),
    // so that refills and full buffers fall where a small input shows them.
    static void set_buffer_size(std::size_t n);

private:
    // A buffered byte that peek and get may hand over as it is: the stream good, and in text
    // mode neither a CR (dropped) nor a Ctrl-Z (the end).
    bool plain_ahead() const {
        if (rpos_ >= rlen_ || eof_ || fail_) return false;
        const char c = buf_[rpos_];
        return binary_ || (c != '\r' && c != '\x1A');
    }
    int peek_slow();  // the rest of peek: refills, CRs, the Ctrl-Z end, a stream not good

    bool may_write();  // open for writing, no write failed, the read-ahead given back
    bool fill();       // refills the read buffer; false at the end of the file
    // One read(2) of at most n bytes into p, EINTR retried; 0 at the end, or when the read
    // failed (then the stream fails and the handler hears).
    std::size_t read_file(char* p, std::size_t n);
    // The usual write: open for writing, no read-ahead to give back, no write failed, and n
    // bytes of room in the buffer; put_now then copies them in.
    bool room_now(std::size_t n) const {
        return fd_ >= 0 && rlen_ == 0 && can_write_ && !write_failed_ && n <= cap_ - wlen_;
    }
    bool put_now(const void* buf, std::size_t n) {
        if (!room_now(n)) return false;
        std::memcpy(buf_.get() + wlen_, buf, n);
        wlen_ += n;
        return true;
    }
    char* reserve_slow(std::size_t n);              // the rest of reserve: the read-ahead, refusals
    void write_slow(const char* p, std::size_t n);  // the rest of write
    void write_stored_slow(const char* p, std::size_t n);  // the rest of write_stored
    void end_reading();           // gives back the read-ahead before a write or a seek
    long logical_pos();           // position of what the program has read or written
    void lose_position();         // a repositioning failed: the stream fails, writes are refused
    void write_failure(int err);  // a write failed with err: marks it, tells the handler

    bool eof_ = false;
    bool fail_ = false;
    bool write_failed_ = false;
    bool read_failed_ = false;
    int error_ = 0;
    char name_[64] = {};
    bool regular_ = false;
    bool binary_ = true;
    bool ended_ = false;  // text mode: a Ctrl-Z was met, nothing more is delivered
    bool can_read_ = false;
    bool can_write_ = false;
    int fd_ = -1;
    std::size_t rpos_ = 0;  // next unread byte of buf_
    std::size_t rlen_ = 0;  // bytes of buf_ read from the file
    std::size_t wlen_ = 0;  // bytes of buf_ waiting to be written
    // Either read-ahead or pending writes, never both; allocated at the first open (and again
    // at an open after the size was set).
    std::unique_ptr<char[]> buf_;
    std::size_t cap_ = 0;            // buf_'s size
    static std::size_t buffer_size;  // for the next open
};
