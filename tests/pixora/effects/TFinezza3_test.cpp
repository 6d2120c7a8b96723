/*
 * Runs TFinezza3 on small synthetic 16-bit planes made from fixed seeds or flat values, so results
 * repeat exactly. In the main path, setup takes a base, three layers and two half-size colour
 * planes and raises change flags; proc then cuts crops of them, reads the flags to decide which to
 * compute again, and leaves the sum in m_result. The tests read and write the object's fields
 * directly, so the state left by one call matters to the next. The helper tests skip that path and
 * call the mixing, adding and colour steps on constant planes whose results can be worked out by
 * hand.
 */
#include "pixora/effects/TFinezza3.h"

#include "common/thrown.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TProgress.h"
#include "pixora/tone/TLightAdjLUTf3.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The upper bound is exclusive, so the default of 65536 lets 65535 occur. The same seed and size
// give the same plane again, which lets two Pictures hold equal data.
cv::Mat plane(int rows, int cols, int seed, int lo = 0, int hi = 65536, int type = CV_16UC1)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    return m;
}

cv::Mat filled(int rows, int cols, int v, int type = CV_16UC1)
{
    return cv::Mat(rows, cols, type, cv::Scalar(v));
}

bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

// A picture's planes as the full set-up takes them.
struct Picture {
    cv::Mat base = plane(40, 60, 1, 10000, 50000);
    // Samples sit around 32768, the level that stands for no detail in a layer, so they act as
    // small positive and negative corrections to the base.
    cv::Mat layers[3] = {plane(40, 60, 2, 30000, 35000), plane(40, 60, 3, 31000, 34000), plane(40, 60, 4, 32000, 33500)};
    // Colour planes are half the base in both directions, 20 x 30 against 40 x 60; setup rejects
    // another ratio.
    cv::Mat halfDr = plane(20, 30, 5, 20000, 45000);
    cv::Mat halfDb = plane(20, 30, 6, 20000, 45000);
    bool setup(TFinezza3& f, TProgress* p = nullptr)
    {
        return f.setup(base, layers[0], layers[1], layers[2], halfDr, halfDb, p);
    }
};

// A progress callback that consents until a given percentage is reached. Progress arrives in
// thousandths, hence the factor 10: with at = 20 a report of 199 is accepted, and 200 or more is
// refused.
struct Refuser {
    int at;
    static bool answer(int permille, void* self) { return permille < static_cast<Refuser*>(self)->at * 10; }
};

} // namespace

TEST(TFinezza3Setup, AllocationFormKeepsPlanesOfTheSameShape)
{
    TFinezza3 f;
    const cv::Mat like = filled(30, 20, 7);
    EXPECT_TRUE(f.setup(like, nullptr));
    EXPECT_TRUE(f.m_roiChanged);
    const uchar* data[4] = {f.m_base.data, f.m_layer[0].data, f.m_layer[1].data, f.m_layer[2].data};
    EXPECT_EQ(f.m_layer[2].size(), like.size());
    // Cleared by hand so that the next check proves the second setup raises the flag again, even
    // though the shape is unchanged and the buffers are kept.
    f.m_roiChanged = false;
    f.setup(like, nullptr);
    EXPECT_TRUE(f.m_roiChanged);
    EXPECT_EQ(f.m_base.data, data[0]);
    EXPECT_EQ(f.m_layer[2].data, data[3]);
    EXPECT_TRUE(f.m_smoothDr.empty());
}

