#include "sectreg/query_pass.h"

#include <fcntl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "sectreg/filter.h"
#include "sectreg/reader.h"
#include "sectreg/report.h"

namespace query_pass {

namespace {

batch_limits current_limits;
std::size_t match_memory_set = budget_matches;
std::uint64_t spilled = 0;

constexpr std::size_t none = name_index::none;

// Reads the register on f from where it stands to its end, each full record to visit(r, its
// number from there); a trailing piece shorter than a record is not one. Returns the records
// read.
template <class Visit>
std::uint64_t each_record(file_stream& f, Visit visit) {
    register_pieces pieces(f);
    std::uint64_t n = 0;
    for (stud r; pieces.next(r);) visit(r, n++);
    return n;
}

// Brings the register on f to record number `record` for a pass: where it cannot be moved there
// (a stream that failed), it is opened afresh in mode m, and a failed open stops the run with
// why, as the operation's own open does; where it cannot be moved there even then, the run
// stops as for a failed read of the register.
void seek_register(file_stream& f, std::uint64_t record, stop_reason why, file_stream::mode m) {
    const long at = static_cast<long>(record * sizeof(stud));
    f.clear();
    f.seek_begin(at);
    if (f.good()) return;
    f.close();
    if (!f.open(register_name, m, true)) stop_on_open(why, f);
    if (at == 0) return;
    f.seek_begin(at);
    // Moved nowhere twice: the register cannot be read from there.
    if (!f.good()) stop_on_read_error(f);
}

// ---- the temporary file ----

// The names of the temporary file and of its folder, while they are there: they go as soon as
// the file is open, and where that fails at the end of the process, at a stop and at an ending
// signal (through files::abrupt_end), as the lock file does.
char temp_file_name[4096];
char temp_folder_name[4096];
volatile sig_atomic_t temp_named = 0;

// Async-signal-safe: called by the handlers of the ending signals too.
void remove_temp_names() {
    if (!temp_named) return;
    files::unlink_at(AT_FDCWD, temp_file_name);
    files::unlink_at(AT_FDCWD, temp_folder_name, true);
    temp_named = 0;
}

// A new file of this user's only, for reading and writing, in a new folder of its own (mode
// 0700) in $TMPDIR or /tmp, made as the editor's copy is: nobody else can put anything in its
// way. Both names are removed at once, the descriptor kept: nothing is left behind whatever
// ends the process. -1 when it cannot be made.
int anonymous_file() {
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        std::atexit(remove_temp_names);
        files::at_abrupt_end(remove_temp_names);
    }
    constexpr const char* name = "matches";
    // The ending signals wait while the names are there, so that their handlers, or their
    // default action where there are none, find nothing to leave.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    std::string folder;
    std::vector<std::string> passed_over;
    const int dir = files::private_folder("sectreg-query", folder, passed_over);
    int fd = -1;
    if (dir >= 0) {
        const int length =
            std::snprintf(temp_file_name, sizeof temp_file_name, "%s/%s", folder.c_str(), name);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof temp_file_name) {
            std::memcpy(temp_folder_name, folder.c_str(), folder.size() + 1);
            temp_named = 1;
            fd = files::open_at(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
        }
        const bool file_gone = fd < 0 || files::unlink_at(dir, name);
        files::close(dir);
        const bool folder_gone = files::unlink_at(AT_FDCWD, folder.c_str(), true);
        if (file_gone && folder_gone) temp_named = 0;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return fd;
}

// A section's segments grow twice as large each, from this many records: a section of many
// matches has few of them, one of few wastes little room.
constexpr std::size_t first_room = 128;
// The records a section in the file collects before they are written out: about 8 KB.
constexpr std::size_t pending_records = 8192 / sizeof(stud);
// The memory that must still be to be had once a segment is taken in memory.
constexpr std::size_t spare_bytes = 2u << 20;

}  // namespace

batch_limits limits() { return current_limits; }

void set_limits(batch_limits l) {
    current_limits.requests = l.requests > 0 ? l.requests : 1;
    current_limits.sections = l.sections > 0 ? l.sections : 1;
}

std::size_t match_memory() {
    return match_memory_set != budget_matches ? match_memory_set
                                              : register_budget() + match_memory_beside_budget;
}

void set_match_memory(std::size_t bytes) { match_memory_set = bytes; }

std::uint64_t spilled_bytes() { return spilled; }

// ---- the requests as read ----

request read_ahead::read_one() {
    request q;
    char rest[80];
    read_name_line(data_, q.name);
    filter_(q.name, dbg_);
    if (!with_cost_) return q;
    // A read on a stream that is not good sets no flag: the cost was read only when the
    // stream was good before it and has not failed in it.
    const bool ready = data_.good();
    read_float(data_, carried_);
    q.cost_read = ready && !data_.fail();
    q.cost = carried_;
    skip_line_rest(data_, rest);
    return q;
}

// ---- first_of_names ----

void first_of_names::start(name_index::field f) {
    names_.start(f, limits().requests);
    firsts_.clear();
    numbers_.clear();
    count_ = 0;
}

std::size_t first_of_names::add(const char* name) {
    const std::size_t g = names_.add(name);
    if (g != none && g == numbers_.size()) {
        numbers_.push_back(none);
        firsts_.push_back(stud{});
    }
    return g;
}

void first_of_names::read(file_stream& f) {
    std::size_t missing = size();
    count_ = each_record(f, [&](const stud& r, std::uint64_t i) {
        last_ = r;
        if (missing == 0) return;
        const std::size_t g = names_.group(names_.field_of(r));
        if (g == none || numbers_[g] != none) return;
        numbers_[g] = i;
        firsts_[g] = r;
        --missing;
    });
}

std::size_t first_of_names::find(std::size_t g, stud& buf) const {
    if (g != none && numbers_[g] != none) {
        buf = firsts_[g];
        return static_cast<std::size_t>(numbers_[g]);
    }
    if (count_ > 0) buf = last_;
    return none;
}

void first_of_names::put(std::size_t i, const stud& r) {
    if (count_ > 0 && i == count_ - 1) last_ = r;
    const std::size_t g = names_.group(names_.field_of(r));
    if (g != none && numbers_[g] == i) firsts_[g] = r;
}

// ---- the first records of names ----

std::size_t first_requests::find(file_stream& f, stud& buf) {
    if (requests_.current().group == none) {
        firsts_.start(by_);
        requests_.batch([&](request& q) {
            if (q.name[0] != '\0' && q.cost_read) q.group = firsts_.add(q.name);
            return true;
        });
        seek_register(f, 0, why_, mode_);
        firsts_.read(f);
    }
    return firsts_.find(requests_.current().group, buf);
}

// ---- section_store ----

section_store::~section_store() {
    clear();
    if (fd_ >= 0) files::close(fd_);
    std::free(piece_);
    remove_temp_names();
}

void section_store::clear() {
    for (group& g : groups_) {
        for (const segment& s : g.segments) std::free(s.memory);
        std::free(g.pending);
    }
    groups_.clear();
    memory_ = 0;
    // What the batch before wrote is of no use: the disk it took is given back.
    if (fd_ >= 0 && file_end_ > 0) files::truncate(fd_, 0);
    file_end_ = 0;
}

void section_store::give_up(group& g, std::uint64_t from) {
    g.whole = false;
    g.resume = from;
    g.pending_count = 0;
}

bool section_store::write_pending(group& g) {
    if (g.pending_count == 0) return true;
    segment& s = g.segments.back();
    const std::uint64_t at = s.at + (s.count - g.pending_count) * sizeof(stud);
    const std::size_t bytes = g.pending_count * sizeof(stud);
    if (files::write_all_at(fd_, g.pending, bytes, static_cast<off_t>(at))) {
        spilled += bytes;
        g.pending_count = 0;
        return true;
    }
    // Those records are not in the file: they are read from the register again.
    s.count -= g.pending_count;
    give_up(g, g.pending_first);
    return false;
}

bool section_store::open_segment(group& g, std::uint64_t number) {
    if (!write_pending(g)) return false;
    segment s;
    // Doubled up to segments of 2^31 records, which no register reaches in memory.
    s.room = first_room << std::min<std::size_t>(g.segments.size(), 24);
    s.first = number;
    const std::size_t bytes = s.room * sizeof(stud);
    if (bytes <= match_memory() - std::min(memory_, match_memory())) {
        s.memory = static_cast<stud*>(std::malloc(bytes));
        // Some memory left beside it, for what the run allocates on its way (a refusal there
        // would stop it): else the segment goes to the file.
        void* const spare = s.memory ? std::malloc(spare_bytes) : nullptr;
        if (!spare) {
            std::free(s.memory);
            s.memory = nullptr;
        }
        std::free(spare);
        if (s.memory) memory_ += bytes;
    }
    if (!s.memory) {
        if (fd_ < 0 && !no_file_) {
            // Tried once: a folder that cannot be made now will not be made later.
            no_file_ = true;
            piece_ = static_cast<stud*>(std::malloc(piece_records * sizeof(stud)));
            if (piece_) fd_ = anonymous_file();
            no_file_ = fd_ < 0;
        }
        if (fd_ < 0) return false;
        if (!g.pending) g.pending = static_cast<stud*>(std::malloc(pending_records * sizeof(stud)));
        if (!g.pending) return false;
        s.at = file_end_;
        file_end_ += bytes;
    }
    g.segments.push_back(s);
    return true;
}

void section_store::put(std::size_t gi, const stud& r, std::uint64_t number) {
    group& g = groups_[gi];
    if (!g.whole) return;
    if (g.segments.empty() || g.segments.back().count == g.segments.back().room) {
        if (!open_segment(g, number)) {
            if (g.whole) give_up(g, number);
            return;
        }
    }
    segment& s = g.segments.back();
    if (s.memory) {
        s.memory[s.count++] = r;
        return;
    }
    if (g.pending_count == pending_records && !write_pending(g)) return;
    if (g.pending_count == 0) g.pending_first = number;
    g.pending[g.pending_count++] = r;
    ++s.count;
}

void section_store::finish() {
    for (group& g : groups_) write_pending(g);
}

bool section_store::read_back(std::uint64_t at, stud* to, std::size_t n) {
    return files::read_all_at(fd_, to, n * sizeof(stud), static_cast<off_t>(at));
}

// ---- section_queries ----

void section_queries::pass(file_stream& f) {
    const std::size_t most = limits().sections;
    names_.start(name_index::field::section, most);
    store_.clear();
    queries_.batch([&](request& q) {
        if (q.name[0] == '\0') return true;  // every record: read from the register itself
        std::size_t g = names_.group(q.name);
        if (g == none) {
            if (names_.groups() == most) return false;
            g = names_.add(q.name);
            store_.add_group();
        }
        q.group = g;
        return true;
    });
    seek_register(f, 0, stop_reason::find02_binary, file_stream::mode::read);
    count_ = each_record(f, [&](const stud& r, std::uint64_t i) {
        const std::size_t g = names_.group(r.s_name);
        if (g != none) store_.put(g, r, i);
        last_ = r;
    });
    store_.finish();
}

long long section_queries::scan(file_stream& f, const char* section, float cost, std::uint64_t from,
                                std::uint64_t skip) {
    seek_register(f, from, stop_reason::find02_binary, file_stream::mode::read);
    const bool every = section[0] == '\0';
    long long k = 0;
    const std::uint64_t n = each_record(f, [&](const stud& r, std::uint64_t) {
        last_ = r;
        if (!every && std::strcmp(r.s_name, section) != 0) return;
        if (skip > 0) {
            --skip;
            return;
        }
        if (!cost_passes(r.cost_ts, cost)) return;
        fout << r;
        ++k;
    });
    if (from == 0) count_ = n;
    return k;
}

long long section_queries::answer(file_stream& f) {
    if (queries_.current().name[0] != '\0' && queries_.current().group == none) pass(f);
    const request& q = queries_.current();
    long long k = 0;
    if (q.name[0] == '\0') {
        // The register itself holds every record in turn: a copy of it would be read as much.
        k = scan(f, q.name, q.cost, 0, 0);
    } else {
        const float cost = q.cost;
        const section_store::rest rest = store_.each(q.group, [&](const stud& r) {
            if (!cost_passes(r.cost_ts, cost)) return;
            fout << r;
            ++k;
        });
        if (!rest.whole) k += scan(f, q.name, cost, rest.from, rest.skip);
    }
    // As the search to the end leaves it: the last record, unchanged where there is none.
    if (count_ > 0) st = last_;
    return k;
}

}  // namespace query_pass
