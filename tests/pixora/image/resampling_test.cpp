/*
 * Pins down the resizing calls and two plane helpers, extendBorder and extremeSharpen, largely by
 * exact sample comparison. Expected planes come from hand-worked tables, from OpenCV's pyramid
 * functions, from prim::resizeExact, or from slow step-by-step versions written here. Several
 * comparisons look at a kept region only, since the resizing calls can overwrite rows and columns
 * past the computed area with copies of the last computed one. Outputs are often filled with 7, 9
 * or 77 beforehand, so that unwritten or wrongly written samples show. The caller must allocate
 * the resizing outputs with the right type and size, as the calls throw text otherwise.
 */
#include "pixora/image/resampling.h"

#include "pixora/primitives/resize.h"

#include "common/planetest.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Mode 257 is compared below with OpenCV's pyramid functions, and 258 shares its expected results
// with the shift-and-add routines simpleUpSize2X and simpleDownSize2X. Mode 2 and mode 4 are
// compared with prim::resizeExact.
const int kModes[] = {1, 2, 4, 257, 258};

cv::Mat plane16(std::initializer_list<std::initializer_list<int>> rows)
{
    // The width comes from the first row, so there must be at least one row and no row may be
    // longer than the first.
    cv::Mat m(static_cast<int>(rows.size()), static_cast<int>(rows.begin()->size()), CV_16UC1);
    int y = 0;
    for (const auto& r : rows) {
        int x = 0;
        for (int v : r)
            m.at<uint16_t>(y, x++) = static_cast<uint16_t>(v);
        ++y;
    }
    return m;
}

cv::Mat random16(int rows, int cols, uint64_t seed = 1)
{
    cv::Mat m(rows, cols, CV_16UC1);
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 65536);
    return m;
}

