#pragma once
#include <QFrame>
#include <QSize>

class QImage;
class QLabel;
class QPixmap;

// A picture shown as a thumbnail of at most 200 x 166 in a sunken frame.
class PresetThumb : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 166;

    PresetThumb(QImage* image, QWidget* parent);
    ~PresetThumb() override;

    void setupUi(QFrame* frame);
    void setThumb(QPixmap* pixmap);
    const QPixmap* thumb() const { return m_thumb_p; }
    QLabel* label() const { return m_thumbViewLabel_p; }

private:
    double m_scale;
    QSize m_imageSize;
    QLabel* m_thumbViewLabel_p;
    QPixmap* m_thumb_p;
};
