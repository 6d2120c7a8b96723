// The canvas's cursors: one per mode, brush and circle pictures drawn at
// the zoom, bounded in size, and every change clearing the selection.
#include "app/view/KvImage.h"
#include "app/view/cursorpixmaps.h"

#include "app/view/canvas_support.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QPixmap>

#include <cmath>
#include <memory>

using namespace canvas;

namespace {

// Shows a KvImage over a 3000 x 2000 picture, changes its mode, zoom or brush, and reads back the
// QCursor that the widget then carries. Tests write the canvas's m_ fields directly to set a state
// without triggering anything, then call one setter, so an observed change belongs to that setter.
// Sizes are compared in logical pixels, which keeps the expected numbers independent of the
// screen's pixel ratio. The last test skips the widget and draws into pixmaps of its own to check
// where the centre falls.
class Cursor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A QApplication has to exist before a widget or a QPixmap is made, so this comes first.
        ensureApp();
        m_picture = coordinatePicture(3000, 2000);
        m_canvas.reset(new KvImage(&m_picture, nullptr));
        m_canvas->resize(800, 600);
        m_canvas->show();
        // Delivers the pending show and resize events now, so that none of them arrives in the
        // middle of a test.
        QApplication::processEvents();
    }
    // The cursor picture's size in logical pixels.
    QSize logicalSize() const
    {
        // A shape cursor has a null pixmap and gives QSize(), which is (-1, -1) and not (0, 0).
        // That equals the {} sizes in the table below. A bitmap's size is in device pixels, so it
        // is divided by its ratio: 50 pixels at ratio 2 count as 25.
        const QPixmap pm = m_canvas->cursor().pixmap();
        return pm.isNull() ? QSize() : (QSizeF(pm.size()) / pm.devicePixelRatio()).toSize();
    }
    KvImage* k() { return m_canvas.get(); }

    // The canvas is given a raw pointer to this picture. Members are destroyed in reverse order,
    // so declaring it before m_canvas lets the picture outlive the canvas.
    QImage m_picture;
    std::unique_ptr<KvImage> m_canvas;
};

