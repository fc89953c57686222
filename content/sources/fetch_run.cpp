#include "content/sources/fetch_run.h"

#include "foundation/proxy_settings.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QNetworkProxy>
#include <QUrl>

bool IsErrorStatus(int status)
{
    return status < 100 || status >= 400;
}

namespace {

QNetworkAccessManager* NewManager(QObject* owner)
{
    auto* manager = new QNetworkAccessManager(owner);
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QObject::connect(manager, &QNetworkAccessManager::proxyAuthenticationRequired, owner,
                     [](const QNetworkProxy& proxy, QAuthenticator* auth) { AnswerProxyAuthentication(proxy.hostName(), auth); });
    return manager;
}

QNetworkRequest MakeRequest(const QString& url, int timeoutMs)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/3.0 (compatible)"));
    request.setTransferTimeout(timeoutMs);
    request.setMaximumRedirectsAllowed(10);
    return request;
}

// A redirect that Qt follows by itself passes its headers too; only the final
// answer counts.
bool IsFollowedRedirect(QNetworkReply* reply, int status)
{
    return status >= 300 && status < 400 && reply->hasRawHeader("Location");
}

QString ErrorTextOf(QNetworkReply* reply)
{
    QString text = reply->errorString();
    text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return QStringLiteral("[%1] %2").arg(int(reply->error())).arg(text);
}

bool IsWebAddress(const QString& url)
{
    const QString low = url.trimmed().toLower();
    return low.startsWith(QLatin1String("http://")) || low.startsWith(QLatin1String("https://"));
}

bool IsFtpAddress(const QString& url)
{
    return url.trimmed().toLower().startsWith(QLatin1String("ftp://"));
}

}  // namespace

// ---- TFetchRun ---------------------------------------------------------------------

TFetchRun::TFetchRun(QObject* parent) : QObject(parent), FManager(NewManager(this)) {}

TFetchRun::~TFetchRun()
{
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
    }
}

void TFetchRun::SetCacheFolder(const QString& folder)
{
    if (folder.isEmpty()) {
        FManager->setCache(nullptr);
        return;
    }
    auto* cache = new QNetworkDiskCache(FManager);
    cache->setCacheDirectory(folder);
    FManager->setCache(cache);
}

int TFetchRun::Start(std::vector<TFetchQueueItem> queue)
{
    if (FBusy)
        return 3;
    if (queue.empty())
        return 0;
    FQueue = std::move(queue);
    FSingle = false;
    FIndex = -1;
    FCancelled = false;
    FBusy = true;
    QMetaObject::invokeMethod(this, &TFetchRun::Step, Qt::QueuedConnection);
    return 1;
}

bool TFetchRun::FetchUrl(const QString& url, QByteArray* target)
{
    if (FBusy)
        return false;
    FQueue.clear();
    FSingle = true;
    FSingleUrl = url;
    FTarget = target;
    FIndex = -1;
    FCancelled = false;
    FBusy = true;
    QMetaObject::invokeMethod(this, &TFetchRun::Step, Qt::QueuedConnection);
    return true;
}

void TFetchRun::Cancel()
{
    FCancelled = true;
    if (FReply)
        FReply->abort();
}

void TFetchRun::Step()
{
    ++FIndex;
    const bool more = FSingle ? FIndex == 0 : FIndex < int(FQueue.size());
    if (FCancelled || !more) {
        EndRun();
        return;
    }
    const QString url = FSingle ? FSingleUrl : FQueue[size_t(FIndex)].Url;
    if (!FSingle)
        FTarget = FQueue[size_t(FIndex)].Stream;
    if (FTarget)
        FTarget->clear();
    FStatus = 0;
    FError.clear();
    if (!IsWebAddress(url)) {
        FStatus = -1;
        if (!FSingle)
            FQueue[size_t(FIndex)].Status = FStatus;
        QMetaObject::invokeMethod(this, &TFetchRun::Step, Qt::QueuedConnection);
        return;
    }
    if (OnItemStart)
        OnItemStart(url);
    QNetworkRequest request = MakeRequest(url, TimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         SkipCache ? QNetworkRequest::AlwaysNetwork : QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, true);
    QNetworkReply* reply = FManager->get(request);
    FReply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0 || IsFollowedRedirect(reply, status))
            return;
        FStatus = status;
        // An error answer is not read: the request ends aborted here.
        if (IsErrorStatus(status)) {
            FCancelled = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (OnProgress)
            OnProgress(received, total);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { Finish(reply); });
}

