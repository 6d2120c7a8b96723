#pragma once
// The contract of a filter plug-in of the filter graph: like an effect
// plug-in, but it makes filters.
#include <QObject>
#include <QString>
#include <QStringList>

class TFilter;

#define TFilterPluginIF_iid "com.velmorlabs.orvella.filterplugin.TFilterPluginIF/1.0"

class TFilterPluginIF {
public:
    virtual ~TFilterPluginIF() {}
    virtual QStringList filters() = 0;
    // A new filter named accKey, owned by parent; null for a type not listed.
    virtual TFilter* create(const QString& type, const QString& accKey, QObject* parent) = 0;
};

Q_DECLARE_INTERFACE(TFilterPluginIF, TFilterPluginIF_iid)
