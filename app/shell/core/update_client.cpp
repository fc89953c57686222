/*
 * Fetches a short text answer from a service address, then downloads and verifies the installer it
 * names. Check stores a parsed answer in FAnswer, and Download works only from that stored answer,
 * so a successful check with state 1 has to come first. Received bytes go to a hash and a
 * temporary file together; DownloadFinished compares the digest and renames the file. Once a
 * download has begun, each outcome passes through Finish, which drops the temporary file and hash
 * before it emits Completed. Network work is asynchronous and needs a running event loop.
 */
#include "app/shell/core/update_client.h"

#include <QAuthenticator>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryFile>

// Resets the answer, then reads it line by line; unknown names are ignored and a repeated name
// overwrites the earlier value, except for notes, which add up. On false the answer may be partly
// filled, so callers must discard it.
bool ParseUpdateAnswer(const QByteArray& text, TUpdateAnswer& answer)
{
    answer = TUpdateAnswer{};
    bool stateFound = false;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        // Only the first equals sign separates, so an address with a query such as ?a=b stays
        // whole. Lines without a sign or without a name before it are skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray name = line.left(eq).trimmed().toLower();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (name == "state") {
            bool ok = false;
            answer.State = value.toInt(&ok);
            stateFound = ok;
        } else if (name == "installer") {
            answer.Installer = QUrl(QString::fromUtf8(value), QUrl::StrictMode);
        } else if (name == "sha256") {
            answer.Sha256 = value.toLower();
        } else if (name == "page") {
            answer.Page = QUrl(QString::fromUtf8(value), QUrl::StrictMode);
        } else if (name == "version") {
            answer.Version = QString::fromUtf8(value).left(40);
        } else if (name == "notes" && !value.isEmpty() && answer.Notes.size() < 50) {
            answer.Notes << QString::fromUtf8(value).left(500);
        }
    }
    if (!stateFound)
        return false;
    // A page address that is not allowed is dropped without refusing the answer, since the page is
    // optional.
    if (answer.Page.isValid() && !IsUpdateAddressAllowed(answer.Page))
        answer.Page.clear();
    // Installer and digest stay unchecked for other states; Download refuses to start for those.
    if (answer.State != 1)
        return true;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return answer.Installer.isValid() && IsUpdateAddressAllowed(answer.Installer)
           && hex.match(QString::fromLatin1(answer.Sha256)).hasMatch()
           && !SanitizedInstallerName(answer.Installer.path()).isEmpty();
}

