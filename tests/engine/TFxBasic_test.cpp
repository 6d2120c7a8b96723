/*
 * Runs effects through a stack and checks how each result is laid over its input by opacity, mask
 * and group switch. The fixture fills a source picture, cuts a preview from it and gives the
 * common data to the stack; a test then adds effects, calls procOutput and compares the output
 * with the source and with the effect's own result. Plane addresses are compared as well as
 * pixels, because whether planes are shared or copied is part of the behaviour. The total() of an
 * effect stays at 1 while only the blending changes, so it shows that nothing was computed again.
 */
#include "engine/TParamDrawMask.h"
#include "engine/TRoi.h"
#include "engine/TfxStack.h"
#include "fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

const TIm::CImId kPreview = TIm::PREVIEWROI;

// Size and type are compared first because cv::norm accepts only matching arrays. A largest
// difference of 0 means that every sample is equal.
bool samePixels(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// One effect (or two) over a small picture.
class Compositing : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillSource(cd, 64, 48);
        // 32 x 24 pixels at decimation 2 cover the whole 64 x 48 picture.
        cd.m_im_p->updateCIms(kPreview, TRoi(32, 24, 0, 0, 2));
        stack.setCommonData(&cd);
        QObject::connect(&stack, &TFx::outputChanged, [this](int cid) { changed.push_back(cid); });
    }

    // Appends at the end, so the order of the add calls is the order of the chain. The extra
    // arguments follow name and parent in the effect's constructor.
    template <typename Fx, typename... Args>
    Fx* add(Args... args)
    {
        Fx* fx = new Fx("fx", nullptr, args...);
        stack.insertTFx(fx, stack.numTfxs());
        return fx;
    }

    const TPImage& source() const { return *cd.m_im_p->m_cims[kPreview]; }
    const TPImage& output() const { return *stack.outImagePtr()->m_cims[kPreview]; }
    // What the effect computed before any blending, as against output(), which is the end of the
    // chain.
    template <typename Fx>
    static const TPImage& result(Fx* fx)
    {
        return *fx->effectIm().m_cims[kPreview];
    }

    TraceCapture trace;
    TFxCommonData cd;
    TfxStack stack{"stack", nullptr};
    std::vector<int> changed;
};

} // namespace

TEST_F(Compositing, OpacityZeroGivesTheInputExactly)
{
    FakeGain* fx = add<FakeGain>(1.5f);
    fx->opacity()->setValue(0.0f);
    ASSERT_TRUE(stack.procOutput({kPreview}));
    EXPECT_TRUE(samePixels(output().m_Y, source().m_Y));
    EXPECT_TRUE(samePixels(output().m_Dr, source().m_Dr));
    // Equal pixels, but in a buffer of the output's own: at opacity 0 the planes are copied, not
    // shared.
    EXPECT_NE(output().m_Y.data, source().m_Y.data);
    // Unchanged content keeps its stamp value down the chain.
    EXPECT_EQ(output().m_uid->id(), source().m_uid->id());
}