TEST(TFinezza3Setup, FullFormSharesLumaSmoothsColourAndSetsEveryFlag)
{
    Picture p;
    TFinezza3 f;
    ASSERT_TRUE(p.setup(f));
    // Equal data pointers mean the full form refers to the caller's pixels and does not copy them,
    // so a later write into p.base would show in f.
    EXPECT_EQ(f.m_base.data, p.base.data);
    EXPECT_EQ(f.m_layer[1].data, p.layers[1].data);
    EXPECT_EQ(f.m_smoothDr.size(), p.base.size());
    EXPECT_EQ(f.m_smoothDb.type(), CV_16UC1);
    EXPECT_TRUE(f.m_layerChanged[0] && f.m_layerChanged[1] && f.m_layerChanged[2] && f.m_baseChanged && f.m_roiChanged);
    // Smoothing keeps a flat colour plane flat.
    TFinezza3 g;
    p.halfDr = filled(20, 30, 40000);
    ASSERT_TRUE(p.setup(g));
    double lo = 0, hi = 0;
    cv::minMaxIdx(g.m_smoothDr, &lo, &hi);
    EXPECT_EQ(lo, 40000.0);
    EXPECT_EQ(hi, 40000.0);
}

TEST(TFinezza3Setup, ProgressStopsAndBadPlanes)
{
    Picture p;
    {
        TFinezza3 f;
        // Refusing from 200 on stops setup between the two colour planes: Dr is already smoothed,
        // Db is not yet started, and no change flag has been raised.
        Refuser r{20};
        TProgress progress(&Refuser::answer, &r);
        EXPECT_FALSE(p.setup(f, &progress));
        EXPECT_FALSE(f.m_smoothDr.empty());
        EXPECT_TRUE(f.m_smoothDb.empty());
        EXPECT_FALSE(f.m_baseChanged || f.m_layerChanged[0] || f.m_roiChanged);
    }
    // Each case spoils one plane of an otherwise valid Picture. The layer has 39 rows where the
    // base has 40, and the colour plane has 10 where half the base needs 20.
    struct Case {
        const char* name;
        std::function<void(Picture&)> spoil;
        const char* text;
    } cases[] = {
        {"8-bit halfDr", [](Picture& q) { q.halfDr = filled(20, 30, 100, CV_8UC1); },
         "BlockProcessor::initialize - input type is not correct."},
        {"short layer", [](Picture& q) { q.layers[2] = filled(39, 60, 32768); },
         "ERROR - TFinezza3::setup - planes differ in size or type"},
        {"small colour plane", [](Picture& q) { q.halfDb = filled(10, 30, 32768); },
         "ERROR - TFinezza3::setup - planes differ in size or type"},
    };
    for (Case& c : cases) {
        Picture q;
        c.spoil(q);
        TFinezza3 f;
        EXPECT_EQ(thrownBy([&] { q.setup(f); }), c.text) << c.name;
        // A rejected set-up must not leave a base behind, even in the 8-bit case, where the error
        // text comes from BlockProcessor and not from setup itself.
        EXPECT_TRUE(f.m_base.empty()) << c.name;
    }
}

