// The message menu's commands over the open campaign's message: importing a
// page, the text part made from the HTML, the editor's own commands, and the
// HTML editing submenu that mirrors the editor's pop-up menu.
#include "app/shell/main_content.h"

#include "content/content_msg_source.h"
#include "content/content_panels.h"
#include "content/editor/editor_views.h"
#include "foundation/msg_dialog.h"
#include "foundation/shell_services.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Any answer other than Yes counts as a refusal, so callers can leave the user's content alone on
// false.
bool AskYes(const char* key, const QString& caption)
{
    return MsgDialog(Translate(key), cp1252::FromQString(caption), mbYes | mbNo, 8) == mrYes;
}

// Where the imported page comes from: 101 a page on this computer, 102 a
// page on the web; 0 when cancelled.
int ChooseSource(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ContentSourceForm"));
    dialog.setWindowTitle(TranslateQ("qsImportHtmlCaption", false));
    auto* layout = new QVBoxLayout(&dialog);
    auto* buttons = new QDialogButtonBox(&dialog);
    int result = 0;
    auto add = [&](const char* name, const QString& text, int code) {
        QPushButton* b = buttons->addButton(text, QDialogButtonBox::AcceptRole);
        b->setObjectName(QLatin1String(name));
        // The code is captured by value because it is a parameter of the finished add call. The
        // result and the dialog can be captured by reference, as both live until exec() has
        // returned. Each button closes the dialog itself, since the box's accepted signal could
        // not tell which of the two was pressed.
        QObject::connect(b, &QPushButton::clicked, &dialog, [&result, code, &dialog] {
            result = code;
            dialog.accept();
        });
    };
    add("LocalPage", TranslateQ("qsImportLocalPage", false), 101);
    add("WebPage", TranslateQ("qsImportWebPage", false), 102);
    buttons->addButton(TranslateQ("qsCancel", false), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(new QLabel(TranslateQ("qsImportHtmlFrom", false), &dialog));
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted ? result : 0;
}
}  // namespace

// Pages are found by object name. An unknown name, or no tab widget at all, leaves the current
// page showing.
void TMainContent::ShowMessageTab(const char* name)
{
    if (!FMessageTabs)
        return;
    if (QWidget* tab = FMessageTabs->findChild<QWidget*>(QLatin1String(name)))
        FMessageTabs->setCurrentWidget(tab);
}

// Copies the model's text lines into the memo, with a line feed between lines and none after the
// last: "a" and "b" give "a\nb". The campaign is then marked as changed explicitly. Without views
// it does nothing, not even the marking.
void TMainContent::ShowModelText()
{
    if (!FViews)
        return;
    QString text;
    for (std::size_t i = 0; i < FModel.TextLines.size(); ++i)
        text += (i ? QStringLiteral("\n") : QString()) + cp1252::ToQString(FModel.TextLines[i]);
    FViews->TextMemo()->setPlainText(text);
    SetCampaignModified();
}

bool TMainContent::ImportHtml(QWidget* parent)
{
    // Asked before the source is chosen, and only when there is HTML to lose; a refusal changes
    // nothing.
    if (FViews && !FViews->HtmlMemo()->toPlainText().isEmpty() && !AskYes("qsOverwriteHtml", TranslateQ("qsMenuImportHtml", false)))
        return false;
    QString reference;
    // A ChooseContentSource callback takes the place of the dialog and must answer with the same
    // codes, 101 or 102. Any other value, such as the 0 of a cancelled dialog, ends the import.
    switch (ChooseContentSource ? ChooseContentSource() : ChooseSource(parent)) {
    case 101: {
        QStringList chosen;
        // The model's present source address is offered as the starting point, here and in the web
        // address prompt below.
        const QString start = cp1252::ToQString(FModel.SourceUrl());
        if (!HasShellServices() || !Shell().ExecOpenDialog(3, start, false, chosen) || chosen.isEmpty())
            return false;
        reference = chosen.first();
        break;
    }
    case 102: {
        QInputDialog ask(parent);
        ask.setObjectName(QStringLiteral("UrlForm"));
        ask.setWindowTitle(TranslateQ("qsImportHtmlCaption", false));
        ask.setLabelText(TranslateQ("qsEnterUrl", false));
        ask.setTextValue(cp1252::ToQString(FModel.SourceUrl()));
        ask.setCancelButtonText(TranslateQ("qsCancel", false));
        ask.resize(480, ask.sizeHint().height());
        if (ask.exec() != QDialog::Accepted)
            return false;
        // Blanks around a pasted address are dropped, so an entry of spaces alone counts as no
        // address.
        reference = ask.textValue().trimmed();
        if (reference.isEmpty())
            return false;
        break;
    }
    default: return false;
    }
    return ImportContentFrom(reference, true);
}

