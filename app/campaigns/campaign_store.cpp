#include "app/campaigns/campaign_store.h"

#include "app/campaigns/campaign_files.h"
#include "app/campaigns/campaign_store_text.h"
#include "datalist/list_file.h"
#include "datalist/text_encoding.h"
#include "platform/profile_ini.h"
#include "platform/safe_file.h"
#include "sending/msg_charset.h"
#include "foundation/busy_cursor.h"
#include "foundation/data_folder.h"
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
#include <optional>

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
    const QString next = folder.isEmpty() ? QString() : special_folders::WithSlash(folder);
    // Marks held for the folder left go to its record first, if they can.
    if (FRecord.UnrecordedCount() > 0 && !SameFolder(next, FRecord.CampaignFolder()))
        FlushUnrecordedSent();
    FFolder = next;
    // The list in memory is not the one the held marks were in any more.
    FRecord.Reset(FFolder, FFolder.isEmpty() ? QString() : PathIn(FFolder, kReceived));
    ForgetUnrecordedSent();
    Changed();
}

const std::string& TCampaignStore::TrackingSecret()
{
    // Made when first needed and kept in the campaign's settings at once: a
    // credential the service has bound must never be lost with an unsaved campaign.
    TCampaignSettings& s = FData.Prefs.Settings;
    // While a campaign is being made or opened, the settings in memory are
    // not yet those of the folder: nothing is written into it.
    if (FLoading)
        return s.TrackingSecret;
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
    if (id.empty() || FFolder.isEmpty() || FLoading)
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

// An ini file's text once `write` has set its keys: the keys this program
// does not write stay, but not what no ini file holds (a damaged file's bytes).
template <class Write>
std::string IniText(const QString& file, const Write& write)
{
    ProfileIni ini(file);
    ini.SetAutoSave(false);
    ini.DropDamagedLines();
    write(ini);
    return ini.Text();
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
        return QueryUnrecordedSent();
    if (FContent.RecipientsNeedSave())
        SetCampaignModified(true);
    if (!FModified)
        return QueryUnrecordedSent();
    // A save that failed keeps the campaign, modified, where it is.
    if (FData.Prefs.Settings.SetupFlags & sfAutoSave)
        return SaveCampaign() && QueryUnrecordedSent();
    std::string question = FormatText("qsFileChanged", ShownName(campaign_files::LastPathPart(FFolder)));
    // Recipients mailed whose marks no file holds yet would be mailed again.
    if (FRecord.UnrecordedCount() > 0)
        question += "||" + FormatText("qsUnrecordedSentWarning", std::to_string(FRecord.UnrecordedCount()));
    const int r = FQuestions.Message(question, Translate("qsFileChangedCaption"), mbYes | mbNo | mbCancel, 0);
    if (r == mrCancel || r == mrNone)
        return false;
    if (r == mrYes)
        return SaveCampaign() && QueryUnrecordedSent();
    // Not saved: the marks go to "Received.txt", which the next opening applies.
    return QueryUnrecordedSent();
}

bool TCampaignStore::QueryUnrecordedSent()
{
    while (!FlushUnrecordedSent()) {
        // The box says what each answer costs: only Abort loses the marks.
        const std::string count = std::to_string(FRecord.UnrecordedCount());
        const bool noFolder = !QFileInfo(FRecord.CampaignFolder()).isDir();
        const std::string where = S(QDir::toNativeSeparators(noFolder ? FRecord.CampaignFolder() : FRecord.File()));
        const int r = FQuestions.Message(
            FormatTexts(noFolder ? "qsUnrecordedSentNoFolder" : "qsUnrecordedSentRetry", {count, where, count}),
            Translate("qsDialogCaptionAttention"), mbYes | mbNo | mbAbort, 7);
        if (r == mrYes)
            continue;
        // No, or the box closed: the campaign stays, and the marks are
        // written as soon as the file can take them.
        if (r != mrAbort)
            return false;
        ForgetUnrecordedSent();
    }
    return true;
}

void TCampaignStore::ForgetUnrecordedSent()
{
    FRecord.ForgetUnrecorded();
    if (FUnrecordedTimer)
        FUnrecordedTimer->stop();
}

void TCampaignStore::KeepUnrecordedSent(const std::vector<std::string>& lines, int64_t mayBeAt)
{
    if (lines.empty() || FFolder.isEmpty())
        return;
    FRecord.KeepUnrecorded(lines, mayBeAt);
    if (!FUnrecordedTimer) {
        FUnrecordedTimer = std::make_unique<QTimer>();
        FUnrecordedTimer->setInterval(kUnrecordedRetryMs);
        QObject::connect(FUnrecordedTimer.get(), &QTimer::timeout, FUnrecordedTimer.get(),
                         [this] { FlushUnrecordedSent(); });
    }
    FUnrecordedTimer->start();
}

bool TCampaignStore::FlushUnrecordedSent()
{
    if (FRecord.Flush() != TReceivedRecord::flWritten)
        return false;
    if (FUnrecordedTimer)
        FUnrecordedTimer->stop();
    return true;
}

bool TCampaignStore::ApplyReceived(std::string& note)
{
    return FContent.ApplyReceived(FRecord, note);
}

bool TCampaignStore::StageRecord(TCampaignSaveSet& set)
{
    if (!FRecord.Holds())
        return true;
    const std::optional<std::string> rest = FRecord.Remaining();
    return !rest || set.Write(kReceived, *rest);
}

bool TCampaignStore::SaveRecipientsWithRecord(std::string& note)
{
    TCampaignSaveSet set(FFolder);
    const QString recipients = PathIn(FFolder, kRecipients);
    bool givenUp = false;
    bool kept = false;
    WriteWithRetry([&] {
        const QString staged = set.Stage(kRecipients);
        set.Add(PathIn(FFolder, kRecipientsSpec), SideSpecFileName(staged));
        if (!FContent.SaveRecipientFile(staged, recipients))
            return false;
        kept = !QFileInfo(staged).isFile();
        return true;
    }, "Recipients.txt", givenUp);
    // A list with nothing to write (its file kept as it is) takes no line
    // out of its record either.
    if (kept)
        return true;
    std::string stopped;
    bool recordStaged = false;
    WriteWithRetry([&] {
        if (!recordStaged && !StageRecord(set)) {
            stopped = "Received.txt";
            return false;
        }
        recordStaged = true;
        const bool ok = set.Commit();
        stopped = set.FailedFile().isEmpty() ? std::string("Recipients.txt")
                                             : ShownName(QFileInfo(set.FailedFile()).fileName());
        return ok;
    }, stopped, givenUp);
    if (givenUp)
        set.Discard();
    FContent.RecipientFileSaved(recipients, !givenUp);
    if (givenUp)
        return false;
    FRecord.Saved(&note);
    return true;
}

void TCampaignStore::ResetCampaign()
{
    TCampaignSettings& s = FData.Prefs.Settings;
    FData.Prefs.SourceUrl.clear();
    FData.BasePath.clear();
    FData.TextPart.clear();
    FData.KeepTextFile = false;
    FData.KeepHtmlFile = false;
    FData.HtmlCut = FData.HtmlEmptied = false;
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
        return cp1252::PathFromQString(base) + " (" + std::to_string(counter) + ")";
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
    QString base = campaign_files::LastPathPart(FFolder);
    int counter = 1;
    if (saveAsMode)
        SplitNameCounter(base, base, counter);
    std::string proposal;
    for (int guard = 0; guard < 100000; ++guard) {
        proposal = ProposedName(counter++, base, importMode, saveAsMode);
        if (!QFileInfo::exists(root + cp1252::PathToQString(proposal)))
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
        // The name as typed, in whatever alphabet.
        const QString name = cp1252::PathToQString(TrimText(value));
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
    return MakeCampaign(folder, reset);
}

bool TCampaignStore::MakeCampaign(const QString& folder, bool reset, const std::function<void()>& fill)
{
    // The folder first: a campaign that cannot be made leaves the current one as it is.
    while (!QDir().mkpath(PathIn(folder, kHtml)))
        if (!AskRetry(""))
            return false;
    // From here the campaign in memory is the new one while the folder is
    // still the one left: nothing may be written there in its name (its
    // identifier beside its tracking secret, a registration at the service).
    // The change is reported once, when the new folder is the campaign's.
    FLoading = true;
    Changed();
    TCampaignSettings& s = FData.Prefs.Settings;
    if (reset) {
        ResetCampaign();
    } else {
        // The message and the settings stay, but the tracking service knows
        // the new campaign under an identifier and a secret of its own.
        s.CampaignId = NewCampaignId();
        s.TrackingSecret.clear();
        FData.Prefs.IdCmp.clear();
        FData.Prefs.IdCmpDate.clear();
    }
    FContent.ApplyTrackingChoice(FData);
    FContent.ResetTrackingState(false);
    SetFolder(folder);
    for (const char* sub : {kHtml, kIncludedFolder, kCacheFolder, kAttached, kText, kRecipientsFolder})
        QDir().mkpath(PathIn(FFolder, sub));
    // Never empties a file that is already there. A new empty campaign's
    // message is written as a save writes an empty one (one empty line),
    // since its settings files are written too (below).
    for (const char* file : {kHtmlContent, kTextContent, kRecipients, kJournal, kHistory}) {
        const QString path = PathIn(FFolder, file);
        if (!QFileInfo::exists(path))
            WriteFileBytes(path, reset && file == kHtmlContent ? std::string_view("\r\n") : std::string_view());
    }
    // A new empty campaign starts with the header page's lines and the
    // program's settings as they stand: its files say so from the start, so
    // that it reads the same when opened again, saved or not.
    bool written = true;
    if (reset) {
        const auto writeIni = [&](const char* relative, const auto& write) {
            const QString file = PathIn(FFolder, relative);
            return QFileInfo::exists(file) || WriteFileBytes(file, IniText(file, write));
        };
        written = writeIni(kPreferences, [&](ProfileIni& ini) { WritePreferences(ini, FData.Prefs, FEnv.Passwords); }) &&
                  writeIni(kHeader, [&](ProfileIni& ini) { WriteHeader(ini, FData.Header); });
    }
    FData.RecipientFile = cp1252::PathFromQString(PathIn(FFolder, kRecipients));
    FData.ReceivedFile = cp1252::PathFromQString(PathIn(FFolder, kReceived));
    // A campaign made from what is on screen keeps its recipients too: they
    // are written by its first save.
    if (reset)
        FContent.LoadRecipientFile(PathIn(FFolder, kRecipients));
    else
        FContent.KeepRecipientsFor(PathIn(FFolder, kRecipients));
    if (fill)
        fill();
    FContent.ResetTrackingState(false);
    FRecent.Add(FFolder);
    FContent.AfterLoad(FData);
    FLoading = false;
    ++FOpenings;
    // A new empty campaign is what its files hold (unless they could not be
    // written); one that kept the message in memory is not saved yet. Either
    // way the change is reported.
    const bool modified = !reset || !written;
    FModified = !modified;
    SetCampaignModified(modified);
    FContent.RefocusActiveControl();
    RunAskedSave();
    return true;
}

void TCampaignStore::RunAskedSave()
{
    if (std::exchange(FSaveAsked, false))
        SaveCampaign();
}

bool TCampaignStore::SaveCampaign(const QString& folder)
{
    return SaveCampaignTo(folder, true);
}

bool TCampaignStore::SaveCampaignTo(const QString& folder, bool fromContent)
{
    // A campaign being opened or made is not whole yet (its views are being
    // filled), and one being written is written whole already: a save asked
    // meanwhile (the user's Ctrl+S while a page loads) runs once that is over.
    if (FLoading || FWriting) {
        FSaveAsked = FSaveAsked || folder.isEmpty();
        return false;
    }
    // The user's blacklists go with every save of a campaign, whatever road it comes by.
    FContent.SaveBlacklists();
    if (FFolder.isEmpty() && folder.isEmpty()) {
        if (!CreateCampaign(QString(), true, false))
            return false;
    } else if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        return false;
    }
    const QString target = folder.isEmpty() ? FFolder : special_folders::WithSlash(folder);
    const TBusyCursor busy;
    FSaving = true;
    FWriting = true;
    Changed();
    bool givenUp = false;
    if (fromContent)
        FContent.BeforeSave(FData);

    // Every file is written first under its staged name and the campaign
    // switches to them together, so that it is never found half saved.
    TCampaignSaveSet set(target);
    const auto iniText = [&](const char* relative, const auto& write) { return IniText(PathIn(target, relative), write); };
    WriteWithRetry([&] {
        return set.Write(kPreferences, iniText(kPreferences, [&](ProfileIni& ini) {
            WritePreferences(ini, FData.Prefs, FEnv.Passwords);
        }));
    }, kPreferences, givenUp);
    WriteWithRetry([&] {
        return set.Write(kHeader, iniText(kHeader, [&](ProfileIni& ini) { WriteHeader(ini, FData.Header); }));
    }, kHeader, givenUp);
    // A part whose file could not be read is written once the user gave it content.
    const bool keepText = FData.KeepTextFile && FData.TextPart.empty();
    const bool keepHtml = FData.KeepHtmlFile && FData.HtmlBody.empty();
    bool htmlCut = FData.HtmlCut;
    if (!keepText)
        WriteWithRetry([&] { return set.Write(kTextContent, FData.TextPart); }, "Content.txt", givenUp);
    if (!keepHtml)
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
            // An empty message is one empty line: a message file without a
            // byte is one that was emptied, or a new campaign's not yet saved.
            if (out.empty())
                out = "\r\n";
            htmlCut = HtmlCutShort(out);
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
        return FContent.SaveRecipientFile(staged, recipients);
    }, "Recipients.txt", givenUp);
    WriteWithRetry([&] { return set.Write(kHistory, FData.History.Text()); }, kHistory, givenUp);
    // The lines of the record whose marks the saved list holds leave it in
    // the same switch; a list that is not written takes none out.
    const bool withRecord = SameFolder(target, FRecord.CampaignFolder()) && FRecord.Holds();
    bool recordStaged = false;
    // The question names the file that stopped the switch (a folder in the
    // place of one, say), once it is known.
    std::string stopped;
    WriteWithRetry([&] {
        // Once: a commit cut short and tried again has it listed already.
        if (withRecord && !recordStaged && QFileInfo(StagedName(recipients)).isFile()) {
            if (!StageRecord(set)) {
                stopped = "Received.txt";
                return false;
            }
            recordStaged = true;
        }
        const bool ok = set.Commit();
        stopped = set.FailedFile().isEmpty() ? ShownName(campaign_files::LastPathPart(target)) : ShownName(QFileInfo(set.FailedFile()).fileName());
        return ok;
    }, stopped, givenUp);
    FContent.RecipientFileSaved(recipients, !givenUp);

    if (givenUp) {
        set.Discard();
        FQuestions.Message(FormatText("qsSaveError", ""), Translate("qsDialogCaptionAttention"), mbOk, 0);
    } else {
        FEnv.DefaultSmtp = FData.Prefs.Settings.Smtp;
        FData.KeepTextFile = keepText;
        FData.KeepHtmlFile = keepHtml;
        // A message that could not be read names files no one can see, one
        // cut short may name them in part, and one emptied names none any
        // more: none of them is deleted. Once the message is written whole
        // (and, after an emptied one, names a file again), what was found
        // holds nothing back.
        FData.HtmlCut = htmlCut;
        FData.HtmlEmptied = FData.HtmlEmptied && (keepHtml || FData.Lists.Objects.empty());
        if (!keepHtml && !FData.HtmlCut && !FData.HtmlEmptied)
            FContent.PurgeUnusedObjectFiles(target, FData);
        SetCampaignModified(false);
        // The saved list holds the marks held: the record keeps the rest.
        if (recordStaged) {
            std::string note;
            FRecord.Saved(&note);
            ForgetUnrecordedSent();
            if (!note.empty())
                FQuestions.Message(note, Translate("qsDialogCaptionAttention"), mbOk, 2);
        }
    }
    FSaving = false;
    FWriting = false;
    Changed();
    if (!givenUp && OnSaved)
        OnSaved(target);
    RunAskedSave();
    return !givenUp;
}

