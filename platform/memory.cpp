/*
 * Blocks are private anonymous pages from mmap; a size of 0 counts as 1 in both calls, since mmap
 * refuses 0.
 */
#include "platform/memory.h"

#include <sys/mman.h>

namespace memory {

void* take(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    void* const p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void give(void* block, std::size_t bytes) {
    if (block) ::munmap(block, bytes == 0 ? 1 : bytes);
}

}  // namespace memory
