/*
 * Lets the update tests run with no person at the screen and no outside server. UpdateEnvironment
 * prepares the process before the first test: private settings and home folders, the application
 * object, a guard timer for modal windows and a Watchdog thread for stuck tests. Requests go to
 * LocalServer, where onRead looks up the path and sends the canned reply whole, in pieces, held
 * back or not at all. Server, guard and Answerer run on the main thread's event loop, so a test
 * has to keep that loop turning with pump or waitFor. The s_answerers count tells the guard when
 * to stay out.
 */
#include "updatesupport.h"

#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvUpdateManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

// Gives track and settled both network managers of the update manager, so that they follow the
// replies of either one.
class KvUpdateManagerProbe {
public:
    static QList<QNetworkAccessManager*> managers(KvUpdateManager* m)
    {
        return {m->m_checkManager_p, m->m_downloadManager_p};
    }
};

namespace {

QString exeDir()
{
    // Reads the link of the running process, so the result depends neither on the working
    // directory nor on an application object being there.
    return QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
}

int s_answerers = 0;
QString s_scratch;

// A test that still runs after this long is stuck: say which and end the
// program, rather than leave the run waiting for the outer time limit.
class Watchdog : public ::testing::EmptyTestEventListener {
public:
    static constexpr int kSeconds = 120;
    Watchdog()
        : m_thread([this]() { watch(); })
    {
    }
    ~Watchdog() override
    {
        {
            // Locked only for the flag: watch needs the mutex to wake up and see m_quit, so
            // holding it across join would block both threads.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied into a member because the watchdog thread prints the name later, when the main
        // thread is stuck.
        m_name = std::string(info.test_suite_name()) + "." + info.name();
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
        m_armed = true;
        m_cv.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
        m_cv.notify_all();
    }

private:
    // Sleeps without a limit between tests and until m_deadline during one. OnTestStart, OnTestEnd
    // and the destructor notify after changing the state, which makes the loop look at the flags
    // again.
    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            if (!m_armed) {
                m_cv.wait(lock);
                continue;
            }
            // A timeout alone does not prove a stuck test: while the wait takes the mutex back,
            // the test may have ended or the next one may have set a later deadline. Both are
            // therefore checked again under the lock.
            if (m_cv.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed &&
                std::chrono::steady_clock::now() >= m_deadline) {
                std::fprintf(stderr, "\n%s did not finish within %d s: stopping the program\n", m_name.c_str(),
                             kSeconds);
                std::fflush(stderr);
                // Leaves without running destructors or exit handlers, which could wait for the
                // stuck main thread or for this one. Nothing is flushed on this way out, hence the
                // fflush before it.
                std::_Exit(3);
            }
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string m_name;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_armed = false;
    bool m_quit = false;
    // Declared last: members are initialised in this order, and the thread starts at once and uses
    // the mutex, the condition and the flags above.
    std::thread m_thread;
};

// One application object for the program, with its own settings folder
// and home (the save dialog proposes ~/Desktop), and a user in front of
// it: the boxes are answered by Answerer.
class UpdateEnvironment : public ::testing::Environment {
public:
    // The environment variables come before the application object, because Qt chooses its
    // platform plug-in while constructing it, and the folders must be in force before settings are
    // first used. A platform already chosen by the caller is kept.
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_dir.reset(new QTemporaryDir);
        qputenv("XDG_CONFIG_HOME", QDir(m_dir->path()).filePath("config").toLocal8Bit());
        qputenv("HOME", QDir(m_dir->path()).filePath("home").toLocal8Bit());
        QDir().mkpath(QDir(m_dir->path()).filePath("home/Desktop"));
        if (!QCoreApplication::instance())
            m_app = new QApplication(m_argc, m_argv);
        KvAppIdentity::apply();
        KvRunMode::setUserPresent(true);
        s_scratch = QDir(m_dir->path()).filePath("scratch");
        QDir().mkpath(s_scratch);
        // A modal box that no Answerer waits for would block for ever.
        m_guard = new QTimer;
        m_guard->setInterval(50);
        QObject::connect(m_guard, &QTimer::timeout, []() {
            if (s_answerers > 0)
                return;
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            QMessageBox* box = qobject_cast<QMessageBox*>(modal);
            ADD_FAILURE() << "a modal window nobody answers: "
                          << (box ? box->text() : modal->windowTitle()).toStdString();
            // Queued, so the window closes after this handler has returned and not from within it.
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        });
        m_guard->start();
        ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
    }
    // The guard timer goes before the application it depends on, and the temporary folder goes
    // last, once nothing here needs the settings and home inside it. If SetUp found an application
    // already there, m_app is null and that one is left alone.
    void TearDown() override
    {
        delete m_guard;
        m_guard = nullptr;
        delete m_app;
        m_app = nullptr;
        m_dir.reset();
    }

private:
    // QApplication keeps using argc and argv for as long as it lives, so they are members and not
    // locals of SetUp.
    int m_argc = 1;
    char m_name[16] = "test_app_update";
    char* m_argv[2] = {m_name, nullptr};
    QApplication* m_app = nullptr;
    QTimer* m_guard = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
};

::testing::Environment* const s_env = ::testing::AddGlobalTestEnvironment(new UpdateEnvironment);

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
    }
}

