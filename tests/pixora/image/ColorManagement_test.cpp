/*
 * Checks ColorManagement against Little CMS called directly. Each test builds a transform, places
 * its handle in m_transform_p and runs the planar 16-bit or interleaved 8-bit conversion, then
 * compares samples with a reference. The planar calls use an exchange range of 0 to 32767: samples
 * are doubled before the transform on the way in and halved after it on the way out. Row padding
 * and calls with height 0 must leave memory as it was.
 */
#include "pixora/image/ColorManagement.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <opencv2/core.hpp>

#include <vector>

namespace {

// A ProPhoto-like working space: D50 white, ProPhoto primaries, gamma 1.8.
cmsHPROFILE workingSpace()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 5003);
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    // Freed once, although the array names it three times; the profile keeps its own copy of the
    // curves.
    cmsFreeToneCurve(gamma);
    return p;
}

// Owns one transform between sRGB and the working space (or a pure copy).
struct Transform {
    cmsHTRANSFORM t;
    Transform(cmsUInt32Number format, bool copyOnly)
    {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE work = workingSpace();
        // Input and output share one pixel format, so a row can be converted in place. The
        // null-transform flag passes samples through without colour conversion, which exposes the
        // scaling done around the transform.
        t = cmsCreateTransform(srgb, format, work, format, INTENT_ABSOLUTE_COLORIMETRIC,
                               copyOnly ? cmsFLAGS_NULLTRANSFORM : 0);
        // A finished transform no longer needs its profiles, so they can be closed here.
        cmsCloseProfile(srgb);
        cmsCloseProfile(work);
    }
    // The handle is released here, while ColorManagement only borrows it. Tests declare the
    // Transform first, so it outlives the object that uses it.
    ~Transform() { cmsDeleteTransform(t); }
};

struct Planes {
    int w, h, stride;
    std::vector<unsigned short> data[3];
    // The width of a row is given in samples but stored in bytes, two for each. The filler 11111
    // makes any write into the padding visible.
    Planes(int w_, int h_, int strideSamples) : w(w_), h(h_), stride(strideSamples * 2)
    {
        for (auto& d : data)
            d.assign(static_cast<size_t>(strideSamples * h), 11111);
    }
    unsigned short& at(int c, int y, int x) { return data[c][static_cast<size_t>(y * stride / 2 + x)]; }
    std::vector<unsigned short*> ptrs() { return {data[0].data(), data[1].data(), data[2].data()}; }
};

} // namespace

TEST(ColorManagement, ExchangeRangeIntoAndOutOfTheWorkingSpace)
{
    Transform copy(TYPE_RGB_16, true);
    ColorManagement cm;
    cm.m_transform_p = copy.t;
    // What the transform sees of each exchange sample (a copying transform
    // hands it back): doubled, with anything above 32767 taken as 32767.
    struct Case {
        unsigned short in, seen;
    } cases[] = {{0, 0}, {1, 2}, {16384, 32768}, {32767, 65534}, {32768, 65534}, {40000, 65534}, {65535, 65534}};
    const int n = sizeof(cases) / sizeof(cases[0]);
    Planes p(n, 2, n);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < 2; ++y)
            for (int c = 0; c < 3; ++c)
                p.at(c, y, x) = cases[x].in;
    auto ptrs = p.ptrs();
    // A stride of 0 stands for rows packed without gaps. The check reads row 1, which would be
    // wrong if rows were stepped differently.
    cm.convertDeviceOrSRGBToProPhoto(ptrs.data(), 0, n, 2);
    for (int x = 0; x < n; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(p.at(c, 1, x), cases[x].seen) << cases[x].in;
    // Back out: halved, rounding down; a valid sample returns unchanged.
    p.at(0, 0, 0) = 65535;
    // Halving 1 gives 0 and 65535 gives 32767. These two edits touch planes 0 and 1 only, leaving
    // plane 2 for the round trip.
    p.at(1, 0, 0) = 1;
    cm.convertProPhotoToDeviceOrSRGB(ptrs.data(), 0, n, 2);
    EXPECT_EQ(p.at(0, 0, 0), 32767);
    EXPECT_EQ(p.at(1, 0, 0), 0);
    // Valid samples survive: 1 becomes 2 and then 1 again. Those from 32768 up were limited on the
    // way in and return as 32767.
    for (int x = 0; x < n; ++x)
        EXPECT_EQ(p.at(2, 1, x), cases[x].in < 32768 ? cases[x].in : 32767);
}

