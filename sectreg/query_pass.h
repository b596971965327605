// The queries and the corrections answered in batches: the requests read ahead, the names a
// batch asks for in a table, and one read of the register answering every request of the
// batch, so that the cost follows the bytes read and written rather than requests times
// records. The trainer queries and the corrections, which need only the first record of each
// name asked, always go this way; the section query where the register is not held (past the
// table's budget, or memory refused): the 400,000-record batch with 300 requests of each kind
// then takes 1.4 times the held run's time, where a pass per request took 13 times.
//
// Each reader gives the requests of its data file in turn, read exactly as the operation
// reads them one by one; only where the operation asks one of them on the register in this
// way does it read the next ones ahead, up to a batch, and pass over the register for all of
// them. The report and the record buffer come out as a search per request from the first
// record leaves them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sectreg/held_register.h"
#include "sectreg/record.h"
#include "sectreg/stops.h"

namespace query_pass {

// The most requests read ahead and answered by one pass, and the most sections of one batch
// of section queries: each section with matches takes a write buffer once its matches go to
// the temporary file.
struct batch_limits {
    std::size_t requests = 4096;
    std::size_t sections = 256;
};
batch_limits limits();
// Smaller batches, for tests (at least 1 of each).
void set_limits(batch_limits l);

// The memory the matches of a batch of section queries may take before the rest go to a
// temporary file: the register budget, which a register not held leaves unused, and 4 MB
// beside it. A smaller amount for tests (0: every match goes to the file), or back to that.
inline constexpr std::size_t match_memory_beside_budget = 4u << 20;
inline constexpr std::size_t budget_matches = static_cast<std::size_t>(-1);
std::size_t match_memory();
void set_match_memory(std::size_t bytes);

// The matches that went to a temporary file since the start of the process, in bytes: for
// tests, which must see the file used.
std::uint64_t spilled_bytes();

// A request as read from its data file: the name, trimmed (the trainer of a query of
// "find01.dat", the section of a query of "find02.dat" or of a correction of "doedit.dat"),
// and in the last two the cost after it (an unreadable one keeps the one before it, 0 before
// the first), cost_read false where it could not be read; and the group its name has in the
// batch's table, none until a batch takes it in.
struct request {
    char name[10];
    float cost = 0;
    bool cost_read = true;
    std::size_t group = name_index::none;
};

// The requests of a data file in turn, with those read ahead.
class read_ahead {
public:
    // with_cost: each name is followed by a cost on its line.
    read_ahead(file_stream& data, int dbg, bool with_cost)
        : data_(data), dbg_(dbg), with_cost_(with_cost) {}

    // The next request into q; false at the end of the data. A copy: a batch moves the
    // requests it reads ahead.
    bool next(request& q) {
        if (at_ == list_.size()) {
            // All given: those of the batch done with have been answered.
            list_.clear();
            at_ = 0;
            if (data_.peek() == -1) return false;
            list_.push_back(read_one());
        }
        q = list_[at_++];
        return true;
    }
    // The request last given.
    request& current() { return list_[at_ - 1]; }
    // A new batch from the current request on: those given before it are dropped, each of
    // the rest offered to take(q), which gives it its group or refuses it; while all are
    // taken, more are read from the data file, up to the batch's number of requests.
    template <class Take>
    void batch(Take take) {
        list_.erase(list_.begin(), list_.begin() + static_cast<std::ptrdiff_t>(at_ - 1));
        at_ = 1;
        for (request& q : list_) q.group = name_index::none;
        const std::size_t most = limits().requests;
        for (std::size_t i = 0;; ++i) {
            if (i == list_.size()) {
                if (list_.size() >= most || data_.peek() == -1) return;
                list_.push_back(read_one());
            }
            if (!take(list_[i])) return;
        }
    }

private:
    request read_one();
    file_stream& data_;
    const int dbg_;
    const bool with_cost_;
    std::vector<request> list_;
    std::size_t at_ = 0;  // the next to give
    // What a request carries over to the next: the cost before an unreadable one.
    float carried_ = 0;
};

// The first record of each name a batch asks for, with its number, and the last record of
// the register, found in one pass.
class first_of_names {
public:
    void start(name_index::field f);
    // The group of a name that is not empty, added if new.
    std::size_t add(const char* name);
    std::size_t size() const { return names_.groups(); }
    // Reads the register on f from where it stands to its end.
    void read(file_stream& f);
    // The number of the first record of group g, that record in buf; or none, and buf as a
    // search to the end leaves it (the last record; unchanged when there is none).
    std::size_t find(std::size_t g, stud& buf) const;
    // Record i, one that find gave, becomes r (its names unchanged).
    void put(std::size_t i, const stud& r);

private:
    name_index names_;
    std::vector<stud> firsts_;            // by group
    std::vector<std::uint64_t> numbers_;  // by group: its first record's number, or none
    std::uint64_t count_ = 0;             // records read
    stud last_{};
};

// The requests that ask for the first record of a name in field `by`, on the register as
// their operation opens it (in mode m, a failed open stopping the run with why), and their
// answers where the register is not held.
class first_requests {
public:
    first_requests(file_stream& data, int dbg, bool with_cost, name_index::field by,
                   stop_reason why, file_stream::mode m)
        : requests_(data, dbg, with_cost), by_(by), why_(why), mode_(m) {}
    bool next(request& q) { return requests_.next(q); }
    // For the request last given (a name, its cost read), on the register just opened on f
    // for it: the number of the first record of its name, that record in buf; or none, and
    // buf as a search to the end leaves it. A request no pass has answered yet starts a batch.
    std::size_t find(file_stream& f, stud& buf);
    // Record i, one that find gave, has been corrected to r in the file.
    void put(std::size_t i, const stud& r) { firsts_.put(i, r); }

private:
    read_ahead requests_;
    first_of_names firsts_;
    const name_index::field by_;
    const stop_reason why_;
    const file_stream::mode mode_;
};

// The trainer queries of find01, and the corrections of editor_.
inline first_requests trainer_queries(file_stream& data, int dbg) {
    return {data,
            dbg,
            false,
            name_index::field::trainer,
            stop_reason::find01_binary,
            file_stream::mode::read};
}
inline first_requests correction_requests(file_stream& data, int dbg) {
    return {data,
            dbg,
            true,
            name_index::field::section,
            stop_reason::edit_binary,
            file_stream::mode::update};
}

// The records of a batch's sections in register order, each section's apart: in memory up to
// match_memory(), past it in a temporary file of this user's only, which has no name from
// the moment it is open. A section whose records cannot all be kept (neither memory nor the
// file to be had, a write to the file that failed) keeps those before, and says from which
// record of the register on its records are still to be read.
class section_store {
public:
    section_store() = default;
    ~section_store();
    section_store(const section_store&) = delete;
    section_store& operator=(const section_store&) = delete;

