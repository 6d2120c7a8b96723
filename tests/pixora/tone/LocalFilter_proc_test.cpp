/*
 * Runs proc3, proc4 and proc5 of LocalFilter through the same cases by way of a table of member
 * pointers. setup sets the strength and the number of tone levels, and proc5 also needs the table
 * that setupLUT builds. Each call sets the pyramid depth from the plane size, reports progress
 * through a callback that can stop it, and writes a 16-bit plane. The cases check these side
 * effects as well as the pixels, including extrapolation above the highest tone level, in-place
 * use and refused input.
 */
#include "pixora/image/TProgress.h"
#include "pixora/tone/LocalFilter.h"

#include "common/planetest.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

using Proc = bool (LocalFilter::*)(const cv::Mat&, cv::Mat&, TProgress*);

// The name serves both to label failures and to build the expected error text, so it must match
// the method name exactly.
struct Variant {
    const char* name;
    Proc proc;
};
const Variant kVariants[] = {
    {"proc3", &LocalFilter::proc3}, {"proc4", &LocalFilter::proc4}, {"proc5", &LocalFilter::proc5}};

// A gentle ramp with a fine pattern on the right half.
cv::Mat texturedPlane(int rows, int cols, bool flatLeft = false)
{
    cv::Mat m(rows, cols, CV_16UC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // With flatLeft the base is 25000 across the whole width; the left half is flat
            // because the pattern starts only at the middle column.
            const double base = flatLeft ? 25000.0 : 20000.0 + 20000.0 * x / cols;
            const double detail = x < cols / 2 ? 0.0 : 1500.0 * std::sin(x * 0.9) * std::cos(y * 0.7);
            m.at<uint16_t>(y, x) = cv::saturate_cast<uint16_t>(base + detail);
        }
    return m;
}

// Stores each progress value and returns false to ask for a stop. The call that reaches stopAfter
// is the one that stops: 1 stops at the first report, 3 lets two pass. It is handed over as a raw
// pointer, so it must outlive the TProgress calls.
struct Recorder {
    std::vector<int> values;
    int stopAfter = 1 << 30;
    static bool call(int v, void* user)
    {
        auto* r = static_cast<Recorder*>(user);
        r->values.push_back(v);
        return static_cast<int>(r->values.size()) < r->stopAfter;
    }
};

std::string printedBy(const std::function<void()>& f)
{
    // The function must return normally: a throw would leave the capture open, and gtest allows
    // only one capture at a time.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

double stdDev(const cv::Mat& m)
{
    cv::Scalar mean, dev;
    cv::meanStdDev(m, mean, dev);
    return dev[0];
}

} // namespace

TEST(LocalFilterProc, DepthFollowsTheSmallerSide)
{
    // The depth is the floor of the base 2 logarithm of the smaller side: 511 gives 8, and 40 x 4
    // gives 2.
    const int cases[][3] = {{512, 520, 9}, {511, 600, 8}, {2, 2, 1}, {3, 3, 1}, {40, 4, 2}};
    for (const auto& c : cases) {
        LocalFilter f(3, 2);
        cv::Mat in(c[0], c[1], CV_16UC1, cv::Scalar(1000)), out;
        f.setupLUT(1);
        for (const Variant& v : kVariants) {
            // Resetting the depth keeps the value set by the previous variant from satisfying the
            // check.
            f.m_pyrDepth = 0;
            printedBy([&] { EXPECT_TRUE((f.*v.proc)(in, out, nullptr)); });
            EXPECT_EQ(f.m_pyrDepth, c[2]) << v.name << " " << c[0] << "x" << c[1];
            EXPECT_EQ(out.size(), in.size());
        }
    }
}

