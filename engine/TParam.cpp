/*
 * Sets up and frees the state common to parameters; a reset is the same as applying preset 0.
 */
#include "engine/TParam.h"

#include "pixora/image/TUid.h"

TParam::TParam(QObject* parent, const QString& key, const QString& name, const QString& desc, const QString& type)
    : QObject(parent), m_uid_p(new TUid(this)), m_name(name), m_desc(desc), m_type(type)
{
    setObjectName(key);
}

TParam::~TParam()
{
    delete m_uid_p;
}

void TParam::reset()
{
    applyPreset(0);
}
