// The rows of the records the run has written, by record number: a row is a pure function of
// its record's 30 bytes, so a listing or a query that writes a record again copies the row
// kept for it instead of formatting it, wherever the record it writes equals, byte for byte,
// the one kept. The run owns the table and hands it to the operations that write rows.
// Formatting a row costs ten times copying it (measured: a listing of 400,000 records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sectreg/record.h"
#include "sectreg/report.h"

class row_table {
public:
    row_table() = default;
    ~row_table() { clear(); }
    row_table(const row_table&) = delete;
    row_table& operator=(const row_table&) = delete;

    // The records kept, in turn from record 0.
    std::size_t size() const { return n_; }
    const stud* records() const { return records_; }

    // The row kept for record i where r is the record kept there (row_width bytes, as the
    // report stores them), else nullptr.
    const char* row(std::size_t i, const stud& r) const {
        if (i >= n_) return nullptr;
        const char* const kept = rows_ + slot(i) * row_width;
        if (kept[0] == 0) return nullptr;  // no whole row to keep
        if (&r != &records_[i] && std::memcmp(&r, &records_[i], sizeof r) != 0) return nullptr;
        return kept;
    }
    // Keeps r as record i (i at most size()) and gives the room for its row; nullptr where it
    // cannot be kept: a record past the next, the table lent, no memory, or past the budget.
    char* room(std::size_t i, const stud& r);
    // The row put in room(i, r) was not a whole row: none is kept for record i.
    void no_row(std::size_t i) { rows_[slot(i) * row_width] = 0; }

    // Forgets every record (a new register), and gives the memory back.
    void clear();
    // The memory the table takes.
    std::size_t bytes() const { return capacity_ * bytes_per_record; }

    // While lent, the records stay where they are (nothing grows, nothing is given back): a
    // held register reads them in place.
    void lend() { ++lent_; }
    void end_loan() { --lent_; }

    // Lays the rows out in the order of records order[0..count), those of the records not in
    // it after them, so that a query that writes the records in that order copies rows lying
    // one after another. Once only, where the table holds records [0, size()); false where it
    // is not done.
    bool arrange(const std::uint32_t* order, std::size_t count);
    // Asks for record i's row ahead of its use, where rows are read out of turn (the layout
    // by section read by record, or the other way round): the query's and the listing's
    // shares of the batch 20 % and 45 % smaller (perf samples). Inline assembly, as the
    // compiler drops its built-in form in these loops.
    void prefetch(std::size_t i) const {
        if (i >= n_) return;
        const char* const row = rows_ + slot(i) * row_width;
        asm volatile("prefetcht0 %0" ::"m"(*row));
        asm volatile("prefetcht0 %0" ::"m"(row[row_width - 1]));
    }

    // Once arranged: whether the rows of the slots [first, first + count) are all kept, and
    // where they lie.
    bool all_kept(std::size_t first, std::size_t count) const;
    const char* rows_at(std::size_t first) const { return rows_ + first * row_width; }

    // For an allocation that failed: gives the memory back unless lent; false when there was
    // nothing to give.
    bool give_back_memory();

    // What a record takes here: itself, its row and its slot.
    static constexpr std::size_t bytes_per_record = sizeof(stud) + row_width + 4;

private:
    std::size_t slot(std::size_t i) const { return slots_ ? slots_[i] : i; }
    bool grow();
    void move_rows(const std::uint32_t* to);  // the row in slot s to slot to[s], for every s

    stud* records_ = nullptr;
    char* rows_ = nullptr;  // row_width bytes a slot; a slot that keeps no row starts with 0
    std::uint32_t* slots_ = nullptr;  // once arranged: the slot of each record's row
    std::size_t n_ = 0;
    std::size_t capacity_ = 0;
    int lent_ = 0;
};

// Rows of records into the report, the one way they are written: each row copied from the
// table where it keeps it, else formatted, and kept where it is whole. Whether the report takes
// kept rows is asked when the writer is made: a width set for a row (which makes it item by
// item) needs a writer made after it. (Kept rows that lie one after another sent as one piece
// were measured no faster: 1.00-1.01 side by side.)
class row_writer {
public:
    row_writer(report_stream& out, row_table& table)
        : out_(out), table_(table), copies_(out.takes_kept_rows()) {}
    row_writer(const row_writer&) = delete;
    row_writer& operator=(const row_writer&) = delete;

    // The row of record i, r.
    void put(std::size_t i, const stud& r) {
        if (const char* kept = copies_ ? table_.row(i, r) : nullptr)
            out_.kept_rows(kept, row_width);
        else
            put_made(i, r);
    }

private:
    void put_made(std::size_t i, const stud& r);  // formatted, and kept

    report_stream& out_;
    row_table& table_;
    const bool copies_;  // the report takes kept rows
};