bool TCampaignStore::FixCampaignFilePaths()
{
    bool changed = false;
    for (auto* list : {&FData.Lists.Embed, &FData.Lists.Objects, &FData.Lists.Files}) {
        std::vector<QString> paths;
        paths.reserve(list->size());
        for (const std::string& entry : *list)
            paths.push_back(cp1252::PathToQString(entry));
        const std::vector<QString> before = paths;
        if (!FixListFilePaths(paths, FFolder))
            continue;
        changed = true;
        // Only the entries moved are written back: the others keep their bytes.
        for (size_t i = 0; i < paths.size(); ++i)
            if (paths[i] != before[i])
                (*list)[i] = cp1252::PathFromQString(paths[i]);
    }
    return changed;
}

void TCampaignStore::ReadCampaignFiles(bool& pathsFixed, std::vector<std::string>& notes)
{
    TCampaignSettings& s = FData.Prefs.Settings;
    // A file that cannot be read at all (a folder in its place, a file the
    // user may not read) is named with the reason.
    const auto readable = [&](const char* relative) {
        const QString path = PathIn(FFolder, relative);
        const QFileInfo fi(path);
        if (fi.isDir())
            notes.push_back(FormatText("qsCampaignFileIsFolder", relative));
        else if (fi.exists() && !QFile(path).open(QIODevice::ReadOnly))
            notes.push_back(FormatTexts("qsCampaignFileUnreadable", {relative, FileOpenFailure(path)}));
        else
            return true;
        return false;
    };
    // A damaged settings file still gives what it holds; a copy of it as it
    // was stays beside it, and the next save writes it clean (see SaveCampaign).
    const auto keptCopy = [&](const QString& file, std::string note) {
        const QString copy = safe_file::KeepAside(file, false);
        if (!copy.isEmpty())
            note += " " + FormatText("qsDamagedCopyKept", ShownName(QDir::toNativeSeparators(copy)));
        notes.push_back(std::move(note));
    };
    const auto readIni = [&](const char* relative, const char* shown) {
        ProfileIni ini(PathIn(FFolder, relative));
        if (readable(relative) && ini.DamagedLines() > 0)
            keptCopy(ini.FileName(), FormatText("qsCampaignFileDamaged", shown));
        return ini;
    };
    // Every save writes the header and the message: once the campaign was
    // saved (its header file is there, or the settings a save writes), one
    // of them found without a byte was emptied, and what it held is lost.
    const ProfileIni prefs = readIni(kPreferences, kPreferences);
    const bool savedOnce = QFileInfo::exists(PathIn(FFolder, kHeader)) || prefs.ValueExists("Others", "Version");
    // The message and the text part in the program's text: a file written
    // elsewhere in UTF-16 or UTF-8 says so by its byte-order mark (the
    // program's own are Windows-1252 and have none). A file that is no text
    // is not taken; it stays on disk until the part is given content.
    const auto readText = [&](const char* relative, bool html, bool& keep) {
        keep = false;
        if (!readable(relative)) {
            keep = true;
            return std::string();
        }
        std::string bytes = ReadFileBytes(PathIn(FFolder, relative));
        if (html && bytes.empty() && savedOnce && QFileInfo(PathIn(FFolder, relative)).isFile()) {
            FData.HtmlEmptied = true;
            keptCopy(PathIn(FFolder, relative), Translate("qsMessageFileEmpty"));
            return bytes;
        }
        if (Utf16ByteOrder(bytes) || bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            std::vector<TReplacedChar> replaced;
            UserTextToWindows1252(bytes, '?', &replaced);
            if (html)
                ReferenceReplacedChars(bytes, replaced);
        } else if (LooksBinary(bytes)) {
            notes.push_back(FormatTexts("qsCampaignFileUnreadable", {relative, Translate("qsListNotText")}) + "|" +
                            Translate("qsCampaignFileKept"));
            keep = true;
            return std::string();
        }
        // A message of nothing but line breaks (an empty one, as a save
        // writes it) is empty.
        if (html && bytes.find_first_not_of(" \t\r\n") == std::string::npos)
            bytes.clear();
        // A message cut short opens with what it holds; its copy keeps it as
        // it was, and the pictures it named stay until a save writes it whole.
        if (html && HtmlCutShort(bytes)) {
            FData.HtmlCut = true;
            const QString path = PathIn(FFolder, relative);
            std::string note = FormatText("qsCampaignFileCutShort", relative);
            const QString copy = safe_file::KeepAside(path, false);
            if (!copy.isEmpty())
                note += " " + FormatText("qsDamagedCopyKept", ShownName(QDir::toNativeSeparators(copy)));
            notes.push_back(std::move(note));
        }
        return bytes;
    };
    TSettingsNotes refused;
    const int version = ReadPreferences(prefs, FData.Prefs, FEnv.Passwords, &refused);
    if (PreferencesIncomplete(prefs) && prefs.DamagedLines() > 0)
        notes.push_back(Translate("qsPreferencesIncomplete"));  // its copy is named above
    else if (PreferencesIncomplete(prefs))
        keptCopy(prefs.FileName(), Translate("qsPreferencesIncomplete"));
    for (const std::string& note : refused.Notes())
        notes.push_back(note);
    // A campaign without identifier (a copy, an older campaign) gets one; the
    // secret its file holds, made for it when it was copied, stays its own.
    if (s.CampaignId.empty())
        s.CampaignId = NewCampaignId();
    FEnv.ProgramSentCount = std::max(FEnv.ProgramSentCount, s.SendCount);
    const ProfileIni header = readIni(kHeader, kHeader);
    FData.Header = ReadHeader(header);
    if (header.Found() && header.ReadSections().empty() && header.DamagedLines() == 0)
        keptCopy(header.FileName(), Translate("qsHeaderFileEmpty"));
    // A charset the messages could not be written in is not kept.
    std::string& charset = FData.Header.Charset;
    if (TrimText(charset).empty() || !TCharsetConverter(charset).Known()) {
        notes.push_back(FormatTexts("qsUnknownCharset", {charset, FEnv.DefaultCharset}));
        charset = FEnv.DefaultCharset;
    }
    ApplyHeaderLines();
    FData.TextPart = readText(kTextContent, false, FData.KeepTextFile);
    FData.HtmlBody = readText(kHtmlContent, true, FData.KeepHtmlFile);
    ProfileIni included = readIni(kIncluded, "Html/Included.ini");
    if (!ReadIncluded(included, version, s.TrackingOptions, FData.Lists) && included.DamagedLines() == 0)
        keptCopy(included.FileName(), FormatText("qsCampaignFileDamaged", "Html/Included.ini"));
    pathsFixed = FixCampaignFilePaths();
}

