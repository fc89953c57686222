// Import of version-1 project files (".mlg", a keyed-file database) into a
// campaign. The project file is opened read-only: it is never written.
#include "app/campaigns/campaign_files.h"
#include "app/campaigns/campaign_store.h"
#include "app/campaigns/campaign_store_text.h"
#include "foundation/msg_dialog.h"
#include "foundation/qdb.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

using namespace campaign_files;
using campaign_text::SortNoCase;

namespace {

// Splits at CR, LF or CRLF. Empty lines in the middle are kept and a closing break adds none:
// "a\r\n\r\nb\r\n" gives "a", "" and "b". Empty text gives an empty list.
std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> out;
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find_first_of("\r\n", p);
        out.emplace_back(text.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p));
        if (e == std::string_view::npos)
            break;
        // CRLF is skipped as one break; any other pair counts as two. In "a\r\nb" the break is
        // found at 1 and the next line starts at 3.
        p = e + ((text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ? 2 : 1);
    }
    return out;
}

}  // namespace

// Asks for the target name, then settles the project file, then prepares the target, and only then
// reads. A cancelled question or a missing file therefore returns before any campaign is created
// or changed. True means that the imported campaign was also saved.
bool TCampaignStore::ImportVersion1Project(QString file, bool forced)
{
    const QString folder = AskCampaignName(true, forced, false);
    if (folder.isEmpty())
        return false;
    if (file.isEmpty()) {
        file = FQuestions.ChooseProjectFile();
        if (file.isEmpty())
            return false;
    }
    // A missing project creates nothing.
    if (!QFileInfo(file).isFile()) {
        FQuestions.Message(Translate("qsError") + ":|" + Translate("qsOpenError") + cp1252::FromQString(file),
                           Translate("qsDialogCaptionAttention"), mbOk, 0);
        return false;
    }
    // Importing into the open campaign reuses its folder, so the earlier tracking state and
    // results have to be removed explicitly. Otherwise CreateCampaign makes the target the current
    // campaign. Either way FFolder must name the target before ReadVersion1Project runs, since
    // files are copied there.
    if (!FFolder.isEmpty() && SameFolder(folder, FFolder)) {
        FContent.ResetTrackingState(false);
        FContent.SaveRecipientFile(PathIn(FFolder, kRecipients), QString());
        DeleteCampaignFolder(PathIn(FFolder, kTracking), FEnv.CampaignsFolder);
    } else if (!CreateCampaign(folder, false, forced)) {
        return false;
    }
    // A failed read has already shown its specific message; the general one below follows it. A
    // campaign created above is not removed again.
    if (ReadVersion1Project(file, true))
        return SaveCampaign();
    FQuestions.Message(Translate("qsImportError"), Translate("qsImportErrorTitle"), mbOk, 0);
    return false;
}

