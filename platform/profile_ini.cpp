/*
 * Holds an INI file in memory as sections of lines, each line keeping its original text beside the
 * parsed name and value. Loading goes through SetText and ParseLine, lookups through an index of
 * sections and an index of keys per section, built on first use. Edits change the lines, keep
 * those indexes in step and end in Changed, which may save at once. Text joins the lines again, so
 * lines nobody edited keep their wording. Damaged lines found at loading are dropped before the
 * first save, once the file has been kept aside.
 */
#include "profile_ini.h"

#include "cp1252.h"
#include "safe_file.h"

#include <QFile>
#include <QSaveFile>
#include <QFileInfo>
#include <QDir>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {

std::string_view Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// The index key of a section or key name: trimmed, ASCII letters lower-cased.
std::string Folded(std::string_view name)
{
    std::string out(Trim(name));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

// A byte that no line of a text file holds: a control character other than
// TAB (line ends never reach a line) or DEL.
bool IsLineBreaking(unsigned char u)
{
    return (u < 0x20 && u != '\t') || u == 0x7F;
}

bool HasControlBytes(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return IsLineBreaking(static_cast<unsigned char>(c)); });
}

// The mark that begins an escaped value: a byte a value seldom begins with,
// then "%", so that older files hardly ever hold it.
constexpr std::string_view kEscapeMark = "\xA4%";

bool NeedsEscape(std::string_view value)
{
    // A plain value that happens to begin with the mark is escaped too, otherwise reading could
    // take it for an encoded one.
    return value.substr(0, kEscapeMark.size()) == kEscapeMark || HasControlBytes(value);
}

std::string Escaped(std::string_view value)
{
    static const char* digits = "0123456789ABCDEF";
    size_t kept = value.size();  // blanks after it would be trimmed from the line
    while (kept > 0 && (value[kept - 1] == ' ' || value[kept - 1] == '\t'))
        --kept;
    std::string out(kEscapeMark);
    out.reserve(kEscapeMark.size() + value.size() + 16);
    for (size_t i = 0; i < value.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(value[i]);
        // '%' is escaped because it introduces the hex pairs. The value "5%", a line feed and a
        // blank is stored after the mark as "5%25%0A%20". Leading blanks need nothing, as the mark
        // stands before them.
        if (IsLineBreaking(u) || u == '%' || i >= kept) {
            out.push_back('%');
            out.push_back(digits[u >> 4]);
            out.push_back(digits[u & 15]);
        } else {
            out.push_back(char(u));
        }
    }
    return out;
}

int HexDigit(char c)
{
    return (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// The value a line holds: an escaped one decoded, any other as it stands.
// Only the very text the writer makes for a value that needed escaping is
// decoded, so a value of an older file is taken as escaped only if it is
// exactly that.
std::string Unescaped(std::string_view stored)
{
    if (stored.substr(0, kEscapeMark.size()) != kEscapeMark)
        return std::string(stored);
    std::string out;
    out.reserve(stored.size());
    for (size_t i = kEscapeMark.size(); i < stored.size(); ++i) {
        if (stored[i] != '%') {
            out.push_back(stored[i]);
            continue;
        }
        // A '%' without two hex digits after it, such as "%4" at the end, makes the whole text
        // count as unescaped.
        const int hi = i + 2 < stored.size() ? HexDigit(stored[i + 1]) : -1;
        const int lo = hi >= 0 ? HexDigit(stored[i + 2]) : -1;
        if (lo < 0)
            return std::string(stored);
        out.push_back(char(hi * 16 + lo));
        i += 2;
    }
    // Encoding the result again must give the same text. A lower-case "%0a" or a needless "%41"
    // fails this, and the stored text is returned undecoded.
    return NeedsEscape(out) && Escaped(out) == stored ? out : std::string(stored);
}

}  // namespace

ProfileIni::ProfileIni(QString fileName) : FFileName(std::move(fileName))
{
    QFile f(FFileName);
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray data = f.readAll();
        // A file an editor saved as Unicode says so by its byte-order mark,
        // as Windows reads it: its letters are taken, not its bytes.
        std::optional<QStringConverter::Encoding> encoding;
        qsizetype mark = 0;
        if (data.startsWith("\xFF\xFE"))
            encoding = QStringConverter::Utf16LE, mark = 2;
        else if (data.startsWith("\xFE\xFF"))
            encoding = QStringConverter::Utf16BE, mark = 2;
        else if (data.startsWith("\xEF\xBB\xBF"))
            encoding = QStringConverter::Utf8, mark = 3;
        if (encoding) {
            QStringDecoder decode(*encoding);
            const QString text = decode(QByteArrayView(data).sliced(mark));
            // Characters that Windows-1252 lacks become '?' here.
            const std::string bytes = cp1252::FromQString(text);
            SetText(bytes);
        } else {
            SetText(std::string_view(data.constData(), static_cast<size_t>(data.size())));
        }
        // Remembers the state of the file on disk, which UpdateFile and SetDamagedAside consult
        // before they overwrite it.
        FDamagedOnDisk = DamagedLines() > 0;
    }
    // SetText marks the content as modified, which a fresh load is not.
    FModified = false;
}

