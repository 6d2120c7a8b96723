// How a run of the window starts and ends: pre-processing, the two progress
// displays, settings, closing, OK and Cancel, the menu commands and the
// colour-profile accessors of the bridge.
#include "app/shell/MyMainWindow.h"

#include "app/shell/DisplayProfile.h"
#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvImageData.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvPreferencesDialog.h"
#include "app/shell/KvTrace.h"
#include "app/shell/KvUpdateManager.h"
#include "app/shell/webaddresses.h"
#include "app/presets/KvPresets.h"
#include "app/presets/PresetStore.h"
#include "app/view/KvTfxHeader.h"
#include "engine/TFx.h"
#include "engine/TfxStack.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// Swallows user input to every widget while the final render pumps events,
// and after it while the window closes: a click or key that arrives then
// must not cancel, re-render or change the parameters of a finished run.
class InputBlocker : public QObject {
public:
    // The object name is what present() searches for, so a blocker needs no member in the window.
    static constexpr const char* kName = "finalRenderInputBlocker";
    explicit InputBlocker(QObject* parent) : QObject(parent)
    {
        setObjectName(QLatin1String(kName));
        // Installed on the application, the filter sees events before their targets do, dialogs
        // included. Deleting the object removes the filter, and as a child of the window it does
        // not outlive it.
        qApp->installEventFilter(this);
    }
    static bool present(const QObject* owner)
    {
        // Only direct children count, so a blocker found here belongs to this very window.
        return owner->findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly) != nullptr;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
            // True ends the delivery of the event. Paint, timer and other events pass, so the
            // progress bar can still be drawn during the render.
            return true;
        default:
            return false;
        }
    }
};

void openPage(const char* site, const char* path)
{
    // The two parts are joined as they are; a slash between them has to come from one of the
    // constants.
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(site) + QString::fromLatin1(path)));
}

} // namespace

// Callback form of doPreProgressProc; window must point to a MyMainWindow. A return of 0 tells the
// caller that the user has cancelled, and 1 means go on.
int preProgProc(int done, int total, void* window)
{
    return static_cast<MyMainWindow*>(window)->doPreProgressProc(done, total, true);
}

// Returns 1 in every case, so a run reporting through this callback is never told to stop.
int progProc(int done, int total, void* window)
{
    static_cast<MyMainWindow*>(window)->doProgressProc(done, total);
    return 1;
}

bool MyMainWindow::doPreProcessing(bool shown)
{
    KvTrace::Inst()->put("KQ-MainWindow::doPreProcessing()", QVariant(QStringLiteral("begin")));
    if (shown && m_updateManager_p)
        m_updateManager_p->doUpdate(true);
    // On failure the run ends with errorCode 1, the same value as Cancel. The close must be
    // allowed first, or closeEvent would refuse it.
    if (!m_imageData_p->doPreProc()) {
        errorCode = 1;
        m_closeAllowed = true;
        close();
        return false;
    }
    if (shown) {
        // The built-in collections are put in place before the presets are loaded from the same
        // folder, so that the load can find them.
        PresetStore::ensureBuiltInCollections(m_presetsDir);
        m_presets_p->loadPresets(m_presetsDir, QString::fromLatin1(kProductTag));
        raise();
    }
    // Set only now, after pre-processing and loading: from here on a progress step may let user
    // input through, as processAllEventsEnabled decides.
    m_processAllEvents = true;
    zoomChanged();
    return true;
}

void MyMainWindow::doProgress(int progress)
{
    // Progress comes in thousandths, so 250 is a quarter. The flag chooses the display: the dialog
    // during pre-processing, the bar in the window afterwards.
    if (!m_preProcessing) {
        doProgressProc(progress, 1000);
        return;
    }
    // A 0 means the dialog was cancelled. The window then closes like after Cancel, unless the
    // user prefers to let an update download finish.
    if (doPreProgressProc(progress, 1000, true) == 0 && isOKToExit()) {
        writeSettings();
        errorCode = 1;
        m_closeAllowed = true;
        close();
    }
}

