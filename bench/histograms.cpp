/*
 * Times the colour and histogram primitives and the mask classes built on histograms, on synthetic
 * 16-bit pictures of one fixed size. Each benchmark builds its pictures and tables before the
 * loop, so only the call under test is timed. Signed interleaved pictures feed the primitives,
 * while lists of unsigned planes feed the mask classes. Colour transfer needs the longest
 * preparation: two histograms are computed, the transfer is updated from them, and only then are
 * pixels processed. Throughput, where reported, counts pixels rather than channel samples.
 */
#include "pixora/masks/ColorTransfer.h"
#include "pixora/masks/MHist.h"
#include "pixora/masks/Normalization.h"
#include "pixora/primitives/colortwist.h"
#include "pixora/primitives/histogram.h"
#include "pixora/primitives/lutlinear.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <vector>

namespace {

// A half-resolution 12-megapixel picture.
const cv::Size kSize(2048, 1536);

// The three planes are successive draws from one generator, so they differ from each other but
// repeat for the same seed. Values outside the 16-bit range are saturated by the fill.
std::vector<cv::Mat> planes16u(int seed)
{
    cv::RNG rng(static_cast<uint64_t>(seed));
    std::vector<cv::Mat> planes(3);
    for (cv::Mat& p : planes) {
        p.create(kSize, CV_16UC1);
        rng.fill(p, cv::RNG::NORMAL, 32768, 9000);
    }
    return planes;
}

cv::Mat image16s()
{
    cv::Mat m(kSize, CV_16SC3);
    // The upper bound is exclusive. randu draws from OpenCV's default generator, so the pixels
    // depend on what was drawn before.
    cv::randu(m, cv::Scalar::all(-15000), cv::Scalar::all(15000));
    return m;
}

void BM_ColorTwist16s(benchmark::State& state)
{
    const cv::Mat src = image16s();
    cv::Mat dst;
    for (auto _ : state)
        prim::colorTwist16s(src, dst, MHist::gR[3]);
    state.SetItemsProcessed(state.iterations() * src.total());
}
BENCHMARK(BM_ColorTwist16s)->Unit(benchmark::kMillisecond)->UseRealTime();

// Yardstick: OpenCV's own transform on the same pixels, all cores.
void BM_CvTransform16s(benchmark::State& state)
{
    const cv::Mat src = image16s();
    // A header over the twist table itself, without a copy; Mat takes a non-const pointer, hence
    // the cast. transform adds the fourth column as an offset.
    const cv::Mat m(3, 4, CV_32FC1, const_cast<float*>(&MHist::gR[3][0][0]));
    cv::Mat dst;
    cv::setNumThreads(-1);
    cv::transform(src, dst, m);
    for (auto _ : state)
        cv::transform(src, dst, m);
    cv::setNumThreads(1);
    state.SetItemsProcessed(state.iterations() * src.total());
}
BENCHMARK(BM_CvTransform16s)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistogramEven16s(benchmark::State& state)
{
    const cv::Mat src = image16s();
    // 1025 levels bound 1024 bins per channel, each 65536 / 1024 = 64 values wide; the channels'
    // bins lie one after another.
    std::vector<int> bins(3 * 1024);
    int* const hist[] = {bins.data(), bins.data() + 1024, bins.data() + 2048};
    for (auto _ : state)
        prim::histogramEven16s(src, hist, 1025, -32768, 32768);
    state.SetItemsProcessed(state.iterations() * src.total());
}
BENCHMARK(BM_HistogramEven16s)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LutLinear16s(benchmark::State& state)
{
    const cv::Mat src = image16s();
    std::vector<int> levels(1026), values(1026);
    for (int j = 0; j < 1026; ++j) {
        // The first two levels are both -32768, then they rise by 64: j = 2 gives -32704. The last
        // comes out as -32768 + 1024 * 64 = 32768, one above the 16-bit range, so it is replaced
        // after the loop.
        levels[static_cast<size_t>(j)] = j == 0 ? -32768 : -32768 + (j - 1) * 64;
        // Computed before that replacement, so the last value is 32768 / 2 = 16384.
        values[static_cast<size_t>(j)] = levels[static_cast<size_t>(j)] / 2;
    }
    levels[1025] = 32767;
    const int* const l[] = {levels.data(), levels.data(), levels.data()};
    const int* const v[] = {values.data(), values.data(), values.data()};
    cv::Mat dst;
    for (auto _ : state)
        prim::lutLinear16s(src, dst, v, l, 1026);
    state.SetItemsProcessed(state.iterations() * src.total());
}
BENCHMARK(BM_LutLinear16s)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MHistCompute(benchmark::State& state)
{
    const std::vector<cv::Mat> planes = planes16u(1);
    MHist h;
    h.compute(planes);
    for (auto _ : state)
        h.compute(planes);
    state.SetItemsProcessed(state.iterations() * planes[0].total());
}
BENCHMARK(BM_MHistCompute)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MHistSaveLoad(benchmark::State& state)
{
    MHist h;
    h.compute(planes16u(2));
    MHist back;
    std::string text;
    for (auto _ : state) {
        h.save(text);
        back.load(text);
    }
}
BENCHMARK(BM_MHistSaveLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColorTransferProc(benchmark::State& state)
{
    const std::vector<cv::Mat> in = planes16u(3);
    std::vector<cv::Mat> ref = planes16u(4);
    for (cv::Mat& p : ref)
        p = p * 0.5 + 20000;
    MHist reference, source;
    reference.compute(ref);
    source.compute(in);
    ColorTransfer ct;
    ct.updateF(reference, source);
    std::vector<cv::Mat> out;
    ct.proc(in, out);
    for (auto _ : state)
        ct.proc(in, out);
    state.SetItemsProcessed(state.iterations() * in[0].total());
}
BENCHMARK(BM_ColorTransferProc)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NormalizeDBDR(benchmark::State& state)
{
    const std::vector<cv::Mat> p = planes16u(5);
    // Cloned so that db and dr have separate pixels; plain assignment would make both share p[2].
    cv::Mat db = p[2].clone(), dr = p[2].clone();
    for (auto _ : state)
        Normalization::normalizeDBDR(p[0], p[1], db, dr, 1.0f);
    state.SetItemsProcessed(state.iterations() * db.total());
}
BENCHMARK(BM_NormalizeDBDR)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
