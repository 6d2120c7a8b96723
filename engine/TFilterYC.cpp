/*
 * Adds the chroma ports after TFilterY has made the luma pair, so luma comes first.
 */
#include "engine/TFilterYC.h"

#include "engine/TInport.h"
#include "engine/TOutport.h"

TFilterYC::TFilterYC(const QString& key, QObject* parent)
    : TFilterY(key, parent)
    , m_inC_p(new TInport(this, QStringLiteral("inC"), TImage::C, true, nullptr))
    , m_outC_p(new TOutport(this, QStringLiteral("outC"), TImage::C, true))
{
}
