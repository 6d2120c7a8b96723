// How a run of the window starts and ends: pre-processing, the two progress
// displays, settings, closing, OK and Cancel, the menu commands and the
// colour-profile accessors of the bridge.
#include "app/shell/MyMainWindow.h"

#include "app/shell/DisplayProfile.h"
#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvImageData.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvTrace.h"
#include "app/presets/KvPresets.h"
#include "app/view/KvTfxHeader.h"
#include "engine/TFx.h"
#include "engine/TfxStack.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSettings>
#include <QUrl>

namespace {

const char* const kSite = "http://www.velmorlabs.com";

void openPage(const char* path)
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kSite) + QString::fromLatin1(path)));
}

} // namespace

int preProgProc(int done, int total, void* window)
{
    return static_cast<MyMainWindow*>(window)->doPreProgressProc(done, total, true);
}

int progProc(int done, int total, void* window)
{
    static_cast<MyMainWindow*>(window)->doProgressProc(done, total);
    return 1;
}

bool MyMainWindow::doPreProcessing(bool shown)
{
    KvTrace::Inst()->put("KQ-MainWindow::doPreProcessing()", QVariant(QStringLiteral("begin")));
    // The automatic update check starts here once the update manager exists
    // (never under the "ja_JP" locale).
    if (!m_imageData_p->doPreProc()) {
        errorCode = 1;
        m_closeAllowed = true;
        close();
        return false;
    }
    if (shown) {
        m_presets_p->loadPresets(m_presetsDir, QString::fromLatin1(kProductTag));
        raise();
    }
    m_processAllEvents = true;
    zoomChanged();
    return true;
}

void MyMainWindow::doProgress(int progress)
{
    if (!m_preProcessing) {
        doProgressProc(progress, 1000);
        return;
    }
    if (doPreProgressProc(progress, 1000, true) == 0 && isOKToExit()) {
        writeSettings();
        errorCode = 1;
        m_closeAllowed = true;
        close();
    }
}

int MyMainWindow::doPreProgressProc(long done, long total, bool closeAtEnd)
{
    if (m_preProcDialog_p && m_preProcDialog_p->wasCanceled()) {
        delete m_preProcDialog_p;
        m_preProcDialog_p = nullptr;
        if (m_tfxStack_p)
            m_tfxStack_p->cancelProc();
        return 0;
    }
    if (done < total) {
        if (!m_preProcDialog_p) {
            m_preProcDialog_p = new QProgressDialog(nullptr, Qt::CustomizeWindowHint | Qt::WindowTitleHint);
            m_preProcDialog_p->setWindowTitle(tr("Velmor Plug-in Pre-processing"));
            m_preProcDialog_p->setLabelText(tr("The plug-in is analyzing the image ..."));
            m_preProcDialog_p->setFixedWidth(480);
            m_preProcDialog_p->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            m_preProcDialog_p->setRange(0, static_cast<int>(total));
            // Shown at once, not after QProgressDialog's own delay.
            m_preProcDialog_p->setMinimumDuration(0);
            m_preProcDialog_p->setAutoClose(false);
            m_preProcDialog_p->setAutoReset(false);
            m_preProcDialog_p->setModal(true);
            m_preProcDialog_p->show();
            m_preProcDialog_p->raise();
        }
        m_preProcDialog_p->raise();
        if (m_progressShown) {
            m_preProcDialog_p->setRange(0, static_cast<int>(total));
            m_progressShown = false;
        } else {
            m_preProcDialog_p->setValue(static_cast<int>(done));
        }
        return 1;
    }
    if (m_preProcDialog_p && closeAtEnd) {
        delete m_preProcDialog_p;
        m_preProcDialog_p = nullptr;
        m_progressShown = false;
    }
    m_preProcessing = false;
    return 1;
}

void MyMainWindow::doProgressProc(long done, long total)
{
    if (!m_progressBar_p || !m_progressLabel_p)
        return;
    if (!m_progressShown) {
        m_progressShown = true;
        m_progressBar_p->setRange(0, static_cast<int>(total));
        m_progressBar_p->show();
        m_progressLabel_p->setText(m_progressText);
        m_progressLabel_p->show();
    }
    m_progressBar_p->setValue(static_cast<int>(done));
    if (processAllEventsEnabled())
        QCoreApplication::processEvents();
    else
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (done >= total) {
        m_progressShown = false;
        m_progressBar_p->hide();
        m_progressLabel_p->hide();
    }
}