TEST(LocalFilterProc, ProgressPointsAndTimingLines)
{
    LocalFilter f(8, 16);
    f.setup(0.25f, 8, 8);
    f.setupLUT(8);
    const cv::Mat in = texturedPlane(40, 48);
    for (const Variant& v : kVariants) {
        Recorder rec;
        TProgress progress(&Recorder::call, &rec);
        cv::Mat out;
        const std::string printed = printedBy([&] { EXPECT_TRUE((f.*v.proc)(in, out, &progress)); });
        // The list is exact, including the doubled 100 at the start, and is the same for all three
        // variants.
        EXPECT_EQ(rec.values, (std::vector<int>{100, 100, 200, 300, 400, 500, 600, 700, 1000})) << v.name;
        if (v.proc == &LocalFilter::proc5) {
            EXPECT_EQ(printed, "");
        } else {
            const std::string middle = v.proc == &LocalFilter::proc3 ? "time to build pyramid using cv method: "
                                                                     : "time to build pyramid using simple method: ";
            // Position 0 requires the remap line to come first. The leading line breaks in the
            // next two searches make sure that those texts start a line.
            EXPECT_EQ(printed.find("time to remap: "), 0u) << printed;
            EXPECT_NE(printed.find("\n" + middle), std::string::npos) << printed;
            EXPECT_NE(printed.find("\ntime to reconstruct: "), std::string::npos) << printed;
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 3);
        }
    }
}

TEST(LocalFilterProc, StopAtOnceLeavesTheInputAndPrintsNothing)
{
    LocalFilter f(8, 16);
    f.setup(0.25f, 8, 8);
    f.setupLUT(8);
    const cv::Mat in = texturedPlane(20, 30);
    for (const Variant& v : kVariants) {
        for (int stopAfter : {1, 3}) {
            Recorder rec;
            rec.stopAfter = stopAfter;
            TProgress progress(&Recorder::call, &rec);
            // The output starts with another size and type, so passing the checks below proves
            // that it was reallocated and filled with the input even though the run was stopped.
            cv::Mat out(5, 5, CV_8U, cv::Scalar(0));
            f.m_pyrDepth = 0;
            const std::string printed = printedBy([&] { EXPECT_FALSE((f.*v.proc)(in, out, &progress)); });
            EXPECT_EQ(printed, "");
            // The smaller side is 20, so the depth is 4; it is set before the first progress
            // report.
            EXPECT_EQ(f.m_pyrDepth, 4);
            EXPECT_EQ(static_cast<int>(rec.values.size()), stopAfter);
            ASSERT_EQ(out.type(), CV_16UC1);
            EXPECT_EQ(maxAbsDiff(out, in), 0.0) << v.name;
        }
    }
}

TEST(LocalFilterProc, FewerThanTwoLevelsRebuildsTheInput)
{
    LocalFilter f(8, 16);
    // A strength of 0.5 would change the picture, but one tone level leaves no pair to blend, so
    // the input must come back exactly.
    f.setup(0.5f, 8, 1);
    f.setupLUT(1);
    const cv::Mat in = texturedPlane(33, 47);
    for (const Variant& v : kVariants) {
        cv::Mat out;
        const std::string printed = printedBy([&] { (f.*v.proc)(in, out, nullptr); });
        EXPECT_EQ(maxAbsDiff(out, in), 0.0) << v.name;
        if (v.proc == &LocalFilter::proc3) {
            // The stages are skipped but their lines are still printed, with a plain 0 as the
            // time.
            EXPECT_EQ(printed, "time to remap: 0\ntime to build pyramid using cv method: 0\ntime to reconstruct: 0\n");
        }
    }
}

TEST(LocalFilterProc, WhiteAtEveryLevelExtrapolatesInProc3AndKeepsTheBandInProc5)
{
    // Strength -0.25: T_{7 step}(65535) = 57343, T_{6 step}(65535) = 65519,
    // so q = 8, f = 2 gives 2 * 57343 - 65519 at the top and 32768 in the
    // bands of the constant plane.
    LocalFilter f(8, 16);
    // With 8 levels the pixel 65535 lies at q = 8, while the lower index is capped at 6 so that
    // index 7 still exists. The remaining weight of 2 extrapolates: 2 * 57343 - 65519 = 49167.
    f.setup(-0.25f, 8, 8);
    f.setupLUT(8);
    const cv::Mat white(16, 16, CV_16UC1, cv::Scalar(65535));
    cv::Mat out;
    printedBy([&] { f.proc3(white, out, nullptr); });
    double lo, hi;
    cv::minMaxLoc(out, &lo, &hi);
    // Up to 4 levels may be lost to rounding on the way through the pyramid, but nothing may be
    // gained.
    EXPECT_GE(lo, 49167 - 4);
    EXPECT_LE(hi, 49167);
    f.proc5(white, out, nullptr);
    EXPECT_EQ(maxAbsDiff(out, white), 0.0);
}

