#include "datalist/list_file.h"
#include "platform/safe_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <cstring>
#include <sys/mman.h>
#include <zlib.h>

#include "datalist/content_kinds.h"
#include "datalist/data_format.h"
#include "datalist/file_view.h"
#include "datalist/line_scan.h"
#include "datalist/small_pool.h"
#include "datalist/text_encoding.h"
#include "foundation/translate.h"
#include "foundation/text_kernel.h"
#include "foundation/util.h"
#include "foundation/value_lists.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"

namespace {

void SetError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

std::string NativeName(const QString& name) { return cp1252::FromQString(QDir::toNativeSeparators(name)); }

// The whole text as a decimal integer; `def` when it is not one.
int64_t ToInt(std::string_view text, int64_t def)
{
    std::string trimmed = TrimText(text);
    std::string_view s = trimmed;
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        return def;
    return v;
}

std::string ToText(int64_t v)
{
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}

// Room for a large buffer before it is first written: list files run to
// hundreds of megabytes, and on fresh memory the page faults cost more than
// the copy, so such buffers ask for huge pages, set up at once (on a few
// threads) when `populate` says the size is what will be written.
void ReserveLarge(std::string& s, size_t size, bool populate = true)
{
    s.reserve(size);
    constexpr size_t Huge = size_t(2) << 20;
    if (size < 4 * Huge)
        return;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(s.data()) + Huge - 1) & ~(Huge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(s.data()) + size) & ~(Huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    if (populate)
        datalist_pool::Populate(s.data(), size);
}

// One line of a header: it ends at LF, at CR (CR LF counts as one break) or at
// a NUL byte, and is trimmed at both ends.
bool NextHeaderLine(std::string_view data, size_t& pos, std::string& line)
{
    if (pos >= data.size())
        return false;
    size_t start = pos, i = pos;
    while (i < data.size() && data[i] != '\n' && data[i] != '\r' && data[i] != '\0')
        ++i;
    line = TrimText(data.substr(start, i - start));
    if (i < data.size()) {
        if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
            ++i;
        ++i;
    }
    pos = i;
    return true;
}

// Display widths and similar numbers read from files stay within what a
// column can use.
int32_t BoundWidth(int64_t v) { return v < -1 || v > 0xFFFF ? -1 : int32_t(v); }

void SetEnumsFromCommaText(TFieldDef& def, std::string_view text)
{
    std::vector<std::string> values = FromCommaText(text);
    if (values.empty())
        def.DropEnumValues();
    else
        def.EnsureEnumValues() = std::move(values);
}

// A failure the user may read: the dictionary's text when it has one, else
// the engine's own ("%d" replaced by `n`).
std::string FailureText(const char* key, const char* fallback, int64_t n = 0)
{
    std::string text = Translate(key, false);
    if (text == key)
        text = fallback;
    const size_t at = text.find("%d");
    if (at != std::string::npos)
        text.replace(at, 2, ToText(n));
    return text;
}

// The same for a text with "%s" arguments.
std::string FailureTexts(const char* key, const char* fallback, std::initializer_list<std::string_view> args)
{
    if (Translate(key, false) != key)
        return FormatTexts(key, args);
    std::string text = fallback;
    for (std::string_view arg : args) {
        const size_t at = text.find("%s");
        if (at == std::string::npos)
            break;
        text.replace(at, 2, arg);
    }
    return text;
}

std::string NoMemory()
{
    return FailureText("qsListNoMemory", "There is not enough memory to read this file.");
}

// Why a file could not be written, in the user's language.
std::string WriteFailure(const QString& fileName, const QFileDevice& file)
{
    const QFileInfo fi(fileName);
    if (fi.isDir())
        return FailureText("qsFileIsFolder", "It is a folder, not a file.");
    const QFileInfo folder(fi.absolutePath());
    if ((fi.exists() && !fi.isWritable()) || (folder.exists() && !folder.isWritable()))
        return FailureText("qsFileWriteDenied", "You are not allowed to write this file.");
    if (file.error() == QFileDevice::WriteError || file.error() == QFileDevice::ResourceError)
        return FailureText("qsFileWriteFailed", "The disk refused the write (it may be full).");
    return FailureText("qsFileCannotWrite", "The system refuses to write this file.");
}

// The number (from 1) of the first line of `text` longer than a row can
// hold, as the row loader cuts lines (at CR, LF or CR LF).
int64_t FirstLongLine(std::string_view text)
{
    int64_t line = 1;
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find_first_of("\r\n", p);
        if (e == std::string_view::npos)
            e = text.size();
        if (e - p > size_t(MaxListLineLength))
            return line;
        p = e + ((e + 1 < text.size() && text[e] == '\r' && text[e + 1] == '\n') ? 2 : 1);
        ++line;
    }
    return line;
}

std::string LineTooLong(std::string_view text)
{
    return FailureText("qsListLineTooLong", "Line %d of the list file is longer than 65535 characters",
                       FirstLongLine(text));
}

// The longest line of a text, in bytes (a line ends at CR, LF or CR LF, as
// the row loader has it). Lines are found by LF first; only a stretch long
// enough to matter is looked at for lone CRs.
size_t LongestLine(std::string_view text) { return ScanLines(text, size_t(MaxListLineLength)).Longest; }

