// The real main window over a 6000 x 4000 16-bit picture, window 1600 x
// 1000, both effects ("Quorin" and "Adjust", the built plug-ins loaded by
// the engine's factory from a "filters" folder beside this program),
// interactive sliders on.
// (a) SelectiveHueReds dragged at 60 moves/s for 3 s, at the fit zoom and
//     at 1:1: latency from the move a preview shows to the canvas's
//     updateView, p50/p95/max; runs and their shortest spacing; first move
//     to first image; release to the final image; previews in the 500 ms
//     after it (0 wanted).
// (b) The bare chain call procCurrentTFx on the same preview region, one
//     slider value change per iteration.
// (c) One zoom refresh at the fit zoom: zoomFit from 1:1 to the canvas's
//     new preview.
#include "app/exchange/piParam.h"
#include "app/shell/DefaultParams.h"
#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvImageData.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvStyle.h"
#include "app/shell/MyMainWindow.h"
#include "app/view/ImageView.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvImage.h"
#include "app/view/KvSlider.h"
#include "engine/TParamFloat.h"
#include "engine/TfxStack.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const int kW = 6000;
const int kH = 4000;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

bool installPlugins()
{
    const QString exeDir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
    const QString dir = QDir(exeDir).filePath("filters");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    bool ok = QFile::copy(ORVELLA_HUESHIFT_PLUGIN, QDir(dir).filePath("libhueshift.so"));
    if (QFileInfo(ORVELLA_QUORIN_PLUGIN).exists())
        ok = QFile::copy(ORVELLA_QUORIN_PLUGIN, QDir(dir).filePath("libquorin.so")) && ok;
    return ok;
}

// Smooth colour fields with some texture, every hue present, in the host
// planes' range 0..32767.
struct Picture {
    Picture()
    {
        for (std::vector<unsigned short>& p : planes)
            p.resize(size_t(kW) * kH);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const double a = 6.2831853 * x / 1500.0, b = 6.2831853 * y / 1100.0;
                const double texture = 1200.0 * std::sin(0.9 * x) * std::cos(0.7 * y);
                const size_t i = size_t(y) * kW + x;
                planes[0][i] = static_cast<unsigned short>(16000 + 11000 * std::sin(a) + texture);
                planes[1][i] = static_cast<unsigned short>(16000 + 11000 * std::sin(a + 2.1 + b) + texture);
                planes[2][i] = static_cast<unsigned short>(16000 + 11000 * std::cos(b - a) + texture);
            }
        }
    }
    unsigned char* plane(int i) { return reinterpret_cast<unsigned char*>(planes[i].data()); }
    std::vector<unsigned short> planes[3];
};

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

struct Session {
    Session()
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qInstallMessageHandler(quiet);
        app.reset(new QApplication(argc, argv));
        QApplication::setStyle(new KvStyle);
        KvAppIdentity::apply();
        KvRunMode::setUserPresent(false);
        installPlugins();
        piParam params = defaultParams();
        QElapsedTimer t;
        t.start();
        win.reset(new MyMainWindow(picture.plane(0), picture.plane(1), picture.plane(2), 2 * kW, kW, kH, 3, &params,
                                   nullptr, 0));
        openMs = t.elapsed();
        win->resize(1600, 1000);
        win->show();
        pump(50);
        win->doPreProcessing(true);
        pump(1500);
        hsl = win->tfxStack()->numTfxs() - 1;
        panel = win->effectPanel(hsl);
        for (KvSlider* s : panel->sliders())
            if (s->m_key == QLatin1String("SelectiveHueReds"))
                slider = s;
        param = qobject_cast<TParamFloat*>(win->tfxStack()->tfxPtr(hsl)->paramPtr(QString("SelectiveHueReds")));
        canvas = win->imageView(0)->m_image;
        QObject::connect(win.get(), &MyMainWindow::updateView,
                         [this](QRect&, int, const QImage&) { updates.push_back(clock.nsecsElapsed() / 1e6); });
        QObject::connect(win.get(), &MyMainWindow::paramChanging,
                         [this](int, const QStringList&) { changings.push_back(clock.nsecsElapsed() / 1e6); });
        clock.start();
    }

    void move(float v)
    {
        param->setValue(v);
        slider->m_value = v;
        emit panel->sliderMoved(panel, slider);
    }

    void release(float v)
    {
        param->setValue(v);
        slider->m_value = v;
        emit panel->sliderChanged(panel, slider);
    }

    int argc = 1;
    char name[16] = "bench_window";
    char* argv[2] = {name, nullptr};
    QTemporaryDir config;
    std::unique_ptr<QApplication> app;
    Picture picture;
    std::unique_ptr<MyMainWindow> win;
    qint64 openMs = 0;
    int hsl = 0;
    KvEffectUiWidget* panel = nullptr;
    KvSlider* slider = nullptr;
    TParamFloat* param = nullptr;
    KvImage* canvas = nullptr;
    QElapsedTimer clock;
    std::vector<double> updates;
    std::vector<double> changings;
};

