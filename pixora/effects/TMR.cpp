/*
 * Puts the fine structure of one 16-bit plane onto the smooth base of another with the bilateral
 * grid. The two scales are stored as given and turned into whole cell and bin sizes at each call;
 * until they are set, the zero defaults give the smallest sizes. One operation smooths both planes
 * along the reference's edges and adds what the reference lost, the other smooths only their
 * difference and adds that. Both work in place and throw a text on a wrong plane type.
 */
#include "pixora/effects/TMR.h"

#include "pixora/image/TProgress.h"
#include "pixora/primitives/threads.h"
#include "pixora/smoothing/BilateralFilter.h"

#include <algorithm>
#include <cstdint>

namespace {

// The grid needs cells of at least 2 pixels and bins of at least 1 level:
// smaller settings are raised to those.
struct Samplings {
    int spatial;
    int range;
};

int truncatedAtLeast(float v, int minimum)
{
    // Written as a negated comparison so that NaN also takes the minimum.
    if (!(v >= static_cast<float>(minimum)))
        return minimum;
    // The cap keeps the float within int's range before the cast.
    return static_cast<int>(std::min(v, 1e9f));
}

Samplings samplings(float spatial, float range)
{
    return {truncatedAtLeast(spatial, 2), truncatedAtLeast(range * 16384.0f, 1)};
}

void checkPlane(const cv::Mat& m, const char* error)
{
    if (m.type() != CV_16UC1 || m.dims > 2)
        throw error;
}

// out(y, x) = f(a(y, x), b(y, x), out(y, x)) saturated, over out's rows and
// columns. out may be a or b.
template <class F>
void combine(cv::Mat& out, const cv::Mat& a, const cv::Mat& b, F f)
{
    const int rows = out.rows, cols = out.cols;
    const bool threads = prim::worthThreads(static_cast<long long>(out.total()) * 6);
#pragma omp parallel for schedule(static) if (threads)
    for (int y = 0; y < rows; ++y) {
        const uint16_t* pa = a.ptr<uint16_t>(y);
        const uint16_t* pb = b.ptr<uint16_t>(y);
        uint16_t* po = out.ptr<uint16_t>(y);
        for (int x = 0; x < cols; ++x)
            po[x] = static_cast<uint16_t>(std::min(std::max(f(int(pa[x]), int(pb[x]), int(po[x])), 0), 65535));
    }
}

} // namespace

bool TMR::setup(float spatial, float range)
{
    m_spatial = spatial;
    m_range = range;
    return true;
}

bool TMR::procC1(cv::Mat& inOut, const cv::Mat& ref, TProgress* progress)
{
    checkPlane(inOut, "ERROR - TMR::procC1 - inOut must be CV_16UC1");
    checkPlane(ref, "ERROR - TMR::procC1 - ref must be CV_16UC1");
    const Samplings g = samplings(m_spatial, m_range);
    BilateralFilter filter;
    // The copy serves first as guide and is then smoothed itself, so inOut must be filtered before
    // refS is overwritten.
    cv::Mat refS = ref.clone();
    filter.proc(refS, inOut, g.spatial, g.range, nullptr);
    // A stop here or at 80 leaves inOut smoothed but without the fine structure.
    if (progress && !progress->prog(40, 100))
        return false;
    filter.proc(refS, refS, g.spatial, g.range, nullptr);
    if (progress && !progress->prog(80, 100))
        return false;
    // ref - refS + inOut: integer samples, so the single-precision sum is exact.
    combine(inOut, ref, refS, [](int r, int rs, int o) { return r - rs + o; });
    if (progress && !progress->prog(100, 100))
        return false;
    return true;
}

bool TMR::procC2(cv::Mat& inOut, const cv::Mat& ref)
{
    checkPlane(inOut, "ERROR - TMR::procC2 - inOut must be CV_16UC1");
    checkPlane(ref, "ERROR - TMR::procC2 - ref must be CV_16UC1");
    if (inOut.size != ref.size)
        throw "ERROR - TMR::procC2 - inOut.size != ref.size";
    const Samplings g = samplings(m_spatial, m_range);
    BilateralFilter filter;
    cv::Mat diff(inOut.rows, inOut.cols, CV_16UC1);
    // 32768 stands for no difference: r = 60000 over o = 10000 gives 82768, stored as 65535, so it
    // counts as +32767.
    combine(diff, ref, inOut, [](int r, int o, int) { return r - o + 32768; });
    filter.proc(diff, diff, g.spatial, g.range, nullptr);
    combine(inOut, diff, inOut, [](int d, int o, int) { return d - 32768 + o; });
    return true;
}
