/*
 * Declares a frame widget whose view state is public and whose results leave as signals, so it can
 * be driven without knowing who listens. A rectangle and a decimation go out through
 * viewRectChanged, and the updateView and updateRectView slots take the same pair back together
 * with an image. The transform overloads convert points and rectangles between device and image
 * coordinates. The protected event handlers receive mouse, paint and resize events from Qt, and
 * the private helpers below them deal with the loupe, the brush and the cursors.
 */
#pragma once
// The preview canvas: shows the decimated view image that the main window
// computes for the visible part of the photograph, and turns mouse input
// into pans and into mask requests in image coordinates.
#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

class QMouseEvent;

class KvImage : public QFrame {
    Q_OBJECT
public:
    // The values are written out, so an entry added in the middle does not renumber its
    // neighbours. m_brushMode is a separate plain int and does not hold one of these.
    enum MMODE {
        MM_VIEW = 0,
        MM_DRAW = 1,
        MM_FLOOD = 2,
        MM_SELECT = 3,
        MM_PAN = 4,
        MM_PICKCOLOR = 5,
        MM_DRAW_PICKCYCLE = 6,
        MM_DRAW_FG = 7,
        MM_DRAW_BG = 8,
        MM_DRAW_WIDE = 9,
        MM_DRAW_FILL = 10,
        MM_PAINT = 11,
        MM_PLACE_POSITION = 12,
        MM_GRADIENT_LINE = 13,
        MM_LOUPE_SELECT = 14,
        MM_MOVE_POSITION = 15
    };

    // The image is the full-resolution display picture; it is not owned.
    KvImage(QImage* image, QWidget* parent);
    ~KvImage() override;

    // View model.
    int getViewImageDec() const;
    QSize getViewImageSize() const;
    QRect getViewImageRect() const;
    double getFitZoom() const;
    void setZoom(double zoom);
    void confineOrig();

    // The integer overloads cannot carry a fraction of a pixel, so converting there and back
    // through QPoint may not return the starting point. Use the QPointF pair where the fraction
    // matters.
    QPoint transformFromImageToDeviceCoordinates(const QPoint& p) const;
    QPoint transformFromDeviceToImageCoordinates(const QPoint& p) const;
    QPointF transformFromImageToDeviceCoordinates(const QPointF& p) const;
    QPointF transformFromDeviceToImageCoordinates(const QPointF& p) const;
    QRect transformFromImageToDeviceCoordinates(const QRect& r) const;
    QRect transformFromDeviceToImageCoordinates(const QRect& r) const;

    void showMsg(const QString& msg);
    void stopShowMsg();
    QString bgColor() const { return m_bgColor; }
    void setBGColor(QString name);

    // Input helpers and cursors.
    void handleMousePressEventAsDraw(QMouseEvent* e);
    void handleMousePressEventAsPaint(QMouseEvent* e);
    void setEndPoint(QPoint pos);
    void setSelection(QRect rect);
    void setLineWidth(int width);
    void setBrushCursor(KvImage::MMODE mode, int bm, int size, float hardness);
    void setMyCursor(KvImage::MMODE mode, int width);

    // View state. The main window and ImageView read and write these
    // directly (zoom, origin, mode, brush step; copies for the split view).
    MMODE m_mouseMode;
    // Writing a public field runs no code, so the writer must ask for any repaint or cursor change
    // itself. The plain numbers, flags and pointers have no initialiser here and need a value from
    // the constructor before they are read.
    int m_brushMode;
    int m_lineWidth;
    int m_tmValue;
    bool m_panning;
    bool m_drawingLine;
    float m_brushHardness;
    int m_brushSize;
    int m_brushStep;
    QString m_msg;
    bool m_showMsg;
    bool m_mouseInside;
    QPoint m_lastPos;
    QPoint m_lastImagePos;
    QPoint m_pressPos;
    QRect m_imageDeviceRect;
    QPoint m_position;
    double m_zoom;
    QPoint m_orig;
    QImage m_viewImage;
    QString m_bgColor;
    // Whoever owns the picture must keep it alive for as long as the canvas uses this pointer.
    QImage* m_image_p;
    QRect m_selection;
    int m_id;
    QPoint m_lineStart;
    QPoint m_lineEnd;

public slots:
    void updateOrigPositionWithOffset(QPoint& offset);
    void updateView(QRect& rect, int dec, const QImage& im);
    void updateRectView(QRect& rect, int dec, const QImage& im);
    void changeBGColor();

signals:
    // The rectangle travels by non-const reference: a directly connected slot can alter the
    // emitter's copy, and Qt cannot queue such an argument to another thread.
    void viewRectChanged(QRect& rect, int dec, int id);
    void mousePressedOnImage(bool pressed);
    void smallMouseMovement();
    void panningStarted();
    void panningCompleted();
    void paintCircle(QPoint& center, int r, int evId, bool bReqUpd);
    void drawGradientLine(QPoint& p0, QPoint& p1, int width);
    void positionSelected(QPoint& pos);
    void colorPickedAtPos(const QPoint& p);
    void selectionChanged(const QRect& rect);
    void setRoi(QRect& rect);
    void drawAlphaLine(QPoint& p0, QPoint& p1, int width, int c, int m);
    void drawAlphaFlood(QPoint& pos, int m_tmValue);
    void smoothFill(int lineWidth);
    void brushModeChanged(int bm, int tmVal);
    void pickFgColorAt(QPoint& pos);
    void pickBgColorAt(QPoint& pos);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // Qt delivers moves without a pressed button only while mouse tracking is on.
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QRect imageRect() const;
    QRect loupeRectAt(const QPoint& q) const;
    void selectLoupeAt(const QPoint& q);
    void brushStrokeStep(const QPoint& p, const QPoint& ip);
    void setBrushMode(int bm);
    void setPixmapCursor(const QPixmap& pm, int hotX, int hotY);
    void setCircleCursor(const QColor& colour);
};
