// The standard output of the programs.
//
// Bytes handed in are code page 866. When the standard output is a terminal they show at
// once, converted to the terminal's character set. Otherwise the exact bytes go out, every
// LF stored as CR LF, through two 512-byte buffers: one for the trace lines of the name
// trimming, one for all other formatted output. Each buffer is written out when it is full
// and when it is flushed; at the end of the process the trace buffer goes first. To a pipe,
// a socket or a device each buffer goes at once as it is written out; to a regular file the
// buffers written out are gathered and go in large pieces, in the same order.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace sout {

enum class channel { trace, formatted };

void write(channel ch, std::string_view cp866_bytes);
inline void trace(std::string_view s) { write(channel::trace, s); }
inline void formatted(std::string_view s) { write(channel::formatted, s); }

namespace detail {
struct buffer {
    char bytes[512];
    std::size_t n;
};
extern buffer buffers[2];  // indexed by channel
// Whether bytes go into the buffers as they are: set up, not a terminal, not captured.
extern bool buffered;
char* space_first(channel ch, std::size_t room);  // space() before that is known
void write_out(buffer& b);
}  // namespace detail

// The fast way in for a line built by its writer: when the channel is buffered (not captured,
// not a terminal) and its buffer has room for up to `room` bytes, where to put them, every LF
// already stored as CR LF; otherwise nullptr, and the bytes go through write. The bytes put
// there are handed over with put; until then nothing else is written. Inline: the trace
// lines of the data files' names come through here by the hundred thousand.
inline char* space(channel ch, std::size_t room) {
    if (!detail::buffered) return detail::space_first(ch, room);
    detail::buffer& b = detail::buffers[static_cast<int>(ch)];
    // Stored in the buffer, these bytes fill it at most to its end, and only with the last
    // of them: it goes out at the same byte as if they were stored one by one.
    return b.n + room <= sizeof b.bytes ? b.bytes + b.n : nullptr;
}
inline void put(channel ch, std::size_t n) {
    detail::buffer& b = detail::buffers[static_cast<int>(ch)];
    b.n += n;
    if (b.n == sizeof b.bytes) detail::write_out(b);
}

void flush(channel ch);
// Both buffers, the trace buffer first, then sync (done at exit and before a child program
// starts).
void flush_all();
// Everything written out so far reaches the standard output: before anything goes to the
// standard error or the console, and before a key is read. The buffers stay as they are.
void sync();
// The program is about to open the file name. When that is the standard output's own file,
// everything written out so far goes there first, and from then on each buffer goes there
// the moment it is written out, as to a pipe: the program's own reads and writes of the file
// see exactly what they always did.
void opening(const char* name);

// An output stream on a channel, for `<<` output; std::flush flushes the channel.
std::ostream& stream(channel ch);

// For tests: while set, every byte written is appended to *sink, unconverted and unbuffered,
// instead of going to the standard output. nullptr restores normal output.
void capture(std::string* sink);

}  // namespace sout
