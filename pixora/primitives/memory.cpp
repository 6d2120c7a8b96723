/*
 * Allocates and releases aligned memory. Planes get a padded row pitch and then go through the
 * general allocator, so one release function serves both kinds.
 */
#include "pixora/primitives/memory.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace prim {

namespace {
constexpr long long kRowAlign = 64;
}

unsigned char* mallocPlane(int width, int height, int bytesPerPixel, int& step)
{
    step = 0;
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return nullptr;
    const long long rowBytes = static_cast<long long>(width) * bytesPerPixel;
    // For 100 pixels of 3 bytes, (300 + 63) / 64 * 64 gives a pitch of 320.
    const long long pitch = (rowBytes + kRowAlign - 1) / kRowAlign * kRowAlign;
    if (pitch > INT_MAX)
        return nullptr;
    void* p = mallocAligned(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height), kRowAlign);
    if (p)
        step = static_cast<int>(pitch);
    return static_cast<unsigned char*>(p);
}

void* mallocAligned(std::size_t bytes, std::size_t alignment)
{
    // A power of two shares no bit with the number one below it.
    if (bytes == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    // posix_memalign demands at least pointer alignment.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, alignment, bytes) != 0)
        return nullptr;
    return p;
}

void freeAligned(void* p)
{
    std::free(p);
}

} // namespace prim
