// Opening a 6000x4000 picture, each step beside its peer in the same run:
// the source set from three host planes (peers: Little CMS's optimised and
// unoptimised 16-bit transforms of the same pixels on one thread, a plane
// memcpy), from a 32-bit QImage (peer: QImage::convertToFormat), the
// display conversion of a 1600x1000 preview (peer: a memcpy of its bytes),
// and the whole opening as the bridge does it (set-up, full-size display
// picture, preset and navigator thumbnails, first fit view).
#include "engine/ICCProfile.h"
#include "engine/TCMS.h"
#include "engine/TFxCommonData.h"
#include "engine/TIm.h"
#include "engine/TRoi.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QtGlobal>

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Every plane holds 24 million samples, and the buffers and loops below take their sizes from
// these two.
const int kCols = 6000, kRows = 4000;

// Drops Qt's messages. The benchmarks install it before their set-up and restore the previous
// handler at the end, so logging neither adds to the time nor breaks up the report.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// A photo-like host picture: smooth ramps with a little noise, 15-bit.
struct Host {
    std::vector<unsigned short> plane[3];
    Host()
    {
        for (int c = 0; c < 3; ++c) {
            plane[c].resize(static_cast<size_t>(kCols) * kRows);
            // A different fixed start for each plane gives the channels different noise, the same
            // in every run.
            unsigned seed = 17u + static_cast<unsigned>(c);
            for (int y = 0; y < kRows; ++y)
                for (int x = 0; x < kCols; ++x) {
                    // A linear congruential step; the unsigned overflow wraps by definition, and
                    // only the top byte is used as noise.
                    seed = seed * 1664525u + 1013904223u;
                    // The ramp wraps at 28000: in plane 0 the last pixel gives 5999 * 3 + 3999 * 5
                    // = 37992, which becomes 9992. With noise up to 255 * 4 the largest possible
                    // value is 27999 + 1020 = 29019, within 15 bits.
                    const int v = (x * (3 + c) + y * (5 - c)) % 28000 + static_cast<int>(seed >> 24) * 4;
                    plane[c][static_cast<size_t>(y) * kCols + x] = static_cast<unsigned short>(v);
                }
        }
    }
};

const Host& host()
{
    // Built once on first use and const, so it remains the master copy from which WorkPlanes is
    // refilled.
    static const Host h;
    return h;
}

// Planes the set-up may convert in place, refilled outside the timing.
struct WorkPlanes {
    std::vector<unsigned short> plane[3];
    // Points into the vectors above: resizing one would leave its pointer dangling, and a copied
    // WorkPlanes would still point at the planes of its source.
    unsigned short* ptr[3] = {};
    WorkPlanes()
    {
        for (int c = 0; c < 3; ++c) {
            plane[c] = host().plane[c];
            ptr[c] = plane[c].data();
        }
    }
    void refill()
    {
        // Copies two bytes a sample into the existing storage, so the pointers in ptr stay valid.
        for (int c = 0; c < 3; ++c)
            std::memcpy(ptr[c], host().plane[c].data(), plane[c].size() * 2);
    }
};

void BM_SetupFromHostPlanes(benchmark::State& state)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    WorkPlanes p;
    TCMS cms;
    // Kept across iterations, so from the second one on the set-up runs on an object that already
    // holds a picture.
    TFxCommonData cd;
    for (auto _ : state) {
        // The refill has to happen before each set-up, or a later iteration could start from
        // planes already converted; the pause keeps its 144 MB of copying out of the time.
        state.PauseTiming();
        p.refill();
        state.ResumeTiming();
        benchmark::DoNotOptimize(cd.setup(p.ptr, 0, kCols, kRows, &cms));
    }
    qInstallMessageHandler(old);
}

// Little CMS alone over the same pixels, interleaved, on one thread.
void lcmsPeer(benchmark::State& state, cmsUInt32Number flags)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE working = ICCProfile::createICCProfile(ICCProfile::ProPhoto);
    // Made before the loop, so building the transform is not timed. cmsFLAGS_NOCACHE turns off the
    // cache of the last pixel, so runs of equal pixels are not cheaper.
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_16, working, TYPE_RGB_16, INTENT_ABSOLUTE_COLORIMETRIC,
                                         flags | cmsFLAGS_NOCACHE);
    std::vector<unsigned short> row(3 * static_cast<size_t>(kCols));
    for (auto _ : state) {
        for (int y = 0; y < kRows; ++y) {
            // Interleaves one row and doubles the 15-bit samples to the 16-bit range: 29019
            // becomes 58038. This work is part of the measured time.
            for (int x = 0; x < kCols; ++x)
                for (int c = 0; c < 3; ++c)
                    row[3 * static_cast<size_t>(x) + c] = static_cast<unsigned short>(
                        2 * host().plane[c][static_cast<size_t>(y) * kCols + x]);
            // The count is in pixels, not samples. Input and output have the same layout, so the
            // row can be transformed in place.
            cmsDoTransform(t, row.data(), row.data(), kCols);
        }
        benchmark::DoNotOptimize(row.data());
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(working);
}

void BM_LcmsOptimisedOneThreadPeer(benchmark::State& state) { lcmsPeer(state, 0); }
void BM_LcmsUnoptimisedOneThreadPeer(benchmark::State& state) { lcmsPeer(state, cmsFLAGS_NOOPTIMIZE); }

