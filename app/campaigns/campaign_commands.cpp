// The campaign menu's commands: new (empty or from a model), save as, a new
// campaign from the tagged recipients, destroy; and the command line.
#include "app/campaigns/campaign_files.h"
#include "app/campaigns/campaign_store.h"
#include "app/campaigns/campaign_store_text.h"
#include "datalist/list_file.h"
#include "foundation/busy_cursor.h"
#include "foundation/digests.h"
#include "foundation/included_lists.h"
#include "foundation/msg_dialog.h"
#include "platform/special_folders.h"
#include "foundation/url.h"
#include "foundation/util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

using namespace campaign_files;
using namespace campaign_text;

// ---- Relocation, new, save as, from marked rows, destroy ----------------------------------

QStringList TCampaignStore::NotCopied(const QString& folder, bool tracking)
{
    // A copy is a campaign of its own: the recipients the source mailed are
    // the source's to mark (its record stays there, applied once, by its
    // own opening), and so are the results of its sends.
    QStringList paths{PathIn(folder, kReceived)};
    if (tracking)
        paths << PathIn(folder, kTracking);
    return paths;
}

void TCampaignStore::RelocateFileLists(const QString& folderIn)
{
    const std::string folder = cp1252::PathFromQString(special_folders::WithSlash(folderIn));
    for (std::string& e : FData.Lists.Files)
        if (!IsInternetUrl(e))
            e = folder + kAttached + "/" + ReferenceFileName(e);
    for (auto* list : {&FData.Lists.Embed, &FData.Lists.Objects})
        for (std::string& e : *list)
            if (!IsInternetUrl(e))
                e = folder + kIncludedFolder + "/" + ReferenceFileName(e);
    SortNoCase(FData.Lists.Files);
    SortNoCase(FData.Lists.Embed);
    SortNoCase(FData.Lists.Objects);
}

void TCampaignStore::NewCampaign()
{
    QString model;
    if (FQuestions.ChooseNewCampaign(model) != mrOk)
        return;
    if (model.isEmpty())
        CreateCampaign(QString(), true, false);
    else
        NewCampaignFromModel(model);
}

