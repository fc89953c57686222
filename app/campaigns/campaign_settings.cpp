#include "app/campaigns/campaign_settings.h"

#include "foundation/included_lists.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

// ---- Preferences.ini -------------------------------------------------------

void WritePreferences(ProfileIni& ini, const TCampaignPrefs& p, const TPasswordCodec& codec)
{
    const TCampaignSettings& s = p.Settings;
    ini.WriteInteger("Others", "Version", kPreferencesVersion);
    ini.WriteString("Others", "SourceURL", p.SourceUrl);
    ini.WriteString("Others", "StartSendCmp", s.StartSendCmp);
    ini.WriteString("SMTP", "Host", s.Smtp.Server);
    ini.WriteString("SMTP", "Sender", s.Smtp.Sender);
    ini.WriteString("SMTP", "UserName", s.Smtp.UserName);
    const std::string& pw = s.Smtp.Password;
    ini.WriteString("SMTP", "Password", pw.empty() || !codec.Encipher ? std::string() : codec.Encipher(pw));
    ini.WriteInteger("SMTP", "Port", s.Smtp.Port);
    ini.WriteBool("SMTP", "Authentification", s.Smtp.Auth);
    ini.WriteInteger("SMTP", "Security", s.Smtp.Security);
    ini.WriteInteger("SMTP", "TimeOut", s.Smtp.TimeOut);
    ini.WriteBool("clocking", "Enabled", s.QuickSend);
    ini.WriteInteger("clocking", "NBeforeStop", s.MaxCount);
    ini.WriteInteger("clocking", "PauseKind", s.PauseKind);
    ini.WriteInteger("clocking", "NBeforeSuspend", s.PauseCount);
    ini.WriteBool("Logging", "Enabled", s.LogUse);
    ini.WriteInteger("Others", "Flags", s.SetupFlags);
    ini.WriteString("Others", "GlobalVars", GlobalVarsToText(p.GlobalVars));
    ini.WriteString("Others", "CampaignID", s.CampaignId);
    ini.WriteInteger("History", "SendCount", s.SendCount);
    ini.WriteInteger("History", "SessionCount", s.SessionCount);
    ini.WriteInteger("History", "FilteredCount", s.FilteredCount);
    ini.WriteBool("Tracking", "Active", s.TrackingActive);
    ini.WriteInteger("Tracking", "Options", s.TrackingOptions);
    ini.WriteString("Tracking", "IDCMP", p.IdCmp);
    ini.WriteString("Tracking", "IDCMP_Date", p.IdCmpDate);
    ini.WriteBool("Tracking", "HelpDNLAsked", p.HelpDnlAsked);
    ini.WriteInteger("Tracking", "USBKind", s.UnsubscribeKind);
    ini.WriteInteger("Tracking", "USBTheme", s.UnsubscribeTheme);
    WriteTrackingSecret(ini, s.TrackingSecret, codec);
    ini.WriteString("Others", "LastImportFile", p.LastImportFile);
}

void WriteTrackingSecret(ProfileIni& ini, const std::string& secret, const TPasswordCodec& codec)
{
    // Never in the clear: without the cipher nothing is written. A save never
    // drops the secret of the file: the service may have bound it (a copy
    // gets its own when it is made).
    if (!secret.empty() && codec.Encipher)
        ini.WriteString("Tracking", "Secret", codec.Encipher(secret));
}