// Continues where onRead stopped for a stalled reply: with a body of 5000 bytes and firstChunk 10,
// bytes 0 to 9 have gone out and the remaining 4990 follow here. Disconnecting still lets the
// written bytes drain first.
void sendRest(QTcpSocket* socket, const Canned& c)
{
    socket->write(c.body.mid(c.firstChunk));
    socket->flush();
    socket->disconnectFromHost();
}

} // namespace

LocalServer::LocalServer(const QSslKey& key, const QSslCertificate& cert)
    : m_key(key)
    , m_cert(cert)
{
    // Port 0 lets the system pick a free port, so servers can exist side by side; base() reports
    // the one chosen.
    listen(QHostAddress(QHostAddress::LocalHost), 0);
}

QString LocalServer::base() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_key.isNull() ? "http" : "https").arg(serverPort());
}

void LocalServer::incomingConnection(qintptr fd)
{
    QTcpSocket* socket = nullptr;
    if (m_key.isNull()) {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(fd);
    } else {
        QSslSocket* ssl = new QSslSocket(this);
        ssl->setSocketDescriptor(fd);
        // Key and certificate must be in place before startServerEncryption begins the handshake.
        // From then on readyRead delivers decrypted bytes, so onRead treats both kinds of socket
        // alike.
        ssl->setPrivateKey(m_key);
        ssl->setLocalCertificate(m_cert);
        ssl->startServerEncryption();
        socket = ssl;
    }
    socket->setProperty("kvConnection", ++m_connections);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onRead(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A later socket may get the same address.
    connect(socket, &QObject::destroyed, this, [this, socket]() { m_pending.remove(socket); });
}

// A request can arrive in several pieces, so bytes collect per socket until the blank line that
// ends the header. The request line "GET /a HTTP/1.1" splits into three parts, and part 1, "/a",
// is the path that gets recorded and looked up.
void LocalServer::onRead(QTcpSocket* socket)
{
    QByteArray& buf = m_pending[socket];
    buf += socket->readAll();
    const int end = buf.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> first = buf.left(buf.indexOf("\r\n")).split(' ');
    buf.remove(0, end + 4);
    const QString path = first.size() > 1 ? QString::fromLatin1(first[1]) : QString();
    requests.append(path);
    requestLines.append(QStringLiteral("connection %1: %2")
                            .arg(socket->property("kvConnection").toInt())
                            .arg(QString::fromLatin1(first.join(' '))));
    Canned c;
    if (m_routes.contains(path))
        c = m_routes.value(path);
    else
        c = Canned{404, "missing", {}, false, -1, false, 10};
    // The request is already recorded, and the socket stays open, so the client waits until it
    // gives up by itself.
    if (c.silent)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(c.status) + ' ' + reasonFor(c.status) + "\r\n";
    for (const auto& h : c.headers)
        head += h.first + ": " + h.second + "\r\n";
    // Without a length the client takes the closing of the connection as the end of the body. A
    // claimedLength of 0 or more replaces the true size, so a body of 10 bytes announced as 20
    // ends early for the client.
    if (!c.omitLength)
        head += "Content-Length: " + QByteArray::number(c.claimedLength >= 0 ? c.claimedLength : c.body.size()) +
                "\r\n";
    head += "Connection: close\r\n\r\n";
    if (c.dripMs > 0) {
        socket->write(head);
        socket->flush();
        QTimer* drip = new QTimer(socket);
        // Shared, because the handler's captured copies are constant while the count has to grow
        // from tick to tick. With 5 bytes at 2 a time, the pieces are 2, 2 and 1 bytes; the count
        // then reaches 6, past the size, and the connection closes.
        auto sent = std::make_shared<int>(0);
        QObject::connect(drip, &QTimer::timeout, socket, [socket, c, sent, drip]() {
            socket->write(c.body.mid(*sent, c.dripBytes));
            socket->flush();
            *sent += c.dripBytes;
            if (*sent >= c.body.size()) {
                drip->stop();
                socket->disconnectFromHost();
            }
        });
        drip->start(c.dripMs);
        return;
    }
    socket->write(head);
    if (c.stall && m_holding) {
        socket->write(c.body.left(c.firstChunk));
        socket->flush();
        // The client may abort before release() comes, and the socket then deletes itself; the
        // QPointer turns null and release() skips the entry.
        m_stalled.append({QPointer<QTcpSocket>(socket), c});
        return;
    }
    socket->write(c.body);
    socket->flush();
    socket->disconnectFromHost();
}

void LocalServer::release()
{
    m_holding = false;
    for (auto& s : m_stalled)
        if (s.first)
            sendRest(s.first, s.second);
    m_stalled.clear();
}

RefusingAddress::RefusingAddress()
    : m_socket(new QTcpSocket)
{
    m_socket->bind(QHostAddress(QHostAddress::LocalHost), 0);
}

RefusingAddress::~RefusingAddress()
{
    delete m_socket;
}

QString RefusingAddress::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_socket->localPort());
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    // Tests the time after the pass, so pending events are handled once even when ms is 0.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (t.elapsed() < ms);
}