// The floor for touching the three planes once, with no arithmetic on them.
void BM_PlaneMemcpyPeer(benchmark::State& state)
{
    WorkPlanes p;
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c)
            std::memcpy(p.ptr[c], host().plane[c].data(), p.plane[c].size() * 2);
        benchmark::DoNotOptimize(p.ptr[0]);
    }
}

QImage hostAsQImage()
{
    // A new QImage has uninitialised pixels, so the loops below must write all four bytes of each
    // one.
    QImage q(kCols, kRows, QImage::Format_ARGB32);
    for (int y = 0; y < kRows; ++y) {
        uchar* line = q.scanLine(y);
        // On a little-endian machine ARGB32 lies in memory as B, G, R, A, hence offset 2 - c: red
        // goes to byte 2, blue to byte 0. The shift by 7 takes 15 bits to 8, so 29019 becomes 226.
        for (int x = 0; x < kCols; ++x)
            for (int c = 0; c < 3; ++c)
                line[4 * x + 2 - c] = static_cast<uchar>(host().plane[c][static_cast<size_t>(y) * kCols + x] >> 7);
        for (int x = 0; x < kCols; ++x)
            line[4 * x + 3] = 255;
    }
    return q;
}

void BM_SetupFromQImage(benchmark::State& state)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    // Made once outside the loop; no refill is needed, since the image is const and every
    // iteration starts from the same pixels.
    const QImage q = hostAsQImage();
    TCMS cms;
    TFxCommonData cd;
    for (auto _ : state)
        benchmark::DoNotOptimize(cd.setup(q, &cms));
    qInstallMessageHandler(old);
}

void BM_QImageConvertToFormatPeer(benchmark::State& state)
{
    const QImage q = hostAsQImage();
    for (auto _ : state) {
        // The target differs from the source format, which forces a real conversion; asking for
        // the same format would only share the data.
        QImage c = q.convertToFormat(QImage::Format_RGBA8888);
        benchmark::DoNotOptimize(c.constBits());
    }
}

// The source set of an opened picture, shared by the display figures.
struct Opened {
    WorkPlanes p;
    TCMS cms;
    // Declared last and therefore destroyed first, while the planes and the TCMS it was set up
    // with still exist.
    TFxCommonData cd;
    Opened()
    {
        // The set-up must come first, as the next line works on cd.m_im_p. The preview region is
        // 1600 x 1000 at offset 2000, 1500 and full scale, well inside the picture.
        cd.setup(p.ptr, 0, kCols, kRows, &cms);
        cd.m_im_p->updateCIms(TIm::PREVIEWROI, TRoi(1600, 1000, 2000, 1500, 1));
    }
};

void BM_DisplayConvertPreview(benchmark::State& state)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    // Created after the handler is installed, because its constructor runs the whole set-up.
    Opened o;
    QImage shown;
    for (auto _ : state) {
        o.cms.convert(*o.cd.m_im_p->m_cims[TIm::PREVIEWROI], shown);
        benchmark::DoNotOptimize(shown.constBits());
    }
    qInstallMessageHandler(old);
}

void BM_DisplayMemcpyPeer(benchmark::State& state)
{
    // Four bytes a pixel make 6.4 MB. Both buffers are filled here, so the loop does not pay for
    // the first touch of their pages.
    std::vector<uchar> a(1600 * 1000 * 4, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
}

void BM_DisplayConvertFullPicture(benchmark::State& state)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    Opened o;
    QImage shown;
    for (auto _ : state) {
        // Opened updates only the preview region, so this relies on the set-up itself having
        // provided the full-size picture.
        o.cms.convert(*o.cd.m_im_p->m_cims[TIm::FULLIMAGE], shown);
        benchmark::DoNotOptimize(shown.constBits());
    }
    qInstallMessageHandler(old);
}

// The bridge's regions for this size: preset thumbnail at 1/10, navigator
// at 1/16, the fit view of a 1600 x 1000 window at 1/4.
void BM_OpeningAsTheBridge(benchmark::State& state)
{
    const QtMessageHandler old = qInstallMessageHandler(quiet);
    WorkPlanes p;
    TCMS cms;
    QImage shown;
    for (auto _ : state) {
        state.PauseTiming();
        p.refill();
        state.ResumeTiming();
        // A fresh object for each opening, so its construction and destruction are timed too,
        // while cms and shown carry over between iterations.
        TFxCommonData cd;
        cd.setup(p.ptr, 0, kCols, kRows, &cms);
        cms.convert(*cd.m_im_p->m_cims[TIm::FULLIMAGE], shown);
        // The regions come to 600 x 400, then 375 x 250 and 1500 x 1000, each covering the whole
        // picture from its origin.
        cd.m_im_p->updateCIms(TIm::PRESETTHUMB, TRoi(kCols / 10, kRows / 10, 0, 0, 10));
        cd.m_im_p->updateCIms(TIm::THUMBNAIL, TRoi(kCols / 16, kRows / 16, 0, 0, 16));
        cd.m_im_p->updateCIms(TIm::PREVIEWROI, TRoi(kCols / 4, kRows / 4, 0, 0, 4));
        benchmark::DoNotOptimize(shown.constBits());
    }
    qInstallMessageHandler(old);
}

} // namespace

BENCHMARK(BM_SetupFromHostPlanes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
// One pass already covers 24 million pixels on one thread, so a single iteration is enough for the
// two transform peers.
BENCHMARK(BM_LcmsOptimisedOneThreadPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LcmsUnoptimisedOneThreadPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PlaneMemcpyPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetupFromQImage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_QImageConvertToFormatPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayConvertPreview)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayMemcpyPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayConvertFullPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpeningAsTheBridge)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
