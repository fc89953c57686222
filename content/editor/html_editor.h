#pragma once
// The WYSIWYG editing control: a browser view over an editable copy of the
// message, driven by a script layer of ours that runs in its own world (the
// document's own scripts never run, and it loads nothing from the Internet).
//
// The layer pushes the command states, the selection facts and the dirty
// flag on every change; the mirror answers the tool bar at once. Reads that
// must be synchronous (Html(), TableInfo()...) wait in a bounded nested
// loop, and never nest a second time.
#include "content/editor/editor_rules.h"

#include <QHash>
#include <QPointer>
#include <QVariantMap>
#include <QEventLoop>
#include <QWebEngineView>
#include <functional>

class QWebChannel;
class THtmlEditor;

// Must run before the application object exists.
void RegisterEditorScheme();

// Editing commands, by the control's identifiers.
enum TEditCommand {
    DECMD_BOLD = 5000, DECMD_COPY = 5002, DECMD_CUT = 5003, DECMD_DELETE = 5004, DECMD_DELETECELLS = 5005,
    DECMD_DELETECOLS = 5006, DECMD_DELETEROWS = 5007, DECMD_HYPERLINK = 5016, DECMD_IMAGE = 5017,
    DECMD_INDENT = 5018, DECMD_INSERTCELL = 5019, DECMD_INSERTCOL = 5020, DECMD_INSERTROW = 5021,
    DECMD_INSERTTABLE = 5022, DECMD_ITALIC = 5023, DECMD_MERGECELLS = 5029, DECMD_ORDERLIST = 5030,
    DECMD_OUTDENT = 5031, DECMD_PASTE = 5032, DECMD_REDO = 5033, DECMD_SELECTALL = 5035,
    DECMD_SETBACKCOLOR = 5042, DECMD_SETFONTNAME = 5044, DECMD_SETFONTSIZE = 5045, DECMD_SETFORECOLOR = 5046,
    DECMD_SPLITCELL = 5047, DECMD_UNDERLINE = 5048, DECMD_UNDO = 5049, DECMD_UNLINK = 5050,
    DECMD_UNORDERLIST = 5051,
    // Insertions of the document's command group.
    IDM_HORIZONTALLINE = 2150, IDM_LINEBREAK = 2151, IDM_NONBREAK = 2155, IDM_DIV = 2170, IDM_PARAGRAPH = 2180,
};

class TEditorBridge : public QObject {
    Q_OBJECT
public:
    explicit TEditorBridge(THtmlEditor* editor);
    Q_INVOKABLE void ready();
    Q_INVOKABLE void update(const QVariantMap& state);
    Q_INVOKABLE void doubleClicked(const QString& tag);

private:
    THtmlEditor* FEditor;
};

class THtmlEditor : public QWebEngineView {
    Q_OBJECT
public:
    explicit THtmlEditor(QWidget* parent = nullptr);
    ~THtmlEditor() override;

