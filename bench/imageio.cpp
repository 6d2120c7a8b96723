// The image-file library against OpenCV's codecs on the same 24 MP
// (6000 x 4000) pictures: an 8-bit JPEG (quality 90) and a 16-bit LZW TIFF.
// Each load and save runs once per repetition (a load's buffers stay with
// the library for the process, as on the application's road). The library
// is opened with dlopen by path, as the application opens it by name.
#include "app/kvimageio/ImageIORecord.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

const int kWidth = 6000, kHeight = 4000;

// Writes the two test pictures and opens the library once for the whole process. If the library
// does not open, the function pointers stay null and the Kv benchmarks report an error instead of
// running.
struct Fixture {
    std::string dir, jpeg, tiff;
    KvImageLoadFn load = nullptr;
    KvImageSaveFn save = nullptr;
    double libraryLoadMs = 0;

    Fixture()
    {
        // mkdtemp fills in the X characters in place, so this must be a writable array.
        char tmpl[] = "/tmp/bench_imageio_XXXXXX";
        dir = mkdtemp(tmpl);
        jpeg = dir + "/photo.jpg";
        tiff = dir + "/photo16.tif";
        // Smooth gradients with fine texture, like a photograph.
        cv::Mat img(kHeight, kWidth, CV_16UC3);
        cv::RNG rng(7);
        for (int y = 0; y < kHeight; ++y) {
            cv::Vec3w* row = img.ptr<cv::Vec3w>(y);
            for (int x = 0; x < kWidth; ++x) {
                // One noise value goes to all three channels. The largest sums are 62037, 62032
                // and 62035, so nothing is clipped: for the first, 5999 * 10 + 2047.
                const int n = rng.uniform(0, 2048);
                row[x] = cv::Vec3w(cv::saturate_cast<uint16_t>(x * 10 + n), cv::saturate_cast<uint16_t>(y * 15 + n),
                                   cv::saturate_cast<uint16_t>((x + y) * 6 + n));
            }
        }
        cv::imwrite(tiff, img);
        cv::Mat img8;
        // 65535 / 257 = 255, so the full 16-bit range maps exactly onto 8 bits.
        img.convertTo(img8, CV_8UC3, 1.0 / 257);
        cv::imwrite(jpeg, img8, {cv::IMWRITE_JPEG_QUALITY, 90});

        const auto t0 = std::chrono::steady_clock::now();
        // RTLD_NOW resolves the library's symbols at opening, so that cost falls into the measured
        // load time and not into the first call.
        void* lib = dlopen(ORVELLA_KVIMAGEIO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (lib) {
            load = reinterpret_cast<KvImageLoadFn>(dlsym(lib, "kvImageLoad"));
            save = reinterpret_cast<KvImageSaveFn>(dlsym(lib, "kvImageSave"));
        }
        libraryLoadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    ~Fixture()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
};

Fixture& fixture()
{
    // Built by the first benchmark that asks, before its timed loop, and destroyed at exit, when
    // the folder is removed.
    static Fixture f;
    return f;
}

void KvLoad(benchmark::State& state, bool sixteen)
{
    Fixture& f = fixture();
    if (!f.load) {
        state.SkipWithError("libkvImageIO not loaded");
        return;
    }
    const std::string& path = sixteen ? f.tiff : f.jpeg;
    for (auto _ : state) {
        ImageIORecord rec;
        // Cleared before each load, so no field is left over from an earlier one.
        std::memset(&rec, 0, sizeof rec);
        f.load(path.c_str(), &rec, nullptr, 0);
        benchmark::DoNotOptimize(rec.data8);
    }
    state.counters["libraryLoadMs"] = f.libraryLoadMs;
}

void CvRead(benchmark::State& state, bool sixteen)
{
    Fixture& f = fixture();
    const std::string& path = sixteen ? f.tiff : f.jpeg;
    for (auto _ : state) {
        // IMREAD_COLOR would reduce the TIFF to 8 bits; IMREAD_UNCHANGED keeps its 16.
        cv::Mat m = cv::imread(path, sixteen ? cv::IMREAD_UNCHANGED : cv::IMREAD_COLOR);
        benchmark::DoNotOptimize(m.data);
    }
}

void KvSave(benchmark::State& state, bool sixteen)
{
    Fixture& f = fixture();
    if (!f.load) {
        state.SkipWithError("libkvImageIO not loaded");
        return;
    }
    const std::string& path = sixteen ? f.tiff : f.jpeg;
    ImageIORecord rec;
    std::memset(&rec, 0, sizeof rec);
    // Loaded once outside the loop, so only the save is timed.
    f.load(path.c_str(), &rec, nullptr, 0);
    // Saved in place, as the application does.
    for (auto _ : state)
        f.save(path.c_str(), &rec, 0);
}

void CvWrite(benchmark::State& state, bool sixteen)
{
    Fixture& f = fixture();
    const std::string& path = sixteen ? f.tiff : f.jpeg;
    cv::Mat m = cv::imread(path, sixteen ? cv::IMREAD_UNCHANGED : cv::IMREAD_COLOR);
    // Written to a file of its own, so the fixture's pictures are not touched here.
    const std::string out = f.dir + (sixteen ? "/cv_out.tif" : "/cv_out.jpg");
    for (auto _ : state)
        cv::imwrite(out, m, {cv::IMWRITE_JPEG_QUALITY, 90});
}

} // namespace

// The loads and reads are registered before the saves because KvSave overwrites the fixture's
// files: run in this order, both readers decode the pictures OpenCV wrote. Each repetition calls
// the function afresh, so the preparation before its loop is repeated, while the fixture is kept.
BENCHMARK_CAPTURE(KvLoad, jpeg8, false)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(CvRead, jpeg8, false)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(KvLoad, tiff16, true)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(CvRead, tiff16, true)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(KvSave, jpeg8, false)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(CvWrite, jpeg8, false)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(KvSave, tiff16, true)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(CvWrite, tiff16, true)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

BENCHMARK_MAIN();
