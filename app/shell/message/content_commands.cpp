/*
 * Connects the message menu's import, export, link check and gallery entries to the main window,
 * and works out which address a link check requests. Installation finds the existing actions by
 * object name, enables them and ties each to a handler that works on the window's campaign and
 * content. Import, export and link check first push the editor's content into the campaign store,
 * so that they act on what the user sees. The address functions at the end stand apart from the
 * menu: they swap an unsubscribe link for the hosted page of one recipient.
 */
#include "app/shell/message/content_commands.h"

#include "app/shell/frame/main_form.h"
#include "app/shell/sending/send_host.h"
#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "datalist/grid/data_view.h"
#include "datalist/row.h"
#include "tracking/links_grid.h"
#include "tracking/tracked_links.h"
#include "content/sources/content_src_form.h"
#include "content/sources/get_form.h"
#include "app/shell/message/main_links_tab.h"
#include "content/templates/gallery_form.h"
#include "content/templates/template_export.h"
#include "content/templates/template_folders.h"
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

// Only the first "%s" is replaced, and an argument that itself holds "%s" is not expanded again; a
// text without the mark comes back unchanged.
std::string Fill(std::string text, const std::string& arg)
{
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, arg);
    return text;
}

}  // namespace

bool ImportMessagePage(TMainForm& form, const std::string& ref)
{
    if (ref.empty())
        return false;
    // Must come before the body is tested below: text still only in the editor would otherwise be
    // replaced without a question.
    form.SyncContentToStore();
    if (form.CampaignFolder().isEmpty() && !form.Store().CreateCampaign(QString(), true, false))
        return false;
    // Any answer but Yes, closing the dialog included, keeps the present message.
    if (!form.Store().Data().HtmlBody.empty() &&
        MsgDialog(Translate("qsImportContentConfirm"), Translate("qsDialogCaptionAttention"), mbYes | mbNo, 8) != mrYes)
        return false;
    if (!form.Content().ImportContentFrom(cp1252::ToQString(ref), false))
        return false;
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

void ExportTemplate(TMainForm& form, bool toGallery)
{
    form.SyncContentToStore();
    const TCampaignData& data = form.Store().Data();
    TTemplateMessage message;
    message.Body = data.HtmlBody;
    message.Objects = data.Lists.Objects;
    // cleanPath drops a closing slash before one is added, so "C:/Mail/Spring" and
    // "C:/Mail/Spring/" both give "C:/Mail/Spring/". Without a campaign the folder stays empty
    // instead of becoming "/".
    message.CampaignFolder = form.CampaignFolder().isEmpty() ? QString() : QDir::cleanPath(form.CampaignFolder()) + QLatin1Char('/');
    TTemplateExportUi ui;
    ui.AskName = [](std::string& name) {
        return ShowInputDialog(Translate("qsExportWhat"), name, Translate("qsExportTemplateCaption"), ioModal | ioFileName, QPixmap()) ==
               mrOk;
    };
    ui.Ask = [](const char* key, const std::string& arg, int buttons) {
        return MsgDialog(Fill(Translate(key), arg), Translate("qsDialogCaptionAttention"), buttons, 7);
    };
    ui.AskPageFile = [&form] { return form.ExecSaveDialog(3, QString()); };
    ui.Tell = [](const std::string& text) { MsgDialog(text, Translate("qsExportFinished"), mbOk, 1); };
    TTemplateExport exporter(message, ui);
    if (toGallery) {
        // Runs before the user's template folder is asked for, and only for the gallery: an export
        // to a page file does not touch the template folders.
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
    if (!tab || form.HasStateFlag(msfLinkCheck))
        return;
    // The message appears only when the check did not start and the grid has no rows; a start that
    // fails with rows present stays silent.
    if (!tab->StartLinkCheck() && tab->Rows().Count() == 0)
        MsgDialog(Translate("qsLinkCheckNoLinks"), Translate("qsDialogCaptionAttention"), mbOk, 1);
}

QAction* Entry(TMainForm& form, const char* name)
{
    return form.findChild<QAction*>(QString::fromLatin1(name));
}

// A null action is skipped, so an entry the window lacks does no harm. The window is the
// connection's context: once it is destroyed, the handler no longer runs.
void Bind(TMainForm& form, QAction* action, std::function<void()> run)
{
    if (!action)
        return;
    action->setProperty("available", true);
    action->setEnabled(true);
    QObject::connect(action, &QAction::triggered, &form, std::move(run));
}

}  // namespace

// Call it once per window, after the menu actions exist: a second call would connect every handler
// again and insert a second gallery entry.
void InstallContentCommands(TMainForm& form)
{
    TMainForm* f = &form;
    QAction* import = Entry(form, "TBXImportHtml");
    // The one import road: the source chooser, then the content model's import.
    Bind(form, import, [f] { f->Content().ImportHtml(f); });
    Bind(form, Entry(form, "TBXExportTemplate"), [f] { ExportTemplate(*f, true); });
    Bind(form, Entry(form, "TBXExportHtml"), [f] { ExportTemplate(*f, false); });
    Bind(form, Entry(form, "TBXVerifLinks"), [f] { CheckLinks(*f); });
    // The gallery beside the import entry.
    QMenu* message = form.findChild<QMenu*>(QStringLiteral("TBXMessage"));
    if (!message || !import)
        return;
    const QList<QAction*> actions = message->actions();
    const int at = int(actions.indexOf(import));
    auto* gallery = new QAction(TranslateQ("qsMenuTemplateGallery"), message);
    gallery->setObjectName(QStringLiteral("TBXTemplateGallery"));
    gallery->setProperty("available", true);
    // insertAction puts the entry before the given action and appends it for null. With the import
    // at 0 of 3 actions the gallery goes before action 1; with the import at 2 it goes last.
    message->insertAction(at + 1 < actions.size() ? actions[at + 1] : nullptr, gallery);
    QObject::connect(gallery, &QAction::triggered, &form, [f] { ShowGallery(*f); });
    // The text is fetched again at each opening, so the entry follows a change of the interface
    // language.
    QObject::connect(message, &QMenu::aboutToShow, gallery, [gallery] { gallery->setText(TranslateQ("qsMenuTemplateGallery")); });
}

std::string FocusedRecipientEmail(TMainForm& form)
{
    TDataList& list = form.RecipientsPage().List().List();
    const int column = list.FindContentField(ckEmail);
    // A missing grid, no e-mail column, no focused row or a row the grid cannot give all lead to
    // the empty result.
    if (TDataView* grid = form.RecipientsPage().Grid(); grid && column >= 0 && grid->FocusRow() >= 0)
        if (TRow* row = grid->DisplayedRow(grid->FocusRow()))
            return row->GetField(column);
    return {};
}

QString LinkCheckAddress(const QString& address, const TCampaignSettings& settings, const TTrackedLinks& links,
                         const std::string& wwwRoot, const std::string& language, const std::string& email)
{
    // Looked up as the table keeps its addresses (trimmed, no closing "/", case aside).
    int32_t id = 0;
    bool unsubscribe = false;
    // The id is not used further, only the unsubscribe mark. The trimmed form serves the lookup
    // alone; the address is passed on as it came.
    links.FindTrackedLink(NormalizeLinkAddress(cp1252::FromQString(address.trimmed())), id, unsubscribe);
    return LinkCheckAddress(address, settings, unsubscribe, wwwRoot, language, email);
}

QString LinkCheckAddress(const QString& address, const TCampaignSettings& settings, bool unsubscribeLink,
                         const std::string& wwwRoot, const std::string& language, const std::string& email)
{
    if (!settings.TrackingActive || settings.UnsubscribeKind == 0 || wwwRoot.empty())
        return address;
    // The whole trimmed address must match, in any letter case; one that merely contains the
    // placeholder does not count.
    const bool placeholder = address.trimmed().compare(QLatin1String("http://YourUnsubscribeLink"), Qt::CaseInsensitive) == 0;
    if (!unsubscribeLink && !placeholder)
        return address;
    QString page = cp1252::ToQString(UnsubscribePageAddress(wwwRoot, settings.UnsubscribeTheme, language));
    // Percent-encoding keeps the address intact inside the page's URL: "a+b" becomes "a%2Bb",
    // where a bare plus could be read as a space.
    return page.replace(QLatin1String("{Email}"), QString::fromLatin1(QUrl::toPercentEncoding(cp1252::ToQString(email))));
}
