// The update download: a 100 MB installer from a server on 127.0.0.1 (its
// own thread, plain sockets) while the main window shows a 1600 x 1000
// picture.
// (a) The update manager: manual check, offer answered "Yes", time until the
//     "Download completed" box (answered Cancel; no file is written).
// (b) Its peer: the same bytes fetched by a bare QNetworkAccessManager.
// For both: lateness of a 10 ms timer on the GUI thread during the fetch
// (p95 and max over the intervals), and the growth of the process's peak
// resident memory over the fetch (VmHWM, reset through clear_refs) against
// the file's size.
#include "app/exchange/piParam.h"
#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvUpdateManager.h"
#include "app/shell/MyMainWindow.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const qint64 kFileBytes = 100 * 1000 * 1000;
const int kPictureW = 1600;
const int kPictureH = 1000;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Serves the description and the installer, one connection at a time,
// "Connection: close", from a thread of its own so the GUI thread only
// does the client's work.
class Server {
public:
    explicit Server(const QByteArray& installer)
        : m_installer(installer)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(m_fd, 8);
        socklen_t len = sizeof(a);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_description = "<VelmorOrvella><version>9.0</version><link mac_setup=\"" + base().toLatin1() +
                        "/setup.dmg\"/></VelmorOrvella>";
        m_thread = std::thread([this]() { run(); });
    }
    ~Server()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    void run()
    {
        while (!m_stop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            serve(c);
            ::close(c);
        }
    }
    void serve(int c)
    {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, buf, sizeof(buf), 0);
            if (n <= 0)
                return;
            request.append(buf, size_t(n));
        }
        const bool installer = request.find("GET /setup.dmg ") == 0;
        const QByteArray& body = installer ? m_installer : m_description;
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                                "\r\nConnection: close\r\n\r\n";
        sendAll(c, head.constData(), head.size());
        sendAll(c, body.constData(), body.size());
    }
    static void sendAll(int c, const char* p, qint64 n)
    {
        while (n > 0) {
            const ssize_t k = ::send(c, p, size_t(std::min<qint64>(n, 1 << 20)), MSG_NOSIGNAL);
            if (k <= 0)
                return;
            p += k;
            n -= k;
        }
    }
    QByteArray m_installer;
    QByteArray m_description;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

long statusKb(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0)
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// Peak resident memory from now on; false where the kernel refuses. Freed
// memory of earlier rounds goes back to the system first, so the base is
// what this round starts with.
bool resetPeak()
{
    malloc_trim(0);
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    return bool(f);
}

// The 10 ms timer whose lateness shows how the GUI thread keeps up.
struct Ticker {
    Ticker()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            const double now = clock.nsecsElapsed() / 1e6;
            if (last >= 0)
                late.push_back(std::max(0.0, now - last - 10.0));
            last = now;
        });
    }
    // Rounds add up: the percentiles cover every fetch of the benchmark.
    void start()
    {
        last = -1;
        clock.start();
        timer.start();
    }
    void stop() { timer.stop(); }
    double percentile(double p) const
    {
        if (late.empty())
            return -1;
        std::vector<double> v = late;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
    }
    QTimer timer;
    QElapsedTimer clock;
    double last = -1;
    std::vector<double> late;
};

struct Session {
    Session()
        : plane(size_t(kPictureW) * kPictureH)
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qInstallMessageHandler(quiet);
        app.reset(new QApplication(argc, argv));
        KvAppIdentity::apply();
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = static_cast<unsigned short>((i * 37) % 32768);
        QByteArray bytes(int(kFileBytes), Qt::Uninitialized);
        quint32 x = 12345;
        for (qint64 i = 0; i < kFileBytes; ++i) {
            x = x * 1664525u + 1013904223u;
            bytes[int(i)] = char(x >> 24);
        }
        server.reset(new Server(bytes));
        qputenv("ORVELLA_UPDATE_SITE", server->base().toLatin1());
        std::memset(&params, 0, sizeof(params));
        // The window's own start-up boxes (no effect plug-ins here) are not
        // this benchmark's business.
        KvRunMode::setUserPresent(false);
        unsigned char* p = reinterpret_cast<unsigned char*>(plane.data());
        win.reset(new MyMainWindow(p, p, p, 2 * kPictureW, kPictureW, kPictureH, 3, &params, nullptr, 0));
        KvRunMode::setUserPresent(true);
        win->resize(1600, 1000);
        win->show();
        pump(300);
    }
    static void pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    int argc = 1;
    char name[16] = "bench_update";
    char* argv[2] = {name, nullptr};
    QTemporaryDir config;
    std::unique_ptr<QApplication> app;
    std::vector<unsigned short> plane;
    std::unique_ptr<Server> server;
    piParam params;
    std::unique_ptr<MyMainWindow> win;
};

