#pragma once
// A node of the parameter tree. Its enable flag is part of what effects
// compute from (it stamps); its expanded flag is panel state only.
#include "engine/TParam.h"

#include <QStringList>

class TParamGroup : public TParam {
    Q_OBJECT
public:
    TParamGroup(QObject* parent, const QString& key, const QString& name, const QString& desc, const QString& type,
                bool enabled, bool expanded);

    bool enabled() const { return m_bEnabled; }
    bool expanded() const { return m_bExpanded; }
    QStringList& presetNames() { return m_presetNames; }

    int numPresets() const override { return m_presetNames.size(); }
    void applyPreset(int i) override;
    bool bDefault() const override;

    int numParams() const { return children().size(); }
    TParam* paramPtr(int i);
    const TParam* paramPtr(int i) const;
    // Depth-first: the first parameter below this group with that key.
    TParam* paramPtr(const QString& key) const;

public slots:
    void setEnable(bool e);
    void setExpand(bool e);

signals:
    void enableChanged(bool v);
    void expandedChanged(bool v);
    void presetChanged(int v);

private:
    bool m_bEnabled;
    bool m_bExpanded;
    QStringList m_presetNames;
};
