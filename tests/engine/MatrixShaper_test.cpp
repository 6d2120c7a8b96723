/*
 * Checks MatrixShaper against Little CMS itself: a test opens two profiles, makes a plain 16-bit
 * transform from them, gives all three to MatrixShaper::build and runs the same samples down both
 * roads. Interleaved triples go through apply and are compared with cmsDoTransform. Separate
 * planes go through applyPlanes and are compared with apply, so the first test carries the second.
 * The last test holds the pairs for which build answers with nothing. Profiles and transforms are
 * plain Little CMS handles, closed by hand at the end of a test or loop round.
 */
#include "engine/ICCProfile.h"
#include "engine/MatrixShaper.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// One curve object can fill the three slots and be freed once, because the profile stores its own
// copies. The caller closes the profile.
cmsHPROFILE adobeLike()
{
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return p;
}

// Without optimisation Little CMS evaluates its stages directly instead of folding them into a
// shortcut, and without the cache a pixel's result owes nothing to the pixel before it. The caller
// deletes the transform.
cmsHTRANSFORM reference(cmsHPROFILE from, cmsHPROFILE to)
{
    return cmsCreateTransform(from, TYPE_RGB_16, to, TYPE_RGB_16, INTENT_ABSOLUTE_COLORIMETRIC,
                              cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
}

// Random colours, every code near black and white, and the cube's corners.
std::vector<uint16_t> probeColours()
{
    std::vector<uint16_t> px;
    // A fixed seed repeats the same 20000 colours from run to run, so a failure can be reproduced.
    srand(7);
    for (int i = 0; i < 60000; ++i)
        px.push_back(static_cast<uint16_t>(rand() & 0xFFFF));
    // For v = 5 the three triples are (5, 0, 5), (0, 5, 5) and (0, 0, 65530).
    for (int v = 0; v < 600; ++v)
        for (int c = 0; c < 3; ++c)
            px.insert(px.end(), {static_cast<uint16_t>(c == 0 ? v : 0), static_cast<uint16_t>(c == 1 ? v : 0),
                                 static_cast<uint16_t>(c == 2 ? 65535 - v : v)});
    // The bits of i switch the channels: i = 5 gives (65535, 0, 65535).
    for (int i = 0; i < 8; ++i)
        px.insert(px.end(), {static_cast<uint16_t>(i & 1 ? 65535 : 0), static_cast<uint16_t>(i & 2 ? 65535 : 0),
                             static_cast<uint16_t>(i & 4 ? 65535 : 0)});
    return px;
}

} // namespace

// Both directions between the working space and sRGB or AdobeRGB-like
// primaries give Little CMS's unoptimised result within a few 16-bit codes.
TEST(MatrixShaper, AgreesWithTheUnoptimisedTransform)
{
    cmsHPROFILE working = ICCProfile::createICCProfile(ICCProfile::ProPhoto);
    ASSERT_NE(working, nullptr);
    const std::vector<uint16_t> px = probeColours();
    const int n = static_cast<int>(px.size() / 3);
    for (int device = 0; device < 2; ++device) {
        cmsHPROFILE dev = device == 0 ? cmsCreate_sRGBProfile() : adobeLike();
        for (int toWorking = 0; toWorking < 2; ++toWorking) {
            cmsHPROFILE from = toWorking ? dev : working, to = toWorking ? working : dev;
            cmsHTRANSFORM ref = reference(from, to);
            auto shaper = MatrixShaper::build(from, to, ref, INTENT_ABSOLUTE_COLORIMETRIC);
            ASSERT_TRUE(shaper) << device << toWorking;
            std::vector<uint16_t> want(px.size()), got(px.size());
            cmsDoTransform(ref, px.data(), want.data(), static_cast<cmsUInt32Number>(n));
            shaper->apply(px.data(), got.data(), n);
            // The probe holds 65424 samples, so fewer than 1308 of them, about 2 %, may differ at
            // all, and none by more than 16 codes. The second limit catches a small but widespread
            // shift that the first would let through.
            int worst = 0, differ = 0;
            for (size_t i = 0; i < px.size(); ++i) {
                const int d = std::abs(static_cast<int>(want[i]) - static_cast<int>(got[i]));
                worst = std::max(worst, d);
                differ += d != 0;
            }
            EXPECT_LE(worst, 16) << "device " << device << " to working " << toWorking;
            EXPECT_LT(differ, static_cast<int>(px.size()) / 50) << "device " << device << " to working " << toWorking;
            cmsDeleteTransform(ref);
        }
        cmsCloseProfile(dev);
    }
    cmsCloseProfile(working);
}