// Without light parameters the base is not bent (its table would run 8
// levels low): the result is the base crop + 2·Σ(layer crop − 32768), so a
// flat picture comes back exactly. A light parameter brings the curve in.
TEST(TFinezza3Proc, ZeroParametersGiveTheBasePlusTwiceTheLayers)
{
    Picture p;
    for (float lift : {0.0f, 0.5f}) {
        TFinezza3 f;
        ASSERT_TRUE(p.setup(f));
        f.m_lightParams[2] = lift;
        for (int dec : {1, 3}) {
            // The rectangle's size counts output pixels, so it shrinks with dec: at dec 3 it is 16
            // x 10 and spans 48 x 30 base pixels. An undivided 50 x 30 would need 150 x 90, more
            // than the base has.
            const cv::Rect roi(4, 2, 50 / dec, 30 / dec);
            ASSERT_TRUE(f.proc(roi, dec, cv::Mat()));
            cv::Mat want = TPImage::MatRoi(p.base, roi.x, roi.y, roi.width, roi.height, dec, false, false);
            if (lift != 0.0f) {
                TLightAdjLUTf3 light;
                // The lift goes in third place to match m_lightParams[2]. The curve is applied to
                // the base crop before the layers are added, so the order of these steps matters.
                light.setupParams(0, 0, lift, 0, 0, 0);
                light.proc(want);
            }
            for (const cv::Mat& l : p.layers) {
                const cv::Mat c = TPImage::MatRoi(l, roi.x, roi.y, roi.width, roi.height, dec, false, false);
                cv::Mat w32, c32;
                // Signed 32-bit is needed because a layer sample below 32768 takes light away:
                // 30000 contributes 2 * (30000 - 32768) = -5536. The conversion back to 16 bits
                // saturates.
                want.convertTo(w32, CV_32S);
                c.convertTo(c32, CV_32S);
                w32 += 2 * (c32 - 32768);
                w32.convertTo(want, CV_16U);
            }
            EXPECT_TRUE(same(f.m_result, want)) << "dec " << dec << " lift " << lift;
        }
    }
    TFinezza3 flat;
    const cv::Mat grey = filled(8, 8, 32768), level = filled(8, 8, 32768);
    ASSERT_TRUE(flat.setup(grey, level, level, level, filled(4, 4, 32768), filled(4, 4, 32768), nullptr));
    // A contrast is set, yet every layer is at 32768, so there is no detail for it to act on and
    // the grey must come back unchanged.
    flat.m_contrast[0][0] = 0.5f;
    ASSERT_TRUE(flat.proc(cv::Rect(0, 0, 8, 8), 1, cv::Mat()));
    EXPECT_TRUE(same(flat.m_result, grey));
}

TEST(TFinezza3Proc, CropsAreRecomputedOnlyAsTheFlagsSay)
{
    Picture p;
    TFinezza3 f;
    ASSERT_TRUE(p.setup(f));
    f.m_contrast[1][0] = 0.5f;
    const cv::Rect roi(0, 0, 30, 20);
    f.proc(roi, 2, cv::Mat());
    // Buffer addresses serve as evidence of work done: a crop that is computed again lands in a
    // new buffer, while a kept one retains its address. Order is base, then layers 0 to 2.
    auto pointers = [&] {
        return std::vector<const uchar*>{f.m_baseRoi.data, f.m_layerRoi[0].data, f.m_layerRoi[1].data,
                                         f.m_layerRoi[2].data};
    };
    const std::vector<const uchar*> first = pointers();
    // Cloned because a plain cv::Mat copy would share pixels with m_result and could change along
    // with it.
    const cv::Mat result = f.m_result.clone();

    EXPECT_TRUE(f.proc(roi, 2, cv::Mat()));
    EXPECT_EQ(pointers(), first);
    EXPECT_TRUE(same(f.m_result, result));

    // An extra plane of the crop's size: layer 0 and the sum again.
    const cv::Mat extra = filled(20, 30, 32768 + 100);
    f.proc(roi, 2, extra);
    std::vector<const uchar*> now = pointers();
    EXPECT_EQ(now[0], first[0]);
    EXPECT_NE(now[1], first[1]);
    EXPECT_EQ(now[2], first[2]);
    EXPECT_FALSE(same(f.m_result, result));

    // One layer's change: that layer only.
    const std::vector<const uchar*> before = pointers();
    f.m_layerChanged[2] = true;
    f.proc(roi, 2, cv::Mat());
    now = pointers();
    EXPECT_EQ(now[0], before[0]);
    // Layer 0 keeps the buffer made with the extra plane: passing an empty extra again does not by
    // itself cause it to be computed anew.
    EXPECT_EQ(now[1], before[1]);
    EXPECT_NE(now[3], before[3]);

    // A decimation change on the same rectangle: everything.
    f.proc(roi, 1, cv::Mat());
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(pointers()[static_cast<size_t>(i)], now[static_cast<size_t>(i)]) << i;

    // setRoi with the stored values leaves a pending flag alone.
    f.m_roiChanged = true;
    f.setRoi(roi, 1);
    EXPECT_TRUE(f.m_roiChanged);
}

