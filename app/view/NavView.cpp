/*
 * Shrinks the photograph once to fit 324 x 243 and from then on converts between picture and
 * thumbnail with the one factor m_scale. Rectangles that come in are multiplied by it and redraw
 * the frame; drag steps are divided by it and go out as moveOrig. A drag does not move the frame
 * itself, which waits for displayImageRect.
 */
#include "app/view/NavView.h"

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QtMath>

NavView::NavView(QImage* image, QWidget* parent)
    : QFrame(parent),
      m_dragging(false),
      m_label_p(nullptr),
      m_thumb_p(nullptr),
      m_scale(0.0),
      m_imageSize(image ? image->size() : QSize()),
      m_thumbWidth(0),
      m_thumbHeight(0)
{
    const int w = m_imageSize.width(), h = m_imageSize.height();
    if (w > 0 && h > 0) {
        // The smaller ratio wins so that both sides fit: 4000 x 3200 gives 0.081 and about 0.0759,
        // so the height is 243 and the width (int)(303.75 + 1.0) = 304. The added 1 keeps the
        // shorter side of a very thin picture at one pixel or more.
        const double a = 324.0 / w, b = 243.0 / h;
        if (a > b) {
            m_scale = b;
            m_thumbHeight = 243;
            m_thumbWidth = (int)(w * b + 1.0);
        } else {
            m_scale = a;
            m_thumbWidth = 324;
            m_thumbHeight = (int)(h * a + 1.0);
        }
    }
    // The thumbnail is drawn at the screen's pixel density; a picture of no
    // size gets none (and no scale to divide by).
    const qreal dpr = devicePixelRatioF();
    m_thumb_p = new QPixmap(qCeil(m_thumbWidth * dpr), qCeil(m_thumbHeight * dpr));
    m_thumb_p->setDevicePixelRatio(dpr);
    if (m_scale > 0.0) {
        QPainter p(m_thumb_p);
        // image is not null here: a null one gets the size QSize(), -1 x -1, which leaves m_scale
        // at 0.
        p.drawImage(QRect(0, 0, m_thumbWidth, m_thumbHeight), *image, QRect(0, 0, w, h));
    }
    // draw() needs both the thumbnail and the label that setupUi creates, so it comes last.
    setupUi(this);
    m_viewRect = QRect(0, 0, m_thumbWidth, m_thumbHeight);
    draw();
}

NavView::~NavView()
{
    delete m_thumb_p;
}

void NavView::setupUi(QFrame* frame)
{
    if (frame->objectName().isEmpty())
        frame->setObjectName("NavView");
    frame->resize(324, 243);
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    frame->setMinimumSize(324, 243);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    m_label_p = new QLabel(frame);
    m_label_p->setObjectName("navViewLabel");
    m_label_p->setGeometry(0, 0, 324, 243);
    m_label_p->setMinimumSize(138, 130);
    m_label_p->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
}

void NavView::draw()
{
    m_label_p->clear();
    if (m_thumb_p->isNull())
        return;
    // The frame goes on a copy, so earlier frames do not pile up on the thumbnail.
    QPixmap shown = m_thumb_p->copy();
    QPainter p(&shown);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(70, 130, 180, 255), 2));
    p.drawRect(QRect(QPoint(m_viewRect.left() + 1, m_viewRect.top() + 1),
                     QPoint(m_viewRect.right() - 1, m_viewRect.bottom() - 1)));
    p.end();
    m_label_p->setPixmap(shown);
}

void NavView::setViewImage(const QImage& image)
{
    if (m_thumb_p->isNull())
        return;
    QPainter p(m_thumb_p);
    p.drawImage(QRect(0, 0, m_thumbWidth, m_thumbHeight), image);
    p.end();
    draw();
}

QRect NavView::toThumb(const QRect& r) const
{
    return QRect(QPoint((int)(r.left() * m_scale), (int)(r.top() * m_scale)),
                 QPoint((int)(r.right() * m_scale), (int)(r.bottom() * m_scale)));
}

void NavView::displayImageRect(QRect& rect_ic, int, int)
{
    m_viewRect = toThumb(rect_ic);
    draw();
}

void NavView::setRoi(QRect& rect_ic)
{
    m_roiRect = toThumb(rect_ic);
    draw();
}

void NavView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_lastPos = e->pos();
    m_dragging = true;
    emit panningStarted();
}

void NavView::mouseMoveEvent(QMouseEvent* e)
{
    // During a move button() is always NoButton, so the held buttons are tested instead.
    if (!(e->buttons() & Qt::LeftButton) || !m_dragging)
        return;
    const QPoint p = e->pos();
    if (m_scale > 0.0) {
        // Old minus new position, so a drag 3 pixels to the right at scale 0.0759 sends x = -39.
        QPoint offset((int)((m_lastPos.x() - p.x()) / m_scale), (int)((m_lastPos.y() - p.y()) / m_scale));
        emit moveOrig(offset);
    }
    m_lastPos = p;
}

void NavView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    emit panningCompleted();
}
