#pragma once
// The plug-in object of libhueshift: names the one effect type it makes,
// "TFxHslAdj", and makes it on request. Outside code reaches the interface
// only through the meta-object cast.
#include "engine/TFxPluginIF.h"

#include <QObject>

class TIFHslAdj : public QObject, private TFxPluginIF {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TFxPluginIF_iid)
    Q_INTERFACES(TFxPluginIF)
public:
    QStringList tfxs() const override;
    TFx* create(const QString& type, const QString& accKey, QObject* parent) override;
};