bool PreferencesIncomplete(const ProfileIni& ini)
{
    if (!ini.Found())
        return false;  // no file: every default, as for a new campaign
    if (ini.ReadSections().empty())
        return true;  // emptied, or nothing of it could be read
    // Every save of version 2 writes each of these keys, in whatever order
    // the file's sections already stood: a file that lacks one was cut short,
    // wherever the cut fell. The keys that later saves added to the format
    // (the download help, the unsubscribe choices, the last import) are not
    // among them: an older file without them opens with their defaults. A
    // file without a version is an older one, or a new campaign's before its
    // first save (its secret alone), unless it holds both the secret and the
    // tracking state that only a save writes: then the cut took its version.
    static constexpr std::pair<const char*, const char*> kAlwaysWritten[] = {
        {"Others", "Version"}, {"Others", "SourceURL"}, {"Others", "StartSendCmp"}, {"Others", "Flags"},
        {"Others", "GlobalVars"}, {"Others", "CampaignID"},
        {"SMTP", "Host"}, {"SMTP", "Sender"}, {"SMTP", "UserName"}, {"SMTP", "Password"}, {"SMTP", "Port"},
        {"SMTP", "Authentification"}, {"clocking", "Enabled"}, {"clocking", "NBeforeStop"},
        {"clocking", "PauseKind"}, {"clocking", "NBeforeSuspend"}, {"Logging", "Enabled"},
        {"History", "SendCount"}, {"History", "SessionCount"}, {"History", "FilteredCount"},
        {"Tracking", "Active"}, {"Tracking", "Options"}, {"Tracking", "IDCMP"}, {"Tracking", "IDCMP_Date"}};
    if (!ini.ValueExists("Others", "Version"))
        return ini.ValueExists("Tracking", "Secret") && ini.ValueExists("Tracking", "Active");
    if (ini.ReadInteger("Others", "Version", 0) < 2)
        return false;
    return std::any_of(std::begin(kAlwaysWritten), std::end(kAlwaysWritten),
                       [&](const auto& key) { return !ini.ValueExists(key.first, key.second); });
}

int ReadPreferences(const ProfileIni& ini, TCampaignPrefs& p, const TPasswordCodec& codec, TSettingsNotes* notesIn)
{
    TSettingsNotes ignored;
    TSettingsNotes& notes = notesIn ? *notesIn : ignored;
    // A value the program could not use is refused and the default of the
    // file's table kept (the notes say which).
    const auto number = [&](const char* section, const char* key, int def, TSettingRange range) {
        return ReadSettingInteger(ini, section, key, def, range, notes, "Preferences.ini");
    };
    TCampaignSettings& s = p.Settings;
    const int version = ini.ReadInteger("Others", "Version", 0);
    p.SourceUrl = ini.ReadString("Others", "SourceURL", "");
    if (version > 1)
        s.StartSendCmp = ini.ReadString("Others", "StartSendCmp", "");
    s.Smtp.Server = ini.ReadString("SMTP", "Host", "");
    s.Smtp.Sender = ini.ReadString("SMTP", "Sender", "");
    s.Smtp.UserName = ini.ReadString("SMTP", "UserName", "");
    const std::string pw = ini.ReadString("SMTP", "Password", "");
    // Version 0 kept the password in plain text.
    s.Smtp.Password = pw;
    if (version > 0 && !pw.empty() && codec.Decipher) {
        // A damaged value (or one written under another key) reads as no
        // password; the rest of the file still opens.
        try {
            s.Smtp.Password = codec.Decipher(pw);
        } catch (const EKestrapError&) {
            s.Smtp.Password.clear();
        }
    }
    s.Smtp.Port = number("SMTP", "Port", 0, setting_ranges::Port);
    s.Smtp.Auth = ini.ReadBool("SMTP", "Authentification", false);
    s.Smtp.TimeOut = number("SMTP", "TimeOut", 60, setting_ranges::SmtpTimeout);
    s.Smtp.Security = number("SMTP", "Security", ssAutomatic, {ssAutomatic, ssImplicitTls});
    s.QuickSend = ini.ReadBool("clocking", "Enabled", false);
    s.MaxCount = number("clocking", "NBeforeStop", 0, setting_ranges::Count);
    s.PauseKind = number("clocking", "PauseKind", 0, setting_ranges::PauseKind);
    s.PauseCount = number("clocking", "NBeforeSuspend", 0, setting_ranges::Count);
    s.LogUse = ini.ReadBool("Logging", "Enabled", false);
    // Without a usable byte, the addresses the rules exclude are dropped.
    const int flags = number("Others", "Flags", -1, setting_ranges::Byte);
    if (flags >= 0)
        s.SetupFlags = uint8_t(flags);
    else
        s.SetupFlags |= sfDropDuplicates | sfDropInvalid | sfDropBlacklisted;
    s.SetupFlags |= sfApplied;
    p.GlobalVars = GlobalVarsFromText(ini.ReadString("Others", "GlobalVars", ""));
    s.CampaignId = ini.ReadString("Others", "CampaignID", "");
    s.SendCount = number("History", "SendCount", 0, setting_ranges::Count);
    s.SessionCount = number("History", "SessionCount", 0, setting_ranges::Count);
    s.FilteredCount = number("History", "FilteredCount", 0, setting_ranges::Count);
    if (version > 1) {
        s.TrackingActive = ini.ReadBool("Tracking", "Active", true);
        s.TrackingOptions = uint8_t(number("Tracking", "Options", 1, setting_ranges::Byte));
        p.IdCmp = ini.ReadString("Tracking", "IDCMP", "");
        p.IdCmpDate = ini.ReadString("Tracking", "IDCMP_Date", "");
        p.HelpDnlAsked = ini.ReadBool("Tracking", "HelpDNLAsked", false);
        s.UnsubscribeKind = number("Tracking", "USBKind", 0, setting_ranges::UnsubscribeKind);
        s.UnsubscribeTheme = ini.ReadInteger("Tracking", "USBTheme", 0);
    }
    // A file cut short never turns tracking on: the recipients' openings and
    // clicks are followed only where the user chose so.
    if (PreferencesIncomplete(ini))
        s.TrackingActive = false;
    // The credential belongs to this file's campaign: never one kept from before.
    s.TrackingSecret.clear();
    const std::string secret = ini.ReadString("Tracking", "Secret", "");
    if (!secret.empty() && codec.Decipher) {
        try {
            s.TrackingSecret = codec.Decipher(secret);
        } catch (const EKestrapError&) {
            s.TrackingSecret.clear();
        }
    }
    p.LastImportFile = ini.ReadString("Others", "LastImportFile", "");
    return version;
}

