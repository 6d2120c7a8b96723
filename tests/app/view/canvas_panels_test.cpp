// The loupe, histogram and mask-feedback panels.
#include "app/view/KVVisualFeedbackFrame.h"
#include "app/view/KvHistView.h"
#include "app/view/KvLoupeView.h"

#include "app/view/canvas_support.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>

using namespace canvas;

namespace {

// Builds each panel without a parent, hands it pictures of known size and colour, and checks where
// they land. The fixture creates the application object before each test, because a QWidget cannot
// be made without one. Results are read in two ways: from the label's pixmap, which tells how the
// picture was scaled or cut, and from a grab of the whole panel, where boxOf finds the pixels that
// are really visible.
class Panels : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
};

// The bounding box of the pixels of a colour in a grab, in logical pixels.
QRect boxOf(const QPixmap& shot, QColor c)
{
    // The image is in device pixels, so positions are divided by the ratio: at ratio 2, column 50
    // counts as 25. If no pixel has the colour exactly, the box stays empty.
    const QImage im = shot.toImage();
    const qreal s = shot.devicePixelRatio();
    QRect box;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            if (im.pixelColor(x, y) == c)
                box |= QRect(int(x / s), int(y / s), 1, 1);
    return box;
}

TEST_F(Panels, LoupeShowsItsPictureUnscaledAndCentred)
{
    KvLoupeView loupe(nullptr);
    EXPECT_EQ(loupe.minimumSize(), QSize(324, 243));
    EXPECT_EQ(loupe.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(loupe.m_label_p->geometry(), QRect(0, 0, 324, 243));
    EXPECT_EQ(loupe.m_label_p->minimumSize(), QSize(138, 130));
    loupe.resize(324, 243);
    const QColor c(20, 200, 90);
    // The centred place is half the free space: (324 - 100) / 2 = 112 and (243 - 50) / 2 = 96.5,
    // cut to 96. The half pixel is one reason for the tolerance of 1 below.
    const struct {
        QSize picture;
        QRect expected;
    } cases[] = {
        {{324, 243}, QRect(0, 0, 324, 243)},
        {{100, 50}, QRect(112, 96, 100, 50)},  // centred
        {{600, 400}, QRect(0, 0, 324, 243)},  // clipped
    };
    for (const auto& k : cases) {
        loupe.updateView(filled(k.picture.width(), k.picture.height(), c));
        // The pixmap keeps its full size even at 600 x 400, so a smaller visible box means
        // clipping and not scaling.
        EXPECT_EQ(loupe.m_label_p->pixmap(Qt::ReturnByValue).size(), k.picture);
        const QRect box = boxOf(loupe.grab(), c);
        EXPECT_NEAR(box.center().x(), k.expected.center().x(), 1) << k.picture.width();
        EXPECT_NEAR(box.center().y(), k.expected.center().y(), 1) << k.picture.width();
        EXPECT_LE(std::abs(box.width() - k.expected.width()), 2) << k.picture.width();
    }
}

TEST_F(Panels, HistogramSitsBetweenFourDarkBars)
{
    KvHistView hist(nullptr);
    EXPECT_EQ(hist.minimumSize(), QSize(324, 243));
    hist.updateView(filled(256, 192, QColor(240, 240, 0)));
    // The size the layout asks for: 25 + picture + 25 inside the frame.
    const int fw = hist.frameWidth();
    EXPECT_EQ(hist.sizeHint(), QSize(2 * fw + 25 + 256 + 25, 2 * fw + 25 + 192 + 25));
    // The hint is 306 x 242 plus the frame, which can be less than the minimum of 324 x 243. The
    // panel then has spare room, and the picture must stay centred in it.
    hist.resize(hist.sizeHint().expandedTo(hist.minimumSize()));
    hist.show();
    QApplication::processEvents();
    const QList<QFrame*> bars = hist.findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
    int vertical = 0, horizontal = 0;
    for (QFrame* f : bars) {
        // A QLabel is a QFrame too, so the search also finds the picture's label, which is no bar.
        if (f == hist.m_label_p)
            continue;
        EXPECT_TRUE(f->styleSheet().endsWith("border-style: solid;\t"));
        if (f->frameShape() == QFrame::VLine) {
            EXPECT_EQ(f->width(), 25);
            ++vertical;
        } else if (f->frameShape() == QFrame::HLine) {
            EXPECT_EQ(f->height(), 25);
            ++horizontal;
        }
    }
    EXPECT_EQ(vertical, 2);
    EXPECT_EQ(horizontal, 2);
    const QPixmap shot = hist.grab();
    shoot(shot, "histogram_panel");
    const QRect pic = boxOf(shot, QColor(240, 240, 0));
    // The full 256 x 192 is visible, so no bar covers an edge of the picture.
    EXPECT_EQ(pic.size(), QSize(256, 192));
    const QRect inner = hist.contentsRect().adjusted(25, 25, -25, -25);
    EXPECT_NEAR(pic.center().x(), inner.center().x(), 1);
    EXPECT_NEAR(pic.center().y(), inner.center().y(), 1);
}

TEST_F(Panels, FeedbackScalesIntoTheFrameOrShowsTheCentreThird)
{
    KVVisualFeedbackFrame f(nullptr, 322, 241);
    EXPECT_EQ(f.size(), QSize(322, 241));
    EXPECT_EQ(f.minimumSize(), QSize(322, 241));
    EXPECT_EQ(f.maximumSize(), QSize(322, 241));
    EXPECT_EQ(f.m_label_p->size(), QSize(322, 241));
    EXPECT_TRUE(f.m_fitToFrame);
    EXPECT_TRUE(f.m_image_p->isNull());

    const QImage mask = coordinatePicture(640, 480);
    f.updateView(mask, true);
    // The 4:3 shape is kept: 318 * 480 / 640 = 238.5, rounded to 239.
    EXPECT_EQ(f.m_pixmap.size(), QSize(318, 239));
    EXPECT_EQ(f.m_image_p->format(), QImage::Format_RGB32);
    f.grab();
    EXPECT_EQ(f.m_label_p->pixmap(Qt::ReturnByValue).size(), QSize(318, 239));

    f.updateView(mask, false);
    f.grab();
    const QImage third = f.m_label_p->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(third.size(), QSize(213, 160));
    // A third of 640 x 480 is 213 x 160, and the cut starts one third in. Its first pixel
    // therefore comes from column 213, row 160, which coordinatePicture stores as red and green.
    EXPECT_EQ(third.pixelColor(0, 0), QColor(213, 160, 90));

    // An empty picture leaves the label as it was.
    f.updateView(QImage(), true);
    f.grab();
    EXPECT_EQ(f.m_label_p->pixmap(Qt::ReturnByValue).size(), QSize(213, 160));

    QImage other = filled(10, 10, Qt::red);
    f.setImage(&other, true);
    // A null picture is ignored, so the 10 x 10 one from the call before stays.
    f.setImage(nullptr, true);
    EXPECT_EQ(f.m_image_p->size(), QSize(10, 10));
}

TEST_F(Panels, FeedbackShowsAMaskWithoutColourTableInGrey)
{
    KVVisualFeedbackFrame f(nullptr, 322, 241);
    QImage mask(64, 48, QImage::Format_Indexed8);
    // This fills in the index 200, not a colour; the image has no table that says what 200 looks
    // like.
    mask.fill(200);
    f.updateView(mask, true);
    const QImage shown = f.m_pixmap.toImage();
    const QColor c = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_EQ(c.red(), c.green());
    EXPECT_EQ(c.green(), c.blue());
    shoot(f.grab(), "feedback_grey_mask");
}

TEST_F(Panels, FeedbackFilterSwallowsPaintEvents)
{
    KVVisualFeedbackFrame f(nullptr, 50, 40);
    QWidget other;
    QPaintEvent paint(QRect(0, 0, 5, 5));
    QEvent show(QEvent::Show);
    // True stops an event and false lets it through. The events go straight to the filter, so
    // nothing is painted here.
    EXPECT_TRUE(f.eventFilter(&other, &paint));
    EXPECT_FALSE(f.eventFilter(&other, &show));
}

} // namespace
