/*
 * Tells whether a result is out of date by comparing each watched stamp's id with the value last
 * seen at the same index.
 */
#include "pixora/image/TUidDepends.h"

#include "pixora/image/TUid.h"

// Copies only the seen values that have a stamp, dropping leftovers from clearUids().
TUidDepends::TUidDepends(const TUidDepends& other)
    : m_uids(other.m_uids),
      m_seenIds(other.m_seenIds.begin(), other.m_seenIds.begin() + static_cast<long>(other.m_uids.size()))
{
}

TUidDepends& TUidDepends::operator=(const TUidDepends& other)
{
    if (this != &other) {
        m_uids = other.m_uids;
        m_seenIds.assign(other.m_seenIds.begin(), other.m_seenIds.begin() + static_cast<long>(other.m_uids.size()));
    }
    return *this;
}

void TUidDepends::addDepedentUid(const TUid* uid)
{
    m_uids.push_back(uid);
    // After clearUids() this 0 lands behind the kept values, so a stamp added again in order meets
    // its old one.
    m_seenIds.push_back(0);
}

bool TUidDepends::dirty(const TUid* uid) const
{
    if (uid) {
        for (size_t i = 0; i < m_uids.size(); ++i)
            if (m_uids[i] == uid)
                return m_seenIds[i] != uid->id();
        // An unlisted stamp counts as unchanged.
        return false;
    }
    for (size_t i = 0; i < m_uids.size(); ++i)
        if (m_seenIds[i] != m_uids[i]->id())
            return true;
    return false;
}

void TUidDepends::clean(const TUid* uid)
{
    for (size_t i = 0; i < m_uids.size(); ++i) {
        if (!uid)
            m_seenIds[i] = m_uids[i]->id();
        else if (m_uids[i] == uid)
            m_seenIds[i] = uid->id();
    }
}
