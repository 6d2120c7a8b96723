/*
 * Checks the enlarging of a chroma plane to the size of its luma plane, where luma decides which
 * chroma neighbour a new pixel follows. The simple guided version is compared exactly with
 * referenceSimple, a scalar rendering of the same steps, over many shapes, and hand-made planes
 * pin the order in which ties are settled. Further tests cover the plain and fitted branches of
 * the general functions, and softChangeRow, which blends changes between samples instead of
 * picking one.
 */
#include "pixora/image/chromaup.h"
#include "pixora/image/resampling.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The six steps written out literally on a whole plane (H, W >= 2).
cv::Mat referenceSimple(const cv::Mat& Y, const cv::Mat& C)
{
    // The steps run in order on one plane, and later ones read pixels that earlier ones filled, so
    // they cannot be rearranged. Chroma sample (i, k) sits on pixel (2i, 2k).
    const int H = Y.rows, W = Y.cols, Ch = C.rows, Cw = C.cols;
    cv::Mat out(H, W, CV_16UC1, cv::Scalar(0));
    auto o = [&](int y, int x) -> uint16_t& { return out.at<uint16_t>(y, x); };
    auto l = [&](int y, int x) { return static_cast<int>(Y.at<uint16_t>(y, x)); };
    // Copies the chroma of the candidate whose luma is closest to that of (y, x). The comparison
    // is strict, so on a tie the candidate listed first wins; the order of each list is therefore
    // part of the expected result. A cv::Point holds x first, then y.
    auto pick = [&](int y, int x, std::initializer_list<cv::Point> cands) {
        int best = -1;
        uint16_t v = 0;
        for (const cv::Point& q : cands) {
            const int d = std::abs(l(q.y, q.x) - l(y, x));
            if (best < 0 || d < best) {
                best = d;
                v = o(q.y, q.x);
            }
        }
        o(y, x) = v;
    };
    for (int y = 0; y <= H - 1; y += 2) {
        for (int k = 0; k < (W + 1) / 2; ++k)
            o(y, 2 * k) = C.at<uint16_t>(y / 2, k);
        // With an even W the last column is off the sample grid and takes the last chroma column.
        // At W = 2 this is the value that column 0 copies later on.
        o(y, W - 1) = C.at<uint16_t>(y / 2, Cw - 1);
    }
    // With an even H the last row lies below the last sample row. It needs provisional values
    // because row H - 2 reads it as its lower neighbour; the final step overwrites it.
    for (int x = 0; x < W; ++x)
        o(H - 1, x) = C.at<uint16_t>(Ch - 1, x / 2);
    // Pixels odd in both directions lie in the middle of four samples and choose among these
    // diagonals. In the last column of an even W the two on the right do not exist, which leaves
    // two candidates.
    for (int y = 1; y <= H - 2; y += 2) {
        for (int x = 1; x <= W - 2; x += 2)
            pick(y, x, {{x - 1, y - 1}, {x + 1, y - 1}, {x - 1, y + 1}, {x + 1, y + 1}});
        if (W % 2 == 0)
            pick(y, W - 1, {{W - 2, y - 1}, {W - 2, y + 1}});
    }
    // The remaining inner pixels now have filled neighbours above, left, right and below. Some of
    // those were chosen in the diagonal step, which must therefore be complete before this one
    // starts.
    for (int y = 1; y <= H - 2; ++y)
        for (int x = y % 2 == 0 ? 1 : 2; x <= W - 2; x += 2)
            pick(y, x, {{x, y - 1}, {x - 1, y}, {x + 1, y}, {x, y + 1}});
    // Border columns take their inner neighbour, and the rows follow afterwards so that the
    // corners come from finished columns. Chroma first placed on the border is thereby replaced.
    for (int y = 1; y <= H - 2; ++y) {
        o(y, 0) = o(y, 1);
        o(y, W - 1) = o(y, W - 2);
    }
    for (int x = 0; x < W; ++x) {
        o(0, x) = o(1, x);
        o(H - 1, x) = o(H - 2, x);
    }
    return out;
}

cv::Mat random16(int rows, int cols, int hi, unsigned seed)
{
    cv::Mat m(rows, cols, CV_16UC1);
    cv::RNG rng(seed);
    // The upper bound is exclusive, so hi = 65536 covers the full 16-bit range and hi = 4 gives 0
    // to 3. The fixed seed makes a failure repeatable.
    rng.fill(m, cv::RNG::UNIFORM, 0, hi);
    return m;
}

} // namespace

