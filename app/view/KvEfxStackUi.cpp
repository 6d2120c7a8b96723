/*
 * Builds the effect column once, in the constructor, and does not rebuild it if the stack changes
 * later. Each effect gets a parameter panel and a header that is handed that panel, and both are
 * appended to lists that share the stack's index. All of them sit in one content widget inside a
 * scroll area that fills this widget.
 */
#include "app/view/KvEfxStackUi.h"

#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvTfxHeader.h"
#include "engine/TfxStack.h"

#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

KvEfxStackUi::KvEfxStackUi(TfxStack* stack, int imageWidth, int imageHeight, int previewSize, QWidget* parent)
    : QWidget(parent), m_stack_p(stack), m_imageWidth(imageWidth), m_imageHeight(imageHeight),
      m_previewSize(previewSize), m_scrollArea_p(nullptr), m_content_p(nullptr), m_contentLayout_p(nullptr)
{
    setupUi();
}

void KvEfxStackUi::setupUi()
{
    m_scrollArea_p = new QScrollArea(this);
    m_scrollArea_p->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea_p->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea_p->setMinimumHeight(100);
    // Lets the content widget follow the viewport's width instead of keeping its own size.
    m_scrollArea_p->setWidgetResizable(true);
    m_scrollArea_p->setAlignment(Qt::AlignTop);

    m_content_p = new QWidget();
    m_content_p->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_contentLayout_p = new QVBoxLayout(m_content_p);
    m_contentLayout_p->setContentsMargins(0, 0, 0, 0);
    m_contentLayout_p->setSpacing(0);
    m_contentLayout_p->setAlignment(Qt::AlignCenter);

    // A null stack gives an empty column.
    const int n = m_stack_p ? m_stack_p->numTfxs() : 0;
    for (int i = 0; i < n; ++i) {
        TFx* tfx = m_stack_p->tfxPtr(i);
        // The panel has to exist before its header, which takes it as an argument, although the
        // header is laid out above it.
        KvEffectUiWidget* panel = new KvEffectUiWidget(tfx, m_imageWidth, m_imageHeight, m_previewSize, m_content_p);
        m_panels.append(panel);
        KvTfxHeader* header = new KvTfxHeader(tfx, panel, m_content_p);
        m_headers.append(header);
        m_contentLayout_p->addWidget(header);
        m_contentLayout_p->addWidget(panel);
        m_contentLayout_p->addSpacing(1);
    }
    m_contentLayout_p->addStretch();
    // The content widget was created without a parent; setWidget makes the scroll area its owner.
    m_scrollArea_p->setWidget(m_content_p);
    // Nothing scrolls sideways: the column is at least as wide as the
    // panels' rows need, with room for the scroll bar.
    const int frame = 2 * m_scrollArea_p->frameWidth();
    const int bar = m_scrollArea_p->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollArea_p);
    m_scrollArea_p->setMinimumWidth(m_content_p->minimumSizeHint().width() + frame + bar);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignTop);
    layout->addWidget(m_scrollArea_p, 1);
}
