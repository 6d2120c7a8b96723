/*
 * Adds the mask ports last, after the base constructors have made the luma and chroma pairs.
 */
#include "engine/TFilterYCM.h"

#include "engine/TInport.h"
#include "engine/TOutport.h"

TFilterYCM::TFilterYCM(const QString& key, QObject* parent)
    : TFilterYC(key, parent)
    , m_inM_p(new TInport(this, QStringLiteral("inM"), TImage::M, false, nullptr))
    , m_outM_p(new TOutport(this, QStringLiteral("outM"), TImage::M, true))
{
}
