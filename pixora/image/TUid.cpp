#include "pixora/image/TUid.h"

int TUid::m_globalUid = 1;

TUid::TUid(void* parent)
    : m_id(next()), m_parent_p(parent)
{
}

void TUid::update()
{
    m_id = next();
}

int TUid::next()
{
    const int v = m_globalUid;
    // Two's-complement wrap done in unsigned arithmetic; -1 skips over 0.
    m_globalUid = (v == -1) ? 1 : static_cast<int>(static_cast<unsigned>(v) + 1u);
    return v;
}
