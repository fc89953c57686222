#pragma once
// Row filters: per column and way of keying it, a set of accepted key values. A row is
// kept (row flag bit 0) when any filter accepts it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datalist/key_spec.h"

class TCustomDataList;
class TFieldDef;
class TKeyList;

class TFilterItem {
public:
    TFieldDef* FieldDef = nullptr;
    int FieldIndex = -1;
    TKeySpec Spec;
    // Sorted without regard to case, no duplicates.
    std::vector<std::string> Values;

    bool HasValue(std::string_view value) const;
    bool AddValue(std::string_view value);
    bool DropValue(std::string_view value);
};

class TDataFilterList {
public:
    explicit TDataFilterList(TCustomDataList* dataList);
    ~TDataFilterList();
    TDataFilterList(const TDataFilterList&) = delete;
    TDataFilterList& operator=(const TDataFilterList&) = delete;

    void Suspend();
    void Resume();
    bool IsSuspended() const { return FSuspendCount > 0; }
    bool IsDirty() const { return FDirty; }
    void Clear();
    void SetOnly(int i, const TKeySpec& spec, std::string_view value);
    void AddValue(int i, const TKeySpec& spec, std::string_view value);
    void DropValue(int i, const TKeySpec& spec, std::string_view value);
    void ReplaceAcceptedValue(int i, const TKeySpec& spec, std::string_view newValue, std::string_view oldValue);
    bool IsValueAccepted(int i, const TKeySpec& spec, std::string_view value) const;
    int GetCount() const { return int(FItems.size()); }
    TFilterItem* GetItem(int i) const { return i >= 0 && i < GetCount() ? FItems[size_t(i)].get() : nullptr; }
    void Refresh();
    void Apply(const TKeyList* keyList, bool clearAll);
    // A column definition is going away: its filters lapse at the next application.
    void FieldDefDeleted(const TFieldDef* def);

private:
    TFilterItem* FindFilter(int i, const TKeySpec& spec) const;
    TCustomDataList* FDataList;
    std::vector<std::unique_ptr<TFilterItem>> FItems;
    int FSuspendCount = 0;
    bool FDirty = false;
};
