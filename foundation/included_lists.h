#pragma once
// The lists of a campaign's "Html/Included.ini": the files the message uses
// (embedded objects, objects, attachments) and its links, each a section of
// entries "N0", "N1", ... counted by a key of section "General". Every
// reader and writer of those lists goes through here.
//
// The program keeps a path as Windows-1252 text, a character that
// Windows-1252 lacks written as its reference "&#N;" (cp1252::PathFromQString).
// In the file, a path holding such a character (a campaign folder named in
// another alphabet) is written in UTF-8, as the file system names it, so that
// the list names the very file; any other path is written in Windows-1252 as
// before. Reading takes both, and the "&#N;" form that lists kept before.
// Links are written and read as they are.
#include <string>
#include <string_view>
#include <vector>

class ProfileIni;

// A path of the program as a file list holds it, and back.
std::string IncludedListEntry(std::string_view path);
std::string IncludedListPath(std::string_view entry);

// The three file lists and the links, by their count key and section.
struct TIncludedListName {
    const char* CountKey;
    const char* Section;
    bool Paths;  // entries are file paths (or Internet addresses)
};
inline constexpr TIncludedListName kIncludedEmbed{"EmbedCount", "EmbedEntries", true};
inline constexpr TIncludedListName kIncludedObjects{"ObjCount", "ObjEntries", true};
inline constexpr TIncludedListName kIncludedFiles{"FileCount", "FileEntries", true};
inline constexpr TIncludedListName kIncludedLinks{"LinksCount", "LinksEntries", false};

// The entries of a list. The count is believed as far as the entries go: a
// missing entry below the last one present reads empty, but a count past it
// (a damaged file) gives no entries the file does not hold; `damaged` is
// then set.
std::vector<std::string> ReadIncludedList(const ProfileIni& ini, const TIncludedListName& name, bool& damaged);
// The count, then the section erased and the entries written.
void WriteIncludedList(ProfileIni& ini, const TIncludedListName& name, const std::vector<std::string>& list);
