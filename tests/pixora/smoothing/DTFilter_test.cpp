/*
 * Rebuilds the results of an edge-preserving smoother from its smaller public steps and compares
 * the two, mostly byte for byte. Differences and their channel sum S give a distance d = 1 + k * S
 * for each sample. The recursive passes turn d into link weights, while the box passes average
 * over intervals of its running sum. Full filters are replayed as horizontal then vertical passes
 * with sigmas or radii worked out by hand, and the last test checks which filter a mode number
 * selects.
 */
#include "pixora/smoothing/DTFilter.h"

#include "pixora/primitives/expf.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

namespace {

// Sigmas 10 and 5 give k = 10 / 5 = 2, the factor the tests pass to derivs. setup also changes
// OpenMP settings outside this object.
DTFilter makeFilter(DTFilter::METRIC metric = DTFilter::METRIC_L1)
{
    DTFilter f{};
    f.setup(10.0f, 5.0f, 3, metric);
    return f;
}

// Smooth pattern with a few hard edges, any channel count.
cv::Mat pattern(int rows, int cols, int ch, unsigned seed = 1)
{
    cv::Mat m(rows, cols, CV_32FC(ch));
    cv::RNG rng(seed);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (int c = 0; c < ch; ++c) {
                float v = 10.0f * std::sin(0.3f * x + 0.2f * y + c) + (x > cols / 2 ? 40.0f : 0.0f);
                m.ptr<float>(y)[x * ch + c] = v + static_cast<float>(rng.uniform(0.0, 1.0));
            }
    return m;
}

// Compares bits, not values: 0.0f and -0.0f differ, and a NaN matches an identical NaN. It goes
// row by row because a view into a larger image has gaps between its rows.
bool same(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    const size_t n = a.cols * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), n) != 0)
            return false;
    return true;
}

// 1 + k * S, as the filters form it, from the public difference operations.
void derivs(DTFilter& f, const cv::Mat& g, float k, cv::Mat& dH, cv::Mat& dV)
{
    cv::Mat dx, dy, sx, sy;
    f.diffx(g, dx);
    f.diffy(g, dy);
    // The sum follows the filter's current metric. It is zero in the last row of a single image,
    // so both maps hold exactly 1 there.
    f.csum(dx, sx, f.m_metric);
    f.csum(dy, sy, f.m_metric);
    dH.create(g.size(), CV_32FC1);
    dV.create(g.size(), CV_32FC1);
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.cols; ++x) {
            dH.at<float>(y, x) = 1.0f + k * sx.at<float>(y, x);
            dV.at<float>(y, x) = 1.0f + k * sy.at<float>(y, x);
        }
}

cv::Mat rowOf(std::vector<float> v)
{
    // The Mat only wraps the vector's memory, which ends with this by-value argument, so the clone
    // must own the samples.
    return cv::Mat(1, static_cast<int>(v.size()), CV_32FC1, v.data()).clone();
}

} // namespace

