/*
 * Shows an effect's title bar and edits its opacity in percent, while the parameter holds a
 * fraction of 1. Dragging and typing write the parameter, whose valueChanged signal leads back to
 * onOpacityParamChanged, which refreshes the box and slider. opacitySliderMoved reports a drag in
 * progress, and opacityChanged reports a released handle or a finished edit. A left click on the
 * bar folds or unfolds the effect's panel.
 */
#include "app/view/KvTfxHeader.h"

#include "app/view/KvEffectUiWidget.h"
#include "app/view/controlsResources.h"
#include "engine/TFx.h"
#include "engine/TParamFloat.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <cmath>

// tfx must not be null, because its name is read in the initialiser list. panel may be null: the
// reset button then stays unconnected and folding changes just the arrow.
KvTfxHeader::KvTfxHeader(TFx* tfx, KvEffectUiWidget* panel, QWidget* parent)
    : QFrame(parent), m_tfx_p(tfx), m_panel_p(panel), m_titleLabel_p(nullptr), m_arrowLabel_p(nullptr),
      m_resetButton_p(nullptr), m_expanded(true), m_name(tfx->property("name").toString().toUpper()),
      m_opacityEdit_p(nullptr), m_opacityButton_p(nullptr), m_opacitySlider_p(nullptr), m_hideTimer_p(nullptr)
{
    initControlsResources();
    // Both pixmaps must be loaded before setupUI, which puts one of them on the arrow label.
    m_expandedPixmap = QPixmap(QStringLiteral(":/resources/expanded.png"));
    m_collapsedPixmap = QPixmap(QStringLiteral(":/resources/collapsed.png"));
    setupUI();
    m_hideTimer_p = new QTimer(this);
    m_hideTimer_p->setSingleShot(true);
    connect(m_hideTimer_p, &QTimer::timeout, this, &KvTfxHeader::hideOpacitySlider);

    // The box and the slider show the effect's opacity and follow it when
    // presets, undo or a reset change it.
    if (TParamFloat* opacity = opacityParam()) {
        // The signal connected below reports later changes only, so the current value is shown by
        // hand first.
        onOpacityParamChanged(opacity->value());
        connect(opacity, &TParamFloat::valueChanged, this, &KvTfxHeader::onOpacityParamChanged);
    }
}

// Searches the effect's descendants by type and object name on each call, so no pointer is kept
// that could go stale. Callers must check for null.
TParamFloat* KvTfxHeader::opacityParam() const
{
    // Looked up quietly: an effect without a common group has none.
    return m_tfx_p->findChild<TParamFloat*>(QStringLiteral("Opacity"));
}

