// The host plug-in's Start selector on a 6000 x 4000 16-bit RGB document,
// with the stand-in application accepting at once, in four phases: fill
// (segments created and filled), copy in, launch to verdict, copy back.
// The peer is a memcpy of the same bytes (three 16-bit planes).
// BM_HostRender runs the built application instead of the stand-in, on the
// sample photograph, without edits and with Adjust's SelectiveHueReds 0.3:
// the whole host road including the full-size render; peak_MiB is the
// application's peak resident memory (the largest child's so far: run each
// alone with --benchmark_filter for its own figure).
#include "peakmemory.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hostplugin/filter/RunTimings.h"
#include "hostplugin/host/EditorHost.h"
#ifdef ORVELLA_APP
#include "app/samples/samplepicture.h"
#endif

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

EditorDocument& document()
{
    static EditorDocument doc = [] {
        EditorDocument d;
        d.allocate(kWidth, kHeight, 3, 16);
        for (int p = 0; p < 3; ++p) {
            uint16_t* s = reinterpret_cast<uint16_t*>(d.plane[p].data());
            for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
                s[i] = static_cast<uint16_t>((i * 7 + p) & 0x7FFF);
        }
        return d;
    }();
    return doc;
}

void BM_HostStart(benchmark::State& state)
{
    char base[] = "/tmp/orvella-bench-XXXXXX";
    if (!mkdtemp(base)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("ORVELLA_IPC_BASE", base, 1);
    setenv("ORVELLA_APP_PATH", ORVELLA_STANDIN_PATH, 1);
    setenv("ORVELLA_STANDIN", "identity", 1);
    unsetenv("ORVELLA_STANDIN_LOG");
    EditorDocument& doc = document();
    EditorHost::Options opt;
    opt.haveDescriptor = true; // scripted: no dialog
    EditorHost host(doc, {}, opt);
    host.call(PluginMain, edSelectorParameters);
    host.call(PluginMain, edSelectorPrepare);
    RunTimings sum;
    for (auto _ : state) {
        host.requests.clear();
        if (host.call(PluginMain, edSelectorStart) != 0) {
            state.SkipWithError(host.errorText().c_str());
            break;
        }
        sum.fill += gLastRunTimings.fill;
        sum.copyIn += gLastRunTimings.copyIn;
        sum.launchToVerdict += gLastRunTimings.launchToVerdict;
        sum.copyBack += gLastRunTimings.copyBack;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["fill_ms"] = sum.fill / n * 1e3;
    state.counters["copyIn_ms"] = sum.copyIn / n * 1e3;
    state.counters["launchToVerdict_ms"] = sum.launchToVerdict / n * 1e3;
    state.counters["copyBack_ms"] = sum.copyBack / n * 1e3;
    std::string cleanup = std::string("rm -rf ") + base;
    if (std::system(cleanup.c_str()) != 0)
        state.SkipWithError("cleanup failed");
}
BENCHMARK(BM_HostStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

#ifdef ORVELLA_APP
EditorDocument& photoDocument()
{
    static EditorDocument doc = [] {
        EditorDocument d;
        d.allocate(kWidth, kHeight, 3, 16);
        const samples::Picture pic = samples::makeSamplePicture(kWidth, kHeight);
        for (int p = 0; p < 3; ++p) {
            uint16_t* s = reinterpret_cast<uint16_t*>(d.plane[p].data());
            for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
                s[i] = static_cast<uint16_t>(pic.rgb[i * 3 + p] >> 1);
        }
        return d;
    }();
    return doc;
}

void BM_HostRender(benchmark::State& state)
{
    char base[] = "/tmp/orvella-bench-XXXXXX";
    if (!mkdtemp(base)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("ORVELLA_IPC_BASE", base, 1);
    setenv("ORVELLA_APP_PATH", ORVELLA_APP, 1);
    // Without a display the application runs the scripted road unseen.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        unsetenv(name);
    EditorHost::Options opt;
    opt.haveDescriptor = true; // scripted: no dialog
    if (state.range(0)) {
        // Adjust's SelectiveHueReds, in the row the built product gives it.
        const std::string params = std::string(base) + "/params.txt";
        std::ofstream(params) << (ORVELLA_QUORIN_PRESENT ? "hs00 f 0.3\n" : "kc00 f 0.3\n");
        std::string why;
        if (!opt.descriptor.load(params, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    EditorDocument& doc = photoDocument();
    for (auto _ : state) {
        // The editor's whole call sequence, as a scripted run makes it.
        EditorHost host(doc, {}, opt);
        if (host.run(PluginMain) != 0) {
            state.SkipWithError(host.errorText().c_str());
            break;
        }
    }
    state.counters["peak_MiB"] = peakmemory::childrenPeakMiB();
    std::string cleanup = std::string("rm -rf ") + base;
    if (std::system(cleanup.c_str()) != 0)
        state.SkipWithError("cleanup failed");
}
BENCHMARK(BM_HostRender)->ArgName("edited")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

// The peer: the same bytes copied once, between buffers already touched.
void BM_MemcpyPeer(benchmark::State& state)
{
    const size_t bytes = size_t(kWidth) * kHeight * 2 * 3;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpyPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
