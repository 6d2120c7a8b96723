/*
 * Drives the mask painting engine the way an editor would and checks the 8-bit mask it produces.
 * setInImage sizes the engine to half the picture, the cmd calls put work in a queue, and proc
 * carries it out. getMaskRoi then hands the mask over, while snapshot, undo and redo move through
 * a ring of saved masks. Coordinates and radii are given in full picture pixels and halved onto
 * the mask. The later DrawMaskPlanes tests call the plane operations directly, without a picture
 * or a queue.
 */
#include "pixora/image/TPImage.h"
#include "pixora/masks/TDrawMask.h"
#include "pixora/masks/blend.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

// A W x H picture of one colour; its mask planes are ceil(W/2) x ceil(H/2).
struct Picture {
    TPImage image;

    // The chroma defaults of 32768 are the middle of the 16-bit range, which gives a neutral grey.
    // Tests pass the address of image to an engine, so the Picture is declared before it.
    Picture(int w, int h, int y = 30000, int dr = 32768, int db = 32768) : image(w, h)
    {
        image.m_Y.setTo(y);
        image.m_Dr.setTo(dr);
        image.m_Db.setTo(db);
    }
};

cv::Mat wholeMask(TDrawMask& m)
{
    // An empty rectangle asks for the whole mask. Fetching it also clears m_bChanged, so a test of
    // that flag has to come before this call.
    return m.getMaskRoi(cv::Rect(), 0);
}

std::string procFailure(TDrawMask& m)
{
    try {
        m.proc();
    } catch (const char* e) {
        return e;
    }
    return "";
}

int countEqual(const cv::Mat& m, int v)
{
    return cv::countNonZero(m == v);
}

// Pixels of a w x h plane within distance r of c.
int discArea(cv::Size size, cv::Point c, int r)
{
    int n = 0;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            n += (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= r * r;
    return n;
}

// An engine bound to pic whose mask starts at 0 and whose strokes paint 255.
void startBlack(TDrawMask& m, Picture& pic)
{
    m.setInImage(&pic.image, false);
    // The blend value must be set before the fill runs, because the fill writes 255 minus it: 255
    // - 255 = 0. The argument of cmdSetValue plays no part.
    m.setMaskBlendValue(255);
    m.cmdSetValue(0);
    m.proc();
}

// An engine bound to pic whose mask was inverted to 0 and pushed on the ring
// after the 255 of the first sizing.
void invertAndSnapshot(TDrawMask& m, Picture& pic)
{
    m.setInImage(&pic.image, false);
    // A freshly sized mask is 255, so one inversion gives 0. After the snapshot the ring holds two
    // states, 255 and then 0.
    m.cmdInvert();
    m.proc();
    m.snapshot();
}

} // namespace

TEST(DrawMask, FreshEngineAndFirstPass)
{
    Picture pic(40, 30);
    TDrawMask m;
    EXPECT_FALSE(m.bNeedUpdate());
    EXPECT_TRUE(wholeMask(m).empty()); // unsized
    m.cmdDrawEnd();
    EXPECT_TRUE(m.bNeedUpdate());
    // Without a picture proc reports success but leaves the command queued, to be run once the
    // engine has a size.
    EXPECT_TRUE(m.proc()); // unsized: waits instead of failing
    EXPECT_TRUE(m.bNeedUpdate());

    m.setInImage(&pic.image, false);
    EXPECT_EQ(m.m_imgWidth, 40);
    EXPECT_EQ(m.m_imgHeight, 30);
    EXPECT_TRUE(m.proc());
    EXPECT_FALSE(m.bNeedUpdate());
    EXPECT_TRUE(m.m_bChanged);
    const cv::Mat mask = wholeMask(m);
    EXPECT_EQ(mask.size(), cv::Size(20, 15));
    EXPECT_EQ(countEqual(mask, 255), 300);
    // Cleared by the wholeMask call above, not by proc.
    EXPECT_FALSE(m.m_bChanged);
    EXPECT_TRUE(m.proc()); // nothing queued
    EXPECT_FALSE(m.m_bChanged);
}

