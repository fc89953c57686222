/*
 * Runs HTTP requests on Qt's network classes and reports their progress as a forward-moving
 * sequence of states. A request opens its session, looks up the name of the server or proxy,
 * sends, waits for the headers and then hands out the body in blocks; success, failure and abort
 * end in Close. The session owns the network manager and the proxy choice, and a process-wide
 * timer has open sessions closed when the connection goes away. Owner callbacks can abort in the
 * middle of a step, which is why the code tests the reply and the state again after calling them.
 */
#include "foundation/internet.h"

#include "foundation/proxy_settings.h"
#include "foundation/translate.h"

#include <QAbstractSocket>
#include <QAuthenticator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace {

constexpr int kBlockSize = 2048;

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT", or the older forms) in UTC;
// invalid when it is none.
QDateTime HttpDate(const QString& text) {
    if (text.isEmpty()) return QDateTime();
    // The forms are tried in turn, in the C locale because the day and month names of the header
    // are English. The call to simplified() folds the double blank that the last form puts before
    // a one-digit day.
    for (const char* format : {"ddd, dd MMM yyyy hh:mm:ss 'GMT'", "dddd, dd-MMM-yy hh:mm:ss 'GMT'", "ddd MMM d hh:mm:ss yyyy"}) {
        QDateTime t = QLocale::c().toDateTime(text.simplified(), QLatin1String(format));
        if (t.isValid()) {
            // Qt reads a two-digit year as 19xx, so "24" arrives as 1924 and becomes 2024, while
            // "94" stays 1994.
            if (t.date().year() < 1970) t = t.addYears(100);  // two-digit years
            t.setTimeSpec(Qt::UTC);
            return t;
        }
    }
    return QDateTime::fromString(text, Qt::RFC2822Date).toUTC();
}

std::function<bool()>& Probe() {
    static std::function<bool()> probe;
    return probe;
}

// Answers true when no reachability backend can be loaded, and also for a reachability that is
// unknown, local or site-wide: only a definite Disconnected counts as offline. Otherwise sessions
// would be closed on a system that merely cannot tell.
bool DefaultProbe() {
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    auto* info = QNetworkInformation::instance();
    if (!info) return true;
    const auto r = info->reachability();
    return r != QNetworkInformation::Reachability::Disconnected;
}

QByteArray MethodVerb(TInternetHttpRequest::TMethod m) {
    // Indexed by the enum value, so the order has to match TMethod and a new method needs its verb
    // here.
    static const char* verbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE"};
    return verbs[int(m)];
}

}  // namespace

bool TInternetContext::IsConnectedToInternet() {
    if (Probe()) return Probe()();
    return DefaultProbe();
}

void TInternetContext::SetConnectivityProbe(std::function<bool()> probe) { Probe() = std::move(probe); }

int TInternetContext::ConnectionFlags() {
    if (!IsConnectedToInternet()) return 0;
    auto* info = QNetworkInformation::instance();
    if (info && info->supports(QNetworkInformation::Feature::TransportMedium) &&
        info->transportMedium() == QNetworkInformation::TransportMedium::Cellular)
        return cfModem;
    return cfLan;
}

namespace {
// The registry shared by the sessions: raw pointers that a session adds in its constructor and
// removes in its destructor, one timer for them together, and the connection state last seen.
struct TPolling {
    std::vector<TInternetSession*> Sessions;
    QTimer* Timer = nullptr;
    bool Connected = true;
};
TPolling& Polling() {
    static TPolling p;
    return p;
}
}  // namespace

void TInternetContext::AddSession(TInternetSession* session) {
    TPolling& p = Polling();
    if (std::find(p.Sessions.begin(), p.Sessions.end(), session) != p.Sessions.end()) return;
    p.Sessions.push_back(session);
    if (!p.Timer) {
        p.Timer = new QTimer();
        p.Timer->setInterval(500);
        QObject::connect(p.Timer, &QTimer::timeout, [] { PollNow(); });
    }
    // The starting state is read only when the timer starts. Refreshing it for each further
    // session would swallow a change that happened since the last tick, and the sessions already
    // registered would not hear of it.
    if (!p.Timer->isActive()) {
        p.Connected = IsConnectedToInternet();
        p.Timer->start();
    }
}

void TInternetContext::RemoveSession(TInternetSession* session) {
    TPolling& p = Polling();
    p.Sessions.erase(std::remove(p.Sessions.begin(), p.Sessions.end(), session), p.Sessions.end());
    if (p.Sessions.empty() && p.Timer) p.Timer->stop();
}

bool TInternetContext::IsPolling() { return Polling().Timer && Polling().Timer->isActive(); }

void TInternetContext::PollNow() {
    TPolling& p = Polling();
    const bool now = IsConnectedToInternet();
    if (now == p.Connected) return;
    p.Connected = now;
    const std::vector<TInternetSession*> sessions = p.Sessions;
    for (TInternetSession* s : sessions) s->ConnectivityChanged(IsConnectedToInternet());
}

// ---- session ----

