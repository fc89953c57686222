/*
 * Keeps a row as one line of bytes plus a table of offsets and lengths into it, and supplies the
 * pool its memory comes from. Splitting a line fills the table; edits change the table and the
 * bytes, then raise rfRebuild, and the text with its separators and quotes is only made again when
 * it is asked for. A line is either owned by the row or lies in a text shared through the list,
 * and the list is told of flag changes and of edits to a field. The pool's size classes and the
 * split buffer are shared by all rows without a lock, so rows must be made, split and edited by
 * one thread at a time.
 */
#include "datalist/row.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include <sys/mman.h>

#include <QRegularExpression>

#include "datalist/data_list.h"
#include "datalist/small_pool.h"
#include "datalist/worker_threads.h"
#include "foundation/text_kernel.h"
#include "platform/cp1252.h"
#include "platform/error.h"

// ---------------------------------------------------------------------------
// Pool

namespace datalist_pool {
namespace {
// Sizes are rounded up to 8 bytes, which also leaves every block large enough for the link of the
// free list.
constexpr std::size_t Granule = 8;
constexpr std::size_t MaxPooled = 512;
constexpr std::size_t FirstSlab = 256 * 1024;
constexpr std::size_t MaxSlab = std::size_t(32) << 20;
constexpr std::size_t HugePage = std::size_t(2) << 20;

// Lies over the first bytes of a freed block, so the list of free blocks costs no memory of its
// own.
struct FreeBlock {
    FreeBlock* next;
};
// One size class: blocks given back are reused first, then new ones are cut between cursor and
// end. The space between the two is always a whole number of blocks.
struct ClassState {
    FreeBlock* free = nullptr;
    std::size_t freeCount = 0;
    char* cursor = nullptr;
    char* end = nullptr;
    std::size_t nextSlab = FirstSlab;
};
// Indexed by the rounded size divided by 8: a request of 13 bytes becomes 16 and uses class 2.
// Class 0 stays unused, since a size of 0 counts as 1.
ClassState g_classes[MaxPooled / Granule + 1];

// A mapping of its own, started on a 2 MB boundary so that every page of
// it can be a huge page; nil when the system has no room.
char* MapHuge(std::size_t size)
{
    // The system only aligns to its small pages, so 2 MB more than needed are mapped and the ends
    // given back. For 4 MB mapped at address 5 MB, the range 5 to 11 MB is cut to 6 to 10 MB.
    void* m = mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    uintptr_t base = reinterpret_cast<uintptr_t>(m);
    uintptr_t begin = (base + HugePage - 1) & ~(HugePage - 1);
    if (begin > base)
        munmap(m, begin - base);
    uintptr_t tail = begin + size;
    if (base + size + HugePage > tail)
        munmap(reinterpret_cast<void*>(tail), base + size + HugePage - tail);
    madvise(reinterpret_cast<void*>(begin), size, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(begin);
}

std::size_t HugeRounded(std::size_t size) { return (size + HugePage - 1) & ~(HugePage - 1); }

// A slab of a class in use by a large list. Slabs double in size up to
// MaxSlab, so a list of a few rows costs a small slab and a list of a
// million rows takes its memory in a few huge-page blocks.
char* NewSlab(std::size_t size)
{
    // Slabs below 2 MB cannot fill a huge page and come from malloc, which also serves when the
    // mapping fails.
    if (size >= HugePage)
        if (char* slab = MapHuge(size))
            return slab;
    char* slab = static_cast<char*>(std::malloc(size));
    if (!slab)
        throw std::bad_alloc();
    return slab;
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer every block is its own allocation, so misuse
// of a freed row is caught rather than hidden by the pool.
constexpr bool Pooling = false;
#else
constexpr bool Pooling = true;
#endif

// Blocks come back uninitialised. The caller must hand the same size to Free, because nothing in
// the block records it.
void* Allocate(std::size_t size)
{
    if (size == 0)
        size = 1;
    if (!Pooling || size > MaxPooled) {
        void* p = std::malloc(size);
        if (!p)
            throw std::bad_alloc();
        return p;
    }
    std::size_t rounded = (size + Granule - 1) & ~(Granule - 1);
    ClassState& c = g_classes[rounded / Granule];
    if (c.free) {
        FreeBlock* b = c.free;
        c.free = b->next;
        --c.freeCount;
        return b;
    }
    // An exact comparison is enough because end lies a whole number of blocks after the slab's
    // start. With blocks of 24 bytes, a slab of 262144 bytes holds 10922 of them and its last 16
    // bytes are left out.
    if (c.cursor == c.end) {
        // Slabs are never returned: a list that held a million rows is
        // likely to hold them again.
        std::size_t slabSize = c.nextSlab;
        // Taken before the class is touched, so a bad_alloc leaves the class as it was.
        char* slab = NewSlab(slabSize);
        c.nextSlab = std::min(slabSize * 2, MaxSlab);
        c.cursor = slab;
        c.end = slab + (slabSize / rounded) * rounded;
    }
    void* p = c.cursor;
    c.cursor += rounded;
    return p;
}

// The size must be the one given to Allocate, or at least round to the same class: it decides
// between free() and the pool, and picks the list the block joins. The block's first bytes are
// overwritten by the link.
void Free(void* p, std::size_t size)
{
    if (!p)
        return;
    if (size == 0)
        size = 1;
    if (!Pooling || size > MaxPooled) {
        std::free(p);
        return;
    }
    std::size_t rounded = (size + Granule - 1) & ~(Granule - 1);
    ClassState& c = g_classes[rounded / Granule];
    auto* b = static_cast<FreeBlock*>(p);
    b->next = c.free;
    c.free = b;
    ++c.freeCount;
}

// Prepares memory for many blocks of one size ahead of a large load. It is only a help: when it
// returns without doing anything, Allocate takes its slabs as usual.
void Reserve(std::size_t size, std::size_t count)
{
    if (!Pooling || size > MaxPooled || count == 0)
        return;
    if (size == 0)
        size = 1;
    std::size_t rounded = (size + Granule - 1) & ~(Granule - 1);
    ClassState& c = g_classes[rounded / Granule];
    std::size_t have = c.freeCount + std::size_t(c.end - c.cursor) / rounded;
    if (have >= count)
        return;
    // Small needs go the usual way, a slab at a time.
    const std::size_t bytes = (count - have) * rounded;
    // Below 4 MB the call has no effect. For blocks of 24 bytes, 100000 missing ones (2.4 million
    // bytes) are left to Allocate, while 200000 (4.8 million bytes) get one mapping.
    if (bytes < 2 * HugePage)
        return;
    char* slab = MapHuge(bytes);
    if (!slab)
        return;
    Populate(slab, bytes);
    // The rest of the current slab stays unused: its pages were never
    // touched, so they cost no memory.
    c.cursor = slab;
    c.end = slab + bytes;
}

// For single big blocks outside the size classes. From 2 MB on, the block is a mapping of its own
// with its pages already set up; smaller ones come from malloc.
void* AllocateLarge(std::size_t size)
{
    if (size >= HugePage) {
        const std::size_t rounded = HugeRounded(size);
        char* block = MapHuge(rounded);
        if (!block)
            throw std::bad_alloc();
        Populate(block, rounded);
        return block;
    }
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

// The size must be the one given to AllocateLarge: it tells a mapping from a malloc block, and its
// rounding gives back the length that was mapped.
void FreeLarge(void* p, std::size_t size)
{
    if (!p)
        return;
    if (size >= HugePage)
        munmap(p, HugeRounded(size));
    else
        std::free(p);
}

// Has the system set up the pages now, in parallel for big ranges, instead of one page fault at a
// time on first write. Results of madvise are ignored because the memory is usable either way.
void Populate(void* p, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    // Where the system cannot, the pages come on first touch as usual.
    constexpr std::size_t Page = 4096;
    // The range is widened to whole 4 KB pages, since madvise refuses a start that is not on a
    // page.
    uintptr_t begin = reinterpret_cast<uintptr_t>(p) & ~(Page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size + Page - 1) & ~(Page - 1);
    if (!p || end <= begin)
        return;
    auto populate = [](uintptr_t from, uintptr_t to) {
        if (to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    };
    constexpr std::size_t PerThread = std::size_t(8) << 20;
    // One thread per full 8 MB, so less than 16 MB is done by the caller alone. With four workers,
    // 36 MB gives a share of 9 MB, rounded up to 10 MB: three parts of 10 MB and a last one of 6
    // MB.
    const unsigned threads = unsigned(std::min<std::size_t>(WorkerThreads(4), (end - begin) / PerThread));
    if (threads < 2) {
        populate(begin, end);
        return;
    }
    // Parts in whole huge pages, so that a huge page is set up by one thread.
    const std::size_t part = (((end - begin) / threads) + HugePage - 1) & ~(HugePage - 1);
    RunJobs(threads, (end - begin + part - 1) / part, [&](std::size_t k) {
        populate(begin + k * part, std::min<uintptr_t>(end, begin + (k + 1) * part));
    });
#else
    (void)p;
    (void)size;
#endif
}

void AdviseHugePages(const void* p, std::size_t size)
{
    if (!p || size < 2 * HugePage)
        return;
    // Rounded inwards, unlike Populate: only huge pages lying wholly inside the block are advised,
    // so the memory around it is not affected. A block of 4 MB or more holds at least one wherever
    // it starts.
    uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + HugePage - 1) & ~(HugePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(HugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
}  // namespace datalist_pool

namespace {

// Offsets and lengths of fields are kept in 16 bits, so no field can start beyond this byte of its
// line.
constexpr uint32_t MaxOffset = 0xFFFF;

// Gives nil for no fields; otherwise the entries are uninitialised and the caller must fill them
// all.
TFieldEntry* AllocFields(int count)
{
    return count > 0 ? static_cast<TFieldEntry*>(datalist_pool::Allocate(size_t(count) * sizeof(TFieldEntry))) : nullptr;
}


// One buffer reused for every row, so that splitting a million lines does not allocate a vector
// each time. Its content lasts only until the next Parse or AppendFields.
std::vector<TFieldEntry>& Scratch()
{
    static std::vector<TFieldEntry> scratch;
    return scratch;
}


}  // namespace

// ---------------------------------------------------------------------------
// TRow

void* TRow::operator new(size_t size) { return datalist_pool::Allocate(size); }
// The form with a size is needed: the pool finds the block's class from it.
void TRow::operator delete(void* p, size_t size) { datalist_pool::Free(p, size); }

namespace {
constexpr uint32_t MaxNarrow = 0xFF;
// A table whose entries all pass is stored in two bytes per field, offset then length. An entry
// {200, 40} fits, {300, 5} does not.
bool FitsNarrow(TFieldEntry e) { return e.Offset <= MaxNarrow && e.Length <= MaxNarrow; }
}  // namespace

// The block's size is worked out from FFieldCount and FNarrowFields, so both must still describe
// the old table here. Callers change the count only afterwards.
void TRow::FreeFieldTable()
{
    if (FFields)
        datalist_pool::Free(FFields, size_t(FFieldCount) * (FNarrowFields ? 2 : sizeof(TFieldEntry)));
    FFields = nullptr;
    FNarrowFields = 0;
}

// Turns a two-byte table into one of TFieldEntry. Code that indexes FFields directly or moves
// entries with memmove must call this first. The entries are read before the old table is freed,
// as Entry needs it.
void TRow::Widen()
{
    if (!FNarrowFields)
        return;
    TFieldEntry* table = AllocFields(FFieldCount);
    for (int j = 0; j < FFieldCount; ++j)
        table[j] = Entry(j);
    FreeFieldTable();
    FFields = table;
}

// Writes one entry in whichever form the table has; an entry too large for the narrow form widens
// the whole table, so a pointer to FFields held across this call may dangle.
void TRow::SetEntry(int i, TFieldEntry e)
{
    if (FNarrowFields) {
        if (FitsNarrow(e)) {
            uint8_t* t = reinterpret_cast<uint8_t*>(FFields) + 2 * i;
            t[0] = uint8_t(e.Offset);
            t[1] = uint8_t(e.Length);
            return;
        }
        Widen();
    }
    FFields[i] = e;
}

TRow::TRow(TCustomDataList* owner, std::string_view text) : FOwner(owner)
{
    SetLineStorage(text);
    FFlags = RowFlagBit(rfFiltered);
    if (FOwner)
        FOwner->FlagsChanged(this, FFlags, RowFlagBit(rfFiltered));
}

// Takes a line lying in a loaded text without copying it: those bytes must stay until the row
// gives them back through ReleaseSharedRow. Unlike the other constructor, this one does not tell
// the list about the starting flags.
TRow::TRow(TCustomDataList* owner, const char* line, uint32_t length, bool readOnly, TLoadedLine) : FOwner(owner)
{
    FLine = const_cast<char*>(line);
    FLineLen = length;
    FOwnLine = readOnly ? 3 : 2;
    FFlags = RowFlagBit(rfFiltered);
}

TRow::~TRow() { Detach(); }

// Cuts the row from its list and empties it. The list is cleared last, because both the flag
// notice and the release of a shared line go through it. A second call finds nothing left to do,
// so the destructor may follow an explicit Detach.
void TRow::Detach()
{
    if (FOwner) {
        uint8_t changed = uint8_t(FFlags ^ RowFlagBit(rfDetached));
        FFlags = RowFlagBit(rfDetached);
        FOwner->FlagsChanged(this, FFlags, changed);
    }
    FreeFieldTable();
    FFieldCount = 0;
    ReleaseLine();
    FOwner = nullptr;
}

// FOwnLine says whose bytes these are: 0 none, 1 the row's own pool block, 2 a shared text the row
// may write in, 3 a shared text it may not. FLineLen must still be the allocated length, as it is
// the size handed to the pool.
void TRow::ReleaseLine()
{
    if (FOwnLine == 1)
        datalist_pool::Free(FLine, FLineLen);
    else if (FOwnLine >= 2 && FOwner)
        FOwner->ReleaseSharedRow();
    FLine = nullptr;
    FLineLen = 0;
    FOwnLine = 0;
}

// The copy is made before the old line is released, so the text may be a view into this same row,
// and a failed allocation leaves the row unchanged.
void TRow::SetLineStorage(std::string_view text)
{
    char* buf = nullptr;
    if (!text.empty()) {
        // A row's own line comes from the pool, sized as FLineLen says: a
        // million lines made one by one cost the general allocator far more.
        buf = static_cast<char*>(datalist_pool::Allocate(text.size()));
        std::memcpy(buf, text.data(), text.size());
    }
    ReleaseLine();
    FLine = buf;
    FLineLen = uint32_t(text.size());
    FOwnLine = buf ? 1 : 0;
}

// Edits only raise rfRebuild; the separators and quotes are put back here, once, however many
// fields were changed. The view points into the row and lasts until its line is next changed.
std::string_view TRow::GetTextView()
{
    if (FFlags & RowFlagBit(rfRebuild))
        RebuildLine();
    return FLine ? std::string_view(FLine, FLineLen) : std::string_view();
}

std::string TRow::GetText() { return std::string(GetTextView()); }

void TRow::SetText(std::string_view text)
{
    // A keyed column may change with the line: keep the key list in step.
    int key = FOwner ? FOwner->KeyFieldIndex() : -1;
    // The list is told before the old key is lost and again after the new one is in place. The
    // second call is also made when the split fails, so that the two stay paired.
    if (key >= 0)
        FOwner->RowChanging(this, key);
    try {
        FFlags &= uint8_t(~RowFlagBit(rfParsed));
        SetLineStorage(text);
        Parse();
    } catch (...) {
        if (key >= 0)
            FOwner->RowChanged(this, key);
        throw;
    }
    if (key >= 0)
        FOwner->RowChanged(this, key);
}

// Splits the line into field entries without changing its bytes. With ";" as separator and all
// options on, the line a; "b;c" ;d gives {0,1}, {4,3} and {10,1}: blanks and the outer quotes are
// left out, and the separator inside the quotes does not split.
void TRow::Parse()
{
    const char sep = FOwner ? FOwner->GetSplitChar() : '\t';
    const uint8_t options = FOwner ? FOwner->ParseOptions : 7;
    const int listFields = FOwner ? FOwner->GetFieldCount() : 0;
    // Blanks are not trimmed when the blank is itself the separator, as that would swallow empty
    // fields.
    const bool trimLeft = (options & 1) && sep != ' ';
    const bool trimRight = (options & 2) && sep != ' ';
    const bool quotes = options & 4;

    std::vector<TFieldEntry>& entries = Scratch();
    // Starts with one empty entry per column of the list, so a short line still has all its
    // columns. Fields beyond them are appended to the table.
    entries.assign(size_t(listFields), TFieldEntry{0, 0});
    const char* s = FLine;
    // A NUL byte ends the line like its end does.
    uint32_t len = s ? uint32_t(strnlen(s, FLineLen)) : 0;
    uint32_t p = 0;
    size_t k = 0;
    while (p < len) {
        if (trimLeft)
            while (p < len && s[p] == ' ')
                ++p;
        uint32_t start = p;
        if (quotes) {
            for (;;) {
                while (p < len && s[p] != sep && s[p] != '"')
                    ++p;
                if (p < len && s[p] == '"') {
                    // A quote with a partner skips everything between the two, separators
                    // included, and the scan goes on behind it. One without a partner is an
                    // ordinary character, and the field ends at the next separator.
                    const void* q = std::memchr(s + p + 1, '"', len - p - 1);
                    if (q) {
                        p = uint32_t(static_cast<const char*>(q) - s) + 1;
                        continue;
                    }
                    ++p;
                    while (p < len && s[p] != sep)
                        ++p;
                }
                break;
            }
        } else {
            const void* q = std::memchr(s + p, sep, len - p);
            p = q ? uint32_t(static_cast<const char*>(q) - s) : len;
        }
        uint32_t end = p;
        if (trimRight)
            while (end > start && s[end - 1] == ' ')
                --end;
        // The length must exceed 1, or a field made of a single quote would be stripped at both
        // ends and get a negative length.
        if (end - start > 1 && s[start] == '"' && s[end - 1] == '"') {
            ++start;
            --end;
        }
        if (p < len && s[p] == sep)
            ++p;
        // Fields past what 16 bits can address are outside the model.
        if (start > MaxOffset)
            break;
        TFieldEntry e{uint16_t(start), uint16_t(std::min<uint32_t>(end - start, MaxOffset))};
        if (k < entries.size())
            entries[k] = e;
        else
            entries.push_back(e);
        ++k;
    }
    int count = int(std::min<size_t>(entries.size(), 0xFFFF));
    bool narrow = count > 0 && std::all_of(entries.begin(), entries.begin() + count, FitsNarrow);
    void* table = nullptr;
    if (narrow) {
        auto* t = static_cast<uint8_t*>(datalist_pool::Allocate(size_t(count) * 2));
        for (int j = 0; j < count; ++j) {
            t[2 * j] = uint8_t(entries[size_t(j)].Offset);
            t[2 * j + 1] = uint8_t(entries[size_t(j)].Length);
        }
        table = t;
    } else if (count) {
        table = AllocFields(count);
        std::memcpy(table, entries.data(), size_t(count) * sizeof(TFieldEntry));
    }
    // The new table is complete before the old one goes, so a failed allocation leaves the row
    // with its former fields.
    FreeFieldTable();
    FFields = static_cast<TFieldEntry*>(table);
    FNarrowFields = narrow ? 1 : 0;
    FFieldCount = uint16_t(count);
    FFlags |= RowFlagBit(rfParsed);
    if (FOwner) {
        TFieldList& fields = FOwner->Fields();
        int n = std::min(listFields, count);
        for (int j = 0; j < n; ++j) {
            TFieldDef* def = fields.GetFieldDef(j);
            // The column's longest length only grows here; a shorter value never lowers it.
            if (def->MaxLength < entries[size_t(j)].Length)
                def->MaxLength = entries[size_t(j)].Length;
        }
    }
}

// Joins the fields with the list's current separator and moves the entries onto the new line.
// Entries not reached yet still address the old line, which therefore stays in place until the
// loop is over.
int TRow::RebuildLine()
{
    EnsureParsed();
    const char sep = FOwner ? FOwner->GetSplitChar() : '\t';
    std::string out;
    size_t total = 0;
    // Room for each value with a separator and two quotes.
    for (int j = 0; j < FFieldCount; ++j)
        total += Entry(j).Length + 3;
    out.reserve(total);
    bool representable = true;
    for (int j = 0; j < FFieldCount; ++j) {
        if (j)
            out.push_back(sep);
        TFieldEntry e = Entry(j);
        std::string_view v(FLine ? FLine + e.Offset : nullptr, FLine ? e.Length : 0);
        bool needQuotes = false;
        int quoteCount = 0;
        for (char c : v) {
            // An even count of quotes means the character stands outside any quoted part and would
            // split the field on reading. The value a;b is written within quotes, while a value
            // that already has quotes around the separator is written as it is.
            if (c == '"')
                ++quoteCount;
            else if ((c == sep || c == '\r' || c == '\n') && quoteCount % 2 == 0) {
                // A line break stays inside quotes, where loading keeps it in its row.
                needQuotes = true;
                break;
            }
        }
        if (needQuotes)
            out.push_back('"');
        if (out.size() > MaxOffset)
            representable = false;
        // Recorded after the opening quote, so the entry covers the value alone, just as Parse
        // would give it.
        SetEntry(j, TFieldEntry{uint16_t(std::min<size_t>(out.size(), MaxOffset)), e.Length});
        out.append(v);
        if (needQuotes)
            out.push_back('"');
    }
    // A line that reads back the same (a list saved as it was loaded) keeps
    // its storage: the new offsets address the same bytes, and the rows of
    // a loaded text stay in it rather than each taking a copy.
    if (out.size() != FLineLen || (FLineLen && std::memcmp(out.data(), FLine, FLineLen) != 0))
        SetLineStorage(out);
    FFlags &= uint8_t(~RowFlagBit(rfRebuild));
    if (!representable)
        FFlags &= uint8_t(~RowFlagBit(rfParsed));   // split again from the line
    return int(FLineLen);
}

std::string TRow::GetField(int i) { return std::string(GetFieldView(i)); }

int TRow::GetFieldInt(int i) { return BufToInt(GetFieldView(i)); }

int TRow::GetFieldLength(int i) { return int(GetFieldView(i).size()); }

bool TRow::IsFieldEmpty(int i) { return GetFieldView(i).empty(); }

bool TRow::IsEmpty()
{
    EnsureParsed();
    for (int j = 0; j < FFieldCount; ++j)
        if (Entry(j).Length)
            return false;
    return true;
}

// Copies all fields end to end into a new line, with one replaced or a text appended. Fields ab
// and c with the second replaced by xyz give the bytes abxyz and the entries {0,2} and {2,3}. No
// separators are written, so callers must raise rfRebuild afterwards.
bool TRow::RepackLine(int replaced, std::string_view text, bool append)
{
    // Every offset must stay addressable in 16 bits.
    if (text.size() > MaxOffset)
        throw EListError("Ligne trop longue");
    size_t total = 0;
    for (int j = 0; j < FFieldCount; ++j) {
        // Only the start of a field has to fit in 16 bits, hence the test before its length is
        // added. The length checks come before any change to the row.
        if (total > MaxOffset)
            throw EListError("Ligne trop longue");
        total += j == replaced ? text.size() : Entry(j).Length;
    }
    if (append) {
        if (total > MaxOffset)
            throw EListError("Ligne trop longue");
        total += text.size();
    }
    char* buf = total ? static_cast<char*>(datalist_pool::Allocate(total)) : nullptr;
    size_t pos = 0;
    for (int j = 0; j < FFieldCount; ++j) {
        TFieldEntry e = Entry(j);
        std::string_view v = j == replaced ? text : std::string_view(FLine ? FLine + e.Offset : nullptr, FLine ? e.Length : 0);
        if (!v.empty())
            std::memcpy(buf + pos, v.data(), v.size());
        SetEntry(j, TFieldEntry{uint16_t(pos), uint16_t(v.size())});
        pos += v.size();
    }
    if (append && !text.empty())
        std::memcpy(buf + pos, text.data(), text.size());
    // Released only now, as both the fields and the text may be views into the old line.
    ReleaseLine();
    FLine = buf;
    FLineLen = uint32_t(total);
    FOwnLine = buf ? 1 : 0;
    return true;
}

// Replaces one field. An index outside the row or an equal text changes nothing and sends no
// notice to the list.
void TRow::SetField(int i, std::string_view text)
{
    EnsureParsed();
    if (i < 0 || i >= FFieldCount)
        return;
    std::string_view current = GetFieldView(i);
    if (current == text)
        return;
    if (FOwner)
        FOwner->RowChanging(this, i);
    try {
        // A read-only line is never written: the row takes a copy.
        if (text.size() > current.size() || FOwnLine == 3) {
            RepackLine(i, text, false);
        } else {
            TFieldEntry e = Entry(i);
            // A text that is no longer than the old one goes over it in place; memmove is needed
            // because it may overlap the field. The line keeps its length, which the pool needs
            // when it is freed, and the leftover bytes vanish at the next rebuild.
            if (!text.empty())
                std::memmove(FLine + e.Offset, text.data(), text.size());
            SetEntry(i, TFieldEntry{e.Offset, uint16_t(text.size())});
        }
        SetFlag(rfRebuild, true);
    } catch (...) {
        // The row keeps what was written so far.
    }
    // Also reached after a failure, so each RowChanging has its RowChanged.
    if (FOwner)
        FOwner->RowChanged(this, i);
}

// Keeps the first entries and makes added ones empty. The old table is freed before FFieldCount
// changes, because its size depends on the old count.
bool TRow::ResizeFieldTable(int count)
{
    Widen();
    TFieldEntry* table = AllocFields(count);
    int keep = std::min<int>(count, FFieldCount);
    if (keep)
        std::memcpy(table, FFields, size_t(keep) * sizeof(TFieldEntry));
    for (int j = keep; j < count; ++j)
        table[j] = TFieldEntry{0, 0};
    FreeFieldTable();
    FFields = table;
    FFieldCount = uint16_t(count);
    return true;
}

void TRow::InsertField(int i, std::string_view text)
{
    EnsureParsed();
    if (i >= 0 && i <= FFieldCount && FFieldCount < 0xFFFF) {
        // The text goes to the end of the bytes and only its entry goes to position i. Inserting x
        // at 1 between ab and c gives the bytes abcx and the entries {0,2}, {3,1}, {2,1}; the
        // rebuild puts them in order.
        RepackLine(-1, text, true);
        uint16_t offset = uint16_t(FLineLen - text.size());
        int n = FFieldCount;
        ResizeFieldTable(n + 1);
        std::memmove(FFields + i + 1, FFields + i, size_t(n - i) * sizeof(TFieldEntry));
        FFields[i] = TFieldEntry{offset, uint16_t(text.size())};
    }
    SetFlag(rfRebuild, true);
}

// Pads the row with empty fields up to atLeast, then adds the values, in one pass instead of one
// InsertField each. With 2 fields, atLeast 4 and one value, the row gets 5 fields and the value is
// at index 4.
void TRow::AppendFields(int atLeast, const std::vector<std::string_view>& values)
{
    EnsureParsed();
    const int n = FFieldCount;
    const int count = std::max(n, atLeast) + int(values.size());
    if (count > 0xFFFF)
        throw EListError("Ligne trop longue");
    size_t total = 0;
    for (int j = 0; j < n; ++j)
        total += Entry(j).Length;
    for (std::string_view v : values)
        total += v.size();
    if (total > MaxOffset)
        throw EListError("Ligne trop longue");
    char* buf = total ? static_cast<char*>(datalist_pool::Allocate(total)) : nullptr;
    std::vector<TFieldEntry>& entries = Scratch();
    entries.resize(size_t(count));
    size_t pos = 0;
    for (int j = 0; j < n; ++j) {
        const TFieldEntry e = Entry(j);
        if (e.Length)
            std::memcpy(buf + pos, FLine + e.Offset, e.Length);
        entries[size_t(j)] = TFieldEntry{uint16_t(pos), e.Length};
        pos += e.Length;
    }
    for (int j = n; j < count - int(values.size()); ++j)
        entries[size_t(j)] = TFieldEntry{0, 0};
    for (size_t k = 0; k < values.size(); ++k) {
        const std::string_view v = values[k];
        if (!v.empty())
            std::memcpy(buf + pos, v.data(), v.size());
        entries[size_t(count) - values.size() + k] = TFieldEntry{uint16_t(pos), uint16_t(v.size())};
        pos += v.size();
    }
    const bool narrow = count > 0 && std::all_of(entries.begin(), entries.end(), FitsNarrow);
    void* table = nullptr;
    if (count == 0) {
    } else if (narrow) {
        auto* t = static_cast<uint8_t*>(datalist_pool::Allocate(size_t(count) * 2));
        for (int j = 0; j < count; ++j) {
            t[2 * j] = uint8_t(entries[size_t(j)].Offset);
            t[2 * j + 1] = uint8_t(entries[size_t(j)].Length);
        }
        table = t;
    } else {
        table = AllocFields(count);
        std::memcpy(table, entries.data(), size_t(count) * sizeof(TFieldEntry));
    }
    // Everything was built aside up to here: the values may be views into the old line, and an
    // exception thrown earlier leaves the row as it was.
    ReleaseLine();
    FLine = buf;
    FLineLen = uint32_t(total);
    FOwnLine = buf ? 1 : 0;
    FreeFieldTable();
    FFields = static_cast<TFieldEntry*>(table);
    FNarrowFields = narrow ? 1 : 0;
    FFieldCount = uint16_t(count);
    SetFlag(rfRebuild, true);
}

// Only the entry is removed; the field's bytes stay in the line until it is rebuilt.
void TRow::DeleteField(int i)
{
    EnsureParsed();
    if (i >= 0 && i < FFieldCount) {
        int n = FFieldCount;
        Widen();
        std::memmove(FFields + i, FFields + i + 1, size_t(n - i - 1) * sizeof(TFieldEntry));
        ResizeFieldTable(n - 1);
    }
    SetFlag(rfRebuild, true);
}

// Moves the entry and shifts those between the two places by one; the bytes of the line stay where
// they are. The field ends up at index to, counted after its removal.
void TRow::MoveField(int from, int to)
{
    EnsureParsed();
    if (from >= 0 && to >= 0 && from < FFieldCount && to < FFieldCount && from != to) {
        Widen();
        TFieldEntry e = FFields[from];
        if (from < to)
            std::memmove(FFields + from, FFields + from + 1, size_t(to - from) * sizeof(TFieldEntry));
        else
            std::memmove(FFields + to + 1, FFields + to, size_t(from - to) * sizeof(TFieldEntry));
        FFields[to] = e;
    }
    SetFlag(rfRebuild, true);
}

void TRow::NotifyFlags(uint8_t newFlags, uint8_t changed)
{
    // Stored before the list is told, so the list already finds the new flags in the row.
    FFlags = newFlags;
    if (FOwner)
        FOwner->FlagsChanged(this, newFlags, changed);
}

void TRow::SetFlag(int bit, bool state)
{
    // rfTaggedFiltered follows from two other flags and cannot be set by itself.
    if (bit == rfTaggedFiltered || bit < 0 || bit > 7)
        return;
    uint8_t mask = RowFlagBit(bit);
    if (bool(FFlags & mask) == state)
        return;
    uint8_t flags = uint8_t(FFlags ^ mask);
    uint8_t changed = mask;
    // The bit of value 8 is kept set exactly when those of value 1 and 2 both are. Adding 2 to
    // flags 1 gives 3 and then 11, and the list gets 10 as the changed bits, all in one notice.
    bool derived = (flags & 1) && (flags & 2);
    if (derived != bool(flags & 8)) {
        flags ^= 8;
        changed |= 8;
    }
    NotifyFlags(flags, changed);
}

void TRow::SetFlags(uint8_t flags)
{
    // The caller's bit of value 8 is ignored and worked out again from the other two.
    flags &= uint8_t(~8);
    if ((flags & 1) && (flags & 2))
        flags |= 8;
    if (flags == FFlags)
        return;
    NotifyFlags(flags, uint8_t(flags ^ FFlags));
}

int TRow::MatchLength(int i, std::string_view text, bool fromEnd)
{
    std::string_view v = GetFieldView(i);
    if (v.empty())
        return 0;
    return fromEnd ? CommonSuffixFold(v.data(), int(v.size()), text.data(), int(text.size()))
                   : CommonPrefixFold(v.data(), int(v.size()), text.data(), int(text.size()));
}

bool TRow::MatchesPattern(int i, std::string_view pattern)
{
    EnsureParsed();
    if (i < 0 || i >= FFieldCount)
        return false;
    // The last pattern stays compiled: callers test one pattern over many rows.
    static std::string lastPattern;
    static QRegularExpression re;
    static bool valid = false;
    // An invalid pattern is not kept as a result: it is compiled again at each call and matches
    // nothing.
    if (pattern != lastPattern || !valid) {
        lastPattern = std::string(pattern);
        re.setPattern(cp1252::ToQString(lastPattern));
        valid = re.isValid();
        if (!valid)
            return false;
    }
    return re.match(cp1252::ToQString(GetFieldView(i))).hasMatch();
}

// Replaces all that follows the first "@"; a field without one is left alone.
void TRow::ReplaceDomain(int i, std::string_view text)
{
    std::string_view v = GetFieldView(i);
    size_t at = v.find('@');
    if (at == std::string_view::npos)
        return;
    std::string value(v.substr(0, at + 1));
    value.append(text);
    SetField(i, value);
}

void TRow::ReplaceTopLevel(int i, std::string_view text)
{
    std::string_view v = GetFieldView(i);
    size_t at = v.find('@');
    size_t keep;
    if (at != std::string_view::npos) {
        size_t dot = v.rfind('.');
        keep = (dot == std::string_view::npos || dot <= at + 1) ? at + 1 : dot;
    } else {
        size_t dot = v.rfind('.');
        // Without an "@", a field that has no dot, or only a leading one, is left as it is.
        if (dot == std::string_view::npos || dot == 0)
            return;
        keep = dot;
    }
    std::string value(v.substr(0, keep));
    value.append(text);
    SetField(i, value);
}
