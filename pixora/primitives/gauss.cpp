/*
 * Filters a plane with a symmetric 5 x 5 kernel by adding mirrored rows and then mirrored columns,
 * which takes 9 multiplications per pixel instead of 25. filterGauss5x5 checks type, margin and
 * memory sharing, prepares dst and picks float or integer sums. gauss then splits the rows into
 * strips, and gaussRows filters one strip with row sums held in scratch memory. A strip writes
 * only its own dst rows, so strips can run in any order.
 */
#include "pixora/primitives/gauss.h"

#include "pixora/primitives/planes.h"
#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace prim {
namespace {

const char* const kType = "ERROR - prim::filterGauss5x5 - 8-bit or float one-channel plane expected";
const char* const kMargin = "ERROR - prim::filterGauss5x5 - the parent lacks the 2-pixel margin";
const char* const kShared = "ERROR - prim::filterGauss5x5 - dst shares memory with src";

constexpr long long kStripPixels = 1 << 15;

struct RowTag;

template <class T>
const T* rowAt(const cv::Mat& m, int y, int x)
{
    // y and x may leave the region: the parent holds those pixels.
    return reinterpret_cast<const T*>(m.data + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(m.step)) + x;
}

// The kernel is symmetric in both directions: rows 0 + 4 and 1 + 3 are summed
// first (v0, v1; v2 is row 2), then each output mirrors columns the same way.
template <class T, class S>
void gaussRows(const cv::Mat& src, cv::Mat& dst, int y0, int y1)
{
    // The sums cover two extra columns on each side, since the first and last outputs reach that
    // far.
    const int n = src.cols + 4;
    S* v = threadScratch<S, RowTag>(3 * static_cast<size_t>(n));
    // The offset makes v0[x] match source column x, with v0[-2] the leftmost margin column; v1 and
    // v2 inherit it.
    S* v0 = v + 2;
    S* v1 = v0 + n;
    S* v2 = v1 + n;
    for (int y = y0; y < y1; ++y) {
        const T* r0 = rowAt<T>(src, y - 2, -2);
        const T* r1 = rowAt<T>(src, y - 1, -2);
        const T* r2 = rowAt<T>(src, y, -2);
        const T* r3 = rowAt<T>(src, y + 1, -2);
        const T* r4 = rowAt<T>(src, y + 2, -2);
        for (int i = 0; i < n; ++i) {
            v0[i - 2] = S(r0[i]) + S(r4[i]);
            v1[i - 2] = S(r1[i]) + S(r3[i]);
            v2[i - 2] = S(r2[i]);
        }
        T* d = dst.ptr<T>(y);
        for (int x = 0; x < src.cols; ++x) {
            const S s0 = S(2) * (v0[x - 2] + v0[x + 2]) + S(7) * (v0[x - 1] + v0[x + 1]) + S(12) * v0[x];
            const S s1 = S(7) * (v1[x - 2] + v1[x + 2]) + S(31) * (v1[x - 1] + v1[x + 1]) + S(52) * v1[x];
            const S s2 = S(12) * (v2[x - 2] + v2[x + 2]) + S(52) * (v2[x - 1] + v2[x + 1]) + S(127) * v2[x];
            const S sum = s0 + s1 + s2;
            if constexpr (std::is_same<T, float>::value)
                d[x] = sum / 571.f;
            else
                d[x] = static_cast<T>((sum + 285) / 571);
        }
    }
}

template <class T, class S>
void gauss(const cv::Mat& src, cv::Mat& dst)
{
    // Strips of at least kStripPixels pixels: smaller ones are not worth a thread.
    const int minRows = static_cast<int>(std::max<long long>(1, kStripPixels / std::max(src.cols, 1)));
    parallelRows(src.rows, [&](int b, int e) { gaussRows<T, S>(src, dst, b, e); }, minRows);
}

} // namespace

void filterGauss5x5(const cv::Mat& src, cv::Mat& dst)
{
    if (src.dims != 2 || (src.type() != CV_8UC1 && src.type() != CV_32FC1))
        throw kType;
    cv::Size whole;
    cv::Point at;
    src.locateROI(whole, at);
    // A plane that is not a region of a larger one has offset 0 and is refused.
    if (at.x < 2 || at.y < 2 || at.x + src.cols + 2 > whole.width || at.y + src.rows + 2 > whole.height)
        throw kMargin;
    if (dst.dims != 2 || dst.size() != src.size() || dst.type() != src.type()) {
        // Sharing must be tested before create, which could replace the source's own buffer when
        // dst and src are the same object.
        if (dst.data && sharesMemory(src, dst))
            throw kShared;
        dst.create(src.size(), src.type());
    }
    // Catches a dst that already fits and therefore skipped the block above.
    if (sharesMemory(src, dst))
        throw kShared;
    if (src.empty())
        return;
    if (src.type() == CV_32FC1)
        gauss<float, float>(src, dst);
    else
        gauss<uint8_t, int32_t>(src, dst);
}

} // namespace prim
