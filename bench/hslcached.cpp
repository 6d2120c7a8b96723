// The HSL effect's cached hue-range variant on the half-resolution planes of
// a 6000 x 4000 picture (3000 x 2000) and of an 800 x 500 preview: the first
// call (colour-guided smoothing, hue ranges, adjustment) and a call after a
// slider change (cache reused). Peer: OpenCV's guided filter with the same
// three-plane float guide, radius and eps on the three planes.
#include "plugins/hsladj/TFxHslAdj.h"

#include "engine/TParamFloat.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"

#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#ifdef ORVELLA_HAVE_XIMGPROC
#include <opencv2/ximgproc.hpp>
#endif

#include <map>
#include <memory>
#include <vector>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Smooth colour fields with some texture, like a photograph's.
const std::vector<cv::Mat>& planes(int w, int h)
{
    static std::map<int, std::vector<cv::Mat>> cache;
    std::vector<cv::Mat>& p = cache[w * 100000 + h];
    if (p.empty()) {
        cv::RNG rng(7);
        for (int i = 0; i < 3; ++i) {
            cv::Mat small(h / 40 + 2, w / 40 + 2, CV_16UC1), big, noise(h, w, CV_16UC1);
            rng.fill(small, cv::RNG::UNIFORM, i == 0 ? 5000 : 22000, i == 0 ? 60000 : 43000);
            cv::resize(small, big, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
            rng.fill(noise, cv::RNG::NORMAL, 0, 600);
            cv::Mat sum;
            cv::add(big, noise, sum, cv::noArray(), CV_16UC1);
            p.push_back(sum);
        }
    }
    return p;
}

struct Effect {
    TFxHslAdj fx{"Adjust", nullptr};
    TPImage in{0, 0}, out{0, 0};
    Effect()
    {
        qInstallMessageHandler(quiet);
        fx.setTPImageDepends(TIm::CImId(0), in, out);
        fx.m_hue_p[0]->setValue(0.5f);
        fx.m_sat_p[3]->setValue(-0.4f);
    }
};

Effect& effect()
{
    static Effect e;
    return e;
}

void run(benchmark::State& state, bool newInput)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<cv::Mat>& p = planes(w, h);
    Effect& e = effect();
    cv::Mat y, dr, db;
    e.in.m_uid->update();
    e.fx.procHalfYDrDb(TIm::CImId(0), p[0], p[1], p[2], y, dr, db, 1);
    float v = 0.1f;
    for (auto _ : state) {
        if (newInput)
            e.in.m_uid->update();
        else
            e.fx.m_lum_p[1]->setValue(v = -v);
        e.fx.procHalfYDrDb(TIm::CImId(0), p[0], p[1], p[2], y, dr, db, 1);
        benchmark::DoNotOptimize(y.data);
    }
    state.counters["omp_threads"] = omp_get_max_threads();
    state.counters["cores"] = omp_get_num_procs();
}

void BM_HslCached_FirstCall(benchmark::State& state) { run(state, true); }
void BM_HslCached_SliderChange(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_HslCached_FirstCall)->Args({3000, 2000})->Args({400, 250})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HslCached_SliderChange)
    ->Args({3000, 2000})
    ->Args({400, 250})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef ORVELLA_HAVE_XIMGPROC
// The same guide as the effect's smoothing: Y and the six-fold colour
// differences, scaled to 0..1.
void BM_Ximgproc_GuidedFilter(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<cv::Mat>& p = planes(w, h);
    std::vector<cv::Mat> g(3);
    p[0].convertTo(g[0], CV_32F, 1.0 / 65536);
    for (int i = 1; i < 3; ++i)
        p[i].convertTo(g[i], CV_32F, 6.0 / 65536, (32768.0 - 6.0 * 32768.0) / 65536);
    cv::Mat guide;
    cv::merge(g, guide);
    std::vector<cv::Mat> out(3);
    cv::setNumThreads(8);
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i)
            cv::ximgproc::guidedFilter(guide, g[i], out[i], 12, 277.0 / 65535);
        benchmark::DoNotOptimize(out[2].data);
    }
    cv::setNumThreads(1);
    state.counters["omp_threads"] = omp_get_max_threads();
    state.counters["cores"] = omp_get_num_procs();
}
BENCHMARK(BM_Ximgproc_GuidedFilter)->Args({3000, 2000})->Args({400, 250})->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
