// The navigator: thumbnail sizes, the view frame, and dragging to pan.
#include "app/view/NavView.h"

#include "app/view/canvas_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>

#include <memory>
#include <vector>

using namespace canvas;

namespace {

// Records what the navigator emits: the offsets in m_moves, and the start and end of a pan as
// words in m_log, where their order can be checked. m_picture is declared before m_nav because the
// navigator is given its address.
class Navigator : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }

    // The recordings are kept across calls, so a test that makes a second navigator clears what it
    // wants to count afresh.
    NavView* make(int w, int h)
    {
        m_picture = coordinatePicture(w, h);
        m_nav.reset(new NavView(&m_picture, nullptr));
        QObject::connect(m_nav.get(), &NavView::moveOrig, [this](QPoint& p) { m_moves.push_back(p); });
        QObject::connect(m_nav.get(), &NavView::panningStarted, [this]() { m_log.push_back("start"); });
        QObject::connect(m_nav.get(), &NavView::panningCompleted, [this]() { m_log.push_back("done"); });
        return m_nav.get();
    }
    // The label's picture in logical pixels.
    QImage shown() const
    {
        const QPixmap pm = m_nav->m_label_p->pixmap(Qt::ReturnByValue);
        QImage im = pm.toImage();
        // The pixmap may hold several device pixels for each logical one. Dividing by the ratio
        // lets the tests use the same coordinates on any screen.
        return im.scaled(QSizeF(QSizeF(pm.size()) / pm.devicePixelRatio()).toSize());
    }

    QImage m_picture;
    std::unique_ptr<NavView> m_nav;
    std::vector<QPoint> m_moves;
    std::vector<std::string> m_log;
};

TEST_F(Navigator, ThumbnailSizes)
{
    // The scale is the smaller of 324 / w and 243 / h. The side that sets it keeps its exact
    // length, and the other is cut to a whole number plus one: 3000 * 0.081 = 243 gives 244, and
    // 3000 * 0.06075 = 182.25 gives 183.
    const struct {
        int w, h;
        double scale;
        int tw, th;
    } cases[] = {
        {4000, 3000, 0.081, 324, 244},
        {3000, 4000, 0.06075, 183, 243},
        {648, 486, 0.5, 324, 244}, // equal ratios take the width rule
        {324, 100, 1.0, 324, 101},
    };
    for (const auto& c : cases) {
        NavView* n = make(c.w, c.h);
        EXPECT_DOUBLE_EQ(n->m_scale, c.scale) << c.w;
        EXPECT_EQ(n->m_thumbWidth, c.tw) << c.w;
        EXPECT_EQ(n->m_thumbHeight, c.th) << c.w;
        EXPECT_EQ(n->m_thumb_p->size() / n->m_thumb_p->devicePixelRatio(), QSize(c.tw, c.th));
        EXPECT_EQ(n->m_viewRect, QRect(0, 0, c.tw, c.th));
    }
}

