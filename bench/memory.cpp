// Peak resident memory and time of a full-size render as the user runs it:
// velmor-orvella --apply on a 16-bit RGB TIFF, one process per iteration,
// peak read from the process's own accounting (wait4's ru_maxrss, as GNU
// time -v reports it) and given in bytes a pixel of the picture.
//   Apply/<case>/24MP   no edit, FineAmount 0.5, HueReds 0.3 and both;
//                       today_* are the figures before the render went in
//                       bands (same machine, same measure).
//   HostVsApply/<size>  the host road (orvella-host run, both effects)
//                       beside --apply with the same effects, each timed
//                       in turn; goal host_s <= 1.2 * apply_s.
// 100 MP cases run only with ORVELLA_BENCH_LARGE=1 (they need about 4 GB
// and 0.6 GB of pictures in the temporary folder).
#if defined(ORVELLA_APP) && defined(ORVELLA_HOST)
#include "app/samples/samplepicture.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Size {
    const char* name;
    int width, height;
};
const Size k24{"24MP", 6000, 4000};
const Size k100{"100MP", 11600, 8700};

struct Case {
    const char* name;
    std::vector<std::string> sets;
    double todayBytesPerPixel, todaySeconds;  // 378411e, 8 cores, load 3.5-5
};
const Case kCases[] = {
    {"none", {}, 38.9, 2.09},
    {"FineAmount", {"Quorin/FineAmount=0.5"}, 76.1, 2.65},
    {"HueReds", {"Adjust/SelectiveHueReds=0.3"}, 53.1, 2.30},
    {"both", {"Quorin/FineAmount=0.5", "Adjust/SelectiveHueReds=0.3"}, 82.8, 2.66},
};

std::string dir()
{
    const char* t = std::getenv("TMPDIR");
    const std::string d = std::string(t && *t ? t : "/tmp") + "/orvella-bench-memory";
    mkdir(d.c_str(), 0700);
    return d;
}

std::string picture(const Size& s)
{
    const std::string path = dir() + "/" + s.name + ".tif";
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        samples::writeTiff16(path, samples::makeSamplePicture(s.width, s.height), samples::srgbProfile());
    return path;
}

struct Run {
    bool ok = false;
    double seconds = 0, peakBytes = 0;
};

// One process, waited for; peak of it and the children it waited for.
Run run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        struct rusage ru {};
        if (wait4(pid, &status, 0, &ru) == pid) {
            r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            r.peakBytes = static_cast<double>(ru.ru_maxrss) * 1024.0;
        }
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

std::vector<std::string> applyArgs(const Size& s, const Case& c)
{
    std::vector<std::string> a = {ORVELLA_APP, "--apply", picture(s)};
    for (const std::string& set : c.sets) {
        a.push_back("--set");
        a.push_back(set);
    }
    a.push_back("--out");
    a.push_back(dir() + "/out-apply.tif");
    return a;
}

void Apply(benchmark::State& state, const Size& s, const Case& c)
{
    const std::vector<std::string> args = applyArgs(s, c);
    double peak = 0;
    for (auto _ : state) {
        const Run r = run(args);
        if (!r.ok) {
            state.SkipWithError("--apply failed");
            return;
        }
        state.SetIterationTime(r.seconds);
        peak = std::max(peak, r.peakBytes);
    }
    const double pixels = double(s.width) * s.height;
    state.counters["B_per_px"] = peak / pixels;
    state.counters["peak_MB"] = peak / 1e6;
    if (s.width == k24.width) {
        state.counters["today_B_per_px"] = c.todayBytesPerPixel;
        state.counters["today_s"] = c.todaySeconds;
    }
}

void HostVsApply(benchmark::State& state, const Size& s)
{
    const Case& both = kCases[3];
    const std::string params = dir() + "/both.params";
    setenv("ORVELLA_APP_PATH", ORVELLA_APP, 1);
    double apply = 0, host = 0, hostPeak = 0;
    for (auto _ : state) {
        std::ofstream(params) << "kc00 f 0.5\nhs00 f 0.3\n";
        const Run a = run(applyArgs(s, both));
        const Run h = run({ORVELLA_HOST, "run", picture(s), dir() + "/out-host.tif", "--params", params});
        if (!a.ok || !h.ok) {
            state.SkipWithError(a.ok ? "host road failed" : "--apply failed");
            return;
        }
        apply += a.seconds;
        host += h.seconds;
        hostPeak = std::max(hostPeak, h.peakBytes);
        state.SetIterationTime(a.seconds + h.seconds);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["apply_s"] = apply / n;
    state.counters["host_s"] = host / n;
    state.counters["host_over_apply"] = host / apply;
    state.counters["host_peak_B_per_px"] = hostPeak / (double(s.width) * s.height);
}

void registerAll()
{
    const bool large = std::getenv("ORVELLA_BENCH_LARGE") && std::string(std::getenv("ORVELLA_BENCH_LARGE")) == "1";
    std::vector<const Size*> sizes = {&k24};
    if (large)
        sizes.push_back(&k100);
    for (const Size* s : sizes) {
        for (const Case& c : kCases)
            if (s == &k24 || std::string(c.name) == "both")
                benchmark::RegisterBenchmark((std::string("Apply/") + c.name + "/" + s->name).c_str(),
                                             [s, &c](benchmark::State& st) { Apply(st, *s, c); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(3);
        benchmark::RegisterBenchmark((std::string("HostVsApply/") + s->name).c_str(),
                                     [s](benchmark::State& st) { HostVsApply(st, *s); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

#else
int main()
{
    return 0;
}
#endif
