// TQDB: opening and reading a database file into its work copy and index,
// closing, and rebuilding the file from the work copy.
#include "foundation/qdb.h"
#include "platform/safe_file.h"

#include "platform/cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <new>

namespace {

QString& TempFolderSetting()
{
    static QString folder;
    return folder;
}

constexpr qint64 kCopyBuffer = 1 << 20;

}  // namespace

qint64 TQDB::ReadFully(QFile& file, char* into, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const qint64 got = file.read(into + done, length - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

std::string QDBNotValidMessage(const std::string& file) { return "The file " + file + " is not a valid QDB file"; }
std::string QDBIndexMemoryMessage(const std::string& file) { return "Not enough memory to extend the index to " + file; }

// The private work folder and the data store copy that stays open with the file.
struct TQDB::Work {
    QTemporaryDir dir;
    QFile data;
    explicit Work(const QString& templatePath) : dir(templatePath) {}
};

TQDB::TQDB() = default;

TQDB::~TQDB()
{
    try {
        Close();
    } catch (...) {
        Discard();
    }
}

void TQDB::SetTempFolder(const QString& folder) { TempFolderSetting() = folder; }

std::string TQDB::AboutAuthor() const { return "Kestrap 2 keyed-file database"; }
std::string TQDB::AboutVersion() const { return "2.0"; }

std::string TQDB::NameText() const { return cp1252::FromQString(FFileName); }

void TQDB::ThrowInvalid(bool index) const
{
    if (index)
        throw EQDBIndexError(QDBNotValidMessage(NameText()));
    throw EQDBFileError(QDBNotValidMessage(NameText()));
}

// --- opening ----------------------------------------------------------------------------

void TQDB::SetFileName(const QString& name)
{
    QString path = name;
    if (!path.isEmpty()) {
        if (FExpandedFileNames)  // "." and ".." resolved too, so one file has one name
            path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (!QFileInfo(path).fileName().contains(QLatin1Char('.')))
            path += QStringLiteral(".QDB");
    }
    if (FActive && path == FFileName)
        return;
    Close();
    if (path.isEmpty())
        return;
    try {
        Open(path);
    } catch (...) {
        Discard();
        throw;
    }
}

void TQDB::Open(const QString& path)
{
    FFileName = path;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw EQDBFileError("");
    if (!info.exists()) {
        // A read-only component leaves the disk as it found it.
        if (FReadOnly)
            throw EQDBFileError("");
        if (!safe_file::WriteAll(path, qdb::EmptyDatabase()))
            throw EQDBFileError("");
    }
    // Each file decides its own key case: a flag left from the previous file
    // of this component would hide or merge keys of this one.
    FCaseSensitive = false;
    ReadFile(path);
    FActive = true;
    if (const qdb::KeyedEntry* e = FindAdmin("QDBCaseSensitive")) {
        std::string bytes;
        ReadStored(e->entry, bytes);
        FCaseSensitive = qdb::AdminBoolean(bytes);
        if (FCaseSensitive)
            SortData();
    }
    FItemIndex = FData.empty() ? -1 : 0;
    FIsFirst = true;
    FIsLast = FData.size() <= 1;
    Notify(OnFileAssigned);
}

void TQDB::ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EQDBFileError("");
    FFileTime = file.fileTime(QFileDevice::FileModificationTime);
    if (!(file.permissions() & QFileDevice::WriteOwner))
        FReadOnly = true;
    const uint64_t fileSize = uint64_t(file.size());

    const QByteArray head = file.read(32);
    qdb::Layout layout;
    if (qdb::ReadHeader(std::string_view(head.constData(), size_t(head.size())), fileSize, layout)
        != qdb::HeaderStatus::Ok)
        ThrowInvalid(false);
    FDataLength = layout.dataLength;

    qdb::Digest key{};
    if (layout.hasPassword) {
        std::string password = FPassword;
        if (password.empty() && OnDemandPassword)
            OnDemandPassword(*this, password);
        key = qdb::PasswordKey(password);
        if (qdb::CheckValue(key) != layout.check)
            throw EQDBInvalidPW();
        FPassword = password;
    }

    QString folder = TempFolderSetting();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    FWork = std::make_unique<Work>(QDir(folder).filePath(QStringLiteral("QDB-XXXXXX")));
    if (!FWork->dir.isValid())
        throw EQDBIndexError(kQDBTempFileMessage);
    FWork->data.setFileName(FWork->dir.filePath(QStringLiteral("QDBdata.tmp")));
    if (!FWork->data.open(QIODevice::ReadWrite | QIODevice::Truncate))
        throw EQDBIndexError(kQDBTempFileMessage);

    // The data store copy, unscrambled chunk by chunk.
    if (!file.seek(qint64(layout.dataOffset)))
        ThrowInvalid(false);
    const qint64 chunk = layout.hasPassword ? qint64(qdb::ChunkSize(layout.dataLength)) : kCopyBuffer;
    std::string buffer(size_t(std::min<qint64>(chunk, std::max<qint64>(layout.dataLength, 1))), '\0');
    for (qint64 left = layout.dataLength; left > 0;) {
        const qint64 n = std::min<qint64>(chunk, left);
        if (ReadFully(file, buffer.data(), n) != n)
            ThrowInvalid(false);
        if (layout.hasPassword)
            qdb::ScrambleChunk(key, reinterpret_cast<uint8_t*>(buffer.data()), size_t(n));
        if (FWork->data.write(buffer.data(), n) != n)
            throw EQDBIndexError(kQDBTempFileMessage);
        left -= n;
    }

    const uint64_t markAt = layout.dataOffset + layout.dataLength;
    const QByteArray eight = file.read(8);
    uint32_t indexLength = 0;
    // A wrong mark is a file error; an index that runs past the file cannot
    // be read, which is an index error.
    const qdb::HeaderStatus indexStatus =
        qdb::ReadIndexHeader(std::string_view(eight.constData(), size_t(eight.size())), markAt, fileSize, indexLength);
    if (indexStatus != qdb::HeaderStatus::Ok)
        ThrowInvalid(indexStatus == qdb::HeaderStatus::Truncated && eight.size() == 8);
    FIndexCopy.assign(indexLength, '\0');
    if (ReadFully(file, FIndexCopy.data(), indexLength) != qint64(indexLength))
        ThrowInvalid(true);
    if (layout.hasPassword)
        qdb::ScrambleRegion(key, reinterpret_cast<uint8_t*>(FIndexCopy.data()), FIndexCopy.size());

    std::vector<qdb::KeyedEntry> entries;
    try {
        if (qdb::ReadIndex(FIndexCopy, FDataLength, entries) != qdb::IndexStatus::Ok)
            ThrowInvalid(true);
    } catch (const std::bad_alloc&) {
        ThrowInvalid(true);
    }
    const size_t step = entries.size() / 10 + 1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].entry.flags & qdb::kFlagAdmin)
            FAdmin.push_back(std::move(entries[i]));
        else
            FData.push_back(std::move(entries[i]));
        if (ProgressUpdate && (i + 1) % step == 0)
            ProgressUpdate(*this, int(10 * (i + 1) / step), 0);
    }
    if (ProgressUpdate)
        ProgressUpdate(*this, 0, 0);

    // Admin keys are unique without regard to case; a file that repeats one
    // cannot be indexed.
    auto adminLess = [](const qdb::KeyedEntry& a, const qdb::KeyedEntry& b) {
        return qdb::CompareKeys(a.key, b.key, false) < 0;
    };
    std::stable_sort(FAdmin.begin(), FAdmin.end(), adminLess);
    for (size_t i = 1; i < FAdmin.size(); ++i)
        if (qdb::CompareKeys(FAdmin[i - 1].key, FAdmin[i].key, false) == 0) {
            FAdmin.clear();
            FData.clear();
            throw EQDBIndexError(QDBIndexMemoryMessage(NameText()));
        }

    // The file holds the data entries in descending order.
    std::reverse(FData.begin(), FData.end());
    SortData();
}