// The condition is tested before the clock, so one that already holds returns true without running
// any events. The limit is looked at only between passes: a handler that opens a modal box keeps
// this function waiting until the box is answered.
bool waitFor(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void track(KvUpdateManager* manager)
{
    for (QNetworkAccessManager* nam : KvUpdateManagerProbe::managers(manager)) {
        // settled calls this on each poll, so the mark keeps the handler from being connected
        // again and again.
        if (nam->property("kvTracked").toBool())
            continue;
        nam->setProperty("kvTracked", true);
        // Connected after the manager's own handler, so this runs once
        // that handler (and every box it showed) has returned.
        QObject::connect(nam, &QNetworkAccessManager::finished, nam,
                         [](QNetworkReply* reply) { reply->setProperty("kvHandled", true); });
    }
}

// Goes through the replies that are still children of their network manager; deleted ones no
// longer count. With no replies at all the answer is true, so start the request before waiting. A
// reply that finished before tracking began never gets its mark and counts as running until it is
// deleted.
bool settled(KvUpdateManager* manager)
{
    track(manager);
    for (QNetworkAccessManager* nam : KvUpdateManagerProbe::managers(manager))
        for (QNetworkReply* reply : nam->findChildren<QNetworkReply*>())
            if (!reply->property("kvHandled").toBool())
                return false;
    return true;
}

bool waitSettled(KvUpdateManager* manager, int ms)
{
    return waitFor([manager]() { return settled(manager); }, ms);
}

// Works by polling, because the code that opens a modal box does not return until the box closes.
// The box's own event loop still fires this timer, which then finds the box as the active modal
// window.
Answerer::Answerer(std::function<QString(const QString&)> answer)
    : m_answer(std::move(answer))
    , m_timer(new QTimer)
{
    ++s_answerers;
    m_clock.start();
    m_timer->setInterval(15);
    QObject::connect(m_timer, &QTimer::timeout, [this]() { poll(); });
    m_timer->start();
}

Answerer::~Answerer()
{
    --s_answerers;
    delete m_timer;
}

QStringList Answerer::headlines() const
{
    QStringList out;
    for (const SeenBox& b : boxes)
        out << b.headline;
    return out;
}

void Answerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (QFileDialog* dialog = qobject_cast<QFileDialog*>(modal)) {
        // Noted once per dialog and before selectFile below replaces the proposed selection.
        if (!dialog->property("kvProposed").toBool()) {
            dialog->setProperty("kvProposed", true);
            proposals << dialog->selectedFiles().value(0);
        }
        // An answer the dialog did not take is given again after a while,
        // instead of leaving it open.
        const QVariant at = dialog->property("kvAnsweredAt");
        // An answer given at 500 ms on this clock keeps the ticks quiet up to 1499; the tick at
        // 1500 or later answers again.
        if (at.isValid() && m_clock.elapsed() - at.toLongLong() < 1000)
            return;
        if (saveAs.isEmpty()) {
            dialog->setProperty("kvAnsweredAt", m_clock.elapsed());
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return;
        }
        dialog->selectFile(saveAs);
        // selectFile leaves the name field alone while it has the focus.
        if (QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(saveAs);
        if (QFileInfo(dialog->selectedFiles().value(0)) != QFileInfo(saveAs))
            return;  // not taken yet: next tick
        dialog->setProperty("kvAnsweredAt", m_clock.elapsed());
        // Queued: accept may ask a question of its own (replace the
        // file?), which this timer must still be free to answer.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        return;
    }
    QMessageBox* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return;
    SeenBox seen;
    seen.headline = box->text();
    seen.info = box->informativeText();
    seen.details = box->detailedText();
    // Qt's internal name for the label with the informative text. If there is no such label,
    // infoFormat keeps its AutoText default.
    if (QLabel* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        seen.infoFormat = label->textFormat();
    boxes << seen;
    if (onBox)
        onBox(box);
    const QString want = m_answer ? m_answer(seen.headline) : QString();
    // Order of choice: the button named by the answer function, the default button, the first
    // button, and closing the box if it has none. The ampersand marking a shortcut is removed, so
    // "&Yes" matches "Yes".
    QAbstractButton* pick = box->defaultButton();
    for (QAbstractButton* b : box->buttons())
        if (!want.isEmpty() && b->text().remove(QLatin1Char('&')) == want)
            pick = b;
    if (!pick && !box->buttons().isEmpty())
        pick = box->buttons().first();
    if (pick)
        pick->click();
    else
        box->close();
}

QString saveShot(QWidget* w, const QString& name)
{
    const QString dir = QDir(exeDir()).filePath("screenshots");
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + ".png");
    w->grab().save(path);
    return path;
}

// Empty until UpdateEnvironment::SetUp has run, so call it from within a test and not from a
// static initialiser.
QString scratchDir()
{
    return s_scratch;
}
