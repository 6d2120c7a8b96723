/*
 * Exercises the aligned allocators and the page release call. Each successful allocation is
 * checked for its address, written over its full length and handed back through freeAligned.
 * Refused requests must give null, and for planes also a step of 0. The release test works on an
 * ordinary heap buffer and counts zeros instead of locating them.
 */
#include "pixora/primitives/memory.h"
#include "pixora/primitives/workmem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include <unistd.h>

TEST(MallocPlane, RowsAreAlignedAndWholePlaneIsWritable)
{
    // The step is the row's byte count rounded up to a multiple of 64: 65 samples of 1 byte need
    // 128, and 17 of 8 bytes are 136, giving 192.
    struct Case { int width, height, bpp, step; };
    const Case cases[] = {
        {1, 1, 1, 64}, {63, 3, 1, 64}, {64, 2, 1, 64}, {65, 2, 1, 128},
        {17, 5, 2, 64}, {33, 3, 2, 128}, {7, 7, 4, 64}, {17, 2, 8, 192},
    };
    for (const Case& c : cases) {
        int step = -1;
        unsigned char* p = prim::mallocPlane(c.width, c.height, c.bpp, step);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(step, c.step) << c.width << "x" << c.height << "x" << c.bpp;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        std::memset(p, 0x5a, static_cast<size_t>(step) * static_cast<size_t>(c.height));
        prim::freeAligned(p);
    }
}

TEST(MallocPlane, RefusesEmptyAndOversizedRows)
{
    struct Case { int width, height, bpp; };
    // The last two fail on size alone: (INT_MAX / 4 + 1) * 4 is one past INT_MAX, and a row of
    // INT_MAX bytes passes it once rounded up to 64.
    const Case cases[] = {{0, 5, 1}, {5, 0, 1}, {-1, 5, 2}, {5, 5, 0}, {INT_MAX / 4 + 1, 1, 4}, {INT_MAX, 1, 1}};
    for (const Case& c : cases) {
        int step = -1;
        EXPECT_EQ(prim::mallocPlane(c.width, c.height, c.bpp, step), nullptr) << c.width;
        EXPECT_EQ(step, 0);
    }
}

TEST(MallocAligned, HonoursAlignmentAndRefusesZeroOrBadAlignment)
{
    for (size_t align : {8u, 32u, 64u, 4096u}) {
        void* p = prim::mallocAligned(100, align);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        std::memset(p, 1, 100);
        prim::freeAligned(p);
    }
    EXPECT_EQ(prim::mallocAligned(0, 32), nullptr);
    // 48 is refused because it is not a power of two.
    EXPECT_EQ(prim::mallocAligned(16, 48), nullptr);
    prim::freeAligned(nullptr);
}

TEST(ReleasePages, WholePagesReadAsZerosAndTheEdgesKeepTheirBytes)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), bytes = 64 * page;
    std::vector<unsigned char> buffer(bytes + 2 * page, 0xAB);
    // A range that starts and ends inside pages: only the pages wholly
    // inside it are given back.
    unsigned char* begin = buffer.data() + page / 2;
    const std::size_t length = bytes;
    prim::releasePages(begin, length);
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        const bool inside = buffer.data() + i >= begin && buffer.data() + i < begin + length;
        if (!inside) {
            ASSERT_EQ(buffer[i], 0xAB) << i;
        }
        zeros += buffer[i] == 0 ? 1 : 0;
    }
    // A 64-page stretch holds at least 63 whole pages wherever the buffer starts, so this bound
    // leaves a page to spare.
    EXPECT_GE(zeros, bytes - 2 * page);
    EXPECT_LE(zeros, bytes);
    // Written again, the range holds what is written.
    std::fill(begin, begin + length, 0x5C);
    EXPECT_EQ(std::count(begin, begin + length, 0x5C), static_cast<long>(length));
    prim::releasePages(nullptr, 0);
}
