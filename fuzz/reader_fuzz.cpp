// Fuzz target: a data file's bytes through the record reader, the line reads, the number reads
// and the stream beneath them, and every record read through the report's row writer.
//
// Input: byte 0 the settings (bit 0: the file is opened in binary mode, as the register is;
// bits 1-3: the record's offset from an 8-byte boundary; bits 4-7: p, and if p > 0 the file
// starts with 256 - 8p CRs, so that the stream's first 256-byte buffer ends p 8-byte steps
// into the data; in text mode the CRs are dropped). The streams take buffers of 256 bytes
// here, so that refills fall inside records all through the data and meet every kind of
// read, while the whole-record paths, which look up to 64 bytes ahead, still run. Byte 1 the
// count k of operation bytes, then the k operation bytes, then the data file's bytes. With k = 0
// the records are read the way the creation reads them: while the data goes on, a record, and a row
// for it if it was whole. Otherwise the operations run in turn, again from the first after the
// last, until the stream is no longer good; then each runs once more on the stream that is not
// good, where it must take nothing.
//
// Every read is checked against a plain model of the file held in memory (fuzz/data_model.h):
// the same characters, values, flags and position. So a read that stops too soon, goes on too
// far, or delivers a byte past the data or after a Ctrl-Z shows at once. Besides: names are
// NUL-terminated within their 10 bytes, every row has the table's frame and 68 characters and
// a line end, and the trace holds exactly the trimmings that the reads made.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fuzz/data_model.h"
#include "fuzz/mem_file.h"
#include "platform/cp866.h"
#include "platform/stdout.h"
#include "sectreg/numfmt.h"
#include "sectreg/reader.h"
#include "sectreg/record.h"
#include "sectreg/report.h"

