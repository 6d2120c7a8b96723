/*
 * Wraps one KvImage canvas in a layout without margins and forwards mouse mode and brush choices
 * to it, announcing each with mouseModeChanged. The canvas is a child of this widget, so Qt
 * deletes it with the container.
 */
#include "app/view/ImageView.h"

#include <QVBoxLayout>

ImageView::ImageView(QImage* image, QWidget* parent) : QWidget(parent, Qt::WindowFlags()), m_image(nullptr), verticalLayout(nullptr)
{
    setupUi(image);
}

ImageView::~ImageView() = default;

void ImageView::setupUi(QImage* image)
{
    if (objectName().isEmpty())
        setObjectName("ImageView");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(300, 490);
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setSpacing(1);
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    m_image = new KvImage(image, this);
    m_image->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_image->setMinimumSize(324, 469);
    verticalLayout->addWidget(m_image);
}

void ImageView::setMouseMode(KvImage::MMODE mode)
{
    // The canvas holds the new mode before the signal goes out, so a directly connected slot reads
    // the current state.
    m_image->m_mouseMode = mode;
    m_image->setMyCursor(mode, 0);
    emit mouseModeChanged(mode);
}

void ImageView::setBrush(KvImage::MMODE mode, int bm, int size, float hardness)
{
    m_image->m_mouseMode = mode;
    m_image->m_brushMode = bm;
    m_image->setBrushCursor(mode, bm, size, hardness);
    emit mouseModeChanged(mode);
}

void ImageView::copyFromImage(KvImage* source, int id)
{
    KvImage* c = m_image;
    c->m_zoom = source->m_zoom;
    c->m_orig = source->m_orig;
    c->m_tmValue = source->m_tmValue;
    c->setLineWidth(source->m_lineWidth);
    // The copy gets the pan cursor whatever mode the source is in; its brush mode is not copied.
    c->setMyCursor(KvImage::MM_PAN, source->m_tmValue);
    c->m_selection = source->m_selection;
    c->m_id = id;
    c->m_brushHardness = source->m_brushHardness;
}
