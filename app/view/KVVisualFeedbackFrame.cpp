#include "app/view/KVVisualFeedbackFrame.h"

#include <QEvent>
#include <QImage>
#include <QLabel>

KVVisualFeedbackFrame::KVVisualFeedbackFrame(QWidget* parent, int width, int height)
    : QFrame(parent), m_image_p(new QImage()), m_label_p(nullptr), m_fitToFrame(true), m_labelStale(false)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    setFixedSize(width, height);
    m_label_p = new QLabel(this);
    m_label_p->setFixedSize(width, height);
    m_label_p->setWindowOpacity(1.0);
    m_label_p->setAlignment(Qt::AlignCenter);
}

KVVisualFeedbackFrame::~KVVisualFeedbackFrame()
{
    delete m_image_p;
    delete m_label_p;
}

void KVVisualFeedbackFrame::updateView(const QImage& image, bool fitToFrame)
{
    delete m_image_p;
    m_fitToFrame = fitToFrame;
    m_image_p = new QImage(image.convertToFormat(QImage::Format_RGB32));
    m_pixmap = m_image_p->isNull() ? QPixmap()
                                   : QPixmap::fromImage(*m_image_p).scaled(width() - 2, height() - 2, Qt::KeepAspectRatio,
                                                                           Qt::SmoothTransformation);
    m_labelStale = true;
    update();
}

void KVVisualFeedbackFrame::setImage(QImage* image, bool fitToFrame)
{
    if (image)
        updateView(*image, fitToFrame);
}

void KVVisualFeedbackFrame::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    // The label is given its picture once per new picture: setting it on
    // every paint would schedule the next paint from this one, forever.
    if (!m_labelStale || m_image_p->width() <= 0)
        return;
    m_labelStale = false;
    if (m_fitToFrame) {
        m_label_p->setPixmap(m_pixmap);
    } else {
        const int w = m_image_p->width(), h = m_image_p->height();
        m_label_p->setPixmap(QPixmap::fromImage(m_image_p->copy(w / 3, h / 3, w / 3, h / 3)));
    }
}

bool KVVisualFeedbackFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint)
        return true;
    return QFrame::eventFilter(watched, event);
}
