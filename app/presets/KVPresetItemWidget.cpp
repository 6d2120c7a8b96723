/*
 * Builds one row of a preset list: a star button, the translated name, an optional strip of
 * palette colours and a divider. Clicks, hovering and key releases become signals that carry the
 * row's PresetItem. Two flags, selected and hovered, decide the background, and selected outranks
 * hovered. A row never clears the selection of another, so whoever listens to presetClicked has to
 * call setUnSelected on the previous one.
 */
#include "app/presets/KVPresetItemWidget.h"

#include "app/presets/PresetItem.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

const QString KVPresetItemWidget::kNormalSheet = QStringLiteral("background-color: rgb(68,73,77);");
const QString KVPresetItemWidget::kHoveredSheet = QStringLiteral("background-color: #333333;");
const QString KVPresetItemWidget::kSelectedSheet = QStringLiteral("background-color: #222222;");
const QString KVPresetItemWidget::kGreyStar =
    QStringLiteral(":/images/icons/221Icons/BWIcons221_0000s_0003_star_48.png");
const QString KVPresetItemWidget::kBlueStar =
    QStringLiteral(":/images/icons/140Icons/BWIcons140_0000s_0003_star_48.png");

KVPresetItemWidget::KVPresetItemWidget(int widthBasis, QString name, int id, PresetItem* item, QWidget* parent)
    : QWidget(parent)
    , m_swatchLayout_p(nullptr)
    , m_presetName(name)
    , m_rowId(id)
    , m_rowWidth(static_cast<int>(widthBasis * 1.25))
    , m_selected(false)
    , m_hovered(false)
    , m_item_p(item)
    , m_favIcon(kGreyStar)
{
    // The pointers stay null when the item has no palette.
    for (QPushButton*& b : m_swatchButtons_p)
        b = nullptr;
    // The row is at least its 250 pixels and fills the list's width beyond
    // that, so no strip of the list's background shows beside it.
    setMinimumWidth(m_rowWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A plain widget paints no style-sheet background of its own: without
    // this the gaps between the children show the frame behind the row.
    setAttribute(Qt::WA_StyledBackground, true);
    // Only the label is translated, looked up under the context "QObject"; m_presetName keeps the
    // name as given. A name without a translation is shown unchanged.
    const QString shown = QCoreApplication::translate("QObject", name.toUtf8().constData());

    m_nameButton_p = new QPushButton(QLatin1Char(' ') + shown, this);
    // The star button takes the other 22 pixels. A widthBasis of 200 gives a row of 250 and a name
    // of at least 228.
    m_nameButton_p->setMinimumWidth(m_rowWidth - 22);
    m_nameButton_p->setFixedHeight(22);
    m_nameButton_p->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Light on all three row colours; the style's own label colour is dark.
    m_nameButton_p->setStyleSheet(QStringLiteral("text-align: left;margin: 0; padding: 0; padding-top: 3 px;"
                                                 "position: relative; left: -18px;color: rgb(221,221,221);"));
    connect(m_nameButton_p, &QPushButton::clicked, this, &KVPresetItemWidget::handlePreset);

    m_favButton_p = new QPushButton(this);
    m_favButton_p->setFixedSize(22, 22);
    m_favButton_p->setIconSize(QSize(13, 13));
    m_favButton_p->setStyleSheet(QStringLiteral("border: none; margin: 0; padding:0;"));
    m_favButton_p->setFocusPolicy(Qt::NoFocus);
    connect(m_favButton_p, &QPushButton::clicked, this, &KVPresetItemWidget::handleFav);

    // A null item or an empty palette creates no swatches, and m_swatchLayout_p stays null, which
    // is tested again when the row is put together.
    const QVector<QColor> colours = item ? item->m_colors : QVector<QColor>();
    if (!colours.isEmpty()) {
        m_swatchLayout_p = new QHBoxLayout;
        m_swatchLayout_p->setSpacing(0);
        for (int k = 0; k < kSwatches; ++k) {
            QPushButton* swatch = new QPushButton(this);
            // A palette of fewer colours leaves the last swatches in the row's colour.
            // Without "border: none" the style's bevel covers the 2-pixel
            // swatch and the colour shows only as a shade.
            if (k < colours.size())
                swatch->setStyleSheet(QStringLiteral("background-color:") + colours.at(k).name() +
                                      QStringLiteral(";border: none;"));
            else
                swatch->setStyleSheet(QStringLiteral("border: none;"));
            // Each swatch is a fifth of the minimum row width, 50 pixels for a row of 250; a wider
            // row leaves the surplus to the stretch.
            swatch->setFixedSize(m_rowWidth / 5, 2);
            m_swatchButtons_p[k] = swatch;
            m_swatchLayout_p->addWidget(swatch);
        }
        m_swatchLayout_p->addStretch();
        m_swatchLayout_p->setAlignment(Qt::AlignCenter);
    }

    QLabel* divider = new QLabel(this);
    divider->setPixmap(QIcon(QStringLiteral(":images/horizontal-divider2.png")).pixmap(QSize(290, 1)));
    // Stretches the 290-pixel line to whatever width the row gets.
    divider->setScaledContents(true);
    divider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QHBoxLayout* dividerLayout = new QHBoxLayout;
    dividerLayout->setSpacing(0);
    dividerLayout->setContentsMargins(0, 0, 0, 0);
    dividerLayout->addWidget(divider);

    m_topLayout_p = new QHBoxLayout;
    m_topLayout_p->setContentsMargins(0, 4, 0, 0);
    m_topLayout_p->setSpacing(0);
    m_topLayout_p->addWidget(m_favButton_p);
    m_topLayout_p->addWidget(m_nameButton_p);

    m_rowLayout_p = new QVBoxLayout;
    m_rowLayout_p->setContentsMargins(0, 0, 0, 0);
    m_rowLayout_p->addLayout(m_topLayout_p);
    if (m_swatchLayout_p)
        m_rowLayout_p->addLayout(m_swatchLayout_p);
    m_rowLayout_p->addLayout(dividerLayout);
    setLayout(m_rowLayout_p);
    setStyleSheet(QStringLiteral("background-color: rgb(68,73,77);margin: 0; padding: 0 8px;"));
}

// The row owns its item, so a pointer received through one of the signals must not be used after
// the row is gone.
KVPresetItemWidget::~KVPresetItemWidget()
{
    delete m_item_p;
}

void KVPresetItemWidget::setIcon(QIcon icon)
{
    m_favIcon = icon;
    m_favButton_p->setIcon(m_favIcon);
}

// Takes ownership of the new item and deletes the old one. Passing the current item again must do
// nothing, or the row would keep a deleted pointer. Name and swatches stay as they were built.
void KVPresetItemWidget::setPresetItem(PresetItem* item)
{
    if (item == m_item_p)
        return;
    delete m_item_p;
    m_item_p = item;
}

// Same path as a click, so presetClicked is emitted here too, unless the row is already selected.
void KVPresetItemWidget::setSelected()
{
    handlePreset();
}

void KVPresetItemWidget::setUnSelected()
{
    m_selected = false;
    setStyleSheet(kNormalSheet);
}

// A selected row keeps its dark background when the pointer leaves.
void KVPresetItemWidget::setUnHovered()
{
    m_hovered = false;
    if (!m_selected)
        setStyleSheet(kNormalSheet);
}

void KVPresetItemWidget::handlePreset()
{
    if (m_selected)
        return;
    // Set before the signal, so that a slot calling setSelected on this row returns at once
    // instead of emitting again.
    m_selected = true;
    emit presetClicked(m_item_p);
    setStyleSheet(kSelectedSheet);
}

void KVPresetItemWidget::handleFav()
{
    // Shows the state after the click: a rating of 1 turns grey, anything else or a null item
    // turns blue. The rating itself is not changed here; that is left to the receiver of
    // icon1Clicked.
    m_favIcon = QIcon((m_item_p && m_item_p->m_myRating == 1) ? kGreyStar : kBlueStar);
    m_favButton_p->setIcon(m_favIcon);
    emit icon1Clicked(m_item_p);
}

void KVPresetItemWidget::enterEvent(QEvent*)
{
    // Emits presetHovered once per visit; setUnHovered arms it again.
    if (m_hovered)
        return;
    m_hovered = true;
    if (!m_selected)
        setStyleSheet(kHoveredSheet);
    emit presetHovered(m_item_p);
}

void KVPresetItemWidget::leaveEvent(QEvent*)
{
    setUnHovered();
}

void KVPresetItemWidget::keyReleaseEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Enter:
        handlePreset();
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // m_hovered stays untouched, so each release of an arrow key reports the row, even one
        // already under the pointer.
        if (!m_selected)
            setStyleSheet(kHoveredSheet);
        emit presetHovered(m_item_p);
        break;
    default:
        // Hands other keys on to the parent widget.
        event->ignore();
        return;
    }
}