namespace {

// The named proxy of a session, but for the hosts it is bypassed for.
class TSessionProxies : public QNetworkProxyFactory {
public:
    // A bypass entry may hold several patterns separated by comma, semicolon or blank. "<local>"
    // stands for host names without a dot; the others become wildcard patterns that must match the
    // whole host, so "*.lan" covers "nas.lan" but not "lan".
    TSessionProxies(const QNetworkProxy& proxy, const QStringList& bypass) : FProxy(proxy) {
        for (const QString& entry : bypass)
            for (QString e : entry.split(QRegularExpression("[,; ]"), Qt::SkipEmptyParts)) {
                if (e.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
                    FLocal = true;
                    continue;
                }
                FBypass << QRegularExpression(QRegularExpression::wildcardToRegularExpression(e),
                                              QRegularExpression::CaseInsensitiveOption);
            }
    }
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString host = query.peerHostName();
        bool direct = FLocal && !host.contains(u'.');
        for (const QRegularExpression& r : FBypass) direct = direct || r.match(host).hasMatch();
        return {direct ? QNetworkProxy(QNetworkProxy::NoProxy) : FProxy};
    }

private:
    QNetworkProxy FProxy;
    QList<QRegularExpression> FBypass;
    bool FLocal = false;
};

// "host:port", "http://host:port" or "http=host:port" (the HTTP entry of a
// list); false when there is no host.
bool ParseProxy(const QString& text, QNetworkProxy& proxy) {
    // Example: "ftp=a:21;http=b:8080" is reduced to "b:8080" and gives host b with port 8080;
    // without a port, 80 is used. The scheme is put in front because QUrl would otherwise not read
    // the text before the colon as a host.
    QString t = text.trimmed();
    for (const QString& part : t.split(u';', Qt::SkipEmptyParts))
        if (part.startsWith(QLatin1String("http="), Qt::CaseInsensitive)) t = part.mid(5);
    if (!t.contains(QLatin1String("://"))) t = QStringLiteral("http://") + t;
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    proxy = QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), quint16(url.port(80)));
    return true;
}

}  // namespace

QString TInternetSession::AgentText() const {
    switch (AgentType) {
    case iaIeAgent: return QStringLiteral("Mozilla/2.0 (compatible; MSIE 5.0; Windows 98)");
    case iaNescapeAgent: return QStringLiteral("Mozilla/3.0 (Win98; I)");
    default: return CustomAgent;
    }
}

// Tells which proxy a request for this address would use, so that Execute looks up the right name.
// With a named proxy the manager's own factory is asked, which applies the bypass list; otherwise,
// unless the access is direct, Qt's application-wide settings answer. Only the first of the
// proposed proxies counts.
QNetworkProxy TInternetSession::ProxyFor(const QUrl& url) const {
    QList<QNetworkProxy> proxies;
    if (FManager && Access == iaProxy && FManager->proxyFactory())
        proxies = FManager->proxyFactory()->queryProxy(QNetworkProxyQuery(url));
    else if (Access != iaDirect)
        proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
}

TInternetSession::TInternetSession(QObject* parent) : QObject(parent) { TInternetContext::AddSession(this); }

TInternetSession::~TInternetSession() {
    TInternetContext::RemoveSession(this);
    Close();
}

void TInternetSession::ConnectivityChanged(bool connected) {
    if (IsOpen() && !connected) Close();
    else if (!IsOpen() && connected && OnJustConnectedToInternet) OnJustConnectedToInternet();
}

void TInternetSession::Open() {
    // FStatus is 0 when closed, 1 when open and 2 after a proxy text that could not be read. Only
    // 1 returns at once, so a session left at 2 tries again with the current Proxy.
    if (FStatus == 1) return;
    QNetworkProxy named;
    if (Access == iaProxy && !ParseProxy(Proxy, named)) {
        FLastError = 12165;
        FStatus = 2;
        if (OnChange) OnChange();
        return;
    }
    FLastError = 0;
    FManager = new QNetworkAccessManager(this);
    FManager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The system's settings are the program's own (set for the whole
    // program): the manager follows them unless told otherwise.
    if (Access == iaDirect) FManager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    else if (Access == iaProxy) FManager->setProxyFactory(new TSessionProxies(named, ByPassProxy));
    connect(FManager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [](const QNetworkProxy& proxy, QAuthenticator* auth) { AnswerProxyAuthentication(proxy.hostName(), auth); });
    FStatus = 1;
    if (OnChange) OnChange();
}

void TInternetSession::Close() {
    const bool changed = FStatus != 0;
    // Cleared before the aborts: abort() emits finished at once, and OnFinished asks whether the
    // session is open to tell a lost connection from a time-out.
    FStatus = 0;
    if (FManager) {
        // A request still running ends aborted now (its owner hears of it),
        // rather than being deleted with the manager without a word.
        QNetworkAccessManager* manager = std::exchange(FManager, nullptr);
        // Replies are children of their manager, which is how the running ones are found. FManager
        // is already null by now, so a handler called during an abort does not reach the manager
        // being taken down through it.
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>())
            if (!reply->isFinished()) reply->abort();
        manager->deleteLater();
    }
    if (changed && OnChange) OnChange();
}

