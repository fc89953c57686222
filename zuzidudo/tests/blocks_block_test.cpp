// Text slices, class and folding tables, block lists and codecs.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "zuzidudo/block.h"
#include "zuzidudo/block_list.h"
#include "zuzidudo/codecs.h"

namespace {

// Taking a non-const reference keeps a temporary from binding, so the slice points into a named
// string that outlives the call. The slice owns nothing, so the string must not be resized while
// the slice is in use.
TBlock B(std::string& s) { return BlockFromString(s); }

TEST(BlockState, FromStringSkipAndSub) {
  std::string s = "hello";
  TBlock b;
  BlockFromString(s, b);
  EXPECT_EQ(b.first, s.data());
  EXPECT_EQ(b.length, 5u);
  EXPECT_TRUE(BlockIsEmpty(BlockFromString(std::string())));
  EXPECT_TRUE(BlockIsEmpty(BlockFromPChar(nullptr)));

  TBlock t = b;
  // Skipping moves `first` forward and shrinks `length` by the same amount: 5 bytes less 2 leaves
  // 3, at data() + 2.
  BlockSkip(t, 2);
  EXPECT_EQ(BlockToString(t), "llo");
  // Past the end: empty, moved, but never beyond the buffer.
  BlockSkip(t, 10);
  EXPECT_TRUE(BlockIsEmpty(t));
  // Only 3 bytes were left, so the skip of 10 moves by 3 and stops one past the last byte.
  EXPECT_EQ(t.first, s.data() + 5);

  EXPECT_EQ(BlockToString(BlockSub(b, 1, 3)), "ell");
  EXPECT_EQ(BlockToString(BlockSub(b, 3, 100)), "lo");  // clamped to the slice
  // Offset 6 lies beyond the 5 bytes, which gives an empty slice instead of an out-of-range
  // pointer.
  EXPECT_TRUE(BlockIsEmpty(BlockSub(b, 6, 1)));
}

TEST(BlockState, InPlaceEdits) {
  std::string s = "abcdef";
  TBlock b = B(s);
  // Offset 1, count 2 removes 'b' and 'c' and closes the gap. Only the slice gets shorter; the
  // std::string keeps its size of 6.
  BlockDeleteRange(b, 1, 2);
  EXPECT_EQ(BlockToString(b), "adef");
  // 3 + 5 is more than the 4 bytes left. Deletion is all or nothing here, unlike BlockSub, which
  // clamps its count.
  BlockDeleteRange(b, 3, 5);  // runs past the end: nothing
  EXPECT_EQ(BlockToString(b), "adef");
  BlockReplaceChar(b, 'e', 'E');
  EXPECT_EQ(BlockToString(b), "adEf");
  // One byte for each case: 0x01 becomes a space, the tab stays, 0x96 becomes '-' and 0xAB becomes
  // a double quote. The check reads the string itself, because the edit goes through the slice.
  std::string c = std::string("a\x01\tb\x96\xAB", 6);
  TBlock cb = B(c);
  BlockNormalizeControls(cb);
  EXPECT_EQ(c, "a \tb-\"");
  // This folding keeps accents (0xC9 to 0xE9) and turns '|' into 'y', as the FoldLowerAccents rows
  // in the Folding test do.
  EXPECT_EQ(LowerCopy("ABC\xC9|"), "abc\xE9y");
}

// A stream's slice is its memory, not a copy; two slices are the same range
// only at the same address and length; a copy goes to the caller's buffer.
TEST(BlockState, StreamRangeAndCopy) {
  std::vector<char> stream = {'a', 'b', 'c'};
  TBlock b = BlockFromStream(stream);
  EXPECT_EQ(b.first, stream.data());
  EXPECT_EQ(b.length, 3u);
  b.first[1] = 'B';  // writes reach the stream
  EXPECT_EQ(stream[1], 'B');
  std::vector<char> none;
  // data() of an empty vector may or may not be null, so the check is for emptiness and not for a
  // particular pointer.
  EXPECT_TRUE(BlockIsEmpty(BlockFromStream(none)));

  std::string s = "abcabc";
  const TBlock whole = B(s);
  struct Row {
    TBlock a, b;
    bool same;
  } rows[] = {
      {whole, whole, true},
      {BlockSub(whole, 0, 3), BlockSub(whole, 3, 3), false},  // equal text elsewhere
      {BlockSub(whole, 0, 3), BlockSub(whole, 0, 2), false},  // same start, shorter
      {TBlock{}, TBlock{}, true},
  };
  // The two default blocks count as the same range because both the pointer and the length agree.
  for (const Row& r : rows) EXPECT_EQ(BlockSameRange(r.a, r.b), r.same) << BlockToString(r.a) << "|" << BlockToString(r.b);

  // Seven dashes and the terminator fill the array. The copy writes three bytes and adds no
  // terminator, so the string comparison runs on through the remaining dashes to the one placed
  // here.
  char out[8] = "-------";
  BlockCopyTo(BlockSub(whole, 1, 3), out);
  EXPECT_STREQ(out, "bca----");
  BlockCopyTo(TBlock{}, out);  // nothing to copy: the buffer stays
  BlockCopyTo(whole, nullptr);
  EXPECT_STREQ(out, "bca----");

  TBlock cleared = whole;
  // Clearing drops the pointer as well as the length, while a slice skipped to its end keeps a
  // pointer into the buffer. `whole` is a separate value and is not affected.
  BlockClear(cleared);
  EXPECT_EQ(cleared.first, nullptr);
  EXPECT_EQ(cleared.length, 0u);
}

TEST(BlockTables, ClassesAndMasks) {
  // `yes` holds bits that must all be set for the byte, `no` holds bits that must all be clear.
  // Classes named in neither mask are left unchecked.
  struct Row {
    char c;
    uint32_t yes;
    uint32_t no;
  };
  const Row rows[] = {
      {'\n', ccBlank, ccPunct},
      {'-', ccSign | ccDash | ccJoiner | ccMailLocal | ccUrl, ccPunct},
      {'|', ccPipe | ccBracket, ccPunct | ccSeparator},
      {'\xE9', ccAccentLower, ccLower | ccAccentUpper},
      {'\xC9', ccAccentUpper, ccUpper | ccAccentLower},
      {'\xD7', 0, ccAccentUpper},
      {'\xA4', ccCurrency, 0},
      {'y', ccVowel | ccLower, ccConsonant},
      {'B', ccConsonant | ccUpper | ccHexDigit, ccVowel},
      {'\xA0', ccNbsp, ccBlank},
      {'@', ccAt | ccMailLocal | ccUrl | ccSeparator, ccPunct},
  };
  for (const Row& r : rows) {
    // Comparing with r.yes demands every bit, not just one; a `yes` of 0, as for 0xD7, passes
    // trivially. The cast matters where char is signed: '\xE9' would otherwise be a negative index
    // into the table.
    EXPECT_EQ(CharClass[uint8_t(r.c)] & r.yes, r.yes) << int(uint8_t(r.c));
    EXPECT_EQ(CharClass[uint8_t(r.c)] & r.no, 0u) << int(uint8_t(r.c));
  }
  // The combined masks are pinned as numbers, so moving a class to another bit shows up here:
  // 0x40001 is bits 0 and 18, 0x12E is bits 1, 2, 3, 5 and 8.
  EXPECT_EQ(ccWordDelims, 0x40001u);
  EXPECT_EQ(ccLocalPart, 0x20000Eu);
  EXPECT_EQ(ccHostName, 0x12Eu);
  EXPECT_EQ(ccNumber, 0xA8u);
  EXPECT_EQ(CharClass[0x7F], 0u);
}

TEST(BlockTables, Folding) {
  // The table is part of the row, so one loop can check all six folding tables.
  struct Row {
    const uint8_t* table;
    uint8_t in;
    uint8_t out;
  };
  // FoldLower is more than lower-casing: it drops accents and joins look-alikes, so '|' gives a
  // capital 'I' and 0xD8 gives the digit '0'. Pairs need not meet either: 0xF0 becomes 'o' while
  // 0xD0 stays as it is. FoldAscii answers '?' for bytes such as 0x80 that it has no ASCII form
  // for.
  const Row rows[] = {
      {FoldLower, 'Q', 'q'},   {FoldLower, 0xC9, 'e'}, {FoldLower, 0xC6, 'e'}, {FoldLower, 0xF0, 'o'},
      {FoldLower, '|', 'I'},   {FoldLower, 0xD7, 'x'}, {FoldLower, 0xD8, '0'}, {FoldLower, 0x9F, 'y'},
      {FoldLower, 0xD0, 0xD0}, {FoldLower, 0xDF, 0xDF}, {FoldLower, 0x8C, 0x8C},
      {FoldUpper, 'q', 'Q'},   {FoldUpper, 0xE9, 'E'}, {FoldUpper, 0x9C, 0x8C}, {FoldUpper, 0xF0, 0xD0},
      {FoldUpper, 0xE6, 0xC6}, {FoldUpper, 0xC6, 0xC6},
      {FoldAscii, 0xC9, 'E'},  {FoldAscii, 0xE9, 'e'}, {FoldAscii, 0x93, '"'}, {FoldAscii, 0xA0, ' '},
      {FoldAscii, 0xA6, '|'},  {FoldAscii, 0x80, '?'}, {FoldAscii, 'Q', 'Q'}, {FoldAscii, 0xDF, '?'},
      {FoldAsciiLower, 0xC9, 'e'}, {FoldAsciiLower, 0xA1, 'i'}, {FoldAsciiLower, 0xAA, 's'},
      {FoldAsciiLower, 0xD0, 'd'}, {FoldAsciiLower, 'Q', 'q'}, {FoldAsciiLower, 0x80, '?'},
      {FoldControls, 0x01, ' '}, {FoldControls, '\t', '\t'}, {FoldControls, 0x88, '^'}, {FoldControls, 0xBB, '"'},
      {FoldLowerAccents, 0xC9, 0xE9}, {FoldLowerAccents, 0xD0, 0xD0}, {FoldLowerAccents, '|', 'y'},
      {FoldLowerAccents, 0xE9, 0xE9},
  };
  // The int cast makes a failure print the byte's number; a uint8_t would be streamed as a
  // character.
  for (const Row& r : rows) EXPECT_EQ(r.table[r.in], r.out) << int(r.in);
}

TEST(BlockCompare, CaseAndLookAlikes) {
  EXPECT_TRUE(BlockSameText(BlockFromPChar("ECOLE"), "ecole"));
  // The literal is split because a hex escape takes every hex digit that follows, and the 'c' of
  // "cole" is one.
  EXPECT_TRUE(BlockSameText(BlockFromPChar("\xC9" "cole"), "ecole"));
  // 0xD8 meets the digit '0' and not the letter 'o', in line with its FoldLower row.
  EXPECT_TRUE(BlockSameText(BlockFromPChar("r0se"), "r\xD8se"));
  // '|' folds to a capital 'I' and that result is not folded again, so it equals neither 'i' nor
  // 'I' once those are folded.
  EXPECT_FALSE(BlockSameText(BlockFromPChar("|"), "i"));
  EXPECT_FALSE(BlockSameText(BlockFromPChar("|"), "I"));
  EXPECT_TRUE(BlockSameText(TBlock{}, ""));
  // An empty needle is no prefix, yet it counts as a suffix and as contained. Callers that may
  // pass an empty text have to allow for this difference.
  EXPECT_FALSE(BlockStartsWith(BlockFromPChar("abc"), ""));
  EXPECT_TRUE(BlockEndsWith(BlockFromPChar("abc"), ""));
  EXPECT_TRUE(BlockContains(BlockFromPChar("abc"), ""));
  EXPECT_TRUE(BlockStartsWith(BlockFromPChar("Subject: x"), "SUBJECT"));
  EXPECT_FALSE(BlockStartsWithExact(BlockFromPChar("Subject"), "SUB"));
  EXPECT_TRUE(BlockEndsWith(BlockFromPChar("www.Example.COM"), ".com"));
  // Positions count from 0, and -1 means not found, so the result cannot be used as a plain truth
  // value.
  EXPECT_EQ(BlockPos(BlockFromPChar("xxABcd"), "abc"), 2);
  EXPECT_EQ(BlockPos(BlockFromPChar("xx"), "abc"), -1);
  // The '~' in the pattern accepts the '1' in its place; the other bytes have to match.
  EXPECT_EQ(BlockPosTilde(BlockFromPChar("v1agra"), "v~agra", 6), 0);
  // Matches do not overlap: the search goes on after each hit, so starts 0 and 2 count and start 1
  // does not.
  EXPECT_EQ(BlockCountText(BlockFromPChar("aaaa"), "aa"), 2u);
  EXPECT_FALSE(BlockContainsExact(BlockFromPChar("ABC"), "abc"));
  // A first byte with two cases: both are looked for, the nearer first, and
  // a false start in one case does not hide a match in the other.
  EXPECT_EQ(BlockPos(BlockFromPChar("bxBcd"), "bc"), 2);
  EXPECT_EQ(BlockPos(BlockFromPChar("Bxbc"), "BC"), 2);
  EXPECT_EQ(BlockPos(BlockFromPChar("xxxbC"), "bc"), 3);  // at the last start
  // With 4 bytes of text and a needle of 2, the last possible start is 2. The 'b' at 3 has no room
  // for a match, and the search must not read past it.
  EXPECT_EQ(BlockPos(BlockFromPChar("xxxb"), "bc"), -1);
  EXPECT_EQ(BlockCountText(BlockFromPChar("bcBCbc"), "bc"), 3u);
  EXPECT_TRUE(BlockContainsExact(BlockFromPChar("bcBC"), "BC"));
  EXPECT_FALSE(BlockContainsExact(BlockFromPChar("bcbC"), "BC"));
  // The exact search passes over "bC" at 0 and "bc" at 2, which a case-blind search would have
  // taken.
  EXPECT_EQ(BlockPosExact(BlockFromPChar("bCbcBc"), BlockFromPChar("Bc")), 4);

  EXPECT_LT(BlockCompare(BlockFromPChar("abc"), BlockFromPChar("abd")), 0);
  // When one text is a prefix of the other, the shorter one sorts first.
  EXPECT_LT(BlockCompare(BlockFromPChar("ab"), BlockFromPChar("abc")), 0);
  EXPECT_EQ(BlockCompare(BlockFromPChar("ABC"), BlockFromPChar("abc")), 0);
  EXPECT_EQ(BlockCompare(TBlock{}, BlockFromPChar("a")), -1);
  // The result is a slice of the first argument, hence its capitals, even though the comparison
  // ignores case.
  EXPECT_EQ(BlockToString(BlockCommonPrefix(BlockFromPChar("HELLO"), BlockFromPChar("help"))), "HEL");
  // The longest tail of the first text that is also a head of the second: "de" against "DE". The
  // slice comes from the first argument, so it is in lower case.
  EXPECT_EQ(BlockToString(BlockOverlapEnd(BlockFromPChar("abcde"), BlockFromPChar("DEF"))), "de");
}

TEST(BlockCompare, MasksAndWildcards) {
  struct Row {
    const char* text;
    const char* pattern;
    bool mask;
    bool wildcard;
  };
  // The two matchers differ on a star in the middle: "foo*com" works only as a wildcard. Without a
  // star both want the whole text, so "spam" does not match "spams".
  const Row rows[] = {
      {"anything", "*", true, true},      {"spam.com", "*.com", true, true},
      {"www.spam", "www.*", true, true},  {"a-spam-b", "*spam*", true, true},
      {"spam", "SPAM", true, true},       {"spams", "spam", false, false},
      {"foo.bar.com", "foo*com", false, true},
      {"foo", "foo*com", false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(BlockMatchMask(BlockFromPChar(r.text), r.pattern, uint32_t(std::strlen(r.pattern))), r.mask) << r.pattern;
    EXPECT_EQ(BlockMatchWildcard(BlockFromPChar(r.text), BlockFromPChar(r.pattern)), r.wildcard) << r.pattern;
  }
  // One space in the pattern is enough for the two spaces in the text.
  EXPECT_TRUE(BlockMatchWildcard(BlockFromPChar("  "), BlockFromPChar(" ")));
  EXPECT_FALSE(BlockMatchWildcard(BlockFromPChar("x"), BlockFromPChar("")));
  // Empty entries take no index: "cialis" is 0 and "*agra" is 1. The first match wins, so the
  // literal "viagra" at 2 is not reached.
  EXPECT_EQ(BlockIndexInList(BlockFromPChar("viagra"), "cialis, ,*agra,viagra", ccComma | ccBlank), 1);
  EXPECT_EQ(BlockIndexInList(BlockFromPChar("other"), "cialis,*agra", ccComma), -1);
}

TEST(BlockClass, TestsAndNumbers) {
  // The two names are close but they part on empty input: BlockAllInClass holds when there is
  // nothing to refute it, BlockIsAllClass wants at least one byte.
  EXPECT_TRUE(BlockAllInClass(BlockSub(BlockFromPChar("x"), 0, 0), ccDigit));  // pointer, no length
  EXPECT_FALSE(BlockIsAllClass(BlockSub(BlockFromPChar("x"), 0, 0), ccDigit));
  EXPECT_TRUE(BlockAllInClassOrStar(BlockFromPChar("ab*"), ccLower));
  EXPECT_EQ(BlockDistinctBytes(BlockFromPChar("abca")), 3u);
  // With both flags on, a sign and a decimal comma are accepted; with both off, the sign alone is
  // enough to refuse the text.
  EXPECT_TRUE(BlockIsNumber(BlockFromPChar("-12,5"), true, true));
  EXPECT_FALSE(BlockIsNumber(BlockFromPChar("-12"), false, false));
  // Blanks around the address are tolerated, but all four parts are needed.
  EXPECT_TRUE(BlockIsIPv4(BlockFromPChar(" 10.0.0.1 ")));
  EXPECT_FALSE(BlockIsIPv4(BlockFromPChar("10.0.1")));
  EXPECT_TRUE(BlockIsOctal(BlockFromPChar("0755")));
  EXPECT_TRUE(BlockIsMixedHex(BlockFromPChar("a1f")));
  // Digits alone are not mixed: the text needs a hex letter as well.
  EXPECT_FALSE(BlockIsMixedHex(BlockFromPChar("123")));
  EXPECT_TRUE(BlockIsUpperFolded(BlockFromPChar("ABC-1")));
  EXPECT_FALSE(BlockIsUpperFolded(BlockFromPChar("ABc")));
  EXPECT_TRUE(BlockIsLowerFolded(BlockFromPChar("abc")));
  // Both lower-case folding tables change '|', so a text holding one does not count as already
  // folded.
  EXPECT_FALSE(BlockIsLowerFolded(BlockFromPChar("a|c")));
  EXPECT_TRUE(BlockIsCapitalized(BlockFromPChar("Hello")));
  EXPECT_TRUE(BlockIsCapitalized(BlockFromPChar("\xC9t\x65")));
  EXPECT_FALSE(BlockIsCapitalized(BlockFromPChar("HeLlo")));
  EXPECT_FALSE(BlockIsCapitalized(BlockFromPChar("J")));  // nothing after the capital: all capitals
  EXPECT_TRUE(BlockIsUpperFolded(BlockFromPChar("J")));
  // Parsing stops at the first byte that is no digit and keeps what it has. The default is used
  // only when no number was read, as in the next check.
  EXPECT_EQ(BlockToIntDef(BlockFromPChar("-42abc"), 7), -42);
  EXPECT_EQ(BlockToIntDef(BlockFromPChar("abc"), 7), 7);
  // 1 * 256 + 10 * 16 + 15 = 431, with the letters read in either case.
  EXPECT_EQ(BlockHexToInt(BlockFromPChar("1aF")), 0x1AFu);
  std::string t = "  \tx y\r\n";
  TBlock tb = B(t);
  BlockTrim(tb);
  EXPECT_EQ(BlockToString(tb), "x y");
  std::string k = "--abc--";
  TBlock kb = B(k);
  BlockTrimToClass(kb, ccLower);
  EXPECT_EQ(BlockToString(kb), "abc");
}

TEST(BlockCut, AtChars) {
  std::string s = "a,b";
  TBlock src = B(s);
  // A cut returns the text before the delimiter and moves `src` past it, so the delimiter ends up
  // in neither part.
  EXPECT_EQ(BlockToString(BlockCutAtChar(src, ',')), "a");
  EXPECT_EQ(BlockToString(src), "b");
  std::string n = "abc";
  src = B(n);
  // Without a delimiter the whole text is the result and `src` becomes empty, which is what ends a
  // loop that cuts until nothing is left.
  EXPECT_EQ(BlockToString(BlockCutAtChar(src, ',')), "abc");
  EXPECT_TRUE(BlockIsEmpty(src));

  std::string q = "\"x, y\" , z";
  src = B(q);
  // The comma between the quotes does not cut. The quotes stay in the result, while the blanks on
  // both sides of the real delimiter are dropped.
  EXPECT_EQ(BlockToString(BlockCutAtCharUnquoted(src, ',', true)), "\"x, y\"");
  EXPECT_EQ(BlockToString(src), "z");

  std::string e = "a\\;b;c";
  src = B(e);
  // The backslash only protects the delimiter after it; it is not removed, so the caller still has
  // to unescape the result.
  EXPECT_EQ(BlockToString(BlockCutAtCharEscaped(src, ';', '\\')), "a\\;b");
  EXPECT_EQ(BlockToString(src), "c");

  std::string by = ";;a;b";
  src = B(by);
  // Leading delimiters are skipped first; otherwise the first result would be empty.
  EXPECT_EQ(BlockToString(BlockCutAtByte(src, ';')), "a");
  EXPECT_EQ(BlockToString(src), "b");

  std::string txt = "one AND two";
  src = B(txt);
  EXPECT_EQ(BlockToString(BlockCutAtText(src, "and", true)), "one");
  EXPECT_EQ(BlockToString(src), "two");

  EXPECT_EQ(BlockToString(BlockAfterText(BlockFromPChar("key = value"), "=", true)), "value");
  // A missing separator gives an empty result here, where the cutting calls return the whole text.
  EXPECT_TRUE(BlockIsEmpty(BlockAfterChar(BlockFromPChar("abc"), '=')));
  EXPECT_EQ(BlockToString(BlockAfterLastChar(BlockFromPChar("a/b/c"), '/')), "c");
  // The last argument keeps the separator in the result.
  EXPECT_EQ(BlockToString(BlockUpToLastChar(BlockFromPChar("a/b/c"), '/', true)), "a/b/");
  EXPECT_EQ(BlockToString(BlockBetween(BlockFromPChar("x(in)y"), '(', ')')), "in");
  EXPECT_EQ(BlockToString(BlockInBrackets(BlockFromPChar("Received [1.2.3.4]"))), "1.2.3.4");
  EXPECT_TRUE(BlockIsEmpty(BlockInBrackets(BlockFromPChar("[open"))));
}

TEST(BlockCut, TokensWordsLabelsLines) {
  std::string s = "  Hello, world!";
  TBlock src = B(s);
  TBlock w;
  // The return value is the delimiter that ended the word. Zero together with an empty word means
  // that the text is used up.
  EXPECT_EQ(BlockNextWord(src, w), ',');
  EXPECT_EQ(BlockToString(w), "Hello");
  EXPECT_EQ(BlockNextWord(src, w), '!');
  EXPECT_EQ(BlockToString(w), "world");
  EXPECT_EQ(BlockNextWord(src, w), 0);
  EXPECT_TRUE(BlockIsEmpty(w));

  std::string q = "a=\"b c\" d";
  src = B(q);
  // A quote may open in the middle of a token, and the blank inside it does not end the token.
  EXPECT_EQ(BlockToString(BlockNextQuotedToken(src)), "a=\"b c\"");
  EXPECT_EQ(BlockToString(BlockNextQuotedToken(src)), "d");

  std::string h = "mail.example.com";
  src = B(h);
  // BlockLastLabel only looks; the cutting form after it also removes the label and its dot from
  // `src`.
  EXPECT_EQ(BlockToString(BlockLastLabel(src)), "com");
  EXPECT_EQ(BlockToString(BlockCutLastLabel(src)), "com");
  EXPECT_EQ(BlockToString(src), "mail.example");
  std::string nodot = "localhost";
  src = B(nodot);
  // With no dot there is no label to cut and `src` stays whole. BlockCutLastWord does the opposite
  // with a single word and takes it all.
  EXPECT_TRUE(BlockIsEmpty(BlockCutLastLabel(src)));
  EXPECT_EQ(BlockToString(src), "localhost");

  std::string lw = "one two three";
  src = B(lw);
  EXPECT_EQ(BlockToString(BlockCutLastWord(src)), "three");
  EXPECT_EQ(BlockToString(src), "one two");
  // Ending with a delimiter: the token after it is empty, only it is dropped.
  std::string trail = "one two.";
  src = B(trail);
  EXPECT_TRUE(BlockIsEmpty(BlockCutLastWord(src)));
  EXPECT_EQ(BlockToString(src), "one two");
  std::string single = "alone";
  src = B(single);
  EXPECT_EQ(BlockToString(BlockCutLastWord(src)), "alone");
  EXPECT_TRUE(BlockIsEmpty(src));

  // Mixed line ends: "\r\n" and "\n\r" each count as one break. The last break closes an empty
  // line and starts no further one, so five lines come out.
  std::string lines = "a\r\nb\n\rc\nd\r\n\r\n";
  src = B(lines);
  std::vector<std::string> got;
  TBlock line;
  while (BlockNextLine(src, line)) got.push_back(BlockToString(line));
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d", ""}));

  std::string cl = "x\r\r\n\ry";
  src = B(cl);
  // BlockCutLine swallows the whole run of CR and LF bytes, so empty lines vanish, whereas
  // BlockNextLine reports them.
  ASSERT_TRUE(BlockCutLine(src, line));
  EXPECT_EQ(BlockToString(line), "x");
  EXPECT_EQ(BlockToString(src), "y");

  std::string ll = "first\nlast  \r\n";
  src = B(ll);
  // The break and blanks at the very end are ignored, so "last" is found instead of an empty line,
  // and the rest loses its own break too.
  EXPECT_EQ(BlockToString(BlockCutLastLine(src)), "last");
  EXPECT_EQ(BlockToString(src), "first");
}

// The unquoted cut with trimming, the class runs and the two word readers.
TEST(BlockCut, UnquotedTrimClassRunsAndWords) {
  // `result` and `rest` are both trimmed and the quotes are kept. Only one delimiter is consumed
  // per cut, so "a;;b" leaves ";b".
  struct Cut {
    const char* text;
    const char* result;
    const char* rest;
  } cuts[] = {
      {" 'a;b' ; c ", "'a;b'", "c"},
      {"\"it's;x\";y", "\"it's;x\"", "y"},  // the other quote inside does not close
      {" \"a;b ", "\"a;b", ""},             // never closed: the whole text
      {" plain ", "plain", ""},
      {"a;;b", "a", ";b"},
      {"", "", ""},
  };
  for (const Cut& c : cuts) {
    std::string t = c.text;
    TBlock src = B(t);
    EXPECT_EQ(BlockToString(BlockCutAtCharUnquotedTrim(src, ';')), c.result) << c.text;
    EXPECT_EQ(BlockToString(src), c.rest) << c.text;
  }

  std::string digits = "123abc";
  TBlock src = B(digits);
  TBlock taken;
  // The result tells whether anything was taken, so a loop on it stops both at a byte of another
  // class and on an empty source.
  EXPECT_TRUE(BlockCutWhileClassAny(src, ccDigit, taken));
  EXPECT_EQ(BlockToString(taken), "123");
  EXPECT_EQ(BlockToString(src), "abc");
  EXPECT_FALSE(BlockCutWhileClassAny(src, ccDigit, taken));  // nothing taken, nothing moved
  EXPECT_TRUE(BlockIsEmpty(taken));
  EXPECT_EQ(BlockToString(src), "abc");
  EXPECT_TRUE(BlockCutWhileClassAny(src, ccLower | ccDigit, taken));
  EXPECT_TRUE(BlockIsEmpty(src));
  EXPECT_FALSE(BlockCutWhileClassAny(src, ccLower, taken));

  std::string words = "  Hello, world!(again)";
  src = B(words);
  std::vector<std::string> got;
  // An empty word ends the loop, so the reader has to skip runs such as ", " and "!(" itself; an
  // empty word between two delimiters would stop it early.
  for (TBlock w = BlockNextWord2(src); !BlockIsEmpty(w); w = BlockNextWord2(src)) got.push_back(BlockToString(w));
  EXPECT_EQ(got, (std::vector<std::string>{"Hello", "world", "again"}));
  EXPECT_TRUE(BlockIsEmpty(src));

  // Only the space character parts these words: a tab stays inside one.
  std::string spaced = "  a\tb  c, ";
  src = B(spaced);
  EXPECT_EQ(BlockToString(BlockNextSpaceWord(src)), "a\tb");
  EXPECT_EQ(BlockToString(BlockNextSpaceWord(src)), "c,");
  EXPECT_TRUE(BlockIsEmpty(BlockNextSpaceWord(src)));
  EXPECT_TRUE(BlockIsEmpty(src));
}

TEST(BlockCut, HeaderFieldsAndQuotes) {
  TBlock name, value;
  // The name comes without its colon and the value is trimmed at both ends.
  EXPECT_TRUE(BlockSplitHeaderField(BlockFromPChar("Subject:  Hi there "), name, value));
  EXPECT_EQ(BlockToString(name), "Subject");
  EXPECT_EQ(BlockToString(value), "Hi there");
  // A leading blank marks the continuation of an earlier field, so the colon behind it does not
  // count.
  EXPECT_FALSE(BlockSplitHeaderField(BlockFromPChar(" folded: x"), name, value));
  EXPECT_FALSE(BlockSplitHeaderField(BlockFromPChar(":x"), name, value));
  EXPECT_TRUE(BlockIsEmpty(name));

  std::string p = "  charset = \"utf-8\" ";
  TBlock b = B(p);
  // `b` goes in as the whole parameter and comes out as the bare value: the name is compared
  // without case, and blanks and quotes are removed.
  EXPECT_TRUE(BlockParseNameSep(b, "CHARSET", '='));
  EXPECT_EQ(BlockToString(b), "utf-8");
  std::string p2 = "boundary=x";
  b = B(p2);
  EXPECT_FALSE(BlockParseNameSep(b, "charset", '='));

  std::string mh = "Content-Type: \"text/plain\"";
  b = B(mh);
  EXPECT_TRUE(BlockMatchHeader(b, "content-type"));
  EXPECT_EQ(BlockToString(b), "text/plain");

  std::string sq = " '\"x\"' ";
  b = B(sq);
  // With the flag on, both layers of quotes go, together with the blanks around them.
  EXPECT_TRUE(BlockStripQuotes(b, true));
  EXPECT_EQ(BlockToString(b), "x");
  std::string se = " < a@b.c > ";
  b = B(se);
  EXPECT_TRUE(BlockStripEnclosing(b, '<', '>'));
  EXPECT_EQ(BlockToString(b), "a@b.c");

  TBlockList list;
  // The text has four pieces, but the empty one between the two commas is not stored. Stored
  // pieces are trimmed.
  EXPECT_EQ(BlockSplitToList(BlockFromPChar(" a, b ,,c "), list, ccComma), 3u);
  EXPECT_EQ(BlockToString(list.GetBlock(1)), "b");
}

TEST(BlockMail, Addresses) {
  struct Row {
    const char* text;
    bool email;
    bool looks;
  };
  // Neither check includes the other: a quoted local part with a space passes only
  // BlockIsEmailAddress, an underscore in the host passes only BlockLooksLikeAddress.
  const Row rows[] = {
      {"john.doe@example.com", true, true},
      {"\"john doe\"@example.com", true, false},
      {"john@localhost", false, false},
      {"jo hn@example.com", false, false},
      {"john@exa_mple.com", false, true},
      {"@example.com", true, true},  // an empty local part holds no wrong byte
      {"john@example.", true, false},  // a dot is all the host part needs here
  };
  for (const Row& r : rows) {
    EXPECT_EQ(BlockIsEmailAddress(BlockFromPChar(r.text)), r.email) << r.text;
    EXPECT_EQ(BlockLooksLikeAddress(BlockFromPChar(r.text)), r.looks) << r.text;
  }
  EXPECT_EQ(BlockToString(BlockLocalPart(BlockFromPChar("a.b@c.d"))), "a.b");

  TBlock address, name;
  BlockSplitMailbox(BlockFromPChar("\"John Doe\" <john@example.com>"), address, name);
  EXPECT_EQ(BlockToString(address), "john@example.com");
  EXPECT_EQ(BlockToString(name), "John Doe");
  // Without angle brackets, the name is taken from the parentheses behind the address.
  BlockSplitMailbox(BlockFromPChar("john@example.com (John)"), address, name);
  EXPECT_EQ(BlockToString(address), "john@example.com");
  EXPECT_EQ(BlockToString(name), "John");
  BlockSplitMailbox(BlockFromPChar("john@example.com"), address, name);
  EXPECT_EQ(BlockToString(address), "john@example.com");
  EXPECT_TRUE(BlockIsEmpty(name));
  // With no address in it, the text is treated as a name and not as a malformed address.
  BlockSplitMailbox(BlockFromPChar("Just a name"), address, name);
  EXPECT_TRUE(BlockIsEmpty(address));
  EXPECT_EQ(BlockToString(name), "Just a name");
}

TEST(BlockMail, HeaderLinesUnfoldInPlace) {
  std::string msg =
      "From: a@b.c\r\n"
      "Subject: first part\r\n"
      "\tsecond part\r\n"
      "To: d@e.f\r\n"
      "\r\n"
      "body\r\n";
  TBlock header = B(msg);
  TBlockList list;
  // Starting at -1 shows that the call itself sets the count, even when the result is 0.
  int32_t count = -1;
  // Unfolding writes into `msg`, so the text must be writable and must outlive the list. `header`
  // is moved on to the rest, and the return value counts the bytes passed, the empty line
  // included.
  const uint32_t consumed = BlockSplitHeaderLines(header, list, true, count);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(BlockToString(list.GetBlock(0)), "From: a@b.c");
  // The line break and the tab after it become a single space.
  EXPECT_EQ(BlockToString(list.GetBlock(1)), "Subject: first part second part");
  EXPECT_EQ(BlockToString(list.GetBlock(2)), "To: d@e.f");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(consumed, msg.find("body"));
  EXPECT_EQ(BlockToString(header), "body\r\n");
  // This lookup returns the field as it stands, fold included, so it also works on read-only text
  // such as a literal.
  EXPECT_EQ(BlockToString(BlockFindHeaderLine(BlockFromPChar("A: 1\nSubject: x\n y\nB: 2\n"), "subject:")), "Subject: x\n y");
  // The search ends at the empty line; what looks like a field after it belongs to the body.
  EXPECT_TRUE(BlockIsEmpty(BlockFindHeaderLine(BlockFromPChar("A: 1\n\nSubject: x\n"), "Subject:")));

  // A multipart preamble without an empty line ends the header too.
  std::string mp = "X: 1\n--frontier\nrest";
  header = B(mp);
  BlockSplitHeaderLines(header, list, true, count);
  // `list` still held three lines from the call before, so a count of 1 shows that its contents
  // are replaced, not extended.
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(BlockToString(header), "--frontier\nrest");

  // A continuation with nothing before it is dropped; every byte still fed.
  std::string odd = " lonely\r\nA: 1";
  header = B(odd);
  BlockSplitHeaderLines(header, list, true, count);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(BlockToString(list.GetBlock(0)), "A: 1");

  // Many continuation lines: one value, and every byte between it and the
  // next line blank (the freed bytes of each continuation are blanked once).
  std::string folded = "Subject: a\r\n";
  std::string want = "Subject: a";
  for (int i = 0; i < 300; ++i) {
    folded += i % 2 ? "\t  b\r\n" : " c\r\n";
    want += i % 2 ? " b" : " c";
  }
  folded += "X: 1\r\n\r\n";
  header = B(folded);
  BlockSplitHeaderLines(header, list, true, count);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(BlockToString(list.GetBlock(0)), want);
  const size_t gapEnd = folded.find("X: 1");
  // The value sits at the front and the line "X: 1" has not moved, so offsets 610 to 1509 must be
  // blank and the kept line end starts at 1510.
  EXPECT_EQ(folded.find_first_not_of(' ', want.size()), gapEnd - 2);  // the last line end stays
  EXPECT_EQ(folded.substr(gapEnd - 2, 2), "\r\n");
}

TEST(BlockMail, Boundaries) {
  std::string body =
      "preamble\r\n"
      "--Frontier\r\n"
      "part one\r\n"
      "--frontier-x\r\n"
      "part two\r\n"
      "--frontier--\r\n";
  // The boundary is given without its dashes. It is matched without case, and "--frontier-x"
  // counts as well, but a letter straight after it, as in "--frontierX", does not.
  const TBlock boundary = BlockFromPChar("frontier");
  TBlock src = B(body);
  TBlock part;
  EXPECT_EQ(BlockCutToBoundary(src, part, boundary), 1);
  EXPECT_EQ(BlockToString(part), "preamble");
  EXPECT_EQ(BlockCutToBoundary(src, part, boundary), 1);
  EXPECT_EQ(BlockToString(part), "part one");
  // Reaching the closing line still returns 1, because "part two" came before it. Only the next
  // call returns 0.
  EXPECT_EQ(BlockCutToBoundary(src, part, boundary), 1);
  EXPECT_EQ(BlockToString(part), "part two");
  EXPECT_EQ(BlockCutToBoundary(src, part, boundary), 0);
  EXPECT_EQ(BlockFindBoundary(BlockFromPChar("--frontierX\n"), boundary), nullptr);
  std::string tail = "no boundary here  ";
  src = B(tail);
  // Without a boundary the trimmed rest is still handed over as the part and `src` is emptied, so
  // -1 does not mean that there is no text.
  EXPECT_EQ(BlockCutToBoundary(src, part, boundary), -1);
  EXPECT_EQ(BlockToString(part), "no boundary here");
  EXPECT_TRUE(BlockIsEmpty(src));
}

TEST(BlockListTest, AddSortFindDuplicates) {
  TBlockList list;
  EXPECT_EQ(BlockToString(list.Separator), "/");
  list.MaxCount = 2;
  EXPECT_NE(list.AddBlock(BlockFromPChar("a")), nullptr);
  EXPECT_EQ(list.AddBlock(BlockFromPChar("")), nullptr);
  // The flag lets an empty entry in. It takes the second of the two places, which is why "c" is
  // refused next.
  EXPECT_NE(list.AddBlock(BlockFromPChar("")  , true), nullptr);
  EXPECT_EQ(list.AddBlock(BlockFromPChar("c")), nullptr);
  // Zero lifts the limit, so the six words below all fit.
  list.MaxCount = 0;
  list.Clear();
  // The blocks point at string literals, which live as long as the program, so the list stays
  // valid after the loop.
  for (const char* w : {"pear", "Apple", "fig", "apple", "PEAR", "kiwi"}) list.AddBlock(BlockFromPChar(w));
  // Of entries that differ only in case the first stays, in its place: "apple" and "PEAR" go,
  // leaving four of six.
  list.RemoveDuplicates();
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(BlockToString(list.GetBlock(0)), "pear");
  EXPECT_EQ(BlockToString(list.GetBlock(1)), "Apple");
  list.Sort();
  std::vector<std::string> got;
  for (int i = 0; i < list.Count(); ++i) got.push_back(BlockToString(list.GetBlock(i)));
  EXPECT_EQ(got, (std::vector<std::string>{"Apple", "fig", "kiwi", "pear"}));
  EXPECT_EQ(list.Find(BlockFromPChar("KIWI")), 2);
  EXPECT_EQ(list.Find(BlockFromPChar("plum")), -1);
  EXPECT_TRUE(BlockIsEmpty(list.GetBlock(9)));

  // The list points into these strings, so the vector has to outlive it. " x " is stored trimmed
  // and the empty string is skipped.
  std::vector<std::string> strings = {" x ", "", "y"};
  TBlockList other;
  other.AssignStrings(strings);
  EXPECT_EQ(other.Count(), 2);
  list.MaxCount = 5;
  // 4 + 2 would be 6, so the limit of 5 drops the last entry.
  list.AddList(other);
  EXPECT_EQ(list.Count(), 5);
  // A list appended to itself doubles once.
  other.AddList(other);
  // The number of entries to copy has to be fixed before the first append; a loop following the
  // growing count would never end.
  ASSERT_EQ(other.Count(), 4);
  EXPECT_EQ(BlockToString(other.GetBlock(2)), "x");
  EXPECT_EQ(BlockToString(other.GetBlock(3)), "y");
}

TEST(Codecs, Base64) {
  // The header lines consist largely of letters that are valid Base64, so the decoder has to pass
  // over them up to the empty line. The line break inside the data is skipped.
  std::string src = "Content-Type: text/plain\r\n\r\naGVs\r\nbG8=\r\n";
  std::string out(src.size(), '\0');
  // The destination goes in with its room as length and comes back with the decoded length.
  TBlock dest = B(out);
  BlockDecodeBase64(B(src), dest);
  EXPECT_EQ(BlockToString(dest), "hello");
  // In place, and never past the room given.
  std::string inplace = "aGVsbG8gd29ybGQ=";
  TBlock b = B(inplace);
  // Source and destination may be the same because each 4 characters read give at most 3 bytes, so
  // writing never overtakes reading: 16 characters become 11 bytes.
  BlockDecodeBase64(b, b);
  EXPECT_EQ(BlockToString(b), "hello world");
  char small[3];
  TBlock tiny = BlockFromBuffer(small, 3);
  // The text decodes to 5 bytes, but the room is 3, so the output stops there.
  BlockDecodeBase64(BlockFromPChar("aGVsbG8="), tiny);
  EXPECT_EQ(tiny.length, 3u);

  struct Row {
    const char* in;
    const char* out;
  };
  for (const Row& r : {Row{"h", "aA=="}, Row{"he", "aGU="}, Row{"hel", "aGVs"}, Row{"hello", "aGVsbG8="}})
    EXPECT_EQ(BlockToBase64String(BlockFromPChar(r.in)), r.out);
  // An empty alphabet argument selects the standard one; the false leaves out the '=' padding.
  EXPECT_EQ(BlockToBase64String(BlockFromPChar("h"), {}, false), "aA");
  // Output comes in whole groups of 4 for each 3 bytes begun: 4 bytes begin two groups, which
  // makes 8.
  EXPECT_EQ(Base64EncodedLength(4), 8u);
  char room[4];
  TBlock shortDest = BlockFromBuffer(room, 4);
  // "hello" needs 8 characters and there is room for 4, so the result is 0 and not a partial
  // length.
  EXPECT_EQ(BlockEncodeBase64(BlockFromPChar("hello"), shortDest), 0u);
  std::string binary = std::string("\xFF\xFE\x00\x80", 4);
  // The first three bytes, FF FE 00, split into the 6-bit values 63, 63, 56 and 0, giving "__4A"
  // with this alphabet. The single byte 0x80 gives "gA" and two padding signs.
  std::string round = BlockToBase64String(B(binary), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
  EXPECT_EQ(round, "__4AgA==");
}

TEST(Codecs, QuotedPrintableAndUU) {
  // The explicit length of 26 takes in the zero byte before '!' and the literal's own terminator.
  // Both are dropped in decoding, "=" before a line break joins the lines, and the malformed "=ZZ"
  // loses only its '='.
  std::string qp = std::string("caf=E9 =\r\nsuite=\nfin=ZZ\0!", 26);
  std::string out(qp.size(), '\0');
  TBlock dest = B(out);
  BlockDecodeQuotedPrintable(B(qp), dest);
  EXPECT_EQ(BlockToString(dest), "caf\xE9 suitefinZZ!");

  std::string uu = "begin 644 x.txt\n%:&5L;&\\`\n`\nend\n";
  TBlock b = B(uu);
  // `b` is both source and result. The '%' is the line's length sign, 37 - 32 = 5, so of the 6
  // bytes its 8 characters could hold only 5 count.
  ASSERT_TRUE(BlockDecodeUU(b));
  EXPECT_EQ(BlockToString(b).substr(0, 5), "hello");
  std::string notuu = "hello\nend\n";
  b = B(notuu);
  EXPECT_FALSE(BlockDecodeUU(b));
  EXPECT_EQ(BlockToString(b), "hello\nend\n");
  std::string noend = "begin 644 x\nabc\n";
  b = B(noend);
  // A "begin" line without an "end" line is refused.
  EXPECT_FALSE(BlockDecodeUU(b));
  std::string indented = " begin 644 x\n%:&5L;&\\`\nend\n";  // the first line must begin with it
  b = B(indented);
  EXPECT_FALSE(BlockDecodeUU(b));
  // The refused text keeps its full length, so the caller can go on using it as plain text.
  EXPECT_EQ(b.length, indented.size());
}

}  // namespace
