#pragma once
#include "app/presets/KVPresetInfo.h"

#include <QImage>
#include <QMap>
#include <QSize>
#include <QWidget>

class QGridLayout;

// A collection's thumbnails as a full-window grid; a click on one reports
// that preset's index.
class KVQuickLookWidget : public QWidget {
    Q_OBJECT
public:
    KVQuickLookWidget(QSize size, QMap<int, QImage> thumbs, QMap<int, KVPresetInfo> infos, QString collection,
                      QWidget* parent);

    QString collection() const { return m_collection; }
    int count() const { return m_thumbs.size(); }
    // The button of preset index, null when there is none.
    QWidget* cell(int index) const { return m_cells.value(index, nullptr); }

signals:
    void presetClicked(int index);

private:
    QMap<int, QImage> m_thumbs;
    QMap<int, KVPresetInfo> m_infos;
    QString m_collection;
    QMap<int, QWidget*> m_cells;
};