bool same(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type are compared first because cv::norm throws on planes that differ in them.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

TEST(ResamplingErrors, EveryFailureThrowsItsTextAndLeavesTheOutputAlone)
{
    const cv::Mat in16 = random16(4, 4);
    const cv::Mat in16s(4, 4, CV_16SC1, cv::Scalar(3));
    struct Case { const char* text; std::function<void(cv::Mat&)> call; cv::Mat out; };
    // The CV_16SC1 cases use an output of the input's own type, so that no type mismatch is there
    // to be reported instead. For a 4 x 4 input, 6 rows or columns are too few when doubling,
    // since an odd full size needs 7; halving needs 2 x 2.
    const Case cases[] = {
        {"ERROR - downSize2X - outHalf must be allocated!", [&](cv::Mat& o) { downSize2X(in16, o, 4); }, cv::Mat()},
        {"ERROR - downSize2X - outHalf must be allocated!", [&](cv::Mat& o) { downSize2X(in16, o, 257); },
         cv::Mat(2, 2, CV_8UC1, cv::Scalar(9))},
        {"ERROR - upSizeNX - outNX is not allocated", [&](cv::Mat& o) { upSizeNX(in16, o, 3, 2); },
         cv::Mat(12, 12, CV_32FC1, cv::Scalar(9))},
        {"downSizeNX - out is not allocated", [&](cv::Mat& o) { downSizeNX(in16, o, 2, 4); }, cv::Mat()},
        {"downSizeNX - out type does not match input type", [&](cv::Mat& o) { downSizeNX(in16, o, 2, 4); },
         cv::Mat(2, 2, CV_32FC1, cv::Scalar(9))},
        {"ERROR - up2X - type", [&](cv::Mat& o) { upSize2X(in16s, o, 2); }, cv::Mat(8, 8, CV_16SC1, cv::Scalar(9))},
        {"ERROR - down2X - type", [&](cv::Mat& o) { downSize2X(in16s, o, 4); }, cv::Mat(2, 2, CV_16SC1, cv::Scalar(9))},
        {"ERROR - upNX - type", [&](cv::Mat& o) { upSizeNX(in16s, o, 2, 4); }, cv::Mat(8, 8, CV_16SC1, cv::Scalar(9))},
        {"ERROR - downSizeNX - type", [&](cv::Mat& o) { downSizeNX(in16s, o, 2, 4); },
         cv::Mat(2, 2, CV_16SC1, cv::Scalar(9))},
        {"ERROR - up2X - type", [&](cv::Mat& o) { upSize2X(in16s, o, 258); }, cv::Mat(8, 8, CV_16SC1, cv::Scalar(9))},
        {"ERROR - down2X - type", [&](cv::Mat& o) { downSize2X(in16s, o, 258); },
         cv::Mat(2, 2, CV_16SC1, cv::Scalar(9))},
        {"ERROR - extremeSharpen - in.type()!=CV_16UC1",
         [&](cv::Mat& o) { extremeSharpen(cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)), o); }, cv::Mat(4, 4, CV_8UC1, cv::Scalar(9))},
        {"ERROR - up2X - out2X is too small", [&](cv::Mat& o) { upSize2X(in16, o, 257); },
         cv::Mat(6, 8, CV_16UC1, cv::Scalar(9))},
        {"ERROR - up2X - out2X is too small", [&](cv::Mat& o) { upSize2X(in16, o, 2); },
         cv::Mat(8, 6, CV_16UC1, cv::Scalar(9))},
        {"ERROR - up2X - out2X is too small", [&](cv::Mat& o) { upSize2X(in16, o, 258); },
         cv::Mat(3, 3, CV_16UC1, cv::Scalar(9))},
        {"ERROR - down2X - outHalf is too small", [&](cv::Mat& o) { downSize2X(in16, o, 257); },
         cv::Mat(1, 2, CV_16UC1, cv::Scalar(9))},
        {"ERROR - down2X - outHalf is too small", [&](cv::Mat& o) { downSize2X(in16, o, 1); },
         cv::Mat(2, 1, CV_16UC1, cv::Scalar(9))},
        {"ERROR - down2X - outHalf is too small", [&](cv::Mat& o) { downSize2X(in16, o, 4); },
         cv::Mat(1, 1, CV_16UC1, cv::Scalar(9))},
        {"ERROR - upSizeNX - factor must be at least 1", [&](cv::Mat& o) { upSizeNX(in16, o, 0, 2); },
         cv::Mat(4, 4, CV_16UC1, cv::Scalar(9))},
        {"ERROR - downSizeNX - factor must be at least 1", [&](cv::Mat& o) { downSizeNX(in16, o, 0, 2); },
         cv::Mat(4, 4, CV_16UC1, cv::Scalar(9))},
    };
    for (const Case& c : cases) {
        // clone() copies the pixels; a plain copy would share them with c.out, and the comparison
        // below would miss any change.
        cv::Mat out = c.out.clone();
        EXPECT_EQ(thrownText([&] { c.call(out); }), c.text);
        EXPECT_TRUE(c.out.empty() ? out.empty() : same(out, c.out)) << c.text;
    }
}

TEST(ResamplingErrors, UpSize2XThrowsATraceLineThatOutlivesTheCall)
{
    const cv::Mat in = random16(3, 3);
    const std::regex line(R"(\d{5}\.\d{3} - 106 - upSize2X : out2X is not allocated - )");
    for (cv::Mat out : {cv::Mat(6, 6, CV_32FC1), cv::Mat()}) {
        const char* text = nullptr;
        try {
            upSize2X(in, out, 2);
        } catch (const char* t) {
            text = t;
        }
        ASSERT_NE(text, nullptr);
        // The text is read after the throwing call has unwound, so the pointer must not refer to
        // one of its locals.
        EXPECT_TRUE(std::regex_match(std::string(text), line)) << text;
    }
}

TEST(ResamplingErrors, EachThreadKeepsItsOwnUpSize2XText)
{
    const cv::Mat in = random16(3, 3);
    auto failingCall = [&] {
        cv::Mat out;
        try {
            upSize2X(in, out, 4);
        } catch (const char* t) {
            return t;
        }
        return static_cast<const char*>(nullptr);
    };
    const char* mine = failingCall();
    const char* other = nullptr;
    std::thread([&] { other = failingCall(); }).join();
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(other, nullptr);
    // Only the addresses are compared: the other thread has ended, and text it owned may have gone
    // with it. The text behind mine is read afterwards to show that the other failure did not
    // disturb it.
    EXPECT_NE(mine, other);
    EXPECT_NE(std::string(mine).find("upSize2X : out2X is not allocated"), std::string::npos);
}

