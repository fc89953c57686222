#pragma once
// Special folders and the case-blind lookup of fixed file names. Folders are
// returned with a trailing "/". Paths given to these routines may use "\" or
// "/" as separator.
#include <QString>

namespace special_folders {

// The folder of the running program (set from the executable at load).
QString ProgramFolder();
// Overrides the program folder (tests, and a program started from elsewhere).
void SetProgramFolder(const QString& folder);
// The system's temporary folder.
QString TempFolder();
// The user's application-data folder (the roaming "Application Data").
QString AppDataFolder();
QString DocumentsFolder();
QString MusicFolder();

// "\" becomes "/"; nothing else changes.
QString ToNative(const QString& path);
// The path with a trailing "/".
QString WithSlash(const QString& folder);

// Finds `relative` ("Datas\Loc\languages.bdd") below `base`, matching each
// element without regard to case, so folders written on Windows open here.
// Returns the path on disk; when some element does not exist, the path with
// the remaining elements as given (so it can be created).
QString FindNoCase(const QString& base, const QString& relative);

}  // namespace special_folders
