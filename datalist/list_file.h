#pragma once
// List files: a data list written to a file and read back, with its table
// definition embedded at the head of the file ("{RODAZUDAZED}" header) or kept
// in a side file ("<name>.tabdefkst", an ini file), an optional names line,
// and an optional zlib body.
//
// File names are QStrings at this interface; a list keeps the name of its
// file as UTF-8 (ListFileName gives it back as a QString).
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datalist/data_list.h"
#include "platform/error.h"

class EListFileError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};

// Spec modes of a list (used by a save when the format flags name no spec).
enum : int { smNone = 0, smNamesLine = 1, smEmbedded = 2, smSideFile = 3 };

// Load option bits.
// loNoAnalysis (ours): a file without definition is detected but its columns
// are not recognised (dictionaries load that way: recognition uses them).
enum : int { loReload = 1, loNoAnalysis = 2 };

// Warning codes a load sends to the list's OnWarning (beside the engine's 0
// and 1): characters of a UTF-8 or UTF-16 file that Windows-1252 cannot hold
// were replaced by "?" (the text gives their count and rows); NUL bytes were
// replaced by blanks (the text gives their count); the side definition
// beside the file was set aside, being damaged or not matching the file (the
// text names it and says why; the columns then come from the file itself);
// the file stops inside its last row (the text names the row).
enum : int { lwCharactersReplaced = 2, lwNulReplaced = 3, lwSpecRefused = 4, lwRowIncomplete = 5 };

inline constexpr std::string_view ListFileMarker = "{RODAZUDAZED}";
// A second spelling of the marker that reading accepts too (never written).
inline constexpr std::string_view ListFileMarkerAlt = "{specialiste}";
inline constexpr const char* SideSpecExtension = ".tabdefkst";
// Rows are split through 16-bit offsets: a longer line cannot be held.
inline constexpr int MaxListLineLength = 65535;
// Upper bound of a body length read from a header (and of a body inflated).
inline constexpr int64_t MaxListBodyLength = int64_t(1) << 31;
// How much of a file is read first to find an embedded header.
inline constexpr qint64 HeaderProbeBytes = 1 << 20;
// Upper bound of a field count read from a side spec.
inline constexpr int MaxSideSpecFields = 4096;

// A table definition: the format of a list file and where it came from.
class TDataSpec {
public:
    enum : uint8_t { dsLoaded = 1, dsStale = 4 };

    QString DataFileName;
    QString SideFileName;      // set once a side spec was read or written
    int64_t FileSize = 0;      // recorded in the side spec
    uint32_t FileDate = 0;     // packed date and time recorded in the side spec
    TDataFormat Format;
    uint8_t Bits = 0;
    // Why a side file that lies beside the data file was not read (cut
    // short, damaged, a folder), in the user's language; empty otherwise.
    std::string Refusal;

    bool Loaded() const { return Bits & dsLoaded; }
    bool Stale() const { return Bits & dsStale; }
    void Reset();

    // Reads an embedded header from `data` at `pos`. On success the format is
    // loaded, `pos` is past the header's empty line and `bodyLength` is set;
    // otherwise nothing is loaded and `pos` is unchanged.
    bool ReadHeader(std::string_view data, size_t& pos, int64_t& bodyLength);
    std::string BuildHeader(int64_t bodyLength) const;

    bool ReadSideFile();
    // "Filename" records `recordedName` when given (a file written under a
    // staged name that then takes the place of that one), else the data file.
    bool WriteSideFile(const QString& recordedName = {});
};

// The side spec name of a data file: its extension replaced by ".tabdefkst".
QString SideSpecFileName(const QString& dataFileName);
// The file system's packed 32-bit date and time of a file (0 when missing).
uint32_t PackedFileDate(const QString& fileName);

QString ListFileName(const TCustomDataList& list);

// Loads a list file. `lineFormat` (names joined by a separator) replaces the
// detection when the file has no definition; `separatorHint` helps detection.
// A file without embedded definition that is UTF-8 or UTF-16 (by its
// byte-order mark) is converted to Windows-1252 (lwCharactersReplaced counts
// what could not be), and one that is no text at all is refused; with the
// list's quote option, a line break inside a quoted field stays in its row.
// Never raises: a file that cannot be read gives an empty list; `error`
// receives the reason when it is not null.
bool LoadFromFile(TCustomDataList& list, const QString& fileName, std::string_view lineFormat = {},
                  int options = 0, char separatorHint = 0, std::string* error = nullptr);
inline bool Open(TCustomDataList& list, const QString& fileName) { return LoadFromFile(list, fileName); }
// Why a file cannot be read as a list, told from its start: it cannot be
// opened, or it is no text (a picture given a list's name). Empty when it
// may be read (its load may still refuse it, a line being too long).
std::string ListFileRefusal(const QString& fileName);
// Why a file cannot be opened for reading, in the user's language: it is a
// folder, it is missing, the user may not read it, or the system refused.
std::string FileOpenFailure(const QString& fileName);

// The word on characters Windows-1252 could not hold ("?" in their place):
// their count and the rows or lines (from 1) that show them, ten named.
std::string ReplacedCharsText(size_t count, const std::vector<int64_t>& rows);

// Makes rows from exactly `byteCount` bytes of `data`; false (no rows) when
// fewer are given or a line is longer than the list can split.
bool LoadFromStream(TCustomDataList& list, std::string_view data, int64_t byteCount, std::string* error = nullptr);

// Saves the list (or `rows`) to `fileName` (empty: the list's file). Returns 0
// when written, -1 otherwise. The file is replaced atomically: a failed save
// keeps the old file and leaves the list modified; `error` gets the reason.
// `finalName`: the name the file will go by, when it is written under a
// staged name and moved there afterwards (the side definition names it).
int SaveToFile(TCustomDataList& list, const QString& fileName = {}, bool onlyIfModified = false,
               const TRowList* rows = nullptr, std::string* error = nullptr, const QString& finalName = {});

// A list file written under another name and then moved to `fileName` (a
// campaign save switches its files together): the list takes it as its
// file, with its age and side definition, and is no longer modified.
void TakeListFile(TCustomDataList& list, const QString& fileName);
// Only the list's file name (a save that did not reach the file).
void SetListFileName(TCustomDataList& list, const QString& fileName);

void SetSpecMode(TCustomDataList& list, int mode);
// The list is written with `separator` from now on: every row is split with
// the one it was read with and its line made again with the new one (a field
// holding the new separator quoted), so no row keeps a line of the old form.
void SetListSeparator(TCustomDataList& list, char separator);
bool SaveSideSpec(TCustomDataList& list, const QString& finalName = {});
bool FileChanged(const TCustomDataList& list);
void TouchFileAge(TCustomDataList& list);

// Installs the format detector and the content hooks into the engine (done
// by the program at start-up; the entry points here make sure of it too).
void InstallDataListFiles();