TEST(DrawMask, TinyPicturesLeaveTheEngineUnsized)
{
    Picture pic(2, 2);
    TDrawMask m;
    // The half planes would be 1 x 1, which the engine does not accept: it keeps width 0 and an
    // empty mask.
    m.setInImage(&pic.image, false);
    EXPECT_EQ(m.m_imgWidth, 0);
    EXPECT_TRUE(wholeMask(m).empty());
}

TEST(DrawMask, FillUsesTheBlendValueAndInvertFlips)
{
    Picture pic(20, 10);
    for (int blend : {255, 0, 55}) {
        TDrawMask m;
        m.setInImage(&pic.image, false);
        m.setMaskBlendValue(static_cast<unsigned char>(blend));
        m.cmdSetValue(123); // the value given is not used
        m.proc();
        // The mask is 10 x 5, hence 50 pixels. With a blend value of 55 the fill writes 200, and
        // the inversion below brings back 55.
        EXPECT_EQ(countEqual(wholeMask(m), 255 - blend), 50) << blend;
        m.cmdInvert();
        m.proc();
        EXPECT_EQ(countEqual(wholeMask(m), blend), 50) << blend;
    }
}

TEST(DrawMask, HardDabIsHalvedOntoTheMask)
{
    Picture pic(40, 30);
    TDrawMask m;
    startBlack(m, pic);
    m.cmdDrawStart();
    // The two halvings differ: coordinates round with ties to even, 1.5 and 2.5 both giving 2,
    // while the radius 3.5 is cut to 3.
    m.cmdDrawADot({3, 5}, 255, 7); // lands on (2, 2) with radius 3
    m.proc();
    const cv::Mat mask = wholeMask(m);
    EXPECT_EQ(mask.at<uchar>(2, 2), 255);
    EXPECT_EQ(mask.at<uchar>(2, 5), 255);
    EXPECT_EQ(mask.at<uchar>(2, 6), 0);
    // The disc is clipped by the mask's left and top edges: 27 of its 29 pixels remain, and
    // discArea counts with the same clipping.
    EXPECT_EQ(countEqual(mask, 255), discArea(mask.size(), {2, 2}, 3));
}

TEST(DrawMask, SoftDabFollowsTheFalloffTable)
{
    Picture pic(40, 30);
    TDrawMask m;
    startBlack(m, pic);
    m.cmdDrawStart();
    m.cmdDrawADot({20, 14}, 255, 8, 0, 1.0f, false, false); // R 4, Ri 0 at (10, 7)
    m.proc();
    const cv::Mat mask = wholeMask(m);
    // The weight falls from full at the centre to 0 at the outer radius: distance 2 of 4 still
    // gives 139, distance 4 gives nothing.
    EXPECT_EQ(mask.at<uchar>(7, 10), 255);
    EXPECT_EQ(mask.at<uchar>(7, 12), 139);
    EXPECT_EQ(mask.at<uchar>(7, 14), 0);
}

TEST(DrawMask, ColourDabReadsItsReferenceInsideThePlanes)
{
    // Width and height multiples of 4: the last full-resolution pixel halves
    // to one past the half plane.
    Picture pic(8, 8);
    TDrawMask m;
    startBlack(m, pic);
    // 7 / 2 = 3.5 rounds to 4 while the half planes end at index 3, so the reference colour has to
    // be read from inside the plane, not at the halved point.
    m.cmdSetColorPicker({7, 7});
    m.cmdDrawStart();
    m.cmdDrawADot({7, 7}, 255, 4, 0, 1.0f, true, true);
    EXPECT_TRUE(m.proc());
    EXPECT_EQ(wholeMask(m).at<uchar>(3, 3), 138); // weight 0.54 at distance 1.4, same colour: truncated
    m.cmdDrawADot({7, 7}, 255, 4, 0, 1.0f, true, false);
    EXPECT_TRUE(m.proc());
    // A second dab on the same spot builds on the first, so the value rises above 138.
    EXPECT_GT(wholeMask(m).at<uchar>(3, 3), 138);
}

