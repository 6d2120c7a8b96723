/*
 * Makes a FakeGain with 1.0 for its one type, otherwise null.
 */
#include "FakeBothPlugin.h"

#include "engine/fakes.h"

TFx* FakeEffectSide::create(const QString& type, const QString& accKey, QObject* parent)
{
    return type == "FakeBothEffect" ? new FakeGain(accKey, parent, 1.0f) : nullptr;
}
