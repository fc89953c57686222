#include "zuzidudo/block_list.h"

#include <utility>

TBlockList::TBlockList() { Separator = BlockFromString(SeparatorText); }

TBlockObj* TBlockList::AddBlock(const TBlock& b, bool allowEmpty, bool trim) {
  if (MaxCount != 0 && Items.size() >= MaxCount) return nullptr;
  TBlock t = b;
  if (trim) BlockTrim(t);
  if (BlockIsEmpty(t) && !allowEmpty) return nullptr;
  Items.push_back(std::make_unique<TBlockObj>(t));
  return Items.back().get();
}

void TBlockList::SetBlock(int32_t i, const TBlock& b) {
  if (i >= 0 && i < Count()) static_cast<TBlock&>(*Items[static_cast<size_t>(i)]) = b;
}

TBlockObj* TBlockList::Item(int32_t i) const {
  if (i < 0 || i >= Count()) return nullptr;
  return Items[static_cast<size_t>(i)].get();
}

void TBlockList::Delete(int32_t i) {
  if (i >= 0 && i < Count()) Items.erase(Items.begin() + i);
}

void TBlockList::DeleteRange(int32_t i, int32_t count) {
  if (i < 0 || count <= 0 || i >= Count()) return;
  const int32_t end = count > Count() - i ? Count() : i + count;
  Items.erase(Items.begin() + i, Items.begin() + end);
}

namespace {

// Quicksort over BlockCompare; the middle entry is the pivot so that sorted
// input does not degrade.
void QuickSort(std::vector<std::unique_ptr<TBlockObj>>& v, int64_t lo, int64_t hi) {
  while (lo < hi) {
    int64_t i = lo;
    int64_t j = hi;
    const TBlock pivot = *v[static_cast<size_t>((lo + hi) / 2)];
    while (i <= j) {
      while (BlockCompare(*v[static_cast<size_t>(i)], pivot) < 0 && i < hi) ++i;
      while (BlockCompare(*v[static_cast<size_t>(j)], pivot) > 0 && j > lo) --j;
      if (i <= j) {
        std::swap(v[static_cast<size_t>(i)], v[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    }
    // Recurse into the smaller half to bound the stack depth.
    if (j - lo < hi - i) {
      QuickSort(v, lo, j);
      lo = i;
    } else {
      QuickSort(v, i, hi);
      hi = j;
    }
  }
}

}  // namespace

void TBlockList::Sort() {
  if (Items.size() > 1) QuickSort(Items, 0, static_cast<int64_t>(Items.size()) - 1);
}

int32_t TBlockList::Find(const TBlock& b) const {
  int32_t lo = 0;
  int32_t hi = Count() - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t c = BlockCompare(*Items[static_cast<size_t>(mid)], b);
    if (c == 0) return mid;
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

void TBlockList::RemoveDuplicates() {
  for (int32_t i = Count() - 1; i >= 1; --i) {
    for (int32_t k = 0; k < i; ++k) {
      if (BlockSameBlock(*Items[static_cast<size_t>(k)], *Items[static_cast<size_t>(i)])) {
        Delete(i);
        break;
      }
    }
  }
}

void TBlockList::AddList(const TBlockList& other) {
  // By index up to the count on entry, so that a list can append itself.
  const size_t n = other.Items.size();
  for (size_t i = 0; i < n; ++i) {
    const TBlock b = *other.Items[i];
    if (!AddBlock(b, true, false)) break;
  }
}

void TBlockList::AssignStrings(const std::vector<std::string>& strings) {
  Clear();
  for (const std::string& s : strings) AddBlock(BlockFromString(s), false, true);
}
