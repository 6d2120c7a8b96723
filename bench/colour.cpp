// The colour-model conversions of every full render on 6000 x 4000 16-bit
// planes: RGB2YDRDB followed by YDRDB2RGB, and convertTo into a display
// picture, against plain copies of the same bytes in the same run. "--preview"
// runs every case at 1600 x 1000.
#include "pixora/image/TPImage.h"
#include "pixora/image/chromaup.h"
#include "pixora/primitives/threads.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace {

int kW = 6000, kH = 4000;

struct Data {
    std::vector<cv::Mat> rgb, ydrdb, back;
    TPImage image{kW, kH};
    cv::Mat picture = cv::Mat(kH, kW, CV_8UC4, cv::Scalar(0));
    cv::Mat pictureCopy = cv::Mat(kH, kW, CV_8UC4, cv::Scalar(0));
    Data()
    {
        // Smooth random colour with some noise, as a photograph might be.
        cv::RNG rng(1);
        for (int c = 0; c < 3; ++c) {
            cv::Mat seed(40, 60, CV_16UC1), noise(kH, kW, CV_16UC1), plane;
            rng.fill(seed, cv::RNG::UNIFORM, 0, 60000);
            rng.fill(noise, cv::RNG::UNIFORM, 0, 4000);
            cv::resize(seed, plane, cv::Size(kW, kH), 0, 0, cv::INTER_CUBIC);
            rgb.push_back(plane + noise);
            ydrdb.emplace_back(kH, kW, CV_16UC1, cv::Scalar(0));
            back.emplace_back(kH, kW, CV_16UC1, cv::Scalar(0));
        }
        unsigned short* p[3] = {rgb[0].ptr<unsigned short>(), rgb[1].ptr<unsigned short>(),
                                rgb[2].ptr<unsigned short>()};
        image.convertFrompRGB(p, kW, kH, 0);
    }
};

Data& data()
{
    static Data d;
    return d;
}

void rgbRoundTrip(benchmark::State& st)
{
    Data& d = data();
    TPImage::RGB2YDRDB(d.rgb, d.ydrdb); // warm: every output page touched
    for (auto _ : st) {
        TPImage::RGB2YDRDB(d.rgb, d.ydrdb);
        TPImage::YDRDB2RGB(d.ydrdb, d.back);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * 12LL * kW * kH * 2);
}

void displayPicture(benchmark::State& st)
{
    Data& d = data();
    d.image.convertTo(d.picture.data, static_cast<int>(d.picture.step));
    for (auto _ : st) {
        d.image.convertTo(d.picture.data, static_cast<int>(d.picture.step));
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * (3LL * kW * kH * 2 + 4LL * kW * kH));
}

// The luma-guided chroma enlargement alone (twice per display picture).
void chromaUpSize(benchmark::State& st)
{
    Data& d = data();
    upSize2XGuidedByYSimple(d.image.m_Y, d.image.m_Dr, d.back[0]);
    for (auto _ : st) {
        upSize2XGuidedByYSimple(d.image.m_Y, d.image.m_Dr, d.back[0]);
        benchmark::ClobberMemory();
    }
}

// Yardsticks. The same bytes as the round trip: three planes copied there and
// back. OpenCV's copy is one memcpy on one thread whatever its pool says.
void copyPlanes(benchmark::State& st)
{
    Data& d = data();
    cv::setNumThreads(-1);
    for (auto _ : st) {
        for (int c = 0; c < 3; ++c)
            d.rgb[c].copyTo(d.ydrdb[c]);
        for (int c = 0; c < 3; ++c)
            d.ydrdb[c].copyTo(d.back[c]);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(1);
    st.SetBytesProcessed(st.iterations() * 12LL * kW * kH * 2);
}

// The picture's bytes (about what convertTo reads and writes).
void copyPicture(benchmark::State& st)
{
    Data& d = data();
    cv::setNumThreads(-1);
    for (auto _ : st) {
        d.picture.copyTo(d.pictureCopy);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(1);
    st.SetBytesProcessed(st.iterations() * 8LL * kW * kH);
}

// The same copies cut into row strips on every core: the machine's bandwidth.
void copyPlanesAllCores(benchmark::State& st)
{
    Data& d = data();
    for (auto _ : st) {
        prim::parallelRows(kH, [&](int b, int e) {
            for (int c = 0; c < 3; ++c)
                d.rgb[c].rowRange(b, e).copyTo(d.ydrdb[c].rowRange(b, e));
            for (int c = 0; c < 3; ++c)
                d.ydrdb[c].rowRange(b, e).copyTo(d.back[c].rowRange(b, e));
        });
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * 12LL * kW * kH * 2);
}

void copyPictureAllCores(benchmark::State& st)
{
    Data& d = data();
    for (auto _ : st) {
        prim::parallelRows(kH, [&](int b, int e) { d.picture.rowRange(b, e).copyTo(d.pictureCopy.rowRange(b, e)); });
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * 8LL * kW * kH);
}

} // namespace

BENCHMARK(rgbRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(copyPlanes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(copyPlanesAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(displayPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(chromaUpSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(copyPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(copyPictureAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--preview") {
            kW = 1600;
            kH = 1000;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
