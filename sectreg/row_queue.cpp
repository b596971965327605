#include "sectreg/row_queue.h"

#include <sched.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/signals_blocked.h"
#include "sectreg/report_row.h"
#include "sectreg/stream.h"

namespace {

// Rows a batch holds: enough that a hand-over costs little beside formatting them, few enough
// that the batches in flight stay small (a block is at most batch_rows * row_room bytes).
constexpr std::size_t batch_rows = 1024;
constexpr unsigned most_threads = 6;

// One thread fewer than the processors the program may run on (its affinity, not all the
// machine has), and at most most_threads.
unsigned threads_to_use() {
    unsigned n = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        n = static_cast<unsigned>(CPU_COUNT(&allowed));
    return n <= 1 ? 0 : n - 1 < most_threads ? n - 1 : most_threads;
}

}  // namespace

struct row_queue::batch {
    // The rows' records: each either copied into copies or left where it is held.
    std::unique_ptr<const stud*[]> records =
        std::make_unique_for_overwrite<const stud*[]>(batch_rows);
    std::unique_ptr<stud[]> copies = std::make_unique_for_overwrite<stud[]>(batch_rows);
    std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(batch_rows * row_room);
    std::size_t rows = 0;   // records queued
    std::size_t bytes = 0;  // of the block, once formatted
    bool done = false;      // formatted; under the pool's lock

    void format() {
        // Held records lie scattered in the register: ask for one a few rows ahead.
        constexpr std::size_t ahead = 8;
        char* o = block.get();
        for (std::size_t i = 0; i < rows; ++i) {
            if (i + ahead < rows) {
                const char* next = reinterpret_cast<const char*>(records[i + ahead]);
                __builtin_prefetch(next);
                __builtin_prefetch(next + sizeof(stud) - 1);
            }
            o = put_row(o, *records[i], "\r\n");
        }
        bytes = static_cast<std::size_t>(o - block.get());
    }
};

struct row_queue::pool {
    explicit pool(unsigned threads) : wanted(threads) {
        for (unsigned i = 0; i < threads + 2; ++i) {
            all.push_back(std::make_unique<batch>());
            spare.push_back(all.back().get());
        }
        filling = spare.back();
        spare.pop_back();
    }
    ~pool() {
        {
            const std::lock_guard<std::mutex> lock(m);
            quit = true;
        }
        work.notify_all();
        for (std::thread& t : threads) t.join();
    }

    // Gives b to a thread; without one (none could start), formats it here.
    void hand(batch* b) {
        if (threads.empty() && !started) start();
        order.push_back(b);
        if (threads.empty()) {
            b->format();
            b->done = true;
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(m);
            b->done = false;
            jobs.push_back(b);
        }
        work.notify_one();
    }
    bool oldest_done() {
        const std::lock_guard<std::mutex> lock(m);
        return order.front()->done;
    }
    // Formats here the batches no thread has taken yet, rather than wait for them.
    void take_over_waiting() {
        std::unique_lock<std::mutex> lock(m);
        while (format_waiting(lock)) {
        }
    }
    void wait_oldest() {
        std::unique_lock<std::mutex> lock(m);
        finished.wait(lock, [this] { return order.front()->done; });
    }

    std::vector<std::unique_ptr<batch>> all;
    std::vector<batch*> spare;  // free for filling
    batch* filling = nullptr;   // the one rows are queued in
    std::deque<batch*> order;   // handed over, not yet written, oldest first

private:
    void start() {
        started = true;
        const signals_blocked quiet;
        try {
            for (unsigned i = 0; i < wanted; ++i) threads.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            // as many as could start; with none, hand() formats the batches itself
        }
    }
    void run() {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            work.wait(lock, [this] { return quit || !jobs.empty(); });
            if (!format_waiting(lock)) return;
        }
    }
    // Takes a waiting batch and formats it, the lock let go meanwhile; false when none waits.
    bool format_waiting(std::unique_lock<std::mutex>& lock) {
        if (jobs.empty()) return false;
        batch* b = jobs.front();
        jobs.pop_front();
        lock.unlock();
        b->format();
        lock.lock();
        b->done = true;
        finished.notify_all();
        return true;
    }

    const unsigned wanted;
    bool started = false;
    std::vector<std::thread> threads;
    std::deque<batch*> jobs;  // handed over, not yet taken by a thread
    bool quit = false;
    std::mutex m;
    std::condition_variable work, finished;
};

row_queue::row_queue() = default;
row_queue::~row_queue() = default;

void row_queue::stop() {
    pool_.reset();
    unwritten_ = 0;
}

bool row_queue::start_pool() {
    if (!pool_) {
        static const unsigned threads = threads_to_use();
        if (threads == 0) return false;
        pool_ = std::make_unique<pool>(threads);
    }
    return true;
}

bool row_queue::push(const stud& r, file_stream& f) {
    if (!start_pool()) return false;
    batch* b = pool_->filling;
    b->copies[b->rows] = r;
    b->records[b->rows] = &b->copies[b->rows];
    ++b->rows;
    queued(f);
    return true;
}

bool row_queue::push_held(const stud& r, file_stream& f) {
    if (!start_pool()) return false;
    batch* b = pool_->filling;
    b->records[b->rows++] = &r;
    queued(f);
    return true;
}

void row_queue::queued(file_stream& f) {
    ++unwritten_;
    batch* b = pool_->filling;
    if (b->rows < batch_rows) return;

    pool_->hand(b);
    // Finished blocks go out as soon as they are there, so that the report is written
    // steadily; a batch to fill next is there at the latest once the oldest is written.
    while (!pool_->order.empty() && pool_->oldest_done()) complete_oldest(f);
    if (pool_->spare.empty()) complete_oldest(f);
    pool_->filling = pool_->spare.back();
    pool_->spare.pop_back();
}

void row_queue::complete_oldest(file_stream& f) {
    pool_->wait_oldest();
    batch* b = pool_->order.front();
    pool_->order.pop_front();
    f.write_stored(b->block.get(), b->bytes);
    b->rows = 0;
    pool_->spare.push_back(b);
}

void row_queue::finish(file_stream& f) {
    if (!pool_) return;
    // The batch being filled is formatted here while the threads end theirs, and goes last.
    pool_->take_over_waiting();
    batch* b = pool_->filling;
    b->format();
    while (!pool_->order.empty()) complete_oldest(f);
    f.write_stored(b->block.get(), b->bytes);
    b->rows = 0;
    unwritten_ = 0;
}