// Replaces the campaign in memory with the project's content. With into, the message's files,
// recipients and history are also copied to FFolder; without it, paths stay as the project has
// them and object bytes are kept in FData.ObjectData. Returns false when the project can't be
// opened or an old-layout item is missing; from version 2 on, an unreadable item still ends in
// true.
bool TCampaignStore::ReadVersion1Project(const QString& file, bool into)
{
    if (file.isEmpty())
        return false;
    ResetCampaign();
    TQDB db;
    // Has to come before SetFileName, the call that opens the file and throws when it is no
    // database.
    db.SetReadOnly(true);
    try {
        db.SetFileName(file);
    } catch (const EKestrapError&) {
        FQuestions.Message(Translate("qsError") + ":|" + Translate("qsOpenError") + cp1252::FromQString(file),
                           Translate("qsDialogCaptionAttention"), mbOk, 0);
        // Leaves an empty, unmodified campaign with no project and no recipients, so the failed
        // import offers nothing to save.
        ResetCampaign();
        FData.ProjectFile.clear();
        FContent.LoadRecipientFile(QString());
        SetCampaignModified(false);
        return false;
    }
    FData.ProjectFile = cp1252::FromQString(file);
    // Stays set until everything is read. Each exit from here on has to clear it, as the
    // old-layout failure below does.
    FLoading = true;
    Changed();
    TCampaignSettings& s = FData.Prefs.Settings;
    THeaderValues& h = FData.Header;

    // These readers give the default for an absent item. An item that exists but can't be read
    // throws instead and ends the enclosing try block.
    auto has = [&](const char* key) { return db.AdminItemExists(key); };
    auto str = [&](const char* key, const std::string& def) { return has(key) ? db.GetAdminString(key) : def; };
    auto num = [&](const char* key, int def) { return has(key) ? int(db.GetAdminInteger(key)) : def; };
    auto flag = [&](const char* key, bool def) { return has(key) ? db.GetAdminBoolean(key) : def; };
    // With into, the pictures the HTML refers to are copied to the campaign and the stored HTML
    // points at the copies.
    auto bringHtml = [&](const std::string& html) {
        FData.HtmlBody = into ? FContent.ImportIntoCampaign(FFolder, html, TCampaignContent::ikHtml, nullptr) : html;
    };
    auto bringFiles = [&](const std::string& text) {
        FData.Lists.Files = Lines(text);
        if (into)
            for (std::string& f : FData.Lists.Files)
                f = FContent.ImportIntoCampaign(FFolder, f, TCampaignContent::ikAttachment, nullptr);
    };
    // The spec file belongs to the list being replaced, so it goes before the new list arrives.
    // When the import yields no path, the campaign's current recipient file is loaded instead.
    auto bringDest = [&](const std::string& dest) {
        if (into) {
            QFile::remove(PathIn(FFolder, kRecipientsSpec));
            const std::string path = FContent.ImportIntoCampaign(FFolder, dest, TCampaignContent::ikRecipients, nullptr);
            FContent.LoadRecipientFile(cp1252::PathToQString(path.empty() ? FData.RecipientFile : path));
        } else {
            FContent.LoadRecipientFile(cp1252::ToQString(dest));
        }
    };

    // A project without the item counts as version 0. Versions 0 and 1 use starred plain items,
    // later ones typed admin items.
    const int version = has("Version") ? int(db.GetAdminInteger("Version")) : 0;
    if (version > 1) {
        // An unreadable item ends this step quietly; what was read stays.
        try {
            FData.Prefs.SourceUrl = str("Url", "");
            FData.BasePath = str("Base", "");
            FData.TextPart = str("Text", "");
            bringHtml(str("Html", ""));
            FData.Lists.Objects = Lines(str("Objects", ""));
            FData.Lists.Embed = Lines(str("Embed", ""));
            bringFiles(str("Files", ""));
            // From version 3 the header lines are the source and the single values are taken from
            // them. Version 2 works the other way round: the values are read first and
            // ApplyHeaderLines builds the lines from them, so it must come last.
            if (version >= 3) {
                FData.HeaderLines = Lines(str("Header", ""));
                HeaderValuesFromLines(FData.HeaderLines, h);
            } else {
                h.FromEmail = str("SenderEmail", "");
                h.FromName = str("SenderAlias", "");
                h.RecipientEmail = str("RecipientEmail", "");
                h.RecipientName = str("RecipientAlias", "");
                h.Subject = str("Subject", "");
                ApplyHeaderLines();
            }
            bringDest(str("Dest", ""));
            if (version >= 4) {
                h.Charset = str("Charset", "");
                if (h.Charset.empty())
                    h.Charset = FEnv.DefaultCharset;
                s.Smtp.Server = str("SmtpHost", s.Smtp.Server);
                s.Smtp.Sender = str("SmtpSender", s.Smtp.Sender);
                s.Smtp.UserName = str("SmtpUsername", s.Smtp.UserName);
                s.Smtp.Password = str("SmtpPassword", s.Smtp.Password);
                // Timeout and port fall back to fixed values, unlike the neighbouring fields,
                // which keep the account in force. A project without "SmtpPort" gets 25 even if
                // that account uses 587.
                s.Smtp.TimeOut = num("SmtpTimeout", 60);
                s.Smtp.Auth = flag("SmtpAuth", s.Smtp.Auth);
                s.Smtp.Port = num("SmtpPort", 25);
                FData.Prefs.GlobalVars = GlobalVarsFromText(str("GlobalVars", ""));
            }
            if (version >= 5) {
                // Only the low eight bits of the stored number are used, and the applied flag is
                // added whatever the project says.
                s.SetupFlags = uint8_t(num("SetupFlags", s.SetupFlags)) | sfApplied;
                s.QuickSend = flag("QuickSend", s.QuickSend);
                s.LogUse = flag("LogUse", s.LogUse);
                s.MaxCount = num("MaxCount", s.MaxCount);
                s.PauseKind = num("PauseType", s.PauseKind);
                s.PauseCount = num("PauseCount", s.PauseCount);
                // The identifier is the project's or a new one, not the one in force, so the
                // secret held with the former one is dropped.
                s.CampaignId = str("CampaignID", "");
                s.TrackingSecret.clear();
                if (s.CampaignId.empty())
                    s.CampaignId = NewCampaignId();
                h.UseCc = flag("HeaderUseCC", h.UseCc);
                h.UseBcc = flag("HeaderUseBCC", h.UseBcc);
                h.UseOrganization = flag("HeaderUseOrganization", h.UseOrganization);
                h.UseXMailer = flag("HeaderUseXmailer", h.UseXMailer);
                h.UsePriority = flag("HeaderUsePriority", h.UsePriority);
                h.UseConfirmation = flag("HeaderUseConfirmation", h.UseConfirmation);
            }
        } catch (const EKestrapError&) {
        }
    } else {
        try {
            // GetItemByKey throws for an absent key, which makes each item here mandatory; an
            // empty value is accepted.
            auto item = [&](const char* key) { return db.GetItemByKey(key); };
            FData.Prefs.SourceUrl = item("*Url");
            FData.BasePath = item("*Base");
            FData.TextPart = item("*Text");
            bringHtml(item("*Html"));
            bringFiles(item("*Files"));
            bringDest(item("*Dest"));
            h.FromEmail = item("*SenderEmail");
            h.FromName = item("*SenderAlias");
            h.RecipientEmail = item("*RecipientEmail");
            h.RecipientName = item("*RecipientAlias");
            h.Subject = item("*Subject");
            // Version 1 stores its own object list. Version 0 stores embedded and external objects
            // apart, so the full list is put together: logo.gif embedded and b.png external give
            // both in Objects and logo.gif alone in Embed.
            if (version == 1) {
                FData.Lists.Objects = Lines(item("*Objects"));
                FData.Lists.Embed = Lines(item("*Embed"));
            } else {
                FData.Lists.Embed = Lines(item("*Embed"));
                FData.Lists.Objects = FData.Lists.Embed;
                for (std::string& e : Lines(item("*External")))
                    FData.Lists.Objects.push_back(std::move(e));
            }
            ApplyHeaderLines();
        } catch (const EKestrapError& e) {
            FQuestions.Message(Translate("qsError") + ":|" + e.what(), Translate("qsDialogCaptionAttention"), mbOk, 0);
            FLoading = false;
            FSaveAsked = false;  // the campaign in memory is no whole one
            Changed();
            return false;
        }
    }

    // An object's data, when the project holds it under the object's name.
    auto objectData = [&](const std::string& name, std::string& data) {
        // A read error counts as "not held", so one damaged object doesn't stop the import.
        try {
            if (db.KeyExists(name)) {
                data = db.GetItemByKey(name);
                return true;
            }
        } catch (const EKestrapError&) {
        }
        return false;
    };
    if (into)
        for (std::string& e : FData.Lists.Embed) {
            // The project's copy serves when the original file is gone.
            std::string data;
            // Looked up before e is overwritten, because the project keys the bytes by the old
            // path and not by the campaign's copy.
            const bool hasData = objectData(e, data);
            e = FContent.ImportIntoCampaign(FFolder, e, TCampaignContent::ikObject, hasData ? &data : nullptr);
        }
    // An embedded picture is usually listed here too and is brought in again; both lists must end
    // up with the same path. Without into, the name stays and the bytes go to ObjectData under it.
    for (std::string& e : FData.Lists.Objects) {
        std::string data;
        const bool hasData = objectData(e, data);
        if (into)
            e = FContent.ImportIntoCampaign(FFolder, e, TCampaignContent::ikObject, hasData ? &data : nullptr);
        else if (hasData)
            FData.ObjectData[e] = std::move(data);
    }
    // Sorting waits until the paths have been replaced, since the new paths decide the order.
    SortNoCase(FData.Lists.Embed);
    SortNoCase(FData.Lists.Objects);

    try {
        s.SendCount = num("Speed", 0);
        s.SessionCount = num("Sessions", 0);
        s.FilteredCount = num("Filtered", 0);
    } catch (const EKestrapError&) {
    }
    // The total never drops through an import: with 100 before and 42 in the project it stays 100.
    FEnv.ProgramSentCount = std::max(FEnv.ProgramSentCount, s.SendCount);
    try {
        // A project may name the key of its history; otherwise the environment's key is used. If
        // neither leads to an item, the history stays as the reset left it.
        std::string key = str("HistoryKey", "");
        if (key.empty())
            key = FEnv.HistoryKey;
        if (db.KeyExists(key)) {
            FData.History.Parse(db.GetItemByKey(key));
            if (into)
                SaveStreamToFile(FData.History.Text(), PathIn(FFolder, kHistory));
        }
    } catch (const EKestrapError&) {
    }
    // All content has been read by now, so a failure to close doesn't spoil the import.
    try {
        db.Close();
    } catch (const EKestrapError&) {
    }
    FData.History.CollapseToRoot();
    // The content model gets the data once paths and lists are final. Loading ends after that, and
    // a save asked for in the meantime runs last, on the whole campaign; the failure path above
    // drops such a request.
    FContent.AfterLoad(FData);
    FLoading = false;
    SetCampaignModified(true);
    Changed();
    RunAskedSave();
    return true;
}