// Inflates a zlib stream. With `exact` the result must be exactly `length`
// bytes (more is ignored, fewer fails); else up to the end of the stream.
bool Inflate(std::string_view in, int64_t length, bool exact, std::string& out, std::string* error)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        SetError(error, NoMemory());
        return false;
    }
    const int64_t limit = exact ? length : MaxListBodyLength;
    // The declared length is trusted only as far as deflate can expand the
    // input (about 1,032 to 1): beyond that the buffer grows as data comes.
    int64_t initial = std::min<int64_t>(limit, int64_t(in.size()) * 1032 + 65536);
    if (!exact)
        initial = std::min<int64_t>(initial, int64_t(in.size()) * 4 + 65536);
    // Only a known length is set up ahead: a guess may be far above it.
    ReserveLarge(out, size_t(std::max<int64_t>(initial, 1)), exact);
    out.resize(size_t(std::max<int64_t>(initial, 1)));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    size_t given = 0;
    int64_t produced = 0;
    int rc = Z_OK;
    while (produced < limit) {
        if (z.avail_in == 0 && given < in.size()) {
            size_t chunk = std::min<size_t>(in.size() - given, 1u << 30);
            z.avail_in = uInt(chunk);
            given += chunk;
        }
        if (size_t(produced) == out.size())
            out.resize(size_t(std::min<int64_t>(limit, int64_t(out.size()) * 2)));
        size_t room = std::min<size_t>(out.size() - size_t(produced), 1u << 30);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = uInt(room);
        rc = inflate(&z, Z_NO_FLUSH);
        produced += int64_t(room - z.avail_out);
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0)) {
            inflateEnd(&z);
            SetError(error, FailureText("qsListBodyDamaged", "The compressed content of the file is damaged."));
            return false;
        }
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && given >= in.size())
            break;
    }
    inflateEnd(&z);
    out.resize(size_t(produced));
    if (exact && produced < length) {
        SetError(error, FailureText("qsListBodyDamaged", "The compressed content of the file is damaged."));
        return false;
    }
    if (!exact && rc != Z_STREAM_END && produced >= limit) {
        SetError(error, FailureText("qsListFileTooLarge", "The file is too large."));
        return false;
    }
    return true;
}

bool Deflate(std::string_view in, std::string& out)
{
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    size_t base = out.size();
    out.resize(base + deflateBound(&z, uLong(std::min<size_t>(in.size(), 1u << 30))) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    size_t given = 0;
    size_t written = base;
    int rc = Z_OK;
    do {
        if (z.avail_in == 0 && given < in.size()) {
            size_t chunk = std::min<size_t>(in.size() - given, 1u << 30);
            z.avail_in = uInt(chunk);
            given += chunk;
        }
        if (written == out.size())
            out.resize(out.size() * 2);
        size_t room = std::min<size_t>(out.size() - written, 1u << 30);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + written);
        z.avail_out = uInt(room);
        rc = deflate(&z, given >= in.size() ? Z_FINISH : Z_NO_FLUSH);
        written += room - z.avail_out;
    } while (rc != Z_STREAM_END && rc != Z_STREAM_ERROR);
    deflateEnd(&z);
    out.resize(written);
    return rc == Z_STREAM_END;
}

// A side file can be written into a folder the program may change.
bool FolderWritable(const QString& folder)
{
    QFileInfo fi(folder);
    if (!fi.exists())
        return true;   // a missing folder counts as writable
    return fi.isWritable();
}

int64_t FileAgeMs(const QString& fileName)
{
    QFileInfo fi(fileName);
    if (!fi.exists())
        return 0;
    return fi.lastModified().toMSecsSinceEpoch();
}

// RFC 1950 header: deflate method and a check value that divides by 31.
bool LooksLikeZlib(std::string_view data)
{
    if (data.size() < 2)
        return false;
    unsigned cmf = static_cast<unsigned char>(data[0]), flg = static_cast<unsigned char>(data[1]);
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

bool Installed = false;

void EnsureInstalled()
{
    if (!Installed)
        InstallDataListFiles();
}

}  // namespace

// ---------------------------------------------------------------------------

void InstallDataListFiles()
{
    Installed = true;
    InstallFormatDetector();
    InstallContentHooks();
}

QString SideSpecFileName(const QString& dataFileName)
{
    QFileInfo fi(dataFileName);
    QString base = fi.fileName();
    int dot = base.lastIndexOf('.');
    if (dot > 0)
        base.truncate(dot);
    return fi.dir().filePath(base + SideSpecExtension);
}

uint32_t PackedFileDate(const QString& fileName)
{
    QFileInfo fi(fileName);
    if (!fi.exists())
        return 0;
    QDateTime t = fi.lastModified();
    QDate d = t.date();
    QTime h = t.time();
    if (d.year() < 1980)
        return 0;
    uint32_t date = uint32_t(((d.year() - 1980) & 0x7F) << 9 | d.month() << 5 | d.day());
    uint32_t time = uint32_t(h.hour() << 11 | h.minute() << 5 | h.second() / 2);
    return date << 16 | time;
}

QString ListFileName(const TCustomDataList& list) { return QString::fromUtf8(list.FileName()); }

// ---------------------------------------------------------------------------
// TDataSpec

void TDataSpec::Reset()
{
    Format.Fields().Clear();
    Format.Separator = '\t';
    Format.Flags = 0;
    FileSize = 0;
    FileDate = 0;
    Bits = 0;
}

bool TDataSpec::ReadHeader(std::string_view data, size_t& pos, int64_t& bodyLength)
{
    size_t p = pos;
    std::string line;
    if (!NextHeaderLine(data, p, line) ||
        (CompareFoldText(line, ListFileMarker) != 0 && CompareFoldText(line, ListFileMarkerAlt) != 0))
        return false;
    // Up to 128 lines (the counts and at most 127 fields) and the empty line
    // that closes them. A header that is not closed is refused: reading on
    // would take data rows for field lines.
    std::vector<std::string> lines;
    bool ended = false;
    while (NextHeaderLine(data, p, line)) {
        if (line.empty()) {
            ended = true;
            break;
        }
        if (lines.size() == 128)
            break;
        lines.push_back(line);
    }
    if (!ended || lines.empty())
        return false;

    std::vector<std::string> items;
    SplitQuotedFields(lines[0], items, ";", false);
    if (items.size() < 3)
        return false;
    int64_t sep = ToInt(items[0], 0);
    int64_t count = ToInt(items[1], 0);
    int64_t flags = ToInt(items[2], 0);
    int64_t body = items.size() > 3 ? ToInt(items[3], 0) : 0;
    if (sep < 1 || sep > 255 || count <= 0 || int64_t(lines.size()) < count + 1)
        return false;
    if (body < 0 || body > MaxListBodyLength)
        return false;

    TDataFormat format;
    format.Separator = char(sep);
    format.Flags = uint8_t((uint8_t(flags) & ~dfSideSpec) | dfEmbeddedSpec);
    for (int64_t i = 0; i < count; ++i) {
        std::vector<std::string> f;
        const std::string& fieldLine = lines[size_t(i + 1)];
        SplitQuotedFields(fieldLine, f, ";", true);
        // The enumerated values run to the end of the line: a value holding
        // ";" is not cut off.
        if (f.size() > 5) {
            size_t at = 0;
            for (int k = 0; k < 4; ++k)
                at = fieldLine.find(';', at) + 1;
            f.resize(4);
            f.push_back(TrimText(std::string_view(fieldLine).substr(at)));
        }
        TFieldDef* def = format.Fields().Add();
        if (f.size() > 0)
            def->SetTypeName(f[0]);
        if (f.size() > 1)
            def->SetContentText(f[1]);
        if (f.size() > 2)
            def->Name = f[2];
        if (f.size() > 3)
            def->DisplayWidth = BoundWidth(ToInt(f[3], -1));
        if (f.size() > 4)
            SetEnumsFromCommaText(*def, f[4]);
    }
    Format.Assign(format);
    Bits |= dsLoaded;
    bodyLength = body;
    pos = p;
    return true;
}

