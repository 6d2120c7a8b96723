// The quick-look grid: cell sizes, columns, captions and stars, clicks.
#include "../window/windowsupport.h"

#include "app/presets/KVClickableLabel.h"
#include "app/presets/KVQuickLookWidget.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Builds quick-look grids from small two-colour pictures and checks what they show and what a
// click reports. Pictures and preset infos arrive as two maps joined by key, and the picture map
// decides which cells exist. The helpers walk the widget's children and layouts, so they rely on
// its nesting: a grid of cell layouts, each with the thumbnail first and a line of star and
// caption second. Each test sets the shared THUMBS_IN_A_ROW setting through Columns before it
// builds a widget.
QImage picture(int w, int h, QColor left, QColor right)
{
    QImage im(w, h, QImage::Format_RGB32);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            im.setPixelColor(x, y, x < w / 2 ? left : right);
    return im;
}

QMap<int, QImage> pictures(int n)
{
    QMap<int, QImage> m;
    for (int i = 0; i < n; ++i)
        m.insert(i, picture(60, 40, Qt::red, Qt::blue));
    return m;
}

// Sets the column count for one scope; an invalid QVariant stands for no setting at all. The
// destructor also runs when an ASSERT leaves the test early. It removes the key rather than
// restoring an earlier value, so no test hands its count to the next.
struct Columns {
    explicit Columns(const QVariant& v)
    {
        if (v.isValid())
            QSettings().setValue("THUMBS_IN_A_ROW", v);
        else
            QSettings().remove("THUMBS_IN_A_ROW");
    }
    ~Columns() { QSettings().remove("THUMBS_IN_A_ROW"); }
};

// QLabel and QScrollArea are QFrames too, so the result depends on which child the search meets
// first; a frame or label placed ahead of the grid's would change it.
QGridLayout* gridOf(KVQuickLookWidget* g)
{
    return g->findChild<QFrame*>()->findChild<QGridLayout*>();
}

// The cell layout of a thumbnail label: (row, column), the star and caption.
struct Cell {
    int row = -1, column = -1;
    QLabel* star = nullptr;
    QLabel* caption = nullptr;
};

// Searches for the label itself instead of computing a position from its index, so the tests'
// expected rows and columns stay independent of how the grid was filled. Items that are not cell
// layouts are skipped, and row stays -1 when nothing matches.
Cell cellOf(KVQuickLookWidget* g, KVClickableLabel* label)
{
    QGridLayout* grid = gridOf(g);
    Cell c;
    for (int i = 0; i < grid->count(); ++i) {
        QLayout* cell = grid->itemAt(i)->layout();
        if (!cell || cell->itemAt(0)->widget() != label)
            continue;
        int rs, cs;
        grid->getItemPosition(i, &c.row, &c.column, &rs, &cs);
        QLayout* line = cell->itemAt(1)->layout();
        c.star = qobject_cast<QLabel*>(line->itemAt(0)->widget());
        c.caption = qobject_cast<QLabel*>(line->itemAt(1)->widget());
    }
    return c;
}

// Captions and stars sit deeper, inside the grid's frame, so looking at direct children alone
// leaves the title.
QLabel* titleOf(KVQuickLookWidget* g)
{
    for (QLabel* l : g->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (!qobject_cast<KVClickableLabel*>(l))
            return l;
    return nullptr;
}

// The caption's full name: its tooltip when the caption was cut.
QString fullCaption(const QLabel* caption)
{
    if (caption->toolTip().isEmpty())
        return caption->text();
    QTextDocument doc;
    // Parsing the tooltip undoes its escaping, so the result equals the name given, whether or not
    // the font made the caption too wide.
    doc.setHtml(caption->toolTip());
    return doc.toPlainText();
}

} // namespace

