/*
 * Holds control points and signals when they change by more than the tolerance. Presets go through
 * setValue like other changes.
 */
#include "engine/TParamCurve.h"

#include <cmath>

namespace {
// The single-precision tolerance, compared in double precision.
const double kTol = static_cast<double>(0.001f);
}

TParamCurve::TParamCurve(QObject* parent, const QString& key, const QString& name, const QString& desc,
                         const QString& type)
    : TParam(parent, key, name, desc, type)
{
    // Preset 0 is the empty point list, so a reset removes the control points.
    m_presets.append(QList<QPointF>());
}

bool TParamCurve::eq(const QList<QPointF>& a, const QList<QPointF>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i].x() - b[i].x()) > kTol || std::fabs(a[i].y() - b[i].y()) > kTol)
            return false;
    }
    return true;
}

void TParamCurve::setValue(QList<QPointF> ctrlPnts)
{
    if (eq(ctrlPnts, m_value))
        return;
    m_value = ctrlPnts;
    emit valueChanged(m_value);
    emit curveChanged(m_curve);
}

void TParamCurve::applyPreset(int i)
{
    if (i < 0 || i >= m_presets.size())
        return;
    setValue(m_presets[i]);
}

bool TParamCurve::bDefault() const
{
    // Looks only at y and not at the presets: an empty list is default, and so are points at y 0
    // whatever their x.
    for (const QPointF& p : m_value) {
        if (std::fabs(p.y()) > kTol)
            return false;
    }
    return true;
}
