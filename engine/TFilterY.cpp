/*
 * Creates the luma ports once TFilter is built and keeps their pointers for derived classes.
 */
#include "engine/TFilterY.h"

#include "engine/TInport.h"
#include "engine/TOutport.h"

TFilterY::TFilterY(const QString& key, QObject* parent)
    : TFilter(key, parent)
    , m_inY_p(new TInport(this, QStringLiteral("inY"), TImage::Y, false, nullptr))
    , m_outY_p(new TOutport(this, QStringLiteral("outY"), TImage::Y, true))
{
}
