/*
 * Offers a bool with a list of presets, and to scripts the same value as 0 or 1.
 */
#pragma once
// An on/off value. Its property is an int for the scripting side.
#include "engine/TParam.h"

#include <QList>

class TParamBool : public TParam {
    Q_OBJECT
    Q_PROPERTY(int value READ intValue WRITE setIntValue)
public:
    TParamBool(QObject* parent, const QString& key, const QString& name, const QString& desc, const QString& type,
               bool value);

    // Hands out the list itself; once an owner empties it, bDefault is false.
    QList<bool>& presets() { return m_presets; }

public slots:
    bool value() const { return m_value; }
    void setValue(bool v);
    int numPresets() const override { return m_presets.size(); }
    void applyPreset(int i) override;
    bool bDefault() const override;

signals:
    void valueChanged(bool v);

private:
    int intValue() const { return m_value ? 1 : 0; }
    // Any nonzero int counts as on: 2 reads back as 1.
    void setIntValue(int v) { setValue(v != 0); }

    bool m_value;
    QList<bool> m_presets;
};
