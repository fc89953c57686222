#include "foundation/text_kernel.h"

#include "platform/cp1252.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

std::string Cleaned(std::string s, int (*clean)(char*, int))
{
    s.resize(std::size_t(clean(s.data(), int(s.size()))));
    return s;
}

// The letters of the tables' rules, written as people read them and
// turned into Windows-1252 by the codec, so the check does not share the
// byte arithmetic of the tables it checks.
std::string W(const char* utf8) { return cp1252::FromUtf8(utf8); }

std::string Range(char from, char to)
{
    std::string s;
    for (char c = from; c <= to; ++c)
        s += c;
    return s;
}

using Table = std::array<unsigned char, 256>;

Table IdentityTable()
{
    Table t{};
    for (int i = 0; i < 256; ++i)
        t[std::size_t(i)] = static_cast<unsigned char>(i);
    return t;
}

void MapEach(Table& t, const std::string& from, const std::string& to)
{
    ASSERT_EQ(from.size(), to.size());
    for (std::size_t i = 0; i < from.size(); ++i)
        t[static_cast<unsigned char>(from[i])] = static_cast<unsigned char>(to[i]);
}

void MapAll(Table& t, const std::string& from, char to)
{
    for (char c : from)
        t[static_cast<unsigned char>(c)] = static_cast<unsigned char>(to);
}

void ExpectSameTable(const unsigned char* actual, const Table& want, const char* name)
{
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(int(actual[i]), int(want[std::size_t(i)])) << name << " at 0x" << std::hex << i;
}

}  // namespace

TEST(TextKernelTables, EveryByteFollowsTheWrittenRules)
{
    const std::string capitals = W("ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞ");
    const std::string smalls = W("àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþ");

    Table lower = IdentityTable();
    MapEach(lower, Range('A', 'Z'), Range('a', 'z'));
    MapEach(lower, capitals, smalls);
    MapEach(lower, W("Œ"), W("œ"));
    ExpectSameTable(LowerTable, lower, "LowerTable");

    Table upper = IdentityTable();
    MapEach(upper, Range('a', 'z'), Range('A', 'Z'));
    MapEach(upper, smalls, capitals);
    MapEach(upper, W("ÿ"), W("Ÿ"));
    ExpectSameTable(UpperTable, upper, "UpperTable");

    Table fold = IdentityTable();
    MapEach(fold, Range('A', 'Z'), Range('a', 'z'));
    MapAll(fold, W("ÀÁÂÃÄÅàáâãäå"), 'a');
    MapAll(fold, W("Ææ"), 'e');
    MapAll(fold, W("Çç"), 'c');
    MapAll(fold, W("ÈÉÊËèéêë"), 'e');
    MapAll(fold, W("ÌÍÎÏìíîï"), 'i');
    MapAll(fold, W("Ññ"), 'n');
    MapAll(fold, W("ÒÓÔÕÖòóôõö"), 'o');
    MapAll(fold, W("ÙÚÛÜùúûü"), 'u');
    MapAll(fold, W("Ýý"), 'y');
    ExpectSameTable(FoldTable, fold, "FoldTable");

    Table upperFold = IdentityTable();
    MapEach(upperFold, Range('a', 'z'), Range('A', 'Z'));
    MapAll(upperFold, W("ÀÁÂÃÄÅàáâãäå"), 'A');
    MapAll(upperFold, W("Çç"), 'C');
    MapAll(upperFold, W("ÈÉÊËèéêë"), 'E');
    MapAll(upperFold, W("ÌÍÎÏìíîï"), 'I');
    MapAll(upperFold, W("Ññ"), 'N');
    MapAll(upperFold, W("ÒÓÔÕÖòóôõö"), 'O');
    MapAll(upperFold, W("ÙÚÛÜùúûü"), 'U');
    MapAll(upperFold, W("ÝýÿŸ"), 'Y');
    MapAll(upperFold, W("Šš"), 'S');
    MapAll(upperFold, W("Žž"), 'Z');
    MapEach(upperFold, W("œæð"), W("ŒÆÐ"));
    ExpectSameTable(UpperFoldTable, upperFold, "UpperFoldTable");

    // The summaries the rules give of what stays.
    for (char c : W("ŒœŠšŽžŸÿÐðØøÞþß×÷"))
        EXPECT_EQ(FoldTable[static_cast<unsigned char>(c)], static_cast<unsigned char>(c));
    for (char c : W("ÆŒÐØøÞþß×÷"))
        EXPECT_EQ(UpperFoldTable[static_cast<unsigned char>(c)], static_cast<unsigned char>(c));

    const std::string digits = Range('0', '9'), caps = Range('A', 'Z'), lows = Range('a', 'z');
    struct ClassRow { unsigned char bit; std::string members; };
    const ClassRow classes[] = {
        {ccWordSeparator, "\t ,-.;"},
        {ccEmailChar, "!#$%&'*+-./" + digits + "@" + caps + "_" + lows},
        {ccDomainChar, "-." + digits + caps + lows},
        {ccNameChar, " -" + digits + caps + lows},
        {ccAddressChar, " !#$%&'()*+,-./" + digits + ";<>?@[]_" + lows},
        {ccIntegerChar, "+-" + digits},
        {ccNumberChar, "+,-." + digits},
        {ccDepartmentChar, digits + "ABab"},
    };
    Table flags{};
    for (const ClassRow& row : classes)
        for (char c : row.members)
            flags[static_cast<unsigned char>(c)] |= row.bit;
    ExpectSameTable(CharClassTable, flags, "CharClassTable");
    // The bytes listed as having no flag, and only those, have none.
    std::string none = "\":=\\^`{|}~";
    for (int c = 0; c < 0x20; ++c)
        if (c != '\t')
            none += char(c);
    for (int c = 0x7F; c < 256; ++c)
        none += char(c);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(CharClassTable[c] == 0, none.find(char(c)) != std::string::npos) << "byte 0x" << std::hex << c;

    const std::string nameLetters = " -" + caps + lows + W("àâäçèéêëîïôöùûü");
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(NameLetterSet.Contains(static_cast<unsigned char>(c)), nameLetters.find(char(c)) != std::string::npos)
            << "name letter 0x" << std::hex << c;
}

