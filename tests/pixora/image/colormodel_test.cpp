/*
 * Pins the exact numbers of TPImage's colour conversion, then checks the loaders and writers built
 * around it. The rule tests push single pixels through one-by-one planes, so an expected value can
 * be worked out by hand. The loading tests fill an image from packed or planar pixels, inspect its
 * full-size luma and half-size chroma planes, and write it out again. They also cover the state
 * kept beside the planes: the stamp, the alpha plane and the half luma.
 */
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"
#include "pixora/image/resampling.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Triple = std::array<double, 3>;

// One pixel through a same-size converter of planes of `type` into `outType`.
template <class Fn>
Triple convertPixel(Fn fn, Triple v, int type, int outType)
{
    std::vector<cv::Mat> in, out;
    for (int c = 0; c < 3; ++c) {
        in.emplace_back(1, 1, type, cv::Scalar(v[c]));
        out.emplace_back(1, 1, outType, cv::Scalar(0));
    }
    fn(in, out);
    // On a one-pixel plane the sum is the pixel itself, as a double whatever the depth, so one
    // helper serves 8-bit, 16-bit and float outputs.
    return {cv::sum(out[0])[0], cv::sum(out[1])[0], cv::sum(out[2])[0]};
}

Triple rgb2ydrdb(Triple v)
{
    return convertPixel(TPImage::RGB2YDRDB, v, CV_16UC1, CV_16UC1);
}
Triple ydrdb2rgb(Triple v)
{
    return convertPixel([](auto& i, auto& o) { TPImage::YDRDB2RGB(i, o); }, v, CV_16UC1, CV_16UC1);
}

// The member converters through a throwaway image.
using MemberConverter = void (TPImage::*)(const cv::Mat&, const cv::Mat&, const cv::Mat&, cv::Mat&, cv::Mat&,
                                          cv::Mat&) const;

Triple member(MemberConverter fn, Triple v, int outType)
{
    // An image without pixels is enough, because the converters work on the planes passed to them.
    TPImage im(0, 0);
    cv::Mat in[3], out[3];
    for (int c = 0; c < 3; ++c) {
        in[c] = cv::Mat(1, 1, CV_16UC1, cv::Scalar(v[c]));
        out[c] = cv::Mat(1, 1, outType, cv::Scalar(0));
    }
    (im.*fn)(in[0], in[1], in[2], out[0], out[1], out[2]);
    return {cv::sum(out[0])[0], cv::sum(out[1])[0], cv::sum(out[2])[0]};
}

cv::Mat planeOf(int rows, int cols, int seed)
{
    cv::Mat m(rows, cols, CV_16UC1);
    cv::RNG(static_cast<uint64_t>(seed)).fill(m, cv::RNG::UNIFORM, 0, 65536);
    return m;
}

// Loads three planes with convertFrompRGB (packed rows).
void loadPlanes(TPImage& im, cv::Mat& r, cv::Mat& g, cv::Mat& b)
{
    // These planes are whole matrices with continuous rows, which is what a stride of 0 stands
    // for. A submatrix of a larger plane would not fit this helper.
    unsigned short* p[3] = {r.ptr<unsigned short>(), g.ptr<unsigned short>(), b.ptr<unsigned short>()};
    im.convertFrompRGB(p, r.cols, r.rows, 0);
}

} // namespace

TEST(ColourRules, PureRedAndItsWayBack)
{
    // Y = 0.299 * 65535 = 19595 rounded; Dr = (65535 - 19595) / 2 + 32768 = 55738; Db = (0 -
    // 19595) / 2 + 32768 = 22970.5, which becomes 22971 here. Going back, red is 19595 + 2 * 55738
    // - 65536 = 65535 and blue is 19595 + 2 * 22971 - 65536 = 1, so the rounding of Db is where
    // the stray 1 comes from.
    const Triple ydrdb = rgb2ydrdb({65535, 0, 0});
    EXPECT_EQ(ydrdb, (Triple{19595, 55738, 22971}));
    EXPECT_EQ(ydrdb2rgb(ydrdb), (Triple{65535, 0, 1}));
    // The float form rounds the blue difference to nearest (a tie, to even).
    const Triple f = convertPixel(TPImage::RGB32F2YDRDB, {1.0, 0.0, 0.0}, CV_32FC1, CV_16UC1);
    EXPECT_EQ(f, (Triple{19595, 55738, 22970}));
}

