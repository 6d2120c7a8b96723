/*
 * Exercises a three-channel 16-bit lookup grid: filling it with an identity, viewing it as a
 * matrix, interpolating a single point and mapping whole images. The caller supplies table memory,
 * value ranges and grid sizes through the lut's public fields, and both the fill and the lookup
 * work on that memory. The interpolation is first checked exactly against scalar code, and the
 * full lookup is then checked against that same interpolation. Refusal tests fill buffers with a
 * marker value and look for it afterwards, so a partial write before an exception would show.
 */
#include "pixora/tone/TLut3D.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Owns the grid memory that lut.m_table points into, so it must outlive every use of lut and of a
// view taken from it. The ranges are set before initialize because the stored values derive from
// them: 0 to 65535 over 17 points makes a step of 65535 / 16 = 4095.9375.
struct Identity17 {
    std::vector<unsigned short> storage = std::vector<unsigned short>(17 * 17 * 17 * 3, 0);
    TLut3D lut{};

    Identity17()
    {
        for (int c = 0; c < 3; ++c) {
            lut.m_inMin[c] = 0.0f;
            lut.m_inMax[c] = 65535.0f;
            lut.m_gridSize[c] = 17;
        }
        lut.m_cubeSize = 17;
        lut.m_table = storage.data();
        lut.initialize(17, 3, TLut3D::CHANNEL2_FASTEST);
    }

    // Channel 2 varies fastest, so a step in i2 moves 3 values, in i1 51 and in i0 867. entry(1,
    // 5, 9) is point (1 * 17 + 5) * 17 + 9 = 383, at offset 1149. Indices must stay within 0 to
    // 16; nothing checks them here.
    const unsigned short* entry(int i0, int i1, int i2) const
    {
        return storage.data() + ((i0 * 17 + i1) * 17 + i2) * 3;
    }
};

} // namespace

TEST(TLut3D, IdentityGridInBothOrders)
{
    Identity17 id;
    const unsigned short* last = id.entry(16, 16, 16);
    EXPECT_EQ(last[0], 65535);
    EXPECT_EQ(last[1], 65535);
    EXPECT_EQ(last[2], 65535);
    const unsigned short* e = id.entry(1, 5, 9);
    EXPECT_EQ(e[0], 4095);   // trunc(4095.9375)
    EXPECT_EQ(e[1], 20479);  // trunc(20479.6875)
    EXPECT_EQ(e[2], 36863);  // trunc(36863.4375)

    // Channel 0 fastest, four values apart: the fourth is not written.
    std::vector<unsigned short> t(3 * 3 * 3 * 4, 7);
    TLut3D other{};
    other.m_inMax[0] = 10.0f;
    other.m_inMax[1] = 100.0f;
    other.m_inMax[2] = 1000.0f;
    other.m_table = t.data();
    other.initialize(3, 4, TLut3D::CHANNEL0_FASTEST);
    // The index splits as 7 = 1 + 2 * 3 + 0 * 9. With three points per axis, index 1 is halfway
    // and index 2 the maximum, hence 5 of 10 and 100 of 100.
    const unsigned short* i7 = t.data() + 7 * 4;  // i = 7: channel 0 index 1, channel 1 index 2, channel 2 index 0
    EXPECT_EQ(i7[0], 5);
    EXPECT_EQ(i7[1], 100);
    EXPECT_EQ(i7[2], 0);
    EXPECT_EQ(i7[3], 7);
}

TEST(TLut3D, InitializeRefusals)
{
    std::vector<unsigned short> t(8 * 3, 9);
    TLut3D lut{};
    lut.m_table = t.data();
    // Each row spoils one argument and keeps the other two acceptable, so the text identifies the
    // check that fired. The order is held as an int so that 2 can be passed as an unknown one.
    struct Case {
        int n, k, order;
        const char* text;
    } cases[] = {{2, 2, 1, "Cannot generate identity 3d lookup table with less than 3 channels"},
                 {2, 3, 2, "Unknown pixels order"},
                 {1, 3, 1, "ERROR - TLut3D::initialize - size < 2"}};
    for (const Case& c : cases)
        EXPECT_EQ(thrownText([&] { lut.initialize(c.n, c.k, static_cast<TLut3D::COLOR_ORDER>(c.order)); }), c.text);
    lut.m_table = nullptr;
    EXPECT_EQ(thrownText([&] { lut.initialize(2, 3, TLut3D::CHANNEL0_FASTEST); }), "ERROR - TLut3D::initialize - !m_table");
    // The table has room for the 2 x 2 x 2 points a valid call of size 2 would fill, so a write
    // made ahead of a check would replace a 9.
    for (unsigned short v : t)
        EXPECT_EQ(v, 9);
}

