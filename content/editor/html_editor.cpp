/*
 * Runs an HTML editor inside a web engine view, with the editing done by a script layer injected
 * into the page and C++ code driving it. LoadHtml stores the document under the editor's number
 * and loads it by a private address, which the scheme handler answers. The page reports back
 * through the bridge: ready ends the busy state and update replaces the cached state that CanExec
 * and State read without asking the page. Commands go the other way as script text, through Call
 * when an answer is needed and Post when not. Call refuses while a load is in progress or another
 * Call is waiting, so a caller has to expect an empty answer.
 */
#include "content/editor/html_editor.h"

#include "foundation/page_host.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <memory>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMutex>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {
const QByteArray kScheme = "kedit";

// The documents being edited, by the number in their address.
QMutex gDocsLock;
// Holds the last HTML given to LoadHtml for each living editor, as UTF-8. This map and the counter
// below are touched only with gDocsLock held.
QHash<int, QByteArray> gDocs;
// Counting starts at 1 because toInt() gives 0 for text that is no number, so a path without a
// number matches no document.
int gNextDoc = 1;

// Answers two kinds of address on one scheme: an editor's own document from gDocs, and anything
// else as a file on disk whose path is the address path.
class TEditSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QString path = job->requestUrl().path();  // "/<n>/index.html"
        // For "/7/index.html" section 1 is "7", so the id is 7; for "/home/a/pic.png" it is
        // "home", which gives 0.
        const int id = path.section(QLatin1Char('/'), 1, 1).toInt();
        QByteArray data;
        bool document = false;
        {
            QMutexLocker lock(&gDocsLock);
            // Both tests are needed: a file whose first folder happens to be a number in use must
            // still be read from disk.
            if (gDocs.contains(id) && path.endsWith(QLatin1String("/index.html")))
            {
                // The bytes are copied out under the lock, so the reply below can run without it
                // even if LoadHtml replaces the entry meanwhile.
                data = gDocs.value(id);
                document = true;
            }
        }
        if (!document)
        {
            // The document's objects are files of the campaign, written as
            // absolute paths: they resolve on this scheme and are read from disk.
            QFile file(path);
            // isFile() turns away folders as well as missing paths; a file that can't be opened
            // gets the same not-found answer.
            if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            // The job reads from the buffer after this method has returned, so the buffer is
            // allocated and owned by the job, which deletes it at its end.
            auto* buffer = new QBuffer(job);
            buffer->setData(file.readAll());
            buffer->open(QIODevice::ReadOnly);
            job->reply(QMimeDatabase().mimeTypeForFile(path).name().toUtf8(), buffer);
            return;
        }
        // The lambda captures the job pointer and the bytes by value, so it depends neither on the
        // locals here nor on the entry in gDocs.
        ReplyOrHold(job, [job, data] {
            auto* buffer = new QBuffer(job);
            buffer->setData(data);
            buffer->open(QIODevice::ReadOnly);
            job->reply("text/html;charset=utf-8", buffer);
        });
    }
};

// Nothing of the edited document comes from the network: its objects
// already point at their copies in the campaign.
class TNoRemoteLoads : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString s = info.requestUrl().scheme();
        // A list of what may load, not of what may not: http, https and any scheme not named here
        // are blocked. The editor's own scheme has to stay in it, as the document's pictures are
        // requested by it.
        if (s != QLatin1String("file") && s != QLatin1String(kScheme) && s != QLatin1String("data")
            && s != QLatin1String("qrc"))
            info.block(true);
    }
};

class TEditorPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
protected:
    // The editor never follows a link nor opens a window.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // The scheme test alone would not stop links, since a relative link in the document
        // resolves to this same scheme; the navigation type rules out clicked links and submitted
        // forms. The loads started by LoadHtml are of neither type and pass.
        return url.scheme() == QLatin1String(kScheme) && type != NavigationTypeLinkClicked
               && type != NavigationTypeFormSubmitted;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

