/*
 * Runs one float operation per pixel over whole planes, using one row-loop template for two
 * sources and another for a single source. The public functions only supply a lambda; the
 * templates check the sources, make dst fit and then loop over the rows, on OpenMP threads once
 * the plane is large enough. All checks come before dst is touched, so a throw leaves it as it
 * was.
 */
#include "pixora/primitives/arith.h"

namespace prim {
namespace {

const char* const kPlanes = "ERROR - prim::arith - float planes of one size expected";

// Below this many pixels a pass runs on the caller's thread.
constexpr long long kParallelPixels = 1 << 16;

void check(const cv::Mat& a)
{
    if (a.dims != 2 || a.type() != CV_32FC1)
        throw kPlanes;
}

void prepare(const cv::Mat& a, cv::Mat& dst)
{
    // A dst that already fits keeps its buffer, which is what lets it be a source or a region of a
    // larger plane.
    if (dst.dims != 2 || dst.size() != a.size() || dst.type() != CV_32FC1)
        dst.create(a.size(), CV_32FC1);
}

template <class Op>
void binary(const cv::Mat& a, const cv::Mat& b, cv::Mat& dst, Op op)
{
    check(a);
    check(b);
    if (a.size() != b.size())
        throw kPlanes;
    prepare(a, dst);
    const int rows = a.rows, cols = a.cols;
#pragma omp parallel for schedule(static) if (static_cast<long long>(rows) * cols >= kParallelPixels)
    for (int y = 0; y < rows; ++y) {
        const float* pa = a.ptr<float>(y);
        const float* pb = b.ptr<float>(y);
        float* d = dst.ptr<float>(y);
        // Pixel x is read before it is written and no other pixel is used, so dst may be exactly
        // the same buffer as a source.
        for (int x = 0; x < cols; ++x)
            d[x] = op(pa[x], pb[x]);
    }
}

template <class Op>
void unary(const cv::Mat& a, cv::Mat& dst, Op op)
{
    check(a);
    prepare(a, dst);
    const int rows = a.rows, cols = a.cols;
#pragma omp parallel for schedule(static) if (static_cast<long long>(rows) * cols >= kParallelPixels)
    for (int y = 0; y < rows; ++y) {
        const float* pa = a.ptr<float>(y);
        float* d = dst.ptr<float>(y);
        for (int x = 0; x < cols; ++x)
            d[x] = op(pa[x]);
    }
}

} // namespace

void add32f(const cv::Mat& a, const cv::Mat& b, cv::Mat& dst)
{
    binary(a, b, dst, [](float x, float y) { return x + y; });
}

void sub32f(const cv::Mat& a, const cv::Mat& b, cv::Mat& dst)
{
    binary(a, b, dst, [](float x, float y) { return x - y; });
}

void mul32f(const cv::Mat& a, const cv::Mat& b, cv::Mat& dst)
{
    binary(a, b, dst, [](float x, float y) { return x * y; });
}

void div32f(const cv::Mat& a, const cv::Mat& b, cv::Mat& dst)
{
    // A zero divisor is not tested: IEEE division gives an infinity, or NaN for 0 / 0.
    binary(a, b, dst, [](float x, float y) { return x / y; });
}

void sqr32f(const cv::Mat& a, cv::Mat& dst)
{
    unary(a, dst, [](float x) { return x * x; });
}

void addC32f(const cv::Mat& a, float c, cv::Mat& dst)
{
    unary(a, dst, [c](float x) { return x + c; });
}

void set32f(float value, cv::Mat& dst)
{
    // dst acts as its own source, so its size comes from itself and an empty Mat throws here.
    check(dst);
    unary(dst, dst, [value](float) { return value; });
}

} // namespace prim
