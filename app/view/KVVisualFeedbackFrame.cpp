/*
 * Shows a mask picture in a fixed-size frame, with a caption when the whole mask is black or
 * white. updateView converts and scales the picture, marks the label stale and asks for a repaint;
 * paintEvent then hands the picture to the label once. The frame keeps its own converted copy, so
 * the caller's image need not outlive the call.
 */
#include "app/view/KVVisualFeedbackFrame.h"

#include <QEvent>
#include <QImage>
#include <QLabel>

#include <algorithm>

KVVisualFeedbackFrame::KVVisualFeedbackFrame(QWidget* parent, int width, int height)
    : QFrame(parent), m_image_p(new QImage()), m_label_p(nullptr), m_caption_p(nullptr), m_fitToFrame(true),
      m_labelStale(false)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    setFixedSize(width, height);
    m_label_p = new QLabel(this);
    m_label_p->setFixedSize(width, height);
    m_label_p->setWindowOpacity(1.0);
    m_label_p->setAlignment(Qt::AlignCenter);
    // Dark on the white of an undrawn mask, light on the black of a full one.
    m_caption_p = new QLabel(this);
    m_caption_p->setGeometry(0, 0, width, height);
    m_caption_p->setAlignment(Qt::AlignCenter);
    m_caption_p->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_caption_p->hide();
}

KVVisualFeedbackFrame::~KVVisualFeedbackFrame()
{
    // The caption is left to Qt, which deletes child widgets. The label may be deleted by hand
    // because a dying child removes itself from its parent.
    delete m_image_p;
    delete m_label_p;
}

void KVVisualFeedbackFrame::updateView(const QImage& image, bool fitToFrame)
{
    delete m_image_p;
    m_fitToFrame = fitToFrame;
    // RGB32 has four bytes a pixel, which lets showCaption read whole rows as QRgb.
    m_image_p = new QImage(image.convertToFormat(QImage::Format_RGB32));
    m_pixmap = m_image_p->isNull() ? QPixmap()
                                   : QPixmap::fromImage(*m_image_p).scaled(width() - 2, height() - 2, Qt::KeepAspectRatio,
                                                                           Qt::SmoothTransformation);
    m_labelStale = true;
    showCaption();
    update();
}

void KVVisualFeedbackFrame::showCaption()
{
    // One value all over: 255 keeps the effect everywhere, 0 hides it.
    const QImage& im = *m_image_p;
    // A null image counts as not uniform, so no pixel is read and the caption is hidden.
    bool uniform = !im.isNull();
    const QRgb first = uniform ? im.pixel(0, 0) : 0;
    for (int y = 0; uniform && y < im.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(im.constScanLine(y));
        uniform = std::all_of(row, row + im.width(), [first](QRgb c) { return c == first; });
    }
    const int value = qGray(first);
    // Only the two extremes have a wording: a mask of 128 all over is uniform but gets no caption.
    if (!uniform || (value != 0 && value != 255)) {
        m_caption_p->hide();
        return;
    }
    if (value == 255) {
        m_caption_p->setText(tr("No mask drawn:\nthe effect shows on the whole picture."));
        m_caption_p->setStyleSheet(QStringLiteral("color: rgb(40,40,40); background: transparent;"));
    } else {
        m_caption_p->setText(tr("The mask hides\nthe effect everywhere."));
        m_caption_p->setStyleSheet(QStringLiteral("color: rgb(221,221,221); background: transparent;"));
    }
    m_caption_p->show();
    m_caption_p->raise();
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
        // Example: a 900 x 600 mask shows the 300 x 200 pixels that start at (300, 200), unscaled.
        const int w = m_image_p->width(), h = m_image_p->height();
        m_label_p->setPixmap(QPixmap::fromImage(m_image_p->copy(w / 3, h / 3, w / 3, h / 3)));
    }
}

bool KVVisualFeedbackFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the paint events of an object that has this frame installed as its
    // filter; other events go on.
    if (event->type() == QEvent::Paint)
        return true;
    return QFrame::eventFilter(watched, event);
}