std::string TDataSpec::BuildHeader(int64_t bodyLength) const
{
    const TFieldList& fields = Format.Fields();
    std::string h(ListFileMarker);
    h += "\r\n";
    h += ToText(uint8_t(Format.Separator)) + ';' + ToText(fields.GetCount()) + ';' + ToText(Format.Flags) + ';' +
         ToText(bodyLength) + "\r\n";
    for (int i = 0; i < fields.GetCount(); ++i) {
        const TFieldDef* def = fields.GetFieldDef(i);
        h += def->GetTypeName() + ';' + def->GetContentText() + ';' + def->Name + ';' + ToText(def->DisplayWidth);
        if (def->EnumValues())
            h += ';' + ToCommaText(*def->EnumValues());
        h += "\r\n";
    }
    h += "\r\n";
    return h;
}

bool TDataSpec::ReadSideFile()
{
    Reset();
    Refusal.clear();
    if (DataFileName.isEmpty())
        return false;
    QString side = SideSpecFileName(DataFileName);
    const QFileInfo sideInfo(side);
    if (!sideInfo.exists())
        return false;
    QFile sideFile(side);
    if (sideInfo.isDir() || !sideFile.open(QIODevice::ReadOnly)) {
        Refusal = FileOpenFailure(side);
        return false;
    }
    const QByteArray bytes = sideFile.readAll();
    ProfileIni ini(side);
    // A definition cut short, or holding what no definition holds, would
    // give columns that are not the file's (a lost sent column): it is set
    // aside. The program ends every line it writes, so a last line without
    // its end was cut.
    const auto damaged = [&] {
        Reset();
        Refusal = FailureText("qsListSpecDamaged", "It is damaged or cut short.");
        return false;
    };
    if (!ini.ValueExists("Datalist", "SplitChar") || !ini.ValueExists("Datalist", "FieldCount") ||
        ini.DamagedLines() > 0 || (!bytes.isEmpty() && !bytes.endsWith('\n') && !bytes.endsWith('\r')))
        return damaged();
    int sep = ini.ReadInteger("Datalist", "SplitChar", 0);
    int count = ini.ReadInteger("Datalist", "FieldCount", 0);
    if (count <= 0)
        return false;  // the definition of an empty list: nothing to take
    if (count > MaxSideSpecFields || sep < 1 || sep > 255)
        return damaged();
    for (int n = 0; n < count; ++n)
        if (!ini.SectionExists("Field" + ToText(n)))
            return damaged();

    FileSize = std::max<int64_t>(0, ToInt(ini.ReadString("Datalist", "FileSize", "0"), 0));
    FileDate = uint32_t(std::max<int64_t>(0, ToInt(ini.ReadString("Datalist", "FileDate", "0"), 0)));
    if (FileSize != 0 && FileDate != 0) {
        QFileInfo fi(DataFileName);
        if (fi.size() != FileSize || PackedFileDate(DataFileName) != FileDate)
            Bits |= dsStale;
    }
    Format.Separator = char(sep);
    Format.Flags = uint8_t(ini.ReadInteger("Datalist", "Flags", 0));
    for (int n = 0; n < count; ++n) {
        std::string section = "Field" + ToText(n);
        TFieldDef* def = Format.Fields().Add();
        def->Name = ini.ReadString(section, "Caption", "");
        def->SetTypeName(ini.ReadString(section, "Type", ""));
        def->SetContentText(ini.ReadString(section, "Content", ""));
        def->DisplayWidth = BoundWidth(ini.ReadInteger(section, "Width", -1));
        int merge = ini.ReadInteger(section, "MergeOperation", 2);
        def->MergeOperation = TFieldMergeOperation(merge >= 0 && merge <= 7 ? merge : 2);
        if (ini.ValueExists(section, "Enums"))
            SetEnumsFromCommaText(*def, ini.ReadString(section, "Enums", ""));
    }
    Format.Flags = uint8_t((Format.Flags & ~dfEmbeddedSpec) | dfSideSpec);
    SideFileName = side;
    Bits |= dsLoaded;
    return true;
}