// A leading '[' makes a section even when the line holds '=' or lacks the closing bracket: "[Main"
// is named "Main". Otherwise the first '=' splits the line, so "a=b=c" is key "a" with value
// "b=c". The untrimmed line stays in text for writing back.
ProfileIni::Line ProfileIni::ParseLine(std::string_view raw)
{
    Line line;
    line.text = std::string(raw);
    std::string_view t = Trim(raw);
    if (!t.empty() && t.front() == '[') {
        size_t close = t.find(']');
        line.isSection = true;
        line.name = std::string(Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
    } else if (size_t eq = t.find('='); eq != std::string_view::npos) {
        line.isKey = true;
        line.name = std::string(Trim(t.substr(0, eq)));
        line.value = std::string(Trim(t.substr(eq + 1)));
    }
    return line;
}

void ProfileIni::SetText(std::string_view bytes)
{
    FSections.clear();
    FSections.emplace_back();  // the lines before the first section
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", pos);
        std::string_view raw = bytes.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        Line line = ParseLine(raw);
        if (line.isSection) {
            Section s;
            s.header = std::move(line);
            s.hasHeader = true;
            FSections.push_back(std::move(s));
        } else {
            FSections.back().lines.push_back(std::move(line));
        }
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
        // CR, LF and CRLF each end one line. Without this skip every CRLF would add a blank line.
        if (bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n')
            ++pos;
    }
    IndexSections();
    FModified = true;
    FFound = true;
}

std::string ProfileIni::Text() const
{
    size_t size = 0;
    for (const Section& s : FSections) {
        if (s.hasHeader)
            size += s.header.text.size() + 2;
        for (const Line& l : s.lines)
            size += l.text.size() + 2;
    }
    std::string out;
    out.reserve(size);
    for (const Section& s : FSections) {
        if (s.hasHeader) {
            out += s.header.text;
            out += "\r\n";
        }
        for (const Line& l : s.lines) {
            out += l.text;
            out += "\r\n";
        }
    }
    return out;
}

bool ProfileIni::IsDamagedLine(const Line& line)
{
    // Control bytes damage even a well-formed header or key. Without them, only text that is
    // neither blank, a header, a key nor a comment counts as damaged.
    if (HasControlBytes(line.text))
        return true;
    if (line.isSection || line.isKey)
        return false;
    std::string_view t = Trim(line.text);
    return !t.empty() && t.front() != ';' && t.front() != '#';
}

int ProfileIni::DamagedLines() const
{
    int n = 0;
    for (const Section& s : FSections) {
        n += s.hasHeader && IsDamagedLine(s.header);
        for (const Line& l : s.lines)
            n += IsDamagedLine(l);
    }
    return n;
}

int ProfileIni::DropDamagedLines()
{
    const int dropped = DropDamaged();
    if (dropped)
        Changed();
    return dropped;
}

// Does not call Changed, so that UpdateFile can use it without starting another save when
// auto-save is on. DropDamagedLines is the variant that reports the change.
int ProfileIni::DropDamaged()
{
    int dropped = 0;
    std::vector<Section> kept;
    kept.reserve(FSections.size());
    for (Section& s : FSections) {
        if (s.hasHeader && IsDamagedLine(s.header)) {
            // A damaged header takes its lines with it: they belong to no
            // section the program could name.
            dropped += 1 + int(s.lines.size());
            continue;
        }
        std::vector<Line> lines;
        lines.reserve(s.lines.size());
        for (Line& l : s.lines) {
            if (IsDamagedLine(l))
                ++dropped;
            else
                lines.push_back(std::move(l));
        }
        s.lines = std::move(lines);
        kept.push_back(std::move(s));
    }
    // Slot 0 must stay the section without a header, because IndexSections starts at 1 and would
    // otherwise leave out the first named section.
    if (kept.empty() || kept.front().hasHeader)
        kept.insert(kept.begin(), Section{});
    FSections = std::move(kept);
    IndexSections();
    return dropped;
}

// The index holds positions in FSections, so it must be rebuilt whenever sections are removed or
// replaced. The key indexes are only marked stale, and FindKey rebuilds each one when it is next
// needed.
void ProfileIni::IndexSections()
{
    FSectionIndex.clear();
    for (size_t i = 1; i < FSections.size(); ++i) {
        FSectionIndex.emplace(Folded(FSections[i].header.name), int(i));  // the first match wins
        FSections[i].keysIndexed = false;
    }
}

int ProfileIni::FindSection(std::string_view section) const
{
    auto it = FSectionIndex.find(Folded(section));
    return it == FSectionIndex.end() ? -1 : it->second;
}

int ProfileIni::FindKey(int section, std::string_view key) const
{
    // Accepts the -1 of FindSection, so callers can chain the two and test only the key.
    if (section < 0)
        return -1;
    const Section& s = FSections[size_t(section)];
    if (!s.keysIndexed) {
        s.keys.clear();
        // Emplace ignores a name already present, so the first of several equal keys is the one
        // read and written.
        for (size_t i = 0; i < s.lines.size(); ++i)
            if (s.lines[i].isKey)
                s.keys.emplace(Folded(s.lines[i].name), int(i));
        s.keysIndexed = true;
    }
    auto it = s.keys.find(Folded(key));
    return it == s.keys.end() ? -1 : it->second;
}

std::string ProfileIni::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    const int s = FindSection(section);
    const int k = FindKey(s, key);
    // The default stands in only for a missing key; a key with nothing after '=' gives an empty
    // string.
    return k < 0 ? std::string(def) : Unescaped(FSections[size_t(s)].lines[size_t(k)].value);
}

