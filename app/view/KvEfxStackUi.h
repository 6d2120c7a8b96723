#pragma once
// The scrollable control column: for every effect of the stack, in order,
// its header and its parameter panel.
#include <QList>
#include <QWidget>

class KvEffectUiWidget;
class KvTfxHeader;
class QScrollArea;
class QVBoxLayout;
class TfxStack;

class KvEfxStackUi : public QWidget {
    Q_OBJECT
public:
    KvEfxStackUi(TfxStack* stack, int imageWidth, int imageHeight, int previewSize, QWidget* parent);

    QScrollArea* scrollArea() const { return m_scrollArea_p; }
    QWidget* content() const { return m_content_p; }
    QVBoxLayout* contentLayout() const { return m_contentLayout_p; }

    // Entry i belongs to effect i of the stack.
    QList<KvEffectUiWidget*> m_panels;
    QList<KvTfxHeader*> m_headers;

private:
    void setupUi();

    TfxStack* m_stack_p;
    int m_imageWidth;
    int m_imageHeight;
    int m_previewSize;
    QScrollArea* m_scrollArea_p;
    QWidget* m_content_p;
    QVBoxLayout* m_contentLayout_p;
};