TEST_F(Cursor, EachModeHasItsPicture)
{
    // In the draw modes brushMode decides between circle, picker and arrow; in flood mode tmValue
    // selects the picture, and a value such as 5 falls back to the arrow. Worked sizes: the circle
    // for width 10 has d = 2 x 10 + 1 = 21 and a side of 21 + 4 = 25; ring_wide is (int)(253 x
    // 0.5) = 126, plus 4 = 130. Hot spots of the circles, rings and brushes are side / 2.
    const struct {
        const char* name;
        KvImage::MMODE mode;
        int brushMode, tmValue, lineWidth;
        double zoom;
        QSize size; // logical; empty for a shape cursor
        QPoint hot;
        Qt::CursorShape shape;
    } cases[] = {
        {"view", KvImage::MM_VIEW, 0, 0, 0, 1.0, {}, {}, Qt::ArrowCursor},
        {"select", KvImage::MM_SELECT, 0, 0, 0, 1.0, {}, {}, Qt::CrossCursor},
        {"pan", KvImage::MM_PAN, 0, 0, 0, 1.0, {}, {}, Qt::OpenHandCursor},
        {"place", KvImage::MM_PLACE_POSITION, 0, 0, 0, 1.0, {}, {}, Qt::CrossCursor},
        {"gradient", KvImage::MM_GRADIENT_LINE, 0, 0, 0, 1.0, {}, {}, Qt::CrossCursor},
        {"move", KvImage::MM_MOVE_POSITION, 0, 0, 0, 1.0, {}, {}, Qt::CrossCursor},
        // d = (int)(21 x 0.25) = 5: a 10 x 10 cross without circle.
        {"circle_small", KvImage::MM_DRAW, 0, 0, 10, 0.25, {10, 10}, {5, 5}, Qt::BitmapCursor},
        {"circle", KvImage::MM_DRAW, 0, 0, 10, 1.0, {25, 25}, {12, 12}, Qt::BitmapCursor},
        {"circle_fill", KvImage::MM_DRAW_FILL, 0, 2, 10, 1.0, {25, 25}, {12, 12}, Qt::BitmapCursor},
        {"circle_cycle", KvImage::MM_DRAW_PICKCYCLE, 0, 0, 10, 1.0, {25, 25}, {12, 12}, Qt::BitmapCursor},
        {"circle_fg", KvImage::MM_DRAW_FG, 0, 0, 10, 1.0, {25, 25}, {12, 12}, Qt::BitmapCursor},
        {"circle_bg", KvImage::MM_DRAW_BG, 0, 0, 10, 1.0, {25, 25}, {12, 12}, Qt::BitmapCursor},
        {"fgcolor_picker", KvImage::MM_DRAW_FG, 1, 0, 10, 1.0, {24, 24}, {2, 19}, Qt::BitmapCursor},
        {"bgcolor_picker", KvImage::MM_DRAW_BG, 2, 0, 10, 1.0, {24, 24}, {2, 19}, Qt::BitmapCursor},
        {"no_brush_mode", KvImage::MM_DRAW_BG, 3, 0, 10, 1.0, {}, {}, Qt::ArrowCursor},
        {"color_picker", KvImage::MM_PICKCOLOR, 0, 0, 0, 1.0, {24, 24}, {2, 19}, Qt::BitmapCursor},
        {"fillcursor_red", KvImage::MM_FLOOD, 0, 0, 0, 1.0, {20, 20}, {9, 19}, Qt::BitmapCursor},
        {"fillcursor_green", KvImage::MM_FLOOD, 0, 1, 0, 1.0, {20, 20}, {9, 19}, Qt::BitmapCursor},
        {"fillcursor_blue", KvImage::MM_FLOOD, 0, 2, 0, 1.0, {20, 20}, {9, 19}, Qt::BitmapCursor},
        {"fill_other", KvImage::MM_FLOOD, 0, 5, 0, 1.0, {}, {}, Qt::ArrowCursor},
        // (2 x 10 + 70) x 1 + 4; from 64 on the ring is 2 lw + 125 wide.
        {"ring", KvImage::MM_DRAW_WIDE, 0, 1, 10, 1.0, {94, 94}, {47, 47}, Qt::BitmapCursor},
        {"ring_wide", KvImage::MM_DRAW_WIDE, 0, 1, 64, 0.5, {130, 130}, {65, 65}, Qt::BitmapCursor},
        // (int)(101 x 0.5) = 50 on a 52-pixel picture.
        {"brush_zoomed", KvImage::MM_PAINT, 0, 0, 50, 0.5, {52, 52}, {26, 26}, Qt::BitmapCursor},
    };
    for (const auto& c : cases) {
        k()->setZoom(c.zoom);
        // The expected sizes are products of the zoom, so a zoom that was not taken over exactly
        // would make the rest of the row meaningless.
        ASSERT_DOUBLE_EQ(k()->m_zoom, c.zoom);
        // Plain assignments do not rebuild the cursor. All fields must be in place before
        // setMyCursor(), which draws from them.
        k()->m_mouseMode = c.mode;
        k()->m_brushMode = c.brushMode;
        k()->m_tmValue = c.tmValue;
        k()->m_lineWidth = c.lineWidth;
        k()->m_brushHardness = 0.5f;
        k()->setMyCursor(c.mode, 0);
        const QCursor cur = k()->cursor();
        EXPECT_EQ(cur.shape(), c.shape) << c.name;
        EXPECT_EQ(logicalSize(), c.size) << c.name;
        // Shape cursors have no hot spot of their own to compare, so their {} entry in the table
        // is not used.
        if (!c.size.isEmpty()) {
            EXPECT_EQ(cur.hotSpot(), c.hot) << c.name;
            shoot(cur.pixmap(), QString("cursor_") + c.name);
        }
    }
}

