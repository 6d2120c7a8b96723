#pragma once
// A tone curve given by control points. Its changes take no stamp.
#include "engine/TParam.h"

#include <QImage>
#include <QList>
#include <QPointF>

class TParamCurve : public TParam {
    Q_OBJECT
public:
    TParamCurve(QObject* parent, const QString& key, const QString& name, const QString& desc, const QString& type);

    QList<QList<QPointF>>& presets() { return m_presets; }
    // Equal when of one length and every point within 0.001 in x and y.
    static bool eq(const QList<QPointF>& a, const QList<QPointF>& b);

public slots:
    const QList<QPointF> value() const { return m_value; }
    void setValue(QList<QPointF> ctrlPnts);
    int numPresets() const override { return m_presets.size(); }
    void applyPreset(int i) override;
    bool bDefault() const override;

signals:
    void valueChanged(QList<QPointF> ctrlPnts);
    void curveChanged(QImage curve);

protected:
    QList<QPointF> m_value;
    QImage m_curve;
    QList<QList<QPointF>> m_presets;
};