TEST(TextKernelTables, MapEveryByteAsDocumented)
{
    // Letters that each table folds, and the ones it must leave alone.
    struct Row { unsigned char in, lower, fold, upper, upperFold; };
    const Row rows[] = {
        {'A', 'a', 'a', 'A', 'A'},     {'z', 'z', 'z', 'Z', 'Z'},
        {0xC9, 0xE9, 'e', 0xC9, 'E'},  // É
        {0xE9, 0xE9, 'e', 0xC9, 'E'},  // é
        {0xC6, 0xE6, 'e', 0xC6, 0xC6}, // Æ: folds to e, stays in upper-fold
        {0xE6, 0xE6, 'e', 0xC6, 0xC6}, // æ
        {0x8C, 0x9C, 0x8C, 0x8C, 0x8C},// Œ
        {0x9C, 0x9C, 0x9C, 0x9C, 0x8C},// œ
        {0xD7, 0xD7, 0xD7, 0xD7, 0xD7},// ×
        {0xF7, 0xF7, 0xF7, 0xF7, 0xF7},// ÷
        {0xFF, 0xFF, 0xFF, 0x9F, 'Y'}, // ÿ
        {0x9F, 0x9F, 0x9F, 0x9F, 'Y'}, // Ÿ
        {0x8A, 0x8A, 0x8A, 0x8A, 'S'}, // Š
        {0xF0, 0xF0, 0xF0, 0xD0, 0xD0},// ð
        {0xD8, 0xF8, 0xD8, 0xD8, 0xD8},// Ø
        {0xF8, 0xF8, 0xF8, 0xD8, 0xF8},// ø stays lower in upper-fold
        {0xDF, 0xDF, 0xDF, 0xDF, 0xDF},// ß: beyond the 0xC0-0xDE range
        {0xDE, 0xFE, 0xDE, 0xDE, 0xDE},// Þ
        {0xD1, 0xF1, 'n', 0xD1, 'N'},  // Ñ
        {0xDD, 0xFD, 'y', 0xDD, 'Y'},  // Ý
        {'1', '1', '1', '1', '1'},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.in));
        EXPECT_EQ(LowerTable[r.in], r.lower);
        EXPECT_EQ(FoldTable[r.in], r.fold);
        EXPECT_EQ(UpperTable[r.in], r.upper);
        EXPECT_EQ(UpperFoldTable[r.in], r.upperFold);
    }
}