TEST(UpSize2XGuidedByYSimple, MatchesTheStepsOnEveryShape)
{
    // Small luma ranges make ties frequent, so the candidate order matters.
    for (int H = 2; H <= 9; ++H)
        for (int W = 2; W <= 9; ++W)
            for (int hi : {4, 65536}) {
                const cv::Mat Y = random16(H, W, hi, static_cast<unsigned>(H * 100 + W + hi));
                // Chroma sizes round up, so a 5 x 4 luma plane needs 3 x 2 samples.
                const cv::Mat C = random16((H + 1) / 2, (W + 1) / 2, 65536, static_cast<unsigned>(H * 7 + W));
                cv::Mat out;
                upSize2XGuidedByYSimple(Y, C, out);
                ASSERT_EQ(maxAbsDiff(out, referenceSimple(Y, C)), 0.0) << H << " x " << W << " range " << hi;
            }
    // Widths around the vector lengths of the row loops (pairs of samples in
    // 8- and 16-lane bodies) and their tails.
    for (int H : {3, 4, 7})
        for (int W : {16, 17, 18, 31, 33, 34, 35, 63, 66, 67})
            for (int hi : {4, 65536}) {
                const cv::Mat Y = random16(H, W, hi, static_cast<unsigned>(H * 1000 + W + hi));
                const cv::Mat C = random16((H + 1) / 2, (W + 1) / 2, 65536, static_cast<unsigned>(H * 11 + W));
                cv::Mat out;
                upSize2XGuidedByYSimple(Y, C, out);
                ASSERT_EQ(maxAbsDiff(out, referenceSimple(Y, C)), 0.0) << H << " x " << W << " range " << hi;
            }
}

TEST(UpSize2XGuidedByYSimple, LargePlaneAcrossThreadStrips)
{
    const cv::Mat Y = random16(301, 198, 300, 5);
    const cv::Mat C = random16(151, 99, 65536, 6);
    // The output starts with the wrong size and type on purpose; the function has to allocate it
    // anew.
    cv::Mat out(3, 3, CV_8UC1);
    upSize2XGuidedByYSimple(Y, C, out);
    EXPECT_EQ(out.type(), CV_16UC1);
    EXPECT_EQ(maxAbsDiff(out, referenceSimple(Y, C)), 0.0);
}

TEST(UpSize2XGuidedByYSimple, FlatLumaTakesTheFirstCandidate)
{
    const cv::Mat Y(8, 8, CV_16UC1, cv::Scalar(1000));
    cv::Mat C(4, 4, CV_16UC1);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            C.at<uint16_t>(i, k) = static_cast<uint16_t>(10 * i + k);
    cv::Mat out;
    upSize2XGuidedByYSimple(Y, C, out);
    // With equal luma each candidate ties and the first is taken. Pixel (2, 3) copies the pixel
    // above it, (1, 3), which took its upper left sample C(0, 1) = 1, so it ends up with 1 and not
    // the 11 of its own row. Samples next to the border are left out because the border is
    // overwritten.
    for (int i = 1; i < 3; ++i)
        for (int k = 1; k < 3; ++k) {
            EXPECT_EQ(out.at<uint16_t>(2 * i, 2 * k), C.at<uint16_t>(i, k));
            EXPECT_EQ(out.at<uint16_t>(2 * i + 1, 2 * k), C.at<uint16_t>(i, k));
            EXPECT_EQ(out.at<uint16_t>(2 * i + 1, 2 * k + 1), C.at<uint16_t>(i, k));
            EXPECT_EQ(out.at<uint16_t>(2 * i, 2 * k + 1), C.at<uint16_t>(i - 1, k));
        }
    EXPECT_EQ(maxAbsDiff(out.row(0), out.row(1)), 0.0);
    EXPECT_EQ(maxAbsDiff(out.col(7), out.col(6)), 0.0);
}

TEST(UpSize2XGuidedByYSimple, TinyAndOddShapes)
{
    const cv::Mat C1(1, 1, CV_16UC1, cv::Scalar(777));
    cv::Mat out;
    upSize2XGuidedByYSimple(random16(2, 2, 65536, 1), C1, out);
    EXPECT_EQ(maxAbsDiff(out, cv::Mat(2, 2, CV_16UC1, cv::Scalar(777))), 0.0);

    // Odd height: the last row is row H - 2 again.
    const cv::Mat Y = random16(5, 4, 65536, 2), C = random16(3, 2, 65536, 3);
    upSize2XGuidedByYSimple(Y, C, out);
    EXPECT_EQ(maxAbsDiff(out.row(4), out.row(3)), 0.0);
}