// ---- post data ----

void TInternetHttpPostData::SetWWWUrlEncoded(const QByteArray& text) {
    // Splits without decoding: the parts keep their percent escapes, and Body writes them back as
    // they are. "a=1&b&c=x=y" gives a with "1", b with an empty value and c with "x=y", since only
    // the first "=" divides.
    Items.clear();
    for (const QByteArray& part : text.split('&')) {
        if (part.isEmpty()) continue;
        const int eq = part.indexOf('=');
        if (eq < 0) Items.emplace_back(part, QByteArray());
        else Items.emplace_back(part.left(eq), part.mid(eq + 1));
    }
}

QByteArray TInternetHttpPostData::ContentTypeText() const {
    if (ContentType == postUrlFormEncoded) return "application/x-www-form-urlencoded";
    return "multipart/form-data; boundary=" + Boundary;
}

QByteArray TInternetHttpPostData::Body() const {
    QByteArray body;
    if (ContentType == postUrlFormEncoded) {
        for (size_t i = 0; i < Items.size(); ++i) {
            if (i) body += '&';
            body += Items[i].first + '=' + Items[i].second;
        }
    } else {
        QByteArray boundary = Boundary;
        if (boundary.isEmpty())
            boundary = "-----------------------------" +
                       QByteArray::number(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff) +
                       QByteArray::number(QRandomGenerator::global()->bounded(1000000));
        // A boundary line is written ahead of the first item and then after each value, so the one
        // behind an item also opens the next. The last gets the closing "--": two items give three
        // boundary lines.
        body += "--" + boundary + "\r\n";
        for (size_t i = 0; i < Items.size(); ++i) {
            body += "Content-Disposition: form-data; name=\"" + Items[i].first + "\"\r\n\r\n";
            body += Items[i].second + "\r\n--" + boundary;
            if (i + 1 == Items.size()) body += "--";
            body += "\r\n";
        }
    }
    body += "\r\n";
    return body;
}

// ---- error ----

namespace {
// The failure texts of the program, by system Internet error number. Code 2
// (a file not found in the cache) keeps its text of the offline mode.
struct TErrorTextRow {
    int Code;
    const char* Key;
};
constexpr TErrorTextRow kErrorTexts[] = {
    {2, "qsInetError2"},         {12002, "qsInetError12002"}, {12004, "qsInetError12004"},
    {12005, "qsInetError12005"}, {12006, "qsInetError12006"}, {12007, "qsInetError12007"},
    {12014, "qsInetError12014"}, {12017, "qsInetError12017"}, {12029, "qsInetError12029"},
    {12030, "qsInetError12030"}, {12031, "qsInetError12031"}, {12045, "qsInetError12045"},
    {12152, "qsInetError12152"}, {12157, "qsInetError12157"}, {12165, "qsInetError12165"},
    {12168, "qsInetError12168"},
};
}  // namespace

QString TInternetContext::ErrorText(int code) {
    for (const TErrorTextRow& row : kErrorTexts)
        if (row.Code == code) return TranslateQ(row.Key);
    return QString();
}

// Translates Qt's error into the numbers of kErrorTexts. What is not listed becomes 12004, which
// has a row too, so ErrorText finds a row for each non-zero result. A new number returned here
// needs a row there, or its message is empty.
int SystemErrorCode(int networkError) {
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::NoError: return 0;
    case QNetworkReply::ConnectionRefusedError: return 12029;
    case QNetworkReply::RemoteHostClosedError: return 12030;
    case QNetworkReply::HostNotFoundError: return 12007;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return 12002;  // the transfer time-out cancels
    case QNetworkReply::SslHandshakeFailedError: return 12157;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return 12031;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError: return 12165;
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::AuthenticationRequiredError: return 12014;
    case QNetworkReply::ProtocolUnknownError: return 12006;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolInvalidOperationError: return 12152;
    default: return 12004;
    }
}

int SocketErrorCode(int socketError) {
    switch (QAbstractSocket::SocketError(socketError)) {
    case QAbstractSocket::ConnectionRefusedError: return 12029;
    case QAbstractSocket::RemoteHostClosedError: return 12030;
    case QAbstractSocket::HostNotFoundError: return 12007;
    case QAbstractSocket::SocketTimeoutError: return 12002;
    case QAbstractSocket::NetworkError: return 12031;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyConnectionTimeoutError: return 12165;
    default: return 12004;
    }
}

// Kind 2 is a fault of the output file, with LocalError 2 for a failed write and another value for
// a failed open. Kinds 3 and 4 are looked up by Code; OnFinished uses 4 when the connection was
// refused or lost or the host was not found.
QString TInternetHttpError::GetMessage() const {
    if (Kind == 2) return TranslateQ(LocalError == 2 ? "qsHttpErrorOutputWrite" : "qsHttpErrorOutputFile");
    if ((Kind == 3 || Kind == 4) && Code != 0) return TInternetContext::ErrorText(Code);
    return QString();
}

// ---- request ----

