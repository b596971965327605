// The report "l7_out.txt": code page 866 text, every LF stored as CR LF, the table lines and
// the row of one record.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/memory.h"
#include "sectreg/record.h"

inline constexpr const char* report_name = "l7_out.txt";

// Every row of the report is this long with its CR LF: its fields are padded, and no finite
// number's text is wider than its field. The row writer builds rows of it, the kept rows are
// stored at it; a row that is not this long (a text wider than its field) is never kept.
inline constexpr std::size_t row_width = 70;

// The rows of records that stay unchanged, each built at its first use and copied from then
// on: a section query writes the same records again and again. They are kept by a place of
// the caller's, in the order it asks for them, so that the rows of places in turn lie one
// after another and go out as one piece. Room is taken at the first row; until then it costs
// nothing.
class row_cache {
public:
    explicit row_cache(std::size_t places) : records_(places) {}
    row_cache(const row_cache&) = delete;
    row_cache& operator=(const row_cache&) = delete;

    // The row of place i as the report stores it (row_width bytes, CR LF at the end), built from
    // r at its first use; nullptr where none is kept: a place past the cache's
    // (held_register::none among them), a row too wide, no memory to keep rows in.
    const char* kept(std::size_t i, const stud& r) {
        if (i >= records_ || !rows_) return kept_slow(i, r);
        const char* const row = rows_.get() + i * row_width;
        return row[0] != 0 ? row : kept_slow(i, r);
    }
    // The row of place i if it has been built, else nullptr; builds nothing.
    const char* built(std::size_t i) const {
        if (i >= records_ || !rows_) return nullptr;
        const char* const row = rows_.get() + i * row_width;
        return row[0] != 0 ? row : nullptr;
    }

    // Keeps row (row_width bytes, as the report stores it) for place i; false where no rows can
    // be kept (no memory, a place past the cache's).
    bool put(std::size_t i, const char* row);

    // The memory it takes once used.
    std::size_t bytes() const { return records_ * row_width; }

private:
    const char* kept_slow(std::size_t i, const stud& r);
    bool room();  // the memory for the rows, taken at the first row; false when there is none
    std::size_t records_;
    // row_width bytes a record, zero-filled: a row that has been built begins with the table's
    // bar, an unbuilt one with 0.
    memory::block<char> rows_;
    bool no_room_ = false;  // the memory could not be had: nothing is kept
};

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

    // Whether rows kept by a row_cache may go out as they are: the report in text mode and no
    // width set for the next item (which would make the row item by item).
    bool takes_kept_rows() const { return width_ == 0 && !file_.binary(); }
    // n bytes of whole rows that row_cache::kept gave, as << of their records writes them;
    // only where takes_kept_rows().
    void kept_rows(const char* rows, std::size_t n) {
        left_ = true;
        file_.write_stored(rows, n);
    }

    // Where the next byte goes in the report, and bytes it holds read back to be written
    // again (file_stream::read_back), with what the caller keeps of them then committed.
    std::uint64_t position() const { return file_.position(); }
    char* read_back(std::uint64_t from, std::size_t n) { return file_.read_back(from, n); }
    void commit_read_back(std::size_t used) {
        if (used == 0) return;
        left_ = true;
        file_.commit(used);
    }
    // Whether rows written may be read back: a regular file, readable, rows whole (no width
    // set, text mode).
    bool reads_back() const { return reads_back_ && takes_kept_rows(); }
    // Counts the openings: a position means something only within one of them.
    std::uint64_t opening() const { return openings_; }
    std::size_t capacity() const { return file_.capacity(); }  // the most read back at once
    // The row of r as << r writes it; false when it is not row_width bytes long.
    bool whole_row(const stud& r) {
        const std::uint64_t at = position();
        row(r);
        return position() - at == row_width;
    }

    // Forces everything written so far out to the file; false if a write failed.
    bool flush();
    // For a stop that may allocate nothing: writes out the file's buffer, so the file holds
    // a start of the report.
    void write_out_buffered() { file_.flush(); }
    // Whether any write to the file failed since it was opened (kept after the closing,
    // until the next open). After a failure everything written later is dropped.
    bool failed() const { return file_.write_failed(); }

private:
    friend report_stream& operator<<(report_stream& r, const stud& s);
    void item(const char* s, std::size_t n);  // one item under the field width
    void row(const stud& s);                  // the row of s

    file_stream file_;  // text mode: every LF goes out as CR LF
    bool reads_back_ = false;
    std::uint64_t openings_ = 0;
    int width_ = 0;
    bool left_ = false;
};

// Line end and flush.
report_stream& endl(report_stream& r);

extern report_stream fout;

// The rows of the register's records that the report already holds, so that a listing and a
// query of every record read them back from the file instead of formatting them again: reading
// a row back costs a tenth of making it. A row is a pure function of its record's 30 bytes,
// so a row is taken back only where the record it was made from equals, byte for byte, the
// one to be written; any other row is made afresh, and kept from then on. The records are
// kept as the rows were written, the rows of records in turn lying one after another in the
// report from where their stretch starts.
class written_rows {
public:
    explicit written_rows(report_stream& report) : report_(report) {}
    written_rows(const written_rows&) = delete;
    written_rows& operator=(const written_rows&) = delete;
    ~written_rows() { drop(); }

    // The rows written by add from now on follow each other in the report, those of the
    // records after the ones kept; a new register keeps none of the records before.
    void start(bool new_register);
    // Writes the row of r (<< r) as that of the next record, and keeps it.
    void add(const stud& r);

