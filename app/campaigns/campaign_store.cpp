#include "app/campaigns/campaign_store.h"

#include "app/campaigns/campaign_files.h"
#include "datalist/list_file.h"
#include "foundation/msg_dialog.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

using namespace campaign_files;

namespace {

// The first "%d" (with an optional precision) of a dictionary text replaced
// by `n`. A text without one gets " (n)" from the second proposal on, so the
// proposals still differ.
std::string FormatCounter(const std::string& format, int n)
{
    size_t at = format.find('%');
    while (at != std::string::npos) {
        size_t e = at + 1;
        if (e < format.size() && format[e] == '.') {
            ++e;
            while (e < format.size() && format[e] >= '0' && format[e] <= '9')
                ++e;
        }
        if (e < format.size() && format[e] == 'd') {
            char buf[32];
            const std::string spec = format.substr(at, e - at + 1);
            std::snprintf(buf, sizeof buf, spec.c_str(), n);
            return format.substr(0, at) + buf + format.substr(e + 1);
        }
        at = format.find('%', at + 1);
    }
    return n <= 1 ? format : format + " (" + std::to_string(n) + ")";
}

// A dictionary text with its "%s" replaced.
std::string FormatText(std::string_view key, std::string_view arg)
{
    std::string t = Translate(key);
    const size_t at = t.find("%s");
    if (at != std::string::npos)
        t.replace(at, 2, arg);
    return t;
}

void SortNoCase(std::vector<std::string>& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string& a, const std::string& b) { return LowerAscii(a) < LowerAscii(b); });
}

QString Q(std::string_view s) { return cp1252::ToQString(s); }
std::string S(const QString& s) { return cp1252::FromQString(s); }

}  // namespace

TCampaignStore::TCampaignStore(TCampaignEnvironment env, TCampaignQuestions& questions, TCampaignContent& content)
    : FEnv(std::move(env)), FQuestions(questions), FContent(content)
{
    FData.Prefs.Settings.SetupFlags = FEnv.SetupFlags;
    FData.Prefs.Settings.Smtp = FEnv.DefaultSmtp;
}

QString TCampaignStore::RecentFile() const
{
    return special_folders::WithSlash(FEnv.DataFolder) + QLatin1String(kCampaignsIni);
}

QString TCampaignStore::OptionsFile() const
{
    return PathIn(FEnv.DataFolder, kOptionsIni);
}

void TCampaignStore::Changed()
{
    if (OnStateChange)
        OnStateChange();
}

void TCampaignStore::SetCampaignModified(bool value)
{
    if (FModified == value)
        return;
    FModified = value;
    if (!value)
        FContent.ClearRecipientsModified();
    Changed();
}

void TCampaignStore::SetFolder(const QString& folder)
{
    FFolder = folder.isEmpty() ? QString() : special_folders::WithSlash(folder);
    Changed();
}

std::string TCampaignStore::NewCampaignId() const
{
    return campaign_files::NewCampaignId(FEnv.Now());
}

// ---- Writers with the retry question ------------------------------------------

bool TCampaignStore::AskRetry(const std::string& detail)
{
    return FQuestions.Message(FormatText("qsWriteToDiskError", detail), Translate("qsDialogCaptionAttention"),
                              mbYes | mbNo, 0) != mrNo;
}

bool TCampaignStore::SaveStreamToFile(std::string_view bytes, const QString& file)
{
    for (;;) {
        if (WriteFileBytes(file, bytes))
            return true;
        if (!AskRetry(""))
            return false;
    }
}

bool TCampaignStore::SaveDataListToFile(TCustomDataList& list, const QString& file)
{
    for (;;) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (SaveToFile(list, file) != -1)
            return true;
        if (!AskRetry(""))
            return false;
    }
}

bool TCampaignStore::SaveStringsToFile(const std::vector<std::string>& lines, const QString& file)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return SaveStreamToFile(text, file);
}

