// Large blocks of memory straight from the system, every page of them made at once. Touched
// page by page, a block costs the system a fault for every page, which costs more than making
// them all in one call; the blocks here are filled to their end anyway.
#pragma once

#include <cstddef>
#include <memory>

namespace memory {

// A zero-filled block of bytes (at least 1), or nullptr when the system has none to give.
void* take(std::size_t bytes);
// Gives back a block that take gave, with the same size.
void give(void* block, std::size_t bytes);

// For a unique_ptr that owns such a block.
struct release {
    std::size_t bytes = 0;
    void operator()(void* block) const { give(block, bytes); }
};
template <class T>
using block = std::unique_ptr<T[], release>;

// A block for count objects of T, zero-filled; empty when there is not the memory.
template <class T>
block<T> take_for(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    return block<T>(static_cast<T*>(take(bytes)), release{bytes});
}

}  // namespace memory
