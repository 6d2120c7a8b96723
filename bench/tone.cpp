// Tone tables and smoothing on a 6000 x 4000 picture: 16-bit table
// application, the 33^3 colour table on a three-channel plane and the 2-D
// recursive Gaussian, each beside plain OpenCV peers run with OpenCV's pool
// off, as the library runs. Table set-ups are timed too.
#include "pixora/tone/TLightAdjLUTf3.h"
#include "pixora/tone/TLut16U.h"
#include "pixora/tone/TLut3D.h"
#include "pixora/tone/gaussianiir.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

// Times table application, smoothing and table set-up on one set of pictures that is built once
// and shared by the benchmarks. The apply and copy loops write into outputs allocated beforehand,
// and tables are prepared before the loop, except in the two set-up benchmarks, which time just
// that. The plain copies show what moving the pixels alone costs. Inputs must stay unchanged, so
// the in-place Gaussian works on a clone.
struct Pictures {
    cv::Mat y16 = cv::Mat(4000, 6000, CV_16UC1);
    // Filling the outputs with zeros touches their memory now, so the first timed pass does not
    // pay for page faults.
    cv::Mat y16Out = cv::Mat(4000, 6000, CV_16UC1, cv::Scalar(0));
    cv::Mat y8 = cv::Mat(4000, 6000, CV_8UC1);
    cv::Mat y8Out = cv::Mat(4000, 6000, CV_8UC1, cv::Scalar(0));
    cv::Mat rgb16 = cv::Mat(4000, 6000, CV_16UC3);
    cv::Mat rgb16Out = cv::Mat(4000, 6000, CV_16UC3, cv::Scalar(0, 0, 0));
    cv::Mat f32 = cv::Mat(4000, 6000, CV_32FC1);
    Pictures()
    {
        // A 600 x 400 seed enlarged ten times gives smooth content. Seed and noise reach at most
        // 59999 + 3999 = 63998, so the addition never saturates.
        cv::Mat seed(400, 600, CV_16UC3), noise(rgb16.size(), CV_16UC3);
        cv::RNG rng(1);
        rng.fill(seed, cv::RNG::UNIFORM, 0, 60000);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 4000);
        cv::resize(seed, rgb16, rgb16.size(), 0, 0, cv::INTER_LINEAR);
        rgb16 += noise;
        // The grey, 8-bit and float planes all derive from this one channel, so the peers see the
        // same picture. Dividing by 257 maps 65535 to 255.
        cv::extractChannel(rgb16, y16, 1);
        y16.convertTo(y8, CV_8U, 1.0 / 257.0);
        y16.convertTo(f32, CV_32F, 1.0 / 65535.0);
    }
};

Pictures& pictures()
{
    // The seven planes take 22 bytes a pixel, about 528 MB in all, and stay allocated until the
    // program ends.
    static Pictures p;
    return p;
}

// Table of the bench: a contrast curve with a smoothed band.
TLut16U& curve()
{
    // The object is built once, but the set-up below runs on each call; callers fetch the curve
    // before their timed loop.
    static TLut16U lut(0.0f, 6.0f, 8191, 0.35f);
    lut.setupLinearThreshold(0.5f, 0.1f, 0.0f, 0.0f);
    return lut;
}

void lut1dApply(benchmark::State& st)
{
    Pictures& p = pictures();
    TLut1D& lut = curve();
    for (auto _ : st) {
        lut.apply(p.y16, p.y16Out);
        // Makes the compiler assume the output is read, so repeated identical writes cannot be
        // dropped. The other loops do the same.
        benchmark::ClobberMemory();
    }
}

void lutYApply(benchmark::State& st)
{
    Pictures& p = pictures();
    TLightAdjLUTf3 light;
    light.setupParams(0.3f, 0.2f, 0.1f, 0.1f, 0.0f, 0.0f);
    light.computeLUT16U(true);
    for (auto _ : st) {
        light.applyYLUT(p.y16, p.y16Out);
        benchmark::ClobberMemory();
    }
}

