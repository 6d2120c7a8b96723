// The canvas's mouse modes: what a press, a drag and a release emit, and
// the selection and line operations behind them.
#include "app/view/KvImage.h"

#include "app/view/canvas_support.h"

#include <gtest/gtest.h>

#include <QCursor>

#include <memory>
#include <vector>

using namespace canvas;

namespace {

// Plays mouse presses, moves and releases on a shown KvImage and compares the signals it emits
// with expected lists. make() has to run first in each test: it builds the canvas, settles zoom
// and origin, and only then connects the recorders, so the lists start empty. A test then writes
// the mode and brush fields directly, sends events, and reads the lists or the canvas's own
// fields; clear() separates the phases. Brush signals are kept as Dab values and line signals as
// Line values. After a change of zoom or origin, deliver() hands over the newly visible part,
// since several modes act only inside the drawn picture.
struct Dab {
    QPoint at;
    int r, ev;
    bool upd;
    // Lets whole vectors of dabs be compared at once, so count, order, radius, event number and
    // update flag must all agree.
    bool operator==(const Dab& o) const { return at == o.at && r == o.r && ev == o.ev && upd == o.upd; }
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Dab;
// without it a failed comparison prints raw bytes.
std::ostream& operator<<(std::ostream& os, const Dab& d)
{
    return os << "(" << d.at.x() << "," << d.at.y() << " r" << d.r << " ev" << d.ev << " " << d.upd << ")";
}

// One recorded segment. A width of -1 marks the end of a stroke instead of a line to draw. The
// gradient signal carries no c or m, and its recorder fills in 0 and 13.
struct Line {
    QPoint a, b;
    int width, c, m;
};

// Everything the canvas emits, in order, as short texts, plus the values.
class Input : public ::testing::Test {
protected:
    // Builds no canvas, because each test picks its own sizes; k() is null until make() has run.
    void SetUp() override { ensureApp(); }

    // A shown canvas at zoom 1 over a picture of the given size, showing its
    // top-left corner: device and image points coincide unless the picture
    // is smaller than the canvas (then it is centred).
    KvImage* make(QSize picture = {3000, 2000}, QSize canvasSize = {800, 600})
    {
        m_picture = coordinatePicture(picture.width(), picture.height());
        m_canvas.reset(new KvImage(&m_picture, nullptr));
        KvImage* k = m_canvas.get();
        k->resize(canvasSize);
        k->show();
        // Handles the show and resize events first, so that they cannot disturb the zoom and
        // origin set below.
        QApplication::processEvents();
        k->setZoom(1.0);
        // The order matters: confineOrig() works from the zoom and this origin, and deliver() from
        // the result. A 300 x 200 picture in an 800 x 600 canvas ends up with its origin at (250,
        // 200), a larger one stays at (0, 0).
        k->m_orig = QPoint(0, 0);
        k->confineOrig();
        deliver();
        QObject::connect(k, &KvImage::mousePressedOnImage, [this](bool b) { m_log.push_back(b ? "shown" : "hidden"); });
        QObject::connect(k, &KvImage::panningStarted, [this]() { m_log.push_back("pan"); });
        QObject::connect(k, &KvImage::panningCompleted, [this]() { m_log.push_back("panned"); });
        QObject::connect(k, &KvImage::smallMouseMovement, [this]() { m_log.push_back("small"); });
        // The signals pass references, so the recorders store copies that stay valid after the
        // emit returns.
        QObject::connect(k, &KvImage::paintCircle,
                         [this](QPoint& c, int r, int ev, bool upd) { m_dabs.push_back({c, r, ev, upd}); });
        QObject::connect(k, &KvImage::drawGradientLine,
                         [this](QPoint& a, QPoint& b, int w) { m_lines.push_back({a, b, w, 0, 13}); });
        QObject::connect(k, &KvImage::drawAlphaLine,
                         [this](QPoint& a, QPoint& b, int w, int c, int m) { m_lines.push_back({a, b, w, c, m}); });
        // This and the next four signals share m_points. Tests use one mode at a time and clear in
        // between, so the list does not mix sources; the two colour picks add a log entry to tell
        // them apart.
        QObject::connect(k, &KvImage::positionSelected, [this](QPoint& p) { m_points.push_back(p); });
        QObject::connect(k, &KvImage::colorPickedAtPos, [this](const QPoint& p) { m_points.push_back(p); });
        QObject::connect(k, &KvImage::drawAlphaFlood, [this](QPoint& p, int) { m_points.push_back(p); });
        QObject::connect(k, &KvImage::pickFgColorAt, [this](QPoint& p) { m_log.push_back("fg"), m_points.push_back(p); });
        QObject::connect(k, &KvImage::pickBgColorAt, [this](QPoint& p) { m_log.push_back("bg"), m_points.push_back(p); });
        QObject::connect(k, &KvImage::smoothFill, [this](int w) { m_log.push_back("fill " + std::to_string(w)); });
        QObject::connect(k, &KvImage::brushModeChanged,
                         [this](int bm, int) { m_log.push_back("bm " + std::to_string(bm)); });
        QObject::connect(k, &KvImage::selectionChanged, [this](const QRect& r) { m_loupes.push_back(r); });
        QObject::connect(k, &KvImage::setRoi, [this](QRect& r) { m_rois.push_back(r); });
        return k;
    }
    // The visible region delivered at the current zoom, so that the drawn
    // picture rectangle covers it.
    void deliver()
    {
        KvImage* k = m_canvas.get();
        // The view can reach beyond the picture, for instance when a small picture is centred, and
        // only the part inside it can be delivered.
        QRect r = k->getViewImageRect() & QRect(0, 0, m_picture.width(), m_picture.height());
        const int dec = k->getViewImageDec();
        // The corner stays in image pixels while width and height are divided by dec, so they
        // match the size of the reduced image passed along. With dec 1 the region is simply r.
        QRect region(r.x(), r.y(), r.width() / dec, r.height() / dec);
        k->updateView(region, dec, filled(region.width(), region.height(), QColor(90, 110, 130)));
    }
    // Empties the records only. The canvas keeps its mode, origin, selection and last position, so
    // a later phase continues from where the previous one ended.
    void clear()
    {
        m_log.clear();
        m_dabs.clear();
        m_lines.clear();
        m_points.clear();
        m_loupes.clear();
        m_rois.clear();
    }
    KvImage* k() { return m_canvas.get(); }

