// 2x down- and up-sizing of a 6000 x 4000 16-bit plane (down: 6000 x 4000 ->
// 3000 x 2000; up: 3000 x 2000 -> 6000 x 4000) in every mode, against OpenCV's
// resize and pyramid steps in the same run, on all cores and on one. The
// "Preview" runs do the same at 1600 x 1000 <-> 800 x 500.
#include "pixora/image/resampling.h"
#include "pixora/primitives/threads.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

struct Planes {
    cv::Mat full, half, fullOut, halfOut;
    Planes(int rows, int cols)
        : full(rows, cols, CV_16UC1), half(rows / 2, cols / 2, CV_16UC1),
          fullOut(rows, cols, CV_16UC1, cv::Scalar(0)), halfOut(rows / 2, cols / 2, CV_16UC1, cv::Scalar(0))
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

bool previewSize = false;

Planes& planes()
{
    static Planes photo(4000, 6000), preview(1000, 1600);
    return previewSize ? preview : photo;
}

// Our loops on all cores (-1) or on one (1), like the OpenCV yardsticks.
void ourDown(benchmark::State& st)
{
    Planes& p = planes();
    const int mode = static_cast<int>(st.range(0));
    prim::setThreadPolicy(static_cast<int>(st.range(1)), false);
    for (auto _ : st) {
        downSize2X(p.full, p.halfOut, mode);
        benchmark::ClobberMemory();
    }
    prim::setThreadPolicy(0, false);
}

void ourUp(benchmark::State& st)
{
    Planes& p = planes();
    const int mode = static_cast<int>(st.range(0));
    prim::setThreadPolicy(static_cast<int>(st.range(1)), false);
    for (auto _ : st) {
        upSize2X(p.half, p.fullOut, mode);
        benchmark::ClobberMemory();
    }
    prim::setThreadPolicy(0, false);
}

// OpenCV yardsticks run on all cores (-1) or on one (1), then the pool goes off again.
void cvResizeDown(benchmark::State& st)
{
    Planes& p = planes();
    cv::setNumThreads(static_cast<int>(st.range(1)));
    for (auto _ : st) {
        cv::resize(p.full, p.halfOut, p.halfOut.size(), 0, 0, static_cast<int>(st.range(0)));
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(1);
}

void cvResizeUp(benchmark::State& st)
{
    Planes& p = planes();
    cv::setNumThreads(static_cast<int>(st.range(1)));
    for (auto _ : st) {
        cv::resize(p.half, p.fullOut, p.fullOut.size(), 0, 0, static_cast<int>(st.range(0)));
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(1);
}

void cvPyrDown(benchmark::State& st)
{
    Planes& p = planes();
    cv::setNumThreads(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        cv::pyrDown(p.full, p.halfOut, p.halfOut.size());
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(1);
}

void cvPyrUp(benchmark::State& st)
{
    Planes& p = planes();
    cv::setNumThreads(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        cv::pyrUp(p.half, p.fullOut, p.fullOut.size());
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(1);
}

void modes(benchmark::internal::Benchmark* b)
{
    for (int threads : {-1, 1})
        for (int mode : {257, 258, 1, 2, 4})
            b->Args({mode, threads});
}

} // namespace

BENCHMARK(ourDown)->Apply(modes)->ArgNames({"mode", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cvResizeDown)
    ->ArgsProduct({{cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC, cv::INTER_AREA}, {-1, 1}})
    ->ArgNames({"interp", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cvPyrDown)->Arg(-1)->Arg(1)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ourUp)->Apply(modes)->ArgNames({"mode", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cvResizeUp)
    ->ArgsProduct({{cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC}, {-1, 1}})
    ->ArgNames({"interp", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cvPyrUp)->Arg(-1)->Arg(1)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

// "--preview" runs every case at the preview size.
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--preview")
            previewSize = true;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
