/*
 * Fetches an XML update description, compares the offered version with the running one and, if the
 * user agrees, downloads the installer to a temporary file and saves it where the user chooses.
 * Network signals drive it: doUpdate sends the check, autoUpd_Parse reads the reply and calls
 * startDownload, and autoUpd_downloadFinished checks the stored bytes and saves them. Redirect
 * hops come back through the same two slots. m_downloading is the shared switch: a reply's
 * installer data and errors are taken up only while it is set. A refusal reason travels as a
 * property on the reply itself.
 */
#include "app/shell/KvUpdateManager.h"

#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/ioreason.h"
#include "app/shell/KvTrace.h"
#include "app/shell/MyMainWindow.h"
#include "app/shell/webaddresses.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QPushButton>
#include <QDeadlineTimer>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

const char* const KvUpdateManager::kDescriptionPath = "/updates/velmororvella_mac.txt";
const char* const KvUpdateManager::kDefaultSite = web::kDownloads;

namespace {

const char* const kIcon = ":/resources/myApp_icon.png";
const char* const kDateFormat = "yyyyMMdd";
// Why a reply failed when the network layer's own text would mislead (a
// cap ends in a plain abort, a refused or surplus redirect in a finished 3xx).
const char* const kFailText = "kvFailText";
// Redirects followed so far to reach this reply.
const char* const kHops = "kvHops";
// When the check this reply belongs to must be over.
const char* const kDeadline = "kvDeadline";

// A reason set by this code wins over Qt's text, so an abort after a timeout is reported as the
// timeout.
QString failText(QNetworkReply* reply)
{
    const QString own = reply->property(kFailText).toString();
    return own.isEmpty() ? reply->errorString() : own;
}

// A reply is good only without error and with status 200: Qt reports a
// redirect it did not follow, or a 204, as success. A reply refused by a
// cap or a timer may still have finished whole before the abort.
bool replyFailed(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError || !reply->property(kFailText).toString().isEmpty())
        return true;
    // A reply that carries no status gives 0 here and so counts as failed.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200)
        return false;
    if (reply->property(kFailText).toString().isEmpty())
        reply->setProperty(kFailText, QStringLiteral("The server answered with HTTP status %1").arg(status));
    return true;
}

// Records the reason at once but aborts later, from the event loop. Until then the reply may
// deliver more data or even finish, which is why the other functions test the property and not
// just the reply's error.
void refuse(QNetworkReply* reply, const QString& why)
{
    // The first reason is the one the user sees.
    if (!reply->property(kFailText).toString().isEmpty())
        return;
    reply->setProperty(kFailText, why);
    // Not from inside the reply's own signal.
    QMetaObject::invokeMethod(reply, "abort", Qt::QueuedConnection);
}

// An unset, non-numeric, zero or negative value gives the fallback, so a timeout cannot be
// switched off from the environment.
int timeoutFromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(name, &ok);
    return ok && ms > 0 ? ms : fallback;
}

// Whole seconds are worded as seconds and the rest stays in milliseconds: 1000 gives "1 second",
// 30000 "30 seconds", 1500 "1500 ms".
QString durationText(int ms)
{
    if (ms % 1000 == 0)
        return ms == 1000 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(ms / 1000);
    return QStringLiteral("%1 ms").arg(ms);
}

// Shared by the running check in get and the final one in autoUpd_Parse, so an oversized
// description reads the same whichever catches it.
QString tooLargeText(qint64 cap, bool description)
{
    if (description)
        return QStringLiteral("Refused: the update description is too large (more than %1 bytes)").arg(cap);
    return QStringLiteral("The reply is larger than %1 bytes").arg(cap);
}

} // namespace

int KvUpdateManager::idleTimeoutMs()
{
    return timeoutFromEnvironment("ORVELLA_UPDATE_IDLE_MS", kIdleTimeoutMs);
}

int KvUpdateManager::checkTimeoutMs()
{
    return timeoutFromEnvironment("ORVELLA_UPDATE_CHECK_MS", kCheckTimeoutMs);
}