    // Nothing kept, for a new batch; the file stays, to be written over.
    void clear();
    // A new group, numbered as they come.
    void add_group() { groups_.emplace_back(); }
    // Record number `number` of the register, r, belongs to group g.
    void put(std::size_t g, const stud& r, std::uint64_t number);
    // The records put so far all written out, before they are read back.
    void finish();

    // Where the records of a group that could not be given all are to be had: from record
    // `from` of the register on, the first `skip` of the group's there left out.
    struct rest {
        bool whole = true;
        std::uint64_t from = 0, skip = 0;
    };
    // Gives each kept record of group g in turn to visit(const stud&).
    template <class Visit>
    rest each(std::size_t g, Visit visit);

private:
    struct segment {
        stud* memory = nullptr;  // or in the file at `at`
        std::uint64_t at = 0;
        std::size_t room = 0, count = 0;
        std::uint64_t first = 0;  // the register's number of its first record
    };
    struct group {
        std::vector<segment> segments;
        // The records of the last segment, when it is in the file, not yet written out.
        stud* pending = nullptr;
        std::size_t pending_count = 0;
        std::uint64_t pending_first = 0;
        bool whole = true;
        std::uint64_t resume = 0;  // where the records not kept start, when not whole
    };
    bool open_segment(group& g, std::uint64_t number);
    bool write_pending(group& g);
    void give_up(group& g, std::uint64_t from);
    bool read_back(std::uint64_t at, stud* to, std::size_t n);

    std::vector<group> groups_;
    std::size_t memory_ = 0;  // taken by segments in memory
    std::uint64_t file_end_ = 0;
    int fd_ = -1;
    bool no_file_ = false;   // the file could not be made: not tried again
    stud* piece_ = nullptr;  // for reading the file back, taken with it
    // About 30 KB a read: from the file system's cache as fast as larger reads.
    static constexpr std::size_t piece_records = 1024;
};

// The section queries of find02, and their answers where the register is not held.
class section_queries {
public:
    section_queries(file_stream& data, int dbg) : queries_(data, dbg, true) {}
    bool next(request& q) { return queries_.next(q); }
    // For the query last given (a section, or none and a threshold), on the register just
    // opened on f for it: its rows written into the report, their count returned, and st as
    // a search to the end leaves it. A query no pass has answered yet starts a batch.
    long long answer(file_stream& f);

private:
    void pass(file_stream& f);
    // The rows of records from number from on whose section is `section` (every record where
    // it is empty), the first skip of them left out, whose cost passes.
    long long scan(file_stream& f, const char* section, float cost, std::uint64_t from,
                   std::uint64_t skip);

    read_ahead queries_;
    name_index names_;
    section_store store_;
    std::uint64_t count_ = 0;  // records of the register
    stud last_{};
};

}  // namespace query_pass

template <class Visit>
query_pass::section_store::rest query_pass::section_store::each(std::size_t g, Visit visit) {
    const group& k = groups_[g];
    for (const segment& s : k.segments) {
        if (s.memory) {
            for (std::size_t i = 0; i < s.count; ++i) visit(s.memory[i]);
            continue;
        }
        for (std::size_t done = 0; done < s.count;) {
            const std::size_t n = std::min(s.count - done, piece_records);
            if (!read_back(s.at + done * sizeof(stud), piece_, n)) return {false, s.first, done};
            for (std::size_t i = 0; i < n; ++i) visit(piece_[i]);
            done += n;
        }
    }
    if (!k.whole) return {false, k.resume, 0};
    return {};
}
