#pragma once
// The loupe panel: the processed region under the canvas's loupe rectangle,
// shown at its own pixel size.
#include <QFrame>

class QImage;
class QLabel;

class KvLoupeView : public QFrame {
    Q_OBJECT
public:
    explicit KvLoupeView(QWidget* parent);
    ~KvLoupeView() override;

    void setupUi();

    QLabel* m_label_p;

public slots:
    void updateView(const QImage& im);
};
