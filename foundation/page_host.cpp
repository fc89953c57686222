/*
 * Serves the interface pages of the page library to the embedded browser view under the program's
 * own URL scheme and joins their scripts to C++ callbacks. A load goes from the language and page
 * name to a URL, through the navigation check that attaches or detaches the web channel, to the
 * scheme handler that maps the URL path to a library file. A script injected as the document is
 * created builds `window.external` and reports field, selection and focus changes to the bridge
 * object. The bridge passes calls on to the host's callbacks and keeps the host's mirror of the
 * page state, which callers read without waiting for the page.
 */
#include "foundation/page_host.h"

#include "foundation/proxy_settings.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMimeDatabase>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <utility>
#include <vector>

namespace {
const QByteArray kScheme = "res";
const QString kHost = QStringLiteral("kestrap");
// The injected script looks the bridge up as a property of `channel.objects` under this name, so
// it must stay a valid JavaScript identifier.
const QString kBridgeName = QStringLiteral("kestrapExternal");
// InstallScript finds and replaces its earlier script by this name.
const QString kScriptName = QStringLiteral("kestrap-external");
// Whether the page's focused element is a text INPUT.
const QString kTextInputFocused = QStringLiteral(
    "(function(){var e=document.activeElement;return !!e&&e.tagName==='INPUT'&&"
    "(e.type||'text').toLowerCase()==='text';})()");

// An empty string means no override: PageLibraryRoot then works the folder out from the program's
// own.
QString& LibraryRootOverride()
{
    static QString root;
    return root;
}

// Lower case, because ResolveResPath lowers a file's suffix before looking it up here. A library
// file of another kind is answered as not found until its suffix is added.
const QStringList& ServedSuffixes()
{
    static const QStringList list{QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("css"),
                                  QStringLiteral("js"),   QStringLiteral("png"), QStringLiteral("gif"),
                                  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("svg"),
                                  QStringLiteral("ico")};
    return list;
}

// The language is the first part of the URL path: "us" gives "Kestrap 2 us", and "common" gives
// "Kestrap 2 common" in the same way.
QString LibraryFolder(const QString& language)
{
    return QStringLiteral("Kestrap 2 ") + language;
}

// Turns a text into a quoted JavaScript literal by way of JSON, which does the escaping. The text
// is written as a one-element array and the two brackets are cut off: a"b becomes ["a\"b"] and
// then "a\"b". The result brings its own quotes, so script templates put none around it.
QString JsString(const QString& text)
{
    const QJsonArray a{text};
    const QByteArray json = QJsonDocument(a).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}
}  // namespace

