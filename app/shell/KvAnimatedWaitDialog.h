#pragma once
#include <QDialog>

class QHBoxLayout;
class QLabel;
class QMovie;
class QSlider;

// A small borderless window with a spinner and one line of text, shown
// while preset thumbnails are rendered.
class KvAnimatedWaitDialog : public QDialog {
    Q_OBJECT
public:
    KvAnimatedWaitDialog();
    ~KvAnimatedWaitDialog() override;

    void setMessage(const QString& text);
    QString message() const;

    QMovie* movie() const { return m_movie_p; }
    QSlider* frameSlider() const { return m_frameSlider_p; }
    QLabel* messageLabel() const { return m_messageLabel_p; }
    QLabel* movieLabel() const { return m_movieLabel_p; }

public slots:
    void paintNewFrame(int);
    void goToFrame(int frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMovie* m_movie_p;
    QLabel* m_movieLabel_p;
    QSlider* m_frameSlider_p;
    QLabel* m_messageLabel_p;
    QHBoxLayout* m_layout_p;
};
