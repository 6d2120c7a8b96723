#pragma once
// The source image set shared by every effect of the process, built once
// per picture through colour management.
#include <QObject>

class QImage;
class TCMS;
class TIm;

class TFxCommonData : public QObject {
    Q_OBJECT
public:
    explicit TFxCommonData(QObject* parent = nullptr);
    ~TFxCommonData() override;

    // The host road: w x h planes (red, green, blue; stride in bytes, 0
    // packed) converted in place into the working space and loaded into
    // component image 0. False, with a trace line, when nothing was loaded.
    bool setup(unsigned short** planes, int stride, int w, int h, TCMS* cms);
    // The image road: a display-space picture into component image 0.
    bool setup(const QImage& qim, TCMS* cms);

    TIm* m_im_p;
};
