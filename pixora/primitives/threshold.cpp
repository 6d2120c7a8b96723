/*
 * Clamps an 8-bit plane from below, fetching each row's pointer separately because rows may be
 * padded; with threshold 50, 20 becomes 50.
 */
#include "pixora/primitives/threshold.h"

namespace prim {

void thresholdLT8u(cv::Mat& srcDst, uchar threshold)
{
    if (srcDst.dims != 2 || srcDst.type() != CV_8UC1)
        throw "ERROR - prim::thresholdLT8u - 8-bit one-channel plane expected";
    for (int y = 0; y < srcDst.rows; ++y) {
        uchar* p = srcDst.ptr<uchar>(y);
        for (int x = 0; x < srcDst.cols; ++x)
            p[x] = p[x] < threshold ? threshold : p[x];
    }
}

} // namespace prim
