#pragma once
// The histogram panel: the histogram picture of the current output inside
// a dark 25-pixel border.
#include <QFrame>

class QImage;
class QLabel;

class KvHistView : public QFrame {
    Q_OBJECT
public:
    explicit KvHistView(QWidget* parent);
    ~KvHistView() override;

    void setupUi();

    QLabel* m_label_p;

public slots:
    void updateView(const QImage& im);
};
