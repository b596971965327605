// Rows of the report formatted by threads beside the program. A listing or a query can give
// hundreds of thousands of rows in a row; they are queued in order, formatted in batches into
// blocks as the report stores them, and the blocks go into the report in the order of their
// records, so that the report gets the same bytes, in the same writes, as row by row.
#pragma once

#include <cstddef>
#include <memory>

#include "sectreg/record.h"

class file_stream;

class row_queue {
public:
    // Starts no thread yet: those start with the first full batch. Where the machine has a
    // single processor, none ever start and every row is left to the caller.
    row_queue();
    ~row_queue();  // ends the threads; whatever is still queued is dropped
    row_queue(const row_queue&) = delete;
    row_queue& operator=(const row_queue&) = delete;

    // Queues the row of r. A full batch goes to a thread, and finished blocks go into f as
    // they come, oldest first. False when there is no thread to format it: the row is not
    // queued, and the caller formats it itself.
    bool push(const stud& r, file_stream& f);
    // The same for a record that stays where it is, unchanged, until the next finish: it is
    // read only when its batch is formatted.
    bool push_held(const stud& r, file_stream& f);
    // Whether rows are queued and not yet in the file.
    bool busy() const { return unwritten_ > 0; }
    // Puts every queued row into f, in order.
    void finish(file_stream& f);
    // Ends the threads, once finished: the report is closed.
    void stop();

private:
    struct batch;
    struct pool;
    void complete_oldest(file_stream& f);  // waits for the oldest handed batch, writes its block
    bool start_pool();                     // false where no thread can run
    void queued(file_stream& f);           // a row was queued: a full batch is handed over
    std::unique_ptr<pool> pool_;
    std::size_t unwritten_ = 0;  // rows queued since the last finish
};