TEST(TLut3D, MatrixViewSharesTheGrid)
{
    Identity17 id;
    // Starts with a different size and type, so the call has to replace the header. Rows follow i0
    // and columns i1 * 17 + i2, giving 17 * 17 = 289 columns; column 5 * 17 + 11 = 96 is i1 = 5,
    // i2 = 11.
    cv::Mat view(3, 3, CV_8UC1);
    id.lut.getLut3DAsMat16UC3(view);
    EXPECT_EQ(view.rows, 17);
    EXPECT_EQ(view.cols, 289);
    EXPECT_EQ(view.type(), CV_16UC3);
    EXPECT_EQ(view.at<cv::Vec3w>(3, 5 * 17 + 11), cv::Vec3w(id.entry(3, 5, 11)[0], id.entry(3, 5, 11)[1], id.entry(3, 5, 11)[2]));
    // A copied grid would pass the comparison above but fail here, where a write through the
    // matrix must reach the table.
    view.at<cv::Vec3w>(0, 0) = cv::Vec3w(1, 2, 3);
    EXPECT_EQ(id.entry(0, 0, 0)[1], 2);
}

TEST(TLut3D, IdentityLookupTruncatesSlightlyAndClampsTheRange)
{
    Identity17 id;
    cv::Mat in(23, 31, CV_16UC3), out(23, 31, CV_16UC3, cv::Scalar(1, 1, 1));
    cv::randu(in, 0, 65536);
    in.at<cv::Vec3w>(0, 0) = cv::Vec3w(0, 65535, 32768);
    id.lut.applyLutOn16UC3Mat(in, out, TLut3D::LUT3D_LINEAR);
    for (int y = 0; y < in.rows; ++y)
        for (int x = 0; x < in.cols; ++x)
            for (int c = 0; c < 3; ++c) {
                // The difference is a signed int, so an output above its input fails. Fractions
                // are dropped when the grid is filled and again at each interpolation stage, so
                // results may fall a few units short.
                const int d = in.at<cv::Vec3w>(y, x)[c] - out.at<cv::Vec3w>(y, x)[c];
                ASSERT_GE(d, 0);
                ASSERT_LE(d, 4);
            }
    // A narrower range: values below it take the first grid point, above it the last.
    for (int c = 0; c < 3; ++c) {
        id.lut.m_inMin[c] = 10000.0f;
        id.lut.m_inMax[c] = 50000.0f;
    }
    cv::Mat edge(1, 2, CV_16UC3), eout(1, 2, CV_16UC3);
    // On an axis of 0 to 16, 5000 lies at (5000 - 10000) * 16 / 40000 = -2 and 60000 at 20. Both
    // are clamped to the end points, which still store 0 and 65535 because the grid isn't refilled
    // for the new range.
    edge.at<cv::Vec3w>(0, 0) = cv::Vec3w(0, 5000, 9999);
    edge.at<cv::Vec3w>(0, 1) = cv::Vec3w(50001, 65535, 60000);
    id.lut.LookupLinear(edge, eout);
    EXPECT_EQ(eout.at<cv::Vec3w>(0, 0), cv::Vec3w(0, 0, 0));
    EXPECT_EQ(eout.at<cv::Vec3w>(0, 1), cv::Vec3w(65535, 65535, 65535));
    // In place.
    for (int c = 0; c < 3; ++c) {
        id.lut.m_inMin[c] = 0.0f;
        id.lut.m_inMax[c] = 65535.0f;
    }
    // Source and destination share memory, so a pixel must be read before its result is stored.
    // The full range has to be back in place, since out was computed with it.
    cv::Mat same = in.clone();
    id.lut.LookupLinear(same, same);
    EXPECT_EQ(maxAbsDiff(same.reshape(1), out.reshape(1)), 0.0);
}

