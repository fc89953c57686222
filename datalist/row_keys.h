#pragma once
// Helpers shared by the engine's key and sort code.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>
#include <string_view>

#include "datalist/key_spec.h"
#include "datalist/small_pool.h"
#include "datalist/worker_threads.h"

class TRow;
class TCustomDataList;

// Tags the filtered-in rows whose field i repeats an earlier value (values
// compared as ctString does): the first row of each group in list order is
// untagged, the others tagged unless empty; the row a ctString sort would
// put first (ties in list order) keeps its tag. Found by hashing the folded
// values instead of sorting the rows. Returns the number of rows tagged.
int TagDuplicateValues(TCustomDataList& list, int i);

// Two texts read as dates and times: -1, 0 or 1 (a text that is no date
// counts as 0).
int CompareDateBuf(const char* left, int leftLen, const char* right, int rightLen);

// The key text of a field value `v` seen through `spec`, as
// TRow::GetKeyText gives it (the every-word kind giving the first word);
// made in `scratch` where it is not a part of the value itself.
std::string_view KeyTextOf(std::string_view v, bool tagged, const TKeySpec& spec, std::string& scratch);

// The same key text before its folding: `fold` tells whether the kind folds
// it (the text is then a part of `v`).
std::string_view KeyPartOf(std::string_view v, bool tagged, const TKeySpec& spec, std::string& scratch, bool& fold);

// Calls fn with every key the row has for field i seen through `spec`: the words
// of the field for the every-word kind, else the one key text.
void ForEachRowKey(TRow* row, int i, const TKeySpec& spec, const std::function<void(std::string_view)>& fn);

// The first 24 bytes of a text through the fold table, big-endian in three
// numbers, zero-padded: ordering these triples agrees with CompareFoldBuf,
// which only has to settle their ties (and not even those when both texts
// are at most 24 bytes long and of one length).
inline constexpr size_t FoldPrefixBytes = 24;
struct TFoldPrefix {
    uint64_t W[3] = {0, 0, 0};
};
TFoldPrefix MakeFoldPrefix(const char* s, size_t n);
// The length of a text as CompareFoldBuf reads it ("Œ" as two letters),
// exact up to the prefix's length; beyond it, only longer than the prefix.
size_t FoldedLength(const char* s, size_t n);
inline int CompareFoldPrefix(const TFoldPrefix& a, const TFoldPrefix& b)
{
    for (int k = 0; k < 3; ++k)
        if (a.W[k] != b.W[k])
            return a.W[k] < b.W[k] ? -1 : 1;
    return 0;
}

