#include "pixora/primitives/boxfilter.h"

#include "pixora/primitives/planes.h"
#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace prim {
namespace {

// Sum types: column sums (over the kernel's rows) and window sums.
template <class T> struct Sums;
template <> struct Sums<uint8_t> { using Col = int32_t; using Win = int64_t; };
template <> struct Sums<uint16_t> { using Col = int64_t; using Win = int64_t; };
template <> struct Sums<float> { using Col = double; using Win = double; };

template <class T>
inline T meanOf(typename Sums<T>::Win sum, double area)
{
    // Double division then rint: exact round-to-even for any integer sum below 2^53.
    return static_cast<T>(std::nearbyint(static_cast<double>(sum) / area));
}

template <>
inline float meanOf<float>(double sum, double area)
{
    return static_cast<float>(sum / area);
}

template <class T>
const T* rowAt(const cv::Mat& m, int y, int x)
{
    // y and x may leave the region: the parent plane holds those pixels.
    return reinterpret_cast<const T*>(m.data + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(m.step)) + x;
}

template <class T>
struct BoxJob {
    const cv::Mat& src;
    cv::Mat& dst;
    cv::Size k;
    cv::Point a;
};

// Rows [y0, y1): column sums over the kernel's rows slide down one row at a
// time; each output row slides a window of ksize.width column sums.
template <class T>
void boxStrip(const BoxJob<T>& job, typename Sums<T>::Col* col, int y0, int y1)
{
    using Col = typename Sums<T>::Col;
    using Win = typename Sums<T>::Win;
    const int n = job.src.cols + job.k.width - 1;
    const int x0 = -job.a.x;
    const double area = static_cast<double>(job.k.width) * job.k.height;

    std::fill(col, col + n, Col(0));
    for (int r = 0; r < job.k.height; ++r) {
        const T* s = rowAt<T>(job.src, y0 - job.a.y + r, x0);
        for (int i = 0; i < n; ++i)
            col[i] += s[i];
    }
    for (int y = y0; y < y1; ++y) {
        T* d = job.dst.template ptr<T>(y);
        Win win = 0;
        for (int i = 0; i < job.k.width; ++i)
            win += col[i];
        d[0] = meanOf<T>(win, area);
        for (int x = 1; x < job.src.cols; ++x) {
            win += static_cast<Win>(col[x + job.k.width - 1]) - static_cast<Win>(col[x - 1]);
            d[x] = meanOf<T>(win, area);
        }
        if (y + 1 == y1)
            break;
        const T* leaving = rowAt<T>(job.src, y - job.a.y, x0);
        const T* entering = rowAt<T>(job.src, y - job.a.y + job.k.height, x0);
        for (int i = 0; i < n; ++i)
            col[i] += static_cast<Col>(entering[i]) - static_cast<Col>(leaving[i]);
    }
}

struct ColumnSumTag;

template <class T>
void boxTyped(const cv::Mat& src, cv::Mat& dst, cv::Size k, cv::Point a)
{
    using Col = typename Sums<T>::Col;
    const size_t n = static_cast<size_t>(src.cols + k.width - 1);
    const size_t stride = (n + 7) & ~static_cast<size_t>(7);
    // Column sums are kept per calling thread between calls.
    Col* cols = threadScratch<Col, ColumnSumTag>(stride * static_cast<size_t>(std::max(1, rowStrips(src.rows))));
    const BoxJob<T> job{src, dst, k, a};
    parallelStrips(src.rows, [&](int s, int b, int e) { boxStrip<T>(job, cols + stride * s, b, e); });
}

} // namespace

void boxMean(const cv::Mat& src, cv::Mat& dst, cv::Size ksize, cv::Point anchor)
{
    if (src.type() != CV_8UC1 && src.type() != CV_16UC1 && src.type() != CV_32FC1)
        throw "ERROR - prim::boxMean - type";
    if (ksize.width < 1 || ksize.height < 1)
        throw "ERROR - prim::boxMean - kernel size";
    if (src.empty()) {
        dst.create(src.size(), src.type());
        return;
    }
    // The window reaches `before` pixels above/left of a sample and `after` below/right.
    const cv::Point before = anchor;
    const cv::Point after(ksize.width - 1 - anchor.x, ksize.height - 1 - anchor.y);
    cv::Size whole;
    cv::Point ofs;
    src.locateROI(whole, ofs);
    if (ofs.x - before.x < 0 || ofs.y - before.y < 0
        || ofs.x + src.cols - 1 + after.x >= whole.width || ofs.y + src.rows - 1 + after.y >= whole.height)
        throw "ERROR - prim::boxMean - source region lacks the border the kernel reads";

    cv::Mat in = src;
    if (sharesMemory(src, dst)) {
        // Work from a copy of everything the window reads.
        const int top = std::max(0, before.y), left = std::max(0, before.x);
        cv::Mat reach = src;
        reach.adjustROI(top, std::max(0, after.y), left, std::max(0, after.x));
        in = reach.clone()(cv::Rect(left, top, src.cols, src.rows));
    }
    dst.create(src.size(), src.type());
    switch (src.depth()) {
    case CV_8U: boxTyped<uint8_t>(in, dst, ksize, anchor); break;
    case CV_16U: boxTyped<uint16_t>(in, dst, ksize, anchor); break;
    default: boxTyped<float>(in, dst, ksize, anchor); break;
    }
}

} // namespace prim