TEST_F(Compositing, FullMaskAndFullOpacityGiveTheResult)
{
    FakeGain* fx = add<FakeGain>(1.5f);
    ASSERT_TRUE(stack.procOutput({kPreview}));
    EXPECT_TRUE(samePixels(output().m_Y, result(fx).m_Y));
    EXPECT_FALSE(samePixels(output().m_Y, source().m_Y));
    // Nothing to blend: the output shares the result's planes, no copy.
    EXPECT_EQ(output().m_Y.data, result(fx).m_Y.data);
    EXPECT_EQ(output().m_Dr.data, result(fx).m_Dr.data);
    EXPECT_TRUE(output().m_halfY.empty());
    EXPECT_EQ(changed, std::vector<int>{kPreview});

    // 0.01 still blends: halfway between input and result at 0.5, into
    // planes of the output's own.
    fx->opacity()->setValue(0.5f);
    ASSERT_TRUE(stack.procOutput({kPreview}));
    // The blend is in + opacity * (res - in). With 1000 and 1500, opacity 0.5 gives 1250 and 0.25
    // gives 1125; the tolerance of 1 leaves room for rounding.
    const int in = source().m_Y.at<ushort>(5, 7);
    const int res = result(fx).m_Y.at<ushort>(5, 7);
    EXPECT_NEAR(output().m_Y.at<ushort>(5, 7), in + (res - in) / 2, 1);
    EXPECT_NE(output().m_Y.data, result(fx).m_Y.data);
    EXPECT_NE(output().m_Dr.data, result(fx).m_Dr.data);
    // The run before shared its planes with the result, so a blend written into them would have
    // spoiled the result.
    EXPECT_EQ(result(fx).m_Y.at<ushort>(5, 7), res);
    // A plane someone still holds keeps its pixels through the next blend.
    const cv::Mat held = output().m_Y, kept = held.clone();
    fx->opacity()->setValue(0.25f);
    ASSERT_TRUE(stack.procOutput({kPreview}));
    EXPECT_TRUE(samePixels(held, kept));
    EXPECT_NEAR(output().m_Y.at<ushort>(5, 7), in + (res - in) / 4, 1);
    fx->opacity()->setValue(0.01f);
    ASSERT_TRUE(stack.procOutput({kPreview}));
    // At 0.01 the step is small, 1000 towards 1500 giving 1005, so every pixel is checked to
    // within one code. The comparison with the source afterwards rules out that 0.01 was treated
    // as 0.
    double worst = 0;
    for (int y = 0; y < source().m_Y.rows; ++y)
        for (int x = 0; x < source().m_Y.cols; ++x) {
            const double a = source().m_Y.at<ushort>(y, x), b = result(fx).m_Y.at<ushort>(y, x);
            worst = std::max(worst, std::abs(output().m_Y.at<ushort>(y, x) - (a + 0.01 * (b - a))));
        }
    EXPECT_LE(worst, 1.0);
    EXPECT_FALSE(samePixels(output().m_Y, source().m_Y));
    // Four runs, one computation: a new opacity blends the stored result again.
    EXPECT_EQ(fx->total(), 1);
}

TEST_F(Compositing, PaintedMaskHidesTheEffectOnlyWherePainted)
{
    FakeGain* fx = add<FakeGain>(1.5f);
    auto* mask = qobject_cast<TParamDrawMask*>(fx->paramPtr(QString("Mask")));
    ASSERT_NE(mask, nullptr);
    // Runs once before painting, so that the effect's result exists and the stroke alone is new in
    // the next run.
    ASSERT_TRUE(stack.procOutput({kPreview}));

    std::vector<std::string> events;
    QObject::connect(mask, &TParamDrawMask::drawChanged, [&events] { events.push_back("draw"); });
    QObject::connect(fx, &TFx::outputChanged, [&events](int) { events.push_back("output"); });
    // A hard dab over the left part of the picture (blend value 0 hides).
    mask->drawStart();
    mask->drawADot(QPoint(0, 24), 255, 40);
    mask->drawEnd();
    ASSERT_TRUE(stack.procOutput({kPreview}));
    // The stroke gives a single mask signal, and it comes before the effect's output signal.
    // total() stays at 1 because a mask edit only blends again.
    EXPECT_EQ(events, (std::vector<std::string>{"draw", "output"}));
    EXPECT_EQ(fx->total(), 1);

    const cv::Mat& out = output().m_Y;
    // Column 2 lies under the dab and must show the source; column 30 of 32 lies clear of it and
    // must show the result.
    for (int y : {8, 12, 16}) {
        EXPECT_EQ(out.at<ushort>(y, 2), source().m_Y.at<ushort>(y, 2)) << y;
        EXPECT_EQ(out.at<ushort>(y, 30), result(fx).m_Y.at<ushort>(y, 30)) << y;
    }

    // Nothing changed since: nothing to do, no mask signal.
    events.clear();
    ASSERT_TRUE(stack.procOutput({kPreview}));
    EXPECT_TRUE(events.empty());
}

