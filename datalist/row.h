#pragma once
// Rows of a data list and the row lists that order them.
//
// A row keeps its line as read and splits it into fields on first use; the
// field table is a run of 16-bit (offset, length) pairs into the line, so a
// line longer than 65,535 bytes is outside the model (fields past that point
// read as empty). Everything here runs on the UI thread.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datalist/field_list.h"
#include "datalist/key_spec.h"

class TCustomDataList;
class TFileView;
class TRowList;

// Row flag bits.
enum : uint8_t {
    rfFiltered = 0,   // kept by the filters
    rfTagged = 1,
    rfDelete = 2,
    rfTaggedFiltered = 3,  // always bit 0 AND bit 1
    rfParsed = 4,
    rfRebuild = 5,
    rfDetached = 6,
};
inline constexpr uint8_t RowFlagBit(int bit) { return uint8_t(1u << bit); }

// The longest row a list can split (field offsets are 16-bit).
inline constexpr int MaxRowLength = 65535;

struct TFieldEntry {
    uint16_t Offset;
    uint16_t Length;
};

class TRow {
public:
    TRow(TCustomDataList* owner, std::string_view text);
    virtual ~TRow();
    TRow(const TRow&) = delete;
    TRow& operator=(const TRow&) = delete;

    // Rows (and their field tables) come from a pool: millions of them live
    // at once and the general allocator's per-block overhead would double
    // their footprint.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    TCustomDataList* GetOwner() const { return FOwner; }
    bool IsInList() const { return FInList; }
    void Detach();

    std::string GetText();
    std::string_view GetTextView();   // valid until the row changes
    void SetText(std::string_view text);
    void Parse();
    int RebuildLine();
    int GetFieldTableCount() { EnsureParsed(); return FFieldCount; }

    std::string GetField(int i);
    std::string_view GetFieldView(int i)   // valid until the row changes
    {
        EnsureParsed();
        if (i < 0 || i >= FFieldCount || !FLine)
            return {};
        TFieldEntry e = Entry(i);
        return {FLine + e.Offset, e.Length};
    }
    int GetFieldInt(int i);
    int GetFieldLength(int i);
    bool IsFieldEmpty(int i);
    bool IsEmpty();
    void SetField(int i, std::string_view text);
    void InsertField(int i, std::string_view text);
    // Fields added after the last one, the row first padded with empty
    // fields to `atLeast`: what InsertField at the end does for each, with
    // one new line for them all.
    void AppendFields(int atLeast, const std::vector<std::string_view>& values);
    void DeleteField(int i);
    void MoveField(int from, int to);

    bool GetFlag(int bit) const { return bit >= 0 && bit <= 7 && (FFlags >> bit) & 1; }
    uint8_t GetFlags() const { return FFlags; }
    void SetFlag(int bit, bool state);
    void SetFlags(uint8_t flags);

    int MatchLength(int i, std::string_view text, bool fromEnd);
    bool MatchesPattern(int i, std::string_view pattern);
    void ReplaceDomain(int i, std::string_view text);
    void ReplaceTopLevel(int i, std::string_view text);

    // Keys and comparisons.
    std::string GetKeyText(int i, const TKeySpec& spec);
    int CompareToValue(int i, const TKeySpec& spec, std::string_view text);
    int Compare(TRow* other, int i, TCompareType compareType);

    // Marks the field table valid after the fields were set one by one
    // (copies between lists).
    void MarkParsed() { EnsureParsed(); }
    // Whether the row is split: only a split row may be read off the UI
    // thread (splitting writes to it).
    bool IsSplit() const { return FFlags & RowFlagBit(rfParsed); }

protected:
    void EnsureParsed() { if (!(FFlags & RowFlagBit(rfParsed))) Parse(); }
    void SetLineStorage(std::string_view text);   // own copy of the text
    bool ResizeFieldTable(int count);             // keeps existing entries
    bool RepackLine(int replaced, std::string_view text, bool append);

private:
    friend class TRowList;
    friend class TDataRowList;
    friend class TCustomDataList;
    // A row over a line of its list's shared text, made by a load: kept by
    // the filters like any new row, the list counting the new rows' flags
    // once for all (TCustomDataList::RowsLoaded).
    struct TLoadedLine {};
    TRow(TCustomDataList* owner, const char* line, uint32_t length, bool readOnly, TLoadedLine);
    void ReleaseLine();
    // When every field of a row starts and ends within its first 255 bytes
    // (a typical list row), its field table takes a byte per offset and per
    // length: half the table, and a fifth of the row's whole footprint.
    // Whatever changes the table in place goes through SetEntry or Widen.
    TFieldEntry Entry(int i) const
    {
        if (FNarrowFields) {
            const uint8_t* t = reinterpret_cast<const uint8_t*>(FFields) + 2 * i;
            return TFieldEntry{t[0], t[1]};
        }
        return FFields[i];
    }
    void SetEntry(int i, TFieldEntry e);
    void Widen();
    void FreeFieldTable();
    void NotifyFlags(uint8_t newFlags, uint8_t changed);

