#pragma once
// Look-up of 16-bit samples in a table of 65536 8-bit values (cv::LUT takes
// 8-bit indices only).
#include <opencv2/core.hpp>

namespace prim {

// dst(y, x) = table[src(y, x)], the whole 16-bit sample being the index. src
// is a 16-bit one-channel plane; dst is (re)created 8-bit with src's size
// unless it already is. Throws a const char* on another source type or a
// null table.
void lutPalette16u8u(const cv::Mat& src, cv::Mat& dst, const uchar* table);

} // namespace prim
