// TQDB: reads by key and position, the read cache, navigation with the key
// filter, and the editing states.
#include "foundation/qdb.h"

#include "foundation/qdb_filter.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <new>

namespace {
// Expanded items above this are refused: a small hostile file could
// otherwise claim gigabytes (a 4-byte run element yields 4111 bytes).
constexpr size_t kMaxExpandedItem = size_t(512) << 20;
}  // namespace

// Keeps the case rule it was built with, so that KeyPassesFilter can tell when FCaseSensitive has
// changed since and build a new matcher.
struct TQDB::Matcher : qdb::KeyFilter {
    Matcher(std::string_view pattern, bool grep, bool cs) : qdb::KeyFilter(pattern, grep, cs), caseSensitive(cs) {}
    bool caseSensitive;
};

void TQDB::RequireFile() const
{
    if (!FActive)
        throw EQDBNoFile();
}

// The warning when one is assigned (false: the caller stops), else the error.
bool TQDB::NoData()
{
    // Neither path yields true: a caller that tests for a missing entry together with !NoData()
    // either returns or is left by the exception, and so never indexes FData without an entry.
    if (WarnNoData) {
        WarnNoData(*this);
        return false;
    }
    throw EQDBNoData(NameText());
}

// --- items -----------------------------------------------------------------------------------

bool TQDB::RequireWritable()
{
    if (!FReadOnly)
        return true;
    if (WarnReadOnly) {
        WarnReadOnly(*this);
        return false;
    }
    throw EQDBReadOnly(NameText());
}

// A binary search, so FAdmin must stay sorted by CompareKeys without case; admin keys match in any
// case whatever FCaseSensitive says. The pointer leads into FAdmin and holds only until that list
// changes.
const qdb::KeyedEntry* TQDB::FindAdmin(const std::string& key) const
{
    auto it = std::lower_bound(FAdmin.begin(), FAdmin.end(), key, [](const qdb::KeyedEntry& e, const std::string& k) {
        return qdb::CompareKeys(e.key, k, false) < 0;
    });
    if (it == FAdmin.end() || qdb::CompareKeys(it->key, key, false) != 0)
        return nullptr;
    return &*it;
}

// Reads the value from the store on each call, past the item cache; the three typed getters below
// only decode what comes back.
std::string TQDB::AdminBytes(const std::string& key) const
{
    RequireFile();
    const qdb::KeyedEntry* e = FindAdmin(key);
    if (!e)
        throw EQDBBadKey(key);
    std::string bytes;
    ReadStored(e->entry, bytes);
    return bytes;
}

bool TQDB::AdminItemExists(const std::string& key) const
{
    RequireFile();
    return FindAdmin(key) != nullptr;
}

bool TQDB::GetAdminBoolean(const std::string& key) const { return qdb::AdminBoolean(AdminBytes(key)); }
int32_t TQDB::GetAdminInteger(const std::string& key) const { return qdb::AdminInteger(AdminBytes(key)); }
std::string TQDB::GetAdminString(const std::string& key) const { return qdb::AdminString(AdminBytes(key)); }

// Index of the first entry not ordered before the key, or FData.size() when all are. It relies on
// FData being sorted under the current FCaseSensitive. Callers must still compare the entry found,
// since a missing key gives the place where it would stand; among equal keys the first one is
// found.
size_t TQDB::LowerBound(const std::string& key) const
{
    const bool cs = FCaseSensitive;
    auto it = std::lower_bound(FData.begin(), FData.end(), key, [cs](const qdb::KeyedEntry& e, const std::string& k) {
        return qdb::CompareKeys(e.key, k, cs) < 0;
    });
    return size_t(it - FData.begin());
}

bool TQDB::KeyExists(const std::string& key) const
{
    RequireFile();
    const size_t i = LowerBound(key);
    return i < FData.size() && qdb::CompareKeys(FData[i].key, key, FCaseSensitive) == 0;
}

