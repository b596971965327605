// Workloads for whole runs of the register program: the five data files, in code page 866
// with CR LF line ends, generated from a seed and a shape. The same seed and shape give the
// same bytes on every machine (a generator of its own, no library distributions), so that
// outputs recorded once can be compared with later runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cp866.h"

namespace workload {

// Sizes, and the shares (per mille) of the cases that the operations treat apart.
struct shape {
    std::uint64_t seed = 1;
    std::size_t crat = 200'000;  // records of crat.dat
    std::size_t add = 200'000;   // records of add.dat
    std::size_t trainer_queries = 300;
    std::size_t section_queries = 300;
    std::size_t corrections = 300;
    std::size_t sections = 36;         // distinct section names in the records
    std::size_t trainers = 20'000;     // distinct trainer names in the records
    unsigned miss = 100;               // queries and corrections naming nothing in the register
    unsigned empty = 10;               // empty query and correction names
    unsigned zero_threshold = 300;     // section queries with threshold 0
    unsigned any_section = 0;          // section queries with an empty name and a threshold
    unsigned threshold_span = 100;     // thresholds lie in [50, 50 + span]; costs in [50, 1000)
    unsigned repeat_correction = 200;  // corrections of the section corrected just before
    unsigned nine_chars = 100;         // names of exactly 9 characters
    unsigned long_names = 20;          // name lines longer than a name field
    unsigned blanks = 100;             // name lines with blanks and tabs around the name
    unsigned odd_numbers = 20;         // numbers in rarer forms (exponents, signs, hex counts)
    std::size_t crat_fault_at = 0;     // 1-based record of crat.dat with an unreadable number
    std::size_t add_fault_at = 0;      // the same for add.dat
    std::size_t threshold_bad_at = 0;  // 1-based section query with an unreadable threshold
    std::size_t cost_bad_at = 0;       // 1-based correction with an unreadable cost
    bool final_line_end = true;        // the last line of each file ends with CR LF
};

struct files {
    std::string crat, add, find01, find02, doedit;
};

// splitmix64: small, fast, and the same everywhere.
class prng {
public:
    explicit prng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform enough in [0, n) for workloads (n > 0).
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    // True with the given chance per mille.
    bool chance(unsigned per_mille) { return below(1000) < per_mille; }

private:
    std::uint64_t s_;
};

namespace detail {

// Code page 866 letters: А-Я at 0x80-0x9F, а-п at 0xA0-0xAF, р-я at 0xE0-0xEF.
inline char upper(prng& r) { return static_cast<char>(0x80 + r.below(32)); }
inline char lower(prng& r) {
    const auto k = r.below(32);
    return static_cast<char>(k < 16 ? 0xA0 + k : 0xE0 + (k - 16));
}

// A name of len characters: a capital, small letters, now and then a blank inside.
inline std::string word(prng& r, std::size_t len) {
    std::string s(1, upper(r));
    while (s.size() < len) {
        const bool blank = s.size() >= 2 && s.size() + 1 < len && r.chance(60) && s.back() != ' ';
        s += blank ? ' ' : lower(r);
    }
    return s;
}

// Distinct names: mostly 3 to 8 characters, some exactly 9.
inline std::vector<std::string> pool(prng& r, std::size_t n, unsigned nine_chars) {
    std::set<std::string> seen;
    std::vector<std::string> out;
    while (out.size() < n) {
        const std::size_t len = r.chance(nine_chars) ? 9 : 3 + r.below(6);
        std::string w = word(r, len);
        if (seen.insert(w).second) out.push_back(std::move(w));
    }
    return out;
}

// A name that no pool holds: pool names are Cyrillic only.
inline std::string absent(prng& r) {
    // One draw a statement: the order of the operands of + is not fixed.
    std::string s(1, 'Q');
    s += std::to_string(r.below(100'000));
    s += static_cast<char>('a' + r.below(26));
    return s;
}

// The line of a name as a data file may write it: blanks and tabs around, or text past the
// name field.
inline std::string name_line(prng& r, const shape& s, const std::string& name) {
    std::string line = name;
    if (r.chance(s.blanks)) {
        static const char* const fronts[] = {" ", "  ", "\t", " \t"};
        static const char* const backs[] = {" ", "   ", "\t", "\t "};
        if (r.chance(500)) line = fronts[r.below(4)] + line;
        line += backs[r.below(4)];
    }
    if (r.chance(s.long_names)) line += word(r, 3 + r.below(8));
    return line;
}

inline std::string decimal(prng& r, std::uint64_t whole_max, int places) {
    std::string t = std::to_string(r.below(whole_max));
    if (places > 0) {
        t += '.';
        for (int i = 0; i < places; ++i) t += static_cast<char>('0' + r.below(10));
    }
    return t;
}

// A cost in [50, 1000) as a data file writes it.
inline std::string cost_text(prng& r, unsigned odd) {
    if (r.chance(odd)) {
        static const char* const odd_costs[] = {
            "1e3", "2.5E2", "+150", "7.5e+2", "0.000125", "123456", "-0", "999.999", "65.0000001"};
        return odd_costs[r.below(sizeof odd_costs / sizeof odd_costs[0])];
    }
    const std::uint64_t whole = 50 + r.below(950);
    switch (r.below(4)) {
        case 0:
            return std::to_string(whole) + "." + std::to_string(r.below(10));
        case 1:
            return std::to_string(whole) + "." + std::to_string(10 + r.below(90));
        default:
            return std::to_string(whole);
    }
}

inline std::string delay_text(prng& r, unsigned odd) {
    if (r.chance(odd)) {
        static const char* const odd_delays[] = {"1e-5", "3.4e38", "0",  "16777217", ".5",
                                                 "0.1",  "1e+7",   "2.", "100000000"};
        return odd_delays[r.below(sizeof odd_delays / sizeof odd_delays[0])];
    }
    return r.chance(500) ? std::to_string(1 + r.below(3)) : decimal(r, 4, 1 + r.below(2));
}

inline std::string count_text(prng& r, unsigned odd) {
    if (r.chance(odd)) {
        static const char* const odd_counts[] = {"32767", "-32768", "0x1F",  "017",
                                                 "-5",    "+7",     "70000", "0"};
        return odd_counts[r.below(sizeof odd_counts / sizeof odd_counts[0])];
    }
    return std::to_string(1 + r.below(40));
}

inline void line(std::string& out, const std::string& text) {
    out += text;
    out += "\r\n";
}

// A record file: three lines a record; the record at fault_at gets an unreadable duration.
inline std::string records(prng& r, const shape& s, std::size_t n, std::size_t fault_at,
                           const std::vector<std::string>& sections,
                           const std::vector<std::string>& trainers) {
    std::string out;
    out.reserve(n * 40);
    for (std::size_t i = 1; i <= n; ++i) {
        line(out, name_line(r, s, sections[r.below(sections.size())]));
        line(out, name_line(r, s, trainers[r.below(trainers.size())]));
        std::string numbers = i == fault_at ? "нет"_cp : delay_text(r, s.odd_numbers);
        numbers += ' ' + cost_text(r, s.odd_numbers);
        numbers += ' ' + count_text(r, s.odd_numbers);
        if (r.chance(s.odd_numbers)) numbers += "  примечание"_cp;
        line(out, numbers);
    }
    return out;
}

inline std::string threshold_text(prng& r, const shape& s) {
    if (r.chance(s.zero_threshold)) return r.chance(900) ? "0" : "0.0";
    return std::to_string(50 + r.below(s.threshold_span + 1));
}

}  // namespace detail

inline files generate(const shape& s) {
    using namespace detail;
    prng r(s.seed);
    const auto sections = pool(r, s.sections, s.nine_chars);
    const auto trainers = pool(r, s.trainers, s.nine_chars);
    files f;
    f.crat = records(r, s, s.crat, s.crat_fault_at, sections, trainers);
    f.add = records(r, s, s.add, s.add_fault_at, sections, trainers);

    auto query_name = [&](const std::vector<std::string>& names) -> std::string {
        if (r.chance(s.empty)) return r.chance(500) ? "" : "  \t";
        if (r.chance(s.miss)) return absent(r);
        return name_line(r, s, names[r.below(names.size())]);
    };
    for (std::size_t i = 0; i < s.trainer_queries; ++i) line(f.find01, query_name(trainers));
    for (std::size_t i = 1; i <= s.section_queries; ++i) {
        const bool any = r.chance(s.any_section);
        line(f.find02, any ? std::string() : query_name(sections));
        std::string t = i == s.threshold_bad_at ? "дорого"_cp : threshold_text(r, s);
        if (r.chance(200)) t = "  " + t + " руб."_cp;
        line(f.find02, t);
    }
    std::string last;
    for (std::size_t i = 1; i <= s.corrections; ++i) {
        std::string name =
            !last.empty() && r.chance(s.repeat_correction) ? last : query_name(sections);
        last = name;
        line(f.doedit, name);
        std::string c = i == s.cost_bad_at ? "бесплатно"_cp : cost_text(r, s.odd_numbers);
        if (r.chance(100)) c = "\r\n" + c;  // an empty line before the cost
        line(f.doedit, c + (r.chance(200) ? " рублей"_cp : ""));
    }
    if (!s.final_line_end) {
        for (std::string* t : {&f.crat, &f.add, &f.find01, &f.find02, &f.doedit})
            if (t->size() >= 2) t->resize(t->size() - 2);
    }
    return f;
}

// Named shapes for the sizes already in s: the shares and fault positions of each. False
// for an unknown name.
inline bool apply_preset(shape& s, const std::string& name) {
    if (name == "batch") return true;  // the defaults: a realistic run
    if (name == "many") {              // nearly every query matches, many rows each
        s.sections = 3;
        s.trainers = 5;
        s.miss = 0;
        s.empty = 0;
        s.zero_threshold = 600;
        s.any_section = 50;
        return true;
    }
    if (name == "none") {  // nearly nothing matches
        s.miss = 900;
        s.threshold_span = 2000;
        s.zero_threshold = 0;
        return true;
    }
    if (name == "empty") {  // empty names, zero thresholds, thresholds for every section
        s.empty = 400;
        s.zero_threshold = 500;
        s.any_section = 150;
        s.threshold_span = 900;
        return true;
    }
    if (name == "corrections") {  // the same few sections corrected again and again
        s.sections = 4;
        s.repeat_correction = 600;
        s.miss = 50;
        return true;
    }
    if (name == "faulty") {  // records and numbers that stop the reading, odd names and forms
        s.crat_fault_at = s.crat - s.crat / 4;
        s.add_fault_at = s.add / 2 + 1;
        s.threshold_bad_at = s.section_queries / 2 + 1;
        s.cost_bad_at = s.corrections / 2 + 1;
        s.odd_numbers = 150;
        s.long_names = 200;
        s.blanks = 400;
        s.nine_chars = 300;
        s.final_line_end = false;
        return true;
    }
    return false;
}

// One "key=value" setting of a shape; false if the key is unknown or the value not a number.
inline bool set(shape& s, const std::string& key, const std::string& value) {
    std::size_t used = 0;
    unsigned long long v = 0;
    try {
        v = std::stoull(value, &used);
    } catch (...) {
        return false;
    }
    if (used != value.size()) return false;
    struct field {
        const char* key;
        void (*put)(shape&, unsigned long long);
    };
    static const field fields[] = {
        {"seed", [](shape& t, unsigned long long x) { t.seed = x; }},
        {"crat", [](shape& t, unsigned long long x) { t.crat = x; }},
        {"add", [](shape& t, unsigned long long x) { t.add = x; }},
        {"trainer_queries", [](shape& t, unsigned long long x) { t.trainer_queries = x; }},
        {"section_queries", [](shape& t, unsigned long long x) { t.section_queries = x; }},
        {"corrections", [](shape& t, unsigned long long x) { t.corrections = x; }},
        {"sections", [](shape& t, unsigned long long x) { t.sections = x ? x : 1; }},
        {"trainers", [](shape& t, unsigned long long x) { t.trainers = x ? x : 1; }},
        {"miss", [](shape& t, unsigned long long x) { t.miss = static_cast<unsigned>(x); }},
        {"empty", [](shape& t, unsigned long long x) { t.empty = static_cast<unsigned>(x); }},
        {"zero_threshold",
         [](shape& t, unsigned long long x) { t.zero_threshold = static_cast<unsigned>(x); }},
        {"any_section",
         [](shape& t, unsigned long long x) { t.any_section = static_cast<unsigned>(x); }},
        {"threshold_span",
         [](shape& t, unsigned long long x) { t.threshold_span = static_cast<unsigned>(x); }},
        {"repeat_correction",
         [](shape& t, unsigned long long x) { t.repeat_correction = static_cast<unsigned>(x); }},
        {"nine_chars",
         [](shape& t, unsigned long long x) { t.nine_chars = static_cast<unsigned>(x); }},
        {"long_names",
         [](shape& t, unsigned long long x) { t.long_names = static_cast<unsigned>(x); }},
        {"blanks", [](shape& t, unsigned long long x) { t.blanks = static_cast<unsigned>(x); }},
        {"odd_numbers",
         [](shape& t, unsigned long long x) { t.odd_numbers = static_cast<unsigned>(x); }},
        {"crat_fault_at", [](shape& t, unsigned long long x) { t.crat_fault_at = x; }},
        {"add_fault_at", [](shape& t, unsigned long long x) { t.add_fault_at = x; }},
        {"threshold_bad_at", [](shape& t, unsigned long long x) { t.threshold_bad_at = x; }},
        {"cost_bad_at", [](shape& t, unsigned long long x) { t.cost_bad_at = x; }},
        {"final_line_end", [](shape& t, unsigned long long x) { t.final_line_end = x != 0; }},
    };
    for (const auto& f : fields) {
        if (key == f.key) {
            f.put(s, v);
            return true;
        }
    }
    return false;
}

// A shape from "key=value" arguments and an optional "shape=NAME": the sizes first, then the
// named shape for them, then every other setting over it. Throws on a bad argument.
inline shape from_args(const std::vector<std::string>& args) {
    static const std::set<std::string> sizes = {"crat", "add", "trainer_queries", "section_queries",
                                                "corrections"};
    shape s;
    std::string preset = "batch";
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& a : args) {
            const auto eq = a.find('=');
            if (eq == std::string::npos) throw std::invalid_argument("not key=value: " + a);
            const std::string key = a.substr(0, eq), value = a.substr(eq + 1);
            if (key == "shape") {
                preset = value;
                continue;
            }
            if ((sizes.count(key) != 0) != (pass == 0)) continue;
            if (!set(s, key, value)) throw std::invalid_argument("bad setting: " + a);
        }
        if (pass == 0 && !apply_preset(s, preset))
            throw std::invalid_argument("unknown shape: " + preset);
    }
    return s;
}

inline void write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Writes the five data files into folder dir.
inline void write_files(const std::string& dir, const files& f) {
    write(dir + "/crat.dat", f.crat);
    write(dir + "/add.dat", f.add);
    write(dir + "/find01.dat", f.find01);
    write(dir + "/find02.dat", f.find02);
    write(dir + "/doedit.dat", f.doedit);
}

}  // namespace workload