void KvTfxHeader::setupUI()
{
    const QString buttonStyle = readStyleSheet(QStringLiteral(":/qss/toolbutton.qss"));

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(32);
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    m_titleLabel_p = new QLabel(m_name, this);
    QFont titleFont = m_titleLabel_p->font();
    titleFont.setPointSize(12);
    m_titleLabel_p->setFont(titleFont);

    m_arrowLabel_p = new QLabel(this);
    m_arrowLabel_p->setFixedSize(24, 24);
    m_arrowLabel_p->setAlignment(Qt::AlignCenter);
    m_arrowLabel_p->setPixmap(m_expanded ? m_expandedPixmap : m_collapsedPixmap);

    m_resetButton_p = new QPushButton(this);
    m_resetButton_p->setFixedSize(21, 21);
    m_resetButton_p->setIcon(QIcon(QStringLiteral(":/resources/reset_button.png")));
    m_resetButton_p->setIconSize(QSize(12, 12));
    m_resetButton_p->setToolTip(tr("Reset all parameters in this effect."));
    m_resetButton_p->setStyleSheet(buttonStyle);
    if (m_panel_p)
        connect(m_resetButton_p, &QPushButton::clicked, m_panel_p, &KvEffectUiWidget::doResetAll);

    QLabel* opacityLabel = new QLabel(tr("Opacity:"), this);
    m_opacityEdit_p = new QLineEdit(this);
    m_opacityEdit_p->setAlignment(Qt::AlignLeft);
    m_opacityEdit_p->setValidator(new QIntValidator(0, 100, m_opacityEdit_p));
    m_opacityEdit_p->setText(QStringLiteral("100%"));
    m_opacityEdit_p->setStyleSheet(QStringLiteral("border-radius: 3px;"));
    connect(m_opacityEdit_p, &QLineEdit::editingFinished, this, &KvTfxHeader::onOpacityEditingFinished);

    QFont opacityFont = QApplication::font();
    opacityFont.setPointSizeF(opacityFont.pointSizeF() + 0.3);
    opacityLabel->setFont(opacityFont);
    m_opacityEdit_p->setFont(opacityFont);
    // 36 pixels, or "100%" with the box's two pixels each side and one for
    // the cursor when our font needs more.
    const int needed = QFontMetrics(opacityFont).horizontalAdvance(QStringLiteral("100%")) + 5;
    m_opacityEdit_p->setFixedSize(std::max(36, needed), 17);

    m_opacityButton_p = new QPushButton(this);
    m_opacityButton_p->setFixedSize(17, 17);
    m_opacityButton_p->setIcon(QIcon(QStringLiteral(":/resources/expanded.png")));
    m_opacityButton_p->setIconSize(QSize(10, 10));
    m_opacityButton_p->setToolTip(tr("Click to show/hide the opacity slider."));
    m_opacityButton_p->setStyleSheet(QStringLiteral("border-radius: 3px;"));
    connect(m_opacityButton_p, &QPushButton::clicked, this, &KvTfxHeader::onOpacityBtnClicked);

    m_opacitySlider_p = new QSlider(Qt::Horizontal, this);
    m_opacitySlider_p->setRange(0, 100);
    m_opacitySlider_p->setTracking(true);
    m_opacitySlider_p->setSingleStep(1);
    m_opacitySlider_p->setFixedWidth(96);
    m_opacitySlider_p->setValue(100);
    m_opacitySlider_p->hide();
    // sliderMoved is used rather than valueChanged, so setting the released slider from code does
    // not write the parameter again.
    connect(m_opacitySlider_p, &QSlider::sliderMoved, this, &KvTfxHeader::onOpacitySliderMoved);
    connect(m_opacitySlider_p, &QSlider::sliderReleased, this, &KvTfxHeader::onOpacitySliderReleased);
    connect(m_opacitySlider_p, &QSlider::actionTriggered, this, &KvTfxHeader::onOpacityActionTriggered);

    QHBoxLayout* opacityRow = new QHBoxLayout();
    opacityRow->setContentsMargins(0, 0, 0, 0);
    opacityRow->setSpacing(0);
    opacityRow->addWidget(opacityLabel);
    opacityRow->addSpacing(3);
    opacityRow->addWidget(m_opacityEdit_p);
    opacityRow->addWidget(m_opacityButton_p);
    QVBoxLayout* opacityColumn = new QVBoxLayout();
    opacityColumn->setContentsMargins(0, 0, 0, 0);
    opacityColumn->setSpacing(0);
    opacityColumn->setAlignment(Qt::AlignRight);
    opacityColumn->addLayout(opacityRow);
    // The header's height is fixed at 32 pixels, so the slider shares that height with the row
    // above it when it is shown.
    opacityColumn->addWidget(m_opacitySlider_p, 0, Qt::AlignRight);

    QHBoxLayout* row = new QHBoxLayout(this);
    row->setContentsMargins(5, 0, 10, 0);
    row->setSpacing(0);
    row->addWidget(m_arrowLabel_p, 0, Qt::AlignLeft);
    row->addWidget(m_titleLabel_p, 1, Qt::AlignLeft);
    row->addStretch();
    row->addLayout(opacityColumn);
    row->addSpacing(10);
    row->addWidget(m_resetButton_p);
    row->addSpacing(10);

    setFocusPolicy(Qt::ClickFocus);
}

