/*
 * Turns object references into paths and file names, and answers questions about files and folders
 * on disk. References are unescaped first, then reduced to a last part or cleaned of reserved
 * characters. Names meant for disk end in one shared check that bounds their length. Text is
 * handled byte by byte, and paths become QString only where Qt opens or inspects a file.
 */
#include "content/content_refs.h"

#include "foundation/data_folder.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "foundation/util2.h"
#include "platform/cp1252.h"

using cp1252::ToQString;
using cp1252::FromQString;

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cctype>
#include <cstdio>
#include <zlib.h>

namespace {

// The cast is needed because tolower is undefined for negative values, which accented cp1252
// characters have where char is signed.
char LowerChar(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%41b" gives "Ab", since 4 * 16 + 1 is 65. An incomplete or non-hex sequence such as
        // "a%4" stays as written, and decoded text is not decoded again.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The last checks every derived name goes through.
std::string FinishName(std::string name) {
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '_';
    }
    // These names cannot denote a file, so the result is empty and callers must take that as "no
    // name".
    if (name.empty() || name == "." || name == "..") return {};
    constexpr std::size_t kMax = 255;
    if (name.size() <= kMax) return name;
    // The checksum covers the whole name, so long names that differ only in the part cut off still
    // get different tags in practice.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
    char tag[16];
    std::snprintf(tag, sizeof tag, "~%08lx", static_cast<unsigned long>(crc & 0xFFFFFFFFul));
    std::string ext;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.size() - dot <= 16) ext = name.substr(dot);
    // The tag takes 9 bytes. A 300-byte name ending in ".html" keeps 255 - 5 - 9 = 241 bytes, then
    // tag and extension bring it to exactly 255.
    return name.substr(0, kMax - ext.size() - 9) + tag + ext;
}

}  // namespace

bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameNoCase(text.substr(0, prefix.size()), prefix);
}

bool SameNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareNoCase(a, b) == 0; }

int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(LowerChar(a[i]));
        const auto y = static_cast<unsigned char>(LowerChar(b[i]));
        // Compared as unsigned bytes, so accented characters sort after ASCII; when one text
        // begins the other, the shorter comes first.
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
        if (SameNoCase(text.substr(i, part.size()), part)) return true;
    return false;
}

std::string CacheFolder(std::string_view c) { return std::string(c) + "Html/Cache/"; }
std::string IncludedFolder(std::string_view c) { return std::string(c) + "Html/Included/"; }
std::string AttachedFolder(std::string_view c) { return std::string(c) + "Attached/"; }

std::string SafeFileName(std::string_view ref) {
    // Unescaping comes first so that an escaped separator is replaced too: "a%2Fb" becomes "a_b".
    std::string name = Unescape(ref);
    for (char& c : name)
        if (c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '|')
            c = '_';
    return FinishName(std::move(name));
}

std::string RefToPath(std::string_view ref) {
    std::string text;
    if (!StartsNoCase(ref, "file:")) return std::string(ref);
    text = Unescape(ref);
    std::size_t skip = StartsNoCase(text, "file:///") ? 8 : (StartsNoCase(text, "file://") ? 7 : 5);
    std::string rest = text.substr(skip);
    for (char& c : rest)
        if (c == '|') c = ':';
    // "file:///C:/x" names "C:/x"; "file:///home/x" keeps its leading "/".
    if (skip == 8 && !(rest.size() >= 2 && rest[1] == ':')) rest.insert(rest.begin(), '/');
    return rest;
}

std::string LastPathPart(std::string_view ref) {
    const std::size_t sep = ref.find_last_of("/\\");
    return std::string(sep == std::string_view::npos ? ref : ref.substr(sep + 1));
}

std::string IncludedFileName(std::string_view ref) { return FinishName(LastPathPart(RefToPath(ref))); }

std::string ObjectFileName(std::string_view ref) {
    std::string name(ref);
    // Local forms, meaning a file URL, a network path, a drive path or a path with one leading
    // slash, shrink to their last part: "C:\pics\a.gif" gives "a.gif". Web addresses stay whole,
    // and "cid:logo" gives "logo".
    if (StartsNoCase(ref, "file://") || ref.substr(0, 2) == "\\\\" ||
        (ref.size() >= 3 && ref[1] == ':' && (ref[2] == '\\' || ref[2] == '/')) ||
        (ref.size() >= 2 && ref[0] == '/' && ref[1] != '/'))
        name = LastPathPart(RefToPath(ref));
    if (StartsNoCase(name, "cid:")) name.erase(0, 4);
    return name;
}

std::string ParentFolder(std::string_view folder) {
    std::string f(folder);
    // One closing separator is dropped before the search, so "C:/a/b/" gives "C:/a". The result
    // has no closing separator, unlike that of FolderOf; a name without any comes back unchanged.
    if (!f.empty() && (f.back() == '\\' || f.back() == '/')) f.pop_back();
    const std::size_t sep = f.find_last_of("/\\");
    if (sep == std::string::npos) return std::string(folder);
    return f.substr(0, sep);
}

std::string FolderOf(std::string_view path) {
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

bool IsObjectExtension(std::string_view ext) {
    static constexpr std::string_view kExts[] = {"jpg", "jpeg", "jpe", "gif", "png", "bmp", "ico", "svg", "webp",
                                                 "tif", "tiff", "css", "wav", "mid", "midi", "mp3", "au",
                                                 "aif", "aiff", "swf", "js"};
    for (std::string_view e : kExts)
        if (SameNoCase(e, ext)) return true;
    return false;
}

bool FileCrc32(const std::string& path, std::uint32_t& crc) {
    QFile file(cp1252::PathToQString(path));
    if (!file.open(QIODevice::ReadOnly)) return false;
    uLong value = crc32(0L, Z_NULL, 0);
    while (!file.atEnd()) {
        // Reads 64 KB at a time, so a large file is never held whole in memory. The caller's crc
        // is set only after a complete read.
        const QByteArray block = file.read(1 << 16);
        if (block.isEmpty() && file.error() != QFileDevice::NoError) return false;
        value = crc32(value, reinterpret_cast<const Bytef*>(block.constData()), static_cast<uInt>(block.size()));
    }
    crc = static_cast<std::uint32_t>(value);
    return true;
}

bool SameFileContent(const std::string& a, const std::string& b) {
    std::uint32_t x = 0, y = 0;
    // A file that is missing or unreadable on either side counts as different.
    return FileExists(a) && FileExists(b) && FileCrc32(a, x) && FileCrc32(b, y) && x == y;
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    const QFileInfo info(cp1252::PathToQString(path));
    return info.exists() && info.isFile();
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
    const QString file = QFileInfo(cp1252::PathToQString(path)).canonicalFilePath();
    const QString dir = QFileInfo(cp1252::PathToQString(folder)).canonicalFilePath();
    if (file.isEmpty() || dir.isEmpty()) return false;
    // Canonical paths resolve links and "..", and are empty for what does not exist. Only a direct
    // child matches; deeper files are for IsUnderFolder.
    return QFileInfo(file).absolutePath() == dir;
}

bool IsUnderFolder(const std::string& path, const std::string& folder) {
    const QString file = QFileInfo(cp1252::PathToQString(path)).canonicalFilePath();
    const QString dir = QFileInfo(cp1252::PathToQString(folder)).canonicalFilePath();
    if (file.isEmpty() || dir.isEmpty()) return false;
    // The closing slash keeps "/data/ab/x" from counting as under "/data/a"; a root folder already
    // ends in one.
    return file.startsWith(dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'));
}