void TQDB::SortData()
{
    // A file written elsewhere may order its keys by another collation; the
    // lookups need the order they search with, or keys would go missing.
    // Stable, so entries with equal keys keep their file order.
    const bool cs = FCaseSensitive;
    auto less = [cs](const qdb::KeyedEntry& a, const qdb::KeyedEntry& b) {
        return qdb::CompareKeys(a.key, b.key, cs) < 0;
    };
    if (!std::is_sorted(FData.begin(), FData.end(), less))
        std::stable_sort(FData.begin(), FData.end(), less);
}

void TQDB::ReadStored(const qdb::IndexEntry& entry, std::string& out) const
{
    // The index was checked against the data length, and the copy holds exactly
    // that many bytes; a short read means the work file was tampered with.
    out.assign(entry.length, '\0');
    if (!FWork->data.seek(entry.offset) || ReadFully(FWork->data, out.data(), entry.length) != qint64(entry.length))
        ThrowInvalid(true);
}

// --- closing ---------------------------------------------------------------------------------

void TQDB::Close()
{
    if (!FActive) {
        Discard();
        return;
    }
    try {
        ClearCache();
        if (!FReadOnly)
            Rebuild();
    } catch (...) {
        Discard();
        throw;
    }
    Discard();
}

void TQDB::Rebuild()
{
    std::string index;
    if (!FSaveOnClose) {
        index = FIndexCopy;
    } else {
        qdb::AppendU32(index, uint32_t(FAdmin.size() + FData.size()));
        const size_t total = FAdmin.size() + FData.size();
        const size_t step = total / 10 + 1;
        size_t done = 0;
        auto put = [&](const qdb::KeyedEntry& e) {
            qdb::AppendIndexEntry(index, e);
            ++done;
            if (ProgressUpdate && done % step == 0)
                ProgressUpdate(*this, int(10 * done / step), 1);
        };
        for (auto it = FAdmin.rbegin(); it != FAdmin.rend(); ++it)
            put(*it);
        for (auto it = FData.rbegin(); it != FData.rend(); ++it)
            put(*it);
        index += '\0';
        if (ProgressUpdate)
            ProgressUpdate(*this, 0, 1);
    }

    // A file changed on disk since it was opened is kept unless the owner agrees.
    QString target = FFileName;
    const QFileInfo now(target);
    if (!now.exists() || now.fileTime(QFileDevice::FileModificationTime) != FFileTime) {
        bool ok = false;
        if (BeforeOverWrite)
            BeforeOverWrite(*this, ok);
        if (!ok) {
            const QDir folder = now.absoluteDir();
            QString name = now.fileName();
            do
                name.prepend(QStringLiteral("1."));
            while (QFileInfo::exists(folder.filePath(name)));
            target = folder.filePath(name);
        }
    }

    const bool scramble = !FPassword.empty();
    const qdb::Digest key = qdb::PasswordKey(FPassword);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw EQDBFileError("");
    std::string head(qdb::kMagic);
    if (scramble) {
        head += qdb::kPasswordMark;
        const qdb::Digest check = qdb::CheckValue(key);
        head.append(reinterpret_cast<const char*>(check.data()), check.size());
    }
    qdb::AppendU32(head, FDataLength);
    bool written = out.write(head.data(), qint64(head.size())) == qint64(head.size());

    const qint64 chunk = scramble ? qint64(qdb::ChunkSize(FDataLength)) : kCopyBuffer;
    std::string buffer(size_t(std::min<qint64>(chunk, std::max<qint64>(FDataLength, 1))), '\0');
    written = written && FWork->data.seek(0);
    for (qint64 left = FDataLength; written && left > 0;) {
        const qint64 n = std::min<qint64>(chunk, left);
        written = ReadFully(FWork->data, buffer.data(), n) == n;
        if (scramble)
            qdb::ScrambleChunk(key, reinterpret_cast<uint8_t*>(buffer.data()), size_t(n));
        written = written && out.write(buffer.data(), n) == n;
        left -= n;
    }
    std::string tail(qdb::kIndexMark);
    qdb::AppendU32(tail, uint32_t(index.size()));
    if (scramble)
        qdb::ScrambleRegion(key, reinterpret_cast<uint8_t*>(index.data()), index.size());
    tail += index;
    written = written && out.write(tail.data(), qint64(tail.size())) == qint64(tail.size());
    if (!written) {
        out.cancelWriting();
        throw EQDBFileError("");
    }
    if (!safe_file::Commit(out))
        throw EQDBFileError("");
    FFileTime = QFileInfo(target).fileTime(QFileDevice::FileModificationTime);
}

void TQDB::Discard()
{
    FWork.reset();
    FData.clear();
    FAdmin.clear();
    FIndexCopy.clear();
    FCache.clear();
    FCacheBytes = 0;
    FActive = false;
    FFileName.clear();
    FItemIndex = -1;
    FIsFirst = FIsLast = FEditing = FInserting = FModified = false;
    FDataLength = 0;
}

