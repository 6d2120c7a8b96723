// The HSL effect through the real chain: libhueshift loaded by the engine's
// factory from a "filters" folder beside this program, on a 6000 x 4000
// 16-bit picture. (a) A slider move on a 1600 x 1000 preview region
// (procCurrentTFx after one slider change), at decimation 1 and 3; (b) the
// full-size render of component image 0 after a slider change.
#include "engine/TFxCommonData.h"
#include "engine/TParamFloat.h"
#include "engine/TRoi.h"
#include "engine/TfxStack.h"
#include "pixora/image/TPImage.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <vector>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The plug-in is put beside this program before the first chain scans.
bool installPlugin()
{
    const QString exeDir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
    const QString dir = QDir(exeDir).filePath("filters");
    QDir().mkpath(dir);
    const QString to = QDir(dir).filePath("libhueshift.so");
    QFile::remove(to);
    return QFile::copy(ORVELLA_HUESHIFT_PLUGIN, to);
}

// Smooth colour fields with some texture, every hue present.
void loadPicture(TPImage& full, int w, int h)
{
    std::vector<cv::Mat> rgb(3);
    for (cv::Mat& m : rgb)
        m.create(h, w, CV_16UC1);
    cv::RNG rng(3);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double a = 6.2831853 * x / 1500.0, b = 6.2831853 * y / 1100.0;
            const double texture = 2500.0 * std::sin(0.9 * x) * std::cos(0.7 * y);
            rgb[0].at<uint16_t>(y, x) = cv::saturate_cast<uint16_t>(32000 + 22000 * std::sin(a) + texture);
            rgb[1].at<uint16_t>(y, x) = cv::saturate_cast<uint16_t>(32000 + 22000 * std::sin(a + 2.1 + b) + texture);
            rgb[2].at<uint16_t>(y, x) = cv::saturate_cast<uint16_t>(32000 + 22000 * std::cos(b - a) + texture);
        }
    }
    unsigned short* planes[3] = {rgb[0].ptr<unsigned short>(), rgb[1].ptr<unsigned short>(),
                                 rgb[2].ptr<unsigned short>()};
    full.convertFrompRGB(planes, w, h, 0);
}

struct HslChain {
    HslChain()
    {
        installed = installPlugin();
        stack = new TfxStack("bench", nullptr);
        loadPicture(*cd.m_im_p->m_cims[TIm::FULLIMAGE], 6000, 4000);
        fx = stack->addTFx("TFxHslAdj", "Adjust", 0);
        if (!fx)
            return;
        stack->setCommonData(&cd);
        stack->setCurrentTfx(0);
        slider = qobject_cast<TParamFloat*>(fx->paramPtr(QString("SelectiveHueReds")));
    }
    ~HslChain() { delete stack; }

    bool installed = false;
    TFxCommonData cd;
    TfxStack* stack = nullptr;
    TFx* fx = nullptr;
    TParamFloat* slider = nullptr;
};

HslChain& chain()
{
    static HslChain c;
    return c;
}

// Each iteration moves the slider, then renders the request.
template <class Render>
void sliderMoves(benchmark::State& state, Render render)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    HslChain& c = chain();
    if (!c.slider) {
        state.SkipWithError("libhueshift did not load");
    } else {
        bool flip = false;
        c.slider->setValue(0.5f);
        render(c);
        for (auto _ : state) {
            flip = !flip;
            c.slider->setValue(flip ? 0.6f : 0.5f);
            if (!render(c))
                state.SkipWithError("the chain did not render");
        }
    }
    qInstallMessageHandler(old);
}

void BM_SliderMovePreview(benchmark::State& state)
{
    const int dec = static_cast<int>(state.range(0));
    chain().cd.m_im_p->updateCIms(TIm::PREVIEWROI, TRoi(1600, 1000, 800, 600, dec));
    sliderMoves(state, [](HslChain& c) { return c.stack->procCurrentTFx({TIm::PREVIEWROI}); });
}
BENCHMARK(BM_SliderMovePreview)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullSizeRender(benchmark::State& state)
{
    sliderMoves(state, [](HslChain& c) { return c.stack->procOutput({TIm::FULLIMAGE}); });
}
BENCHMARK(BM_FullSizeRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

} // namespace

BENCHMARK_MAIN();