TEST(TFinezza3Proc, BeforeAnySetUpAnEmptyExtraTouchesNothing)
{
    TFinezza3 f;
    // The call reports true although nothing was produced, so a true return alone does not promise
    // a filled m_result.
    EXPECT_TRUE(f.proc(cv::Rect(0, 0, 0, 0), 1, cv::Mat()));
    EXPECT_TRUE(f.m_layerRoi[0].empty());
    EXPECT_TRUE(f.m_result.empty());
}

TEST(TFinezza3Proc, ColourWeightsFromTheThresholdOnAndTheirPlanesChecked)
{
    Picture p;
    for (float w : {0.009f, 0.01f}) {
        TFinezza3 f;
        ASSERT_TRUE(p.setup(f));
        // The smoothed planes are overwritten after setup so the colour signal is known: Dr lies
        // 4000 above the middle, Db exactly on it. Only the first weight can then make a
        // difference.
        f.m_smoothDr = filled(40, 60, 32768 + 4000);
        f.m_smoothDb = filled(40, 60, 32768);
        f.m_chromaWeights[0] = w;
        f.proc(cv::Rect(0, 0, 60, 40), 1, cv::Mat());
        TFinezza3 plain;
        ASSERT_TRUE(p.setup(plain));
        plain.proc(cv::Rect(0, 0, 60, 40), 1, cv::Mat());
        // A weight of 0.009 must leave the result equal to the run without colour; 0.01 is already
        // on the active side of the threshold.
        EXPECT_EQ(same(f.m_result, plain.m_result), w < 0.01f) << w;
    }
    TFinezza3 f;
    // The allocation form leaves the colour planes empty, so an active colour weight has nothing
    // to work with and proc throws.
    f.setup(filled(40, 60, 30000), nullptr);
    f.m_chromaWeights[2] = 0.5f;
    EXPECT_EQ(thrownBy([&] { f.proc(cv::Rect(0, 0, 60, 40), 1, cv::Mat()); }),
              "ERROR - TFinezza3::proc - colour planes do not match the base");
    // The flag survives the throw, so the crops still count as out of date for the next call.
    EXPECT_TRUE(f.m_roiChanged);
}

TEST(TFinezza3Helpers, MixByToneWeights)
{
    TFinezza3 f;
    struct Case {
        // Tone is y >> 8, weights are in 256ths and the offsets from 32768 are what gets mixed.
        // Tone 7 gives full weight: 256 * 256 / 256 = 256. Tone 8 (2048 to 2303) sums to 255,
        // giving 255. At tone 42 shadows weigh 129: 100 * 129 / 256 = 50. At tone 212 highlights
        // weigh 126: -12600 / 256 = -49, rounded toward zero.
        int y, s, m, h, want;
    } cases[] = {
        {2048, 33024, 33024, 33024, 32768 + 255}, {2303, 33024, 33024, 33024, 32768 + 255},
        {0, 33024, 33024, 33024, 32768 + 256},    {2047, 33024, 33024, 33024, 32768 + 256},
        {0, 32767, 32768, 32768, 32767},
        {42 << 8, 32768 + 100, 32768, 32768, 32768 + 100 * 129 / 256},
        {212 << 8, 32768, 32768, 32768 - 100, 32768 - 100 * 126 / 256},
        {255 << 8, 0, 0, 65535, 65535},
    };
    for (const Case& c : cases) {
        cv::Mat h = filled(2, 3, c.h);
        // The last plane is both the highlight input and the output, so a fresh one is needed for
        // each case.
        f.mixSMH(filled(2, 3, c.y), filled(2, 3, c.s), filled(2, 3, c.m), h);
        EXPECT_EQ(h.at<uint16_t>(1, 2), c.want) << c.y << " " << c.s << " " << c.m << " " << c.h;
    }
    // t = -255 truncates to 0.
    cv::Mat h = filled(1, 1, 32768);
    cv::Mat s = filled(1, 1, 32767);
    f.mixSMH(filled(1, 1, 2048), s, filled(1, 1, 32768), h);
    EXPECT_EQ(h.at<uint16_t>(0, 0), 32768);
    // The assignment makes h 2 x 2 inside the call, so y at 1 x 2 and s at 1 x 1 are too small for
    // it.
    EXPECT_EQ(thrownBy([&] { f.mixSMH(filled(1, 2, 0), s, s, h = filled(2, 2, 0)); }),
              "ERROR - TFinezza3::mixSMH - planes smaller than the output or not 16-bit");
}

