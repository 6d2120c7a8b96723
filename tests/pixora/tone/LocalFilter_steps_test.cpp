/*
 * Checks the building blocks of an image pyramid on 16-bit planes: halving, doubling, and the
 * offset difference and sum that form and undo a band. Expected pixels come from integer formulas
 * written out here, with shifts in a fixed order, so a change in rounding fails even if it is one
 * level. Differences are stored around 32768, and the sum takes that offset off again, both
 * limited to the 16-bit range. The remaining tests cover output reuse, aliasing and refused
 * planes.
 */
#include "pixora/tone/LocalFilter.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

cv::Mat randomPlane(int rows, int cols, int seed)
{
    cv::Mat m(rows, cols, CV_16UC1);
    cv::RNG rng(seed);
    // The upper bound is exclusive, so values reach 65535. The fixed seed makes a failure
    // repeatable.
    rng.fill(m, cv::RNG::UNIFORM, 0, 65536);
    return m;
}

// The reduction rule pixel by pixel.
cv::Mat reduceRef(const cv::Mat& F)
{
    // Coarse sizes round up: 7 and 8 both become 4, and 2 becomes 1.
    const int r = F.rows, c = F.cols, cr = (r + 1) / 2, cc = (c + 1) / 2;
    cv::Mat P(cr, cc, CV_16UC1);
    auto f = [&](int y, int x) { return static_cast<unsigned>(F.at<uint16_t>(y, x)); };
    // Stopping one short of the last coarse row and column keeps the three-pixel window inside the
    // plane for odd and even sizes alike.
    for (int h = 0; h + 1 < cr; ++h) {
        for (int j = 0; j + 1 < cc; ++j) {
            unsigned s[3];
            for (int d = 0; d < 3; ++d)
                s[d] = (f(2 * h + d, 2 * j) + 2 * f(2 * h + d, 2 * j + 1) + f(2 * h + d, 2 * j + 2)) >> 2;
            // The 1-2-1 weights are applied along x, cut to an integer, then applied along y and
            // cut again. One combined shift by 4 could give a different last digit.
            P.at<uint16_t>(h, j) = static_cast<uint16_t>((s[0] + 2 * s[1] + s[2]) >> 2);
        }
        unsigned t[3];
        for (int d = 0; d < 3; ++d)
            t[d] = (f(2 * h + d, c - 2) >> 1) + (f(2 * h + d, c - 1) >> 1);
        // The last column has two source pixels per row, each halved before the sum. A constant 3
        // gives t = 1 + 1 = 2 and then 0 + 1 + 0 = 1.
        P.at<uint16_t>(h, cc - 1) = static_cast<uint16_t>((t[0] >> 2) + (t[1] >> 1) + (t[2] >> 2));
    }
    // The bottom row blends the last two fine rows, shifting each term before adding. A constant 3
    // gives (0 + 1 + 0) >> 1 = 0 from both rows.
    for (int j = 0; j < (c - 1) / 2; ++j) {
        const unsigned a = ((f(r - 2, 2 * j) >> 2) + (f(r - 2, 2 * j + 1) >> 1) + (f(r - 2, 2 * j + 2) >> 2)) >> 1;
        const unsigned b = ((f(r - 1, 2 * j) >> 2) + (f(r - 1, 2 * j + 1) >> 1) + (f(r - 1, 2 * j + 2) >> 2)) >> 1;
        P.at<uint16_t>(cr - 1, j) = static_cast<uint16_t>(a + b);
    }
    // The corner sums its four pixels before the one shift, so a constant 3 survives as 12 >> 2 =
    // 3.
    P.at<uint16_t>(cr - 1, cc - 1) =
        static_cast<uint16_t>((f(r - 2, c - 1) + f(r - 2, c - 2) + f(r - 1, c - 1) + f(r - 1, c - 2)) >> 2);
    return P;
}

} // namespace

TEST(LocalFilterSteps, ReductionOfConstantsAndSizes)
{
    LocalFilter f(8, 16);
    cv::Mat three(8, 8, CV_16UC1, cv::Scalar(3)), coarse;
    EXPECT_TRUE(f.spd(three, coarse));
    ASSERT_EQ(coarse.size(), cv::Size(4, 4));
    for (int h = 0; h < 4; ++h)
        for (int j = 0; j < 4; ++j) {
            // The value 3 is small enough for each region's shift order to show: 3 inside, 1 in
            // the last column, 0 in the bottom row, 3 in the corner.
            const int expect = h < 3 && j < 3 ? 3 : h < 3 ? 1 : j < 3 ? 0 : 3;
            EXPECT_EQ(coarse.at<uint16_t>(h, j), expect) << h << "," << j;
        }
    const int sizes[][4] = {{8, 8, 4, 4}, {7, 7, 4, 4}, {2, 2, 1, 1}, {2, 9, 1, 5}, {9, 2, 5, 1}, {5, 6, 3, 3}};
    for (const auto& s : sizes) {
        // 40000 is a multiple of 64, so none of the shifts drops a bit and the constant must come
        // back in all regions.
        cv::Mat fine(s[0], s[1], CV_16UC1, cv::Scalar(40000)), out;
        f.spd(fine, out);
        // The table lists rows first while cv::Size takes the width first, hence the swapped
        // indices.
        EXPECT_EQ(out.size(), cv::Size(s[3], s[2]));
        EXPECT_EQ(cv::countNonZero(out != 40000), 0) << s[0] << "x" << s[1];
    }
}

