#pragma once
// An effect plug-in making the test effects "FakeGain" and "FakeHalfLift".
// Each effect it makes carries its maker's address as property "maker", so
// tests can tell two copies of the library apart.
#include "engine/TFxPluginIF.h"

#include <QObject>

class FakeEffectPlugin : public QObject, public TFxPluginIF {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TFxPluginIF_iid)
    Q_INTERFACES(TFxPluginIF)
public:
    QStringList tfxs() const override;
    TFx* create(const QString& type, const QString& accKey, QObject* parent) override;
};
