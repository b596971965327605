// The register held in memory for the section queries: the records the run's table keeps,
// in place, where the file holds exactly those, looked up by section, so that a query costs
// what it writes rather than a pass over the register (the 400,000-record batch took 13 times
// as long without it). And the register read in large pieces without holding it, for the
// listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sectreg/record.h"

// The most memory the run takes for the register it holds, its records, their rows and
// index, in bytes. A larger one is answered by one pass over the file for each batch of
// requests, so that memory stays bounded whatever its size.
#ifndef SECTREG_REGISTER_BUDGET
#define SECTREG_REGISTER_BUDGET (256u << 20)
#endif
inline constexpr std::size_t max_register_budget = SECTREG_REGISTER_BUDGET;
std::size_t register_budget();
// A smaller budget (at most the built one), for tests of the one pass: with 0,
// every register that holds a byte is read that way.
void set_register_budget(std::size_t bytes);
// The register file's size as it is now; 0 when it cannot be told.
std::size_t register_file_bytes();
// The most the name index over held records takes while it is built, a record: its group,
// place and cost, and where every record names a section of its own, that section's key,
// counts and slots.
inline constexpr std::size_t index_bytes_per_record = 48;

// The records of one name field found by name: the first record of each name and, when
// built over held records, all records of each name in register order. A name that fills
// its whole field (no NUL) equals no name a query can hold, so such records are left out.
class name_index {
public:
    enum class field { section, trainer };
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // Over n held records, with the lists.
    void build(const stud* records, std::size_t n, field f);
    // Or built name by name, without the lists: start(), with room for at most that many
    // names, then add() for each of them. The group of the name, new ones numbered 0, 1, ...
    // as they come; none when its field holds no NUL.
    void start(field f, std::size_t most);
    std::size_t add(const char* name_field);
    std::size_t groups() const { return key_lo_.size(); }
    // The field of r this index is by.
    const char* field_of(const stud& r) const {
        return field_ == field::section ? r.s_name : r.FN_trainer;
    }
    // The group of name (a 10-byte name buffer or field), or none; a field that holds no NUL
    // is no group's.
    std::size_t group(const char* name) const;
    bool has_lists() const { return has_lists_; }

    // The record numbers of name in register order (empty when there are none), and beside
    // them their costs as they were when the lists were built; only when built with them.
    const std::uint32_t* members(const char* name, std::size_t& count, const float*& costs) const;
    // The records in all lists, section by section.
    const std::vector<std::uint32_t>& order() const { return order_; }

private:
    // A name as a number: its first 8 bytes and its 9th (a name has at most 9 characters),
    // zeros after its NUL.
    struct key {
        std::uint64_t lo = 0;
        std::uint8_t hi = 0;
    };
    // The key of a 10-byte name field or name buffer; false when it holds no NUL.
    static bool key_of(const char* f, key& k);
    static std::uint64_t hash(const key& k);
    std::size_t group_of(const key& k, std::uint64_t h) const;  // or none
    std::size_t add_group(const key& k, std::uint64_t h);
    void grow();

    field field_ = field::section;
    bool has_lists_ = false;
    // Open addressing: 8 bits of the name's hash over 24 bits of its group number + 1; 0 is
    // a free slot.
    std::vector<std::uint32_t> slots_;
    // By group: the name, so that a lookup touches no record.
    std::vector<std::uint64_t> key_lo_;
    std::vector<std::uint8_t> key_hi_;
    std::vector<std::uint32_t> starts_;  // by group, with lists: where its members begin
    std::vector<std::uint32_t> order_;   // with lists: record numbers grouped, in order
    std::vector<float> costs_;           // with lists: the cost of each record of order_
};

// Whether a record of cost record_cost answers a section query's threshold cost: a threshold
// of 0 takes every record, whatever its cost.
inline bool cost_passes(float record_cost, float cost) { return cost <= record_cost || cost == 0; }

class held_register {
public:
    // Where the register on f, just opened on it, holds the n records at known, byte for
    // byte, compared a piece at a time: those are held in place, not copied, and must stay
    // there while held. False, with nothing held and f at the start of the file, where it
    // holds anything else, or their index would pass the budget. A failed read stops the run
    // in the stream, as every read of the register does. A trailing piece shorter than a
    // record is not a record.
    bool borrow(file_stream& f, const stud* known, std::size_t n);

    // The record buffer as a search to the end of the register leaves it: at the last record,
    // unchanged when there is none.
    void end_of_search(stud& buf) const;

    // The records of section name in register order; every record when name is empty.
    class records {
    public:
        records(const stud* r, const std::uint32_t* idx, const float* costs, std::size_t n)
            : r_(r), idx_(idx), costs_(costs), n_(n) {}
        std::size_t size() const { return n_; }
        const stud& operator[](std::size_t pos) const { return idx_ ? r_[idx_[pos]] : r_[pos]; }
        // The record's cost, from beside the index where there is one: a cost that does not
        // pass then costs no visit to the record.
        float cost(std::size_t pos) const { return idx_ ? costs_[pos] : r_[pos].cost_ts; }
        // The record's number in the register.
        std::size_t number(std::size_t pos) const { return idx_ ? idx_[pos] : pos; }
        // Whether these are a named section's records, and then their numbers, which lie
        // within those by_section gives.
        bool named() const { return idx_ != nullptr; }
        const std::uint32_t* numbers() const { return idx_; }

    private:
        const stud* r_;
        const std::uint32_t* idx_;  // null: every record in turn
        const float* costs_;        // beside idx_
        std::size_t n_;
    };
    records section(const char* name);
    // The records of all sections, section by section, each in register order, as section()
    // gives them: count of them at the result. Only once a named section has been asked for.
    const std::uint32_t* by_section(std::size_t& count) const {
        count = sections_.has_lists() ? sections_.order().size() : 0;
        return count > 0 ? &sections_.order()[0] : nullptr;
    }

private:
    const stud* records_ = nullptr;
    std::size_t n_ = 0;
    name_index sections_;
};

// The register read in large pieces, one record at a time, holding one piece only.
class register_pieces {
public:
    explicit register_pieces(file_stream& f);
    // The next record into buf; false at the end of the file, where a trailing piece shorter
    // than a record is not one and leaves buf as it was.
    bool next(stud& buf) {
        if (at_ == count_) return next_piece(buf);
        buf = piece_[at_++];
        return true;
    }

private:
    bool next_piece(stud& buf);  // next() at the end of a piece: reads the next one
    // About 1 MB a read, no less than the stream's buffer: such a read goes straight into the
    // piece instead of through the buffer.
    static constexpr std::size_t piece_records =
        (file_stream::buf_size + sizeof(stud) - 1) / sizeof(stud);

    file_stream& f_;
    std::unique_ptr<stud[]> piece_;
    std::size_t count_ = 0;  // full records in the piece
    std::size_t at_ = 0;     // the next of them
    bool ended_ = false;     // the last piece has been read
};