// Position x holds the step from x to x + 1, and the last column (or row, for diffy) is 0. The
// channel sum of a single image also clears its last row, so es ends in three zeros although ex
// does not.
TEST(DTFilterDerivatives, WorkedExampleAndMetrics)
{
    DTFilter f = makeFilter();
    cv::Mat in(3, 3, CV_32FC1);
    for (int i = 0; i < 9; ++i)
        in.at<float>(i / 3, i % 3) = static_cast<float>(i);
    cv::Mat dx, dy, s;
    f.diffx(in, dx);
    f.diffy(in, dy);
    f.csum(dx, s, DTFilter::METRIC_L1);
    const float ex[9] = {1, 1, 0, 1, 1, 0, 1, 1, 0};
    const float ey[9] = {3, 3, 0, 3, 3, 0, 0, 0, 0};
    const float es[9] = {1, 1, 0, 1, 1, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(dx.at<float>(i / 3, i % 3), ex[i]) << i;
        EXPECT_EQ(dy.at<float>(i / 3, i % 3), ey[i]) << i;
        EXPECT_EQ(s.at<float>(i / 3, i % 3), es[i]) << i;
    }

    cv::Mat d2(2, 2, CV_32FC2, cv::Scalar(3, 4)), s2;
    f.csum(d2, s2, DTFilter::METRIC_L2SQR);
    EXPECT_EQ(s2.at<float>(0, 0), 25.0f);
    EXPECT_EQ(s2.at<float>(1, 1), 0.0f);
    f.csum(d2, s2, DTFilter::METRIC_L1);
    EXPECT_EQ(s2.at<float>(0, 0), 7.0f);
    // Metric value 2 yields a zero sum, which makes d = 1 everywhere; the one-channel box test
    // below relies on it.
    f.csum(d2, s2, static_cast<DTFilter::METRIC>(2));
    EXPECT_EQ(cv::countNonZero(s2), 0);

    // One row or one pixel: the channel sums have nothing left.
    const cv::Mat row = rowOf({0, 5, 1, 7});
    f.diffx(row, dx);
    f.csum(dx, s, DTFilter::METRIC_L1);
    EXPECT_EQ(dx.at<float>(0, 0), 5.0f);
    EXPECT_EQ(cv::countNonZero(s), 0);
    f.diffy(cv::Mat(1, 1, CV_32FC1, cv::Scalar(3)), dy);
    EXPECT_EQ(cv::countNonZero(dy), 0);

    // Plane lists: the sum covers whole planes, the last row included.
    std::vector<cv::Mat> planes{row, row}, dxs;
    f.diffx(planes, dxs);
    ASSERT_EQ(dxs.size(), 2u);
    f.csum(dxs, s, DTFilter::METRIC_L1);
    EXPECT_EQ(s.at<float>(0, 0), 10.0f);
    EXPECT_EQ(s.at<float>(0, 3), 0.0f);
}

// setup caps the team at four threads, allows nested regions and turns off dynamic team sizes.
// Later code on the calling thread inherits this.
TEST(DTFilterSetup, StoresFieldsAndCapsTheTeam)
{
    DTFilter f{};
    f.setup(7.5f, 0.25f, 2, DTFilter::METRIC_L2SQR);
    EXPECT_EQ(f.m_sigmaS, 7.5f);
    EXPECT_EQ(f.m_sigmaR, 0.25f);
    EXPECT_EQ(f.m_iterations, 2.0f);
    EXPECT_EQ(f.m_metric, DTFilter::METRIC_L2SQR);
    EXPECT_EQ(omp_get_max_threads(), std::min(omp_get_num_procs(), 4));
    EXPECT_GT(omp_get_max_active_levels(), 1);
    EXPECT_EQ(omp_get_dynamic(), 0);
}

// Sigma i is the previous sigma times sqrt(3) * 2^(N - i) / sqrt(4^N - 1). For N = 3: 10 *
// 0.872872 = 8.728716, then * 0.436436 = 3.8095238, then * 0.218218 = 0.8313063. For N = 1 the
// factor is 1, and N = 0 runs no pass, so the output equals the input.
TEST(DTFilterRecursive, IterationSigmasCompoundFromThePreviousOne)
{
    struct Case {
        int n;
        std::vector<float> sigmas;
    };
    const Case cases[] = {
        {3, {8.728716f, 3.8095238f, 0.8313063f}}, {2, {8.944272f, 4.0f}}, {1, {10.0f}}, {0, {}}};
    const cv::Mat in = pattern(23, 31, 3);
    for (const Case& c : cases) {
        DTFilter f = makeFilter();
        cv::Mat out, dH, dV;
        f.RF(in, out, 10.0f, 5.0f, c.n);
        cv::Mat ref = in.clone();
        // Distances come once from the unsmoothed input. Taking them again from ref between passes
        // would give other weights and other bits.
        derivs(f, in, 2.0f, dH, dV);
        for (float s : c.sigmas) {
            f.RFCH(ref, dH, s);
            f.RFCV(ref, dV, s);
        }
        EXPECT_TRUE(same(out, ref)) << "N = " << c.n;
    }
}

