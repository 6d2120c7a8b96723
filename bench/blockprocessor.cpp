// The tiling of BlockProcessor alone (blocks copied in, cross-faded back out,
// no processing) over a 24 MP 16-bit plane in 1032 x 1032 blocks (maximum
// 1024, overlap 32), against plain whole-plane copies.
#include "pixora/smoothing/BlockProcessor.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <vector>

namespace {

const cv::Mat& source()
{
    static cv::Mat m;
    if (m.empty()) {
        m.create(4000, 6000, CV_16UC1);
        cv::randu(m, 0, 65535);
    }
    return m;
}

void BM_BlockProcessorWalk(benchmark::State& state)
{
    const int overlap = static_cast<int>(state.range(0));
    cv::Mat out(source().size(), CV_16UC1, cv::Scalar(0));
    BlockProcessor bp;
    int rect[4];
    std::vector<cv::Mat> blocks;
    int count = 0;
    for (auto _ : state) {
        bp.initialize({source()}, {out}, 1024, 1024, true, overlap, 0, EDGE_TAPER_LINEAR);
        count = 0;
        while (bp.getBlockImage(rect, blocks)) {
            bp.writeBackBlock();
            ++count;
        }
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["blocks"] = count;
    state.counters["blockW"] = bp.m_blockW;
}
BENCHMARK(BM_BlockProcessorWalk)->Arg(32)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MatCopyTo(benchmark::State& state)
{
    cv::Mat out(source().size(), CV_16UC1, cv::Scalar(0));
    for (auto _ : state) {
        source().copyTo(out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_MatCopyTo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