TEST(ColourRules, GreyRoundTripFirstDiffersAt37686)
{
    // Every grey at once: Y must equal v with neutral differences; the green
    // factor, a little above 1 / 0.587, lifts green from 37686 on.
    cv::Mat v(256, 256, CV_16UC1);
    // The 256 x 256 plane holds each 16-bit value once: value i sits at row i / 256, column i %
    // 256.
    for (int i = 0; i < 65536; ++i)
        v.at<uint16_t>(i / 256, i % 256) = static_cast<uint16_t>(i);
    std::vector<cv::Mat> rgb{v, v, v}, ydrdb(3), back(3);
    for (int c = 0; c < 3; ++c) {
        ydrdb[c].create(v.size(), CV_16UC1);
        back[c].create(v.size(), CV_16UC1);
    }
    TPImage::RGB2YDRDB(rgb, ydrdb);
    EXPECT_EQ(maxAbsDiff(ydrdb[0], v), 0.0);
    EXPECT_EQ(maxAbsDiff(ydrdb[1], cv::Mat(v.size(), CV_16UC1, cv::Scalar(32768))), 0.0);
    EXPECT_EQ(maxAbsDiff(ydrdb[2], cv::Mat(v.size(), CV_16UC1, cv::Scalar(32768))), 0.0);
    TPImage::YDRDB2RGB(ydrdb, back);
    // Neutral differences cancel exactly: v + 2 * 32768 - 65536 = v, so red and blue come back
    // unchanged over the whole range.
    EXPECT_EQ(maxAbsDiff(back[0], v), 0.0);
    EXPECT_EQ(maxAbsDiff(back[2], v), 0.0);
    // Stays -1 if green never differs, which then fails the check below as well.
    int first = -1;
    for (int i = 0; i < 65536 && first < 0; ++i)
        if (back[1].at<uint16_t>(i / 256, i % 256) != i)
            first = i;
    EXPECT_EQ(first, 37686);
    // From the first difference on, green may be exact or one too high, but not lower and not
    // further off.
    for (int i = 37686; i < 65536; ++i) {
        const int g = back[1].at<uint16_t>(i / 256, i % 256);
        ASSERT_TRUE(g == i || g == i + 1 || (i == 65535 && g == 65535)) << i;
    }
    // 65280 is 255 * 256, an 8-bit white widened to 16 bits; it sits at row 255, column 0.
    EXPECT_EQ(back[1].at<uint16_t>(65280 / 256, 0), 65281);
}

TEST(ColourRules, FifteenBitRules)
{
    TPImage im(2, 2);
    cv::Mat r(1, 1, CV_16UC1, cv::Scalar(32767)), y;
    TPImage::PRGB15U2Y(r, r, r, y);
    // The luma doubles the 15-bit sample: 2 * 32767 = 65534, one short of the 16-bit maximum.
    EXPECT_EQ(y.at<uint16_t>(0), 65534);
    // Green -1: not pinned here.
    struct Case {
        // in is Y, Dr, Db and out is red, green, blue. Y is halved first, dropping its lowest bit,
        // so 65534 and 65535 both give 32767. In the last case Y = 100 becomes 50: red is 50 + 100
        // - 32768, clamped to 0, blue is 50, and green is (50 - 0.114 * 50) / 0.587, about 75.5,
        // kept as 75. That green shows that the clamped red is used.
        Triple in, out;
    } cases[] = {
        {{65534, 32768, 32768}, {32767, 32767, 32767}},
        {{65535, 32768, 32768}, {32767, 32767, 32767}},
        // Only negatives are clamped: 32767 + 40000 - 32768.
        {{65535, 40000, 32768}, {39999, -1, 32767}},
        {{100, 100, 32768}, {0, 75, 50}},
    };
    for (const Case& c : cases) {
        const Triple got = member(&TPImage::YDRDB2RGB15U, c.in, CV_16UC1);
        for (int k = 0; k < 3; ++k)
            if (c.out[k] >= 0) {
                EXPECT_EQ(got[k], c.out[k]) << c.in[0] << " " << c.in[1] << " channel " << k;
            }
    }
}

