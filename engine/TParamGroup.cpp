/*
 * Applies presets, default checks and key searches to the parameters below a group by walking its
 * QObject children. Nested groups are reached through the same virtual calls.
 */
#include "engine/TParamGroup.h"

#include "pixora/image/TUid.h"

TParamGroup::TParamGroup(QObject* parent, const QString& key, const QString& name, const QString& desc,
                         const QString& type, bool enabled, bool expanded)
    : TParam(parent, key, name, desc, type), m_bEnabled(enabled), m_bExpanded(expanded)
{
    m_presetNames.append(QObject::tr("Default"));
}

void TParamGroup::applyPreset(int i)
{
    // The number of preset names sets the limit; a child with fewer presets ignores a higher index
    // by its own check.
    if (i < 0 || i >= numPresets())
        return;
    for (QObject* child : children()) {
        if (TParam* p = qobject_cast<TParam*>(child))
            p->applyPreset(i);
    }
    emit presetChanged(i);
}

bool TParamGroup::bDefault() const
{
    // A group without parameters counts as default, and its own two flags are not looked at.
    for (QObject* child : children()) {
        const TParam* p = qobject_cast<const TParam*>(child);
        if (p && !p->bDefault())
            return false;
    }
    return true;
}

TParam* TParamGroup::paramPtr(int i)
{
    if (i < 0 || i >= children().size())
        return nullptr;
    // The index counts children of any kind, so one within range still gives null when that child
    // is no parameter.
    return qobject_cast<TParam*>(children().at(i));
}

const TParam* TParamGroup::paramPtr(int i) const
{
    return const_cast<TParamGroup*>(this)->paramPtr(i);
}

namespace {

TParam* findBelow(const QObject* node, const QString& key)
{
    for (QObject* child : node->children()) {
        TParam* p = qobject_cast<TParam*>(child);
        if (!p)
            continue;
        if (p->objectName() == key)
            return p;
        // A child's subtree is searched before its next sibling, so a deep match can win over a
        // later direct child.
        if (TParam* found = findBelow(p, key))
            return found;
    }
    return nullptr;
}

} // namespace

TParam* TParamGroup::paramPtr(const QString& key) const
{
    return findBelow(this, key);
}

void TParamGroup::setEnable(bool e)
{
    if (e == m_bEnabled)
        return;
    m_bEnabled = e;
    m_uid_p->update();
    emit enableChanged(e);
}

void TParamGroup::setExpand(bool e)
{
    if (e == m_bExpanded)
        return;
    m_bExpanded = e;
    emit expandedChanged(e);
}
