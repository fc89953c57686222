#pragma once
// Pure functions on the references of the message HTML: the kinds of a
// reference, its absolute form against the page's base, the names under which
// an object is keyed, cached and sent, and the file names derived from a
// reference. Derived names are made safe here once: every caller that builds
// a path inside the campaign folder goes through SafeFileName or
// IncludedFileName, so no reference can name a file outside that folder.
//
// Paths are native ("/"), but "\" is accepted in input so that campaigns and
// pages made on Windows still resolve.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Case-insensitive (ASCII) helpers shared by the content area.
bool StartsNoCase(std::string_view text, std::string_view prefix);
bool SameNoCase(std::string_view a, std::string_view b);
int CompareNoCase(std::string_view a, std::string_view b);
bool ContainsNoCase(std::string_view text, std::string_view part);

// The folders of a campaign; `folder` ends with "/".
std::string CacheFolder(std::string_view campaignFolder);     // "Html/Cache/"
std::string IncludedFolder(std::string_view campaignFolder);  // "Html/Included/"
std::string AttachedFolder(std::string_view campaignFolder);  // "Attached/"

// The cache name of a reference: "%XX" decoded once, then the double quote,
// "*", "/", ":", "<", ">", "?", "\", "|" and every control character made
// "_". A name that would be empty, "." or ".." is refused (empty answer).
// Names longer than 255 bytes are cut and end with "~" and eight hexadecimal
// digits of the whole name's CRC-32 before the extension, so the same
// reference always gives the same name.
std::string SafeFileName(std::string_view ref);
// The file name of a local reference or path (split at "/" and "\", a
// "file://" reference decoded), made safe the same way; empty when refused.
std::string IncludedFileName(std::string_view ref);

// "file://" references and "%XX" escapes turned into a native path.
std::string RefToPath(std::string_view ref);
// The name under which an object travels as a related MIME part: a local
// reference reduced to its file name, then a leading "cid:" removed.
std::string ObjectFileName(std::string_view ref);
// The text after the last "/" or "\"; the whole text without either.
std::string LastPathPart(std::string_view ref);
// A folder without its last element and without trailing separator.
std::string ParentFolder(std::string_view folder);
// The folder part of a path with its trailing separator ("" without one).
std::string FolderOf(std::string_view path);

// Extensions of the files that may travel inside a message as objects:
// pictures, style sheets, sounds and players. Anything else (documents,
// keys, mail boxes) is never copied into a campaign or embedded from the
// reference of a page.
bool IsObjectExtension(std::string_view ext);

// Byte-wise CRC-32 (zlib's) of a whole file; false when it cannot be read.
bool FileCrc32(const std::string& path, std::uint32_t& crc);
// Both files exist and their contents have the same CRC-32.
bool SameFileContent(const std::string& a, const std::string& b);
bool FileExists(const std::string& path);
// `path` lies inside `folder` once both are made canonical (symbolic links
// and "..": resolved); false when either does not exist.
bool IsInsideFolder(const std::string& path, const std::string& folder);
// The same at any depth: `path` lies in `folder` or in one of its sub-folders.
bool IsUnderFolder(const std::string& path, const std::string& folder);
