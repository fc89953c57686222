#pragma once
// The program's one asynchronous HTTP layer, used by the tracking client,
// the fetch window and the link check: the Internet context (connectivity),
// the session (one network access manager), the post data and the request
// with its forward-only states.
//
// Everything runs on the thread that owns the objects: the reply's signals
// drive the states in order, so an owner's handlers never need a lock.
#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QList>
#include <QPair>
#include <QObject>
#include <QNetworkProxy>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <initializer_list>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFile;
class QHostInfo;
class QNetworkAccessManager;
class QNetworkReply;

// Whether the machine can reach a network. The default probe asks the
// system's network information; "unknown" counts as connected. Tests and the
// setting "ForceConnected" replace it.
class TInternetSession;
class TInternetContext {
public:
    static bool IsConnectedToInternet();
    static void SetConnectivityProbe(std::function<bool()> probe);  // empty: the default

    // Sessions register while they exist; the connected state is tested
    // every 500 ms while at least one is registered, and a change is told to
    // every session.
    static void AddSession(TInternetSession* session);
    static void RemoveSession(TInternetSession* session);
    static bool IsPolling();
    static void PollNow();  // one test, as the timer does

    // The program's own text of a failure code (the system's Internet
    // error numbers, see SystemErrorCode), in the interface language; empty
    // for a code it does not know.
    static QString ErrorText(int code);

    // How the machine is connected: 2 (a local network) while it is
    // connected, 1 (a modem) when the system names a mobile network; 0 when
    // it is not connected.
    enum { cfModem = 1, cfLan = 2 };
    static int ConnectionFlags();
};

// The request options, each standing for the Internet option of the same
// name. On this system the local cache, the user dialogs and the option of
// confirming a redirection to HTTPS have no object: ifCacheIfNetFail,
// ifHyperLink, ifNeedFile, ifResynchronize, ifNoUi and ifIgnoreRedirectToHttps
// are kept in the set and change nothing.
enum TInternetFlag {
    ifCacheIfNetFail, ifDontCache, ifHyperLink, ifIgnoreCertCnInvalid, ifIgnoreCertDateInvalid,
    ifIgnoreRedirectToHttp, ifIgnoreRedirectToHttps, ifKeepConnection, ifNeedFile, ifNoAuth, ifNoAutoRedirect,
    ifNoCookies, ifNoUi, ifPragmaNoCache, ifReload, ifResynchronize, ifSecure
};
using TInternetFlags = unsigned;  // bit (1 << flag) of each member
constexpr TInternetFlags InternetFlags(std::initializer_list<TInternetFlag> flags) {
    TInternetFlags set = 0;
    for (TInternetFlag f : flags) set |= 1u << f;
    return set;
}
constexpr bool HasFlag(TInternetFlags set, TInternetFlag f) { return set & (1u << f); }

// One session: the network access manager, the user agent, the transfer
// time-out and whether invalid certificates are accepted (off by default).
class TInternetSession : public QObject {
    Q_OBJECT
public:
    explicit TInternetSession(QObject* parent = nullptr);
    ~TInternetSession() override;

    // The way out: the system's settings (the program's proxy options, the
    // environment's proxy), the same without an automatic proxy script (none
    // is read here), no proxy, or the named `Proxy` ("host:port") except for
    // the hosts of `ByPassProxy` ("*.example.org", "<local>" for names
    // without a dot).
    enum TAccess { iaDirect, iaPreconfig, iaPreconfigWithNoAutoProxy, iaProxy };
    TAccess Access = iaPreconfig;
    QString Proxy;
    QStringList ByPassProxy;
    // Offline (or from the cache only, which holds nothing here): requests
    // do not go out and fail as a page missing from the cache (code 2).
    bool OfflineMode = false;
    bool OnlyFromCache = false;
    // The user agent: the browser names of the table, or `CustomAgent`.
    enum TAgent { iaIeAgent, iaNescapeAgent, iaCustom };
    TAgent AgentType = iaIeAgent;
    QString CustomAgent;
    QString AgentText() const;
    int TimeoutMs = 15000;
    bool AcceptInvalidCertificates = false;

