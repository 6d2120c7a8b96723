/*
 * Serves reusable 64-byte aligned work memory from blocks kept per thread and slot, and passes
 * page hints to the kernel on Linux. A lease takes the kept block and marks it busy, or gets
 * private memory when the block is taken or the request is too large. Work planes are cut from one
 * such lease, whose end frees the block for the next call.
 */
#include "pixora/primitives/workmem.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace prim {

namespace {

// Blocks above this are not kept: a rare huge call should not pin its memory.
constexpr std::size_t kKeepMax = std::size_t(512) << 20;
constexpr std::size_t kAlign = 64;

void* allocAligned(std::size_t bytes)
{
    // aligned_alloc needs a size that is a multiple of the alignment, so 100 bytes become 128; a
    // zero request still gets 64.
    const std::size_t n = (bytes + kAlign - 1) / kAlign * kAlign;
    void* p = std::aligned_alloc(kAlign, n == 0 ? kAlign : n);
    if (!p)
        throw std::bad_alloc();
    adviseHugePages(p, n);
    return p;
}

struct KeptBlock {
    void* data = nullptr;
    std::size_t size = 0;
    bool busy = false;
    ~KeptBlock() { std::free(data); }
};

thread_local KeptBlock t_blocks[2];

} // namespace

ScratchLease::ScratchLease(std::size_t bytes, ScratchSlot slot) : m_data(nullptr), m_slot(-1)
{
    KeptBlock& b = t_blocks[slot];
    if (b.busy || bytes > kKeepMax) {
        m_data = allocAligned(bytes);
        return;
    }
    if (b.size < bytes) {
        // Nothing is copied over, as a lease promises no content. Pointer and size are cleared
        // first, so a throwing allocation leaves an empty, consistent block.
        std::free(b.data);
        b.data = nullptr;
        b.size = 0;
        b.data = allocAligned(bytes);
        b.size = bytes;
    }
    b.busy = true;
    m_slot = slot;
    m_data = b.data;
}

ScratchLease::~ScratchLease()
{
    // Slot -1 marks private memory. The blocks are thread_local, so a lease must end on the thread
    // that began it.
    if (m_slot >= 0)
        t_blocks[m_slot].busy = false;
    else
        std::free(m_data);
}

std::size_t ScratchPlanes::bytesOf(const PlaneShape& s)
{
    const std::size_t n = std::size_t(std::max(s.rows, 0)) * std::size_t(std::max(s.cols, 0)) *
                          CV_ELEM_SIZE(s.type);
    return (n + kAlign - 1) / kAlign * kAlign;
}

std::size_t ScratchPlanes::total(std::initializer_list<PlaneShape> shapes)
{
    std::size_t n = 0;
    for (const PlaneShape& s : shapes)
        n += bytesOf(s);
    return n;
}

ScratchPlanes::ScratchPlanes(std::initializer_list<PlaneShape> shapes) : m_lease(total(shapes), kPlaneScratch)
{
    auto* p = static_cast<unsigned char*>(m_lease.data());
    for (const PlaneShape& s : shapes) {
        m_planes.emplace_back(s.rows, s.cols, s.type, p);
        p += bytesOf(s);
    }
}

void adviseHugePages(void* p, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    // Start rounds up and end rounds down, so the hint covers only whole 2 MiB units inside the
    // buffer.
    const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const std::uintptr_t e = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(huge - 1);
    if (e > b)
        madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void releasePages(void* p, std::size_t bytes)
{
#if defined(__linux__)
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    const std::uintptr_t e = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(page - 1);
    if (e > b)
        madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
#else
    (void)p;
    (void)bytes;
#endif
}

void createPlane(cv::Mat& m, int rows, int cols, int type)
{
    // create keeps the old buffer when size and type already match; a changed start address shows
    // a new one.
    const uchar* before = m.datastart;
    m.create(rows, cols, type);
    if (m.datastart != before && m.data)
        adviseHugePages(const_cast<uchar*>(m.datastart), static_cast<std::size_t>(m.dataend - m.datastart));
}

} // namespace prim
