/*
 * Runs the three pages of the message editor: the visual page, its HTML source and the plain text
 * part, with their tool bars, menus and dialogs. The stored HTML body in FContent is the common
 * ground of the first two; edits on either one go to the body and from there to the other, steered
 * by the editor's dirty flag and the source document's modified flag. Typing is gathered by a
 * timer before the message is rebuilt. FContent may be null, and the code then works on the views
 * alone. Loading the editor can let other events run, so flags and text are put in order before a
 * load starts.
 */
#include "content/editor/editor_views.h"
#include "platform/safe_file.h"

#include "content/editor/editor_dialogs.h"
#include "foundation/shell_services.h"
#include "content/editor/editor_rules.h"
#include "content/editor/html_editor.h"
#include "datalist/list_file.h"
#include "datalist/text_encoding.h"
#include "foundation/msg_dialog.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QFocusEvent>
#include <QFontComboBox>
#include <QMimeData>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// ---- Source highlighting ------------------------------------------------
void THtmlHighlighter::highlightBlock(const QString& text)
{
    // The order of the passes decides the colours, since a later setFormat replaces an earlier
    // one. An entity inside a quoted value takes the entity colour, and comments come last so that
    // tags within them turn grey too.
    QTextCharFormat tag, attr, value, comment, entity;
    tag.setForeground(QColor(0x00, 0x00, 0x99));
    tag.setFontWeight(QFont::Bold);
    attr.setForeground(QColor(0x99, 0x00, 0x00));
    value.setForeground(QColor(0x00, 0x66, 0x00));
    comment.setForeground(Qt::gray);
    comment.setFontItalic(true);
    entity.setForeground(QColor(0x99, 0x00, 0x99));

    static const QRegularExpression tagRe(QStringLiteral("</?[A-Za-z][A-Za-z0-9:-]*|/?>"));
    static const QRegularExpression attrRe(QStringLiteral("\\s([A-Za-z_:][-A-Za-z0-9_:.]*)\\s*="));
    static const QRegularExpression valueRe(QStringLiteral("=\\s*(\"[^\"]*\"|'[^']*')"));
    static const QRegularExpression entityRe(QStringLiteral("&#?[A-Za-z0-9]+;"));
    for (auto it = tagRe.globalMatch(text); it.hasNext();)
    {
        auto m = it.next();
        setFormat(int(m.capturedStart()), int(m.capturedLength()), tag);
    }
    for (auto it = attrRe.globalMatch(text); it.hasNext();)
    {
        auto m = it.next();
        setFormat(int(m.capturedStart(1)), int(m.capturedLength(1)), attr);
    }
    for (auto it = valueRe.globalMatch(text); it.hasNext();)
    {
        auto m = it.next();
        setFormat(int(m.capturedStart(1)), int(m.capturedLength(1)), value);
    }
    for (auto it = entityRe.globalMatch(text); it.hasNext();)
    {
        auto m = it.next();
        setFormat(int(m.capturedStart()), int(m.capturedLength()), entity);
    }
    // Comments may span lines: state 1 is "inside a comment".
    int start = previousBlockState() == 1 ? 0 : int(text.indexOf(QLatin1String("<!--")));
    // The state is set to 0 first and raised to 1 only when a comment stays open. Qt highlights
    // the next line again when the state of this one changes, so closing a comment recolours the
    // lines below it.
    setCurrentBlockState(0);
    // On a line that starts inside a comment, start is 0 and the search for the end begins there.
    // The 3 is the length of the closing marker, which is coloured too, and the search for another
    // opening goes on behind it.
    while (start >= 0)
    {
        const int end = int(text.indexOf(QLatin1String("-->"), start));
        if (end < 0)
        {
            setCurrentBlockState(1);
            setFormat(start, int(text.size()) - start, comment);
            break;
        }
        setFormat(start, end + 3 - start, comment);
        start = int(text.indexOf(QLatin1String("<!--"), end + 3));
    }
}

// ---- Views --------------------------------------------------------------
TEditorViews::TEditorViews(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FToolBar = new QToolBar(this);
    layout->addWidget(FToolBar);
    FPages = new QTabWidget(this);
    FPages->setTabPosition(QTabWidget::South);
    layout->addWidget(FPages);

    FEditor = new THtmlEditor(FPages);
    FHtmlMemo = new QPlainTextEdit(FPages);
    FHtmlMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FHtmlMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    new THtmlHighlighter(FHtmlMemo->document());
    FTextMemo = new QPlainTextEdit(FPages);
    // The order of the tabs is part of the logic: OnPageChanged compares the tab index with
    // tsWysiwyg and tsSource, and TranslateTexts names the tabs from a list in the same order.
    FPages->addTab(FEditor, TranslateQ("qsEdTabWysiwyg"));
    FPages->addTab(FHtmlMemo, TranslateQ("qsEdTabHtml"));
    FPages->addTab(FTextMemo, TranslateQ("qsEdTabText"));

    // The message is rebuilt once typing pauses, not on every keystroke.
    FChangeTimer = new QTimer(this);
    FChangeTimer->setSingleShot(true);
    FChangeTimer->setInterval(400);
    connect(FChangeTimer, &QTimer::timeout, this, [this] {
        if (FContent)
            FContent->ContentChanged();
    });

    FEditor->OnDisplayChanged = [this] { RefreshToolBar(); };
    // The handler answers true whatever PasteHtml returned; its result is dropped here.
    FEditor->OnPasteKey = [this] {
        PasteHtml();
        return true;
    };
    FEditor->OnExit = [this] { OnEditorExit(); };
    FEditor->OnKeyUp = [this] {
        if (FContent)
            FContent->SyncMessageLinks();
    };
    // -1 stands for no image; LinkHintText changes it for a tracked link.
    FEditor->OnLinkHover = [this](const QString& href) {
        int image = -1;
        const QString text = LinkHintText(href, &image);
        emit LinkHint(text, image);
    };
    FEditor->OnDoubleClick = [this](const QString& tag) {
        if (tag == QLatin1String("IMG"))
        {
            // A double click on a picture picks another picture file.
            const QString f = ChooseOpenFile(1, QString());
            if (!f.isEmpty())
                ReplaceImage(f, false);
        }
        else if (tag == QLatin1String("TABLE"))
            TableProperties(false);
    };
    // A change that leaves the document unmodified is not reported as an edit of the campaign. The
    // sync methods lower that flag after they fill the memo.
    connect(FHtmlMemo, &QPlainTextEdit::textChanged, this, [this] {
        if (!FHtmlMemo->document()->isModified())
            return;
        if (FContent)
            FContent->SetCampaignModified();
        NoteContentChanged();
    });
    connect(FTextMemo, &QPlainTextEdit::textChanged, this, [this] {
        // Comes before the test below because undo, redo and selection can change with text the
        // program sets, not just with typing.
        RefreshMemoItems();
        if (!FTextMemo->document()->isModified())
            return;
        // Typed: the message is rebuilt, so its size follows.
        if (FContent)
            FContent->SetCampaignModified();
        NoteContentChanged();
    });
    // The memos' undo, redo, cut, copy and paste items follow the memo of
    // the page shown, its selection and the clipboard.
    for (QPlainTextEdit* memo : {FHtmlMemo, FTextMemo}) {
        connect(memo, &QPlainTextEdit::undoAvailable, this, [this] { RefreshMemoItems(); });
        connect(memo, &QPlainTextEdit::redoAvailable, this, [this] { RefreshMemoItems(); });
        connect(memo, &QPlainTextEdit::copyAvailable, this, [this] { RefreshMemoItems(); });
        // An undo can drop the selection without telling copyAvailable.
        connect(memo, &QPlainTextEdit::selectionChanged, this, [this] { RefreshMemoItems(); });
        connect(memo, &QPlainTextEdit::cursorPositionChanged, this, [this] { RefreshMemoItems(); });
    }
    // Whether a memo can paste depends on the clipboard, which other programs change as well.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { RefreshMemoItems(); });
    // Connected after the tabs are in place. Adding the first tab already emits currentChanged,
    // and OnPageChanged would then reach the font and size boxes before BuildToolBar has made
    // them.
    connect(FPages, &QTabWidget::currentChanged, this, &TEditorViews::OnPageChanged);
    FHtmlMemo->installEventFilter(this);
    FEditor->installEventFilter(this);
    BuildToolBar();
    // The views' bar and the memo menu are made after this registration, which is why
    // TranslateTexts tests both for null.
    FRetranslator = AddRetranslator([this] { TranslateTexts(); });
    BuildViewsToolBar();
    BuildMemoPopup();
}

TEditorViews::~TEditorViews()
{
    // The registered callback holds a pointer to this object, so it has to go before the object
    // does.
    RemoveRetranslator(FRetranslator);
}