void RegisterResScheme()
{
    static bool done = false;
    // A second call does nothing, since the scheme is to be registered once per process.
    if (done)
        return;
    done = true;
    QWebEngineUrlScheme scheme(kScheme);
    // Host syntax makes the engine read the part after "//" as a host without a port, which
    // requestStarted and ExternalAllowedFor then compare.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                    | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QString PageLibraryRoot()
{
    if (!LibraryRootOverride().isEmpty())
        return LibraryRootOverride();
    return special_folders::WithSlash(special_folders::FindNoCase(special_folders::ProgramFolder(), QStringLiteral("Datas/Loc")));
}

// An empty folder takes the override away again. Any other gets its closing slash here, so both
// branches of PageLibraryRoot return the same form.
void SetPageLibraryRoot(const QString& folder)
{
    LibraryRootOverride() = folder.isEmpty() ? QString() : special_folders::WithSlash(folder);
}

// Builds the address and settles the language, but does not check that the page itself exists.
// "DE" becomes "de" and is kept if the folder "Kestrap 2 de" is there, otherwise the code becomes
// "us". "fr" is taken without looking at the disk.
QUrl PageUrl(const std::string& language, const QString& page)
{
    QString code = QString::fromLatin1(language.c_str()).toLower();
    if (code != QLatin1String("fr")) {
        const QString folder = special_folders::FindNoCase(PageLibraryRoot(), LibraryFolder(code));
        // An empty code would name the folder "Kestrap 2 " with nothing after it, so it goes
        // straight to "us".
        if (code.isEmpty() || !QFileInfo(folder).isDir())
            code = QStringLiteral("us");
    }
    QUrl url;
    url.setScheme(QString::fromLatin1(kScheme));
    url.setHost(kHost);
    url.setPath(QLatin1Char('/') + code + QLatin1Char('/') + page);
    return url;
}

// Maps "/us/Main" under the root to "Kestrap 2 us/Main.html" and returns the canonical path of
// that file. The checks on the text come first, then those on the disk; whichever fails gives an
// empty string, which requestStarted turns into "not found".
QString ResolveResPath(const QString& root, const QString& urlPath)
{
    if (urlPath.contains(QLatin1Char('\\')) || urlPath.contains(QChar(0)))
        return {};
    // Exactly a language and a file name are accepted, so files in deeper folders are not served.
    // Empty parts are skipped: "/us//Main" counts as two parts.
    const QStringList parts = urlPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return {};
    // The path arrives fully decoded, so an encoded ".." shows up here in its plain form. A colon
    // is refused because Windows gives it a meaning of its own in paths.
    for (const QString& part : parts)
        if (part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QLatin1Char(':')))
            return {};
    const QString& language = parts[0];
    QString file = parts[1];
    // Page addresses carry no suffix. A name with a dot in it, such as "Main.v2", already has the
    // suffix "v2", gets no ".html" and is refused by the next test.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".html");
    if (!ServedSuffixes().contains(QFileInfo(file).suffix().toLower()))
        return {};
    // The canonical path is empty when the root does not exist, and an empty prefix would make the
    // comparison below meaningless.
    const QString rootCanonical = QFileInfo(root).canonicalFilePath();
    if (rootCanonical.isEmpty())
        return {};
    const QString found = special_folders::FindNoCase(root, LibraryFolder(language) + QLatin1Char('/') + file);
    const QFileInfo info(found);
    if (!info.exists() || !info.isFile())
        return {};
    // Symbolic links are resolved on both sides before the comparison. The slash after the root
    // matters: without it "/x/Loc" would also accept a file under "/x/Loc2".
    const QString canonical = info.canonicalFilePath();
    if (!canonical.startsWith(special_folders::WithSlash(rootCanonical)))
        return {};
    return canonical;
}

namespace {
std::function<bool(const QUrl&)>& RequestHold()
{
    static std::function<bool(const QUrl&)> hold;
    return hold;
}

// A request put off by the hold. The engine may delete the job while it waits, so the job is
// watched through a QPointer; the reply holds a plain pointer to it and may run only while that
// QPointer is set.
struct THeldRequest {
    QPointer<QWebEngineUrlRequestJob> Job;
    std::function<void()> Reply;
};

std::vector<THeldRequest>& HeldRequests()
{
    static std::vector<THeldRequest> held;
    return held;
}
}  // namespace

// Replaces the test for requests to come. An empty function ends the holding, but requests already
// held still wait for ReleaseHeldPageRequests.
void SetPageRequestHold(std::function<bool(const QUrl&)> hold)
{
    RequestHold() = std::move(hold);
}

void ReleaseHeldPageRequests()
{
    // The list is emptied before the first reply runs, so a request that is held meanwhile goes to
    // the new list and does not disturb this loop.
    const std::vector<THeldRequest> held = std::exchange(HeldRequests(), {});
    for (const THeldRequest& h : held)
        if (h.Job)
            h.Reply();
}

// The hold is asked once, when the request arrives. On release the reply runs directly, without
// asking the hold again.
void ReplyOrHold(QWebEngineUrlRequestJob* job, std::function<void()> reply)
{
    if (RequestHold() && RequestHold()(job->requestUrl())) {
        HeldRequests().push_back({job, std::move(reply)});
        return;
    }
    reply();
}

void TResSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    // The library answers for a single host name; the scheme alone is not enough.
    if (url.host().compare(kHost, Qt::CaseInsensitive) != 0) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Decoding comes before the checks of ResolveResPath, so that they see the same characters
    // that the file system will.
    const QString path = ResolveResPath(PageLibraryRoot(), url.path(QUrl::FullyDecoded));
    if (path.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    // The type follows from the suffix alone; the content is not examined.
    QByteArray mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1();
    // The library's text files are Windows-1252.
    if (mime.startsWith("text/"))
        mime += ";charset=windows-1252";
    // The file is read now and the bytes travel with the reply, so a held request is answered with
    // the content it had on arrival, even if the file changes meanwhile.
    ReplyOrHold(job, [job, mime, data = file.readAll()] {
        // The engine reads from the buffer after this function has returned. As a child of the job
        // it lives as long as the job does.
        auto* buffer = new QBuffer(job);
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        job->reply(mime, buffer);
    });
}