TEST(Resampling, HalvingAnOddPlaneRepeatsTheLastComputedRowAndColumn)
{
    const cv::Mat in = random16(5, 5);
    for (int mode : kModes) {
        cv::Mat out(3, 3, CV_16UC1, cv::Scalar(7));
        downSize2X(in, out, mode);
        // 5 / 2 = 2 columns count as computed, so column 2 is a copy of column 1; rows work the
        // same way.
        EXPECT_TRUE(same(out.col(2), out.col(1))) << "mode " << mode;
        EXPECT_TRUE(same(out.row(2), out.row(1))) << "mode " << mode;
    }
}

TEST(Resampling, DoublingIntoTheOddFullSizeReplicatesNothing)
{
    const cv::Mat in = random16(3, 3, 2);
    cv::Mat out(7, 7, CV_16UC1), direct(7, 7, CV_16UC1);
    upSize2X(in, out, 2);
    prim::resizeExact(in, direct, 2.0, 2.0, 2);
    // 7 is 2 * 3 + 1, and a single extra row or column keeps its resized samples in this mode.
    EXPECT_TRUE(same(out, direct));

    // With two extra columns the copying starts at column 6, so even the column that a 7-wide
    // output keeps is replaced by column 5.
    cv::Mat wide(7, 8, CV_16UC1);
    upSize2X(in, wide, 2);
    EXPECT_TRUE(same(wide.colRange(0, 6), direct.colRange(0, 6)));
    EXPECT_TRUE(same(wide.col(6), wide.col(5)));
    EXPECT_TRUE(same(wide.col(7), wide.col(5)));
}

TEST(Resampling, RowsAndColumnsPastTwiceTheInputRepeatTheLastOneInEveryMode)
{
    const cv::Mat in = random16(4, 5, 3);
    // Mode 257 is not listed: 10 x 12 is two past double of 4 x 5 on both axes, and cv::pyrUp
    // accepts a difference of one at most.
    for (int mode : {1, 2, 4, 258}) {
        cv::Mat out(10, 12, CV_16UC1, cv::Scalar(7));
        upSize2X(in, out, mode);
        for (int c : {10, 11})
            EXPECT_TRUE(same(out.col(c), out.col(9))) << "mode " << mode;
        EXPECT_TRUE(same(out.row(8), out.row(7))) << "mode " << mode;
        EXPECT_TRUE(same(out.row(9), out.row(7))) << "mode " << mode;
    }
}

TEST(Resampling, PyramidModesAreOpenCvsPyramidSteps)
{
    const cv::Mat in = random16(9, 11, 4);
    cv::Mat down(5, 6, CV_16UC1), up(18, 22, CV_16UC1), want;
    downSize2X(in, down, 257);
    cv::pyrDown(in, want, cv::Size(6, 5));
    // A 9 x 11 input has 4 x 5 computed samples; the last row and column of down are copies and
    // need not agree with OpenCV's.
    EXPECT_TRUE(same(down.rowRange(0, 4).colRange(0, 5), want.rowRange(0, 4).colRange(0, 5)));
    upSize2X(in, up, 257);
    cv::pyrUp(in, want, cv::Size(22, 18));
    EXPECT_TRUE(same(up, want));
}

