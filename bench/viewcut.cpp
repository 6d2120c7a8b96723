// View cuts of a 6000x4000 picture as the engine makes them (luma smoothed at
// large decimations, the three half planes without), 1600x1000 samples at
// decimations 1 to 16: the kept-buffer cut, the plain cut it replaced, and
// cv::resize INTER_AREA of the same region to the same size as the peer.
#include "engine/TIm.h"
#include "engine/TRoi.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/viewcut.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <QtGlobal>

#include <algorithm>

namespace {

const int kCols = 6000, kRows = 4000;

struct Planes {
    cv::Mat y, dr, db, alpha;
    Planes()
        : y(kRows, kCols, CV_16UC1), dr(kRows / 2, kCols / 2, CV_16UC1), db(kRows / 2, kCols / 2, CV_16UC1),
          alpha(kRows / 2, kCols / 2, CV_8UC1, cv::Scalar(255))
    {
        cv::randu(y, 0, 65535);
        cv::randu(dr, 20000, 45000);
        cv::randu(db, 20000, 45000);
    }
};

const Planes& planes()
{
    static const Planes p;
    return p;
}

// The engine smooths luma above decimation 3 for a picture of this size.
template <cv::Mat (*Cut)(const cv::Mat&, int, int, int, int, int, bool, bool)>
void cutAll(benchmark::State& state)
{
    const Planes& p = planes();
    const int dec = static_cast<int>(state.range(0));
    const bool smooth = dec > 3;
    for (auto _ : state) {
        cv::Mat y = Cut(p.y, 0, 0, 1600, 1000, dec, false, smooth);
        cv::Mat dr = Cut(p.dr, 0, 0, 1600, 1000, dec, true, false);
        cv::Mat db = Cut(p.db, 0, 0, 1600, 1000, dec, true, false);
        cv::Mat a = Cut(p.alpha, 0, 0, 1600, 1000, dec, true, false);
        benchmark::DoNotOptimize(y.data);
        benchmark::DoNotOptimize(a.data);
    }
}

cv::Mat keptCut(const cv::Mat& s, int x, int y, int w, int h, int dec, bool half, bool smooth)
{
    return TPImage::MatRoi(s, x, y, w, h, dec, half, smooth);
}

void BM_ViewCutKept(benchmark::State& state) { cutAll<keptCut>(state); }
void BM_ViewCutPlain(benchmark::State& state) { cutAll<viewcut::plainCut>(state); }

void BM_ResizeAreaPeer(benchmark::State& state)
{
    const Planes& p = planes();
    const int dec = static_cast<int>(state.range(0));
    const cv::Rect r(0, 0, std::min(kCols, 1600 * dec), std::min(kRows, 1000 * dec));
    const cv::Size out(std::min(1600, r.width / dec), std::min(1000, r.height / dec));
    for (auto _ : state) {
        cv::Mat y;
        cv::resize(p.y(r), y, out, 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(y.data);
    }
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void fill(TIm& im)
{
    const Planes& p = planes();
    TPImage& full = *im.m_cims[TIm::FULLIMAGE];
    full.create(kCols, kRows, false);
    p.y.copyTo(full.m_Y);
    p.dr.copyTo(full.m_Dr);
    p.db.copyTo(full.m_Db);
    p.alpha.copyTo(full.m_alpha);
}

// updateCIms as the views call it: a new region at a decimation already
// seen (a pan by 64 pixels, or by 6 in Arg 1006 etc.), all four planes, the
// luma smoothed as the size class asks.
void BM_UpdateCImsPan(benchmark::State& state)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    TIm im;
    fill(im);
    const int dec = static_cast<int>(state.range(0) % 1000);
    const int move = state.range(0) >= 1000 ? 6 : 64;
    TRoi roi(1600, 1000, 0, 0, dec);
    roi.makeInside(kCols, kRows);
    im.updateCIms(TIm::PREVIEWROI, roi);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 2;
        TRoi r(1600, 1000, move * step, move * step, dec);
        r.makeInside(kCols, kRows);
        benchmark::DoNotOptimize(im.updateCIms(TIm::PREVIEWROI, r));
    }
    qInstallMessageHandler(old);
}

// The first view at a decimation: the picture's stamp renewed before every
// call, so nothing kept can be read (buffers already touched).
void BM_UpdateCImsFirst(benchmark::State& state)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    TIm im;
    fill(im);
    const int dec = static_cast<int>(state.range(0));
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 2;
        im.updateUid(TIm::FULLIMAGE);
        TRoi r(1600, 1000, 64 * step, 64 * step, dec);
        r.makeInside(kCols, kRows);
        benchmark::DoNotOptimize(im.updateCIms(TIm::PREVIEWROI, r));
    }
    qInstallMessageHandler(old);
}

} // namespace

BENCHMARK(BM_UpdateCImsPan)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->Arg(16)->Arg(1004)->Arg(1016)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateCImsFirst)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewCutKept)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewCutPlain)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeAreaPeer)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