int KvUpdateManager::downloadTimeoutMs()
{
    return timeoutFromEnvironment("ORVELLA_UPDATE_DOWNLOAD_MS", kDownloadTimeoutMs);
}

KvUpdateManager::KvUpdateManager(MyMainWindow* mainWindow)
    : QObject(nullptr)
    , m_mainWindow_p(mainWindow)
    , m_currentVersion(QString::fromLatin1(KvAppIdentity::kVersion))
    , m_checkManager_p(new QNetworkAccessManager(this))
    , m_downloadManager_p(new QNetworkAccessManager(this))
    , m_manual(true)
    , m_downloading(false)
    , m_downloadFile_p(nullptr)
{
    // The two managers keep the two kinds of reply apart: each has its own finished slot, and get
    // tells a description from an installer by comparing the manager pointer.
    connect(m_checkManager_p, &QNetworkAccessManager::finished, this, &KvUpdateManager::autoUpd_Parse);
    connect(m_downloadManager_p, &QNetworkAccessManager::finished, this, &KvUpdateManager::autoUpd_downloadFinished);
}

KvUpdateManager::~KvUpdateManager()
{
    // Aborting finishes the reply at once; a half-destroyed manager must
    // not answer that with a box.
    m_downloading = false;
    disconnect(m_checkManager_p, nullptr, this, nullptr);
    disconnect(m_downloadManager_p, nullptr, this, nullptr);
    if (m_downloadReply_p) {
        disconnect(m_downloadReply_p, nullptr, this, nullptr);
        m_downloadReply_p->abort();
    }
    // The last progress window would outlive its use by the rest of the
    // process; it goes with the manager instead.
    if (m_progressDialog_p) {
        disconnect(m_progressDialog_p, nullptr, this, nullptr);
        delete m_progressDialog_p;
    }
    dropDownloadFile();
}

void KvUpdateManager::dropDownloadFile()
{
    delete m_downloadFile_p;
    m_downloadFile_p = nullptr;
}

void KvUpdateManager::addCaCertificates(const QList<QSslCertificate>& certificates)
{
    // Takes effect from the next request on, since makeRequest reads the list anew for each one,
    // redirect hops included.
    m_extraCas += certificates;
}

QUrl KvUpdateManager::descriptionUrl()
{
    QString site = qEnvironmentVariable("ORVELLA_UPDATE_SITE");
    if (site.isEmpty())
        site = QString::fromLatin1(kDefaultSite);
    // The path begins with its own slash, so a site written with one or more trailing slashes
    // still joins with exactly one.
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return QUrl(site + QString::fromLatin1(kDescriptionPath));
}

// Used for the description address, the installer address and each redirect target. An https
// address passes with any host; plain http passes just for this machine.
bool KvUpdateManager::isAllowedUrl(const QUrl& url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

bool KvUpdateManager::isNewer(const QString& current, const QString& offered)
{
    return current < offered;
}

QNetworkRequest KvUpdateManager::makeRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    // Redirects are followed by followRedirect, one fresh request per hop:
    // Qt's own following resends a hop on a connection the server is
    // closing and may finish without error and without a status line.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!m_extraCas.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // setCaCertificates replaces the list, so the defaults are put in again along with the
        // extra ones. The change is made on a copy and applies to this request alone.
        ssl.setCaCertificates(ssl.caCertificates() + m_extraCas);
        request.setSslConfiguration(ssl);
    }
    return request;
}

