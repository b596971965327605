// Placeholder: to be replaced by the real report.
#include "sectreg/report.h"

#include <fcntl.h>
#include <unistd.h>

report_stream::~report_stream() = default;
bool report_stream::open(const char* name) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}
bool report_stream::close() { return true; }
bool report_stream::is_open() const { return false; }
void report_stream::width(int) {}
void report_stream::left() {}
report_stream& report_stream::operator<<(const char*) { return *this; }
report_stream& report_stream::operator<<(char) { return *this; }
report_stream& report_stream::operator<<(float) { return *this; }
report_stream& report_stream::operator<<(int) { return *this; }
report_stream& report_stream::operator<<(long long) { return *this; }
report_stream& report_stream::operator<<(report_stream& (*m)(report_stream&)) { return m(*this); }
bool report_stream::flush() { return true; }
bool report_stream::failed() const { return false; }
report_stream& endl(report_stream& r) { return r; }
report_stream fout;
const char* const header[6] = {"", "", "", "", "", ""};
void p_header() {}
report_stream& operator<<(report_stream& r, const stud&) { return r; }
void p() {}
