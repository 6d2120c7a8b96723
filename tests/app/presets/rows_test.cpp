// Preset rows: geometry, colour strip, the three looks and what each event
// reports.
#include "panel_support.h"

#include "common/readability.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

PresetItem* record(const QString& name, int colours, int rating = 1)
{
    PresetItem* item = new PresetItem;
    item->m_name = item->m_displayName = name;
    item->m_myRating = item->m_sharedRating = rating;
    const QColor palette[7] = {QColor(255, 220, 64), QColor(36, 255, 54), QColor(202, 0, 155), QColor(66, 33, 99),
                               QColor(0, 255, 0),    QColor(9, 9, 9),     QColor(250, 250, 250)};
    for (int k = 0; k < colours; ++k)
        item->m_colors << palette[k];
    return item;
}

// A row shown alone in a frame, laid out.
struct Shown {
    explicit Shown(PresetItem* item)
    {
        frame.resize(260, 60);
        QVBoxLayout* box = new QVBoxLayout(&frame);
        box->setContentsMargins(0, 0, 0, 0);
        row = new KVPresetItemWidget(200, item->m_displayName, 0, item, &frame);
        box->addWidget(row, 0, Qt::AlignTop);
        frame.show();
        pump(20);
    }
    // How the name stands out from the row's colour: the contrast of the
    // name's most distinct pixel.
    double nameContrast()
    {
        pump(10);
        const QImage shot = row->grab().toImage();
        const QRect name(row->nameButton()->mapTo(row, QPoint(0, 0)), row->nameButton()->size());
        const QRgb bg = shot.pixel(row->width() - 6, 14);
        return readability::contrast(readability::strongestPixel(shot, name, bg), bg);
    }
    QRgb probe()
    {
        pump(10);
        // Right end of the name line: no text there.
        return row->grab().toImage().pixel(row->width() - 6, 14);
    }
    void send(QEvent::Type type)
    {
        QEvent e(type);
        QApplication::sendEvent(row, &e);
    }
    void key(int k)
    {
        QKeyEvent e(QEvent::KeyRelease, k, Qt::NoModifier);
        QApplication::sendEvent(row, &e);
    }
    QWidget frame;
    KVPresetItemWidget* row;
};

// Records what a row's signal carried.
struct Heard {
    template <typename Signal>
    Heard(KVPresetItemWidget* row, Signal signal)
    {
        QObject::connect(row, signal, [this](PresetItem* item) { items << item; });
    }
    int count() const { return items.size(); }
    QList<PresetItem*> items;
};

} // namespace

TEST(PresetRows, GeometryAndColourStrip)
{
    Shown seven(record("Warm Light", 7));
    KVPresetItemWidget* r = seven.row;
    // At least 250 wide, and as wide as the list beyond that.
    EXPECT_EQ(r->minimumWidth(), 250);
    EXPECT_EQ(r->width(), 260);
    EXPECT_EQ(r->nameButton()->size(), QSize(238, 22));
    seven.frame.resize(400, 60);
    pump(20);
    EXPECT_EQ(r->width(), 400);
    EXPECT_EQ(r->nameButton()->width(), 378);
    seven.frame.resize(260, 60);
    pump(20);
    EXPECT_EQ(r->nameButton()->text(), QString(" Warm Light"));
    EXPECT_EQ(r->favButton()->size(), QSize(22, 22));
    EXPECT_EQ(r->favButton()->iconSize(), QSize(13, 13));
    EXPECT_TRUE(r->favButton()->icon().isNull());  // blank until an icon is set
    const QImage shot = r->grab().toImage();
    saveShot(r, "row-seven-colours");
    const QColor expected[5] = {QColor(255, 220, 64), QColor(36, 255, 54), QColor(202, 0, 155), QColor(66, 33, 99),
                                QColor(0, 255, 0)};
    for (int k = 0; k < 5; ++k) {
        ASSERT_NE(r->swatch(k), nullptr);
        EXPECT_EQ(r->swatch(k)->size(), QSize(50, 2));
        const QPoint c = r->swatch(k)->mapTo(r, QPoint(25, 1));
        EXPECT_EQ(QColor(shot.pixel(c)), expected[k]) << k;
    }

    Shown none(record("Plain", 0));
    EXPECT_EQ(none.row->swatch(0), nullptr);
    EXPECT_LT(none.row->sizeHint().height(), seven.row->sizeHint().height());

    // Fewer than five colours: the rest keep the row's colour.
    Shown two(record("Two", 2));
    const QImage twoShot = two.row->grab().toImage();
    const QPoint c4 = two.row->swatch(4)->mapTo(two.row, QPoint(25, 1));
    EXPECT_EQ(QColor(twoShot.pixel(c4)), QColor(68, 73, 77));
    EXPECT_EQ(QColor(twoShot.pixel(two.row->swatch(1)->mapTo(two.row, QPoint(25, 1)))), QColor(36, 255, 54));
}