Session& session()
{
    static Session s;
    return s;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// One drag of 3 s at 60 moves/s and its release, at the given zoom (0: fit).
void BM_WindowDrag(benchmark::State& state)
{
    Session& s = session();
    if (!s.slider || !s.param) {
        state.SkipWithError("HSL effect not loaded");
        return;
    }
    for (auto _ : state) {
        s.canvas->setZoom(state.range(0) == 0 ? 0.0 : 1.0);
        s.win->zoomChanged();
        pump(1500);
        s.updates.clear();
        s.changings.clear();
        std::vector<double> moves;
        const double t0 = s.clock.nsecsElapsed() / 1e6;
        const int n = 180;
        for (int i = 0; i < n; ++i) {
            const double due = t0 + i * 1000.0 / 60.0;
            while (s.clock.nsecsElapsed() / 1e6 < due)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            moves.push_back(s.clock.nsecsElapsed() / 1e6);
            s.move(0.9f * std::sin(i * 0.05f));
        }
        const double releaseAt = s.clock.nsecsElapsed() / 1e6;
        s.release(0.5f);
        const size_t updatesBefore = s.updates.size();
        pump(200);
        const size_t updatesFinal = s.updates.size();
        pump(500);
        const size_t updatesAfter = s.updates.size();

        // Latency: a run starts from the event loop and blocks it until its
        // preview is out, and moves only come from this loop, so the move a
        // preview shows is the last one before the preview.
        std::vector<double> latency;
        for (size_t k = 0; k < updatesBefore; ++k) {
            const auto mv = std::upper_bound(moves.begin(), moves.end(), s.updates[k]);
            if (mv != moves.begin())
                latency.push_back(s.updates[k] - *(mv - 1));
        }
        double shortestGap = 1e9;
        for (size_t k = 1; k < s.changings.size(); ++k)
            shortestGap = std::min(shortestGap, s.changings[k] - s.changings[k - 1]);
        const auto firstUp = std::lower_bound(s.updates.begin(), s.updates.begin() + updatesBefore, moves.front());
        const double firstImage = firstUp != s.updates.begin() + updatesBefore ? *firstUp - moves.front() : -1.0;
        const auto finalUp = std::lower_bound(s.updates.begin(), s.updates.end(), releaseAt);
        const double finalImage = finalUp != s.updates.end() ? *finalUp - releaseAt : -1.0;
        state.SetIterationTime((releaseAt - t0) / 1000.0);
        state.counters["runs"] = double(s.changings.size());
        state.counters["previews"] = double(latency.size());
        state.counters["lat_p50_ms"] = percentile(latency, 0.5);
        state.counters["lat_p95_ms"] = percentile(latency, 0.95);
        state.counters["lat_max_ms"] = percentile(latency, 1.0);
        state.counters["min_gap_ms"] = shortestGap;
        state.counters["first_image_ms"] = firstImage;
        state.counters["final_image_ms"] = finalImage;
        state.counters["final_within_200ms"] = double(updatesFinal - updatesBefore);
        state.counters["previews_500ms_after"] = double(updatesAfter - updatesFinal);
        state.counters["zoom"] = s.canvas->m_zoom;
        state.counters["open_ms"] = double(s.openMs);
    }
}
BENCHMARK(BM_WindowDrag)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The chain alone on the preview region the window left, one value change
// per iteration (what each interactive preview has to compute).
void BM_BareProcCurrentTFx(benchmark::State& state)
{
    Session& s = session();
    if (!s.param) {
        state.SkipWithError("HSL effect not loaded");
        return;
    }
    s.canvas->setZoom(state.range(0) == 0 ? 0.0 : 1.0);
    s.win->zoomChanged();
    pump(1500);
    TfxStack* stack = s.win->tfxStack();
    stack->setCurrentTfx(s.hsl);
    int i = 0;
    for (auto _ : state) {
        s.param->setValue(0.9f * std::sin(++i * 0.37f));
        benchmark::DoNotOptimize(stack->procCurrentTFx({TIm::PREVIEWROI}));
    }
    state.counters["zoom"] = s.canvas->m_zoom;
}
BENCHMARK(BM_BareProcCurrentTFx)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// From zoomFit at 1:1 to the canvas's new preview at the fit zoom.
void BM_ZoomRefreshAtFit(benchmark::State& state)
{
    Session& s = session();
    for (auto _ : state) {
        s.win->zoom100();
        pump(1500);
        s.updates.clear();
        const double t = s.clock.nsecsElapsed() / 1e6;
        s.win->zoomFit();
        while (s.updates.empty() && s.clock.nsecsElapsed() / 1e6 - t < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double ms = s.updates.empty() ? 5000.0 : s.updates.front() - t;
        state.SetIterationTime(ms / 1000.0);
        state.counters["dec"] = s.canvas->getViewImageDec();
    }
}
BENCHMARK(BM_ZoomRefreshAtFit)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
