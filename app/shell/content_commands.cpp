/*
 * Ties the content commands of the Message menu to their work: bringing in a page, exporting the
 * message as a template and starting the link check. InstallContentCommands binds the actions, and
 * a page from a file, the web or the gallery ends in ImportMessagePage, which replaces the message
 * in the store's data and lets the views reload it. Commands that use the message first call
 * SyncContentToStore, so they work on what the views show. The last functions find the focused
 * recipient's address and decide which address stands for an unsubscribe link.
 */
#include "app/shell/content_commands.h"

#include "app/shell/main_form.h"
#include "app/shell/send_host.h"
#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "datalist/grid/data_view.h"
#include "datalist/row.h"
#include "tracking/links_grid.h"
#include "tracking/tracked_links.h"
#include "content/sources/content_src_form.h"
#include "content/sources/get_form.h"
#include "app/shell/main_links_tab.h"
#include "content/templates/gallery_form.h"
#include "content/templates/template_export.h"
#include "content/templates/template_folders.h"
#include "content/templates/template_import.h"
#include "foundation/data_folder.h"
#include "foundation/msg_dialog.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"

#include <QAction>
#include <QUrl>
#include <QDir>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <algorithm>

namespace {

// Replaces the first "%s" only and returns a text without one unchanged. "Cannot read %s" with
// "a.htm" gives "Cannot read a.htm". The argument isn't searched again, so percent signs in an
// address do no harm.
std::string Fill(std::string text, const std::string& arg)
{
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, arg);
    return text;
}

// A strict comparison, as std::sort requires: names that differ only in case count as equal and
// neither comes first.
bool LessNoCase(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
}

}  // namespace

// Replaces the message with the page at ref and returns true when that is done. An empty ref, no
// campaign, a refusal or a failed fetch returns false before the message is overwritten.
bool ImportMessagePage(TMainForm& form, const std::string& ref)
{
    if (ref.empty())
        return false;
    TCampaignData& data = form.Store().Data();
    // Comes first, so that the test for existing HTML below sees the text as it stands in the
    // editor.
    form.SyncContentToStore();
    // The page's files are stored in the campaign folder, so without a campaign one has to be
    // created before the fetch.
    if (form.CampaignFolder().isEmpty() && !form.Store().CreateCampaign(QString(), true, false))
        return false;
    if (!data.HtmlBody.empty() &&
        MsgDialog(Translate("qsImportContentConfirm"), Translate("qsDialogCaptionAttention"), mbYes | mbNo, 8) != mrYes)
        return false;
    TGetForm fetch(&form);
    fetch.Run().TimeoutMs = form.Options().TimeOutGet;
    TImportedContent content;
    // Override cursors are stacked, so this needs exactly one restore; it is done before the error
    // dialog can open.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // cleanPath drops a closing slash and one is added back, so the folder ends in a single "/"
    // whichever way it was stored.
    const bool ok = ImportPageInto(ref, QDir::cleanPath(form.CampaignFolder()) + QLatin1Char('/'), fetch, content);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        MsgDialog(Fill(Translate("qsImportContentFailed"), ref), Translate("qsDialogCaptionAttention"), mbOk, 4);
        return false;
    }
    data.HtmlBody = content.Body;
    data.Lists.Objects = content.Objects;
    std::sort(data.Lists.Objects.begin(), data.Lists.Objects.end(), LessNoCase);
    std::string text;
    // Breaks go between lines, not after the last: "a" and "b" become "a\r\nb".
    for (const std::string& line : content.TextLines)
        text += (text.empty() ? "" : "\r\n") + line;
    data.TextPart = text;
    // Kept with the campaign and offered as the address the next time a web page is imported.
    data.BasePath = ref;
    // The views (and the content model behind them) take the message from the data.
    form.Store().Content().AfterLoad(data);
    form.SetCampaignModified(true);
    form.ShowMainPage(QStringLiteral("nbpMessages"));
    return true;
}