    // 0 closed, 1 open, 2 the last opening failed (LastError tells why: a
    // named proxy that is no "host:port", code 12165).
    int Status() const { return FStatus; }
    int LastError() const { return FLastError; }
    bool Offline() const { return OfflineMode || OnlyFromCache; }
    // The proxy a request to `url` goes through (no proxy: its type is NoProxy).
    QNetworkProxy ProxyFor(const QUrl& url) const;
    void Open();
    void Close();
    bool IsOpen() const { return FStatus == 1; }
    QNetworkAccessManager* Manager() const { return FManager; }

    // The machine became connected while the session was closed.
    std::function<void()> OnJustConnectedToInternet;
    std::function<void()> OnChange;
    // From the context: an open session closes itself when the connection is lost.
    void ConnectivityChanged(bool connected);

private:
    QNetworkAccessManager* FManager = nullptr;
    int FStatus = 0;
    int FLastError = 0;
};

struct TIdentification {
    QString UserName, Password;
    bool IsEmpty() const { return UserName.isEmpty() && Password.isEmpty(); }
};

// Form data of a POST or PUT.
class TInternetHttpPostData {
public:
    enum TContentType { postUrlFormEncoded, postMultiPartForm };
    TContentType ContentType = postUrlFormEncoded;
    QByteArray Boundary = "---------------------------7d5c01f1202d0";
    std::vector<std::pair<QByteArray, QByteArray>> Items;

    // "a=1&b=2": the items, split at "&" and "=".
    void SetWWWUrlEncoded(const QByteArray& text);
    QByteArray ContentTypeText() const;
    QByteArray Body() const;
};

// The system's Internet error number of a failure of the network layer:
// the numbers the failure texts are kept under.
int SystemErrorCode(int networkError);
// The same for a failure of a plain socket (QAbstractSocket::SocketError),
// such as an FTP server asked for its greeting.
int SocketErrorCode(int socketError);

// The error of a failed run: kind 2 local (1: the output file cannot be
// created, 2: it cannot be written), 3 network, 4 connection failure. `Code`
// is a system Internet error number.
struct TInternetHttpError {
    int Kind = 0;
    int Code = 0;
    int LocalError = 0;
    QString Text;
    QString GetMessage() const;
};

// A challenge of the server or the proxy: its scheme ("basic", "digest",
// lower case) and parameters, values without their quotes.
struct TAuthenticate {
    enum TAlgorithm { alOther, alMd5, alMd5Sess };
    QString Scheme, Realm, Nonce, Opaque;
    bool State = false;  // the parameter "state" (a server writes "stale") is "true"
    TAlgorithm Algorithm = alOther;
    static TAuthenticate Parse(const QString& challenge);
};

struct TInternetHttpHeaders {
    int StatusCode = 0;
    QString StatusText;
    QString ContentType;
    qint64 ContentLength = -1;
    QString Server;
    QDateTime Date, LastModified;  // invalid when not given
    // 1 "close", 2 "keep-alive" (the part before a ","), 0 otherwise.
    int ConnectionKind = 0;
    QString Location;
    QString ContentEncoding, TransferEncoding;
    int ContentEncodingKind = 0;   // 1 gzip
    int TransferEncodingKind = 0;  // 1 chunked, 2 gzip, 3 inflate, 4 compress
    QString WwwAuthenticate, ProxyAuthenticate;  // the challenges as sent
    TAuthenticate ServerChallenge, ProxyChallenge;
    QStringList SetCookies;  // one per "Set-Cookie" line
    QString ETag;            // the entity tag
    QByteArray Raw;          // CR LF line ends
};

