#include "recipients/received_record.h"

#include "datalist/list_file.h"
#include "datalist/text_encoding.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/safe_file.h"
#include "recipients/sent_marking.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <zlib.h>

namespace {

std::string Shown(const QString& file) { return cp1252::FromQString(QDir::toNativeSeparators(file)); }

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

}  // namespace

TRecordPart RecordPart(std::string_view bytes, int64_t offset)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    for (size_t at = 0; at < bytes.size();) {
        const uInt n = uInt(std::min<size_t>(bytes.size() - at, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), n);
        at += n;
    }
    return {offset, int64_t(bytes.size()), uint32_t(crc)};
}

bool RecordHolds(std::string_view record, const TRecordPart& part)
{
    if (part.Offset < 0 || part.Length < 0 || part.Offset + part.Length > int64_t(record.size())) return false;
    return RecordPart(record.substr(size_t(part.Offset), size_t(part.Length)), part.Offset).Crc == part.Crc;
}

std::string RecordWithout(std::string_view record, const std::vector<TRecordPart>& parts)
{
    std::vector<std::pair<int64_t, int64_t>> cut;  // [begin, end)
    for (const TRecordPart& p : parts)
        if (RecordHolds(record, p)) cut.emplace_back(p.Offset, p.Offset + p.Length);
    std::sort(cut.begin(), cut.end());
    std::string out;
    int64_t at = 0;
    for (const auto& [begin, end] : cut) {
        if (begin > at) out.append(record.substr(size_t(at), size_t(begin - at)));
        at = std::max(at, end);
    }
    if (at < int64_t(record.size())) out.append(record.substr(size_t(at)));
    return out;
}

void TReceivedRecord::Reset(const QString& campaignFolder, const QString& file)
{
    FFolder = campaignFolder;
    FFile = file;
    FHeld.clear();
    FUnrecorded.clear();
    FDamaged = false;
}

int TReceivedRecord::UnrecordedCount() const
{
    size_t n = 0;
    for (const TUnrecorded& u : FUnrecorded) n += u.Lines.size();
    return int(n);
}

void TReceivedRecord::KeepUnrecorded(std::vector<std::string> lines, int64_t mayBeAt)
{
    if (lines.empty()) return;
    TUnrecorded u{std::move(lines), {}};
    if (mayBeAt >= 0) u.MayBeAt = RecordPart(JoinLines(u.Lines), mayBeAt);
    FUnrecorded.push_back(std::move(u));
}

std::vector<TRecordPart> TReceivedRecord::FoundParts(std::string_view record) const
{
    std::vector<TRecordPart> parts = FHeld;
    for (const TUnrecorded& u : FUnrecorded)
        if (RecordHolds(record, u.MayBeAt)) parts.push_back(u.MayBeAt);
    return parts;
}

bool TReceivedRecord::Apply(TCustomDataList& recipients, std::string* note)
{
    QFile file(FFile);
    QByteArray read;
    if (file.open(QIODevice::ReadOnly)) read = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        // Never deleted unread: the next opening reads it again.
        if (note)
            *note = FormatTexts("qsReceivedUnreadable", {Shown(FFile), FileOpenFailure(FFile)}) + " " +
                    Translate("qsReceivedKept");
        return false;
    }
    file.close();
    const std::string_view record(read.constData(), size_t(read.size()));
    // Lines whose marks the list holds already mark nothing again.
    std::string bytes = RecordWithout(record, FoundParts(record));
    if (Utf16ByteOrder(bytes) || bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        UserTextToWindows1252(bytes);  // a file converted since the send wrote it
    else if (bytes.find('\0') != std::string::npos || LooksBinary(bytes))
        FDamaged = true;  // the addresses the send writes never hold a NUL byte
    MarkSentAddressesWaiting(recipients, SplitRecordLines(bytes));
    FHeld = {RecordPart(record, 0)};
    std::erase_if(FUnrecorded, [&](const TUnrecorded& u) { return RecordHolds(record, u.MayBeAt); });
    return true;
}

TReceivedRecord::TFlush TReceivedRecord::Flush()
{
    if (FUnrecorded.empty()) return flWritten;
    if (FFolder.isEmpty() || !QFileInfo(FFolder).isDir()) return flNoFolder;
    // Lines still where they were written before the file went (its folder back in place).
    if (std::any_of(FUnrecorded.begin(), FUnrecorded.end(), [](const TUnrecorded& u) { return u.MayBeAt.Offset >= 0; })) {
        QFile in(FFile);
        if (in.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = in.readAll();
            const std::string_view record(bytes.constData(), size_t(bytes.size()));
            std::erase_if(FUnrecorded, [&](const TUnrecorded& u) {
                if (!RecordHolds(record, u.MayBeAt)) return false;
                FHeld.push_back(u.MayBeAt);
                return true;
            });
        }
        if (FUnrecorded.empty()) return flWritten;
    }
    std::string text;
    for (const TUnrecorded& u : FUnrecorded) text += JoinLines(u.Lines);
    QFile out(FFile);
    const bool existed = QFile::exists(FFile);
    qint64 before = -1;
    size_t lead = 0;
    bool written = false;
    if (QDir().mkpath(QFileInfo(FFile).path()) && out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        before = out.size();
        // A file that does not end its last line gets a line break first.
        if (before > 0) {
            QFile tail(FFile);
            if (tail.open(QIODevice::ReadOnly) && tail.seek(before - 1) && tail.read(1) != "\n") {
                text.insert(0, "\r\n");
                lead = 2;
            }
        }
        written = out.write(text.data(), qint64(text.size())) == qint64(text.size()) && out.flush();
        out.close();
    }
    if (written) {
        FHeld.push_back(RecordPart(std::string_view(text).substr(lead), before + int64_t(lead)));
        FUnrecorded.clear();
        return flWritten;
    }
    // Half a line would join a later one: the file goes back to its size.
    if (!existed)
        QFile::remove(FFile);
    else if (before >= 0)
        QFile::resize(FFile, before);
    return flRefused;
}

std::optional<std::string> TReceivedRecord::Remaining() const
{
    if (FDamaged || (FHeld.empty() && FUnrecorded.empty())) return std::nullopt;
    QFile in(FFile);
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) return std::nullopt;
    const std::string_view record(bytes.constData(), size_t(bytes.size()));
    const std::vector<TRecordPart> parts = FoundParts(record);
    if (std::none_of(parts.begin(), parts.end(), [&](const TRecordPart& p) { return RecordHolds(record, p); }))
        return std::nullopt;
    return RecordWithout(record, parts);
}

void TReceivedRecord::Saved(std::string* note)
{
    FHeld.clear();
    FUnrecorded.clear();
    if (FDamaged) {
        FDamaged = false;
        // What it held beside its lines may be marks no one read: kept aside.
        const QString aside = safe_file::KeepAside(FFile, true);
        if (note)
            *note = FormatTexts("qsReceivedNotText", {Shown(FFile)}) + "|" +
                    (aside.isEmpty() ? Translate("qsReceivedKept")
                                     : FormatTexts("qsReceivedSetAside", {Shown(aside)}));
        return;
    }
    const QFileInfo info(FFile);
    if (info.isFile() && info.size() == 0) QFile::remove(FFile);
}

bool TReceivedRecord::Drop(std::string* note)
{
    if (const std::optional<std::string> rest = Remaining()) {
        const bool done = rest->empty() ? QFile::remove(FFile) || !QFile::exists(FFile)
                                        : safe_file::WriteAll(FFile, *rest);
        if (!done) return false;
    }
    Saved(note);
    return true;
}