TEST(LocalFilterSteps, ReductionFollowsItsRulesOnNoise)
{
    LocalFilter f(8, 16);
    for (auto rc : {cv::Size(7, 7), cv::Size(8, 8), cv::Size(13, 6), cv::Size(2, 5), cv::Size(33, 21)}) {
        cv::Mat fine = randomPlane(rc.height, rc.width, rc.area());
        cv::Mat coarse;
        f.spd(fine, coarse);
        EXPECT_EQ(maxAbsDiff(coarse, reduceRef(fine)), 0.0) << rc;
    }
    // The last coarse column of a 7-wide plane comes from columns 5 and 6.
    cv::Mat fine(7, 7, CV_16UC1, cv::Scalar(0)), coarse;
    fine.col(5).setTo(400);
    fine.col(6).setTo(800);
    f.spd(fine, coarse);
    // Halves of 400 and 800 give 600. The column before it weighs columns 4, 5 and 6 as (0 + 2 *
    // 400 + 800) / 4 = 400.
    EXPECT_EQ(coarse.at<uint16_t>(1, 3), 600);
    EXPECT_EQ(coarse.at<uint16_t>(1, 2), 400);
    EXPECT_EQ(coarse.at<uint16_t>(1, 1), 0);
    // A reused output of the right size keeps its buffer, a view included.
    cv::Mat big(10, 10, CV_16UC1, cv::Scalar(1));
    cv::Mat view = big(cv::Rect(2, 2, 4, 4));
    f.spd(fine, view);
    // The view starts at row 2, column 2, which is 4 bytes into that row. An unchanged address
    // shows that the result was written into the larger matrix.
    EXPECT_EQ(view.data, big.ptr(2) + 4);
    EXPECT_EQ(big.at<uint16_t>(3, 5), 600);
}

TEST(LocalFilterSteps, ExpansionOfConstantsAndOddWidths)
{
    LocalFilter f(8, 16);
    for (auto size : {cv::Size(8, 8), cv::Size(7, 7), cv::Size(4, 4), cv::Size(5, 9), cv::Size(12, 6)}) {
        // Half the size plus one gives at least as many coarse samples as the rounded-up half, for
        // odd sizes too. 4000 is a multiple of 32, so halving and quartering it lose nothing.
        cv::Mat coarse(size.height / 2 + 1, size.width / 2 + 1, CV_16UC1, cv::Scalar(4000)), fine;
        EXPECT_TRUE(f.spu(coarse, fine, size));
        EXPECT_EQ(fine.size(), size);
        EXPECT_EQ(cv::countNonZero(fine != 4000), 0) << size;
    }
    // Odd width: the last column repeats column W - 3 in every row.
    cv::Mat coarse = randomPlane(3, 4, 5), fine;
    f.spu(coarse, fine, cv::Size(7, 6));
    EXPECT_EQ(maxAbsDiff(fine.col(6), fine.col(4)), 0.0);
    // The vertical pass keeps a column of equal values, so a coarse plane
    // constant along y shows the row rule in every fine row.
    cv::Mat rows(3, 4, CV_16UC1);
    // The quadratic term makes the steps between columns unequal, so using a wrong neighbour
    // changes the result.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            rows.at<uint16_t>(y, x) = static_cast<uint16_t>(1000 * (x + 1) + 4 * x * x);
    f.spu(rows, fine, cv::Size(8, 6));
    // Samples are halved before they are added, so a midpoint of two full-scale samples still fits
    // 16 bits.
    const auto r = [&](int k) { return rows.at<uint16_t>(0, k) >> 1; };
    const int m0 = r(0) + r(1), m1 = r(1) + r(2), m2 = r(2) + r(3);
    // Midpoints land on even columns and coarse samples on odd ones. With halves 500, 1002, 1508
    // and 2018 the midpoints are 1502, 2510 and 3526, so column 3 is 1002 + 375 + 627 = 2004. The
    // ends lack a neighbour: column 1 counts the first midpoint twice, and column 7 takes half of
    // the last one.
    const int row[8] = {m0, r(0) + 2 * (m0 >> 2), m0, r(1) + (m0 >> 2) + (m1 >> 2), m1,
                        r(2) + (m1 >> 2) + (m2 >> 2), m2, (m2 >> 1) + r(3)};
    // Fine row 3 of 6: its halves plus the quarters of the two midpoint rows.
    int expect[8];
    for (int x = 0; x < 8; ++x) {
        const int mid = 2 * (row[x] >> 1);
        // The shifts can cost a level even though the rows are equal: 1502 becomes 751 + 2 * 375 =
        // 1501.
        expect[x] = (row[x] >> 1) + 2 * (mid >> 2);
    }
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(fine.at<uint16_t>(3, x), expect[x]) << x;
}