TEST(Resampling, PyramidStepsCutIntoStripsMatchWholePlaneCalls)
{
    struct Case { int rows, cols, outRows, outCols; bool up; int type; };
    const Case cases[] = {
        {517, 45, 259, 23, false, CV_16UC1}, {600, 40, 300, 20, false, CV_8UC1}, {601, 31, 300, 15, false, CV_32FC1},
        {150, 21, 300, 42, true, CV_16UC1},  {150, 21, 299, 41, true, CV_16UC1}, {257, 8, 513, 16, true, CV_32FC1},
        // Tall enough for several strips of the larger pyramid grain.
        {1201, 30, 600, 15, false, CV_16UC1}, {1203, 17, 601, 8, false, CV_8UC1}, {401, 19, 801, 37, true, CV_16UC1},
    };
    cv::RNG rng(12);
    for (const Case& c : cases) {
        cv::Mat in(c.rows, c.cols, c.type);
        rng.fill(in, cv::RNG::UNIFORM, 0, c.type == CV_8UC1 ? 256 : c.type == CV_16UC1 ? 65536 : 1);
        cv::Mat out(c.outRows, c.outCols, c.type), want;
        if (c.up) {
            upSize2X(in, out, 257);
            cv::pyrUp(in, want, out.size());
        } else {
            downSize2X(in, out, 257);
            cv::pyrDown(in, want, out.size());
        }
        // Compare what the replication step leaves alone.
        const cv::Rect kept(0, 0, std::min(out.cols, c.up ? 2 * c.cols : c.cols / 2),
                            std::min(out.rows, c.up ? 2 * c.rows : c.rows / 2));
        EXPECT_TRUE(same(out(kept), want(kept))) << c.rows << "x" << c.cols << (c.up ? " up" : " down");
    }
}

TEST(Resampling, PyramidReductionOfSixteenBitPlanesIsOpenCvsToTheBit)
{
    // Edges reflected on both sides, odd and even sizes, outputs of the
    // rounded-down and rounded-up half and one more, widths around the
    // vector lengths, and a plane cut into several strips.
    const cv::Size sizes[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 3}, {7, 1}, {1, 7}, {5, 4}, {4, 5}, {17, 9},
                              {33, 16}, {34, 17}, {65, 31}, {66, 64}, {129, 67}, {1003, 301}};
    cv::RNG rng(21);
    for (cv::Size size : sizes) {
        cv::Mat in(size, CV_16UC1);
        rng.fill(in, cv::RNG::UNIFORM, 0, 65536);
        // Full-scale samples drive the sums highest: one pass of the 1 4 6 4 1 weights reaches
        // 65535 * 16 = 1048560, beyond 16 bits.
        in.row(0).setTo(65535);
        for (int extra : {0, 1, 2}) {
            const cv::Size outSize(std::max(1, size.width / 2 + (extra == 2 ? size.width % 2 + 1 : extra)),
                                   std::max(1, size.height / 2 + (extra == 2 ? size.height % 2 + 1 : extra)));
            // cv::pyrDown accepts outputs whose double is within 2 of the input. Width 5 gives 2,
            // 3 and 4 here, and 4 is skipped as 8 - 5 = 3; width 4 gives 2, 3 and 3.
            if (std::abs(outSize.width * 2 - size.width) > 2 || std::abs(outSize.height * 2 - size.height) > 2)
                continue;
            cv::Mat out(outSize, CV_16UC1, cv::Scalar(7)), want;
            downSize2X(in, out, 257);
            cv::pyrDown(in, want, outSize);
            // A width or height of 1 halves to 0, so the lower bound of 1 keeps its single sample
            // in the comparison.
            const cv::Rect kept(0, 0, std::max(1, std::min(outSize.width, size.width / 2)),
                                std::max(1, std::min(outSize.height, size.height / 2)));
            EXPECT_TRUE(same(out(kept), want(kept))) << size << " into " << outSize;
        }
    }
    // An empty plane is OpenCV's to refuse, not a loop without end.
    cv::Mat one(1, 1, CV_16UC1);
    EXPECT_THROW(downSize2X(cv::Mat(0, 2, CV_16UC1), one, 257), cv::Exception);
}

TEST(Resampling, PyramidEnlargementOfSixteenBitPlanesIsOpenCvsToTheBit)
{
    // Outputs one short of, equal to and one past twice the input on each
    // axis (OpenCV's last row of an odd height mixes its two row formulas),
    // widths around the vector lengths, and a plane shared out among threads.
    const cv::Size sizes[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 2}, {2, 3}, {5, 4}, {7, 1}, {1, 7}, {17, 9},
                              {33, 16}, {34, 17}, {65, 31}, {67, 64}, {130, 5}, {757, 301}};
    cv::RNG rng(22);
    for (cv::Size size : sizes) {
        cv::Mat in(size, CV_16UC1);
        rng.fill(in, cv::RNG::UNIFORM, 0, 65536);
        in.row(0).setTo(65535);
        for (int dy : {-1, 0, 1})
            for (int dx : {-1, 0, 1}) {
                const cv::Size outSize(2 * size.width + dx, 2 * size.height + dy);
                if (outSize.area() == 0)
                    continue;
                cv::Mat out(outSize, CV_16UC1, cv::Scalar(7)), want;
                upSize2X(in, out, 257);
                cv::pyrUp(in, want, outSize);
                // A row or column past twice the input is not compared: for width 5 into 11,
                // columns 0 to 9 count.
                const cv::Rect kept(0, 0, std::min(outSize.width, 2 * size.width),
                                    std::min(outSize.height, 2 * size.height));
                EXPECT_TRUE(same(out(kept), want(kept))) << size << " into " << outSize;
            }
    }
}