TEST_F(Navigator, WidgetTree)
{
    NavView* n = make(400, 300);
    EXPECT_EQ(n->objectName(), "NavView");
    // The widget stays at 324 x 243, although by the width rule the thumbnail of this picture is
    // 244 high.
    EXPECT_EQ(n->size(), QSize(324, 243));
    EXPECT_EQ(n->minimumSize(), QSize(324, 243));
    EXPECT_EQ(n->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(n->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(n->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(n->m_label_p->objectName(), "navViewLabel");
    EXPECT_EQ(n->m_label_p->geometry(), QRect(0, 0, 324, 243));
    EXPECT_EQ(n->m_label_p->minimumSize(), QSize(138, 130));
    EXPECT_EQ(n->m_label_p->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
}

TEST_F(Navigator, FrameSurroundsTheVisiblePart)
{
    NavView* n = make(4000, 3000);
    const QColor steel(70, 130, 180);
    // Right after construction: around the whole thumbnail.
    QImage im = shown();
    EXPECT_EQ(im.pixelColor(1, 100), steel);
    EXPECT_EQ(im.pixelColor(322, 100), steel);
    EXPECT_EQ(im.pixelColor(100, 1), steel);
    EXPECT_NE(im.pixelColor(100, 100), steel);

    // The rectangle is given in image pixels and the frame is kept in thumbnail pixels.
    QRect visible(QPoint(1000, 500), QPoint(2000, 1500));
    n->displayImageRect(visible, 4, 0);
    // Corners are scaled and cut to whole numbers: 1000 * 0.081 = 81, 500 * 0.081 = 40.5 to 40,
    // 2000 * 0.081 = 162 and 1500 * 0.081 = 121.5 to 121.
    EXPECT_EQ(n->m_viewRect, QRect(QPoint(81, 40), QPoint(162, 121)));
    im = shown();
    EXPECT_EQ(im.pixelColor(82, 80), steel);
    EXPECT_EQ(im.pixelColor(161, 80), steel);
    // The former frame must be gone, so the frame has to be drawn on a clean thumbnail and not
    // over the last result.
    EXPECT_NE(im.pixelColor(1, 100), steel);
    shoot(n, "navigator_frame");

    // The selection is kept but not drawn.
    const QImage before = shown();
    QRect roi(QPoint(100, 100), QPoint(500, 400));
    n->setRoi(roi);
    EXPECT_EQ(n->m_roiRect, QRect(QPoint(8, 8), QPoint(40, 32)));
    EXPECT_EQ(shown(), before);
}

TEST_F(Navigator, NewThumbnailsReplaceThePicture)
{
    NavView* n = make(4000, 3000);
    // The point read below, (160, 120), lies outside a 100 x 75 image. Red there shows that the
    // delivery was enlarged to the thumbnail.
    n->setViewImage(filled(100, 75, QColor(250, 10, 10)));
    const QImage im = shown();
    EXPECT_EQ(im.pixelColor(160, 120), QColor(250, 10, 10));
    EXPECT_EQ(im.pixelColor(1, 100), QColor(70, 130, 180)) << "frame stays";
}

TEST_F(Navigator, DraggingEmitsImageOffsets)
{
    NavView* n = make(4000, 3000); // scale 0.081
    // Offsets run against the pointer, because moving the frame right moves the picture left. They
    // are taken from the previous move and not from the press, and are cut toward zero.
    press(n, {100, 100});
    move(n, {101, 100}); // -1 / 0.081 = -12.3
    move(n, {101, 98});  // 2 / 0.081 = 24.7
    move(n, {101, 98});  // no movement: (0, 0)
    release(n, {101, 98});
    EXPECT_EQ(m_moves, (std::vector<QPoint>{{-12, 0}, {0, 24}, {0, 0}}));
    // Three moves still give one start, and the end comes once with the release.
    EXPECT_EQ(m_log, (std::vector<std::string>{"start", "done"}));
    EXPECT_FALSE(n->m_dragging);

    // Above scale 1 a one-pixel move is less than an image pixel.
    m_moves.clear();
    n = make(100, 50); // scale 3.24
    press(n, {10, 10});
    move(n, {11, 10});
    move(n, {15, 10}); // 4 / 3.24 = 1.2
    release(n, {15, 10});
    EXPECT_EQ(m_moves, (std::vector<QPoint>{{0, 0}, {-1, 0}}));
}

TEST_F(Navigator, OtherButtonsAndStrayMovesDoNothing)
{
    NavView* n = make(4000, 3000);
    press(n, {10, 10}, Qt::RightButton);
    move(n, {40, 10}, Qt::RightButton);
    release(n, {40, 10}, Qt::RightButton);
    // The release above has ended whatever the right button did. A drag needs a left press on this
    // widget first; a move with the button held does not open one.
    move(n, {60, 10}); // left held, but never pressed here
    release(n, {60, 10});
    EXPECT_TRUE(m_moves.empty());
    EXPECT_TRUE(m_log.empty());
}

TEST_F(Navigator, EmptyPictureHasNoThumbnailAndNoPan)
{
    // A null picture is 0 x 0, so there is no ratio to scale by. The calls below must cope with
    // the missing thumbnail.
    QImage none;
    NavView n(&none, nullptr);
    std::vector<QPoint> moves;
    QObject::connect(&n, &NavView::moveOrig, [&](QPoint& p) { moves.push_back(p); });
    EXPECT_EQ(n.m_thumbWidth, 0);
    EXPECT_TRUE(n.m_thumb_p->isNull());
    press(&n, {10, 10});
    move(&n, {30, 30});
    release(&n, {30, 30});
    EXPECT_TRUE(moves.empty());
    QRect r(0, 0, 10, 10);
    n.displayImageRect(r, 1, 0);
    n.setViewImage(filled(10, 10, Qt::red));
    // Even a real image delivered later leaves the label empty.
    EXPECT_TRUE(n.m_label_p->pixmap(Qt::ReturnByValue).isNull());
}

} // namespace