bool TCampaignStore::CopyFileWithRetry(const QString& source, const QString& target)
{
    for (;;) {
        if (CopyFileOver(source, target))
            return true;
        if (!AskRetry(""))
            return false;
    }
}

bool TCampaignStore::WriteWithRetry(const std::function<bool()>& write, const std::string& name, bool& givenUp)
{
    if (givenUp)
        return false;
    for (;;) {
        bool ok = false;
        try {
            ok = write();
        } catch (const EKestrapError&) {
            ok = false;
        }
        if (ok)
            return true;
        if (!AskRetry("-> " + name + "|")) {
            givenUp = true;
            return false;
        }
    }
}

// ---- Save question, reset, names -------------------------------------------------

bool TCampaignStore::QuerySaveCampaign()
{
    if (FFolder.isEmpty() || !FModified)
        return true;
    if (FData.Prefs.Settings.SetupFlags & sfAutoSave) {
        SaveCampaign();
        return true;
    }
    const int r = FQuestions.Message(FormatText("qsFileChanged", S(LastPathPart(FFolder))),
                                     Translate("qsDialogCaptionWarning"), mbYes | mbNo | mbCancel, 8);
    if (r == mrCancel || r == mrNone)
        return false;
    if (r == mrYes)
        SaveCampaign();
    return true;
}

void TCampaignStore::ResetCampaign()
{
    TCampaignSettings& s = FData.Prefs.Settings;
    FData.Prefs.SourceUrl.clear();
    FData.BasePath.clear();
    FData.TextPart.clear();
    FContent.LoadRecipientFile(QString());
    FData.HtmlBody.clear();
    FData.Lists.Embed.clear();
    FData.Lists.Objects.clear();
    FData.Lists.Links.clear();
    FData.Lists.Tracked.Clear(false, s.TrackingOptions);
    FData.ObjectData.clear();
    FData.Lists.Files.clear();
    s.CampaignId = NewCampaignId();
    FData.Prefs.LastImportFile.clear();
    s.SetupFlags |= kResetSetupBits;
    THeaderValues& h = FData.Header;
    h.UseCc = h.UseBcc = h.UseOrganization = h.UseConfirmation = h.UseXMailer = h.UsePriority = false;
    FData.History.Clear();
    s.SendCount = s.FilteredCount = s.SessionCount = 0;
    h.Charset = FEnv.DefaultCharset;
    s.Smtp = FEnv.DefaultSmtp;
    FData.Prefs.GlobalVars.clear();
    s.StartSendCmp.clear();
    ApplyHeaderLines();
    FContent.AfterReset(FData);
}

std::string TCampaignStore::ProposedName(int counter, const QString& base, bool importMode, bool saveAsMode) const
{
    if (importMode)
        return FormatCounter(Translate("qsImportDefaultName"), counter);
    if (saveAsMode)
        return S(base) + " (" + std::to_string(counter) + ")";
    if (SameTextAscii(FEnv.ListToolSwitch, "-TW"))
        return FormatCounter(Translate("qsTallowixDefaultName"), counter);
    if (SameTextAscii(FEnv.ListToolSwitch, "-TN"))
        return FormatCounter(Translate("qsCampaign") + " " + FEnv.ProposedNameBase + " %.4d", counter);
    return FormatCounter(Translate("qsProjectDefaultName"), counter);
}