namespace {

void ShowGallery(TMainForm& form)
{
    const QString page = TFormSelectTemplate::SelectTemplate(&form);
    if (!page.isEmpty())
        ImportMessagePage(form, cp1252::FromQString(page));
}

void ImportContent(TMainForm& form)
{
    TContentSrcForm sources(&form);
    switch (sources.exec()) {
    case TContentSrcForm::srcLocalPage: {
        // The dialog fills a list, but only its first file is imported.
        QStringList chosen;
        if (form.ExecOpenDialog(3, QString(), false, chosen) && !chosen.isEmpty())
            ImportMessagePage(form, cp1252::FromQString(chosen.first()));
        break;
    }
    case TContentSrcForm::srcWebPage: {
        TImportForm address(&form);
        address.Address()->setText(cp1252::ToQString(form.Store().Data().BasePath));
        // 1 is the dialog's accepted result. An address left blank is turned away by
        // ImportMessagePage's first check.
        if (address.exec() == 1)
            ImportMessagePage(form, cp1252::FromQString(address.Address()->text().trimmed()));
        break;
    }
    case TContentSrcForm::srcGallery: ShowGallery(form); break;
    default: break;
    }
}

// Exports the message to the user's gallery or to a page file. The exporter reaches the user
// through the callbacks in ui, which refer to the form and are used only while this function runs.
void ExportTemplate(TMainForm& form, bool toGallery)
{
    form.SyncContentToStore();
    const TCampaignData& data = form.Store().Data();
    TTemplateMessage message;
    message.Body = data.HtmlBody;
    message.Objects = data.Lists.Objects;
    // An absent folder must stay an empty string; adding the slash to it would give "/", the root
    // of the disk.
    message.CampaignFolder = form.CampaignFolder().isEmpty() ? QString() : QDir::cleanPath(form.CampaignFolder()) + QLatin1Char('/');
    TTemplateExportUi ui;
    // The name goes in as the proposal and comes back as entered; false means the dialog was not
    // confirmed.
    ui.AskName = [](std::string& name) {
        return ShowInputDialog(Translate("qsExportWhat"), name, Translate("qsExportMoreCaption"), ioModal | ioFileName, QPixmap()) ==
               mrOk;
    };
    ui.Ask = [](const char* key, const std::string& arg, int buttons) {
        return MsgDialog(Fill(Translate(key), arg), Translate("qsDialogCaptionAttention"), buttons, 7);
    };
    ui.AskPageFile = [&form] { return form.ExecSaveDialog(3, QString()); };
    ui.Tell = [](const std::string& text) { MsgDialog(text, Translate("qsExportFinished"), mbOk, 1); };
    TTemplateExport exporter(message, ui);
    if (toGallery) {
        templates::ApplyRootRenames(special_folders::ProgramFolder() + QStringLiteral("Datas"));
        exporter.ToGallery(templates::UserFolder(IsPortableMode()));
    }
    else
        exporter.ToFile();
}

// The links tab's own check: its answers are written into the links grid.
void CheckLinks(TMainForm& form)
{
    form.SyncContentToStore();
    TMainLinksTab* tab = form.findChild<TMainLinksTab*>();
    // Nothing happens without the links tab or while a check is already running.
    if (!tab || form.HasStateFlag(msfLinkCheck))
        return;
    // The message appears only when the check didn't start and the grid has no rows. A start
    // refused with rows present passes without a word.
    if (!tab->StartLinkCheck() && tab->Rows().Rows().empty())
        MsgDialog(Translate("qsLinkCheckNoLinks"), Translate("qsDialogCaptionAttention"), mbOk, 1);
}

QAction* Entry(TMainForm& form, const char* name)
{
    return form.findChild<QAction*>(QString::fromLatin1(name));
}

// A null action, which Entry returns for an unknown name, is skipped, so a missing menu entry
// costs just its own command. The form is the context of the connection, which ends with it; the
// form pointer held by run is therefore not used after the form is gone.
void Bind(TMainForm& form, QAction* action, std::function<void()> run)
{
    if (!action)
        return;
    action->setProperty("available", true);
    action->setEnabled(true);
    QObject::connect(action, &QAction::triggered, &form, std::move(run));
}

}  // namespace

