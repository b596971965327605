// A file in memory with a name that open() takes: the fuzz targets hand the program's file
// stream a real file without touching the disk or leaving anything behind.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

class mem_file {
public:
    explicit mem_file(const char* label) {
        fd_ = ::memfd_create(label, MFD_CLOEXEC);
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        // Each open of this name is a file description of its own, starting at offset 0.
        name_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    mem_file(const mem_file&) = delete;
    mem_file& operator=(const mem_file&) = delete;

    const char* name() const { return name_.c_str(); }

    // Makes the file hold exactly these bytes.
    void set(const void* data, std::size_t n) const {
        if (::ftruncate(fd_, 0) != 0) fatal("ftruncate");
        const char* p = static_cast<const char*>(data);
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(done));
            if (w <= 0) fatal("pwrite");
            done += static_cast<std::size_t>(w);
        }
    }

    std::string content() const {
        struct stat sb;
        if (::fstat(fd_, &sb) != 0) fatal("fstat");
        std::string s(static_cast<std::size_t>(sb.st_size), '\0');
        for (std::size_t done = 0; done < s.size();) {
            const ssize_t r =
                ::pread(fd_, s.data() + done, s.size() - done, static_cast<off_t>(done));
            if (r <= 0) fatal("pread");
            done += static_cast<std::size_t>(r);
        }
        return s;
    }

private:
    [[noreturn]] static void fatal(const char* what) {
        std::perror(what);
        std::abort();
    }

    int fd_ = -1;
    std::string name_;
};