TEST(LocalFilterSteps, OffsetDifferenceAndSumLimits)
{
    LocalFilter f(8, 16);
    const cv::Mat a = (cv::Mat_<uint16_t>(1, 5) << 0, 100, 65535, 40000, 0);
    // The second plane is larger on purpose. The result takes the first plane's size, so the 9 and
    // the row of ones must not show up.
    const cv::Mat b = (cv::Mat_<uint16_t>(2, 6) << 40000, 100, 0, 40000, 65535, 9, 1, 1, 1, 1, 1, 1);
    cv::Mat aa = a.clone(), bb = b.clone(), out;
    EXPECT_TRUE(f.ssubstract(aa, bb, out));
    // The first pixel, 0 - 40000 + 32768, is negative and becomes 0. The third, 65535 + 32768, is
    // cut to 65535.
    EXPECT_EQ(maxAbsDiff(out, (cv::Mat_<uint16_t>(1, 5) << 0, 32768, 65535, 32768, 0)), 0.0);
    EXPECT_TRUE(f.sadd(aa, bb, out));
    EXPECT_EQ(maxAbsDiff(out, (cv::Mat_<uint16_t>(1, 5) << 7232, 0, 32767, 47232, 32767)), 0.0);
    // A plane of 32768 is a zero difference, so adding it must return the first plane unchanged.
    cv::Mat mid(1, 5, CV_16UC1, cv::Scalar(32768));
    f.sadd(aa, mid, out);
    EXPECT_EQ(maxAbsDiff(out, a), 0.0);
    f.ssubstract(aa, aa, out);
    EXPECT_EQ(cv::countNonZero(out != 32768), 0);
    // out may be the larger second plane.
    cv::Mat big = b.clone();
    // Here the output must shrink from 2 x 6 to 1 x 5 while it is still an operand, so resizing it
    // must not lose the pixels before they are read.
    f.sadd(aa, big, big);
    EXPECT_EQ(big.size(), a.size());
    EXPECT_EQ(maxAbsDiff(big, (cv::Mat_<uint16_t>(1, 5) << 7232, 0, 32767, 47232, 32767)), 0.0);
}

TEST(LocalFilterSteps, BadPlanesThrow)
{
    LocalFilter f(8, 16);
    // The fives and the 2 x 2 size are markers: the checks at the end show that a refused call
    // wrote nothing to the output.
    cv::Mat out(2, 2, CV_16UC1, cv::Scalar(5));
    cv::Mat row(1, 6, CV_16UC1), bytes(6, 6, CV_8UC1), small(2, 2, CV_16UC1), fine(6, 6, CV_16UC1);
    EXPECT_EQ(thrownText([&] { f.spd(row, out); }), "ERROR - LocalFilter::spd - fine plane below 2 x 2");
    EXPECT_EQ(thrownText([&] { f.spd(bytes, out); }), "ERROR - LocalFilter::spd - fine plane must be CV_16UC1");
    EXPECT_EQ(thrownText([&] { f.spu(fine, out, cv::Size(3, 8)); }), "ERROR - LocalFilter::spu - fine size below 4 x 4");
    EXPECT_EQ(thrownText([&] { f.spu(small, out, cv::Size(6, 4)); }), "ERROR - LocalFilter::spu - coarse plane too small");
    EXPECT_EQ(thrownText([&] { f.spu(bytes, out, cv::Size(6, 6)); }),
              "ERROR - LocalFilter::spu - coarse plane must be CV_16UC1");
    EXPECT_EQ(thrownText([&] { f.ssubstract(fine, small, out); }),
              "ERROR - LocalFilter::ssubstract - second plane smaller than the first");
    EXPECT_EQ(thrownText([&] { f.sadd(fine, bytes, out); }), "ERROR - LocalFilter::sadd - planes must be CV_16UC1");
    EXPECT_EQ(out.size(), cv::Size(2, 2));
    EXPECT_EQ(cv::countNonZero(out != 5), 0);
}

TEST(LocalFilterSteps, OffsetStepsEqualTheLibraryWeightedSums)
{
    // The integer variants rely on this to form bands without cv::addWeighted.
    LocalFilter f(8, 16);
    // Uniform noise reaches both limits, for instance where b exceeds a by more than 32768 and the
    // difference has to stop at 0.
    cv::Mat a = randomPlane(31, 45, 7), b = randomPlane(31, 45, 8), mine, theirs;
    f.ssubstract(a, b, mine);
    cv::addWeighted(a, 1.0, b, -1.0, 32768.0, theirs);
    EXPECT_EQ(maxAbsDiff(mine, theirs), 0.0);
    f.sadd(a, b, mine);
    cv::addWeighted(a, 1.0, b, 1.0, -32768.0, theirs);
    EXPECT_EQ(maxAbsDiff(mine, theirs), 0.0);
}
