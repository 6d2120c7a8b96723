// Guided filter: TGFilter set-up plus apply against OpenCV's ximgproc guided
// filter with the same radius and eps, on float planes of 12 and 24 MP.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

#include "pixora/smoothing/TGFilter.h"

#ifdef ORVELLA_HAVE_XIMGPROC
#include <opencv2/ximgproc.hpp>
#endif

namespace {

constexpr float kEps = 1e-3f;

// Values stay within 0.15 to 0.85: 0.5, plus or minus 0.3 from the waves and 0.05 from the noise.
// The seed shifts the wave and starts the generator, so the same seed and size give the same
// pixels.
cv::Mat plane(int rows, int cols, unsigned seed)
{
    // A smooth picture with noise, so the filter sees edges and flat parts.
    cv::Mat m(rows, cols, CV_32FC1);
    cv::RNG rng(seed);
    for (int y = 0; y < rows; ++y) {
        float* p = m.ptr<float>(y);
        for (int x = 0; x < cols; ++x)
            p[x] = 0.5f + 0.3f * std::sin(0.01f * x + 0.3f * seed) * std::cos(0.013f * y) +
                   0.05f * static_cast<float>(rng.uniform(-1.0, 1.0));
    }
    return m;
}

struct Planes {
    std::vector<cv::Mat> guide;
    cv::Mat input;
};

// Holds one size at a time. A call with another size replaces the pictures behind the reference
// handed out earlier, so a benchmark must ask once and finish before the next asks. The order here
// is width, height, while plane() takes rows first.
const Planes& planes(int cols, int rows)
{
    static Planes cache;
    // Comparing the input alone is enough, since the guides are rebuilt together with it.
    if (cache.input.cols != cols || cache.input.rows != rows) {
        cache.guide = {plane(rows, cols, 1), plane(rows, cols, 2), plane(rows, cols, 3)};
        cache.input = plane(rows, cols, 4);
    }
    return cache;
}

void sizes(benchmark::internal::Benchmark* b)
{
    // Width comes first, then height, matching range(0) and range(1) in the benchmarks. Wall time
    // is reported because CPU time of the main thread would leave out work done on other threads.
    b->Args({4000, 3000})->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_TGFilter_OnePlane(benchmark::State& state, int r)
{
    const Planes& p = planes(int(state.range(0)), int(state.range(1)));
    TGFilter f;
    cv::Mat out(p.input.size(), CV_32FC1);
    // A one-element list holding a Mat header; the pixels are shared with the cache, not copied.
    const std::vector<cv::Mat> guide = {p.guide[0]};
    auto run = [&] {
        // Radius 1 goes through the fixed-radius set-up, which takes no radius argument.
        if (r == 1)
            f.setupFixedR(guide, p.input, kEps);
        else
            f.setup(guide, p.input, r, kEps);
        f.proc(guide, out);
    };
    run();  // first call: the object's planes and work memory come into being
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_TGFilter_ThreePlanes(benchmark::State& state, int r)
{
    const Planes& p = planes(int(state.range(0)), int(state.range(1)));
    TGFilter f;
    cv::Mat out(p.input.size(), CV_32FC1);
    auto run = [&] {
        if (r == 1)
            f.setupFixedR(p.guide, p.input, kEps);
        else
            f.setup(p.guide, p.input, r, kEps);
        // Same set-up calls as the one-plane case, but applied through gFc3_apply instead of proc.
        f.gFc3_apply(p.guide, out);
    };
    run();
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(out.data);
    }
}

BENCHMARK_CAPTURE(BM_TGFilter_OnePlane, r8, 8)->Apply(sizes);
BENCHMARK_CAPTURE(BM_TGFilter_ThreePlanes, r8, 8)->Apply(sizes);
BENCHMARK_CAPTURE(BM_TGFilter_OnePlane, r1_fixed, 1)->Apply(sizes);
BENCHMARK_CAPTURE(BM_TGFilter_ThreePlanes, r1_fixed, 1)->Apply(sizes);

#ifdef ORVELLA_HAVE_XIMGPROC
void BM_Ximgproc(benchmark::State& state, int r, int guidePlanes)
{
    const Planes& p = planes(int(state.range(0)), int(state.range(1)));
    cv::Mat guide, out;
    // OpenCV takes the guide as a single Mat, so the three planes are interleaved here, outside
    // the timed loop.
    if (guidePlanes == 3)
        cv::merge(p.guide, guide);
    else
        guide = p.guide[0];
    // A negative count resets OpenCV to its default number of threads; the 1 set after the loop
    // applies to whatever runs next.
    cv::setNumThreads(-1);
    cv::ximgproc::guidedFilter(guide, p.input, out, r, kEps);
    for (auto _ : state) {
        cv::ximgproc::guidedFilter(guide, p.input, out, r, kEps);
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(1);
}

BENCHMARK_CAPTURE(BM_Ximgproc, one_plane_r8, 8, 1)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Ximgproc, three_planes_r8, 8, 3)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Ximgproc, one_plane_r1, 1, 1)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Ximgproc, three_planes_r1, 1, 3)->Apply(sizes);
#endif

} // namespace

BENCHMARK_MAIN();