// The upper case keeping accents, byte by byte, written from its rule:
// a-z and 0xE0-0xFE go 0x20 down but for the division sign, and the y with
// diaeresis takes its capital at 0x9F; capitals and every other byte stay.
TEST(TextKernelTables, UpperCaseKeepingAccentsByTheRule)
{
    for (int c = 0; c < 256; ++c) {
        int expected = c;
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            expected = c - 0x20;
        else if (c == 0xFF)
            expected = 0x9F;
        EXPECT_EQ(static_cast<unsigned char>(CharUpperAccent(char(c))), expected) << "byte 0x" << std::hex << c;
    }
    struct Row {
        unsigned char in, out;
    } rows[] = {{0xE9, 0xC9}, {0xC9, 0xC9}, {0xE7, 0xC7}, {0x9C, 0x9C}, {0xF7, 0xF7}, {0xDF, 0xDF}, {0xFF, 0x9F}};
    for (const Row& r : rows)
        EXPECT_EQ(static_cast<unsigned char>(CharUpperAccent(char(r.in))), r.out) << int(r.in);
    // Lower, then upper, gives back every capital the lower table knows.
    for (int c = 0xC0; c <= 0xDE; ++c) {
        if (c != 0xD7) {
            EXPECT_EQ(static_cast<unsigned char>(CharUpperAccent(CharLowerAccent(char(c)))), c) << c;
        }
    }
}

TEST(TextKernelTables, ClassesAndNameLetters)
{
    EXPECT_EQ(CharClassTable[static_cast<unsigned char>('-')],
              ccWordSeparator | ccEmailChar | ccDomainChar | ccNameChar | ccAddressChar | ccIntegerChar | ccNumberChar);
    EXPECT_EQ(CharClassTable[static_cast<unsigned char>('A')], ccEmailChar | ccDomainChar | ccNameChar | ccDepartmentChar);
    EXPECT_EQ(CharClassTable[static_cast<unsigned char>('a')],
              ccEmailChar | ccDomainChar | ccNameChar | ccAddressChar | ccDepartmentChar);
    EXPECT_EQ(CharClassTable[static_cast<unsigned char>('Z')], ccEmailChar | ccDomainChar | ccNameChar);
    for (int c : {int('"'), int(':'), int('='), int('\\'), int('^'), int('`'), int('{'), int('|'), int('}'), int('~'), 0x7F, 0xE9, 0x0A})
        EXPECT_EQ(CharClassTable[c], 0) << int(c);
    EXPECT_TRUE(NameLetterSet.Contains(0xE9));   // é
    EXPECT_FALSE(NameLetterSet.Contains(0xC9));  // É
    EXPECT_FALSE(NameLetterSet.Contains('5'));
}

TEST(TextKernelCompare, FoldedRule)
{
    EXPECT_EQ(CompareFoldText("\xC9l\xE8ve", "eleve"), 0);
    EXPECT_EQ(CompareFoldText("abc", "abcd"), -1);
    EXPECT_EQ(CompareFoldText("b", "a"), 1);
    EXPECT_EQ(CompareFoldBuf(nullptr, 5, "ab", 2), -2);
    EXPECT_EQ(CompareFoldBuf("", 0, "", 0), 0);
    // High bytes compare unsigned: é folds to e, ÿ stays 0xFF above z.
    EXPECT_GT(CompareFoldText("\xFF", "z"), 0);
    EXPECT_LT(CompareFoldText("xa", "xB"), 0);
    EXPECT_EQ(CompareFoldBufReverse("xab", 3, "AB", 2), 1);
    EXPECT_LT(CompareFoldBufReverse("za", 2, "ab", 2), 0);
}

// The ligatures read as the two letters they stand for, forwards and
// backwards, wherever they stand: the sign of each comparison.
TEST(TextKernelCompare, LigaturesCompareAsTheLettersTheyStandFor)
{
    struct {
        const char *Left, *Right;
        int Sign, ReverseSign;
    } const cases[] = {
        {"\x8Cuvre", "oeuvre", 0, 0},          // Œuvre
        {"\x9Cuvre", "OEUVRE", 0, 0},          // œuvre
        {"\x8C", "Z", -1, -1},                 // not after Z
        {"\x8C", "od", 1, 1},                  // "oe" after "od"...
        {"\x8C", "of", -1, -1},                // ...and before "of"
        {"c\x9Cur", "coeur", 0, 0},
        {"c\x9Cur", "coeurs", -1, -1},         // a shorter text first
        {"s\x9Cur", "soeur", 0, 0},
        {"man\x9C", "manoe", 0, 0},             // at the end, read backwards too
        {"man\x9C", "mano", 1, -1},            // backwards "eo..." against "on..."
        {"\x8C\x8C", "oeoe", 0, 0},
    };
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(CompareFoldText(c.Left, c.Right)), c.Sign) << c.Left << " / " << c.Right;
        EXPECT_EQ(sign(CompareFoldText(c.Right, c.Left)), -c.Sign) << c.Right << " / " << c.Left;
        const std::string_view l(c.Left), r(c.Right);
        EXPECT_EQ(sign(CompareFoldBufReverse(l.data(), int(l.size()), r.data(), int(r.size()))), c.ReverseSign)
            << c.Left << " / " << c.Right;
    }
}

