// Keys of a row, row comparisons, and the sorts and searches of row lists.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "datalist/data_list.h"
#include "datalist/engine_captions.h"
#include "datalist/row.h"
#include "datalist/row_keys.h"
#include "datalist/small_pool.h"
#include "foundation/text_kernel.h"

namespace {

std::string_view AfterAt(std::string_view v)
{
    size_t at = v.find('@');
    return at == std::string_view::npos ? std::string_view() : v.substr(at + 1);
}

std::string_view LeftPart(std::string_view v, const TKeySpec& spec)
{
    size_t len = v.size();
    size_t start = std::min<size_t>(spec.B, len);
    size_t count = std::min<size_t>(len > spec.B ? len - spec.B : 0, spec.A);
    return v.substr(start, count);
}

std::string_view RightPart(std::string_view v, const TKeySpec& spec)
{
    size_t len = v.size();
    size_t count = std::min<size_t>(len > spec.B ? len - spec.B : 0, spec.A);
    size_t end = len > spec.B ? len - spec.B : 0;
    return v.substr(end - count, count);
}

std::string_view MiddlePart(std::string_view v, const TKeySpec& spec)
{
    size_t len = v.size();
    if (size_t(spec.A) + spec.B >= len)
        return {};
    return v.substr(spec.A, len - spec.A - spec.B);
}

// Top-level part of an address: from the last "." of what follows the first
// "@"; empty when there is none or it comes right after the "@".
std::string_view TopLevelOfAddress(std::string_view v)
{
    size_t at = v.find('@');
    if (at == std::string_view::npos)
        return {};
    std::string_view dom = v.substr(at + 1);
    size_t dot = dom.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return dom.substr(dot);
}

std::string_view LocalPart(std::string_view v)
{
    size_t at = v.find('@');
    return at == std::string_view::npos ? v : v.substr(0, at);
}

std::string FirstWord(std::string_view v)
{
    int off = 0, len = 0;
    if (!FirstWordBounds(v.data(), int(v.size()), off, len))
        return {};
    return CopyUnquoted(v.data() + off, len);
}

int CompareView(std::string_view a, std::string_view b)
{
    return CompareFoldBuf(a.data(), int(a.size()), b.data(), int(b.size()));
}

// A text read as an integer the way the system's conversion does it
// (leading blanks, one sign, decimal or hexadecimal after "$" or "0x"), 0
// when it is not one or does not fit.
int StrToIntDef0(std::string_view t)
{
    size_t p = 0;
    while (p < t.size() && t[p] == ' ')
        ++p;
    bool negative = false;
    if (p < t.size() && (t[p] == '+' || t[p] == '-'))
        negative = t[p++] == '-';
    int base = 10;
    if (p < t.size() && t[p] == '$') {
        base = 16;
        ++p;
    } else if (p + 1 < t.size() && t[p] == '0' && (t[p + 1] == 'x' || t[p + 1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (p >= t.size())
        return 0;
    uint64_t v = 0;
    for (; p < t.size(); ++p) {
        char c = t[p];
        int d = c >= '0' && c <= '9' ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
        if (d < 0)
            return 0;
        v = v * uint64_t(base) + uint64_t(d);
        if (v > (base == 16 ? 0xFFFFFFFFull : 0x80000000ull))
            return 0;
    }
    if (base == 10 && v == 0x80000000ull && !negative)
        return 0;
    // Hexadecimal fills the 32 bits ($FFFFFFFF is -1).
    int32_t value = base == 16 ? int32_t(uint32_t(v)) : int32_t(int64_t(v));
    return negative ? int(-int64_t(value)) : value;
}

// A date and time read as the French system writes them (day/month/year,
// then an optional h:m[:s]); ISO year-month-day is accepted too. Days since
// 1899-12-30 with the time as a fraction; 0 when the text is no date.
double ReadDateTime(std::string_view t)
{
    int nums[6] = {0, 0, 0, 0, 0, 0};
    int digits[6] = {0, 0, 0, 0, 0, 0};
    int n = 0;
    size_t p = 0;
    while (p < t.size() && t[p] == ' ')
        ++p;
    while (p < t.size() && n < 6) {
        if (t[p] >= '0' && t[p] <= '9') {
            int v = 0, d = 0;
            while (p < t.size() && t[p] >= '0' && t[p] <= '9' && d < 9) {
                v = v * 10 + (t[p] - '0');
                ++p;
                ++d;
            }
            nums[n] = v;
            digits[n] = d;
            ++n;
        } else if (t[p] == '/' || t[p] == '-' || t[p] == '.' || t[p] == ':' || t[p] == ' ' || t[p] == 'T') {
            ++p;
        } else {
            return 0;
        }
    }
    if (n < 3)
        return 0;
    int d, m, y;
    if (digits[0] == 4) {
        y = nums[0];
        m = nums[1];
        d = nums[2];
    } else {
        d = nums[0];
        m = nums[1];
        y = nums[2];
        if (digits[2] <= 2)
            y += y < 50 ? 2000 : 1900;
    }
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || y < 1 || y > 9999)
        return 0;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > monthDays[m - 1] + (m == 2 && leap ? 1 : 0))
        return 0;
    if (nums[3] > 23 || nums[4] > 59 || nums[5] > 59)
        return 0;
    // Days from civil (proleptic Gregorian).
    int yy = y - (m <= 2);
    int era = yy / 400;
    int yoe = yy - era * 400;
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = long(era) * 146097 + doe - 719468;   // since 1970-01-01
    double value = double(days + 25569);
    value += (nums[3] * 3600 + nums[4] * 60 + nums[5]) / 86400.0;
    return value;
}

}  // namespace

TEngineCaptions& EngineCaptions()
{
    static TEngineCaptions captions = [] {
        TEngineCaptions c;
        c.Tagged = KeyCaptionTagged;
        c.Untagged = KeyCaptionUntagged;
        return c;
    }();
    return captions;
}

namespace {

bool HasLigatureOE(const unsigned char* b, size_t n)
{
    for (size_t k = 0; k < n; ++k)
        if (b[k] == 0x8C || b[k] == 0x9C)
            return true;
    return false;
}

}  // namespace

size_t FoldedLength(const char* s, size_t n)
{
    // Past the prefix the length only says "longer than the prefix".
    if (n > FoldPrefixBytes)
        return n;
    size_t length = n;
    for (size_t k = 0; k < n; ++k)
        if (CharByte(s[k]) == 0x8C || CharByte(s[k]) == 0x9C)
            ++length;
    return length;
}

TFoldPrefix MakeFoldPrefix(const char* s, size_t n)
{
    // The text in one copy (a byte-by-byte read of texts spread over the
    // list, as after a sort, runs ten times slower here), then folded on
    // the copy: the zero padding folds to itself.
    unsigned char b[FoldPrefixBytes] = {};
    const size_t copied = std::min(n, FoldPrefixBytes);
    if (copied)
        std::memcpy(b, s, copied);
    if (HasLigatureOE(b, copied)) {
        // "Œ" and "œ" read as "oe", as CompareFoldBuf reads them.
        size_t k = 0;
        for (size_t i = 0; i < n && k < FoldPrefixBytes; ++i) {
            const unsigned char c = CharByte(s[i]);
            if (c == 0x8C || c == 0x9C) {
                b[k++] = 'o';
                if (k < FoldPrefixBytes)
                    b[k++] = 'e';
            } else {
                b[k++] = FoldTable[c];
            }
        }
    } else {
        for (size_t k = 0; k < FoldPrefixBytes; ++k)
            b[k] = FoldTable[b[k]];
    }
    TFoldPrefix p;
    for (int w = 0; w < 3; ++w) {
        uint64_t v;
        std::memcpy(&v, b + 8 * w, sizeof v);
        p.W[w] = __builtin_bswap64(v);
    }
    return p;
}

int CompareDateBuf(const char* left, int leftLen, const char* right, int rightLen)
{
    double a = ReadDateTime(std::string_view(left, size_t(std::max(leftLen, 0))));
    double b = ReadDateTime(std::string_view(right, size_t(std::max(rightLen, 0))));
    return a < b ? -1 : (a > b ? 1 : 0);
}

void ForEachRowKey(TRow* row, int i, const TKeySpec& spec, const std::function<void(std::string_view)>& fn)
{
    if (spec.Kind == kkEveryWord) {
        std::string_view v = row->GetFieldView(i);
        TBufSlice cursor{v.data(), int(v.size())};
        TBufSlice word;
        while (NextWordBuf(cursor, word)) {
            std::string w = CopyUnquoted(word.Ptr, word.Len);
            fn(w);
        }
        return;
    }
    fn(row->GetKeyText(i, spec));
}

// ---------------------------------------------------------------------------
// TRow keys and comparisons

std::string_view KeyPartOf(std::string_view v, bool tagged, const TKeySpec& spec, std::string& scratch, bool& fold)
{
    fold = false;
    switch (spec.Kind) {
    case kkValue: return v;
    case kkDomain: fold = true; return AfterAt(v);
    case kkLength: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.3d", int(v.size()));
        scratch = buf;
        return scratch;
    }
    case kkLeft: return LeftPart(v, spec);
    case kkRight: return RightPart(v, spec);
    case kkTagCaption: return tagged ? EngineCaptions().Tagged : EngineCaptions().Untagged;
    // Each word is a key of its own; as one text, the first word stands.
    case kkFirstWord: case kkEveryWord: scratch = FirstWord(v); return scratch;
    case kkTopLevel: fold = true; return TopLevelOfAddress(v);
    case kkLocalPart: fold = true; return LocalPart(v);
    case kkMiddle: return MiddlePart(v, spec);
    default: return {};
    }
}