bool TDataSpec::WriteSideFile(const QString& recordedName)
{
    if (DataFileName.isEmpty())
        return false;
    QString side = SideSpecFileName(DataFileName);
    if (!FolderWritable(QFileInfo(side).absolutePath()))
        return false;
    try {
        ProfileIni ini(side);
        ini.SetAutoSave(false);
        for (const std::string& s : ini.ReadSections())
            ini.EraseSection(s);
        QFileInfo fi(DataFileName);
        ini.WriteString("Datalist", "FileSize", ToText(fi.exists() ? fi.size() : 0));
        ini.WriteString("Datalist", "FileDate", ToText(PackedFileDate(DataFileName)));
        const QString recorded = QDir::toNativeSeparators(
            recordedName.isEmpty() ? fi.absoluteFilePath() : QFileInfo(recordedName).absoluteFilePath());
        // A name Windows-1252 cannot hold (a folder named in another
        // alphabet) is written in its letters: the file is then UTF-8 with
        // its byte-order mark, which the reader takes as such. Meanwhile the
        // value holds the name's character references, found again below.
        const bool unicode = !cp1252::CanEncode(recorded);
        const std::string written = unicode ? cp1252::PathFromQString(recorded) : cp1252::FromQString(recorded);
        ini.WriteString("Datalist", "Filename", written);
        ini.WriteInteger("Datalist", "SplitChar", uint8_t(Format.Separator));
        ini.WriteInteger("Datalist", "FieldCount", Format.Fields().GetCount());
        ini.WriteInteger("Datalist", "Flags", Format.Flags);
        for (int n = 0; n < Format.Fields().GetCount(); ++n) {
            const TFieldDef* def = Format.Fields().GetFieldDef(n);
            std::string section = "Field" + ToText(n);
            ini.WriteString(section, "Caption", def->Name);
            ini.WriteString(section, "Type", def->GetTypeName());
            ini.WriteString(section, "Content", def->GetContentText());
            ini.WriteInteger(section, "Width", def->DisplayWidth);
            ini.WriteInteger(section, "MergeOperation", def->MergeOperation);
            if (def->EnumValues())
                ini.WriteString(section, "Enums", ToCommaText(*def->EnumValues()));
        }
        ini.UpdateFile();
        if (unicode) {
            QString text = cp1252::ToQString(ini.Text());
            text.replace(QLatin1String("Filename=") + cp1252::ToQString(written), QLatin1String("Filename=") + recorded);
            const QByteArray bytes = "\xEF\xBB\xBF" + text.toUtf8();
            if (!safe_file::WriteAll(side, std::string_view(bytes.constData(), size_t(bytes.size()))))
                return false;
        }
    } catch (const EKestrapError&) {
        return false;
    }
    SideFileName = side;
    return true;
}

// ---------------------------------------------------------------------------
// Loading

std::string FileOpenFailure(const QString& fileName)
{
    const QFileInfo fi(fileName);
    if (fi.isDir())
        return FailureText("qsFileIsFolder", "It is a folder, not a file.");
    if (!fi.exists())
        return FailureText("qsFileMissing", "The file does not exist.");
    if (!fi.isReadable())
        return FailureText("qsFileReadDenied", "You are not allowed to read this file.");
    return FailureText("qsFileCannotOpen", "The system refuses to open this file.");
}

std::string ListFileRefusal(const QString& fileName)
{
    QFile f(fileName);
    if (QFileInfo(fileName).isDir() || !f.open(QIODevice::ReadOnly))
        return FileOpenFailure(fileName);
    const QByteArray head = f.read(65536);
    const std::string_view text(head.constData(), size_t(head.size()));
    TDataSpec spec;
    size_t pos = 0;
    int64_t length = 0;
    if (spec.ReadHeader(text, pos, length) || Utf16ByteOrder(text) || !LooksBinary(text))
        return {};
    return FailureText("qsListNotText", "This file is not a text file.");
}

bool LoadFromStream(TCustomDataList& list, std::string_view data, int64_t byteCount, std::string* error)
{
    if (byteCount < 0 || int64_t(data.size()) < byteCount) {
        SetError(error, FailureText("qsListFileShort", "The file is shorter than its header says."));
        return false;
    }
    std::string_view text = data.substr(0, size_t(byteCount));
    if (LongestLine(text) > size_t(MaxListLineLength)) {
        SetError(error, LineTooLong(text));
        return false;
    }
    list.BeginUpdate();
    list.Rows().LoadFromText(std::string(text));
    list.EndUpdate();
    return true;
}