bool TCampaignStore::OpenCampaign(const QString& folderIn)
{
    if (!QuerySaveCampaign())
        return false;
    QString folder = folderIn.isEmpty() ? QString() : special_folders::WithSlash(folderIn);
    // A folder that is no campaign is said so, whether it was given or
    // chosen from the list, and the list is offered (again).
    const auto notACampaign = [&](const QString& f) {
        if (f.isEmpty() || !QFileInfo(f).isDir() || IsCampaignFolder(f))
            return;
        const std::string text =
            QFileInfo(PathIn(f, kHtmlContent)).isDir()
                ? FormatText("qsCampaignFileIsFolder", S(QDir::toNativeSeparators(PathIn(f, kHtmlContent))))
                : FormatTexts("qsNotACampaignFolder", {S(QDir::toNativeSeparators(f)), "Html/Content.html"});
        FQuestions.Message(text, Translate("qsDialogCaptionAttention"), mbOk, 2);
    };
    notACampaign(folder);
    while (!IsCampaignFolder(folder)) {
        folder = special_folders::WithSlash(FEnv.CampaignsFolder);
        if (!FQuestions.ChooseCampaign(folder, Translate("qsOpenCampaignTitle"), Translate("qsOpenCampaignMsg"), true,
                                       true, TCampaignPicture::OpenCampaign))
            return false;
        folder = special_folders::WithSlash(folder);
        notACampaign(folder);
    }
    // The hourglass until the campaign is shown, not over what the user is told of it.
    std::optional<TBusyCursor> busy(std::in_place);
    FLoading = true;
    Changed();
    // A save killed in this folder is finished, or its pieces removed.
    RecoverCampaignSave(folder);
    ResetCampaign();
    SetFolder(folder);
    bool pathsFixed = false;
    std::vector<std::string> notes;
    ReadCampaignFiles(pathsFixed, notes);
    FData.RecipientFile = cp1252::PathFromQString(PathIn(FFolder, kRecipients));
    FData.ReceivedFile = cp1252::PathFromQString(PathIn(FFolder, kReceived));
    FContent.LoadRecipientFile(PathIn(FFolder, kRecipients));
    for (std::string& note : FContent.RecipientLoadNotes())
        notes.push_back(std::move(note));
    // A record an interrupted session left is applied, and leaves with the
    // list saved that holds its marks. A list the disk refused and the user
    // gave up on keeps the campaign modified, so that the close asks; the
    // record stays until a save holds its marks.
    bool marksUnsaved = false;
    if (QFileInfo::exists(FRecord.File())) {
        std::string note;
        if (FContent.ApplyReceived(FRecord, note))
            marksUnsaved = !SaveRecipientsWithRecord(note);
        if (!note.empty())
            notes.push_back(std::move(note));
    }

    // A history that is no text, or a folder in its place, is set aside,
    // never deleted nor saved again: the campaign opens with a fresh one.
    const QString history = PathIn(FFolder, kHistory);
    const QFileInfo historyInfo(history);
    if (historyInfo.exists() || historyInfo.isSymLink()) {
        const bool folderThere = historyInfo.isDir();
        const std::string bytes = folderThere ? std::string() : ReadFileBytes(history);
        if (folderThere || LooksBinary(bytes) || !FData.History.Parse(bytes)) {
            FData.History.Clear();
            const QString aside = safe_file::KeepAside(history, true);
            std::string note = FormatText(folderThere ? "qsHistoryWasFolder" : "qsHistoryDamaged", kHistory);
            if (!aside.isEmpty())
                note += " " + FormatText("qsDamagedCopyKept", ShownName(QDir::toNativeSeparators(aside)));
            notes.push_back(std::move(note));
        }
    }
    FData.History.CollapseToRoot();
    FContent.AfterLoad(FData);
    // The pictures the message names that are not on disk would not go with
    // it: said, ten of them named.
    if (const std::vector<std::string> missing = FContent.MissingObjectFiles(); !missing.empty()) {
        std::string names;
        for (size_t i = 0; i < missing.size() && i < 10; ++i)
            names += "|" + missing[i];
        if (missing.size() > 10)
            names += "|...";
        notes.push_back(FormatText("qsCampaignFilesMissing", names));
    }
    if (!FData.KeepHtmlFile && !FData.HtmlCut && !FData.HtmlEmptied)
        FContent.PurgeUnusedObjectFiles(FFolder, FData);
    FRecent.Add(FFolder);
    FModified = !(pathsFixed || marksUnsaved);
    SetCampaignModified(pathsFixed || marksUnsaved);
    FLoading = false;
    ++FOpenings;
    Changed();
    busy.reset();
    if (!notes.empty()) {
        std::string text;
        for (const std::string& n : notes)
            text += (text.empty() ? "" : "||") + n;
        FQuestions.Message(text, Translate("qsDialogCaptionAttention"), mbOk, 2);
    }
    // The editor took the campaign's document: the control that had the
    // focus (the editor, with its caret) gets it back, as after a new one.
    FContent.RefocusActiveControl();
    RunAskedSave();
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
