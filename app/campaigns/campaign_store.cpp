#include "app/campaigns/campaign_store.h"

#include "app/campaigns/campaign_files.h"
#include "app/campaigns/campaign_store_text.h"
#include "datalist/list_file.h"
#include "platform/profile_ini.h"
#include "sending/msg_charset.h"
#include "foundation/digests.h"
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
using namespace campaign_text;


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

const std::string& TCampaignStore::TrackingSecret()
{
    // Made when first needed and kept in the campaign's settings at once: a
    // credential the service has bound must never be lost with an unsaved campaign.
    TCampaignSettings& s = FData.Prefs.Settings;
    if (s.TrackingSecret.empty() && !FFolder.isEmpty()) {
        const std::string secret = NewTrackingKey();
        try {
            // The identifier goes with it: the service binds the secret to that one.
            ProfileIni ini(PathIn(FFolder, kPreferences));
            WriteTrackingSecret(ini, secret, FEnv.Passwords);
            ini.WriteString("Others", "CampaignID", s.CampaignId);
        } catch (const EKestrapError&) {
            return s.TrackingSecret;  // a secret that cannot be kept is never used
        }
        TCampaignPrefs check;
        ReadPreferences(ProfileIni(PathIn(FFolder, kPreferences)), check, FEnv.Passwords);
        if (check.Settings.TrackingSecret == secret)
            s.TrackingSecret = secret;
    } else if (!s.TrackingSecret.empty() && !FFolder.isEmpty()) {
        // A secret read with a campaign that had no identifier yet (a copy):
        // the identifier it is used with is kept beside it.
        try {
            ProfileIni ini(PathIn(FFolder, kPreferences));
            if (ini.ReadString("Others", "CampaignID", "") != s.CampaignId)
                ini.WriteString("Others", "CampaignID", s.CampaignId);
        } catch (const EKestrapError&) {
        }
    }
    return s.TrackingSecret;
}

bool TCampaignStore::AdoptTrackingId(const std::string& id)
{
    TCampaignSettings& s = FData.Prefs.Settings;
    if (id.empty() || FFolder.isEmpty())
        return false;
    s.CampaignId = id;
    try {
        ProfileIni ini(PathIn(FFolder, kPreferences));
        ini.WriteString("Others", "CampaignID", id);
    } catch (const EKestrapError&) {
        return false;  // kept with the campaign's next save
    }
    TCampaignPrefs check;
    ReadPreferences(ProfileIni(PathIn(FFolder, kPreferences)), check, FEnv.Passwords);
    return check.Settings.CampaignId == id;
}

std::string TCampaignStore::NewCampaignId() const
{
    return campaign_files::NewCampaignId(FEnv.Now());
}

// ---- Writers with the retry question ------------------------------------------

bool TCampaignStore::AskRetry(const std::string& detail)
{
    // Only Yes tries again: a box closed with Escape gives up, as No does.
    return FQuestions.Message(FormatText("qsWriteToDiskError", detail), Translate("qsDialogCaptionAttention"),
                              mbYes | mbNo, 0) == mrYes;
}

namespace {
// The question after a failed write names the file, wherever it lies.
std::string FileDetail(const QString& file)
{
    return "-> " + S(QDir::toNativeSeparators(file)) + "|";
}
}  // namespace

bool TCampaignStore::SaveStreamToFile(std::string_view bytes, const QString& file)
{
    for (;;) {
        if (WriteFileBytes(file, bytes))
            return true;
        if (!AskRetry(FileDetail(file)))
            return false;
    }
}

