// The local-contrast effect through the real chain: libquorin loaded by the
// engine's factory from a "filters" folder beside this program, on a
// 6000 x 4000 16-bit picture. (a) A FineAmount move on a 1600 x 1000 preview
// region at decimation 1 and 3; (b) the full-size render of a fresh picture
// (decomposition, set-up, proc) and after a slider change; both again with
// ToneRed 0.3 (colour set-up). Peers in the same program, OpenCV's pool at 8
// threads around them: a guided-filter local contrast (ximgproc) and
// cv::detailEnhance on 8-bit BGR.
#include "engine/TFxCommonData.h"
#include "engine/TParamFloat.h"
#include "engine/TRoi.h"
#include "engine/TfxStack.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <opencv2/core.hpp>
#ifdef ORVELLA_HAVE_XIMGPROC
#include <opencv2/ximgproc.hpp>
#endif
#ifdef ORVELLA_HAVE_PHOTO
#include <opencv2/photo.hpp>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <vector>

namespace {

// Both chain benchmarks share one lazily built QuorinChain, which installs the plug-in, fills the
// picture and looks up the two sliders. Each calls moves(), which swaps in the silent Qt message
// handler, renders once untimed, then changes the amount before every timed render. The preview
// benchmark has to set its region on the shared picture before it calls moves(). The peers never
// touch the chain; they build their own input and raise OpenCV's thread count only around their
// own loop.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

bool installPlugin()
{
    // Resolving the process link gives the program's real folder, so the result does not depend on
    // the working directory.
    const QString exeDir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
    const QString dir = QDir(exeDir).filePath("filters");
    QDir().mkpath(dir);
    const QString to = QDir(dir).filePath("libquorin.so");
    // QFile::copy() does not overwrite, so without this removal a library from an earlier run
    // would stay in place.
    QFile::remove(to);
    return QFile::copy(ORVELLA_QUORIN_PLUGIN, to);
}

std::vector<cv::Mat> rgbPicture(int w, int h)
{
    std::vector<cv::Mat> rgb(3);
    // Mats made by create() are continuous, so the address of row 0 can later stand for the whole
    // plane.
    for (cv::Mat& m : rgb)
        m.create(h, w, CV_16UC1);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The slow waves repeat every 1500 columns and 1100 rows: four periods across 6000
            // pixels, about 3.6 down 4000.
            const double a = 6.2831853 * x / 1500.0, b = 6.2831853 * y / 1100.0;
            // Fine detail on top of the waves, with a period of about 7 pixels across and 9 down.
            const double texture = 2500.0 * std::sin(0.9 * x) * std::cos(0.7 * y);
            // The sum stays within 32000 ± 24500, that is 7500 to 56500, so the saturating cast
            // never clips in these three lines.
            rgb[0].at<uint16_t>(y, x) = cv::saturate_cast<uint16_t>(32000 + 22000 * std::sin(a) + texture);
            rgb[1].at<uint16_t>(y, x) = cv::saturate_cast<uint16_t>(32000 + 22000 * std::sin(a + 2.1 + b) + texture);
            rgb[2].at<uint16_t>(y, x) = cv::saturate_cast<uint16_t>(32000 + 22000 * std::cos(b - a) + texture);
        }
    }
    return rgb;
}

struct QuorinChain {
    QuorinChain()
    {
        // The library must be in its folder before addTFx() asks for the effect by name.
        installPlugin();
        stack = new TfxStack("bench", nullptr);
        std::vector<cv::Mat> rgb = rgbPicture(6000, 4000);
        unsigned short* planes[3] = {rgb[0].ptr<unsigned short>(), rgb[1].ptr<unsigned short>(),
                                     rgb[2].ptr<unsigned short>()};
        cd.m_im_p->m_cims[TIm::FULLIMAGE]->convertFrompRGB(planes, 6000, 4000, 0);
        fx = stack->addTFx("TFxQuorin", "Quorin", 0);
        // Leaving here keeps amount and red null, which moves() checks before it renders.
        if (!fx)
            return;
        stack->setCommonData(&cd);
        stack->setCurrentTfx(0);
        amount = fx->findChild<TParamFloat*>("FineAmount");
        red = fx->findChild<TParamFloat*>("ToneRed");
    }
    // This body runs before the members are destroyed, so the stack goes while cd, whose address
    // it was given, still exists. Only the stack is deleted here; fx and the two parameters are
    // borrowed pointers.
    ~QuorinChain() { delete stack; }

    TFxCommonData cd;
    TfxStack* stack = nullptr;
    TFx* fx = nullptr;
    TParamFloat* amount = nullptr;
    TParamFloat* red = nullptr;
};

