#pragma once
// Where the per-user files live, the special folders, the fixed file names of
// the program's formats, the re-pointing of paths that another campaign folder
// left in a campaign's lists, and whether the desktop can open a file type.
//
// Folders are returned with a trailing "/". Fixed names are written once here,
// with "/", and found on disk without regard to case (FindFixedFile).
#include <QString>
#include <string>
#include <vector>

namespace fixed_names {
inline constexpr const char* OptionsIni = "Options.Ini";
inline constexpr const char* CampaignsIni = "Campaigns.ini";
inline constexpr const char* JournalLog = "Journal.log";
inline constexpr const char* ContentHtml = "Html/Content.html";
inline constexpr const char* IncludedIni = "Html/Included.ini";
inline constexpr const char* PreferencesIni = "Preferences.ini";
inline constexpr const char* HeaderIni = "Header.ini";
inline constexpr const char* BlacklistEmails = "BlacklistEmails.db";
inline constexpr const char* BlacklistDomains = "BlacklistDomains.db";
inline constexpr const char* TestSessionLog = "TestSession.log";
inline constexpr const char* UpdateEmulationIni = "UpdateEmulation.ini";
inline constexpr const char* LocFolder = "Datas/Loc";
inline constexpr const char* ProductTitle = "Kestrap 2";
inline constexpr const char* MakerName = "Brenlow Software";
// The product's registry key.
inline constexpr const char* ProductKey = "\\Software\\Brenlow Software\\Kestrap 2";
}  // namespace fixed_names

// The file `name` (a fixed name, possibly with folders) in `folder`, found
// without regard to case; when absent, the path with the canonical spelling.
QString FindFixedFile(const QString& folder, const char* name);

// Portable installation: one of the per-user files lies in the program folder.
bool IsPortableInstallation();
// The process-wide decision, taken once by the main window's creation.
void SetPortableMode(bool portable);
bool IsPortableMode();

// The application-data folder of the product (created by the shell), also in
// portable mode.
QString AppDataProductFolder();
// The user data folder: the program folder in portable mode, else the
// application-data folder of the product. Not created here.
QString GetDataFolder();
// "Options.Ini" of the user data folder.
QString OptionsIniPath();

enum class TSpecialFolder { AppData, Personal, MyPictures, MyMusic, Desktop, Temp };
// The folder with a trailing "/"; empty when the system does not know it.
QString GetSpecialFolder(TSpecialFolder folder);
QString GetDocumentsFolder();

// The last component of a path, a trailing separator ignored.
QString LastPathPart(const QString& path);

// The main window's caption: the product title, " : " and the campaign
// folder's last element (a trailing separator ignored, at most 1024
// characters); the title alone without a campaign.
QString WindowCaption(const QString& campaignFolder);

// Entries that lie in "Html/Included/" (or "Attached/") of another campaign
// under a "Campaigns" folder are moved to the same file name in the current
// campaign folder; entries already inside the current folder and everything
// else are left alone. Both "\" and "/" count as separators. True when any
// entry changed.
bool FixListFilePaths(std::vector<QString>& list, const QString& campaignFolder);
// The same rule for one path, the "Html/Included/" case only.
bool FixIncludedFilePath(QString& path, const QString& campaignFolder);

// Whether the desktop knows the file's type (follow false) or has a program
// registered to open it (follow true), from the shared MIME database and the
// installed application entries.
bool HasOpenCommand(const QString& fileName, bool follow);