TEST(TextKernelCompare, EmailOrdersByDomainThenWholeAddress)
{
    std::vector<std::string> v = {"zed@b.com", "Amy@B.com", "bob@a.com", "x@a.com", "nodomain", "y@"};
    std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) { return CompareEmailBuf(a, b) < 0; });
    EXPECT_EQ(v, (std::vector<std::string>{"nodomain", "y@", "bob@a.com", "x@a.com", "Amy@B.com", "zed@b.com"}));
    EXPECT_EQ(CompareEmailDomainBuf("a@X.fr", "b@x.FR"), 0);
    EXPECT_LT(CompareEmailDomainBuf("a", "b@x"), 0);
}

TEST(TextKernelCompare, IntegersAndDecimals)
{
    EXPECT_EQ(BufToInt("-12ab"), -12);
    EXPECT_EQ(BufToInt("+"), 0);
    EXPECT_EQ(BufToInt(""), 0);
    EXPECT_EQ(BufToInt("+-7"), -7);
    EXPECT_EQ(BufToInt("-+7"), 0);
    EXPECT_EQ(BufToInt("4294967297"), 1);  // 32-bit wrap, as documented
    // Extreme values must not wrap into the wrong order.
    EXPECT_GT(CompareIntBuf("2000000000", "-2000000000"), 0);
    EXPECT_LT(CompareIntBuf("-2000000000", "2000000000"), 0);
    EXPECT_EQ(CompareIntBuf("12", "12x"), 0);

    EXPECT_EQ(CompareDecimalBuf("1,200.5", "1200.50"), 0);
    EXPECT_EQ(CompareDecimalBuf("2.5", "2.45"), 5);
    EXPECT_LT(CompareDecimalBuf("3", "10"), 0);
    EXPECT_LT(CompareDecimalBuf("-2.5", "-2.4"), 0);  // sign turned over below zero
    // Below zero with an integer part of 0 the "-" still decides the sign.
    struct Row { const char* left; const char* right; int sign; };
    const Row signs[] = {
        {"-0.5", "-0.3", -1}, {"-0.3", "-0.5", 1}, {"-0.5", "0.5", -1}, {"0.5", "-0.5", 1},
        {"-0.5", "0", -1},    {"0", "-0.01", 1},   {"-0", "0", 0},      {"-0.00", "0.0", 0},
        {"-.5", "-0.50", 0},  {"-0.5", "-1.5", 1}, {"0.25", "0.3", -1},
        {"-0.0000000001", "0.00000000001", -1},
    };
    for (const Row& r : signs) {
        int d = CompareDecimalBuf(r.left, r.right);
        EXPECT_EQ((d > 0) - (d < 0), r.sign) << r.left << " against " << r.right;
    }
    EXPECT_LT(CompareDecimalBuf("1.0000000000001", "1.0000000000002"), 0);
    EXPECT_GT(CompareDecimalBuf("99999999999999999999999", "1"), 0);

    EXPECT_TRUE(IsIntegerText(""));
    EXPECT_FALSE(IsNumberText(""));
    EXPECT_TRUE(IsIntegerText("+-12"));
    EXPECT_FALSE(IsIntegerText("1.2"));
    EXPECT_TRUE(IsNumberText("1,2.5"));
}

