#pragma once
// The per-user settings of the product registry key and the general sections
// of "Options.Ini". The registry is read once while the main window is created
// (LoadSettings) and written once when it closes (SaveSettings); the window
// copies the values into its controls and back.
//
// Each value is read on its own: a value that cannot be read (a wrong type, a
// stored password that does not decipher) or that lies outside what the
// program can use keeps its default and the later values still load; the
// names of the failed values are reported in TLoadReport, with a translated
// note for the user on each of them and on each value refused.
#include "foundation/program_version.h"
#include "foundation/settings_files.h"
#include "platform/registry_store.h"

#include <QList>
#include <QRect>
#include <QString>
#include <array>
#include <string>
#include <vector>

// The campaign flag byte.
class TSetupFlags {
public:
    enum : int {
        AutoSave = 0,
        MessageLogo = 1,
        Applied = 2,
        EightBit = 3,
        DropDuplicates = 4,
        DropInvalid = 5,
        DropBlacklisted = 6,
    };
    // Stores the byte with bit 2 set (it is always set once applied).
    void Set(int value) { FValue = (value & 0xFF) | (1 << Applied); }
    int Value() const { return FValue; }
    bool Has(int bit) const { return bit >= 0 && bit <= 7 && (FValue >> bit) & 1; }
    void SetBit(int bit, bool on);
    // The click on the auto-save menu entry: toggles bit 0, keeps bits 1 and 2.
    void ToggleAutoSave() { SetBit(AutoSave, !Has(AutoSave)); }

private:
    int FValue = 6;
};

// The default SMTP settings (the registry sub-key "Smtp").
struct TSmtpDefaults {
    std::string Server, Sender;
    int Port = 25;
    int Timeout = 60;  // seconds
    bool Auth = false;
    std::string Username, Password;  // Password plain in memory
    QString LogFile;                 // raw transcript; relative names from the program folder
};

enum class TWindowState { Normal = 0, Minimized = 1, Maximized = 2 };

inline constexpr int kFileKindCount = 16;
// The registry value name of each file kind's remembered folder.
const char* FileKindName(int kind);
// Kinds whose folder is read back (the others start empty in every run).
bool FileKindIsRemembered(int kind);

struct TShellSettings {
    // Filenames
    std::string LastCampaign, TextImport, Text2Html;
    // Test
    std::string TestAddress;
    // Smtp
    TSmtpDefaults Smtp;
    // Send
    bool QuickSend = true;
    int MaxCount = 0, PauseType = 5, PauseCount = 1000;
    bool LogUse = true;
    int CheckList = 63;
    int SentCount = 0;
    bool NoMoreTrackingAsk = false;
    int TrackingUsbKind = 0, TrackingUsbTheme = 0;
    // Paths
    std::array<std::string, kFileKindCount> Paths;
    // Options
    std::string HistoryKey = "History";
    TSetupFlags Setup;
    int NoMore = 0;
    // Window
    TWindowState WindowState = TWindowState::Normal;
    QRect Bounds;
    bool WindowKeyFound = false;  // false on a first run: centre 800 x 600
    // Header
    std::string HeaderSender, HeaderReplyTo, HeaderCharset = "ISO-8859-1";
    std::vector<std::string> XMailers, Charsets;
    // root
    bool FirstTime = true;
};

struct TLoadReport {
    std::vector<std::string> Failed;  // "Smtp\Password", ...
    TSettingsNotes Notes;             // what the user is told
};

// The first-run window placement on a screen of that size.
QRect DefaultWindowBounds(int screenWidth, int screenHeight);
// Saved window bounds fitted to the available screens (their available
// geometries, the primary first): on the screen that shows most of the
// window (else the primary), no larger than it, and moved wholly onto it; a
// window too small to use gets the first-run size.
QRect FitWindowBounds(const QRect& saved, const QList<QRect>& screens);

// Writes "Product", "Exefile", "Path" and "Version" under the product key; when
// the key existed before, also "Paths\Campaigns" (`campaignsFolder`).
void WriteProductKey(const QString& programFolder, const QString& exeName, const std::string& version,
                     const QString& campaignsFolder);
// Reads every value into `s`, whose fields hold the defaults on entry (the
// SMTP defaults from the mail account, the current window bounds, ...).
void LoadSettings(TShellSettings& s, TLoadReport* report = nullptr);
// Writes every value ("FirstTime" false). Raises ERegistryException when the
// hive cannot be written or a key cannot be made in it.
void SaveSettings(const TShellSettings& s);

// The remembered folder of a kind when none is stored: 0 the program's
// "Campaigns" folder when it exists, else Documents/Kestrap 2/Campaigns;
// 1 Pictures; 2 Music/Sounds, else the program's Datas/Sounds; others Documents.
QString GetDefaultFolder(int kind);

// The address of the system mail client's default account; empty when none.
std::string GetDefaultAccountEmail();

// "Options.Ini": sections "Menu Options" and "HOT".
struct TOptionsIni {
    bool ShowIcon = true;
    int XpStyle = 0;
    int HintHidePause = 50;  // tenths of a second
    bool EncMoreThan127 = false;
    bool NotPersoDynMsgID = true;
    bool ShowKeys = false;
    bool LngDynChange = false;
    int TimeOutGet = 15000, TimeOutCheck = 5000, TimeOutTrack = 15000;  // ms
    std::string PasswordKey;  // "HOT" "PasswordKey": the stored-password key, empty for the default
    // "Update" "Service" and "UsageReport": the update service's answer
    // address and the usage report's address. A key missing from the file
    // takes the installation's default (the machine hive, product key
    // "\Update", same value names); empty: no such service is called.
    std::string UpdateService, UsageReport;
};
// Reads the file and writes back the five keys that must always appear.
// A file that cannot be written is reported by the returned false; the values
// read stand. A number outside what the program can use is refused into
// `notes` and its default kept (and written back).
bool LoadOptionsIni(const QString& path, TOptionsIni& o, TSettingsNotes* notes = nullptr);

// The user's settings files before they are read: the registry's hive,
// "Options.Ini" and "Campaigns.ini". A file standing where their folder
// belongs, or a damaged file, is set aside and the user told in `notes`.
// True when the registry's hive was damaged or its folder taken by a file
// (what it held, or should have held, may be lost).
bool CheckSettingsFiles(const QString& optionsIni, const QString& campaignsIni, TSettingsNotes& notes);
