// The report "l7_out.txt": code page 866 text, every LF stored as CR LF, the table lines and
// the row of one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sectreg/record.h"
#include "sectreg/row_queue.h"

inline constexpr const char* report_name = "l7_out.txt";

class report_stream {
public:
    // Destroying it writes out and closes the report if it is still open.
    report_stream() = default;
    ~report_stream();
    report_stream(const report_stream&) = delete;
    report_stream& operator=(const report_stream&) = delete;

    // Opens the file for writing, created if missing, and takes its lock before it empties it:
    // a second run that reaches the same file by another path (where the folder's lock does not
    // reach) finds it held and changes nothing.
    enum class open_result {
        opened,
        unlocked,  // opened and emptied, but no lock is to be had here (error() says why)
        busy,      // another process holds its lock: nothing changed
        failed,    // cannot be opened or emptied (error() says why)
    };
    open_result open_locked(const char* name);
    // The same, true when opened (locked or not).
    bool open(const char* name) {
        const open_result r = open_locked(name);
        return r == open_result::opened || r == open_result::unlocked;
    }
    // The system's error number of the last failed call on the file, and its name.
    int error() const { return file_.error(); }
    const file_stream& file() const { return file_; }
    // Writes out the buffer and closes; false if any write to the file failed.
    bool close();
    bool is_open() const { return file_.is_open(); }

    // Width for the next item only (reset to 0 by it); fill is a space.
    void width(int w) { width_ = w; }
    // Left adjustment from now on (fill after the text); before it, fill goes in front.
    void left() { left_ = true; }

    report_stream& operator<<(const char* cp866_text);
    report_stream& operator<<(char c);
    report_stream& operator<<(float v);      // float format
    report_stream& operator<<(int v);        // integer format
    report_stream& operator<<(long long v);  // integer format (totals)
    report_stream& operator<<(report_stream& (*manip)(report_stream&));
    // A text of known length (it may hold no NUL), as one item under the field width.
    report_stream& text(std::string_view cp866_text);

    // The row of a record that stays where it is, unchanged, until the report is next written
    // to, flushed or closed: the same as << r, but the record may be read only later.
    void held_row(const stud& r);

    // Forces everything written so far out to the file; false if a write failed.
    bool flush();
    // For a stop that may allocate nothing: writes out the file's buffer only, leaving the
    // rows still queued (they come after it), so the file holds a start of the report.
    void write_out_buffered() { file_.flush(); }
    // For a stop after a write to the file failed, maybe met while queued rows were being
    // written: the rows still queued are dropped unformatted, since none can go in any more.
    void abandon_rows() { rows_.stop(); }
    // Whether any write to the file failed since it was opened (kept after the closing,
    // until the next open). After a failure everything written later is dropped.
    bool failed() {
        drain();
        return file_.write_failed();
    }

private:
    friend report_stream& operator<<(report_stream& r, const stud& s);
    void item(const char* s, std::size_t n);  // one item under the field width
    void row(const stud& s, bool held);       // the row of s; held: s stays put until drained
    void put_row_here(const stud& s);         // a row formatted by the program's own thread
    // The queued rows into the file, before anything else is written or asked of it.
    void drain() {
        if (rows_.busy()) drain_rows();
    }
    void drain_rows();

    file_stream file_;  // text mode: every LF goes out as CR LF
    row_queue rows_;    // rows formatted beside the program, in order
    int width_ = 0;
    bool left_ = false;
};

// Line end and flush.
report_stream& endl(report_stream& r);

extern report_stream fout;

// Table lines: 0 title, 1 top rule, 2 and 3 captions, 4 rule under the captions, 5 bottom rule.
extern const char* const header[6];

// Table head: lines 0 to 4, each with a line end.
void p_header();

// One table row of a record.
report_stream& operator<<(report_stream& r, const stud& s);

// The record buffer st as a table row.
void p();
