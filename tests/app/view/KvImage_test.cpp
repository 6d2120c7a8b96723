// The canvas's view model: zoom, fit, decimation, origin, the visible
// rectangle, view-image updates, painting and backgrounds.
#include "app/view/KvImage.h"

#include "app/view/canvas_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace canvas;

namespace {

// One viewRectChanged emission. The signal passes its rectangle by reference, so the record keeps
// a copy that stays valid after the slot returns.
struct ViewRect {
    QRect rect;
    int dec;
    int id;
};

// The canvas is given the address of m_picture. That member is therefore declared before m_canvas,
// so that the picture outlives the canvas when the fixture is torn down.
class Canvas : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }

    // A shown canvas of the given size over a picture of the given size,
    // recording every viewRectChanged.
    KvImage* make(QSize picture, QSize canvasSize)
    {
        // A repeated make() refills the same QImage object, and the reset() below then deletes the
        // previous canvas, so pointers from an earlier call go stale. m_rects is not cleared here;
        // tests clear it just before the step they measure.
        m_picture = coordinatePicture(picture.width(), picture.height());
        m_canvas.reset(new KvImage(&m_picture, nullptr));
        QObject::connect(m_canvas.get(), &KvImage::viewRectChanged,
                         [this](QRect& r, int dec, int id) { m_rects.push_back({r, dec, id}); });
        // The size is set before show(), and processEvents() delivers what is pending, so a test
        // starts on a canvas that has already been through its first show and resize.
        m_canvas->resize(canvasSize);
        m_canvas->show();
        QApplication::processEvents();
        return m_canvas.get();
    }

    QImage m_picture;
    std::unique_ptr<KvImage> m_canvas;
    std::vector<ViewRect> m_rects;
};

// The canvas is neither shown nor resized here, so these values come from the constructor alone.
TEST_F(Canvas, StartsAtFullSizeWithPanModeAndNoPicture)
{
    QImage pic = coordinatePicture(31, 17);
    KvImage c(&pic, nullptr);
    EXPECT_EQ(c.m_zoom, 1.0);
    EXPECT_EQ(c.m_orig, QPoint(0, 0));
    EXPECT_EQ(c.m_mouseMode, KvImage::MM_PAN);
    // The position starts at the middle of the picture in whole pixels: 31 / 2 = 15 and 17 / 2 =
    // 8.
    EXPECT_EQ(c.m_position, QPoint(15, 8));
    EXPECT_TRUE(c.m_selection.isNull());
    // The device rectangle is set by updateView(), and no view image has been delivered yet.
    EXPECT_TRUE(c.m_imageDeviceRect.isNull());
    EXPECT_EQ(c.m_brushSize, 0);
    EXPECT_EQ(c.m_brushStep, 0);
    EXPECT_EQ(c.bgColor(), "Default");
    EXPECT_EQ(c.styleSheet(),
              "background-color: rgb(128,128,128);border-color: #333333;border-width: 1px;border-style: solid;\t");
    EXPECT_EQ(c.backgroundRole(), QPalette::Light);
    EXPECT_TRUE(c.autoFillBackground());
}

