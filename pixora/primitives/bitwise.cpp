/*
 * XORs each byte of a plane with one constant in place, on several threads above 65536 pixels; a
 * second call with the same value restores the plane.
 */
#include "pixora/primitives/bitwise.h"

namespace prim {

bool xorC8u(cv::Mat& srcDst, uchar value)
{
    if (srcDst.type() != CV_8UC1 || srcDst.dims != 2 || srcDst.empty())
        return false;
#pragma omp parallel for schedule(static) if (static_cast<size_t>(srcDst.rows) * srcDst.cols > 65536)
    for (int y = 0; y < srcDst.rows; ++y) {
        uchar* p = srcDst.ptr<uchar>(y);
        for (int x = 0; x < srcDst.cols; ++x)
            p[x] = static_cast<uchar>(p[x] ^ value);
    }
    return true;
}

} // namespace prim
