#include "datalist/key_list.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "datalist/data_list.h"
#include "datalist/row_keys.h"
#include "datalist/small_pool.h"
#include "foundation/text_kernel.h"

// ---------------------------------------------------------------------------
// TKeyItem

TKeyItem* TKeyItem::Create(std::string_view text, int32_t count)
{
    void* mem = datalist_pool::Allocate(sizeof(TKeyItem) + text.size());
    auto* item = new (mem) TKeyItem();
    item->FCount = count;
    item->FLength = uint32_t(text.size());
    if (!text.empty())
        std::memcpy(item + 1, text.data(), text.size());
    return item;
}

TKeyItem* TKeyItem::CreateRowRef(TRow* row, int32_t count)
{
    void* mem = datalist_pool::Allocate(sizeof(TKeyItem) + sizeof(TRow*));
    auto* item = new (mem) TKeyItem();
    item->FCount = count;
    item->FLength = RowRefBit;
    std::memcpy(static_cast<void*>(item + 1), &row, sizeof row);
    return item;
}

void TKeyItem::Free(TKeyItem* item)
{
    if (item)
        datalist_pool::Free(item, sizeof(TKeyItem) + (item->IsRowRef() ? sizeof(TRow*) : item->FLength));
}

std::string_view TKeyItem::RowText() const
{
    TRow* row;
    std::memcpy(&row, this + 1, sizeof row);
    TCustomDataList* owner = row->GetOwner();
    return row->GetFieldView(owner ? owner->KeyFieldIndex() : -1);
}

// ---------------------------------------------------------------------------
// TKeyList

TKeyList::TKeyList() = default;

TKeyList::~TKeyList()
{
    for (TKeyItem* item : FItems)
        TKeyItem::Free(item);
}

bool TKeyList::Find(std::string_view text, int& position) const
{
    size_t lo = 0, hi = FItems.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (CompareFoldText(FItems[mid]->Text(), text) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    position = int(lo);
    return lo < FItems.size() && CompareFoldText(FItems[lo]->Text(), text) == 0;
}

bool TKeyList::Contains(std::string_view text) const
{
    int pos;
    return Find(text, pos);
}

int TKeyList::Add(std::string_view text, int n)
{
    BeginUpdate();
    int pos;
    if (Find(text, pos)) {
        FItems[size_t(pos)]->SetCount(FItems[size_t(pos)]->Count() + n);
    } else {
        FItems.insert(FItems.begin() + pos, TKeyItem::Create(text, n));
        FCountOrder.clear();   // rebuilt before it is read again
    }
    FStale = true;
    FChanged = true;
    EndUpdate();
    return pos;
}

void TKeyList::Remove(std::string_view text, int n)
{
    int pos;
    if (!Find(text, pos))
        return;
    BeginUpdate();
    TKeyItem* item = FItems[size_t(pos)];
    item->SetCount(item->Count() - n);
    if (item->Count() > 0 && item->IsRowRef()) {
        // The row the key reads may be the one about to change or go.
        item = OwnCopy(size_t(pos));
    } else if (item->Count() <= 0) {
        FItems.erase(FItems.begin() + pos);
        FCountOrder.clear();
        TKeyItem::Free(item);
    }
    FStale = true;
    FChanged = true;
    EndUpdate();
}

void TKeyList::Rename(std::string_view oldText, std::string_view newText)
{
    int pos;
    if (!Find(oldText, pos))
        return;
    BeginUpdate();
    TKeyItem* old = FItems[size_t(pos)];
    FItems.erase(FItems.begin() + pos);
    FCountOrder.clear();
    int count = old->Count();
    std::string text(newText);   // newText may view the old item
    TKeyItem::Free(old);
    int at;
    if (Find(text, at))
        Add(text, count);
    else
        FItems.insert(FItems.begin() + at, TKeyItem::Create(text, count));
    FStale = true;
    FChanged = true;
    EndUpdate();
}

void TKeyList::UpdateCountOrder()
{
    // The items are distinct and in ascending text order: taken backwards
    // they are in the count order's tie order already, so a stable sort on
    // the counts alone finishes it: a counting sort when the counts are
    // small, as they are over a large list.
    int32_t maxCount = 0;
    bool positive = true;
    for (const TKeyItem* item : FItems) {
        maxCount = std::max(maxCount, item->Count());
        positive = positive && item->Count() >= 0;
    }
    FCountOrder.resize(FItems.size());
    if (positive && size_t(maxCount) <= std::max<size_t>(FItems.size(), 1024)) {
        std::vector<size_t> start(size_t(maxCount) + 2, 0);
        for (const TKeyItem* item : FItems)
            ++start[size_t(maxCount - item->Count()) + 1];
        for (size_t c = 1; c < start.size(); ++c)
            start[c] += start[c - 1];
        for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
            FCountOrder[start[size_t(maxCount - (*it)->Count())]++] = *it;
    } else {
        std::vector<std::pair<int32_t, TKeyItem*>> order;
        order.reserve(FItems.size());
        for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
            order.emplace_back((*it)->Count(), *it);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t k = 0; k < order.size(); ++k)
            FCountOrder[k] = order[k].second;
    }
    FStale = false;
}

