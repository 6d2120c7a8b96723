#pragma once
// A parameter that holds a list of points. Changes do not stamp: readers
// compare with the list last marked clean.
#include "engine/TParam.h"

#include <QList>
#include <QPoint>

class TParamPoints : public TParam {
    Q_OBJECT
public:
    TParamPoints(QObject* parent, const QString& key, const QString& name, const QString& desc, const QString& type);

    const QList<QPoint>& points() const { return m_points; }

public slots:
    int numPresets() const override { return 1; }
    void applyPreset(int i) override;
    bool bDefault() const override { return m_points.isEmpty(); }
    bool dirty(int) const { return m_points != m_cleanPoints; }
    void clean(int) { m_cleanPoints = m_points; }
    void setValue(QList<QPoint>& points);

signals:
    void valueChanged(QList<QPoint> points);

private:
    QList<QPoint> m_points;
    QList<QPoint> m_cleanPoints;
};