TEST(LocalFilterProc, ExtrapolationSaturatesInsteadOfWrapping)
{
    // At 63000, T_{7 step} saturates at 65535 while T_{6 step} is the
    // identity: the extrapolated top coefficient lies above 65535.
    LocalFilter f(8, 16);
    f.setup(0.1737f, 8, 8);
    const cv::Mat bright(16, 16, CV_16UC1, cv::Scalar(63000));
    cv::Mat out;
    // The step is 8191.875, so 63000 lies at about 7.69 and the weight above level 6 is about
    // 1.69. That gives 63000 + 1.69 * 2535, near 67285, which would wrap to about 1749 in 16 bits.
    for (Proc p : {&LocalFilter::proc3, &LocalFilter::proc4}) {
        printedBy([&] { (f.*p)(bright, out, nullptr); });
        double lo;
        cv::minMaxLoc(out, &lo);
        EXPECT_GE(lo, 65535 - 16);
    }
}

TEST(LocalFilterProc, TinyPlanesBlendTheRemappedPlanesThemselves)
{
    // D = 1: the slots hold T_g(W) and the output is their blend.
    LocalFilter f(8, 16);
    f.setup(0.25f, 8, 4);
    // 20000 lies between levels 1 and 2, whereas 65535 lies at q = 4 and so is extrapolated from
    // levels 2 and 3.
    cv::Mat in = (cv::Mat_<uint16_t>(2, 3) << 1000, 20000, 40000, 17000, 30000, 65535), out;
    printedBy([&] { f.proc3(in, out, nullptr); });
    const float step = 65535.0f / 4.0f;
    for (int i = 0; i < 6; ++i) {
        const int v = in.at<uint16_t>(i / 3, i % 3);
        auto T = [&](float g) {
            // Halving the difference fits the signed range into a 16-bit table centred on 32768. A
            // difference of 65535 gives 65535.5, which rounds to 65536, so the index has to be
            // clamped.
            const float idx = (static_cast<float>(v) - g) * 0.5f + 32768.0f;
            const int k = std::clamp(static_cast<int>(std::nearbyint(idx)), 0, 65535);
            // A table entry of 32768 means no change. Entries count double, so 32868 adds 200 to
            // the pixel.
            return std::clamp(v + 2 * f.m_remap_p[k] - 65536, 0, 65535);
        };
        const float q = static_cast<float>(v) / step;
        // The cap at 2 keeps e + 1 within the four levels. The weight is not capped, so it may
        // exceed 1.
        const int e = std::clamp(static_cast<int>(q), 0, 2);
        const float fw = q - e;
        const float blended = T((e + 1) * step) * fw + T(e * step) * (1.0f - fw);
        const int expect = std::clamp(static_cast<int>(blended), 0, 65535);
        EXPECT_EQ(out.at<uint16_t>(i / 3, i % 3), expect) << v;
    }
}

TEST(LocalFilterProc, RaisedContrastAddsDetailAndKeepsFlatAreasFlat)
{
    const cv::Mat in = texturedPlane(96, 160, true);
    // Both areas keep away from the plane edges and from column 80, where the pattern begins, so
    // neither mixes the two halves.
    const cv::Rect flat(4, 8, 40, 80), textured(100, 8, 48, 80);
    const float rows[2][2] = {{0.02f, 2.5f}, {0.15f, 1.0f}};
    LocalFilter f(8, 16);
    // The matrix only wraps the local array, hence the cast. setupLUT is not called here, so the
    // test relies on this form of setup to leave a table that proc5 accepts.
    f.setup(cv::Mat(2, 2, CV_32F, const_cast<float*>(&rows[0][0])), 16, 0.0f);
    for (const Variant& v : kVariants) {
        cv::Mat out;
        printedBy([&] { EXPECT_TRUE((f.*v.proc)(in, out, nullptr)); });
        // Detail: the deviation from a local mean grows.
        cv::Mat inHp, outHp, inBlur, outBlur;
        // The whole plane is blurred before cutting out the area, so pixels at the area's border
        // are averaged with their real neighbours.
        cv::blur(in, inBlur, cv::Size(7, 7));
        cv::blur(out, outBlur, cv::Size(7, 7));
        cv::Mat a, b;
        cv::absdiff(in(textured), inBlur(textured), a);
        cv::absdiff(out(textured), outBlur(textured), b);
        EXPECT_GT(cv::mean(b)[0], 1.5 * cv::mean(a)[0]) << v.name;
        // The flat area stays flat; the sampled levels may shift it a little.
        EXPECT_LT(stdDev(out(flat)), 20.0) << v.name;
        EXPECT_LT(maxAbsDiff(out(flat), in(flat)), 1000.0) << v.name;
    }
}

