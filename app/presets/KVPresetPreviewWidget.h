#pragma once
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

// The hover pop-up of a preset: its picture and a line of text, hidden
// again a while after the last update.
class KVPresetPreviewWidget : public QWidget {
    Q_OBJECT
public:
    static const int kHideDelayMs = 3000;

    KVPresetPreviewWidget(int size, QWidget* parent);

    void setPixmap(const QPixmap& pixmap);
    void setInfo(const QString& info);
    QString info() const;
    QPixmap pixmap() const { return m_pixmap; }

private:
    QLabel* m_picture_p;
    QLabel* m_info_p;
    QTimer* m_hideTimer_p;
    QPixmap m_pixmap;
};
