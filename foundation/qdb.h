#pragma once
// TQDB: keyed-file database of named byte streams (data items and admin
// items) with a sorted in-memory index, a read cache and an optional password.
// The program reads version-1 project files with it; those files come from
// users' disks, so everything read from a file is checked before use: an
// offset, length, key or compressed block that does not fit raises "The file
// %s is not a valid QDB file". Importers set ReadOnly before FileName: the
// file is then never created, modified or rewritten.
#include "foundation/qdb_format.h"
#include "platform/error.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFile;
class QIODevice;

class EQDBError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};
class EQDBListError : public EQDBError {
public:
    using EQDBError::EQDBError;
};
class EQDBFileError : public EQDBError {
public:
    using EQDBError::EQDBError;
};
class EQDBIndexError : public EQDBError {
public:
    using EQDBError::EQDBError;
};
class EQDBInvalidPW : public EQDBError {
public:
    EQDBInvalidPW() : EQDBError("The password you have provided is invalid") {}
};
class EQDBNoCompress : public EQDBError {
public:
    EQDBNoCompress() : EQDBError("Insufficient memory to compress or expand") {}
};
class EQDBBadKey : public EQDBError {
public:
    explicit EQDBBadKey(const std::string& key) : EQDBError("The key '" + key + "' does not exist") {}
};
class EQDBOutOfBounds : public EQDBIndexError {
public:
    EQDBOutOfBounds() : EQDBIndexError("The list index is out of bounds") {}
};
class EQDBNoData : public EQDBIndexError {
public:
    explicit EQDBNoData(const std::string& file) : EQDBIndexError("File " + file + " is empty") {}
};
class EQDBReadOnly : public EQDBIndexError {
public:
    explicit EQDBReadOnly(const std::string& file) : EQDBIndexError(file + " is marked as read-only") {}
};
class EQDBNoFile : public EQDBIndexError {
public:
    EQDBNoFile() : EQDBIndexError("Illegal operation - no file assigned") {}
};

// Messages shared by several classes.
std::string QDBNotValidMessage(const std::string& file);     // "The file %s is not a valid QDB file"
std::string QDBIndexMemoryMessage(const std::string& file);  // "Not enough memory to extend the index to %s"
inline constexpr const char* kQDBTempFileMessage = "Could not create a necessary temporary file";
inline constexpr const char* kQDBDuplicateKeyMessage = "Duplicate keys are not allowed";

class TQDB {
public:
    using TNotifyEvent = std::function<void(TQDB& sender)>;
    using TConfirmEvent = std::function<void(TQDB& sender, bool& ok)>;
    using TProgressEvent = std::function<void(TQDB& sender, int percent, int kind)>;  // kind 0 loading, 1 saving
    using TPasswordEvent = std::function<void(TQDB& sender, std::string& password)>;
    // State a linked navigator enables its buttons from.
    struct TNavigatorState {
        bool first, last, readOnly, editing, inserting;
        int count;
    };

    TQDB();
    virtual ~TQDB();  // closes the file; errors while closing are dropped (call Close to see them)
    TQDB(const TQDB&) = delete;
    TQDB& operator=(const TQDB&) = delete;

    // Virtual operations, in their slot order.
    virtual void Cancel();
    virtual void Delete();
    virtual void Edit();
    virtual void Insert();
    virtual void Post();
    virtual void SetFileName(const QString& name);  // opens the file (closing an open one first)
    virtual void First();
    virtual void Last();
    virtual void Next();
    virtual void Prior();
    virtual void Refresh() {}

    // Closes the file. Unless read-only, the file is rebuilt from the work copy
    // with the current index (the index as read when SaveOnClose is off) and
    // replaced atomically; a file changed on disk since it was opened is kept,
    // and the rebuild goes to "1." + its name, unless BeforeOverWrite agrees.
    void Close();