    TCustomDataList* FOwner;
    char* FLine = nullptr;
    TFieldEntry* FFields = nullptr;
    uint32_t FLineLen = 0;
    uint16_t FFieldCount = 0;
    uint8_t FFlags = 0;
    uint8_t FOwnLine : 2 = 0;   // 0 no line, 1 our own buffer, 2 shared with the list,
                                // 3 shared and read-only (a file's pages)
    uint8_t FInList : 1 = 0;    // in its data list's own row list (its keys are counted)
    uint8_t FNarrowFields : 1 = 0;   // FFields holds 8-bit (offset, length) pairs
};

// Calls fn(k, view) for k from `from` to `to`, view being field `field` of
// rows[k] (empty for a nil row; the rows must be split). The rows are read
// a block at a time, their texts fetched ahead: rows in another order than
// their memory's (after a sort) cost a wait each on memory otherwise.
template <class Fn>
void ForEachFieldView(TRow* const* rows, size_t from, size_t to, int field, const Fn& fn)
{
    constexpr size_t Block = 32;
    std::string_view views[Block];
    for (size_t k0 = from; k0 < to; k0 += Block) {
        const size_t m = std::min(Block, to - k0);
        for (size_t j = 0; j < m; ++j) {
            if (k0 + Block + j < to)
                __builtin_prefetch(rows[k0 + Block + j]);
            TRow* row = rows[k0 + j];
            views[j] = row ? row->GetFieldView(field) : std::string_view();
        }
        for (size_t j = 0; j < m; ++j)
            __builtin_prefetch(views[j].data());
        for (size_t j = 0; j < m; ++j)
            fn(k0 + j, views[j]);
    }
}

using TRowFactory = std::function<TRow*(TCustomDataList* owner, std::string_view text)>;

// The row of a text that starts at `start` and whose line ends at
// `lineEnd` (its first CR or LF, or the end): where the row ends, which is
// past `lineEnd` when a field quoted from its start holds line breaks
// (fields split at `separator`; a doubled quote stays inside). A quote not
// closed within the longest row a list can hold, or whose closing quote is
// followed by more than a separator or a line break, is text: the row ends
// at its line's end.
size_t QuotedRowEnd(std::string_view text, size_t start, size_t lineEnd, char separator);

// One key of a multi-key sort.
struct TSortKey {
    int Field;
    TCompareType CompareType;
    int Direction;   // 1 ascending, -1 descending
};

class TRowList {
public:
    explicit TRowList(TCustomDataList* dataList = nullptr);
    virtual ~TRowList();
    TRowList(const TRowList&) = delete;
    TRowList& operator=(const TRowList&) = delete;

    TCustomDataList* GetDataList() const { return FDataList; }
    void SetRowClass(TRowFactory factory) { FRowFactory = std::move(factory); }

    int GetCount() const { return int(FRows.size()); }
    int GetCapacity() const { return int(FRows.capacity()); }
    TRow* GetRow(int i) const { return i >= 0 && size_t(i) < FRows.size() ? FRows[size_t(i)] : nullptr; }
    TRow* operator[](int i) const { return GetRow(i); }
    TRow* const* Data() const { return FRows.data(); }