TEST(DrawMask, FailingCommandIsReportedOnceAndPassedOver)
{
    Picture pic(40, 30);
    TDrawMask m;
    startBlack(m, pic);
    m.cmdDrawStart();
    m.cmdDrawADot({10, 10}, 255, 20, 24, 1.0f, false, false); // inner 12 > outer 10
    m.cmdDrawADot({30, 20}, 255, 2);
    // proc works through the rest of the queue before it throws, so the queue is already empty
    // when the message arrives, and the next call has nothing to report.
    EXPECT_EQ(procFailure(m), "ERROR -- TDrawMask::updateLUT - Inner circle is larger than outter circle.");
    EXPECT_FALSE(m.bNeedUpdate());
    EXPECT_EQ(procFailure(m), "");
    const cv::Mat mask = wholeMask(m);
    // The second dab is halved to (15, 10) with radius 1; the failed one was centred on (5, 5).
    EXPECT_EQ(mask.at<uchar>(10, 15), 255); // the dab after the failure was painted
    EXPECT_EQ(mask.at<uchar>(5, 5), 0);     // the failed one was not
}

TEST(DrawMask, GradientCommandDefaultsAndCoincidingPoints)
{
    Picture pic(40, 40);
    TDrawMask m;
    startBlack(m, pic);
    // The defaults lie at a quarter and three quarters of the 20 x 20 mask. The value falls from
    // 255 at the first point to 0 at the second and stays at those levels beyond them.
    m.cmdDrawGradientMask({-4, 0}, {-4, 0}, 0); // both halve outside: (5, 5) to (15, 15)
    m.proc();
    cv::Mat mask = wholeMask(m);
    EXPECT_EQ(mask.at<uchar>(0, 0), 255);
    EXPECT_EQ(mask.at<uchar>(10, 10), 127); // t just above 0.5 on the diagonal
    EXPECT_EQ(mask.at<uchar>(19, 19), 0);

    m.cmdDrawStart();
    // 9 / 2 = 4.5 rounds to the even 4, so both points meet and the gradient has no direction. The
    // mask must then stay as it was.
    m.cmdDrawGradientMask({8, 8}, {9, 9}, 1); // both halve to (4, 4): nothing drawn
    m.proc();
    EXPECT_EQ(cv::norm(wholeMask(m), mask, cv::NORM_INF), 0);
}

TEST(DrawMask, ColourRangeResultIsShownUntilAppliedOrDropped)
{
    Picture pic(64, 40);
    TDrawMask m;
    startBlack(m, pic);
    // The mask is 32 x 20, so the replacement point is (16, 10), the pixel examined below.
    m.cmdDrawSuperMask({-5, 500}, 0.5f, 0, 0, 0.5f, false); // outside: plane centre
    m.proc();
    const cv::Mat result = wholeMask(m);
    EXPECT_GT(result.at<uchar>(10, 16), 200);
    m.applyButtonClicked(false);
    m.proc();
    // Dropping the result brings back the black mask that was there before the command.
    EXPECT_EQ(countEqual(wholeMask(m), 0), 32 * 20);

    // (32, 20) halves to the same centre (16, 10), so this run must reproduce the earlier result
    // and can be compared with it.
    m.cmdDrawSuperMask({32, 20}, 0.5f, 0, 0, 0.5f, false);
    m.proc();
    // OK then Cancel before the next pass: the OK still counts.
    m.applyButtonClicked(true);
    m.applyButtonClicked(false);
    m.proc();
    EXPECT_EQ(cv::norm(wholeMask(m), result, cv::NORM_INF), 0);
}

TEST(DrawMask, PostFilterRadiusFollowsTheShorterSide)
{
    Picture pic(36, 60); // half 18 x 30: the shorter side is 18
    // Factor 1 on a side of 18 gives radius 2. The radius is held between 1 and 500, as factors 0
    // and 1e6 show.
    const struct { float factor; int radius; } cases[] = {{1.0f, 2}, {0.0f, 1}, {1e6f, 500}};
    for (const auto& c : cases) {
        TDrawMask m;
        startBlack(m, pic);
        m.cmdDrawStart();
        m.cmdDrawADot({18, 30}, 255, 6);
        m.proc();
        cv::Mat before = wholeMask(m), want;
        // The expected mask is three box passes over the mask as it was before the filter; the
        // hard dab supplies the edges to be softened.
        m.boxFilterSmooth(want, before, c.radius, 3);
        m.cmdPostFilter(c.factor, 0.0f, 0.0f, 0.0f);
        m.proc();
        EXPECT_EQ(cv::norm(wholeMask(m), want, cv::NORM_INF), 0) << c.factor;
    }
}