TEST_F(Cursor, BrushCursorFollowsSizeHardnessAndZoom)
{
    k()->setZoom(0.5);
    k()->m_mouseMode = KvImage::MM_PAINT;
    // The size is a diameter in image pixels: 100 is kept in m_brushSize and its half, 50, in
    // m_lineWidth.
    k()->setBrushCursor(KvImage::MM_PAINT, 0, 100, 0.5f);
    EXPECT_EQ(k()->m_brushSize, 100);
    EXPECT_EQ(k()->m_lineWidth, 50);
    EXPECT_EQ(k()->m_brushHardness, 0.5f);
    // d = 50, picture 52 x 52; inner 25 drawn as 24; dotted outline of 48.
    EXPECT_EQ(logicalSize(), QSize(52, 52));
    EXPECT_EQ(k()->cursor().hotSpot(), QPoint(26, 26));
    const QPixmap pm = k()->cursor().pixmap();
    shoot(pm, "cursor_brush");
    const qreal s = pm.devicePixelRatio();
    // Drawn pixels at a distance from the centre (26, 26), logical pixels.
    auto drawnAt = [&](const QImage& picture, double from, double to, bool darkOnly = false) {
        // ARGB32 holds colours that are not multiplied by alpha. In a premultiplied format a
        // half-transparent white pixel would read as grey and could pass for dark.
        const QImage im = picture.convertToFormat(QImage::Format_ARGB32);
        int n = 0;
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x) {
                // Measures from the pixel's middle, hence the 0.5, and converts to logical pixels.
                // At ratio 1, pixel (49, 25) lies at (23.5, -0.5) from the centre, a distance of
                // 23.5, and so counts for the outline band.
                const double d = std::hypot((x + 0.5) / s - 26, (y + 0.5) / s - 26);
                const QRgb px = im.pixel(x, y);
                // The dark test also asks for alpha above 100, so that faint edge pixels do not
                // count.
                n += (d >= from && d <= to && qAlpha(px) > 0 && (!darkOnly || (qAlpha(px) > 100 && qRed(px) < 80))) ? 1 : 0;
            }
        return n;
    };
    const QImage im = pm.toImage();
    // Each band is the expected radius plus or minus 1: 24 for the outline, 12 for the hardness
    // circle. Lower bounds leave room for the gaps between dots and for smoothed edges.
    EXPECT_GT(drawnAt(im, 23.0, 25.0), 40) << "dotted outline of diameter 48";
    EXPECT_GT(drawnAt(im, 11.0, 13.0), 40) << "hardness circle of diameter 24";
    EXPECT_EQ(drawnAt(im, 15.0, 21.0), 0) << "clear between";

    // Hide mode draws the outline in black.
    k()->setBrushCursor(KvImage::MM_PAINT, 1, 100, 0.5f);
    const QImage dark = k()->cursor().pixmap().toImage();
    // The earlier picture has no dark pixels in the same band, so the dark ones found next come
    // from the changed second argument alone.
    EXPECT_EQ(drawnAt(im, 23.0, 25.0, true), 0);
    EXPECT_GT(drawnAt(dark, 23.0, 25.0, true), 40);
    shoot(k()->cursor().pixmap(), "cursor_brush_hide");

    // Below 10 pixels of inner diameter only the outline is drawn.
    k()->setBrushCursor(KvImage::MM_PAINT, 0, 100, 0.1f);
    // The inner diameter would be 50 x 0.1 = 5. The empty band starts at 8 because the cross in
    // the middle is still drawn.
    const QImage soft = k()->cursor().pixmap().toImage();
    EXPECT_GT(drawnAt(soft, 23.0, 25.0), 40);
    EXPECT_EQ(drawnAt(soft, 8.0, 21.0), 0) << "no hardness circle below 10";
}

TEST_F(Cursor, HugeBrushesShowTheCrossOnly)
{
    // The largest brush of a 6000 x 4000 picture at zoom 4 (d = 10664).
    k()->setZoom(4.0);
    k()->m_mouseMode = KvImage::MM_PAINT;
    k()->setBrushCursor(KvImage::MM_PAINT, 0, 2666, 1.0f);
    EXPECT_EQ(logicalSize(), QSize(12, 12));
    EXPECT_EQ(k()->cursor().hotSpot(), QPoint(6, 6));
    // Every zoom-dependent picture is bounded.
    const struct {
        KvImage::MMODE mode;
        int lw;
    } cases[] = {{KvImage::MM_PAINT, 1332}, {KvImage::MM_DRAW, 1332}, {KvImage::MM_DRAW_WIDE, 1332},
                 {KvImage::MM_DRAW_WIDE, 2000000000}, {KvImage::MM_DRAW, 2000000000}};
    for (const auto& c : cases) {
        // The mode goes first because setLineWidth() rebuilds the cursor for the current mode;
        // brush mode 0 selects the circle instead of a picker.
        k()->m_mouseMode = c.mode;
        k()->m_brushMode = 0;
        k()->setLineWidth(c.lw);
        const QSize s = logicalSize();
        EXPECT_LE(s.width(), 512) << c.mode;
        // Also catches a lost bitmap, since logicalSize() is -1 wide for a shape cursor.
        EXPECT_GT(s.width(), 0) << c.mode;
    }
    // The largest that is still drawn.
    k()->setZoom(1.0);
    k()->m_mouseMode = KvImage::MM_PAINT;
    // The picture is 2 larger than the brush, so 510 lands exactly on the limit of 512.
    k()->setBrushCursor(KvImage::MM_PAINT, 0, 510, 1.0f);
    EXPECT_EQ(logicalSize(), QSize(512, 512));
    // A negative size draws an empty brush, not a picture of negative side.
    k()->setBrushCursor(KvImage::MM_PAINT, 0, -40, 1.0f);
    EXPECT_EQ(logicalSize(), QSize(2, 2));
}

