// 2x down- and up-sizing of 16-bit planes in every mode beside its OpenCV peer
// (resize or a pyramid step), interleaved in one benchmark so a busy machine
// slows both alike: full size 6000 x 4000 <-> 3000 x 2000 and preview size
// 1600 x 1000 <-> 800 x 500, on all cores and on one. Read the counters:
// ours_ms and peer_ms are medians, ratio = ours / peer.
//
// On all cores each pair also runs "settled": every call starts after both
// pools went back to sleep, as a call made after other work does. Without
// settling, a call of ours right after OpenCV's shares the cores with the
// workers OpenCV's pool leaves spinning for up to about 2 ms, which never
// happens in the product, where OpenCV's pool is off.
#include "bench/interleaved.h"
#include "pixora/image/resampling.h"
#include "pixora/primitives/threads.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

struct Planes {
    cv::Mat full, half, fullOut, halfOut, fullPeer, halfPeer;
    Planes(int rows, int cols)
        : full(rows, cols, CV_16UC1), half(rows / 2, cols / 2, CV_16UC1),
          fullOut(rows, cols, CV_16UC1, cv::Scalar(0)), halfOut(rows / 2, cols / 2, CV_16UC1, cv::Scalar(0)),
          fullPeer(rows, cols, CV_16UC1, cv::Scalar(0)), halfPeer(rows / 2, cols / 2, CV_16UC1, cv::Scalar(0))
    {
        // Smooth random content, noise on top.
        cv::Mat seed(rows / 10, cols / 10, CV_16UC1), noise(full.size(), CV_16UC1);
        cv::RNG rng(1);
        rng.fill(seed, cv::RNG::UNIFORM, 0, 60000);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 4000);
        cv::resize(seed, full, full.size(), 0, 0, cv::INTER_LINEAR);
        full += noise;
        cv::resize(full, half, half.size(), 0, 0, cv::INTER_AREA);
    }
};

Planes& planes(bool preview)
{
    static Planes photo(4000, 6000), small(1000, 1600);
    return preview ? small : photo;
}

const int kPyrPeer = -1;

// A mode of ours and its peer: an interpolation of cv::resize or the pyramid step.
struct Case {
    const char* name;
    bool up;
    int mode;
    int peer;
};

const Case kCases[] = {
    {"halve_nearest", false, 1, cv::INTER_NEAREST},  {"halve_linear", false, 2, cv::INTER_LINEAR},
    {"halve_cubic", false, 4, cv::INTER_CUBIC},      {"halve_pyramid", false, 257, kPyrPeer},
    {"halve_own_vs_area", false, 258, cv::INTER_AREA}, {"double_nearest", true, 1, cv::INTER_NEAREST},
    {"double_linear", true, 2, cv::INTER_LINEAR},    {"double_cubic", true, 4, cv::INTER_CUBIC},
    {"double_pyramid", true, 257, kPyrPeer},         {"double_own_vs_linear", true, 258, cv::INTER_LINEAR},
};

void peerCall(const Case& c, Planes& p)
{
    const cv::Mat& in = c.up ? p.half : p.full;
    cv::Mat& out = c.up ? p.fullPeer : p.halfPeer;
    if (c.peer != kPyrPeer)
        cv::resize(in, out, out.size(), 0, 0, c.peer);
    else if (c.up)
        cv::pyrUp(in, out, out.size());
    else
        cv::pyrDown(in, out, out.size());
}

// threads -1: all cores, 1: one core, for our OpenMP team and OpenCV's pool
// alike.
// Untimed busy wait before each call of a settled pair: longer than OpenCV's
// workers keep spinning.
constexpr double kSettleMicros = 3000.0;

void pair(benchmark::State& st, const Case& c, bool preview, int threads, bool settled)
{
    Planes& p = planes(preview);
    prim::setThreadPolicy(threads > 0 ? threads : 0, false);
    cv::setNumThreads(threads);
    auto ours = [&] {
        if (c.up)
            upSize2X(p.half, p.fullOut, c.mode);
        else
            downSize2X(p.full, p.halfOut, c.mode);
    };
    bench::interleaved(st, ours, [&] { peerCall(c, p); }, settled ? kSettleMicros : 0.0);
    prim::setThreadPolicy(0, false);
}

} // namespace

int main(int argc, char** argv)
{
    for (bool preview : {false, true})
        for (int threads : {-1, 1})
            for (bool settled : {false, true}) {
                if (settled && threads > 0)
                    continue;
                for (const Case& c : kCases) {
                    const std::string name = std::string(c.name) + (preview ? "/preview" : "/full")
                                             + (threads > 0 ? "/one_core" : "/all_cores")
                                             + (settled ? "_settled" : "");
                    auto run = [&c, preview, threads, settled](benchmark::State& st) {
                        pair(st, c, preview, threads, settled);
                    };
                    auto* b = benchmark::RegisterBenchmark(name.c_str(), run);
                    b->Unit(benchmark::kMillisecond)->UseManualTime();
                    // Settled pairs spend most of their wall time waiting: a fixed count.
                    if (settled)
                        b->Iterations(preview ? 300 : 150);
                    else
                        b->MinTime(preview ? 0.3 : 1.0);
                }
            }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
