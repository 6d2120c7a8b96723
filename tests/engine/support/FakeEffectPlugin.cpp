/*
 * Builds the effect the type names and stamps it with this factory's address.
 */
#include "FakeEffectPlugin.h"

#include "engine/fakes.h"

#include <QVariant>

QStringList FakeEffectPlugin::tfxs() const
{
    return {"FakeGain", "FakeHalfLift"};
}

TFx* FakeEffectPlugin::create(const QString& type, const QString& accKey, QObject* parent)
{
    TFx* fx = nullptr;
    if (type == "FakeGain")
        fx = new FakeGain(accKey, parent, 1.5f);
    else if (type == "FakeHalfLift")
        fx = new FakeHalfLift(accKey, parent, 100.0);
    // An unknown type leaves fx null, so nothing is stamped and null is returned.
    if (fx)
        fx->setProperty("maker", QVariant::fromValue(reinterpret_cast<qulonglong>(this)));
    return fx;
}
