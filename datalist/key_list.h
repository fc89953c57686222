#pragma once
// The distinct values of a key column with their row counts.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "datalist/key_spec.h"

class TCustomDataList;
class TRow;

// One key: its text and the number of rows that have it. Items are compact
// and lie by value in one array because a key list over an e-mail column
// holds about one item per row: 8 bytes, a tagged reference in the low 48
// bits (all a user-space address takes here) and the count in the top 16.
// A count that does not fit moves with the reference into a small block of
// its own. The text lives in a small block (its length first), or, for the
// value keys of a data list's own key list, is the key field of one of its
// rows (the list keeps its keys in step with every change of that field,
// and the item takes a copy before the row changes or goes). So a Text()
// view lasts until the next change of the list's rows; GetText() keeps it.
// An item pointer lasts until the next key comes or goes.
class TKeyItem {
public:
    std::string_view Text() const
    {
        uint64_t ref = Ref();
        if (ref & RowRefBit)
            return RowText(ref);
        if (!ref)
            return {};
        const char* block = reinterpret_cast<const char*>(uintptr_t(ref));
        uint32_t len;
        std::memcpy(&len, block, sizeof len);
        return {block + sizeof len, len};
    }
    std::string GetText() const { return std::string(Text()); }
    int32_t Count() const { return IsWide() ? Wide()->Count : int32_t(FBits >> CountShift); }
    void SetCount(int32_t count);
    bool IsRowRef() const { return Ref() & RowRefBit; }

private:
    friend class TKeyList;
    // Rows and pool blocks are at least 8-aligned: the low bits are free.
    static constexpr uint64_t RowRefBit = 1;
    static constexpr uint64_t WideBit = 2;
    static constexpr int CountShift = 48;
    static constexpr uint64_t RefMask = (uint64_t(1) << CountShift) - 1;
    static constexpr int32_t MaxNarrowCount = 0xFFFF;
    struct TWide {
        uint64_t Ref;
        int32_t Count;
    };
    TKeyItem() = default;
    static TKeyItem MakeText(std::string_view text, int32_t count);
    static TKeyItem MakeRowRef(TRow* row, int32_t count);
    static TKeyItem MakeRef(uint64_t ref, int32_t count);
    // Gives back the blocks the item holds (the item itself lies in the
    // list's array).
    void Release();
    bool IsWide() const { return FBits & WideBit; }
    const TWide* Wide() const { return reinterpret_cast<const TWide*>(uintptr_t(FBits & RefMask & ~WideBit)); }
    uint64_t Ref() const { return IsWide() ? Wide()->Ref : FBits & RefMask; }
    static std::string_view RowText(uint64_t ref);
    uint64_t FBits;
};

class TKeyList {
public:
    TKeyList();
    virtual ~TKeyList();
    TKeyList(const TKeyList&) = delete;
    TKeyList& operator=(const TKeyList&) = delete;

    int GetCount() const { return int(FItems.size()); }
    TKeyItem* GetItem(int i) const { return i >= 0 && size_t(i) < FItems.size() ? const_cast<TKeyItem*>(&FItems[size_t(i)]) : nullptr; }

    int Add(std::string_view text, int n);
    void Remove(std::string_view text, int n);
    void Rename(std::string_view oldText, std::string_view newText);
    bool Contains(std::string_view text) const;
    bool Find(std::string_view text, int& position) const;

    TKeyItem* GetDisplayItem(int k) const;
    int IndexOfDisplayItem(const TKeyItem* item) const;
    std::string GetKeyName(int k) const;
    int GetKeyCount(int k) const;
    int SortColumn() const { return FSortColumn; }
    bool SortReverse() const { return FReverse; }
    void ToggleSort(int column);
    void Clear();

    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }
    bool IsChanged() const { return FChanged; }
    // Brings the count order up to date now (also done by the last EndUpdate).
    void UpdateCountOrder();

    // Replaces every key by `texts`, distinct (as the keys compare them),
    // each with its count in `counts`.
    void LoadCounted(const std::vector<std::string_view>& texts, const std::vector<int32_t>& counts);
    // Replaces every key by the distinct texts of `texts` with their
    // counts, in one sort (building a key list over millions of rows).
    // `texts` is reordered.
    void LoadBulk(std::vector<std::string_view>& texts);
    // The same over `count` texts handed out by `text`(k), k from 0; each
    // view must stay valid until the call returns.
    void LoadBulk(size_t count, const std::function<std::string_view(size_t)>& text);
    // The same over field `field` of `count` rows (none nil, all split) of
    // the data list whose own key list this is, with `field` its key column:
    // the keys refer to the rows instead of copying their texts.
    void LoadRows(TRow* const* rows, size_t count, int field);
    // Gives every key that refers to a row its own copy of the text (before
    // the rows change without the keys being kept in step).
    void CopyRowTexts();

    std::function<void(TKeyList* sender)> OnKeyChange;

private:
    template <class TextOf, class ForEachText, class MakeItem>
    void LoadSorted(size_t count, const TextOf& textOf, const ForEachText& forEachText, const MakeItem& makeItem);
    void OwnCopy(size_t pos);
    void FreeItems();
    void DropCountOrder();
    uint32_t CountOrderAt(size_t k) const;
    int CountOrderIndexOf(uint32_t pos) const;

    std::vector<TKeyItem> FItems;         // text order
    // The count order (count descending, then text descending) as positions
    // in FItems. Over a large list nearly every key has one count, the most
    // common one: those keys are only marked in a bitmap (in reverse text
    // order among themselves) and sit in one run at FModeStart of the order;
    // the others are listed.
    std::vector<uint32_t> FCountOrder;    // the keys of other counts, in order
    std::vector<uint64_t> FModeBits;      // by position: has the common count
    std::vector<uint32_t> FModeRank;      // marked positions before each word of FModeBits, and the total
    uint32_t FModeStart = 0;
    uint32_t FModeTotal = 0;
    bool FCountOrderValid = false;
    int FSortColumn = 1;
    bool FReverse = false;
    bool FStale = false;
    bool FChanged = false;
    int FUpdateCount = 0;
};

class TDataKeyList : public TKeyList {
public:
    explicit TDataKeyList(TCustomDataList* dataList) : FDataList(dataList) {}
    TCustomDataList* GetDataList() const { return FDataList; }

private:
    TCustomDataList* FDataList;
};
