/*
 * Builds a fixed square frame whose picture and caption are filled separately, by setPixmap and
 * setInfo; of the two, only setInfo touches the countdown. Neither of them shows the frame itself,
 * so its owner has to. The close button, the timer and a press all end in hide(), which keeps the
 * widget alive to be filled and shown again. After the default constructor the child pointers stay
 * null, and the methods that use them test for that.
 */
#include "app/presets/KVPresetPreviewWidget.h"

#include "app/presets/PresetViewResources.h"

#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

KVPresetPreviewWidget::KVPresetPreviewWidget(int side, QWidget* parent)
    : QFrame(parent), m_pictureLabel_p(nullptr), m_infoLabel_p(nullptr), m_delayHidingFactor(1),
      m_hideTimer_p(nullptr)
{
    PresetViewResources::init();
    setFixedWidth(side);
    // A side of 255 gives 229.5, cut to 229.
    const int picture = static_cast<int>(side * 0.9);
    m_pictureLabel_p = new QLabel(this);
    m_pictureLabel_p->setFixedSize(picture, picture);
    m_pictureLabel_p->setAlignment(Qt::AlignCenter);

    QFile qss(QStringLiteral(":/qss/toolbutton.qss"));
    const QString buttonStyle = qss.open(QIODevice::ReadOnly) ? QString::fromLatin1(qss.readAll()) : QString();

    m_infoLabel_p = new QLabel(this);
    m_infoLabel_p->setAlignment(Qt::AlignCenter);
    // Names come from preset files: never rich text.
    m_infoLabel_p->setTextFormat(Qt::PlainText);

    QPushButton* close = new QPushButton(this);
    close->setFixedSize(20, 20);
    close->setToolTip(tr("Close Quick-look view and return to application view"));
    close->setIcon(QIcon(QStringLiteral(":/images/icons/221Icons/BWIcons221_0000s_0015_ic_action_cancel.png")));
    close->setStyleSheet(buttonStyle);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    QVBoxLayout* box = new QVBoxLayout(this);
    box->setContentsMargins(25, 6, 20, 6);
    QHBoxLayout* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(close);
    box->addLayout(top);
    box->addWidget(m_pictureLabel_p);
    box->addSpacing(4);
    box->addWidget(m_infoLabel_p);
    box->addStretch();

    setAutoFillBackground(true);
    setFixedSize(side, side);
    setStyleSheet(QStringLiteral(
        "background-color: #272727;border-color: rgb(68,73,77);border-width: 0px;border-style: solid;\t"));

    // Created but not started: the first setInfo begins the countdown. Later timeouts on a hidden
    // pop-up change nothing.
    m_hideTimer_p = new QTimer(this);
    connect(m_hideTimer_p, &QTimer::timeout, this, &QWidget::hide);
}

KVPresetPreviewWidget::KVPresetPreviewWidget()
    : QFrame(nullptr), m_pictureLabel_p(nullptr), m_infoLabel_p(nullptr), m_delayHidingFactor(1),
      m_hideTimer_p(nullptr)
{
}

KVPresetPreviewWidget::~KVPresetPreviewWidget() = default;

void KVPresetPreviewWidget::setPixmap(QPixmap pixmap)
{
    if (!m_pictureLabel_p)
        return;
    m_pictureLabel_p->hide();
    m_pictureLabel_p->setPixmap(pixmap);
    m_pictureLabel_p->show();
}

void KVPresetPreviewWidget::setInfo(QString info)
{
    // Stored before the null checks, so name() answers on a bare frame too.
    m_infoText = info;
    if (m_infoLabel_p)
        m_infoLabel_p->setText(PresetViewResources::translated(info));
    if (!m_hideTimer_p)
        return;
    if (m_hideTimer_p->isActive())
        m_hideTimer_p->stop();
    // Multiplied in 64 bits because the product can pass the int range that start() takes: a
    // factor of 1000000 gives 3000000000, which is cut to INT_MAX. A negative factor ends at 0, a
    // timeout as soon as the event loop is free.
    const long long ms = static_cast<long long>(kHideDelayMs) * m_delayHidingFactor;
    m_hideTimer_p->start(static_cast<int>(std::max(0LL, std::min(ms, static_cast<long long>(INT_MAX)))));
}

QPixmap KVPresetPreviewWidget::pixmap() const
{
    return m_pictureLabel_p ? m_pictureLabel_p->pixmap(Qt::ReturnByValue) : QPixmap();
}

void KVPresetPreviewWidget::mousePressEvent(QMouseEvent*)
{
    hide();
}

void KVPresetPreviewWidget::enterEvent(QEvent*)
{
}

void KVPresetPreviewWidget::leaveEvent(QEvent*)
{
}