TEST(DTFilterRecursive, LinkUsesTheDerivativeOfTheNextStep)
{
    // A huge derivative at x = 1 cuts the link between samples 0 and 1 only.
    DTFilter f = makeFilter();
    cv::Mat img = rowOf({1, 0, 0, 0});
    // The link from x - 1 to x weighs exp(-sqrt(2) * d[x] / sigma). With d[1] = 1e6 and sigma 10
    // the exponent is about -141421, which underflows to 0, so nothing crosses in either
    // direction.
    cv::Mat dH = rowOf({1, 1e6f, 1, 1});
    f.RFCH(img, dH, 10.0f);
    EXPECT_EQ(img.at<float>(0, 0), 1.0f);
    EXPECT_EQ(img.at<float>(0, 1), 0.0f);

    // Guide step between columns 3 and 4 makes dH(y, 3) = 1 + k * h, dH(y, 4) = 1.
    cv::Mat guide(3, 8, CV_32FC1, cv::Scalar(2));
    guide.colRange(4, 8).setTo(12);
    cv::Mat dV;
    derivs(f, guide, 2.0f, dH, dV);
    // The guide steps by 10, so d = 1 + 2 * 10 = 21. Since the link into x reads d[x], this
    // weakens link 2-3, one sample before the edge.
    EXPECT_EQ(dH.at<float>(0, 3), 21.0f);
    EXPECT_EQ(dH.at<float>(0, 4), 1.0f);
    EXPECT_EQ(dH.at<float>(2, 3), 1.0f); // the last row is cut from the sum
}

TEST(DTFilterRecursive, VerticalBandsMatchTheRowByRowOrder)
{
    for (int ch : {1, 3}) {
        const cv::Mat img0 = pattern(37, 600, ch, 3);
        cv::Mat dV = pattern(37, 600, 1, 4);
        dV = cv::abs(dV) * 0.1 + 1;
        const float sigma = 6.0f;
        cv::Mat a = img0.clone(), b = img0.clone(), ref = img0.clone();
        DTFilter f = makeFilter();
        f.RFCV(a, dV, sigma);
        f.RFCV1(b, dV, sigma);
        // Straightforward order: whole rows forward, then whole rows backward.
        const float fac = static_cast<float>(-std::sqrt(2.0) / sigma);
        cv::Mat V(dV.size(), CV_32FC1);
        // One call covers total() values, so dV and V must be continuous. Another exponential
        // routine could round the last bit differently and fail the byte comparison.
        prim::expScaled(dV.ptr<float>(), fac, V.ptr<float>(), static_cast<int>(dV.total()));
        for (int y = 1; y < ref.rows; ++y)
            for (int x = 0; x < ref.cols; ++x)
                for (int c = 0; c < ch; ++c) {
                    float& p = ref.ptr<float>(y)[x * ch + c];
                    p = p + V.at<float>(y, x) * (ref.ptr<float>(y - 1)[x * ch + c] - p);
                }
        // The backward pass starts from the forward result and reuses V(y) for the link between
        // rows y - 1 and y, so both directions share one weight.
        for (int y = ref.rows - 1; y >= 1; --y)
            for (int x = 0; x < ref.cols; ++x)
                for (int c = 0; c < ch; ++c) {
                    float& p = ref.ptr<float>(y - 1)[x * ch + c];
                    p = p + V.at<float>(y, x) * (ref.ptr<float>(y)[x * ch + c] - p);
                }
        EXPECT_TRUE(same(a, ref)) << ch;
        EXPECT_TRUE(same(b, ref)) << ch;
    }
}