TEST(ColourRules, EightBitAndFloatRules)
{
    // I8 takes green from the unclamped red and blue; I16 from clamped ones.
    EXPECT_EQ(member(&TPImage::YDRDB2RGB8U, {65535, 32768, 32768}, CV_8UC1), (Triple{255, 255, 255}));
    // The low byte is cut off rather than rounded: 255 / 256 gives 0, not 1.
    EXPECT_EQ(member(&TPImage::YDRDB2RGB8U, {255, 32768, 32768}, CV_8UC1), (Triple{0, 0, 0}));
    // Red and blue are both -65536 before clamping, so green is 0.413 * 65536 / 0.587, about
    // 46110, and its high byte is 180. The 16-bit form below clamps them to 0 first, which leaves
    // green at 0.
    EXPECT_EQ(member(&TPImage::YDRDB2RGB8U, {0, 0, 0}, CV_8UC1), (Triple{0, 180, 0}));
    EXPECT_EQ(ydrdb2rgb({0, 0, 0}), (Triple{0, 0, 0}));

    // Float rules clamp nothing; I32H drops the luma's lowest bit.
    const Triple full = convertPixel([](auto& i, auto& o) { TPImage::YDRDB2RGB32F(i, o); }, {1001, 65535, 0},
                                     CV_16UC1, CV_32FC1);
    // 1001 + 2 * 65535 - 65536 = 66535, about 1.015 after the division. Blue is 1001 - 65536 =
    // -64535, about -0.98, so both ends of the range are overrun.
    EXPECT_FLOAT_EQ(full[0], (1001.0f + 131070.0f - 65536.0f) / 65535.0f);
    EXPECT_LT(full[2], 0.0);
    EXPECT_GT(full[0], 1.0);
    // YDRDB2RGB32F exists as a two-vector form and as a six-plane member; the parameter type of
    // member() selects the second here, where luma 1001 counts as 1000.
    const Triple half = member(&TPImage::YDRDB2RGB32F, {1001, 65535, 0}, CV_32FC1);
    EXPECT_FLOAT_EQ(half[0], (1000.0f + 131070.0f - 65536.0f) / 65535.0f);
    EXPECT_NE(full[1], half[1]);
}

TEST(ColourRules, ConvertersRejectMismatchedPlanes)
{
    // The third input is one column wider than the rest, the only mismatch in the first call.
    std::vector<cv::Mat> in{cv::Mat(2, 2, CV_16UC1), cv::Mat(2, 2, CV_16UC1), cv::Mat(2, 3, CV_16UC1)};
    std::vector<cv::Mat> out{cv::Mat(2, 2, CV_16UC1), cv::Mat(2, 2, CV_16UC1), cv::Mat(2, 2, CV_16UC1)};
    EXPECT_EQ(thrownText([&] { TPImage::RGB2YDRDB(in, out); }), "ERROR - TPImage::RGB2YDRDB - planes");
    // Repairing the input first leaves the missing third output as the only reason for the next
    // throw.
    in[2] = cv::Mat(2, 2, CV_16UC1);
    out.pop_back();
    EXPECT_EQ(thrownText([&] { TPImage::YDRDB2RGB(in, out); }), "ERROR - TPImage::YDRDB2RGB - planes");
    // An empty matrix is fine as the luma output: PRGB2Y gives it the size of the input and 16-bit
    // depth.
    cv::Mat y;
    TPImage::PRGB2Y(in[0], in[1], in[2], y);
    EXPECT_EQ(y.size(), cv::Size(2, 2));
    EXPECT_EQ(y.type(), CV_16UC1);
}

TEST(PlanarLoading, EightBitPixelsLoadAsWidenedPlanes)
{
    const int w = 7, h = 5;
    std::vector<unsigned char> bgra(static_cast<size_t>(w * h * 4));
    for (size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = 10;
        bgra[i + 1] = 20;
        bgra[i + 2] = 30;
        // The fourth byte varies from pixel to pixel while the colour stays flat, so a loader that
        // let it leak into the colour would not match the planes below.
        bgra[i + 3] = static_cast<unsigned char>(i);
    }
    TPImage fromBytes(0, 0), fromPlanes(0, 0), from16(0, 0);
    fromBytes.convertFrom(bgra.data(), w, h, w * 4);
    // The pixel bytes are in blue, green, red order, each widened by 256: 30 gives 7680 for red,
    // 20 gives 5120 for green and 10 gives 2560 for blue.
    cv::Mat r(h, w, CV_16UC1, cv::Scalar(7680)), g(h, w, CV_16UC1, cv::Scalar(5120)),
        b(h, w, CV_16UC1, cv::Scalar(2560));
    loadPlanes(fromPlanes, r, g, b);
    std::vector<unsigned short> wide(bgra.begin(), bgra.end());
    for (unsigned short& s : wide)
        s = static_cast<unsigned short>(s << 8);
    from16.convertFrom(wide.data(), w, h, w * 4);
    for (const TPImage* im : {&fromBytes, &from16}) {
        EXPECT_EQ(maxAbsDiff(im->m_Y, fromPlanes.m_Y), 0.0);
        EXPECT_EQ(maxAbsDiff(im->m_Dr, fromPlanes.m_Dr), 0.0);
        EXPECT_EQ(maxAbsDiff(im->m_Db, fromPlanes.m_Db), 0.0);
    }
    // Alpha is kept at half size, rounded up: (7 + 1) / 2 = 4 wide and (5 + 1) / 2 = 3 high.
    // Planar input carries no alpha, so it is filled with 255.
    EXPECT_EQ(fromPlanes.m_alpha.size(), cv::Size(4, 3));
    EXPECT_EQ(cv::countNonZero(fromPlanes.m_alpha != 255), 0);
}

