#pragma once
// The program's general routines: content checks (which double as the
// recognisers of column content kinds), dates, texts, URLs, base-64, paths,
// files and the registry. Texts are Windows-1252 bytes; "ignoring case"
// means ASCII case unless a routine says it folds accents. File names are
// QString (they go to the OS); every path routine also accepts "\" in input.
#include "platform/error.h"
#include "platform/registry_store.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---- Content checks ---------------------------------------------------------
bool AllCharsIn(std::string_view text, std::string_view set);  // empty text: true
bool IsNumericText(std::string_view text);                      // "0123456789.-+"
int CountChar(char c, std::string_view text);
int CountCharsIn(std::string_view text, std::string_view set);
bool IsValidEmail(std::string_view text);
bool IsPhoneNumber(std::string_view text);
bool IsMobileNumber(std::string_view text);
bool IsIPAddress(std::string_view text);
bool IsPostalCode(std::string_view text);
bool IsDepartmentNumber(std::string_view text);
bool IsDepartment(std::string_view text);
bool LuhnValid(std::string_view text);
bool IsSiret(std::string_view text);
bool IsSocialSecurityNumber(std::string_view text);
bool IsEuVatNumber(std::string_view text);

// ---- Dates ------------------------------------------------------------------
// A date-time is a count of days since 1899-12-30, the time of day in the
// fraction (the convention of the program's files and of spreadsheet dates).
using TDateTime = double;
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
TDateTime EncodeDate(int year, int month, int day);  // 0 for an impossible date
void DecodeDate(TDateTime date, int& year, int& month, int& day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
void DecodeTime(TDateTime time, int& hour, int& minute, int& second, int& msec);
TDateTime DateTimeNow();
QDateTime ToQDateTime(TDateTime value);  // local time
TDateTime FromQDateTime(const QDateTime& value);

// `order`: "dmy" (also when empty), "mdy", "ymd"... 0 when no valid date.
TDateTime ParseDate(std::string_view text, std::string_view order);
TDateTime ParseDateAnyOrder(std::string_view text);
int MonthFromText(std::string_view text);
int LeadingInt(std::string_view text);
std::string FormatDuration(TDateTime time);

// ---- Texts ------------------------------------------------------------------
// Option bits of SplitText, applied to each piece in this order.
enum : int { stStripQuotes = 1, stLowerCase = 2, stUnaccent = 4 };
void SplitText(std::string_view text, std::vector<std::string>& list, std::string_view separators, int options);
std::vector<std::string> SplitText(std::string_view text, std::string_view separators, int options = 0);
void SplitTextPlain(std::string_view text, std::vector<std::string>& list, std::string_view separators);
void ParseDelimited(std::string_view line, std::vector<std::string>& list, std::string_view separator);
// The list is cleared first.
void SplitQuotedFields(std::string_view text, std::vector<std::string>& list, std::string_view separators, bool ignoreQuotes);
void LoadKeywordList(std::string_view text, std::vector<std::string>& list, std::string_view separators);
int SplitIntoWords(std::string_view text, std::vector<std::string>& list);
// Items first..last (-1: the last one) joined; empty unless 0 <= first <= last < count.
std::string JoinStrings(const std::vector<std::string>& list, int first, int last, std::string_view separator);

int PosFrom(std::string_view find, std::string_view text, int start);
std::string StringReplaceAll(std::string_view text, std::string_view find, std::string_view replacement);
std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view find, std::string_view replacement);
std::string ReplaceFirstIgnoreCase(std::string_view text, std::string_view find, std::string_view replacement);
int IndexOfText(std::string_view text, const std::string_view* items, int highIndex);
int IndexOfText(std::string_view text, const std::vector<std::string>& items);

// Small helpers: trimming drops bytes up to blank at both ends; case is ASCII.
std::string TrimText(std::string_view text);
std::string LowerAscii(std::string_view text);
std::string UpperAscii(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);
// The value of a hexadecimal digit, -1 for any other character.
int HexValue(char c);

std::string StripQuotes(std::string_view text);
bool Unquote(std::string& text, char opening, char closing);
std::string StripAccents(std::string_view text);
std::string UnaccentLetters(std::string_view text);
std::string LowerAccentedCapitals(std::string_view text);
std::string CapitalizeName(std::string_view text);

bool IsBooleanText(std::string_view text);
bool IsBooleanWord(std::string_view text);
std::string ToggleBooleanText(std::string_view text);

inline int IMin(int a, int b) { return a < b ? a : b; }
inline int IMax(int a, int b) { return a > b ? a : b; }