TEST(DTFilterRecursive, ShapesConstantsAndJointGuide)
{
    DTFilter f = makeFilter();
    cv::Mat out;
    // Constant image stays exactly constant.
    const cv::Mat flat(9, 14, CV_32FC3, cv::Scalar(5, 6, 7));
    f.RF(flat, out, 10.0f, 5.0f, 3);
    EXPECT_TRUE(same(out, flat));

    // One column: never differenced, so the vertical passes smooth with d = 1.
    cv::Mat col(8, 1, CV_32FC1, cv::Scalar(0));
    col.rowRange(4, 8).setTo(100);
    cv::Mat ones(8, 1, CV_32FC1, cv::Scalar(1)), ref = col.clone();
    f.RF(col, out, 10.0f, 5.0f, 3);
    for (float s : {8.728716f, 3.8095238f, 0.8313063f})
        f.RFCV(ref, ones, s);
    EXPECT_TRUE(same(out, ref));

    // One row: the single-image sum drops the row, the plane list keeps its edges.
    cv::Mat row(1, 12, CV_32FC1, cv::Scalar(0));
    row.colRange(6, 12).setTo(100);
    f.RF(row, out, 10.0f, 1.0f, 3);
    EXPECT_GT(out.at<float>(0, 4), 10.0f);
    std::vector<cv::Mat> in{row}, outs, guide;
    f.RF(in, outs, 10.0f, 1.0f, guide);
    ASSERT_EQ(guide.size(), 1u);
    // An empty guide list is filled with headers on the input planes, not copies, so writing
    // through it would change the input.
    EXPECT_EQ(guide[0].data, row.data);
    // Here k = 10 / 1, so d(5) = 1 + 10 * 100 = 1001 and link 4-5 is practically cut.
    EXPECT_LT(outs[0].at<float>(0, 4), 1.0f); // link 4-5 carries the step 5 -> 6

    // A constant guide gives the plain filter with d = 1 everywhere.
    const cv::Mat edge = pattern(16, 20, 1);
    cv::Mat joint, plain = edge.clone();
    // A guide may be larger than the image, here 17 x 21 for 16 x 20, but one with ten rows for
    // sixteen throws below.
    f.CRF(edge, cv::Mat(17, 21, CV_32FC3, cv::Scalar(1, 2, 3)), joint, 10.0f, 5.0f, 3);
    cv::Mat one(16, 20, CV_32FC1, cv::Scalar(1));
    for (float s : {8.728716f, 3.8095238f, 0.8313063f}) {
        f.RFCH(plain, one, s);
        f.RFCV(plain, one, s);
    }
    EXPECT_TRUE(same(joint, plain));
    EXPECT_THROW(f.CRF(edge, edge.rowRange(0, 10), joint, 10.0f, 5.0f, 3), const char*);
    cv::Mat small = one.colRange(0, 5);
    EXPECT_THROW(f.RFCH(plain, small, 1.0f), const char*);
    EXPECT_THROW(f.RFCV(plain, small, 1.0f), const char*);
    cv::Mat bytes(4, 4, CV_8UC1, cv::Scalar(1));
    EXPECT_THROW(f.RF(bytes, joint, 10.0f, 5.0f, 3), const char*);
}

TEST(DTFilterRecursive, ZeroRangeSigmaStaysFinite)
{
    DTFilter f = makeFilter();
    const cv::Mat in = pattern(12, 12, 1);
    cv::Mat out;
    // A plain quotient 10 / 0 is infinite, and infinity times a zero difference is NaN. The flat
    // image below has only zero differences and must come back unchanged.
    f.RF(in, out, 10.0f, 0.0f, 3);
    EXPECT_TRUE(cv::checkRange(out));
    f.NCF(pattern(12, 12, 3), out, 10.0f, 0.0f);
    EXPECT_TRUE(cv::checkRange(out));
    const cv::Mat flat(6, 6, CV_32FC1, cv::Scalar(3));
    f.RF(flat, out, 10.0f, 0.0f, 3);
    EXPECT_TRUE(same(out, flat));
}

TEST(DTFilterRecursive, HorizontalPlaneListPassMatchesSingleImagePass)
{
    DTFilter f = makeFilter();
    const cv::Mat p = pattern(7, 40, 1);
    cv::Mat dH = cv::abs(pattern(7, 40, 1, 9)) * 0.05 + 1;
    std::vector<cv::Mat> planes{p.clone(), p.clone()};
    // The two kinds of pass agree within 1e-4, not to the bit, while equal planes within one call
    // must match exactly.
    f.RFC(planes, dH, 4.0f);
    cv::Mat single = p.clone();
    f.RFCH(single, dH, 4.0f);
    EXPECT_LT(cv::norm(planes[0], single, cv::NORM_INF), 1e-4);
    EXPECT_TRUE(same(planes[0], planes[1]));
}

