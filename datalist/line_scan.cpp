#include "datalist/line_scan.h"

#include "datalist/worker_threads.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace {

std::size_t LongestCrPiece(const char* p, const char* stop)
{
    std::size_t longest = 0;
    while (p < stop) {
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', std::size_t(stop - p)));
        const char* e = cr ? cr : stop;
        longest = std::max(longest, std::size_t(e - p));
        p = cr ? cr + 1 : stop;
    }
    return longest;
}

// A stretch of the text read by itself: its line feeds, the first and last
// of them, the longest line lying wholly between two of them, its quotes.
struct TPart {
    std::size_t Breaks = 0;
    std::size_t Longest = 0;
    bool Quote = false;
    const char* First = nullptr;
    const char* Last = nullptr;
};

std::size_t LineLength(const char* start, const char* stop, std::size_t limit)
{
    const std::size_t length = std::size_t(stop - start);
    return length > limit ? LongestCrPiece(start, stop) : length;
}

void ScanPart(const char* p, const char* const end, std::size_t limit, TPart& part)
{
    auto lineFeed = [&](const char* lf) {
        ++part.Breaks;
        if (part.Last) {
            const std::size_t length = std::size_t(lf - part.Last - 1);
            if (length > part.Longest)
                part.Longest = std::max(part.Longest, LineLength(part.Last + 1, lf, limit));
        } else {
            part.First = lf;
        }
        part.Last = lf;
    };
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i quote = _mm_set1_epi8('"');
    // 64 bytes a round: four masks of line feeds made one, quotes only tested.
    for (; end - p >= 64; p += 64) {
        // The file's pages lie anywhere in memory: the processor's own
        // read-ahead stops at each page's end, so the next ones are asked for.
        _mm_prefetch(p + 4096, _MM_HINT_T0);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        std::uint64_t feeds = std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a, lf)))) |
                              std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(b, lf)))) << 16 |
                              std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(c, lf)))) << 32 |
                              std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(d, lf)))) << 48;
        if (!part.Quote) {
            const __m128i q = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, quote), _mm_cmpeq_epi8(b, quote)),
                                           _mm_or_si128(_mm_cmpeq_epi8(c, quote), _mm_cmpeq_epi8(d, quote)));
            part.Quote = _mm_movemask_epi8(q) != 0;
        }
        while (feeds) {
            lineFeed(p + __builtin_ctzll(feeds));
            feeds &= feeds - 1;
        }
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\n')
            lineFeed(p);
        else if (*p == '"')
            part.Quote = true;
    }
}

}  // namespace

TLineScan ScanLines(std::string_view text, std::size_t crSplitAbove)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    // A large text is read in parts side by side: one thread cannot draw
    // memory as fast as several.
    constexpr std::size_t PerThread = std::size_t(8) << 20;
    const unsigned threads = unsigned(std::min<std::size_t>(WorkerThreads(4), text.size() / PerThread));
    std::vector<TPart> parts(std::max(threads, 1u));
    RunJobs(threads, parts.size(), [&](std::size_t k) {
        ScanPart(begin + text.size() * k / parts.size(), begin + text.size() * (k + 1) / parts.size(), crSplitAbove,
                 parts[k]);
    });

    // The lines that cross from one part to the next are measured here.
    TLineScan s;
    const char* lineStart = begin;
    for (const TPart& part : parts) {
        s.Breaks += part.Breaks;
        s.Quote = s.Quote || part.Quote;
        s.Longest = std::max(s.Longest, part.Longest);
        if (part.First) {
            s.Longest = std::max(s.Longest, LineLength(lineStart, part.First, crSplitAbove));
            lineStart = part.Last + 1;
        }
    }
    if (lineStart < end)
        s.Longest = std::max(s.Longest, LineLength(lineStart, end, crSplitAbove));
    return s;
}

std::size_t FindLineBreak(const char* text, std::size_t from, std::size_t length)
{
    if (from >= length)
        return length;
    std::size_t p = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; length - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
        const unsigned found = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        if (found)
            return p + unsigned(__builtin_ctz(found));
    }
#endif
    for (; p < length; ++p)
        if (text[p] == '\n' || text[p] == '\r')
            return p;
    return length;
}
