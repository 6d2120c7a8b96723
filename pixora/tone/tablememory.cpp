/*
 * Turns a null result of the aligned allocator into std::bad_alloc, so callers need no check.
 */
#include "pixora/tone/tablememory.h"

#include "pixora/primitives/memory.h"

#include <new>

void* allocTable(std::size_t bytes)
{
    void* p = prim::mallocAligned(bytes);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void freeTable(void* p)
{
    prim::freeAligned(p);
}
