#include "pixora/primitives/morphology.h"

#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace prim {
namespace {

struct MinOp {
    template <class T>
    T operator()(T a, T b) const { return std::min(a, b); }
};
struct MaxOp {
    template <class T>
    T operator()(T a, T b) const { return std::max(a, b); }
};

template <class T>
T* rowAt(cv::Mat& m, int y)
{
    // y may be -1 or rows: the parent plane's ring rows.
    return reinterpret_cast<T*>(m.data + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(m.step));
}

// out[x] = over row[x - 1 .. x + 1]; row points at the region's first column.
template <class T, class Op>
void horizontal3(const T* row, T* out, int n, Op op)
{
    for (int x = 0; x < n; ++x)
        out[x] = op(op(row[x - 1], row[x]), row[x + 1]);
}

// Rows [y0, y1) of the region. Horizontal extrema of the original rows are kept
// in a ring of three, so a row is overwritten only once nothing reads it again;
// the rows just outside the strip come from copies taken before any strip ran.
template <class T, class Op>
void strip(cv::Mat& r, const T* above, const T* below, T* ring, size_t stride, int y0, int y1, Op op)
{
    const int n = r.cols;
    T* h[3] = {ring, ring + stride, ring + 2 * stride};
    horizontal3(above, h[0], n, op);
    horizontal3(rowAt<T>(r, y0), h[1], n, op);
    for (int y = y0; y < y1; ++y) {
        const T* next = y + 1 < y1 ? rowAt<T>(r, y + 1) : below;
        horizontal3(next, h[2], n, op);
        T* d = rowAt<T>(r, y);
        for (int x = 0; x < n; ++x)
            d[x] = op(op(h[0][x], h[1][x]), h[2][x]);
        std::rotate(h, h + 1, h + 3);
    }
}

template <class T, class Op>
void morph(cv::Mat& r, Op op)
{
    const int strips = std::max(1, rowStrips(r.rows));
    // Each saved row carries the ring's column on both sides.
    const size_t saved = static_cast<size_t>(r.cols) + 2;
    const size_t stride = (static_cast<size_t>(r.cols) + 15) & ~static_cast<size_t>(15);
    std::vector<T> edges(saved * 2 * strips);
    std::vector<T> rings(stride * 3 * strips);
    auto copyRow = [&](int y, int slot) {
        std::memcpy(&edges[saved * slot], rowAt<T>(r, y) - 1, saved * sizeof(T));
    };
    for (int s = 0; s < strips; ++s) {
        const int b = static_cast<int>(static_cast<long long>(r.rows) * s / strips);
        const int e = static_cast<int>(static_cast<long long>(r.rows) * (s + 1) / strips);
        copyRow(b - 1, 2 * s);
        copyRow(e, 2 * s + 1);
    }
    parallelStrips(r.rows, [&](int s, int b, int e) {
        strip<T>(r, &edges[saved * 2 * s] + 1, &edges[saved * (2 * s + 1)] + 1,
                 &rings[stride * 3 * s], stride, b, e, op);
    });
}

template <class Op>
void morphRegion(cv::Mat& region, Op op, const char* ringText, const char* typeText)
{
    if (region.empty())
        return;
    if (region.type() != CV_8UC1 && region.type() != CV_16UC1 && region.type() != CV_32FC1)
        throw typeText;
    cv::Size whole;
    cv::Point ofs;
    region.locateROI(whole, ofs);
    if (ofs.x < 1 || ofs.y < 1 || ofs.x + region.cols + 1 > whole.width
        || ofs.y + region.rows + 1 > whole.height)
        throw ringText;
    switch (region.depth()) {
    case CV_8U: morph<uint8_t>(region, op); break;
    case CV_16U: morph<uint16_t>(region, op); break;
    default: morph<float>(region, op); break;
    }
}

} // namespace

void erode3x3(cv::Mat& region)
{
    morphRegion(region, MinOp(), "ERROR - prim::erode3x3 - region has no surrounding ring",
                "ERROR - prim::erode3x3 - type");
}

void dilate3x3(cv::Mat& region)
{
    morphRegion(region, MaxOp(), "ERROR - prim::dilate3x3 - region has no surrounding ring",
                "ERROR - prim::dilate3x3 - type");
}

} // namespace prim
