#pragma once
// The second, smaller utility module. Its routines behave as those of the
// main module (util.h, which it includes: the copies it shares with it are
// the main module's routines) except where a comment says otherwise.
#include "foundation/util.h"

#include <QString>
#include <string>
#include <string_view>
#include <vector>

inline int UtilIMax(int a, int b) { return IMax(a, b); }
inline int UtilCountChar(char c, std::string_view text) { return CountChar(c, text); }

// As IsValidEmail, but a tab is not a forbidden character (other control
// bytes still are).
bool UtilIsValidEmail(std::string_view text);
// The text after the first "@"; empty when there is none.
std::string ExtractDomain(std::string_view text);

// After each replacement the search starts again from the beginning, so
// "aaaa" with "aa" replaced by "a" gives "a". When the replacement holds the
// searched text that would never end: one left-to-right pass is made instead.
std::string ReplaceAllText(std::string_view text, std::string_view find, std::string_view replacement);
// The same ignoring ASCII case.
std::string ReplaceIgnoreCase(std::string_view text, std::string_view find, std::string_view replacement);

// FileNameWithoutExt through ReplaceIgnoreCase.
std::string UtilFileNameWithoutExt(std::string_view path);
QString UtilFileNameWithoutExt(const QString& path);
inline std::string UtilFileNameWithoutExt(const char* path) { return UtilFileNameWithoutExt(std::string_view(path)); }
// Appends to `list` the pieces of `text` between the characters of
// `separators`; characters of `skip` are dropped at the start of a piece; a
// double-quoted part keeps its separators and loses its quotes ("" inside it
// is one quote). The list is not cleared.
void SplitQuotedText(std::string_view separators, std::string_view skip, std::string_view text,
                     std::vector<std::string>& list);
// SplitQuotedFields with quotes honoured.
void SplitDelimited(std::string_view text, std::vector<std::string>& list, std::string_view separators);
inline std::string UtilShortenUrl(std::string_view url) { return ShortenUrl(url); }
inline bool UtilRegValueExists(RegRoot root, std::string_view keyPath, std::string_view valueName)
{
    return RegValueExists(root, keyPath, valueName);
}

// The program's private temporary folder (mode 0700, made on first use inside
// the system's temporary folder, removed at exit), with a trailing "/".
// Empty when it cannot be made.
QString PrivateTempFolder();
// A new empty file whose name starts "Bre" (the first three letters of the
// prefix "Brenlow") in `folder`, created when missing, or in the private
// temporary folder when `folder` is empty. The file is left in place so no
// other process can take its name; the caller removes it. Empty on failure.
QString TempFileName(const QString& folder = QString());

// `number` (written with "." as the program's numeric locale writes it) with
// the decimal separator of the user's locale, as sizes and ratios are shown.
std::string WithUserDecimalSeparator(std::string number);
// `number` (written with ".") with a decimal comma, as sizes are shown
// whatever the locale and the interface language.
std::string WithDecimalComma(std::string number);