bool TCampaignStore::NewCampaignFromModel(const QString& modelIn)
{
    const QString model = special_folders::WithSlash(modelIn);
    if (!CreateCampaign(QString(), true, false))
        return false;
    const QString target = FFolder;
    const TBusyCursor busy;
    FSaving = true;
    Changed();
    for (const char* sub : {kAttached, kHtml, kText, kRecipientsFolder}) {
        const QString from = PathIn(model, sub);
        if (QFileInfo(from).isDir())
            CopyTree(from, PathIn(target, sub), NotCopied(model, false));
    }
    // References to the model's folder follow the copy, as the program
    // writes paths (a folder named in another alphabet by character
    // references): in the message's text, and in the file lists' entries
    // read as paths, whichever form a list holds them in.
    const std::string oldPath = cp1252::PathFromQString(model), newPath = cp1252::PathFromQString(target);
    const QString html = PathIn(target, kHtmlContent);
    if (QFileInfo::exists(html)) {
        const std::string text = ReadFileBytes(html);
        std::string replaced = StringReplaceAll(text, oldPath, newPath);
        // A document the editor gave back writes the "&" of a name as "&amp;".
        const auto inHtml = [](QString path) { return cp1252::PathFromQString(path.replace(u'&', QLatin1String("&amp;"))); };
        if (model.contains(u'&'))
            replaced = StringReplaceAll(replaced, inHtml(model), inHtml(target));
        if (replaced != text)
            SaveStreamToFile(replaced, html);
    }
    std::vector<int32_t> linkIds;
    const QString included = PathIn(target, kIncluded);
    if (QFileInfo::exists(included)) {
        try {
            ProfileIni ini(included);
            ini.SetAutoSave(false);
            for (const TIncludedListName& list : {kIncludedEmbed, kIncludedObjects, kIncludedFiles, kIncludedLinks}) {
                bool damaged = false;
                const std::vector<std::string> entries = ReadIncludedList(ini, list, damaged);
                for (size_t i = 0; i < entries.size(); ++i) {
                    const std::string moved = StringReplaceAll(entries[i], oldPath, newPath);
                    if (moved != entries[i])
                        ini.WriteString(list.Section, "N" + std::to_string(i),
                                        list.Paths ? IncludedListEntry(moved) : moved);
                }
            }
            const char sep = static_cast<char>(ini.ReadInteger("General", "TrackedLinksSep", 9));
            for (const std::string& line : ini.ReadSectionValues("TrackedLinksEntries")) {
                const size_t eq = line.find('=');
                if (eq == std::string::npos)
                    continue;
                const std::string value = StringReplaceAll(line.substr(eq + 1), oldPath, newPath);
                TTrackedLink link;
                if (!ParseTrackedLinkEntry(value, sep, link)) {
                    if (value != line.substr(eq + 1))
                        ini.WriteString("TrackedLinksEntries", line.substr(0, eq), value);
                    continue;
                }
                link.Hits = 0;
                ini.WriteString("TrackedLinksEntries", line.substr(0, eq), TrackedLinkEntry(link, sep));
                linkIds.push_back(link.Id);
            }
            ini.UpdateFile();
        } catch (const EKestrapError&) {
        }
    }
    const QString prefs = PathIn(model, kPreferences);
    if (QFileInfo::exists(prefs) && CopyFileWithRetry(prefs, PathIn(target, kPreferences))) {
        try {
            ProfileIni ini(PathIn(target, kPreferences));
            ini.SetAutoSave(false);
            ini.WriteString("Others", "StartSendCmp", "");
            ini.WriteString("Others", "CampaignID", "");
            ini.WriteString("Tracking", "IDCMP", "");
            ini.WriteString("Tracking", "IDCMP_Date", "");
            ini.WriteInteger("History", "SendCount", 0);
            ini.WriteInteger("History", "SessionCount", 0);
            ini.WriteInteger("History", "FilteredCount", 0);
            // The copy is a campaign of its own at the tracking service: never
            // the model's secret, but the one it may have been given already
            // (the service may have bound it), else one at its first set-up.
            if (ini.ValueExists("Tracking", "Secret"))
                ini.DeleteKey("Tracking", "Secret");
            WriteTrackingSecret(ini, FData.Prefs.Settings.TrackingSecret, FEnv.Passwords);
            ini.UpdateFile();
        } catch (const EKestrapError&) {
        }
    }
    const QString header = PathIn(model, kHeader);
    if (QFileInfo::exists(header))
        CopyFileWithRetry(header, PathIn(target, kHeader));
    const QString recipients = PathIn(target, kRecipients);
    if (QFileInfo(recipients).size() > 0) {
        TDataList list;
        if (LoadFromFile(list, recipients)) {
            std::vector<std::string> names;
            for (int32_t id : linkIds)
                names.push_back(std::to_string(id));
            names.push_back("Envoy\xE9");
            std::vector<int> columns;
            for (const std::string& n : names)
                for (int i = 0; i < list.GetFieldCount(); ++i)
                    if (SameTextAscii(list.GetFieldCaption(i), n))
                        columns.push_back(i);
            for (int r = 0; r < list.GetRowCount(); ++r)
                for (int c : columns)
                    list.GetRow(r)->SetField(c, "");
            // The copy's side definition is its own: it names the copy's file.
            SetSpecMode(list, smSideFile);
            SaveToFile(list, recipients);
        }
    }
    FSaving = false;
    SetCampaignModified(false);
    return OpenCampaign(target);
}

