// The message menu's commands over the open campaign's message: importing a
// page, the text part made from the HTML, the editor's own commands, and the
// HTML editing submenu that mirrors the editor's pop-up menu.
#include "app/shell/message/main_content.h"

#include "content/content_msg_source.h"
#include "content/content_panels.h"
#include "content/editor/editor_views.h"
#include "content/sources/content_src_form.h"
#include "content/templates/gallery_form.h"
#include "foundation/msg_dialog.h"
#include "foundation/shell_services.h"
#include "foundation/translate.h"
#include "foundation/trad_form.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/error.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <tuple>

namespace {
bool AskYes(const char* key, const QString& caption)
{
    return MsgDialog(Translate(key), cp1252::FromQString(caption), mbYes | mbNo, 8) == mrYes;
}

}  // namespace

void TMainContent::ShowMessageTab(const char* name)
{
    if (!FMessageTabs)
        return;
    if (QWidget* tab = FMessageTabs->findChild<QWidget*>(QLatin1String(name)))
        FMessageTabs->setCurrentWidget(tab);
    // The user sees what the command did, from whatever page it was run:
    // the message page comes to the front and the page switcher runs.
    if (HasShellServices())
        Shell().ShowMainPage(QStringLiteral("nbpMessages"));
}

void TMainContent::ShowModelText()
{
    if (!FViews)
        return;
    FViews->TextMemo()->setPlainText(TextPartToMemo(FModel.TextPart()));
    SetCampaignModified();
}

bool TMainContent::ImportHtml(QWidget* parent)
{
    if (FViews && !FViews->HtmlMemo()->toPlainText().isEmpty() && !AskYes("qsOverwriteHtml", TranslateQ("qsImportHtmlCaption", false)))
        return false;
    // The page comes in under the user's eyes: one of the HTML views.
    const QString shown = FMessageTabs && FMessageTabs->currentWidget() ? FMessageTabs->currentWidget()->objectName() : QString();
    ShowMessageTab(shown == QLatin1String("tsSource") ? "tsSource" : "tsWysiwyg");
    int source = 0;
    if (ChooseContentSource) {
        source = ChooseContentSource();
    } else {
        TContentSrcForm chooser(parent);
        source = chooser.exec();
    }
    QString reference;
    switch (source) {
    case TContentSrcForm::srcLocalPage: {
        QStringList chosen;
        const QString start = cp1252::ToQString(FModel.SourceUrl());
        if (!HasShellServices() || !Shell().ExecOpenDialog(3, start, false, chosen) || chosen.isEmpty())
            return false;
        reference = chosen.first();
        break;
    }
    case TContentSrcForm::srcWebPage: {
        TImportForm ask(parent);
        ask.Address()->setText(cp1252::ToQString(FModel.SourceUrl()));
        if (ask.exec() != 1)
            return false;
        reference = ask.Address()->text().trimmed();
        if (reference.isEmpty())
            return false;
        break;
    }
    case TContentSrcForm::srcGallery: {
        // A template keeps the campaign's text part: no conversion is offered.
        const QString page = TFormSelectTemplate::SelectTemplate(parent);
        return !page.isEmpty() && ImportContentFrom(page, false);
    }
    default: return false;
    }
    return ImportContentFrom(reference, true);
}