// Gives the text as a quoted script literal, ready to be put into a script as an argument.
QString JsString(const QString& s)
{
    // JSON does the escaping: the text a"b becomes ["a\"b"] as an array, and cutting off the first
    // and last character leaves "a\"b" with its quotes.
    return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The page's name for a command, used both to run it and as its key in the cached state. The
// result is empty for commands that Exec handles by other means or not at all.
QString CommandName(int command)
{
    switch (command)
    {
    case DECMD_BOLD: return QStringLiteral("bold");
    case DECMD_ITALIC: return QStringLiteral("italic");
    case DECMD_UNDERLINE: return QStringLiteral("underline");
    case DECMD_ORDERLIST: return QStringLiteral("insertOrderedList");
    case DECMD_UNORDERLIST: return QStringLiteral("insertUnorderedList");
    case DECMD_INDENT: return QStringLiteral("indent");
    case DECMD_OUTDENT: return QStringLiteral("outdent");
    case DECMD_IMAGE: return QStringLiteral("insertImage");
    case DECMD_HYPERLINK: return QStringLiteral("createLink");
    case DECMD_UNLINK: return QStringLiteral("unlink");
    case DECMD_SETFORECOLOR: return QStringLiteral("foreColor");
    case DECMD_SETBACKCOLOR: return QStringLiteral("backColor");
    case DECMD_SETFONTNAME: return QStringLiteral("fontName");
    case DECMD_SETFONTSIZE: return QStringLiteral("fontSize");
    case DECMD_DELETE: return QStringLiteral("delete");
    case DECMD_SELECTALL: return QStringLiteral("selectAll");
    case DECMD_UNDO: return QStringLiteral("undo");
    case DECMD_REDO: return QStringLiteral("redo");
    case DECMD_CUT: return QStringLiteral("cut");
    case DECMD_COPY: return QStringLiteral("copy");
    case DECMD_PASTE: return QStringLiteral("paste");
    case IDM_HORIZONTALLINE: return QStringLiteral("insertHorizontalRule");
    default: return QString();
    }
}
}  // namespace

// Q_INIT_RESOURCE can't be used inside a namespace, so this function stands outside the unnamed
// one above.
static void InitEditorResources()
{
    Q_INIT_RESOURCE(editor);
}

