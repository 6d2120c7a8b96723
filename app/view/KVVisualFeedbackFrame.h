#pragma once
// The mask-feedback panel: the current effect's brush mask, scaled into the
// frame or its centre third at its own pixel size. A mask of one value says
// in words what it does, so an undrawn mask is no unexplained white box.
#include <QFrame>
#include <QPixmap>

class QImage;
class QLabel;

class KVVisualFeedbackFrame : public QFrame {
    Q_OBJECT
public:
    KVVisualFeedbackFrame(QWidget* parent, int width, int height);
    ~KVVisualFeedbackFrame() override;

    void updateView(const QImage& image, bool fitToFrame);
    void setImage(QImage* image, bool fitToFrame);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QImage* m_image_p;
    QLabel* m_label_p;
    QLabel* m_caption_p;
    bool m_fitToFrame;
    QPixmap m_pixmap;

private:
    void showCaption();

    bool m_labelStale;

protected:
    void paintEvent(QPaintEvent* e) override;
};
