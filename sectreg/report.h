// The report "l7_out.txt": code page 866 text, every LF stored as CR LF, the table lines and
// the row of one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sectreg/record.h"

inline constexpr const char* report_name = "l7_out.txt";

class report_stream {
public:
    // Destroying it writes out and closes the report if it is still open.
    report_stream() = default;
    ~report_stream();
    report_stream(const report_stream&) = delete;
    report_stream& operator=(const report_stream&) = delete;

    // Creates or truncates the file for writing. False if it cannot be opened.
    bool open(const char* name);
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

    // Forces everything written so far out to the file; false if a write failed.
    bool flush();
    // Whether any write to the file failed since it was opened (kept after the closing,
    // until the next open). After a failure everything written later is dropped.
    bool failed() const { return file_.write_failed(); }

private:
    friend report_stream& operator<<(report_stream& r, const stud& s);
    void item(const char* s, std::size_t n);  // one item under the field width
    void row(const stud& s);                  // the row of s

    file_stream file_;  // text mode: every LF goes out as CR LF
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
