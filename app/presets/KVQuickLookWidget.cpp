/*
 * Builds the whole grid once, in the constructor, from the thumbnail map and the matching preset
 * infos. Each map key is stored in its clickable label, and handleLabelClicked sends it back out
 * through presetClicked. The cell size comes from cellSize, and desktopMeasure decides whether
 * pictures are fitted whole or made to fill their cells. Captions are collected during the loop
 * and cut by elide afterwards, when the layouts are joined.
 */
#include "app/presets/KVQuickLookWidget.h"

#include "app/presets/KVClickableLabel.h"
#include "app/presets/PresetViewResources.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QVector>

#include <algorithm>

namespace {

const char* const kStar = ":/images/icons/140Icons/BWIcons140_0000s_0003_star_48.png";

// A picture filling a square cell: the shorter side fits, a wide picture is
// cut to the centred square, a tall one stays whole (the label shows its
// middle).
QImage filled(const QImage& image, int side)
{
    // For a side of 100, a 400 x 200 picture becomes 200 x 100 and is then cut from x = 50 to 100
    // x 100. A 200 x 400 picture becomes 100 x 200 and is returned at that size.
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (image.width() <= image.height())
        return scaled;
    return scaled.copy((scaled.width() - side) / 2, 0, side, side);
}

} // namespace

KVQuickLookWidget::KVQuickLookWidget(QSize size, QMap<int, QImage> thumbnails, QMap<int, KVPresetInfo> infos,
                                     QString collection, QWidget* parent)
    : QFrame(parent), m_thumbnails(thumbnails), m_thumbsInARow(4), m_scrollArea_p(nullptr), m_gridFrame_p(nullptr)
{
    PresetViewResources::init();
    setFixedSize(size);
    // A stored value that is not a number reads as 0 and so also ends at the default of 4.
    const int columns = QSettings().value(QStringLiteral("THUMBS_IN_A_ROW"), 4).toInt();
    // The column count divides the width and bounds the column index.
    m_thumbsInARow = columns < 1 ? 4 : columns;
    const int thumbSize = cellSize(size.width(), m_thumbsInARow);

    m_scrollArea_p = new QScrollArea(this);
    m_scrollArea_p->setWidgetResizable(true);
    m_gridFrame_p = new QFrame(this);
    QGridLayout* grid = new QGridLayout;

    const bool fit = desktopMeasure() > size.width();
    const QPixmap star = QPixmap(QString::fromLatin1(kStar)).scaled(15, 15, Qt::IgnoreAspectRatio,
                                                                        Qt::FastTransformation);
    QVector<Caption> captions;
    int row = 0, column = 0;
    // QMap runs in ascending key order. Cells are placed by the two counters and not by key, so
    // gaps leave no holes: keys 0, 2 and 5 in two columns land at (0,0), (0,1) and (1,0).
    for (auto it = m_thumbnails.cbegin(); it != m_thumbnails.cend(); ++it) {
        const int key = it.key();
        // A thumbnail without an info still gets a cell, with an empty caption and no star.
        const bool known = infos.contains(key);
        QLabel* caption = new QLabel(m_gridFrame_p);
        // Names come from preset files: never rich text.
        caption->setTextFormat(Qt::PlainText);
        caption->setText(known ? PresetViewResources::translated(infos.value(key).name) : QString());
        QLabel* starLabel = new QLabel(m_gridFrame_p);
        starLabel->setFixedSize(15, 15);
        starLabel->setPixmap(star);
        const bool favourite = known && infos.value(key).rating >= 2;
        starLabel->setVisible(favourite);
        QHBoxLayout* captionLine = new QHBoxLayout;
        captionLine->addWidget(starLabel);
        captionLine->addWidget(caption);
        captions.append({caption, captionLine, favourite});

        KVClickableLabel* label = new KVClickableLabel(m_gridFrame_p);
        m_labels.append(label);
        connect(label, &KVClickableLabel::labelClicked, this, &KVQuickLookWidget::handleLabelClicked);
        label->setID(key);
        const QImage picture = fit ? it.value().scaled(thumbSize, thumbSize, Qt::KeepAspectRatio,
                                                       Qt::SmoothTransformation)
                                   : filled(it.value(), thumbSize);
        label->setPixmap(QPixmap::fromImage(picture));
        // The width is fixed to keep the columns even, but the height is only capped: a fitted 200
        // x 100 picture in a 160 cell is just 80 high.
        label->setFixedWidth(thumbSize);
        label->setMaximumHeight(thumbSize);

        QVBoxLayout* cell = new QVBoxLayout;
        cell->addWidget(label);
        cell->addLayout(captionLine);
        grid->addLayout(cell, row, column);
        if (++column >= m_thumbsInARow) {
            column = 0;
            ++row;
        }
    }
    grid->setAlignment(Qt::AlignCenter);
    m_gridFrame_p->setLayout(grid);
    for (const Caption& c : captions)
        elide(c, thumbSize);
    m_scrollArea_p->setWidget(m_gridFrame_p);

    QPushButton* close = new QPushButton(this);
    close->setFixedSize(25, 25);
    close->setIcon(QIcon(QStringLiteral(":/images/icons/221Icons/BWIcons221_0000s_0015_ic_action_cancel.png")));
    close->setToolTip(tr("Close Quick-look view and return to application view"));
    close->setStyleSheet(QStringLiteral("border-color: rgb(70,130,180);border-width: 1px;border-style: solid;"
                                        "QToolTip{ color: rgb(40,40,40);}"));
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    QLabel* title = new QLabel(this);
    title->setTextFormat(Qt::PlainText);
    title->setText(m_thumbnails.isEmpty() ? collection + tr("\n( Collection Is Empty !!! )")
                                          : PresetViewResources::translated(collection));
    title->setStyleSheet(QStringLiteral("font: bold 12px;color: rgb(70,130,180);"));

    QHBoxLayout* header = new QHBoxLayout;
    header->addStretch();
    header->addWidget(title);
    header->addStretch();
    header->addWidget(close);
    QVBoxLayout* main = new QVBoxLayout(this);
    main->addLayout(header);
    main->addWidget(m_scrollArea_p);

    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("background-color: rgb(40,40,40);border-color: rgb(40,40,40);"));
}