TEST_F(Compositing, DisabledGroupPassesTheResultThroughEveryTime)
{
    FakeGain* fx = add<FakeGain>(1.5f);
    std::vector<int> fxChanged;
    QObject::connect(fx, &TFx::outputChanged, [&fxChanged](int cid) { fxChanged.push_back(cid); });
    fx->common()->setEnable(false);
    ASSERT_TRUE(stack.procOutput({kPreview}));
    ASSERT_TRUE(stack.procOutput({kPreview}));
    // The effect itself signals in both runs, although nothing changed in the second.
    EXPECT_EQ(fxChanged, (std::vector<int>{kPreview, kPreview}));
    // The chain signals only a changed stamp value.
    EXPECT_EQ(changed, std::vector<int>{kPreview});
    EXPECT_EQ(output().m_Y.data, result(fx).m_Y.data);
    EXPECT_EQ(output().m_uid->id(), result(fx).m_uid->id());

    fx->common()->setEnable(true);
    ASSERT_TRUE(stack.procOutput({kPreview}));
    EXPECT_TRUE(samePixels(output().m_Y, result(fx).m_Y));
    // Switching the group off and on again costs no new computation in three runs.
    EXPECT_EQ(fx->total(), 1);
}

TEST_F(Compositing, EmptyRequestRunsTheEffectAndCompositesNothing)
{
    FakeGain* fx = add<FakeGain>(1.5f);
    std::vector<int> prog;
    QObject::connect(fx, &TFx::progress, [&prog](int v) { prog.push_back(v); });
    // Called on the effect and not on the stack. Progress still goes from 0 to 1000, so a listener
    // sees the run end even with no image requested.
    EXPECT_TRUE(fx->procOutput({}));
    EXPECT_EQ(prog, (std::vector<int>{0, 1000}));
    EXPECT_TRUE(changed.empty());
}

TEST_F(Compositing, HalfLumaResultOverFullLumaMix)
{
    FakeHalfLift* fx = add<FakeHalfLift>(300.0);
    ASSERT_TRUE(stack.procOutput({kPreview}));
    const TPImage& res = result(fx);
    ASSERT_FALSE(res.m_halfY.empty());
    EXPECT_TRUE(samePixels(output().m_halfY, res.m_halfY));
    // The full luma stays the one the half luma was computed against.
    EXPECT_TRUE(samePixels(output().m_Y, source().m_Y));
    // Half of the 32 x 24 preview in each direction.
    EXPECT_EQ(output().m_halfY.size(), cv::Size(16, 12));
}

TEST_F(Compositing, FullLumaResultOverHalfLumaMix)
{
    add<FakeHalfLift>(300.0);
    // Added second, so its input carries the half luma of the effect before it.
    FakeGain* gain = add<FakeGain>(1.2f);
    ASSERT_TRUE(stack.procOutput({kPreview}));
    // The gain delivers a full luma, so the half plane must not live on in the output, where it
    // would stand for an older state.
    EXPECT_TRUE(output().m_halfY.empty());
    EXPECT_FLOAT_EQ(result(gain).m_scaleFactor, 1.0f);
    EXPECT_TRUE(samePixels(output().m_Y, result(gain).m_Y));

    // Opacity 0 copies the mix, half luma included.
    gain->opacity()->setValue(0.0f);
    ASSERT_TRUE(stack.procOutput({kPreview}));
    EXPECT_FALSE(output().m_halfY.empty());
}

TEST_F(Compositing, HalfLumaResultOverHalfLumaMix)
{
    add<FakeHalfLift>(300.0);
    FakeHalfLift* second = add<FakeHalfLift>(100.0);
    ASSERT_TRUE(stack.procOutput({kPreview}));
    // The later half luma replaces the earlier one, while the full luma passes through both
    // effects as the source's.
    EXPECT_TRUE(samePixels(output().m_halfY, result(second).m_halfY));
    EXPECT_TRUE(samePixels(output().m_Y, source().m_Y));
}