TEST(Resampling, OneRowOrOneColumnPicturesConvertInEveryMode)
{
    struct Case { int rows, cols, outRows, outCols; };
    const Case cases[] = {{1, 5, 1, 3}, {5, 1, 3, 1}, {1, 1, 1, 1}, {1, 4, 1, 2}};
    for (const Case& c : cases) {
        // A flat even value survives the enlargement by halves: 1234 / 2 + 1234 / 2 is again 1234,
        // whereas an odd value would lose 1 in mode 258.
        const cv::Mat in(c.rows, c.cols, CV_16UC1, cv::Scalar(1234));
        for (int mode : kModes) {
            cv::Mat out(c.outRows, c.outCols, CV_16UC1, cv::Scalar(1234));
            EXPECT_NO_THROW(downSize2X(in, out, mode)) << c.rows << "x" << c.cols << " mode " << mode;
            cv::Mat up(2 * c.rows, 2 * c.cols, CV_16UC1);
            EXPECT_NO_THROW(upSize2X(in, up, mode)) << c.rows << "x" << c.cols << " mode " << mode;
            EXPECT_EQ(cv::countNonZero(up != 1234), 0) << c.rows << "x" << c.cols << " mode " << mode;
        }
    }
    // Nothing to replicate from: the computed output stands.
    const cv::Mat row = plane16({{10, 20, 30, 40, 50}});
    cv::Mat out(1, 3, CV_16UC1);
    downSize2X(row, out, 2);
    // 15 and 35 are the means of 10, 20 and of 30, 40. Only 5 / 2 = 2 columns are computed, so the
    // third repeats 35; one row halves to 0, so no row is copied.
    EXPECT_TRUE(same(out, plane16({{15, 35, 35}})));
}

TEST(OwnUpSize, ShiftAndAddExamples)
{
    struct Case { cv::Mat in; cv::Mat want; };
    // {3, 5} shows the rounding: 3 / 2 + 5 / 2 = 1 + 2 = 3, where the true mean is 4. Input
    // samples land on the odd rows and columns, and the places between them are averaged.
    const Case cases[] = {
        {plane16({{9}}), plane16({{9, 9}, {9, 9}})},
        {plane16({{3, 5}}), plane16({{3, 3, 3, 5}, {3, 3, 3, 5}})},
        {plane16({{3}, {5}}), plane16({{3, 3}, {3, 3}, {3, 3}, {5, 5}})},
        // Even rows: odd columns take mid of the rows around, even columns mid of those.
        {plane16({{8, 4}, {0, 12}}), plane16({{8, 8, 6, 4}, {8, 8, 6, 4}, {4, 4, 6, 8}, {0, 0, 6, 12}})},
    };
    for (const Case& c : cases) {
        cv::Mat out(c.want.size(), CV_16UC1, cv::Scalar(77)), simple(c.want.size(), CV_16UC1, cv::Scalar(77));
        upSize2X(c.in, out, 258);
        simpleUpSize2X(c.in, simple, cv::Size());
        EXPECT_TRUE(same(out, c.want)) << out;
        EXPECT_TRUE(same(simple, c.want)) << simple;
    }
}

