#pragma once
// A float in [vmin, vmax]. Changes of at most a thousandth of the range are
// ignored, so slider jitter does not recompute anything.
#include "engine/TParam.h"

#include <QList>

class TParamFloat : public TParam {
    Q_OBJECT
    Q_PROPERTY(float value READ value WRITE setValue)
public:
    TParamFloat(QObject* parent, const QString& key, const QString& name, const QString& desc, const QString& type,
                float value, float vmin, float vmax);

    QList<float>& presets() { return m_presets; }
    bool neq(float a, float b) const;

public slots:
    float value() const { return m_value; }
    float vmin() const { return m_vmin; }
    float vmax() const { return m_vmax; }
    void setValue(float v);
    int numPresets() const override { return m_presets.size(); }
    void applyPreset(int i) override;
    bool bDefault() const override;

signals:
    void valueChanged(float v);

private:
    float m_value;
    float m_vmin;
    float m_vmax;
    QList<float> m_presets;
};
