#pragma once
// The hover pop-up: a square with a close button, a larger picture of the
// hovered preset (not scaled: a larger picture shows its centre) and its
// name. It hides 3000 ms after the latest setInfo (a repeating timer that
// setInfo restarts), on any press on it and by its close button.
#include <QFrame>
#include <QPixmap>
#include <QString>

class QLabel;
class QTimer;

class KVPresetPreviewWidget : public QFrame {
    Q_OBJECT
public:
    static const int kHideDelayMs = 3000;

    // side x side pixels; the picture square is side x 0.9, truncated.
    KVPresetPreviewWidget(int side, QWidget* parent);
    // A bare frame: nothing built, no timer.
    KVPresetPreviewWidget();
    ~KVPresetPreviewWidget() override;

    void setPixmap(QPixmap pixmap);
    // Shows the text (translated when a translation exists, always as plain
    // text) and restarts the hide countdown.
    void setInfo(QString info);
    // The text last given to setInfo, untranslated.
    QString name() const { return m_infoText; }
    // Takes effect at the next setInfo.
    void setDelayHidingFactor(int factor) { m_delayHidingFactor = factor; }

    // For tests: the picture shown, the picture square and the hide timer.
    QPixmap pixmap() const;
    QLabel* pictureLabel() const { return m_pictureLabel_p; }
    QLabel* infoLabel() const { return m_infoLabel_p; }
    QTimer* hideTimer() const { return m_hideTimer_p; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // The pointer on the pop-up does not hold it open.
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QLabel* m_pictureLabel_p;
    QLabel* m_infoLabel_p;
    QString m_infoText;
    int m_delayHidingFactor;
    QTimer* m_hideTimer_p;
};
