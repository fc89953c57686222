// An ordered list of text slices that owns its entries (not their bytes).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zuzidudo/block.h"

// One slice held as an object: the entry type of TBlockList.
struct TBlockObj : TBlock {
  TBlockObj() = default;
  explicit TBlockObj(const TBlock& b) : TBlock(b) {}
};

class TBlockList {
 public:
  TBlockList();
  TBlockList(const TBlockList&) = delete;
  TBlockList& operator=(const TBlockList&) = delete;

  std::string SeparatorText = "/";
  TBlock Separator;          // over SeparatorText
  uint32_t MaxCount = 0;     // 0: no limit

  // nil when the maximum count is reached, or for an empty slice unless allowed.
  TBlockObj* AddBlock(const TBlock& b, bool allowEmpty = false, bool trim = false);
  TBlock GetBlock(int32_t i) const {
    if (i < 0 || i >= Count()) return {};
    return *Items[static_cast<size_t>(i)];
  }
  void SetBlock(int32_t i, const TBlock& b);
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  TBlockObj* Item(int32_t i) const;
  void Delete(int32_t i);
  // Deletes `count` entries from the i-th on (those that exist).
  void DeleteRange(int32_t i, int32_t count);
  void Clear() { Items.clear(); }
  void Sort();
  int32_t Find(const TBlock& b) const;
  void RemoveDuplicates();
  void AddList(const TBlockList& other);
  // The slices point into the strings, which must outlive the list.
  void AssignStrings(const std::vector<std::string>& strings);

 private:
  std::vector<std::unique_ptr<TBlockObj>> Items;
};
