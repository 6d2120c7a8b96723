// The engine bridge over the real HSL effect (libhueshift loaded by the
// engine's factory from a "filters" folder beside this program), on a
// 6000 x 4000 16-bit picture.
// (a) One slider change as the window sends it: onParamChanging(0,
//     {"THUMBNAIL"}) until the "PREVIEWROI" image is sent, view 1600 x 1000
//     at decimation 1, beside the bare chain call procCurrentTFx({4, 3}).
// (b) setup, the time to open a picture: planes into the working space,
//     the display image and the two thumbnail cuts.
// (c), (d) below.
#include "app/shell/KvImageData.h"
#include "app/shell/KvImageDataHost.h"
#include "app/shell/KvParamSlots.h"
#include "app/shell/ReducedView.h"
#include "app/shell/ShellCodes.h"
#include "engine/TParamFloat.h"
#include "engine/TfxStack.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const int kW = 6000;
const int kH = 4000;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

bool installPlugin()
{
    const QString exeDir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
    const QString dir = QDir(exeDir).filePath("filters");
    QDir().mkpath(dir);
    const QString to = QDir(dir).filePath("libhueshift.so");
    QFile::remove(to);
    return QFile::copy(ORVELLA_HUESHIFT_PLUGIN, to);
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
    std::vector<unsigned short> planes[3];
};

class Host : public KvImageDataHost {
public:
    explicit Host(TfxStack* stack) : m_stack(stack) {}
    ICCInfo getICCInfo() override { return {nullptr, 0, nullptr, 0}; }
    piParam getParamsFromTfxStack() override { return KvParamSlots::readStack(m_stack); }
    void setParamsForTFxs(piParam params) override { KvParamSlots::writeStack(m_stack, params); }
    void applyParams(piParam) override {}
    piParam currentParams() const override { return piParam{}; }

private:
    TfxStack* m_stack;
};

struct Session {
    Session()
    {
        installed = installPlugin();
        stack.reset(new TfxStack("bench", nullptr));
        fx = stack->addTFx("TFxHslAdj", "Adjust", 0);
        if (!fx)
            return;
        slider = qobject_cast<TParamFloat*>(fx->paramPtr(QString("SelectiveHueReds")));
        host.reset(new Host(stack.get()));
        work = source;
        bridge = open(work);
        QObject::connect(bridge.get(), QOverload<QRect&, int, const QImage&, const QString&>::of(&KvImageData::updateView),
                         [this](QRect&, int, const QImage& im, const QString& mode) {
                             // Held until the next one, as the canvas does.
                             if ((mode == QLatin1String("PREVIEWROI") || mode == QLatin1String("afterImage"))
                                 && !im.isNull()) {
                                 shown = im;
                                 ++previews;
                             }
                         });
        QRect view(800, 600, 1600, 1000);
        bridge->setInRectDec(view, 1);
    }
    ~Session()
    {
        bridge.reset();
        stack.reset();
    }
    std::unique_ptr<KvImageData> open(Picture& pic)
    {
        std::unique_ptr<KvImageData> b(new KvImageData(host.get(), stack.get()));
        unsigned char* p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = reinterpret_cast<unsigned char*>(pic.planes[k].data());
        if (b->setup(kW, kH, p[0], p[1], p[2], 2 * kW, 33) != 0)
            return nullptr;
        return b;
    }

    bool installed = false;
    Picture source;
    Picture work;
    std::unique_ptr<TfxStack> stack;
    std::unique_ptr<Host> host;
    std::unique_ptr<KvImageData> bridge;
    TFx* fx = nullptr;
    TParamFloat* slider = nullptr;
    int previews = 0;
    QImage shown;
};

Session& session()
{
    static Session s;
    return s;
}

// Each iteration moves the slider, then renders the request.
template <class Render>
void sliderChanges(benchmark::State& state, Render render)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    Session& s = session();
    if (!s.slider || !s.bridge) {
        state.SkipWithError("libhueshift did not load or the bridge did not set up");
    } else {
        s.stack->setCurrentTfx(0);
        bool flip = false;
        s.slider->setValue(0.5f);
        render(s);
        for (auto _ : state) {
            flip = !flip;
            s.slider->setValue(flip ? 0.6f : 0.5f);
            if (!render(s))
                state.SkipWithError("nothing rendered");
        }
    }
    qInstallMessageHandler(old);
}

