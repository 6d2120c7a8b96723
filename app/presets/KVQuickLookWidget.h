#pragma once
// The quick look: every thumbnail of a collection in a scrolling grid, each
// with its caption and a favourite star; a left click on a thumbnail
// reports its row index and hides the grid, the close button only hides it.
#include "app/presets/KVPresetInfo.h"

#include <QFrame>
#include <QImage>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>

class KVClickableLabel;
class QLabel;
class QLayout;
class QScrollArea;

class KVQuickLookWidget : public QFrame {
    Q_OBJECT
public:
    // Columns from the setting "THUMBS_IN_A_ROW" (default 4; below 1 counts
    // as 4); cells of width / columns - 40 pixels, at most 575, at least 1.
    KVQuickLookWidget(QSize size, QMap<int, QImage> thumbnails, QMap<int, KVPresetInfo> infos, QString collection,
                      QWidget* parent);
    ~KVQuickLookWidget() override;

    // What the grid was built with (read by tests).
    int thumbsInARow() const { return m_thumbsInARow; }
    const QList<KVClickableLabel*>& labels() const { return m_labels; }
    int count() const { return m_labels.size(); }

    // The cell width for a grid width and column count.
    static int cellSize(int width, int columns);
    // The desktop width against which the grid fits or fills its pictures.
    static double desktopMeasure();

signals:
    void presetClicked(int index);

protected:
    // Presses outside the thumbnails are taken and do nothing.
    void mousePressEvent(QMouseEvent* event) override;

private slots:
    void handleLabelClicked(KVClickableLabel* label);

private:
    struct Caption {
        QLabel* label;
        QLayout* line;
        bool withStar;
    };
    // Cuts a caption to the cell width (built once the grid is laid out, so
    // the caption line knows its spacing).
    static void elide(const Caption& c, int cellWidth);

    QMap<int, QImage> m_thumbnails;
    int m_thumbsInARow;
    QList<KVClickableLabel*> m_labels;
    QScrollArea* m_scrollArea_p;
    QFrame* m_gridFrame_p;
};