// Starts one request with its limits attached: a size cap, an idle timer and, for a deadline of 0
// or more, an overall timer. The timers are children of the reply and go with it. A limit that is
// hit ends in refuse, so the reply still arrives at the manager's finished slot and is reported
// there.
QNetworkReply* KvUpdateManager::get(QNetworkAccessManager* manager, const QUrl& url, qint64 cap, qint64 deadline)
{
    QNetworkReply* reply = manager->get(makeRequest(url));
    const bool description = manager == m_checkManager_p;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap, description](qint64 done, qint64 total) {
        // The total is tested too, so a server that announces too large a body is refused before
        // that body has been transferred. An unknown total is -1 and passes; then the count of
        // received bytes decides.
        if (done > cap || total > cap)
            refuse(reply, tooLargeText(cap, description));
    });
    // A server that accepts and then sends nothing, or stops sending,
    // must not keep the request (and its progress display) up for good.
    const int idleMs = idleTimeoutMs();
    QTimer* idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(idleMs);
    connect(idle, &QTimer::timeout, reply, [reply, idleMs]() {
        refuse(reply, QStringLiteral("The server sent nothing for %1").arg(durationText(idleMs)));
    });
    // Headers and each progress report restart the full idle interval. With 10 seconds, a byte
    // every 9 seconds would keep this timer from firing.
    connect(reply, &QNetworkReply::metaDataChanged, idle, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::downloadProgress, idle, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::finished, idle, &QTimer::stop);
    idle->start();
    if (deadline >= 0) {
        // A trickle resets the idle timer: the whole fetch has a deadline of
        // its own as well.
        QDeadlineTimer until;
        // The deadline is a point in time, not a duration, so it can be handed from hop to hop.
        until.setDeadline(deadline);
        QTimer* whole = new QTimer(reply);
        whole->setSingleShot(true);
        connect(whole, &QTimer::timeout, reply, [reply, description]() {
            refuse(reply, description ? QStringLiteral("The update description did not arrive within %1")
                                            .arg(durationText(checkTimeoutMs()))
                                      : QStringLiteral("The download did not finish within %1")
                                            .arg(durationText(downloadTimeoutMs())));
        });
        connect(reply, &QNetworkReply::finished, whole, &QTimer::stop);
        // A deadline that has already passed gives 0, and the timer then fires on the next turn of
        // the event loop.
        whole->start(int(qMax<qint64>(0, until.remainingTime())));
        reply->setProperty(kDeadline, deadline);
    }
    return reply;
}

// Returns the request for the next hop, or null when there is none to follow. Null covers two
// cases: the reply is no redirect, or it is one that is refused, and then the reason is left on
// the reply. Callers must try this before replyFailed, which counts every 3xx status as a failure.
QNetworkReply* KvUpdateManager::followRedirect(QNetworkAccessManager* manager, QNetworkReply* reply, qint64 cap)
{
    if (reply->error() != QNetworkReply::NoError || !reply->property(kFailText).toString().isEmpty())
        return nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status < 300 || status > 399 || location.isEmpty())
        return nullptr;
    // The location may be relative; it is resolved against the address of this reply, which is the
    // latest hop and not necessarily the first address.
    const QUrl target = reply->url().resolved(location);
    // The first reply has no such property, which reads as 0, so its redirect is hop 1. With a
    // limit of 5 the fifth redirect would be followed and the sixth refused.
    const int hops = reply->property(kHops).toInt() + 1;
    if (hops > kMaxRedirects) {
        reply->setProperty(kFailText, QStringLiteral("More than %1 redirects").arg(kMaxRedirects));
        return nullptr;
    }
    if (!isAllowedUrl(target)) {
        reply->setProperty(kFailText, QStringLiteral("Refused to follow a redirect to %1").arg(target.toString()));
        return nullptr;
    }
    // The hops share the deadline of the first request: if that one had 10 seconds and the first
    // hop took 4, the next has 6 left. A chain of redirects therefore cannot stretch the time
    // allowed.
    const QVariant deadline = reply->property(kDeadline);
    QNetworkReply* next = get(manager, target, cap, deadline.isValid() ? deadline.toLongLong() : -1);
    next->setProperty(kHops, hops);
    return next;
}