TKeyItem* TKeyList::GetDisplayItem(int k) const
{
    int n = GetCount();
    if (k < 0 || k >= n)
        return nullptr;
    size_t idx = size_t(FReverse ? n - 1 - k : k);
    if (FSortColumn == 0)
        return FItems[idx];
    if (FCountOrder.size() != FItems.size())
        const_cast<TKeyList*>(this)->UpdateCountOrder();
    return FCountOrder[idx];
}

int TKeyList::IndexOfDisplayItem(const TKeyItem* item) const
{
    if (!item)
        return -1;
    int idx = -1;
    if (FSortColumn == 0) {
        int pos;
        if (Find(item->Text(), pos) && FItems[size_t(pos)] == item)
            idx = pos;
    } else {
        if (FCountOrder.size() != FItems.size())
            const_cast<TKeyList*>(this)->UpdateCountOrder();
        auto it = std::find(FCountOrder.begin(), FCountOrder.end(), item);
        if (it != FCountOrder.end())
            idx = int(it - FCountOrder.begin());
    }
    if (idx < 0)
        return -1;
    return FReverse ? GetCount() - 1 - idx : idx;
}

std::string TKeyList::GetKeyName(int k) const
{
    TKeyItem* item = GetDisplayItem(k);
    return item ? item->GetText() : std::string();
}

int TKeyList::GetKeyCount(int k) const
{
    TKeyItem* item = GetDisplayItem(k);
    return item ? item->Count() : 0;
}

void TKeyList::ToggleSort(int column)
{
    BeginUpdate();
    if (column == FSortColumn) {
        FReverse = !FReverse;
    } else {
        FSortColumn = column;
        FReverse = false;
    }
    FChanged = true;
    EndUpdate();
}

void TKeyList::Clear()
{
    BeginUpdate();
    for (TKeyItem* item : FItems)
        TKeyItem::Free(item);
    FItems.clear();
    FItems.shrink_to_fit();
    FCountOrder.clear();
    FCountOrder.shrink_to_fit();
    FChanged = true;
    FSortColumn = 1;
    FReverse = false;
    EndUpdate();
}

void TKeyList::BeginUpdate()
{
    if (FUpdateCount++ == 0) {
        FStale = false;
        FChanged = false;
    }
}

void TKeyList::EndUpdate()
{
    if (FUpdateCount <= 0 || --FUpdateCount > 0)
        return;
    if (FStale || FCountOrder.size() != FItems.size())
        UpdateCountOrder();
    if (FChanged) {
        FChanged = false;
        if (OnKeyChange)
            OnKeyChange(this);
    }
}

TKeyItem* TKeyList::OwnCopy(size_t pos)
{
    TKeyItem* old = FItems[pos];
    TKeyItem* copy = TKeyItem::Create(old->Text(), old->Count());
    FItems[pos] = copy;
    TKeyItem::Free(old);
    FCountOrder.clear();   // it held the old item
    FStale = true;
    return copy;
}

void TKeyList::CopyRowTexts()
{
    for (size_t k = 0; k < FItems.size(); ++k)
        if (FItems[k]->IsRowRef())
            OwnCopy(k);
}