TEST(QuickLook, CellSizeFromWidthAndColumnSetting)
{
    // Offscreen has one 800 x 600 screen: three quarters of its width.
    EXPECT_DOUBLE_EQ(KVQuickLookWidget::desktopMeasure(), 600.0);
    struct Row {
        int width;
        QVariant columns;
        int thumbsInARow;
        int cell;
    };
    // The cell is the width divided by the columns, less 40: 1200 / 4 - 40 = 260 and 1200 / 3 - 40
    // = 360. It is bounded both ways: 3000 would give 710 but stops at 575, 25 below the desktop
    // measure, and 100 would give -15 but becomes 1. Zero and negative column counts fall back to
    // 4.
    const Row rows[] = {{1200, QVariant(), 4, 260}, {3000, QVariant(), 4, 575}, {1200, 3, 3, 360},
                        {1200, 0, 4, 260},          {1200, -2, 4, 260},         {100, QVariant(), 4, 1}};
    for (const Row& r : rows) {
        Columns setting(r.columns);
        KVQuickLookWidget g(QSize(r.width, 700), pictures(2), {}, "General", nullptr);
        EXPECT_EQ(g.thumbsInARow(), r.thumbsInARow) << r.width << " " << r.columns.toInt();
        EXPECT_EQ(g.size(), QSize(r.width, 700));
        ASSERT_EQ(g.count(), 2);
        EXPECT_EQ(g.labels().first()->minimumWidth(), r.cell) << r.width;
        EXPECT_EQ(g.labels().first()->maximumWidth(), r.cell);
        EXPECT_EQ(g.labels().first()->maximumHeight(), r.cell);
    }
}

TEST(QuickLook, NinePicturesFillRowsOfFourThenOne)
{
    Columns setting{QVariant()};
    KVQuickLookWidget g(QSize(1200, 700), pictures(9), {}, "General", nullptr);
    QVector<int> perRow(3, 0);
    for (KVClickableLabel* l : g.labels()) {
        const Cell c = cellOf(&g, l);
        ASSERT_GE(c.row, 0);
        ASSERT_LT(c.row, 3);
        // The keys run from 0 to 8 without gaps, so here the key is also the position.
        EXPECT_EQ(c.column, l->id() % 4) << l->id();
        ++perRow[c.row];
    }
    EXPECT_EQ(perRow, QVector<int>({4, 4, 1}));
}

