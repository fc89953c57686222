#pragma once
#include <vector>
#include <utility>
#include <functional>
// The message page's three views: the WYSIWYG editor, the HTML source and
// the text part, kept in step with the stored body of the content model, and
// the commands of their tool bar that act on the active view.
#include "content/editor/editor_content.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTabWidget>
#include <QWidget>

class QAction;
class QMenu;
class QComboBox;
class QFontComboBox;
class QMimeData;
class QTimer;
class QToolBar;
class THtmlEditor;

class THtmlHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;
protected:
    void highlightBlock(const QString& text) override;
};

class TEditorViews : public QWidget {
    Q_OBJECT
public:
    enum TPage { tsWysiwyg = 0, tsSource = 1, tsText = 2 };
    explicit TEditorViews(QWidget* parent = nullptr);
    ~TEditorViews() override;

    // The views' own tool bar commands, run by the window on the active page.
    enum TViewCommand { vcNew, vcImport, vcExport, vcConvert, vcPreviewOE, vcPreviewIE };
    std::function<void(int command, int page)> OnViewCommand;
    QToolBar* ViewsToolBar() const { return FViewsBar; }

    void SetContent(TEditorContent* content) { FContent = content; }
    THtmlEditor* Editor() const { return FEditor; }
    QPlainTextEdit* HtmlMemo() const { return FHtmlMemo; }
    QPlainTextEdit* TextMemo() const { return FTextMemo; }
    QTabWidget* MessagePc() const { return FPages; }
    QToolBar* ToolBar() const { return FToolBar; }
    int ActivePage() const { return FPages->currentIndex(); }
    void SetActivePage(int page) { FPages->setCurrentIndex(page); }

    // Brings the stored body up to date with the view the user is in.
    void SyncActiveHtmlView();
    // Brings the body, the editor and the source into one state: from the
    // body after it was replaced, else from whichever view was edited.
    void SyncHtmlViews(bool fromBody);

    // Commands on the active view.
    void Cut();
    void Copy();
    void Paste();
    void Undo();
    void Redo();
    void InsertMergeField(const QString& text);
    // The edit commands on the WYSIWYG editor, by their tag: 0 undo, 1 cut,
    // 2 copy, 3 paste (the program's paste), 4 insert `text` at the caret,
    // 5 delete, 6 select all. The Edit menu and the editor's pop-up menu
    // both come here; the tracked links follow every command.
    void EditorCommand(int tag, const QString& text = QString());
    // The program's paste of HTML into the editor from `data` (the
    // clipboard's by default); false when nothing was pasted.
    bool PasteHtml(const QMimeData* data = nullptr);
    void ClearHtml();
    void ClearText();
    bool ImportText(const QString& path);
    bool ExportText(const QString& path);
    void ToggleDetails();
    void ToggleBorders();
    void InsertTable();
    void TableProperties(bool cellsPage);
    void PageProperties();
    void InsertLink();
    void InsertImage(bool editMode);
    void PrintPreview();
    // The background sound item: removes the first sound when there is one,
    // else adds one; true when the document then holds a sound.
    bool ToggleBackgroundSound();
    // The add command: the sound dialog on the current sound's source; its
    // address adds the sound or replaces the source of the one there (an
    // empty address keeps it). True when the dialog was confirmed.
    bool AddBackgroundSound();
    // The source of the first background sound; empty when none.
    QString BackgroundSoundSource();
    // Sets (or, with an empty address, removes) the background sound.
    void SetBackgroundSound(const QString& address);
    void ReplaceImage(const QString& address, bool keepSize);
    // The insert and replace text commands: `html` typed by the user goes in
    // at the selection (over it when replacing).
    bool InsertTypedHtml(const QString& html, bool replacing);
    // The editor's pop-up menu, its items enabled from the editor's state.
    // Each command that may change the document keeps a copy of the HTML
    // body as it was just before it ran.
    QMenu* BuildPopup();
    // Whether a copy was kept before the last pop-up command.
    bool HasHtmlBeforePopup() const { return FHasHtmlBeforePopup; }
    const QString& HtmlBeforePopup() const { return FHtmlBeforePopup; }
    // The kept copy becomes the body again and the views show it; the copy
    // is then gone. False when there is none.
    bool RestoreHtmlBeforePopup();
    // The merge fields the field menus offer, caption and token
    // ("{name} = value", "{name}"); set by the window.
    std::function<std::vector<std::pair<QString, QString>>()> FieldItems;
    // Fills a field menu from `FieldItems`: an item puts its token at the
    // selection of the active view, over the selection when `replacing`.
    void FillFieldMenu(QMenu* menu, bool replacing);
    // Gives the items of `twins` whose object name is a popup item's name
    // followed by "Edit" the same state (searched through sub-menus).
    void UpdateTwins(QMenu* popup, QMenu* twins);

signals:
    // The tool bar's states changed (a selection or the content).
    void DisplayChanged();
    // The status bar hint for the link under the mouse.
    void LinkHint(const QString& text, int image);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The tab captions and the tool bar in the interface language (again
    // after a language switch; the pop-up menu is built at each showing).
    void TranslateTexts();

private:
    void BuildToolBar();
    void BuildViewsToolBar();
    void ShowViewFieldButtons();
    void BuildMemoPopup();
    void RefreshMemoPopup();
    void KeepHtmlBeforePopup();
    void RefreshToolBar();
    // The undo, redo, cut, copy and paste items from the memo of the page
    // shown (the source's or the text's); nothing on the WYSIWYG page.
    void RefreshMemoItems();
    static bool IsMemoItem(int id);
    void OnPageChanged(int page);
    void LoadEditorFromBody();
    void EditorToBody();
    void SourceToBody();
    void NoteContentChanged();
    void OnEditorExit();
    QString LinkHintText(const QString& href, int* image);

    TEditorContent* FContent = nullptr;
    QString FHtmlBeforePopup;
    bool FHasHtmlBeforePopup = false;
    QTabWidget* FPages;
    THtmlEditor* FEditor;
    QPlainTextEdit* FHtmlMemo;
    QPlainTextEdit* FTextMemo;
    QToolBar* FToolBar;
    QToolBar* FViewsBar = nullptr;
    QMenu* FMemoPopup = nullptr;  // "TBXEditPopup"
    QFontComboBox* FFontCombo;
    QComboBox* FSizeCombo;
    QHash<int, QAction*> FActions;
    QTimer* FChangeTimer;
    int FPrevPage = tsWysiwyg;
    bool FRefreshing = false;
    int FRetranslator = 0;
};
