/*
 * Keeps lists of texts with values, of integers and of counters, and turns text lists into comma
 * text and back. Methods that take an index pass it through CheckIndex, which raises EListError
 * when it is out of range. TValueList adjusts FTotal along with each change to its items, so the
 * sum needs no pass over them. TCountList leaves its counters in place and ranks them through a
 * separate list of indexes, which Increment marks stale and the next ranked read rebuilds.
 */
#include "foundation/value_lists.h"

#include "foundation/text_kernel.h"

#include <array>

namespace {

// Case-blind like the system's locale comparison on Windows-1252 text: the
// lower-case table plus the pairs it does not cover (Š Ž Ÿ).
constexpr std::array<unsigned char, 256> MakeCaseless()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = static_cast<unsigned char>(c + 32);
    // The accented capitals lie 32 below their small letters, as in ASCII. 0xD7 is the
    // multiplication sign, which would otherwise equal the division sign at 0xF7.
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7)
            t[c] = static_cast<unsigned char>(c + 32);
    t[0x8A] = 0x9A;
    t[0x8C] = 0x9C;
    t[0x8E] = 0x9E;
    t[0x9F] = 0xFF;
    return t;
}
constexpr auto kCaseless = MakeCaseless();

bool SameTextCaseless(std::string_view a, std::string_view b)
{
    // Each character is one byte in Windows-1252, so texts of different lengths can't match.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (kCaseless[static_cast<unsigned char>(a[i])] != kCaseless[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

void CheckIndex(int index, std::size_t count)
{
    // The sign is tested first, as a negative index cast to an unsigned size would be a huge
    // number.
    if (index < 0 || std::size_t(index) >= count)
        RaiseListIndexError(index);
}

}  // namespace

void RaiseListIndexError(int index)
{
    throw EListError("Index de liste hors limites (" + std::to_string(index) + ")");
}

// ---- TValueList -------------------------------------------------------------

const std::string& TValueList::Strings(int index) const
{
    CheckIndex(index, FItems.size());
    return FItems[std::size_t(index)].first;
}

// Adds without looking for the text, so duplicates are possible; IndexOf then finds the first of
// them. AddValue is the routine that merges.
int TValueList::Add(std::string_view text, int value)
{
    FItems.emplace_back(std::string(text), value);
    FTotal += value;
    return Count() - 1;
}

int TValueList::IndexOf(std::string_view text) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (SameTextCaseless(FItems[i].first, text))
            return int(i);
    return -1;
}

void TValueList::Delete(int index)
{
    CheckIndex(index, FItems.size());
    // The value has to leave the total before erase, after which this index holds the following
    // item or none.
    FTotal -= FItems[std::size_t(index)].second;
    FItems.erase(FItems.begin() + index);
}

void TValueList::Clear()
{
    FItems.clear();
    FTotal = 0;
}

int TValueList::GetValue(int index) const
{
    CheckIndex(index, FItems.size());
    return FItems[std::size_t(index)].second;
}

void TValueList::SetValue(int index, int value)
{
    CheckIndex(index, FItems.size());
    int& v = FItems[std::size_t(index)].second;
    // `v` still holds the old value here: going from 3 to 5 adds 2 to the total.
    FTotal += value - v;
    v = value;
}

// Adding "Paris" with 2 and then "PARIS" with 3 leaves one item, "Paris" with 5: the first
// spelling stays. The result is the item's index in both cases.
int TValueList::AddValue(std::string_view text, int amount)
{
    int i = IndexOf(text);
    if (i < 0)
        return Add(text, amount);
    SetValue(i, GetValue(i) + amount);
    return i;
}

// An insertion sort, largest value first, whose time grows with the square of the count. Indexes
// obtained earlier may point to other items afterwards; the total is unaffected.
void TValueList::SortByValue()
{
    std::vector<std::pair<std::string, int>> sorted;
    sorted.reserve(FItems.size());
    for (auto& item : FItems) {
        auto pos = sorted.begin();
        // Passing over equal values keeps their order: a=1, b=3, c=3 becomes b, c, a.
        while (pos != sorted.end() && pos->second >= item.second)
            ++pos;
        sorted.insert(pos, std::move(item));
    }
    FItems = std::move(sorted);
}

// ---- TIntegerList -----------------------------------------------------------

TIntegerList::TIntegerList(int count) : FItems(std::size_t(count > 0 ? count : 0), 0) {}

int TIntegerList::Add(int value)
{
    FItems.push_back(value);
    return Count() - 1;
}