void InstallResScheme(QWebEngineProfile* profile)
{
    // Each host calls this from its constructor with the same default profile, so later hosts find
    // the handler in place. The handler belongs to the profile and outlives the single view.
    if (profile->urlSchemeHandler(kScheme))
        return;
    profile->installUrlSchemeHandler(kScheme, new TResSchemeHandler(profile));
}

// ---- the bridge ----

TExternalBridge::TExternalBridge(TPageHost* host) : QObject(host), FHost(host) {}

QVariant TExternalBridge::call(int index, const QVariantList& args)
{
    // A page that navigated away from the library keeps no say.
    if (!FHost->ExternalAllowedFor(FHost->page()->url()))
        return {};
    // The index comes from the page's script and is a position in the list given to
    // SetExternalMethods.
    if (index < 0 || index >= FHost->FMethods.size())
        return {};
    // OnExternalQuery wins when both callbacks are set. With OnExternalCall the page gets an empty
    // value as its answer.
    if (FHost->OnExternalQuery)
        return FHost->OnExternalQuery(index, args);
    if (FHost->OnExternalCall)
        FHost->OnExternalCall(index, args);
    return {};
}

// Stores the three values a field report carries, whatever the element's kind; for anything but a
// select the script sends -1 as the index. A later report for the same id replaces the earlier
// one.
void TExternalBridge::stateChanged(const QString& id, const QString& value, bool checked, int index)
{
    if (!FHost->ExternalAllowedFor(FHost->page()->url()) || id.isEmpty())
        return;
    FHost->FValues.insert(id, value);
    FHost->FChecked.insert(id, checked);
    FHost->FIndex.insert(id, index);
}

void TExternalBridge::selectionChanged(int length)
{
    if (!FHost->ExternalAllowedFor(FHost->page()->url()))
        return;
    // The mirror is written before the callback runs, because the callback reads the new length
    // through SelectionLength().
    FHost->FSelection = std::max(0, length);
    if (FHost->OnEditStateChanged)
        FHost->OnEditStateChanged();
}

void TExternalBridge::focusChanged(bool textInput)
{
    if (!FHost->ExternalAllowedFor(FHost->page()->url()))
        return;
    FHost->FTextInputFocused = textInput;
    if (FHost->OnEditStateChanged)
        FHost->OnEditStateChanged();
}

// ---- the page ----

class TPage : public QWebEnginePage {
public:
    TPage(QWebEngineProfile* profile, TPageHost* host) : QWebEnginePage(profile, host), FHost(host) {}

protected:
    // Runs before the page is left, so the channel is in place when the script starts in the new
    // document. A load started with load() arrives as a typed navigation and therefore skips
    // OnBeforeNavigate. Frames inside the page do not touch the channel, which belongs to the main
    // document.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (type != NavigationTypeTyped && FHost->OnBeforeNavigate && !FHost->OnBeforeNavigate(url))
            return false;
        if (isMainFrame)
            FHost->UpdateChannel(url);
        return true;
    }

private:
    TPageHost* FHost;
};

TPageHost::TPageHost(QWidget* parent) : QWebEngineView(parent)
{
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    InstallResScheme(profile);
    // The page must be set before the rest of the constructor: the proxy connection and
    // InstallScript both work on page().
    setPage(new TPage(profile, this));
    FChannel = new QWebChannel(this);
    FBridge = new TExternalBridge(this);
    FChannel->registerObject(kBridgeName, FBridge);
    // A failed load sets Tag to 10 as well, so Tag says that loading ended and LoadSucceeded()
    // how. Both are set before the callback, which may read them.
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        Tag = 10;
        FLoadSucceeded = ok;
        if (OnDocumentComplete)
            OnDocumentComplete(this);
    });
    // The mirror describes one document, so values of the previous page are dropped here. This
    // also drops what a SetElement call wrote before the load started; such calls belong after
    // OnDocumentComplete.
    connect(this, &QWebEngineView::loadStarted, this, [this] {
        Tag = 0;
        FValues.clear();
        FChecked.clear();
        FIndex.clear();
        FSelection = 0;
    });
    connect(this, &QWebEngineView::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status != QWebEnginePage::NormalTerminationStatus && OnPageProcessEnded)
                    OnPageProcessEnded(this);
            });
    connect(page(), &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl&, QAuthenticator* auth, const QString& proxyHost) {
                if (!AnswerProxyAuthentication(proxyHost, auth))
                    *auth = QAuthenticator();  // a null authenticator cancels the request
            });
    InstallScript();
}

