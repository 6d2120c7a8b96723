#pragma once
// The test plug-in offering the effect type "TFxQuorin".
#include "engine/TFxPluginIF.h"

#include <QObject>

class FakeQuorinPlugin : public QObject, public TFxPluginIF {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TFxPluginIF_iid)
    Q_INTERFACES(TFxPluginIF)
public:
    QStringList tfxs() const override;
    TFx* create(const QString& type, const QString& accKey, QObject* parent) override;
};
