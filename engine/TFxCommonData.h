#pragma once
// The source image set shared by every effect of the process.
#include <QObject>

class TIm;

class TFxCommonData : public QObject {
    Q_OBJECT
public:
    explicit TFxCommonData(QObject* parent = nullptr);
    ~TFxCommonData() override;

    TIm* m_im_p;
};
