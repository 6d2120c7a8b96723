// The filter graph: a YCM triple through a four-band look-up-table filter
// after a parameter change, driven from C++ and from a script filter's
// TFPROC; beside them the picture source and sink conversions, and the
// 16-bit palette look-up beside a plain single-threaded loop.
#include "engine/TFilterLUT.h"
#include "engine/TFilterScript.h"
#include "engine/TFilterSink.h"
#include "engine/TFilterSrc.h"
#include "engine/TInport.h"
#include "engine/TOutport.h"
#include "pixora/primitives/palette.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QScriptProgram>

#include <vector>

namespace {

class BandLut : public TFilterLUT {
public:
    BandLut(const QString& key, QObject* parent) : TFilterLUT(key, parent) {}
    void setupParams() override
    {
        setupYLUT();
        setupCLUT(2);
    }
    // All three values are changed in place, and y goes first, so c0 is shifted by the inverted y.
    // For y = 0, c0 = 200, c1 = 10: y becomes 65535, 65535 / 512 is 127, c0 becomes 327 & 255 = 71
    // and c1 becomes 245. Swapping the first two lines would change the result.
    void mapYC(unsigned short& y, unsigned char& c0, unsigned char& c1) override
    {
        y = static_cast<unsigned short>(65535 - y);
        c0 = static_cast<unsigned char>((c0 + y / 512) & 255);
        c1 = static_cast<unsigned char>(255 - c1);
    }
};

void ensureApp()
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does;
    // hence the statics. The object is never deleted, and further calls find the instance and do
    // nothing.
    static int argc = 1;
    static char name[] = "bench_filtergraph";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

QImage picture(int w, int h)
{
    QImage im(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(im.scanLine(y));
        // Each colour wraps every 256 steps and alpha is full. At x = 300, y = 10 the pixel is red
        // 44, green 10, blue 54.
        for (int x = 0; x < w; ++x)
            row[x] = qRgba(x & 255, y & 255, (x + y) & 255, 255);
    }
    return im;
}

struct Triple {
    // Must stay above src, whose initialiser passes root as the parent and so needs it
    // constructed.
    QObject root;
    TFilterSrc* src;
    Triple(int w, int h) : src(new TFilterSrc("src", &root)) { src->setImage(picture(w, h)); }
    // Connects only the Y and C outputs, the two that the look-up filter is fed. The constructor
    // has already set the picture, so feed can be called straight away.
    void feed(TFilter* f)
    {
        const TFilter* s = src;
        f->setInImage("inY", s->outImagePtr("outY"));
        f->setInImage("inC", s->outImagePtr("outC"));
    }
};

// The two arguments are the width and height of the picture, here and in the other benchmarks of
// this file.
void BM_LutFromCpp(benchmark::State& state)
{
    Triple t(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    BandLut* lut = new BandLut("lut", &t.root);
    t.feed(lut);
    for (auto _ : state) {
        // A parameter change: proc recomputes the tables and maps.
        const QString rc = lut->proc();
        benchmark::DoNotOptimize(rc);
    }
}

void BM_LutFromScript(benchmark::State& state)
{
    // Qt's script engine needs an application object, so this comes before the script filter is
    // made.
    ensureApp();
    Triple t(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // The script reaches the filter as TFILTER.lut, so that name must match the key given to
    // BandLut below, which has the script filter as its parent. The timed work is the same proc as
    // in BM_LutFromCpp plus the way through the script.
    QScriptProgram program("function TFPROC() { return TFILTER.lut.proc(); }", "bench.js", 1);
    TFilterScript* script = new TFilterScript(&program, "script", &t.root);
    BandLut* lut = new BandLut("lut", script);
    t.feed(lut);
    for (auto _ : state) {
        const QString rc = script->proc();
        benchmark::DoNotOptimize(rc);
    }
}

void BM_SourceConversion(benchmark::State& state)
{
    QObject root;
    TFilterSrc* src = new TFilterSrc("src", &root);
    // Built once outside the loop, so that drawing the pattern is not timed.
    const QImage im = picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(src->setImage(im));
}

void BM_SinkConversion(benchmark::State& state)
{
    Triple t(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    TFilterSink* sink = new TFilterSink("sink", &t.root);
    const TFilter* s = t.src;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh input record each round, so the sink converts.
        for (const char* k : {"inY", "inC", "inM"})
            sink->inportPtr(k)->setChanged();
        // The source hands out its outputs again each round, so inY passes through null first and
        // its pointer really changes. All of this runs with the clock paused; only proc is timed.
        sink->setInImage("inY", nullptr);
        sink->setInImage("inY", s->outImagePtr("outY"));
        sink->setInImage("inC", s->outImagePtr("outC"));
        sink->setInImage("inM", s->outImagePtr("outM"));
        TInport fresh(sink, "fresh", TImage::Y, false, s->outImagePtr("outY"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(sink->proc());
    }
}

cv::Mat randomPlane(int w, int h)
{
    cv::Mat m(h, w, CV_16UC1);
    // The upper bound is exclusive for integers, so 65536 lets 65535 occur. The fixed seed gives
    // both palette benchmarks the same pixels.
    cv::RNG(1).fill(m, cv::RNG::UNIFORM, 0, 65536);
    return m;
}

std::vector<uint16_t> invertingTable()
{
    // One entry for every 16-bit value, so a pixel can index the table without a range check. The
    // loop counter is an int because a 16-bit one would wrap to 0 before reaching 65536.
    std::vector<uint16_t> t(65536);
    for (int i = 0; i < 65536; ++i)
        t[static_cast<size_t>(i)] = static_cast<uint16_t>(65535 - i);
    return t;
}

void BM_Palette16u(benchmark::State& state)
{
    const cv::Mat src = randomPlane(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Allocated before the loop, as in the plain version, so neither time includes making the
    // output.
    cv::Mat dst(src.size(), CV_16UC1);
    const std::vector<uint16_t> table = invertingTable();
    for (auto _ : state) {
        prim::lutPalette16u(src, dst, table.data());
        benchmark::DoNotOptimize(dst.data);
    }
}

void BM_Palette16uPlainLoop(benchmark::State& state)
{
    const cv::Mat src = randomPlane(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    cv::Mat dst(src.size(), CV_16UC1);
    const std::vector<uint16_t> table = invertingTable();
    for (auto _ : state) {
        // Fetches the row pointers once per row and leaves a bare look-up as the inner loop, all
        // on the calling thread.
        for (int y = 0; y < src.rows; ++y) {
            const uint16_t* s = src.ptr<uint16_t>(y);
            uint16_t* d = dst.ptr<uint16_t>(y);
            for (int x = 0; x < src.cols; ++x)
                d[x] = table[s[x]];
        }
        benchmark::DoNotOptimize(dst.data);
    }
}

} // namespace

// The large size has 15 times the pixels of the small one, 24 against 1.6 million. UseRealTime
// goes by wall time, since the main thread's CPU time would miss work done on other threads.
BENCHMARK(BM_Palette16u)->Args({1600, 1000})->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Palette16uPlainLoop)->Args({1600, 1000})->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LutFromCpp)->Args({1600, 1000})->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LutFromScript)->Args({1600, 1000})->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SourceConversion)->Args({1600, 1000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SinkConversion)->Args({1600, 1000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