// Starts a check and returns at once; the answer comes to autoUpd_Parse. An automatic check runs
// only when enabled and due, while a manual one skips both tests but is turned away during a
// download.
void KvUpdateManager::doUpdate(bool automatic)
{
    // Read again when the reply arrives, to decide whether a failure or "no update" gets a box.
    m_manual = !automatic;
    if (automatic) {
        QSettings settings;
        if (!settings.value(QStringLiteral("ENABLE_AUTOUPD")).toBool())
            return;
        const QString last = settings.value(QStringLiteral("LAST_AUTOUPD"), QStringLiteral("20100101")).toString();
        const QDate lastDate = QDate::fromString(last, QLatin1String(kDateFormat));
        const QDate today = QDate::currentDate();
        // After a check on the 1st, the 8th is still skipped and the 9th is the first day that
        // checks again. A stored date that cannot be parsed does not hold the check back.
        if (lastDate.isValid() && lastDate.addDays(7) >= today)
            return;
        // Stored before the request is sent, so a check that fails also counts and the next
        // automatic one waits its full turn.
        settings.setValue(QStringLiteral("LAST_AUTOUPD"), today.toString(QLatin1String(kDateFormat)));
        settings.sync();
    } else if (m_downloading) {
        showAlreadyStarted();
        return;
    }
    const QUrl url = descriptionUrl();
    if (!isAllowedUrl(url)) {
        std::fprintf(stderr, "Refused to check for updates at %s: not https\n", qPrintable(url.toString()));
        failCheck(QStringLiteral("The update site is not a secure (https) address"));
        return;
    }
    get(m_checkManager_p, url, kMaxDescriptionBytes, QDeadlineTimer(checkTimeoutMs()).deadline());
    if (!automatic && m_mainWindow_p) {
        m_mainWindow_p->m_progressText = tr("Checking for updates ...");
        // Shows that the check has begun; autoUpd_Parse moves the display to 100 once the last hop
        // has answered.
        m_mainWindow_p->doProgressProc(10, 100);
    }
}

// Handles each finished reply of the check manager, in a fixed order: follow a redirect, test for
// failure, limit the size, parse, compare versions, offer the download. Each step relies on the
// one before, and a step that fails ends the check through failCheck.
void KvUpdateManager::autoUpd_Parse(QNetworkReply* updXml)
{
    if (!updXml)
        return;
    updXml->deleteLater();
    // The next hop comes back to this slot as a reply of its own, so the progress display is left
    // as it is until then.
    if (followRedirect(m_checkManager_p, updXml, kMaxDescriptionBytes))
        return;
    if (m_mainWindow_p)
        m_mainWindow_p->doProgressProc(100, 100);
    if (replyFailed(updXml)) {
        failCheck(failText(updXml));
        return;
    }
    // One byte more than the cap is asked for, to tell a body that just fits from one that is too
    // long: with a cap of 1000, reading 1001 bytes means refusal. This also catches a body that
    // finished before the queued abort ran.
    const QByteArray body = updXml->read(kMaxDescriptionBytes + 1);
    if (body.size() > kMaxDescriptionBytes) {
        failCheck(tooLargeText(kMaxDescriptionBytes, true));
        return;
    }
    // A manual check that ends without a word leaves the user guessing: a
    // description that cannot be used says why.
    const QString invalid = QStringLiteral("The update description is not valid (%1)");
    if (body.trimmed().isEmpty()) {
        failCheck(invalid.arg(QStringLiteral("the reply is empty")));
        return;
    }
    // Qt's parser refuses entities that expand too far.
    QDomDocument doc;
    QString parseError;
    int line = 0, column = 0;
    if (!doc.setContent(body, &parseError, &line, &column)) {
        // The parser's text is put in the middle of a sentence, so its own full stop is taken off.
        if (parseError.endsWith(QLatin1Char('.')))
            parseError.chop(1);
        failCheck(invalid.arg(
            QStringLiteral("not XML: %1 at line %2, column %3").arg(parseError).arg(line).arg(column)));
        return;
    }
    const QDomElement root = doc.documentElement();
    m_productName = root.tagName();
    // Turns "VelmorOrvella" into "Velmor Orvella". The test below uses the raw tag name, so this
    // spacing does not affect it.
    m_productName.replace(QStringLiteral("Velmor"), QStringLiteral("Velmor "));
    if (root.tagName() != QLatin1String("VelmorOrvella")) {
        const QByteArray name = m_productName.toLocal8Bit();
        std::fprintf(stderr, "%s is Not a VelmorOrvellaupdate file, \n", name.constData());
        std::fflush(stderr);
        failCheck(invalid.arg(QStringLiteral("its root element is <%1>, not <VelmorOrvella>").arg(root.tagName())));
        return;
    }
    // The children are read by position, not searched by name: version must come first, link
    // second and notes third. A link or notes element in another place is not picked up.
    const QDomNode first = root.firstChild();
    if (first.isNull() || !first.isElement() || first.toElement().tagName() != QLatin1String("version")) {
        failCheck(invalid.arg(QStringLiteral("it does not begin with a <version> element")));
        return;
    }
    m_newVersion = first.toElement().text();
    if (!isNewer(m_currentVersion, m_newVersion)) {
        // An automatic check that finds nothing newer ends silently.
        if (m_manual)
            showBox(Box::Ok, QStringLiteral("Updates Not Available"),
                    tr("You are running the latest version of the software. \n"));
        return;
    }
    const QDomNode second = first.nextSibling();
    if (second.isElement() && second.toElement().tagName() == QLatin1String("link"))
        m_installerUrl = second.toElement().attribute(QStringLiteral("mac_setup"));
    // Calling nextSibling is tied to a second child being there. Without a notes element the text
    // stays empty and the offer has no details section.
    const QDomNode third = second.isNull() ? QDomNode() : second.nextSibling();
    QString notes;
    if (third.isElement() && third.toElement().tagName() == QLatin1String("notes"))
        notes = third.toElement().text();
    if (!showBox(Box::Offer, QStringLiteral("Updates available."),
                 tr("Do you want to download version V%1 now?").arg(m_newVersion), notes))
        return;
    // Tested again although doUpdate has a test: an automatic check does not make that one, and a
    // download may have begun while the reply was under way or the offer was open.
    if (m_downloading) {
        showAlreadyStarted();
        return;
    }
    startDownload();
}