void TEditorViews::TranslateTexts()
{
    static const char* const kTabKeys[] = {"qsEdTabWysiwyg", "qsEdTabHtml", "qsEdTabText"};
    for (int i = 0; i < 3; ++i)
        FPages->setTabText(i, TranslateQ(kTabKeys[i]));
    // Texts are found again through the "lngKey" property stored when an action is made.
    // Separators and embedded widgets have no key and are passed over, so a new action without the
    // property keeps its first language.
    for (QAction* a : FToolBar->actions()) {
        const QByteArray key = a->property("lngKey").toByteArray();
        if (key.isEmpty())
            continue;
        a->setText(TranslateQ(key.toStdString()));
        a->setToolTip(a->text());
    }
    // The views' bar: "OE" and "IE" keep their names, their tips follow the language.
    if (FViewsBar)
        for (QAction* a : FViewsBar->actions()) {
            const QByteArray key = a->property("lngKey").toByteArray();
            if (key.isEmpty())
                continue;
            if (!a->property("fixedText").toBool())
                a->setText(TranslateQ(key.toStdString()));
            a->setToolTip(TranslateQ(key.toStdString()));
        }
    if (FMemoPopup) {
        // An entry with a key is an edit command. One without a key but with a menu is a field
        // submenu, whose title is translated instead.
        for (QAction* a : FMemoPopup->actions()) {
            if (const QByteArray key = a->property("lngKey").toByteArray(); !key.isEmpty())
                a->setText(TranslateQ(key.toStdString()));
            else if (QMenu* fields = a->menu())
                fields->setTitle(TranslateQ("qsMenuInsertField"));
        }
    }
    // Covers the field buttons on both bars. The "ownFieldItems" mark tells their menus from those
    // of other tool buttons below this widget.
    for (QToolButton* button : findChildren<QToolButton*>())
        if (QMenu* fields = button->menu(); fields && fields->property("ownFieldItems").toBool()) {
            fields->setTitle(TranslateQ("qsMenuInsertField"));
            button->setText(fields->title());
            button->setToolTip(fields->title());
        }
}

void TEditorViews::NoteContentChanged()
{
    // Starting a running timer sets it back to its full 400 ms. Changes at 0, 300 and 600 ms
    // therefore lead to one rebuild, at about 1000 ms.
    FChangeTimer->start();
}

// Carries the stored body into the visual editor. The body is read before the first wait, the
// second wait lets the load finish, and the dirty flag is lowered after that so the load is not
// taken for an edit. Both waits can let other events run, so callers settle their own flags first.
void TEditorViews::LoadEditorFromBody()
{
    const QString body = FContent ? FContent->HtmlBody() : QString();
    // A command the user gives while the editor takes the message (a map of
    // the openings asked just after a page replaced it) waits for the load:
    // run inside the wait it would read the links of the message left, and
    // the road that loads would then take the window back from it.
    FEditor->WaitReady(15000, QEventLoop::ExcludeUserInputEvents);
    FEditor->LoadHtml(FContent ? FContent->HtmlToEditForm(body) : body);
    FEditor->WaitReady(15000, QEventLoop::ExcludeUserInputEvents);
    FEditor->ClearDirty();
}

// Carries the visual editor's HTML to the body and to the source page. The source shows the stored
// form, not the form used for editing, so the body and the source hold the same text afterwards.
void TEditorViews::EditorToBody()
{
    bool ok = false;
    const QString html = FEditor->Html(&ok);
    if (!ok)
        return;  // the page could not answer: keep what is stored
    const QString stored = FContent ? FContent->HtmlToStoreForm(html) : html;
    if (FContent)
        FContent->SetHtmlBody(stored);
    FHtmlMemo->setPlainText(stored);
    // Both flags go down together. If the source document stayed modified, the next sync would
    // take the text just copied into it for typed source and load the editor again.
    FEditor->ClearDirty();
    FHtmlMemo->document()->setModified(false);
}

// Leaves the modified flag alone. Callers that go on to load the editor lower it themselves, while
// eventFilter keeps it raised on purpose of the later load.
void TEditorViews::SourceToBody()
{
    if (FContent)
        FContent->SetHtmlBody(FHtmlMemo->toPlainText());
}

// Brings the page on view in step with the body and does nothing on the text page.
// KeepHtmlBeforePopup needs it so that the copy it takes includes the latest edits.
void TEditorViews::SyncActiveHtmlView()
{
    if (ActivePage() == tsSource && FHtmlMemo->document()->isModified())
    {
        // In step before the editor's load lets other events run.
        SourceToBody();
        FHtmlMemo->document()->setModified(false);
        LoadEditorFromBody();
    }
    else if (ActivePage() == tsWysiwyg && (FEditor->IsDirty() || FEditor->DirtyNow()))
        EditorToBody();
}

// With fromBody the stored body overwrites both views, and edits not yet stored are lost. Without
// it the edited view is stored and shown in the other; should both have edits, the visual editor
// wins and the source is rewritten from it.
void TEditorViews::SyncHtmlViews(bool fromBody)
{
    if (fromBody)
    {
        // The source shows the body before the editor's load lets other
        // events run: until then it still held the body replaced.
        FHtmlMemo->setPlainText(FContent ? FContent->HtmlBody() : QString());
        FHtmlMemo->document()->setModified(false);
        LoadEditorFromBody();
        if (FContent)
            FContent->SyncMessageLinks();
    }
    else if (FEditor->IsDirty())
        EditorToBody();
    else if (FHtmlMemo->document()->isModified())
    {
        QString source = FHtmlMemo->toPlainText();
        if (FContent)
        {
            // Including files can change the text, so the memo is filled again and shows the same
            // source that is stored.
            source = FContent->IncludeSourceFiles(source);
            FHtmlMemo->setPlainText(source);
            FContent->SetHtmlBody(source);
        }
        FHtmlMemo->document()->setModified(false);
        LoadEditorFromBody();
    }
}

// Tab changes arrive after the switch, so the page left is known only from FPrevPage. That is why
// it is updated after the edits have been carried over and not before.
void TEditorViews::OnPageChanged(int page)
{
    // The page left wins: its edits reach the body and the other view.
    if (FPrevPage == tsSource && FHtmlMemo->document()->isModified())
    {
        SourceToBody();
        FHtmlMemo->document()->setModified(false);
        LoadEditorFromBody();
    }
    else if (FPrevPage == tsWysiwyg && FEditor->IsDirty())
        EditorToBody();
    FPrevPage = page;
    // The enabled commands and the visible field button depend on the page, so both follow each
    // switch.
    RefreshToolBar();
    ShowViewFieldButtons();
}

// Stores pending edits when the editor is left, and then has the content parse the objects of the
// new body. An editor that is not dirty costs nothing here.
void TEditorViews::OnEditorExit()
{
    // Detached from its content (the window going away): nothing to keep.
    if (!FContent || !FEditor->IsDirty())
        return;
    EditorToBody();
    if (FContent)
        FContent->ParseHtmlObjects();
}

bool TEditorViews::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && FContent)
    {
        if (watched == FHtmlMemo && FHtmlMemo->document()->isModified())
        {
            // Leaving the source page's memo stores the text but keeps its modified flag up. The
            // visual editor has not been loaded yet, and that flag is what makes OnPageChanged or
            // SyncActiveHtmlView do it later.
            SourceToBody();
            if (FContent)
                FContent->ParseHtmlObjects();
        }
    }
    // The event is passed on, so the memo still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

// ---- Commands -----------------------------------------------------------
void TEditorViews::Cut()
{
    // The numbers passed to EditorCommand here and in the next methods are its own tags: 0 undo, 1
    // cut, 2 copy, 3 paste. The memos use their built-in commands instead.
    switch (ActivePage())
    {
    case tsWysiwyg: EditorCommand(1); break;
    case tsSource: FHtmlMemo->cut(); break;
    default: FTextMemo->cut(); break;
    }
}

void TEditorViews::Copy()
{
    switch (ActivePage())
    {
    case tsWysiwyg: EditorCommand(2); break;
    case tsSource: FHtmlMemo->copy(); break;
    default: FTextMemo->copy(); break;
    }
}

void TEditorViews::Paste()
{
    switch (ActivePage())
    {
    case tsWysiwyg: EditorCommand(3); break;
    case tsSource: FHtmlMemo->paste(); break;
    default: FTextMemo->paste(); break;
    }
}

void TEditorViews::Undo()
{
    switch (ActivePage())
    {
    case tsWysiwyg: EditorCommand(0); break;
    case tsSource: FHtmlMemo->undo(); break;
    default: FTextMemo->undo(); break;
    }
}