TEST_F(Canvas, FitZoomDecimationAndOrigin)
{
    // The fit is one over a whole decimation, and orig is the margin left on each side in device
    // pixels: (800 - 3000 * 0.25) / 2 = 25 and (600 - 2000 * 0.25) / 2 = 50. In the last row (8000
    // - 4000.5) / 2 = 1999.75 is expected as 1999. QRect treats both corner points as inside, so a
    // right edge of 3000 means a width of 3001.
    const struct {
        QSize picture, canvas;
        double fit;
        int dec;
        QPoint orig;
        QRect visible;
    } cases[] = {
        // m = min(1, 0.3, 0.2667), n = (int)(3.75 + 0.9999) = 4; 750 x 500 centred.
        {{3000, 2000}, {800, 600}, 0.25, 4, {25, 50}, QRect(QPoint(0, 0), QPoint(3000, 2000))},
        // A picture smaller than the canvas fits at 1.0 and is centred.
        {{400, 300}, {800, 600}, 1.0, 1, {200, 150}, QRect(QPoint(0, 0), QPoint(400, 300))},
        // Exactly twice the canvas: n = (int)(2 + 0.9999) = 2.
        {{1600, 1200}, {800, 600}, 0.5, 2, {0, 0}, QRect(QPoint(0, 0), QPoint(1600, 1200))},
        // 1.0001 times too wide: the next whole number.
        {{8001, 100}, {8000, 600}, 0.5, 2, {1999, 275}, QRect(QPoint(0, 0), QPoint(8002, 100))},
    };
    for (const auto& c : cases) {
        KvImage* k = make(c.picture, c.canvas);
        m_rects.clear();
        // Zero lies below any fit, so this request ends at the fit zoom.
        k->setZoom(0.0);
        EXPECT_DOUBLE_EQ(k->getFitZoom(), c.fit) << c.picture.width();
        EXPECT_DOUBLE_EQ(k->m_zoom, c.fit);
        EXPECT_EQ(k->getViewImageDec(), c.dec);
        EXPECT_EQ(k->m_orig, c.orig) << c.picture.width();
        // back() needs at least one element, so a failure has to stop the test here. In the second
        // row the zoom is already 1.0, the fit, yet the request for 0.0 must still announce the
        // view.
        ASSERT_FALSE(m_rects.empty());
        // The visible rectangle reaches one past the picture.
        EXPECT_EQ(m_rects.back().rect, c.visible) << c.picture.width();
        EXPECT_EQ(m_rects.back().dec, c.dec);
    }
}

TEST_F(Canvas, ZoomBelowFitGivesFitAndAboveFourIsCapped)
{
    // The picture is smaller than the canvas, so its fit is 1.0 and 0.5 lies below it.
    KvImage* k = make({400, 300}, {800, 600});
    k->setZoom(0.5);
    EXPECT_EQ(k->m_zoom, 1.0);

    // This deletes the canvas that k points to; from here on the test goes through c.
    make({3000, 2000}, {800, 600});
    KvImage* c = m_canvas.get();
    c->setZoom(4.0);
    EXPECT_EQ(c->m_zoom, 4.0);
    const QPoint orig = c->m_orig;
    m_rects.clear();
    c->setZoom(8.0);
    EXPECT_EQ(c->m_zoom, 4.0);
    EXPECT_EQ(c->m_orig, orig);
    EXPECT_EQ(m_rects.size(), 1u) << "capped request still announces the view";
    m_rects.clear();
    // It is the requested value that is compared with the current zoom. 8.0 is far from 4.0 and
    // gets as far as the cap, while 4.0005 differs by 0.0005 and emits nothing.
    c->setZoom(4.0005);
    EXPECT_TRUE(m_rects.empty()) << "within 0.001 of the zoom: nothing";
}

