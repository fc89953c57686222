#pragma once
// The embedded-page host: interface pages of the per-language page library
// shown in a browser view, calling the program through `window.external`.
//
// Pages are served on the "res" scheme from the library under "Datas/Loc/":
// res://kestrap/<language>/<Page> is the file <Page>.html of the folder
// "Kestrap 2 <language>" (a page's style sheets and pictures sit beside it,
// or in "Kestrap 2 common" as ../common/<file>). Only regular files of known
// kinds inside the library are served: no "..", no absolute paths, no
// symlinks leading out.
//
// `window.external` is built by a script injected at document creation, only
// on the "res" scheme and only for the pages the host accepts; its methods are
// the fixed list given to SetExternalMethods, and a call reaches OnExternalCall
// with the method's index and its arguments. Calls are asynchronous (each
// returns a promise of the program's answer); the page
// state the program reads synchronously is mirrored here: every change and
// input event of an element with an id updates ElementValue().
//
// Every page view of the program is a TPageHost: it shows a context menu only
// over a text field that has the focus (the page's own items, else the
// field's edit commands, in the interface language); a right-click anywhere
// else shows nothing, never the browser engine's own menu.
//
// RegisterResScheme must run before the application object is created.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <functional>

class QMenu;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineUrlRequestJob;

void RegisterResScheme();

// The library root ("<program>/Datas/Loc/"); tests may point it elsewhere.
QString PageLibraryRoot();
void SetPageLibraryRoot(const QString& folder);

// The address of a page of the library in a language ("fr", "us"; another
// code without pages of its own falls back to "us").
QUrl PageUrl(const std::string& language, const QString& page);

// The file that a "res" URL path names under `root`, or empty when it is not
// to be served.
QString ResolveResPath(const QString& root, const QString& urlPath);

// Tests hold the loads of embedded pages on purpose: a request of a page
// of the library, or of the document of the message editor, for which the
// hold answers true is answered only when ReleaseHeldPageRequests runs, so
// that the page stays loading meanwhile. Without a hold every request is
// answered at once.
void SetPageRequestHold(std::function<bool(const QUrl&)> hold);
// Answers the requests held so far (a request its page gave up is dropped);
// those held from then on wait for the next release.
void ReleaseHeldPageRequests();
// Used by the schemes: `reply` answers the request now, or once released
// when the hold takes it.
void ReplyOrHold(QWebEngineUrlRequestJob* job, std::function<void()> reply);

class TResSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};
// Installs the handler in the profile (once per profile).
void InstallResScheme(QWebEngineProfile* profile);

class TPageHost;

// The object the page's script talks to over the web channel.
class TExternalBridge : public QObject {
    Q_OBJECT
public:
    explicit TExternalBridge(TPageHost* host);
    Q_INVOKABLE QVariant call(int index, const QVariantList& args);
    Q_INVOKABLE void stateChanged(const QString& id, const QString& value, bool checked, int index);
    Q_INVOKABLE void selectionChanged(int length);
    Q_INVOKABLE void focusChanged(bool textInput);

private:
    TPageHost* FHost;
};

class TPageHost : public QWebEngineView {
    Q_OBJECT
public:
    explicit TPageHost(QWidget* parent = nullptr);
    ~TPageHost() override;

    // The methods of `window.external`, by index.
    void SetExternalMethods(const QStringList& names);
    const QStringList& ExternalMethods() const { return FMethods; }
    // Read-only properties of `window.external` (texts, numbers, booleans),
    // fixed for the pages to come.
    void SetExternalProperties(const QVariantMap& properties);
    // Page names (without ".html", any case) that get the external object;
    // empty: every page of the library.
    void SetKnownPages(const QStringList& pages);

    // Navigates to a page of the library.
    void LoadPage(const std::string& language, const QString& page);

    // The page's state as its own events reported it.
    QString ElementValue(const QString& id) const { return FValues.value(id); }
    bool ElementChecked(const QString& id) const { return FChecked.value(id); }
    // The selected index of a select element; -1 when none or not a select.
    int ElementIndex(const QString& id) const { return FIndex.value(id, -1); }
    // Whether the page has reported the element (it is loaded and has it).
    bool HasElementState(const QString& id) const { return FValues.contains(id); }
    // Characters of the page's current text selection.
    int SelectionLength() const { return FSelection; }
    // Whether a text input (a text-like INPUT or a TEXTAREA) of the page has
    // the focus, as the page last reported it.
    bool TextInputFocused() const { return FTextInputFocused; }
    // Asks the page whether its focused element is a text INPUT; `answer`
    // hears it, unless the host went first.
    void AskTextInputFocused(std::function<void(bool textInput)> answer);
    // Writes to the page (asynchronous) and to the mirror.
    void SetElementValue(const QString& id, const QString& value);
    void SetElementChecked(const QString& id, bool checked);
    void SetElementEnabled(const QString& id, bool enabled);
    void SetElementIndex(const QString& id, int index);
    void RunScript(const QString& script);

    // 0 until the document has completed (then 10), as the start-up expects.
    int Tag = 0;
    // Whether the last load that completed brought its document (false: it
    // failed or was cut short).
    bool LoadSucceeded() const { return FLoadSucceeded; }

    std::function<void(int index, const QVariantList& args)> OnExternalCall;
    // In place of OnExternalCall when set: its answer resolves the promise
    // that the page's call returned.
    std::function<QVariant(int index, const QVariantList& args)> OnExternalQuery;
    std::function<void(TPageHost*)> OnDocumentComplete;
    // The page's process ended other than normally (it crashed or was
    // killed): the page shows nothing any more.
    std::function<void(TPageHost*)> OnPageProcessEnded;
    // Asked before the page itself navigates (links, scripts, forms); false
    // refuses. Navigations the program starts (LoadPage, load) are not asked.
    std::function<bool(const QUrl&)> OnBeforeNavigate;
    // The page's own items of the menu over its focused text field (the
    // header's merge fields), added to `menu` with their actions; without
    // it the menu offers the field's edit commands.
    std::function<void(QMenu* menu)> OnFieldMenu;
    // The page's focus or text selection changed (TextInputFocused and
    // SelectionLength tell how): edit commands that follow the page update.
    std::function<void()> OnEditStateChanged;

    bool ExternalAllowedFor(const QUrl& url) const;
    // Drops every callback and load notification: what the page answers or
    // reports afterwards reaches nobody (its owners are going).
    void Unhook();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class TExternalBridge;
    friend class TPage;
    void ShowFieldMenu(const QPoint& at, int editFlags);
    void InstallScript();
    void UpdateChannel(const QUrl& url);

    QStringList FMethods;
    QVariantMap FProperties;
    QSet<QString> FKnownPages;
    QWebChannel* FChannel = nullptr;
    TExternalBridge* FBridge = nullptr;
    bool FChannelSet = false;
    QHash<QString, QString> FValues;
    QHash<QString, bool> FChecked;
    QHash<QString, int> FIndex;
    int FSelection = 0;
    bool FTextInputFocused = false;
    bool FLoadSucceeded = false;
};