TEST(DrawMask, UndoRingKeepsEightStates)
{
    Picture pic(20, 10);
    TDrawMask m;
    m.setInImage(&pic.image, false);
    EXPECT_EQ(m.histStatus(), 0);
    for (int i = 1; i <= 8; ++i) {
        m.cmdSetValue(0);
        // Set after the command was queued and still used, since the fill reads the blend value
        // when proc runs: 255 - (255 - i) = i.
        m.setMaskBlendValue(static_cast<unsigned char>(255 - i));
        m.proc();
        wholeMask(m);
        m.snapshot(); // the mask is i
    }
    EXPECT_EQ(m.histStatus(), 1);
    // The full mask of the first sizing plus eight pushes make nine states for eight slots, so the
    // 255 is lost and seven undos lead from 8 back to 1.
    for (int i = 7; i >= 1; --i) {
        m.undo();
        EXPECT_TRUE(m.m_bChanged);
        EXPECT_EQ(countEqual(wholeMask(m), i), 50) << i;
    }
    m.undo(); // the first state was overwritten by the eighth push
    EXPECT_FALSE(m.m_bChanged);
    // Status 2 means that only redo is possible; right after a push it is 1, and with a single
    // state it is 0.
    EXPECT_EQ(m.histStatus(), 2);
    m.redo();
    EXPECT_EQ(countEqual(wholeMask(m), 2), 50);
}

TEST(DrawMask, RefusedUndoKeepsAPendingChange)
{
    Picture pic(20, 10);
    TDrawMask m;
    m.setInImage(&pic.image, false);
    m.cmdInvert();
    m.proc();
    ASSERT_TRUE(m.m_bChanged);
    // The ring holds one state, so both calls are refused. They must leave the flag alone, or the
    // inversion would not be noticed as a change.
    m.undo();
    m.redo();
    EXPECT_TRUE(m.m_bChanged);
}

TEST(DrawMask, UndoRedoAndPushAfterUndo)
{
    Picture pic(20, 10);
    TDrawMask m;
    invertAndSnapshot(m, pic);
    EXPECT_EQ(m.histStatus(), 1);
    m.undo();
    EXPECT_EQ(countEqual(wholeMask(m), 255), 50); // slot 0: the mask of the first sizing
    EXPECT_EQ(m.histStatus(), 2);
    m.redo();
    EXPECT_EQ(countEqual(wholeMask(m), 0), 50);
    m.undo();
    // Pushing after an undo makes this mask the newest state, so the one that could have been
    // redone is dropped.
    m.snapshot();
    EXPECT_EQ(m.histStatus(), 1); // the redo chain is gone
    m.clearRedos();
    EXPECT_EQ(m.histStatus(), 1);
}

TEST(DrawMask, ResetEmptiesTheQueueAndRestartsTheRing)
{
    Picture pic(20, 10);
    TDrawMask m;
    invertAndSnapshot(m, pic);
    // Left in the queue on purpose, so that reset has a command to discard.
    m.cmdInvert();
    m.reset();
    EXPECT_FALSE(m.bNeedUpdate());
    EXPECT_EQ(m.histStatus(), 0);
    // Before the reset the mask was 0. Had it been kept, this inversion would give 255 instead of
    // the 0 expected below.
    m.cmdInvert(); // starts afresh from 255, then inverts
    m.proc();
    EXPECT_EQ(countEqual(wholeMask(m), 0), 50);
    m.snapshot();
    m.undo();
    EXPECT_EQ(countEqual(wholeMask(m), 255), 50); // slot 0 holds the full mask
}

