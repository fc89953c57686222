#pragma once
// The distinct values of a key column with their row counts.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "datalist/key_spec.h"

class TCustomDataList;

// One key: its text and the number of rows that have it. Items are compact
// (the text lives right after the count) because a key list over an e-mail
// column holds one item per row.
class TKeyItem {
public:
    static TKeyItem* Create(std::string_view text, int32_t count);
    static void Free(TKeyItem* item);
    std::string_view Text() const { return {reinterpret_cast<const char*>(this + 1), FLength}; }
    std::string GetText() const { return std::string(Text()); }
    int32_t Count() const { return FCount; }
    void SetCount(int32_t count) { FCount = count; }

private:
    TKeyItem() = default;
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

    std::function<void(TKeyList* sender)> OnKeyChange;

private:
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
