// MyMainWindow: how a run ends (OK, Cancel), the settings the window writes,
// the Preferences and About commands, the help pages and the tool-tip switch.
#include "app/shell/MyMainWindow.h"

#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvImageData.h"
#include "app/shell/KvPreferencesDialog.h"
#include "app/shell/KvTrace.h"
#include "app/shell/webaddresses.h"
#include "app/presets/KvPresets.h"
#include "app/view/KvEfxStackUi.h"
#include "app/view/KvTfxHeader.h"
#include "engine/TFx.h"
#include "engine/TfxStack.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>

namespace {

// Swallows user input to every widget while the final render pumps events,
// and after it while the window closes: a click or key that arrives then
// must not cancel, re-render or change the parameters of a finished run.
class InputBlocker : public QObject {
public:
    explicit InputBlocker(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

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
            return true;
        default:
            return false;
        }
    }
};

void openPage(const char* site, const char* path)
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(site) + QString::fromLatin1(path)));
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

void MyMainWindow::okClicked()
{
    // A second OK, or a Cancel, queued behind the first has nothing to do.
    if (m_closeAllowed || findChild<InputBlocker*>())
        return;
    KvTrace::Inst()->put("KQ-MainWindow::okClicked()", QVariant(QStringLiteral("begin")));
    if (!isOKToExit())
        return;
    new InputBlocker(this);
    m_processAllEvents = false;
    errorCode = m_imageData_p->doProcImage(true);
    writeSettings();
    m_closeAllowed = true;
    close();
}

void MyMainWindow::cancelClicked()
{
    if (m_closeAllowed || findChild<InputBlocker*>())
        return;
    if (!isOKToExit())
        return;
    writeSettings();
    errorCode = 1;
    m_closeAllowed = true;
    close();
}

bool MyMainWindow::isOKToExit()
{
    // Only a running update download makes leaving a question. There is no
    // update manager under "ja_JP", and none is built yet elsewhere.
    return true;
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

void MyMainWindow::doPreferences()
{
    {
        KvPreferencesDialog dialog;
        dialog.exec();
    }
    m_interactiveSliders = QSettings().value(QStringLiteral("ENABLE_INTERACTIVE_SLIDERS"), true).toBool();
}

void MyMainWindow::doAbout()
{
    QMessageBox box;
    box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
    box.setWindowTitle(tr("About"));
    box.setText(QStringLiteral("Velmor Orvella V") + QString::fromLatin1(KvAppIdentity::kVersion));
    box.setInformativeText(tr("Photo enhancement with effect stacks, brush masks and presets.<p>"
                              "Copyright (c) Velmor Labs. All rights reserved."));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void MyMainWindow::checkForUpdate()
{
    // The manual check belongs to the update manager; without one there is
    // no menu entry that reaches this slot.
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

bool MyMainWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::ToolTip && !QSettings().value(QStringLiteral("ENABLE_TOOLTIP"), 1).toBool())
        return true;
    return QDialog::eventFilter(watched, e);
}