bool TCampaignStore::SaveCampaignAs()
{
    if (!QuerySaveCampaign())
        return false;
    if (!(FEnv.NoMoreBits & 4)) {
        bool noMore = false;
        const char* key = FData.Prefs.IdCmp.empty() ? "qsConfirmSaveAsEqualNewCMP" : "qsConfirmSaveAsEqualNewCMPTRK";
        if (FQuestions.MessageNoMore(noMore, Translate(key), Translate("qsDialogCaptionWarning"), mbOk | mbCancel, 7) !=
            mrOk)
            return false;
        if (noMore)
            FEnv.NoMoreBits |= 4;
    }
    const QString old = FFolder;
    QString target = AskCampaignName(false, false, true);
    if (target.isEmpty())
        return false;
    target = special_folders::WithSlash(target);
    const TBusyCursor busy;
    FSaving = true;
    Changed();
    // The message and the header as the window shows them, once: from here
    // on the data point at the copy's files, and the save writes them so.
    FContent.BeforeSave(FData);
    if (!old.isEmpty())
        CopyTree(old, target, NotCopied(old, true));
    else
        QDir().mkpath(target);
    RelocateFileLists(target);
    FData.HtmlBody = FContent.RewriteHtmlReferences(FData.HtmlBody, target);
    TCampaignSettings& s = FData.Prefs.Settings;
    s.StartSendCmp.clear();
    s.CampaignId.clear();
    s.TrackingSecret = NewTrackingKey();  // the copy is a campaign of its own at the tracking service
    FData.Prefs.IdCmp.clear();
    FData.Prefs.IdCmpDate.clear();
    FContent.ResetTrackingState(false);
    FContent.ClearSentFlags();
    FData.History.Clear();
    s.SessionCount = s.SendCount = s.FilteredCount = 0;
    if (!SaveCampaignTo(target, false)) {
        // The copy is the campaign now; it stays modified so that it can be
        // saved again, and nothing is read back over it. The window's
        // message names the copy's files, as its next save writes them.
        SetFolder(target);
        FRecent.Add(FFolder);
        FContent.AfterLoad(FData);
        SetCampaignModified(true);
        FSaving = false;
        Changed();
        return false;
    }
    FModified = false;
    const bool opened = OpenCampaign(target);
    FSaving = false;
    Changed();
    return opened;
}

bool TCampaignStore::NewCampaignFromMarked()
{
    if (FContent.MarkedRecipientCount() <= 0) {
        FQuestions.Beep();
        FQuestions.Message(Translate("qsNoRcptMarked"), Translate("qsDialogCaptionAttention"), mbOk, 2);
        return false;
    }
    const int choice = FQuestions.RadioChoice(Translate("qsDialogCaptionAttention"), Translate("qsNewCMP_Msg"),
                                              {Translate("qsNewCMP_Empty"), Translate("qsNewCMP_Initialized")},
                                              TCampaignPicture::NewCampaign, mbOk | mbCancel);
    if (choice < 0)
        return false;
    if (!QuerySaveCampaign())
        return false;
    const QString path = AskCampaignName(false, false, false);
    if (path.isEmpty())
        return false;
    const auto failed = [&] {
        FQuestions.Message(FormatText("qsNewFromMarkedFailed", ShownName(campaign_files::LastPathPart(path))),
                           Translate("qsDialogCaptionAttention"), mbOk, 0);
        return false;
    };
    // The tagged rows are taken first: making the campaign empties the list.
    // What belongs to the old campaign's sends stays behind: the sent flags,
    // the link hits and the address digests.
    std::unique_ptr<TDataList> marked = FContent.CopyMarkedRecipients();
    if (!marked || marked->GetRowCount() == 0)
        return failed();
    for (int i = marked->GetFieldCount() - 1; i >= 0; --i) {
        const uint16_t id = marked->Fields().GetFieldDef(i)->ContentKey.Id;
        if (id == 4096 || id == 4097 || id == 4098)
            marked->DeleteField(i);
    }
    // The save question was answered above: the campaign left is not asked about again.
    const QString old = FFolder;
    // The message kept is the one the window shows, its files copied and its
    // references pointed at the copies before the window shows it again: the
    // save below writes what the window holds. One hourglass from the copy to
    // the saved campaign, not over a failure's message.
    if (choice == 1)
        FContent.BeforeSave(FData);
    std::optional<TBusyCursor> busy;
    const auto copyMessage = [&] {
        busy.emplace();
        if (!old.isEmpty()) {
            CopyTree(PathIn(old, kCacheFolder), PathIn(FFolder, kCacheFolder));
            CopyTree(PathIn(old, kIncludedFolder), PathIn(FFolder, kIncludedFolder));
            if (QFileInfo(PathIn(old, kAttached)).isDir())
                CopyTree(PathIn(old, kAttached), PathIn(FFolder, kAttached));
        }
        RelocateFileLists(FFolder);
        FData.HtmlBody = FContent.RewriteHtmlReferences(FData.HtmlBody, FFolder);
        // The message and the settings stay; the sends were the old
        // campaign's, as after Save as: this one has sent nothing yet.
        TCampaignSettings& s = FData.Prefs.Settings;
        s.StartSendCmp.clear();
        s.SessionCount = s.SendCount = s.FilteredCount = 0;
        FData.History.Clear();
    };
    if (!MakeCampaign(path, choice == 0, choice == 1 ? std::function<void()>(copyMessage) : nullptr))
        return failed();
    if (!busy)
        busy.emplace();
    const QString recipients = PathIn(FFolder, kRecipients);
    SetListSeparator(*marked, '\t');
    SetSpecMode(*marked, smSideFile);
    if (!SaveDataListToFile(*marked, recipients)) {
        busy.reset();
        return failed();
    }
    marked.reset();
    FContent.LoadRecipientFile(recipients);
    return SaveCampaign();
}