    // Has to outlive the canvas, which is given its address; being declared first, it is destroyed
    // last.
    QImage m_picture;
    std::unique_ptr<KvImage> m_canvas;
    // Order is kept within this list but not between it and the others: a test cannot tell from
    // them whether a log entry came before a dab.
    std::vector<std::string> m_log;
    std::vector<Dab> m_dabs;
    std::vector<Line> m_lines;
    std::vector<QPoint> m_points;
    std::vector<QRect> m_loupes;
    std::vector<QRect> m_rois;
};

using Log = std::vector<std::string>;

TEST_F(Input, BrushStrokeDabsAtTheStepAndCarriesShortMoves)
{
    make();
    k()->m_mouseMode = KvImage::MM_PAINT;
    // The dab radius is half the size in whole pixels: 21 / 2 = 10.
    k()->m_brushSize = 21;
    k()->m_brushStep = 10;
    press(k(), {100, 100});
    // Two steps of 25 / 2 = 12 give dabs at 112 and 124, yet the last point becomes the pointer's
    // 125. The next distances are measured from there, which is why 134 is too near and 135, at
    // exactly one step, gets a dab.
    move(k(), {125, 100}); // n = 2, sx = 12
    move(k(), {134, 100}); // 9 from the last point: nothing
    move(k(), {135, 100}); // 10 from (125, 100)
    release(k(), {135, 100});
    // Event number 0 is the press, 1 a move and 2 the release. The release repeats the last
    // position with the update flag off.
    const std::vector<Dab> expected = {
        {{100, 100}, 10, 0, true}, {{112, 100}, 10, 1, true}, {{124, 100}, 10, 1, true},
        {{135, 100}, 10, 1, true}, {{135, 100}, 10, 2, false},
    };
    EXPECT_EQ(m_dabs, expected);

    // Backwards and diagonal: integer steps per axis, truncated toward zero.
    clear();
    press(k(), {100, 100});
    move(k(), {75, 90}); // dist 26.9: n = 2, sx = -12, sy = -5
    // Checked before the release, so the list has no closing dab.
    EXPECT_EQ(m_dabs, (std::vector<Dab>{{{100, 100}, 10, 0, true}, {{88, 95}, 10, 1, true}, {{76, 90}, 10, 1, true}}));
    release(k(), {75, 90});
}

TEST_F(Input, BrushStepOfZeroOrLessDabsOnlyAtTheEnds)
{
    make();
    k()->m_mouseMode = KvImage::MM_PAINT;
    k()->m_brushSize = 8;
    // A step of 0 must not be divided by, and a negative one must not yield a negative number of
    // dabs.
    for (int step : {0, -5}) {
        clear();
        k()->m_brushStep = step;
        press(k(), {10, 10});
        move(k(), {60, 10});
        move(k(), {90, 10});
        EXPECT_EQ(m_dabs.size(), 1u) << step;
        EXPECT_EQ(k()->m_lastImagePos, QPoint(90, 10)) << "the last point still advances";
        // With a valid step again, 90 to 100 is one step and gives one dab. Had the last point
        // stayed at 10, the distance of 90 would have given nine.
        k()->m_brushStep = 10;
        move(k(), {100, 10});
        ASSERT_EQ(m_dabs.size(), 2u);
        EXPECT_EQ(m_dabs.back().at, QPoint(100, 10));
        release(k(), {100, 10});
    }
}

TEST_F(Input, PanModeShowsTheOriginalOrPans)
{
    // No mode is set: the test relies on the one a new canvas starts in.
    make();
    k()->setZoom(2.0);
    // At zoom 2 the picture measures 6000 x 4000, so this origin is far from every edge and small
    // pans are not held back.
    QPoint mid(-1000, -1000);
    k()->m_orig = mid;
    press(k(), {300, 300});
    release(k(), {300, 300});
    EXPECT_EQ(m_log, (Log{"shown", "hidden"}));

    clear();
    press(k(), {300, 300});
    move(k(), {301, 300}); // half an image pixel rounds to one: 2 device pixels
    EXPECT_EQ(k()->m_orig, QPoint(-998, -1000));
    move(k(), {301, 297}); // -1.5 rounds to -1
    EXPECT_EQ(k()->m_orig, QPoint(-998, -1002));
    release(k(), {301, 297});
    // Each move reports a pan, and a release after panning gives "panned" in place of "hidden".
    EXPECT_EQ(m_log, (Log{"shown", "pan", "pan", "panned"}));
    EXPECT_FALSE(k()->m_panning);

    // At zoom 4 a one-pixel step is dropped, not accumulated.
    k()->setZoom(4.0);
    // Read after setZoom(), which may shift the origin itself.
    const QPoint o = k()->m_orig;
    clear();
    press(k(), {300, 300});
    move(k(), {301, 300});
    // Each move is 1 / 4 = 0.25 image pixel and rounds to 0. Adding them up would give 0.5, which
    // rounds to 1 and would shift the origin by 4. The pan signals are sent all the same.
    move(k(), {302, 300});
    EXPECT_EQ(k()->m_orig, o);
    release(k(), {302, 300});
    EXPECT_EQ(m_log, (Log{"shown", "pan", "pan", "panned"}));
}

TEST_F(Input, OnlyTheLeftButtonActs)
{
    make();
    press(k(), {300, 300}, Qt::RightButton);
    move(k(), {320, 300}, Qt::RightButton);
    release(k(), {320, 300}, Qt::RightButton);
    move(k(), {340, 300}, Qt::NoButton);
    k()->m_mouseMode = KvImage::MM_PAINT;
    // With a step of 1 an accepted move of 40 pixels would be sure to leave dabs, so the empty
    // list shows that hovering is ignored.
    k()->m_brushStep = 1;
    move(k(), {380, 300}, Qt::NoButton);
    EXPECT_TRUE(m_log.empty());
    EXPECT_TRUE(m_dabs.empty());
}

TEST_F(Input, ViewModeReportsSmallMovements)
{
    make();
    k()->m_mouseMode = KvImage::MM_VIEW;
    // Small means less than 5 pixels on both axes: (4, -4) qualifies, while 5 on either axis alone
    // does not. The report comes before "hidden".
    const struct {
        QPoint release;
        Log log;
    } cases[] = {
        {{104, 96}, {"shown", "small", "hidden"}},
        {{105, 100}, {"shown", "hidden"}},
        {{100, 95}, {"shown", "hidden"}},
    };
    for (const auto& c : cases) {
        clear();
        press(k(), {100, 100});
        release(k(), c.release);
        EXPECT_EQ(m_log, c.log) << c.release.x() << "," << c.release.y();
    }
}

TEST_F(Input, GradientLineIsClampedToThePicture)
{
    make({300, 200});
    k()->setZoom(2.0); // 600 x 400 picture at (100, 100)
    // (800 - 600) / 2 and (600 - 400) / 2. The image points noted below are (device - 100) / 2 and
    // depend on this.
    ASSERT_EQ(k()->m_orig, QPoint(100, 100));
    // The zoom has changed since make() delivered, so the visible part is handed over again.
    deliver();
    k()->m_mouseMode = KvImage::MM_GRADIENT_LINE;
    k()->m_lineWidth = 7;
    press(k(), {20, 150});     // image (-40, 25): start clamped to x 0
    move(k(), {400, 300});     // image (150, 100)
    EXPECT_TRUE(k()->m_drawingLine);
    EXPECT_EQ(k()->m_lineStart, QPoint(0, 25));
    EXPECT_EQ(k()->m_lineEnd, QPoint(150, 100));
    shoot(k(), "canvas_gradient_line");
    move(k(), {790, 590});     // image (345, 245): clamped to (300, 200)
    release(k(), {790, 590});
    EXPECT_FALSE(k()->m_drawingLine);
    // The moves only update m_lineEnd; the signal comes once, at the release.
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].a, QPoint(0, 25));
    // The end may lie on the picture's width and height, one past the last pixel (299, 199). The
    // selection drag further down stops at the last pixel instead.
    EXPECT_EQ(m_lines[0].b, QPoint(300, 200));
    EXPECT_EQ(m_lines[0].width, 7);
}

