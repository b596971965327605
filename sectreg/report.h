// The report "l7_out.txt": code page 866 text, every LF stored as CR LF, the table lines and
// the row of one record.
#pragma once

#include <cstddef>
#include <string_view>

#include "sectreg/record.h"

inline constexpr const char* report_name = "l7_out.txt";

// Every row of the report is this long with its CR LF: its fields are padded, and no finite
// number's text is wider than its field. A row that is not this long (a text wider than its
// field) is never kept.
inline constexpr std::size_t row_width = 70;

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

    // Whether kept rows may go out as they are: the report in text mode and no width set for
    // the next item (which would make the row item by item).
    bool takes_kept_rows() const { return width_ == 0 && !file_.binary(); }
    // n bytes of whole rows as the report stores them, as << of their records writes them;
    // only where takes_kept_rows().
    void kept_rows(const char* rows, std::size_t n) {
        left_ = true;
        file_.write_stored(rows, n);
    }
    // Writes the row of s as << s does; where it is a whole row as the report stores it
    // (row_width bytes, CR LF at the end) and keep is given, its bytes go there too: true then.
    bool row(const stud& s, char* keep);

    // Forces everything written so far out to the file; false if a write failed.
    bool flush();
    // For a stop that may allocate nothing: writes out the file's buffer, so the file holds
    // a start of the report.
    void write_out_buffered() { file_.flush(); }
    // Whether any write to the file failed since it was opened (kept after the closing,
    // until the next open). After a failure everything written later is dropped.
    bool failed() const { return file_.write_failed(); }

private:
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