bool MyMainWindow::processAllEventsEnabled()
{
    return m_presets_p && !m_presets_p->isBusy() && m_processAllEvents;
}

void MyMainWindow::readSettings()
{
    QSettings settings;
    // An unusable geometry is refused by restoreGeometry and changes nothing.
    restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    m_interactiveSliders = settings.value(QStringLiteral("ENABLE_INTERACTIVE_SLIDERS"), true).toBool();
    for (int i = 0; i < m_tfxStack_p->numTfxs(); ++i)
        if (KvTfxHeader* header = effectHeader(i))
            header->setExpand(settings.value(m_tfxStack_p->tfxPtr(i)->objectName(), false).toBool());
}

void MyMainWindow::writeSettings()
{
    QSettings settings;
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    if (m_presets_p)
        settings.setValue(QStringLiteral("LAST_USED_COLLECTION"), m_presets_p->currentCollection());
    for (int i = 0; m_tfxStack_p && i < m_tfxStack_p->numTfxs(); ++i)
        if (KvTfxHeader* header = effectHeader(i))
            settings.setValue(m_tfxStack_p->tfxPtr(i)->objectName(), header->isExpanded());
}

void MyMainWindow::closeEvent(QCloseEvent* e)
{
    if (m_closeAllowed)
        e->accept();
    else
        e->ignore();
}

bool MyMainWindow::isOKToExit()
{
    // Only a running update download asks the user; without an update
    // manager (this build, or the "ja_JP" locale) there is none.
    return true;
}

void MyMainWindow::okClicked()
{
    KvTrace::Inst()->put("KQ-MainWindow::okClicked()", QVariant(QStringLiteral("begin")));
    if (!isOKToExit())
        return;
    errorCode = m_imageData_p->doProcImage(true);
    writeSettings();
    m_closeAllowed = true;
    close();
}

void MyMainWindow::cancelClicked()
{
    if (!isOKToExit())
        return;
    writeSettings();
    errorCode = 1;
    m_closeAllowed = true;
    close();
}

void MyMainWindow::doPreferences()
{
    // The preferences dialog stores its switches itself; the window keeps a
    // copy of the one it reads on every slider move.
    m_interactiveSliders = QSettings().value(QStringLiteral("ENABLE_INTERACTIVE_SLIDERS"), true).toBool();
}

void MyMainWindow::checkForUpdate() {}

void MyMainWindow::getUserGuide()
{
    openPage("/docs/orvella/usersguide.pdf");
}

void MyMainWindow::goToSupportUrl()
{
    openPage("/support");
}

void MyMainWindow::goToProductUrl()
{
    openPage("/orvella");
}

void MyMainWindow::goToGalleryUrl()
{
    openPage("/keyword/orvella");
}

void MyMainWindow::goToForumUrl()
{
    openPage("/forum/");
}

void MyMainWindow::goToTutorialUrl()
{
    openPage("/tutorials/orvella.html");
}

void MyMainWindow::doAbout()
{
    KvRunMode::information(this, tr("About"),
                           QStringLiteral("Velmor Orvella V") + QString::fromLatin1(KvAppIdentity::kVersion));
}

bool MyMainWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::ToolTip && !QSettings().value(QStringLiteral("ENABLE_TOOLTIP"), 1).toBool())
        return true;
    return QDialog::eventFilter(watched, e);
}

void MyMainWindow::setSrcICCData(void* icc, int size)
{
    m_srcIccSize = size;
    m_srcIcc_p = (size >= 1 && icc) ? icc : nullptr;
}

void MyMainWindow::getMonitorICCData()
{
    const QPoint at = mapToGlobal(QPoint(0, 0));
    const unsigned char* profile = nullptr;
    m_displayIccSize = kvGetMonitorIccProfile(&profile, at.x(), at.y());
    m_displayIcc_p = m_displayIccSize >= 1 ? profile : nullptr;
}

ICCInfo MyMainWindow::getICCInfo()
{
    getMonitorICCData();
    ICCInfo info;
    info.srcIcc_p = m_srcIcc_p;
    info.srcIccSize = m_srcIccSize;
    info.displayIcc_p = m_displayIccSize >= 1 ? m_displayIcc_p : nullptr;
    info.displayIccSize = m_displayIccSize;
    return info;
}