    // A listing of the register: rows of records 0, 1, ... in turn, the same record read
    // back where it is kept, between begin_listing and end_listing (with the count listed).
    void begin_listing();
    void list(std::size_t i, const stud& r) {
        // Records come in turn, so record i is always the one after those to read back.
        if (i < n_ && i < run_end_ && pending_count_ < piece_rows() &&
            std::memcmp(&records_[i], &r, sizeof r) == 0) {
            ++pending_count_;  // the next row of what will be read back
            return;
        }
        list_slow(i, r);
    }
    void end_listing(std::size_t count);

    // Whether records [0, n) are those kept, all of them.
    bool holds(const stud* records, std::size_t n) const;
    // The kept rows of records [0, n), in turn, of those that keep(i) takes; where a row can
    // no longer be read back, the caller writes the rest: returns the records done, and adds
    // the rows written to written.
    template <class Keep>
    std::size_t write_back(std::size_t n, Keep keep, long long& written);
    // The same rows handed to take(i, row) instead, nothing written; returns the records done.
    template <class Take>
    std::size_t each_row(std::size_t n, Take take);

    // Records that the caller holds are the same as those kept: its memory serves for both
    // until it is handed over (take) or the kept records dropped. The caller holds n
    // records allocated with malloc.
    void lend_to(const stud* records);
    void take(stud* records, std::size_t n);
    // Keeps nothing: the next listing keeps its rows from its first record on.
    void drop();
    // The memory the records kept take.
    std::size_t bytes() const { return borrowed_ ? 0 : capacity_ * sizeof(stud); }
    // For an allocation that failed: gives back the records kept, if they are its own; false
    // when there is nothing to give. Nothing here allocates but the records, with malloc, so
    // that this can be done at any allocation.
    bool give_back_memory();

private:
    struct stretch {
        std::size_t first;    // its first record
        std::uint64_t start;  // where the row of that record lies in the report
    };
    std::uint64_t run_row(std::size_t i) const { return run_start_ + (i - run_first_) * row_width; }
    void find_run(std::size_t i);  // the stretch of record i, into run_*
    // The most rows read back at once: about half a megabyte, and no more than the buffer.
    std::size_t piece_rows() const {
        return std::min<std::size_t>(8192, report_.capacity() / row_width);
    }
    // Rows of records [from, to) read back a piece at a time to the end of the report's
    // buffer, each piece handed to piece(first, rows, count), which returns the bytes to
    // commit from its start; returns the record where it stopped (to when all were read).
    template <class Piece>
    std::size_t read_pieces(std::size_t from, std::size_t to, Piece piece);
    bool keep(std::size_t i, const stud& r);  // records_[i] = r, i <= n_; false: no room
    void list_slow(std::size_t i, const stud& r);
    void write_pending();  // the listing's rows to read back, read back or made afresh
    void made(std::size_t i, const stud& r, bool whole);  // the listing made record i's row

    // Whether what is kept belongs to the report as it is open now; drops it if not.
    bool current();

    report_stream& report_;
    std::uint64_t opening_ = 0;  // the report's opening the rows were written in
    stud* records_ = nullptr;
    bool borrowed_ = false;
    std::size_t n_ = 0;         // records kept
    std::size_t capacity_ = 0;  // room in records_
    // A creation and an append between two listings take two; more go unkept.
    std::array<stretch, 4> stretches_{};
    std::size_t stretch_count_ = 0;
    bool adding_ = false;  // the rows of add follow those kept
    // A listing: where its rows start, whether it still keeps its rows (and if not, the
    // records before the one where it stopped), and the records whose rows are to be read
    // back, not yet written: at most a piece of them, so that the report is written as the
    // register is read, as when the rows are made, and a write that fails stops the listing
    // at once.
    std::uint64_t listing_start_ = 0;
    bool listing_keeps_ = false;
    std::size_t listed_ = 0;
    std::size_t pending_first_ = 0, pending_count_ = 0;
    // The stretch of the record listed last: its records, and where the first one's row lies.
    std::size_t run_first_ = 0, run_end_ = 0;
    std::uint64_t run_start_ = 0;
};

extern written_rows register_rows;

template <class Piece>
std::size_t written_rows::read_pieces(std::size_t from, std::size_t to, Piece piece) {
    std::size_t i = from;
    while (i < to) {
        find_run(i);
        if (i < run_first_ || i >= run_end_) return i;
        const std::size_t m = std::min({to - i, run_end_ - i, piece_rows()});
        if (m == 0) return i;
        char* const at = report_.read_back(run_row(i), m * row_width);
        if (!at) return i;
        report_.commit_read_back(piece(i, at, m));
        i += m;
    }
    return i;
}

template <class Keep>
std::size_t written_rows::write_back(std::size_t n, Keep keep, long long& written) {
    return read_pieces(0, n, [&](std::size_t i, char* at, std::size_t m) {
        // The rows kept slide down over those left out, a stretch at a time.
        std::size_t used = 0;
        for (std::size_t j = 0; j < m;) {
            while (j < m && !keep(i + j)) ++j;
            const std::size_t from = j;
            while (j < m && keep(i + j)) ++j;
            if (j == from) break;
            if (used != from * row_width)
                std::memmove(at + used, at + from * row_width, (j - from) * row_width);
            used += (j - from) * row_width;
        }
        written += static_cast<long long>(used / row_width);
        return used;
    });
}

template <class Take>
std::size_t written_rows::each_row(std::size_t n, Take take) {
    return read_pieces(0, n, [&](std::size_t i, const char* at, std::size_t m) {
        for (std::size_t j = 0; j < m; ++j) take(i + j, at + j * row_width);
        return std::size_t{0};
    });
}

// Table lines: 0 title, 1 top rule, 2 and 3 captions, 4 rule under the captions, 5 bottom rule.
extern const char* const header[6];

// Table head: lines 0 to 4, each with a line end.
void p_header();

// One table row of a record.
report_stream& operator<<(report_stream& r, const stud& s);

// The record buffer st as a table row.
void p();
