// The plain-text walker and the word tokenizer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zuzidudo/text_walker.h"
#include "zuzidudo/word_tokenizer.h"

namespace {


// Entries as text, the marker written as "|".
std::vector<std::string> All(const TBlockList& l) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < l.Count(); ++i) {
    const TBlock b = l.GetBlock(i);
    // The marker is known by its address and length, so a word that merely has the same bytes is
    // still shown as text.
    out.push_back(b.first == l.Separator.first && b.length == l.Separator.length ? "|" : BlockToString(b));
  }
  return out;
}

// Lays out one buffer as the tokenizer expects it: the text, a zero byte, then spare bytes for
// derived words. The filler is not zero, so the first zero found is the one right behind the text.
struct Tokens {
  std::string buffer;
  TBlockList words, derived;
  explicit Tokens(const std::string& text, size_t spare = 64) : buffer(text) {
    buffer.push_back('\0');
    buffer.append(spare, 'z');
    TBlock t = BlockFromBuffer(buffer.data(), text.size());
    TokenizeWords(t, words, &derived, BlockFromBuffer(buffer.data(), buffer.size()));
  }
  using V = std::vector<std::string>;
};

TEST(Tokenizer, JoinedWordsAndInitials) {
  Tokens a("Cheap v.i.a.g.r.a now");
  EXPECT_EQ(All(a.words), (Tokens::V{"Cheap", "v", "i", "a", "g", "r", "a", "now"}));
  EXPECT_EQ(All(a.derived), (Tokens::V{"|", "viagra"}));
  // The text has 21 bytes, so the first derived word starts at offset 21 and overwrites the zero
  // that ended the text.
  EXPECT_EQ(a.buffer.substr(21, 7), std::string("viagra\0", 7));  // in the spare area, zero-ended

  Tokens b("-V -I -A -G -R -A");
  EXPECT_EQ(All(b.derived), (Tokens::V{"|", "VIAGRA"}));
  EXPECT_EQ(b.words.Count(), 6);
  Tokens c("-V -I and more");
  EXPECT_EQ(c.derived.Count(), 0);
  // Three spare bytes cannot take the six letters and their zero.
  Tokens d("Cheap v.i.a.g.r.a now", 3);  // no room: nothing joined
  EXPECT_EQ(d.derived.Count(), 0);
  TBlockList words;
  std::string text = "x.y.z.w";
  TBlock t = BlockFromString(text);
  TokenizeWords(t, words, nullptr, TBlock());
  EXPECT_EQ(words.Count(), 4);
}

// A "|" in the expected lists starts the pieces split from a word. One-byte pieces, such as the x
// of anti-spam-x or the e of e-mail, are not added.
TEST(Tokenizer, WholeWords) {
  struct Row {
    const char* text;
    std::vector<std::string> words;
  } rows[] = {
      {"mail joe.bloggs@example.com now", {"mail", "joe.bloggs@example.com", "now"}},
      {"only 12,50 euros", {"only", "12,50", "euros"}},
      {"pay $100.", {"pay", "$", "100"}},
      {"open C:\\Windows\\evil.exe", {"open", "C:\\Windows\\evil.exe"}},
      {"see www.example.org/x or example.com.", {"see", "www.example.org/x", "or", "example.com"}},
      {"5 USD 3usd", {"5", "$", "3usd"}},
      {"1,000,000.00 dollars", {"1", "million", "dollars"}},
      {"\"quoted\" 'twice' l'argent", {"quoted", "twice'", "l'argent", "|", "argent"}},  // leading apostrophes go first
      {"CheapPillsNow", {"CheapPillsNow", "|", "Cheap", "Pills", "Now"}},
      {"anti-spam-x e-mail", {"anti-spam-x", "e-mail", "|", "anti", "spam", "|", "mail"}},
      {"-- x --", {"x"}},
  };
  for (const Row& r : rows) {
    Tokens t(r.text);
    EXPECT_EQ(All(t.words), r.words) << r.text;
  }
}

TEST(Tokenizer, CapStopsReadingAndSplitting) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "WordWord ";
  Tokens t(text);
  EXPECT_EQ(t.words.Count(), kMaxWords);
  // MarkerIndex returns the count when there is no marker, so equality here means that nothing was
  // split.
  EXPECT_EQ(MarkerIndex(t.words), kMaxWords);  // no camel-case split once full
  // A long run of dotted letters is read word by word, never rescanned
  // whole for each of its words.
  std::string run;
  for (int i = 0; i < 500000; ++i) run += "a.";
  Tokens dotted(run);
  EXPECT_EQ(dotted.words.Count(), kMaxWords);
}

TEST(Tokenizer, ReplaceAllAndMoney) {
  std::string s = "a USD b usd$ c";
  TBlock t = BlockFromBuffer(s.data(), s.size());
  NormalizeMoney(t);
  // Each replacement is as long as what it replaces, so the string keeps its size. The match
  // ignores case.
  EXPECT_EQ(s, "a   $ b    $ c");
  std::string r = "xxAAxxaaxx";
  TBlock rb = BlockFromBuffer(r.data(), r.size());
  EXPECT_EQ(ReplaceAll(rb, "aa", "b"), 2);
  // Two replacements shorten the block from 10 to 8 bytes. The string keeps its old size, so the
  // result is read through the block.
  EXPECT_EQ(BlockToString(rb), "xxbxxbxx");
  EXPECT_EQ(ReplaceAll(rb, "b", "long"), 0);
  // Single characters are replaced without being counted: the result is 0 although every x becomes
  // y.
  EXPECT_EQ(ReplaceAll(rb, "x", "y"), 0);
  EXPECT_EQ(BlockToString(rb), "yybyybyy");
}

