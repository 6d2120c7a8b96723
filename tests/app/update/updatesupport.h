#pragma once
// Shared by the update tests: a small HTTP(S) server on 127.0.0.1 serving
// canned replies and recording every request, a box answerer, waits and
// screenshots.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>

class KvUpdateManager;
class QTcpSocket;
class QTimer;
class QWidget;

struct Canned {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool omitLength = false;      // no Content-Length, the connection closes at the end
    qint64 claimedLength = -1;    // a Content-Length other than the body's
    bool stall = false;           // send the headers and a first chunk, then wait for release()
    int firstChunk = 10;
    bool silent = false;          // take the request and never answer
    int dripMs = 0;               // send the body dripBytes at a time, one piece every dripMs
    int dripBytes = 1;
};

class LocalServer : public QTcpServer {
public:
    // With a key and certificate every connection is TLS.
    explicit LocalServer(const QSslKey& key = QSslKey(), const QSslCertificate& cert = QSslCertificate());
    QString base() const; // "http://127.0.0.1:port" or "https://..."
    void serve(const QString& path, const Canned& reply) { m_routes[path] = reply; }
    // Sends the rest of every stalled reply; later ones are no longer held.
    void release();
    QStringList requests; // paths in order of arrival
    // The same requests as "connection N: request line", for messages.
    QStringList requestLines;

protected:
    void incomingConnection(qintptr fd) override;

private:
    void onRead(QTcpSocket* socket);
    QMap<QString, Canned> m_routes;
    bool m_holding = true;
    QSslKey m_key;
    QSslCertificate m_cert;
    QMap<QTcpSocket*, QByteArray> m_pending; // until the socket goes
    int m_connections = 0;
    QList<QPair<QPointer<QTcpSocket>, Canned>> m_stalled;
};

// An address on 127.0.0.1 that refuses connections: the port stays bound
// (not listening) by this object, so no other program can take it meanwhile.
class RefusingAddress {
public:
    RefusingAddress();
    ~RefusingAddress();
    QString base() const;

private:
    QTcpSocket* m_socket;
};

// Runs the event loop for ms milliseconds, or until pred holds. The
// deadlines are generous for a loaded machine: a wait that succeeds ends
// at once, and one that fails fails the test instead of hanging it.
void pump(int ms);
bool waitFor(const std::function<bool()>& pred, int ms = 30000);
// Notes when the manager has handled each reply; call it before the first
// request.
void track(KvUpdateManager* manager);
// No request of the manager is still running (a reply's handler, boxes
// included, has returned once its reply counts as finished).
bool settled(KvUpdateManager* manager);
bool waitSettled(KvUpdateManager* manager, int ms = 30000);

// Answers every modal message box and file dialog while it lives (a box
// with no Answerer alive is closed and fails the test): boxes by
// the button the answer function names for the headline ("Yes", "No",
// "Save", "Cancel", "OK"; empty: the default button), file dialogs with
// saveAs (empty: rejected).
struct SeenBox {
    QString headline;
    QString info;
    QString details;
    Qt::TextFormat infoFormat = Qt::AutoText;
};
class Answerer {
public:
    explicit Answerer(std::function<QString(const QString&)> answer = nullptr);
    ~Answerer();
    QList<SeenBox> boxes;
    QStringList headlines() const;
    QString saveAs;
    QStringList proposals; // the file dialogs' proposed paths
    // Called with each box before it is answered (screenshots).
    std::function<void(QWidget*)> onBox;

private:
    void poll();
    std::function<QString(const QString&)> m_answer;
    QTimer* m_timer;
    QElapsedTimer m_clock;
};

QString saveShot(QWidget* w, const QString& name);
// A folder of this run of the test program alone (removed at its end).
QString scratchDir();