void BM_BridgeSliderChange(benchmark::State& state)
{
    sliderChanges(state, [](Session& s) {
        const int before = s.previews;
        s.bridge->onParamChanging(0, {QStringLiteral("THUMBNAIL")});
        return s.previews == before + 1;
    });
}
BENCHMARK(BM_BridgeSliderChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// (c) The same at fit (the whole picture at decimation 4): the preview shows
// the picture's block means plus the effects' change.
void BM_BridgeSliderChangeAtFit(benchmark::State& state)
{
    Session& s = session();
    QRect whole(0, 0, kW, kH);
    if (s.bridge)
        s.bridge->setInRectDec(whole, 4);
    sliderChanges(state, [](Session& s) {
        const int before = s.previews;
        s.bridge->onParamChanging(0, {QStringLiteral("THUMBNAIL")});
        return s.previews == before + 1;
    });
    QRect view(800, 600, 1600, 1000);
    if (s.bridge)
        s.bridge->setInRectDec(view, 1);
}
BENCHMARK(BM_BridgeSliderChangeAtFit)->Unit(benchmark::kMillisecond)->UseRealTime();

// (e) The display of the preview once the slider is let go (the final
// run's display step alone: the exact composition of the view), at 100 %
// (1600 x 1000) and at fit (the whole picture at decimation 4).
void BM_BridgeFinalPreview(benchmark::State& state)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    Session& s = session();
    const int dec = static_cast<int>(state.range(0));
    QRect shown = dec == 1 ? QRect(800, 600, 1600, 1000) : QRect(0, 0, kW, kH);
    if (!s.bridge || !s.slider) {
        state.SkipWithError("the bridge did not set up");
    } else {
        s.bridge->setInRectDec(shown, dec);
        s.stack->setCurrentTfx(0);
        s.slider->setValue(0.55f);
        s.bridge->onParamChanging(0, {});
        for (auto _ : state) {
            const int before = s.previews;
            s.bridge->updateViewNoCompute(kViewProcessed);
            if (s.previews != before + 1)
                state.SkipWithError("nothing shown");
        }
        QRect view(800, 600, 1600, 1000);
        s.bridge->setInRectDec(view, 1);
    }
    qInstallMessageHandler(old);
}
BENCHMARK(BM_BridgeFinalPreview)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// (d) Building the reduced views' pictures at open: block means of the
// 24 MP input at the fit, navigator and preset thumbnail decimations.
void BM_ReducedPictureAtOpen(benchmark::State& state)
{
    Session& s = session();
    if (!s.bridge) {
        state.SkipWithError("the bridge did not set up");
        return;
    }
    const ReducedView::InputRow input = [&s](int c, int y) { return s.work.planes[c].data() + size_t(y) * kW; };
    std::vector<uint16_t> out[3];
    for (auto _ : state) {
        for (int dec : {4, KvImageData::thumbRegion(kW, kH).dec, KvImageData::presetThumbRegion(kW, kH).dec})
            ReducedView::blockMeans(input, kW, kH, 0, 0, kW / dec, kH / dec, dec, out);
        benchmark::DoNotOptimize(out[0].data());
    }
}
BENCHMARK(BM_ReducedPictureAtOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareProcCurrentTFx(benchmark::State& state)
{
    sliderChanges(state, [](Session& s) { return s.stack->procCurrentTFx({TIm::PREVIEWROI, TIm::THUMBNAIL}); });
}
BENCHMARK(BM_BareProcCurrentTFx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BridgeSetup(benchmark::State& state)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    Session& s = session();
    if (!s.stack || !s.fx) {
        state.SkipWithError("libhueshift did not load");
    } else {
        for (auto _ : state) {
            state.PauseTiming();
            // Set-up converts the planes in place: fresh ones each time.
            for (int k = 0; k < 3; ++k)
                std::memcpy(s.work.planes[k].data(), s.source.planes[k].data(), s.work.planes[k].size() * 2);
            s.bridge.reset();
            state.ResumeTiming();
            s.bridge = s.open(s.work);
            if (!s.bridge)
                state.SkipWithError("set-up failed");
        }
    }
    qInstallMessageHandler(old);
}
BENCHMARK(BM_BridgeSetup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

} // namespace

BENCHMARK_MAIN();