namespace {

// Rows from an owned text (no copy): the text becomes the rows' storage.
// With `quotedSeparator`, quoted fields keep their line breaks.
bool LoadRowsFromText(TCustomDataList& list, std::string&& text, std::string* error, char quotedSeparator = 0)
{
    const TLineScan scan = ScanLines(text, size_t(MaxListLineLength));
    if (scan.Longest > size_t(MaxListLineLength)) {
        SetError(error, LineTooLong(text));
        return false;
    }
    list.Rows().LoadFromOwnedText(std::move(text), quotedSeparator, scan.Breaks + 1);
    return true;
}

// The same over a view of the file's own pages, from `offset` on.
bool LoadRowsFromView(TCustomDataList& list, std::unique_ptr<TFileView> view, size_t offset, std::string* error,
                      char quotedSeparator = 0, const TLineScan* known = nullptr)
{
    const TLineScan scan =
        known ? *known : ScanLines(std::string_view(view->Data(), view->Size()).substr(offset), size_t(MaxListLineLength));
    if (scan.Longest > size_t(MaxListLineLength)) {
        SetError(error, LineTooLong(std::string_view(view->Data(), view->Size()).substr(offset)));
        return false;
    }
    list.Rows().LoadFromView(std::move(view), offset, quotedSeparator, scan.Breaks + 1);
    return true;
}

// From this size on, a file is read through a view of its pages rather than
// copied into fresh memory.
constexpr qint64 ViewMinimumBytes = qint64(1) << 20;

// Where the row that starts at `p` ends (with `quotedSeparator`, quoted
// fields keep their line breaks), and where the next one starts.
size_t RowEndAt(std::string_view text, size_t p, char quotedSeparator)
{
    size_t end = text.find_first_of("\r\n", p);
    if (end == std::string_view::npos)
        end = text.size();
    return quotedSeparator ? QuotedRowEnd(text, p, end, quotedSeparator) : end;
}

size_t PastLineBreak(std::string_view text, size_t end)
{
    if (end < text.size() && text[end] == '\r')
        ++end;
    if (end < text.size() && text[end] == '\n')
        ++end;
    return end;
}

// The first rows of a text as the loader would make them (line breaks as
// there; with `quotedSeparator`, quoted fields keep theirs).
std::vector<std::string> SampleRows(std::string_view text, char quotedSeparator, size_t count = 100)
{
    std::vector<std::string> rows;
    size_t p = 0;
    while (p < text.size() && rows.size() < count) {
        const size_t end = RowEndAt(text, p, quotedSeparator);
        rows.emplace_back(text.substr(p, end - p));
        p = PastLineBreak(text, end);
    }
    return rows;
}

// The separator a text without definition is split at when its quoted
// fields may hold line breaks (0: a plain split will do). Detection runs on
// the first lines; when quoted line breaks change those rows, it runs again
// on the rows they make.
char QuotedSeparatorFor(const TCustomDataList& list, std::string_view text, std::string_view lineFormat,
                        char separatorHint, const TLineScan* known = nullptr)
{
    if (!(list.ParseOptions & 4) || !(known ? known->Quote : text.find('"') != std::string_view::npos))
        return 0;
    TDataFormat probe;
    if (!lineFormat.empty()) {
        probe.Separator = separatorHint;
        probe.SetFromNamesLine(lineFormat);
        return probe.Separator;
    }
    std::vector<std::string> lines = SampleRows(text, 0);
    probe.Detect(lines, separatorHint);
    std::vector<std::string> rows = SampleRows(text, probe.Separator);
    if (rows != lines) {
        TDataFormat again;
        again.Detect(rows, separatorHint);
        return again.Separator;
    }
    return probe.Separator;
}

// A UTF-8 or UTF-16 text becomes the program's Windows-1252; the characters
// it could not hold are returned, for the warning that names their rows once
// the rows are known. NUL bytes become blanks, so that a row goes on past
// them (counted in a warning to the list's owner).
std::vector<TReplacedChar> ConvertFromUtf8(TCustomDataList& list, std::string& text, const QString& fileName)
{
    std::vector<TReplacedChar> replaced;
    UserTextToWindows1252(text, '?', &replaced);
    const int64_t nul = ReplaceNulBytes(text);
    if (nul > 0 && list.OnWarning)
        list.OnWarning(&list, lwNulReplaced,
                       FailureTexts("qsListNulReplaced", "%s NUL byte(s) of the file \"%s\" were replaced by a space.",
                                    {ToText(nul), NativeName(fileName)}));
    return replaced;
}

// A file that stops inside its last row: no line break after it, and the
// row stops before the list's last column (fewer separators than it has
// columns, an empty last value counting as one) or inside a quoted value.
// A whole row without the break (typed by hand) was not cut. A word to the
// list's owner names that row (from 1, the names line left out).
void WarnLastRowCut(TCustomDataList& list, bool endsInsideLine)
{
    const int count = list.GetRowCount();
    if (!endsInsideLine || count == 0 || !list.OnWarning)
        return;
    const std::string_view row = list.GetRow(count - 1)->GetTextView();
    const char separator = list.Format().Separator;
    const bool quotes = list.ParseOptions & 4;
    bool quoted = false;
    int fields = 1;
    for (const char c : row) {
        if (c == '"' && quotes)
            quoted = !quoted;
        else if (c == separator && !quoted)
            ++fields;
    }
    if (!quoted && fields >= list.GetFieldCount())
        return;
    list.OnWarning(&list, lwRowIncomplete,
                   FailureTexts("qsListRowIncomplete",
                                "Row %s of the list is incomplete: the file stops in the middle of it. Check it before you send.",
                                {ToText(int64_t(count))}));
}

// Whether a text (UTF-16 ones by their last character) stops after a line break.
bool EndsInsideLine(std::string_view text)
{
    if (text.empty())
        return false;
    if (Utf16ByteOrder(text)) {
        if (text.size() < 2)
            return false;
        const char a = text[text.size() - 2], b = text[text.size() - 1];
        const char last = a == '\0' ? b : a;
        return last != '\n' && last != '\r';
    }
    return text.back() != '\n' && text.back() != '\r';
}

// The rows (from 0, in the order the loader makes them, with the same
// quoted line breaks) that hold the replaced characters, each once.
std::vector<int64_t> RowsOfReplaced(std::string_view text, const std::vector<TReplacedChar>& replaced,
                                    char quotedSeparator)
{
    std::vector<int64_t> rows;
    size_t next = 0, p = 0;
    for (int64_t row = 0; p < text.size() && next < replaced.size(); ++row) {
        const size_t end = RowEndAt(text, p, quotedSeparator);
        bool here = false;
        while (next < replaced.size() && replaced[next].At < end) {
            here = here || replaced[next].At >= p;
            ++next;
        }
        if (here)
            rows.push_back(row);
        p = PastLineBreak(text, end);
    }
    return rows;
}

}  // namespace

std::string ReplacedCharsText(size_t count, const std::vector<int64_t>& rows)
{
    constexpr size_t Shown = 10;
    std::string named;
    for (size_t i = 0; i < rows.size() && i < Shown; ++i)
        named += (i ? ", " : "") + ToText(rows[i]);
    if (rows.size() > Shown)
        named += " " + FailureTexts("qsListMoreRows", "and %s more", {ToText(int64_t(rows.size() - Shown))});
    return named.empty()
               ? FailureText("qsListCharactersReplaced",
                             "%d character(s) of the file had no equivalent and were replaced by a question mark.",
                             int64_t(count))
               : FailureTexts("qsListCharactersReplacedRows",
                              "%s character(s) of the file have no equivalent in the program's character set and show as \"?\": row(s) %s.",
                              {ToText(int64_t(count)), named});
}

namespace {

// The warning of the replaced characters: their count and the rows of the
// list (from 1, the names line left out) that show them.
void WarnReplaced(TCustomDataList& list, size_t count, const std::vector<int64_t>& fileRows, bool namesLineDropped)
{
    if (count == 0 || !list.OnWarning)
        return;
    std::vector<int64_t> rows;
    for (int64_t r : fileRows)
        if (const int64_t row = r - (namesLineDropped ? 1 : 0); row >= 0)
            rows.push_back(row + 1);
    list.OnWarning(&list, lwCharactersReplaced, ReplacedCharsText(count, rows));
}

// How the names line of a file stands against a side definition's fields.
enum TNamesMatch { nmSame, nmMoved, nmOther };

// Compares the file's names line with the definition's names;
// when the file holds the same names in another order, the definition's
// fields are put in the file's order so that each keeps its type and kind.
TNamesMatch FollowNamesLine(TDataFormat& format, std::string_view line)
{
    std::vector<std::string> names;
    ParseDelimited(line, names, std::string_view(&format.Separator, 1));
    TFieldList& fields = format.Fields();
    // Case and accents aside: detection writes names capitalised.
    const auto sameName = [&](int i, int j) {
        return CompareFoldText(TrimText(names[size_t(i)]), TrimText(fields.GetFieldDef(j)->Name)) == 0;
    };
    const int n = fields.GetCount();
    while (int(names.size()) < n && !line.empty() && line.back() == format.Separator) {
        names.emplace_back();   // a trailing empty name is not kept by the split
        line.remove_suffix(1);
    }
    if (int(names.size()) != n)
        return nmOther;
    bool same = true;
    for (int i = 0; i < n && same; ++i)
        same = sameName(i, i);
    if (same)
        return nmSame;
    // Each name of the file must take a distinct field of the definition.
    std::vector<int> order(size_t(n), -1);
    std::vector<bool> taken(size_t(n), false);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n && order[size_t(i)] < 0; ++j)
            if (!taken[size_t(j)] && sameName(i, j)) {
                order[size_t(i)] = j;
                taken[size_t(j)] = true;
            }
        if (order[size_t(i)] < 0)
            return nmOther;
    }
    TFieldList before;
    before.Assign(fields);
    for (int i = 0; i < n; ++i)
        fields.GetFieldDef(i)->Assign(*before.GetFieldDef(order[size_t(i)]));
    return nmMoved;
}

}  // namespace