// The enlargement step by step as first described: odd rows from the input,
// even rows from the rows around them, then column 0 and row 0 replicated.
cv::Mat literalUpSize(const cv::Mat& in)
{
    const int h = in.rows, w = in.cols;
    cv::Mat out(2 * h, 2 * w, CV_16UC1, cv::Scalar(0));
    // Halving before adding keeps the sum within 16 bits and drops the odd bit of each operand,
    // which the exact comparison depends on.
    auto mid = [](int a, int b) { return static_cast<uint16_t>(a / 2 + b / 2); };
    for (int i = 0; i < h; ++i)
        for (int x = 0; x < w; ++x) {
            out.at<uint16_t>(2 * i + 1, 2 * x + 1) = in.at<uint16_t>(i, x);
            if (x > 0)
                out.at<uint16_t>(2 * i + 1, 2 * x) = mid(in.at<uint16_t>(i, x - 1), in.at<uint16_t>(i, x));
        }
    // Needs the odd rows above and below finished; the last input row has none below it, so the
    // loop stops one short.
    for (int k = 0; k + 1 < h; ++k) {
        for (int x = 0; x < w; ++x)
            out.at<uint16_t>(2 * k + 2, 2 * x + 1) =
                mid(out.at<uint16_t>(2 * k + 1, 2 * x + 1), out.at<uint16_t>(2 * k + 3, 2 * x + 1));
        // Runs after the odd columns because it averages the samples just written there, not the
        // rows above and below; another order could round differently.
        for (int x = 1; x < w; ++x)
            out.at<uint16_t>(2 * k + 2, 2 * x) =
                mid(out.at<uint16_t>(2 * k + 2, 2 * x - 1), out.at<uint16_t>(2 * k + 2, 2 * x + 1));
    }
    out.col(1).copyTo(out.col(0));
    out.row(1).copyTo(out.row(0));
    return out;
}

TEST(OwnUpSize, LargePlanesMatchTheStepByStepEnlargement)
{
    const cv::Mat in = random16(301, 37, 13);
    cv::Mat out(602, 74, CV_16UC1);
    upSize2X(in, out, 258);
    EXPECT_TRUE(same(out, literalUpSize(in)));
}

TEST(OwnUpSize, OutputSmallerThanTwiceTheInputIsClipped)
{
    cv::Mat big(8, 8, CV_16UC1), small(7, 7, CV_16UC1);
    const cv::Mat in = random16(4, 4, 5);
    simpleUpSize2X(in, big, cv::Size());
    simpleUpSize2X(in, small, cv::Size());
    EXPECT_TRUE(same(small, big(cv::Rect(0, 0, 7, 7))));
}

TEST(OwnDownSize, EveryTapRoundsDownOnItsOwn)
{
    struct Case { cv::Mat in; cv::Mat want; };
    // Full-scale input loses 1: 65535 / 2 + 65535 / 2 = 65534, which then halves evenly down the
    // rows. For {4, 8, 12} and the rows under it the row sums are 8, 20 and 32, then 2 + 10 + 8 =
    // 20. 77 marks the places that an odd size leaves unwritten.
    const Case cases[] = {
        {plane16({{65535, 65535}, {65535, 65535}}), plane16({{65534}})},
        {plane16({{3, 3, 3}, {3, 3, 3}, {3, 3, 3}}), plane16({{0, 77}, {77, 77}})},
        {plane16({{4, 8, 12}, {16, 20, 24}, {28, 32, 36}}), plane16({{20, 77}, {77, 77}})},
        // Even width: the last column weighs the last two samples of a row alike.
        {plane16({{0, 8, 16, 24}, {0, 8, 16, 24}, {0, 8, 16, 24}}), plane16({{8, 20}, {77, 77}})},
        // Even height: the last row weighs the last two rows alike.
        {plane16({{0, 0, 0}, {0, 0, 0}, {40, 40, 40}, {80, 80, 80}}), plane16({{10, 77}, {60, 77}})},
    };
    for (const Case& c : cases) {
        cv::Mat out(c.want.size(), CV_16UC1, cv::Scalar(77));
        simpleDownSize2X(c.in, out);
        EXPECT_TRUE(same(out, c.want)) << out;
    }
}

