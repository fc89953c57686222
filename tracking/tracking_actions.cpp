/*
 * Runs the HTTP exchanges with a tracking service, one at a time: registering a campaign, fetching
 * a page, and querying, downloading and deleting results. Each call builds an address and passes
 * it to Start, which resets the shared request state and executes. StateChanged then follows the
 * request, has the answer interpreted according to FKind, and Finish reports one code through
 * OnComplete. Order matters: registration supplies GetURL and DnlURL for the later calls, and
 * GetResults leaves the target file, campaign and batch name that Download and DelResults use.
 */
#include "tracking/tracking_actions.h"

#include "foundation/digests.h"
#include "foundation/mail_account.h"
#include "foundation/data_folder.h"
#include "foundation/proxy_settings.h"
#include "foundation/util2.h"
#include "platform/profile_ini.h"

#include <QStringList>
#include <QUrl>
#include <QUuid>

namespace {

std::string Trim(std::string s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The value of a header of an answer's raw header block ("Name: value" lines).
QByteArray RawHeader(const QByteArray& raw, const QByteArray& name) {
    // The first header of that name wins. Trimming also drops the '\r' that splitting at '\n'
    // leaves at the end of each line, and a status line without a colon is passed over.
    for (const QByteArray& line : raw.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

QStringList BodyLines(const QByteArray& body) {
    QString text = QString::fromLatin1(body);
    text.replace("\r\n", "\n");
    // A final line break yields an empty last element. Trailing empty lines are dropped because
    // ResultsDone and DeleteDone check the exact number of lines; an empty body ends as an empty
    // list.
    QStringList lines = text.split('\n');
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

// Holder is drawn at random once per object, so the results queries of one object carry the same
// value and those of another object a different one.
TTrackingActions::TTrackingActions(QObject* parent)
    : QObject(parent), Holder(QUuid::createUuid().toString(QUuid::Id128).toStdString()), FRequest(&FSession) {
    FSession.Access = TInternetSession::iaPreconfig;
    FSession.AgentType = TInternetSession::iaCustom;
    FSession.CustomAgent = "Mozilla/3.0 (compatible)";
    FRequest.Http11 = true;
    FRequest.Flags = InternetFlags({ifDontCache, ifIgnoreCertCnInvalid, ifIgnoreCertDateInvalid, ifKeepConnection,
                                    ifPragmaNoCache, ifReload});
    FRequest.OnDownload = [this](const char* data, int count) {
        // Off during a download, whose content goes to the request's file and need not be gathered
        // in memory as well.
        if (FBuffering) FBuffer.append(data, count);
    };
}

TTrackingActions::~TTrackingActions() {
    // The handler goes first, so that the abort cannot call StateChanged, and through it
    // OnComplete, on an object being destroyed.
    FRequest.OnStateChange = nullptr;
    FRequest.Abort(true);
}

void TTrackingActions::ClearItems() {
    CampaignID.clear();
    HitURL.clear();
    GetURL.clear();
    DnlURL.clear();
    UsbURL.clear();
    wwwRoot.clear();
    Key.clear();
}

void TTrackingActions::Start(TKind kind, const QString& url, const QString& file, bool credential) {
    if (FKind != rkNone) Cancel();
    // No service given (the address is then no web address): nothing is called.
    const QUrl target(url);
    const bool web = target.isValid() && !target.host().isEmpty() &&
                     (target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https"));
    // OnComplete runs here before Start returns, so callers must be ready for it within their own
    // call. HttpStatus and the error fields still describe the previous request at that point.
    if (!web || !TInternetContext::IsConnectedToInternet()) {
        if (OnComplete) OnComplete(tcNoConnection);
        return;
    }
    FKind = kind;
    FSession.TimeoutMs = TimeoutMs;
    FSession.Open();
    FBuffer.clear();
    FRawHeaders.clear();
    FBuffering = kind != rkDownload;
    FRequest.Url = url;
    FRequest.Method = TInternetHttpRequest::hmGet;
    FRequest.FileName = file;
    // The request object is reused, so headers of the last call must go; otherwise the secret sent
    // with a results query would also reach the address of a plain page fetch.
    FRequest.ExtraHeaders.clear();
    if (credential && !Secret.empty())
        FRequest.ExtraHeaders.append({"X-Tracking-Secret", QByteArray::fromStdString(Secret)});
    if (kind == rkResults) FRequest.ExtraHeaders.append({"X-Tracking-Holder", QByteArray::fromStdString(Holder)});
    // Cleared for the same reason: a progress handler left from a download would report other
    // requests as downloads.
    FRequest.OnProgress = nullptr;
    if (kind == rkDownload)
        FRequest.OnProgress = [this] {
            if (OnDownloadProgress) OnDownloadProgress(FRequest.GetHeaders().ContentLength, FRequest.TotalReceived());
        };
    if (LoadProxyAuthentication()) {
        FRequest.ProxyIdentification.UserName = QString::fromStdString(ProxyAuthenticate().Login);
        FRequest.ProxyIdentification.Password = QString::fromStdString(ProxyAuthenticate().Password);
    } else {
        FRequest.ProxyIdentification = {};
    }
    ErrorText.clear();
    ErrorCode = 0;
    HttpStatus = 0;
    // Held until Finish resets it; a download does without.
    if (kind != rkDownload && !FBusy)
        FBusy.emplace();
    // The kind, buffers and status fields must be in place by now, since state changes may arrive
    // as soon as the request executes.
    FRequest.OnStateChange = [this](int state, bool& abort) { StateChanged(state, abort); };
    FRequest.Execute();
}

void TTrackingActions::StateChanged(int state, bool& abort) {
    if (state == TInternetHttpRequest::stHeaders) {
        HttpStatus = FRequest.GetHeaders().StatusCode;
        if (FKind == rkGet) FRawHeaders = FRequest.GetHeaders().Raw;
        // Stops before the body, so an error page is neither buffered nor taken for a downloaded
        // file. The request then still reaches the closed state below, where it is evaluated.
        if (HttpStatus != 200) abort = true;
        return;
    }
    // Finish sets the kind to rkNone, so a later close is ignored and OnComplete is not called a
    // second time for the same request.
    if (state != TInternetHttpRequest::stClosed || FKind == rkNone) return;
    const int end = FRequest.EndResult();
    // A results query answered with 403 is aborted at its headers and ends as erAborted, yet
    // counts as completed, so ResultsDone can report "Status = 403". An abort while the status is
    // 0 or 200 remains a failure.
    bool completed = end == TInternetHttpRequest::erCompleted;
    // An answer refused at its headers is still an answer of the service.
    if ((FKind == rkResults || FKind == rkDelete) && end == TInternetHttpRequest::erAborted && HttpStatus != 0 &&
        HttpStatus != 200)
        completed = true;
    // Transport errors are recorded only when no status ever came; otherwise the status tells the
    // cause.
    if (end == TInternetHttpRequest::erFailed && HttpStatus == 0) {
        ErrorText = FRequest.Error().GetMessage();
        ErrorCode = FRequest.Error().Code;
    }
    int code = tcFailed;
    switch (FKind) {
    case rkRegister: code = RegisterDone(completed); break;
    case rkGet: {
        QByteArray body = FBuffer;
        // Line ends are converted only if the body has no "\r\n" at all, since replacing in one
        // that has would double the '\r'.
        if (!body.contains("\r\n")) body.replace("\n", "\r\n");
        FetchText = QString::fromLatin1(FRawHeaders) + "\r\n" + QString::fromLatin1(body);
        code = HttpStatus == 200 && completed ? tcOk : tcNoConnection;
        break;
    }
    case rkResults: code = ResultsDone(completed); break;
    case rkDownload:
        code = tcDownloadFailed;
        // OnDownloaded has the last word: when set, its false turns a complete transfer into
        // tcDownloadFailed.
        if (completed && HttpStatus == 200) code = !OnDownloaded || OnDownloaded(TargetFile) ? tcOk : tcDownloadFailed;
        break;
    case rkDelete: code = DeleteDone(completed); break;
    case rkNone: break;
    }
    Finish(code);
}

// The state is released before the callback, so OnComplete may start the next request at once, as
// in query, download, delete, without Start cancelling it or its session being closed afterwards.
void TTrackingActions::Finish(int code) {
    FKind = rkNone;
    FBusy.reset();
    FSession.Close();
    if (OnComplete) OnComplete(code);
}

void TTrackingActions::RegisterCampaign(const std::string& campaignId, int recipientCount) {
    int build = 0;
    const int version = GetProgramVersion(build);
    char ver[32];
    // The version is padded to three digits and the build follows directly: version 12, build 3
    // gives "0123".
    std::snprintf(ver, sizeof ver, "%.3d%.1d", version, build);
    const std::string url = ServiceAddress.toStdString() + "checkregister.asp?Prd=" + UrlEncodeText("KX") +
                            "&CampaignID=" + EncodeTrackingParam(campaignId, true) +
                            "&Dest=" + UrlEncodeText(std::to_string(recipientCount)) + "&Ver=" + UrlEncodeText(ver) +
                            "&Lng=" + UrlEncodeText(Language.toStdString());
    Start(rkRegister, QString::fromStdString(url), QString(), !campaignId.empty());
}

int TTrackingActions::RegisterDone(bool completed) {
    // The status was stored when the headers came, so a 403 is recognised even though the request
    // was aborted and completed is false.
    SetupRefused = HttpStatus == 403;
    if (!completed || HttpStatus != 200) {
        ClearItems();
        return tcFailed;
    }
    if (FBuffer.isEmpty()) return tcFailed;
    std::string text;
    try {
        text = DecodeTrackingParam(FBuffer.toStdString(), false);
    } catch (const std::exception&) {
        // Text that cannot be decoded is treated as empty, so it fails the "|COK" test below like
        // any other wrong answer.
        text.clear();
    }
    if (text.find("|COK") == std::string::npos) {
        SetupRefused = text.find("|CERR") != std::string::npos;
        ClearItems();
        return tcFailed;
    }
    // Cleared before filling, so a name absent from this answer ends up empty rather than keeping
    // its value from an earlier registration.
    ClearItems();
    std::vector<std::string> items;
    SplitQuotedText("|", "", text, items);
    for (const std::string& item : items) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = Trim(item.substr(0, eq)), value = Trim(item.substr(eq + 1));
        if (name == "CampaignID") CampaignID = value;
        else if (name == "HitURL") HitURL = value;
        else if (name == "GetURL") GetURL = value;
        else if (name == "DnlURL") DnlURL = value;
        else if (name == "UsbURL") UsbURL = value;
        else if (name == "wwwRoot") wwwRoot = value;
        else if (name == "Key") Key = value;
    }
    return tcOk;
}

void TTrackingActions::GetUrl(const QString& address) {
    QString url = address;
    // An empty address falls back to the root given at registration, and to MakerAddress when
    // there is none.
    if (url.isEmpty()) url = QString::fromStdString(wwwRoot);
    if (url.isEmpty()) url = MakerAddress;
    Start(rkGet, url);
}

void TTrackingActions::GetResults(const QString& targetFile, const std::string& campaignId) {
    TargetFile = targetFile;
    // Kept with the target file because the later Download and the DelResults without arguments
    // take both from here.
    FQueryCampaign = campaignId;
    ResultAgain = false;
    WaitingHits = WaitingSeconds = 0;
    const std::string param = EncodeTrackingParam("01\tGetResults\t" + campaignId, true);
    Start(rkResults, QString::fromStdString(GetURL + param), QString(), true);
}

int TTrackingActions::ResultsDone(bool completed) {
    if (!completed) return tcFailed;
    ResultCount = -1;
    ServiceMessage.clear();
    bool good = false;
    if (HttpStatus == 200) {
        // "hits seconds"; a service that tells nothing tells no wait.
        const QList<QByteArray> waiting = RawHeader(FRequest.GetHeaders().Raw, "X-Tracking-Waiting").split(' ');
        bool hitsOk = false, secondsOk = false;
        const int hits = waiting.value(0).toInt(&hitsOk), seconds = waiting.value(1).toInt(&secondsOk);
        // "12 300" sets 12 hits and 300 seconds. A missing header, a single number or zero hits
        // leaves both at the 0 set by GetResults.
        if (waiting.size() == 2 && hitsOk && secondsOk && hits > 0 && seconds >= 0) {
            WaitingHits = hits;
            WaitingSeconds = seconds;
        }
        const QStringList lines = BodyLines(FBuffer);
        // A good answer has exactly three lines: the verdict, the count and the encoded batch
        // name. "Already Exists" is accepted too and only sets ResultAgain.
        if (lines.size() == 3 && (lines[0].compare("GetResults : OK.", Qt::CaseInsensitive) == 0 ||
                                  lines[0].compare("GetResults : Already Exists.", Qt::CaseInsensitive) == 0)) {
            bool ok = false;
            // The first seven characters of the line are skipped; what remains must be a number
            // and nothing else, or the answer counts as an error.
            const int count = lines[1].mid(7).trimmed().toInt(&ok);
            if (ok) {
                good = true;
                ResultCount = count;
                ResultAgain = lines[0].compare("GetResults : Already Exists.", Qt::CaseInsensitive) == 0;
                try {
                    ResultFile = DecodeTrackingParam(lines[2].toStdString(), true);
                } catch (const std::exception&) {
                    // The count has been read by now, but without a batch name nothing could be
                    // downloaded or deleted, so the answer is rejected after all.
                    good = false;
                    ServiceMessage = lines[0];
                }
            } else {
                ServiceMessage = lines[0];
            }
        } else if (!lines.isEmpty()) {
            ServiceMessage = lines[0];
        }
    } else {
        ServiceMessage = "Status = " + QString::number(HttpStatus);
    }
    // A valid answer with count 0 is not an error but tcNoResults, the same code as a message
    // carrying the marker tested next.
    if (good) return ResultCount != 0 ? tcOk : tcNoResults;
    if (ServiceMessage.contains("$FADE-F2")) return tcNoResults;
    return tcQueryError;
}

void TTrackingActions::Download(const QString& fileName) {
    // Without a name, the batch from the last successful GetResults is taken.
    std::string name = fileName.isEmpty() ? ResultFile : fileName.toStdString();
    // One path segment only.
    if (name.empty() || name.find_first_of("\r\n?#/\\") != std::string::npos || name.find("..") != std::string::npos) {
        // Refused before Start, so no request is made and one already running is not cancelled.
        if (OnComplete) OnComplete(tcDownloadFailed);
        return;
    }
    Start(rkDownload, QString::fromStdString(DnlURL + EncodeTrackingParam(name, true)), TargetFile, true);
}

// Names a batch not taken from the last query. Both fields are overwritten, so a later Download
// without a name would ask for this batch too.
void TTrackingActions::DelResults(const std::string& campaignId, const std::string& batch) {
    FQueryCampaign = campaignId;
    ResultFile = batch;
    DelResults();
}

void TTrackingActions::DelResults() {
    // The batch this program received, never whatever the service holds now.
    const std::string param = EncodeTrackingParam("01\tDelResults\t" + FQueryCampaign + "\t" + ResultFile, true);
    Start(rkDelete, QString::fromStdString(GetURL + param), QString(), true);
}

// Separates three failures: tcFailed when no answer came, tcBatchUnknown when the service does not
// know the batch, and tcDeleteRefused for any other answer, with ServiceMessage holding the reason
// for the last two.
int TTrackingActions::DeleteDone(bool completed) {
    if (!completed) return tcFailed;
    if (HttpStatus != 200) {
        ServiceMessage = "Status = " + QString::number(HttpStatus);
        return tcDeleteRefused;
    }
    const QStringList lines = BodyLines(FBuffer);
    // The verdict must be the only line; the same words followed by more text count as refused.
    if (lines.size() == 1 && lines[0].compare("DelResults : OK.", Qt::CaseInsensitive) == 0) return tcOk;
    if (lines.size() == 1 && lines[0].compare("DelResults : Unknown batch.", Qt::CaseInsensitive) == 0) {
        ServiceMessage = lines[0];
        return tcBatchUnknown;
    }
    ServiceMessage = lines.isEmpty() ? QString("DelResults : No Answer") : lines[0];
    return tcDeleteRefused;
}

// Only asks for the abort. FKind and FBusy are reset by Finish once the request reports that it is
// closed.
void TTrackingActions::Cancel() {
    if (FKind != rkNone) FRequest.Abort(false);
}

void TTrackingActions::LoadSettings() {
    const ProfileIni ini(OptionsIniPath());
    // Start hands the timeout to the session, so a changed value applies from the next request on.
    TimeoutMs = ini.ReadInteger("HOT", "TimeOut_Track", 15000);
    QString service = QString::fromStdString(ini.ReadString("Tracking", "Service", ServiceAddress.toStdString())).trimmed();
    // RegisterCampaign appends its page name directly to the address, so the slash has to be
    // there.
    if (!service.isEmpty() && !service.endsWith('/')) service += '/';
    // An address the user emptied is no service any more.
    if (!service.isEmpty() || ini.ValueExists("Tracking", "Service")) ServiceAddress = service;
    FSession.AcceptInvalidCertificates = ini.ReadBool("Tracking", "AcceptInvalidCertificates", false);
    // The probe installed here answers true whatever the state of the network; when the option is
    // off, the present probe is left as it is.
    if (ini.ReadBool("Tracking", "ForceConnected", false)) TInternetContext::SetConnectivityProbe([] { return true; });
}