void TEditorViews::Redo()
{
    switch (ActivePage())
    {
    case tsWysiwyg:
        // EditorCommand has no tag for redo, so the command is run here and the links are synced
        // by hand, as EditorCommand does for undo.
        FEditor->Exec(DECMD_REDO);
        if (FContent)
            FContent->SyncMessageLinks();
        break;
    case tsSource: FHtmlMemo->redo(); break;
    default: FTextMemo->redo(); break;
    }
}

void TEditorViews::InsertMergeField(const QString& text)
{
    // The visual editor takes the text as HTML, while the memos take it as plain characters.
    if (ActivePage() == tsWysiwyg)
    {
        FEditor->InsertHtml(text);
        return;
    }
    // At the caret or over the selection; the user's clipboard is left alone.
    (ActivePage() == tsSource ? FHtmlMemo : FTextMemo)->insertPlainText(text);
}

// Runs a command in the visual editor and then lets the content follow the links, since a cut or
// an undo can remove or bring back some. An unknown tag returns before that step.
void TEditorViews::EditorCommand(int tag, const QString& text)
{
    switch (tag)
    {
    case 0: FEditor->Exec(DECMD_UNDO); break;
    case 1: FEditor->Exec(DECMD_CUT); break;
    case 2: FEditor->Exec(DECMD_COPY); break;
    case 3: PasteHtml(); return;  // the paste follows the links itself
    case 4: FEditor->InsertText(text); break;
    case 5: FEditor->Exec(DECMD_DELETE); break;
    case 6: FEditor->Exec(DECMD_SELECTALL); break;
    default: return;
    }
    if (FContent)
        FContent->SyncMessageLinks();
}

// Takes HTML from the given data, or from the clipboard when data is null, and brings it through
// parsing, address resolution and the content's rewriting before it is inserted. The result is
// true when HTML was inserted by this route. The plain paste further down returns false although
// the editor has done its own paste.
bool TEditorViews::PasteHtml(const QMimeData* data)
{
    if (!data)
        data = QApplication::clipboard()->mimeData();
    QByteArray raw;
    bool windowsFormat = false;
    if (data)
    {
        // The name is searched for and not compared, because Qt can wrap a Windows format name
        // inside a longer MIME name.
        for (const QString& f : data->formats())
            if (f.contains(QLatin1String("HTML Format")))
            {
                raw = data->data(f);
                windowsFormat = true;
                break;
            }
        // Qt's own HTML is turned back into UTF-8 bytes so that both sources share the parser
        // below.
        if (raw.isEmpty() && data->hasHtml())
            raw = data->html().toUtf8();
    }
    if (raw.isEmpty())
    {
        FEditor->Exec(DECMD_PASTE);
        if (FContent)
            FContent->SyncMessageLinks();
        return false;
    }
    editor::TClipboardFragment fragment;
    QString html;
    // Three outcomes: marked data gives its fragment, Windows data lacking a marker stops the
    // paste, and HTML from other sources is accepted without markers and reduced to its body.
    if (editor::ParseHtmlClipboard(raw, fragment))
        html = QString::fromUtf8(fragment.Fragment);
    else if (windowsFormat)
        return false;  // a start marker without its end: nothing is pasted
    else
        html = editor::HtmlBodyContent(QString::fromUtf8(raw));
    // Relative addresses are resolved first, so RewritePastedFragment receives them in full where
    // the source page is known.
    if (!fragment.SourceUrl.isEmpty())
        html = editor::ResolveFragmentReferences(html, fragment.SourceUrl);
    if (FContent)
        html = FContent->RewritePastedFragment(html, fragment.SourceUrl);
    if (html.isEmpty() || !FEditor->InsertHtml(html))
        return false;
    if (FContent)
    {
        // The paste may have replaced a selection that held tracked links, so those are pruned
        // before the links are synced.
        FContent->PruneTrackedLinks();
        FContent->SyncMessageLinks();
    }
    return true;
}

void TEditorViews::ClearHtml()
{
    // Any answer but yes leaves the message as it is, a closed dialog included.
    if (MsgDialog(Translate("qsClearHtml"), Translate("qsClearMsgCaption"), mbYes | mbNo, 8) != mrYes)
        return;
    if (FContent)
    {
        FContent->ClearMessage();
        FContent->ContentChanged();
    }
    // Runs after the content has been cleared, since this direction copies the body over both
    // views.
    SyncHtmlViews(true);
}

void TEditorViews::ClearText()
{
    SetActivePage(tsText);
    if (MsgDialog(Translate("qsClearText"), Translate("qsClearMsgCaption"), mbYes | mbNo, 8) != mrYes)
        return;
    FTextMemo->clear();
    // The user's change of the text part, taken by the next save.
    FTextMemo->document()->setModified(true);
    if (FContent)
    {
        FContent->SetCampaignModified();
        FContent->ContentChanged();
    }
}

bool TEditorViews::ImportText(const QString& path)
{
    SetActivePage(tsText);
    // A file that cannot be read, or is no text (a picture, a document of a
    // word processor), is refused: the text part stays as it was.
    const auto refuse = [&](const std::string& reason) {
        // The dialog takes the program's Windows-1252 text, so the path is converted; characters
        // outside that set may not show as they are on disk.
        MsgDialog(FormatTexts("qsTextImportRefused", {cp1252::FromQString(QDir::toNativeSeparators(path)), reason}),
                  Translate("qsDialogCaptionAttention"), mbOk, 2);
        return false;
    };
    QFile f(path);
    if (QFileInfo(path).isDir() || !f.open(QIODevice::ReadOnly))
        return refuse(FileOpenFailure(path));
    const QByteArray bytes = f.readAll();
    std::string text(bytes.constData(), size_t(bytes.size()));
    // A UTF-16 mark is looked for before the binary test, because UTF-16 text is full of zero
    // bytes and would otherwise pass for a picture or another binary file.
    if (!Utf16ByteOrder(text) && LooksBinary(text))
        return refuse(Translate("qsListNotText"));
    // Read as the recipient files are: UTF-16 by its byte-order mark, UTF-8
    // when it says or shows so, else the program's Windows-1252.
    std::vector<TReplacedChar> replaced;
    // Converts the text in place, puts "?" where a letter has no place in Windows-1252 and notes
    // the position of each one for the message at the end.
    UserTextToWindows1252(text, '?', &replaced);
    // The noted positions are used on this same text below, so a step added here must not shift
    // its bytes.
    ReplaceNulBytes(text);
    FTextMemo->setPlainText(cp1252::ToQString(text));
    // The user's change of the text part, taken by the next save.
    FTextMemo->document()->setModified(true);
    if (FContent)
    {
        FContent->SetCampaignModified();
        FContent->ContentChanged();
    }
    if (!replaced.empty()) {
        // Letters the text part cannot hold show as "?": said with their lines.
        std::vector<int64_t> lines;
        size_t from = 0;
        int64_t line = 1;
        // Counts line breaks from the last position to the next, so the text is scanned once and
        // the positions have to rise. With a break at 8 and letters replaced at 5 and 12, the
        // lines are 1 and then 2. Two letters on one line list it once, while the total passed to
        // the message counts both.
        for (const TReplacedChar& r : replaced) {
            line += std::count(text.begin() + std::ptrdiff_t(from), text.begin() + std::ptrdiff_t(r.At), '\n');
            from = r.At;
            if (lines.empty() || lines.back() != line)
                lines.push_back(line);
        }
        MsgDialog(ReplacedCharsText(replaced.size(), lines), Translate("qsDialogCaptionAttention"), mbOk, 2);
    }
    return true;
}

bool TEditorViews::ExportText(const QString& path)
{
    SetActivePage(tsText);
    // Loops until the file is written or the user gives up. Every round makes a new QSaveFile and
    // reads the memo again.
    for (;;)
    {
        QSaveFile f(path);
        const QByteArray bytes = FTextMemo->toPlainText().toUtf8();
        // QSaveFile writes beside the target and replaces it on commit, so a failure on the way
        // leaves an existing file as it was. A short write counts as a failure too.
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && safe_file::Commit(f))
            return true;
        std::string text = Translate("qsWriteToDiskError");
        // The message has a placeholder that is not filled here, so its two characters are taken
        // out.
        const size_t at = text.find("%s");
        if (at != std::string::npos)
            text.erase(at, 2);
        if (MsgDialog(text, Translate("qsDialogCaptionAttention"), mbYes | mbNo, 2) != mrYes)
            return false;
    }
}

void TEditorViews::ToggleDetails()
{
    // The editor takes 0 for off and -1 for on, and any value other than 0 counts as on. The
    // button is set from the editor's answer, not from its own state; the same goes for
    // ToggleBorders.
    FEditor->SetShowDetails(FEditor->ShowDetails() == 0 ? -1 : 0);
    if (QAction* a = FActions.value(1))
        a->setChecked(FEditor->ShowDetails() != 0);
}

