/*
 * Compiles a key pattern into a row of byte sets, each optionally starred, plus two anchor flags,
 * and tests keys against that row. The constructor does the compiling once, folding case into the
 * sets, so matching needs no case handling. Matches then reads the key once from left to right and
 * carries the set of pattern positions reachable so far, with no backtracking. It changes nothing
 * in the filter, so one object can serve many keys.
 */
#include "foundation/qdb_filter.h"

#include "foundation/qdb_format.h"

namespace qdb {

namespace {

std::bitset<256> Single(uint8_t c)
{
    std::bitset<256> s;
    s.set(c);
    return s;
}

// Every byte whose lower case is the lower case of a member.
std::bitset<256> WithoutCase(const std::bitset<256>& set)
{
    // Two passes: the members are lowered, then every byte that lowers to one of them is taken.
    // {'A'} becomes {'a'} and then {'A', 'a'}.
    std::bitset<256> lowered, out;
    for (int b = 0; b < 256; ++b)
        if (set.test(b))
            lowered.set(LowerByte(uint8_t(b)));
    for (int b = 0; b < 256; ++b)
        if (lowered.test(LowerByte(uint8_t(b))))
            out.set(b);
    return out;
}

}  // namespace

KeyFilter::KeyFilter(std::string_view pattern, bool grep, bool caseSensitive) : FCaseSensitive(caseSensitive)
{
    if (grep)
        CompileGrep(pattern);
    else
        CompilePlain(pattern);
}

// Anchors are stripped first and the rest is literal. "<ab>" matches only the key "ab", "<>" only
// the empty key, and an empty pattern matches every key.
void KeyFilter::CompilePlain(std::string_view p)
{
    if (!p.empty() && p.front() == '<') {
        FAnchorStart = true;
        p.remove_prefix(1);
    }
    if (!p.empty() && p.back() == '>') {
        FAnchorEnd = true;
        p.remove_suffix(1);
    }
    for (char c : p) {
        std::bitset<256> s = Single(uint8_t(c));
        FElements.push_back({FCaseSensitive ? s : WithoutCase(s), false});
    }
}

// No pattern is rejected. A special character where it has no meaning, such as a leading "*", a
// "$" before the end, a final backslash or a "[" that is never closed, becomes a literal.
void KeyFilter::CompileGrep(std::string_view p)
{
    size_t i = 0;
    if (!p.empty() && p.front() == '^') {
        FAnchorStart = true;
        i = 1;
    }
    while (i < p.size()) {
        const uint8_t c = uint8_t(p[i]);
        std::bitset<256> s;
        bool negate = false;
        if (c == '$' && i + 1 == p.size()) {
            FAnchorEnd = true;
            ++i;
            continue;
        }
        if (c == '*' && !FElements.empty() && !FElements.back().star) {
            FElements.back().star = true;
            ++i;
            continue;
        }
        if (c == '.') {
            s.set();
            ++i;
        } else if (c == '\\' && i + 1 < p.size()) {
            s = Single(uint8_t(p[i + 1]));
            // The search starts two places on because a "]" directly after "[" is a member, not
            // the end: "[]a]" matches "]" or "a".
            i += 2;
        } else if (c == '[' && p.find(']', i + 2) != std::string_view::npos) {
            size_t j = i + 1;
            if (p[j] == '^') {
                negate = true;
                ++j;
            }
            bool first = true;
            while (j < p.size() && (first || p[j] != ']')) {
                first = false;
                uint8_t lo = uint8_t(p[j]);
                if (lo == '\\' && j + 1 < p.size())
                    lo = uint8_t(p[++j]);
                ++j;
                uint8_t hi = lo;
                // A "-" just before the closing "]" is a literal, so "[a-]" matches "a" or "-".
                if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
                    hi = uint8_t(p[j + 1]);
                    if (hi == '\\' && j + 2 < p.size()) {
                        hi = uint8_t(p[j + 2]);
                        ++j;
                    }
                    j += 2;
                }
                // The counter is an int because a byte could never pass an upper bound of 255. A
                // reversed range such as "z-a" adds nothing.
                for (int b = lo; b <= hi; ++b)
                    s.set(b);
            }
            i = j + 1;  // past "]" (or the end of an unclosed class)
        } else {
            s = Single(c);
            ++i;
        }
        // Case is folded before negation. Otherwise "[^a]" would still hold "A", and folding would
        // bring "a" back.
        if (!FCaseSensitive)
            s = WithoutCase(s);
        if (negate)
            s.flip();
        FElements.push_back({s, false});
    }
}

// Stops at a state already marked, since its successors were marked with it. The state after the
// last element means the pattern is complete.
void KeyFilter::AddClosure(std::vector<char>& states, size_t state) const
{
    // A starred element may match nothing: its successor is live too.
    while (!states[state]) {
        states[state] = 1;
        if (state < FElements.size() && FElements[state].star)
            ++state;
        else
            break;
    }
}

bool KeyFilter::Matches(std::string_view key) const
{
    const size_t k = FElements.size();
    std::vector<char> live(k + 1, 0), next(k + 1, 0);
    AddClosure(live, 0);
    for (size_t pos = 0;; ++pos) {
        // Tested before a byte is read, so empty keys and patterns that need no bytes can match.
        // Without an end anchor the first completion is enough.
        if (live[k] && (!FAnchorEnd || pos == key.size()))
            return true;
        if (pos == key.size())
            return false;
        std::fill(next.begin(), next.end(), 0);
        const uint8_t c = uint8_t(key[pos]);
        for (size_t s = 0; s < k; ++s) {
            if (!live[s] || !FElements[s].set.test(c))
                continue;
            // A starred element stays live to take more bytes, and AddClosure also marks the
            // element after it.
            AddClosure(next, FElements[s].star ? s : s + 1);
        }
        // Without a start anchor, a new attempt begins after every byte.
        if (!FAnchorStart)
            AddClosure(next, 0);
        live.swap(next);
    }
}

}  // namespace qdb