// Finds the key even when the filter would hide it; the filter only decides the first and last
// flags. Those are set before Moved, which passes them on to Navigator. When the key is missing,
// the position and the flags stay as they were.
bool TQDB::FindKey(const std::string& key)
{
    RequireFile();
    const size_t i = LowerBound(key);
    if (i >= FData.size() || qdb::CompareKeys(FData[i].key, key, FCaseSensitive) != 0)
        return false;
    FIsFirst = FindPassing(int(i) - 1, -1) < 0;
    FIsLast = FindPassing(int(i) + 1, 1) < 0;
    Moved(int(i));
    Notify(OnFound);
    return true;
}

std::string TQDB::CurrentKey() const
{
    return FItemIndex >= 0 && size_t(FItemIndex) < FData.size() ? FData[FItemIndex].key : std::string();
}

// The output is emptied before the position is checked, so a caller whose WarnNoData handler took
// the warning gets an empty item and not its old bytes.
void TQDB::GetItem(std::string& bytes)
{
    RequireFile();
    bytes.clear();
    if ((FItemIndex < 0 || size_t(FItemIndex) >= FData.size()) && !NoData())
        return;
    ReadCurrent(bytes);
}

void TQDB::GetItem(QIODevice& stream)
{
    std::string bytes;
    GetItem(bytes);
    // Writing does not shorten a QBuffer, so its old bytes are dropped first; otherwise the tail
    // of a longer earlier item would follow a shorter one.
    if (auto* buffer = qobject_cast<QBuffer*>(&stream))
        buffer->buffer().clear();
    stream.seek(0);
    stream.write(bytes.data(), qint64(bytes.size()));
    stream.seek(0);
}

// Not a plain lookup: FindKey makes the entry the current one and raises the navigation and found
// events before the bytes are read.
std::string TQDB::GetItemByKey(const std::string& key)
{
    if (!FindKey(key))
        throw EQDBBadKey(key);
    std::string bytes;
    GetItem(bytes);
    return bytes;
}

// Gives the current item's plain bytes, from the cache or else from the store, expanded when
// flagged as compressed. It does not check FItemIndex: the caller must have done so.
void TQDB::ReadCurrent(std::string& bytes)
{
    const qdb::KeyedEntry& e = FData[FItemIndex];
    // The cache tells entries apart by offset as well: two data entries may
    // share a key, and each must give its own bytes.
    auto cacheLess = [](const CacheItem& c, const std::pair<const std::string*, uint32_t>& k) {
        // FCache is sorted by the raw bytes of the key and then by offset, not by CompareKeys, so
        // keys that differ only in case stay apart. The insertion below must use this same order.
        const int r = c.key.compare(*k.first);
        return r < 0 || (r == 0 && c.offset < k.second);
    };
    const std::pair<const std::string*, uint32_t> probe{&e.key, e.entry.offset};
    auto it = std::lower_bound(FCache.begin(), FCache.end(), probe, cacheLess);
    if (it != FCache.end() && it->key == e.key && it->offset == e.entry.offset) {
        ++FRequests;
        ++FHits;
        // The rising stamp marks this item as the latest used; eviction takes the lowest stamp
        // first.
        it->stamp = ++FStamp;
        bytes = it->bytes;
        return;
    }

    std::string stored;
    ReadStored(e.entry, stored);
    if (e.entry.flags & qdb::kFlagCompressed) {
        std::string expanded;
        qdb::ExpandStatus status;
        // Running out of memory while expanding is reported just as an item above the size limit
        // is.
        try {
            status = qdb::Expand(stored, expanded, kMaxExpandedItem);
        } catch (const std::bad_alloc&) {
            throw EQDBNoCompress();
        }
        if (status == qdb::ExpandStatus::TooLarge)
            throw EQDBNoCompress();
        if (status != qdb::ExpandStatus::Ok)
            ThrowInvalid(true);
        bytes = std::move(expanded);
    } else {
        bytes = std::move(stored);
    }

    // An item as large as the whole cache or larger is handed out but not kept, and does not count
    // as a request. With a cache size of 100, an item of 99 bytes is kept and one of 100 is not.
    if (FCacheSize <= 0 || bytes.size() >= size_t(FCacheSize))
        return;
    // Drops the least recently used items until the new one fits. With a size of 100 and items of
    // 40 (older) and 50 held, a new one of 30 would make 120, so the 40 goes and 80 remain.
    while (FCacheBytes + bytes.size() > size_t(FCacheSize) && !FCache.empty()) {
        auto oldest = std::min_element(FCache.begin(), FCache.end(),
                                       [](const CacheItem& a, const CacheItem& b) { return a.stamp < b.stamp; });
        FCacheBytes -= oldest->bytes.size();
        FCache.erase(oldest);
        ++FEvictions;
    }
    // Searched again because the erasures above may have made the earlier iterator invalid.
    it = std::lower_bound(FCache.begin(), FCache.end(), probe, cacheLess);
    FCache.insert(it, CacheItem{e.key, e.entry.offset, bytes, ++FStamp});
    FCacheBytes += bytes.size();
    ++FRequests;
}