bool LoadFromFile(TCustomDataList& list, const QString& fileName, std::string_view lineFormat, int options,
                  char separatorHint, std::string* error)
{
    EnsureInstalled();
    const std::string name = fileName.toUtf8().toStdString();
    if (!(options & loReload) && !list.FileName().empty() &&
        QString::fromUtf8(list.FileName()).compare(fileName, Qt::CaseInsensitive) == 0)
        return false;
    if (!list.FileName().empty() && list.Modified() && list.OnFileChanging && !list.OnFileChanging(&list))
        return false;

    bool read = false;
    list.BeginUpdate();
    list.SetLoading(true);
    try {
        list.Clear(true);
        // The header is read from the start of the file; the body then goes
        // straight into the buffer that becomes the rows' storage.
        std::string bytes;
        // Or the file's own pages, the body from `pos` on.
        std::unique_ptr<TFileView> view;
        TDataSpec spec;
        spec.DataFileName = fileName;
        size_t pos = 0;
        int64_t bodyLength = 0;
        bool embedded = false;
        bool opened = false;
        if (!fileName.isEmpty()) {
            QFile f(fileName);
            if (f.open(QIODevice::ReadOnly)) {
                opened = true;
                const qint64 size = f.size();
                if (size > MaxListBodyLength * 2)
                    throw EListFileError(FailureText("qsListFileTooLarge", "The file is too large."));
                QByteArray head = f.read(std::min<qint64>(size, HeaderProbeBytes));
                std::string_view headView(head.constData(), size_t(head.size()));
                size_t headPos = 0;
                embedded = !head.isEmpty() && spec.ReadHeader(headView, headPos, bodyLength);
                if (embedded)
                    pos = headPos;
                else
                    spec.Reset();
                if (size >= ViewMinimumBytes && !(embedded && (spec.Format.Flags & dfCompressed)))
                    view = TFileView::Open(QFile::encodeName(fileName).toStdString());
                if (view && view->Size() < pos)
                    view.reset();
                if (view) {
                    if (!embedded && head.size() == HeaderProbeBytes) {
                        // A header longer than the probe: read it from the whole file.
                        size_t at = 0;
                        embedded = spec.ReadHeader(std::string_view(view->Data(), view->Size()), at, bodyLength);
                        if (embedded)
                            pos = at;
                        else
                            spec.Reset();
                    }
                } else {
                    // The body (or the whole file when no header was read).
                    f.seek(qint64(pos));
                    ReserveLarge(bytes, size_t(std::max<qint64>(size - qint64(pos), 0)));
                    bytes.resize(size_t(std::max<qint64>(size - qint64(pos), 0)));
                    qint64 got = bytes.empty() ? 0 : f.read(bytes.data(), qint64(bytes.size()));
                    bytes.resize(size_t(std::max<qint64>(got, 0)));
                    if (got == size - qint64(pos))
                        bytes += f.readAll().toStdString();   // a file that grew meanwhile
                    if (!embedded && head.size() == HeaderProbeBytes && size > HeaderProbeBytes) {
                        // A header longer than the probe: read it from the whole file.
                        embedded = spec.ReadHeader(bytes, pos, bodyLength);
                        if (embedded)
                            bytes.erase(0, pos);
                    }
                    pos = 0;
                }
            } else if (f.exists()) {
                SetError(error, FileOpenFailure(fileName));
            }
        }
        bool sideRead = false;
        // Characters the program's text cannot hold: how many, and the rows
        // of the file that show them.
        size_t replacedCount = 0;
        std::vector<int64_t> replacedRows;
        const bool quotes = list.ParseOptions & 4;
        const std::string_view all = view ? std::string_view(view->Data() + pos, view->Size() - pos)
                                          : std::string_view(bytes).substr(pos);
        const bool endsInsideLine = !embedded && EndsInsideLine(all);
        if (embedded) {
            const char quoted = quotes ? spec.Format.Separator : 0;
            if (spec.Format.Flags & dfCompressed) {
                std::string body;
                if (Inflate(all, bodyLength, true, body, error)) {
                    view.reset();
                    bytes.clear();
                    bytes.shrink_to_fit();
                    read = LoadRowsFromText(list, std::move(body), error, quoted);
                }
            } else if (view) {
                read = LoadRowsFromView(list, std::move(view), pos, error, quoted);
            } else {
                read = LoadRowsFromText(list, std::move(bytes), error, quoted);
            }
        } else if (opened) {
            // A side definition that says the body is compressed: the body is
            // one zlib stream to its end (its length is not recorded).
            sideRead = spec.ReadSideFile();
            if (sideRead && (spec.Format.Flags & dfCompressed) && LooksLikeZlib(all)) {
                std::string body;
                if (Inflate(all, 0, false, body, error)) {
                    view.reset();
                    read = LoadRowsFromText(list, std::move(body), error, quotes ? spec.Format.Separator : 0);
                }
            } else if (!Utf16ByteOrder(all) && LooksBinary(all)) {
                // A picture or a program given a list's name: rows of it
                // would be garbage.
                SetError(error, FailureText("qsListNotText", "This file is not a text file."));
            } else if (view && !LooksLikeUtf8(all) && !Utf16ByteOrder(all) && !std::memchr(all.data(), 0, all.size())) {
                // One pass over the file for its lines, longest line and quotes.
                const TLineScan scan = ScanLines(all, size_t(MaxListLineLength));
                const char quoted = !quotes ? 0
                                    : sideRead ? spec.Format.Separator
                                               : QuotedSeparatorFor(list, all, lineFormat, separatorHint, &scan);
                read = LoadRowsFromView(list, std::move(view), pos, error, quoted, &scan);
            } else {
                if (view) {
                    // Converted in place: a copy of our own.
                    bytes.assign(all);
                    view.reset();
                }
                // A file of the user's own: it may be UTF-8, and its quoted
                // fields may hold line breaks.
                const std::vector<TReplacedChar> replaced = ConvertFromUtf8(list, bytes, fileName);
                const char quoted = !quotes ? 0
                                    : sideRead ? spec.Format.Separator
                                               : QuotedSeparatorFor(list, bytes, lineFormat, separatorHint);
                replacedCount = replaced.size();
                replacedRows = RowsOfReplaced(bytes, replaced, quoted);
                read = LoadRowsFromText(list, std::move(bytes), error, quoted);
            }
        }
        // A file read whole is loaded even without rows: an empty list saved
        // with its definition comes back with its columns.
        if (read) {
            // The name keeps its case: names differ by case here.
            list.SetFileName(name);
            list.SetFileAge(FileAgeMs(fileName));
            if (!embedded && !sideRead)
                sideRead = spec.ReadSideFile();
            // A side definition that is not the file's is never used: its
            // columns would not be the file's (a sent column read as another).
            // It is set aside with a word to the list's owner, and the
            // columns come from the file itself.
            std::string specRefusal = embedded ? std::string() : spec.Refusal;
            const auto refuseSpec = [&] {
                spec.Reset();
                specRefusal = FailureText("qsListSpecOtherColumns", "It does not describe the columns of the list.");
            };
            if (sideRead && spec.Stale()) {
                TDataFormat fresh;
                fresh.DetectFromRows(list.Rows(), 0);
                if (!fresh.Equals(spec.Format))
                    refuseSpec();
            }
            // The user may have moved columns of the file since the side
            // definition was written: a definition holds its types and kinds
            // by position, so it follows the names line; one that does not
            // name the file's columns is set aside.
            bool moved = false;
            if (sideRead && spec.Loaded() && (spec.Format.Flags & dfNamesLine) && list.GetRowCount() > 0) {
                const TNamesMatch match = FollowNamesLine(spec.Format, list.GetRow(0)->GetTextView());
                moved = match == nmMoved;
                if (match == nmOther)
                    refuseSpec();
            }
            if (moved)
                spec.WriteSideFile();
            bool namesDropped = false;
            if (spec.Loaded()) {
                list.Format().Assign(spec.Format);
                if (!embedded) {
                    list.SetSpecFileName(spec.SideFileName.toUtf8().toStdString());
                    if ((spec.Format.Flags & dfNamesLine) && list.GetRowCount() > 0) {
                        list.DeleteRow(0);
                        namesDropped = true;
                    }
                }
            } else {
                if (!lineFormat.empty()) {
                    // No hint: the names line shows its own separator.
                    list.Format().Separator = separatorHint;
                    list.Format().SetFromNamesLine(lineFormat);
                } else {
                    list.Format().DetectFromRows(list.Rows(), separatorHint);
                    if (list.Format().Flags & dfNamesLine) {
                        list.DeleteRow(0);
                        namesDropped = true;
                    }
                }
                if (!(options & loNoAnalysis)) {
                    // A definition set aside stays on disk until the list is
                    // saved: the load does not write a new one over it.
                    const int mode = list.SpecMode();
                    if (!specRefusal.empty())
                        list.SetSpecModeValue(smNone);
                    AnalyseFields(list);
                    list.SetSpecModeValue(mode);
                }
            }
            if (!specRefusal.empty() && list.OnWarning)
                list.OnWarning(&list, lwSpecRefused,
                               FailureTexts("qsListSpecRefused", "The column definition \"%s\" was set aside.|%s|The columns are read from the list itself; the next save writes a new definition.",
                                            {NativeName(SideSpecFileName(fileName)), specRefusal}));
            WarnReplaced(list, replacedCount, replacedRows, namesDropped);
            WarnLastRowCut(list, endsInsideLine);
        } else if (list.GetRowCount() > 0) {
            list.Clear(true);
        }
        list.Changed(dcLoaded | dcFormat | dcRowCount | dcFile);
    } catch (const EListFileError& e) {
        SetError(error, e.what());
        list.Clear(true);
        read = false;
    } catch (const std::bad_alloc&) {
        SetError(error, NoMemory());
        list.Clear(true);
        read = false;
    } catch (const std::exception&) {
        SetError(error, FailureText("qsListReadFailed", "The file could not be read to its end."));
        list.Clear(true);
        read = false;
    }
    list.SetLoading(false);
    list.EndUpdate();
    if (read) {
        if (list.AutoParsing)
            list.ParseAllRows(false);
        else if (list.TimerParsing)
            list.StartParseTimer();
    }
    return read;
}

