// Domain-transform filter on 6000 x 4000 float images against OpenCV's
// ximgproc implementation with the same sigmas.
#include "pixora/smoothing/DTFilter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#ifdef ORVELLA_HAVE_XIMGPROC
#include <opencv2/ximgproc.hpp>
#endif

namespace {

// Both sides read these two sigmas, so the two filters smooth with the same settings.
const float kSigmaS = 10.0f;
const float kSigmaR = 0.1f;

const cv::Mat& image(int channels)
{
    // One slot per channel count, indexed directly, so channels must lie in 1 to 3. The first call
    // fills a slot and later calls return the same image.
    static cv::Mat img[4];
    cv::Mat& m = img[channels];
    if (m.empty()) {
        m.create(4000, 6000, CV_32FC(channels));
        cv::RNG rng(7);
        cv::Mat noise(m.size(), m.type());
        rng.fill(noise, cv::RNG::UNIFORM, 0.0, 0.1);
        // A checkerboard of 0.3 and 0.7 in cells 300 pixels wide and 200 high. x counts
        // interleaved floats, so x / channels is the pixel column: with 3 channels, x = 900 at y =
        // 0 is column 300, cell 1, odd, hence 0.7.
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols * channels; ++x)
                m.ptr<float>(y)[x] = ((x / channels / 300 + y / 200) % 2 ? 0.7f : 0.3f);
        m += noise;
    }
    return m;
}

void ours(benchmark::State& state, int mode)
{
    const cv::Mat& in = image(static_cast<int>(state.range(0)));
    DTFilter f{};
    f.setup(kSigmaS, kSigmaR, 3, DTFilter::METRIC_L1);
    cv::Mat out;
    f.proc(in, out, mode); // warm: buffers of this size exist from now on
    for (auto _ : state) {
        f.proc(in, out, mode);
        benchmark::DoNotOptimize(out.data);
    }
}

// Mode 0 stands beside DTF_RF and mode 1 beside DTF_NC; the numbers belong to DTFilter and differ
// from ximgproc's enumerators.
void BM_DTFilter_RF(benchmark::State& state) { ours(state, 0); }
void BM_DTFilter_NC(benchmark::State& state) { ours(state, 1); }
BENCHMARK(BM_DTFilter_RF)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DTFilter_NC)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ORVELLA_HAVE_XIMGPROC
void theirs(benchmark::State& state, int mode)
{
    const cv::Mat& in = image(static_cast<int>(state.range(0)));
    cv::Mat out;
    // A negative count restores OpenCV's default thread number. The call at the end leaves OpenCV
    // on one thread for whatever runs next.
    cv::setNumThreads(-1);
    // Untimed first call, matching the warm-up in ours, so out is already allocated when timing
    // starts.
    cv::ximgproc::dtFilter(in, in, out, kSigmaS, kSigmaR, mode, 3);
    for (auto _ : state) {
        cv::ximgproc::dtFilter(in, in, out, kSigmaS, kSigmaR, mode, 3);
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(1);
}

void BM_Ximgproc_DTF_RF(benchmark::State& state) { theirs(state, cv::ximgproc::DTF_RF); }
void BM_Ximgproc_DTF_NC(benchmark::State& state) { theirs(state, cv::ximgproc::DTF_NC); }
BENCHMARK(BM_Ximgproc_DTF_RF)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ximgproc_DTF_NC)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