template <class TextOf, class MakeItem>
void TKeyList::LoadSorted(size_t count, const TextOf& textOf, const MakeItem& makeItem)
{
    BeginUpdate();
    Clear();
    // Compact entries: the folded prefix settles nearly every comparison;
    // the texts are read again only on a tie.
    struct Entry {
        TFoldPrefix prefix;
        uint32_t index;
        uint32_t len;
    };
    // Written on worker threads, uninitialised before (a first touch from
    // one thread would cost as much as the filling).
    struct FreeEntries {
        void operator()(Entry* p) const { ::operator delete(p); }
    };
    std::unique_ptr<Entry, FreeEntries> entries(static_cast<Entry*>(::operator new(std::max<size_t>(count, 1) * sizeof(Entry))));
    Entry* e = entries.get();
    ForEachSlice(count, [e, &textOf](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            std::string_view t = textOf(k);
            new (e + k) Entry{MakeFoldPrefix(t.data(), t.size()), uint32_t(k), uint32_t(t.size())};
        }
    });
    auto compareText = [&textOf](const Entry& a, const Entry& b) {
        if (int c = CompareFoldPrefix(a.prefix, b.prefix))
            return c;
        if (a.len <= FoldPrefixBytes && b.len <= FoldPrefixBytes)
            return a.len == b.len ? 0 : (a.len < b.len ? -1 : 1);
        std::string_view x = textOf(a.index), y = textOf(b.index);
        return CompareFoldBuf(x.data(), int(x.size()), y.data(), int(y.size()));
    };
    // Texts equal but for case and accents are one key; the first one seen
    // (lowest index) gives the key its text.
    auto cmp = [&compareText](const Entry& a, const Entry& b) {
        if (int c = compareText(a, b))
            return c;
        return a.index < b.index ? -1 : (a.index > b.index ? 1 : 0);
    };
    SortByLeadingBits(e, count, [](const Entry& x) { return x.prefix.W[0]; }, false, cmp, [] {});
    FItems.reserve(count);
    size_t k = 0;
    while (k < count) {
        // The items are made in text order from rows in index order: fetch
        // a little ahead what the item of a later entry will read.
        if (k + 16 < count)
            makeItem.Prefetch(e[k + 16].index);
        size_t run = k + 1;
        while (run < count && compareText(e[run], e[k]) == 0)
            ++run;
        FItems.push_back(makeItem(e[k].index, e[k].len, int32_t(run - k)));
        k = run;
    }
    entries.reset();
    FItems.shrink_to_fit();
    FStale = true;
    FChanged = true;
    EndUpdate();
}

void TKeyList::LoadBulk(std::vector<std::string_view>& texts)
{
    std::vector<std::string_view> local;
    local.swap(texts);
    auto textOf = [&local](size_t k) { return local[k]; };
    struct Make {
        std::vector<std::string_view>& local;
        TKeyItem* operator()(uint32_t k, uint32_t, int32_t n) const { return TKeyItem::Create(local[k], n); }
        void Prefetch(uint32_t k) const { __builtin_prefetch(&local[k]); }
    };
    LoadSorted(local.size(), textOf, Make{local});
}

void TKeyList::LoadBulk(size_t count, const std::function<std::string_view(size_t)>& text)
{
    // The views are gathered first: the sort reads them on worker threads.
    std::vector<std::string_view> texts;
    texts.reserve(count);
    for (size_t k = 0; k < count; ++k)
        texts.push_back(text(k));
    LoadBulk(texts);
}

void TKeyList::LoadRows(TRow* const* rows, size_t count, int field)
{
    // Split rows only read on the worker threads.
    auto textOf = [rows, field](size_t k) { return rows[k]->GetFieldView(field); };
    struct Make {
        TRow* const* rows;
        // An empty key costs nothing of its own.
        TKeyItem* operator()(uint32_t k, uint32_t len, int32_t n) const
        {
            return len == 0 ? TKeyItem::Create({}, n) : TKeyItem::CreateRowRef(rows[k], n);
        }
        void Prefetch(uint32_t k) const { __builtin_prefetch(rows + k); }
    };
    LoadSorted(count, textOf, Make{rows});
}