// The body of a request announced by WriteSize: the owner's parts wait here
// until the network layer reads them.
class TInternetHttpRequest::TUploadStream : public QIODevice {
public:
    // FWritten counts the bytes accepted so far and cannot pass FSize; FData holds those not yet
    // read. The stream is open from construction, which lets the owner add parts before the
    // network layer starts reading.
    explicit TUploadStream(qint64 size, QObject* parent) : QIODevice(parent), FSize(size) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 size() const override { return FSize; }
    qint64 bytesAvailable() const override { return FData.size() + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return FWritten == FSize && FData.isEmpty() && QIODevice::bytesAvailable() == 0; }
    bool Add(const QByteArray& part) {
        if (part.isEmpty()) return true;
        // A part that would pass the announced size is refused whole. With FSize 10 and 6 bytes
        // written, a part of 5 returns false and adds nothing, while one of 4 completes the body.
        if (FWritten + part.size() > FSize) return false;
        FData += part;
        FWritten += part.size();
        emit readyRead();
        if (FWritten == FSize) emit readChannelFinished();
        return true;
    }

protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = std::min<qint64>(max, FData.size());
        // Zero means "nothing yet" and has the reader wait for readyRead; -1 means the end.
        // Returning -1 while parts are still to come would cut the body short of its announced
        // length.
        if (n == 0) return FWritten == FSize ? -1 : 0;
        memcpy(data, FData.constData(), size_t(n));
        FData.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FData;
    qint64 FSize;
    qint64 FWritten = 0;
};

TInternetHttpRequest::TInternetHttpRequest(TInternetSession* session, QObject* parent)
    : QObject(parent), FSession(session) {}

TInternetHttpRequest::~TInternetHttpRequest() {
    FSilenced = true;
    if (FLookupId >= 0) QHostInfo::abortHostLookup(FLookupId);
    if (FReply) {
        // The signals are cut before the abort, because abort() emits finished and would call
        // OnFinished on an object being destroyed.
        FReply->disconnect(this);
        FReply->abort();
        FReply->deleteLater();
    }
}

QString TInternetHttpRequest::StateText(int state, const QString& arg) {
    static const char* const keys[] = {"qsHttpState0", "qsHttpState1", "qsHttpState2", "qsHttpState3", "qsHttpState4",
                                       "qsHttpState5", "qsHttpState6", "qsHttpState7", "qsHttpState8", "qsHttpState9",
                                       "qsHttpState10", "qsHttpState11", "qsHttpState12"};
    if (state < 0 || state > stClosed) return QString();
    QString text = TranslateQ(keys[state]);
    if (text.contains("%1")) text = text.arg(arg);
    return text;
}

QString TInternetHttpRequest::CurrentStateText() const {
    const bool address = FState == stConnecting || FState == stConnected;
    return StateText(FState, address ? FAddressText : FServerText);
}

void TInternetHttpRequest::SetStates(std::initializer_list<int> states) {
    for (int state : states) {
        if (!FReply) return;  // closed by an owner's handler
        SetState(state);
    }
}

void TInternetHttpRequest::SetState(int state) {
    // States only move forward; stIdle is the exception, for a new run. This is what allows
    // overlapping lists of states to be passed at several events: those already entered are
    // ignored, so a state is announced once in a run.
    if (state != stIdle && state <= FState) return;
    // After a silent abort the state still advances, so that tests of FState see stClosed, but the
    // owner is not called.
    if (FSilenced && state != stIdle) {
        FState = state;
        return;
    }
    FState = state;
    bool abort = false;
    if (OnStateChange) OnStateChange(state, abort);
    // The owner's wish to abort through the argument counts at stHeaders alone; in another state
    // it has to call Abort itself.
    if (state == stHeaders && abort && !FSilenced) {
        Abort(false);
        return;
    }
}

void TInternetHttpRequest::Execute() {
    // A run still going is ended silently, so the owner does not get a stClosed that could be
    // taken for the new run's. FState is then set directly to stIdle, without which SetState would
    // refuse the lower states that follow.
    if (FReply || FLookupId >= 0) Abort(true);
    FState = stIdle;
    FSilenced = false;
    FEndResult = erNone;
    FTotal = 0;
    FLastBlock = 0;
    FPercent = 0;
    FHeadersSeen = false;
    FError = {};
    FHeaders = {};
    FServerText.clear();
    FAddressText.clear();
    FFile.reset();
    SetState(stIdle);
    SetState(stOpening);

    FSession->Open();
    if (FSession->Status() == 2) {
        Fail(3, FSession->LastError(), QStringLiteral("Invalid proxy: %1").arg(FSession->Proxy));
        return;
    }
    FUrl = QUrl(Url);
    if (!FUrl.isValid() || FUrl.host().isEmpty()) {
        Fail(3, 12005, QStringLiteral("Invalid URL: %1").arg(Url));
        return;
    }
    // Offline, a request is served from the cache only, and there is none.
    if (FSession->Offline()) {
        Fail(3, 2, QStringLiteral("Offline: %1").arg(Url));
        return;
    }
    if (HasFlag(Flags, ifSecure) && FUrl.scheme() == QLatin1String("http")) {
        FUrl.setScheme(QStringLiteral("https"));
        // An explicit port 80 belongs to plain HTTP, so it is dropped and the default port of
        // HTTPS applies; another port, such as 8080, is kept.
        if (FUrl.port() == 80) FUrl.setPort(-1);
    }
    // The name looked up is the one connected to: the proxy's when one serves this address.
    QString host = FUrl.host();
    const QNetworkProxy proxy = FSession->ProxyFor(FUrl);
    if (proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy && !proxy.hostName().isEmpty())
        host = proxy.hostName();
    FServerText = host;
    // Made before stResolving is announced, so the owner can write the first parts from that
    // handler; Write refuses them while there is no stream.
    if ((Method == hmPost || Method == hmPut) && WriteSize != 0) FUpload = new TUploadStream(WriteSize, this);
    SetState(stResolving);
    if (FState != stResolving) return;  // a silent abort from the owner
    FLookupId = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) { OnResolved(info); });
}