int TIntegerList::GetValue(int index) const
{
    CheckIndex(index, FItems.size());
    return FItems[std::size_t(index)];
}

void TIntegerList::SetValue(int index, int value)
{
    CheckIndex(index, FItems.size());
    FItems[std::size_t(index)] = value;
}

// ---- TCountList -------------------------------------------------------------

TCountList::TCountList(int count) : FCounts(std::size_t(count > 0 ? count : 0), 0) {}

void TCountList::Increment(int index, int amount)
{
    CheckIndex(index, FCounts.size());
    FCounts[std::size_t(index)] += amount;
    // The ranking is only marked here, so a run of increments costs no sorting until a rank is
    // asked for.
    FRankCurrent = false;
}

int TCountList::GetValue(int index) const
{
    CheckIndex(index, FCounts.size());
    return FCounts[std::size_t(index)];
}

// Gives the index of the counter at `rank`, where 0 is the largest count.
int TCountList::GetRankedIndex(int rank)
{
    if (!FRankCurrent)
        BuildRank();
    CheckIndex(rank, FRank->size());
    return (*FRank)[std::size_t(rank)];
}

int TCountList::GetRankedValue(int rank) { return GetValue(GetRankedIndex(rank)); }

void TCountList::BuildRank()
{
    if (!FRank)
        FRank = std::make_unique<std::vector<int>>();
    FRank->resize(FCounts.size());
    // Each build starts from the plain order 0, 1, 2..., so the order of equal counters depends on
    // the counts alone and not on an earlier ranking.
    for (std::size_t i = 0; i < FRank->size(); ++i)
        (*FRank)[i] = int(i);
    // With no counters the sort would still read a pivot at position 0.
    if (!FRank->empty())
        SortRank(0, int(FRank->size()) - 1);
    FRankCurrent = true;
}

// The order of equal counters is the one this particular quick sort gives;
// callers may see it, so it is kept as it is.
void TCountList::SortRank(int l, int r)
{
    std::vector<int>& rank = *FRank;
    auto value = [this, &rank](int pos) { return FCounts[std::size_t(rank[std::size_t(pos)])]; };
    int i;
    do {
        i = l;
        int j = r;
        int pivot = value((l + r) / 2);
        do {
            // The strict comparisons stop at a value equal to the pivot, which keeps both scans
            // inside the range. Counts 1, 3, 2 end up ranked as indexes 1, 2, 0.
            while (value(i) > pivot)
                ++i;
            while (value(j) < pivot)
                --j;
            // Equal values are swapped too: two counters of 5 come out as indexes 1, 0. Changing
            // this test or the pivot's position would change the order of ties.
            if (i <= j) {
                std::swap(rank[std::size_t(i)], rank[std::size_t(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j)
            SortRank(l, j);
        // The left part was sorted by recursion; the loop goes on with the right part, from `i` to
        // `r`.
        l = i;
    } while (i < r);
}

// ---- Comma text -------------------------------------------------------------

std::string ToCommaText(const std::vector<std::string>& items)
{
    std::string out;
    for (std::size_t n = 0; n < items.size(); ++n) {
        const std::string& s = items[n];
        if (n)
            out += ',';
        // An empty item is written as two quotes, since a list holding just that item would
        // otherwise give an empty text, which FromCommaText reads as no items.
        bool quote = s.empty();
        for (char c : s)
            if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"')
                quote = true;
        if (!quote) {
            out += s;
            continue;
        }
        out += '"';
        for (char c : s) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> FromCommaText(std::string_view text)
{
    std::vector<std::string> items;
    // A zero byte is not blank here: it is kept as part of an item.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' && c != '\0'; };
    std::size_t i = 0, n = text.size();
    while (i < n && blank(text[i]))
        ++i;
    while (i < n) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    // A doubled quote stands for one quote, undoing what ToCommaText writes; a
                    // single one closes the item. If none does, the item runs to the end of the
                    // text.
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            // A blank ends an unquoted item just as a comma does, so "a b" gives two items. At a
            // comma nothing is read, which makes the middle item of "a,,b" empty.
            while (i < n && !blank(text[i]) && text[i] != ',')
                item += text[i++];
        }
        items.push_back(std::move(item));
        while (i < n && blank(text[i]))
            ++i;
        if (i < n && text[i] == ',') {
            if (i + 1 == n)
                items.emplace_back();  // a trailing "," ends with an empty item
            ++i;
            while (i < n && blank(text[i]))
                ++i;
        }
    }
    return items;
}