TEST(UpSize2XGuidedByYSimple, StepFourTieTakesTheLeftNeighbour)
{
    // Sample (2, 3): up is far, left and right tie, down no nearer.
    cv::Mat Y(5, 6, CV_16UC1, cv::Scalar(0));
    Y.at<uint16_t>(2, 3) = 100;
    Y.at<uint16_t>(1, 3) = 5000;
    Y.at<uint16_t>(2, 2) = 110;
    Y.at<uint16_t>(2, 4) = 90;
    Y.at<uint16_t>(3, 3) = 200;
    cv::Mat C(3, 3, CV_16UC1);
    for (int i = 0; i < 9; ++i)
        C.at<uint16_t>(i / 3, i % 3) = static_cast<uint16_t>(100 * (i + 1));
    cv::Mat out;
    upSize2XGuidedByYSimple(Y, C, out);
    // Luma distances from 100 are 4900 up, 10 left, 10 right and 100 down. Left precedes right in
    // the order, so the result is 500 from sample (1, 1), not 600 from (1, 2).
    EXPECT_EQ(out.at<uint16_t>(2, 3), C.at<uint16_t>(1, 1));
    EXPECT_EQ(maxAbsDiff(out, referenceSimple(Y, C)), 0.0);
}

TEST(UpSize2XGuidedByYSimple, OneRowOrColumnReplicatesWithinBounds)
{
    // Shapes whose first and last rows (or columns) are one and the same.
    struct Case {
        int H, W;
    } cases[] = {{1, 1}, {1, 2}, {1, 7}, {2, 1}, {7, 1}, {6, 1}};
    for (const Case& c : cases) {
        const cv::Mat C = random16((c.H + 1) / 2, (c.W + 1) / 2, 65536, 9);
        cv::Mat out;
        upSize2XGuidedByYSimple(random16(c.H, c.W, 65536, 8), C, out);
        ASSERT_EQ(out.size(), cv::Size(c.W, c.H));
        // With a single row or column there is no inner neighbour to copy from, so each pixel
        // takes the sample at half its position: a 1 x 7 plane uses samples 0, 0, 1, 1, 2, 2, 3.
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x)
                ASSERT_EQ(out.at<uint16_t>(y, x), C.at<uint16_t>(y / 2, x / 2)) << c.H << " x " << c.W;
    }
}

TEST(UpSize2XGuidedByYSimple, RejectsWrongTypesAndSizes)
{
    cv::Mat out;
    // The message is searched for a fragment, so its wording may change as long as it still
    // mentions the 16-bit requirement or, below, the rounded-up size.
    EXPECT_NE(thrownText([&] { upSize2XGuidedByYSimple(cv::Mat(4, 4, CV_8UC1), cv::Mat(2, 2, CV_16UC1), out); })
                  .find("16-bit"),
              std::string::npos);
    EXPECT_NE(thrownText([&] { upSize2XGuidedByYSimple(cv::Mat(4, 4, CV_16UC1), cv::Mat(3, 2, CV_16UC1), out); })
                  .find("ceil"),
              std::string::npos);
}

TEST(UpSize2XGuidedByY, PlainBranchResizesIntoAFittingOutput)
{
    const cv::Mat Y = random16(7, 9, 65536, 3), C = random16(4, 5, 65536, 4);
    // The reference output is allocated beforehand because upSize2X works to the size it is given,
    // whereas the function under test must replace an output of the wrong size.
    cv::Mat expected(7, 9, CV_16UC1);
    upSize2X(C, expected, 4);
    cv::Mat wrongSize(3, 3, CV_16UC1, cv::Scalar(1));
    upSize2XGuidedByY(Y, C, wrongSize, false, 4);
    EXPECT_EQ(wrongSize.size(), cv::Size(9, 7));
    EXPECT_EQ(maxAbsDiff(wrongSize, expected), 0.0);

    cv::Mat nx;
    // Factor 3 also rounds up: 7 rows need 3 samples and 9 columns need 3.
    const cv::Mat C3 = random16(3, 3, 65536, 5);
    upSizeNXGuidedByY(Y, C3, nx, 3, false, 2);
    cv::Mat expectedNx(7, 9, CV_16UC1);
    upSizeNX(C3, expectedNx, 3, 2);
    EXPECT_EQ(maxAbsDiff(nx, expectedNx), 0.0);
}

