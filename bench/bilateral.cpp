// Bilateral grid on a 6000 x 4000 16-bit plane with the HSL effect's
// full-size setting (spatial 34, range 655), self-guided and guided by a
// second plane, next to OpenCV's brute-force bilateral filters as yardsticks.
// The yardsticks take float planes and a 9 x 9 window (their cost grows with
// the window; the grid's does not), with the same spatial and range sigmas.
#include "pixora/smoothing/BilateralFilter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#ifdef ORVELLA_HAVE_XIMGPROC
#include <opencv2/ximgproc.hpp>
#endif

namespace {

const int kSpatial = 34;
const int kRange = 655;

const cv::Mat& source()
{
    static cv::Mat m;
    if (m.empty()) {
        m.create(4000, 6000, CV_16UC1);
        cv::RNG rng(5);
        rng.fill(m, cv::RNG::UNIFORM, 0, 4000);
        for (int y = 0; y < m.rows; ++y) {
            ushort* row = m.ptr<ushort>(y);
            for (int x = 0; x < m.cols; ++x)
                row[x] = static_cast<ushort>(row[x] + ((x / 500 + y / 400) % 4) * 15000);
        }
    }
    return m;
}

const cv::Mat& sourceF()
{
    static cv::Mat f;
    if (f.empty())
        source().convertTo(f, CV_32F);
    return f;
}

void BM_BilateralGrid(benchmark::State& state)
{
    const bool guided = state.range(0) != 0;
    cv::Mat plane = source().clone();
    cv::Mat guide;
    if (guided)
        cv::GaussianBlur(source(), guide, cv::Size(5, 5), 0);
    BilateralFilter f;
    for (auto _ : state) {
        state.PauseTiming();
        source().copyTo(plane);
        state.ResumeTiming();
        f.proc(guide, plane, kSpatial, kRange, nullptr);
        benchmark::DoNotOptimize(plane.data);
    }
    f.dealloc();
}
BENCHMARK(BM_BilateralGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCV_bilateralFilter_9x9(benchmark::State& state)
{
    cv::Mat out;
    cv::setNumThreads(-1);
    for (auto _ : state) {
        cv::bilateralFilter(sourceF(), out, 9, kRange, kSpatial);
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(1);
}
BENCHMARK(BM_OpenCV_bilateralFilter_9x9)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ORVELLA_HAVE_XIMGPROC
void BM_Ximgproc_jointBilateralFilter_9x9(benchmark::State& state)
{
    cv::Mat out;
    cv::setNumThreads(-1);
    for (auto _ : state) {
        cv::ximgproc::jointBilateralFilter(sourceF(), sourceF(), out, 9, kRange, kSpatial);
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(1);
}
BENCHMARK(BM_Ximgproc_jointBilateralFilter_9x9)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
