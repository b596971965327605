// A file stream with the condition flags that the data files and the register rely on:
// good / end-of-file / failed, a look-ahead that sets no flag, open and close clearing the
// flags, and repositioning relative to the record just read.
#pragma once

#include <cstddef>

class file_stream {
public:
    enum class mode {
        read,    // the file must exist
        write,   // created, or truncated to 0
        append,  // created if missing; every write goes to the end
        update,  // read and write, no truncation, created empty if missing
    };

    file_stream() = default;
    file_stream(const file_stream&) = delete;
    file_stream& operator=(const file_stream&) = delete;
    ~file_stream();  // closes the file if it is still open

    // Text mode drops every CR on input and ends the data at a Ctrl-Z (0x1A); binary mode
    // passes bytes unchanged. Fails (and sets failed) if the stream is already open or the
    // file cannot be opened; success clears both flags.
    bool open(const char* name, mode m, bool binary);
    // Writes out what is buffered, releases the file and clears the flags. Returns false if
    // any write to the file since it was opened failed, this last flush included.
    bool close();
    bool is_open() const;

    bool good() const { return !eof_ && !fail_; }
    bool eof() const { return eof_; }
    bool fail() const { return fail_; }
    void set_eof() { eof_ = true; }
    void set_fail() { fail_ = true; }

    // The next character (0-255) without taking it, or -1 at the end of the data or when the
    // stream is not good. Sets no flag.
    int peek();
    // Takes the next character (0-255), or returns -1 at the end of the data. Sets no flag:
    // the reads built on it set the flags themselves.
    int get();

    // Reads up to n bytes; a short read sets end-of-file and failed. Returns the count read.
    // On a stream that is not good, reads nothing and sets failed.
    std::size_t read(void* buf, std::size_t n);
    // Writes n bytes at the current position. A failure is remembered (write_failed).
    void write(const void* buf, std::size_t n);
    // Repositions counting from the position of what has been read or written, not from
    // where the buffer has read ahead to.
    void seek_cur(long offset);
    void seek_begin(long offset = 0);
    // Writes out what is buffered; false if a write failed.
    bool flush();
    // Whether any write since the stream was opened failed.
    bool write_failed() const;

private:
    // Implementation state is the implementer's; keep it here.
    bool eof_ = false;
    bool fail_ = false;
};
