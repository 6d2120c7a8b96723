/*
 * Frames a picture label with four bars: the left and right ones share a row with the label, and
 * the top and bottom ones are stacked around that row. setupUi runs once from the constructor,
 * after which updateView only swaps the label's pixmap.
 */
#include "app/view/KvHistView.h"

#include <QBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace {

QFrame* makeBar(QWidget* parent, QFrame::Shape shape)
{
    QFrame* bar = new QFrame(parent);
    bar->setStyleSheet("background-color: #444444;border-color: #444444;border-width: 2px;border-style: solid;\t");
    bar->setFrameShape(shape);
    bar->setFrameShadow(QFrame::Sunken);
    // Only the thickness is fixed; the layout stretches the bar along its length.
    if (shape == QFrame::VLine)
        bar->setFixedWidth(25);
    else
        bar->setFixedHeight(25);
    return bar;
}

} // namespace

KvHistView::KvHistView(QWidget* parent) : QFrame(parent), m_label_p(nullptr)
{
    setupUi();
}

KvHistView::~KvHistView() = default;

void KvHistView::setupUi()
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With 25 pixels of bar on each side, this leaves at least 274 x 193 for the picture.
    setMinimumSize(324, 243);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    m_label_p = new QLabel(this);
    m_label_p->setGeometry(0, 0, 256, 192);
    m_label_p->setMinimumSize(138, 130);
    m_label_p->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    QHBoxLayout* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(makeBar(this, QFrame::VLine));
    row->addWidget(m_label_p, 0, Qt::AlignCenter);
    row->addWidget(makeBar(this, QFrame::VLine));

    QVBoxLayout* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeBar(this, QFrame::HLine));
    column->addLayout(row);
    column->addWidget(makeBar(this, QFrame::HLine));
    setLayout(column);
}

void KvHistView::updateView(const QImage& im)
{
    // The picture is shown at its own size, as no scaling is set on the label.
    const QPixmap pm = QPixmap::fromImage(im);
    m_label_p->clear();
    m_label_p->setPixmap(pm);
}