// ---- URLs and encodings -----------------------------------------------------
std::string UrlEncodeQuery(std::string_view text);
std::string UrlUnescape(std::string_view text);
std::string ExtractUrlFileName(std::string_view url);
std::string ExtractUrlExtension(std::string_view pathOrUrl);
std::string ShortenUrl(std::string_view url);
// The one base-64 encoder: appends the encoding of `bytes` to `out`, in
// lines of `lineLength` characters (a multiple of 4) joined by CR LF, no line
// break at the end; 0 writes one line.
void AppendBase64(std::string_view bytes, std::string& out, int lineLength);
// Lines of 76 characters joined by CR LF, no line break at the end.
std::string Base64Encode(std::string_view bytes);
// The same on one line, for protocol use (SMTP AUTH answers).
std::string Base64EncodeLine(std::string_view bytes);
std::string Base64Decode(std::string_view text);

// ---- Paths, files and the registry -----------------------------------------
// A path ending with "\" or "/" counts as ending with the separator; a path
// without one gets "/" when it is a native path (holds "/" and no "\"), else
// "\"; a doubled separator at the end loses one; an empty path gives "\".
std::string IncludeBackslash(std::string_view path);
QString IncludeBackslash(const QString& path);
inline std::string IncludeBackslash(const char* path) { return IncludeBackslash(std::string_view(path)); }
// IncludeBackslash, and the folder is created with its parents (failures ignored).
QString ForceFolder(const QString& path);
// The size of the file of that name ("*" and "?" match as wildcards when no
// file has the name itself: the first match in name order); 0 when none.
qint64 FileSizeOf(const QString& path);
std::string FileNameWithoutExt(std::string_view path);
// The file name of `path` with every occurrence of its extension text removed
// by `replaceAll` (the two utility modules differ only in that routine).
std::string FileNameWithoutExtUsing(std::string_view path,
                                    std::string (*replaceAll)(std::string_view, std::string_view, std::string_view));
QString FileNameWithoutExt(const QString& path);
inline std::string FileNameWithoutExt(const char* path) { return FileNameWithoutExt(std::string_view(path)); }
// `fileName` made absolute against `baseFolder` (the current folder when
// empty); empty for an empty name. With `createFolders` the base folder and
// the result's folder are made when missing; a reference read from a page
// passes false, so that its text never creates a folder.
QString ExpandFileNameFrom(const QString& fileName, const QString& baseFolder, bool createFolders = true);

// Called with (folder, false) for each folder visited and (file, true) for
// each matching file; false ends the walk.
using TFileCallback = std::function<bool(const QString& name, bool isFile)>;
bool ForEachFile(const QString& folder, std::string_view masks, bool recurse, const TFileCallback& callback);
// A date and time in the system's short date and long time format, as logs write it.
std::string DateTimeToStr(const QDateTime& when);
// The local date and time now, to the second. Each plain reading of the
// local time asks the system's zone file again; this one does so once a
// second at most (per thread), for loops that stamp every item.
QDateTime CurrentLocalSecond();
// Appends the line: the date and time between double quotes, ",", `text`,
// CR LF. The folder is made; an empty name or any failure does nothing.
void AppendLogLine(const QString& fileName, std::string_view text);

// The same lines for a run of many: the file stays open between lines and
// the stamp is made once a second, each line still reaching the system at
// once (unbuffered), so a program killed mid-run loses none.
class TLogLineWriter {
public:
    explicit TLogLineWriter(const QString& fileName = QString());
    ~TLogLineWriter();
    TLogLineWriter(const TLogLineWriter&) = delete;
    TLogLineWriter& operator=(const TLogLineWriter&) = delete;
    // Closes the file open under another name.
    void SetFileName(const QString& fileName);
    bool Append(std::string_view text);
    void Close();

private:
    QString FFileName;
    std::unique_ptr<class QFile> FFile;
    qint64 FSecond = -1;
    std::string FStamp, FLine;
};

class EFileCopyError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};
// Raises EFileCopyError when a file that opened fails while being copied.
bool CopyFolderFiles(const QString& targetFolder, const QString& sourceFolder);

std::string ReadRegString(RegRoot root, std::string_view keyPath, std::string_view valueName);
bool RegValueExists(RegRoot root, std::string_view keyPath, std::string_view valueName);
std::string MimeTypeOfExt(std::string_view extension);

// The program's folder, recorded at load, with its trailing separator.
QString ProgramFolderPath();
