#pragma once
// The three settings files of a campaign folder: "Preferences.ini" (send
// settings, SMTP account, counters, tracking state), "Header.ini" (the message
// header) and "Html/Included.ini" (the lists of files and links the message
// uses, with the tracked-links table). Written and read through ProfileIni,
// so keys the program does not know survive a save.
//
// Reading applies a file onto values already in memory: a missing key keeps
// the default of its table, and what an older format does not hold (the
// tracking section before version 2) keeps its value from before.
#include "foundation/settings_files.h"
#include "platform/profile_ini.h"
#include "sending/smtp_client.h"
#include "tracking/tracked_links.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// SetupFlags bits.
enum : uint8_t {
    sfAutoSave = 1,
    sfLogo = 2,
    sfApplied = 4,
    sf8Bit = 8,
    sfDropDuplicates = 16,
    sfDropInvalid = 32,
    sfDropBlacklisted = 64,
};
inline constexpr uint8_t kResetSetupBits = sfApplied | sfDropDuplicates | sfDropInvalid | sfDropBlacklisted;

struct TCampaignSettings {
    TSmtpSetup Smtp;
    std::string TestAddresses;   // kept by the registry, the same for every campaign
    bool LogUse = false;
    bool QuickSend = false;      // grouped sending
    int PauseCount = 0;
    int PauseKind = 0;
    int MaxCount = 0;            // stop count
    uint8_t SetupFlags = 0;
    uint8_t CheckListBits = 0;   // kept by the registry
    bool TrackingActive = true;
    uint8_t TrackingOptions = 1; // bit 0: openings tracked
    int UnsubscribeKind = 0;
    int UnsubscribeTheme = 0;
    std::string StartSendCmp;    // send-start stamp, 12 digits or empty
    std::string CampaignId;      // 12 upper-case hexadecimal digits
    std::string TrackingSecret;  // the campaign's credential at the tracking service (stored enciphered)
    int SendCount = 0;
    int FilteredCount = 0;
    int SessionCount = 0;
};

// Everything "Preferences.ini" keeps.
struct TCampaignPrefs {
    TCampaignSettings Settings;
    std::string SourceUrl;
    std::vector<std::string> GlobalVars;  // "name=value"
    std::string IdCmp, IdCmpDate;         // identifier at the tracking service and its date
    bool HelpDnlAsked = false;
    std::string LastImportFile;
};

// The stored password's cipher (the shell owns its key).
struct TPasswordCodec {
    std::function<std::string(std::string_view plain)> Encipher;
    std::function<std::string(std::string_view stored)> Decipher;
};

inline constexpr int kPreferencesVersion = 2;

void WritePreferences(ProfileIni& ini, const TCampaignPrefs& prefs, const TPasswordCodec& codec);
// The campaign's tracking credential alone ("Tracking", "Secret"), enciphered.
void WriteTrackingSecret(ProfileIni& ini, const std::string& secret, const TPasswordCodec& codec);
// Applies the file onto `prefs`; returns the file's format version. An empty
// "CampaignID" is left empty (the caller gives a new one). A number outside
// what the program can use is refused into `notes` and its default kept; a
// file cut short (PreferencesIncomplete) leaves tracking off.
int ReadPreferences(const ProfileIni& ini, TCampaignPrefs& prefs, const TPasswordCodec& codec,
                    TSettingsNotes* notes = nullptr);
// A file that exists but was cut short or emptied: nothing readable, a key
// every save writes missing, or a saved tracking state without the version.
bool PreferencesIncomplete(const ProfileIni& ini);

// Global variables as one comma text, and back.
std::string GlobalVarsToText(const std::vector<std::string>& vars);
std::vector<std::string> GlobalVarsFromText(std::string_view text);

struct THeaderValues {
    std::string FromName, FromEmail;
    std::string ReplyToName, ReplyToEmail;
    std::string RecipientName, RecipientEmail;
    std::string CcName, CcEmail;
    std::string BccName, BccEmail;
    std::string ConfirmationName, ConfirmationEmail;
    std::string Subject, Organization;
    std::string XMailer = "-2";
    std::string Charset = "ISO-8859-1";
    bool UseCc = false, UseBcc = false, UseOrganization = false;
    bool UseConfirmation = false, UseXMailer = false, UsePriority = false;
};

// Header values from the message header's "Name=value" lines (From, To,
// Reply-To, Cc, Bcc, Disposition-Notification-To, Subject, Organization).
void HeaderValuesFromLines(const std::vector<std::string>& lines, THeaderValues& header);

void WriteHeader(ProfileIni& ini, const THeaderValues& header);
// Every key read, a missing one with its default.
THeaderValues ReadHeader(const ProfileIni& ini);

struct TIncludedLists {
    std::vector<std::string> Embed, Objects, Files, Links;
    TTrackedLinks Tracked;
};

void WriteIncluded(ProfileIni& ini, const TIncludedLists& lists);
// Reads the file lists always and, with `prefsVersion` above 1, the tracked
// links (the openings entry added when missing, tracked by bit 0 of
// `trackingOptions`); otherwise `lists.Tracked` keeps its entries. A count
// is believed only as far as the entries present go: false when one went
// further (a damaged file).
bool ReadIncluded(const ProfileIni& ini, int prefsVersion, uint8_t trackingOptions, TIncludedLists& lists);