void TInternetHttpRequest::OnResolved(const QHostInfo& info) {
    if (info.lookupId() != FLookupId) return;
    FLookupId = -1;
    if (FState != stResolving) return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        Fail(4, 12007, info.errorString());
        return;
    }
    // The address serves the state texts. Send passes the URL with its host name, and the network
    // layer makes its own connection from that.
    FAddressText = info.addresses().first().toString();
    SetState(stResolved);
    if (FState != stResolved) return;
    if (!FSession->IsOpen()) {
        // The session closed while the name was looked up (the connection went away).
        FEndResult = erAborted;
        Close();
        return;
    }
    Send();
}

void TInternetHttpRequest::Send() {
    QNetworkRequest req(FUrl);
    req.setHeader(QNetworkRequest::UserAgentHeader, FSession->AgentText());
    // Asks for the bytes uncompressed, so that the bytes counted can be compared with
    // Content-Length for the percentage. Setting this header by hand also turns off Qt's own
    // decompression.
    req.setRawHeader("Accept-Encoding", "identity");
    if (!AcceptTypes.isEmpty()) req.setRawHeader("Accept", AcceptTypes.join(QStringLiteral(", ")).toLatin1());
    // The session keeps no cache: every answer comes from the network.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (HasFlag(Flags, ifPragmaNoCache)) req.setRawHeader("Pragma", "no-cache");
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Redirections are followed unless ifNoAutoRedirect; one from HTTPS to
    // HTTP only with ifIgnoreRedirectToHttp (checked in OnRedirected).
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, HasFlag(Flags, ifNoAutoRedirect)
                                                                   ? QNetworkRequest::ManualRedirectPolicy
                                                                   : QNetworkRequest::UserVerifiedRedirectPolicy);
    if (HasFlag(Flags, ifNoCookies)) {
        req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    }
    if (!Http11 && !HasFlag(Flags, ifKeepConnection)) req.setRawHeader("Connection", "Close");
    if (!Referer.isEmpty()) req.setRawHeader("Referer", Referer.toUtf8());
    if (!ReplaceCookies.isEmpty()) req.setRawHeader("Cookie", ReplaceCookies.toUtf8());
    // setRawHeader replaces a header of the same name, so ExtraHeaders override those set above.
    // The content type of a body is set after them and wins over one given here.
    for (const auto& h : ExtraHeaders) req.setRawHeader(h.first, h.second);
    if (FSession->TimeoutMs > 0) req.setTransferTimeout(FSession->TimeoutMs);

    const bool withBody = Method == hmPost || Method == hmPut;
    QByteArray body;
    if (withBody && WriteSize != 0) {
        // The body streams as the owner writes it; nothing is buffered ahead.
        req.setHeader(QNetworkRequest::ContentLengthHeader, qint64(WriteSize));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
        // With this attribute Qt needs the length beforehand, as a sequential stream cannot be
        // measured; hence the Content-Length header made from WriteSize.
        req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        FReply = FSession->Manager()->sendCustomRequest(req, MethodVerb(Method), FUpload.data());
    } else {
        if (withBody) {
            body = PostData.Body();
            req.setHeader(QNetworkRequest::ContentTypeHeader, PostData.ContentTypeText());
        }
        FReply = FSession->Manager()->sendCustomRequest(req, MethodVerb(Method), body);
    }
    // Zero leaves the reply's buffer unlimited. DeliverBlocks waits until a full block of 2048
    // bytes is there, so a limit below that would stall the transfer.
    FReply->setReadBufferSize(0);
    QNetworkReply* reply = FReply;
    // The network layer reports starting to connect, the encrypted link, the
    // body going out and (with a body) the request sent. A state it does not
    // report is entered, in order, at the first event that proves it: at the
    // latest the answer's headers, which prove the request connected and sent.
    connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] { SetState(stConnecting); });
    connect(reply, &QNetworkReply::encrypted, this, [this] { SetStates({stConnected}); });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        if (sent > 0) SetStates({stConnected, stSending});
    });
    connect(reply, &QNetworkReply::requestSent, this, [this] { SetStates({stConnected, stSending, stSent}); });
    connect(reply, &QNetworkReply::metaDataChanged, this, &TInternetHttpRequest::OnHeaders);
    connect(reply, &QNetworkReply::readyRead, this, &TInternetHttpRequest::OnReadyRead);
    connect(reply, &QNetworkReply::finished, this, &TInternetHttpRequest::OnFinished);
    connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError>& errors) {
        if (FSession->AcceptInvalidCertificates) return reply->ignoreSslErrors();
        // A certificate for another name, or out of its dates, is accepted
        // when the request says so; any other fault is not.
        QList<QSslError> accepted;
        for (const QSslError& e : errors) {
            const bool name = e.error() == QSslError::HostNameMismatch && HasFlag(Flags, ifIgnoreCertCnInvalid);
            const bool date = (e.error() == QSslError::CertificateExpired || e.error() == QSslError::CertificateNotYetValid) &&
                              HasFlag(Flags, ifIgnoreCertDateInvalid);
            if (name || date) accepted << e;
        }
        // Either the whole set of faults is accepted or none: an expired certificate with an
        // unknown issuer under ifIgnoreCertDateInvalid gives one accepted out of two, and the
        // connection fails.
        if (accepted.size() == errors.size()) reply->ignoreSslErrors(accepted);
    });
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& to) {
        if (FUrl.scheme() == QLatin1String("https") && to.scheme() == QLatin1String("http") &&
            !HasFlag(Flags, ifIgnoreRedirectToHttp)) {
            // A page leaving HTTPS for HTTP needs the user's yes; nobody is asked here.
            Fail(3, 12168, QStringLiteral("Redirection to %1 refused").arg(to.toString()));
            return;
        }
        // FUrl follows each hop, so the HTTPS test above compares with the page just left: a chain
        // from HTTPS to HTTPS to HTTP is caught at its second step. Under the user-verified policy
        // the reply waits until redirectAllowed is emitted.
        FUrl = to;
        emit reply->redirectAllowed();
    });
    connect(FSession->Manager(), &QNetworkAccessManager::authenticationRequired, reply,
            [this, reply](QNetworkReply* r, QAuthenticator* auth) {
                if (r != reply || Identification.IsEmpty() || HasFlag(Flags, ifNoAuth)) return;
                auth->setUser(Identification.UserName);
                auth->setPassword(Identification.Password);
            });
    // Unlike the signal above, this one does not tell which reply asked. The host name test is
    // therefore what limits the answer, and without a configured proxy no credentials are given.
    connect(FSession->Manager(), &QNetworkAccessManager::proxyAuthenticationRequired, reply,
            [this](const QNetworkProxy& proxy, QAuthenticator* auth) {
                // Credentials of this request go to the configured proxy only.
                if (ProxyIdentification.IsEmpty()) return;
                const auto& conf = ProxyAuthenticate();
                if (conf.Proxy.empty() || proxy.hostName().compare(QString::fromStdString(conf.Proxy), Qt::CaseInsensitive) != 0)
                    return;
                auth->setUser(ProxyIdentification.UserName);
                auth->setPassword(ProxyIdentification.Password);
            });
}

