#pragma once
// A plug-in whose root object is both an effect and a filter plug-in: the
// factory takes only its filters. The two create() differ only in their
// result, so each interface is implemented by a side class of its own.
#include "engine/TFilterPluginIF.h"
#include "engine/TFxPluginIF.h"

#include <QObject>

class FakeEffectSide : public TFxPluginIF {
public:
    QStringList tfxs() const override { return {"FakeBothEffect"}; }
    TFx* create(const QString& type, const QString& accKey, QObject* parent) override;
};

class FakeFilterSide : public TFilterPluginIF {
public:
    QStringList filters() override { return {"FakeFilter"}; }
    TFilter* create(const QString&, const QString&, QObject*) override { return nullptr; }
};

class FakeBothPlugin : public QObject, public FakeEffectSide, public FakeFilterSide {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TFilterPluginIF_iid)
    Q_INTERFACES(TFxPluginIF TFilterPluginIF)
};
