/*
 * Offers a single effect type and builds a FakeQuorin for it; a request for another type gets
 * nullptr.
 */
#include "FakeQuorinPlugin.h"

#include "FakeQuorin.h"

QStringList FakeQuorinPlugin::tfxs() const
{
    return {QStringLiteral("TFxQuorin")};
}

TFx* FakeQuorinPlugin::create(const QString& type, const QString& accKey, QObject* parent)
{
    return type == QLatin1String("TFxQuorin") ? new FakeQuorin(accKey, parent) : nullptr;
}