// ---------------------------------------------------------------------------
// Saving

void SetSpecMode(TCustomDataList& list, int mode)
{
    if (mode >= smNone && mode <= smSideFile)
        list.SetSpecModeValue(mode);
}

void TakeListFile(TCustomDataList& list, const QString& fileName)
{
    list.BeginUpdate();
    list.SetModified(false);
    list.SetFileName(fileName.toUtf8().toStdString());
    list.SetFileAge(FileAgeMs(fileName));
    const QString side = SideSpecFileName(fileName);
    list.SetSpecFileName(QFileInfo::exists(side) ? side.toUtf8().toStdString() : std::string());
    list.Changed(dcFile);
    list.EndUpdate();
}

void SetListFileName(TCustomDataList& list, const QString& fileName)
{
    list.SetFileName(fileName.toUtf8().toStdString());
}

bool SaveSideSpec(TCustomDataList& list, const QString& finalName)
{
    if (list.SpecMode() == smNone || list.FileName().empty())
        return false;
    TDataSpec spec;
    spec.DataFileName = ListFileName(list);
    spec.Format.Assign(list.Format());
    if (!spec.WriteSideFile(finalName))
        return false;
    list.SetSpecFileName(spec.SideFileName.toUtf8().toStdString());
    return true;
}

bool FileChanged(const TCustomDataList& list)
{
    if (list.FileName().empty() || list.FileAge() == 0)
        return false;
    QString name = ListFileName(list);
    return QFileInfo::exists(name) && FileAgeMs(name) > list.FileAge();
}