TEST(DrawMask, PictureOfAnotherSizeRestartsEveryPlane)
{
    Picture small(20, 10), big(64, 48, 30000, 20000, 40000);
    TDrawMask m;
    startBlack(m, small);
    m.cmdDrawStart();
    m.setInImage(&big.image, false);
    EXPECT_EQ(m.m_imgWidth, 64);
    EXPECT_FALSE(m.bNeedUpdate()); // the old queue is gone
    // The blend value of 255 survives the change of picture, so the fill still writes 0.
    m.cmdSetValue(0);
    m.cmdDrawStart();
    // (60, 44) halves to (30, 22), far outside the 10 x 5 planes of the first picture, so a plane
    // left at its old size would show here.
    m.cmdDrawADot({60, 44}, 255, 10, 0, 1.0f, true, false); // colour dab near the far corner
    m.proc();
    const cv::Mat mask = wholeMask(m);
    EXPECT_EQ(mask.size(), cv::Size(32, 24));
    EXPECT_EQ(mask.at<uchar>(22, 30), 255);
    EXPECT_EQ(mask.at<uchar>(0, 0), 0);
    m.snapshot();
    m.undo();
    EXPECT_EQ(countEqual(wholeMask(m), 255), 32 * 24);

    Picture twin(64, 48), odd(63, 47);
    m.cmdInvert();
    m.setInImage(&twin.image, false); // same size: only the picture is replaced
    EXPECT_TRUE(m.bNeedUpdate());
    // 63 x 47 also halves to 32 x 24, so the decision to restart must compare the full picture
    // sizes and not the mask sizes.
    m.setInImage(&odd.image, false); // another W x H restarts, even with equal half planes
    EXPECT_FALSE(m.bNeedUpdate());
    EXPECT_EQ(m.m_imgWidth, 63);
}

TEST(DrawMask, CopyOnlyFromAMaskOfTheSameSize)
{
    Picture a(20, 10), b(30, 10);
    TDrawMask src, same, other;
    src.setInImage(&a.image, false);
    src.cmdInvert();
    src.proc();
    same.setInImage(&a.image, false);
    other.setInImage(&b.image, false);
    // A null source is ignored and the mask stays at 255.
    same.copyMaskFrom(nullptr);
    EXPECT_EQ(countEqual(wholeMask(same), 255), 50);
    same.copyMaskFrom(&src);
    EXPECT_TRUE(same.m_bChanged);
    EXPECT_EQ(countEqual(wholeMask(same), 0), 50);
    // The queued form follows the same rule: a 10 x 5 source does not fit a 15 x 5 mask, which
    // keeps its 255.
    other.cmdCopyMaskFrom(&src);
    other.proc();
    EXPECT_EQ(countEqual(wholeMask(other), 255), 75);
}

TEST(DrawMask, PartialRenderingMatchesAWholeRender)
{
    Picture pic(200, 160);
    // Both engines get the same commands. live is read after each dab and so renders piece by
    // piece, while whole is rendered at the end; the two masks must match exactly.
    TDrawMask live, whole;
    startBlack(live, pic);
    startBlack(whole, pic);
    for (TDrawMask* m : {&live, &whole}) {
        m->cmdDrawStart();
        m->proc();
    }
    cv::RNG rng(7);
    for (int i = 0; i < 40; ++i) {
        // Centres may lie up to 20 pixels outside the picture, which exercises the clipping of the
        // touched area.
        const cv::Point p(rng.uniform(-20, 220), rng.uniform(-20, 180));
        // ri is drawn from 0 to r inclusive, because an inner radius above the outer one would
        // make proc throw.
        const int r = rng.uniform(0, 40), ri = rng.uniform(0, r + 1);
        const auto v = static_cast<unsigned char>(rng.uniform(0, 256));
        for (TDrawMask* m : {&live, &whole}) {
            m->cmdDrawADot(p, v, r, ri, 1.0f, false, false);
            m->proc();
        }
        live.getMaskRoi(cv::Rect(), 0); // renders only what the dab touched
        if (i == 20) {
            live.snapshot();
            whole.snapshot();
            live.undo(); // the pending stroke replaces the restored mask
            whole.undo();
        }
    }
    whole.setMaskBlendValue(0); // forces a whole render of the stroke
    // Returning to 255 restores the value live has used throughout, so the comparison is between
    // equal settings.
    whole.setMaskBlendValue(255);
    EXPECT_EQ(cv::norm(wholeMask(live), wholeMask(whole), cv::NORM_INF), 0);
}