TEST(PresetRows, LooksAndSignals)
{
    Shown s(record("Soft", 0));
    KVPresetItemWidget* r = s.row;
    Heard hovered(r, &KVPresetItemWidget::presetHovered);
    Heard clicked(r, &KVPresetItemWidget::presetClicked);
    const QColor normal(68, 73, 77), hover(0x33, 0x33, 0x33), selected(0x22, 0x22, 0x22);
    EXPECT_EQ(QColor(s.probe()), normal);
    EXPECT_GE(s.nameContrast(), 4.5) << "normal";

    s.send(QEvent::Enter);
    s.send(QEvent::Enter);  // already inside: nothing
    EXPECT_EQ(hovered.count(), 1);
    EXPECT_EQ(r->styleSheet(), QString("background-color: #333333;"));
    EXPECT_EQ(QColor(s.probe()), hover);
    EXPECT_GE(s.nameContrast(), 4.5) << "hovered";
    saveShot(r, "row-hovered");
    s.send(QEvent::Leave);
    EXPECT_EQ(QColor(s.probe()), normal);

    r->nameButton()->click();
    r->nameButton()->click();  // selected already: nothing
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.items.first(), r->presetItem());
    EXPECT_TRUE(r->isSelected());
    EXPECT_EQ(r->styleSheet(), QString("background-color: #222222;"));
    EXPECT_EQ(QColor(s.probe()), selected);
    EXPECT_GE(s.nameContrast(), 4.5) << "selected";
    saveShot(r, "row-selected");

    // Up or Down on the selected row reports a hover and keeps the look.
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Up);
    EXPECT_EQ(hovered.count(), 3);
    EXPECT_EQ(QColor(s.probe()), selected);
    s.key(Qt::Key_Return);  // not ours
    EXPECT_EQ(clicked.count(), 1);

    // Unselected under the pointer: normal until it leaves and comes back.
    s.send(QEvent::Enter);
    EXPECT_EQ(hovered.count(), 4);
    r->setUnSelected();
    EXPECT_TRUE(r->isHovered());
    EXPECT_EQ(r->styleSheet(), QString("background-color: rgb(68,73,77);"));
    EXPECT_EQ(QColor(s.probe()), normal);
    s.send(QEvent::Leave);
    s.send(QEvent::Enter);
    EXPECT_EQ(QColor(s.probe()), hover);

    s.key(Qt::Key_Enter);
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(QColor(s.probe()), selected);
}

TEST(PresetRows, StarShowsTheRatingBeforeTheClick)
{
    struct Case {
        int rating;
        QString icon;
    };
    const Case cases[] = {{1, KVPresetItemWidget::kGreyStar},
                          {5, KVPresetItemWidget::kBlueStar},
                          {0, KVPresetItemWidget::kBlueStar}};
    for (const Case& c : cases) {
        Shown s(record("Star", 0, c.rating));
        Heard star(s.row, &KVPresetItemWidget::icon1Clicked);
        s.row->favButton()->click();
        EXPECT_EQ(star.count(), 1);
        EXPECT_EQ(s.row->favIcon().pixmap(48).toImage(), QIcon(c.icon).pixmap(48).toImage()) << c.rating;
    }
    // The record goes with the row; a replaced record is freed at once.
    Shown s(record("Own", 0));
    s.row->setPresetItem(record("Other", 0));
    EXPECT_EQ(s.row->presetItem()->m_name, QString("Other"));
    EXPECT_EQ(s.row->name(), QString("Own"));
}