TPageHost::~TPageHost()
{
    // The page may still report a load while the view goes.
    Unhook();
    page()->setWebChannel(nullptr);
}

void TPageHost::Unhook()
{
    // The null slot removes every connection of this signal to the host, including the
    // constructor's lambdas, so Tag and the load result stay as they are from here on.
    disconnect(this, &QWebEngineView::loadFinished, this, nullptr);
    disconnect(this, &QWebEngineView::loadStarted, this, nullptr);
    disconnect(this, &QWebEngineView::renderProcessTerminated, this, nullptr);
    OnExternalCall = nullptr;
    OnExternalQuery = nullptr;
    OnDocumentComplete = nullptr;
    OnPageProcessEnded = nullptr;
    OnBeforeNavigate = nullptr;
    OnFieldMenu = nullptr;
    OnEditStateChanged = nullptr;
}

// The order of the names is the contract: the script sends a method's position, and the callbacks
// receive that number. The script is installed anew, which takes effect with the next document.
void TPageHost::SetExternalMethods(const QStringList& names)
{
    FMethods = names;
    InstallScript();
}

void TPageHost::SetExternalProperties(const QVariantMap& properties)
{
    FProperties = properties;
    InstallScript();
}

void TPageHost::SetKnownPages(const QStringList& pages)
{
    FKnownPages.clear();
    // Lower case here and in ExternalAllowedFor makes the comparison ignore case.
    for (const QString& p : pages)
        FKnownPages.insert(p.toLower());
}

void TPageHost::LoadPage(const std::string& language, const QString& page)
{
    // loadStarted arrives later; without this line a caller that checks Tag right after the call
    // could still see the 10 of the previous page.
    Tag = 0;
    load(PageUrl(language, page));
}

// Decides both whether the channel is attached and whether the bridge listens. The last part of
// the path is lowered and loses its suffix: "/us/Main.HTML" becomes "main.html" and then "main",
// which is looked up among the known pages.
bool TPageHost::ExternalAllowedFor(const QUrl& url) const
{
    if (url.scheme() != QLatin1String(kScheme) || url.host().compare(kHost, Qt::CaseInsensitive) != 0)
        return false;
    if (FKnownPages.isEmpty())
        return true;
    QString name = url.path().section(QLatin1Char('/'), -1).toLower();
    if (name.endsWith(QLatin1String(".html")))
        name.chop(5);
    else if (name.endsWith(QLatin1String(".htm")))
        name.chop(4);
    return FKnownPages.contains(name);
}

// Called for each accepted main-frame navigation; FChannelSet remembers the state so that the
// channel is switched on a change alone. With a null channel the script finds no transport and
// builds nothing.
void TPageHost::UpdateChannel(const QUrl& url)
{
    const bool allow = ExternalAllowedFor(url);
    if (allow == FChannelSet)
        return;
    FChannelSet = allow;
    page()->setWebChannel(allow ? FChannel : nullptr, QWebEngineScript::MainWorld);
}