void KvUpdateManager::failCheck(const QString& reason)
{
    // Automatic checks fail without a word; the user did not ask for them.
    if (m_manual)
        showBox(Box::Ok, QStringLiteral("Check For Update failed"), tr("%1. \n").arg(reason));
}

// Sets up the progress window and the flag before the request goes out, because the handlers for
// data and for the finished reply depend on both. An address that is not allowed ends here with
// the earlier state untouched.
void KvUpdateManager::startDownload()
{
    const QUrl url(m_installerUrl);
    if (!isAllowedUrl(url)) {
        // No request: an installer that could be swapped on the way is
        // not worth fetching.
        showBox(Box::Ok, QStringLiteral("Download Failed"),
                tr("Download of the update has encountered a problem. \nPlease refer to the error message below "
                   "for possible cause. \n%1")
                    .arg(QStringLiteral("The installer address is not a secure (https) address: \"%1\"")
                             .arg(m_installerUrl)));
        return;
    }
    if (m_progressDialog_p) {
        // Cut off before the delete, so that nothing the old window still emits can cancel the new
        // download.
        disconnect(m_progressDialog_p, nullptr, this, nullptr);
        delete m_progressDialog_p;
    }
    QProgressDialog* dialog = new QProgressDialog(
        nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    m_progressDialog_p = dialog;
    dialog->setWindowTitle(tr("Download In Progress"));
    dialog->setLabelText(tr("Downloading %1 ...").arg(url.fileName()));
    dialog->setWindowIcon(QIcon(QString::fromLatin1(kIcon)));
    dialog->setWindowOpacity(0.66667);
    dialog->setFixedSize(400, 80);
    dialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dialog->setRange(0, 100);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Places the window at the lower left of the usable screen area; 80 is the fixed height
        // set above.
        dialog->move(area.left(), area.bottom() - 80);
    }
    connect(dialog, &QProgressDialog::canceled, this, &KvUpdateManager::autoUpd_cancelled);
    m_downloading = true;
    // A file left from an earlier download has to go: storeDownloadData opens a new one only when
    // there is none, and would otherwise add to the old bytes.
    dropDownloadFile();
    watchDownload(get(m_downloadManager_p, url, kMaxDownloadBytes, QDeadlineTimer(downloadTimeoutMs()).deadline()));
    QPointer<QProgressDialog> shown(dialog);
    // The window is shown from the event loop, after this function has returned. The guarded
    // pointer covers the case that it is deleted before then.
    QTimer::singleShot(0, this, [shown]() {
        if (shown)
            shown->show();
    });
}