TEST(TLut3D, ApplicationRefusals)
{
    Identity17 id;
    cv::Mat in(4, 4, CV_16UC3, cv::Scalar(100, 200, 300)), out(4, 4, CV_16UC3, cv::Scalar(5, 5, 5));
    cv::Mat in8(4, 4, CV_8UC3), small(3, 4, CV_16UC3, cv::Scalar(5, 5, 5));
    const char* typeText = "Currently, we only handle 16UC3 type matrix";
    EXPECT_EQ(thrownText([&] { id.lut.applyLutOn16UC3Mat(in8, out, TLut3D::LUT3D_LINEAR); }), typeText);
    EXPECT_EQ(thrownText([&] { id.lut.applyLutOn16UC3Mat(in, in8, TLut3D::LUT3D_LINEAR); }), typeText);
    // This mode neither throws nor copies the input: the output keeps its 5s.
    id.lut.applyLutOn16UC3Mat(in, out, TLut3D::LUT3D_NONE);
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != 5), 0);
    EXPECT_EQ(thrownText([&] { id.lut.LookupLinear(in, small); }), "ERROR - TLut3D::LookupLinear - out smaller than in");
    id.lut.m_gridSize[1] = 0;
    EXPECT_EQ(thrownText([&] { id.lut.LookupLinear(in, out); }), "ERROR - TLut3D::LookupLinear - grid size < 1");
    // Restored before the table is cleared, so the next refusal has a single cause.
    id.lut.m_gridSize[1] = 17;
    id.lut.m_table = nullptr;
    EXPECT_EQ(thrownText([&] { id.lut.LookupLinear(in, out); }), "ERROR - TLut3D::LookupLinear - !m_table");
    cv::Mat view;
    EXPECT_EQ(thrownText([&] { id.lut.getLut3DAsMat16UC3(view); }), "ERROR - TLut3D::getLut3DAsMat16UC3 - !m_table");
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != 5), 0);
    EXPECT_EQ(cv::countNonZero(small.reshape(1) != 5), 0);
}

TEST(TLut3D, LookupFollowsAMappingOnASmallGrid)
{
    // Grid 5 x 9 x 33 holding (255 - c0 / 257, c1, 65535 - c2) at each point.
    const int n[3] = {5, 9, 33};
    std::vector<unsigned short> t(static_cast<size_t>(n[0] * n[1] * n[2] * 3));
    TLut3D lut{};
    for (int c = 0; c < 3; ++c) {
        lut.m_inMin[c] = 0.0f;
        lut.m_inMax[c] = 65535.0f;
        lut.m_gridSize[c] = n[c];
    }
    lut.m_table = t.data();
    for (int i0 = 0; i0 < n[0]; ++i0)
        for (int i1 = 0; i1 < n[1]; ++i1)
            for (int i2 = 0; i2 < n[2]; ++i2) {
                // The strides use the lengths of the two faster axes. With three different
                // lengths, a lookup that took one axis's length for another's would land on a
                // wrong point; a cube would hide that.
                unsigned short* e = t.data() + ((i0 * n[1] + i1) * n[2] + i2) * 3;
                // Integer division truncates twice: i0 = 1 gives 65535 / 4 = 16383, then 16383 /
                // 257 = 63, so 192 is stored. The tolerances below absorb this loss and the
                // lookup's own truncation.
                e[0] = static_cast<unsigned short>(255 - 65535 * i0 / (n[0] - 1) / 257);
                e[1] = static_cast<unsigned short>(65535 * i1 / (n[1] - 1));
                e[2] = static_cast<unsigned short>(65535 - 65535 * i2 / (n[2] - 1));
            }
    cv::Mat in(8, 8, CV_16UC3), out(8, 8, CV_16UC3);
    cv::randu(in, 0, 65536);
    lut.LookupLinear(in, out);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const cv::Vec3w p = in.at<cv::Vec3w>(y, x), q = out.at<cv::Vec3w>(y, x);
            EXPECT_NEAR(q[0], 255 - p[0] / 257.0, 2.0);
            EXPECT_NEAR(q[1], p[1], 3.0);
            EXPECT_NEAR(q[2], 65535 - p[2], 3.0);
        }
}

