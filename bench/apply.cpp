// velmor-orvella --apply on a 24 MP 8-bit JPEG with default parameters, beside
// its peers in the same run:
//   ApplyProcess   the whole command as a process (start-up, plug-in scan,
//                  load, window, render, save);
//   ApplyInProcess the same road called in this process (no process start);
//   OpenWindow     building the window over the picture's planes (bridge
//                  set-up, panels, thumbnails), as --apply does before it renders;
//   RenderAlone    the full-size render of a window already built over the
//                  picture (KvImageData::doProcImage);
//   ImreadImwrite  cv::imread + cv::imwrite of the same file.
// ORVELLA_BENCH_PHOTO names another picture (resized to 24 MP).
// Goal: ApplyProcess - RenderAlone <= ImreadImwrite + 1 s.
// The render and the process run without edits and with one (Adjust's
// SelectiveHueReds 0.3 and the first effect's first slider 0.3; ApplyProcess
// edited 3 and RenderAlone 2, 3: either alone, see edit()); each
// reports its peak resident memory (peak_MiB; added_MiB above what the
// process held before). The process's peak is that of every child waited for
// so far: run each process benchmark alone (--benchmark_filter) for its own.
#if defined(ORVELLA_APP) && defined(ORVELLA_KVIMAGEIO) && defined(ORVELLA_HUESHIFT_PLUGIN)
#include "app/samples/samplepicture.h"
#include "app/shell/DefaultParams.h"
#include "app/shell/KVApp.h"
#include "app/shell/KvImageData.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvTrace.h"
#include "app/shell/MyMainWindow.h"
#include "app/shell/standalone.h"
#include "app/shell/startup.h"

#include "peakmemory.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const int kWidth = 6000, kHeight = 4000;

QString workDir()
{
    static const QString dir = [] {
        const QString d = QDir::tempPath() + QStringLiteral("/orvella-bench-apply");
        QDir().mkpath(d);
        return d;
    }();
    return dir;
}

QString photo()
{
    static const QString path = [] {
        // ORVELLA_BENCH_PHOTO: a photograph of one's own, brought to the size.
        if (const char* own = std::getenv("ORVELLA_BENCH_PHOTO")) {
            const QString p = workDir() + QStringLiteral("/photo24mp-") + QFileInfo(own).completeBaseName() + ".jpg";
            cv::Mat bgr = cv::imread(own, cv::IMREAD_COLOR);
            if (!bgr.empty()) {
                cv::resize(bgr, bgr, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_CUBIC);
                cv::imwrite(p.toStdString(), bgr, {cv::IMWRITE_JPEG_QUALITY, 92});
                return p;
            }
        }
        const QString p = workDir() + QStringLiteral("/photo24mp.jpg");
        const samples::Picture pic = samples::makeSamplePicture(kWidth, kHeight);
        cv::Mat bgr(kHeight, kWidth, CV_8UC3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    bgr.at<cv::Vec3b>(y, x)[2 - c] =
                        static_cast<uchar>(pic.rgb[(static_cast<size_t>(y) * kWidth + x) * 3 + c] >> 8);
        cv::imwrite(p.toStdString(), bgr, {cv::IMWRITE_JPEG_QUALITY, 92});
        return p;
    }();
    return path;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void ApplyProcess(benchmark::State& state)
{
    const QString in = photo(), out = workDir() + QStringLiteral("/out-process.jpg");
    QStringList args{"--apply", in, "--out", out};
    if (state.range(0) == 1 || state.range(0) == 2)
        args << "--set" << "Adjust/SelectiveHueReds=0.3";
    if (state.range(0) == 3)
        args << "--set" << "Quorin/FineAmount=0.3";
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral(ORVELLA_APP), args);
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            state.SkipWithError("--apply failed");
    }
    state.counters["peak_MiB"] = peakmemory::childrenPeakMiB();
}

// The row of the parameter record that Adjust holds, and the first effect's.
#ifdef ORVELLA_QUORIN_PLUGIN
const int kAdjustRow = 1;
#else
const int kAdjustRow = 0;
#endif

// edited: 0 none, 1 both sliders, 2 SelectiveHueReds alone (few pixels of
// the picture are red), 3 the first effect's slider alone (every pixel).
void edit(piParam& params, int edited)
{
    if (edited == 1 || edited == 2)
        params.fp[kAdjustRow][0] = 0.3; // SelectiveHueReds
    if (kAdjustRow == 1 && (edited == 1 || edited == 3))
        params.fp[0][0] = 0.3;
}