TEST(LocalFilterProc, InPlaceMatchesSeparateOutput)
{
    LocalFilter f(8, 16);
    f.setup(0.3f, 8, 6);
    f.setupLUT(6);
    const cv::Mat in = texturedPlane(40, 36);
    for (const Variant& v : kVariants) {
        // The in-place run works on a clone, because the input is needed again for the next
        // variant.
        cv::Mat out, same = in.clone();
        printedBy([&] {
            (f.*v.proc)(in, out, nullptr);
            (f.*v.proc)(same, same, nullptr);
        });
        EXPECT_EQ(maxAbsDiff(out, same), 0.0) << v.name;
        // Repeated calls reuse the work planes and give the same result.
        cv::Mat again;
        printedBy([&] { (f.*v.proc)(in, again, nullptr); });
        EXPECT_EQ(maxAbsDiff(out, again), 0.0) << v.name;
    }
}

TEST(LocalFilterProc, BadInputThrowsBeforeWriting)
{
    LocalFilter f(8, 16);
    cv::Mat out(3, 3, CV_16UC1, cv::Scalar(7));
    // Each plane breaks one condition: depth, height, width or channel count.
    const cv::Mat bytes(8, 8, CV_8UC1, cv::Scalar(1)), row(1, 8, CV_16UC1, cv::Scalar(1)),
        col(8, 1, CV_16UC1, cv::Scalar(1)), twoChannels(8, 8, CV_16UC2);
    for (const Variant& v : kVariants)
        for (const cv::Mat* bad : {&bytes, &row, &col, &twoChannels}) {
            const std::string msg = thrownText([&] { (f.*v.proc)(*bad, out, nullptr); });
            EXPECT_EQ(msg, std::string("ERROR - LocalFilter::") + v.name + " - input must be CV_16UC1 of at least 2 x 2");
        }
    // The depth still has its constructed value, so refused input changes neither the filter nor
    // the output.
    EXPECT_EQ(f.m_pyrDepth, 8);
    EXPECT_EQ(cv::countNonZero(out != 7), 0);

    // proc5 without a fitting tone-level table.
    const cv::Mat in(8, 8, CV_16UC1, cv::Scalar(100));
    const char* tableMsg = "ERROR - LocalFilter::proc5 - tone-level table missing or too short";
    EXPECT_EQ(thrownText([&] { f.proc5(in, out, nullptr); }), tableMsg);
    // 15 rows are enough for the filter as constructed with 8 and 16. Raising the level count
    // afterwards does not rebuild the table, so setupLUT has to be called again after such a
    // setup.
    f.setupLUT(15);
    EXPECT_NO_THROW(f.proc5(in, out, nullptr));
    f.setup(0.2f); // 64 levels, the 15-row table kept
    EXPECT_EQ(thrownText([&] { f.proc5(in, out, nullptr); }), tableMsg);
}

TEST(LocalFilterProc, PlaceholderForPlaneListsDoesNothing)
{
    LocalFilter f(8, 16);
    std::vector<cv::Mat> in{cv::Mat(4, 4, CV_16UC1, cv::Scalar(3))}, out;
    // The call reports success but must add nothing to the output list and leave the depth alone.
    EXPECT_TRUE(f.procP(in, out, nullptr));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(f.m_pyrDepth, 8);
}