// Must run before the application object is created, as Qt WebEngine requires for custom schemes.
// A second call finds the scheme registered and does nothing.
void RegisterEditorScheme()
{
    if (QWebEngineUrlScheme::schemeByName(kScheme).name() == kScheme)
        return;
    QWebEngineUrlScheme scheme(kScheme);
    // With the Path syntax an address has no host part, so "/7/index.html" or an absolute file
    // path is kept whole in path().
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// The editor's child, so that it goes with the editor.
TEditorBridge::TEditorBridge(THtmlEditor* editor) : QObject(editor), FEditor(editor) {}

void TEditorBridge::ready()
{
    FEditor->Ready_();
}

// Called from the page over the web channel with a complete new state, not with changes to the old
// one.
void TEditorBridge::update(const QVariantMap& state)
{
    FEditor->Update(state);
}

void TEditorBridge::doubleClicked(const QString& tag)
{
    if (FEditor->OnDoubleClick)
        FEditor->OnDoubleClick(tag);
}

THtmlEditor::THtmlEditor(QWidget* parent) : QWebEngineView(parent)
{
    auto* page = new TEditorPage(this);
    setPage(page);
    QWebEngineProfile* profile = page->profile();
    // A page made without a profile uses the default one, which all such pages share. The handler
    // is therefore installed once and owned by the profile, so that it outlives the editor that
    // happened to install it.
    if (!profile->urlSchemeHandler(kScheme))
        profile->installUrlSchemeHandler(kScheme, new TEditSchemeHandler(profile));
    // Set on the page and not on the shared profile, so other pages of that profile keep their own
    // loading rules.
    page->setUrlRequestInterceptor(new TNoRemoteLoads(page));
    QWebEngineSettings* s = page->settings();
    // This stops the scripts of the edited document, which run in the main world. Scripts in the
    // application world still run, and the layer, the web channel and the calls below all depend
    // on that.
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);

    FBridge = new TEditorBridge(this);
    FChannel = new QWebChannel(this);
    FChannel->registerObject(QStringLiteral("keditBridge"), FBridge);
    // The channel has to be in the same world as the injected script, or the script would not find
    // its transport.
    page->setWebChannel(FChannel, QWebEngineScript::ApplicationWorld);

    // Must come before the files below are opened, since it makes the ":/editor" resources
    // available when they are linked in from a static library.
    InitEditorResources();
    QFile lib(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    lib.open(QIODevice::ReadOnly);
    QFile layer(QStringLiteral(":/editor/editor_layer.js"));
    layer.open(QIODevice::ReadOnly);
    QWebEngineScript script;
    script.setName(QStringLiteral("kedit"));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setRunsOnSubFrames(false);
    // The channel library goes first, so that its names are defined by the time the layer's text
    // runs.
    script.setSourceCode(QString::fromUtf8(lib.readAll()) + QLatin1Char('\n') + QString::fromUtf8(layer.readAll()));
    page->scripts().insert(script);

    connect(page, &QWebEnginePage::loadStarted, this, [this] { FBusy = true; });
    // A dead render process will send no ready call; clearing the flag lets a WaitReady in
    // progress come to its end.
    connect(this, &QWebEngineView::renderProcessTerminated, this, [this] { FBusy = false; });
    setContextMenuPolicy(Qt::CustomContextMenu);
    {
        // The number is part of the address LoadHtml builds and the key in gDocs, so it has to be
        // set before a document is loaded.
        QMutexLocker lock(&gDocsLock);
        FDocument = QByteArray::number(gNextDoc++);
    }
    NewDocument();
}

THtmlEditor::~THtmlEditor()
{
    QMutexLocker lock(&gDocsLock);
    // Without this the map would keep the last HTML of every closed editor.
    gDocs.remove(FDocument.toInt());
}

void THtmlEditor::LoadHtml(const QString& html, const QUrl& baseUrl)
{
    // Set here and not left to loadStarted, which may come later: a Call made right after this
    // method would otherwise reach the old page.
    FBusy = true;
    // Until the new page reports, commands must not look enabled or active from the old document's
    // state.
    FState.clear();
    {
        QMutexLocker lock(&gDocsLock);
        gDocs.insert(FDocument.toInt(), html.toUtf8());
    }
    // A fresh address each time, so that the engine never serves a stale copy.
    static int generation = 0;
    // For editor 2 and a fifth load the address is path "/2/index.html" with query "g=5". The
    // counter is shared by all editors; the handler looks only at the path.
    QUrl url;
    url.setScheme(QString::fromLatin1(kScheme));
    url.setPath(QStringLiteral("/%1/index.html").arg(QString::fromLatin1(FDocument)));
    url.setQuery(QStringLiteral("g=%1").arg(++generation));
    // The base address matters only in the second branch, where the scheme was not registered and
    // the HTML is handed over directly.
    if (QWebEngineUrlScheme::schemeByName(kScheme).name() == kScheme)
        page()->load(url);
    else
        page()->setHtml(html, baseUrl.isValid() ? baseUrl : QUrl(QStringLiteral("file:///")));
}

// Reached through the bridge when the layer in a document is ready; from here Call is accepted
// again.
void THtmlEditor::Ready_()
{
    FBusy = false;
    // The style element belonged to the previous document, so it has to be put in again after each
    // load.
    ApplyDisplayStyle();
    // The view's input goes to its focus proxy, which the engine may replace; a new one needs the
    // event filter or the paste keys and focus callbacks would stop working.
    if (focusProxy() && focusProxy() != FFocusProxy)
    {
        FFocusProxy = focusProxy();
        focusProxy()->installEventFilter(this);
    }
}

void THtmlEditor::Update(const QVariantMap& state)
{
    FState = state;
    if (OnDisplayChanged)
        OnDisplayChanged();
}

// Returns true once the page is ready, false when the time ran out first. Events are handled
// meanwhile, so other code may run before it returns.
bool THtmlEditor::WaitReady(int ms, QEventLoop::ProcessEventsFlags flags)
{
    // The layer's ready call comes as an event: the wait sleeps until one
    // arrives (the timer's end is one too) rather than spin, which would take
    // the processor from the page it waits for. Only the one-argument
    // processEvents honours WaitForMoreEvents.
    QTimer deadline;
    // With a negative time the timer is not started and only the busy flag ends the loop.
    deadline.setSingleShot(true);
    if (ms >= 0)
        deadline.start(ms);
    while (FBusy && (ms < 0 || deadline.isActive()))
        QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
    return !FBusy;
}

// Evaluates one script expression in the page, with K as the layer, and waits for its value in a
// local event loop. An invalid result can mean a refusal, a timeout or a script without a value;
// `ok` is true only when an answer came.
QVariant THtmlEditor::Call(const QString& script, bool* ok)
{
    if (ok)
        *ok = false;
    // A wait inside a wait would let the page answer out of order.
    if (FWaiting || FBusy)
        return QVariant();
    FWaiting = true;
    // The answer lands in a state of its own: once this call has given up
    // waiting, a late answer finds its waiter gone and is dropped.
    struct TAnswer {
        QVariant Result;
        bool Done = false;
        QPointer<QEventLoop> Loop;
    };
    auto answer = std::make_shared<TAnswer>();
    QEventLoop loop;
    answer->Loop = &loop;
    // The editor may be deleted while the loop below runs, so its members are touched afterwards
    // only if this pointer is still set.
    QPointer<THtmlEditor> self(this);
    page()->runJavaScript(QStringLiteral("(function(){var K=window.__kedit;return %1;})()").arg(script),
        QWebEngineScript::ApplicationWorld, [answer](const QVariant& v) {
            if (!answer->Loop)
                return;
            answer->Result = v;
            answer->Done = true;
            answer->Loop->quit();
        });
    // The loop is the timer's context object, so a timeout left over after a quick answer goes
    // away with the loop.
    QTimer::singleShot(CallTimeoutMs, &loop, &QEventLoop::quit);
    // If the answer came already, its quit() had no loop to end, and starting one now would wait
    // for the full timeout.
    if (!answer->Done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    answer->Loop = nullptr;
    if (self)
        FWaiting = false;
    if (ok)
        *ok = answer->Done;
    return answer->Done ? answer->Result : QVariant();
}

// Runs statements, not just an expression, without waiting or returning anything. It is not held
// back by the busy flag; in a page without the layer it does nothing.
void THtmlEditor::Post(const QString& script)
{
    page()->runJavaScript(QStringLiteral("(function(){var K=window.__kedit;if(K){%1;}})()").arg(script),
        QWebEngineScript::ApplicationWorld);
}

// `ok` tells an empty document from a failed read: both give an empty string, but only the first
// sets it to true. Check it before storing the result.
QString THtmlEditor::Html(bool* ok)
{
    bool done = false;
    const QVariant v = Call(QStringLiteral("K.html()"), &done);
    if (ok)
        *ok = done && v.typeId() == QMetaType::QString;
    return v.toString();
}

// Asks the page, because the cached state may lag behind the last edit, and falls back on the
// cached value when no answer comes.
bool THtmlEditor::DirtyNow()
{
    bool done = false;
    const QVariant v = Call(QStringLiteral("K.isDirty()"), &done);
    return done ? v.toBool() : IsDirty();
}

void THtmlEditor::ClearDirty()
{
    // The cached flag is changed as well, since Post returns before the page has handled the
    // script.
    FState.insert(QStringLiteral("dirty"), false);
    Post(QStringLiteral("K.setDirty(false)"));
}

void THtmlEditor::SetShowDetails(int v)
{
    // Any non-zero value is stored as -1, so the field holds only 0 or -1.
    FShowDetails = v ? -1 : 0;
    ApplyDisplayStyle();
}

void THtmlEditor::SetShowBorders(int v)
{
    FShowBorders = v ? -1 : 0;
    ApplyDisplayStyle();
}

// Builds the style text from both display flags and writes it into a single element found by its
// id, so repeated calls don't pile up. With both flags off the text is empty and the element is
// removed.
void THtmlEditor::ApplyDisplayStyle()
{
    // Shown only in the editor: a style element that Html() drops again.
    QString css;
    if (FShowBorders)
        css += QStringLiteral("table[border='0'] td, table:not([border]) td{outline:1px dotted #999}");
    if (FShowDetails)
        css += QStringLiteral("p::after,br::after{content:'\\00B6';color:#999}");
    Post(QStringLiteral("var s=document.getElementById('__kedit_style');"
                        "if(!s){s=document.createElement('style');s.id='__kedit_style';}"
                        "s.textContent=%1;if(s.textContent)document.documentElement.appendChild(s);else s.remove()")
             .arg(JsString(css)));
}

// Answers from the state the page last sent, so it is cheap enough for refreshing a tool bar but
// only as fresh as that report.
bool THtmlEditor::CanExec(int command) const
{
    if (FBusy)
        return false;
    switch (command)
    {
    case DECMD_INSERTTABLE: return true;
    case DECMD_INSERTROW: case DECMD_INSERTCOL: case DECMD_INSERTCELL: case DECMD_DELETEROWS:
    case DECMD_DELETECOLS: case DECMD_DELETECELLS: case DECMD_MERGECELLS:
        return InCell();
    case DECMD_SPLITCELL: return FState.value(QStringLiteral("canSplit")).toBool();
    case IDM_LINEBREAK: case IDM_PARAGRAPH: case IDM_DIV: case IDM_NONBREAK:
        return FState.value(QStringLiteral("cmds")).toMap().value(QStringLiteral("insertHTML")).toList().value(0).toBool();
    default: break;
    }
    // Each entry is a pair, enabled then active: with "bold" as [true, false], CanExec gives true
    // and State gives false. A missing entry reads as false.
    const QVariantList c = FState.value(QStringLiteral("cmds")).toMap().value(CommandName(command)).toList();
    return c.value(0).toBool();
}

bool THtmlEditor::State(int command) const
{
    return FState.value(QStringLiteral("cmds")).toMap().value(CommandName(command)).toList().value(1).toBool();
}

// Runs a command by one of three ways: an engine action, a method of the layer, or the page's exec
// under the name from CommandName. For an engine action true means only that it was triggered.
bool THtmlEditor::Exec(int command, const QVariant& value)
{
    if (FBusy)
        return false;
    auto action = [&](QWebEnginePage::WebAction a) {
        page()->triggerAction(a);
        return true;
    };
    switch (command)
    {
    // Cut, undo and redo run in the page and are done when Exec returns, so
    // that what follows them (the links read again) sees their result; the
    // engine's own action is the way left when the page refuses.
    case DECMD_CUT: return Call(QStringLiteral("K.exec('cut')")).toBool() || action(QWebEnginePage::Cut);
    // Copy and paste are started here and may finish after Exec has returned.
    case DECMD_COPY: return action(QWebEnginePage::Copy);
    case DECMD_PASTE: return action(QWebEnginePage::Paste);
    case DECMD_UNDO: return Call(QStringLiteral("K.exec('undo')")).toBool() || action(QWebEnginePage::Undo);
    case DECMD_REDO: return Call(QStringLiteral("K.exec('redo')")).toBool() || action(QWebEnginePage::Redo);
    case DECMD_SELECTALL: return action(QWebEnginePage::SelectAll);
    case DECMD_INSERTROW: return Call(QStringLiteral("K.insertRow()")).toBool();
    case DECMD_INSERTCOL: return Call(QStringLiteral("K.insertCol()")).toBool();
    case DECMD_INSERTCELL: return Call(QStringLiteral("K.insertCell()")).toBool();
    case DECMD_DELETEROWS: return Call(QStringLiteral("K.deleteRow()")).toBool();
    case DECMD_DELETECOLS: return Call(QStringLiteral("K.deleteCol()")).toBool();
    case DECMD_DELETECELLS: return Call(QStringLiteral("K.deleteCell()")).toBool();
    case DECMD_MERGECELLS: return Call(QStringLiteral("K.mergeCells()")).toBool();
    case DECMD_SPLITCELL: return Call(QStringLiteral("K.splitCell()")).toBool();
    case IDM_LINEBREAK: return InsertHtml(QStringLiteral("<br>"));
    case IDM_NONBREAK: return InsertHtml(QStringLiteral("&nbsp;"));
    case IDM_PARAGRAPH: return Call(QStringLiteral("K.exec('insertParagraph')")).toBool();
    case IDM_DIV: return Call(QStringLiteral("K.exec('formatBlock','div')")).toBool();
    default: break;
    }
    const QString name = CommandName(command);
    // DECMD_INSERTTABLE, for one, has no name and ends here; tables are made by InsertTable, which
    // needs sizes and attributes.
    if (name.isEmpty())
        return false;
    // A command without a value passes the script word undefined, not an empty string. Colours are
    // turned into HTML colour text first; other values go as their plain string.
    QString arg = QStringLiteral("undefined");
    if (value.isValid())
        arg = value.typeId() == QMetaType::QColor ? JsString(editor::HtmlColorText(value.value<QColor>()))
                                                  : JsString(value.toString());
    return Call(QStringLiteral("K.exec('%1',%2)").arg(name, arg)).toBool();
}

bool THtmlEditor::CanJustify(int j) const
{
    // The first entry only fills index 0, so that j indexes directly: 2 gives "justifyCenter".
    // Values outside 1 to 4 are refused before the table is read.
    static const char* const names[] = {"", "justifyLeft", "justifyCenter", "justifyRight", "justifyFull"};
    if (j < 1 || j > 4 || FBusy)
        return false;
    return FState.value(QStringLiteral("cmds")).toMap().value(QLatin1String(names[j])).toList().value(0).toBool();
}

void THtmlEditor::SetJustification(int j)
{
    static const char* const names[] = {"", "justifyLeft", "justifyCenter", "justifyRight", "justifyFull"};
    if (j >= 1 && j <= 4)
        Call(QStringLiteral("K.exec('%1')").arg(QLatin1String(names[j])));
}

bool THtmlEditor::InsertHtml(const QString& html)
{
    return Call(QStringLiteral("K.insertHtml(%1)").arg(JsString(html))).toBool();
}

bool THtmlEditor::InsertText(const QString& text)
{
    return Call(QStringLiteral("K.exec('insertText',%1)").arg(JsString(text))).toBool();
}

bool THtmlEditor::SetLink(const QString& href, const QString& target)
{
    // Both texts are filled in by a single arg call, so a "%2" inside the address is not taken for
    // the second place marker.
    return Call(QStringLiteral("K.setLink(%1,%2)").arg(JsString(href), JsString(target))).toBool();
}

void THtmlEditor::CaretToStart()
{
    Call(QStringLiteral("K.caretToStart()"));
}

QVariantMap THtmlEditor::ImageInfo()
{
    return Call(QStringLiteral("K.imageInfo()")).toMap();
}

// A null `src` reaches the page as null, distinct from an empty address. The two spacings are sent
// as strings, like the other attributes.
bool THtmlEditor::SetImageAttrs(const QString* src, const QString& alt, const QString& border, int vspace,
                                int hspace, const QString& align, const QString& sizeMarkup)
{
    return Call(QStringLiteral("K.setImageAttrs(%1,%2,%3,%4,%5,%6,%7)")
                    .arg(src ? JsString(*src) : QStringLiteral("null"), JsString(alt), JsString(border))
                    .arg(JsString(QString::number(vspace)), JsString(QString::number(hspace)), JsString(align),
                         JsString(sizeMarkup)))
        .toBool();
}

bool THtmlEditor::ReplaceImageHtml(const QString& html)
{
    return Call(QStringLiteral("K.replaceImage(%1)").arg(JsString(html))).toBool();
}

// An empty list can also mean that the page was busy or gave no answer; the same goes for a count
// of 0 from BackgroundSounds.
QStringList THtmlEditor::LinkAddresses()
{
    return Call(QStringLiteral("K.links()")).toStringList();
}

int THtmlEditor::BackgroundSounds()
{
    return Call(QStringLiteral("K.bgsounds()")).toInt();
}

bool THtmlEditor::RemoveFirstElement(const QString& tag)
{
    return Call(QStringLiteral("K.removeFirst(%1)").arg(JsString(tag))).toBool();
}

// Waits for the page's answer, which suits a single click; the mouse tracking in eventFilter asks
// the same question without waiting.
QString THtmlEditor::HrefAt(const QPoint& pos)
{
    return Call(QStringLiteral("K.hrefAt(%1,%2)").arg(pos.x()).arg(pos.y())).toString();
}

QVariantMap THtmlEditor::PageProperties()
{
    return Call(QStringLiteral("K.page()")).toMap();
}

void THtmlEditor::SetPageProperties(const QVariantMap& p)
{
    // The map is written as a JSON object, which the script takes directly as an object literal.
    Call(QStringLiteral("K.setPage(%1)").arg(QString::fromUtf8(QJsonDocument::fromVariant(p).toJson(QJsonDocument::Compact))));
}

bool THtmlEditor::InsertTable(int rows, int cols, const editor::TTableAttrs& table, const editor::TTableCellAttrs& cell)
{
    if (rows <= 0 || cols <= 0)
        return false;
    const QString cellAttrs = editor::CellAttributeText(cell);
    QString html = QStringLiteral("<table %1><tbody>").arg(editor::TableAttributeText(table));
    for (int r = 0; r < rows; ++r)
    {
        html += QStringLiteral("<tr>");
        // There is no space before the marker, so the cell attribute text must bring its own
        // leading space when it is not empty. Two rows and three columns give six cells, each with
        // a non-breaking space so that none is empty.
        for (int c = 0; c < cols; ++c)
            html += QStringLiteral("<td%1>&nbsp;</td>").arg(cellAttrs);
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</tbody></table>");
    return InsertHtml(html);
}

// On false the four output arguments are left as they were; this covers both an empty reply and no
// reply.
bool THtmlEditor::TableInfo(int& rows, int& cols, QString& tableTag, QString& cellTag)
{
    const QVariantMap m = Call(QStringLiteral("K.tableInfo()")).toMap();
    if (m.isEmpty())
        return false;
    rows = m.value(QStringLiteral("rows")).toInt();
    cols = m.value(QStringLiteral("cols")).toInt();
    tableTag = m.value(QStringLiteral("html")).toString();
    cellTag = m.value(QStringLiteral("cell")).toString();
    return true;
}

bool THtmlEditor::ApplyTable(int rows, int cols, const QString& tableAttrs, const QString* cellAttrs)
{
    // The numbers go in first and the two texts last, in one arg call, so that a percent sign in
    // an attribute such as a width of 50% can't be taken for a marker. A null `cellAttrs` is sent
    // as null.
    return Call(QStringLiteral("K.applyTable(%1,%2,%3,%4)")
                    .arg(rows)
                    .arg(cols)
                    .arg(JsString(tableAttrs), cellAttrs ? JsString(*cellAttrs) : QStringLiteral("null")))
        .toBool();
}

void THtmlEditor::Print()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // print() returns before the work is done and the printer is a local object, so the loop keeps
    // it alive until printFinished. The connection is made first so that the signal can't be
    // missed.
    QEventLoop loop;
    connect(this, &QWebEngineView::printFinished, &loop, &QEventLoop::quit);
    print(&printer);
    loop.exec();
}

void THtmlEditor::PrintPreview()
{
    QPrinter printer;
    QPrintPreviewDialog dialog(&printer, this);
    // The dialog asks for the pages again whenever its settings change, and expects them painted
    // when the slot returns; hence the wait inside it.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
        QEventLoop loop;
        connect(this, &QWebEngineView::printFinished, &loop, &QEventLoop::quit);
        print(p);
        loop.exec();
    });
    dialog.exec();
}

