#include "pixora/tone/tablememory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

TEST(TableMemory, AlignedAndNeverNull)
{
    void* p = allocTable(65536 * 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    static_cast<unsigned char*>(p)[65536 * 2 - 1] = 1;
    freeTable(p);
    freeTable(nullptr);
    // A null from the allocator (it gives one for 0 bytes) becomes an
    // exception, never a null table. (A huge request is not tried: the
    // sanitizer build would stop on it.)
    EXPECT_THROW(allocTable(0), std::bad_alloc);
}
