#pragma once
// Small facts about planes that several primitives need.
#include <opencv2/core.hpp>

#include <cstring>

namespace prim {

// True when the two planes' buffers (their whole parents) share any byte.
inline bool sharesMemory(const cv::Mat& a, const cv::Mat& b)
{
    return a.datastart < b.dataend && b.datastart < a.dataend;
}

// Writes `count` copies of the esz-byte pixel at `pixel` from dst on.
inline void fillPixels(uchar* dst, const uchar* pixel, int count, size_t esz)
{
    for (int i = 0; i < count; ++i)
        std::memcpy(dst + i * esz, pixel, esz);
}

} // namespace prim