TEST(TextKernelSearch, PositionsAndWords)
{
    EXPECT_EQ(PosAtSign("ab@c"), 3);
    EXPECT_EQ(PosAtSign("abc"), 0);
    EXPECT_EQ(LastDotPos("abc.de"), 3);
    EXPECT_EQ(LastDotPos(".de"), 0);
    EXPECT_EQ(LastDotPos("abc"), 0);
    EXPECT_EQ(LastDotPos("a.b.c"), 3);

    EXPECT_EQ(PosFoldFrom("ELE", "une \xE9l\xE8ve", 1), 5);
    EXPECT_EQ(PosFoldFrom("a", "abab", 2), 3);
    EXPECT_EQ(PosFoldFrom("a", "abab", 0), 1);
    EXPECT_EQ(PosFoldFrom("", "abab", 1), 0);
    EXPECT_EQ(PosFoldFrom("abc", "ab", 1), 0);

    std::string addr = "3, RUE des Lilas";
    EXPECT_EQ(PosFoldBuf("rue", addr.data(), int(addr.size())), 4);
    EXPECT_EQ(PosWordFoldBuf("rue", addr.data(), int(addr.size())), 4);
    EXPECT_EQ(PosWordFoldBuf("rue", "Ruelle", 6), 0);
    // The first match is inside a word; the second stands alone.
    EXPECT_EQ(PosWordFoldBuf("rue", "ruelle:rue", 10), 8);
    EXPECT_EQ(PosFoldBuf("x", nullptr, 3), 0);
}

TEST(TextKernelWords, CursorWalk)
{
    std::string s = "  Jean-Pierre;  ,\"Dupont\" .";
    TBufSlice cur{s.data(), int(s.size())}, w;
    std::vector<std::string> words;
    while (NextWordBuf(cur, w))
        words.emplace_back(w.View());
    EXPECT_EQ(words, (std::vector<std::string>{"Jean", "Pierre", "\"Dupont\""}));
    EXPECT_EQ(cur.View(), ".");  // a lone separator is left where it was

    TBufSlice tail{" ,.", 3};
    EXPECT_FALSE(NextWordBuf(tail, w));
    EXPECT_EQ(tail.Len, 3);
    EXPECT_EQ(w.Len, 0);

    int off = -1, n = -1;
    EXPECT_TRUE(FirstWordBounds(" ;ab cd", 7, off, n));
    EXPECT_EQ(off, 2);
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(FirstWordBounds(nullptr, 4, off, n));
    EXPECT_EQ(off + n, 0);

    EXPECT_EQ(CopyUnquoted("\"ab\"", 4), "ab");
    EXPECT_EQ(CopyUnquoted("\"", 1), "");
    EXPECT_EQ(CopyUnquoted("\"ab", 3), "\"ab");
    EXPECT_EQ(Cleaned("a, b-c.d;e\tf", RemoveSeparatorsBuf), "abcdef");

    EXPECT_EQ(CommonPrefixFoldText("\xC9t\xE9", "etage"), 2);
    EXPECT_EQ(CommonSuffixFoldText("caf\xE9", "CAFE"), 4);
    EXPECT_EQ(CommonPrefixFold(nullptr, 3, "abc", 3), 0);
}

TEST(TextKernelClean, InPlace)
{
    EXPECT_EQ(Cleaned("Ab..Cd @ Ef..FR", CleanEmailBuf), "ab.cd@ef.fr");
    EXPECT_EQ(Cleaned("a.,.b", CleanDomainBuf), "a.b");
    EXPECT_EQ(Cleaned(".a.b.", CleanDomainBuf), "a.b.");
    EXPECT_EQ(Cleaned("x@.y@z", CleanEmailBuf), "x@yz");  // afresh after "@"; a second "@" dropped
    EXPECT_EQ(Cleaned("..x..", CleanEmailBuf), "x.");
    EXPECT_EQ(Cleaned("J\xE9r\xF4me!", CleanEmailBuf), "jerome!");

    std::string s = "\xC9t\xE9 12";
    s.resize(std::size_t(FoldKeepClass(s.data(), int(s.size()), ccDomainChar)));
    EXPECT_EQ(s, "ete12");

    EXPECT_EQ(Cleaned("Cr\xE8me 2", KeepNameChars), "Cr\xE8me ");
    EXPECT_EQ(Cleaned("\xC9T\xC9", KeepNameChars), "T");
    EXPECT_EQ(Cleaned(std::string("ab\0cd", 5), KeepNameChars), "ab");

    std::string up = "\xE9t\xE9 \xFF";
    UpperBuf(up.data(), int(up.size()));
    EXPECT_EQ(up, "\xC9T\xC9 \x9F");
    FoldString(up);
    EXPECT_EQ(up, "ete \x9F");
}