QString TCampaignStore::AskCampaignName(bool importMode, bool forced, bool saveAsMode)
{
    if (importMode && !forced) {
        const int choice = FQuestions.RadioChoice(
            Translate("qsImportKestrap1Title"), Translate("qsImportKestrap1Msg"),
            {Translate("qsImportKestrap1NewCampaign"), Translate("qsImportKestrap1SameCampaign")},
            TCampaignPicture::Import, mbOk | mbCancel);
        if (choice < 0)
            return {};
        if (choice == 1) {
            QString f = FFolder;
            while (f.endsWith(QLatin1Char('/')))
                f.chop(1);
            return f;
        }
    }
    const QString root = special_folders::WithSlash(FEnv.CampaignsFolder);
    QString base = LastPathPart(FFolder);
    int counter = 1;
    if (saveAsMode)
        SplitNameCounter(base, base, counter);
    std::string proposal;
    for (int guard = 0; guard < 100000; ++guard) {
        proposal = ProposedName(counter++, base, importMode, saveAsMode);
        if (!QFileInfo::exists(root + Q(proposal)))
            break;
    }
    const std::string caption = Translate("qsNewProjectName");
    const int options = ioModal | ioFileName | (forced ? ioNoCancel : 0);
    const bool listTool = SameTextAscii(FEnv.ListToolSwitch, "-TW") || SameTextAscii(FEnv.ListToolSwitch, "-TN");
    for (;;) {
        std::string value = proposal;
        if (FQuestions.AskText(Translate("qsNewProjectNameWhat"), value, caption, options,
                               TCampaignPicture::NewCampaign) != mrOk)
            return {};
        const QString name = Q(TrimText(value));
        if (!IsValidCampaignName(name)) {
            FQuestions.Message(Translate("qsInvalidCampaignName"), Translate("qsDialogCaptionAttention"), mbOk, 0);
            continue;
        }
        const QString candidate = root + name;
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
        bool again = false;
        if (listTool) {
            FQuestions.Message(Translate("qsFolderExistsTallowix"), Translate("qsDialogCaptionAttention"), mbOk, 0);
            again = true;
        } else if (!forced) {
            again = FQuestions.Message(Translate("qsFolderExists"), Translate("qsDialogCaptionAttention"),
                                       mbYes | mbNo, 0) == mrYes;
        } else {
            again = FQuestions.Message(Translate("qsFolderExistsTallowix"), Translate("qsDialogCaptionAttention"),
                                       mbYes, 0) == mrYes;
        }
        if (again)
            continue;
        if (importMode)
            FQuestions.Message(Translate("qsImportCanceled"), Translate("qsDialogCaptionAttention"), mbOk, 0);
        else if (saveAsMode)
            FQuestions.Message(Translate("qsSaveAsCanceled"), Translate("qsDialogCaptionAttention"), mbOk, 0);
        return {};
    }
}

// ---- Create, save, open --------------------------------------------------------

bool TCampaignStore::CreateCampaign(const QString& folderIn, bool reset, bool forced)
{
    if (!QuerySaveCampaign())
        return false;
    QString folder = folderIn;
    if (folder.isEmpty()) {
        folder = AskCampaignName(false, forced, false);
        if (folder.isEmpty())
            return false;
    }
    // The folder first: a campaign that cannot be made leaves the current one as it is.
    while (!QDir().mkpath(PathIn(folder, kHtml)))
        if (!AskRetry(""))
            return false;
    if (reset)
        ResetCampaign();
    FContent.ResetTrackingState(false);
    SetFolder(folder);
    for (const char* sub : {kHtml, kIncludedFolder, kCacheFolder, kAttached, kText, kRecipientsFolder})
        QDir().mkpath(PathIn(FFolder, sub));
    // Never empties a file that is already there.
    for (const char* file : {kHtmlContent, kTextContent, kRecipients, kJournal, kHistory}) {
        const QString path = PathIn(FFolder, file);
        if (!QFileInfo::exists(path))
            WriteFileBytes(path, {});
    }
    FData.RecipientFile = S(PathIn(FFolder, kRecipients));
    FData.ReceivedFile = S(PathIn(FFolder, kReceived));
    FContent.LoadRecipientFile(PathIn(FFolder, kRecipients));
    FContent.ResetTrackingState(false);
    FRecent.Add(FFolder);
    FContent.AfterLoad(FData);
    FModified = true;  // so that the change below is reported
    SetCampaignModified(false);
    return true;
}