TEST(QuickLook, CaptionsStarsAndTitle)
{
    Columns setting{QVariant()};
    QMap<int, QImage> thumbs;
    // Key 7 has a picture but no info, and key 5 below has an info but no picture: the first gets
    // an empty caption and no star, the second no cell.
    for (int k : {0, 1, 2, 4, 7})
        thumbs.insert(k, picture(60, 40, Qt::red, Qt::blue));
    QMap<int, KVPresetInfo> infos;
    infos.insert(0, {0, "Fav", 5});
    infos.insert(1, {1, "<b>Plain</b><img src=\"/etc/x.png\">", 1});
    infos.insert(2, {2, "Snap", 0});
    infos.insert(4, {4, "Two", 2});
    infos.insert(5, {5, "No picture", 5});
    KVQuickLookWidget g(QSize(1200, 700), thumbs, infos, "My <i>Set</i>", nullptr);
    // A child of a hidden window does not count as visible, so the star checks need the grid
    // shown.
    g.show();
    struct Row {
        int key;
        const char* caption;
        bool star;
    };
    // Ratings 2 and 5 show the star, 0 and 1 do not.
    const Row rows[] = {{0, "Fav", true},  {1, "<b>Plain</b><img src=\"/etc/x.png\">", false}, {2, "Snap", false},
                        {4, "Two", true}, {7, "", false}};
    ASSERT_EQ(g.count(), 5);
    for (int i = 0; i < 5; ++i) {
        const Cell c = cellOf(&g, g.labels()[i]);
        EXPECT_EQ(g.labels()[i]->id(), rows[i].key);
        ASSERT_NE(c.caption, nullptr);
        EXPECT_EQ(fullCaption(c.caption), QString(rows[i].caption));
        EXPECT_EQ(c.caption->textFormat(), Qt::PlainText);
        EXPECT_EQ(c.star->isVisible(), rows[i].star) << rows[i].key;
        EXPECT_EQ(c.star->size(), QSize(15, 15));
    }
    QLabel* title = titleOf(&g);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QString("My <i>Set</i>"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    QCoreApplication::processEvents();  // laid out as a user sees it
    saveShot(&g, "quicklook-captions");

    KVQuickLookWidget empty(QSize(800, 500), {}, {}, "Portrait", nullptr);
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(titleOf(&empty)->text(), QString("Portrait\n( Collection Is Empty !!! )"));
    empty.show();
    saveShot(&empty, "quicklook-empty");
    // The grid's own background.
    EXPECT_EQ(empty.grab().toImage().pixelColor(5, 300), QColor(40, 40, 40));
}

TEST(QuickLook, LeftClickReportsTheKeyAndHidesOtherPressesDoNothing)
{
    Columns setting{QVariant()};
    QMap<int, QImage> thumbs = pictures(3);
    // Moves the third picture to key 9, so that its key and its position, 2, differ and the signal
    // shows which of them it carries.
    thumbs.insert(9, thumbs.take(2));
    KVQuickLookWidget g(QSize(1200, 700), thumbs, {}, "General", nullptr);
    g.show();
    QSignalSpy clicked(&g, &KVQuickLookWidget::presetClicked);
    KVClickableLabel* last = g.labels().last();
    QTest::mouseClick(last, Qt::RightButton);
    QTest::mouseClick(&g, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(g.isVisible());
    QTest::mouseClick(last, Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().toInt(), 9);
    EXPECT_FALSE(g.isVisible());

    g.show();
    g.findChild<QPushButton*>()->click();
    EXPECT_FALSE(g.isVisible());
    EXPECT_EQ(clicked.count(), 1) << "the close button applies nothing";
}

// Offscreen D = 600: a narrower grid fits whole pictures, a wider one fills
// the square cells and cuts wide pictures to their centre.
TEST(QuickLook, FitBelowTheDesktopMeasureFillAbove)
{
    Columns setting{QVariant()};
    QMap<int, QImage> thumbs;
    thumbs.insert(0, picture(300, 100, Qt::red, Qt::blue));
    thumbs.insert(1, picture(100, 300, Qt::green, Qt::green));
    KVQuickLookWidget fit(QSize(560, 500), thumbs, {}, "General", nullptr);  // cell 100
    EXPECT_EQ(fit.labels()[0]->pixmap(Qt::ReturnByValue).size(), QSize(100, 33));
    EXPECT_EQ(fit.labels()[1]->pixmap(Qt::ReturnByValue).size(), QSize(33, 100));
    KVQuickLookWidget fill(QSize(1200, 700), thumbs, {}, "General", nullptr);  // cell 260
    const QImage wide = fill.labels()[0]->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(wide.size(), QSize(260, 260));
    // Scaled to 260 high the picture is 780 wide, and the centre cut keeps columns 260 to 519. The
    // colours meet at 390, which is 130 in the cut; a cut from the left edge would be red
    // throughout.
    EXPECT_EQ(wide.pixelColor(20, 130), QColor(Qt::red));
    EXPECT_EQ(wide.pixelColor(240, 130), QColor(Qt::blue));
    // A tall picture keeps its full height in the pixmap: 300 * 260 / 100 = 780.
    EXPECT_EQ(fill.labels()[1]->pixmap(Qt::ReturnByValue).size(), QSize(260, 780));
    fill.show();
    saveShot(&fill, "quicklook-fill");
}

// A caption wider than its cell is cut (full name in the tooltip, escaped):
// every column keeps the cell width and nothing scrolls sideways.
TEST(QuickLook, LongCaptionsAreCutToTheCellWidth)
{
    Columns setting{QVariant()};
    const QString longName = QString("Very <b>long</b> & winding name ").repeated(10).trimmed();
    QMap<int, KVPresetInfo> infos;
    infos.insert(1, {1, longName, 1});
    infos.insert(2, {2, longName, 5});  // beside a star
    infos.insert(3, {3, "Short", 1});
    KVQuickLookWidget g(QSize(1200, 700), pictures(8), infos, "General", nullptr);
    g.show();
    // The layout must have run before cellRect() and the geometries below can be relied on.
    QCoreApplication::processEvents();
    QGridLayout* grid = gridOf(&g);
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(grid->cellRect(0, column).width(), 260) << column;
    EXPECT_FALSE(g.findChild<QScrollArea*>()->horizontalScrollBar()->isVisible());
    for (int key : {1, 2}) {
        const Cell c = cellOf(&g, g.labels()[key]);
        const QString shown = c.caption->text();
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << qPrintable(shown);
        EXPECT_TRUE(longName.startsWith(shown.chopped(1)));
        EXPECT_EQ(c.caption->toolTip(), Qt::convertFromPlainText(longName, Qt::WhiteSpaceNormal));
        EXPECT_TRUE(c.caption->toolTip().contains("&lt;b&gt;long&lt;/b&gt; &amp;"));
        // Both labels share one parent, so their geometries use the same coordinates.
        EXPECT_LE(c.caption->geometry().right(), g.labels()[key]->geometry().right()) << key;
    }
    const Cell shortCell = cellOf(&g, g.labels()[3]);
    EXPECT_EQ(shortCell.caption->text(), QString("Short"));
    EXPECT_TRUE(shortCell.caption->toolTip().isEmpty());
    saveShot(&g, "quicklook-long-captions");
}