bool TInternetHttpRequest::Write(const QByteArray& part) {
    if (!FUpload || FState == stIdle || FState == stClosed) return false;
    return FUpload->Add(part);
}

void TInternetHttpRequest::OnHeaders() {
    // Reached from three signals, because the headers may first be seen with the data or at the
    // end of the transfer; FHeadersSeen lets the work be done once.
    if (!FReply || FHeadersSeen) return;
    const QVariant status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    // A redirection the network layer follows by itself passes its headers
    // too: only the final answer is the request's.
    static const QList<int> followed = {301, 302, 303, 305, 307, 308};
    // A redirect status without a Location cannot be followed and is therefore the final answer,
    // as is 304, which is not in the list.
    if (!HasFlag(Flags, ifNoAutoRedirect) && followed.contains(status.toInt()) && FReply->hasRawHeader("Location"))
        return;
    FHeadersSeen = true;
    FHeaders.StatusCode = status.toInt();
    FHeaders.StatusText = FReply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    FHeaders.ContentType = FReply->header(QNetworkRequest::ContentTypeHeader).toString();
    const QVariant len = FReply->header(QNetworkRequest::ContentLengthHeader);
    FHeaders.ContentLength = len.isValid() ? len.toLongLong() : -1;
    FHeaders.Location = QString::fromUtf8(FReply->rawHeader("Location"));
    FHeaders.Server = QString::fromLatin1(FReply->rawHeader("Server")).trimmed();
    FHeaders.ETag = QString::fromLatin1(FReply->rawHeader("ETag")).trimmed();
    // Only the first entry of the header is looked at: "close, TE" counts as close. The kind is 1
    // for close, 2 for keep-alive and 0 for something else or no header.
    const QString connection = QString::fromLatin1(FReply->rawHeader("Connection")).section(u',', 0, 0).trimmed();
    FHeaders.ConnectionKind = connection.compare(QLatin1String("close"), Qt::CaseInsensitive) == 0        ? 1
                              : connection.compare(QLatin1String("keep-alive"), Qt::CaseInsensitive) == 0 ? 2
                                                                                                          : 0;
    FHeaders.ContentEncoding = QString::fromLatin1(FReply->rawHeader("Content-Encoding")).trimmed();
    FHeaders.ContentEncodingKind = FHeaders.ContentEncoding.compare(QLatin1String("gzip"), Qt::CaseInsensitive) == 0;
    FHeaders.TransferEncoding = QString::fromLatin1(FReply->rawHeader("Transfer-Encoding")).trimmed();
    const QStringList transfers = {"chunked", "gzip", "inflate", "compress"};
    // The kind is the position in the list counted from 1, so "chunked" gives 1 and "gzip" 2. The
    // whole value is compared: a combined "gzip, chunked" matches none and stays 0.
    FHeaders.TransferEncodingKind = 0;
    for (int i = 0; i < transfers.size(); ++i)
        if (FHeaders.TransferEncoding.compare(transfers[i], Qt::CaseInsensitive) == 0) FHeaders.TransferEncodingKind = i + 1;
    FHeaders.WwwAuthenticate = QString::fromLatin1(FReply->rawHeader("WWW-Authenticate")).trimmed();
    FHeaders.ProxyAuthenticate = QString::fromLatin1(FReply->rawHeader("Proxy-Authenticate")).trimmed();
    FHeaders.ServerChallenge = TAuthenticate::Parse(FHeaders.WwwAuthenticate);
    FHeaders.ProxyChallenge = TAuthenticate::Parse(FHeaders.ProxyAuthenticate);
    const QVariant modified = FReply->header(QNetworkRequest::LastModifiedHeader);
    FHeaders.LastModified = modified.isValid() ? modified.toDateTime() : QDateTime();
    FHeaders.Date = HttpDate(QString::fromLatin1(FReply->rawHeader("Date")).trimmed());
    FHeaders.SetCookies.clear();
    for (const auto& pair : FReply->rawHeaderPairs())
        if (pair.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            for (const QByteArray& cookie : pair.second.split('\n'))  // the network layer joins repeated lines
                FHeaders.SetCookies << QString::fromLatin1(cookie).trimmed();
    FHeaders.Raw = "HTTP/1.1 " + QByteArray::number(FHeaders.StatusCode) + ' ' + FHeaders.StatusText.toUtf8() + "\r\n";
    for (const auto& pair : FReply->rawHeaderPairs()) FHeaders.Raw += pair.first + ": " + pair.second + "\r\n";
    FHeaders.Raw += "\r\n";

    SetStates({stConnected, stSending, stSent, stReceiving, stReceived});
    SetState(stHeaders);
    if (FState != stHeaders) return;  // aborted by the owner
    // The output file is opened after the owner has accepted the headers, because opening
    // truncates it: an abort at stHeaders leaves an existing file untouched. The body of an answer
    // with an error status is written to it as well.
    if (!FileName.isEmpty()) {
        auto file = std::make_unique<QFile>(FileName);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            Fail(2, 0, QString(), 1);
            return;
        }
        FFile = std::move(file);
    }
    SetState(stReading);
    if (FReply) DeliverBlocks(FReply->isFinished());
}