TEST(PlanarLoading, LoadsAFlatColourAndRenewsTheStamp)
{
    TPImage im(0, 0);
    const int before = im.m_uid->id();
    cv::Mat r(4, 6, CV_16UC1, cv::Scalar(65535)), g(4, 6, CV_16UC1, cv::Scalar(0)), b(4, 6, CV_16UC1, cv::Scalar(0));
    loadPlanes(im, r, g, b);
    EXPECT_NE(im.m_uid->id(), before);
    EXPECT_EQ(cv::countNonZero(im.m_Y != 19595), 0);
    EXPECT_EQ(cv::countNonZero(im.m_Dr != 55738), 0);
    EXPECT_EQ(cv::countNonZero(im.m_Db != 22971), 0);

    // Back through both writers; a flat image has nothing to interpolate.
    cv::Mat out[3];
    for (cv::Mat& o : out)
        o.create(4, 6, CV_16UC1);
    unsigned short* p[3] = {out[0].ptr<unsigned short>(), out[1].ptr<unsigned short>(), out[2].ptr<unsigned short>()};
    // The stride is in bytes: six 16-bit samples make 12, the same layout that 0 asks for in the
    // next writer.
    im.convertTopRGB(p, 12);
    EXPECT_EQ(cv::countNonZero(out[0] != 65535) + cv::countNonZero(out[1] != 0) + cv::countNonZero(out[2] != 1), 0);
    im.convertTopRGB15U(p, 0);
    // The expected colour comes from the single-pixel converter, so this checks that the writer
    // follows the same rule rather than pinning new numbers.
    const Triple fifteen = member(&TPImage::YDRDB2RGB15U, {19595, 55738, 22971}, CV_16UC1);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(cv::countNonZero(out[c] != fifteen[c]), 0) << c;

    // 15-bit white loads as Y 65534 with neutral differences.
    cv::Mat w(3, 3, CV_16UC1, cv::Scalar(32767));
    // Grey needs just one plane, so all three pointers share it.
    unsigned short* pw[3] = {w.ptr<unsigned short>(), w.ptr<unsigned short>(), w.ptr<unsigned short>()};
    im.convertFrompRGB15U(pw, 3, 3, 0);
    EXPECT_EQ(cv::countNonZero(im.m_Y != 65534), 0);
    EXPECT_EQ(cv::countNonZero(im.m_Dr != 32768) + cv::countNonZero(im.m_Db != 32768), 0);
}

TEST(PlanarLoading, EmptySizeLeavesTheImageAlone)
{
    TPImage im(4, 4);
    im.m_Y.setTo(5);
    const int stamp = im.m_uid->id();
    // Null planes show that a zero or negative size must be caught before any pointer is read. The
    // stamp must stay too, as the picture has not changed.
    unsigned short* none[3] = {nullptr, nullptr, nullptr};
    im.convertFrompRGB(none, 0, 4, 0);
    im.convertFrompRGB15U(none, 4, 0, 0);
    im.convertFrom(static_cast<const unsigned char*>(nullptr), 0, 0, 0);
    im.convertFrom(static_cast<const unsigned short*>(nullptr), -3, 5, 0);
    EXPECT_EQ(im.m_uid->id(), stamp);
    EXPECT_EQ(im.m_Y.size(), cv::Size(4, 4));
    EXPECT_EQ(cv::countNonZero(im.m_Y != 5), 0);
}