TEST(DrawMask, StrokeBlendsTheEffectInWhereTheDabsFellAndUndoRestores)
{
    Picture pic(64, 48);
    TDrawMask m;
    startBlack(m, pic); // effect hidden everywhere
    // Saves the black mask, so that the undo at the end returns to it and not to the 255 of the
    // first sizing.
    m.snapshot();
    m.cmdDrawStart();
    m.cmdDrawADot({20, 20}, 255, 6);
    m.cmdDrawADot({40, 30}, 255, 6);
    m.cmdDrawEnd();
    m.proc();
    EXPECT_TRUE(m.m_bChanged);
    m.snapshot();

    const cv::Mat before(24, 32, CV_16UC1, cv::Scalar(1000)), effect(24, 32, CV_16UC1, cv::Scalar(50000));
    cv::Mat out;
    // The rectangle is in full picture pixels; the cut comes back at half size, matching the 32 x
    // 24 planes it is blended with.
    const cv::Mat cut = m.getMaskRoi(cv::Rect(0, 0, 64, 48), 1);
    ASSERT_EQ(cut.size(), cv::Size(32, 24));
    blendAlpha(before, effect, cut, out, 1.0f, 0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            // The dabs land on (10, 10) and (20, 15) with radius 3, so a pixel belongs to one when
            // its squared distance is at most 9.
            const bool dab = (x - 10) * (x - 10) + (y - 10) * (y - 10) <= 9 ||
                             (x - 20) * (x - 20) + (y - 15) * (y - 15) <= 9;
            ASSERT_EQ(out.at<ushort>(y, x), dab ? 50000 : 1000) << x << "," << y;
        }

    m.undo();
    blendAlpha(before, effect, m.getMaskRoi(cv::Rect(0, 0, 64, 48), 1), out, 1.0f, 0);
    EXPECT_EQ(cv::countNonZero(out != 1000), 0);
}

