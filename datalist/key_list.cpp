#include "datalist/key_list.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "datalist/data_list.h"
#include "datalist/row.h"
#include "datalist/row_keys.h"
#include "datalist/small_pool.h"
#include "platform/error.h"
#include "foundation/text_kernel.h"

// ---------------------------------------------------------------------------
// TKeyItem

static_assert(sizeof(TKeyItem) == 8 && sizeof(uintptr_t) == 8, "a key item is a 64-bit word");

TKeyItem TKeyItem::MakeRef(uint64_t ref, int32_t count)
{
    if (ref > RefMask)
        throw EKestrapError("Key list: address out of range");
    TKeyItem item;
    item.FBits = ref;
    item.SetCount(count);
    return item;
}

TKeyItem TKeyItem::MakeText(std::string_view text, int32_t count)
{
    if (text.empty())
        return MakeRef(0, count);   // an empty key costs nothing of its own
    const uint32_t len = uint32_t(text.size());
    auto* block = static_cast<char*>(datalist_pool::Allocate(sizeof len + text.size()));
    std::memcpy(block, &len, sizeof len);
    std::memcpy(block + sizeof len, text.data(), text.size());
    try {
        return MakeRef(reinterpret_cast<uintptr_t>(block), count);
    } catch (...) {
        datalist_pool::Free(block, sizeof len + text.size());
        throw;
    }
}

TKeyItem TKeyItem::MakeRowRef(TRow* row, int32_t count) { return MakeRef(reinterpret_cast<uintptr_t>(row) | RowRefBit, count); }

void TKeyItem::SetCount(int32_t count)
{
    if (IsWide()) {
        const_cast<TWide*>(Wide())->Count = count;
    } else if (count >= 0 && count <= MaxNarrowCount) {
        FBits = (FBits & RefMask) | (uint64_t(count) << CountShift);
    } else {
        void* mem = datalist_pool::Allocate(sizeof(TWide));
        const uint64_t wide = reinterpret_cast<uintptr_t>(new (mem) TWide{FBits & RefMask, count});
        if (wide > RefMask) {
            datalist_pool::Free(mem, sizeof(TWide));
            throw EKestrapError("Key list: address out of range");
        }
        FBits = wide | WideBit;
    }
}

void TKeyItem::Release()
{
    const uint64_t ref = Ref();
    if (ref && !(ref & RowRefBit)) {
        uint32_t len;
        std::memcpy(&len, reinterpret_cast<const void*>(uintptr_t(ref)), sizeof len);
        datalist_pool::Free(reinterpret_cast<void*>(uintptr_t(ref)), sizeof len + len);
    }
    if (IsWide())
        datalist_pool::Free(const_cast<TWide*>(Wide()), sizeof(TWide));
    FBits = 0;
}

std::string_view TKeyItem::RowText(uint64_t ref)
{
    TRow* row = reinterpret_cast<TRow*>(uintptr_t(ref & ~RowRefBit));
    TCustomDataList* owner = row->GetOwner();
    return row->GetFieldView(owner ? owner->KeyFieldIndex() : -1);
}

// ---------------------------------------------------------------------------
// TKeyList

TKeyList::TKeyList() = default;

TKeyList::~TKeyList() { FreeItems(); }

void TKeyList::FreeItems()
{
    for (TKeyItem& item : FItems)
        item.Release();
}

