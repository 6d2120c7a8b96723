// The view widgets end to end over the real engine and HSL plug-in, wired
// as the main window wires them.
#include "app/view/canvas_bridge.h"
#include "app/view/canvas_support.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <cmath>

using namespace canvas;

namespace {

const int kPatch = 100; // a 600 x 400 chart

class Bridge : public ::testing::Test {
protected:
    // A failed assertion in SetUp() keeps the test body from running, so tests may use the bridge
    // without checking it again.
    void SetUp() override
    {
        ensureApp();
        m_bridge.reset(new ViewBridge(colourChart(kPatch), QSize(400, 500)));
        ASSERT_TRUE(m_bridge->ready());
    }
    KvImage* k(int i = 0) { return m_bridge->canvas(i); }

    // The colour a canvas shows at an image point (centre of a patch).
    static QColor shownAt(KvImage* c, QPoint image)
    {
        // Goes through the real painting, so the result includes scaling and overlays. The
        // position is multiplied by the pixel ratio because the shot is in device pixels.
        const QPixmap shot = c->grab();
        const QPoint d = c->transformFromImageToDeviceCoordinates(image) * shot.devicePixelRatio();
        return shot.toImage().pixelColor(d);
    }
    static QPoint patchCentre(int patch)
    {
        // For patch 8 this is 8 % 6 * 100 + 50 = 250 and 8 / 6 * 100 + 50 = 150.
        return QPoint(patch % kChartCols * kPatch + kPatch / 2, patch / kChartCols * kPatch + kPatch / 2);
    }
    static double hueDistance(QColor a, QColor b)
    {
        // Hue is an angle, so the shorter way round counts: 350 and 10 degrees differ by 20, not
        // 340. Qt gives greys a hue of -1, so this suits coloured patches only.
        const double d = std::fabs(a.hsvHueF() - b.hsvHueF()) * 360.0;
        return std::min(d, 360.0 - d);
    }
    // The picture's own display colour at an image point.
    QColor displayed(QPoint p) const { return m_bridge->m_display.pixelColor(p); }
    static int colourDistance(QColor a, QColor b)
    {
        // The largest difference of the three channels, which also works for greys.
        return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
    }

    // Regions start on even pixels.
    static QPoint evenCorner(const QRect& r) { return QPoint(r.x() / 2 * 2, r.y() / 2 * 2); }

