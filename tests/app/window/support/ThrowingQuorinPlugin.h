#pragma once
// A test plug-in offering the effect type "TFxQuorin" whose creation fails
// the way the engine fails: it throws its error as a text.
#include "engine/TFxPluginIF.h"

#include <QObject>

class ThrowingQuorinPlugin : public QObject, public TFxPluginIF {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TFxPluginIF_iid)
    Q_INTERFACES(TFxPluginIF)
public:
    // What create() throws.
    static constexpr const char* kText = "ERROR - TFxQuorin::TFxQuorin - test failure";

    QStringList tfxs() const override;
    TFx* create(const QString& type, const QString& accKey, QObject* parent) override;
};