std::string_view KeyTextOf(std::string_view v, bool tagged, const TKeySpec& spec, std::string& scratch)
{
    bool fold = false;
    std::string_view part = KeyPartOf(v, tagged, spec, scratch, fold);
    if (!fold)
        return part;
    scratch.assign(part);   // a part of v, never of scratch
    FoldString(scratch);
    return scratch;
}

std::string TRow::GetKeyText(int i, const TKeySpec& spec)
{
    EnsureParsed();
    if (i < 0 || i >= FFieldCount)
        return {};
    std::string scratch;
    return std::string(KeyTextOf(GetFieldView(i), GetFlag(rfTagged), spec, scratch));
}

int TRow::CompareToValue(int i, const TKeySpec& spec, std::string_view text)
{
    std::string_view v = GetFieldView(i);
    switch (spec.Kind) {
    case kkValue: return CompareView(v, text);
    case kkDomain: return CompareView(AfterAt(v), text);
    case kkLength: return int(uint32_t(v.size()) - uint32_t(StrToIntDef0(text)));   // 32-bit, wrapping
    case kkLeft: return CompareView(LeftPart(v, spec), text);
    case kkRight: return CompareView(RightPart(v, spec), text);
    case kkTagCaption: return CompareFoldText(GetFlag(rfTagged) ? EngineCaptions().Tagged : EngineCaptions().Untagged, text);
    case kkFirstWord: return CompareView(FirstWord(v), text);
    case kkEveryWord:
        return PosWordFoldBuf(text, v.data(), int(v.size())) > 0 ? 0 : -1;
    case kkReverse: return CompareFoldBufReverse(v.data(), int(v.size()), text.data(), int(text.size()));
    case kkTopLevel: {
        size_t dot = v.rfind('.');
        std::string_view part = (dot == std::string_view::npos || dot == 0) ? std::string_view() : v.substr(dot);
        return CompareView(part, text);
    }
    case kkLocalPart: return CompareView(LocalPart(v), text);
    case kkNumber:
        if (spec.A == 0)
            return CompareDecimalBuf(v.data(), int(v.size()), text.data(), int(text.size()));
        if (spec.A == 1)
            return CompareIntBuf(v.data(), int(v.size()), text.data(), int(text.size()));
        return 0;
    case kkContains: return PosFoldBuf(text, v.data(), int(v.size()));
    case kkMiddle: return CompareView(MiddlePart(v, spec), text);
    default: return 0;
    }
}