void TEditorViews::ToggleBorders()
{
    FEditor->SetShowBorders(FEditor->ShowBorders() == 0 ? -1 : 0);
    if (QAction* a = FActions.value(2))
        a->setChecked(FEditor->ShowBorders() != 0);
}

void TEditorViews::PrintPreview()
{
    FEditor->PrintPreview();
}

QString TEditorViews::LinkHintText(const QString& href, int* image)
{
    *image = -1;
    // The hint starts as the bare address. When tracking is active and the address is tracked,
    // image becomes 3, or 4 for an unsubscribe link. For the latter the address itself gives way
    // to a description, provided the content has an unsubscribe kind other than 0.
    QString address = editor::LinkHintAddress(FContent ? FContent->CampaignFolder() : QString(), href);
    if (address.isEmpty() || !FContent)
        return address;
    bool unsubscribe = false;
    if (FContent->TrackingActive() && FContent->FindTrackedLink(address, &unsubscribe))
    {
        *image = unsubscribe ? 4 : 3;
        if (unsubscribe && FContent->UnsubscribeKind() != 0)
            address = TranslateQ("qsHitUnsubscribe") + QStringLiteral(" (") + FContent->UnsubscribeKindText()
                      + QLatin1Char(')');
    }
    return address;
}

// ---- Tool bar -----------------------------------------------------------
void TEditorViews::BuildToolBar()
{
    // The id is more than a key in FActions, since RefreshToolBar chooses its rule by it. Editor
    // command codes ask the editor for their state, 1 to 6 are this class's own commands, and -1
    // to -4 are the four alignments. A new button needs an id that lands in the right group.
    auto add = [this](int id, const char* key, bool checkable, std::function<void()> run) {
        QAction* a = FToolBar->addAction(TranslateQ(key));
        a->setProperty("lngKey", QByteArray(key));
        a->setCheckable(checkable);
        a->setToolTip(a->text());
        connect(a, &QAction::triggered, this, [run] { run(); });
        FActions.insert(id, a);
        return a;
    };
    add(DECMD_UNDO, "qsEdUndo", false, [this] { Undo(); });
    add(DECMD_REDO, "qsEdRedo", false, [this] { Redo(); });
    add(DECMD_CUT, "qsEdCut", false, [this] { Cut(); });
    add(DECMD_COPY, "qsEdCopy", false, [this] { Copy(); });
    add(DECMD_PASTE, "qsEdPaste", false, [this] { Paste(); });
    FToolBar->addSeparator();
    FFontCombo = new QFontComboBox(FToolBar);
    FToolBar->addWidget(FFontCombo);
    connect(FFontCombo, &QFontComboBox::textActivated, this, [this](const QString& name) {
        FEditor->Exec(DECMD_SETFONTNAME, name);
    });
    FSizeCombo = new QComboBox(FToolBar);
    for (int i = 1; i <= 7; ++i)
        FSizeCombo->addItem(QString::number(i));
    FToolBar->addWidget(FSizeCombo);
    connect(FSizeCombo, &QComboBox::textActivated, this, [this](const QString& size) {
        FEditor->Exec(DECMD_SETFONTSIZE, size.toInt());
    });
    // The capture is spelled out as id = id because C++17 does not let a lambda capture a
    // structured binding by its plain name.
    for (auto [id, key] : {std::pair{DECMD_BOLD, "qsEdBold"}, {DECMD_ITALIC, "qsEdItalic"}, {DECMD_UNDERLINE, "qsEdUnderline"}})
        add(id, key, true, [this, id = id] { FEditor->Exec(id); });
    add(DECMD_SETFORECOLOR, "qsEdTextColor", false, [this] {
        const QColor c = QColorDialog::getColor(Qt::black, this);
        // A cancelled colour dialog returns an invalid colour, and the text then keeps the one it
        // has.
        if (c.isValid())
            FEditor->Exec(DECMD_SETFORECOLOR, c);
    });
    add(DECMD_SETBACKCOLOR, "qsEdBackColor", false, [this] {
        const QColor c = QColorDialog::getColor(Qt::yellow, this);
        if (c.isValid())
            FEditor->Exec(DECMD_SETBACKCOLOR, c);
    });
    FToolBar->addSeparator();
    // The ids are negated so they cannot meet the positive command codes; RefreshToolBar negates
    // them again. The first key is a filler that lets j index the list directly.
    for (int j = 1; j <= 4; ++j)
    {
        static const char* const keys[] = {"", "qsEdAlignLeft", "qsEdAlignCenter", "qsEdAlignRight", "qsEdJustify"};
        add(-j, keys[j], true, [this, j] { FEditor->SetJustification(j); });
    }
    add(DECMD_ORDERLIST, "qsEdOrderedList", true, [this] { FEditor->Exec(DECMD_ORDERLIST); });
    add(DECMD_UNORDERLIST, "qsEdBulletList", true, [this] { FEditor->Exec(DECMD_UNORDERLIST); });
    add(DECMD_OUTDENT, "qsEdOutdent", false, [this] { FEditor->Exec(DECMD_OUTDENT); });
    add(DECMD_INDENT, "qsEdIndent", false, [this] { FEditor->Exec(DECMD_INDENT); });
    FToolBar->addSeparator();
    add(DECMD_HYPERLINK, "qsEdLink", false, [this] { InsertLink(); });
    add(DECMD_IMAGE, "qsEdImage", false, [this] { InsertImage(false); });
    add(DECMD_INSERTTABLE, "qsEdTable", false, [this] { InsertTable(); });
    add(IDM_HORIZONTALLINE, "qsEdHorizontalLine", false, [this] { FEditor->Exec(IDM_HORIZONTALLINE); });
    add(3, "qsEdPageProperties", false, [this] { PageProperties(); });
    add(1, "qsEdDetails", true, [this] { ToggleDetails(); });
    add(2, "qsEdHiddenBorders", true, [this] { ToggleBorders(); });
    add(6, "qsEdPrint", false, [this] { FEditor->Print(); });
    add(4, "qsEdPrintPreview", false, [this] { PrintPreview(); });
    add(5, "qsAddBGSound", true, [this] { ToggleBackgroundSound(); });
    // The field tool button: a merge field at the caret.
    auto* fieldMenu = new QMenu(TranslateQ("qsMenuInsertField"), FToolBar);
    fieldMenu->setObjectName(QStringLiteral("TBXChamp"));
    fieldMenu->setProperty("ownFieldItems", true);
    // The list is filled each time the menu opens, so it shows the fields in force at that moment.
    connect(fieldMenu, &QMenu::aboutToShow, fieldMenu, [this, fieldMenu] { FillFieldMenu(fieldMenu, false); });
    auto* fieldButton = new QToolButton(FToolBar);
    fieldButton->setObjectName(QStringLiteral("TBXChampButton"));
    fieldButton->setMenu(fieldMenu);
    fieldButton->setPopupMode(QToolButton::InstantPopup);
    fieldButton->setText(fieldMenu->title());
    FToolBar->addWidget(fieldButton);
    connect(FEditor, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A new menu is built for each request and deletes itself on closing, because BuildPopup
        // reads the enabled states once, while building.
        QMenu* menu = BuildPopup();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(FEditor->mapToGlobal(pos));
    });
}

// The commands every view has: new, import, export, convert, the two
// previews ("OE" the mail program, "IE" the browser) and the merge fields.
void TEditorViews::BuildViewsToolBar()
{
    FViewsBar = new QToolBar(this);
    FViewsBar->setObjectName(QStringLiteral("TBXViewsToolbar"));
    // The bar is made after the first tool bar but goes to the top of the layout. The cast holds
    // because the constructor installs a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, FViewsBar);
    const struct {
        const char* Name;
        const char* Key;
        const char* Text;
        int Command;
    } items[] = {{"TBXViewNew", "qsViewNew", nullptr, vcNew},
                 {"TBXViewImport", "qsViewImport", nullptr, vcImport},
                 {"TBXViewExport", "qsViewExport", nullptr, vcExport},
                 {"TBXViewConvert", "qsMenuHtmlToText", nullptr, vcConvert},
                 {"TBXPreviewOE", "qsPreviewMail", "OE", vcPreviewOE},
                 {"TBXPreviewIE", "qsPreviewBrowser", "IE", vcPreviewIE}};
    for (const auto& item : items)
    {
        QAction* a = FViewsBar->addAction(item.Text ? QString::fromLatin1(item.Text) : TranslateQ(item.Key));
        a->setObjectName(QLatin1String(item.Name));
        a->setToolTip(TranslateQ(item.Key));
        a->setProperty("lngKey", QByteArray(item.Key));
        // Marks the two captions that are not translated, so that TranslateTexts changes just
        // their tips.
        a->setProperty("fixedText", item.Text != nullptr);
        const int command = item.Command;
        connect(a, &QAction::triggered, this, [this, command] {
            // The handler is looked up on each click and can therefore be assigned after
            // construction. The active page goes along, so the receiver knows which view is meant.
            if (OnViewCommand)
                OnViewCommand(command, ActivePage());
        });
    }
    // The field buttons: the HTML views' and the text view's.
    for (const char* name : {"TBXChampSrc", "TBXChamp1"})
    {
        auto* fields = new QMenu(TranslateQ("qsMenuInsertField"), FViewsBar);
        fields->setObjectName(QLatin1String(name));
        fields->setProperty("ownFieldItems", true);
        connect(fields, &QMenu::aboutToShow, fields, [this, fields] { FillFieldMenu(fields, false); });
        auto* button = new QToolButton(FViewsBar);
        button->setObjectName(QLatin1String(name) + QStringLiteral("Button"));
        button->setMenu(fields);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setText(fields->title());
        // The name goes to the action that the bar creates for the button, not to the button. A
        // widget in a QToolBar is shown or hidden through that action, and ShowViewFieldButtons
        // finds it by this name.
        FViewsBar->addWidget(button)->setObjectName(QLatin1String(name) + QStringLiteral("Item"));
    }
    ShowViewFieldButtons();
}

