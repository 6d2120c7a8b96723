// The effect controls over the real HSL effect (libhueshift loaded by the
// engine's factory from a "filters" folder beside this program).
// (a) One groove step of "SelectiveHueReds" as the user drags it: the
//     slider's position slot, the parameter, the panel's sliderMoved, the
//     bridge's onParamChanging on a 1600 x 1000 region of a 6000 x 4000
//     16-bit picture, the preview into the canvas; beside the peer that
//     sets the parameter and calls the bridge directly.
//     The widgets' share alone is measured as well.
// (b) Building and showing the stack panel for two HSL effects.
#include "app/shell/KvImageData.h"
#include "app/shell/KvImageDataHost.h"
#include "app/shell/KvParamSlots.h"
#include "app/shell/KvStyle.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvEfxStackUi.h"
#include "app/view/KvImage.h"
#include "app/view/KvSlider.h"
#include "engine/TParamFloat.h"
#include "engine/TfxStack.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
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

// Smooth colour fields with some texture, in the host planes' range.
std::vector<unsigned short> plane(int k)
{
    std::vector<unsigned short> p(size_t(kW) * kH);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const double a = 6.2831853 * x / 1500.0, b = 6.2831853 * y / 1100.0;
            const double texture = 1200.0 * std::sin(0.9 * x) * std::cos(0.7 * y);
            const double v = k == 0 ? std::sin(a) : k == 1 ? std::sin(a + 2.1 + b) : std::cos(b - a);
            p[size_t(y) * kW + x] = static_cast<unsigned short>(16000 + 11000 * v + texture);
        }
    }
    return p;
}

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
        if (!installPlugin())
            return;
        for (int k = 0; k < 3; ++k)
            planes[k] = plane(k);
        stack.reset(new TfxStack("bench", nullptr));
        fx = stack->addTFx("TFxHslAdj", "Adjust", 0);
        if (!fx)
            return;
        param = qobject_cast<TParamFloat*>(fx->paramPtr(QString("SelectiveHueReds")));
        host.reset(new Host(stack.get()));
        bridge.reset(new KvImageData(host.get(), stack.get()));
        unsigned char* p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = reinterpret_cast<unsigned char*>(planes[k].data());
        if (bridge->setup(kW, kH, p[0], p[1], p[2], 2 * kW, 33) != 0) {
            bridge.reset();
            return;
        }
        display = QImage(kW / 4, kH / 4, QImage::Format_RGB32);
        display.fill(Qt::gray);
        canvas.reset(new KvImage(&display, nullptr));
        canvas->resize(1600, 1000);
        QObject::connect(bridge.get(), QOverload<QRect&, int, const QImage&, const QString&>::of(&KvImageData::updateView),
                         [this](QRect& r, int dec, const QImage& im, const QString& mode) {
                             if (mode == QLatin1String("PREVIEWROI") && !im.isNull()) {
                                 canvas->updateView(r, dec, im);
                                 ++previews;
                             }
                         });
        QRect view(800, 600, 1600, 1000);
        bridge->setInRectDec(view, 1);
        ui.reset(new KvEfxStackUi(stack.get(), kW, kH, 324, nullptr));
        slider = qobject_cast<KvSlider*>(ui->m_panels.at(0)->control(QStringLiteral("SelectiveHueReds")));
        // The window's move handler, reduced to the preview request.
        QObject::connect(ui->m_panels.at(0), &KvEffectUiWidget::sliderMoved, [this](KvEffectUiWidget*, KvSlider*) {
            stack->setCurrentTfx(0);
            bridge->onParamChanging(0, {QStringLiteral("THUMBNAIL")});
        });
    }
    ~Session()
    {
        ui.reset();
        canvas.reset();
        bridge.reset();
        stack.reset();
    }

    std::vector<unsigned short> planes[3];
    std::unique_ptr<TfxStack> stack;
    std::unique_ptr<Host> host;
    std::unique_ptr<KvImageData> bridge;
    QImage display;
    std::unique_ptr<KvImage> canvas;
    std::unique_ptr<KvEfxStackUi> ui;
    TFx* fx = nullptr;
    TParamFloat* param = nullptr;
    KvSlider* slider = nullptr;
    int previews = 0;
};

Session& session()
{
    static Session s;
    return s;
}

// Each iteration moves between two values and renders the preview.
template <class Step>
void steps(benchmark::State& state, Step step)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    Session& s = session();
    if (!s.slider || !s.bridge) {
        state.SkipWithError("libhueshift did not load or the bridge did not set up");
    } else {
        bool flip = false;
        step(s, 50);
        for (auto _ : state) {
            flip = !flip;
            const int before = s.previews;
            step(s, flip ? 60 : 50);
            if (s.previews != before + 1)
                state.SkipWithError("no preview");
        }
    }
    qInstallMessageHandler(old);
}

void BM_GrooveStep(benchmark::State& state)
{
    // The groove's sliderMoved reaches the slider's position slot.
    steps(state, [](Session& s, int pos) { QMetaObject::invokeMethod(s.slider, "setValue", Q_ARG(int, pos)); });
}
BENCHMARK(BM_GrooveStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerSetValueAndRequest(benchmark::State& state)
{
    steps(state, [](Session& s, int pos) {
        s.param->setValue(pos / 100.0f);
        s.stack->setCurrentTfx(0);
        s.bridge->onParamChanging(0, {QStringLiteral("THUMBNAIL")});
    });
}
BENCHMARK(BM_PeerSetValueAndRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

// The widgets' share alone: the same step on a panel nobody listens to,
// without any rendering (the parameter still echoes into both panels).
void BM_GrooveStepWidgetsOnly(benchmark::State& state)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    Session& s = session();
    if (!s.fx) {
        state.SkipWithError("libhueshift did not load");
    } else {
        KvEffectUiWidget panel(s.fx, kW, kH, 324, nullptr);
        KvSlider* slider = qobject_cast<KvSlider*>(panel.control(QStringLiteral("SelectiveHueReds")));
        bool flip = false;
        for (auto _ : state) {
            flip = !flip;
            QMetaObject::invokeMethod(slider, "setValue", Q_ARG(int, flip ? 60 : 50));
        }
    }
    qInstallMessageHandler(old);
}
BENCHMARK(BM_GrooveStepWidgetsOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BuildAndShowStackPanel(benchmark::State& state)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    if (!installPlugin()) {
        state.SkipWithError("plug-in not copied");
        return;
    }
    TfxStack stack("two", nullptr);
    if (!stack.addTFx("TFxHslAdj", "A", 0) || !stack.addTFx("TFxHslAdj", "B", 1)) {
        state.SkipWithError("libhueshift did not load");
        return;
    }
    for (auto _ : state) {
        KvEfxStackUi ui(&stack, kW, kH, 324, nullptr);
        ui.resize(380, 900);
        ui.show();
        QApplication::processEvents();
    }
    qInstallMessageHandler(old);
}
BENCHMARK(BM_BuildAndShowStackPanel)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(new KvStyle());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