bool TKeyList::Find(std::string_view text, int& position) const
{
    size_t lo = 0, hi = FItems.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (CompareFoldText(FItems[mid].Text(), text) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    position = int(lo);
    return lo < FItems.size() && CompareFoldText(FItems[lo].Text(), text) == 0;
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
        FItems[size_t(pos)].SetCount(FItems[size_t(pos)].Count() + n);
    } else {
        FItems.insert(FItems.begin() + pos, TKeyItem::MakeText(text, n));
        FCountOrderValid = false;   // rebuilt before it is read again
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
    TKeyItem& item = FItems[size_t(pos)];
    item.SetCount(item.Count() - n);
    if (item.Count() > 0 && item.IsRowRef()) {
        // The row the key reads may be the one about to change or go.
        OwnCopy(size_t(pos));
    } else if (item.Count() <= 0) {
        item.Release();
        FItems.erase(FItems.begin() + pos);
        FCountOrderValid = false;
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
    TKeyItem old = FItems[size_t(pos)];
    FItems.erase(FItems.begin() + pos);
    FCountOrderValid = false;
    int count = old.Count();
    std::string text(newText);   // newText may view the old item
    old.Release();
    int at;
    if (Find(text, at))
        Add(text, count);
    else
        FItems.insert(FItems.begin() + at, TKeyItem::MakeText(text, count));
    FStale = true;
    FChanged = true;
    EndUpdate();
}

void TKeyList::DropCountOrder()
{
    std::vector<uint32_t>().swap(FCountOrder);
    std::vector<uint64_t>().swap(FModeBits);
    std::vector<uint32_t>().swap(FModeRank);
    FModeStart = FModeTotal = 0;
    FCountOrderValid = false;
}

void TKeyList::UpdateCountOrder()
{
    // The items are distinct and in ascending text order: taken backwards
    // they are in the count order's tie order already, so a stable sort on
    // the counts alone finishes it: a counting sort when the counts are
    // small, as they are over a large list.
    int32_t maxCount = 0;
    bool positive = true;
    for (const TKeyItem& item : FItems) {
        maxCount = std::max(maxCount, item.Count());
        positive = positive && item.Count() >= 0;
    }
    const uint32_t n = uint32_t(FItems.size());
    DropCountOrder();
    if (positive && size_t(maxCount) <= std::max<size_t>(n, 1024)) {
        // Slot c holds the keys of count maxCount - c.
        std::vector<uint32_t> start(size_t(maxCount) + 2, 0);
        for (const TKeyItem& item : FItems)
            ++start[size_t(maxCount - item.Count()) + 1];
        // The most common count is left out of the list (its keys are marked).
        size_t mode = 0;
        for (size_t c = 1; c + 1 < start.size(); ++c)
            if (start[c + 1] > start[mode + 1])
                mode = c;
        FModeTotal = start[mode + 1];
        start[mode + 1] = 0;
        for (size_t c = 1; c < start.size(); ++c)
            start[c] += start[c - 1];
        FModeStart = start[mode];
        const int32_t modeCount = maxCount - int32_t(mode);
        FCountOrder.resize(n - FModeTotal);
        FModeBits.assign((size_t(n) + 63) / 64, 0);
        for (uint32_t k = n; k-- > 0;) {
            const int32_t c = FItems[k].Count();
            if (c == modeCount)
                FModeBits[k / 64] |= uint64_t(1) << (k % 64);
            else
                FCountOrder[start[size_t(maxCount - c)]++] = k;
        }
        FModeRank.resize(FModeBits.size() + 1);
        uint32_t seen = 0;
        for (size_t w = 0; w < FModeBits.size(); ++w) {
            FModeRank[w] = seen;
            seen += uint32_t(__builtin_popcountll(FModeBits[w]));
        }
        FModeRank.back() = seen;
    } else {
        std::vector<std::pair<int32_t, uint32_t>> order;
        order.reserve(n);
        for (uint32_t k = n; k-- > 0;)
            order.emplace_back(FItems[k].Count(), k);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        FCountOrder.resize(n);
        for (size_t k = 0; k < order.size(); ++k)
            FCountOrder[k] = order[k].second;
    }
    FCountOrderValid = true;
    FStale = false;
}

uint32_t TKeyList::CountOrderAt(size_t k) const
{
    if (k < FModeStart)
        return FCountOrder[k];
    if (k >= size_t(FModeStart) + FModeTotal)
        return FCountOrder[k - FModeTotal];
    // The marked keys run in reverse text order: the last marked one first.
    const uint32_t rank = FModeTotal - 1 - uint32_t(k - FModeStart);
    const size_t w = size_t(std::upper_bound(FModeRank.begin(), FModeRank.end(), rank) - FModeRank.begin()) - 1;
    uint64_t bits = FModeBits[w];
    for (uint32_t skip = rank - FModeRank[w]; skip > 0; --skip)
        bits &= bits - 1;
    return uint32_t(w * 64 + size_t(__builtin_ctzll(bits)));
}

int TKeyList::CountOrderIndexOf(uint32_t pos) const
{
    const size_t w = pos / 64;
    if (w < FModeBits.size() && (FModeBits[w] >> (pos % 64)) & 1) {
        const uint64_t below = FModeBits[w] & ((uint64_t(1) << (pos % 64)) - 1);
        const uint32_t rank = FModeRank[w] + uint32_t(__builtin_popcountll(below));
        return int(FModeStart + (FModeTotal - 1 - rank));
    }
    auto it = std::find(FCountOrder.begin(), FCountOrder.end(), pos);
    if (it == FCountOrder.end())
        return -1;
    const size_t k = size_t(it - FCountOrder.begin());
    return int(k < FModeStart ? k : k + FModeTotal);
}

TKeyItem* TKeyList::GetDisplayItem(int k) const
{
    int n = GetCount();
    if (k < 0 || k >= n)
        return nullptr;
    size_t idx = size_t(FReverse ? n - 1 - k : k);
    if (FSortColumn != 0) {
        if (!FCountOrderValid)
            const_cast<TKeyList*>(this)->UpdateCountOrder();
        idx = CountOrderAt(idx);
    }
    return const_cast<TKeyItem*>(&FItems[idx]);
}

int TKeyList::IndexOfDisplayItem(const TKeyItem* item) const
{
    // Only an item of this list, which lies in its array, has an index.
    if (!item || FItems.empty() || std::less<const TKeyItem*>()(item, FItems.data()) ||
        !std::less<const TKeyItem*>()(item, FItems.data() + FItems.size()))
        return -1;
    const uint32_t pos = uint32_t(item - FItems.data());
    int idx = -1;
    if (FSortColumn == 0) {
        idx = int(pos);
    } else {
        if (!FCountOrderValid)
            const_cast<TKeyList*>(this)->UpdateCountOrder();
        idx = CountOrderIndexOf(pos);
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
    FreeItems();
    FItems.clear();
    FItems.shrink_to_fit();
    DropCountOrder();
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
    if (FStale || !FCountOrderValid)
        UpdateCountOrder();
    if (FChanged) {
        FChanged = false;
        if (OnKeyChange)
            OnKeyChange(this);
    }
}

void TKeyList::OwnCopy(size_t pos)
{
    TKeyItem& item = FItems[pos];
    TKeyItem copy = TKeyItem::MakeText(item.Text(), item.Count());
    item.Release();
    item = copy;   // same place: the count order still holds
}

void TKeyList::CopyRowTexts()
{
    for (size_t k = 0; k < FItems.size(); ++k)
        if (FItems[k].IsRowRef())
            OwnCopy(k);
}

template <class TextOf, class ForEachText, class MakeItem>
void TKeyList::LoadSorted(size_t count, const TextOf& textOf, const ForEachText& forEachText, const MakeItem& makeItem)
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
    datalist_pool::LargeArray<Entry> entries(count);
    Entry* e = entries.data();
    ForEachSlice(count, [e, &forEachText](size_t from, size_t to) {
        forEachText(from, to, [e](size_t k, std::string_view t) {
            e[k] = Entry{MakeFoldPrefix(t.data(), t.size()), uint32_t(k), uint32_t(FoldedLength(t.data(), t.size()))};
        });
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
    SortByFoldPrefix(e, count, [](const Entry& x) -> const TFoldPrefix& { return x.prefix; }, false, cmp, [] {});
    // The runs first, each kept in its first entry moved to the front (the
    // prefix, read no more, takes the run's length), so that the items are
    // allocated once at their final size: a spare block as large would stay
    // resident once freed.
    size_t keys = 0;
    size_t k = 0;
    while (k < count) {
        size_t run = k + 1;
        while (run < count && compareText(e[run], e[k]) == 0)
            ++run;
        Entry first = e[k];
        first.prefix.W[0] = run - k;
        e[keys++] = first;
        k = run;
    }
    FItems.reserve(keys);
    for (k = 0; k < keys; ++k) {
        // The items are made in text order from rows in index order: fetch
        // a little ahead what the item of a later entry will read.
        if (k + 16 < keys)
            makeItem.Prefetch(e[k + 16].index);
        FItems.push_back(makeItem(e[k].index, e[k].len, int32_t(e[k].prefix.W[0])));
    }
    entries = {};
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
        TKeyItem operator()(uint32_t k, uint32_t, int32_t n) const { return TKeyItem::MakeText(local[k], n); }
        void Prefetch(uint32_t k) const { __builtin_prefetch(&local[k]); }
    };
    auto forEachText = [&local](size_t from, size_t to, const auto& fn) {
        for (size_t k = from; k < to; ++k)
            fn(k, local[k]);
    };
    LoadSorted(local.size(), textOf, forEachText, Make{local});
}

void TKeyList::LoadCounted(const std::vector<std::string_view>& texts, const std::vector<int32_t>& counts)
{
    auto textOf = [&texts](size_t k) { return texts[k]; };
    auto forEachText = [&texts](size_t from, size_t to, const auto& fn) {
        for (size_t k = from; k < to; ++k)
            fn(k, texts[k]);
    };
    struct Make {
        const std::vector<std::string_view>& texts;
        const std::vector<int32_t>& counts;
        TKeyItem operator()(uint32_t k, uint32_t, int32_t) const { return TKeyItem::MakeText(texts[k], counts[k]); }
        void Prefetch(uint32_t k) const { __builtin_prefetch(&texts[k]); }
    };
    LoadSorted(texts.size(), textOf, forEachText, Make{texts, counts});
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
        TKeyItem operator()(uint32_t k, uint32_t len, int32_t n) const
        {
            return len == 0 ? TKeyItem::MakeText({}, n) : TKeyItem::MakeRowRef(rows[k], n);
        }
        void Prefetch(uint32_t k) const { __builtin_prefetch(rows + k); }
    };
    auto forEachText = [rows, field](size_t from, size_t to, const auto& fn) { ForEachFieldView(rows, from, to, field, fn); };
    LoadSorted(count, textOf, forEachText, Make{rows});
}
