// Placeholder until the terminal layer lands: raw bytes to the standard output.
#include "platform/stdout.h"

#include <unistd.h>

namespace {
std::string* capture_sink = nullptr;
}

namespace sout {
void write(channel, std::string_view s) {
    if (capture_sink) {
        capture_sink->append(s);
        return;
    }
    if (::write(1, s.data(), s.size()) < 0) return;
}
void flush(channel) {}
void flush_all() {}
void capture(std::string* sink) { capture_sink = sink; }
}  // namespace sout