void TEditorViews::ShowViewFieldButtons()
{
    if (!FViewsBar)
        return;
    // One of the two field buttons shows at a time: the first on the visual and source pages, the
    // second on the text page.
    const bool text = ActivePage() == tsText;
    if (QAction* a = FViewsBar->findChild<QAction*>(QStringLiteral("TBXChampSrcItem")))
        a->setVisible(!text);
    if (QAction* a = FViewsBar->findChild<QAction*>(QStringLiteral("TBXChamp1Item")))
        a->setVisible(text);
}

// The source and text views' pop-up menu: the memo's edit commands and the
// merge fields (the source view's "TBXAdeFieldPopup", the text view's
// "TBxEditPersoItem"), built once and refreshed when it opens.
void TEditorViews::BuildMemoPopup()
{
    // One menu serves both memos. The tags match those of EditorCommand, which is why 4, inserting
    // a text, is missing.
    FMemoPopup = new QMenu(this);
    FMemoPopup->setObjectName(QStringLiteral("TBXEditPopup"));
    const struct {
        const char* Name;
        const char* Key;
        int Tag;
    } items[] = {{"TBXEditUndo", "qsEdUndo", 0},  {"TBXEditCut", "qsEdCut", 1},
                 {"TBXEditCopy", "qsEdCopy", 2},  {"TBXEditPaste", "qsEdPaste", 3},
                 {"TBXEditDelete", "qsEdPmDelete", 5}, {"TBXEditSelectAll", "qsEdPmSelectAll", 6}};
    for (const auto& item : items)
    {
        QAction* a = FMemoPopup->addAction(TranslateQ(item.Key));
        a->setObjectName(QLatin1String(item.Name));
        a->setProperty("lngKey", QByteArray(item.Key));
        const int tag = item.Tag;
        connect(a, &QAction::triggered, this, [this, tag] {
            // The memo is chosen when the command runs, since the menu outlives any change of
            // page.
            QPlainTextEdit* memo = ActivePage() == tsSource ? FHtmlMemo : FTextMemo;
            switch (tag)
            {
            case 0: memo->undo(); break;
            case 1: memo->cut(); break;
            case 2: memo->copy(); break;
            case 3: memo->paste(); break;
            // textCursor() returns a copy, but removing text through it changes the document
            // itself.
            case 5: memo->textCursor().removeSelectedText(); break;
            default: memo->selectAll(); break;
            }
        });
    }
    FMemoPopup->addSeparator();
    for (const char* name : {"TBXAdeFieldPopup", "TBxEditPersoItem"})
    {
        QMenu* fields = FMemoPopup->addMenu(TranslateQ("qsMenuInsertField"));
        fields->setObjectName(QLatin1String(name));
        fields->menuAction()->setObjectName(QLatin1String(name) + QStringLiteral("Action"));
        fields->setProperty("ownFieldItems", true);
        connect(fields, &QMenu::aboutToShow, fields, [this, fields] { FillFieldMenu(fields, false); });
    }
    connect(FMemoPopup, &QMenu::aboutToShow, this, [this] { RefreshMemoPopup(); });
    for (QPlainTextEdit* memo : {FHtmlMemo, FTextMemo})
    {
        memo->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(memo, &QWidget::customContextMenuRequested, this, [this, memo](const QPoint& pos) {
            // For a scroll area Qt gives the position in viewport coordinates, so the viewport
            // does the mapping and not the memo.
            FMemoPopup->popup(memo->viewport()->mapToGlobal(pos));
        });
    }
}

// Sets the entries from the memo on view just before the menu opens. Cut and delete need both a
// selection and a memo that can be written to, while copy needs just the selection. Without a
// field source, or with an empty list, the field submenu stays visible but disabled.
void TEditorViews::RefreshMemoPopup()
{
    const int page = ActivePage();
    if (page == tsWysiwyg)
        return;  // another page: the items keep their state
    QPlainTextEdit* memo = page == tsSource ? FHtmlMemo : FTextMemo;
    const bool selected = memo->textCursor().hasSelection();
    const bool fields = FieldItems && !FieldItems().empty();
    const std::pair<const char*, bool> states[] = {
        {"TBXEditUndo", memo->document()->isUndoAvailable()}, {"TBXEditCut", selected && !memo->isReadOnly()},
        {"TBXEditCopy", selected}, {"TBXEditPaste", memo->canPaste()},
        {"TBXEditDelete", selected && !memo->isReadOnly()}, {"TBXEditSelectAll", true}};
    for (const auto& [name, enabled] : states)
        if (QAction* a = FMemoPopup->findChild<QAction*>(QLatin1String(name)))
            a->setEnabled(enabled);
    if (QMenu* source = FMemoPopup->findChild<QMenu*>(QStringLiteral("TBXAdeFieldPopup")))
    {
        // Each page has its own field submenu, and the other one is hidden.
        source->menuAction()->setVisible(page == tsSource);
        source->menuAction()->setEnabled(fields);
    }
    if (QMenu* text = FMemoPopup->findChild<QMenu*>(QStringLiteral("TBxEditPersoItem")))
    {
        text->menuAction()->setVisible(page == tsText);
        text->menuAction()->setEnabled(fields);
    }
}

// Brings the tool bars in line with the editor and the page. It also runs whenever the editor
// reports a change of display, and so doubles as the place where an edit on the visual page marks
// the campaign as modified and restarts the rebuild timer.
void TEditorViews::RefreshToolBar()
{
    const bool wysiwyg = ActivePage() == tsWysiwyg;
    if (wysiwyg && FEditor->IsDirty())
    {
        if (FContent)
            FContent->SetCampaignModified();
        NoteContentChanged();
    }
    for (auto it = FActions.begin(); it != FActions.end(); ++it)
    {
        const int id = it.key();
        QAction* a = it.value();
        if (IsMemoItem(id))
        {
            // Paste stays enabled here without asking the editor. On the other pages these five
            // items are left to RefreshMemoItems, called near the end.
            if (wysiwyg)
                a->setEnabled(id == DECMD_PASTE || FEditor->CanExec(id));
            continue;
        }
        if (id < 0)
        {
            // Turns the id back into the alignment: -2 asks the editor about alignment 2.
            a->setEnabled(wysiwyg && FEditor->CanJustify(-id));
            a->setChecked(FEditor->Justification() == -id);
            continue;
        }
        // The two print commands also need an installed printer. They have to be tested before the
        // branch below, whose range up to 6 would take them in.
        if (id == 4 || id == 6)
            a->setEnabled(wysiwyg && !QPrinterInfo::availablePrinterNames().isEmpty());
        else if (id == DECMD_HYPERLINK || id == DECMD_INSERTTABLE || id <= 6)
            a->setEnabled(wysiwyg && !FEditor->Busy());
        else
            a->setEnabled(wysiwyg && FEditor->CanExec(id));
        // Buttons with ids up to 6 are left out: details, hidden borders and background sound set
        // their check marks in their own toggle methods.
        if (a->isCheckable() && id > 6)
            a->setChecked(FEditor->State(id));
    }
    // The match ignores case. A font the box does not list leaves the last choice showing. Setting
    // the index does not emit textActivated, so showing a font never applies it to the text.
    const int font = FFontCombo->findText(FEditor->FontName(), Qt::MatchFixedString);
    if (font >= 0)
        FFontCombo->setCurrentIndex(font);
    FFontCombo->setEnabled(wysiwyg && FEditor->CanExec(DECMD_SETFONTNAME));
    const int size = FSizeCombo->findText(QString::number(FEditor->FontSize()));
    if (size >= 0)
        FSizeCombo->setCurrentIndex(size);
    FSizeCombo->setEnabled(wysiwyg && FEditor->CanExec(DECMD_SETFONTSIZE));
    RefreshMemoItems();
    emit DisplayChanged();
}