TEST(PlanarLoading, OddSizeChromaRepeatsItsLastRowAndColumn)
{
    cv::Mat r = planeOf(3, 5, 1), g = planeOf(3, 5, 2), b = planeOf(3, 5, 3);
    TPImage im(0, 0);
    loadPlanes(im, r, g, b);
    // cv::Size is width first: five columns give (5 + 1) / 2 = 3 and three rows give (3 + 1) / 2 =
    // 2.
    ASSERT_EQ(im.m_Dr.size(), cv::Size(3, 2));
    // The 2x reduction leaves the last half column a copy of the one before.
    cv::Mat half(2, 3, CV_16UC1);
    downSize2X(r, half, 4);
    EXPECT_EQ(maxAbsDiff(half.col(2), half.col(1)), 0.0);
    EXPECT_EQ(maxAbsDiff(half.row(1), half.row(0)), 0.0);
    // The input is noise, so equal neighbours would hardly arise by chance; they come from the
    // repeated edge.
    EXPECT_EQ(maxAbsDiff(im.m_Dr.col(2), im.m_Dr.col(1)), 0.0);
    EXPECT_EQ(maxAbsDiff(im.m_Db.row(1), im.m_Db.row(0)), 0.0);
}

TEST(PlanarLoading, ReloadAtTheSameSizeDropsTheHalfLuma)
{
    TPImage im(6, 4);
    // Plants a half luma that belongs to no picture. If it outlived a load, the half-size preview,
    // which prefers it to the full luma, would show old content.
    im.m_halfY = cv::Mat(2, 3, CV_16UC1, cv::Scalar(9));
    cv::Mat r = planeOf(4, 6, 4), g = planeOf(4, 6, 5), b = planeOf(4, 6, 6);
    loadPlanes(im, r, g, b);
    EXPECT_TRUE(im.m_halfY.empty());
    cv::Mat y;
    TPImage::PRGB2Y(r, g, b, y);
    EXPECT_EQ(maxAbsDiff(im.getfY(), y), 0.0);
}

TEST(PlanarLoading, OneRowAndOneColumnPicturesRoundTrip)
{
    for (cv::Size size : {cv::Size(9, 1), cv::Size(1, 9), cv::Size(1, 1), cv::Size(2, 1)}) {
        cv::Mat r(size, CV_16UC1, cv::Scalar(40000)), g(size, CV_16UC1, cv::Scalar(30000)),
            b(size, CV_16UC1, cv::Scalar(20000));
        TPImage im(0, 0);
        // This load and the two after it are not checked for values; they only have to cope with
        // single rows and columns. The last load replaces their picture, and the writers below
        // work from that one.
        std::vector<unsigned short> bgra16(static_cast<size_t>(size.area()) * 4, 1000);
        im.convertFrom(bgra16.data(), size.width, size.height, size.width * 4);
        std::vector<unsigned char> bgra8(static_cast<size_t>(size.area()) * 4, 10);
        im.convertFrom(bgra8.data(), size.width, size.height, size.width * 4);
        unsigned short* in15[3] = {r.ptr<unsigned short>(), g.ptr<unsigned short>(), b.ptr<unsigned short>()};
        im.convertFrompRGB15U(in15, size.width, size.height, 0);
        loadPlanes(im, r, g, b);
        cv::Mat out[3];
        for (cv::Mat& o : out)
            o.create(size, CV_16UC1);
        unsigned short* p[3] = {out[0].ptr<unsigned short>(), out[1].ptr<unsigned short>(),
                                out[2].ptr<unsigned short>()};
        im.convertTopRGB(p, 0);
        EXPECT_LE(maxAbsDiff(out[0], r), 2.0) << size;
        EXPECT_LE(maxAbsDiff(out[1], g), 2.0) << size;
        EXPECT_LE(maxAbsDiff(out[2], b), 2.0) << size;
        im.convertTopRGB15U(p, 0);
        std::vector<unsigned char> bgra(size.area() * 4);
        im.convertTo(bgra.data(), size.width * 4);
        // Byte 2 of a packed pixel is red: 40000 >> 8 = 156.
        EXPECT_EQ(bgra[2], 40000 >> 8) << size;
        cv::Mat eight[3];
        for (cv::Mat& o : eight)
            o.create(size, CV_8UC1);
        unsigned char* p8[3] = {eight[0].data, eight[1].data, eight[2].data};
        im.convertTopRGB8U(p8, 0);
        // The half-size planes fit in the full-size ones, since (n + 1) / 2 is at most n for any n
        // from 1 up.
        im.convertToHalfpRGB(p8, 0);
    }
}