// --- cache -----------------------------------------------------------------------------------

void TQDB::ClearCache()
{
    FCache.clear();
    FCacheBytes = 0;
}

// A negative size becomes 0, which turns caching off: ReadCurrent then returns before it stores
// anything. The statistics start again with the emptied cache.
void TQDB::SetCacheSize(int bytes)
{
    FCacheSize = std::max(0, bytes);
    ClearCache();
    FRequests = FHits = FEvictions = 0;
}

int TQDB::CacheFrequency() const
{
    if (FRequests == 0)
        return 0;
    // 100 x hits / requests, a half rounded to the even neighbour.
    const int64_t q = int64_t(FHits) * 100, r = FRequests;
    // 1 hit in 8 requests is 12.5: n is 12 with remainder 4, an exact half, and 12 is even, so it
    // stays 12. 3 in 8 is 37.5, and the odd 37 goes up to 38.
    int64_t n = q / r;
    const int64_t twice = 2 * (q % r);
    if (twice > r || (twice == r && (n & 1)))
        ++n;
    return int(n);
}

// The value given is ignored: any assignment just restarts the statistics and leaves the cached
// items in place.
void TQDB::SetCacheFrequency(int) { FRequests = FHits = FEvictions = 0; }

// --- navigation and filter ---------------------------------------------------------------------

void TQDB::SetFilter(const std::string& pattern)
{
    FFilter = pattern.substr(0, 255);
    FMatcher.reset();
}

void TQDB::SetUseGrepMatch(bool value)
{
    FUseGrepMatch = value;
    FMatcher.reset();
}

bool TQDB::KeyPassesFilter(const std::string& key) const
{
    if (FFilter.empty())
        return true;
    // Rebuilt when the filter, its kind or the key case changed.
    if (!FMatcher || FMatcher->caseSensitive != FCaseSensitive)
        FMatcher = std::make_shared<Matcher>(FFilter, FUseGrepMatch, FCaseSensitive);
    return FMatcher->Matches(key);
}

// Index of the nearest entry that passes the filter, from itself included, going by step (1 or
// -1), or -1. A start outside the list, such as -1 or FData.size(), finds nothing, so callers may
// pass a neighbour's index unchecked.
int TQDB::FindPassing(int from, int step) const
{
    for (int i = from; i >= 0 && size_t(i) < FData.size(); i += step)
        if (KeyPassesFilter(FData[i].key))
            return i;
    return -1;
}

// FIsFirst and FIsLast must be set before this call, as they go into the state given to Navigator.
// The index is stored first, so OnNavigate handlers already see the new entry.
void TQDB::Moved(int index)
{
    FItemIndex = index;
    Notify(OnNavigate);
    if (Navigator)
        Navigator(TNavigatorState{FIsFirst, FIsLast, FReadOnly, FEditing, FInserting, Count()});
}