void KvUpdateManager::watchDownload(QNetworkReply* reply)
{
    // Called again for each redirect hop. From here on the earlier reply no longer matches
    // m_downloadReply_p, and storeDownloadData ignores it.
    m_downloadReply_p = reply;
    // A redirect's own small body would fill the bar and close the window.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 done, qint64 total) {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
            autoUpd_Progress(done, total);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply]() { storeDownloadData(reply); });
}

// Moves the bytes that have arrived from the reply to the temporary file, so a large installer
// does not pile up in memory. It runs on each readyRead and once more from checkStoredDownload.
void KvUpdateManager::storeDownloadData(QNetworkReply* reply)
{
    // A redirect's own body stays in its reply; a refused one is not kept.
    if (reply != m_downloadReply_p || !m_downloading ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 ||
        !reply->property(kFailText).toString().isEmpty())
        return;
    // Created with the first data. If opening fails, the refusal set on the reply makes later
    // calls return early, so the unopened file is not written to.
    if (!m_downloadFile_p) {
        m_downloadFile_p = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/velmororvella-update-XXXXXX"));
        if (!m_downloadFile_p->open()) {
            refuse(reply, QStringLiteral("Cannot store the download: %1").arg(m_downloadFile_p->errorString()));
            return;
        }
    }
    char chunk[64 * 1024];
    // Works in pieces of 64 KiB: 100000 waiting bytes are written as 65536 and then 34464.
    while (reply->bytesAvailable() > 0) {
        const qint64 n = reply->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        // Cleared so that a value found after a failed write comes from this write and not from an
        // earlier call.
        errno = 0;
        if (m_downloadFile_p->write(chunk, n) != n) {
            refuse(reply, QStringLiteral("Cannot store the download in %1: %2")
                              .arg(m_downloadFile_p->fileName(), ioReason(*m_downloadFile_p)));
            return;
        }
    }
}

// Returns an empty string when the stored file is complete as far as can be told, else the text
// for the user.
QString KvUpdateManager::checkStoredDownload(QNetworkReply* reply)
{
    // Picks up bytes that are still in the reply. This can fail as well, for example on a full
    // disk, so the refusal is read again right after.
    storeDownloadData(reply);
    if (!reply->property(kFailText).toString().isEmpty())
        return failText(reply);
    // An empty body never brought storeDownloadData to create a file. One is made here, so that
    // its size of 0 can be compared with the announced length.
    if (!m_downloadFile_p) {
        m_downloadFile_p = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/velmororvella-update-XXXXXX"));
        if (!m_downloadFile_p->open())
            return QStringLiteral("Cannot store the download: %1").arg(m_downloadFile_p->errorString());
    }
    errno = 0;
    // Buffered bytes have to reach the file first, so that a write error shows up here and not
    // after the user has been told the download is complete.
    if (!m_downloadFile_p->flush())
        return QStringLiteral("Cannot store the download in %1: %2")
            .arg(m_downloadFile_p->fileName(), ioReason(*m_downloadFile_p));
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 stored = m_downloadFile_p->size();
    // Catches a connection that was cut: 1000 bytes announced and 940 stored is an error. Without
    // a length header there is nothing to compare, and the caller words its message accordingly.
    if (declared.isValid() && declared.toLongLong() != stored)
        return QStringLiteral("The server announced %1 bytes but sent %2").arg(declared.toLongLong()).arg(stored);
    return QString();
}

