// A slider move on the last of three effects: only that effect may
// recompute its preview region, the two before it stay as they are.
#include "engine/TRoi.h"
#include "engine/TfxStack.h"
#include "tests/engine/fakes.h"

#include <benchmark/benchmark.h>

#include <QtGlobal>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct ThreeEffects {
    // The source planes and the preview region are in place before the stack gets the common data.
    // The closing procCurrentTFx is the first request, made here so that the benchmarks time only
    // later ones.
    ThreeEffects()
    {
        fillSource(cd, 6000, 4000);
        cd.m_im_p->updateCIms(TIm::PREVIEWROI, TRoi(1600, 1000, 600, 500, 3));
        for (int i = 0; i < 3; ++i) {
            fx[i] = new FakeGain(QString("fx%1").arg(i), nullptr, 1.0f + 0.05f * static_cast<float>(i));
            stack.insertTFx(fx[i], i);
        }
        stack.setCommonData(&cd);
        stack.setCurrentTfx(2);
        stack.procCurrentTFx({TIm::PREVIEWROI});
    }
    int computations(int i) const { return fx[i]->total(); }

    // Declared before stack, and so destroyed after it, because the stack is given this object's
    // address.
    TFxCommonData cd;
    TfxStack stack{"bench", nullptr};
    FakeGain* fx[3] = {};
};

void BM_SliderMoveOnLastEffect(benchmark::State& state)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    ThreeEffects chain;
    // Taken after the constructor's first run, so that run is left out of the counters.
    const int before[3] = {chain.computations(0), chain.computations(1), chain.computations(2)};
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        flip = !flip;
        // Alternates 1.3 and 1.1, so each iteration sets a different value from the one before. It
        // happens while the clock is paused, which leaves only the request in the time.
        chain.fx[2]->m_gain->setValue(flip ? 1.3f : 1.1f);
        state.ResumeTiming();
        benchmark::DoNotOptimize(chain.stack.procCurrentTFx({TIm::PREVIEWROI}));
    }
    // Dividing by the iterations gives computations per slider move: 200 more in 200 iterations
    // reads as 1, and an effect left alone reads as 0.
    const double n = static_cast<double>(state.iterations());
    state.counters["fx0_computed"] = (chain.computations(0) - before[0]) / n;
    state.counters["fx1_computed"] = (chain.computations(1) - before[1]) / n;
    state.counters["fx2_computed"] = (chain.computations(2) - before[2]) / n;
    qInstallMessageHandler(old);
}
BENCHMARK(BM_SliderMoveOnLastEffect)->Unit(benchmark::kMillisecond);

// Nothing changes between calls, so this is the cost of repeating a request just served by the
// constructor.
void BM_UnchangedRequest(benchmark::State& state)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    ThreeEffects chain;
    for (auto _ : state)
        benchmark::DoNotOptimize(chain.stack.procCurrentTFx({TIm::PREVIEWROI}));
    qInstallMessageHandler(old);
}
BENCHMARK(BM_UnchangedRequest)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