// The reduction step by step as first described: interior, last column for an
// even width, last row for an even height, then the corner.
cv::Mat literalDownSize(const cv::Mat& in, cv::Size outSize)
{
    const int h = in.rows, w = in.cols;
    cv::Mat out(outSize, CV_16UC1, cv::Scalar(77));
    auto at = [&](int y, int x) { return static_cast<int>(in.at<uint16_t>(y, x)); };
    // Each tap is divided before the sum, so small samples vanish: 3, 3, 3 gives 0 + 1 + 0 = 1,
    // and the vertical step turns 1 into 0.
    auto hz = [&](int r, int k) { return at(r, 2 * k) / 4 + at(r, 2 * k + 1) / 2 + at(r, 2 * k + 2) / 4; };
    auto g = [&](int r) { return at(r, w - 2) / 2 + at(r, w - 1) / 2; };
    auto put = [&](int y, int x, int v) { out.at<uint16_t>(y, x) = static_cast<uint16_t>(v); };
    // The bounds keep 2 * i + 2 and 2 * k + 2 inside the input: h = 5 gives two rows, h = 4 only
    // one, leaving the last to the steps below.
    for (int i = 0; i < (h - 1) / 2; ++i)
        for (int k = 0; k < (w - 1) / 2; ++k)
            put(i, k, hz(2 * i, k) / 4 + hz(2 * i + 1, k) / 2 + hz(2 * i + 2, k) / 4);
    // outSize must be half the input, rounded up: out.cols - 1 is then w / 2 - 1, the column that
    // the interior loop leaves out for an even width.
    if (w % 2 == 0)
        for (int f = 0; f < (h - 1) / 2; ++f)
            put(f, out.cols - 1, g(2 * f) / 4 + g(2 * f + 1) / 2 + g(2 * f + 2) / 4);
    if (h % 2 == 0)
        for (int k = 0; k < (w - 1) / 2; ++k)
            put(out.rows - 1, k, hz(h - 2, k) / 2 + hz(h - 1, k) / 2);
    if (h % 2 == 0 && w % 2 == 0)
        put(out.rows - 1, out.cols - 1, g(h - 2) / 2 + g(h - 1) / 2);
    return out;
}

TEST(OwnDownSize, LargePlanesMatchTheStepByStepReduction)
{
    // Widths past several vector lengths, with and without a tail; the last
    // plane is large enough to be shared out among threads.
    for (cv::Size size : {cv::Size(38, 301), cv::Size(37, 300), cv::Size(40, 260), cv::Size(67, 6), cv::Size(130, 7),
                          cv::Size(1001, 9), cv::Size(1203, 801)}) {
        const cv::Mat in = random16(size.height, size.width, 14);
        const cv::Size half((size.width + 1) / 2, (size.height + 1) / 2);
        cv::Mat out(half, CV_16UC1, cv::Scalar(77));
        simpleDownSize2X(in, out);
        // With an odd width or height both planes keep 77 in the last column or row, so the
        // comparison also shows that it is not written.
        EXPECT_TRUE(same(out, literalDownSize(in, half))) << size;
    }
}

TEST(OwnDownSize, DownSize2XReplicatesTheUnwrittenRowAndColumn)
{
    cv::Mat out(2, 2, CV_16UC1, cv::Scalar(77));
    // Only the first sample, 20, is computed, as 3 / 2 = 1; column 1 is copied from column 0 and
    // row 1 from row 0, replacing the 77s.
    downSize2X(plane16({{4, 8, 12}, {16, 20, 24}, {28, 32, 36}}), out, 258);
    EXPECT_TRUE(same(out, plane16({{20, 20}, {20, 20}})));
}

TEST(NxResampling, ReplicatesPastFactorTimesTheInput)
{
    const cv::Mat in = random16(2, 2, 6);
    cv::Mat up(7, 7, CV_16UC1);
    upSizeNX(in, up, 3, 4);
    EXPECT_TRUE(same(up.col(6), up.col(5)));
    EXPECT_TRUE(same(up.row(6), up.row(5)));

    const cv::Mat big = random16(7, 8, 7);
    cv::Mat down(3, 3, CV_16UC1), direct(3, 3, CV_16UC1);
    downSizeNX(big, down, 3, 4);
    prim::resizeExact(big, direct, 1.0 / 3, 1.0 / 3, 4);
    // 7 / 3 and 8 / 3 are both 2, so only the top left 2 x 2 is the plain resize; index 2 repeats
    // index 1.
    EXPECT_TRUE(same(down.colRange(0, 2).rowRange(0, 2), direct.colRange(0, 2).rowRange(0, 2)));
    EXPECT_TRUE(same(down.col(2), down.col(1)));
    EXPECT_TRUE(same(down.row(2), down.row(1)));

    // A picture narrower than the factor leaves nothing to replicate from.
    cv::Mat tiny(1, 1, CV_16UC1);
    EXPECT_NO_THROW(downSizeNX(cv::Mat(2, 2, CV_16UC1, cv::Scalar(500)), tiny, 3, 4));
    EXPECT_EQ(tiny.at<uint16_t>(0), 500);
}