// Host planes: samples doubled going in (a stray top bit counts as 32767),
// halved coming out, rows found by the stride.
TEST(MatrixShaper, PlanesFollowTheHostConvention)
{
    cmsHPROFILE working = ICCProfile::createICCProfile(ICCProfile::ProPhoto);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM ref = reference(srgb, working);
    auto shaper = MatrixShaper::build(srgb, working, ref, INTENT_ABSOLUTE_COLORIMETRIC);
    ASSERT_TRUE(shaper);
    // The stride counts bytes: 5 samples of 2 bytes for a row of 3 pixels, which leaves 2 samples
    // of 7 behind each row as a guard.
    const int w = 3, h = 2, stride = 5 * 2;
    std::vector<uint16_t> r(5 * h, 7), g(5 * h, 7), b(5 * h, 7);
    const uint16_t samples[h][w][3] = {{{32767, 0, 100}, {40000, 5, 32767}, {1, 2, 3}},
                                       {{12345, 23456, 3456}, {0, 0, 0}, {32767, 32767, 32767}}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            r[5 * y + x] = samples[y][x][0];
            g[5 * y + x] = samples[y][x][1];
            b[5 * y + x] = samples[y][x][2];
        }
    unsigned short* planes[3] = {r.data(), g.data(), b.data()};
    // The planes are overwritten in place, so the expected values below start again from samples.
    shaper->applyPlanes(planes, stride, w, h, true, true);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint16_t in[3], want[3];
            for (int c = 0; c < 3; ++c)
                in[c] = static_cast<uint16_t>(std::min<int>(samples[y][x][c], 32767) * 2);
            // For the sample 40000 the input is 32767 * 2 = 65534, for 12345 it is 24690. Shifting
            // the result right by one brings 0..65535 back to 0..32767.
            shaper->apply(in, want, 1);
            EXPECT_EQ(r[5 * y + x], want[0] >> 1) << y << "," << x;
            EXPECT_EQ(g[5 * y + x], want[1] >> 1) << y << "," << x;
            EXPECT_EQ(b[5 * y + x], want[2] >> 1) << y << "," << x;
        }
        // The gap between rows is left alone.
        EXPECT_EQ(r[5 * y + 3], 7);
        EXPECT_EQ(b[5 * y + 4], 7);
    }
    cmsDeleteTransform(ref);
    cmsCloseProfile(srgb);
    cmsCloseProfile(working);
}

// Profiles that are not RGB matrix-shapers keep Little CMS's transform.
TEST(MatrixShaper, OnlyForRGBMatrixShapers)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    cmsHPROFILE working = ICCProfile::createICCProfile(ICCProfile::ProPhoto);
    cmsHTRANSFORM t = cmsCreateTransform(grey, TYPE_GRAY_16, working, TYPE_RGB_16, INTENT_ABSOLUTE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    // Here the transform is valid and the grey profile alone rules the pair out. A null profile
    // gets the same empty answer, so a caller can test the result in one way.
    EXPECT_FALSE(MatrixShaper::build(grey, working, t, INTENT_ABSOLUTE_COLORIMETRIC));
    EXPECT_FALSE(MatrixShaper::build(nullptr, working, t, INTENT_ABSOLUTE_COLORIMETRIC));
    cmsDeleteTransform(t);
    cmsCloseProfile(grey);
    cmsCloseProfile(working);
}
