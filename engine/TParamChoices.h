#pragma once
// An index into a list of choices. Its changes take no stamp: what depends
// on a choice watches something else.
#include "engine/TParam.h"

#include <QList>
#include <QStringList>

class TParamChoices : public TParam {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(QStringList choices READ choices WRITE setChoices)
public:
    // The initial index is stored as given and becomes preset 0.
    TParamChoices(QObject* parent, const QString& key, const QString& name, const QString& desc,
                  const QString& type, int value, const QStringList& choices);

    QList<int>& presets() { return m_presets; }

public slots:
    int value() const { return m_value; }
    void setValue(int v);
    int numPresets() const override { return m_presets.size(); }
    void applyPreset(int i) override;
    bool bDefault() const override;
    QStringList choices() const { return m_choices; }
    void setChoices(QStringList v) { m_choices = v; }

signals:
    void valueChanged(int v);

private:
    int m_value;
    QStringList m_choices;
    QList<int> m_presets;
};