// Builds the script from the current methods and properties and puts it in place of the earlier
// one. It reaches documents created from now on; one already loaded keeps the `external` it has.
void TPageHost::InstallScript()
{
    QWebEngineScriptCollection& scripts = page()->scripts();
    for (const QWebEngineScript& old : scripts.find(kScriptName))
        scripts.remove(old);
    // Qt's own channel client is copied into the script, so the pages need not load it themselves.
    QFile lib(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    lib.open(QIODevice::ReadOnly);
    QStringList quoted;
    for (const QString& name : FMethods)
        quoted << JsString(name);
    // With the methods "Close" and "Open", `external.Open(5)` sends index 1 and the arguments [5]
    // to the bridge's call(). Calls and reports made before the channel is ready wait in `queue`
    // and are sent in their order. The four texts are filled in by a single arg() call: chained
    // calls would also replace a "%2" that happened to stand in the library or in a property.
    const QString source = QStringLiteral(R"JS(
(function () {
  if (location.protocol !== 'res:' || typeof qt === 'undefined' || !qt.webChannelTransport) return;
%1
  var names = [%2];
  var bridge = null, queue = [];
  function send(f) { if (bridge) f(bridge); else queue.push(f); }
  var ext = {};
  names.forEach(function (name, index) {
    ext[name] = function () {
      var args = Array.prototype.slice.call(arguments);
      return new Promise(function (resolve) {
        send(function (b) { b.call(index, args, resolve); });
      });
    };
  });
  var props = %4;
  Object.keys(props).forEach(function (name) {
    Object.defineProperty(ext, name, { value: props[name], enumerable: true });
  });
  Object.defineProperty(window, 'external', { value: ext, configurable: true });
  function report(el) {
    if (!el || !el.id || !('value' in el)) return;
    var id = el.id, value = String(el.value), checked = !!el.checked;
    var index = el.tagName === 'SELECT' ? el.selectedIndex : -1;
    send(function (b) { b.stateChanged(id, value, checked, index); });
  }
  function reportSelection() {
    var a = document.activeElement, n = 0;
    if (a && typeof a.selectionStart === 'number' && a.selectionEnd !== null) n = a.selectionEnd - a.selectionStart;
    else if (window.getSelection) n = String(window.getSelection()).length;
    send(function (b) { b.selectionChanged(n); });
  }
  document.addEventListener('change', function (e) { report(e.target); }, true);
  // An edit of a field (a cut, a paste) moves its selection without a
  // selection event: it is told again.
  document.addEventListener('input', function (e) { report(e.target); reportSelection(); }, true);
  document.addEventListener('selectionchange', reportSelection);
  function isTextInput(a) {
    if (!a) return false;
    if (a.tagName === 'TEXTAREA') return true;
    if (a.tagName !== 'INPUT') return false;
    return ['text', 'password', 'email', 'search', 'url', 'tel', 'number'].indexOf((a.type || 'text').toLowerCase()) >= 0;
  }
  document.addEventListener('focusin', function (e) {
    var t = isTextInput(e.target);
    send(function (b) { b.focusChanged(t); });
  }, true);
  document.addEventListener('focusout', function () { send(function (b) { b.focusChanged(false); }); }, true);
  document.addEventListener('DOMContentLoaded', function () {
    var all = document.querySelectorAll('input[id], select[id], textarea[id]');
    for (var i = 0; i < all.length; i++) report(all[i]);
  });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.%3;
    var q = queue; queue = [];
    q.forEach(function (f) { f(bridge); });
  });
})();
)JS")
                               .arg(QString::fromUtf8(lib.readAll()), quoted.join(QLatin1Char(',')), kBridgeName,
                                    QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(FProperties))
                                                          .toJson(QJsonDocument::Compact)));
    QWebEngineScript script;
    script.setName(kScriptName);
    script.setSourceCode(source);
    // Before the page's own scripts run, so that they find `window.external` from the start.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The same world as the page's scripts and the channel; in another world neither would see the
    // script's objects.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    scripts.insert(script);
}

void TPageHost::SetElementValue(const QString& id, const QString& value)
{
    // A value set by script raises no change or input event, so the page would not report it and
    // the mirror is written here.
    FValues.insert(id, value);
    RunScript(QStringLiteral("(function(){var e=document.getElementById(%1);if(e)e.value=%2;})();")
                  .arg(JsString(id), JsString(value)));
}

void TPageHost::SetElementChecked(const QString& id, bool checked)
{
    FChecked.insert(id, checked);
    RunScript(QStringLiteral("(function(){var e=document.getElementById(%1);if(e)e.checked=%2;})();")
                  .arg(JsString(id), checked ? QStringLiteral("true") : QStringLiteral("false")));
}

void TPageHost::SetElementIndex(const QString& id, int index)
{
    // No change event: the page's own handlers are for the user's changes.
    FIndex.insert(id, index);
    // The index is mirrored at once, but the value belonging to it is known to the page alone. The
    // script returns it, so ElementValue() follows later than ElementIndex(), when the answer
    // arrives.
    QPointer<TPageHost> self(this);
    page()->runJavaScript(QStringLiteral("(function(){var e=document.getElementById(%1);if(!e)return null;"
                                         "e.selectedIndex=%2;return String(e.value);})();")
                              .arg(JsString(id))
                              .arg(index),
                          QWebEngineScript::MainWorld, [self, id](const QVariant& value) {
                              // A page that goes away answers with nothing while its host
                              // is half taken down: the host is not touched then.
                              if (!value.isValid() || value.isNull())
                                  return;
                              if (self)
                                  self->FValues.insert(id, value.toString());
                          });
}