TEST(TFinezza3Helpers, AddEdgesAndColourModulation)
{
    TFinezza3 f;
    cv::Mat out = filled(2, 2, 65000);
    // Each layer adds twice its distance from 32768: 65000 + 3 * 2 * 7232 = 108392, which clips to
    // 65535. Below, zeros give 100 - 6 * 32768, which clips to 0, and the last sum is 1000 + 2 *
    // (1 + 0 + 2) = 1006.
    f.addEdges(filled(2, 2, 40000), filled(2, 2, 40000), filled(2, 2, 40000), out);
    EXPECT_EQ(out.at<uint16_t>(1, 1), 65535);
    out = filled(2, 2, 100);
    f.addEdges(filled(2, 2, 0), filled(2, 2, 0), filled(2, 2, 0), out);
    EXPECT_EQ(out.at<uint16_t>(1, 1), 0);
    out = filled(2, 2, 1000);
    f.addEdges(filled(2, 2, 32769), filled(2, 2, 32768), filled(2, 2, 32770), out);
    EXPECT_EQ(out.at<uint16_t>(0, 0), 1006);
    EXPECT_EQ(thrownBy([&] { f.addEdges(filled(1, 2, 0), filled(2, 2, 0), filled(2, 2, 0), out); }),
              "ERROR - TFinezza3::addEdges - layers smaller than the output or not 16-bit");

    cv::Mat y = filled(2, 2, 30000);
    // Db is far off centre at 5000, but its weight is zero, so only Dr counts.
    f.modYWithC(filled(2, 2, 32768 + 1001), filled(2, 2, 5000), 1.0f, 0.0f, 0.0f, y);
    EXPECT_EQ(y.at<uint16_t>(0, 1), 30000 + 2502); // 2.5 * 1001 = 2502.5, ties to even
    y = filled(2, 2, 30000);
    // 8-bit colour is centred on 128 and scaled up by 256 to the luma range: 10 * 256 * 2.5 =
    // 6400.
    f.modYWithC(filled(2, 2, 128 + 10, CV_8UC1), filled(2, 2, 128, CV_8UC1), 1.0f, 0.0f, 0.0f, y);
    EXPECT_EQ(y.at<uint16_t>(1, 0), 30000 + 6400);
    const std::string text = thrownBy([&] { f.modYWithC(filled(2, 2, 0), filled(2, 2, 0, CV_8UC1), 1, 0, 0, y); });
    EXPECT_NE(text.find(" - 331 - modYWithC : bad dr type - "), std::string::npos) << text;
}

TEST(TFinezza3Helpers, PredicatesAndTheIdentityCurve)
{
    TFinezza3 f;
    EXPECT_FALSE(f.bNeedSHMix(1));
    // The sign does not matter, only the magnitude: -0.01 is enough to require the mix.
    f.m_threshold[1][2] = -0.01f;
    EXPECT_TRUE(f.bNeedSHMix(1));
    EXPECT_FALSE(f.bNZ(0.0099f));
    EXPECT_FALSE(f.bNZ(std::nanf("")));
    EXPECT_TRUE(f.neq(0.5f, 0.48f));
    EXPECT_FALSE(f.neq(0.5f, 0.495f));
    int x[3], y[3], n = 0;
    f.computeYCurve(x, y, &n);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(x[2], 65535);
    // The curve ends one above the largest 16-bit value, so its points need a type wider than
    // uint16_t.
    EXPECT_EQ(y[2], 65536);
}