Session& session()
{
    static Session s;
    return s;
}

void report(benchmark::State& state, const Ticker& ticker, long baseKb, long peakKb, double seconds)
{
    state.counters["late_p95_ms"] = ticker.percentile(0.95);
    state.counters["late_max_ms"] = ticker.percentile(1.0);
    state.counters["peak_growth_x_file"] = peakKb > 0 ? double(peakKb - baseKb) * 1024.0 / double(kFileBytes) : -1;
    // Over the mean round.
    state.counters["MB_per_s"] = seconds > 0 ? double(kFileBytes) / 1e6 / seconds : 0;
}

// From "Yes" on the offer to the "Download completed" box.
void BM_UpdateManagerDownload(benchmark::State& state)
{
    Session& s = session();
    KvUpdateManager* manager = s.win->updateManager();
    if (!manager) {
        state.SkipWithError("no update manager (ja_JP locale?)");
        return;
    }
    Ticker ticker;
    QElapsedTimer clock;
    double yesAt = -1, doneAt = -1;
    bool failed = false;
    // Answers the boxes as a user would, 5 ms after they show.
    QTimer answerer;
    answerer.setInterval(5);
    QObject::connect(&answerer, &QTimer::timeout, [&]() {
        QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        const QString headline = box->text();
        QAbstractButton* pick = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            const QString text = b->text().remove(QLatin1Char('&'));
            if ((headline == QLatin1String("Updates available.") && text == QLatin1String("Yes")) ||
                (headline != QLatin1String("Updates available.") && text != QLatin1String("Save")))
                pick = b;
        }
        if (headline == QLatin1String("Updates available."))
            yesAt = clock.nsecsElapsed() / 1e9;
        else if (headline == QLatin1String("Download completed"))
            doneAt = clock.nsecsElapsed() / 1e9;
        else
            failed = true;
        if (pick)
            pick->click();
    });
    answerer.start();
    long baseKb = 0, peakKb = 0;
    double total = 0;
    for (auto _ : state) {
        yesAt = doneAt = -1;
        clock.start();
        manager->doUpdate(false);
        while (yesAt < 0 && !failed && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        peakKb = resetPeak() ? 0 : -1;
        baseKb = statusKb("VmRSS:");
        ticker.start();
        while (doneAt < 0 && !failed && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        ticker.stop();
        if (peakKb == 0)
            peakKb = statusKb("VmHWM:");
        if (doneAt < 0) {
            state.SkipWithError("the download did not complete");
            break;
        }
        state.SetIterationTime(doneAt - yesAt);
        total += doneAt - yesAt;
        // Let the reply go before the next round.
        Session::pump(200);
    }
    if (doneAt >= 0)
        report(state, ticker, baseKb, peakKb, total / double(state.iterations()));
}
BENCHMARK(BM_UpdateManagerDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same bytes through a bare QNetworkAccessManager, read at the end.
void BM_BareManagerDownload(benchmark::State& state)
{
    Session& s = session();
    QNetworkAccessManager nam;
    Ticker ticker;
    long baseKb = 0, peakKb = 0;
    double seconds = 0, total = 0;
    for (auto _ : state) {
        peakKb = resetPeak() ? 0 : -1;
        baseKb = statusKb("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        ticker.start();
        std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(s.server->base() + "/setup.dmg"))));
        while (!reply->isFinished() && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        const qint64 got = reply->readAll().size();
        seconds = clock.nsecsElapsed() / 1e9;
        ticker.stop();
        if (peakKb == 0)
            peakKb = statusKb("VmHWM:");
        if (got != kFileBytes) {
            state.SkipWithError("short download");
            break;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        reply.reset();
        Session::pump(200);
    }
    report(state, ticker, baseKb, peakKb, total / double(std::max<benchmark::IterationCount>(1, state.iterations())));
}
BENCHMARK(BM_BareManagerDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