bool TCampaignStore::SaveCampaign(const QString& folder)
{
    if (FFolder.isEmpty() && folder.isEmpty()) {
        if (!CreateCampaign(QString(), true, false))
            return false;
    } else if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        return false;
    }
    const QString target = folder.isEmpty() ? FFolder : special_folders::WithSlash(folder);
    FSaving = true;
    Changed();
    bool givenUp = false;
    FContent.BeforeSave(FData);

    WriteWithRetry([&] {
        const QString file = PathIn(target, kPreferences);
        QDir().mkpath(QFileInfo(file).absolutePath());
        ProfileIni ini(file);
        ini.SetAutoSave(false);
        WritePreferences(ini, FData.Prefs, FEnv.Passwords);
        ini.UpdateFile();
        return true;
    }, kPreferences, givenUp);
    if (!givenUp)
        FEnv.DefaultSmtp = FData.Prefs.Settings.Smtp;
    WriteWithRetry([&] {
        const QString file = PathIn(target, kHeader);
        ProfileIni ini(file);
        ini.SetAutoSave(false);
        WriteHeader(ini, FData.Header);
        ini.UpdateFile();
        return true;
    }, kHeader, givenUp);
    WriteWithRetry([&] { return WriteFileBytes(PathIn(target, kTextContent), FData.TextPart); }, "Content.txt",
                   givenUp);
    WriteWithRetry([&] {
        // One CR LF after every line, whatever line ends the body had.
        std::string out;
        const std::string& body = FData.HtmlBody;
        size_t p = 0;
        while (p < body.size()) {
            size_t e = body.find_first_of("\r\n", p);
            out.append(body, p, e == std::string::npos ? std::string::npos : e - p);
            out += "\r\n";
            if (e == std::string::npos)
                break;
            p = e + ((body[e] == '\r' && e + 1 < body.size() && body[e + 1] == '\n') ? 2 : 1);
        }
        return WriteFileBytes(PathIn(target, kHtmlContent), out);
    }, "Content.html", givenUp);
    WriteWithRetry([&] {
        const QString file = PathIn(target, kIncluded);
        QDir().mkpath(QFileInfo(file).absolutePath());
        ProfileIni ini(file);
        ini.SetAutoSave(false);
        WriteIncluded(ini, FData.Lists);
        ini.UpdateFile();
        return true;
    }, "Included.ini", givenUp);
    WriteWithRetry([&] {
        const QString file = PathIn(target, kRecipients);
        QDir().mkpath(QFileInfo(file).absolutePath());
        return FContent.SaveRecipientFile(file);
    }, "Recipients.txt", givenUp);

    SaveStreamToFile(FData.History.Text(), PathIn(target, kHistory));
    FContent.PurgeUnusedObjectFiles(target, FData);

    if (givenUp)
        FQuestions.Message(FormatText("qsSaveError", ""), Translate("qsDialogCaptionAttention"), mbOk, 0);
    else
        SetCampaignModified(false);
    FSaving = false;
    Changed();
    return !givenUp;
}

namespace {

// A path of a file list that points into the included files or attachments
// of a campaign in another campaigns folder (a campaign moved, or written on
// Windows) is pointed at this campaign.
bool FixCampaignPath(std::string& entry, const QString& folder)
{
    const std::string own = S(folder);
    if (entry.empty() || entry.find(own) != std::string::npos)
        return false;
    std::string lower = LowerAscii(entry);
    std::replace(lower.begin(), lower.end(), '\\', '/');
    if (lower.find("/campaigns/") == std::string::npos)
        return false;
    const char* sub = nullptr;
    if (lower.find("/html/included/") != std::string::npos)
        sub = kIncludedFolder;
    else if (lower.find("/attached/") != std::string::npos)
        sub = kAttached;
    if (!sub)
        return false;
    entry = own + sub + "/" + ReferenceFileName(entry);
    return true;
}

}  // namespace

