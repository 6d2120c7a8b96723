#pragma once
// Looks on the maker's download site for a newer version, offers it and
// fetches the installer in the background for the user to save. The
// installer is never opened or run.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class MyMainWindow;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QProgressDialog;
class QTemporaryFile;

class KvUpdateManager : public QObject {
    Q_OBJECT
public:
    // The peer's file on the download site.
    static const char* const kDescriptionPath;
    // Where the description comes from unless ORVELLA_UPDATE_SITE names
    // another site (tests serve one on 127.0.0.1).
    static const char* const kDefaultSite;
    static constexpr qint64 kMaxDescriptionBytes = 64 * 1024;
    static constexpr qint64 kMaxDownloadBytes = qint64(1) << 30;
    static constexpr int kMaxRedirects = 5;
    // A request that receives nothing for this long fails; the whole check
    // (all its redirects) must end within kCheckTimeoutMs, the whole
    // download within kDownloadTimeoutMs. The environment variables
    // ORVELLA_UPDATE_IDLE_MS, ORVELLA_UPDATE_CHECK_MS and
    // ORVELLA_UPDATE_DOWNLOAD_MS set shorter (or longer) ones.
    static constexpr int kIdleTimeoutMs = 30000;
    static constexpr int kCheckTimeoutMs = 60000;
    static constexpr int kDownloadTimeoutMs = 60 * 60000;
    static int idleTimeoutMs();
    static int checkTimeoutMs();
    static int downloadTimeoutMs();

    explicit KvUpdateManager(MyMainWindow* mainWindow);
    ~KvUpdateManager() override;

    void doUpdate(bool automatic);
    bool saveToDisk(const QString& filename, QIODevice* data);
    bool isDownloading() const { return m_downloading; }

    // Certificates trusted besides the system's, for both fetches.
    void addCaCertificates(const QList<QSslCertificate>& certificates);

    // The description's address: the site followed by kDescriptionPath.
    static QUrl descriptionUrl();
    // https anywhere; plain http only to this machine.
    static bool isAllowedUrl(const QUrl& url);
    // Plain-text version order, code unit by code unit.
    static bool isNewer(const QString& current, const QString& offered);

public slots:
    void autoUpd_Parse(QNetworkReply* updXml);
    void autoUpd_downloadFinished(QNetworkReply* reply);
    void autoUpd_Progress(qint64 done, qint64 total);
    void autoUpd_cancelled();

private:
    enum class Box { Ok, Offer, Completed };

    QNetworkRequest makeRequest(const QUrl& url) const;
    // deadline: when the check must be over (QDeadlineTimer's clock), or
    // -1 for none.
    QNetworkReply* get(QNetworkAccessManager* manager, const QUrl& url, qint64 cap, qint64 deadline);
    // The next hop's reply when this one is an allowed redirect within the
    // hop limit; else null (a refused or surplus hop marks the reply).
    QNetworkReply* followRedirect(QNetworkAccessManager* manager, QNetworkReply* reply, qint64 cap);
    // The end of a manual check that failed: the box with the reason.
    void failCheck(const QString& reason);
    void watchDownload(QNetworkReply* reply);
    // Moves what the download reply holds into the download file.
    void storeDownloadData(QNetworkReply* reply);
    // Why the stored download is not the whole installer; empty when it
    // is, or when the server gave no length to compare with.
    QString checkStoredDownload(QNetworkReply* reply);
    void dropDownloadFile();
    void startDownload();
    void failDownload(const QString& errorText);
    void closeProgress();
    // Runs one of this class's boxes; without a user it only reports the
    // texts and answers No or Cancel. True for Yes or Save.
    bool showBox(Box kind, const QString& headline, const QString& info, const QString& details = QString());
    void showAlreadyStarted();

    MyMainWindow* m_mainWindow_p;
    QString m_currentVersion;
    QString m_newVersion;
    QString m_installerUrl;
    QString m_fileName;
    QString m_productName;
    QNetworkAccessManager* m_checkManager_p;
    QNetworkAccessManager* m_downloadManager_p;
    QPointer<QNetworkReply> m_downloadReply_p;
    QPointer<QProgressDialog> m_progressDialog_p;
    bool m_manual;
    bool m_downloading;
    QList<QSslCertificate> m_extraCas;
    // The installer is streamed here rather than kept in memory.
    QTemporaryFile* m_downloadFile_p;
    // Why the last saveToDisk failed.
    QString m_saveError;

    friend class KvUpdateManagerProbe;
};