void TFetchRun::Finish(QNetworkReply* reply)
{
    reply->deleteLater();
    FReply = nullptr;
    if (FStatus == 0)
        FStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool errorAnswer = FStatus > 0 && IsErrorStatus(FStatus);
    if (errorAnswer) {
        FCancelled = true;  // the rest of the queue is not fetched
    } else if (reply->error() != QNetworkReply::NoError) {
        // No answer, or one cut off after its headers (time-out, cancel,
        // broken connection, certificate refused).
        if (!(FCancelled && reply->error() == QNetworkReply::OperationCanceledError))
            FError = ErrorTextOf(reply);
        FStatus = -1;
    }
    if (FStatus == 0)
        FStatus = -1;
    if (FTarget && !IsErrorStatus(FStatus))
        *FTarget = reply->readAll();
    if (!FSingle)
        FQueue[size_t(FIndex)].Status = FStatus;
    QMetaObject::invokeMethod(this, &TFetchRun::Step, Qt::QueuedConnection);
}

void TFetchRun::EndRun()
{
    FBusy = false;
    const bool single = FSingle;
    FSingle = false;
    if (!single && OnRunEnd)
        OnRunEnd(FCancelled || IsErrorStatus(FStatus) ? 3 : 1);
    if (OnComplete)
        OnComplete();
}

// ---- TLinkCheck ----------------------------------------------------------------------

TLinkCheck::TLinkCheck(QObject* parent) : QObject(parent), FManager(NewManager(this))
{
    FPause.setSingleShot(true);
    connect(&FPause, &QTimer::timeout, this, &TLinkCheck::Step);
}

TLinkCheck::~TLinkCheck()
{
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
    }
    if (FSocket)
        FSocket->disconnect(this);
}

bool TLinkCheck::IsCheckable(const QString& address)
{
    return (IsWebAddress(address) || IsFtpAddress(address))
        && address.trimmed().compare(QLatin1String("http://YourUnsubscribeLink"), Qt::CaseInsensitive) != 0;
}

bool TLinkCheck::Start(const QStringList& addresses)
{
    if (FRunning)
        return false;
    FAddresses = addresses;
    FIndex = -1;
    FRunning = true;
    FPause.start(PauseMs);
    return true;
}

void TLinkCheck::Stop()
{
    FAddresses = FAddresses.mid(0, FIndex + 1);
    if (FReply)
        FReply->abort();
    if (FSocket)
        FSocket->abort();
}

void TLinkCheck::Step()
{
    ++FIndex;
    if (FIndex >= FAddresses.size()) {
        FRunning = false;
        if (OnDone)
            OnDone();
        return;
    }
    const QString address = FAddresses[FIndex].trimmed();
    if (!IsCheckable(address)) {
        Report(-1, QString());
        return;
    }
    if (IsFtpAddress(address)) {
        CheckFtp(QUrl(address));
        return;
    }
    QNetworkRequest request = MakeRequest(address, TimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = FManager->get(request);
    FReply = reply;
    auto status = std::make_shared<int>(0);
    // The final answer's headers are all a check needs: the body is never read.
    auto headers = [reply, status] {
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (code == 0 || IsFollowedRedirect(reply, code) || *status != 0)
            return;
        *status = code;
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, headers);
    connect(reply, &QNetworkReply::readyRead, this, headers);
    connect(reply, &QNetworkReply::finished, this, [this, reply, status] {
        reply->deleteLater();
        FReply = nullptr;
        int code = *status;
        if (code == 0 && reply->error() == QNetworkReply::NoError)
            code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        Report(code, code == 0 ? ErrorTextOf(reply) : QString());
    });
}

// Qt has no FTP client: an "ftp://" link is checked by its server's greeting,
// the reply code of its first line (220 when the server is ready), without
// logging in. A refused connection or a time-out is the error text.
void TLinkCheck::CheckFtp(const QUrl& url)
{
    auto* socket = new QTcpSocket(this);
    FSocket = socket;
    auto timer = new QTimer(socket);
    timer->setSingleShot(true);
    auto done = std::make_shared<bool>(false);
    auto finish = [this, socket, done](int status, const QString& error) {
        if (*done)
            return;
        *done = true;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        FSocket = nullptr;
        Report(status, error);
    };
    connect(socket, &QTcpSocket::readyRead, this, [socket, finish] {
        if (!socket->canReadLine())
            return;
        const QByteArray line = socket->readLine();
        bool ok = false;
        const int code = line.left(3).toInt(&ok);
        finish(ok && code > 0 ? code : -1, QString());
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [socket, finish](QAbstractSocket::SocketError error) {
        QString text = socket->errorString();
        text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        finish(0, QStringLiteral("[%1] %2").arg(int(error)).arg(text));
    });
    connect(timer, &QTimer::timeout, this, [finish] {
        finish(0, QStringLiteral("[%1] %2").arg(int(QAbstractSocket::SocketTimeoutError)).arg(QStringLiteral("Timed out")));
    });
    timer->start(TimeoutMs);
    socket->connectToHost(url.host(), quint16(url.port(21)));
}

void TLinkCheck::Report(int status, const QString& error)
{
    if (OnReport)
        OnReport(FIndex, status != 0 ? QString::number(status) : error);
    FPause.start(PauseMs);
}