KVQuickLookWidget::~KVQuickLookWidget() = default;

void KVQuickLookWidget::elide(const Caption& c, int cellWidth)
{
    // A caption wider than its cell would widen the whole column: it is cut
    // to the room beside the star, the full name in the tooltip.
    const int spacing = c.withStar ? 15 + std::max(0, c.line->spacing()) : 0;
    const int room = std::max(0, cellWidth - spacing);
    const QString full = c.label->text();
    const QString shown = c.label->fontMetrics().elidedText(full, Qt::ElideRight, room);
    c.label->setMaximumWidth(room);
    if (shown == full)
        return;
    c.label->setText(shown);
    // A tooltip would otherwise guess the format from the text, so the name is escaped to keep
    // markup in it literal.
    c.label->setToolTip(Qt::convertFromPlainText(full, Qt::WhiteSpaceNormal));
}

int KVQuickLookWidget::cellSize(int width, int columns)
{
    // Width 800 with 4 columns gives 160. Width 2600 gives 610, cut to 575, and width 120 gives
    // -10, raised to 1. The inner max keeps a column count of 0 from dividing by zero.
    const int side = std::min(width / std::max(1, columns) - 40, 575);
    return std::max(side, 1);
}

double KVQuickLookWidget::desktopMeasure()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QRect desktop;
    for (const QScreen* s : screens)
        desktop |= s->geometry();
    // One 1920 screen measures 1440, and two side by side measure 1881.6. Without screens the
    // result is 0, so the pictures fill their cells.
    return desktop.width() * (screens.size() > 1 ? 0.49 : 0.75);
}

// The base class would ignore the press and let it travel on to the parent widget.
void KVQuickLookWidget::mousePressEvent(QMouseEvent*)
{
}

void KVQuickLookWidget::handleLabelClicked(KVClickableLabel* label)
{
    // Directly connected slots run before the grid hides, so they must not delete this widget:
    // hide() is still to come.
    emit presetClicked(label->id());
    hide();
}
