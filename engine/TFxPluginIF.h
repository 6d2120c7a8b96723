#pragma once
// The contract of an effect plug-in: the root object of a plug-in library
// names the effect types it makes and makes them on request. The identifier
// is the same string in the engine and in every plug-in; a plug-in built
// with another one is not recognised.
#include <QObject>
#include <QString>
#include <QStringList>

class TFx;

#define TFxPluginIF_iid "com.velmorlabs.orvella.filterplugin.TFxPluginIF/1.0"

class TFxPluginIF {
public:
    virtual ~TFxPluginIF() {}
    virtual QStringList tfxs() const = 0;
    // A new effect named accKey, owned by parent; null for a type not listed.
    virtual TFx* create(const QString& type, const QString& accKey, QObject* parent) = 0;
};

Q_DECLARE_INTERFACE(TFxPluginIF, TFxPluginIF_iid)