void ApplyInProcess(benchmark::State& state)
{
    const QString in = photo();
    standalone::ApplyRequest request;
    request.photo = in;
    request.out = workDir() + QStringLiteral("/out-inprocess.jpg");
    char name[] = "bench_apply";
    char* argv[] = {name, nullptr};
    for (auto _ : state) {
        if (standalone::runApplyRoad(request, argv, QStringLiteral(ORVELLA_KVIMAGEIO)) != 0)
            state.SkipWithError("road failed");
    }
}

void RenderAlone(benchmark::State& state)
{
    cv::Mat bgr = cv::imread(photo().toStdString());
    std::vector<uint16_t> planes[3];
    for (auto& p : planes)
        p.resize(static_cast<size_t>(kWidth) * kHeight);
    piParam params = defaultParams();
    edit(params, static_cast<int>(state.range(0)));
    double peak = 0, added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    planes[c][static_cast<size_t>(y) * kWidth + x] =
                        static_cast<uint16_t>(bgr.at<cv::Vec3b>(y, x)[2 - c] << 7);
        auto window = std::make_unique<MyMainWindow>(
            reinterpret_cast<unsigned char*>(planes[0].data()), reinterpret_cast<unsigned char*>(planes[1].data()),
            reinterpret_cast<unsigned char*>(planes[2].data()), 2 * kWidth, kWidth, kHeight, 1, &params, nullptr, 0);
        const double before = peakmemory::selfNowMiB();
        peakmemory::reset();
        state.ResumeTiming();
        benchmark::DoNotOptimize(window->imageData()->doProcImage(true));
        state.PauseTiming();
        peak = std::max(peak, peakmemory::selfPeakMiB());
        added = std::max(added, peakmemory::selfPeakMiB() - before);
        window.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = peak;
    state.counters["added_MiB"] = added;
}

void OpenWindow(benchmark::State& state)
{
    cv::Mat bgr = cv::imread(photo().toStdString());
    std::vector<uint16_t> planes[3];
    for (auto& p : planes)
        p.resize(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                planes[c][static_cast<size_t>(y) * kWidth + x] = static_cast<uint16_t>(bgr.at<cv::Vec3b>(y, x)[2 - c] << 7);
    piParam params = defaultParams();
    double added = 0;
    for (auto _ : state) {
        const double before = peakmemory::selfNowMiB();
        peakmemory::reset();
        auto window = std::make_unique<MyMainWindow>(
            reinterpret_cast<unsigned char*>(planes[0].data()), reinterpret_cast<unsigned char*>(planes[1].data()),
            reinterpret_cast<unsigned char*>(planes[2].data()), 2 * kWidth, kWidth, kHeight, 1, &params, nullptr, 0);
        benchmark::DoNotOptimize(window.get());
        state.PauseTiming();
        added = std::max(added, peakmemory::selfPeakMiB() - before);
        window.reset();
        state.ResumeTiming();
    }
    state.counters["added_MiB"] = added;
}

void ImreadImwrite(benchmark::State& state)
{
    const std::string in = photo().toStdString(), out = (workDir() + QStringLiteral("/out-cv.jpg")).toStdString();
    for (auto _ : state) {
        cv::Mat m = cv::imread(in, cv::IMREAD_COLOR);
        cv::imwrite(out, m);
    }
}

} // namespace

BENCHMARK(ApplyProcess)->ArgName("edited")->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ApplyInProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(OpenWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(RenderAlone)->ArgName("edited")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ImreadImwrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv)
{
    // The effect plug-in goes beside this program before the first chain scans.
    const QString exeDir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
    QDir().mkpath(exeDir + "/filters");
    QFile::remove(exeDir + "/filters/libhueshift.so");
    QFile::copy(ORVELLA_HUESHIFT_PLUGIN, exeDir + "/filters/libhueshift.so");
#ifdef ORVELLA_QUORIN_PLUGIN
    // The same effect stack as the application's.
    QFile::remove(exeDir + "/filters/libquorin.so");
    QFile::copy(ORVELLA_QUORIN_PLUGIN, exeDir + "/filters/libquorin.so");
#endif
    const bool noDisplay = startup::chooseHeadlessPlatform();
    (void)noDisplay;
    qInstallMessageHandler(quiet);
    KVApp app(argc, argv);
    startup::setupApplication(app);
    KvRunMode::setUserPresent(false);
    KvTrace::setQuiet(true);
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
