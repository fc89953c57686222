/*
 * Downloads addresses and checks links one at a time, driven by events instead of loops. In a
 * download run Next advances the index and Step either settles the item at once or executes the
 * request, whose state callback records the outcome and posts Next again, until EndRun reports.
 * The link check goes round in the same way, but Report arms a pause timer that calls the next
 * Step. Each class reuses one session and one request, so an item must be closed before the next
 * begins.
 */
#include "content/sources/fetch_run.h"

#include "foundation/translate.h"

#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QUrl>

bool IsErrorStatus(int status)
{
    return status < 100 || status >= 400;
}

QString RequestErrorText(const TInternetHttpError& error)
{
    if (error.Code == 0 && error.Kind != 2)
        return QString();
    QString text = error.GetMessage();
    text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return QStringLiteral("[%1] %2").arg(error.Code).arg(text);
}

namespace {

bool IsWebAddress(const QString& url)
{
    const QString low = url.trimmed().toLower();
    return low.startsWith(QLatin1String("http://")) || low.startsWith(QLatin1String("https://"));
}

bool IsFtpAddress(const QString& url)
{
    return url.trimmed().toLower().startsWith(QLatin1String("ftp://"));
}

// One request of the fetch window or the link check: HTTP/1.1, a fresh
// answer from the server, the time-out of its job. The scheme of the address
// decides whether the link is secure (an "https://" further on, in a query,
// does not).
void PrepareRequest(TInternetSession& session, TInternetHttpRequest& request, const QString& url, int timeoutMs)
{
    session.TimeoutMs = timeoutMs;
    request.Url = url;
    request.Method = TInternetHttpRequest::hmGet;
    request.Http11 = true;
    // Assigned, not added to: the request object is reused, and the secure flag of an earlier
    // https item must not carry over to an http one.
    request.Flags = InternetFlags({ifDontCache, ifKeepConnection, ifPragmaNoCache, ifReload});
    if (url.trimmed().startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        request.Flags |= InternetFlags({ifSecure});
}

void PrepareSession(TInternetSession& session)
{
    session.Access = TInternetSession::iaPreconfig;
    session.AgentType = TInternetSession::iaCustom;
    session.CustomAgent = QStringLiteral("Mozilla/3.0 (compatible)");
}

}  // namespace

// ---- TFetchRun ---------------------------------------------------------------------

TFetchRun::TFetchRun(QObject* parent) : QObject(parent), FRequest(&FSession)
{
    PrepareSession(FSession);
    FRequest.OnStateChange = [this](int state, bool& abort) { OnState(state, abort); };
    // The body collects here and reaches the target only in OnState, once the answer is complete,
    // so a broken download leaves the target empty.
    FRequest.OnDownload = [this](const char* data, int count) { FBody.append(data, count); };
    FRequest.OnProgress = [this] {
        if (OnProgress)
            OnProgress(FRequest.TotalReceived(), FRequest.GetHeaders().ContentLength);
    };
}

TFetchRun::~TFetchRun()
{
    // The callback goes first, so that the abort cannot report a closed state into an object being
    // destroyed.
    FRequest.OnStateChange = nullptr;
    FRequest.Abort(true);
}

void TFetchRun::SetCacheFolder(const QString& folder)
{
    FCache.reset();
    if (folder.isEmpty())
        return;
    FCache = std::make_unique<QNetworkDiskCache>();
    FCache->setCacheDirectory(folder);
}

// Takes over the queue but not the buffers its items point to, which must live until the run ends.
// The queue stays readable through Queue() afterwards, with the status of each item reached.
int TFetchRun::Start(std::vector<TFetchQueueItem> queue)
{
    if (FBusy)
        return 3;
    if (queue.empty())
        return 0;
    FQueue = std::move(queue);
    FSingle = false;
    Begin();
    return 1;
}

// Runs through the same steps as a queue, with the queue emptied. Its end is told by OnComplete
// alone, since EndRun calls OnRunEnd for queues only.
bool TFetchRun::FetchUrl(const QString& url, QByteArray* target)
{
    if (FBusy)
        return false;
    FQueue.clear();
    FSingle = true;
    FSingleUrl = url;
    FTarget = target;
    Begin();
    return true;
}

void TFetchRun::Begin()
{
    FIndex = -1;
    FStatus = 0;
    FError.clear();
    FCancelled = false;
    FBusy = true;
    // Queued, so no callback runs before Start or FetchUrl has returned to its caller.
    QMetaObject::invokeMethod(this, &TFetchRun::Next, Qt::QueuedConnection);
}

// Only asks for the end: the run stays busy until the next Step sees the flag and calls EndRun.
// Begin clears the flag for the next run.
void TFetchRun::Cancel()
{
    FCancelled = true;
    if (FRequest.IsBusy())
        FRequest.Abort(false);
}

void TFetchRun::Next()
{
    ++FIndex;
    Step();
}

void TFetchRun::Step()
{
    const bool more = FSingle ? FIndex == 0 : FIndex < int(FQueue.size());
    if (FCancelled || !more) {
        EndRun();
        return;
    }
    FUrl = (FSingle ? FSingleUrl : FQueue[size_t(FIndex)].Url).trimmed();
    if (!FSingle)
        FTarget = FQueue[size_t(FIndex)].Stream;
    if (FTarget)
        FTarget->clear();
    if (!SkipCache && FromCache(FUrl)) {
        FStatus = 200;
        FError.clear();
    } else if (IsWebAddress(FUrl) && TInternetContext::IsConnectedToInternet()) {
        if (OnItemStart)
            OnItemStart(FUrl);
        FStatus = 0;
        FError.clear();
        FBody.clear();
        PrepareRequest(FSession, FRequest, FUrl, TimeoutMs);
        FRequest.Execute();  // goes on in OnState
        return;
    } else {
        // Not a web address, or no connection: nothing is asked.
        FStatus = -1;
        if (IsWebAddress(FUrl))
            FError = TranslateQ("qsInetNotConnected");
    }
    // Items settled without a request end here. A status of -1 does not stop the queue: Next goes
    // on with the following item.
    if (!FSingle)
        FQueue[size_t(FIndex)].Status = FStatus;
    QMetaObject::invokeMethod(this, &TFetchRun::Next, Qt::QueuedConnection);
}

// Decides at the headers whether the body is wanted, and settles the item at the closed state. For
// a 404 the status is stored and the request aborted; the close then sets FCancelled, and the next
// Step ends the run.
void TFetchRun::OnState(int state, bool& abort)
{
    if (state == TInternetHttpRequest::stHeaders) {
        FStatus = FRequest.GetHeaders().StatusCode;
        // An error answer is not read: the request ends aborted here, which
        // also ends the rest of the queue.
        abort = IsErrorStatus(FStatus);
        return;
    }
    if (state != TInternetHttpRequest::stClosed)
        return;
    switch (FRequest.EndResult()) {
    case TInternetHttpRequest::erCompleted:
        if (!IsErrorStatus(FStatus)) {
            if (FTarget)
                *FTarget = FBody;
            ToCache(FUrl, FBody);
        }
        break;
    case TInternetHttpRequest::erAborted:
        FCancelled = true;
        break;
    default:
        // No answer, or one cut off after its headers (time-out, broken
        // connection, certificate refused): nothing of it is kept.
        FError = RequestErrorText(FRequest.Error());
        // Replaces a 200 that may have come with the headers, so a body cut short counts as
        // failed. The rest of the queue is still asked.
        FStatus = -1;
        break;
    }
    FBody.clear();
    if (FStatus == 0)
        FStatus = -1;
    FSession.Close();
    if (!FSingle && FIndex >= 0 && FIndex < int(FQueue.size()))
        FQueue[size_t(FIndex)].Status = FStatus;
    // Posted, so the request can leave its own callback before it is executed again.
    QMetaObject::invokeMethod(this, &TFetchRun::Next, Qt::QueuedConnection);
}

bool TFetchRun::FromCache(const QString& url)
{
    if (!FCache)
        return false;
    std::unique_ptr<QIODevice> data(FCache->data(QUrl(url)));
    if (!data)
        return false;
    const QByteArray body = data->readAll();
    if (FTarget)
        *FTarget = body;
    return true;
}

void TFetchRun::ToCache(const QString& url, const QByteArray& body)
{
    const TInternetHttpHeaders& headers = FRequest.GetHeaders();
    // Other accepted statuses, such as 206, are delivered but not stored, because Step reports any
    // cached copy as 200.
    if (!FCache || headers.StatusCode != 200)
        return;
    // A page that asks not to be stored is not kept.
    for (const QByteArray& line : headers.Raw.split('\n'))
        if (line.trimmed().toLower().startsWith("cache-control:") && line.toLower().contains("no-store"))
            return;
    QNetworkCacheMetaData meta;
    meta.setUrl(QUrl(url));
    meta.setSaveToDisk(true);
    meta.setLastModified(headers.LastModified);
    // The cache owns the device from prepare(), so insert() or remove() must follow to release it;
    // remove() drops a partly written copy. Null means that the cache does not take the page.
    if (QIODevice* out = FCache->prepare(meta)) {
        if (out->write(body) == body.size())
            FCache->insert(out);
        else
            FCache->remove(QUrl(url));
    }
}

void TFetchRun::EndRun()
{
    FBusy = false;
    const bool single = FSingle;
    FSingle = false;
    // Without a cancel only the last status counts: 200 followed by -1 gives 3, while -1 followed
    // by 200 gives 1.
    if (!single && OnRunEnd)
        OnRunEnd(FCancelled || IsErrorStatus(FStatus) ? 3 : 1);
    if (OnComplete)
        OnComplete();
}

// ---- TLinkCheck ----------------------------------------------------------------------

TLinkCheck::TLinkCheck(QObject* parent) : QObject(parent), FRequest(&FSession)
{
    PrepareSession(FSession);
    FRequest.OnStateChange = [this](int state, bool& abort) { OnState(state, abort); };
    FPause.setSingleShot(true);
    connect(&FPause, &QTimer::timeout, this, &TLinkCheck::Step);
}

TLinkCheck::~TLinkCheck()
{
    FRequest.OnStateChange = nullptr;
    FRequest.Abort(true);
    // The socket is a child and is deleted only after this body, so its signals are cut off here
    // before the members go.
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
    // The first address waits a pause too, so OnDone never comes from inside Start, even for an
    // empty list.
    FPause.start(PauseMs);
    return true;
}

void TLinkCheck::Stop()
{
    // Cuts the list behind the current address. At index 2 of 10, three remain, and the Step after
    // the current answer finds 3 >= 3 and calls OnDone. FRunning stays true until then.
    FAddresses = FAddresses.mid(0, FIndex + 1);
    if (FRequest.IsBusy())
        FRequest.Abort(false);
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
    if (OnItemStart)
        OnItemStart(FIndex);
    const QString address = FAddresses[FIndex].trimmed();
    // Passed over: an address of another kind, or no connection to ask it on.
    if (!IsCheckable(address) || !TInternetContext::IsConnectedToInternet()) {
        Report(-1, QString());
        return;
    }
    if (IsFtpAddress(address)) {
        CheckFtp(QUrl(address));
        return;
    }
    FStatus = 0;
    PrepareRequest(FSession, FRequest, address, TimeoutMs);
    FRequest.Execute();  // goes on in OnState
}

void TLinkCheck::OnState(int state, bool& abort)
{
    if (state == TInternetHttpRequest::stHeaders) {
        // The final answer's status is all a check needs: the body is never read.
        FStatus = FRequest.GetHeaders().StatusCode;
        abort = true;
        return;
    }
    if (state != TInternetHttpRequest::stClosed)
        return;
    // A successful check is aborted at its headers too, so the way the request ended says nothing;
    // only a status still at 0 means that no answer came.
    const QString error = FStatus == 0 ? RequestErrorText(FRequest.Error()) : QString();
    FSession.Close();
    Report(FStatus, error);
}

// The HTTP layer speaks no FTP: an "ftp://" link is checked by its server's
// greeting, the reply code of its first line (220 when the server is ready),
// without logging in. A failure is told as a failed request is, by its
// Internet code and text.
void TLinkCheck::CheckFtp(const QUrl& url)
{
    auto* socket = new QTcpSocket(this);
    FSocket = socket;
    auto timer = new QTimer(socket);
    timer->setSingleShot(true);
    // Shared by the handlers below: answer, error and time-out can each arrive, and the first one
    // wins.
    auto done = std::make_shared<bool>(false);
    auto finish = [this, socket, done](int status, int socketError) {
        if (*done)
            return;
        *done = true;
        // Disconnected before abort(), so that closing raises no further call. Deletion is
        // deferred because finish runs inside a signal of this socket or of its child timer.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        FSocket = nullptr;
        TInternetHttpError error;
        if (status == 0) {
            error.Kind = 4;
            error.Code = SocketErrorCode(socketError);
        }
        Report(status, RequestErrorText(error));
    };
    connect(socket, &QTcpSocket::readyRead, this, [socket, finish] {
        if (!socket->canReadLine())
            return;
        const QByteArray line = socket->readLine();
        bool ok = false;
        // A first line of "220-Welcome" gives 220; one that does not begin with a number gives -1.
        const int code = line.left(3).toInt(&ok);
        finish(ok && code > 0 ? code : -1, 0);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [finish](QAbstractSocket::SocketError error) { finish(0, int(error)); });
    connect(timer, &QTimer::timeout, this, [finish] { finish(0, int(QAbstractSocket::SocketTimeoutError)); });
    // Started before the connection, so one time-out covers name lookup, connecting and the
    // greeting.
    timer->start(TimeoutMs);
    socket->connectToHost(url.host(), quint16(url.port(21)));
}

void TLinkCheck::Report(int status, const QString& error)
{
    if (OnReport)
        OnReport(FIndex, status != 0 ? QString::number(status) : error);
    FPause.start(PauseMs);
}