// Takes an optional sign, then decimal or 0x digits, and stops at the first other character:
// "12px" gives 12 and "-0x10" gives -16. A key that is present without digits gives 0, not the
// default.
int ProfileIni::ReadInteger(std::string_view section, std::string_view key, int def) const
{
    const int s = FindSection(section);
    const int k = FindKey(s, key);
    if (k < 0)
        return def;
    std::string_view v = FSections[size_t(s)].lines[size_t(k)].value;
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    bool neg = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) {
        neg = v[i] == '-';
        ++i;
    }
    // Unsigned arithmetic lets long numbers wrap instead of overflowing a signed int: "4294967295"
    // reads as -1.
    unsigned int value = 0;
    if (i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X')) {
        for (i += 2; i < v.size(); ++i) {
            char c = v[i];
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0) break;
            value = value * 16 + static_cast<unsigned>(d);
        }
    } else {
        for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
            value = value * 10 + static_cast<unsigned>(v[i] - '0');
    }
    return static_cast<int>(neg ? 0u - value : value);
}

bool ProfileIni::ReadBool(std::string_view section, std::string_view key, bool def) const
{
    // Goes by the number alone, so "2" is true, while a word such as "true" reads as 0 and gives
    // false.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void ProfileIni::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    std::string k(Trim(key));
    // Trimmed as ParseLine would trim it, so that the value in memory equals the one a reload
    // gives.
    std::string v = NeedsEscape(value) ? Escaped(value) : std::string(Trim(value));
    int s = FindSection(section);
    if (s < 0) {
        Section added;
        added.hasHeader = true;
        added.header.isSection = true;
        added.header.name = std::string(Trim(section));
        added.header.text = "[" + added.header.name + "]";
        FSections.push_back(std::move(added));
        s = int(FSections.size()) - 1;
        // The new section stands last and moves no other, so adding one entry is enough and the
        // index needs no rebuild.
        FSectionIndex.emplace(Folded(section), s);
    }
    // Taken only after the push_back above, which may move the sections in memory and leave an
    // earlier reference dangling.
    Section& sec = FSections[size_t(s)];
    // Besides searching, this makes sure the key index is built, so that the entry added for a new
    // key below completes a valid index.
    const int i = FindKey(s, k);
    if (i >= 0) {
        Line& line = sec.lines[size_t(i)];
        line.value = v;
        // The key keeps the spelling it has in the file, whatever case the caller used; blanks
        // around '=' are not kept.
        line.text = line.name + "=" + v;
    } else {
        // After the section's last non-blank line, as Windows does; only
        // blank lines follow, so no key moves.
        size_t at = sec.lines.size();
        while (at > 0 && Trim(sec.lines[at - 1].text).empty())
            --at;
        Line line;
        line.isKey = true;
        line.name = k;
        line.value = v;
        line.text = k + "=" + v;
        sec.lines.insert(sec.lines.begin() + std::ptrdiff_t(at), std::move(line));
        sec.keys.emplace(Folded(k), int(at));
    }
    Changed();
}

