#include "app/presets/KVPresetPreviewWidget.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

KVPresetPreviewWidget::KVPresetPreviewWidget(int size, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KVPresetPreviewWidget"));
    setFixedSize(size, size * 3 / 4 + 30);
    setAutoFillBackground(true);
    m_picture_p = new QLabel(this);
    m_picture_p->setAlignment(Qt::AlignCenter);
    m_info_p = new QLabel(this);
    m_info_p->setFixedHeight(24);
    QVBoxLayout* box = new QVBoxLayout(this);
    box->setContentsMargins(3, 3, 3, 3);
    box->addWidget(m_picture_p, 1);
    box->addWidget(m_info_p);
    m_hideTimer_p = new QTimer(this);
    m_hideTimer_p->setSingleShot(true);
    connect(m_hideTimer_p, &QTimer::timeout, this, &QWidget::hide);
}

void KVPresetPreviewWidget::setPixmap(const QPixmap& pixmap)
{
    m_pixmap = pixmap;
    m_picture_p->setPixmap(pixmap.isNull() ? pixmap
                                           : pixmap.scaled(width() - 6, height() - 36, Qt::KeepAspectRatio,
                                                           Qt::SmoothTransformation));
}

void KVPresetPreviewWidget::setInfo(const QString& info)
{
    m_info_p->setText(info);
    m_hideTimer_p->start(kHideDelayMs);
}

QString KVPresetPreviewWidget::info() const
{
    return m_info_p->text();
}
