/*
 * Drives the mask parameter against a real mask engine: strokes, inversions and copies enter
 * through the parameter, the engine's proc() carries out what is queued, and getMask() returns the
 * picture to compare. An engine has no mask until setInImage() binds a picture or copyMaskFrom()
 * brings a mask in. A fresh mask reads 255 and painted or inverted spots read 0, so single pixels
 * tell the states apart.
 */
#include "engine/TParamDrawMask.h"
#include "engine/TRoi.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"
#include "pixora/masks/TDrawMask.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(TParamDrawMask, BrushStep)
{
    TParamDrawMask p(nullptr, "Mask", "Mask", "brush", "", nullptr);
    struct Case {
        unsigned size, sizeIn;
        int step;
    };
    // The step does not drop to 0: 0/0, 1/0 and 3/3 all give 1. sizeIn may exceed size, as in
    // 10/20, which gives 8.
    const Case cases[] = {{40, 10, 10}, {10, 20, 8}, {0, 0, 1}, {1, 0, 1}, {100, 0, 20}, {3, 3, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(p.brushStep(c.size, c.sizeIn), c.step) << c.size << " " << c.sizeIn;
}

TEST(TParamDrawMask, WithoutAnEngineEverythingIsANoOp)
{
    TParamDrawMask p(nullptr, "Mask", "Mask", "brush", "", nullptr);
    p.drawStart();
    p.drawADot(QPoint(3, 4), 255, 5);
    p.drawEnd();
    p.invert();
    p.undo();
    p.reset();
    // With no engine the result is a null image, so callers must test for that before they read
    // pixels.
    EXPECT_TRUE(p.getMask(TRoi(10, 10, 0, 0, 1), 1.0f).isNull());
    EXPECT_TRUE(p.bDefault());
    EXPECT_EQ(p.numPresets(), 0);
    // Shorter forms with the defaults are on offer to the panels.
    EXPECT_TRUE(QMetaObject::invokeMethod(&p, "applyButtonClicked"));
    EXPECT_TRUE(QMetaObject::invokeMethod(&p, "setMaskBlendMode"));
}

TEST(TParamDrawMask, MaskPreviewIsFittedAndScaledByTheOpacity)
{
    TDrawMask engine;
    TPImage picture(64, 48);
    engine.setInImage(&picture, false);
    TParamDrawMask p(nullptr, "Mask", "Mask", "brush", "", &engine);

    // The oversized region starting at -8 is cut down to the whole mask. Opacity 0.5 scales the
    // fresh value 255 to 127.5, which comes out as 128.
    const QImage full = p.getMask(TRoi(500, 500, -8, 0, 1), 0.5f);
    ASSERT_FALSE(full.isNull());
    EXPECT_EQ(full.format(), QImage::Format_Indexed8);
    EXPECT_EQ(full.width(), 32);
    EXPECT_EQ(full.height(), 24);
    EXPECT_EQ(full.pixelIndex(5, 5), 128);

    // An inversion queued through the parameter shows after the next pass.
    p.invert();
    engine.proc();
    EXPECT_EQ(p.getMask(TRoi(8, 8, 0, 0, 2), 1.0f).pixelIndex(1, 1), 0);
}

namespace {

QImage wholeMask(TParamDrawMask& p)
{
    return p.getMask(TRoi(64, 48, 0, 0, 1), 1.0f);
}

} // namespace

// The copy shows what the source shows, pending stroke included, without
// touching the source's state; later strokes paint over the copy. A dab
// paints the full mask (255) down to the blend value (0); mask pictures are
// at half the picture's resolution.
TEST(TParamDrawMask, CopyTakesTheShownMaskAndLaterStrokesPaintOverIt)
{
    TPImage picture(64, 48);
    TDrawMask srcEngine, dstEngine;
    srcEngine.setInImage(&picture, false);
    TParamDrawMask src(nullptr, "Mask", "Mask", "brush", "", &srcEngine);
    // This engine gets no picture before the copy, so copyMaskFrom() has to set up the mask by
    // itself.
    TParamDrawMask dst(nullptr, "Mask", "Mask", "brush", "", &dstEngine);
    src.drawStart();
    // No drawEnd() follows, so the stroke is still open when the copy is taken. The centre (20,
    // 20) falls on mask pixel (10, 10).
    src.drawADot(QPoint(20, 20), 255, 12);
    srcEngine.proc();
    ASSERT_TRUE(srcEngine.m_bChanged);

    ASSERT_TRUE(dst.copyMaskFrom(src));
    EXPECT_TRUE(srcEngine.m_bChanged) << "the source's change is still to be reported";
    EXPECT_TRUE(dstEngine.m_bChanged);
    const QImage got = wholeMask(dst);
    const QImage want = wholeMask(src);
    ASSERT_EQ(got.size(), QSize(32, 24));
    ASSERT_EQ(want.size(), got.size());
    EXPECT_EQ(got.pixelIndex(10, 10), 0) << "the pending stroke is part of the copy";
    // Mask pixel (28, 4) stands for (56, 8) in the picture, away from both dabs, so it keeps 255
    // throughout.
    EXPECT_EQ(got.pixelIndex(28, 4), 255);
    // Rows are compared one by one because QImage may pad its scan lines, and padding bytes need
    // not match.
    for (int y = 0; y < want.height(); ++y)
        ASSERT_EQ(0, std::memcmp(got.constScanLine(y), want.constScanLine(y), static_cast<size_t>(want.width()))) << y;

    // A binding pass as the effect makes it keeps the copy.
    dstEngine.setInImage(&picture, false);
    dstEngine.proc();
    EXPECT_EQ(wholeMask(dst).pixelIndex(10, 10), 0);
    dst.drawStart();
    dst.drawADot(QPoint(50, 40), 255, 8);
    dst.drawEnd();
    dstEngine.proc();
    const QImage after = wholeMask(dst);
    EXPECT_EQ(after.pixelIndex(25, 20), 0);
    EXPECT_EQ(after.pixelIndex(10, 10), 0) << "the stroke painted over the copy, not over a fresh mask";
    EXPECT_EQ(after.pixelIndex(28, 4), 255);
}

TEST(TParamDrawMask, CopyIntoAMaskOfThePictureIsOneUndoStep)
{
    TPImage picture(64, 48);
    TDrawMask srcEngine, dstEngine;
    srcEngine.setInImage(&picture, false);
    dstEngine.setInImage(&picture, false);
    TParamDrawMask src(nullptr, "Mask", "Mask", "brush", "", &srcEngine);
    TParamDrawMask dst(nullptr, "Mask", "Mask", "brush", "", &dstEngine);
    // Inverting makes the source read 0 where the destination still has its fresh 255, so one
    // pixel shows whether the copy arrived.
    src.invert();
    srcEngine.proc();
    ASSERT_TRUE(dst.copyMaskFrom(src));
    EXPECT_EQ(wholeMask(dst).pixelIndex(5, 5), 0);
    // A single undo restores the 255 from before the copy, and redo brings the copied 0 back.
    dst.undo();
    EXPECT_EQ(wholeMask(dst).pixelIndex(5, 5), 255);
    dst.redo();
    EXPECT_EQ(wholeMask(dst).pixelIndex(5, 5), 0);
}

TEST(TParamDrawMask, CopyRefusedWithoutEngineOrSourceMask)
{
    TPImage picture(64, 48);
    TDrawMask unbound, bound;
    bound.setInImage(&picture, false);
    TParamDrawMask none(nullptr, "Mask", "Mask", "brush", "", nullptr);
    TParamDrawMask fromUnbound(nullptr, "Mask", "Mask", "brush", "", &unbound);
    TParamDrawMask dst(nullptr, "Mask", "Mask", "brush", "", &bound);
    // The inversion replaces the fresh 255 with 0, so a refused copy that still reset the mask
    // would show at the end.
    dst.invert();
    bound.proc();
    EXPECT_FALSE(dst.copyMaskFrom(none));
    EXPECT_FALSE(none.copyMaskFrom(dst));
    // This source has an engine, but no picture was bound to it, so there is no mask to take.
    EXPECT_FALSE(dst.copyMaskFrom(fromUnbound));
    EXPECT_EQ(wholeMask(dst).pixelIndex(5, 5), 0) << "a refused copy changes nothing";
}
