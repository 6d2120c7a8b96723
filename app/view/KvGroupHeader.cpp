/*
 * Shows and drives the state of one TParamGroup. The constructor copies type, name and expanded
 * state from the group, and setupUI builds the row from those copies, so a later change of name or
 * type in the group does not show. User input flows to the group through the enable box,
 * setExpanded and doPresetAction, while onGroupEnabled carries the enabled state back into the
 * box. The group must outlive the header, which keeps a plain pointer to it.
 */
#include "app/view/KvGroupHeader.h"

#include "app/view/controlsResources.h"
#include "engine/TParamGroup.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

KvGroupHeader::KvGroupHeader(TParamGroup* group, QWidget* parent)
    : QFrame(parent), m_group_p(group), m_type(group->type()), m_enableBox_p(nullptr), m_titleLabel_p(nullptr),
      m_arrowLabel_p(nullptr), m_presetsButton_p(nullptr), m_expanded(group->expanded()), m_name(group->name())
{
    // Must run before the pixmaps below are loaded from the resource paths.
    initControlsResources();
    m_expandedPixmap = QPixmap(QStringLiteral(":/resources/expanded.png"));
    m_collapsedPixmap = QPixmap(QStringLiteral(":/resources/collapsed.png"));
    setupUI();
    setObjectName(QStringLiteral("groupheader"));
}

void KvGroupHeader::setupUI()
{
    m_enableBox_p = new QCheckBox(this);
    m_enableBox_p->setChecked(m_group_p->enabled());
    // clicked fires on user action only, so the setChecked call in onGroupEnabled does not come
    // back to the group as a new request.
    connect(m_enableBox_p, &QCheckBox::clicked, m_group_p, &TParamGroup::setEnable);

    if (m_type != QLatin1String("EFFECTCOMMON")) {
        m_presetsButton_p = new QToolButton(this);
        m_presetsButton_p->setFixedSize(15, 15);
        m_presetsButton_p->setIconSize(QSize(11, 11));
        m_presetsButton_p->setIcon(QIcon(QStringLiteral(":/resources/presets.png")));
        m_presetsButton_p->setToolTip(tr("Presets for this parameter group."));
        m_presetsButton_p->setToolButtonStyle(Qt::ToolButtonIconOnly);
        m_presetsButton_p->setAutoRaise(true);
        m_presetsButton_p->setPopupMode(QToolButton::InstantPopup);
        m_presetsButton_p->setStyleSheet(readStyleSheet(QStringLiteral(":/qss/maskbutton.qss")));
        QMenu* menu = new QMenu(m_presetsButton_p);
        const QStringList names = m_group_p->presetNames();
        // value(i) yields an empty text if there are fewer names than presets. The index stored in
        // the action is what doPresetAction reads back.
        for (int i = 0; i < m_group_p->numPresets(); ++i) {
            QAction* action = menu->addAction(names.value(i));
            action->setData(i);
            connect(action, &QAction::triggered, this, &KvGroupHeader::doPresetAction);
            m_presetActions.append(action);
        }
        m_presetsButton_p->setMenu(menu);
    }

    m_titleLabel_p = new QLabel(this);
    QFont font = m_titleLabel_p->font();
    font.setPointSize(11);
    m_titleLabel_p->setFont(font);
    if (m_name.toLower().contains(QLatin1String("mask"))) {
        m_titleLabel_p->setText(m_name.toUpper());
        setStyleSheet(QStringLiteral("background-color: #424549;border: 0px solid transparent;border-top: 1px solid black;"));
    } else {
        m_titleLabel_p->setText(m_name);
    }

    m_arrowLabel_p = new QLabel(this);
    m_arrowLabel_p->setFixedSize(24, 24);
    m_arrowLabel_p->setAlignment(Qt::AlignCenter);
    m_arrowLabel_p->setPixmap(m_expanded ? m_expandedPixmap : m_collapsedPixmap);

    QHBoxLayout* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 3, 22, 2);
    row->setSpacing(0);
    row->addSpacing(5);
    row->addWidget(m_arrowLabel_p);
    row->addSpacing(2);
    row->addWidget(m_enableBox_p);
    row->addSpacing(2);
    row->addWidget(m_titleLabel_p);
    row->addStretch();
    // Null for the EFFECTCOMMON type, which has no presets; presetsButton() then returns null too.
    if (m_presetsButton_p)
        row->addWidget(m_presetsButton_p);

    // A sheet without a selector also applies to child widgets, so the children need their own
    // rule to stay free of the mask header's top line.
    const QString noBorder = QStringLiteral("border: none;");
    m_titleLabel_p->setStyleSheet(noBorder);
    m_arrowLabel_p->setStyleSheet(noBorder);
    m_enableBox_p->setStyleSheet(noBorder);
}

void KvGroupHeader::onGroupEnabled(bool on)
{
    m_enableBox_p->setChecked(on);
}

void KvGroupHeader::setExpanded(bool on)
{
    // The member changes first, so a slot on expanded() that asks isExpanded() sees the new state;
    // the group itself is told only after the signal.
    m_expanded = on;
    emit expanded(m_expanded);
    m_group_p->setExpand(m_expanded);
    m_arrowLabel_p->setPixmap(m_expanded ? m_expandedPixmap : m_collapsedPixmap);
}

void KvGroupHeader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        setExpanded(!m_expanded);
    QFrame::mousePressEvent(event);
}

void KvGroupHeader::doPresetAction()
{
    QAction* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const int i = action->data().toInt();
    // This group's presets are announced by signal instead of being applied to the group.
    if (m_name == QLatin1String("Effect Mask"))
        emit brushPresetChanged(i);
    else
        m_group_p->applyPreset(i);
    // Opens a closed group so that the values just changed can be seen.
    if (!m_expanded)
        setExpanded(true);
}