TEST(ExtendBorder, ColumnsThenRowsFromTheInnerRegion)
{
    cv::Mat p = random16(5, 6, 8);
    const cv::Mat orig = p.clone();
    extendBorder(p, 0, 0, 0, 0);
    EXPECT_TRUE(same(p, orig));

    // Column 2 is the first inner column when the left band is 2 wide, so columns 0 and 1 must
    // take its 7s.
    p.col(2).setTo(7);
    extendBorder(p, 2, 0, 0, 0);
    EXPECT_EQ(cv::countNonZero(p.colRange(0, 3) != 7), 0);

    p = orig.clone();
    // The arguments are the left, top, right and bottom widths. On 5 x 6 this leaves inner rows 1
    // to 2 and columns 1 to 4, and a corner takes the nearest inner corner: (4, 5) from (2, 4).
    extendBorder(p, 1, 1, 1, 2);
    EXPECT_EQ(p.at<uint16_t>(0, 0), orig.at<uint16_t>(1, 1));
    EXPECT_EQ(p.at<uint16_t>(4, 5), orig.at<uint16_t>(2, 4));
    EXPECT_TRUE(same(p(cv::Rect(1, 1, 4, 2)), orig(cv::Rect(1, 1, 4, 2))));
}

TEST(ExtendBorder, BandsAsLargeAsThePlaneThrow)
{
    cv::Mat p = random16(4, 3, 9);
    const cv::Mat orig = p.clone();
    // A pair of bands may not use up its axis: 2 + 1 = 3 columns or 2 + 2 = 4 rows leave nothing
    // to copy from.
    for (auto call : std::vector<std::function<void()>>{[&] { extendBorder(p, 3, 0, 0, 0); },
                                                        [&] { extendBorder(p, 2, 0, 1, 0); },
                                                        [&] { extendBorder(p, 0, 0, 0, 4); },
                                                        [&] { extendBorder(p, 0, 2, 0, 2); }}) {
        // The lambdas hold p by reference, so they work on the fresh copy assigned here.
        p = orig.clone();
        EXPECT_EQ(thrownText(call), "ERROR - extendBorder - border bands as large as the image");
        EXPECT_TRUE(same(p, orig));
    }
}

TEST(ExtremeSharpen, SamplesMoveToTheNearerExtremum)
{
    cv::Mat dark(5, 5, CV_16UC1, cv::Scalar(100));
    dark.at<uint16_t>(2, 2) = 5000;
    cv::Mat out;
    extremeSharpen(dark, out);
    EXPECT_TRUE(same(out, dark));

    const cv::Mat ramp = plane16({{0, 50, 100}, {0, 50, 100}, {0, 50, 100}});
    extremeSharpen(ramp, out);
    // The centre 50 is equally far from 0 and 100, and the tie goes to the smaller. Border samples
    // stay as they are, such as the 50s above and below.
    EXPECT_TRUE(same(out, plane16({{0, 50, 100}, {0, 0, 100}, {0, 50, 100}})));

    cv::Mat inPlace = plane16({{0, 0, 0, 0}, {0, 60, 10, 0}, {0, 90, 90, 0}, {0, 0, 0, 0}});
    // 60 is 30 from 90 and 60 from 0, so it rises; 10 is 10 from 0 and 80 from 90, so it falls.
    extremeSharpen(inPlace, inPlace);
    EXPECT_TRUE(same(inPlace, plane16({{0, 0, 0, 0}, {0, 90, 0, 0}, {0, 90, 90, 0}, {0, 0, 0, 0}})));
}

} // namespace
