#pragma once
// The stamps a result was computed from, with the value each had when the
// result was last brought up to date.
#include <cstddef>
#include <vector>

class TUid;

class TUidDepends {
public:
    TUidDepends() = default;
    TUidDepends(const TUidDepends& other);
    TUidDepends& operator=(const TUidDepends& other);
    ~TUidDepends() = default;

    void addDepedentUid(const TUid* uid);
    int size() const { return static_cast<int>(m_uids.size()); }
    const TUid* uid(int i) const { return m_uids[static_cast<size_t>(i)]; }

    // A null uid stands for the whole list.
    bool dirty(const TUid* uid) const;
    void clean(const TUid* uid);

    // Empties the watched stamps and keeps their last-seen values, so stamps
    // registered again in the same order compare with what they had.
    void clearUids() { m_uids.clear(); }

    std::vector<const TUid*> m_uids;
    std::vector<int> m_seenIds;
};
