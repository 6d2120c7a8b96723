/*
 * Builds each output row from one source row whose index is clamped to the source, then repeats
 * that row's edge pixels to the left and right. If the source already sits inside dst at the right
 * offset, only the bands are written.
 */
#include "pixora/primitives/border.h"

#include "pixora/primitives/planes.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cstring>

namespace prim {
namespace {

bool isInnerRegionOf(const cv::Mat& src, const cv::Mat& dst, int top, int left)
{
    return src.step == dst.step && src.data == dst.data + top * dst.step + left * dst.elemSize();
}

} // namespace

void copyReplicateBorder(const cv::Mat& src, cv::Mat& dst, int top, int bottom, int left, int right)
{
    if (top < 0 || bottom < 0 || left < 0 || right < 0)
        throw "ERROR - prim::copyReplicateBorder - negative border";
    if (src.empty() || src.dims != 2)
        throw "ERROR - prim::copyReplicateBorder - empty source";

    const cv::Size outSize(src.cols + left + right, src.rows + top + bottom);
    const bool inPlace = dst.size() == outSize && dst.type() == src.type()
                         && isInnerRegionOf(src, dst, top, left);
    cv::Mat in = src;
    if (!inPlace) {
        // Any other overlap would overwrite source pixels still to be read, so the source is
        // cloned before dst is created.
        if (sharesMemory(src, dst))
            in = src.clone();
        dst.create(outSize, src.type());
    }

    const size_t esz = in.elemSize();
    const size_t rowBytes = esz * static_cast<size_t>(in.cols);
    parallelRows(dst.rows, [&](int b, int e) {
        for (int y = b; y < e; ++y) {
            // With top = 2 and 5 source rows, y = 0 to 2 read row 0 and y = 8 reads row 4.
            const int sy = std::clamp(y - top, 0, in.rows - 1);
            const uchar* s = in.ptr(sy);
            uchar* d = dst.ptr(y);
            const bool innerRow = y >= top && y < top + in.rows;
            if (!(inPlace && innerRow))
                std::memcpy(d + left * esz, s, rowBytes);
            fillPixels(d, s, left, esz);
            fillPixels(d + (left + in.cols) * esz, s + (in.cols - 1) * esz, right, esz);
        }
    }, 64);
}

} // namespace prim