// The index counts all entries, filtered out or not, and the target itself need not pass the
// filter.
void TQDB::MoveToIndex(int index)
{
    RequireFile();
    if (index < 0 || size_t(index) >= FData.size()) {
        if (WarnOutOfBounds) {
            WarnOutOfBounds(*this);
            return;
        }
        throw EQDBOutOfBounds();
    }
    FIsFirst = FindPassing(index - 1, -1) < 0;
    FIsLast = FindPassing(index + 1, 1) < 0;
    Moved(index);
}

void TQDB::First()
{
    RequireFile();
    if (FData.empty() && !NoData())
        return;
    const int i = FindPassing(0, 1);
    // Entries exist but none passes the filter: both flags are set, the position stays and no
    // navigation event is raised.
    if (i < 0) {
        FIsFirst = FIsLast = true;
        return;
    }
    FIsFirst = true;
    FIsLast = FindPassing(i + 1, 1) < 0;
    Moved(i);
}

void TQDB::Last()
{
    RequireFile();
    if (FData.empty() && !NoData())
        return;
    const int i = FindPassing(int(FData.size()) - 1, -1);
    if (i < 0) {
        FIsFirst = FIsLast = true;
        return;
    }
    FIsLast = true;
    FIsFirst = FindPassing(i - 1, -1) < 0;
    Moved(i);
}

void TQDB::Next()
{
    RequireFile();
    if (FData.empty() && !NoData())
        return;
    // With no current entry (index -1) the search starts at 0. When nothing further passes, only
    // FIsLast changes and the position stays.
    const int i = FindPassing(FItemIndex + 1, 1);
    if (i < 0) {
        FIsLast = true;
        return;
    }
    FIsFirst = false;
    FIsLast = FindPassing(i + 1, 1) < 0;
    Moved(i);
}

void TQDB::Prior()
{
    RequireFile();
    if (FData.empty() && !NoData())
        return;
    const int i = FindPassing(FItemIndex - 1, -1);
    if (i < 0) {
        FIsFirst = true;
        return;
    }
    FIsLast = false;
    FIsFirst = FindPassing(i - 1, -1) < 0;
    Moved(i);
}

// --- editing ---------------------------------------------------------------------------------

void TQDB::Delete()
{
    RequireFile();
    if (!RequireWritable())
        return;
    if ((FItemIndex < 0 || size_t(FItemIndex) >= FData.size()) && !NoData())
        return;
    Notify(BeforeDelete);
    // Copied before the erasure, since the key and offset are still needed to find its cached
    // bytes.
    const qdb::KeyedEntry gone = FData[FItemIndex];
    FData.erase(FData.begin() + FItemIndex);
    for (auto it = FCache.begin(); it != FCache.end(); ++it)
        if (it->key == gone.key && it->offset == gone.entry.offset) {
            FCacheBytes -= it->bytes.size();
            FCache.erase(it);
            break;
        }
    FModified = true;
    // Elsewhere the same index now names the entry that followed. Deleting index 2 of three
    // entries moves back to 1, and deleting the only entry gives -1, meaning no current entry.
    if (size_t(FItemIndex) >= FData.size())
        FItemIndex = int(FData.size()) - 1;
    FIsFirst = FItemIndex <= 0 || FindPassing(FItemIndex - 1, -1) < 0;
    FIsLast = FItemIndex < 0 || FindPassing(FItemIndex + 1, 1) < 0;
    Notify(OnDeleted);
    Notify(AfterDelete);
}

// Edit, Insert, Post and Cancel only switch the state flags between a before and an after event;
// none of them changes an entry itself.
void TQDB::Edit()
{
    RequireFile();
    if (!RequireWritable())
        return;
    Notify(BeforeEdit);
    FEditing = true;
    Notify(AfterEdit);
}

void TQDB::Insert()
{
    RequireFile();
    if (!RequireWritable())
        return;
    Notify(BeforeInsert);
    FInserting = true;
    Notify(AfterInsert);
}

void TQDB::Post()
{
    RequireFile();
    Notify(BeforePost);
    FEditing = FInserting = false;
    Notify(AfterPost);
}

void TQDB::Cancel()
{
    RequireFile();
    Notify(BeforeCancel);
    FEditing = FInserting = false;
    Notify(AfterCancel);
}