TEST(TLut3D, InterpolationTruncatesEveryStage)
{
    // Against the stage-by-stage rule, one channel at a time.
    auto T = [](float v) { return static_cast<unsigned short>(static_cast<int>(v)); };
    // Truncating after each blend changes results: corners 0, 1, 1, 2 with fractions of 0.5 give 0
    // and 1, then 0, while one blend of the four would give 1.
    auto mix = [&](int a, int b, float t) { return T(static_cast<float>(a) + static_cast<float>(b - a) * t); };
    cv::RNG rng(9);
    TLut3D lut{};
    for (int n = 0; n < 2000; ++n) {
        unsigned short v[8][3];
        for (auto& e : v)
            for (unsigned short& c : e)
                c = static_cast<unsigned short>(rng.uniform(0, 65536));
        float fa[3], fb[3], fc[3];
        for (int c = 0; c < 3; ++c) {
            // Fractions differ between channels, so using one channel's fraction for another would
            // show.
            fa[c] = rng.uniform(0.0f, 1.0f);
            fb[c] = rng.uniform(0.0f, 1.0f);
            fc[c] = rng.uniform(0.0f, 1.0f);
        }
        unsigned short q[3];
        lut.linearInterpolateRGB(q, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], fa, fb, fc);
        for (int c = 0; c < 3; ++c) {
            // Corner numbers act as three bits: 1 selects the upper neighbour along fc, 2 along fb
            // and 4 along fa. Blending must run in that order, since truncation makes the order
            // matter.
            const unsigned short b0 = mix(mix(v[0][c], v[1][c], fc[c]), mix(v[2][c], v[3][c], fc[c]), fb[c]);
            const unsigned short b1 = mix(mix(v[4][c], v[5][c], fc[c]), mix(v[6][c], v[7][c], fc[c]), fb[c]);
            ASSERT_EQ(q[c], mix(b0, b1, fa[c])) << n << " " << c;
        }
    }
}

TEST(TLut3D, LookupEqualsThePixelByPixelRule)
{
    // A scrambled 6 x 7 x 9 grid over uneven ranges; widths that leave
    // every remainder of a group of four.
    const int n[3] = {6, 7, 9};
    std::vector<unsigned short> t(static_cast<size_t>(n[0] * n[1] * n[2] * 3));
    cv::RNG rng(11);
    for (unsigned short& v : t)
        v = static_cast<unsigned short>(rng.uniform(0, 65536));
    TLut3D lut{};
    const float lo[3] = {1000.0f, 0.0f, 300.5f}, hi[3] = {60000.0f, 65535.0f, 40000.0f};
    for (int c = 0; c < 3; ++c) {
        lut.m_inMin[c] = lo[c];
        lut.m_inMax[c] = hi[c];
        lut.m_gridSize[c] = n[c];
    }
    lut.m_table = t.data();
    for (int cols : {1, 4, 5, 6, 7, 33}) {
        cv::Mat in(3, cols, CV_16UC3), out(3, cols, CV_16UC3);
        cv::randu(in, 0, 65536);
        lut.LookupLinear(in, out);
        for (int y = 0; y < in.rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const cv::Vec3w p = in.at<cv::Vec3w>(y, x);
                int l[3], h[3];
                float f[3];
                for (int c = 0; c < 3; ++c) {
                    // For channel 0, an input of 30500 gives 29500 * 5 / 59000 = 2.5: neighbours 2
                    // and 3, fraction 0.5.
                    float v = (p[c] - lo[c]) * ((n[c] - 1) / (hi[c] - lo[c]));
                    // Clamping comes before floor and ceil. Otherwise input 0 on channel 0 would
                    // give about -0.08 and index -1, and 65535 about 5.47 and index 6, both
                    // outside the grid.
                    v = std::min(v, static_cast<float>(n[c] - 1));
                    v = std::max(v, 0.0f);
                    l[c] = static_cast<int>(std::floor(v));
                    // On a whole position ceil equals floor, so the last grid point doesn't reach
                    // for a neighbour beyond it.
                    h[c] = static_cast<int>(std::ceil(v));
                    f[c] = v - l[c];
                }
                auto e = [&](int a, int b, int c) { return t.data() + ((a * n[1] + b) * n[2] + c) * 3; };
                float fa[3] = {f[0], f[0], f[0]}, fb[3] = {f[1], f[1], f[1]}, fc[3] = {f[2], f[2], f[2]};
                unsigned short q[3];
                lut.linearInterpolateRGB(q, e(l[0], l[1], l[2]), e(l[0], l[1], h[2]), e(l[0], h[1], l[2]),
                                         e(l[0], h[1], h[2]), e(h[0], l[1], l[2]), e(h[0], l[1], h[2]),
                                         e(h[0], h[1], l[2]), e(h[0], h[1], h[2]), fa, fb, fc);
                // The reference scales by an exact division; the lookup's
                // reciprocal estimate may move a fraction by a float step.
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(out.at<cv::Vec3w>(y, x)[c], q[c], 2) << cols << " " << x << " " << c;
            }
    }
}