int TRow::Compare(TRow* other, int i, TCompareType compareType)
{
    if (!other)
        return 0;
    if (compareType == ctTagged) {
        bool a = GetFlag(rfTagged), b = other->GetFlag(rfTagged);
        return a == b ? 0 : (a ? -1 : 1);
    }
    std::string_view x = GetFieldView(i);
    std::string_view y = other->GetFieldView(i);
    int lx = int(x.size()), ly = int(y.size());
    switch (compareType) {
    case ctInteger: return CompareIntBuf(x.data(), lx, y.data(), ly);
    case ctDecimal: return CompareDecimalBuf(x.data(), lx, y.data(), ly);
    case ctEmail: return CompareEmailBuf(x.data(), lx, y.data(), ly);
    case ctDomain: return CompareEmailDomainBuf(x.data(), lx, y.data(), ly);
    case ctLength: return ly - lx;
    case ctReverse: return CompareFoldBufReverse(x.data(), lx, y.data(), ly);
    case ctDate: return CompareDateBuf(x.data(), lx, y.data(), ly);
    default: return CompareFoldBuf(x.data(), lx, y.data(), ly);
    }
}

// ---------------------------------------------------------------------------
// Sorting

namespace {

// Two rows on the keys from `from` on (ties: 0).
int CompareOnKeys(TRow* x, TRow* y, const std::vector<TSortKey>& keys, size_t from = 0)
{
    for (size_t k = from; k < keys.size(); ++k)
        if (int c = x->Compare(y, keys[k].Field, keys[k].CompareType))
            return c * keys[k].Direction;
    return 0;
}

// Ties on every key go by position before the sort: a sort keeps the order
// rows with equal keys had (the first of a group in list order stays first).
inline int ComparePos(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// A row being sorted: its position before the sort, and the folded prefix
// and length of its text in the string key being sorted on.
struct SortItem {
    TFoldPrefix prefix;
    uint32_t pos;
    uint32_t len;
};

// Sorts positions of split rows on a list of keys: a string key by radix
// on the folded prefixes (the texts read again only when a prefix and
// lengths cannot settle it); the rows equal on it then each group on the
// next key, with the prefixes of that key made for the group's rows only.
// A key of another kind, and the keys after it, compare the rows.
class TRowSorter {
public:
    TRowSorter(TRow* const* rows, const std::vector<TSortKey>& keys) : FRows(rows), FKeys(keys) {}

    // Sorts the positions of the n rows into a[0, n) on every key, on
    // worker threads where it is large.
    // `between` runs on the calling thread between the stages (progress).
    template <class Between>
    void Sort(SortItem* a, size_t n, const Between& between) const
    {
        if (FKeys[0].CompareType != ctString) {
            for (size_t k = 0; k < n; ++k)
                a[k].pos = uint32_t(k);
            auto cmp = [this](const SortItem& x, const SortItem& y) { return CompareRows(x, y, 0); };
            SortInSlices(a, n, cmp, between);
            return;
        }
        // Rows read ahead in blocks, on worker threads. A second string key
        // is read in the same pass, while the row is at hand, for the
        // groups of ties: sorted on the first key, the rows are read in an
        // order all over memory otherwise.
        const bool second = FKeys.size() > 1 && FKeys[1].CompareType == ctString && n >= 65536;
        datalist_pool::LargeArray<SortItem> cache(second ? n : 0);
        SortItem* c = cache.data();
        const int field = FKeys[0].Field, next = second ? FKeys[1].Field : -1;
        ForEachSlice(n, [this, a, c, field, next](size_t from, size_t to) {
            ForEachFieldView(FRows, from, to, field, [this, a, c, next](size_t k, std::string_view v) {
                a[k].prefix = MakeFoldPrefix(v.data(), v.size());
                a[k].pos = uint32_t(k);
                a[k].len = uint32_t(FoldedLength(v.data(), v.size()));
                if (next >= 0) {
                    std::string_view w = FRows[k] ? FRows[k]->GetFieldView(next) : std::string_view();
                    c[k].prefix = MakeFoldPrefix(w.data(), w.size());
                    c[k].len = uint32_t(FoldedLength(w.data(), w.size()));
                }
            });
        });
        FSecond = c;
        const int dir = FKeys[0].Direction;
        // Rows equal on a key followed by others are ordered by those.
        const bool last = FKeys.size() == 1;
        auto cmp = [this, dir, last](const SortItem& x, const SortItem& y) {
            if (int c = CompareString(x, y, 0))
                return c * dir;
            return last ? ComparePos(x.pos, y.pos) : 0;
        };
        SortByFoldPrefix(a, n, [](const SortItem& x) -> const TFoldPrefix& { return x.prefix; }, dir < 0, cmp, between);
        if (FKeys.size() > 1) {
            SortTies(a, n, 0, true);
            between();
        }
        FSecond = nullptr;
    }

private:
    TRow* Row(const SortItem& x) const { return FRows[x.pos]; }

    std::string_view Text(const SortItem& x, int field) const
    {
        TRow* row = Row(x);
        return row ? row->GetFieldView(field) : std::string_view();
    }

    // The prefixes of key `level` for a[from, to).
    void Fill(SortItem* a, size_t from, size_t to, size_t level) const
    {
        if (level == 1 && FSecond) {
            for (size_t k = from; k < to; ++k) {
                const SortItem& c = FSecond[a[k].pos];
                a[k].prefix = c.prefix;
                a[k].len = c.len;
            }
            return;
        }
        const int field = FKeys[level].Field;
        for (size_t k = from; k < to; ++k) {
            std::string_view v = Text(a[k], field);
            a[k].prefix = MakeFoldPrefix(v.data(), v.size());
            a[k].len = uint32_t(FoldedLength(v.data(), v.size()));
        }
    }

    // Key `level`, a string key whose prefixes the items carry, ascending.
    int CompareString(const SortItem& a, const SortItem& b, size_t level) const
    {
        if (int c = CompareFoldPrefix(a.prefix, b.prefix))
            return c;
        if (a.len <= FoldPrefixBytes && b.len <= FoldPrefixBytes)
            return a.len == b.len ? 0 : (a.len < b.len ? -1 : 1);
        const int field = FKeys[level].Field;
        std::string_view x = Text(a, field), y = Text(b, field);
        return CompareFoldBuf(x.data(), int(x.size()), y.data(), int(y.size()));
    }

    // Keys from `level` on read from the rows, then positions (a missing
    // row before the others).
    int CompareRows(const SortItem& a, const SortItem& b, size_t level) const
    {
        TRow* x = Row(a);
        TRow* y = Row(b);
        if (x && y) {
            if (int c = CompareOnKeys(x, y, FKeys, level))
                return c;
        } else if (x != y) {
            return x ? 1 : -1;
        }
        return ComparePos(a.pos, b.pos);
    }

    // a[0, n), equal on the keys before `level`, on the keys from `level`.
    void SortGroup(SortItem* a, size_t n, size_t level) const
    {
        if (n < 2)
            return;
        if (FKeys[level].CompareType != ctString) {
            QuickSortRange(a, 0, int(n - 1), [this, level](const SortItem& x, const SortItem& y) {
                return CompareRows(x, y, level);
            }, [](int) {});
            return;
        }
        Fill(a, 0, n, level);
        const int dir = FKeys[level].Direction;
        auto byteAt = [dir](const SortItem& x, size_t depth) {
            unsigned b = FoldPrefixByte(x.prefix, depth);
            return dir < 0 ? 255 - b : b;
        };
        const bool last = level + 1 == FKeys.size();
        auto cmp = [this, level, dir, last](const SortItem& x, const SortItem& y) {
            if (int c = CompareString(x, y, level))
                return c * dir;
            return last ? ComparePos(x.pos, y.pos) : 0;
        };
        PrefixRadixSort(a, n, 0, byteAt, cmp);
        if (level + 1 < FKeys.size())
            SortTies(a, n, level, false);
    }

    // a[0, n), sorted on key `level` (a string key), each run of equal
    // texts sorted on the keys after it; the runs shared out among worker
    // threads, largest first, when `threaded`.
    void SortTies(SortItem* a, size_t n, size_t level, bool threaded) const
    {
        std::vector<std::pair<size_t, size_t>> runs;   // start, length
        size_t total = 0;
        for (size_t k = 0; k < n;) {
            size_t end = k + 1;
            while (end < n && CompareString(a[end], a[k], level) == 0)
                ++end;
            if (end - k > 1) {
                runs.emplace_back(k, end - k);
                total += end - k;
            }
            k = end;
        }
        const unsigned threads = WorkerThreads(8);
        if (!threaded || total < 65536 || threads < 2) {
            for (const auto& [start, length] : runs)
                SortGroup(a + start, length, level + 1);
            return;
        }
        std::sort(runs.begin(), runs.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
        RunJobs(threads, runs.size(), [&](size_t k) { SortGroup(a + runs[k].first, runs[k].second, level + 1); });
    }

    TRow* const* FRows;
    const std::vector<TSortKey>& FKeys;
    mutable const SortItem* FSecond = nullptr;   // the second key by position, during Sort
};

// A list already in order on the keys (a dictionary as saved, a view sorted
// again) is left as it is; one with a few rows out of place has them moved
// to where they belong, rows of equal keys keeping their order as a full
// sort keeps them. False when the list is too far from its order for that:
// it may have been partly put in order, which changes no sort's result.
bool PutNearlySortedInOrder(std::vector<TRow*>& rows, const std::vector<TSortKey>& keys)
{
    auto compare = [&keys](TRow* x, TRow* y) { return CompareOnKeys(x, y, keys); };
    // A few steps down at most; a list in no order shows many at once.
    constexpr int MaxSteps = 16;
    int steps = 0;
    for (size_t i = 1; i < rows.size(); ++i)
        if (compare(rows[i - 1], rows[i]) > 0 && ++steps > MaxSteps)
            return false;
    if (steps == 0)
        return true;
    // Moves bounded, so that rows far from their places go to the full sort.
    size_t moves = rows.size() / 4 + 64;
    for (size_t i = 1; i < rows.size(); ++i) {
        TRow* row = rows[i];
        size_t j = i;
        while (j > 0 && compare(rows[j - 1], row) > 0) {
            rows[j] = rows[j - 1];
            --j;
            if (--moves == 0) {
                rows[j] = row;
                return false;
            }
        }
        rows[j] = row;
    }
    return true;
}

}  // namespace

void TRowList::SortWith(std::vector<TSortKey> keys)
{
    TCustomDataList* list = FDataList;
    if (!list || GetCount() < 2 || keys.empty())
        return;
    for (TSortKey& k : keys) {
        if (k.CompareType == ctAuto) {
            TFieldDef* def = list->Fields().GetFieldDef(k.Field);
            TFieldType t = def ? def->FieldType : ftString;
            k.CompareType = t == ftInteger ? ctInteger : t == ftDecimal ? ctDecimal : t == ftDate ? ctDate : ctString;
        }
        if (k.CompareType == ctDomain)
            k.CompareType = ctEmail;
        if (k.Direction >= 0)
            k.Direction = 1;
    }
    // Rows split now, once, rather than inside the comparisons.
    bool complete = true;
    for (TRow* row : FRows)
        if (row)
            row->EnsureParsed();
        else
            complete = false;
    if (complete && PutNearlySortedInOrder(FRows, keys))
        return;
    const int count = GetCount();
    ProgressBegin(0, count);
    ProgressGuard guard(*this);
    int merged = 0;
    auto step = [this, count, &merged] { ProgressStep(count / 2 + (merged++) * count / 8, count); };
    datalist_pool::LargeArray<SortItem> items(FRows.size());
    TRowSorter(FRows.data(), keys).Sort(items.data(), items.size(), step);
    datalist_pool::LargeArray<TRow*> before(FRows.size());
    std::copy(FRows.begin(), FRows.end(), before.data());
    ForEachSlice(items.size(), [this, &items, &before](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            FRows[k] = before[items[k].pos];
    });
}

void TRowList::Sort(int i, TCompareType compareType, int direction)
{
    SortWith({TSortKey{i, compareType, direction}});
}

void TRowList::SortByKeys(const std::vector<TSortKey>& keys) { SortWith(keys); }

void TRowList::SortByFields(const std::vector<int>& fields)
{
    std::vector<TSortKey> keys;
    for (int f : fields)
        keys.push_back(TSortKey{f, ctAuto, 1});
    SortWith(std::move(keys));
}

void TRowList::OrderByFrequency(int i)
{
    TCustomDataList* list = FDataList;
    if (!list || i < 0 || i >= list->GetFieldCount() || GetCount() < 2)
        return;
    ListLock lock(*this);
    Sort(i, ctString, 1);
    // Equal values are in list order now: their place in the sorted order
    // settles the ties below.
    struct Counted {
        int freq;
        uint32_t pos;
        TRow* row;
    };
    std::vector<Counted> items;
    items.reserve(FRows.size());
    size_t k = 0;
    while (k < FRows.size()) {
        size_t run = k + 1;
        while (run < FRows.size() && FRows[run] && FRows[k] && FRows[run]->Compare(FRows[k], i, ctString) == 0)
            ++run;
        for (size_t r = k; r < run; ++r)
            items.push_back(Counted{int(run - k), uint32_t(r), FRows[r]});
        k = run;
    }
    auto cmp = [i](const Counted& a, const Counted& b) {
        if (a.freq != b.freq)
            return a.freq > b.freq ? -1 : 1;
        if (a.row && b.row) {
            int c = a.row->Compare(b.row, i, ctString);
            if (c)
                return c;
        }
        return ComparePos(a.pos, b.pos);
    };
    SortInSlices(items.data(), items.size(), cmp, [] {});
    for (size_t r = 0; r < items.size(); ++r)
        FRows[r] = items[r].row;
}

// ---------------------------------------------------------------------------
// Searching

namespace {
inline int CompareRow(TRow* row, int i, const TKeySpec& spec, std::string_view value)
{
    return row ? row->CompareToValue(i, spec, value) : -1;
}
}  // namespace

bool TRowList::Search(int i, const TKeySpec& spec, int& atOrAbove, int& below, std::string_view value) const
{
    int lo = 0, hi = GetCount() - 1;
    below = 0;
    atOrAbove = GetCount() - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = CompareRow(FRows[size_t(mid)], i, spec, value);
        if (c < 0) {
            below = mid;
            lo = mid + 1;
        } else {
            atOrAbove = mid;
            hi = mid - 1;
            if (c == 0)
                return true;
        }
    }
    return false;
}

int TRowList::IndexOfValue(int i, std::string_view value, const TKeySpec& spec) const
{
    int at, below;
    return Search(i, spec, at, below, value) ? at : -1;
}

bool TRowList::FindEqualRange(int i, const TKeySpec& spec, int& last, int& first, std::string_view value) const
{
    int at, below;
    if (!Search(i, spec, at, below, value)) {
        first = last = -1;
        return false;
    }
    first = last = at;
    while (first > 0 && CompareRow(FRows[size_t(first - 1)], i, spec, value) == 0)
        --first;
    while (last < GetCount() - 1 && CompareRow(FRows[size_t(last + 1)], i, spec, value) == 0)
        ++last;
    return true;
}

bool TRowList::FindEqualRangeIn(int i, const TKeySpec& spec, int& hi, int& lo, std::string_view value) const
{
    int count = GetCount();
    if (lo < 0)
        lo = 0;
    if (!(lo <= hi && hi < count - 1))
        hi = count - 1;
    int a = lo, b = hi;
    int found = -1;
    while (a <= b) {
        int mid = a + (b - a) / 2;
        int c = CompareRow(FRows[size_t(mid)], i, spec, value);
        if (c < 0) {
            a = mid + 1;
        } else {
            b = mid - 1;
            if (c == 0) {
                found = mid;
                break;
            }
        }
    }
    if (found < 0) {
        lo = hi = -1;
        return false;
    }
    int first = found, last = found;
    while (first > lo && CompareRow(FRows[size_t(first - 1)], i, spec, value) == 0)
        --first;
    while (last < hi && CompareRow(FRows[size_t(last + 1)], i, spec, value) == 0)
        ++last;
    lo = first;
    hi = last;
    return true;
}

bool TRowList::SearchRange(int i, const TKeySpec& spec, int& position, int hi, int lo, std::string_view value) const
{
    bool found = false;
    lo = std::max(lo, 0);
    hi = std::min(hi, GetCount() - 1);
    while (hi >= lo) {
        int mid = lo + (hi - lo) / 2;
        int c = CompareRow(FRows[size_t(mid)], i, spec, value);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0)
                found = true;
        }
    }
    position = lo;
    return found;
}