bool TMainContent::ImportContentFrom(const QString& reference, bool ask)
{
    FFetcher.Forget();
    if (!FModel.LoadContentFrom(cp1252::FromQString(reference))) {
        // A page asked on the web says why it did not come (its Internet
        // code and text, or the missing connection).
        std::string shown = cp1252::FromQString(reference);
        if (const std::string why = FFetcher.LastError(); !why.empty())
            shown += "\r\n" + why;
        MsgDialog(StringReplaceAll(Translate("qsImportFailed"), "%s", shown), Translate("qsImportHtmlCaption"), mbOk, 1);
        return false;
    }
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

bool TMainContent::HtmlToText()
{
    if (FViews) {
        FViews->SyncActiveHtmlView();
        if (!FViews->TextMemo()->toPlainText().trimmed().isEmpty() &&
            !AskYes("qsOverwriteText", TranslateQ("qsMenuHtmlToText", false)))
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
    ShowMessageTab("tsText");
    const QString path = Shell().ExecSaveDialog(4, QString());
    return !path.isEmpty() && FViews->ExportText(path);
}

void TMainContent::ShowPreview(bool withHtml, const char* fileName, QWidget* parent)
{
    if (!BuildPreview)
        return;
    std::string message, address;
    try {
        message = BuildPreview(withHtml, address);
    } catch (const EKestrapError& e) {
        QMessageBox::warning(parent, TranslateQ("qsDialogCaptionAttention", false), cp1252::ToQString(e.what()));
        return;
    }
    ShowMessagePreview(message, fileName, parent);
}

void TMainContent::WireMessageMenu(QWidget* window)
{
    auto entry = [window](const char* name) { return window->findChild<QAction*>(QLatin1String(name)); };
    auto wire = [&](const char* name, std::function<void()> run) {
        if (QAction* a = entry(name)) {
            a->setEnabled(true);
            QObject::connect(a, &QAction::triggered, window, [run] { run(); });
        }
    };
    wire("TBXHtmlToText", [this] { HtmlToText(); });
    if (!FViews)
        return;
    wire("TBXClearHtml", [this] { FViews->ClearHtml(); RefreshPanels(); });
    // The text commands show the text tab first: the question or the file
    // dialog comes over the text it is about.
    wire("TBXClearText", [this] {
        ShowMessageTab("tsText");
        FViews->ClearText();
    });
    wire("TBXImportText", [this] {
        ShowMessageTab("tsText");
        QStringList chosen;
        if (HasShellServices() && Shell().ExecOpenDialog(4, TextImportFile, false, chosen) && !chosen.isEmpty()) {
            TextImportFile = chosen.first();
            FViews->ImportText(chosen.first());
        }
    });
    wire("TBXExportText", [this] { ExportText(); });
    // The views' tool bar: each command acts on the HTML or on the text
    // part, as the page shown says.
    FViews->OnViewCommand = [this, window, entry](int command, int page) {
        const bool text = page == TEditorViews::tsText;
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
        QMenu* previews = message->addMenu(QString());
        SetKeyedText(previews, "qsMenuPreview");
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
            QAction* a = previews->addAction(QString());
            SetKeyedText(a, item.Key);
            a->setObjectName(QLatin1String(item.Name));
            const bool html = item.Html;
            const char* file = item.File;
            QObject::connect(a, &QAction::triggered, window, [this, html, file, window] { ShowPreview(html, file, window); });
        }
    }
    // The same previews on the HTML views' tool bar ("OE" and "IE").
    if (QToolBar* bar = FViews->ToolBar()) {
        bar->addSeparator();
        for (const auto& [name, key, file] : {std::tuple{"HtmlPreviewOEBut", "qsPreviewMail", "preview.eml"},
                                              std::tuple{"HtmlPreviewIEBut", "qsPreviewBrowser", "preview.mhtml"}}) {
            QAction* a = bar->addAction(QString());
            SetKeyedText(a, key);
            a->setObjectName(QLatin1String(name));
            const char* previewFile = file;
            QObject::connect(a, &QAction::triggered, window,
                             [this, previewFile, window] { ShowPreview(true, previewFile, window); });
        }
    }
    // The HTML editing submenu is filled from the editor's pop-up menu each
    // time it opens (BuildHtmlEditorMenu).
    if (QMenu* editing = window->findChild<QMenu*>(QStringLiteral("TBXEditionHTML"))) {
        // (The page switcher enables it on the editor's tab only.)
        // A submenu with no items never opens: one placeholder until then.
        editing->addAction(QString())->setVisible(false);
    }
}