void TCampaignStore::DestroyCampaign()
{
    QString chosen = special_folders::WithSlash(FEnv.CampaignsFolder);
    if (!FQuestions.ChooseCampaign(chosen, Translate("qsDestroyCampaignTitle"), Translate("qsDestroyCampaignMsg"), true,
                                   true, TCampaignPicture::Destroy))
        return;
    auto cancelled = [&] {
        FQuestions.Message(Translate("qsDestroyCampaignCanceled"), Translate("qsDialogCaptionAttention"), mbOk, 1);
    };
    if (FQuestions.Message(FormatText("qsDeleteprojectWarning", ShownName(campaign_files::LastPathPart(chosen))),
                           Translate("qsDeleteprojectCaption"), mbYes | mbNo, 7) != mrYes)
        return cancelled();
    const bool current = SameFolder(chosen, FFolder);
    QString next;
    if (current) {
        const QStringList others = ListCampaignFolders(FEnv.CampaignsFolder, FFolder, false, false);
        if (others.size() >= 2 && FQuestions.ChooseAfterDestroy(next, others) == mrCancel)
            return cancelled();
    }
    bool deleted = false;
    {
        const TBusyCursor busy;
        deleted = DeleteCampaignFolder(chosen, FEnv.CampaignsFolder);
        if (deleted)
            FRecent.Remove(chosen);
    }
    if (!deleted)
        return cancelled();
    // The marks of a campaign that is gone are written nowhere: a folder
    // holding only them would come back.
    if (FRecord.UnrecordedCount() > 0 && SameFolder(chosen, FRecord.CampaignFolder()))
        ForgetUnrecordedSent();
    if (!current)
        return;
    FModified = false;
    FFolder.clear();
    Changed();
    if (!next.isEmpty()) {
        OpenCampaign(next);
        return;
    }
    const QString name = AskCampaignName(false, true, false);
    CreateCampaign(name, true, true);
}

void TCampaignStore::OpenCommandLinePath(const QString& pathIn, const QString& base)
{
    const QString path = ExpandFileNameFrom(pathIn, base);
    // A folder is a campaign whatever dots its name holds.
    // A path without extension names a campaign: one that is not there
    // brings up the campaign list, as opening does.
    const QString suffix = QFileInfo(path).suffix();
    if (QFileInfo(path).isDir() || suffix.isEmpty()) {
        OpenCampaign(path);
        return;
    }
    if (suffix.compare(QLatin1String("mlg"), Qt::CaseInsensitive) == 0)
        ImportVersion1Project(path, true);
}

bool TCampaignStore::SaveHistory()
{
    // A campaign folder that is gone (removed, or moved away) is made again
    // by a save of the whole campaign, never by its history alone: a folder
    // holding only it would stand in the way of the campaign moved back.
    if (FFolder.isEmpty() || !QFileInfo(FFolder).isDir())
        return false;
    return SaveStreamToFile(FData.History.Text(), PathIn(FFolder, kHistory));
}
