/*
 * Replaces the held list and emits valueChanged only when the new one differs, point order
 * included, so setting an equal list ends there.
 */
#include "app/view/TParamPoints.h"

TParamPoints::TParamPoints(QObject* parent, const QString& key, const QString& name, const QString& desc,
                           const QString& type)
    : TParam(parent, key, name, desc, type)
{
}

void TParamPoints::applyPreset(int i)
{
    if (i == 0)
        m_points.clear();
}

void TParamPoints::setValue(QList<QPoint>& points)
{
    if (points == m_points)
        return;
    m_points = points;
    emit valueChanged(m_points);
}
