#include "sectreg/held_register.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/files.h"

namespace {

// A slot of the name table: 8 bits of the name's hash over 24 bits of its group number + 1.
constexpr unsigned group_bits = 24;
constexpr std::uint32_t group_mask = (1u << group_bits) - 1;
// Every record of a held register, so every group, has a number that fits.
static_assert(max_register_budget / sizeof(stud) < group_mask);

std::size_t budget = max_register_budget;

}  // namespace

std::size_t register_budget() { return budget; }

void set_register_budget(std::size_t bytes) { budget = std::min(bytes, max_register_budget); }

std::size_t register_file_bytes() {
    struct stat sb;
    return files::stat_at(AT_FDCWD, register_name, sb) && sb.st_size > 0
               ? static_cast<std::size_t>(sb.st_size)
               : 0;
}

// ---- name_index ----

bool name_index::key_of(const char* f, key& k) {
    const std::size_t n = name_length(f);
    const std::uint64_t lo = load_word(f);
    k.lo = n >= 8 ? lo : lo & ((std::uint64_t{1} << 8 * n) - 1);
    k.hi = n > 8 ? static_cast<std::uint8_t>(f[8]) : 0;
    return n < 10;
}

std::uint64_t name_index::hash(const key& k) {
    std::uint64_t h = k.lo * 0x9E3779B97F4A7C15ull ^ (k.hi + 0x632BE59BD9B4E019ull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

std::size_t name_index::group_of(const key& k, std::uint64_t h) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = static_cast<std::uint32_t>(h >> 56) << group_bits;
    for (std::size_t s = h & mask;; s = (s + 1) & mask) {
        const std::uint32_t e = slots_[s];
        if (e == 0) return none;
        const std::size_t g = (e & group_mask) - 1;
        if ((e & ~group_mask) == tag && key_lo_[g] == k.lo && key_hi_[g] == k.hi) return g;
    }
}

std::size_t name_index::add_group(const key& k, std::uint64_t h) {
    const std::size_t g = key_lo_.size();
    key_lo_.push_back(k.lo);
    key_hi_.push_back(k.hi);
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = h & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] =
        static_cast<std::uint32_t>(h >> 56) << group_bits | static_cast<std::uint32_t>(g + 1);
    if (key_lo_.size() * 4 > slots_.size() * 3) grow();
    return g;
}

void name_index::grow() {
    std::vector<std::uint32_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint32_t e : old) {
        if (e == 0) continue;
        const std::size_t g = (e & group_mask) - 1;
        std::size_t s = hash({key_lo_[g], key_hi_[g]}) & mask;
        while (slots_[s] != 0) s = (s + 1) & mask;
        slots_[s] = e;
    }
}

void name_index::build(const stud* records, std::size_t n, field f) {
    // Room for every record a group of its own: only what is used takes memory, and no
    // growth copies the groups.
    start(f, n);
    has_lists_ = true;
    // Each record's group is kept for the second pass, none for a record in none.
    std::vector<std::uint32_t> count;  // members of each group
    std::vector<std::uint32_t> group(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t before = groups();
        const std::size_t g = add(field_of(records[i]));
        group[i] = static_cast<std::uint32_t>(g);
        if (g == none) continue;
        if (g == before) count.push_back(0);
        ++count[g];
    }

    // The members of each group in register order: each group's place from the counts, then
    // every record put in its group's next place.
    starts_.assign(groups() + 1, 0);
    for (std::size_t g = 0; g < count.size(); ++g) starts_[g + 1] = starts_[g] + count[g];
    std::vector<std::uint32_t>().swap(count);
    order_.resize(starts_.back());
    costs_.resize(starts_.back());
    std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
    constexpr std::uint32_t no_group = static_cast<std::uint32_t>(none);
    for (std::size_t i = 0; i < n; ++i) {
        if (group[i] == no_group) continue;
        const std::uint32_t at = next[group[i]]++;
        order_[at] = static_cast<std::uint32_t>(i);
        costs_[at] = records[i].cost_ts;
    }
}

void name_index::start(field f, std::size_t most) {
    field_ = f;
    has_lists_ = false;
    slots_.assign(1024, 0);
    key_lo_.clear();
    key_lo_.reserve(most);
    key_hi_.clear();
    key_hi_.reserve(most);
    starts_.clear();
    order_.clear();
    costs_.clear();
}

std::size_t name_index::add(const char* name_field) {
    key k;
    if (!key_of(name_field, k)) return none;
    const std::uint64_t h = hash(k);
    const std::size_t g = group_of(k, h);
    return g != none ? g : add_group(k, h);
}

std::size_t name_index::group(const char* name) const {
    key k;
    if (!key_of(name, k)) return none;
    return group_of(k, hash(k));
}

const std::uint32_t* name_index::members(const char* name, std::size_t& count,
                                         const float*& costs) const {
    key k;
    key_of(name, k);
    const std::size_t g = group_of(k, hash(k));
    if (g == none) {
        count = 0;
        costs = costs_.data();
        return order_.data();
    }
    count = starts_[g + 1] - starts_[g];
    costs = costs_.data() + starts_[g];
    return order_.data() + starts_[g];
}

// ---- held_register ----

namespace {

// Whether the indexes of count records could be had as well, asked of the system without a
// failure stopping the run (the new handler stops it). An index takes at most a few words a
// record: the worst case is tried and given back at once, with room to spare beyond what the
// budget counts for it.
bool index_room(std::size_t count) {
    constexpr std::size_t tried_bytes_per_record = 72;
    void* p = std::malloc(count * tried_bytes_per_record + (1u << 20));
    std::free(p);
    return p != nullptr;
}

}  // namespace

bool held_register::borrow(file_stream& f, const stud* known, std::size_t n) {
    records_ = nullptr;
    n_ = 0;
    sections_ = name_index();
    if (n == 0 || register_file_bytes() / sizeof(stud) != n ||
        n * index_bytes_per_record > budget || !index_room(n))
        return false;
    register_pieces pieces(f);
    std::size_t i = 0;
    stud r;
    bool same = true;
    while (same && pieces.next(r)) same = i < n && std::memcmp(&r, &known[i++], sizeof r) == 0;
    if (!same || i != n) {
        f.clear();
        f.seek_begin(0);
        return false;
    }
    records_ = known;
    n_ = n;
    return true;
}

void held_register::end_of_search(stud& buf) const {
    if (n_ > 0) buf = records_[n_ - 1];
}

held_register::records held_register::section(const char* name) {
    if (name[0] == '\0') return {records_, nullptr, nullptr, n_};
    if (!sections_.has_lists()) sections_.build(records_, n_, name_index::field::section);
    std::size_t count = 0;
    const float* costs = nullptr;
    const std::uint32_t* idx = sections_.members(name, count, costs);
    return {records_, idx, costs, count};
}

// ---- register_pieces ----

register_pieces::register_pieces(file_stream& f)
    : f_(f), piece_(std::make_unique_for_overwrite<stud[]>(piece_records)) {}

bool register_pieces::next_piece(stud& buf) {
    if (ended_) return false;
    const std::size_t want = piece_records * static_cast<std::size_t>(z);
    const std::size_t got = f_.read(piece_.get(), want);
    ended_ = got < want;
    count_ = got / static_cast<std::size_t>(z);
    at_ = 0;
    if (count_ == 0) return false;
    buf = piece_[at_++];
    return true;
}
