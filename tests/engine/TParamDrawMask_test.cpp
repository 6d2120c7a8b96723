#include "engine/TParamDrawMask.h"
#include "engine/TRoi.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"
#include "pixora/masks/TDrawMask.h"

#include <gtest/gtest.h>

TEST(TParamDrawMask, BrushStep)
{
    TParamDrawMask p(nullptr, "Mask", "Mask", "brush", "", nullptr);
    struct Case {
        unsigned size, sizeIn;
        int step;
    };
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