// Loads the page into the model first and brings the rest of the window after it. On failure it
// returns before the views, the text part or the panels are touched. With ask false, the text part
// is left as it was and no question is put.
bool TMainContent::ImportContentFrom(const QString& reference, bool ask)
{
    if (!FModel.LoadContentFrom(cp1252::FromQString(reference))) {
        MsgDialog(StringReplaceAll(Translate("qsImportFailed"), "%s", cp1252::FromQString(reference)),
                  Translate("qsImportHtmlCaption"), mbOk, 1);
        return false;
    }
    // The views take over the new HTML before the question appears, so the user answers with the
    // imported page already in place.
    if (FViews)
        FViews->SyncHtmlViews(true);
    if (ask && AskYes("qsImportHtmlConvertToText", TranslateQ("qsImportHtmlCaption", false))) {
        FModel.MakeTextFromHtml();
        ShowModelText();
    }
    RefreshPanels();
    ContentChanged();
    return true;
}

// Makes the text part from the HTML, shows it and turns to the text page. It returns false only
// when the user refuses to overwrite existing text.
bool TMainContent::HtmlToText()
{
    if (FViews) {
        // Typing still held in the active HTML view is brought over first; otherwise the text
        // would be made from an older state of the message.
        FViews->SyncActiveHtmlView();
        // Text made of blanks and line breaks alone counts as empty and is overwritten without a
        // question.
        if (!FViews->TextMemo()->toPlainText().trimmed().isEmpty() &&
            !AskYes("qsOverwriteText", TranslateQ("qsMenuImportHtml", false)))
            return false;
    }
    FModel.MakeTextFromHtml();
    ShowModelText();
    ShowMessageTab("tsText");
    ContentChanged();
    return true;
}

bool TMainContent::ExportText()
{
    if (!FViews || !HasShellServices())
        return false;
    const QString path = Shell().ExecSaveDialog(4, QString());
    // A cancelled save dialog and a failed write both give false; the caller cannot tell them
    // apart.
    return !path.isEmpty() && FViews->ExportText(path);
}

void TMainContent::ShowPreview(bool withHtml, const char* fileName, QWidget* parent)
{
    // Edits still sitting in the views are collected first, so the preview shows the message as it
    // stands and not as last stored.
    SyncFromViews();
    if (FSource)
        ShowMessagePreview(*FSource, withHtml, fileName, parent);
}

