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

// Several engine chains may stamp at once (thumbnails render on worker
// threads), so the counter advances by compare-and-swap: no value is handed
// out twice, and the counter stays a plain int that tests can set.
int TUid::next()
{
    int v = __atomic_load_n(&m_globalUid, __ATOMIC_RELAXED);
    for (;;) {
        // Two's-complement wrap done in unsigned arithmetic; -1 skips over 0.
        const int n = (v == -1) ? 1 : static_cast<int>(static_cast<unsigned>(v) + 1u);
        if (__atomic_compare_exchange_n(&m_globalUid, &v, n, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
            return v;
    }
}