void TCampaignStore::ReadCampaignFiles(bool& pathsFixed)
{
    TCampaignSettings& s = FData.Prefs.Settings;
    const int version = ReadPreferences(ProfileIni(PathIn(FFolder, kPreferences)), FData.Prefs, FEnv.Passwords);
    if (s.CampaignId.empty())
        s.CampaignId = NewCampaignId();
    FEnv.ProgramSentCount = std::max(FEnv.ProgramSentCount, s.SendCount);
    FData.Header = ReadHeader(ProfileIni(PathIn(FFolder, kHeader)));
    ApplyHeaderLines();
    FData.TextPart = ReadFileBytes(PathIn(FFolder, kTextContent));
    FData.HtmlBody = ReadFileBytes(PathIn(FFolder, kHtmlContent));
    ReadIncluded(ProfileIni(PathIn(FFolder, kIncluded)), version, s.TrackingOptions, FData.Lists);
    pathsFixed = false;
    for (auto* list : {&FData.Lists.Files, &FData.Lists.Embed, &FData.Lists.Objects})
        for (std::string& e : *list)
            pathsFixed = FixCampaignPath(e, FFolder) || pathsFixed;
}

bool TCampaignStore::OpenCampaign(const QString& folderIn)
{
    if (!QuerySaveCampaign())
        return false;
    QString folder = folderIn.isEmpty() ? QString() : special_folders::WithSlash(folderIn);
    if (!IsCampaignFolder(folder)) {
        folder = special_folders::WithSlash(FEnv.CampaignsFolder);
        if (!FQuestions.ChooseCampaign(folder, Translate("qsOpenCampaignTitle"), Translate("qsOpenCampaignMsg"), true,
                                       true, TCampaignPicture::OpenCampaign))
            return false;
    }
    FLoading = true;
    Changed();
    ResetCampaign();
    SetFolder(folder);
    bool pathsFixed = false;
    ReadCampaignFiles(pathsFixed);
    FData.RecipientFile = S(PathIn(FFolder, kRecipients));
    FData.ReceivedFile = S(PathIn(FFolder, kReceived));
    FContent.LoadRecipientFile(PathIn(FFolder, kRecipients));
    const QString received = PathIn(FFolder, kReceived);
    if (QFileInfo::exists(received))
        FContent.ReceivedListFound(received);

    const QString history = PathIn(FFolder, kHistory);
    if (!FData.History.Parse(ReadFileBytes(history))) {
        // Kept aside, never deleted: the campaign opens with an empty history.
        const QString aside = history + QLatin1String(".bad");
        QFile::remove(aside);
        QFile::rename(history, aside);
    }
    FData.History.CollapseToRoot();
    FContent.AfterLoad(FData);
    FContent.PurgeUnusedObjectFiles(FFolder, FData);
    FRecent.Add(FFolder);
    FModified = !pathsFixed;
    SetCampaignModified(pathsFixed);
    FLoading = false;
    Changed();
    return true;
}

// ---- Header values and lines ---------------------------------------------------------

namespace {

std::string AddressLine(const std::string& name, const std::string& email)
{
    if (name.empty())
        return "<" + email + ">";
    return name + " <" + email + ">";
}

void SplitAddress(std::string_view value, std::string& name, std::string& email)
{
    const size_t lt = value.rfind('<');
    const size_t gt = value.rfind('>');
    if (lt == std::string_view::npos || gt == std::string_view::npos || gt < lt) {
        name.clear();
        email = TrimText(value);
        return;
    }
    name = TrimText(value.substr(0, lt));
    email = TrimText(value.substr(lt + 1, gt - lt - 1));
}

}  // namespace