bool TCampaignStore::SaveDataListToFile(TCustomDataList& list, const QString& file)
{
    for (;;) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (SaveToFile(list, file) != -1)
            return true;
        if (!AskRetry(FileDetail(file)))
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
        if (!AskRetry(FileDetail(target)))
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
    if (FFolder.isEmpty())
        return true;
    if (FContent.RecipientsNeedSave())
        SetCampaignModified(true);
    if (!FModified)
        return true;
    // A save that failed keeps the campaign, modified, where it is.
    if (FData.Prefs.Settings.SetupFlags & sfAutoSave)
        return SaveCampaign();
    const int r = FQuestions.Message(FormatText("qsFileChanged", S(LastPathPart(FFolder))),
                                     Translate("qsDialogCaptionWarning"), mbYes | mbNo | mbCancel, 8);
    if (r == mrCancel || r == mrNone)
        return false;
    if (r == mrYes)
        return SaveCampaign();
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
    s.TrackingSecret.clear();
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
    FContent.ApplyTrackingChoice(FData);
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

    // Every file is written first under its staged name and the campaign
    // switches to them together, so that it is never found half saved.
    TCampaignSaveSet set(target);
    // An ini file keeps the keys this program does not write, but not what
    // no ini file holds (a damaged file's bytes).
    const auto iniText = [&](const char* relative, const auto& write) {
        const QString file = PathIn(target, relative);
        ProfileIni ini(file);
        ini.SetAutoSave(false);
        ini.DropDamagedLines();
        write(ini);
        return ini.Text();
    };
    WriteWithRetry([&] {
        return set.Write(kPreferences, iniText(kPreferences, [&](ProfileIni& ini) {
            WritePreferences(ini, FData.Prefs, FEnv.Passwords);
        }));
    }, kPreferences, givenUp);
    WriteWithRetry([&] {
        return set.Write(kHeader, iniText(kHeader, [&](ProfileIni& ini) { WriteHeader(ini, FData.Header); }));
    }, kHeader, givenUp);
    WriteWithRetry([&] { return set.Write(kTextContent, FData.TextPart); }, "Content.txt", givenUp);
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
        return set.Write(kHtmlContent, out);
    }, "Content.html", givenUp);
    WriteWithRetry([&] {
        return set.Write(kIncluded, iniText(kIncluded, [&](ProfileIni& ini) { WriteIncluded(ini, FData.Lists); }));
    }, "Included.ini", givenUp);
    const QString recipients = PathIn(target, kRecipients);
    WriteWithRetry([&] {
        const QString staged = set.Stage(kRecipients);
        // A list file keeps its side definition beside it, under the staged name.
        set.Add(PathIn(target, kRecipientsSpec), SideSpecFileName(staged));
        return FContent.SaveRecipientFile(staged);
    }, "Recipients.txt", givenUp);
    WriteWithRetry([&] { return set.Write(kHistory, FData.History.Text()); }, kHistory, givenUp);
    // The question names the file that stopped the switch (a folder in the
    // place of one, say), once it is known.
    std::string stopped;
    WriteWithRetry([&] {
        const bool ok = set.Commit();
        stopped = set.FailedFile().isEmpty() ? S(LastPathPart(target)) : S(QFileInfo(set.FailedFile()).fileName());
        return ok;
    }, stopped, givenUp);
    FContent.RecipientFileSaved(recipients, !givenUp);

    if (givenUp) {
        set.Discard();
        FQuestions.Message(FormatText("qsSaveError", ""), Translate("qsDialogCaptionAttention"), mbOk, 0);
    } else {
        FEnv.DefaultSmtp = FData.Prefs.Settings.Smtp;
        FContent.PurgeUnusedObjectFiles(target, FData);
        SetCampaignModified(false);
    }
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

void TCampaignStore::ReadCampaignFiles(bool& pathsFixed, std::vector<std::string>& notes)
{
    TCampaignSettings& s = FData.Prefs.Settings;
    // A damaged settings file still gives what it holds; the next save
    // writes it clean (see SaveCampaign).
    const auto readIni = [&](const char* relative, const char* shown) {
        ProfileIni ini(PathIn(FFolder, relative));
        if (ini.DamagedLines() > 0)
            notes.push_back(FormatText("qsCampaignFileDamaged", shown));
        return ini;
    };
    const int version = ReadPreferences(readIni(kPreferences, kPreferences), FData.Prefs, FEnv.Passwords);
    // A campaign without identifier (a copy, an older campaign) gets one; the
    // secret its file holds, made for it when it was copied, stays its own.
    if (s.CampaignId.empty())
        s.CampaignId = NewCampaignId();
    FEnv.ProgramSentCount = std::max(FEnv.ProgramSentCount, s.SendCount);
    FData.Header = ReadHeader(readIni(kHeader, kHeader));
    // A charset the messages could not be written in is not kept.
    std::string& charset = FData.Header.Charset;
    if (TrimText(charset).empty() || !TCharsetConverter(charset).Known()) {
        notes.push_back(FormatTexts("qsUnknownCharset", {charset, FEnv.DefaultCharset}));
        charset = FEnv.DefaultCharset;
    }
    ApplyHeaderLines();
    FData.TextPart = ReadFileBytes(PathIn(FFolder, kTextContent));
    FData.HtmlBody = ReadFileBytes(PathIn(FFolder, kHtmlContent));
    ProfileIni included = readIni(kIncluded, "Html/Included.ini");
    if (!ReadIncluded(included, version, s.TrackingOptions, FData.Lists) && included.DamagedLines() == 0)
        notes.push_back(FormatText("qsCampaignFileDamaged", "Html/Included.ini"));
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
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && !IsCampaignFolder(folder))
        FQuestions.Message(FormatTexts("qsNotACampaignFolder", {S(QDir::toNativeSeparators(folder)), "Html/Content.html"}),
                           Translate("qsDialogCaptionAttention"), mbOk, 2);
    if (!IsCampaignFolder(folder)) {
        folder = special_folders::WithSlash(FEnv.CampaignsFolder);
        if (!FQuestions.ChooseCampaign(folder, Translate("qsOpenCampaignTitle"), Translate("qsOpenCampaignMsg"), true,
                                       true, TCampaignPicture::OpenCampaign))
            return false;
    }
    FLoading = true;
    Changed();
    // A save killed in this folder is finished, or its pieces removed.
    RecoverCampaignSave(folder);
    ResetCampaign();
    SetFolder(folder);
    bool pathsFixed = false;
    std::vector<std::string> notes;
    ReadCampaignFiles(pathsFixed, notes);
    FData.RecipientFile = S(PathIn(FFolder, kRecipients));
    FData.ReceivedFile = S(PathIn(FFolder, kReceived));
    FContent.LoadRecipientFile(PathIn(FFolder, kRecipients));
    for (std::string& note : FContent.RecipientLoadNotes())
        notes.push_back(std::move(note));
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
    if (!notes.empty()) {
        std::string text;
        for (const std::string& n : notes)
            text += (text.empty() ? "" : "||") + n;
        FQuestions.Message(text, Translate("qsDialogCaptionAttention"), mbOk, 2);
    }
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
