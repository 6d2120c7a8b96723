#include "pixora/primitives/hls.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Triple {
    uint16_t a, b, c;
};

cv::Vec3w vec(const Triple& t)
{
    return cv::Vec3w(t.a, t.b, t.c);
}

// Each case runs through the whole-image form at several positions of a
// 17-pixel row so every place of a row sees it.
cv::Vec3w throughImage(void (*convert)(const cv::Mat&, cv::Mat&), const Triple& in)
{
    cv::Mat src(2, 17, CV_16UC3, cv::Scalar(in.a, in.b, in.c)), dst;
    convert(src, dst);
    const cv::Vec3w first = dst.at<cv::Vec3w>(0, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 17; ++x)
            EXPECT_EQ(dst.at<cv::Vec3w>(y, x), first) << "at " << x << "," << y;
    return first;
}

} // namespace

TEST(RgbToHls16u, PinnedValues)
{
    const struct {
        Triple rgb, hls;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{65535, 65535, 65535}, {0, 65535, 0}},
        {{1000, 1000, 1000}, {0, 1000, 0}},             // grey: no hue, no saturation
        {{1, 0, 0}, {0, 0, 65535}},                      // L 0.5 rounds to even
        {{3, 0, 0}, {0, 2, 65535}},                      // L 1.5 rounds to even
        {{65535, 0, 0}, {0, 32768, 65535}},
        {{0, 65535, 0}, {21845, 32768, 65535}},
        {{0, 0, 65535}, {43690, 32768, 65535}},
        {{65535, 65535, 0}, {10922, 32768, 65535}},      // 10922.5 to even
        {{0, 65535, 65535}, {32768, 32768, 65535}},      // 32767.5 to even
        {{65535, 0, 65535}, {54612, 32768, 65535}},
        {{65535, 0, 1}, {0, 32768, 65535}},              // 65534.83 is 360 degrees: 0
        {{65535, 0, 6}, {65534, 32768, 65535}},
        {{65535, 32768, 32768}, {0, 49152, 65535}},      // light side of the cone
        {{30000, 20000, 10000}, {5461, 20000, 32768}},
        {{12345, 54321, 40000}, {29041, 33333, 42713}},
        {{100, 200, 150}, {27306, 150, 21845}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(throughImage(prim::rgbToHls16u, c.rgb), vec(c.hls))
            << "rgb " << c.rgb.a << "," << c.rgb.b << "," << c.rgb.c;
}

TEST(HlsToRgb16u, PinnedValues)
{
    const struct {
        Triple hls, rgb;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 65535, 0}, {65535, 65535, 65535}},
        {{0, 32768, 65535}, {65535, 1, 1}},
        {{65535, 32768, 65535}, {65535, 1, 1}},          // 360 degrees is 0
        {{21845, 32768, 65535}, {1, 65535, 1}},
        {{10922, 32768, 65535}, {65535, 65532, 1}},
        {{65535, 20000, 32768}, {30000, 10000, 10000}},
        {{5461, 20000, 32768}, {30000, 20000, 10000}},
        {{40000, 50000, 10000}, {47630, 49231, 52370}},
        {{60000, 1000, 65535}, {2000, 0, 1014}},
        {{30000, 30000, 30000}, {16267, 43733, 36774}},
        {{12345, 40000, 0}, {40000, 40000, 40000}},      // no saturation: grey whatever the hue
    };
    for (const auto& c : cases)
        EXPECT_EQ(throughImage(prim::hlsToRgb16u, c.hls), vec(c.rgb))
            << "hls " << c.hls.a << "," << c.hls.b << "," << c.hls.c;
}

TEST(Hls16u, RoundTripWithinFourLevelsGreysExact)
{
    cv::Mat rgb(61, 67, CV_16UC3);
    cv::theRNG().state = 7;
    cv::randu(rgb, cv::Scalar::all(0), cv::Scalar::all(65536));
    for (int x = 0; x < rgb.cols; ++x) {
        const uint16_t v = static_cast<uint16_t>(x * 977);
        rgb.at<cv::Vec3w>(0, x) = cv::Vec3w(v, v, v);
    }
    cv::Mat hls, back;
    prim::rgbToHls16u(rgb, hls);
    prim::hlsToRgb16u(hls, back);
    // Hue codes are 1/182 degree: a saturated colour's middle channel moves up to 3.
    EXPECT_LE(maxAbsDiff(rgb, back), 4.0);
    EXPECT_EQ(maxAbsDiff(rgb.row(0), back.row(0)), 0.0);
}

TEST(Hls16u, OddSizesPaddedRowsAndInPlace)
{
    cv::Mat big(40, 50, CV_16UC3);
    cv::theRNG().state = 11;
    cv::randu(big, cv::Scalar::all(0), cv::Scalar::all(65536));
    for (cv::Size size : {cv::Size(1, 1), cv::Size(3, 7), cv::Size(33, 1), cv::Size(1, 29)}) {
        const cv::Mat src = big(cv::Rect(cv::Point(5, 3), size));
        cv::Mat expect(size, CV_16UC3);
        for (int y = 0; y < size.height; ++y)
            prim::rgbToHlsRow(src.ptr<uint16_t>(y), expect.ptr<uint16_t>(y), size.width);

        cv::Mat out;
        prim::rgbToHls16u(src, out);
        ASSERT_EQ(out.size(), size);
        EXPECT_EQ(maxAbsDiff(out, expect), 0.0);

        cv::Mat inPlace = src.clone();
        prim::rgbToHls16u(inPlace, inPlace);
        EXPECT_EQ(maxAbsDiff(inPlace, expect), 0.0);
        prim::hlsToRgb16u(inPlace, inPlace);
        EXPECT_LE(maxAbsDiff(inPlace, src), 4.0);
    }
    cv::Mat empty(0, 0, CV_16UC3), out;
    prim::rgbToHls16u(empty, out);
    EXPECT_TRUE(out.empty());
}

TEST(Hls16u, RejectsOtherTypes)
{
    cv::Mat out;
    EXPECT_EQ(thrownText([&] { prim::rgbToHls16u(cv::Mat(2, 2, CV_8UC3), out); }),
              "ERROR - prim::rgbToHls16u - source must be a CV_16UC3 image");
    EXPECT_EQ(thrownText([&] { prim::hlsToRgb16u(cv::Mat(2, 2, CV_16UC1), out); }),
              "ERROR - prim::hlsToRgb16u - source must be a CV_16UC3 image");
}
