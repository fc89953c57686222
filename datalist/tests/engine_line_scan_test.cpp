// The loader's pass over a text (line count, longest line, quotes) and its
// search for line breaks, against a byte-by-byte reading of the same texts:
// breaks on either side of the 16- and 64-byte blocks, every kind of line
// end, texts with and without a last line end.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "datalist/line_scan.h"

namespace {

TLineScan Reference(const std::string& text, size_t limit)
{
    TLineScan s;
    s.Quote = text.find('"') != std::string::npos;
    size_t start = 0;
    auto measure = [&](size_t stop) {
        const std::string line = text.substr(start, stop - start);
        size_t length = line.size();
        if (length > limit) {
            length = 0;
            size_t from = 0;
            for (size_t cr; (cr = line.find('\r', from)) != std::string::npos; from = cr + 1)
                length = std::max(length, cr - from);
            length = std::max(length, line.size() - from);
        }
        s.Longest = std::max(s.Longest, length);
    };
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            ++s.Breaks;
            measure(i);
            start = i + 1;
        }
    if (start < text.size())
        measure(text.size());
    return s;
}

size_t ReferenceBreak(const std::string& text, size_t from)
{
    const size_t at = text.find_first_of("\r\n", from);
    return at == std::string::npos ? text.size() : at;
}

TEST(EngineLineScan, AgreesWithAByteByByteReading)
{
    std::mt19937 random(20261214);
    const std::string pieces[] = {"\n", "\r\n", "\r", "\n\r", "a", "bcdefgh", "\"", ";", std::string(63, 'x'),
                                  std::string(70, 'y')};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int count = int(random() % 40);
        for (int k = 0; k < count; ++k)
            text += pieces[random() % std::size(pieces)];
        for (size_t limit : {size_t(8), size_t(64), size_t(100000)}) {
            const TLineScan got = ScanLines(text, limit);
            const TLineScan want = Reference(text, limit);
            ASSERT_EQ(got.Breaks, want.Breaks) << round;
            ASSERT_EQ(got.Longest, want.Longest) << round << " limit " << limit;
            ASSERT_EQ(got.Quote, want.Quote) << round;
        }
        for (size_t from = 0; from <= text.size() + 1; ++from)
            ASSERT_EQ(FindLineBreak(text.data(), from, text.size()), std::min(ReferenceBreak(text, from), text.size()))
                << round << " from " << from;
    }
}

TEST(EngineLineScan, BreaksAtEveryPlaceOfABlock)
{
    for (size_t at = 0; at < 140; ++at)
        for (char end : {'\n', '\r'}) {
            std::string text(140, 'z');
            text[at] = end;
            EXPECT_EQ(FindLineBreak(text.data(), 0, text.size()), at);
            const TLineScan scan = ScanLines(text, 1000);
            EXPECT_EQ(scan.Breaks, end == '\n' ? 1u : 0u);
            EXPECT_EQ(scan.Longest, end == '\n' ? std::max(at, text.size() - at - 1) : text.size());
            EXPECT_FALSE(scan.Quote);
            text[at] = '"';
            EXPECT_TRUE(ScanLines(text, 1000).Quote) << at;
        }
}

// A text large enough to be read in parts side by side: lines that cross
// from one part to the next (the longest among them) still count whole.
TEST(EngineLineScan, LargeTextsReadInParts)
{
    std::string text;
    for (int i = 0; text.size() < (size_t(40) << 20); ++i)
        text += std::string(size_t(i) * 7919 % 200, 'a') + (i % 3 ? "\n" : "\r\n");
    const size_t n = text.size();
    for (size_t at : {n / 4, n / 3, n / 2, 3 * n / 4})
        text.insert(at - 1000, "\n" + std::string(at == 3 * n / 4 ? 6000 : 3000, 'b') + "\n");
    for (size_t limit : {size_t(65535), size_t(100)}) {
        const TLineScan got = ScanLines(text, limit);
        const TLineScan want = Reference(text, limit);
        EXPECT_EQ(got.Breaks, want.Breaks);
        EXPECT_EQ(got.Longest, want.Longest) << limit;
        EXPECT_FALSE(got.Quote);
    }
    EXPECT_EQ(ScanLines(text, 65535).Longest, 6000u);
    text.back() = '"';
    EXPECT_TRUE(ScanLines(text, 65535).Quote);
}

}  // namespace