TEST_F(Canvas, NonFiniteZoomIsIgnored)
{
    KvImage* k = make({3000, 2000}, {800, 600});
    // 1.0 lies strictly between the fit of 0.25 and the cap of 4.0, so an infinity that was
    // clamped to either end instead of being ignored would change the zoom.
    k->setZoom(1.0);
    m_rects.clear();
    for (double z : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        k->setZoom(z);
    EXPECT_EQ(k->m_zoom, 1.0);
    EXPECT_TRUE(m_rects.empty());
}

TEST_F(Canvas, ZoomKeepsTheViewCentreInPlace)
{
    KvImage* k = make({3000, 2000}, {800, 600});
    k->setZoom(1.0);
    QPoint off(-1000, -700);
    k->updateOrigPositionWithOffset(off);
    ASSERT_EQ(k->m_orig, QPoint(-1000, -700));
    const QRect r = k->getViewImageRect();
    // With the origin at (-1000, -700) the centre of the visible part is image point (1400, 1000),
    // shown at (400, 300). To keep it there at zoom 2 the origin has to become (400 - 2800, 300 -
    // 2000) = (-2400, -1700).
    const QPoint c(qRound((r.left() + r.right()) / 2.0), qRound((r.top() + r.bottom()) / 2.0));
    const QPoint before = k->transformFromImageToDeviceCoordinates(c);
    k->setZoom(2.0);
    EXPECT_EQ(k->m_zoom, 2.0);
    EXPECT_EQ(k->transformFromImageToDeviceCoordinates(c), before);
    EXPECT_EQ(k->getViewImageDec(), 1);

    // Near an edge the origin is confined afterwards: no gap at the right.
    QPoint far(5000, 5000);
    k->updateOrigPositionWithOffset(far);
    // While the zoomed picture is larger than the canvas, the origin may not go above 0, or a gap
    // would open at the left and top.
    EXPECT_EQ(k->m_orig, QPoint(0, 0));
    QPoint back(-99999, -99999);
    k->updateOrigPositionWithOffset(back);
    // The other bound is the canvas size less the zoomed picture: 800 - 3000 * 2 = -5200 and 600 -
    // 2000 * 2 = -3400. There the picture ends at the right and bottom edges of the canvas.
    EXPECT_EQ(k->m_orig, QPoint(800 - 6000, 600 - 4000));
}

TEST_F(Canvas, ResizeRaisesTheZoomToTheNewFit)
{
    KvImage* k = make({3000, 2000}, {800, 600});
    k->setZoom(0.0);
    ASSERT_EQ(k->m_zoom, 0.25);
    m_rects.clear();
    k->resize(400, 300); // fit becomes 1/8
    QApplication::processEvents();
    EXPECT_EQ(k->m_zoom, 0.25) << "the old zoom is above the new fit";
    EXPECT_FALSE(m_rects.empty());
    // The width is the tighter side: 3000 / 1600 = 1.875 goes up to 2, so the fit is 0.5. That is
    // above the current 0.25, and the zoom has to follow because it may not stay below the fit.
    k->resize(1600, 1200);
    QApplication::processEvents();
    EXPECT_EQ(k->m_zoom, 0.5);
    EXPECT_EQ(m_rects.back().dec, 2);
}

TEST_F(Canvas, CanvasOfNoSizeHasAFiniteFit)
{
    QImage pic = coordinatePicture(3000, 2000);
    KvImage c(&pic, nullptr);
    // A canvas of no width makes the plain size ratio 0 and its reciprocal infinite. The fit must
    // still be a positive number, since mapping from device to image divides by the zoom.
    c.resize(0, 0);
    const double f = c.getFitZoom();
    EXPECT_TRUE(std::isfinite(f));
    EXPECT_GT(f, 0.0);
    // A null picture has no width to divide by; its fit is defined as 1.0.
    QImage none;
    KvImage empty(&none, nullptr);
    EXPECT_EQ(empty.getFitZoom(), 1.0);
}

TEST_F(Canvas, TransformsRoundHalvesUpward)
{
    KvImage* k = make({3000, 2000}, {800, 600});
    k->setZoom(0.25);
    // Written directly to get past the centring, which would put this picture at (25, 50). An odd,
    // partly negative origin shows the rounding on both sides of zero.
    k->m_orig = QPoint(10, -3);
    EXPECT_EQ(k->transformFromImageToDeviceCoordinates(QPoint(2, -2)), QPoint(qRound(0.5) + 10, qRound(-0.5) - 3));
    // The same mapping with its result in plain numbers. It pins -0.5 to 0 rather than -1, so
    // halves go up and not away from zero.
    EXPECT_EQ(k->transformFromImageToDeviceCoordinates(QPoint(2, -2)), QPoint(11, -3));
    EXPECT_EQ(k->transformFromImageToDeviceCoordinates(QPoint(-6, 0)), QPoint(9, -3)); // -1.5 -> -1
    // Whole-pixel mapping does not round-trip: (2, -2) went to (11, -3), which comes back as (1 /
    // 0.25, 0 / 0.25) = (4, 0).
    EXPECT_EQ(k->transformFromDeviceToImageCoordinates(QPoint(11, -3)), QPoint(4, 0));
    // The floating-point overloads do not round, so these two calls undo each other exactly.
    EXPECT_EQ(k->transformFromImageToDeviceCoordinates(QPointF(2, 3)), QPointF(10.5, -2.25));
    EXPECT_EQ(k->transformFromDeviceToImageCoordinates(QPointF(10.5, -2.25)), QPointF(2, 3));
    // The two corners are mapped separately: 4 * 0.25 = 1 gives (11, -2) and 8 * 0.25 = 2 gives
    // (12, -1).
    EXPECT_EQ(k->transformFromImageToDeviceCoordinates(QRect(QPoint(4, 4), QPoint(8, 8))),
              QRect(QPoint(11, -2), QPoint(12, -1)));
}

TEST_F(Canvas, ViewImageIsDrawnIntoItsDeviceRectangle)
{
    KvImage* k = make({3000, 2000}, {800, 600});
    k->setZoom(0.0);
    // The whole picture at decimation 4: 750 x 500 pixels.
    QImage view = filled(750, 500, QColor(200, 30, 40));
    // The corner of a region is in image pixels, but its size is in pixels of the decimated view
    // image.
    QRect region(0, 0, 750, 500);
    k->updateView(region, 4, view);
    // Scaled back by 4 the region is 3000 wide and its last pixel is 2999. 2999 * 0.25 = 749.75
    // rounds to 750, and the origin of 25 makes that 775. Likewise 1999 * 0.25 gives 500, and 550
    // with the origin of 50.
    EXPECT_EQ(k->m_imageDeviceRect, QRect(QPoint(25, 50), QPoint(775, 550)));
    const QImage shot = k->grab().toImage();
    EXPECT_EQ(shot.pixelColor(400, 300), QColor(200, 30, 40));
    EXPECT_EQ(shot.pixelColor(10, 300), QColor(128, 128, 128)) << "background around the picture";

    // A crop at zoom 2 delivered after a pan lands where its region now is.
    k->setZoom(2.0);
    k->m_orig = QPoint(-100, -60);
    QRect crop(60, 40, 20, 10);
    k->updateView(crop, 1, filled(20, 10, Qt::blue));
    // The corner maps to 60 * 2 - 100 = 20 and 40 * 2 - 60 = 20. The last pixel of the crop is
    // (79, 49), which maps to 158 - 100 = 58 and 98 - 60 = 38.
    EXPECT_EQ(k->m_imageDeviceRect, QRect(QPoint(20, 20), QPoint(58, 38)));
}

TEST_F(Canvas, NullViewImagePaintsBackgroundOnly)
{
    KvImage* k = make({300, 200}, {400, 300});
    QRect r(0, 0, 300, 200);
    k->updateView(r, 1, QImage());
    const QImage shot = k->grab().toImage();
    // The centred picture would cover x from 50 to 350 and y from 50 to 250, so this point is
    // inside it and grey here means that nothing was drawn.
    EXPECT_EQ(shot.pixelColor(200, 150), QColor(128, 128, 128));
}

TEST_F(Canvas, NonRgbDeliveriesAreKeptAs32Bit)
{
    KvImage* k = make({300, 200}, {400, 300});
    QRect r(0, 0, 300, 200);
    // RGB888 has 24 bits a pixel, so a depth of 32 below proves a conversion. The three channels
    // differ, so a swapped pair would show as well.
    k->updateView(r, 1, filled(300, 200, QColor(10, 20, 30), QImage::Format_RGB888));
    EXPECT_EQ(k->m_viewImage.depth(), 32);
    EXPECT_EQ(k->m_viewImage.pixelColor(5, 5), QColor(10, 20, 30));
}

TEST_F(Canvas, RectanglePatchesAreClippedToBothImages)
{
    KvImage* k = make({300, 200}, {400, 300});
    QRect all(0, 0, 40, 30);
    k->updateView(all, 1, filled(40, 30, Qt::black));
    // expectWhite is the overlap of three areas: the rectangle, the patch laid at the rectangle's
    // corner, and the 40 x 30 view. At (36, 28) that leaves 40 - 36 = 4 by 30 - 28 = 2 pixels;
    // from (-3, -2) it leaves 6 - 3 = 3 by 4 - 2 = 2.
    const struct {
        QRect rect;
        QImage patch;
        QRect expectWhite; // the pixels that turn white
    } cases[] = {
        {QRect(5, 6, 4, 3), filled(10, 3, Qt::white), QRect(5, 6, 4, 3)},   // rect narrower than im
        {QRect(36, 28, 10, 10), filled(10, 10, Qt::white), QRect(36, 28, 4, 2)}, // past the corner
        {QRect(-3, -2, 6, 4), filled(6, 4, Qt::white), QRect(0, 0, 3, 2)},    // before the origin
        {QRect(10, 10, 8, 2), filled(4, 2, Qt::white), QRect(10, 10, 4, 2)},  // im narrower than rect
        {QRect(20, 0, 3, 3), filled(3, 3, Qt::white, QImage::Format_Grayscale8), QRect(20, 0, 3, 3)},
        {QRect(100, 100, 3, 3), filled(3, 3, Qt::white), QRect()},             // wholly outside
    };
    for (const auto& c : cases) {
        QRect r = c.rect;
        // A fresh black view for each row, so that white from an earlier patch cannot count.
        k->updateView(all, 1, filled(40, 30, Qt::black));
        k->updateRectView(r, 1, c.patch);
        const QImage& v = k->m_viewImage;
        // A patch must not resize the view, and the loops below read pixels up to 39, 29. An empty
        // expectWhite contains no point, so the last row demands that nothing turns white.
        ASSERT_EQ(v.size(), QSize(40, 30));
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(qRed(v.pixel(x, y)) == 255, c.expectWhite.contains(x, y))
                    << "patch " << c.rect.x() << "," << c.rect.y() << " at " << x << "," << y;
    }
}

TEST_F(Canvas, PatchingDoesNotWriteIntoTheSourcePicture)
{
    KvImage* k = make({40, 30}, {400, 300});
    QRect r(0, 0, 4, 4);
    // No updateView() comes first, so the patch lands on the view image the canvas already has.
    // QImage copies share their pixels until one is written through a detaching call; a write that
    // skipped the detach would show up in m_picture.
    k->updateRectView(r, 1, filled(4, 4, Qt::white));
    EXPECT_EQ(k->m_viewImage.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(m_picture.pixelColor(1, 1), QColor(1, 1, 90));
}

TEST_F(Canvas, BackgroundTables)
{
    QImage pic = coordinatePicture(10, 10);
    KvImage c(&pic, nullptr);
    const char* const border = "border-color: #333333;border-width: 1px;border-style: solid;\t";
    // Starting from Default, five steps go once round the names, and the sixth row shows that the
    // cycle begins again at Dark.
    const struct {
        const char* name;
        QString sheet;
    } cycle[] = {
        {"Dark", "background-color: rgb(0,0,0);"},
        {"Mid", "background-color: rgb(51,51,51);"},
        {"Light", "background-color: rgb(221,221,221);"},
        {"White", "background-color: rgb(250,250,250);"},
        {"Default", QString("background-color: rgb(128,128,128);") + border},
        {"Dark", "background-color: rgb(0,0,0);"},
    };
    for (const auto& step : cycle) {
        c.changeBGColor();
        EXPECT_EQ(c.bgColor(), step.name);
        EXPECT_EQ(c.styleSheet(), step.sheet);
    }
    // Choosing by name has its own colours: Mid is 120 here but 51 when stepped to, and Default is
    // 51 here but 128 in the cycle. The two tables cannot stand in for each other.
    const struct {
        const char* name;
        QString sheet;
    } named[] = {
        {"Mid", "background-color: rgb(120,120,120);"},
        {"Default", QString("background-color: rgb(51,51,51);") + border},
        {"Light", "background-color: rgb(221,221,221);"},
        {"Dark", "background-color: rgb(0,0,0);"},
        {"White", "background-color: rgb(250,250,250);"},
    };
    for (const auto& row : named) {
        c.setBGColor(row.name);
        EXPECT_EQ(c.bgColor(), row.name);
        EXPECT_EQ(c.styleSheet(), row.sheet);
    }
    // An unknown name is stored as it is and gets the same sheet as White.
    c.setBGColor("Purple");
    EXPECT_EQ(c.bgColor(), "Purple");
    EXPECT_EQ(c.styleSheet(), "background-color: rgb(250,250,250);");
    c.changeBGColor();
    EXPECT_EQ(c.bgColor(), "Purple") << "an unknown name does not step";
}

TEST_F(Canvas, SelectionIsOutlinedUnlessTinyOrWhole)
{
    KvImage* k = make({300, 200}, {300, 200});
    QRect all(0, 0, 300, 200);
    k->updateView(all, 1, filled(300, 200, QColor(100, 100, 100)));
    // The view is one flat colour over the whole canvas, so a pixel of another colour was drawn on
    // top of it.
    auto outlined = [&]() {
        const QImage shot = k->grab().toImage();
        int odd = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                odd += shot.pixelColor(x, y) != QColor(100, 100, 100) ? 1 : 0;
        return odd;
    };
    k->m_selection = QRect(50, 40, 100, 60);
    // The edge of a 100 x 60 rectangle is about 2 * (100 + 60) = 320 pixels long, so this asks for
    // nearly a full frame.
    EXPECT_GT(outlined(), 300);
    shoot(k, "canvas_selection");
    // One short side is enough to suppress the outline; the height is still 60.
    k->m_selection = QRect(50, 40, 3, 60);
    EXPECT_EQ(outlined(), 0);
    k->m_selection = QRect(0, 0, 300, 200);
    EXPECT_EQ(outlined(), 0);
}

} // namespace

namespace {

// Colours must match exactly, so blended pixels on smoothed edges are not counted. The callers
// therefore ask for a low minimum and not for a fixed number.
int countPixels(const QImage& shot, QColor c)
{
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += shot.pixelColor(x, y) == c ? 1 : 0;
    return n;
}

TEST_F(Canvas, MessageIsDrawnUntilStopped)
{
    KvImage* k = make({300, 200}, {300, 200});
    QRect all(0, 0, 300, 200);
    // The fill holds no white, so white pixels in the shot come from the message.
    k->updateView(all, 1, filled(300, 200, QColor(40, 40, 40)));
    k->showMsg("Preview");
    EXPECT_EQ(k->m_msg, "Preview");
    EXPECT_GT(countPixels(k->grab().toImage(), Qt::white), 20);
    shoot(k, "canvas_message");
    k->stopShowMsg();
    EXPECT_EQ(countPixels(k->grab().toImage(), Qt::white), 0);
}

TEST_F(Canvas, PositionMarkerShowsWhileThePointerIsInside)
{
    KvImage* k = make({300, 200}, {300, 200});
    QRect all(0, 0, 300, 200);
    k->updateView(all, 1, filled(300, 200, QColor(40, 40, 40)));
    k->m_position = QPoint(100, 80);
    // The events are sent by hand, so the test does not depend on where the real pointer is.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(k, &enter);
    EXPECT_FALSE(k->m_mouseInside) << "only the position modes track the pointer";
    k->m_mouseMode = KvImage::MM_MOVE_POSITION;
    QApplication::sendEvent(k, &enter);
    EXPECT_TRUE(k->m_mouseInside);
    const QImage shot = k->grab().toImage();
    const qreal s = shot.devicePixelRatio();
    // grab() returns device pixels, so the logical position is multiplied by the pixel ratio. The
    // picture fills the canvas at zoom 1.0, which makes image and widget coordinates equal here.
    EXPECT_EQ(shot.pixelColor(int(100 * s), int(80 * s)), QColor(Qt::green));
    EXPECT_GT(countPixels(shot, Qt::white), 20) << "white ring";
    shoot(k, "canvas_position_marker");
    // The mode is checked on leaving as well as on entering, so a Leave in pan mode does not clear
    // the flag. The same event in a position mode does, and the marker goes with it.
    k->m_mouseMode = KvImage::MM_PAN;
    QApplication::sendEvent(k, &leave);
    EXPECT_TRUE(k->m_mouseInside) << "kept outside the position modes";
    k->m_mouseMode = KvImage::MM_PLACE_POSITION;
    QApplication::sendEvent(k, &leave);
    EXPECT_FALSE(k->m_mouseInside);
    EXPECT_EQ(countPixels(k->grab().toImage(), Qt::green), 0);
}

} // namespace