TEST(DTFilterBox, IntervalMeans)
{
    DTFilter f = makeFilter();
    // Coordinates 1..8, r = 2: the box of x covers x-1 .. x+2.
    std::vector<float> ctv{1, 2, 3, 4, 5, 6, 7, 8};
    cv::Mat ct = rowOf(ctv);
    cv::Mat img(1, 8, CV_32FC3);
    for (int x = 0; x < 8; ++x)
        img.at<cv::Vec3f>(0, x) = cv::Vec3f(float(x), float(x * x), 1.0f);
    cv::Mat a = img.clone();
    f.NC(a, ct, 2.0f);
    EXPECT_FLOAT_EQ(a.at<cv::Vec3f>(0, 0)[0], (0 + 1 + 2) / 3.0f);
    EXPECT_FLOAT_EQ(a.at<cv::Vec3f>(0, 3)[0], (2 + 3 + 4 + 5) / 4.0f);
    EXPECT_FLOAT_EQ(a.at<cv::Vec3f>(0, 3)[1], (4 + 9 + 16 + 25) / 4.0f);
    EXPECT_FLOAT_EQ(a.at<cv::Vec3f>(0, 7)[0], (6 + 7) / 2.0f);
    EXPECT_EQ(a.at<cv::Vec3f>(0, 5)[2], 1.0f);

    // A radius beyond the span: the row mean everywhere.
    cv::Mat b = img.clone();
    f.NC(b, ct, 100.0f);
    for (int x = 0; x < 8; ++x)
        EXPECT_FLOAT_EQ(b.at<cv::Vec3f>(0, x)[0], 3.5f);

    // Coordinates so large that ct +- r rounds to ct: the sample keeps itself.
    cv::Mat far = rowOf({1e10f, 2e10f, 3e10f, 4e10f, 5e10f, 6e10f, 7e10f, 8e10f});
    cv::Mat e = img.clone();
    f.NC(e, far, 2.0f);
    EXPECT_TRUE(same(e, img));

    // A gap wider than r splits the row; IC computes the same means.
    cv::Mat gap = rowOf({1, 2, 3, 4, 50, 51, 52, 53});
    cv::Mat c = img.clone(), d = img.clone();
    f.NC(c, gap, 10.0f);
    f.IC(d, gap, 10.0f);
    EXPECT_FLOAT_EQ(c.at<cv::Vec3f>(0, 0)[0], 1.5f);
    EXPECT_FLOAT_EQ(c.at<cv::Vec3f>(0, 4)[0], 5.5f);
    EXPECT_TRUE(same(c, d));
}

TEST(DTFilterBox, RadiiAreFixedAndTheJumpFollowsTheDerivative)
{
    DTFilter f = makeFilter();
    f.m_iterations = 7.0f; // not read
    const cv::Mat in = pattern(19, 26, 3);
    cv::Mat out, viaIc;
    f.NCF(in, out, 10.0f, 5.0f);

    cv::Mat dH, dV, ref = in.clone(), t;
    derivs(f, in, 2.0f, dH, dV);
    // Running sums turn distances into increasing coordinates, added left to right because another
    // order may round differently. The vertical ones are summed on the transposed map, since NC
    // works along rows.
    cv::Mat ctH = dH.clone(), ctV;
    for (int y = 0; y < ctH.rows; ++y)
        for (int x = 1; x < ctH.cols; ++x)
            ctH.at<float>(y, x) += ctH.at<float>(y, x - 1);
    cv::transpose(dV, ctV);
    for (int y = 0; y < ctV.rows; ++y)
        for (int x = 1; x < ctV.cols; ++x)
            ctV.at<float>(y, x) += ctV.at<float>(y, x - 1);
    // The radii are 10 * 3 * 2^(3 - i) / sqrt(63), each half the one before; they do not compound
    // as the recursive sigmas do.
    for (float r : {15.11858f, 7.55929f, 3.7796450f}) {
        f.NC(ref, ctH, r);
        cv::transpose(ref, t);
        f.NC(t, ctV, r);
        cv::transpose(t, ref);
    }
    EXPECT_TRUE(same(out, ref));

    const cv::Mat before = in.clone();
    f.ICF(in, viaIc, 10.0f, 5.0f);
    EXPECT_TRUE(same(viaIc, out));
    EXPECT_TRUE(same(in, before));

    // Step a | b: the jump sits between columns e-1 and e, so column e (still a)
    // is averaged with the b side while columns 0 .. e-1 stay a.
    cv::Mat step(4, 12, CV_32FC3, cv::Scalar::all(0));
    step.colRange(6, 12).setTo(cv::Scalar::all(90)); // e = 5
    cv::Mat sdH, sdV;
    derivs(f, step, 2.0f, sdH, sdV);
    // Three channels step by 90, so d(5) = 1 + 2 * 270 = 541 and the coordinates run 1 to 5, then
    // 546, 547 and on. With radius 4, column 5 averages itself and four samples of 90: 360 / 5 =
    // 72. Row 1 is used because the last row shows no edge.
    for (int x = 1; x < 12; ++x)
        sdH.at<float>(1, x) += sdH.at<float>(1, x - 1);
    cv::Mat s = step.clone();
    f.NC(s, sdH, 4.0f);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(s.at<cv::Vec3f>(1, x)[0], 0.0f) << x;
    EXPECT_GT(s.at<cv::Vec3f>(1, 5)[0], 40.0f);

    const cv::Mat flat(10, 13, CV_32FC3, cv::Scalar::all(5));
    f.NCF(flat, out, 10.0f, 5.0f);
    EXPECT_TRUE(same(out, flat));
}