TEST(ColorManagement, PlanesMatchOneTransformOfThePixels)
{
    Transform t(TYPE_RGB_16, false);
    ColorManagement cm;
    cm.m_transform_p = t.t;
    // Rows hold 40 samples but only 37 are pixels, leaving 3 of padding each.
    const int w = 37, h = 41, strideSamples = 40;
    Planes p(w, h, strideSamples);
    cv::RNG rng(3);
    std::vector<unsigned short> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Staying below 32768 means doubling reaches 65534 at most, so the limit on the
                // way in plays no part here.
                const unsigned short v = static_cast<unsigned short>(rng.uniform(0, 32768));
                p.at(c, y, x) = v;
                pixels.push_back(static_cast<unsigned short>(v * 2));
            }
    std::vector<unsigned short> expected(pixels.size());
    // One call over all w * h pixels gives the reference. The planar result must not depend on how
    // the work is divided into rows.
    cmsDoTransform(t.t, pixels.data(), expected.data(), static_cast<cmsUInt32Number>(w * h));
    auto ptrs = p.ptrs();
    cm.convertDeviceOrSRGBToProPhoto(ptrs.data(), strideSamples * 2, w, h);
    size_t i = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c, ++i)
                ASSERT_EQ(p.at(c, y, x), expected[i]) << x << ", " << y;
    // The padding between rows is left alone.
    EXPECT_EQ(p.at(0, 3, w), 11111);
    EXPECT_EQ(p.at(2, h - 1, strideSamples - 1), 11111);

    // Height 0 does nothing.
    const std::vector<unsigned short> before = p.data[1];
    cm.convertProPhotoToDeviceOrSRGB(ptrs.data(), 0, w, 0);
    EXPECT_EQ(p.data[1], before);
}

TEST(ColorManagement, PixelRowsInPlaceOrCopied)
{
    Transform t(TYPE_BGRA_8, false);
    ColorManagement cm;
    cm.m_transform_p = t.t;
    // 21 pixels of 4 bytes plus 8 bytes of padding make 92 bytes a row.
    const int w = 21, h = 33, stride = w * 4 + 8;
    std::vector<unsigned char> src(static_cast<size_t>(stride * h));
    cv::RNG rng(4);
    for (unsigned char& b : src)
        b = static_cast<unsigned char>(rng.uniform(0, 256));
    std::vector<unsigned char> dst(src.size(), 0), inPlace(src);
    cm.convert(src.data(), dst.data(), stride, w, h);
    // Source and destination are the same buffer here, and the colours must match those of the
    // copying call.
    cm.convert(inPlace.data(), inPlace.data(), stride, w, h);
    for (int y = 0; y < h; ++y) {
        std::vector<unsigned char> one(static_cast<size_t>(w * 4));
        cmsDoTransform(t.t, src.data() + y * stride, one.data(), static_cast<cmsUInt32Number>(w));
        for (int x = 0; x < w * 4; ++x) {
            // Byte 3 is alpha, which the transform does not carry over because it was created
            // without the flag for copying it. Comparing it would say nothing about colour.
            if (x % 4 == 3)
                continue;
            ASSERT_EQ(dst[static_cast<size_t>(y * stride + x)], one[static_cast<size_t>(x)]) << y << " " << x;
            ASSERT_EQ(inPlace[static_cast<size_t>(y * stride + x)], one[static_cast<size_t>(x)]) << y << " " << x;
        }
        // The first padding byte still holds its initial 0, so padding is not copied from the
        // source.
        EXPECT_EQ(dst[static_cast<size_t>(y * stride + w * 4)], 0);
    }
    std::vector<unsigned char> untouched(dst);
    cm.convert(src.data(), dst.data(), stride, w, 0);
    EXPECT_EQ(dst, untouched);
}
