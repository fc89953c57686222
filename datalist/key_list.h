#pragma once
// The distinct values of a key column with their row counts.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "datalist/key_spec.h"

class TCustomDataList;
class TRow;

// One key: its text and the number of rows that have it. Items are compact
// because a key list over an e-mail column holds about one item per row:
// the text lives right after the count, or, for the value keys of a data
// list's own key list, is the key field of one of its rows (the list keeps
// its keys in step with every change of that field, and the item takes a
// copy before the row changes or goes). So a Text() view lasts until the
// next change of the list's rows; GetText() keeps it.
class TKeyItem {
public:
    static TKeyItem* Create(std::string_view text, int32_t count);
    static TKeyItem* CreateRowRef(TRow* row, int32_t count);
    static void Free(TKeyItem* item);
    std::string_view Text() const
    {
        if (FLength & RowRefBit)
            return RowText();
        return {reinterpret_cast<const char*>(this + 1), FLength};
    }
    std::string GetText() const { return std::string(Text()); }
    int32_t Count() const { return FCount; }
    void SetCount(int32_t count) { FCount = count; }
    bool IsRowRef() const { return FLength & RowRefBit; }

private:
    static constexpr uint32_t RowRefBit = 0x80000000u;
    TKeyItem() = default;
    std::string_view RowText() const;
    int32_t FCount;
    uint32_t FLength;
};

class TKeyList {
public:
    TKeyList();
    virtual ~TKeyList();
    TKeyList(const TKeyList&) = delete;
    TKeyList& operator=(const TKeyList&) = delete;

    int GetCount() const { return int(FItems.size()); }
    TKeyItem* GetItem(int i) const { return i >= 0 && size_t(i) < FItems.size() ? FItems[size_t(i)] : nullptr; }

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
    template <class TextOf, class MakeItem>
    void LoadSorted(size_t count, const TextOf& textOf, const MakeItem& makeItem);
    TKeyItem* OwnCopy(size_t pos);

    std::vector<TKeyItem*> FItems;        // text order
    std::vector<TKeyItem*> FCountOrder;   // count descending, then text descending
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
