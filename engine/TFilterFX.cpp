/*
 * Makes its blend child during construction, so a context must already be reachable above.
 */
#include "engine/TFilterFX.h"

TFilterFX::TFilterFX(const QString& key, QObject* parent)
    : TFilterYCM(key, parent)
{
    createFilter(QStringLiteral("layerblend"), QStringLiteral("TLayerModes"));
    m_layerblend_p = filterPtr(QStringLiteral("layerblend"));
}
