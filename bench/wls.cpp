// Weighted-least-squares smoothing of a 1 MP float image by the direct sparse
// solve, next to OpenCV's fast global smoother (an approximate solver of the
// same kind of objective) as a yardstick.
#include "pixora/smoothing/TWLSFilter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#ifdef ORVELLA_HAVE_XIMGPROC
#include <opencv2/ximgproc.hpp>
#endif

namespace {

const cv::Mat& source()
{
    static cv::Mat m;
    if (m.empty()) {
        m.create(1000, 1000, CV_32FC1);
        cv::RNG rng(7);
        rng.fill(m, cv::RNG::UNIFORM, 0.0, 0.1);
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x)
                m.at<float>(y, x) += static_cast<float>((x / 100 + y / 80) % 3) * 0.3f;
    }
    return m;
}

void BM_TWLSFilter(benchmark::State& state)
{
    cv::Mat img, guide;
    TWLSFilter f;
    for (auto _ : state) {
        state.PauseTiming();
        source().copyTo(img);
        source().copyTo(guide);
        state.ResumeTiming();
        f.Proc(img.ptr<float>(), img.cols, img.rows, 1.0f, 1.2f, guide.ptr<float>(), true);
        benchmark::DoNotOptimize(img.data);
    }
}
BENCHMARK(BM_TWLSFilter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

#ifdef ORVELLA_HAVE_XIMGPROC
void BM_Ximgproc_fastGlobalSmoother(benchmark::State& state)
{
    cv::Mat guide8, out;
    source().convertTo(guide8, CV_8U, 255.0);
    cv::setNumThreads(-1);
    for (auto _ : state) {
        cv::ximgproc::fastGlobalSmootherFilter(guide8, source(), out, 100.0, 10.0);
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(1);
}
BENCHMARK(BM_Ximgproc_fastGlobalSmoother)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
