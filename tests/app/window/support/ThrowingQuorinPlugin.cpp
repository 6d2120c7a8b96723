/*
 * Lists its effect type like a working plug-in, but create() throws a const char* whatever the
 * arguments.
 */
#include "ThrowingQuorinPlugin.h"

QStringList ThrowingQuorinPlugin::tfxs() const
{
    return {QStringLiteral("TFxQuorin")};
}

TFx* ThrowingQuorinPlugin::create(const QString&, const QString&, QObject*)
{
    throw kText;
}