    // ---- Document ----
    // Replaces the document; `baseFolder` resolves relative addresses.
    void LoadHtml(const QString& html, const QUrl& baseUrl = QUrl());
    void NewDocument() { LoadHtml(QStringLiteral("<html><head><title></title></head><body></body></html>")); }
    // The document as HTML (waits for the page; empty when it cannot answer).
    QString Html(bool* ok = nullptr);
    // True while a document loads or the layer is not ready yet.
    bool Busy() const { return FBusy; }
    // Runs the event loop until the editor is ready (bounded). A caller
    // that must end before the user acts again passes ExcludeUserInputEvents:
    // a key or click given meanwhile then runs once the wait is over.
    bool WaitReady(int ms = 15000, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
    bool IsDirty() const { return FState.value(QStringLiteral("dirty")).toBool(); }
    // The page's flag asked now: the state pushed after an edit may not have come yet.
    bool DirtyNow();
    void ClearDirty();
    QString Title() const { return FState.value(QStringLiteral("title")).toString(); }
    // Display switches (16-bit booleans: -1 on, 0 off; any non-zero is on).
    int ShowDetails() const { return FShowDetails; }
    void SetShowDetails(int v);
    int ShowBorders() const { return FShowBorders; }
    void SetShowBorders(int v);

    // ---- Commands ----
    bool CanExec(int command) const;
    bool State(int command) const;
    bool Exec(int command, const QVariant& value = QVariant());
    // 0 none, 1 left, 2 centre, 3 right, 4 full.
    int Justification() const { return FState.value(QStringLiteral("just")).toInt(); }
    bool CanJustify(int j) const;
    void SetJustification(int j);
    QString FontName() const { return FState.value(QStringLiteral("fontName")).toString(); }
    int FontSize() const { return FState.value(QStringLiteral("fontSize")).toInt(); }

    // ---- Insertion ----
    bool Ready() const { return !FBusy; }
    bool InsertHtml(const QString& html);
    // Typed text at the caret, over the selection.
    bool InsertText(const QString& text);
    bool InsertImage(const QString& src) { return Exec(DECMD_IMAGE, src); }
    bool SetLink(const QString& href, const QString& target = QString());
    QString LinkHref() const { return FState.value(QStringLiteral("linkHref")).toString(); }
    QString LinkTarget() const { return FState.value(QStringLiteral("linkTarget")).toString(); }
    int SelectionLength() const { return FState.value(QStringLiteral("selLen")).toInt(); }
    void CaretToStart();

    // ---- Selection tests ----
    bool ImageSelected() const { return FState.value(QStringLiteral("image")).toBool(); }
    bool InTable() const { return FState.value(QStringLiteral("inTable")).toBool(); }
    bool InCell() const { return FState.value(QStringLiteral("inCell")).toBool(); }
    bool InLink() const { return FState.value(QStringLiteral("inLink")).toBool(); }
    bool CanInsertTable() const { return !FBusy; }

    // ---- Images, links, sounds ----
    QVariantMap ImageInfo();
    bool SetImageAttrs(const QString* src, const QString& alt, const QString& border, int vspace, int hspace,
                       const QString& align, const QString& sizeMarkup);
    bool ReplaceImageHtml(const QString& html);
    QStringList LinkAddresses();
    int BackgroundSounds();
    bool RemoveFirstElement(const QString& tag);
    QString HrefAt(const QPoint& pos);

    // ---- Page ----
    QVariantMap PageProperties();
    void SetPageProperties(const QVariantMap& p);

    // ---- Tables ----
    bool InsertTable(int rows, int cols, const editor::TTableAttrs& table, const editor::TTableCellAttrs& cell);
    // Rows, columns and the opening tags of the current table and cell.
    bool TableInfo(int& rows, int& cols, QString& tableTag, QString& cellTag);
    bool ApplyTable(int rows, int cols, const QString& tableAttrs, const QString* cellAttrs);

    // ---- Printing ----
    void Print();
    void PrintPreview();

    // Runs a script of the layer and waits for its answer, at most
    // CallTimeoutMs; an answer that comes later is dropped.
    QVariant Call(const QString& script, bool* ok = nullptr);
    int CallTimeoutMs = 10000;
    // Runs a script of the layer without waiting.
    void Post(const QString& script);

    // Events.
    std::function<void()> OnDisplayChanged;
    std::function<void(const QString& tag)> OnDoubleClick;
    // Ctrl+V and Shift+Insert; true when the program pasted.
    std::function<bool()> OnPasteKey;
    std::function<void()> OnKeyUp;
    std::function<void()> OnEnter;
    std::function<void()> OnExit;
    std::function<void(const QString& href)> OnLinkHover;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TEditorBridge;
    void Ready_();
    void Update(const QVariantMap& state);
    void ApplyDisplayStyle();

    QWebChannel* FChannel;
    TEditorBridge* FBridge;
    QVariantMap FState;
    bool FBusy = true;
    bool FWaiting = false;
    int FShowDetails = 0;
    int FShowBorders = 0;
    QByteArray FDocument;
    QPointer<QObject> FFocusProxy;
};
