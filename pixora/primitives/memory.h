#pragma once
// Aligned storage for planes and flat arrays. Both hand back null when the
// memory cannot be had; callers decide whether that is an error.
#include <cstddef>

namespace prim {

// Rows start on 64-byte boundaries: the returned step is the row pitch in bytes,
// rounded up from width * bytesPerPixel. Non-positive arguments, or a pitch that
// does not fit an int, give null and step 0. The memory is not cleared.
unsigned char* mallocPlane(int width, int height, int bytesPerPixel, int& step);

// `bytes` bytes starting on an `alignment` boundary (a power of two); null for
// 0 bytes. The memory is not cleared.
void* mallocAligned(std::size_t bytes, std::size_t alignment = 64);

// Releases memory of mallocPlane or mallocAligned; null is ignored.
void freeAligned(void* p);

} // namespace prim