// Quick sort with the middle element as pivot. Every index stays inside its
// range even when a comparison is not a consistent order; the smaller part
// recurses so the stack stays shallow on a million rows. `step` is called
// with a position after each large partition.
template <class T, class Cmp, class Step>
void QuickSortRange(T* a, int lo, int hi, const Cmp& cmp, const Step& step)
{
    while (lo < hi) {
        int i = lo, j = hi;
        T pivot = a[lo + (hi - lo) / 2];
        while (i <= j) {
            while (i <= hi && cmp(a[i], pivot) < 0)
                ++i;
            while (j >= lo && cmp(a[j], pivot) > 0)
                --j;
            if (i <= j) {
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        }
        if (hi - lo >= 4096)
            step(i);
        if (j >= hi || i <= lo)
            break;   // no progress: only an inconsistent comparison gets here
        if (j - lo < hi - i) {
            if (lo < j)
                QuickSortRange(a, lo, j, cmp, step);
            lo = i;
        } else {
            if (i < hi)
                QuickSortRange(a, i, hi, cmp, step);
            hi = j;
        }
    }
}

// Sorts a large array in slices on worker threads, then merges the slices.
// The comparison must only read memory nobody writes meanwhile; nothing of
// the list (events, progress, the event loop) is touched off the UI thread.
// The result is the one a single sort gives, the order being total.
// `between` runs on the calling thread after the slices and after each
// round of merges (progress).
template <class T, class Cmp, class Between>
void SortInSlices(T* a, size_t n, const Cmp& cmp, const Between& between)
{
    const unsigned threads = WorkerThreads(8);
    if (n < 65536 || threads < 2) {
        if (n > 1)
            QuickSortRange(a, 0, int(n - 1), cmp, [](int) {});
        between();
        return;
    }
    std::vector<size_t> bounds;
    for (unsigned t = 0; t <= threads; ++t)
        bounds.push_back(n * t / threads);
    RunJobs(threads, threads, [&](size_t t) {
        QuickSortRange(a, int(bounds[t]), int(bounds[t + 1]) - 1, cmp, [](int) {});
    });
    between();
    auto less = [&cmp](const T& x, const T& y) { return cmp(x, y) < 0; };
    while (bounds.size() > 2) {
        // Slices merged two by two; an odd last one waits for the next round.
        const size_t merges = (bounds.size() - 1) / 2;
        RunJobs(threads, merges, [&](size_t m) {
            std::inplace_merge(a + bounds[2 * m], a + bounds[2 * m + 1], a + bounds[2 * m + 2], less);
        });
        std::vector<size_t> next;
        for (size_t k = 0; k + 1 < bounds.size(); k += 2)
            next.push_back(bounds[k]);
        next.push_back(bounds.back());
        bounds.swap(next);
        between();
    }
}

// Byte `depth` (0 to 23) of a folded prefix, in the order it sorts.
inline unsigned FoldPrefixByte(const TFoldPrefix& p, size_t depth)
{
    return unsigned(p.W[depth >> 3] >> (56 - 8 * (depth & 7))) & 0xFF;
}

// Sorts a[0, n), whose elements agree on their first `depth` prefix bytes,
// by distributing them in place on each following byte (byteAt(x, depth),
// ascending); ranges that agree on every byte of the prefix, and small
// ranges, are finished by cmp, which must agree with the bytes. A radix pass
// reads each element once per byte where a comparison sort would compare
// it twenty times over a million rows, each time a mispredicted branch.
template <class T, class ByteAt, class Cmp>
void PrefixRadixSort(T* a, size_t n, size_t depth, const ByteAt& byteAt, const Cmp& cmp)
{
    constexpr size_t Small = 32;
    for (;;) {
        if (n <= Small) {
            for (size_t i = 1; i < n; ++i) {
                T x = a[i];
                size_t j = i;
                for (; j > 0 && cmp(x, a[j - 1]) < 0; --j)
                    a[j] = a[j - 1];
                a[j] = x;
            }
            return;
        }
        if (depth >= FoldPrefixBytes) {
            // A range all equal (ties left to a later key) stays as it is.
            size_t k = 1;
            while (k < n && cmp(a[0], a[k]) == 0)
                ++k;
            if (k < n)
                QuickSortRange(a, 0, int(n - 1), cmp, [](int) {});
            return;
        }
        uint32_t count[256] = {};
        unsigned lo = 255, hi = 0;
        for (size_t k = 0; k < n; ++k) {
            const unsigned b = byteAt(a[k], depth);
            ++count[b];
            lo = std::min(lo, b);
            hi = std::max(hi, b);
        }
        if (lo == hi) {
            ++depth;   // one byte for all: nothing moves
            continue;
        }
        // Only the bytes present, from the lowest to the highest, are walked.
        size_t start[257], next[256];
        size_t at = 0;
        for (unsigned b = lo; b <= hi; ++b) {
            start[b] = next[b] = at;
            at += count[b];
        }
        start[hi + 1] = at;
        for (unsigned b = lo; b <= hi; ++b) {
            while (next[b] < start[b + 1]) {
                T x = a[next[b]];
                unsigned xb = byteAt(x, depth);
                while (xb != b) {
                    std::swap(x, a[next[xb]++]);
                    xb = byteAt(x, depth);
                }
                a[next[b]++] = x;
            }
        }
        for (unsigned b = lo; b <= hi; ++b)
            if (count[b] > 1)
                PrefixRadixSort(a + start[b], count[b], depth + 1, byteAt, cmp);
        return;
    }
}

// Sorts a[0, n), whose elements carry a folded prefix (prefixOf(x)), in
// the order cmp gives: ascending on the prefix then as cmp says, or
// descending on the prefix when `descending`. The two leading bytes
// distribute the elements in place; the buckets are then sorted by
// PrefixRadixSort on worker threads, largest first. The order is the one a
// single sort by cmp gives. `between` runs on the calling thread after the
// distribution and at the end.
template <class T, class PrefixOf, class Cmp, class Between>
void SortByFoldPrefix(T* a, size_t n, const PrefixOf& prefixOf, bool descending, const Cmp& cmp,
                      const Between& between)
{
    auto byteAt = [&prefixOf, descending](const T& x, size_t depth) {
        unsigned b = FoldPrefixByte(prefixOf(x), depth);
        return descending ? 255 - b : b;
    };
    const unsigned threads = WorkerThreads(8);
    if (n < 65536 || threads < 2) {
        PrefixRadixSort(a, n, 0, byteAt, cmp);
        between();
        return;
    }
    constexpr size_t Buckets = 65536;
    auto bucketOf = [&prefixOf, descending](const T& x) {
        size_t b = size_t(prefixOf(x).W[0] >> 48);
        return descending ? Buckets - 1 - b : b;
    };
    std::vector<size_t> start(Buckets + 1, 0);
    for (size_t k = 0; k < n; ++k)
        ++start[bucketOf(a[k]) + 1];
    for (size_t b = 1; b <= Buckets; ++b)
        start[b] += start[b - 1];
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (size_t b = 0; b < Buckets; ++b) {
        while (next[b] < start[b + 1]) {
            T x = a[next[b]];
            size_t xb = bucketOf(x);
            while (xb != b) {
                std::swap(x, a[next[xb]++]);
                xb = bucketOf(x);
            }
            a[next[b]++] = x;
        }
    }
    std::vector<size_t>().swap(next);
    between();
    std::vector<uint32_t> order;
    for (size_t b = 0; b < Buckets; ++b)
        if (start[b + 1] - start[b] > 1)
            order.push_back(uint32_t(b));
    std::sort(order.begin(), order.end(), [&start](uint32_t x, uint32_t y) {
        return start[x + 1] - start[x] > start[y + 1] - start[y];
    });
    RunJobs(threads, order.size(), [&](size_t k) {
        const size_t b = order[k];
        PrefixRadixSort(a + start[b], start[b + 1] - start[b], 2, byteAt, cmp);
    });
    between();
}

// Runs fn(from, to) over [0, n) in slices on worker threads (the calling
// thread takes the first). fn must only read what nobody writes meanwhile
// and write its own slice.
template <class Fn>
void ForEachSlice(size_t n, const Fn& fn)
{
    const unsigned threads = WorkerThreads(8);
    if (n < 65536 || threads < 2) {
        fn(size_t(0), n);
        return;
    }
    RunJobs(threads, threads, [&](size_t t) { fn(n * t / threads, n * (t + 1) / threads); });
}