void TInternetHttpRequest::DeliverBlocks(bool all) {
    if (FState != stReading || !FReply) return;
    char buffer[kBlockSize];
    // With 5000 bytes waiting and "all" false, two blocks go out and 904 bytes stay in the reply
    // for a later call; OnFinished passes true to deliver such a rest. The reply and the state are
    // tested on each round because a callback may have aborted the request.
    while (FReply && FState == stReading && (FReply->bytesAvailable() >= kBlockSize || (all && FReply->bytesAvailable() > 0))) {
        const qint64 n = FReply->read(buffer, kBlockSize);
        if (n <= 0) break;
        FLastBlock = int(n);
        FTotal += n;
        FPercent = FHeaders.ContentLength > 0 ? int(FTotal * 100 / FHeaders.ContentLength) : 0;
        if (OnDownload && !FSilenced) OnDownload(buffer, int(n));
        if (FFile && FFile->write(buffer, n) != n) {
            // The disk's fault, not the network's: a local error of its own.
            Fail(2, 0, FFile->errorString(), 2);
            return;
        }
        if (OnProgress && !FSilenced) OnProgress();
    }
}

void TInternetHttpRequest::OnReadyRead() {
    if (!FHeadersSeen) OnHeaders();
    DeliverBlocks(false);
}

