/*
 * Offers a limited int with presets to C++ callers and, as a property, to scripts.
 */
#pragma once
// An int in [vmin, vmax].
#include "engine/TParam.h"

#include <QList>

class TParamInt : public TParam {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue)
public:
    // The initial value is stored unclamped and becomes preset 0; the limits take effect in
    // setValue.
    TParamInt(QObject* parent, const QString& key, const QString& name, const QString& desc, const QString& type,
              int value, int vmin, int vmax);

    // The list itself is handed out, so owners can change what reset restores.
    QList<int>& presets() { return m_presets; }

public slots:
    int value() const { return m_value; }
    void setValue(int v);
    int vmin() const { return m_vmin; }
    int vmax() const { return m_vmax; }
    int numPresets() const override { return m_presets.size(); }
    void applyPreset(int i) override;
    bool bDefault() const override;

signals:
    void valueChanged(int v);

private:
    int m_value;
    int m_vmin;
    int m_vmax;
    QList<int> m_presets;
};