void KvUpdateManager::autoUpd_Progress(qint64 done, qint64 total)
{
    if (!m_progressDialog_p)
        return;
    // This branch also takes a total of 0, which would otherwise be a division by zero below. In
    // the other branch 50 of 200 bytes give 25.
    if (done >= total)
        m_progressDialog_p->setValue(100);
    else
        m_progressDialog_p->setValue(static_cast<int>(double(done) / double(total) * 100.0));
}

void KvUpdateManager::autoUpd_cancelled()
{
    // Cleared before the abort, which finishes the reply at once: autoUpd_downloadFinished then
    // sees the flag down and shows no failure box for the user's own Cancel.
    m_downloading = false;
    if (m_downloadReply_p)
        m_downloadReply_p->abort();
    dropDownloadFile();
    closeProgress();
}

void KvUpdateManager::closeProgress()
{
    // Closing a progress dialog emits canceled(): that must not count as
    // the user's Cancel.
    if (!m_progressDialog_p)
        return;
    // The window is closed but not deleted; startDownload or the destructor does that. Calling
    // this twice does no harm.
    disconnect(m_progressDialog_p, &QProgressDialog::canceled, this, &KvUpdateManager::autoUpd_cancelled);
    m_progressDialog_p->close();
}

void KvUpdateManager::failDownload(const QString& errorText)
{
    showBox(Box::Ok, QStringLiteral("Download Failed"),
            tr("Download of the update has encountered a problem. \nPlease refer to the error message below for "
               "possible cause. \n%1")
                .arg(errorText));
}

// Handles each finished reply of the download manager: a redirect hop, a failure, a cancelled
// download or a complete one. For the last it asks the user, copies the temporary file to the
// chosen place and deletes it.
void KvUpdateManager::autoUpd_downloadFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    reply->deleteLater();
    // A cancelled download must not go on to the next hop, nor may an earlier reply start one.
    if (m_downloading && reply == m_downloadReply_p) {
        if (QNetworkReply* next = followRedirect(m_downloadManager_p, reply, kMaxDownloadBytes)) {
            watchDownload(next);
            return;
        }
    }
    closeProgress();
    QString problem;
    // The stored file is examined only if the reply itself is good, so a network error is reported
    // as such and not as a wrong length.
    if (replyFailed(reply))
        problem = failText(reply);
    else if (m_downloading && reply == m_downloadReply_p)
        problem = checkStoredDownload(reply);
    if (!problem.isEmpty()) {
        // The flag stays up while the failure box is open, so a manual check made meanwhile is
        // told that a download is in progress. With the flag down the download was cancelled and
        // the failure is not shown.
        if (m_downloading) {
            dropDownloadFile();
            failDownload(problem);
            m_downloading = false;
            reply->abort();
            closeProgress();
        }
        return;
    }
    if (!m_downloading || !m_downloadFile_p)
        return;
    m_downloading = false;
    // Taken from the address of the last hop, so after a redirect the name is that of the file
    // really sent. An empty name, "." or ".." could not name a file and is replaced.
    m_fileName = reply->url().fileName();
    if (m_fileName.isEmpty() || m_fileName == QLatin1String(".") || m_fileName == QLatin1String(".."))
        m_fileName = QStringLiteral("download");
    // Without a length the end of the connection is the only end there is:
    // a cut one looks the same.
    const bool checked = reply->header(QNetworkRequest::ContentLengthHeader).isValid();
    const QString info =
        checked ? tr("The update %1 is completely downloaded. \nClick Save button to save the file.").arg(m_fileName)
                : tr("The update %1 is downloaded, but the server did not tell its size: whether it is complete "
                     "could not be checked. \nClick Save button to save the file.")
                      .arg(m_fileName);
    // Also false when no user is present, so such a run drops the download.
    if (!showBox(Box::Completed, QStringLiteral("Download completed"), info)) {
        dropDownloadFile();
        return;
    }
    const QString proposal = QDir::homePath() + QDir::separator() + QStringLiteral("Desktop") + QDir::separator() +
                             m_fileName;
    const QString name = QFileDialog::getSaveFileName(m_mainWindow_p, tr("Save File"), proposal, QString());
    // Ownership passes to the local pointer, so dropDownloadFile can no longer reach the file
    // while it is copied. The delete at the end removes the temporary file, whether or not saving
    // worked.
    QTemporaryFile* stored = m_downloadFile_p;
    m_downloadFile_p = nullptr;
    // Writing left the position at the end; without the rewind the copy would be empty.
    stored->seek(0);
    // A cancelled dialog (empty name) only leaves the error line.
    if (!saveToDisk(name, stored) && !name.isEmpty())
        showBox(Box::Ok, QStringLiteral("Save Failed"),
                tr("The update could not be saved as %1. \n%2").arg(name, m_saveError));
    delete stored;
}

