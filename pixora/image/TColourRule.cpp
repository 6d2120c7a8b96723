/*
 * Tells whether an image still carries the chroma this rule made: the plane sizes must match the
 * rule's input, and then either the stamp or the same chroma buffers settle it.
 */
#include "pixora/image/TColourRule.h"

#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"

TColourRule::~TColourRule() = default;

bool TColourRule::made(const TPImage& im) const
{
    const bool sized = !im.m_Y.empty() && im.m_Y.size() == m_inY.size() && im.m_Dr.size() == m_inDr.size() &&
        im.m_Db.size() == m_inDb.size();
    const bool stamped = m_made != 0 && im.m_uid && im.m_uid->id() == m_made;
    const bool shared = !m_outDr.empty() && im.m_Dr.data == m_outDr.data && im.m_Db.data == m_outDb.data &&
        im.m_Dr.step == m_outDr.step && im.m_Db.step == m_outDb.step;
    return sized && (stamped || shared);
}