// ---------------------------------------------------------------------------
// Duplicate values

namespace {
// The hash of the text FoldedText gives, so that values CompareFoldBuf
// finds equal ("Œuvre", "oeuvre") share it.
uint64_t FoldHash(std::string_view v)
{
    size_t length = v.size();
    for (unsigned char c : v)
        length += c == 0x8C || c == 0x9C;
    uint64_t h = 0xcbf29ce484222325ull ^ length;
    for (unsigned char c : v) {
        if (c == 0x8C || c == 0x9C) {
            h = (h ^ 'o') * 0x100000001b3ull;
            h = (h ^ 'e') * 0x100000001b3ull;
        } else {
            h = (h ^ FoldTable[c]) * 0x100000001b3ull;
        }
    }
    return h ^ (h >> 29);
}
}  // namespace

int TagDuplicateValues(TCustomDataList& list, int i)
{
    std::vector<TRow*> rows;
    const int count = list.GetRowCount();
    rows.reserve(size_t(count));
    for (int r = 0; r < count; ++r) {
        TRow* row = list.GetRow(r);
        if (row && row->GetFlag(rfFiltered))
            rows.push_back(row);
    }
    const size_t n = rows.size();
    if (n < 2)
        return 0;
    // Each group of equal values is a slot holding the index of its first
    // row in list order: that row stays untagged, so deleting the tagged
    // rows keeps the first occurrence of every value.
    size_t size = 1;
    while (size < 2 * n)
        size <<= 1;
    const size_t mask = size - 1;
    // Rows split now; then hashes, and the first row of the sorted order,
    // per slice on worker threads.
    for (TRow* row : rows)
        row->MarkParsed();
    std::vector<uint64_t> hashes(n);
    // Sorted order, equal values in list order.
    auto before = [i, &rows](size_t a, size_t b) {
        std::string_view x = rows[a]->GetFieldView(i), y = rows[b]->GetFieldView(i);
        int c = CompareFoldBuf(x.data(), int(x.size()), y.data(), int(y.size()));
        return c < 0 || (c == 0 && a < b);
    };
    std::mutex leastLock;
    size_t least = 0;   // the row the sorted order starts with: it keeps its tag
    bool haveLeast = false;
    ForEachSlice(n, [&](size_t from, size_t to) {
        size_t best = from;
        for (size_t k = from; k < to; ++k) {
            hashes[k] = FoldHash(rows[k]->GetFieldView(i));
            if (k > from && before(k, best))
                best = k;
        }
        std::lock_guard<std::mutex> guard(leastLock);
        if (!haveLeast || before(best, least)) {
            least = best;
            haveLeast = true;
        }
    });
    std::vector<uint32_t> table(size, UINT32_MAX);
    std::vector<uint32_t> slotOf(n);
    for (size_t k = 0; k < n; ++k) {
        const uint64_t h = hashes[k];
        size_t s = size_t(h) & mask;
        for (;; s = (s + 1) & mask) {
            uint32_t g = table[s];
            if (g == UINT32_MAX) {
                table[s] = uint32_t(k);
                break;
            }
            if (hashes[g] == h) {
                std::string_view v = rows[k]->GetFieldView(i), w = rows[g]->GetFieldView(i);
                if (CompareFoldBuf(v.data(), int(v.size()), w.data(), int(w.size())) == 0)
                    break;   // g came first
            }
        }
        slotOf[k] = uint32_t(s);
    }
    std::vector<uint64_t>().swap(hashes);
    int tagged = 0;
    list.BeginUpdate();
    try {
        for (size_t k = 0; k < n; ++k) {
            if (k == least)
                continue;
            bool dup = !rows[k]->IsFieldEmpty(i) && table[slotOf[k]] != k;
            rows[k]->SetFlag(rfTagged, dup);
            tagged += dup;
        }
    } catch (...) {
        list.EndUpdate();
        throw;
    }
    list.EndUpdate();
    return tagged;
}