    std::unique_ptr<ViewBridge> m_bridge;
};

TEST_F(Bridge, StartsAtTheFitZoomWithTheWholePicture)
{
    // The window is 400 x 500 and the width is the tighter side: 600 / 400 = 1.5 goes up to 2, so
    // the fit is 0.5 and the decimation 2.
    EXPECT_EQ(k()->m_zoom, 0.5);
    EXPECT_EQ(m_bridge->m_viewDec, 2);
    EXPECT_EQ(m_bridge->m_viewRect, QRect(0, 0, 600, 400));
    // The preview size counts decimated pixels, 600 / 2 by 400 / 2.
    EXPECT_EQ(m_bridge->m_previewRect, QRect(0, 0, 300, 200));
    // Centred 300 x 200; the device rectangle reaches one past.
    EXPECT_EQ(k()->m_imageDeviceRect, QRect(QPoint(50, 150), QPoint(350, 350)));
    EXPECT_EQ(m_bridge->m_nav->m_thumbWidth, 324);
    // The scale is 324 / 600 = 0.54, and 400 * 0.54 = 216 plus one makes 217.
    EXPECT_EQ(m_bridge->m_nav->m_thumbHeight, 217);
    EXPECT_LE(colourDistance(shownAt(k(), patchCentre(0)), displayed(patchCentre(0))), 3);
}

TEST_F(Bridge, AtFullSizeTheCanvasShowsTheConvertedRegion)
{
    QPoint off(-100, -50);
    k()->setZoom(1.0);
    k()->updateOrigPositionWithOffset(off);
    m_bridge->requestPreview();
    const QRect& dr = k()->m_imageDeviceRect;
    // The loop below reads m_processed by its offset from the device rectangle, so the delivered
    // size has to match first.
    ASSERT_EQ(m_bridge->m_processed.size(), m_bridge->m_previewRect.size());
    const QPixmap pm = k()->grab();
    const QImage shot = pm.toImage();
    const qreal s = pm.devicePixelRatio();
    int compared = 0, differing = 0;
    for (int y = 0; y < k()->height(); y += 3) {
        for (int x = 0; x < k()->width(); x += 3) {
            if (!dr.contains(x, y))
                continue;
            ++compared;
            // At zoom 1.0 and decimation 1 a canvas pixel is an image pixel, so the colours must
            // be equal with no tolerance.
            differing += shot.pixel(int(x * s), int(y * s)) != m_bridge->m_processed.pixel(x - dr.left(), y - dr.top());
        }
    }
    // Guards against a loop that compares nothing. The picture fills the width and 400 of the 500
    // rows, so every third pixel both ways gives roughly 134 * 133 = 17800.
    EXPECT_GT(compared, 15000);
    EXPECT_EQ(differing, 0);
}

TEST_F(Bridge, HueShiftOfRedsMovesRedPatchesAndKeepsGreys)
{
    std::vector<QColor> before;
    // Taken from the canvas before the shift, so both sides of the comparison went through the
    // same painting.
    for (int p = 0; p < kChartCols * kChartRows; ++p)
        before.push_back(shownAt(k(), patchCentre(p)));
    m_bridge->setHueShiftOfReds(1.0f);
    shoot(k(), "canvas_fit_hue_shift");
    EXPECT_GT(hueDistance(shownAt(k(), patchCentre(0)), before[0]), 30.0);
    // The last row holds the greys. Their hue means nothing, so the channels are compared instead.
    for (int p = 18; p < 24; ++p)
        EXPECT_LE(colourDistance(shownAt(k(), patchCentre(p)), before[p]), 2) << "grey " << p;

    k()->setZoom(2.0);
    // Zooming updates the stored rectangle but computes nothing, so the preview is asked for here.
    m_bridge->requestPreview();
    shoot(k(), "canvas_200_hue_shift");
    EXPECT_EQ(m_bridge->m_previewDec, 1);
}

TEST_F(Bridge, PressInPanModeShowsTheOriginalUntilRelease)
{
    m_bridge->setHueShiftOfReds(1.0f);
    const QPoint red = patchCentre(0);
    const QColor processed = shownAt(k(), red);
    const QPoint at = k()->transformFromImageToDeviceCoordinates(red);
    press(k(), at);
    EXPECT_LE(colourDistance(shownAt(k(), red), displayed(red)), 3) << "the original";
    release(k(), at);
    // Exact, because the release delivers the stored preview again; the original above is allowed
    // a difference of 3.
    EXPECT_EQ(shownAt(k(), red), processed);
}

TEST_F(Bridge, CanvasDragPansAndMovesTheNavigatorFrame)
{
    k()->setZoom(2.0);
    m_bridge->requestPreview();
    const QRect frameBefore = m_bridge->m_nav->m_viewRect;
    const QPoint originBefore = k()->m_orig;
    int started = 0, completed = 0;
    QObject::connect(k(), &KvImage::panningStarted, [&]() { ++started; });
    QObject::connect(k(), &KvImage::panningCompleted, [&]() { ++completed; });
    press(k(), {400, 300});
    for (int i = 1; i <= 5; ++i)
        move(k(), {400 - 20 * i, 300 - 10 * i});
    release(k(), {300, 250});
    // The canvas announces a start with every move, unlike the navigator, which does so once a
    // drag.
    EXPECT_EQ(started, 5);
    EXPECT_EQ(completed, 1);
    // The picture follows the pointer, so the origin moves by the whole drag from (400, 300) to
    // (300, 250).
    EXPECT_EQ(k()->m_orig, originBefore - QPoint(100, 50));
    // At zoom 2 the drag is 50 x 25 image pixels, or 27 x 13.5 in the thumbnail at 0.54, rounded
    // to (27, 14). The frame goes right and down while the picture goes left and up.
    EXPECT_EQ(m_bridge->m_nav->m_viewRect.topLeft() - frameBefore.topLeft(),
              QPoint(int(50 * m_bridge->m_nav->m_scale + 0.5), int(25 * m_bridge->m_nav->m_scale + 0.5)));
    EXPECT_EQ(m_bridge->m_previewRect.topLeft(), evenCorner(m_bridge->m_viewRect)) << "recomputed after the pan";
    shoot(m_bridge->m_nav, "navigator_after_pan");
}

TEST_F(Bridge, NavigatorDragPansTheCanvas)
{
    k()->setZoom(2.0);
    NavView* nav = m_bridge->m_nav; // scale 0.54
    const QPoint originBefore = k()->m_orig;
    const QRect before = m_bridge->m_viewRect;
    press(nav, {160, 100});
    move(nav, {150, 95}); // (10, 5) / 0.54 = (18, 9) image pixels back
    release(nav, {150, 95});
    // The navigator sends image pixels and the canvas turns them into device pixels, so the offset
    // is doubled at zoom 2.
    EXPECT_EQ(k()->m_orig, originBefore + QPoint(18 * 2, 9 * 2));
    // The visible corner moves the other way and by image pixels, so there is no factor here.
    EXPECT_EQ(m_bridge->m_viewRect.topLeft(), before.topLeft() - QPoint(18, 9));
    EXPECT_EQ(m_bridge->m_previewRect.topLeft(), evenCorner(m_bridge->m_viewRect));
}

TEST_F(Bridge, SplitViewKeepsBothCanvasesOnOneRegion)
{
    m_bridge->setHueShiftOfReds(1.0f);
    m_bridge->addView();
    ASSERT_EQ(m_bridge->m_views.size(), 2u);
    k(0)->setZoom(2.0);
    // One drag covers 280 x 480 device pixels, which may not reach the corner of a picture 1200
    // wide at this zoom. Going too far does no harm, since the origin is confined.
    for (int i = 0; i < 2; ++i) { // to the top-left corner and its red patch
        press(k(0), {10, 10});
        move(k(0), {150, 200});
        move(k(0), {290, 490});
        release(k(0), {290, 490});
    }
    EXPECT_EQ(k(0)->getViewImageRect().topLeft(), QPoint(0, 0));
    EXPECT_EQ(k(1)->m_zoom, k(0)->m_zoom);
    EXPECT_EQ(k(1)->m_orig, k(0)->m_orig);
    EXPECT_EQ(k(1)->getViewImageRect(), k(0)->getViewImageRect());
    EXPECT_EQ(k(1)->m_imageDeviceRect, k(0)->m_imageDeviceRect);
    // The left view shows the original, the right one the processed preview.
    const QRect r = k(0)->getViewImageRect();
    const QPoint red = patchCentre(0);
    // The colours below are read from the painted canvas, which holds the patch only if it is in
    // view.
    ASSERT_TRUE(r.contains(red));
    EXPECT_LE(colourDistance(shownAt(k(1), red), displayed(red)), 3);
    EXPECT_GT(hueDistance(shownAt(k(0), red), QColor(chartColour(0))), 30.0);
    shoot(&m_bridge->m_window, "split_view");
}

TEST_F(Bridge, LoupeClickShowsTheProcessedRegion)
{
    m_bridge->setHueShiftOfReds(1.0f);
    m_bridge->m_views[0]->setMouseMode(KvImage::MM_LOUPE_SELECT);
    const QPoint at = k()->transformFromImageToDeviceCoordinates(patchCentre(0));
    // Press and release at one point make a click, which is enough to select a loupe region.
    press(k(), at);
    release(k(), at);
    const QPixmap shown = m_bridge->m_loupe->m_label_p->pixmap(Qt::ReturnByValue);
    EXPECT_EQ(shown.size(), QSize(324, 243));
    const QImage im = shown.toImage();
    EXPECT_GT(hueDistance(im.pixelColor(20, 20), QColor(chartColour(0))), 30.0) << "processed";
    // Equal pixels at the same place show that the loupe neither shifts nor scales its image
    // there.
    EXPECT_EQ(im.pixelColor(20, 20), m_bridge->m_loupeImage.pixelColor(20, 20));
    shoot(m_bridge->m_loupe, "loupe");
    shoot(k(), "canvas_loupe_selection");
}

TEST_F(Bridge, HistogramAndThumbnailFollowTheOutput)
{
    m_bridge->setHueShiftOfReds(1.0f);
    EXPECT_EQ(m_bridge->m_hist->m_label_p->pixmap(Qt::ReturnByValue).size(), QSize(256, 192));
    const QImage thumb = m_bridge->m_nav->m_label_p->pixmap(Qt::ReturnByValue).toImage();
    const qreal s = m_bridge->m_nav->m_label_p->pixmap(Qt::ReturnByValue).devicePixelRatio();
    // The centre of patch 0 at (50, 50) falls on 50 * 0.54 = 27 in the thumbnail.
    const QColor red = thumb.pixelColor(int(27 * s), int(27 * s));
    EXPECT_GT(hueDistance(red, QColor(chartColour(0))), 30.0);
    m_bridge->m_hist->resize(324, 244);
    shoot(m_bridge->m_hist, "histogram");
    shoot(m_bridge->m_nav, "navigator");
}

TEST_F(Bridge, BrushStrokeReachesTheMaskAndTheFeedback)
{
    k()->setZoom(1.0);
    m_bridge->requestPreview();
    m_bridge->m_views[0]->setBrush(KvImage::MM_PAINT, 0, 60, 0.5f);
    // Set directly and after setBrush(), so that the step used in the stroke is this one.
    k()->m_brushStep = 10;
    // At zoom 1.0 the moves run from x = 120 to x = 320 along y = 150.
    const QPoint from = k()->transformFromImageToDeviceCoordinates(QPoint(120, 150));
    press(k(), from);
    for (int i = 1; i <= 10; ++i)
        move(k(), from + QPoint(20 * i, 0));
    release(k(), from + QPoint(200, 0));
    QImage* fb = m_bridge->m_feedback->m_image_p;
    // The size of the feedback image is used below, so a null image has to stop the test.
    ASSERT_FALSE(fb->isNull());
    // Mask 0 under the stroke, 255 elsewhere, over the thumbnail's region.
    const double sx = fb->width() / 600.0, sy = fb->height() / 400.0;
    // (200, 150) lies on the stroke and (200, 300) well below it. Both are scaled from the 600 x
    // 400 picture to the size of the feedback image.
    EXPECT_LT(qGray(fb->pixel(int(200 * sx), int(150 * sy))), 60);
    EXPECT_GT(qGray(fb->pixel(int(200 * sx), int(300 * sy))), 200);
    shoot(m_bridge->m_feedback, "feedback_after_stroke");
    shoot(k(), "canvas_brush_stroke");
}

} // namespace