void ProfileIni::WriteInteger(std::string_view section, std::string_view key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void ProfileIni::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

bool ProfileIni::SectionExists(std::string_view section) const
{
    return FindSection(section) >= 0;
}

bool ProfileIni::ValueExists(std::string_view section, std::string_view key) const
{
    return FindKey(FindSection(section), key) >= 0;
}

std::vector<std::string> ProfileIni::ReadSections() const
{
    std::vector<std::string> out;
    // A header that occurs twice is listed twice, although lookups reach only the first.
    for (const Section& s : FSections)
        if (s.hasHeader)
            out.push_back(s.header.name);
    return out;
}

std::vector<std::string> ProfileIni::KeyLines(std::string_view section, bool withValues) const
{
    std::vector<std::string> out;
    int s = FindSection(section);
    if (s < 0)
        return out;
    // Keys come in file order with duplicates included, unlike ReadString, which sees only the
    // first of equal keys.
    for (const Line& l : FSections[size_t(s)].lines)
        if (l.isKey)
            out.push_back(withValues ? l.name + "=" + Unescaped(l.value) : l.name);
    return out;
}

std::vector<std::string> ProfileIni::ReadSection(std::string_view section) const
{
    return KeyLines(section, false);
}

std::vector<std::string> ProfileIni::ReadSectionValues(std::string_view section) const
{
    return KeyLines(section, true);
}

// Returns one more than the highest index below count that a key of the form prefix plus digits
// carries, or 0 when there is none. With prefix "Item", count 10 and the keys Item0, Item3 and
// Item12 the result is 4: Item12 lies past the count, and the gap at 1 and 2 is not noticed.
// Callers must therefore expect missing keys below the result.
int ProfileIni::CountedKeys(std::string_view section, std::string_view prefix, int count) const
{
    const int s = FindSection(section);
    if (s < 0 || count <= 0)
        return 0;
    const std::string folded = Folded(prefix);
    int present = 0;
    for (const Line& l : FSections[size_t(s)].lines) {
        // At least one and at most nine characters may follow the prefix, which keeps the index
        // within an int.
        if (!l.isKey || l.name.size() <= folded.size() || l.name.size() > folded.size() + 9 ||
            Folded(std::string_view(l.name).substr(0, folded.size())) != folded)
            continue;
        int i = 0;
        bool digits = true;
        for (size_t k = folded.size(); k < l.name.size() && digits; ++k) {
            digits = l.name[k] >= '0' && l.name[k] <= '9';
            i = i * 10 + (l.name[k] - '0');
        }
        if (digits && i < count)
            present = std::max(present, i + 1);
    }
    return present;
}

void ProfileIni::EraseSection(std::string_view section)
{
    int s = FindSection(section);
    if (s < 0)
        return;
    // Never removes slot 0, as FindSection gives only indexed positions from 1 up. After the
    // rebuild, a later section of the same name becomes the one found.
    FSections.erase(FSections.begin() + s);
    IndexSections();
    Changed();
}

void ProfileIni::DeleteKey(std::string_view section, std::string_view key)
{
    const int s = FindSection(section);
    const int k = FindKey(s, key);
    if (k < 0)
        return;
    Section& sec = FSections[size_t(s)];
    sec.lines.erase(sec.lines.begin() + k);
    // The keys after the removed line have moved up, so their stored positions are stale. Sections
    // have not moved, and their index stands. A later duplicate of the deleted key is found from
    // now on.
    sec.keysIndexed = false;
    Changed();
}

// With auto-save on, each edit that ends here rewrites the whole file, and an EIniFileError from
// UpdateFile passes through to whoever made the edit. The change in memory is already done by
// then.
void ProfileIni::Changed()
{
    FModified = true;
    if (FAutoSave && !FFileName.isEmpty())
        UpdateFile();
}

QString ProfileIni::SetDamagedAside()
{
    if (!FDamagedOnDisk || FFileName.isEmpty())
        return {};
    // Keeping the file aside comes before anything is dropped, so a failure here leaves both the
    // lines and the flag as they were.
    const QString aside = safe_file::KeepAside(FFileName, false);
    if (aside.isEmpty())
        return {};
    DropDamaged();
    // When this write fails the damaged lines are already gone from memory, but the flag stays
    // set, so the next save asks for a copy again.
    if (!safe_file::WriteAll(FFileName, Text()))
        return {};
    FDamagedOnDisk = false;
    FModified = false;
    return aside;
}

void ProfileIni::UpdateFile()
{
    if (FFileName.isEmpty())
        return;
    // What no profile file holds is never written back, nor lost: the file
    // as it was stays beside.
    if (FDamagedOnDisk) {
        // Throws before any line is dropped, so nothing is lost when no copy can be kept. A file
        // that has since disappeared needs no copy.
        if (QFileInfo::exists(FFileName) && safe_file::KeepAside(FFileName, false).isEmpty())
            throw EIniFileError("Unable to keep a copy of the damaged " + cp1252::FromQString(FFileName));
        DropDamaged();
        // Cleared before the write: the old file is already aside, and a retry after a failed
        // write need not keep it again.
        FDamagedOnDisk = false;
    }
    QString reason;
    if (!safe_file::WriteAll(FFileName, Text(), &reason))
        throw EIniFileError("Unable to write to " + cp1252::FromQString(FFileName) + ": " + cp1252::FromQString(reason));
    // Reached only after a successful write; when WriteAll fails, the content still counts as
    // modified.
    FModified = false;
}
