/*
 * Emits labelClicked with the label itself on a left press and ignores enter and leave.
 */
#include "app/presets/KVClickableLabel.h"

#include <QMouseEvent>

// The id is -1 until setID.
KVClickableLabel::KVClickableLabel(QWidget* parent)
    : QLabel(parent), m_mouseOnLabel(false), m_id(-1)
{
}

void KVClickableLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit labelClicked(this);
}

void KVClickableLabel::enterEvent(QEvent*)
{
}

void KVClickableLabel::leaveEvent(QEvent*)
{
}
