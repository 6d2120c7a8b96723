#pragma once
// Look-up of 16-bit samples in tables of 65536 values (cv::LUT takes 8-bit
// indices only).
#include <opencv2/core.hpp>

#include <cstdint>

namespace prim {

// dst(y, x) = table[src(y, x)], the whole 16-bit sample being the index. src
// is a 16-bit one-channel plane; dst is (re)created 8-bit with src's size
// unless it already is. Throws a const char* on another source type or a
// null table.
void lutPalette16u8u(const cv::Mat& src, cv::Mat& dst, const uchar* table);

// As lutPalette16u8u into a 16-bit plane: dst(y, x) = table[src(y, x)]. dst
// may be src itself (in place).
void lutPalette16u(const cv::Mat& src, cv::Mat& dst, const uint16_t* table);

} // namespace prim
