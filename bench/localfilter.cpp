// Local tone filter on a 6000 x 4000 16-bit luminance with 8 tone levels:
// the three variants, first call (fresh object) and repeated call, and one
// luminance-transfer pass. Peer: the seven band pyramids alone with
// cv::pyrDown / pyrUp / addWeighted on the caller's thread, the scheme's
// floor. Each call's timing lines are muted.
#include "pixora/tone/LocalFilter.h"
#include "pixora/tone/LumTransfer.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <iostream>
#include <sstream>
#include <vector>

namespace {

// The picture is built on the first call and then shared by every benchmark here, so the cost
// falls once; the fixed RNG seed makes each run measure the same pixels.
cv::Mat& luminance()
{
    static cv::Mat y = [] {
        // A 600 x 400 random field enlarged tenfold gives smooth large shapes, and the full-size
        // noise adds fine detail. The upper bounds are exclusive, so the largest sum is 59999 +
        // 3999 = 63998 and the 16-bit addition does not saturate.
        cv::Mat seed(400, 600, CV_16UC1), noise(4000, 6000, CV_16UC1), big;
        cv::RNG rng(1);
        rng.fill(seed, cv::RNG::UNIFORM, 0, 60000);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 4000);
        cv::resize(seed, big, noise.size(), 0, 0, cv::INTER_LINEAR);
        return cv::Mat(big + noise);
    }();
    return y;
}

// Swaps the buffer of std::cout for the lifetime of the object. sink must stay declared before
// old, whose initialiser uses it; the destructor puts the old buffer back before sink is
// destroyed.
struct Mute {
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~Mute() { std::cout.rdbuf(old); }
};

using Proc = bool (LocalFilter::*)(const cv::Mat&, cv::Mat&, TProgress*);

// Shared by repeated and firstCall, so both measure the same settings.
void setUp(LocalFilter& f)
{
    f.setup(0.3f, 8, 8);
    f.setupLUT(8);
}

// The call before the loop is untimed: it lets the filter and out do their first-use work, so the
// loop measures a call on a used object.
void repeated(benchmark::State& st, Proc proc)
{
    const cv::Mat& in = luminance();
    cv::Mat out;
    LocalFilter f(8, 8);
    setUp(f);
    Mute mute;
    (f.*proc)(in, out, nullptr);
    for (auto _ : st) {
        (f.*proc)(in, out, nullptr);
        benchmark::ClobberMemory();
    }
}

// Filter, set-up and output are made inside the loop, so their construction, allocation and
// destruction count in the time.
void firstCall(benchmark::State& st, Proc proc)
{
    // Fetched before the loop, which keeps the building of the picture out of the figure.
    const cv::Mat& in = luminance();
    Mute mute;
    for (auto _ : st) {
        LocalFilter f(8, 8);
        setUp(f);
        cv::Mat out;
        (f.*proc)(in, out, nullptr);
        benchmark::ClobberMemory();
    }
}

void proc3Repeated(benchmark::State& st) { repeated(st, &LocalFilter::proc3); }
void proc4Repeated(benchmark::State& st) { repeated(st, &LocalFilter::proc4); }
void proc5Repeated(benchmark::State& st) { repeated(st, &LocalFilter::proc5); }
void proc3First(benchmark::State& st) { firstCall(st, &LocalFilter::proc3); }
void proc4First(benchmark::State& st) { firstCall(st, &LocalFilter::proc4); }
void proc5First(benchmark::State& st) { firstCall(st, &LocalFilter::proc5); }

void lumTransferPass(benchmark::State& st)
{
    const cv::Mat& in = luminance();
    // The reversed picture serves as reference: a sample of 60000 becomes 5535. The result stays
    // within 16 bits without clamping.
    cv::Mat ref = 65535 - in, out;
    LumTransfer t;
    t.setup(ref, 1);
    Mute mute;
    t.proc(in, out);
    for (auto _ : st) {
        t.proc(in, out);
        benchmark::ClobberMemory();
    }
}

// Seven band pyramids of eight levels, buffers kept between iterations.
void cvBandPyramids(benchmark::State& st)
{
    const cv::Mat& in = luminance();
    const int depth = 8;
    // Seven halvings lead from 6000 x 4000 to 47 x 32.
    std::vector<cv::Mat> p(depth), up(depth);
    in.copyTo(p[0]);
    for (auto _ : st) {
        for (int b = 0; b < 7; ++b) {
            for (int k = 1; k < depth; ++k) {
                cv::pyrDown(p[k - 1], p[k]);
                // The explicit size matters at odd levels: 375 columns reduce to 188, and doubling
                // would give 376, which the subtraction below could not match.
                cv::pyrUp(p[k], up[k - 1], p[k - 1].size());
                // The offset keeps negative differences in an unsigned sample: 30000 - 31000 is
                // stored as 31768.
                cv::addWeighted(p[k - 1], 1.0, up[k - 1], -1.0, 32768.0, up[k - 1]);
            }
        }
        benchmark::ClobberMemory();
    }
}

// One level step each way at full size: the integer steps beside the library's.
void stepSpd(benchmark::State& st)
{
    cv::Mat in = luminance().clone(), half;
    LocalFilter f(8, 8);
    for (auto _ : st) {
        f.spd(in, half);
        benchmark::ClobberMemory();
    }
}

void stepSpu(benchmark::State& st)
{
    cv::Mat in = luminance().clone(), half, back;
    LocalFilter f(8, 8);
    f.spd(in, half);
    // An untimed first step gives back its buffer before the loop.
    f.spu(half, back, in.size());
    for (auto _ : st) {
        f.spu(half, back, in.size());
        benchmark::ClobberMemory();
    }
}

void stepCvDown(benchmark::State& st)
{
    cv::Mat half;
    for (auto _ : st) {
        cv::pyrDown(luminance(), half);
        benchmark::ClobberMemory();
    }
}

void stepCvUp(benchmark::State& st)
{
    cv::Mat half, back;
    cv::pyrDown(luminance(), half);
    cv::pyrUp(half, back, luminance().size());
    for (auto _ : st) {
        cv::pyrUp(half, back, luminance().size());
        benchmark::ClobberMemory();
    }
}

} // namespace

// Each integer step is registered next to its OpenCV peer, so the report lists them in pairs. Real
// time is used because CPU time by default covers the main thread alone.
BENCHMARK(stepSpd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stepCvDown)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stepSpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stepCvUp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cvBandPyramids)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(proc3Repeated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(proc4Repeated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(proc5Repeated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(proc3First)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(proc4First)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(proc5First)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(lumTransferPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
