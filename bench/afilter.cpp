// Adaptive-manifold filter on 6000 x 4000 float planes, self-guided, against
// OpenCV's ximgproc implementation with the same sigmas (outliers adjusted,
// as ours always does).
#include "pixora/smoothing/AFilter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#ifdef ORVELLA_HAVE_XIMGPROC
#include <opencv2/ximgproc.hpp>
#endif

#include <iostream>
#include <sstream>
#include <vector>

namespace {

// Both filters get these sigmas, but in opposite order: setup takes the range sigma first,
// amFilter the spatial one.
const float kSigmaS = 16.0f;
const float kSigmaR = 0.2f;

const std::vector<cv::Mat>& planes(int n)
{
    // One cached set per plane count, indexed by n itself, so n must stay within 0 to 3; the fixed
    // seed makes each run filter the same data.
    static std::vector<cv::Mat> p[4];
    std::vector<cv::Mat>& v = p[n];
    if (v.empty()) {
        cv::RNG rng(11);
        for (int i = 0; i < n; ++i) {
            cv::Mat m(4000, 6000, CV_32FC1);
            rng.fill(m, cv::RNG::UNIFORM, 0.0, 0.1);
            // Blocks of 300 x 200 step through 0, 0.3 and 0.6 above the noise: x = 650, y = 250, i
            // = 1 gives 4 % 3 = 1, so 0.3 is added.
            for (int y = 0; y < m.rows; ++y)
                for (int x = 0; x < m.cols; ++x)
                    m.at<float>(y, x) += ((x / 300 + y / 200 + i) % 3) * 0.3f;
            v.push_back(m);
        }
    }
    return v;
}

void BM_AFilter(benchmark::State& state)
{
    const std::vector<cv::Mat>& src = planes(static_cast<int>(state.range(0)));
    AFilter f;
    f.setup(kSigmaR, kSigmaS, 0, 1, src);
    std::vector<cv::Mat> dst;
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf()); // the timing lines
    f.proc(src, dst); // warm: the object's planes exist from now on
    for (auto _ : state) {
        f.proc(src, dst);
        benchmark::DoNotOptimize(dst[0].data);
    }
    // std::cout must get its own buffer back before sink is destroyed, or later output would go to
    // a dead one.
    std::cout.rdbuf(old);
}
BENCHMARK(BM_AFilter)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ORVELLA_HAVE_XIMGPROC
void BM_Ximgproc_amFilter(benchmark::State& state)
{
    const std::vector<cv::Mat>& src = planes(static_cast<int>(state.range(0)));
    cv::Mat img, out;
    // amFilter takes one interleaved image; merging outside the loop keeps that cost out of the
    // timing.
    cv::merge(src, img);
    cv::setNumThreads(-1);
    cv::ximgproc::amFilter(img, img, out, kSigmaS, kSigmaR, true);
    for (auto _ : state) {
        cv::ximgproc::amFilter(img, img, out, kSigmaS, kSigmaR, true);
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(1);
}
BENCHMARK(BM_Ximgproc_amFilter)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
