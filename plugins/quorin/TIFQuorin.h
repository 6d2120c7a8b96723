#pragma once
// The plug-in object of libquorin: makes the local-contrast effect "TFxQuorin".
#include "engine/TFxPluginIF.h"

#include <QObject>

class TIFQuorin : public QObject, private TFxPluginIF {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TFxPluginIF_iid)
    Q_INTERFACES(TFxPluginIF)
public:
    QStringList tfxs() const override;
    TFx* create(const QString& type, const QString& accKey, QObject* parent) override;
};