// Meant to run once, after Attach. A second call would connect the actions again, so that one
// click ran a command twice, and would add a second preview submenu. The views are tested while
// wiring: without them only the HTML import and the conversion are connected, and attaching views
// later does not add the rest.
void TMainContent::WireMessageMenu(QWidget* window)
{
    auto entry = [window](const char* name) { return window->findChild<QAction*>(QLatin1String(name)); };
    auto wire = [&](const char* name, std::function<void()> run) {
        // A window that lacks an action of this name is passed over. Enabling goes with
        // connecting, so an entry becomes usable here once it has something to run.
        if (QAction* a = entry(name)) {
            a->setEnabled(true);
            QObject::connect(a, &QAction::triggered, window, [run] { run(); });
        }
    };
    wire("TBXImportHtml", [this, window] { ImportHtml(window); });
    wire("TBXHtmlToText", [this] { HtmlToText(); });
    if (!FViews)
        return;
    wire("TBXClearHtml", [this] { FViews->ClearHtml(); RefreshPanels(); });
    wire("TBXClearText", [this] { FViews->ClearText(); });
    wire("TBXImportText", [this] {
        QStringList chosen;
        // The text page is brought forward only after a file was chosen; cancelling leaves the
        // user where they were.
        if (HasShellServices() && Shell().ExecOpenDialog(4, QString(), false, chosen) && !chosen.isEmpty()) {
            FViews->ImportText(chosen.first());
            ShowMessageTab("tsText");
        }
    });
    wire("TBXExportText", [this] { ExportText(); });
    // The views' tool bar: each command acts on the HTML or on the text
    // part, as the page shown says.
    FViews->OnViewCommand = [this, window, entry](int command, int page) {
        const bool text = page == TEditorViews::tsText;
        // Triggering the menu's action keeps the tool bar and the menu on one path, including the
        // confirmation that an import asks for.
        auto run = [&](const char* name) {
            if (QAction* a = entry(name))
                a->trigger();
        };
        switch (command) {
        case TEditorViews::vcNew:
            run(text ? "TBXClearText" : "TBXClearHtml");
            break;
        case TEditorViews::vcImport:
            run(text ? "TBXImportText" : "TBXImportHtml");
            break;
        case TEditorViews::vcExport:
            if (text)
                ExportText();
            else
                run("TBXExportHtml");
            break;
        case TEditorViews::vcConvert:
            HtmlToText();
            break;
        case TEditorViews::vcPreviewOE:
            // The page shown decides the content: from the text page withHtml is false, from the
            // other pages it is true.
            ShowPreview(!text, "preview.eml", window);
            break;
        case TEditorViews::vcPreviewIE:
            ShowPreview(!text, "preview.mhtml", window);
            break;
        default:
            break;
        }
    };
    wire("TBXAddSound", [this] {
        // The editor's page comes forward before the command runs, so the user sees the page it
        // acts on.
        ShowMessageTab("tsWysiwyg");
        FViews->AddBackgroundSound();
    });
    wire("TBXChangeBackground", [this] {
        ShowMessageTab("tsWysiwyg");
        FViews->PageProperties();
    });
    wire("TBXAddAttachment", [this] {
        ShowMessageTab("tsAttachements");
        if (FAttachments)
            FAttachments->Add();
    });
    // The previews: the message as it will be sent, in a file of the user
    // data folder opened with the desktop's program for it.
    if (QMenu* message = window->findChild<QMenu*>(QStringLiteral("TBXMessage"))) {
        QMenu* previews = message->addMenu(TranslateQ("qsMenuPreview", false));
        previews->setObjectName(QStringLiteral("TBXPreview"));
        const struct {
            const char* Name;
            const char* Key;
            bool Html;
            const char* File;
        } items[] = {{"TBXPreviewSource", "qsPreviewSource", true, "preview.txt"},
                     {"TBXPreviewMail", "qsPreviewMail", true, "preview.eml"},
                     {"TBXPreviewBrowser", "qsPreviewBrowser", true, "preview.mhtml"},
                     {"TBXPreviewTextMail", "qsPreviewTextMail", false, "preview.eml"},
                     {"TBXPreviewTextBrowser", "qsPreviewTextBrowser", false, "preview.mhtml"}};
        for (const auto& item : items) {
            QAction* a = previews->addAction(TranslateQ(item.Key, false));
            a->setObjectName(QLatin1String(item.Name));
            // Copied out of the item because the table is local and the actions fire long after it
            // is gone. The file name can stay a bare pointer, as it points to a string literal,
            // which lasts as long as the program.
            const bool html = item.Html;
            const char* file = item.File;
            QObject::connect(a, &QAction::triggered, window, [this, html, file, window] { ShowPreview(html, file, window); });
        }
    }
    // The HTML editing submenu is filled from the editor's pop-up menu each
    // time it opens (the window's BuildHtmlEditorMenu).
    if (QMenu* editing = window->findChild<QMenu*>(QStringLiteral("TBXEditionHTML"))) {
        // (The page switcher enables it on the editor's tab only.)
        // A submenu with no items never opens: one placeholder until then.
        editing->addAction(QString())->setVisible(false);
    }
}