void copy16(benchmark::State& st)
{
    Pictures& p = pictures();
    for (auto _ : st) {
        // The destination already has the right size and type, so nothing is allocated: each pass
        // reads and writes 48 MB.
        p.y16.copyTo(p.y16Out);
        benchmark::ClobberMemory();
    }
}

void cvLut8(benchmark::State& st)
{
    Pictures& p = pictures();
    cv::Mat table(1, 256, CV_8UC1);
    // An inverting table, 0 to 255 and 255 to 0.
    for (int i = 0; i < 256; ++i)
        table.at<uchar>(0, i) = static_cast<uchar>(255 - i);
    for (auto _ : st) {
        cv::LUT(p.y8, table, p.y8Out);
        benchmark::ClobberMemory();
    }
}

void lut3d(benchmark::State& st)
{
    Pictures& p = pictures();
    // 33 x 33 x 33 x 3 = 107811 entries. The table object only points at this storage, which is
    // declared first and so outlives it.
    std::vector<unsigned short> storage(33 * 33 * 33 * 3);
    TLut3D lut{};
    // Each axis covers the full 16-bit range with 33 points, giving 32 cells of about 2048 levels.
    for (int c = 0; c < 3; ++c) {
        lut.m_inMin[c] = 0.0f;
        lut.m_inMax[c] = 65535.0f;
        lut.m_gridSize[c] = 33;
    }
    lut.m_cubeSize = 33;
    lut.m_table = storage.data();
    lut.initialize(33, 3, TLut3D::CHANNEL2_FASTEST);
    for (auto _ : st) {
        lut.applyLutOn16UC3Mat(p.rgb16, p.rgb16Out, TLut3D::LUT3D_LINEAR);
        benchmark::ClobberMemory();
    }
}

void copy16c3(benchmark::State& st)
{
    Pictures& p = pictures();
    for (auto _ : st) {
        p.rgb16.copyTo(p.rgb16Out);
        benchmark::ClobberMemory();
    }
}

void iir2d(benchmark::State& st)
{
    // The filter takes no separate output, and cvGaussian reads the same f32 plane, so it gets a
    // copy. Later iterations smooth the result of earlier ones.
    cv::Mat m = pictures().f32.clone();
    const float sigma = static_cast<float>(st.range(0));
    for (auto _ : st) {
        gaussianiir2d(m, sigma, 3);
        benchmark::ClobberMemory();
    }
}

void cvGaussian(benchmark::State& st)
{
    Pictures& p = pictures();
    cv::Mat out(p.f32.size(), CV_32FC1);
    const double sigma = static_cast<double>(st.range(0));
    for (auto _ : st) {
        // With a zero size OpenCV derives the kernel from sigma: for float data, 17 taps at sigma
        // 2 and 161 at sigma 20, so the cost grows with sigma.
        cv::GaussianBlur(p.f32, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
        benchmark::ClobberMemory();
    }
}

void setupThreshold(benchmark::State& st)
{
    // Same arguments as curve(), so this is the set-up cost of the table lut1dApply uses.
    TLut16U lut(0.0f, 6.0f, 8191, 0.35f);
    for (auto _ : st) {
        lut.setupLinearThreshold(0.5f, 0.1f, 0.0f, 0.0f);
        benchmark::ClobberMemory();
    }
}

void setupLight(benchmark::State& st)
{
    TLightAdjLUTf3 light;
    for (auto _ : st) {
        // Parameters come first, then the table computed from them; both steps are timed, with the
        // values lutYApply uses.
        light.setupParams(0.3f, 0.2f, 0.1f, 0.1f, 0.0f, 0.0f);
        light.computeLUT16U(true);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(lut1dApply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(lutYApply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(copy16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cvLut8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(lut3d)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(copy16c3)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same three sigmas as cvGaussian below, so the rows can be compared pair by pair.
BENCHMARK(iir2d)->Arg(2)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cvGaussian)->Arg(2)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(setupThreshold)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(setupLight)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