TEST(DrawMaskPlanes, BoxFeatherWithReplicatedBorders)
{
    TDrawMask m;
    cv::Mat in(13, 17, CV_32FC1), out, want;
    cv::randu(in, 0.0f, 1.0f);
    // A radius or pass count of 0 is refused before out is allocated.
    EXPECT_FALSE(m.boxFilterSmooth(out, in, 0, 3));
    EXPECT_FALSE(m.boxFilterSmooth(out, in, 2, 0));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(m.boxFilterSmooth(out, in, 2, 1));
    // Radius 2 means a 5 x 5 box. The comparison allows 1e-5 because the order in which floats are
    // added may differ.
    cv::blur(in, want, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    EXPECT_LT(cv::norm(out, want, cv::NORM_INF), 1e-5);
    ASSERT_TRUE(m.boxFilterSmooth(out, in, 2, 3));
    cv::blur(want, want, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::blur(want, want, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    EXPECT_LT(cv::norm(out, want, cv::NORM_INF), 1e-5);

    cv::Mat rgb(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)), rgbOut;
    EXPECT_TRUE(m.boxFilterSmooth(rgbOut, rgb, 1, 1)); // created, not written
    EXPECT_EQ(rgbOut.type(), CV_8UC3);
}

TEST(DrawMaskPlanes, ContrastAndOffsetShortcuts)
{
    TDrawMask m;
    cv::Mat a = (cv::Mat_<uchar>(1, 4) << 25, 115, 205, 206), none;
    // With an empty third matrix the result is written back into a. 25 is pushed down to 0, 205
    // reaches 253 and 206 is already full.
    EXPECT_TRUE(m.contrastMask(0.5f, a, none));
    EXPECT_EQ(a.at<uchar>(0, 0), 0);
    EXPECT_EQ(a.at<uchar>(0, 2), 253);
    EXPECT_EQ(a.at<uchar>(0, 3), 255);

    cv::Mat b = (cv::Mat_<uchar>(1, 2) << 32, 200), out(1, 2, CV_8UC1);
    m.setMaskContrast(0.0f);
    EXPECT_TRUE(m.offsetMask(0.2f, out, b)); // levels 0..235: x 34/32
    EXPECT_EQ(out.at<uchar>(0, 0), 34);
    EXPECT_EQ(out.at<uchar>(0, 1), 212); // 212.5 -> even
    cv::Mat tiny(1, 1, CV_8UC1);
    // The output and input sizes differ, which is refused with a thrown string.
    EXPECT_THROW(m.scaleAlpha(out, tiny), const char*);
}

TEST(DrawMaskPlanes, FillInvertAndTheirFailures)
{
    TDrawMask m;
    cv::Mat p(3, 5, CV_8UC1, cv::Scalar(0)), none;
    EXPECT_TRUE(m.resetMask(p, 77));
    EXPECT_TRUE(m.invertMask(p));
    // Inversion is 255 - v, so the fill of 77 becomes 178 in all 15 pixels.
    EXPECT_EQ(countEqual(p, 178), 15);
    const auto thrown = [](auto f) {
        try {
            f();
        } catch (const char* e) {
            return std::string(e);
        }
        return std::string();
    };
    EXPECT_EQ(thrown([&] { m.resetMask(none, 1); }), "Error - TFDrawMask::resetMask - ippStsError");
    EXPECT_EQ(thrown([&] { m.invertMask(none); }), "Error - TFDrawMask::invertMask - ippStsError");
    cv::Point s(1, 1), e(4, 4);
    // An empty plane yields resetMask's message here too, not one of the gradient's own.
    EXPECT_EQ(thrown([&] { m.drawGradientMask(none, 9, s, e); }), "Error - TFDrawMask::resetMask - ippStsError");
}

TEST(DrawMaskPlanes, PointsQueueAndOutline)
{
    TDrawMask m;
    cv::Mat plane(20, 30, CV_8UC1, cv::Scalar(0));
    // The plane has 30 columns, so x = 30 is the first position outside it, while (0, 0) is inside
    // and is kept.
    cv::Point out, fallback(7, 8), edge(30, 0), corner(0, 0);
    m.setPointInsideMat(out, edge, plane, fallback);
    EXPECT_EQ(out, fallback);
    m.setPointInsideMat(out, corner, plane, fallback);
    EXPECT_EQ(out, corner);

    m.cmdInvert();
    m.emptyCmdStack();
    EXPECT_FALSE(m.bNeedUpdate());
    // Emptying a queue that is already empty must do no harm.
    m.emptyCmdStack();

    cv::Mat canvas(140, 140, CV_8UC1, cv::Scalar(0));
    m.drawSuperShapeLUT(canvas, 200, 70, 70, 50, 50, 2.0f, 2.0f, 2.0f); // a circle of radius 50
    // Called after the drawing, so the shape above must come out without the caller preparing the
    // tables.
    m.comSinCosLUT();
    EXPECT_EQ(canvas.at<uchar>(120, 70), 200);
    EXPECT_EQ(canvas.at<uchar>(70, 20), 200);
    EXPECT_EQ(canvas.at<uchar>(20, 70), 200);
    // Only the outline is drawn: the centre and a point 55 to the right, beyond the radius, stay
    // 0.
    EXPECT_EQ(canvas.at<uchar>(70, 70), 0);
    EXPECT_EQ(canvas.at<uchar>(70, 125), 0);
}

TEST(DrawMaskPlanes, BilateralSmoothingInPlace)
{
    TDrawMask m;
    cv::Mat in(32, 32, CV_8UC1, cv::Scalar(100)), guide;
    in(cv::Rect(0, 0, 16, 32)).setTo(200);
    cv::Mat before = in.clone();
    // guide is empty and the result replaces in. The step between 200 and 100 lies at column 16,
    // and the two sides must not bleed into each other.
    EXPECT_TRUE(m.bilateralSmooth(guide, in, 4, 16));
    EXPECT_EQ(in.size(), before.size());
    EXPECT_NEAR(in.at<uchar>(16, 2), 200, 2); // the edge survives
    EXPECT_NEAR(in.at<uchar>(16, 29), 100, 2);
}
