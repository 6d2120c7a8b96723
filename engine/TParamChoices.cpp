/*
 * Keeps an index into the choices, limited on every setValue; the initial value becomes preset 0
 * and is what bDefault compares with.
 */
#include "engine/TParamChoices.h"

#include <algorithm>

TParamChoices::TParamChoices(QObject* parent, const QString& key, const QString& name, const QString& desc,
                             const QString& type, int value, const QStringList& choices)
    : TParam(parent, key, name, desc, type), m_value(value), m_choices(choices)
{
    m_presets.append(value);
}

void TParamChoices::setValue(int v)
{
    int n = std::max(v, 0);
    // With three choices, 7 is stored as 2. An empty list gives -1, so 0 is not stored.
    if (n >= m_choices.size())
        n = m_choices.size() - 1;
    if (n == m_value)
        return;
    m_value = n;
    emit valueChanged(n);
}

void TParamChoices::applyPreset(int i)
{
    if (i < 0 || i >= m_presets.size())
        return;
    setValue(m_presets[i]);
}

bool TParamChoices::bDefault() const
{
    return !m_presets.isEmpty() && m_value == m_presets[0];
}
