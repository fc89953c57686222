#pragma once
// The update client: asks the update service whether a newer program exists
// and downloads its installer. Everything goes over HTTPS; plain HTTP is
// taken only from this machine itself (a loopback address), where a
// packager tries a service out. The service's answer is "Name=value" lines:
//     State=1                       1 an update can be downloaded, 2 one is announced
//     Version=2.1.0                 (optional) the new version's number
//     Notes=...                     (optional, repeatable) one line of what is new
//     Installer=https://host/path/setup-2.1.run
//     SHA256=<64 hexadecimal digits of the installer>
//     Page=https://host/path/news.html   (optional: the full release notes,
//                                         offered as a link to the user's browser)
// The installer is written to a temporary file, checked against the digest,
// and only then moved to its own name in the chosen folder; a mismatch is
// reported and leaves nothing behind. Nothing downloaded is ever run here.
#include <QByteArray>
#include <QCryptographicHash>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;
class QTemporaryFile;

struct TUpdateAnswer {
    int State = 0;
    QUrl Installer;
    QByteArray Sha256;  // lower-case hexadecimal
    QUrl Page;
    QString Version;
    QStringList Notes;
};

// Whether the client may ask `url`: HTTPS with a host, or HTTP to loopback.
bool IsUpdateAddressAllowed(const QUrl& url);

// False when the answer names no state, or names an update without an HTTPS
// installer address and a well-formed digest.
bool ParseUpdateAnswer(const QByteArray& text, TUpdateAnswer& answer);
// The file name an installer address ends with (after the last "\", ":" or
// "/"); empty when that is "", "." or "..".
QString SanitizedInstallerName(const QString& address);

class TUpdateClient : public QObject {
    Q_OBJECT
public:
    enum TCheckResult { UpToDate = 0, Available = 1, Unreachable = 2 };

    explicit TUpdateClient(const QUrl& answerUrl, QObject* parent = nullptr);
    ~TUpdateClient() override;

    const QUrl& AnswerUrl() const { return FAnswerUrl; }
    const TUpdateAnswer& Answer() const { return FAnswer; }
    int UpdateState() const { return FAnswer.State; }
    void SetProxyCredentials(const QString& user, const QString& password);
    bool Downloading() const { return FDownload != nullptr; }

    // What the update page reads of the answer, by name ("State",
    // "Version", "Notes", "InstallerName", "InstallerHost", "Sha256",
    // "Page"); an invalid value for any other name.
    QVariant PageProperty(const QString& name) const;

    // Asynchronous; one Checked follows (Available for state 1 or 2).
    void Check();
    // Into `folder`; Progress, then one Completed (and Failed before it when
    // the download failed or its digest did not match).
    void Download(const QString& folder);
    void Abort();

signals:
    void Checked(int result);
    void Progress(qint64 total, qint64 done);
    void Failed(const QString& reason);
    void Completed(const QString& file, bool success);

private:
    void DownloadFinished();
    void Finish(const QString& file, bool success, const QString& reason);

    QUrl FAnswerUrl;
    TUpdateAnswer FAnswer;
    QNetworkAccessManager* FNet;
    QPointer<QNetworkReply> FCheck;
    QPointer<QNetworkReply> FDownload;
    std::unique_ptr<QTemporaryFile> FTemp;
    std::unique_ptr<QCryptographicHash> FHash;
    QString FFolder;
    QString FProxyUser, FProxyPassword;
    bool FAborted = false;
};
