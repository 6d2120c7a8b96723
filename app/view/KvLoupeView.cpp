/*
 * Builds a panel around one label and replaces the label's pixmap on each update; setupUi must run
 * first, because updateView uses the label unchecked.
 */
#include "app/view/KvLoupeView.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

KvLoupeView::KvLoupeView(QWidget* parent) : QFrame(parent), m_label_p(nullptr)
{
    setupUi();
}

KvLoupeView::~KvLoupeView() = default;

void KvLoupeView::setupUi()
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumSize(324, 243);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    m_label_p = new QLabel(this);
    m_label_p->setGeometry(0, 0, 324, 243);
    m_label_p->setMinimumSize(138, 130);
    m_label_p->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
}

void KvLoupeView::updateView(const QImage& im)
{
    // Nothing is scaled, so a picture smaller than the label is centred by its alignment.
    const QPixmap pm = QPixmap::fromImage(im);
    m_label_p->clear();
    m_label_p->setPixmap(pm);
}
