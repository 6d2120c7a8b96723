#pragma once
// Editor of an image-valued effect parameter: one "Open File" button that
// loads an example picture.
#include <QImage>
#include <QWidget>

class QPushButton;
class TFx;
class TParamImage;

class KvParamImageWidget : public QWidget {
    Q_OBJECT
public:
    KvParamImageWidget(TFx* tfx, TParamImage* param, QWidget* parent);

    QPushButton* openButton() const { return m_openButton_p; }
    const QImage& exampleImage() const { return m_exampleImage; }

signals:
    void imageChanged(QImage im);

private slots:
    void getExampleImage();

private:
    void setupUi();

    QImage m_exampleImage;
    TFx* m_tfx_p;
    TParamImage* m_imageParam_p;
    QPushButton* m_openButton_p;
};