// Emits nothing: tfxExpanded is sent from mousePressEvent, so folding from code stays silent.
void KvTfxHeader::setExpand(bool on)
{
    m_expanded = on;
    m_arrowLabel_p->setPixmap(m_expanded ? m_expandedPixmap : m_collapsedPixmap);
    if (m_panel_p)
        m_panel_p->setVisible(m_expanded);
}

// Takes whole percent: 35 shows as "35%" and is stored as 0.35. Without an opacity parameter only
// the text changes.
void KvTfxHeader::applyOpacity(int percent)
{
    m_opacityEdit_p->setText(QString::number(percent) + QLatin1Char('%'));
    if (TParamFloat* opacity = opacityParam())
        opacity->setValue(static_cast<float>(percent) / 100.0f);
}

void KvTfxHeader::onOpacitySliderMoved(int v)
{
    // The groove announces the move before it takes the value: the new
    // position is the argument.
    applyOpacity(v);
    emit opacitySliderMoved(m_tfx_p);
    // Cancels a hide still pending from an earlier release, so the slider does not vanish during a
    // new drag.
    m_hideTimer_p->stop();
}

void KvTfxHeader::onOpacitySliderReleased()
{
    applyOpacity(m_opacitySlider_p->value());
    emit opacityChanged(m_tfx_p);
    // Starting a running timer restarts it, so the two seconds count from the latest release.
    m_hideTimer_p->start(2000);
}

// Accepts the number with or without the sign: "45" is rewritten as "45%", then read back as 45
// and stored as 0.45. Text that is not a whole number counts as 0.
void KvTfxHeader::onOpacityEditingFinished()
{
    QString text = m_opacityEdit_p->text();
    if (!text.endsWith(QLatin1Char('%'))) {
        text += QLatin1Char('%');
        m_opacityEdit_p->setText(text);
    }
    bool ok = false;
    int v = QString(text).remove(QLatin1Char('%')).toInt(&ok, 10);
    if (!ok)
        v = 0;
    m_opacitySlider_p->setValue(v);
    if (TParamFloat* opacity = opacityParam())
        opacity->setValue(static_cast<float>(v) / 100.0f);
    emit opacityChanged(m_tfx_p);
}

void KvTfxHeader::onOpacityValueEdited(QString) {}

void KvTfxHeader::onOpacityActionTriggered(int) {}

void KvTfxHeader::onOpacityBtnClicked()
{
    // isHidden tells whether the slider itself was hidden, whatever the state of its parents. A
    // slider opened here stays until the next click, or until a release starts the timer.
    if (m_opacitySlider_p->isHidden()) {
        m_opacitySlider_p->show();
    } else {
        m_opacitySlider_p->hide();
        // Moves the keyboard focus to the header, so it does not depend on where Qt would put it
        // after the slider disappears.
        setFocus();
    }
}

void KvTfxHeader::hideOpacitySlider()
{
    m_opacitySlider_p->hide();
}

void KvTfxHeader::onOpacityParamChanged(float v)
{
    // Rounds to the nearest percent, so a small float error does not lose one: 0.35 comes back as
    // 35. NaN and infinity are shown as 100.
    const int percent = std::isfinite(v) ? static_cast<int>(std::lround(v * 100.0f)) : 100;
    {
        // Keeps the slider's signals quiet while it follows the parameter. During a drag the
        // handle is not touched, so the user's hand wins.
        const QSignalBlocker block(m_opacitySlider_p);
        if (!m_opacitySlider_p->isSliderDown())
            m_opacitySlider_p->setValue(percent);
    }
    // The slider limits itself to its range, but the text has no such limit and is bounded here:
    // 1.2 shows as "100%".
    m_opacityEdit_p->setText(QString::number(qBound(0, percent, 100)) + QLatin1Char('%'));
}

void KvTfxHeader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        setExpand(!m_expanded);
    // Sent after the toggle, so receivers get the new state; a press of another button reports the
    // state unchanged. Presses on the title and arrow arrive here too, because a plain QLabel
    // passes them to its parent.
    emit tfxExpanded(m_tfx_p, m_expanded);
    QFrame::mousePressEvent(event);
}