// Watches the focus proxy, where the view's input arrives. Returning true takes an event away from
// the engine; the callbacks for key release, focus and mouse only listen and let it pass.
bool THtmlEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FFocusProxy)
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
        {
            auto* k = static_cast<QKeyEvent*>(event);
            const bool ctrlV = k->key() == Qt::Key_V && k->modifiers() == Qt::ControlModifier;
            const bool shiftIns = k->key() == Qt::Key_Insert && k->modifiers() == Qt::ShiftModifier;
            if ((ctrlV || shiftIns) && OnPasteKey)
            {
                // The engine hears of its paste keys at the override already,
                // and keeps its own "Paste" for the next key that reaches it:
                // taken here, the override only says the key press comes to
                // this widget, where the program's paste takes it.
                if (event->type() == QEvent::ShortcutOverride)
                {
                    event->accept();
                    return true;
                }
                // When the callback declines by returning false, the key press goes on to the
                // engine.
                if (OnPasteKey())
                    return true;
            }
        }
        else if (event->type() == QEvent::KeyRelease && OnKeyUp)
            OnKeyUp();
        else if (event->type() == QEvent::FocusIn && OnEnter)
            OnEnter();
        else if (event->type() == QEvent::FocusOut && OnExit)
            OnExit();
        else if (event->type() == QEvent::MouseMove && OnLinkHover && !FBusy)
        {
            // Asked without waiting, since a nested event loop at each mouse move would block
            // other calls. The answer may come after the editor is gone, so it is reached through
            // a guarded pointer.
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            QPointer<THtmlEditor> self(this);
            page()->runJavaScript(QStringLiteral("window.__kedit?window.__kedit.hrefAt(%1,%2):''").arg(pos.x()).arg(pos.y()),
                QWebEngineScript::ApplicationWorld, [self](const QVariant& v) {
                    // No answer (invalid) comes as the page goes with a half-destroyed editor.
                    if (v.isValid() && self && self->OnLinkHover)
                        self->OnLinkHover(v.toString());
                });
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}