TEST(UpSize2XGuidedByY, GuidedBranchWritesOnlyEightBitOrFloat)
{
    cv::Mat Y(8, 10, CV_16UC1);
    // Luma has a sharp edge at column 5 while chroma is flat, so a trace of the edge in the output
    // would be an error of the fit.
    for (int x = 0; x < 10; ++x)
        Y.col(x).setTo(x < 5 ? 10000 : 50000);
    cv::Mat C(4, 5, CV_16UC1, cv::Scalar(40000));
    cv::Mat out16(8, 10, CV_16UC1, cv::Scalar(3));
    upSize2XGuidedByY(Y, C, out16, true, 4);
    // The guided branch leaves a 16-bit output as it was: the filling of 3 must still be there,
    // and no error is raised.
    EXPECT_EQ(maxAbsDiff(out16, cv::Mat(8, 10, CV_16UC1, cv::Scalar(3))), 0.0);

    // A flat chroma plane is fitted exactly: out is its normalised value.
    cv::Mat outF(8, 10, CV_32FC1, cv::Scalar(-1));
    upSize2XGuidedByY(Y, C, outF, true, 4);
    EXPECT_LT(maxAbsDiff(outF, cv::Mat(8, 10, CV_32FC1, cv::Scalar(40000.0 / 65535))), 1e-4);

    cv::Mat out8(8, 10, CV_8UC1, cv::Scalar(0));
    upSizeNXGuidedByY(Y, cv::Mat(2, 2, CV_16UC1, cv::Scalar(65535)), out8, 4, true, 4);
    // A full 16-bit chroma value maps to 255 in an 8-bit output, with one level allowed for
    // rounding.
    EXPECT_LE(maxAbsDiff(out8, cv::Mat(8, 10, CV_8UC1, cv::Scalar(255))), 1.0);
}

// The change enlarged for the composition: a clear nearest sample gives its
// change alone; samples whose luma lies as near share it; a luma one level
// nearer another sample moves the result by a share, not a jump; odd sizes
// keep to the planes.
TEST(SoftChangeRow, NearestAloneNearTiesShared)
{
    // 1 x 3 pixels over 1 x 2 samples: pixel 1 lies between sample 0
    // (column 0) and sample 1 (column 2).
    cv::Mat Y(1, 3, CV_16UC1), a(1, 2, CV_16UC1), b(1, 2, CV_16UC1, cv::Scalar(30000));
    a.at<uint16_t>(0, 0) = 31000; // change +1000
    a.at<uint16_t>(0, 1) = 30000; // no change
    int d0[3], d1[3];
    // Runs one row with three luma values and returns the change at the middle pixel. The first
    // plane pair differs by 1000 at sample 0, and the second pair is b against itself, so its
    // change must be 0. The results stay in d0 and d1 for the checks at the end.
    auto run = [&](int left, int mid, int right) {
        Y.at<uint16_t>(0, 0) = static_cast<uint16_t>(left);
        Y.at<uint16_t>(0, 1) = static_cast<uint16_t>(mid);
        Y.at<uint16_t>(0, 2) = static_cast<uint16_t>(right);
        chromaup::softChangeRow(Y, a, b, b, b, 0, d0, d1);
        return d0[1];
    };
    EXPECT_EQ(run(10000, 10000, 40000), 1000); // clear nearest: sample 0 alone
    EXPECT_EQ(run(10000, 40000, 40000), 0);
    // Both samples are equally near in luma, so the changes 1000 and 0 are averaged to 500.
    EXPECT_EQ(run(20000, 20000, 20000), 500); // a tie shares
    // The middle pixel moves one level, from 20000 to 20001, while the samples lie at 20000 and
    // 20200. Out of a change of 1000 the result may move by 2 at most, which rules out a hard
    // switch between samples.
    const int before = run(20000, 20000, 20200), after = run(20000, 20001, 20200);
    EXPECT_LE(std::abs(after - before), 2) << "one level of luma moved the change by a jump";
    // These read the arrays left by the last run. Pixels 0 and 2 sit on samples, so they keep
    // those samples' own changes, 1000 and 0, without blending.
    EXPECT_EQ(d0[0], 1000); // a sample's own pixel
    EXPECT_EQ(d0[2], 0);
    EXPECT_EQ(d1[1], 0);
}