TEST_F(Input, PositionIsPlacedThenDragged)
{
    // Canvas and picture have the same size, so device and image points are equal throughout.
    make({300, 200}, {300, 200});
    k()->m_mouseMode = KvImage::MM_PLACE_POSITION;
    k()->setMyCursor(KvImage::MM_PLACE_POSITION, 0);
    EXPECT_EQ(k()->cursor().shape(), Qt::CrossCursor);
    press(k(), {400, 150}); // outside the picture: nothing
    EXPECT_TRUE(m_points.empty());
    release(k(), {400, 150});
    // The switch happens even though the press placed nothing, so the mode is set back by hand
    // below to try a valid placement.
    EXPECT_EQ(k()->m_mouseMode, KvImage::MM_MOVE_POSITION) << "the first release switches to moving";
    EXPECT_EQ(k()->cursor().shape(), Qt::ArrowCursor);

    k()->m_mouseMode = KvImage::MM_PLACE_POSITION;
    press(k(), {40, 30});
    // Emitted by the press already, before the button is released.
    EXPECT_EQ(m_points, (std::vector<QPoint>{{40, 30}}));
    release(k(), {40, 30});

    // Moving: a press near the marker takes it.
    clear();
    press(k(), {46, 36}); // 8.5 pixels away
    EXPECT_EQ(k()->cursor().shape(), Qt::DragMoveCursor);
    move(k(), {100, 80});
    EXPECT_EQ(k()->m_position, QPoint(100, 80));
    move(k(), {500, 80}); // outside the drawn picture: the marker stays
    EXPECT_EQ(k()->m_position, QPoint(100, 80));
    release(k(), {500, 80});
    EXPECT_TRUE(m_points.empty()) << "a release outside emits nothing";
    EXPECT_EQ(k()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(k()->m_mouseMode, KvImage::MM_MOVE_POSITION);
    // The marker is at (100, 80), so the distance is the root of 20 x 20 + 10 x 10, about 22.4:
    // too far to take it.
    press(k(), {120, 90}); // 22 pixels away: no drag cursor
    EXPECT_EQ(k()->cursor().shape(), Qt::ArrowCursor);
    release(k(), {120, 90});
    // The release reports its own position even when the press did not take the marker.
    EXPECT_EQ(m_points, (std::vector<QPoint>{{120, 90}}));
}

TEST_F(Input, LoupeRectangleFollowsThePointerInsideThePicture)
{
    make({4000, 3000});
    k()->m_mouseMode = KvImage::MM_LOUPE_SELECT;
    press(k(), {100, 50});
    // The 324 x 243 rectangle is centred on the pointer, which would put its left edge near 100 -
    // 162 = -62, so it is held at 0; the same happens at the top.
    EXPECT_EQ(k()->m_selection, QRect(0, 0, 325, 244)) << "drawn one past";
    ASSERT_FALSE(m_rois.empty());
    EXPECT_EQ(m_rois.back(), k()->m_selection);
    release(k(), {100, 50});
    ASSERT_EQ(m_loupes.size(), 1u);
    // QRect's second corner is inclusive, so this is 324 x 243, one less each way than the
    // rectangle drawn on the canvas.
    EXPECT_EQ(m_loupes[0], QRect(QPoint(0, 0), QPoint(323, 242)));

    // Near the far corner the rectangle is kept inside.
    k()->m_orig = QPoint(-3400, -2500);
    deliver();
    clear();
    press(k(), {590, 490}); // image (3990, 2990)
    release(k(), {590, 490});
    ASSERT_EQ(m_loupes.size(), 1u);
    // The corner is 4000 - 324 = 3676 and 3000 - 243 = 2757.
    EXPECT_EQ(m_loupes[0], QRect(3676, 2757, 324, 243));
}

TEST_F(Input, LoupeOnAPictureSmallerThanTheRectangleGoesNegative)
{
    make({200, 100});
    k()->m_mouseMode = KvImage::MM_LOUPE_SELECT;
    const QPoint p = k()->transformFromImageToDeviceCoordinates(QPoint(50, 50));
    press(k(), p);
    release(k(), p);
    ASSERT_EQ(m_loupes.size(), 1u);
    // Both edges cannot be kept, and the far one wins: 200 - 324 = -124 and 100 - 243 = -143. A
    // receiver of selectionChanged has to cope with a negative corner.
    EXPECT_EQ(m_loupes[0], QRect(-124, -143, 324, 243));
    // Outside the drawn picture nothing is placed.
    press(k(), {5, 5});
    release(k(), {5, 5});
    EXPECT_EQ(m_loupes.size(), 1u);
}

TEST_F(Input, LoupeModeEnteredThroughTheCursorCentresTheRectangle)
{
    make({4000, 3000});
    clear();
    // The mode's own cursor setup places the rectangle, with no mouse event involved.
    k()->setMyCursor(KvImage::MM_LOUPE_SELECT, 0);
    // Visible (0, 0)-(800, 600): left 0 + 477 / 2, top 0 + 358 / 2.
    EXPECT_EQ(k()->m_selection, QRect(238, 179, 325, 244));
    ASSERT_EQ(m_rois.size(), 2u) << "cleared, then placed";
    EXPECT_TRUE(m_rois[0].isNull());
    EXPECT_EQ(m_rois[1], k()->m_selection);
    // selectionChanged belongs to a finished click, so merely entering the mode must not send it.
    EXPECT_TRUE(m_loupes.empty());
    EXPECT_EQ(k()->cursor().shape(), Qt::CrossCursor);
    shoot(k(), "canvas_loupe_rectangle");
}

TEST_F(Input, SelectionDragNormalisesAndDropsTinyRectangles)
{
    make({300, 200}, {300, 200});
    k()->m_mouseMode = KvImage::MM_SELECT;
    press(k(), {200, 150});
    move(k(), {50, 40});
    EXPECT_EQ(k()->m_selection, QRect(QPoint(50, 40), QPoint(200, 150)));
    // From 200 to 202 is 3 pixels wide and 11 high; one short side is enough to drop it. The
    // starting point survives, as the next move builds from (200, 150) again.
    move(k(), {202, 140}); // 3 pixels wide
    EXPECT_TRUE(k()->m_selection.isNull());
    move(k(), {500, 400}); // clipped to the picture
    // Stops at the last pixel, (299, 199), because the corners are inclusive.
    EXPECT_EQ(k()->m_selection, QRect(QPoint(200, 150), QPoint(299, 199)));
    release(k(), {500, 400});
    press(k(), {10, 10});
    EXPECT_TRUE(k()->m_selection.isNull()) << "a press clears it";
    EXPECT_TRUE(m_rois.back().isNull());
}

TEST_F(Input, DrawingModesEmitSegmentsAndEnds)
{
    make({300, 200}, {300, 200});
    k()->m_mouseMode = KvImage::MM_DRAW;
    k()->m_lineWidth = 3;
    k()->m_tmValue = 1;
    press(k(), {10, 10});
    move(k(), {20, 15});
    release(k(), {20, 15});
    press(k(), {40, 40}, Qt::LeftButton, Qt::ShiftModifier); // straight on from the stroke's end
    // A dot from the press, one segment from the move, the end marker from the release, and the
    // joining line from the second press.
    ASSERT_EQ(m_lines.size(), 4u);
    EXPECT_EQ(m_lines[0].a, QPoint(10, 10));
    EXPECT_EQ(m_lines[0].b, QPoint(10, 10));
    EXPECT_EQ(m_lines[1].a, QPoint(10, 10));
    EXPECT_EQ(m_lines[1].b, QPoint(20, 15));
    EXPECT_EQ(m_lines[2].width, -1);
    EXPECT_EQ(m_lines[3].a, QPoint(20, 15));
    EXPECT_EQ(m_lines[3].b, QPoint(40, 40));
    for (const Line& l : m_lines) {
        EXPECT_EQ(l.c, 1);
        EXPECT_EQ(l.m, KvImage::MM_DRAW);
    }
    release(k(), {40, 40});

    clear();
    k()->m_mouseMode = KvImage::MM_DRAW_FILL;
    press(k(), {10, 10});
    release(k(), {10, 10});
    EXPECT_EQ(m_log, (Log{"fill 3"}));
    // The press still draws its dot. In the plain draw mode a second entry of width -1 would
    // follow; here the release asks for the fill instead.
    EXPECT_EQ(m_lines.size(), 1u) << "no end-of-stroke segment before the fill";
}

TEST_F(Input, PickCycleModesStepTheBrushMode)
{
    make({300, 200});
    // Three clicks each. The full cycle goes 0, 1, 2, 0, and a pick is reported before the mode
    // moves on. The other two modes switch between 0 and their own value, so the third click arms
    // the picker again.
    const struct {
        KvImage::MMODE mode;
        Log log;
    } cases[] = {
        {KvImage::MM_DRAW_PICKCYCLE, {"bm 1", "fg", "bm 2", "bg", "bm 0"}},
        {KvImage::MM_DRAW_FG, {"bm 1", "fg", "bm 0", "bm 1"}},
        {KvImage::MM_DRAW_BG, {"bm 2", "bg", "bm 0", "bm 2"}},
    };
    for (const auto& c : cases) {
        clear();
        k()->m_mouseMode = c.mode;
        // The rows can end in a brush mode other than 0, MM_DRAW_FG for one ends in 1, so each
        // starts from 0 again.
        k()->m_brushMode = 0;
        for (int i = 0; i < 3; ++i) {
            press(k(), {10, 10});
            release(k(), {10, 10});
        }
        EXPECT_EQ(m_log, c.log) << c.mode;
    }
}

TEST_F(Input, PointRequestsNeedAPointInsideThePicture)
{
    make({300, 200}, {300, 200});
    for (KvImage::MMODE mode : {KvImage::MM_FLOOD, KvImage::MM_PICKCOLOR}) {
        clear();
        k()->m_mouseMode = mode;
        // (299, 199) is the last pixel inside and x = 300 the first outside, so the pair pins the
        // border exactly.
        press(k(), {299, 199});
        release(k(), {299, 199});
        press(k(), {300, 100});
        release(k(), {300, 100});
        EXPECT_EQ(m_points, (std::vector<QPoint>{{299, 199}})) << mode;
    }
}

} // namespace
