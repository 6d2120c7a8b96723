/*
 * Plays an animated image beside a replaceable line of text, with a hidden slider kept in step
 * with the movie. A frame change runs paintNewFrame, which copies the frame number to the slider;
 * the slider's valueChanged then runs goToFrame. That slot moves the movie only when the two
 * numbers differ, which ends the loop between the signals.
 */
#include "app/shell/KvAnimatedWaitDialog.h"

#include "app/shell/KvResources.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPalette>
#include <QSlider>

KvAnimatedWaitDialog::KvAnimatedWaitDialog()
    : QDialog(nullptr)
{
    KvResources::init();

    m_movie_p = new QMovie(QStringLiteral(":/images/Load.gif"), QByteArray(), this);
    m_movie_p->setCacheMode(QMovie::CacheAll);
    // The speed is a percentage: a frame with a 100 ms delay stays for about 67 ms.
    m_movie_p->setSpeed(150);
    connect(m_movie_p, &QMovie::frameChanged, this, &KvAnimatedWaitDialog::paintNewFrame);

    // Never shown; it only follows the movie.
    m_frameSlider_p = new QSlider(Qt::Horizontal);
    m_frameSlider_p->setTickPosition(QSlider::TicksBelow);
    m_frameSlider_p->setTickInterval(10);
    connect(m_frameSlider_p, &QSlider::valueChanged, this, &KvAnimatedWaitDialog::goToFrame);
    m_frameSlider_p->hide();

    m_messageLabel_p = new QLabel(tr("Processing... Please Wait !"));
    m_messageLabel_p->setFixedSize(240, 55);
    QFont font = m_messageLabel_p->font();
    font.setPointSize(11);
    m_messageLabel_p->setFont(font);

    m_movieLabel_p = new QLabel;
    m_movieLabel_p->setFixedSize(60, 60);
    m_movieLabel_p->setMovie(m_movie_p);
    m_movieLabel_p->setAutoFillBackground(true);

    m_layout_p = new QHBoxLayout;
    m_layout_p->setAlignment(Qt::AlignCenter);
    m_layout_p->addWidget(m_movieLabel_p);
    m_layout_p->addWidget(m_frameSlider_p);
    m_layout_p->addWidget(m_messageLabel_p);
    setLayout(m_layout_p);

    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::Window, QColor(50, 50, 50));
    pal.setColor(QPalette::All, QPalette::WindowText, QColor(200, 200, 200));
    setPalette(pal);
    setAutoFillBackground(true);

    setWindowModality(Qt::WindowModal);
    setWindowFlags(Qt::FramelessWindowHint);
    setFixedSize(400, 100);

    m_movie_p->start();
    // Brings the slider in line even if the movie could not load and emitted no frame.
    paintNewFrame(0);
}

KvAnimatedWaitDialog::~KvAnimatedWaitDialog()
{
    // The dialog is also the movie's parent; deleting the movie here removes it from the child
    // list, so it is not deleted twice.
    delete m_movie_p;
}

void KvAnimatedWaitDialog::setMessage(const QString& text)
{
    m_messageLabel_p->setText(text);
}

QString KvAnimatedWaitDialog::message() const
{
    return m_messageLabel_p->text();
}

void KvAnimatedWaitDialog::paintNewFrame(int)
{
    const int frame = m_movie_p->currentFrameNumber();
    const bool hasFrame = frame >= 0;
    if (hasFrame) {
        const int count = m_movie_p->frameCount();
        // The maximum is set before the value, because a slider clamps its value to the range. A
        // count of 12 gives 11; a count of 0 means the format cannot tell, and the range grows
        // with the highest frame seen.
        if (count > 0)
            m_frameSlider_p->setMaximum(count - 1);
        else if (frame > m_frameSlider_p->maximum())
            m_frameSlider_p->setMaximum(frame);
        m_frameSlider_p->setValue(frame);
    } else {
        m_frameSlider_p->setMaximum(0);
    }
    m_frameSlider_p->setEnabled(hasFrame);
}

void KvAnimatedWaitDialog::goToFrame(int frame)
{
    if (frame != m_movie_p->currentFrameNumber())
        m_movie_p->jumpToFrame(frame);
}

void KvAnimatedWaitDialog::paintEvent(QPaintEvent*)
{
    // The palette fill and the children make the whole look.
}