// ---- Global variables --------------------------------------------------------

std::string GlobalVarsToText(const std::vector<std::string>& vars)
{
    if (vars.size() == 1 && vars[0].empty())
        return "\"\"";
    std::string out;
    for (size_t i = 0; i < vars.size(); ++i) {
        if (i)
            out += ',';
        const std::string& v = vars[i];
        const bool quote = std::any_of(v.begin(), v.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 32 || c == '"' || c == ',';
        });
        if (!quote) {
            out += v;
            continue;
        }
        out += '"';
        for (char c : v) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> GlobalVarsFromText(std::string_view text)
{
    std::vector<std::string> list;
    size_t p = 0;
    const size_t n = text.size();
    auto blank = [&](size_t i) {
        const auto c = static_cast<unsigned char>(text[i]);
        return c >= 1 && c <= 32;
    };
    while (p < n && blank(p))
        ++p;
    while (p < n && text[p] != '\0') {
        std::string item;
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            while (p < n && static_cast<unsigned char>(text[p]) > 32 && text[p] != ',')
                item += text[p++];
        }
        list.push_back(std::move(item));
        while (p < n && blank(p))
            ++p;
        if (p < n && text[p] == ',') {
            ++p;
            while (p < n && blank(p))
                ++p;
        }
    }
    return list;
}

// ---- Header.ini --------------------------------------------------------------

