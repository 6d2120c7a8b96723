// Interactive brush painting on a 24 MP picture (3000 x 2000 mask) and the
// whole-picture composite through the mask.
#include "pixora/image/TPImage.h"
#include "pixora/masks/TDrawMask.h"
#include "pixora/masks/blend.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

const int kW = 6000, kH = 4000;

// One soft dab, the processing pass and the cut-out of a 1600 x 1000 view at
// decimation 2 (3200 x 2000 full-resolution pixels).
void BM_SoftDabRoundTrip(benchmark::State& state)
{
    TPImage picture(kW, kH);
    cv::randu(picture.m_Y, 0, 65536);
    picture.m_Dr.setTo(32768);
    picture.m_Db.setTo(32768);
    TDrawMask mask;
    mask.setInImage(&picture, false);
    mask.setMaskBlendValue(255);
    mask.cmdDrawStart();
    mask.proc();
    const cv::Rect view(1400, 1000, 3200, 2000);
    cv::Mat roi = mask.getMaskRoi(view, 2);
    int i = 0;
    for (auto _ : state) {
        const cv::Point pos(view.x + 200 + (i * 37) % 2800, view.y + 200 + (i * 53) % 1600);
        mask.cmdDrawADot(pos, 200, 120, 40, 1.0f, false, false);
        mask.proc();
        roi = mask.getMaskRoi(view, 2);
        benchmark::DoNotOptimize(roi.data);
        ++i;
    }
    state.counters["dabs/s"] = benchmark::Counter(static_cast<double>(i), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoftDabRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cut-out alone (nothing to render): the share of the view's reduction.
void BM_MaskCutOut(benchmark::State& state)
{
    TPImage picture(kW, kH);
    picture.m_Y.setTo(30000);
    TDrawMask mask;
    mask.setInImage(&picture, false);
    const cv::Rect view(1400, 1000, 3200, 2000);
    for (auto _ : state) {
        cv::Mat roi = mask.getMaskRoi(view, 2);
        benchmark::DoNotOptimize(roi.data);
    }
}
BENCHMARK(BM_MaskCutOut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlendAlpha16U(benchmark::State& state)
{
    cv::Mat in0(kH, kW, CV_16UC1), in1(kH, kW, CV_16UC1), mask(kH, kW, CV_8UC1), out(kH, kW, CV_16UC1);
    cv::randu(in0, 0, 65536);
    cv::randu(in1, 0, 65536);
    cv::randu(mask, 0, 256);
    out.setTo(0);
    for (auto _ : state) {
        blendAlpha(in0, in1, mask, out, 0.8f, 0);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kW) * kH * 7);
}
BENCHMARK(BM_BlendAlpha16U)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlendAlpha16UNoMask(benchmark::State& state)
{
    cv::Mat in0(kH, kW, CV_16UC1), in1(kH, kW, CV_16UC1), out(kH, kW, CV_16UC1);
    cv::randu(in0, 0, 65536);
    cv::randu(in1, 0, 65536);
    out.setTo(0);
    for (auto _ : state) {
        blendAlpha(in0, in1, cv::Mat(), out, 0.8f, 0);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_BlendAlpha16UNoMask)->Unit(benchmark::kMillisecond)->UseRealTime();

// Yardstick for the maskless case: OpenCV's weighted sum of two 16-bit planes
// with constant weights, on all cores.
void BM_OpenCvAddWeighted16U(benchmark::State& state)
{
    cv::Mat in0(kH, kW, CV_16UC1), in1(kH, kW, CV_16UC1), out(kH, kW, CV_16UC1);
    cv::randu(in0, 0, 65536);
    cv::randu(in1, 0, 65536);
    cv::setNumThreads(-1);
    for (auto _ : state) {
        cv::addWeighted(in1, 0.8, in0, 0.2, 0.0, out);
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(1);
}
BENCHMARK(BM_OpenCvAddWeighted16U)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