    // Properties.
    const QString& FileName() const { return FFileName; }
    bool ReadOnly() const { return FReadOnly; }
    // A read-only component never creates, modifies or rewrites its file.
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool SaveOnClose() const { return FSaveOnClose; }
    void SetSaveOnClose(bool value) { FSaveOnClose = value; }
    bool ExpandedFileNames() const { return FExpandedFileNames; }
    void SetExpandedFileNames(bool value) { FExpandedFileNames = value; }
    int CacheSize() const { return FCacheSize; }
    void SetCacheSize(int bytes);
    int CacheFrequency() const;        // hit rate in percent
    void SetCacheFrequency(int value); // any value resets the counters
    bool Compression() const { return FCompression; }
    void SetCompression(bool value) { FCompression = value; }
    const std::string& Filter() const { return FFilter; }
    void SetFilter(const std::string& pattern);
    bool UseGrepMatch() const { return FUseGrepMatch; }
    void SetUseGrepMatch(bool value);
    bool AggressiveUpdate() const { return FAggressiveUpdate; }
    void SetAggressiveUpdate(bool value) { FAggressiveUpdate = value; }
    std::string AboutAuthor() const;
    void SetAboutAuthor(const std::string&) {}
    std::string AboutVersion() const;
    void SetAboutVersion(const std::string&) {}
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& password) { FPassword = password; }
    // Folder of the work files; the system's when empty or missing.
    static void SetTempFolder(const QString& folder);

    // State.
    bool Active() const { return FActive; }
    bool CaseSensitive() const { return FCaseSensitive; }
    int Count() const { return static_cast<int>(FData.size()); }
    int AdminCount() const { return static_cast<int>(FAdmin.size()); }
    int ItemIndex() const { return FItemIndex; }
    std::string CurrentKey() const;
    bool IsFirst() const { return FIsFirst; }
    bool IsLast() const { return FIsLast; }
    bool Editing() const { return FEditing; }
    bool Inserting() const { return FInserting; }
    bool Modified() const { return FModified; }

    // Admin items.
    bool AdminItemExists(const std::string& key) const;
    bool GetAdminBoolean(const std::string& key) const;
    int32_t GetAdminInteger(const std::string& key) const;
    std::string GetAdminString(const std::string& key) const;

    // Data items.
    bool KeyExists(const std::string& key) const;
    bool FindKey(const std::string& key);
    void MoveToIndex(int index);
    void GetItem(std::string& bytes);
    void GetItem(QIODevice& stream);  // written from its start, left positioned at 0
    std::string GetItemByKey(const std::string& key);
    bool KeyPassesFilter(const std::string& key) const;

    // Events.
    TNotifyEvent AfterCancel, AfterDelete, AfterEdit, AfterInsert, AfterPost;
    TNotifyEvent BeforeCancel, BeforeDelete, BeforeEdit, BeforeInsert, BeforeKill, BeforePost;
    TConfirmEvent BeforeOverWrite;
    TProgressEvent ProgressUpdate;
    TNotifyEvent WarnNoData, WarnOutOfBounds, WarnReadOnly;
    TNotifyEvent OnAdded, OnChanged, OnDeleted;
    TPasswordEvent OnDemandPassword;
    TNotifyEvent OnFileAssigned, OnFound, OnKilled, OnNavigate;
    std::function<void(const TNavigatorState&)> Navigator;

private:
    struct CacheItem {
        std::string key;
        uint32_t offset;
        std::string bytes;
        uint64_t stamp;
    };

    void Open(const QString& path);
    void ReadFile(const QString& path);
    void Rebuild();
    void Discard();
    void RequireFile() const;
    bool NoData();
    static qint64 ReadFully(QFile& file, char* into, qint64 length);
    bool RequireWritable();
    std::string NameText() const;
    [[noreturn]] void ThrowInvalid(bool index) const;
    void SortData();
    void ReadStored(const qdb::IndexEntry& entry, std::string& out) const;
    void ReadCurrent(std::string& bytes);
    const qdb::KeyedEntry* FindAdmin(const std::string& key) const;
    std::string AdminBytes(const std::string& key) const;
    size_t LowerBound(const std::string& key) const;
    int FindPassing(int from, int step) const;
    void Moved(int index);
    void ClearCache();
    void Notify(const TNotifyEvent& e) { if (e) e(*this); }

    QString FFileName;
    bool FReadOnly = false;
    bool FSaveOnClose = true;
    bool FExpandedFileNames = true;
    int FCacheSize = 65536;
    bool FCompression = false;
    std::string FFilter;
    bool FUseGrepMatch = false;
    bool FAggressiveUpdate = false;
    std::string FPassword;

    bool FActive = false;
    bool FCaseSensitive = false;
    std::vector<qdb::KeyedEntry> FData;   // ascending
    std::vector<qdb::KeyedEntry> FAdmin;  // ascending, without case
    int FItemIndex = -1;
    bool FIsFirst = false, FIsLast = false, FEditing = false, FInserting = false, FModified = false;
    QDateTime FFileTime;
    uint32_t FDataLength = 0;
    std::string FIndexCopy;  // the index as read (unscrambled)

    struct Work;
    std::unique_ptr<Work> FWork;  // private temporary folder and the data store copy

    std::vector<CacheItem> FCache;  // sorted by key, then offset
    size_t FCacheBytes = 0;
    uint64_t FStamp = 0;
    int FRequests = 0, FHits = 0, FEvictions = 0;

    struct Matcher;
    mutable std::shared_ptr<const Matcher> FMatcher;  // built on first use
};