TEST(Tokenizer, RepeatedLettersAndRuns) {
  struct Row {
    const char* word;
    int n;
    int score;
  } rows[] = {{"freeeee", 3, 0},  // the run ends the word
              {"freeeeed", 3, 5}, {"wwwwsite", 3, 0}, {"hellooo", 2, 2}, {"baaaad", 3, 4},
              {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", 3, 0}};
  for (const Row& r : rows) EXPECT_EQ(RepeatedLetterScore(BlockFromString(r.word), r.n), r.score) << r.word;
  Tokens t("baaaad goood xxxx yyyy zz CheapNow");
  // Only baaaad and goood count, since xxxx, yyyy and zz are runs that end their word.
  EXPECT_EQ(CountRepeatedLetterWords(t.words, 3), 2);
  EXPECT_TRUE(HasLetterRuns(t.words, 3, 2));
  // With a minimum length of 3, zz drops out and only the letters x and y remain.
  EXPECT_FALSE(HasLetterRuns(t.words, 3, 3));
}

// Passes the same block as text and output, so these tests cover cleaning in place.
struct Plain {
  std::string buffer;
  TTextContext c;
  std::string text;
  explicit Plain(const std::string& s) : buffer(s) {
    TBlock b = BlockFromBuffer(buffer.data(), buffer.size());
    const uint32_t n = ExtractPlainText(b, b, c);
    text = buffer.substr(0, n);
  }
};

TEST(PlainText, CleansQuotesTagsAndUrls) {
  Plain p("> quoted  line\n>> more | here\n\nvisit http://ex%61mple.com/a\"b and <b>bold</b> <i>x</i>\n"
          "mail <joe@example.com> go <<message.txt>> <notatag> www.test.com\n");
  // Decoding %61 saves two bytes, which become the two blanks after "/a". A bracketed address sets
  // no flag, so the blank behind it is dropped and "go" follows directly.
  EXPECT_EQ(p.text,
            "quoted line\r\nmore | here\r\nvisit http://example.com/a  b and bold x\r\n"
            "mail <joe@example.com>go <<message.txt>><notatag> www.test.com\r\n");
  EXPECT_EQ(p.c.Tags, 4u);
  EXPECT_EQ(p.c.ObfuscatedUrls, 1u);
  ASSERT_EQ(p.c.Links.Count(), 2);
  TLinkInfo i;
  p.c.Links.GetLinkInfo(0, i);
  EXPECT_EQ(BlockToString(i.host), "example.com");
  Plain q("<p>Hi <a href=\"http://h.example.com/\">here</a> <http://x.example.com/y>\n");
  EXPECT_EQ(q.c.StartsWithTag, 1);
  // One link comes from the href and the other from the URL in angle brackets.
  EXPECT_EQ(q.c.Links.Count(), 2);
  EXPECT_EQ(q.text.substr(0, 8), "Hi here ");
}

TEST(PlainText, LineEndsNeverOvertakeTheReader) {
  // Bare line feeds grow into CR LF: in place, the tail that no longer fits
  // is dropped, never the text still to read.
  Plain p("a\nb\nc\nd");
  // The seven bytes would grow to ten. Output stops after the c, when neither a line end nor the d
  // fits.
  EXPECT_EQ(p.text.substr(0, 5), "a\r\nb\r");
  std::string out(4, '#');
  TTextContext c;
  std::string in = "abcdefgh";
  EXPECT_EQ(ExtractPlainText(BlockFromString(in), BlockFromBuffer(out.data(), 3), c), 3u);
  // The output block covers three of the four bytes, so the last must stay untouched.
  EXPECT_EQ(out, "abc#");
}

TEST(PlainText, HostileMarkupStaysLinear) {
  // Unclosed quoted attributes, comments and "<" runs: no rescanning of the
  // rest of the text for each "<".
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "<a x=\"y <!-- <<";
  Plain p(text);
  EXPECT_GT(p.text.size(), 0u);
}

TEST(PlainText, LinesShapeAndUrlLabels) {
  // The hotmail line contains ".com" but still gives x.
  EXPECT_EQ(LinesShape(BlockFromString("Hello\n\nwww.shop.com\nme@hotmail.com\nbye")), "xeuxx");
  std::vector<std::string> labels;
  UrlLabels(BlockFromString("Intro text that is long\nClick here:\nhttp://a.example.com/x\n"
                            "PS: Visit now http://b.example.com/\nsee http://c.example.com/ for more\n"
                            "Order at: www.d.example.com"),
            labels);
  // The third URL has text behind it on its line, so "see" gives no label.
  EXPECT_EQ(labels, (std::vector<std::string>{"clickhere", "visitnow", "orderat"}));
}

}  // namespace