namespace {

using fuzz_model::data_file;

constexpr std::size_t fuzz_buffer = 256;  // the streams' buffer size

[[noreturn]] void fault(int line, const char* what) {
    std::fprintf(stderr, "reader_fuzz.cpp:%d: check failed: %s\n", line, what);
    std::abort();
}
#define CHECK(cond)                          \
    do {                                     \
        if (!(cond)) fault(__LINE__, #cond); \
    } while (0)

constexpr std::size_t row_length = 70;  // 68 characters, CR LF

std::string padded(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

std::string float_text(float v) {
    char b[number_text_size];
    const std::size_t n = format_float(v, b);
    CHECK(n == std::strlen(b) && n <= 14);
    return {b, n};
}

// The row the writer must make for r, from its fields as they are.
std::string expected_row(const stud& r) {
    const std::size_t name_len = strnlen(r.s_name, 10), trainer_len = strnlen(r.FN_trainer, 10);
    CHECK(name_len <= 9 && trainer_len <= 9);
    const std::string bar = "\xBA";  // ║
    std::string row =
        bar + padded({r.s_name, name_len}, 10) + bar + padded({r.FN_trainer, trainer_len}, 10) +
        bar + padded(float_text(r.delay_tr), 14) + bar + " " + padded(float_text(r.cost_ts), 14) +
        bar + " " + padded(std::to_string(r.sprtmen_q), 12) + bar + "\r\n";
    CHECK(row.size() == row_length);
    // The frame stands where the table's top rule has its corners and joints.
    const char* top = header[1];
    CHECK(std::strlen(top) == row_length - 2);
    for (std::size_t i = 0; i < row_length - 2; ++i)
        if (top[i] != '\xCD') CHECK(row[i] == '\xBA');  // not ═: ╔ ╦ ╗ over ║
    return row;
}

// Whether a buffer holds exactly the bytes a line read took, NUL bytes of the data included,
// and a NUL after them.
bool holds(const char* buf, const std::string& taken) {
    return std::memcmp(buf, taken.data(), taken.size()) == 0 && buf[taken.size()] == '\0';
}

// A data file may hold NUL bytes: the name is the text before the first of them.
std::string as_text(const std::string& taken) { return taken.substr(0, taken.find('\0')); }

// A name field as the line read and the trimming leave it: the characters taken and a NUL,
// then the name moved to the front by the trimming; the bytes after it are what the field held.
void model_name(char (&field)[10], const std::string& taken) {
    std::memcpy(field, taken.data(), taken.size());
    field[taken.size()] = '\0';
    const std::string name = as_text(taken), t = fuzz_model::trimmed(name);
    if (!t.empty()) std::memmove(field, field + name.find_first_not_of(" \t"), t.size());
    field[t.size()] = '\0';
}

struct run {
    file_stream in;
    data_file m;
    // The record read into: a packed record lies at any address (in an array of them, every
    // other one has its numbers off their natural alignment), so the input picks its offset.
    alignas(8) unsigned char rec_room[sizeof(stud) + 8];
    stud& rec;
    stud model_rec{};
    std::string model_trace;
    std::string model_rows;
    report_stream report;

    std::size_t data_at;  // where the data starts in the file

    run(const std::uint8_t* file, std::size_t n, std::size_t data_at, bool binary, unsigned offset)
        : m{file, n, binary}, rec(*new (rec_room + offset) stud{}), data_at(data_at) {}

    void flags_agree() const { CHECK(in.eof() == m.eof && in.fail() == m.fail); }

    void trace_of(const std::string& before, const std::string& after) {
        model_trace += "Применение фильтра: \""_cp;
        model_trace += before + "\" => \"" + after + "\"\n";
    }

    // One record, with the trace (as the input operator has it) or without.
    bool record(bool through_operator) {
        char rest[80];
        std::memset(rest, '#', sizeof rest);
        bool complete = false;
        if (through_operator) {
            in >> rec;
            std::memcpy(rest, T, sizeof rest);
        } else {
            complete = read_record(in, rec, 0, rest);
        }
        const std::string name = fuzz_model::take_line(m, 10);
        model_name(model_rec.s_name, name);
        const std::string trainer = fuzz_model::take_line(m, 10);
        model_name(model_rec.FN_trainer, trainer);
        if (through_operator) {
            trace_of(as_text(name), fuzz_model::trimmed(as_text(name)));
            trace_of(as_text(trainer), fuzz_model::trimmed(as_text(trainer)));
        }
        // The fields of the packed record are not aligned: read into whole variables.
        float delay = model_rec.delay_tr, cost = model_rec.cost_ts;
        std::int16_t count = model_rec.sprtmen_q;
        fuzz_model::read_float(m, delay);
        fuzz_model::read_float(m, cost);
        const bool ready = m.good();
        const bool got_count = fuzz_model::read_int(m, count);
        model_rec.delay_tr = delay;
        model_rec.cost_ts = cost;
        model_rec.sprtmen_q = count;
        const bool model_complete = ready && got_count && !m.fail;
        const std::string model_rest = fuzz_model::take_line(m, 80);

        CHECK(std::memcmp(&rec, &model_rec, sizeof rec) == 0);
        CHECK(std::memchr(rest, '\0', sizeof rest) != nullptr);
        CHECK(holds(rest, model_rest));
        if (!through_operator) CHECK(complete == model_complete);
        flags_agree();
        return model_complete;
    }

    void row() {
        report << rec;
        model_rows += expected_row(rec);
    }

    // One operation: its kind from the byte's remainder by 12, its argument from the rest.
    void step(std::uint8_t op) {
        const unsigned arg = op / 12;
        switch (op % 12) {
            case 0: {
                char buf[10];
                std::memset(buf, '#', sizeof buf);
                read_name_line(in, buf);
                CHECK(std::memchr(buf, '\0', sizeof buf) != nullptr);
                CHECK(holds(buf, fuzz_model::take_line(m, 10)));
                break;
            }
            case 1: {
                char buf[80];
                std::memset(buf, '#', sizeof buf);
                skip_line_rest(in, buf);
                CHECK(std::memchr(buf, '\0', sizeof buf) != nullptr);
                CHECK(holds(buf, fuzz_model::take_line(m, 80)));
                break;
            }
            case 2: {
                float v = static_cast<float>(arg) - 0.5f, w = v;
                read_float(in, v);
                fuzz_model::read_float(m, w);
                CHECK(std::memcmp(&v, &w, sizeof v) == 0);
                break;
            }
            case 3: {
                std::int16_t v = static_cast<std::int16_t>(arg + 1000), w = v;
                read_int(in, v);
                fuzz_model::read_int(m, w);
                CHECK(v == w);
                break;
            }
            case 4:
            case 5:
                record(op % 12 == 5);
                row();
                break;
            case 6:
                CHECK(in.peek() == m.peek());
                break;
            case 7:
                CHECK(in.get() == m.get());
                break;
            case 8: {
                // The register's way: a whole record's bytes at once (or a few).
                const std::size_t k = arg == 0 ? sizeof(stud) : arg;
                std::uint8_t a[sizeof(stud)], b[sizeof(stud)];
                const std::size_t got = in.read(a, k);
                CHECK(got <= k && got == m.read(b, k));
                CHECK(std::memcmp(a, b, got) == 0);
                break;
            }
            case 9: {
                const std::size_t cap = arg + 1;
                char buf[32];
                std::memset(buf, '#', sizeof buf);
                read_line(in, buf, cap);
                CHECK(std::memchr(buf, '\0', cap) != nullptr);
                CHECK(holds(buf, fuzz_model::read_line(m, cap)));
                break;
            }
            case 10:
                // Counted from the data, past the CRs in front: going back over them at every
                // step would only slow the fuzzing down.
                in.seek_begin(static_cast<long>(data_at + arg));
                m.seek_begin(data_at + arg);
                break;
            case 11:
                if (m.binary) {
                    in.seek_cur(static_cast<long>(arg) - 11);
                    m.seek_cur(static_cast<long>(arg) - 11);
                } else {
                    CHECK(in.peek() == m.peek());
                }
                break;
        }
        flags_agree();
    }
};

mem_file* data_mem;
mem_file* report_mem;
std::string trace;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    file_stream::set_buffer_size(fuzz_buffer);
    data_mem = new mem_file("crat.dat");
    report_mem = new mem_file("l7_out.txt");
    sout::capture(&trace);  // the trace lines go here, not to the terminal
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t settings = size > 0 ? data[0] : 0;
    const std::size_t nops = size > 1 ? data[1] : 0;
    const std::size_t ops_at = size < 2 ? size : 2;
    const std::size_t nops_here = size - ops_at < nops ? size - ops_at : nops;
    const std::uint8_t* ops = data + ops_at;
    const std::uint8_t* tail = ops + nops_here;
    const std::size_t tail_size = size - ops_at - nops_here;
    const bool binary = settings & 1;
    const unsigned p = settings >> 4;
    std::vector<std::uint8_t> bytes(p == 0 ? 0 : fuzz_buffer - 8 * p, '\r');
    bytes.insert(bytes.end(), tail, tail + tail_size);
    const std::uint8_t* file = bytes.data();
    const std::size_t file_size = bytes.size();

    data_mem->set(file, file_size);
    run r(file, file_size, file_size - tail_size, binary, settings >> 1 & 7);
    CHECK(r.in.open(data_mem->name(), file_stream::mode::read, binary));
    CHECK(r.report.open(report_mem->name()));
    trace.clear();

    if (nops_here == 0) {
        std::size_t records = 0;
        for (;;) {
            const int c = r.in.peek();
            CHECK(c == r.m.peek());
            if (c < 0) break;
            // Each record takes at least the character just seen.
            CHECK(++records <= file_size);
            if (!r.record(true)) break;
            r.row();
        }
    } else {
        // Repositioning can keep the stream good for ever: a bound on the steps instead, enough
        // to take the data a character a step (the CRs in front count only in binary mode).
        const std::size_t limit = 4 * (tail_size + 16) + (binary ? file_size - tail_size : 0);
        for (std::size_t i = 0; i < limit && r.in.good(); ++i) r.step(ops[i % nops_here]);
        if (!r.in.good())
            for (std::size_t i = 0; i < nops_here; ++i) r.step(ops[i]);
    }

    CHECK(trace == r.model_trace);
    CHECK(r.report.close() && !r.report.failed());
    CHECK(report_mem->content() == r.model_rows);
    CHECK(r.in.close());
    return 0;
}