void TCampaignStore::ApplyHeaderLines()
{
    const THeaderValues& h = FData.Header;
    std::vector<std::string>& l = FData.HeaderLines;
    l.clear();
    if (h.UseXMailer)
        l.push_back("X-Mailer=" + h.XMailer);
    if (h.UsePriority)
        l.push_back("X-Priority=3");
    l.push_back("Message-ID={$MESSAGE-ID}");
    l.push_back("Date={$DATE}");
    l.push_back("Mime-Version=1.0");
    l.push_back("From=" + AddressLine(h.FromName, h.FromEmail));
    if (!h.ReplyToEmail.empty())
        l.push_back("Reply-To=" + AddressLine(h.ReplyToName, h.ReplyToEmail));
    l.push_back("To=" + AddressLine(h.RecipientName, h.RecipientEmail));
    if (h.UseCc)
        l.push_back("Cc=" + AddressLine(h.CcName, h.CcEmail));
    if (h.UseBcc)
        l.push_back("Bcc=" + AddressLine(h.BccName, h.BccEmail));
    if (h.UseConfirmation)
        l.push_back("Disposition-Notification-To=" + AddressLine(h.ConfirmationName, h.ConfirmationEmail));
    l.push_back("Subject=" + h.Subject);
    if (h.UseOrganization)
        l.push_back("Organization=" + h.Organization);
}

// Header values from "Name=value" lines (a version-3 project's header).
void HeaderValuesFromLines(const std::vector<std::string>& lines, THeaderValues& h)
{
    for (const std::string& line : lines) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (SameTextAscii(name, "From"))
            SplitAddress(value, h.FromName, h.FromEmail);
        else if (SameTextAscii(name, "To"))
            SplitAddress(value, h.RecipientName, h.RecipientEmail);
        else if (SameTextAscii(name, "Reply-To"))
            SplitAddress(value, h.ReplyToName, h.ReplyToEmail);
        else if (SameTextAscii(name, "Cc"))
            SplitAddress(value, h.CcName, h.CcEmail);
        else if (SameTextAscii(name, "Bcc"))
            SplitAddress(value, h.BccName, h.BccEmail);
        else if (SameTextAscii(name, "Disposition-Notification-To"))
            SplitAddress(value, h.ConfirmationName, h.ConfirmationEmail);
        else if (SameTextAscii(name, "Subject"))
            h.Subject = value;
        else if (SameTextAscii(name, "Organization"))
            h.Organization = value;
    }
}

// ---- Relocation, new, save as, from marked rows, destroy ----------------------------------