// Copies the data to the named file and returns whether that worked. On failure the reason is in
// m_saveError, which the caller shows, and on standard error. Null data gives an empty file.
bool KvUpdateManager::saveToDisk(const QString& filename, QIODevice* data)
{
    const QByteArray name = filename.toLocal8Bit();
    // Written beside the target and renamed over it only when complete: a
    // full disk leaves an existing file as it was.
    QSaveFile file(filename);
    if (filename.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        m_saveError = filename.isEmpty() ? QStringLiteral("No file name specified") : file.errorString();
        const QByteArray why = m_saveError.toLocal8Bit();
        std::fprintf(stderr, "Could not open %s for writing: %s\n", name.constData(), why.constData());
        std::fflush(stderr);
        return false;
    }
    QString problem;
    char chunk[64 * 1024];
    while (data && problem.isEmpty()) {
        // Below 0 is a read error and 0 the end of the data; both end the loop, but only the first
        // sets a problem and so keeps the target from being replaced.
        const qint64 n = data->read(chunk, sizeof chunk);
        if (n < 0)
            problem = QStringLiteral("Cannot read the download: %1").arg(data->errorString());
        if (n <= 0)
            break;
        errno = 0;
        if (file.write(chunk, n) != n)
            problem = ioReason(file);
    }
    errno = 0;
    if (problem.isEmpty() && !file.flush())
        problem = ioReason(file);
    // commit() alone would miss a failure of the last buffered bytes.
    if (!problem.isEmpty())
        file.cancelWriting();
    else if (!file.commit())
        problem = ioReason(file);
    if (!problem.isEmpty()) {
        m_saveError = problem;
        const QByteArray why = problem.toLocal8Bit();
        std::fprintf(stderr, "Could not write %s: %s\n", name.constData(), why.constData());
        std::fflush(stderr);
        return false;
    }
    m_saveError.clear();
    return true;
}

void KvUpdateManager::showAlreadyStarted()
{
    showBox(Box::Ok, QStringLiteral("Download already started"),
            tr("Download of the update is already started and is not finished yet.\n"));
}

// Returns true only when the user accepted: Yes for an offer, Save for a completed download. A
// plain message returns false.
bool KvUpdateManager::showBox(Box kind, const QString& headline, const QString& info, const QString& details)
{
    // Without a user the text is just logged and the answer is false, so nothing is downloaded or
    // saved unasked.
    if (!KvRunMode::userPresent()) {
        KvRunMode::information(nullptr, headline, info);
        return false;
    }
    QMessageBox box;
    box.setIconPixmap(QPixmap(QString::fromLatin1(kIcon)));
    // Version, notes and error texts come from the server: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(headline);
    box.setInformativeText(info);
    // The label comes into being with setInformativeText, so it has to be looked up after that
    // call. The text format set above reaches the main text only.
    if (QLabel* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton* save = nullptr;
    switch (kind) {
    case Box::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Box::Offer:
        if (!details.isEmpty())
            box.setDetailedText(details);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case Box::Completed:
        save = box.addButton(tr("Save"), QMessageBox::ActionRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(save);
        break;
    }
    const int answer = box.exec();
    if (kind == Box::Offer)
        return answer == QMessageBox::Yes;
    // Save is a custom button, for which exec() returns no standard button value; the clicked
    // button is compared instead.
    if (kind == Box::Completed)
        return box.clickedButton() == save;
    return false;
}