int MyMainWindow::doPreProgressProc(long done, long total, bool closeAtEnd)
{
    // Cancelling is noticed on the next progress step, not at the click. The dialog is dropped and
    // the effect stack told to stop, and the 0 carries the news to the caller.
    if (m_preProcDialog_p && m_preProcDialog_p->wasCanceled()) {
        m_preProcDialog_p.reset();
        if (m_tfxStack_p)
            m_tfxStack_p->cancelProc();
        return 0;
    }
    if (done < total) {
        // Created on the first unfinished step, so work that reports only its end never shows a
        // dialog.
        if (!m_preProcDialog_p) {
            m_preProcDialog_p.reset(new QProgressDialog(nullptr, Qt::CustomizeWindowHint | Qt::WindowTitleHint));
            m_preProcDialog_p->setWindowTitle(tr("Velmor Plug-in Pre-processing"));
            m_preProcDialog_p->setLabelText(tr("The plug-in is analyzing the image ..."));
            m_preProcDialog_p->setFixedWidth(480);
            m_preProcDialog_p->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            m_preProcDialog_p->setRange(0, static_cast<int>(total));
            // Shown at once, not after QProgressDialog's own delay.
            m_preProcDialog_p->setMinimumDuration(0);
            // Without these two lines the dialog would reset and hide itself on reaching its
            // maximum; here the code below decides when it goes.
            m_preProcDialog_p->setAutoClose(false);
            m_preProcDialog_p->setAutoReset(false);
            m_preProcDialog_p->setModal(true);
            m_preProcDialog_p->show();
            m_preProcDialog_p->raise();
        }
        m_preProcDialog_p->raise();
        // m_progressShown is shared with doProgressProc. If it is set, this step only adjusts the
        // range and clears the flag, and the value is shown from the next step on.
        if (m_progressShown) {
            m_preProcDialog_p->setRange(0, static_cast<int>(total));
            m_progressShown = false;
        } else {
            m_preProcDialog_p->setValue(static_cast<int>(done));
        }
        return 1;
    }
    // With closeAtEnd false the dialog stays open after the last step, ready for a further phase.
    if (m_preProcDialog_p && closeAtEnd) {
        m_preProcDialog_p.reset();
        m_progressShown = false;
    }
    // From now on doProgress feeds the bar in the window instead of this dialog.
    m_preProcessing = false;
    return 1;
}

void MyMainWindow::doProgressProc(long done, long total)
{
    if (!m_progressBar_p || !m_progressLabel_p)
        return;
    // The first step of a run sets the range and the label; later steps only move the value.
    if (!m_progressShown) {
        m_progressShown = true;
        m_progressBar_p->setRange(0, static_cast<int>(total));
        m_progressBar_p->show();
        m_progressLabel_p->setText(m_progressText);
        m_progressLabel_p->show();
    }
    m_progressBar_p->setValue(static_cast<int>(done));
    // Events are processed so that the bar is redrawn during the work. In the second form clicks
    // and keys are not lost but stay queued until input is processed again, which is why okClicked
    // also needs its blocker.
    if (processAllEventsEnabled())
        QCoreApplication::processEvents();
    else
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (done >= total) {
        // Clearing the flag lets the next run set its own range, and okToHover allow previews
        // again.
        m_progressShown = false;
        m_progressBar_p->hide();
        m_progressLabel_p->hide();
    }
}

bool MyMainWindow::processAllEventsEnabled()
{
    // Input is let through only when the preset browser exists and is not busy, and the flag is
    // set; okClicked clears that flag for the final render.
    return m_presets_p && !m_presets_p->isBusy() && m_processAllEvents;
}

void MyMainWindow::readSettings()
{
    QSettings settings;
    // An unusable geometry is refused by restoreGeometry and changes nothing.
    if (restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray()))
        keepOnScreen();
    m_interactiveSliders = settings.value(QStringLiteral("ENABLE_INTERACTIVE_SLIDERS"), true).toBool();
    for (int i = 0; i < m_tfxStack_p->numTfxs(); ++i)
        if (KvTfxHeader* header = effectHeader(i))
            header->setExpand(settings.value(m_tfxStack_p->tfxPtr(i)->objectName(), false).toBool());
}

