// The colour-model conversions of every full render on 16-bit planes, each
// interleaved in one benchmark with a plain copy of the same bytes on as many
// threads (the speed of memory): RGB2YDRDB followed by YDRDB2RGB beside three
// planes copied there and back, and convertTo into a display picture beside a
// copy of the picture. Full size 6000 x 4000 and preview size 1600 x 1000, on
// all cores and on one. Read the counters: ours_ms and peer_ms are medians,
// ratio = ours / copy.
#include "bench/interleaved.h"
#include "pixora/image/TPImage.h"
#include "pixora/primitives/threads.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Data {
    int w, h;
    std::vector<cv::Mat> rgb, ydrdb, back;
    TPImage image;
    cv::Mat picture, pictureCopy;
    Data(int width, int height)
        : w(width), h(height), image(width, height), picture(height, width, CV_8UC4, cv::Scalar(0)),
          pictureCopy(height, width, CV_8UC4, cv::Scalar(0))
    {
        // Smooth random colour with some noise, as a photograph might be.
        cv::RNG rng(1);
        for (int c = 0; c < 3; ++c) {
            cv::Mat seed(40, 60, CV_16UC1), noise(h, w, CV_16UC1), plane;
            rng.fill(seed, cv::RNG::UNIFORM, 0, 60000);
            rng.fill(noise, cv::RNG::UNIFORM, 0, 4000);
            cv::resize(seed, plane, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
            rgb.push_back(plane + noise);
            ydrdb.emplace_back(h, w, CV_16UC1, cv::Scalar(0));
            back.emplace_back(h, w, CV_16UC1, cv::Scalar(0));
        }
        unsigned short* p[3] = {rgb[0].ptr<unsigned short>(), rgb[1].ptr<unsigned short>(),
                                rgb[2].ptr<unsigned short>()};
        image.convertFrompRGB(p, w, h, 0);
    }
};

Data& data(bool preview)
{
    static std::unique_ptr<Data> photo, small;
    std::unique_ptr<Data>& d = preview ? small : photo;
    if (!d)
        d = preview ? std::make_unique<Data>(1600, 1000) : std::make_unique<Data>(6000, 4000);
    return *d;
}

void roundTrip(benchmark::State& st, bool preview, int threads)
{
    Data& d = data(preview);
    prim::setThreadPolicy(threads > 0 ? threads : 0, false);
    auto ours = [&] {
        TPImage::RGB2YDRDB(d.rgb, d.ydrdb);
        TPImage::YDRDB2RGB(d.ydrdb, d.back);
    };
    // The same bytes: three planes copied there and back, in row strips.
    auto copy = [&] {
        prim::parallelRows(d.h, [&](int b, int e) {
            for (int c = 0; c < 3; ++c)
                d.rgb[c].rowRange(b, e).copyTo(d.ydrdb[c].rowRange(b, e));
            for (int c = 0; c < 3; ++c)
                d.ydrdb[c].rowRange(b, e).copyTo(d.back[c].rowRange(b, e));
        });
    };
    bench::interleaved(st, ours, copy);
    prim::setThreadPolicy(0, false);
}

void display(benchmark::State& st, bool preview, int threads)
{
    Data& d = data(preview);
    prim::setThreadPolicy(threads > 0 ? threads : 0, false);
    auto ours = [&] { d.image.convertTo(d.picture.data, static_cast<int>(d.picture.step)); };
    // The picture's bytes (about what convertTo reads and writes), in row strips.
    auto copy = [&] {
        prim::parallelRows(d.h, [&](int b, int e) { d.picture.rowRange(b, e).copyTo(d.pictureCopy.rowRange(b, e)); });
    };
    bench::interleaved(st, ours, copy);
    prim::setThreadPolicy(0, false);
}

} // namespace

int main(int argc, char** argv)
{
    for (bool preview : {false, true})
        for (int threads : {-1, 1}) {
            const std::string suffix = std::string(preview ? "/preview" : "/full") + (threads > 0 ? "/one_core" : "/all_cores");
            benchmark::RegisterBenchmark(("round_trip_vs_copy" + suffix).c_str(), [=](benchmark::State& st) {
                roundTrip(st, preview, threads);
            })->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(preview ? 0.3 : 1.0);
            benchmark::RegisterBenchmark(("display_vs_copy" + suffix).c_str(), [=](benchmark::State& st) {
                display(st, preview, threads);
            })->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(preview ? 0.3 : 1.0);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