void TInternetHttpRequest::OnFinished() {
    if (!FReply) return;
    // FReply is tested after each of these steps since OnHeaders and DeliverBlocks can end in
    // Close, through a callback or a file error, and the result is then already set.
    if (!FHeadersSeen) OnHeaders();
    if (!FReply) return;
    if (FState == stReading) DeliverBlocks(true);
    if (!FReply) return;
    const auto err = FReply->error();
    if (FEndResult == erNone) {
        // Qt reports HTTP error statuses as errors above UnknownProxyError: a 404 arrives as
        // ContentNotFoundError and, with the headers seen, counts as erCompleted. The excluded
        // values stand for faults of the protocol or the network. An end without an error but also
        // without a readable status is erFailed with no code.
        if (err == QNetworkReply::NoError || (FHeadersSeen && err > QNetworkReply::UnknownProxyError &&
                                              err != QNetworkReply::ProtocolFailure &&
                                              err != QNetworkReply::UnknownNetworkError &&
                                              err != QNetworkReply::ProtocolUnknownError)) {
            // Error statuses of the server are answers, not transport failures.
            FEndResult = FHeadersSeen ? erCompleted : erFailed;
        } else if (err == QNetworkReply::OperationCanceledError && !FSession->IsOpen()) {
            FEndResult = erAborted;  // the session closed under it (the connection went away)
        } else {
            // Our own aborts never reach here (the reply is let go first): a
            // cancelled transfer of an open session is the time-out's.
            const bool connection = err == QNetworkReply::ConnectionRefusedError || err == QNetworkReply::HostNotFoundError ||
                                    err == QNetworkReply::RemoteHostClosedError;
            FError.Kind = connection ? 4 : 3;
            FError.Code = SystemErrorCode(int(err));
            FError.Text = FReply->errorString();  // the network layer's own words, for the journal only
            FEndResult = erFailed;
        }
    }
    Close();
}

// The error and the result are stored before Close, which announces stClosed: a handler that reads
// them there must find them complete. The handler may also start the next run at that point, so
// nothing may follow the call to Close.
void TInternetHttpRequest::Fail(int kind, int code, const QString& text, int localError) {
    FError.Kind = kind;
    FError.Code = code;
    FError.Text = text;
    FError.LocalError = localError;
    FEndResult = erFailed;
    Close();
}

void TInternetHttpRequest::Abort(bool silent) {
    // Silence comes first, so that the stClosed reached through Close is not announced. Set on an
    // idle or closed request, it lasts until Execute clears it.
    if (silent) FSilenced = true;
    if (FState == stIdle || FState == stClosed) return;
    FEndResult = erAborted;
    Close();
}

void TInternetHttpRequest::Close() {
    if (FLookupId >= 0) {
        QHostInfo::abortHostLookup(FLookupId);
        FLookupId = -1;
    }
    if (FReply) {
        // FReply is cleared and the signals are cut before abort(), which emits finished at once;
        // OnFinished would otherwise run inside Close and close again. The deletion is deferred
        // because Close can be called from a handler of this very reply.
        QNetworkReply* reply = FReply;
        FReply = nullptr;
        reply->disconnect(this);
        if (!reply->isFinished()) reply->abort();
        reply->deleteLater();
    }
    if (FFile) {
        FFile->close();
        FFile.reset();
    }
    if (FUpload) FUpload->deleteLater();
    FUpload = nullptr;
    // This comes last, when lookup, reply, file and upload are let go: the owner's handler may
    // call Execute from here and must find the request empty.
    SetState(stClosed);
}

TAuthenticate TAuthenticate::Parse(const QString& challenge) {
    // Example: Digest realm="a, b", stale=true, algorithm=MD5-sess gives the scheme "digest", the
    // realm "a, b" with its comma, State true and alMd5Sess. A challenge that is just a scheme
    // keeps the other fields at their defaults.
    TAuthenticate a;
    const QString text = challenge.trimmed();
    const int blank = text.indexOf(u' ');
    a.Scheme = (blank < 0 ? text : text.left(blank)).toLower();
    if (blank < 0) return a;
    // name=value pairs separated by commas; a quoted value may hold commas.
    static const QRegularExpression pair(
        QStringLiteral("([A-Za-z-]+)\\s*=\\s*(\"([^\"]*)\"|[^,\\s]*)"));
    for (auto it = pair.globalMatch(text.mid(blank + 1)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1).toLower();
        const QString value = m.captured(3).isNull() ? m.captured(2) : m.captured(3);
        if (name == QLatin1String("realm")) a.Realm = value;
        else if (name == QLatin1String("nonce")) a.Nonce = value;
        else if (name == QLatin1String("opaque")) a.Opaque = value;
        else if (name == QLatin1String("state") || name == QLatin1String("stale"))
            a.State = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        else if (name == QLatin1String("algorithm"))
            a.Algorithm = value.compare(QLatin1String("md5-sess"), Qt::CaseInsensitive) == 0 ? alMd5Sess
                          : value.compare(QLatin1String("md5"), Qt::CaseInsensitive) == 0    ? alMd5
                                                                                              : alOther;
    }
    return a;
}

// Takes the percent-encoded path and query and leaves out host and fragment: "/a b?x=1#top" gives
// "/a%20b?x=1". An address without a path gives no leading "/", so a caller that needs one must
// add it.
QString UrlPathAndQuery(const QString& url) {
    QUrl u(url);
    QString out = u.path(QUrl::FullyEncoded);
    if (u.hasQuery()) out += '?' + u.query(QUrl::FullyEncoded);
    return out;
}
