/*
 * Scales a picture once, in the constructor, to fit the 200 x 166 area with its proportions kept,
 * and shows it centred in a child label. The constructor must run setupUi() before setThumb(),
 * because setThumb() uses the label without checking that it exists. With a null or empty image no
 * pixmap is made and the label stays blank.
 */
#include "app/presets/PresetThumb.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

PresetThumb::PresetThumb(QImage* image, QWidget* parent)
    : QFrame(parent)
    , m_scale(1.0)
    , m_thumbViewLabel_p(nullptr)
    , m_thumb_p(nullptr)
{
    if (image && !image->isNull()) {
        m_imageSize = image->size();
        const double sx = double(kWidth) / image->width();
        const double sy = double(kHeight) / image->height();
        m_scale = std::min(sx, sy);
        // The tighter side takes the full extent; the other is truncated plus one, so it never
        // reaches zero. A 400 x 300 image has factors 0.5 and 0.553 and becomes 200 x 151.
        QSize size = sx <= sy ? QSize(kWidth, int(image->height() * m_scale) + 1)
                              : QSize(int(image->width() * m_scale) + 1, kHeight);
        m_thumb_p = new QPixmap(size);
        m_thumb_p->fill(Qt::transparent);
        QPainter painter(m_thumb_p);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), *image);
    }
    setupUi(this);
    if (m_thumb_p)
        setThumb(m_thumb_p);
}

PresetThumb::~PresetThumb()
{
    delete m_thumb_p;
}

void PresetThumb::setupUi(QFrame* frame)
{
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("thumbView"));
    frame->resize(202, 168);
    frame->setMinimumSize(kWidth, kHeight);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_thumbViewLabel_p = new QLabel(frame);
    m_thumbViewLabel_p->setObjectName(QStringLiteral("m_thumbViewLabel_p"));
    m_thumbViewLabel_p->setGeometry(0, 0, kWidth, kHeight);
    m_thumbViewLabel_p->setMinimumSize(138, 130);
    m_thumbViewLabel_p->setAlignment(Qt::AlignCenter);
}

void PresetThumb::setThumb(QPixmap* pixmap)
{
    m_thumbViewLabel_p->clear();
    if (pixmap)
        m_thumbViewLabel_p->setPixmap(*pixmap);
}