QuorinChain& chain()
{
    // Built on the first call, and every caller makes that call before its timed loop, so the
    // set-up is not measured.
    static QuorinChain c;
    return c;
}

// Each iteration moves FineAmount (and, when fresh, renews the picture's
// stamp as a new picture would), then renders the request.
template <class Render>
void moves(benchmark::State& state, float tone, bool fresh, Render render)
{
    // The old handler is put back at the end; the failure branch therefore falls through instead
    // of returning early.
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    QuorinChain& c = chain();
    if (!c.amount || !c.red) {
        state.SkipWithError("libquorin did not load");
    } else {
        // The untimed render at 0.5 absorbs first-run costs and the change of tone. The loop then
        // starts at 0.6 and alternates 0.6, 0.5, 0.6, so each request differs from the one before.
        c.red->setValue(tone);
        c.amount->setValue(0.5f);
        render(c);
        bool flip = false;
        for (auto _ : state) {
            flip = !flip;
            c.amount->setValue(flip ? 0.6f : 0.5f);
            if (fresh)
                c.cd.m_im_p->m_cims[TIm::FULLIMAGE]->m_uid->update();
            if (!render(c))
                state.SkipWithError("the chain did not render");
        }
        // The chain outlives this benchmark, so the tone goes back to 0 for the next user.
        c.red->setValue(0.0f);
    }
    state.counters["threads"] = omp_get_max_threads();
    qInstallMessageHandler(old);
}

void BM_FineAmountPreview(benchmark::State& state)
{
    const int dec = static_cast<int>(state.range(0));
    // Set once outside the timed loop, so the iterations measure only the slider move and the
    // render.
    chain().cd.m_im_p->updateCIms(TIm::PREVIEWROI, TRoi(1600, 1000, 800, 600, dec));
    // Benchmark arguments are integers, so the tone is passed in tenths: 3 becomes 0.3.
    moves(state, static_cast<float>(state.range(1)) / 10.0f, false,
          [](QuorinChain& c) { return c.stack->procCurrentTFx({TIm::PREVIEWROI}); });
}
// Four runs, every decimation with and without tone. Real time is used because the main thread's
// CPU time would miss the work of other threads.
BENCHMARK(BM_FineAmountPreview)->ArgsProduct({{1, 3}, {0, 3}})->ArgNames({"dec", "red10"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullSize(benchmark::State& state)
{
    moves(state, static_cast<float>(state.range(1)) / 10.0f, state.range(0) != 0,
          [](QuorinChain& c) { return c.stack->procOutput({TIm::FULLIMAGE}); });
}
BENCHMARK(BM_FullSize)->ArgsProduct({{1, 0}, {0, 3}})->ArgNames({"fresh", "red10"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Noise from a fixed seed, blurred with sigma 3, so each run filters the same picture.
cv::Mat lumaPeer(int w, int h)
{
    cv::Mat y(h, w, CV_16UC1);
    cv::RNG(5).fill(y, cv::RNG::UNIFORM, 10000, 50000);
    cv::GaussianBlur(y, y, cv::Size(0, 0), 3.0);
    return y;
}

#ifdef ORVELLA_HAVE_XIMGPROC
void BM_PeerGuidedLocalContrast(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const cv::Mat y = lumaPeer(w, h);
    // The setting holds for the whole process, so it is put back to 1 after the loop.
    cv::setNumThreads(8);
    cv::Mat f, base, out;
    for (auto _ : state) {
        // Must be repeated in each iteration because f is overwritten with the result below.
        // Scaling to 0..1 also fixes the units in which the filter's 1e-3 regularisation acts.
        y.convertTo(f, CV_32F, 1.0 / 65535.0);
        cv::ximgproc::guidedFilter(f, f, base, 16, 1e-3);
        // Doubles the distance from the base: a pixel of 0.52 over a base of 0.50 becomes 0.54.
        // Results outside 0..1 are clipped by the conversion back to 16 bits.
        f = base + 2.0 * (f - base);
        f.convertTo(out, CV_16U, 65535.0);
    }
    cv::setNumThreads(1);
}
BENCHMARK(BM_PeerGuidedLocalContrast)->Args({1600, 1000})->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef ORVELLA_HAVE_PHOTO
void BM_PeerDetailEnhance(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    cv::Mat bgr(h, w, CV_8UC3), out;
    cv::RNG(6).fill(bgr, cv::RNG::UNIFORM, 20, 230);
    cv::setNumThreads(8);
    for (auto _ : state)
        cv::detailEnhance(bgr, out);
    cv::setNumThreads(1);
}
// A single pass per size, instead of letting the library choose a count.
BENCHMARK(BM_PeerDetailEnhance)->Args({1600, 1000})->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#endif

} // namespace

BENCHMARK_MAIN();