bool TEditorViews::IsMemoItem(int id)
{
    return id == DECMD_UNDO || id == DECMD_REDO || id == DECMD_CUT || id == DECMD_COPY || id == DECMD_PASTE;
}

void TEditorViews::RefreshMemoItems()
{
    if (ActivePage() == tsWysiwyg)
        return;  // the editor's own states rule there
    QPlainTextEdit* m = ActivePage() == tsSource ? FHtmlMemo : FTextMemo;
    for (auto it = FActions.begin(); it != FActions.end(); ++it)
    {
        const int id = it.key();
        if (!IsMemoItem(id))
            continue;
        // What is left after undo, redo and paste is cut and copy, and both need a selection.
        it.value()->setEnabled(id == DECMD_UNDO   ? m->document()->isUndoAvailable()
                               : id == DECMD_REDO ? m->document()->isRedoAvailable()
                               : id == DECMD_PASTE ? m->canPaste()
                                                   : m->textCursor().hasSelection());
    }
}

// ---- Dialog commands ----------------------------------------------------
void TEditorViews::InsertTable()
{
    // Asked before the dialog opens, so the user does not fill it in for a place where no table
    // can go.
    if (!FEditor->CanInsertTable())
        return;
    TTableDialog dialog(this);
    dialog.SetInsertMode();
    if (dialog.exec() != QDialog::Accepted)
        return;
    FEditor->InsertTable(dialog.Rows(), dialog.Columns(), dialog.TableAttrs(FContent), dialog.CellAttrs(FContent));
}

void TEditorViews::TableProperties(bool cellsPage)
{
    int rows = 0, cols = 0;
    QString tableTag, cellTag;
    if (!FEditor->TableInfo(rows, cols, tableTag, cellTag))
        return;
    // An empty cell tag means the caret is in the table but in no cell. The cells page is then not
    // opened, even when asked for, and a null pointer tells ApplyTable that there are no cell
    // attributes to write.
    const bool inCell = !cellTag.isEmpty();
    TTableDialog dialog(this);
    dialog.SetFromTags(rows, cols, tableTag, cellTag, inCell, FContent);
    dialog.ShowPage(cellsPage && inCell ? TTableDialog::CellsPage : TTableDialog::TablePage);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString cell = editor::CellAttributeText(dialog.CellAttrs(FContent));
    FEditor->ApplyTable(dialog.Rows(), dialog.Columns(), editor::TableAttributeText(dialog.TableAttrs(FContent)),
                        inCell ? &cell : nullptr);
}

void TEditorViews::PageProperties()
{
    QVariantMap page = FEditor->PageProperties();
    if (FContent)
    {
        QString bg = page.value(QStringLiteral("background")).toString();
        // A match rewrites bg with forward slashes, and that form is what UrlFromCacheFile
        // receives. The dialog then shows the picture's address instead of its file in the
        // campaign's cache.
        if (editor::IsCacheReference(FContent->CampaignFolder(), bg))
            page.insert(QStringLiteral("background"), FContent->UrlFromCacheFile(bg));
    }
    TPageDialog dialog(this);
    if (FContent)
        dialog.CachedPicture = [this](const QString& url) { return FContent->CachedObjectFile(url); };
    dialog.SetProperties(page);
    if (dialog.exec() == QDialog::Accepted)
        FEditor->SetPageProperties(dialog.Properties(FContent));
}

void TEditorViews::InsertLink()
{
    // The state of the selection is read before the dialog opens and decides afterwards what OK
    // does: change the link, remove it, insert a new one with text, or link the selection.
    const bool inLink = FEditor->InLink();
    // With nothing selected the link is inserted with its address as text.
    const bool bare = !inLink && FEditor->SelectionLength() == 0 && !FEditor->ImageSelected();
    TLinkDialog dialog(FContent, this);
    QStringList addresses;
    // Gathers the links already on the page for the dialog's list, cache files turned back into
    // their addresses. If several are tracked as unsubscribe links, the last one is handed over.
    for (const QString& href : FEditor->LinkAddresses())
    {
        QString a = editor::WithoutTrailingSlash(href);
        if (FContent)
            a = FContent->UrlFromCacheFile(a);
        bool unsub = false;
        if (FContent && FContent->FindTrackedLink(a, &unsub) && unsub)
            dialog.UnsubscribeLink = a;
        addresses << a;
    }
    QString current;
    bool tracked = false, unsub = false;
    if (inLink)
    {
        current = editor::WithoutTrailingSlash(FEditor->LinkHref());
        if (FContent)
        {
            current = FContent->UrlFromCacheFile(current);
            // While tracking is off, tracked stays false even if the address is on the tracked
            // list, so the branches for a tracked link further down are not taken.
            if (FContent->TrackingActive())
                tracked = FContent->FindTrackedLink(current, &unsub);
        }
    }
    dialog.Setup(current, tracked, unsub, addresses);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString address = editor::WithoutTrailingSlash(dialog.FAddress->currentText().trimmed());
    const bool track = dialog.Track(), unsubscribe = dialog.Unsubscribe();
    if (inLink && !address.isEmpty())
    {
        FEditor->SetLink(address, FEditor->LinkTarget());
        if (FContent)
        {
            // Compares the state before with the tick in the dialog: tracked and still ticked
            // moves the entry to the new address, tracked and no longer ticked drops it, newly
            // ticked adds it.
            if (tracked && track)
                FContent->ReplaceTrackedLink(current, address, unsubscribe);
            else if (tracked)
                FContent->UntrackLink(current);
            else if (track)
                FContent->TrackLink(address, unsubscribe);
        }
    }
    else if (inLink)
    {
        // An emptied address on an existing link removes the link but keeps its text, and its
        // tracking goes with it.
        FEditor->Exec(DECMD_UNLINK);
        if (tracked && FContent)
            FContent->UntrackLink(current);
    }
    else if (!address.isEmpty() && bare)
    {
        // Escaped once and used twice: both places of %1 receive it, the attribute and the visible
        // text.
        const QString shown = address.toHtmlEscaped();
        FEditor->InsertHtml(QStringLiteral("<a href=\"%1\">%1</a>").arg(shown));
        if (track && FContent)
            FContent->TrackLink(address, unsubscribe);
    }
    else if (!address.isEmpty())
    {
        // Read before SetLink, which may change the selection. A linked picture gets border 0,
        // since browsers may otherwise draw a frame around it.
        const bool image = FEditor->ImageSelected();
        FEditor->SetLink(address);
        if (image)
            FEditor->Call(QStringLiteral("(function(){var i=K.selectedImage();if(i)i.setAttribute('border','0');return 1})()"));
        if (track && FContent)
            FContent->TrackLink(address, unsubscribe);
    }
    if (track && FContent)
        FContent->SetTrackingActive();
}

