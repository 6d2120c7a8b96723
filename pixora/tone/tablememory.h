#pragma once
// Table storage of the tone classes: aligned, and never null.
#include <cstddef>

// `bytes` bytes on a 64-byte boundary; throws std::bad_alloc when the memory
// cannot be had. Released with freeTable (null is ignored).
void* allocTable(std::size_t bytes);
void freeTable(void* p);
