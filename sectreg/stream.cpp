// Placeholder: to be replaced by the real stream.
#include "sectreg/stream.h"

file_stream::~file_stream() = default;
bool file_stream::open(const char*, mode, bool) { fail_ = true; return false; }
bool file_stream::close() { eof_ = fail_ = false; return true; }
bool file_stream::is_open() const { return false; }
int file_stream::peek() { return -1; }
int file_stream::get() { return -1; }
std::size_t file_stream::read(void*, std::size_t) { eof_ = fail_ = true; return 0; }
void file_stream::write(const void*, std::size_t) {}
void file_stream::seek_cur(long) {}
void file_stream::seek_begin(long) {}
bool file_stream::flush() { return true; }
bool file_stream::write_failed() const { return false; }