// Serves both for inserting a picture and for the properties of the selected one. In edit mode the
// picture's attributes are changed in place. Otherwise the picture is inserted first, then
// selected, and receives its attributes through the same call at the end.
void TEditorViews::InsertImage(bool editMode)
{
    FEditor->WaitReady();
    const QVariantMap info = FEditor->ImageSelected() ? FEditor->ImageInfo() : QVariantMap();
    if (editMode && info.isEmpty())
        return;
    TImageDialog dialog(this);
    QString initial;
    if (!info.isEmpty())
    {
        initial = info.value(QStringLiteral("src")).toString();
        QString shown = FContent ? FContent->UrlFromCacheFile(initial) : initial;
        if (shown.contains(QLatin1String("file://")))
            shown = shown.mid(7);
        dialog.FSource->setText(shown);
        dialog.FAlt->setText(info.value(QStringLiteral("alt")).toString());
        dialog.FBorder->SetValue(info.value(QStringLiteral("border")).toInt());
        dialog.FVSpace->SetValue(info.value(QStringLiteral("vspace")).toInt());
        dialog.FHSpace->SetValue(info.value(QStringLiteral("hspace")).toInt());
        dialog.FAlign->setCurrentIndex(editor::ImageAlignIndex(info.value(QStringLiteral("align")).toString()));
        // The natural size has to be loaded before the next step, which compares the size
        // attributes with it and falls back on it.
        dialog.LoadNaturalSize(initial);
        dialog.SetSize(editor::ImageSizeFromAttrs(info.value(QStringLiteral("outer")).toString(), dialog.NaturalWidth,
                                                  dialog.NaturalHeight));
        // From here on initial holds the address as the field shows it. An address left alone in
        // edit mode then compares equal below and is not added to the campaign a second time.
        initial = dialog.FSource->text();
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString address = dialog.FSource->text().trimmed();
    if (address.isEmpty())
        return;
    QString ref = address;
    if ((!editMode || address != initial) && FContent)
        ref = FContent->AddObjectReference(address);
    // No reference means the picture could not be taken in; the page is left as it was.
    if (ref.isEmpty())
        return;
    if (!editMode || info.isEmpty())
    {
        if (!FEditor->InsertImage(ref))
            return;
        // The new picture is the one just before the caret: select it.
        FEditor->Call(QStringLiteral("(function(){var s=document.getSelection();if(!s.rangeCount)return 0;var r=s.getRangeAt(0);"
                                     "var n=r.startContainer.childNodes[r.startOffset-1]||r.startContainer.previousSibling;"
                                     "if(n&&n.tagName==='IMG'){var q=document.createRange();q.selectNode(n);s.removeAllRanges();s.addRange(q);}return 1})()"));
    }
    // A picture just inserted already has its source, so null is passed and the attributes alone
    // are set.
    const QString* src = editMode ? &ref : nullptr;
    // value() gives an empty string for an index outside the list, which covers a box with nothing
    // chosen.
    const QString align = editor::ImageAlignValues().value(dialog.FAlign->currentIndex());
    FEditor->SetImageAttrs(src, dialog.FAlt->text(), dialog.FBorder->text(), dialog.FVSpace->Value(),
                           dialog.FHSpace->Value(), align, dialog.SizeMarkup());
}

// ---- Background sound, image replacement, pop-up ------------------------
bool TEditorViews::ToggleBackgroundSound()
{
    if (FEditor->BackgroundSounds() > 0)
        FEditor->RemoveFirstElement(QStringLiteral("bgsound"));
    else
        AddBackgroundSound();
    // Asked again instead of assumed, because the sound dialog may have been cancelled. The click
    // has already flipped the checkable button, and setting it from the page puts it right.
    const bool has = FEditor->BackgroundSounds() > 0;
    if (QAction* a = FActions.value(5))
    {
        a->setChecked(has);
        a->setToolTip(TranslateQ(has ? "qsDeleteBGSound" : "qsAddBGSound"));
    }
    return has;
}

QString TEditorViews::BackgroundSoundSource()
{
    FEditor->WaitReady();
    // Gives an empty string both for a page without a sound and for a sound without a source.
    return FEditor
        ->Call(QStringLiteral("(function(){var e=document.getElementsByTagName('bgsound')[0];"
                              "return e?(e.getAttribute('src')||''):''})()"))
        .toString();
}

bool TEditorViews::AddBackgroundSound()
{
    TSoundForm dialog(BackgroundSoundSource(), this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Accepting an empty address changes nothing on the page, yet the method still returns true.
    // Removing a sound is the work of ToggleBackgroundSound.
    if (!dialog.Address().isEmpty())
        SetBackgroundSound(dialog.Address());
    // The button is also updated here, so it is right when this method is called without going
    // through the toggle.
    if (QAction* a = FActions.value(5))
    {
        const bool has = FEditor->BackgroundSounds() > 0;
        a->setChecked(has);
        a->setToolTip(TranslateQ(has ? "qsDeleteBGSound" : "qsAddBGSound"));
    }
    return true;
}

// An empty address, or one for which the content gives no reference, removes the first sound on
// the page. Otherwise the first sound element gets the new source, or a new element is placed at
// the start of the page.
void TEditorViews::SetBackgroundSound(const QString& address)
{
    FEditor->WaitReady();
    const QString ref = address.trimmed().isEmpty() ? QString()
                        : FContent                   ? FContent->AddObjectReference(address.trimmed())
                                                     : address.trimmed();
    // When the source is changed by script, the address is wrapped in a one-element JSON array and
    // the brackets are cut off: ["a.mid"] becomes "a.mid" with its quotes. Quotes and backslashes
    // in the address thus arrive escaped for the script.
    const bool has = FEditor->BackgroundSounds() > 0;
    if (!has && !ref.isEmpty())
    {
        FEditor->CaretToStart();
        // A helper span keeps the empty sound element from being dropped.
        if (FEditor->InsertHtml(QStringLiteral("<span id=bgsound>&nbsp;</span><bgsound src=\"%1\">").arg(ref.toHtmlEscaped())))
        {
            // The helper span is removed only once the editor is ready again, so that the
            // insertion is complete and the span can be found.
            FEditor->WaitReady();
            FEditor->Call(QStringLiteral("(function(){var e=document.getElementById('bgsound');if(e)e.remove();return 1})()"));
        }
    }
    else if (has && !ref.isEmpty())
        FEditor->Call(QStringLiteral("(function(){var e=document.getElementsByTagName('bgsound')[0];"
                                     "e.setAttribute('src',%1);K.setDirty(true);return 1})()")
                          .arg(QString::fromUtf8(QJsonDocument(QJsonArray{ref}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
    else if (has)
        FEditor->RemoveFirstElement(QStringLiteral("bgsound"));
}

// With keepSize the picture keeps its element, and the old alternate text, border, spacing,
// alignment and size are written back with the new source. Without it a bare picture element takes
// its place and those attributes are gone.
void TEditorViews::ReplaceImage(const QString& address, bool keepSize)
{
    FEditor->WaitReady();
    const QVariantMap info = FEditor->ImageInfo();
    if (info.isEmpty() || address.trimmed().isEmpty())
        return;
    const QString ref = FContent ? FContent->AddObjectReference(address.trimmed()) : address.trimmed();
    if (ref.isEmpty())
        return;
    if (keepSize)
    {
        editor::TImageDim w, h;
        editor::ReadImageSizeAttrs(info.value(QStringLiteral("outer")).toString(), w, h);
        // Pixel sizes equal to the natural size are normally left out. The new picture may have
        // another natural size, so -1 is passed to have them written. When both sizes read as 0,
        // the call below sends no size at all instead of a width and height of 0.
        const QString markup = editor::ImageSizeMarkup(w, h, -1, -1);
        FEditor->SetImageAttrs(&ref, info.value(QStringLiteral("alt")).toString(),
                               info.value(QStringLiteral("border")).toString(), info.value(QStringLiteral("vspace")).toInt(),
                               info.value(QStringLiteral("hspace")).toInt(), info.value(QStringLiteral("align")).toString(),
                               w.Value || h.Value ? markup : QString());
    }
    else
        FEditor->ReplaceImageHtml(QStringLiteral("<img src=\"%1\" />").arg(ref.toHtmlEscaped()));
}

// Returns false before the content is told anything when the editor refuses the HTML. With
// replacing set, the link sync is skipped; the rebuild and the pruning of tracked links happen
// either way.
bool TEditorViews::InsertTypedHtml(const QString& html, bool replacing)
{
    // What the user typed is HTML: its references are brought into the
    // campaign and its remote pictures downloaded, as for a paste.
    const QString ready = FContent ? FContent->PrepareInsertedHtml(html) : html;
    if (!FEditor->InsertHtml(ready))
        return false;
    if (FContent)
    {
        if (!replacing)
            FContent->SyncMessageLinks();
        FContent->ContentChanged();
        FContent->PruneTrackedLinks();
    }
    return true;
}

QMenu* TEditorViews::BuildPopup()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("TBXNewHtmlPopup"));
    // Each entry takes its enabled and visible state from the editor as it is now, so the menu is
    // good for one opening. The trigger keeps a copy of the body before it runs the command, which
    // is what RestoreHtmlBeforePopup puts back.
    auto item = [&](const char* name, const QString& text, bool enabled, std::function<void()> run, bool shown = true) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setEnabled(enabled);
        a->setVisible(shown);
        // Copy and select all leave the document as it is: the copy kept
        // before an earlier command stays.
        const bool keeps = qstrcmp(name, "pmCopy") == 0 || qstrcmp(name, "pmSelectAll") == 0;
        connect(a, &QAction::triggered, this, [this, run, keeps] {
            if (!keeps)
                KeepHtmlBeforePopup();
            run();
        });
    };
    THtmlEditor* e = FEditor;
    const bool ready = !e->Busy();
    const bool selected = e->SelectionLength() > 0;
    item("pmInsertText", TranslateQ("qsEdPmInsertText"), ready, [this] {
        TTextReplaceForm f(1, QString(), this);
        if (f.exec() == QDialog::Accepted)
            InsertTypedHtml(f.NewText(), false);
    });
    item("pmReplaceText", TranslateQ("qsEdPmReplaceText"), selected, [this] {
        // The selected text is read when the command is chosen, not when the menu is built.
        const QString old = FEditor->Call(QStringLiteral("String(document.getSelection())")).toString();
        TTextReplaceForm f(0, old, this);
        if (f.exec() == QDialog::Accepted)
            InsertTypedHtml(f.NewText(), true);
    });
    // The field menus fill themselves when opened: the current recipient's values.
    auto fields = [&](const char* name, const char* key, bool enabled, bool replacing) {
        QMenu* sub = menu->addMenu(TranslateQ(key));
        sub->setObjectName(QLatin1String(name));
        sub->setProperty("ownFieldItems", true);
        sub->menuAction()->setObjectName(QLatin1String(name) + QStringLiteral("Action"));
        sub->menuAction()->setEnabled(enabled && FieldItems && !FieldItems().empty());
        connect(sub, &QMenu::aboutToShow, sub, [this, sub, replacing] { FillFieldMenu(sub, replacing); });
        // Filled at once as well as on opening, so the submenu has its entries before it is first
        // shown.
        FillFieldMenu(sub, replacing);
    };
    fields("InsertFielditemList", "qsMenuInsertField", ready, false);
    fields("ReplaceFieldItem", "qsMenuReplaceByField", selected, true);
    item("pmReplaceImage", TranslateQ("qsEdPmReplaceImage"), e->ImageSelected(), [this] {
        // The picture may be gone by the time the command runs, so the selection is checked again
        // once the editor is ready.
        FEditor->WaitReady();
        if (!FEditor->ImageSelected())
            return;
        QString current = FEditor->ImageInfo().value(QStringLiteral("src")).toString();
        if (FContent)
            current = FContent->UrlFromCacheFile(current);
        TImgReplaceForm f(current, this);
        if (f.exec() == QDialog::Accepted && !f.Address().isEmpty())
            ReplaceImage(f.Address(), f.KeepSize());
    });
    menu->addSeparator();
    item("pmInsertImage", TranslateQ("qsEdPmInsertImage"), ready, [this] { InsertImage(false); });
    item("pmInsertLink", TranslateQ("qsEdPmInsertLink"),
         !e->InLink(), [this] { InsertLink(); });
    item("pmInsertTable", TranslateQ("qsEdPmInsertTable"), e->CanInsertTable(), [this] { InsertTable(); });
    menu->addSeparator();
    item("pmInsertRow", TranslateQ("qsEdPmInsertRow"), e->CanExec(DECMD_INSERTROW), [e] { e->Exec(DECMD_INSERTROW); });
    item("pmInsertCol", TranslateQ("qsEdPmInsertCol"), e->CanExec(DECMD_INSERTCOL), [e] { e->Exec(DECMD_INSERTCOL); });
    item("pmInsertCell", TranslateQ("qsEdPmInsertCell"), e->CanExec(DECMD_INSERTCELL), [e] { e->Exec(DECMD_INSERTCELL); });
    item("pmDeleteRows", TranslateQ("qsEdPmDeleteRows"), e->CanExec(DECMD_DELETEROWS), [e] { e->Exec(DECMD_DELETEROWS); });
    item("pmDeleteCols", TranslateQ("qsEdPmDeleteCols"), e->CanExec(DECMD_DELETECOLS), [e] { e->Exec(DECMD_DELETECOLS); });
    item("pmDeleteCells", TranslateQ("qsEdPmDeleteCells"), e->CanExec(DECMD_DELETECELLS), [e] { e->Exec(DECMD_DELETECELLS); });
    item("pmMergeCells", TranslateQ("qsEdPmMergeCells"), e->CanExec(DECMD_MERGECELLS), [e] { e->Exec(DECMD_MERGECELLS); });
    item("pmSplitCell", TranslateQ("qsEdPmSplitCell"), e->CanExec(DECMD_SPLITCELL), [e] { e->Exec(DECMD_SPLITCELL); });
    menu->addSeparator();
    item("pmLineBreak", TranslateQ("qsEdPmLineBreak"), e->CanExec(IDM_LINEBREAK), [e] { e->Exec(IDM_LINEBREAK); });
    item("pmParagraph", TranslateQ("qsEdPmParagraph"), e->CanExec(IDM_PARAGRAPH), [e] { e->Exec(IDM_PARAGRAPH); });
    item("pmDivision", TranslateQ("qsEdPmDivision"), e->CanExec(IDM_DIV), [e] { e->Exec(IDM_DIV); });
    item("pmNonBreak", TranslateQ("qsEdPmNonBreak"), e->CanExec(IDM_NONBREAK), [e] { e->Exec(IDM_NONBREAK); });
    menu->addSeparator();
    item("pmUndo", TranslateQ("qsEdUndo"), e->CanExec(DECMD_UNDO), [this] { EditorCommand(0); });
    item("pmCut", TranslateQ("qsEdCut"), e->CanExec(DECMD_CUT), [this] { EditorCommand(1); });
    item("pmCopy", TranslateQ("qsEdCopy"), e->CanExec(DECMD_COPY), [this] { EditorCommand(2); });
    item("pmPaste", TranslateQ("qsEdPaste"), ready, [this] { EditorCommand(3); });
    item("pmDelete", TranslateQ("qsEdPmDelete"), selected, [this] { EditorCommand(5); });
    item("pmSelectAll", TranslateQ("qsEdPmSelectAll"), ready, [this] { EditorCommand(6); });
    menu->addSeparator();
    // Four of the properties entries are hidden when they do not apply, using the last argument,
    // while the other commands stay visible and are disabled. UpdateTwins relies on this
    // difference.
    item("pmTableProperties", TranslateQ("qsEdPmTableProperties"), true, [this] { TableProperties(false); }, e->InTable());
    item("pmCellProperties", TranslateQ("qsEdPmCellProperties"), true, [this] { TableProperties(true); }, e->InCell());
    item("pmImageProperties", TranslateQ("qsEdPmImageProperties"), true, [this] { InsertImage(true); }, e->ImageSelected());
    item("pmLinkProperties", TranslateQ("qsEdPmLinkProperties"), true, [this] { InsertLink(); }, e->InLink());
    item("pmPageProperties", TranslateQ("qsEdPmPageProperties"), ready, [this] { PageProperties(); });
    return menu;
}

// Keeps a single copy, so each popup command overwrites the one before. The active view is stored
// first; otherwise edits still waiting in it would be missing from the copy.
void TEditorViews::KeepHtmlBeforePopup()
{
    if (!FContent)
        return;
    SyncActiveHtmlView();
    FHtmlBeforePopup = FContent->HtmlBody();
    FHasHtmlBeforePopup = true;
}

// Works once per copy: the flag is lowered and the text moved out, so a second call returns false
// until another popup command has run.
bool TEditorViews::RestoreHtmlBeforePopup()
{
    if (!FHasHtmlBeforePopup || !FContent)
        return false;
    FHasHtmlBeforePopup = false;
    FContent->SetHtmlBody(std::exchange(FHtmlBeforePopup, QString()));
    // The restored body has to be set first, because this direction copies it into both views.
    SyncHtmlViews(true);
    FContent->ContentChanged();
    FContent->SetCampaignModified();
    return true;
}

void TEditorViews::FillFieldMenu(QMenu* menu, bool replacing)
{
    // The menu is filled again on each opening, and without this the entries would pile up.
    menu->clear();
    if (!FieldItems)
        return;
    for (const auto& [caption, token] : FieldItems())
    {
        // Qt reads a single ampersand in a menu text as the mark of a shortcut letter, so a
        // caption "A&B" is passed as "A&&B" to show as written.
        QAction* a = menu->addAction(QString(caption).replace(QLatin1Char('&'), QLatin1String("&&")));
        a->setToolTip(token);
        a->setStatusTip(token);
        const QString text = token;
        connect(a, &QAction::triggered, this, [this, text, replacing] {
            // InsertTypedHtml expects HTML, so the token is escaped to arrive as the same
            // characters. On the memo pages insertPlainText replaces the selection anyway, so the
            // ordinary insertion serves both cases.
            if (replacing && ActivePage() == tsWysiwyg)
                InsertTypedHtml(text.toHtmlEscaped(), true);
            else
                InsertMergeField(text);
        });
    }
}

// Copies the states of a freshly built popup to a second menu whose entries have the same object
// names with "Edit" appended: "pmCut" is matched with "pmCutEdit". Entries without a name or
// without a twin are passed over, so renaming one in BuildPopup quietly breaks its pair.
void TEditorViews::UpdateTwins(QMenu* popup, QMenu* twins)
{
    if (!popup || !twins)
        return;
    for (QAction* a : popup->actions())
    {
        if (a->objectName().isEmpty())
            continue;
        if (QAction* twin = twins->findChild<QAction*>(a->objectName() + QStringLiteral("Edit"), Qt::FindChildrenRecursively))
        {
            // The table, cell, picture and link properties are shown or hidden in BuildPopup, so
            // their twins follow the visibility. The page properties stay visible there and follow
            // the enabled state like the rest.
            if (a->objectName().endsWith(QLatin1String("Properties")) && a->objectName() != QLatin1String("pmPageProperties"))
                twin->setVisible(a->isVisible());
            else
                twin->setEnabled(a->isEnabled());
        }
    }
}