TEST(DTFilterBox, OneChannelImagesAreFilteredLikeEachChannel)
{
    DTFilter f = makeFilter();
    const cv::Mat one = pattern(11, 17, 1);
    cv::Mat three, out1, out3;
    // Under L1 three equal channels would sum to three times the single difference, giving other
    // coordinates than the one-channel image.
    cv::merge(std::vector<cv::Mat>{one, one, one}, three);
    f.m_metric = static_cast<DTFilter::METRIC>(2); // edge-blind: the same transform for both
    f.NCF(one, out1, 6.0f, 5.0f);
    f.NCF(three, out3, 6.0f, 5.0f);
    std::vector<cv::Mat> ch;
    cv::split(out3, ch);
    EXPECT_TRUE(same(out1, ch[0]));
}

// Mode 0 runs the recursive filter and mode 1 the box filter, both with the stored settings. Mode
// 2, and mode 1 with a guide or a plane list, leave the output untouched.
TEST(DTFilterProc, ModesAndInPlace)
{
    DTFilter f = makeFilter();
    const cv::Mat in = pattern(15, 18, 3);
    cv::Mat sentinel(2, 2, CV_32FC1, cv::Scalar(9));
    cv::Mat out = sentinel.clone();
    f.proc(in, out, 2);
    EXPECT_TRUE(same(out, sentinel));
    f.proc(in, in, out, 1);
    EXPECT_TRUE(same(out, sentinel));
    std::vector<cv::Mat> li{pattern(5, 5, 1)}, lo, lg;
    f.proc(li, lo, 1, lg);
    EXPECT_TRUE(lo.empty());
    EXPECT_TRUE(lg.empty());

    cv::Mat separate, inplace = in.clone(), viaRf;
    f.proc(in, separate, 0);
    f.RF(in, viaRf, 10.0f, 5.0f, 3);
    EXPECT_TRUE(same(separate, viaRf));
    // Input and output are one Mat, so the distances must be taken before smoothing overwrites
    // their source.
    f.proc(inplace, inplace, 0);
    EXPECT_TRUE(same(inplace, separate));

    cv::Mat nc, ncRef;
    f.proc(in, nc, 1);
    f.NCF(in, ncRef, 10.0f, 5.0f);
    EXPECT_TRUE(same(nc, ncRef));

    cv::Mat joint, jointRef;
    const cv::Mat guide = pattern(15, 18, 2, 5);
    f.proc(in, guide, joint, 0);
    f.CRF(in, guide, jointRef, 10.0f, 5.0f, 3);
    EXPECT_TRUE(same(joint, jointRef));

    f.m_iterations = 2.0f;
    std::vector<cv::Mat> planes{pattern(15, 18, 1, 7)}, outs, none;
    f.proc(planes, outs, 0, none);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_FALSE(same(outs[0], planes[0]));
}