void TCampaignStore::RelocateFileLists(const QString& folderIn)
{
    const std::string folder = S(special_folders::WithSlash(folderIn));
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
    FSaving = true;
    Changed();
    for (const char* sub : {kAttached, kHtml, kText, kRecipientsFolder}) {
        const QString from = PathIn(model, sub);
        if (QFileInfo(from).isDir())
            CopyTree(from, PathIn(target, sub));
    }
    // References to the model's folder follow the copy.
    const std::string oldPath = S(model), newPath = S(target);
    for (const char* file : {kIncluded, kHtmlContent}) {
        const QString path = PathIn(target, file);
        if (!QFileInfo::exists(path))
            continue;
        const std::string text = ReadFileBytes(path);
        const std::string replaced = StringReplaceAll(text, oldPath, newPath);
        if (replaced != text)
            SaveStreamToFile(replaced, path);
    }
    std::vector<int32_t> linkIds;
    const QString included = PathIn(target, kIncluded);
    if (QFileInfo::exists(included)) {
        try {
            ProfileIni ini(included);
            ini.SetAutoSave(false);
            const char sep = static_cast<char>(ini.ReadInteger("General", "TrackedLinksSep", 9));
            for (const std::string& line : ini.ReadSectionValues("TrackedLinksEntries")) {
                const size_t eq = line.find('=');
                TTrackedLink link;
                if (eq == std::string::npos || !ParseTrackedLinkEntry(line.substr(eq + 1), sep, link))
                    continue;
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
    FSaving = true;
    Changed();
    FContent.BeforeSave(FData);
    if (!old.isEmpty())
        CopyTree(old, target);
    else
        QDir().mkpath(target);
    RelocateFileLists(target);
    FData.HtmlBody = FContent.RewriteHtmlReferences(FData.HtmlBody, target);
    TCampaignSettings& s = FData.Prefs.Settings;
    s.StartSendCmp.clear();
    s.CampaignId.clear();
    FContent.ResetTrackingState(false);
    FContent.ClearSentFlags();
    FData.History.Clear();
    s.SessionCount = s.SendCount = s.FilteredCount = 0;
    DeleteCampaignFolder(PathIn(target, kTracking), FEnv.CampaignsFolder);
    if (!SaveCampaign(target)) {
        // The copy is the campaign now; it stays modified so that it can be
        // saved again, and nothing is read back over it.
        SetFolder(target);
        FRecent.Add(FFolder);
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
    // The tagged rows are taken first: creating the campaign empties the list.
    // What belongs to the old campaign's sends stays behind: the sent flags,
    // the link hits and the address digests.
    std::unique_ptr<TDataList> marked = FContent.CopyMarkedRecipients();
    if (!marked)
        return false;
    for (int i = marked->GetFieldCount() - 1; i >= 0; --i) {
        const uint16_t id = marked->Fields().GetFieldDef(i)->ContentKey.Id;
        if (id == 4096 || id == 4097 || id == 4098)
            marked->DeleteField(i);
    }
    if (choice == 0) {
        if (!CreateCampaign(path, true, false))
            return false;
    } else {
        const QString old = FFolder;
        FModified = false;  // the question was asked above
        if (!CreateCampaign(path, false, false))
            return false;
        if (!old.isEmpty()) {
            CopyTree(PathIn(old, kCacheFolder), PathIn(FFolder, kCacheFolder));
            CopyTree(PathIn(old, kIncludedFolder), PathIn(FFolder, kIncludedFolder));
            if (QFileInfo(PathIn(old, kAttached)).isDir())
                CopyTree(PathIn(old, kAttached), PathIn(FFolder, kAttached));
        }
        RelocateFileLists(FFolder);
        FData.HtmlBody = FContent.RewriteHtmlReferences(FData.HtmlBody, FFolder);
    }
    const QString recipients = PathIn(FFolder, kRecipients);
    marked->SetSplitChar('\t');
    SetSpecMode(*marked, smSideFile);
    SaveDataListToFile(*marked, recipients);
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
    if (FQuestions.Message(FormatText("qsDeleteprojectWarning", S(LastPathPart(chosen))),
                           Translate("qsDeleteprojectCaption"), mbYes | mbNo, 7) != mrYes)
        return cancelled();
    const bool current = SameFolder(chosen, FFolder);
    QString next;
    if (current) {
        const QStringList others = ListCampaignFolders(FEnv.CampaignsFolder, FFolder, false, false);
        if (others.size() >= 2 && FQuestions.ChooseAfterDestroy(next, others) == mrCancel)
            return cancelled();
    }
    if (!DeleteCampaignFolder(chosen, FEnv.CampaignsFolder))
        return cancelled();
    FRecent.Remove(chosen);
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
    QString path = special_folders::ToNative(pathIn);
    if (QFileInfo(path).isRelative())
        path = special_folders::WithSlash(base) + path;
    // A folder is a campaign whatever dots its name holds.
    if (QFileInfo(path).isDir()) {
        OpenCampaign(path);
        return;
    }
    if (QFileInfo(path).suffix().compare(QLatin1String("mlg"), Qt::CaseInsensitive) == 0)
        ImportVersion1Project(path, true);
}

bool TCampaignStore::SaveHistory()
{
    if (FFolder.isEmpty())
        return false;
    return SaveStreamToFile(FData.History.Text(), PathIn(FFolder, kHistory));
}
