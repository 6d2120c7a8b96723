/*
 * Writes a constant into 8-bit planes, either everywhere or only where a mask byte is non-zero.
 * Both functions go row by row, because the bytes between a region's rows can belong to its parent
 * plane.
 */
#include "pixora/primitives/fill.h"

#include <cstring>

namespace prim {

namespace {

bool isPlane8u(const cv::Mat& m)
{
    return m.type() == CV_8UC1 && m.dims == 2 && !m.empty();
}

} // namespace

bool set8u(cv::Mat& dst, uchar value)
{
    if (!isPlane8u(dst))
        return false;
    const size_t n = static_cast<size_t>(dst.cols);
#pragma omp parallel for schedule(static) if (static_cast<size_t>(dst.rows) * n > 65536)
    for (int y = 0; y < dst.rows; ++y)
        std::memset(dst.ptr<uchar>(y), value, n);
    return true;
}

bool set8uMasked(cv::Mat& dst, const cv::Mat& mask, uchar value)
{
    if (!isPlane8u(dst) || !isPlane8u(mask) || dst.size() != mask.size())
        return false;
#pragma omp parallel for schedule(static) if (static_cast<size_t>(dst.rows) * dst.cols > 65536)
    for (int y = 0; y < dst.rows; ++y) {
        uchar* d = dst.ptr<uchar>(y);
        const uchar* m = mask.ptr<uchar>(y);
        // Unmasked pixels are written back with their own value, so every byte of dst is stored
        // to.
        for (int x = 0; x < dst.cols; ++x)
            d[x] = m[x] ? value : d[x];
    }
    return true;
}

} // namespace prim
