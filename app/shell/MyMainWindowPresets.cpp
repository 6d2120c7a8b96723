// What the window shows for the preset browser: the hover pop-up, the
// quick-look grid and the wait dialog, and the small services the browser
// asks for.
#include "app/shell/MyMainWindow.h"

#include "app/shell/KvAnimatedWaitDialog.h"
#include "app/presets/KVPresetPreviewWidget.h"
#include "app/presets/KVQuickLookWidget.h"
#include "app/presets/KvPresets.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFrame>
#include <QPropertyAnimation>

// Creates the pop-up hidden; the preview methods call it on first use. Its size follows the active
// window: a third of widths up to 1199, a quarter from 2001 on and 550 otherwise. Widths of 900,
// 1500 and 2400 give 300, 550 and 600. Without an active window the size is 550.
void MyMainWindow::initPresetPreview()
{
    QWidget* active = QApplication::activeWindow();
    const int w = active ? active->width() : 0;
    int size = 550;
    if (active && w <= 1199)
        size = w / 3;
    else if (active && w >= 2001)
        size = w / 4;
    m_presetPreview_p = new KVPresetPreviewWidget(size, this);
    m_presetPreviewSize = size;
    m_presetPreview_p->hide();
}

void MyMainWindow::previewPreset(QString info, int, QPixmap thumb)
{
    if (!m_presetPreview_p)
        initPresetPreview();
    m_presetPreview_p->setPixmap(thumb);
    m_presetPreview_p->setInfo(info);
    // The slide runs only when the pop-up was hidden. Moving from one preset to the next just
    // exchanges picture and text, without a new slide each time.
    if (!m_presetPreview_p->isVisible())
        setupPreviewAnimation();
    m_presetPreview_p->show();
}

void MyMainWindow::setupPreviewAnimation()
{
    if (!m_presetPreview_p)
        initPresetPreview();
    m_presetPreview_p->show();
    QWidget* active = QApplication::activeWindow();
    // Places the pop-up directly above the bottom bar: a window height of 900, a bar of 60 and a
    // pop-up of 400 give y = 440.
    const int y = (active ? active->height() : 0) - m_bottomFrame_p->height() - m_presetPreview_p->height();
    const int p = m_presets_p->width();
    const int w = m_presetPreview_p->width();
    const int h = m_presetPreview_p->height();
    // One animation object is created and reused. It is stopped before its values change, so a
    // slide still under way starts over with the new ones.
    if (!m_previewAnimation_p)
        m_previewAnimation_p = new QPropertyAnimation(m_presetPreview_p, "geometry");
    m_previewAnimation_p->stop();
    m_previewAnimation_p->setDuration(100);
    m_previewAnimation_p->setEasingCurve(QEasingCurve::OutQuart);
    m_previewAnimation_p->setDirection(QAbstractAnimation::Forward);
    m_previewAnimation_p->setStartValue(QRect(200, y, w, h));
    m_previewAnimation_p->setEndValue(QRect(p, y, w + p, h));
    m_previewAnimation_p->start();
}

void MyMainWindow::handlePresetItemApplied()
{
    if (m_presetPreview_p)
        m_presetPreview_p->hide();
}

void MyMainWindow::handleQuickLook(QString)
{
    // The grid gets its thumbnails and infos in the constructor, so it is built anew on each call
    // to show the current collection. The former one is disconnected and deleted first, which
    // leaves a single grid whose clicks arrive here.
    if (m_quickLook_p) {
        disconnect(m_quickLook_p, &KVQuickLookWidget::presetClicked, this, &MyMainWindow::handlePresetClicked);
        delete m_quickLook_p;
        m_quickLook_p = nullptr;
    }
    QWidget* active = QApplication::activeWindow();
    // Falls back to the size of this window when the application has no active window.
    const QSize size = active ? active->size() : this->size();
    const QString collection = m_presets_p->currentCollection();
    const QMap<int, QImage> thumbs = m_presets_p->getPresetThumbs(collection);
    const QMap<int, KVPresetInfo> infos = m_presets_p->getPresetsInfo(collection);
    m_quickLook_p = new KVQuickLookWidget(size, thumbs, infos, collection, this);
    connect(m_quickLook_p, &KVQuickLookWidget::presetClicked, this, &MyMainWindow::handlePresetClicked);
    m_quickLook_p->show();
}

void MyMainWindow::handlePresetClicked(int index)
{
    m_presets_p->applyPreset(index);
}

void MyMainWindow::previewSnapshot(QString info, int index)
{
    if (!m_presetPreview_p)
        initPresetPreview();
    // An index without a stored picture changes nothing on screen; a pop-up already visible keeps
    // its content.
    if (!m_snapshotPictures.contains(index))
        return;
    m_presetPreview_p->setPixmap(QPixmap::fromImage(m_snapshotPictures.value(index)));
    m_presetPreview_p->setInfo(info);
    // setupPreviewAnimation shows the pop-up itself, so no separate call of show is needed here.
    if (!m_presetPreview_p->isVisible())
        setupPreviewAnimation();
}

bool MyMainWindow::okToHover()
{
    // Hovering needs an active window, from which the pop-up takes its size and position, and is
    // refused while the progress bar of a render is displayed.
    return QApplication::activeWindow() != nullptr && !m_progressShown;
}

void MyMainWindow::startWaitAnim(QString text)
{
    // stopWaitAnim only closes the dialog, so the previous one is removed here before a new one is
    // made.
    delete m_waitDialog_p;
    m_waitDialog_p = new KvAnimatedWaitDialog;
    m_waitDialog_p->setMessage(text.isEmpty() ? tr("Preparing previews... Please Wait !") : text);
    m_waitDialog_p->show();
    m_waitDialog_p->raise();
    m_waitDialog_p->activateWindow();
}

void MyMainWindow::stopWaitAnim()
{
    if (m_waitDialog_p)
        m_waitDialog_p->close();
}

bool MyMainWindow::isBuiltInCollection(const QString& name) const
{
    // Names must match in case too; a collection whose name differs only in case does not count as
    // built-in.
    return m_builtInCollections.contains(name, Qt::CaseSensitive);
}

void MyMainWindow::updateStatusTip(QString text, bool show)
{
    // The layout has no status-tip label; the text is only kept.
    m_statusTip = show ? QStringLiteral("        ") + text : QString();
}

void MyMainWindow::clearStatusTip()
{
    m_statusTip.clear();
}

QFont MyMainWindow::getFont()
{
    QFont font;
    font.setPointSize(10);
    return font;
}