bool IsUpdateAddressAllowed(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    // Plain HTTP never leaves the machine.
    const QString host = url.host().toLower();
    // QHostAddress only parses literal addresses and looks up no names, so a name other than
    // localhost is not loopback.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QString SanitizedInstallerName(const QString& address)
{
    // Without a separator every search gives -1, and the cut at 0 keeps the whole text.
    const qsizetype cut = std::max({address.lastIndexOf(QLatin1Char('\\')), address.lastIndexOf(QLatin1Char(':')),
                                    address.lastIndexOf(QLatin1Char('/'))});
    const QString name = address.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return name;
}

TUpdateClient::TUpdateClient(const QUrl& answerUrl, QObject* parent)
    : QObject(parent), FAnswerUrl(answerUrl), FNet(new QNetworkAccessManager(this))
{
    connect(FNet, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [this](const QNetworkProxy&, QAuthenticator* auth) {
                // Read when a proxy asks, so credentials set after construction are used too.
                if (!FProxyUser.isEmpty()) {
                    auth->setUser(FProxyUser);
                    auth->setPassword(FProxyPassword);
                }
            });
}

TUpdateClient::~TUpdateClient()
{
    // Aborting emits finished at once, so DownloadFinished runs here, while the members it uses
    // still exist.
    if (FDownload)
        FDownload->abort();
}

void TUpdateClient::SetProxyCredentials(const QString& user, const QString& password)
{
    FProxyUser = user;
    FProxyPassword = password;
}

QVariant TUpdateClient::PageProperty(const QString& name) const
{
    if (name == QLatin1String("State"))
        return FAnswer.State;
    if (name == QLatin1String("Version"))
        return FAnswer.Version;
    if (name == QLatin1String("Notes"))
        return FAnswer.Notes;
    if (name == QLatin1String("InstallerName"))
        return SanitizedInstallerName(FAnswer.Installer.path());
    if (name == QLatin1String("InstallerHost"))
        return FAnswer.Installer.host();
    if (name == QLatin1String("Sha256"))
        return QString::fromLatin1(FAnswer.Sha256);
    if (name == QLatin1String("Page"))
        return FAnswer.Page.toString();
    return {};
}

void TUpdateClient::Check()
{
    if (!IsUpdateAddressAllowed(FAnswerUrl)) {
        // Queued, so that Checked never arrives before Check has returned, just as with a real
        // request.
        QMetaObject::invokeMethod(this, [this] { emit Checked(Unreachable); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(FAnswerUrl);
    request.setTransferTimeout(15000);
    FCheck = FNet->get(request);
    QNetworkReply* reply = FCheck;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // Parsed into a local, so a failed check leaves the previous FAnswer as it was.
        TUpdateAnswer answer;
        if (reply->error() != QNetworkReply::NoError || !ParseUpdateAnswer(reply->readAll(), answer)) {
            emit Checked(Unreachable);
            return;
        }
        FAnswer = answer;
        // An announced version opens the update window too, without a download.
        emit Checked(FAnswer.State == 1 || FAnswer.State == 2 ? Available : UpToDate);
    });
}

void TUpdateClient::Download(const QString& folder)
{
    if (FDownload || FAnswer.State != 1)
        return;
    FFolder = folder;
    FAborted = false;
    // Created in the target folder, so the final rename stays within one directory.
    FTemp = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("!KXXXXXX")));
    if (!FTemp->open()) {
        Finish({}, false, FTemp->errorString());
        return;
    }
    FHash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    QNetworkRequest request(FAnswer.Installer);
    // The limit applies to a stall without data, not to the length of the whole download.
    request.setTransferTimeout(60000);
    FDownload = FNet->get(request);
    QNetworkReply* reply = FDownload;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        const QByteArray chunk = reply->readAll();
        // Hash and file take the same chunk, so the digest describes what was written. A short
        // write aborts the reply, which leads to DownloadFinished with an error.
        FHash->addData(chunk);
        if (FTemp->write(chunk) != chunk.size())
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 done, qint64 total) { emit Progress(total, done); });
    connect(reply, &QNetworkReply::finished, this, &TUpdateClient::DownloadFinished);
}

void TUpdateClient::Abort()
{
    // Set before aborting, because DownloadFinished reads it during abort() and then passes an
    // empty reason: a cancelled download gives Completed with false but no Failed.
    FAborted = true;
    if (FDownload)
        FDownload->abort();
}

void TUpdateClient::DownloadFinished()
{
    QNetworkReply* reply = FDownload;
    // Cleared first, so Downloading() is already false when the final signals go out.
    FDownload = nullptr;
    reply->deleteLater();
    const QByteArray rest = reply->readAll();
    FHash->addData(rest);
    // The flush brings out write errors still hidden in the buffer before the file is accepted.
    const bool written = FTemp->write(rest) == rest.size() && FTemp->flush();
    if (reply->error() != QNetworkReply::NoError || !written) {
        Finish({}, false, FAborted ? QString() : reply->errorString());
        return;
    }
    // Both sides are lower-case hexadecimal; the parser lowered the announced digest.
    if (FHash->result().toHex() != FAnswer.Sha256) {
        Finish({}, false, QStringLiteral("digest"));
        return;
    }
    const QString target = QDir(FFolder).filePath(SanitizedInstallerName(FAnswer.Installer.path()));
    FTemp->close();
    // The rename fails if the target exists, so an earlier file of that name goes first.
    QFile::remove(target);
    if (!FTemp->rename(target)) {
        Finish({}, false, FTemp->errorString());
        return;
    }
    // The object follows the renamed file; without this, the reset in Finish would delete the
    // finished installer.
    FTemp->setAutoRemove(false);
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Finish(target, true, {});
}

void TUpdateClient::Finish(const QString& file, bool success, const QString& reason)
{
    FTemp.reset();  // a failed download leaves no file
    FHash.reset();
    if (!success && !reason.isEmpty())
        emit Failed(reason);
    emit Completed(file, success);
}