TEST_F(Cursor, EveryCursorChangeClearsTheSelection)
{
    std::vector<QRect> rois;
    QObject::connect(k(), &KvImage::setRoi, [&](QRect& r) { rois.push_back(r); });
    // Plants a selection without any signal and empties the record, so that rois holds just what
    // the next call emits.
    auto select = [&]() {
        k()->m_selection = QRect(10, 10, 100, 100);
        rois.clear();
    };
    select();
    k()->setMyCursor(KvImage::MM_PAN, 0);
    EXPECT_TRUE(k()->m_selection.isNull());
    // Stops here on a wrong count, because rois[0] is read next.
    ASSERT_EQ(rois.size(), 1u);
    EXPECT_TRUE(rois[0].isNull());

    // A zoom change in a brush mode rebuilds the cursor.
    k()->m_mouseMode = KvImage::MM_PAINT;
    select();
    k()->setZoom(2.0);
    EXPECT_TRUE(k()->m_selection.isNull());
    EXPECT_EQ(rois.size(), 1u);
    // Not in pan mode.
    k()->m_mouseMode = KvImage::MM_PAN;
    select();
    k()->setZoom(1.0);
    EXPECT_FALSE(k()->m_selection.isNull());
    EXPECT_TRUE(rois.empty());

    select();
    // The mode is still MM_PAN, so setBrushCursor() clears the selection whatever the current mode
    // is, unlike setZoom().
    k()->setBrushCursor(KvImage::MM_PAINT, 0, 40, 1.0f);
    EXPECT_TRUE(k()->m_selection.isNull());
    select();
    k()->m_mouseMode = KvImage::MM_DRAW;
    k()->setLineWidth(4);
    EXPECT_TRUE(k()->m_selection.isNull());
}

TEST_F(Cursor, PicturesAreCentredOnTheHotSpot)
{
    // Circle: centre (k, k) one right of and below side / 2; brush: on it.
    QPixmap circle(25, 25);
    // Side 25 gives a centre of 25 / 2 + 1 = 13. The radius is 10, so the top of the circle is at
    // y = 13 - 10 = 3.
    EXPECT_EQ(createCursorPixmap(&circle, 25, 10, 21, Qt::red), 0);
    const QImage c = circle.toImage();
    EXPECT_GT(qAlpha(c.pixel(13, 13 - 4)), 0) << "vertical cross arm";
    EXPECT_EQ(qAlpha(c.pixel(0, 0)), 0);
    EXPECT_GT(qRed(c.pixel(13, 3)), 0) << "circle top";

    QPixmap brush(52, 52);
    // Diameter 50 on side 52 has its centre at 26. The outline's radius of 24 puts its top at y =
    // 2, and 14 above the centre falls in the clear gap outside the inner circle of diameter 10.
    EXPECT_EQ(createSmartBrushCursorPixmap(&brush, 50, 10, 0, Qt::white), 0);
    const QImage b = brush.toImage();
    EXPECT_GT(qAlpha(b.pixel(26, 26 - 3)), 0);
    EXPECT_GT(qAlpha(b.pixel(26, 26 - 24)), 0) << "outline";
    EXPECT_EQ(qAlpha(b.pixel(26, 26 - 14)), 0);
}

} // namespace