void MyMainWindow::keepOnScreen()
{
    // A geometry saved on a larger or another screen (or before a change of
    // resolution) must not leave the OK/CANCEL bar out of reach.
    QScreen* screen = QGuiApplication::screenAt(geometry().center());
    // No screen holds the centre of the window when its former monitor is gone; the primary screen
    // is used then.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect g = geometry();
    // The window shrinks to the usable area but not below its minimum size, which therefore wins
    // on a very small screen.
    g.setSize(g.size().boundedTo(area.size()).expandedTo(minimumSize()));
    // QRect::right() is left + width - 1, hence the + 1. On an area from 0 to 1919, a window 800
    // wide at 1500 moves to min(1500, 1120) = 1120. The outer max makes the left edge win if the
    // window is wider than the area.
    g.moveLeft(std::max(area.left(), std::min(g.left(), area.right() + 1 - g.width())));
    g.moveTop(std::max(area.top(), std::min(g.top(), area.bottom() + 1 - g.height())));
    setGeometry(g);
}

void MyMainWindow::writeSettings()
{
    // A window that was never shown has no geometry or collection worth
    // keeping: a scripted run must not overwrite the user's.
    if (!isVisible())
        return;
    QSettings settings;
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    if (m_presets_p)
        settings.setValue(QStringLiteral("LAST_USED_COLLECTION"), m_presets_p->currentCollection());
    for (int i = 0; m_tfxStack_p && i < m_tfxStack_p->numTfxs(); ++i) {
        KvTfxHeader* header = effectHeader(i);
        if (header && m_tfxStack_p->tfxPtr(i))
            settings.setValue(m_tfxStack_p->tfxPtr(i)->objectName(), header->isExpanded());
    }
}

void MyMainWindow::closeEvent(QCloseEvent* e)
{
    // A close is ignored until m_closeAllowed is set, so code that ends the run has to set it
    // before calling close().
    if (m_closeAllowed)
        e->accept();
    else
        e->ignore();
}

