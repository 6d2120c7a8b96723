#pragma once
// The navigator: a thumbnail of the whole photograph with a frame around
// the part the canvas shows; dragging in it pans the canvas.
#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>

class QImage;
class QLabel;
class QPixmap;

class NavView : public QFrame {
    Q_OBJECT
public:
    NavView(QImage* image, QWidget* parent);
    ~NavView() override;

    void draw();
    void setupUi(QFrame* frame);

    QPoint m_lastPos;
    bool m_dragging;
    QLabel* m_label_p;
    QPixmap* m_thumb_p;
    double m_scale;
    QSize m_imageSize;
    QRect m_viewRect;
    QRect m_roiRect;
    int m_thumbWidth;
    int m_thumbHeight;

public slots:
    void setViewImage(const QImage& image);
    void displayImageRect(QRect& rect_ic, int dec, int id);
    void setRoi(QRect& rect_ic);

signals:
    void moveOrig(QPoint& p);
    void panningStarted();
    void panningCompleted();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    QRect toThumb(const QRect& r) const;
};