    int Add(TRow* row);
    int AddLine(std::string_view text);
    TRow* CreateRow(std::string_view text);
    TRow* InsertLine(int i, std::string_view text);
    void Insert(int i, TRow* row);
    void Delete(int i);
    void Exchange(int i, int j);
    void Put(int i, TRow* row);
    int IndexOf(const TRow* row) const;
    void SetCount(int n);
    virtual void SetCapacity(int n);
    void Reverse();
    virtual void Clear();
    void Assign(const TRowList& source);
    virtual bool OwnsRows() const { return false; }
    void DeleteMarked();
    void CopyRowsByFlags(TRowList& destination, uint8_t mask, bool filteredOnly, bool invert) const;
    int CopyRowsWithFlags(const TRowList& source, uint8_t mask, const std::vector<int>* fieldMap = nullptr);
    // The rows of a text, one per line. A data list's own rows share one
    // copy of the text (a moved-in text is kept as it is) instead of a line
    // each; other lists' rows copy their lines.
    // With a `quotedSeparator`, a line break inside a quoted field (a quote
    // that opens a field, up to its closing quote) stays in its row, as
    // spreadsheet programs write multi-line cells.
    void LoadFromText(std::string_view text);
    void LoadFromText(std::string&& text) { LoadFromOwnedText(std::move(text)); }
    void LoadFromText(const char* text) { LoadFromText(std::string_view(text)); }
    // `lines`: the text's line count when the caller has it (0: counted here).
    void LoadFromOwnedText(std::string&& text, char quotedSeparator = 0, size_t lines = 0);
    // The same over a view of a file's pages from `offset` on (a data list
    // keeps the view as long as rows point into it; other lists copy).
    void LoadFromView(std::unique_ptr<TFileView> view, size_t offset, char quotedSeparator = 0, size_t lines = 0);
    bool IsTagged(int i) const;
    void SetTagged(int i, bool state);

    void BeginUpdate();
    void EndUpdate();

    // Sorting and searching (assume ascending order of CompareToValue).
    void Sort(int i, TCompareType compareType, int direction = 1);
    void SortByKeys(const std::vector<TSortKey>& keys);
    void SortByFields(const std::vector<int>& fields);
    void OrderByFrequency(int i);
    bool Search(int i, const TKeySpec& spec, int& atOrAbove, int& below, std::string_view value) const;
    int IndexOfValue(int i, std::string_view value, const TKeySpec& spec = KeySpecValue) const;
    bool FindEqualRange(int i, const TKeySpec& spec, int& last, int& first, std::string_view value) const;
    bool FindEqualRangeIn(int i, const TKeySpec& spec, int& hi, int& lo, std::string_view value) const;
    bool SearchRange(int i, const TKeySpec& spec, int& position, int hi, int lo, std::string_view value) const;

protected:
    virtual void Grow();
    virtual void Notify(TRow* row, int action);   // 0 added, 1 removed
    virtual bool ProgressBegin(int position, int max) { return false; }
    virtual void ProgressEnd() {}
    virtual void ProgressStep(int position, int max) {}
    virtual void Changing() {}
    virtual void Changed() {}
    [[noreturn]] void Error(const char* message, long long value) const;
    void ReplaceOwnedRows(const std::vector<TRow*>& rows);
    // A row list's lock / progress for one change, released on every exit.
    struct ListLock {
        TRowList& list;
        explicit ListLock(TRowList& l) : list(l) { list.BeginUpdate(); }
        ~ListLock() { list.EndUpdate(); }
    };
    struct ProgressGuard {
        TRowList& list;
        explicit ProgressGuard(TRowList& l) : list(l) {}
        ~ProgressGuard() { list.ProgressEnd(); }
    };

    std::vector<TRow*> FRows;

private:
    void SortWith(std::vector<TSortKey> keys);
    void LoadLines(const char* text, size_t length, bool shared, char quotedSeparator, bool readOnly = false,
                   size_t lines = 0);

    TCustomDataList* FDataList;
    TRowFactory FRowFactory;
    int FUpdateCount = 0;
};

// The row list of a data list: owns its rows and routes every change through
// the list's update lock.
class TDataRowList : public TRowList {
public:
    explicit TDataRowList(TCustomDataList* dataList);
    ~TDataRowList() override;
    void Clear() override;
    bool OwnsRows() const override { return true; }

protected:
    void Notify(TRow* row, int action) override;
    bool ProgressBegin(int position, int max) override;
    void ProgressEnd() override;
    void ProgressStep(int position, int max) override;
    void Changing() override;
    void Changed() override;
};
