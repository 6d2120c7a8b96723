/*
 * Keeps an on/off value whose later changes, presets included, pass through setValue, so an equal
 * value neither renews the stamp nor signals. The initial value becomes preset 0, which reset and
 * bDefault use.
 */
#include "engine/TParamBool.h"

#include "pixora/image/TUid.h"

TParamBool::TParamBool(QObject* parent, const QString& key, const QString& name, const QString& desc,
                       const QString& type, bool value)
    : TParam(parent, key, name, desc, type), m_value(value)
{
    m_presets.append(value);
}

void TParamBool::setValue(bool v)
{
    if (v == m_value)
        return;
    m_value = v;
    m_uid_p->update();
    emit valueChanged(v);
}

void TParamBool::applyPreset(int i)
{
    if (i < 0 || i >= m_presets.size())
        return;
    setValue(m_presets[i]);
}

bool TParamBool::bDefault() const
{
    return !m_presets.isEmpty() && m_value == m_presets[0];
}