void WriteHeader(ProfileIni& ini, const THeaderValues& h)
{
    ini.WriteString("From", "Name", h.FromName);
    ini.WriteString("From", "Email", h.FromEmail);
    ini.WriteString("ReplyTo", "Name", h.ReplyToName);
    ini.WriteString("ReplyTo", "Email", h.ReplyToEmail);
    ini.WriteString("Recipient", "Name", h.RecipientName);
    ini.WriteString("Recipient", "Email", h.RecipientEmail);
    ini.WriteString("CC", "Name", h.CcName);
    ini.WriteString("CC", "Email", h.CcEmail);
    ini.WriteString("BCC", "Name", h.BccName);
    ini.WriteString("BCC", "Email", h.BccEmail);
    ini.WriteString("Confirmation", "Name", h.ConfirmationName);
    ini.WriteString("Confirmation", "Email", h.ConfirmationEmail);
    ini.WriteString("Others", "Subject", h.Subject);
    ini.WriteString("Others", "Organization", h.Organization);
    ini.WriteString("Others", "XMailer", h.XMailer);
    ini.WriteString("Others", "Charset", h.Charset);
    ini.WriteBool("Use", "CC", h.UseCc);
    ini.WriteBool("Use", "BCC", h.UseBcc);
    ini.WriteBool("Use", "Organization", h.UseOrganization);
    ini.WriteBool("Use", "Confirmation", h.UseConfirmation);
    ini.WriteBool("Use", "XMailer", h.UseXMailer);
    ini.WriteBool("Use", "XPriority", h.UsePriority);
}

THeaderValues ReadHeader(const ProfileIni& ini)
{
    THeaderValues h;
    h.FromName = ini.ReadString("From", "Name", "");
    h.FromEmail = ini.ReadString("From", "Email", "");
    h.ReplyToName = ini.ReadString("ReplyTo", "Name", "");
    h.ReplyToEmail = ini.ReadString("ReplyTo", "Email", "");
    h.RecipientName = ini.ReadString("Recipient", "Name", "");
    h.RecipientEmail = ini.ReadString("Recipient", "Email", "");
    h.CcName = ini.ReadString("CC", "Name", "");
    h.CcEmail = ini.ReadString("CC", "Email", "");
    h.BccName = ini.ReadString("BCC", "Name", "");
    h.BccEmail = ini.ReadString("BCC", "Email", "");
    h.ConfirmationName = ini.ReadString("Confirmation", "Name", "");
    h.ConfirmationEmail = ini.ReadString("Confirmation", "Email", "");
    h.Subject = ini.ReadString("Others", "Subject", "");
    h.Organization = ini.ReadString("Others", "Organization", "");
    h.XMailer = ini.ReadString("Others", "XMailer", "-2");
    h.Charset = ini.ReadString("Others", "Charset", "ISO-8859-1");
    h.UseCc = ini.ReadBool("Use", "CC", false);
    h.UseBcc = ini.ReadBool("Use", "BCC", false);
    h.UseOrganization = ini.ReadBool("Use", "Organization", false);
    h.UseConfirmation = ini.ReadBool("Use", "Confirmation", false);
    h.UseXMailer = ini.ReadBool("Use", "XMailer", false);
    h.UsePriority = ini.ReadBool("Use", "XPriority", false);
    return h;
}

// ---- Html/Included.ini ---------------------------------------------------------

void WriteIncluded(ProfileIni& ini, const TIncludedLists& lists)
{
    WriteIncludedList(ini, kIncludedEmbed, lists.Embed);
    WriteIncludedList(ini, kIncludedObjects, lists.Objects);
    WriteIncludedList(ini, kIncludedFiles, lists.Files);
    WriteTrackedLinks(ini, lists.Tracked);
    WriteIncludedList(ini, kIncludedLinks, lists.Links);
}

bool ReadIncluded(const ProfileIni& ini, int prefsVersion, uint8_t trackingOptions, TIncludedLists& lists)
{
    bool damaged = false;
    lists.Embed = ReadIncludedList(ini, kIncludedEmbed, damaged);
    lists.Objects = ReadIncludedList(ini, kIncludedObjects, damaged);
    lists.Files = ReadIncludedList(ini, kIncludedFiles, damaged);
    lists.Links = ReadIncludedList(ini, kIncludedLinks, damaged);
    if (prefsVersion <= 1)
        return !damaged;
    ReadTrackedLinks(ini, trackingOptions, lists.Links, lists.Tracked);
    return !damaged;
}