// Meant to run once per window: a second call would connect each action again and add a second
// gallery entry.
void InstallContentCommands(TMainForm& form)
{
    TMainForm* f = &form;
    QAction* import = Entry(form, "TBXImportHtml");
    Bind(form, import, [f] { ImportContent(*f); });
    Bind(form, Entry(form, "TBXExportTemplate"), [f] { ExportTemplate(*f, true); });
    Bind(form, Entry(form, "TBXExportHtml"), [f] { ExportTemplate(*f, false); });
    Bind(form, Entry(form, "TBXVerifLinks"), [f] { CheckLinks(*f); });
    // The gallery beside the import entry.
    QMenu* message = form.findChild<QMenu*>(QStringLiteral("TBXMessage"));
    if (!message || !import)
        return;
    const QList<QAction*> actions = message->actions();
    // The gallery goes right after the import entry: with import at 2 it is inserted before action
    // 3. If import is the last action, the null position appends it. If import isn't directly in
    // this menu, the index is -1 and the gallery goes to the top.
    const int at = int(actions.indexOf(import));
    auto* gallery = new QAction(TranslateQ("qsMenuTemplateGallery"), message);
    gallery->setObjectName(QStringLiteral("TBXTemplateGallery"));
    gallery->setProperty("available", true);
    message->insertAction(at + 1 < actions.size() ? actions[at + 1] : nullptr, gallery);
    QObject::connect(gallery, &QAction::triggered, &form, [f] { ShowGallery(*f); });
    // The caption is looked up again at each opening, so it follows a change of language.
    QObject::connect(message, &QMenu::aboutToShow, gallery, [gallery] { gallery->setText(TranslateQ("qsMenuTemplateGallery")); });
}

// Returns an empty string when there is no e-mail column, no grid or no focused row.
std::string FocusedRecipientEmail(TMainForm& form)
{
    TDataList& list = form.Recipients().List();
    const int column = list.FindContentField(ckEmail);
    // The focus row counts rows as displayed, so the row is fetched from the grid and not by index
    // from the list.
    if (TDataView* grid = form.RecipientGrid(); grid && column >= 0 && grid->FocusRow() >= 0)
        if (TRow* row = grid->DisplayedRow(grid->FocusRow()))
            return row->GetField(column);
    return {};
}

// Finds out from the tracked links whether the address is marked for unsubscribing, then leaves
// the decision to the overload below.
QString LinkCheckAddress(const QString& address, const TCampaignSettings& settings, const TTrackedLinks& links,
                         const std::string& wwwRoot, const std::string& language, const std::string& email)
{
    // Looked up as the table keeps its addresses (trimmed, no closing "/", case aside).
    int32_t id = 0;
    bool unsubscribe = false;
    links.FindTrackedLink(NormalizeLinkAddress(cp1252::FromQString(address.trimmed())), id, unsubscribe);
    return LinkCheckAddress(address, settings, unsubscribe, wwwRoot, language, email);
}

// Returns the address to test. An ordinary link is tested as it is; an unsubscribe link is
// replaced by the real page, provided tracking is active, an unsubscribe kind is set and the web
// root is known.
QString LinkCheckAddress(const QString& address, const TCampaignSettings& settings, bool unsubscribeLink,
                         const std::string& wwwRoot, const std::string& language, const std::string& email)
{
    if (!settings.TrackingActive || settings.UnsubscribeKind == 0 || wwwRoot.empty())
        return address;
    // The placeholder counts as an unsubscribe link even when the tracked links don't mark it.
    const bool placeholder = address.trimmed().compare(QLatin1String("http://YourUnsubscribeLink"), Qt::CaseInsensitive) == 0;
    if (!unsubscribeLink && !placeholder)
        return address;
    QString page = cp1252::ToQString(UnsubscribePageAddress(wwwRoot, settings.UnsubscribeTheme, language));
    return page.replace(QLatin1String("{Email}"), QString::fromLatin1(QUrl::toPercentEncoding(cp1252::ToQString(email))));
}
