#pragma once
// Base of parameters that carry display information only, no value.
#include "engine/TParam.h"

class TParamVisual : public TParam {
    Q_OBJECT
public:
    TParamVisual(QObject* parent, const QString& key, const QString& name, const QString& desc, const QString& type);

public slots:
    int numPresets() const override { return 1; }
    void applyPreset(int) override {}
    void reset() override {}
};