bool MyMainWindow::isOKToExit()
{
    // Only a running update download makes leaving a question; there is no
    // update manager under "ja_JP".
    if (!m_updateManager_p || !m_updateManager_p->isDownloading())
        return true;
    if (!KvRunMode::userPresent()) {
        // Nobody to ask: the run ends, and the download with it.
        m_updateManager_p->autoUpd_cancelled();
        return true;
    }
    QMessageBox box;
    box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
    box.setText(QStringLiteral("Downloading updates"));
    box.setInformativeText(tr("The plug-in is downloading updates, exiting the plug-in now will abort the "
                              "download.\nDo you want to stop the download and exit the plug-in now?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    const int answer = box.exec();
    // No keeps the window open and the download running; Yes stops the download before the window
    // may close.
    if (answer == QMessageBox::No)
        return false;
    if (answer == QMessageBox::Yes)
        m_updateManager_p->autoUpd_cancelled();
    return true;
}

void MyMainWindow::okClicked()
{
    // A second OK, or a Cancel, queued behind the first has nothing to do.
    if (m_closeAllowed || InputBlocker::present(this))
        return;
    // A preview render lets input through while it runs; the final render
    // cannot start before it ends, so OK waits for that.
    if (m_tfxStack_p && m_tfxStack_p->isBusy()) {
        if (!m_okQueued) {
            m_okQueued = true;
            // Tries again every 20 ms until the stack is idle. m_okQueued keeps it to one waiting
            // timer however often OK is pressed, and with the window as context the call is
            // dropped if the window is destroyed.
            QTimer::singleShot(20, this, [this] {
                m_okQueued = false;
                okClicked();
            });
        }
        return;
    }
    KvTrace::Inst()->put("KQ-MainWindow::okClicked()", QVariant(QStringLiteral("begin")));
    if (!isOKToExit())
        return;
    // Has to exist before the render starts to process events. After a successful run it is left
    // in place, so it also guards the time until the window is gone.
    auto* blocker = new InputBlocker(this);
    const bool processAll = m_processAllEvents;
    m_processAllEvents = false;
    errorCode = m_imageData_p->doProcImage(true);
    QString why;
    // The save step is optional and runs only after a render that returned 0. A failed render
    // skips it, and the window closes with the render's code in errorCode.
    if (errorCode == 0 && m_saveStep && !m_saveStep(why)) {
        // The render is made again from the source on the next OK.
        delete blocker;
        m_processAllEvents = processAll;
        // Neither 0 for success nor 1 for Cancel: the window stays open, and the next OK or Cancel
        // sets the final value.
        errorCode = -1;
        KvTrace::Inst()->put("KQ-MainWindow::okClicked() - save failed", QVariant(why));
        const QString title = tr("Cannot Save Image");
        const QString text = tr("The picture could not be saved:\n%1\n\nYour settings are kept: press OK to save "
                                "again (for instance after freeing space), or CANCEL to close without saving.")
                                 .arg(why);
        if (KvRunMode::userPresent())
            QMessageBox::warning(this, title, text);
        else
            KvRunMode::information(this, title, text);
        return;
    }
    // Comes before close(), because writeSettings stores nothing once the window is hidden.
    writeSettings();
    m_closeAllowed = true;
    close();
}

void MyMainWindow::cancelClicked()
{
    // Ignored as well once OK has started its final render, so errorCode cannot turn into 1 behind
    // a finished run.
    if (m_closeAllowed || InputBlocker::present(this))
        return;
    if (!isOKToExit())
        return;
    writeSettings();
    errorCode = 1;
    m_closeAllowed = true;
    close();
}

void MyMainWindow::doPreferences()
{
    {
        // The inner block destroys the dialog before the setting is read again, so a new choice
        // applies to the sliders at once.
        KvPreferencesDialog dialog;
        dialog.exec();
    }
    m_interactiveSliders = QSettings().value(QStringLiteral("ENABLE_INTERACTIVE_SLIDERS"), true).toBool();
}

void MyMainWindow::checkForUpdate()
{
    // Without a manager there is no menu entry that reaches this slot.
    if (m_updateManager_p)
        m_updateManager_p->doUpdate(false);
}

void MyMainWindow::getUserGuide()
{
    openPage(web::kDownloads, web::kUserGuidePath);
}

void MyMainWindow::goToSupportUrl()
{
    openPage(web::kSite, web::kSupportPath);
}

void MyMainWindow::goToProductUrl()
{
    openPage(web::kSite, web::kProductPath);
}

void MyMainWindow::goToGalleryUrl()
{
    openPage(web::kGallery, web::kGalleryPath);
}

void MyMainWindow::goToForumUrl()
{
    openPage(web::kForum, web::kForumPath);
}

void MyMainWindow::goToTutorialUrl()
{
    openPage(web::kSite, web::kTutorialPath);
}

void MyMainWindow::doAbout()
{
    const QString title = QStringLiteral("Velmor Orvella V") + QString::fromLatin1(KvAppIdentity::kVersion);
    // With nobody present a modal box would wait forever for its button.
    if (!KvRunMode::userPresent()) {
        KvRunMode::information(this, tr("About"), title);
        return;
    }
    QMessageBox box;
    box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
    box.setWindowTitle(tr("About"));
    box.setText(title);
    box.setInformativeText(tr("Photo enhancement with effect stacks, brush masks and presets.<p>"
                              "Copyright (c) Velmor Labs. All rights reserved."));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool MyMainWindow::eventFilter(QObject* watched, QEvent* e)
{
    // The setting is read at each tooltip event, so a change works without a restart; without an
    // entry tooltips are shown.
    if (e->type() == QEvent::ToolTip && !QSettings().value(QStringLiteral("ENABLE_TOOLTIP"), 1).toBool())
        return true;
    return QDialog::eventFilter(watched, e);
}

void MyMainWindow::setSrcICCData(void* icc, int size)
{
    m_srcIccSize = size;
    // Only the pointer is stored, not the data, so the caller must keep the profile alive as long
    // as it is used. A size below 1 or a null pointer leaves no profile.
    m_srcIcc_p = (size >= 1 && icc) ? icc : nullptr;
}

void MyMainWindow::getMonitorICCData()
{
    // The window's top left corner selects the monitor, so the result can change when the window
    // is moved.
    const QPoint at = mapToGlobal(QPoint(0, 0));
    const unsigned char* profile = nullptr;
    m_displayIccSize = kvGetMonitorIccProfile(&profile, at.x(), at.y());
    m_displayIcc_p = m_displayIccSize >= 1 ? profile : nullptr;
}

ICCInfo MyMainWindow::getICCInfo()
{
    // The display profile is looked up anew on each call, to follow the window to another monitor;
    // the source profile stays as setSrcICCData left it. Both pointers in the result are borrowed
    // and not copies.
    getMonitorICCData();
    ICCInfo info;
    info.srcIcc_p = m_srcIcc_p;
    info.srcIccSize = m_srcIccSize;
    info.displayIcc_p = m_displayIccSize >= 1 ? m_displayIcc_p : nullptr;
    info.displayIccSize = m_displayIccSize;
    return info;
}
