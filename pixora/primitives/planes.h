#pragma once
// Small facts about planes that several primitives need.
#include <opencv2/core.hpp>

namespace prim {

// True when the two planes' buffers (their whole parents) share any byte.
inline bool sharesMemory(const cv::Mat& a, const cv::Mat& b)
{
    return a.datastart < b.dataend && b.datastart < a.dataend;
}

} // namespace prim
