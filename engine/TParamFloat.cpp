/*
 * Keeps a clamped float and drops changes too small to matter. setValue, applyPreset and bDefault
 * share the tolerance in neq.
 */
#include "engine/TParamFloat.h"

#include "pixora/image/TUid.h"

#include <algorithm>
#include <cmath>

TParamFloat::TParamFloat(QObject* parent, const QString& key, const QString& name, const QString& desc,
                         const QString& type, float value, float vmin, float vmax)
    : TParam(parent, key, name, desc, type), m_value(value), m_vmin(vmin), m_vmax(vmax)
{
    m_presets.append(value);
}

bool TParamFloat::neq(float a, float b) const
{
    // For a range of 0 to 200 the limit is 0.2: 50.1 equals 50, but 50.5 does not.
    return std::fabs(a - b) > 0.001f * (m_vmax - m_vmin);
}

void TParamFloat::setValue(float v)
{
    // The clamp would otherwise turn NaN into vmin, because comparisons with NaN are false.
    if (std::isnan(v))
        return;
    const float n = std::min(m_vmax, std::max(m_vmin, v));
    if (!neq(n, m_value))
        return;
    m_value = n;
    m_uid_p->update();
    emit valueChanged(n);
}

void TParamFloat::applyPreset(int i)
{
    if (i < 0 || i >= m_presets.size())
        return;
    setValue(m_presets[i]);
}

bool TParamFloat::bDefault() const
{
    // An owner may have emptied the preset list: no default to match then.
    if (m_presets.isEmpty())
        return false;
    return !neq(m_value, m_presets[0]);
}
