/*
 * Drives single effects without a stack to check the run over the requested images, its progress
 * and cancelling, and how half and full luma processors prepare their planes. The fixture sets the
 * common data before an effect is made, and make() gives the source as both input and mix. The
 * last two tests skip the run and call procTPImage on images built by hand.
 */
#include "engine/TRoi.h"
#include "engine/TfxStack.h"
#include "fakes.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <memory>

#include <vector>

namespace {

class Processors : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillSource(cd, 64, 48);
        cd.m_im_p->updateCIms(TIm::PREVIEWROI, TRoi(32, 24, 0, 0, 2));
        cd.m_im_p->updateCIms(TIm::THUMBNAIL, TRoi(16, 12, 0, 0, 4));
        // A static member shared by the effects, so every test has to point it at its own cd; the
        // one from the test before no longer exists.
        TFx::m_commonData_p = &cd;
    }

    // An effect wired straight to the source set, its progress recorded.
    template <typename Fx, typename... Args>
    std::unique_ptr<Fx> make(Args... args)
    {
        auto fx = std::make_unique<Fx>("fx", nullptr, args...);
        fx->setInImage(cd.m_im_p);
        fx->setMixImage(cd.m_im_p);
        QObject::connect(fx.get(), &TFx::progress, [this](int v) { prog.push_back(v); });
        return fx;
    }

    TraceCapture trace;
    TFxCommonData cd;
    std::vector<int> prog;
};

} // namespace

TEST_F(Processors, OneImageCoversNineTenthsThenTheRunEnds)
{
    auto fx = make<FakeGain>(1.5f);
    EXPECT_EQ(fx->property("canDoHalfProc"), QVariant(true));
    ASSERT_TRUE(fx->procOutput({TIm::PREVIEWROI}));
    // The check on the next-to-last value below needs at least two entries, so a shorter record
    // has to stop the test here.
    ASSERT_GE(prog.size(), 3u);
    EXPECT_EQ(prog.front(), 0);
    EXPECT_EQ(prog.end()[-2], 900);
    EXPECT_EQ(prog.back(), 1000);
    EXPECT_TRUE(trace.has("successfully updated and output parameters after processing: -  2 0 0"));
}

TEST_F(Processors, AFailedImageEndsTheRunAtOnce)
{
    auto fx = make<FakeGain>(1.5f);
    FakeGain* raw = fx.get();
    // Cancels from inside the computation of the first image. The second one must then not be
    // started, hence a total of 0 and no output signal.
    fx->onReport = [raw](int) { raw->cancelProc(); };
    int outputs = 0;
    QObject::connect(fx.get(), &TFx::outputChanged, [&outputs](int) { ++outputs; });
    EXPECT_FALSE(fx->procOutput({TIm::PREVIEWROI, TIm::THUMBNAIL}));
    EXPECT_EQ(fx->total(), 0);
    EXPECT_EQ(prog.back(), 1000);
    EXPECT_EQ(outputs, 0);

    // Not busy afterwards, and both are computed on the next run.
    fx->onReport = nullptr;
    EXPECT_TRUE(fx->procOutput({TIm::PREVIEWROI, TIm::THUMBNAIL}));
    EXPECT_EQ(fx->total(), 2);
    EXPECT_EQ(outputs, 2);
}

TEST_F(Processors, HalfProcessorMakesTheHalfLumaRoundedUp)
{
    auto fx = make<FakeHalfLift>(10.0);
    // Odd on purpose: 5 x 3 halves to 3 x 2 when rounded up.
    TPImage in(5, 3);
    in.m_Y.setTo(1000);
    TPImage out(0, 0);
    out.m_depends.addDepedentUid(in.m_uid);
    ASSERT_TRUE(fx->procTPImage(TIm::LOUPEROI, in, out));
    EXPECT_EQ(fx->seenHalfSize, cv::Size(3, 2));
    EXPECT_EQ(out.m_Y.data, in.m_Y.data);
    EXPECT_EQ(out.m_alpha.data, in.m_alpha.data);
    // The last pixel of the half plane, which exists only through the rounding up: 1000 plus the
    // lift of 10.
    EXPECT_EQ(out.m_halfY.at<ushort>(1, 2), 1010);
    EXPECT_TRUE(in.m_halfY.empty());
}

TEST_F(Processors, FullProcessorRebuildsFullLumaFromHalfLuma)
{
    auto fx = make<FakeGain>(1.0f);
    TPImage in(8, 6);
    in.m_Y.setTo(2000);
    in.m_halfY = cv::Mat(3, 4, CV_16UC1, cv::Scalar(3000));
    in.m_scaleFactor = 0.5f;
    const cv::Mat yBefore = in.m_Y.clone();
    TPImage out(0, 0);
    // A leftover half luma in the output, which the full processor has to remove.
    out.m_halfY = cv::Mat(3, 4, CV_16UC1, cv::Scalar(1));
    out.m_depends.addDepedentUid(in.m_uid);
    ASSERT_TRUE(fx->procTPImage(TIm::LOUPEROI, in, out));
    EXPECT_FLOAT_EQ(out.m_scaleFactor, 1.0f);
    EXPECT_TRUE(out.m_halfY.empty());
    // Gain 1 writes what the effect saw: the rebuilt luma, not the old one.
    cv::Mat rebuilt(6, 8, CV_16UC1);
    TPImage::reconstructFull(in.m_Y, in.m_halfY, rebuilt, 0.5f, 0.01f);
    EXPECT_EQ(cv::norm(out.m_Y, rebuilt, cv::NORM_INF), 0);
    // The rebuilt luma needs a buffer of its own; the input keeps both its planes as they were.
    EXPECT_EQ(cv::norm(in.m_Y, yBefore, cv::NORM_INF), 0);
    EXPECT_FALSE(in.m_halfY.empty());
}