void SetListSeparator(TCustomDataList& list, char separator)
{
    if (list.GetSplitChar() == separator)
        return;
    list.ParseAllRows(false);
    list.SetSplitChar(separator);
    for (int i = 0; i < list.GetRowCount(); ++i)
        list.GetRow(i)->RebuildLine();
}

void TouchFileAge(TCustomDataList& list)
{
    if (list.FileName().empty())
        return;
    QString name = ListFileName(list);
    if (QFileInfo::exists(name))
        list.SetFileAge(FileAgeMs(name));
}

int SaveToFile(TCustomDataList& list, const QString& fileNameIn, bool onlyIfModified, const TRowList* rowsIn,
               std::string* error, const QString& finalName)
{
    EnsureInstalled();
    if (onlyIfModified && !list.Modified())
        return -1;
    QString fileName = fileNameIn.isEmpty() ? ListFileName(list) : fileNameIn;
    if (fileName.isEmpty()) {
        SetError(error, FailureText("qsListNoFileName", "No file name is given."));
        return -1;
    }
    const TRowList& rows = rowsIn ? *rowsIn : list.Rows();
    QFileInfo target(fileName);
    if (!QDir().mkpath(target.absolutePath())) {
        SetError(error, FailureTexts("qsListCannotCreateFolder", "The folder \"%s\" cannot be created.",
                                     {NativeName(target.absolutePath())}));
        return -1;
    }

    uint8_t flags = list.Format().Flags;
    const bool specOnEntry = flags & (dfEmbeddedSpec | dfSideSpec);
    if (fileName.endsWith(".dico", Qt::CaseInsensitive))
        flags = uint8_t((flags | dfEmbeddedSpec) & ~dfSideSpec);
    if (!(flags & (dfEmbeddedSpec | dfSideSpec))) {
        if (list.SpecMode() == smEmbedded)
            flags |= dfEmbeddedSpec;
        else if (list.SpecMode() == smSideFile)
            flags |= dfSideSpec;
    }
    // A compressed body is only found again through a definition (embedded,
    // or a side file that says so): without one the body is written plain.
    if ((flags & dfCompressed) && !(flags & (dfEmbeddedSpec | dfSideSpec)))
        flags &= uint8_t(~dfCompressed);
    list.Format().Flags = flags;
    const bool embedded = flags & dfEmbeddedSpec;
    const bool compressed = flags & dfCompressed;
    const bool namesLine = !embedded && (specOnEntry || list.SpecMode() != smNone) &&
                           ((flags & dfNamesLine) || list.SpecMode() == smNamesLine);

    bool ok = true;
    std::string failure;
    bool started = list.BeginProgress();
    try {
        // Rows are written as they stand: a changed row is rebuilt from its
        // fields, an untouched one keeps its line byte for byte.
        const int n = rows.GetCount();
        int64_t rowBytes = 0;
        for (int i = 0; i < n; ++i) {
            size_t len = rows.GetRow(i)->GetTextView().size();
            if (len > size_t(MaxListLineLength)) {
                ok = false;
                failure = FailureText("qsListRowTooLong", "Row %d of the list is longer than 65,535 characters.", i + 1);
                break;
            }
            rowBytes += int64_t(len) + 2;
        }
        // A name holding the separator is quoted, as a field is, so the names
        // line splits into as many names as there are columns.
        std::string names;
        if (namesLine) {
            const TFieldList& fields = list.Fields();
            const char sep = list.Format().Separator;
            for (int i = 0; i < fields.GetCount(); ++i) {
                if (i)
                    names.push_back(sep);
                const std::string& nm = fields.GetFieldDef(i)->Name;
                if (nm.find(sep) != std::string::npos)
                    names += '"' + nm + '"';
                else
                    names += nm;
            }
            names += "\r\n";
        }
        // One buffer: the plain header, then the names line and the rows
        // (which are compressed into a second buffer when asked).
        std::string out;
        if (ok && embedded) {
            TDataSpec spec;
            spec.Format.Assign(list.Format());
            out = spec.BuildHeader(rowBytes);
        }
        std::string plainBody;
        std::string& body = compressed ? plainBody : out;
        if (ok)
            ReserveLarge(body, body.size() + names.size() + size_t(rowBytes));
        body += names;
        for (int i = 0; i < n && ok; ++i) {
            std::string_view line = rows.GetRow(i)->GetTextView();
            body.append(line.data(), line.size());
            body += "\r\n";
            if (list.StepProgress(i, n, true)) {
                ok = false;
                failure = FailureText("qsListSaveStopped", "The save was stopped.");
            }
        }
        if (ok && compressed) {
            if (!Deflate(plainBody, out)) {
                ok = false;
                failure = NoMemory();
            }
            std::string().swap(plainBody);
        }
        if (ok) {
            QSaveFile file(fileName);
            if (!file.open(QIODevice::WriteOnly) || file.write(out.data(), qint64(out.size())) != qint64(out.size()) ||
                !safe_file::Commit(file)) {
                ok = false;
                failure = WriteFailure(fileName, file);
            }
        }
    } catch (const std::bad_alloc&) {
        ok = false;
        failure = NoMemory();
    } catch (const std::exception&) {
        ok = false;
        failure = FailureText("qsFileCannotWrite", "The system refuses to write this file.");
    }
    if (started)
        list.EndProgress();
    list.BeginUpdate();
    if (ok) {
        list.SetModified(false);
        list.SetFileName(fileName.toUtf8().toStdString());
        list.SetFileAge(FileAgeMs(fileName));
        if (flags & dfSideSpec)
            SaveSideSpec(list, finalName);
    } else {
        SetError(error, failure);
    }
    list.Changed(dcFile);
    list.EndUpdate();
    return ok ? 0 : -1;
}
