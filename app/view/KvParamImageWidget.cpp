/*
 * Lets the user choose a picture file, decodes it and passes the result on through imageChanged.
 */
#include "app/view/KvParamImageWidget.h"

#include <QFileDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

KvParamImageWidget::KvParamImageWidget(TFx* tfx, TParamImage* param, QWidget* parent)
    : QWidget(parent), m_tfx_p(tfx), m_imageParam_p(param), m_openButton_p(nullptr)
{
    setupUi();
}

void KvParamImageWidget::setupUi()
{
    m_openButton_p = new QPushButton(tr("Open File"), this);
    m_openButton_p->setFixedHeight(25);
    m_openButton_p->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(m_openButton_p, 1, Qt::AlignCenter);
    // The button is a child of this widget, so the connection ends with either of them.
    connect(m_openButton_p, &QPushButton::clicked, this, &KvParamImageWidget::getExampleImage);
}

void KvParamImageWidget::getExampleImage()
{
    const QString start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Image"), start,
                                                      tr("Images (*.png *.jpg *.jpeg *.jp2 *.tif *.tiff)"));
    // Cancelling gives an empty path and an undecodable file gives a null image. Both replace the
    // stored picture, but the check below keeps them from being sent to listeners.
    m_exampleImage = path.isEmpty() ? QImage() : QImage(path);
    if (!m_exampleImage.isNull())
        emit imageChanged(m_exampleImage);
}
