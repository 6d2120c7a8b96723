#pragma once
// The main window's preview area: a container around one canvas, and the
// way the window selects the canvas's mouse mode and brush. Split views are
// further containers whose canvases copy the main canvas's view state.
#include "app/view/KvImage.h"

#include <QWidget>

class QImage;
class QVBoxLayout;

class ImageView : public QWidget {
    Q_OBJECT
public:
    // The image is the full-resolution display picture; it is not owned.
    ImageView(QImage* image, QWidget* parent);
    ~ImageView() override;

    void setupUi(QImage* image);
    void setMouseMode(KvImage::MMODE mode);
    void setBrush(KvImage::MMODE mode, int bm, int size, float hardness);
    void copyFromImage(KvImage* source, int id);

    KvImage* m_image;
    QVBoxLayout* verticalLayout;

signals:
    void mouseModeChanged(KvImage::MMODE mode);
};
