/*
 * Keeps an int within its limits. Presets take the same path through setValue, so they are clamped
 * too and stamp only on a real change.
 */
#include "engine/TParamInt.h"

#include "pixora/image/TUid.h"

#include <algorithm>

TParamInt::TParamInt(QObject* parent, const QString& key, const QString& name, const QString& desc,
                     const QString& type, int value, int vmin, int vmax)
    : TParam(parent, key, name, desc, type), m_value(value), m_vmin(vmin), m_vmax(vmax)
{
    m_presets.append(value);
}

void TParamInt::setValue(int v)
{
    // With limits 0 and 10, 15 becomes 10; if 10 is already stored, nothing is signalled.
    const int n = std::min(m_vmax, std::max(m_vmin, v));
    if (n == m_value)
        return;
    m_value = n;
    m_uid_p->update();
    emit valueChanged(n);
}

void TParamInt::applyPreset(int i)
{
    if (i < 0 || i >= m_presets.size())
        return;
    setValue(m_presets[i]);
}

bool TParamInt::bDefault() const
{
    return !m_presets.isEmpty() && m_value == m_presets[0];
}