// The DOM property is `disabled`, hence the reversed words. This state is not mirrored.
void TPageHost::SetElementEnabled(const QString& id, bool enabled)
{
    RunScript(QStringLiteral("(function(){var e=document.getElementById(%1);if(e)e.disabled=%2;})();")
                  .arg(JsString(id), enabled ? QStringLiteral("false") : QStringLiteral("true")));
}

void TPageHost::RunScript(const QString& script)
{
    page()->runJavaScript(script, QWebEngineScript::MainWorld);
}

// ---- the context menu ----

void TPageHost::contextMenuEvent(QContextMenuEvent* event)
{
    // Nothing of the browser engine's own menu (back, reload, save, source):
    // a menu shows only over a control, and only once the page says that its
    // focused element is a text field.
    event->accept();
    const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    if (!request || !request->isContentEditable())
        return;
    // Taken out now because the page answers after this handler has returned, when the event no
    // longer exists.
    const int flags = int(request->editFlags());
    const QPoint at = event->globalPos();
    AskTextInputFocused([this, at, flags](bool textInput) {
        if (textInput)
            ShowFieldMenu(at, flags);
    });
}

void TPageHost::AskTextInputFocused(std::function<void(bool textInput)> answer)
{
    QPointer<TPageHost> self(this);
    page()->runJavaScript(kTextInputFocused, QWebEngineScript::MainWorld,
                          [self, answer = std::move(answer)](const QVariant& text) {
                              // An unanswered question arrives as an invalid value, which counts
                              // as false: no menu is shown.
                              if (self)
                                  answer(text.toBool());
                          });
}

void TPageHost::ShowFieldMenu(const QPoint& at, int editFlags)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("CustomPopup"));
    // The callback replaces the edit commands rather than adding to them. If it adds nothing, the
    // menu is empty and is not shown.
    if (OnFieldMenu) {
        OnFieldMenu(&menu);
    } else {
        // The field's own edit commands, as the engine says they apply now.
        const struct {
            const char* Key;
            int Flag;
            // NoWebAction marks Delete, which is carried out by a script instead of a page action.
            QWebEnginePage::WebAction Action;
        } items[] = {{"qsMenuUndo", QWebEngineContextMenuRequest::CanUndo, QWebEnginePage::Undo},
                     {"qsMenuCut", QWebEngineContextMenuRequest::CanCut, QWebEnginePage::Cut},
                     {"qsMenuCopy", QWebEngineContextMenuRequest::CanCopy, QWebEnginePage::Copy},
                     {"qsMenuPaste", QWebEngineContextMenuRequest::CanPaste, QWebEnginePage::Paste},
                     {"qsMenuDelete", QWebEngineContextMenuRequest::CanDelete, QWebEnginePage::NoWebAction},
                     {"qsMenuSelectAll", QWebEngineContextMenuRequest::CanSelectAll, QWebEnginePage::SelectAll}};
        for (const auto& item : items) {
            QAction* entry = menu.addAction(TranslateQ(item.Key));
            // A command that does not apply stays in the menu, greyed: without the CanCut bit, Cut
            // is visible but cannot be chosen.
            entry->setEnabled(editFlags & item.Flag);
            const QWebEnginePage::WebAction action = item.Action;
            // Done once the menu has closed and the page has the keys again.
            connect(entry, &QAction::triggered, this, [this, action] {
                QMetaObject::invokeMethod(this, [this, action] {
                    if (action == QWebEnginePage::NoWebAction)
                        RunScript(QStringLiteral("document.execCommand('delete');"));
                    else
                        triggerPageAction(action);
                }, Qt::QueuedConnection);
            });
            // Gives three groups: Undo; Cut, Copy, Paste and Delete; Select All.
            if (item.Action == QWebEnginePage::Undo || item.Action == QWebEnginePage::NoWebAction)
                menu.addSeparator();
        }
    }
    if (!menu.isEmpty())
        menu.exec(at);
}