class TInternetHttpRequest : public QObject {
    Q_OBJECT
public:
    enum TMethod { hmGet, hmPost, hmHead, hmPut, hmOptions, hmDelete, hmTrace };
    enum TEndResult { erNone = 0, erCompleted = 1, erAborted = 2, erFailed = 3 };
    enum TState {
        stIdle = 0, stOpening = 1, stResolving = 2, stResolved = 3, stConnecting = 4, stConnected = 5,
        stSending = 6, stSent = 7, stReceiving = 8, stReceived = 9, stHeaders = 10, stReading = 11,
        stClosed = 12
    };

    explicit TInternetHttpRequest(TInternetSession* session, QObject* parent = nullptr);
    ~TInternetHttpRequest() override;

    QString Url;
    TMethod Method = hmGet;
    // The network layer always speaks HTTP/1.1; with Http11 off the request
    // asks to close the connection after its answer, as an HTTP/1.0 one does
    // (unless ifKeepConnection).
    bool Http11 = false;
    TInternetFlags Flags = InternetFlags({ifNoAutoRedirect, ifNoUi, ifPragmaNoCache});
    QString Referer;
    QString FileName;  // the body is also written here
    QString ReplaceCookies;  // the "Cookie" header when not empty
    QStringList AcceptTypes = {"*.*", "image/gif", "image/x-xbitmap", "image/jpeg", "image/pjpeg",
                               "application/vnd.ms-powerpoint", "application/vnd.ms-excel", "application/msword", "*/*"};
    // Headers the owner adds (a credential of its peer); names and values as sent.
    QList<QPair<QByteArray, QByteArray>> ExtraHeaders;
    TIdentification Identification, ProxyIdentification;
    TInternetHttpPostData PostData;
    // Size announced for a body sent in parts: with a POST or PUT the
    // request carries "Content-Length: WriteSize" instead of the post data,
    // and the owner hands the body over with Write as it comes.
    quint32 WriteSize = 0;

    // Every state change; Abort is honoured only at state 10.
    std::function<void(int state, bool& abort)> OnStateChange;
    std::function<void(const char* data, int count)> OnDownload;
    std::function<void()> OnProgress;

    void Execute();
    // A silent abort raises no further event of this run.
    void Abort(bool silent = false);
    // One part of a body announced by WriteSize; false when no such body is
    // being sent or the part would go beyond the announced size.
    bool Write(const QByteArray& part);
    bool IsBusy() const { return FState != stIdle && FState != stClosed; }

    int State() const { return FState; }
    int EndResult() const { return FEndResult; }
    const TInternetHttpError& Error() const { return FError; }
    const TInternetHttpHeaders& GetHeaders() const { return FHeaders; }
    qint64 TotalReceived() const { return FTotal; }
    int LastBlockSize() const { return FLastBlock; }
    int Percent() const { return FPercent; }
    // The server name being resolved (states 2 and 3) and the address being
    // connected to (states 4 and 5).
    const QString& ServerText() const { return FServerText; }
    const QString& AddressText() const { return FAddressText; }
    // The display text of the current state, with its server or address.
    QString CurrentStateText() const;

    // The display text of a state, from the dictionary.
    static QString StateText(int state, const QString& arg = QString());

private:
    void SetState(int state);
    void SetStates(std::initializer_list<int> states);
    void OnResolved(const QHostInfo& info);
    void Send();
    void OnHeaders();
    void OnReadyRead();
    void OnFinished();
    void DeliverBlocks(bool all);
    void Fail(int kind, int code, const QString& text, int localError = 0);
    void Close();

    TInternetSession* FSession;
    QPointer<QNetworkReply> FReply;
    QUrl FUrl;
    int FLookupId = -1;
    class TUploadStream;
    QPointer<TUploadStream> FUpload;
    QString FServerText, FAddressText;
    std::unique_ptr<QFile> FFile;
    int FState = stIdle;
    int FEndResult = erNone;
    bool FSilenced = false;
    bool FHeadersSeen = false;
    TInternetHttpError FError;
    TInternetHttpHeaders FHeaders;
    qint64 FTotal = 0;
    int FLastBlock = 0;
    int FPercent = 0;
};

// The path followed by the query; a "#" fragment is dropped.
QString UrlPathAndQuery(const QString& url);
