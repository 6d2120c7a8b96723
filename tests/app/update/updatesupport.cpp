#include "updatesupport.h"

#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvRunMode.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString exeDir()
{
    return QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
}

// One application object for the program, with its own settings folder
// and home (the save dialog proposes ~/Desktop), and a user in front of
// it: the boxes are answered by Answerer.
class UpdateEnvironment : public ::testing::Environment {
public:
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
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
        m_dir.reset();
    }

private:
    int m_argc = 1;
    char m_name[16] = "test_app_update";
    char* m_argv[2] = {m_name, nullptr};
    QApplication* m_app = nullptr;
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
        ssl->setPrivateKey(m_key);
        ssl->setLocalCertificate(m_cert);
        ssl->startServerEncryption();
        socket = ssl;
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onRead(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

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
    Canned c;
    if (m_routes.contains(path))
        c = m_routes.value(path);
    else
        c = Canned{404, "missing", {}, false, -1, false, 10};
    QByteArray head = "HTTP/1.1 " + QByteArray::number(c.status) + ' ' + reasonFor(c.status) + "\r\n";
    for (const auto& h : c.headers)
        head += h.first + ": " + h.second + "\r\n";
    if (!c.omitLength)
        head += "Content-Length: " + QByteArray::number(c.claimedLength >= 0 ? c.claimedLength : c.body.size()) +
                "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (c.stall && m_holding) {
        socket->write(c.body.left(c.firstChunk));
        socket->flush();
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

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (t.elapsed() < ms);
}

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

Answerer::Answerer(std::function<QString(const QString&)> answer)
    : m_answer(std::move(answer))
    , m_timer(new QTimer)
{
    m_timer->setInterval(15);
    QObject::connect(m_timer, &QTimer::timeout, [this]() { poll(); });
    m_timer->start();
}

Answerer::~Answerer()
{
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
        proposals << dialog->selectedFiles().value(0);
        if (saveAs.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(saveAs);
            QMetaObject::invokeMethod(dialog, "accept");
        }
        return;
    }
    QMessageBox* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return;
    SeenBox seen;
    seen.headline = box->text();
    seen.info = box->informativeText();
    seen.details = box->detailedText();
    if (QLabel* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        seen.infoFormat = label->textFormat();
    boxes << seen;
    if (onBox)
        onBox(box);
    const QString want = m_answer ? m_answer(seen.headline) : QString();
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

QString scratchDir()
{
    const QString dir = QDir(exeDir()).filePath("scratch");
    QDir().mkpath(dir);
    return dir;
}
