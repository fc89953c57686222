// The tables built into the library: the keyword image compiled from its
// source, the black domains and the spam phones.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "zuzidudo/builtin_tables.h"
#include "zuzidudo/keyword_dico.h"
#include "zuzidudo/parsed_msg.h"
#include "zuzidudo/regex_helpers.h"

namespace {


// Checks the keyword image built into the library, with the black domain and spam phone lists,
// from layout up to effect on sample messages. The Builtin fixture loads the image into a new
// TQzDico for each test, and its helpers render entries in their written form, such as
// "<100>iag|iagra", so expectations can be compared as text. Matching tests fill a TBlockList, run
// one of the dictionary's matchers, then read its result or the counters it left on the entries.
// The last two tests do without the fixture: one calls free functions, the other loads a
// dictionary itself.
struct SectionRow {
  const char* name;
  uint16_t kind;
};
constexpr uint16_t W = skWords, T = skText, R = skRegex;
// Order is part of the expectation: row i must describe section i of the image. Adding or removing
// a section can shift the indices 55 and 60 used in EverySectionInOrderAndFoundByName, and changes
// the tallies 49, 52 and 10 there, which add up to the 111 rows here.
const SectionRow kSections[] = {
    {"Param", T}, {"blackwords", W}, {"Forward", W}, {"ExtraWords", W}, {"WhiteWords", W}, {"WhiteBodyEmails", T},
    {"BlackBodyEmails", T}, {"NoAntiBayesWhitewords", W}, {"LinkWords", W}, {"LinkText", T}, {"BlackSubject", T},
    {"WhiteSubject", T}, {"BlackSubjectWords", W}, {"WhiteSubjectWords", W}, {"EverWhiteRegex", R},
    {"=SpamRegexBeforeWhite", R}, {"=SpamHeaderRegex", R}, {"=SpamRegex", R}, {"FromIp", T}, {"TextPattern", R},
    {"BadTags", R}, {"=SpamRegexHeader", R}, {"SpamHeaderField", T}, {"HamHeaderField", T}, {"HrefWords", W},
    {"WhiteImgUrl", T}, {"BlackImgUrl", T}, {"ImgFilename", W}, {"ImgSize", T}, {"ScamGroups", T},
    {"BlackWordGroups", T}, {"WATCH-GROUP", W}, {"WATCH-WORDS", W}, {"DATING-GROUP", W}, {"DATING-WORDS", W},
    {"FRENCH-DATING-GROUP", W}, {"FRENCH-DATING-WORDS", W}, {"Stocks-group", W}, {"Stocks-SubjectWords", W},
    {"Stocks-words", W}, {"SCAM-GROUP", W}, {"SCAM-WORDS", W}, {"FRENCH-SCAM-SubjectWORDS", W},
    {"FRENCH-SCAM-GROUP", W}, {"FRENCH-SCAM-WORDS", W}, {"PRICED-GROUP", W}, {"PRICED-WORDS", W},
    {"SOFTWARE-GROUP", W}, {"SOFTWARE-WORDS", W}, {"INKJET-GROUP", W}, {"INKJET-WORDS", W}, {"MORTGAGE-GROUP", W},
    {"MORTGAGE-WORDS", W}, {"MORTGAGE-SubjectWORDS", W}, {"ADVERT-GROUP", W}, {"ADVERT-WORDS", W},
    {"DIPLOMAS-GROUP", W}, {"DIPLOMAS-Words", W}, {"HGH-GROUP", W}, {"HGH-Words", W}, {"ADVERT-WORDS", W},
    {"WhiteWordGroups", T}, {"AIRLINE-GROUP", W}, {"AIRLINE-WORDS", W}, {"=RegexVirusId", R},
    {"=RegexVirusBound", R}, {"AttachExt", T}, {"AttachHeader", T}, {"CommonExt", T}, {"LoVirusExt", T},
    {"HiVirusExt", T}, {"ImgExt", T}, {"NoRandom", T}, {"WhiteHtmlMeta", T}, {"WhiteHtmlMetaSilent", T},
    {"HtmlComments", T}, {"WhiteHrefUrl", T}, {"BlackHrefUrl", T}, {"WhiteHrefDomain", T}, {"BlackHrefDomain", T},
    {"ForgedDomains", T}, {"PhishingSenders", T}, {"To", T}, {"SpamFrom", T}, {"SpamReplyTo", T}, {"HamFrom", T},
    {"SpamFromTld", W}, {"WhiteContent", T}, {"FirstReceived", T}, {"Charset", T}, {"AsianCharset", T},
    {"EasternCharset", T}, {"iso", T}, {"NOTIFICATION-FROM", T}, {"NOTIFICATION-ATTACH-NAME", T},
    {"NOTIFICATION-ATTACH-HEADER", T}, {"NOTIFICATION-ATTACH-CONTENT", T}, {"NOTIFICATION-HTML", R},
    {"NOTIFICATION-SUBJECT", W}, {"NOTIFICATION-SUBJECT-BEGIN", W}, {"NOTIFICATION-BODY", W}, {"TLD", T},
    {"TLD-RU", T}, {"SUBSTVARS", T}, {"SenderWords", W}, {"AddrWords", W}, {"Unsub", T}, {"GuiltyWords", T},
    {"SadRoots", W}, {"SadWords", T}, {"GuiltyWords2", T},
};

// googletest builds a new fixture object per test, so match counters left in d by one test cannot
// reach another.
class Builtin : public ::testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, which is why the tests use d without
  // asking whether the image loaded.
  void SetUp() override { ASSERT_TRUE(d.LoadImage(BuiltinKeywordImage())); }
  // An unknown section or an index past its last entry gives "(none)", so a missing row shows as a
  // readable mismatch instead of a read out of range.
  std::string Row(const char* section, uint32_t index) {
    const TKwSection* s = d.FindSection(section);
    if (!s || index >= s->entryCount) return "(none)";
    return d.EntryToString(d.SectionEntries(s) + index, true);
  }
  // A missing section leaves s null, the loop condition stops at once and the answer is false. The
  // comparison covers the score as well as the text, so changing a weight in the keyword source
  // means changing the row expected here.
  bool Holds(const char* section, const std::string& row) {
    const TKwSection* s = d.FindSection(section);
    for (uint32_t i = 0; s && i < s->entryCount; ++i)
      if (d.EntryToString(d.SectionEntries(s) + i, true) == row) return true;
    return false;
  }
  TQzDico d;
};

TEST_F(Builtin, EverySectionInOrderAndFoundByName) {
  // Fatal on purpose: the loop below indexes kSections by section number and would run past its
  // end if the image held more sections than the table.
  ASSERT_EQ(d.SectionCount(), std::size(kSections));
  // Indexed by section kind, so the five slots must cover the largest kind value an image can
  // hold.
  uint32_t kinds[5] = {};
  for (uint32_t i = 0; i < d.SectionCount(); ++i) {
    const TKwSection* s = d.SectionAt(i);
    EXPECT_EQ(BlockToString(d.SectionName(s)), kSections[i].name) << i;
    EXPECT_EQ(s->kind, kSections[i].kind) << kSections[i].name;
    EXPECT_GT(s->entryCount, 0u) << kSections[i].name;
    ++kinds[s->kind];
    // By name, whatever the case; the second ADVERT-WORDS is never reached.
    const std::string lower = LowerCopy(kSections[i].name);
    const TKwSection* found = d.FindSection(lower);
    // Row 60 repeats the name of row 55, and a lookup by name stops at the first of them.
    // Elsewhere the section found must be the very one at index i, compared by pointer.
    if (i == 60) EXPECT_EQ(found, d.SectionAt(55));
    else EXPECT_EQ(found, s) << kSections[i].name;
  }
  EXPECT_EQ(kinds[skWords], 49u);
  EXPECT_EQ(kinds[skText], 52u);
  EXPECT_EQ(kinds[skRegex], 10u);
  // The literal is split because a hex escape takes in as many hex digits as follow it: unsplit,
  // "\xC2" would swallow the C of "CKW". The second escape needs no split, as R is no hex digit.
  EXPECT_EQ(d.FindSection("BL\xC2" "CKW\xD6RDS"), d.SectionAt(1));  // accents do not count either
  EXPECT_EQ(d.FindSection("nowhere"), nullptr);
}

TEST_F(Builtin, RequiredRows) {
  EXPECT_EQ(Row("blackwords", 0), "<&0>FREE");
  EXPECT_EQ(Row("blackwords", 1), "<&50>GRATUIT");
  EXPECT_EQ(d.SectionEntries(d.FindSection("blackwords"))[0].flags, 0x2001);
  EXPECT_EQ(d.SectionEntries(d.FindSection("blackwords"))[1].flags, 0x2001);
  EXPECT_TRUE(Holds("WhiteWords", "<-150>confirmation>commande"));
  EXPECT_TRUE(Holds("SadRoots", "<100>iag|iagra"));
  EXPECT_TRUE(Holds("TLD", "<98>biz"));
  EXPECT_TRUE(Holds("Charset", "<49>Korean|euc*"));
  EXPECT_TRUE(Holds("AttachExt", "<&-100>url"));
  EXPECT_TRUE(Holds("NOTIFICATION-SUBJECT-BEGIN", "<10055>delivery+error|failure|status|notification"));
  EXPECT_TRUE(Holds("BlackWordGroups", "<400>WATCH"));
  EXPECT_TRUE(Holds("BlackWordGroups", "<200>+STOCKS"));
  TBlock version;
  // Fatal, so that version is not read when the lookup has failed to set it.
  ASSERT_TRUE(d.FindAssignment("Param", "Version", version));
  EXPECT_EQ(BlockToString(version), "175.0");
}

// The patterns of a field rule: "label: (Field=pattern)&Field=pattern", each
// bracketed term a rule of its own, the last term plain.
void RulePatterns(std::string rule, std::vector<std::string>& out) {
  const size_t colon = rule.find(':');
  // A colon ends a label when no bracket or operator stands before it, so "Subject=Re: x" keeps
  // its colon. With no bracket or operator at all, find_first_of gives npos, which is larger than
  // any position, and the text up to the colon is cut too.
  if (colon != std::string::npos && rule.find_first_of("(=<!") > colon) rule = rule.substr(colon + 1);
  while (!rule.empty()) {
    while (!rule.empty() && (rule[0] == ' ' || rule[0] == '&' || rule[0] == '|')) rule.erase(0, 1);
    if (rule.empty()) return;
    // A plain term takes the whole remainder as its pattern and ends the walk, hence it can only
    // be the last term.
    if (rule[0] != '(') {
      const size_t op = rule.find_first_of("=<!");
      if (op == std::string::npos) return out.push_back(rule);
      // Without the two-byte case "Subject<>x" would yield ">x" as its pattern instead of "x".
      const bool twoBytes = rule.compare(op, 2, "==") == 0 || rule.compare(op, 2, "<>") == 0 ||
                            rule.compare(op, 2, "!=") == 0;
      out.push_back(rule.substr(op + (twoBytes ? 2 : 1)));
      return;
    }
    // Finds the bracket closing the one at position 0. Nested brackets raise the depth, so in
    // "((A=x)&B=y)" the first ")" brings it from 2 to 1 and the search goes on.
    int depth = 0;
    size_t end = 0;
    for (size_t i = 0; i < rule.size(); ++i) {
      // An escaped character is stepped over along with its backslash, because "\(" or "\)" in a
      // pattern is literal text and must not change the depth.
      if (rule[i] == '\\') {
        ++i;
        continue;
      }
      if (rule[i] == '(') ++depth;
      if (rule[i] == ')' && --depth == 0) {
        end = i;
        break;
      }
    }
    RulePatterns(rule.substr(1, end - 1), out);
    rule.erase(0, end + 1);
  }
}

TEST_F(Builtin, EveryPatternCompiles) {
  for (uint32_t i = 0; i < d.SectionCount(); ++i) {
    const TKwSection* s = d.SectionAt(i);
    if (s->kind != skRegex) continue;
    // Sections named with a leading "=", and EverWhiteRegex, hold field rules whose patterns must
    // be taken out first. The other regex sections, such as TextPattern, hold one bare pattern per
    // entry, which RulePatterns would wrongly cut at a colon or "=".
    const bool rules = BlockToString(d.SectionName(s))[0] == '=' || BlockSameText(d.SectionName(s), "EverWhiteRegex");
    for (uint32_t k = 0; k < s->entryCount; ++k) {
      const std::string text = BlockToString(d.EntryText(d.SectionEntries(s) + k));
      std::vector<std::string> patterns;
      if (rules) RulePatterns(text, patterns);
      else patterns.push_back(text);
      for (const std::string& pattern : patterns) {
        TBlockRegex rx;
        EXPECT_TRUE(rx.Compile(pattern)) << pattern << ": " << rx.ErrorText();
      }
    }
  }
}

TEST_F(Builtin, ListsDoTheirWork) {
  TBlockList words;
  const char* text[] = {"Get", "V1AGRA", "and", "C1ALIS", "now", "100%", "gratuit"};
  for (const char* w : text) words.AddBlock(BlockFromPChar(w));
  // A lower bound, not an exact count, leaves room for the list to grow.
  EXPECT_GE(d.MatchWordList("blackwords", words, 0, {}), 3);

  words.Clear();
  for (const char* w : {"Delivery", "Status", "Notification", "(Failure)"}) words.AddBlock(BlockFromPChar(w));
  const TKwEntry* e = nullptr;
  // The start of the word list must match even though "(Failure)" keeps its brackets. The score
  // 10055 is that of the delivery row checked in RequiredRows.
  ASSERT_TRUE(d.MatchAtStart("NOTIFICATION-SUBJECT-BEGIN", words, e, {}));
  EXPECT_EQ(e->score, 10055);

  EXPECT_TRUE(d.MatchNext("AsianCharset", BlockFromPChar("euc-kr"), true, e));
  EXPECT_TRUE(d.MatchText("NOTIFICATION-HTML", BlockFromPChar("Your message delivery has failed"), e));
  // A std::string and not a literal, since FindGuiltyWords rewrites the text in place through the
  // block. The 11 characters of "c.a.s.i.n.o" become the 6 of "casino" plus 5 spaces, so the
  // length stays the same and the text after it does not move.
  std::string body = "gagnez au c.a.s.i.n.o aujourd'hui";
  TBlock b = BlockFromString(body);
  EXPECT_TRUE(d.FindGuiltyWords(b, "GuiltyWords", 0));
  EXPECT_EQ(body, "gagnez au casino      aujourd'hui");
}

// The mailbox lists are found anywhere in a name or address: the rule puts a
// "*" on each side of an entry, so an entry holding one of its own could
// never be found. The ham list only lowers a score.
TEST_F(Builtin, MailboxListsHoldNoWildcards) {
  for (const char* name : {"To", "SpamFrom", "SpamReplyTo", "HamFrom"}) {
    const TKwSection* s = d.FindSection(name);
    ASSERT_NE(s, nullptr) << name;
    for (uint32_t i = 0; i < s->entryCount; ++i) {
      const TKwEntry* e = d.SectionEntries(s) + i;
      EXPECT_EQ(BlockPosChar(d.EntryText(e), '*'), -1) << name << ": " << d.EntryToString(e, true);
      if (BlockSameText(d.SectionName(s), "HamFrom")) {
        EXPECT_LT(e->score, 0) << d.EntryToString(e, true);
      }
    }
  }
}

// Tolerance finds a black word disguised, never an ordinary word one letter
// away from it.
TEST_F(Builtin, OrdinaryWordsAreNoBlackWords) {
  struct Case {
    const char* word;
    const char* section;
    // Written form of the one entry under test, score included, as EntryToString renders it.
    const char* entry;
    bool counted;
  };
  // Digits standing for letters must be seen through: 1 for i, 0 for o, 11 for ll. A letter added
  // or lost must not be: "window" has one more than "widow", "socks" one less than "stocks",
  // "files" one less than "filles".
  const Case cases[] = {
      {"widow", "blackwords", "<30>widow|veuve", true},
      {"W1DOW", "blackwords", "<30>widow|veuve", true},
      {"window", "blackwords", "<30>widow|veuve", false},
      {"windows", "blackwords", "<30>widow|veuve", false},
      {"window", "SCAM-WORDS", "<20>widow", false},
      {"st0cks", "Stocks-words", "<10>stock|stocks", true},
      {"socks", "Stocks-words", "<10>stock|stocks", false},
      {"socks", "Stocks-group", "<100>stock|stocks", false},
      {"fi11es", "FRENCH-DATING-WORDS", "<20>femmes|filles", true},
      {"files", "FRENCH-DATING-WORDS", "<20>femmes|filles", false},
  };
  for (const Case& c : cases) {
    const TKwSection* s = d.FindSection(c.section);
    ASSERT_NE(s, nullptr) << c.section;
    TBlockList words;
    words.AddBlock(BlockFromPChar(c.word));
    // The return value is ignored because it speaks for the section, while the case is about a
    // single entry, whose own counter is read below.
    d.MatchWordList(c.section, words, 0, {});
    const TKwEntry* found = nullptr;
    for (uint32_t i = 0; i < s->entryCount; ++i)
      if (d.EntryToString(d.SectionEntries(s) + i, true) == c.entry) found = d.SectionEntries(s) + i;
    ASSERT_NE(found, nullptr) << c.entry;
    // The cases share d, so this relies on MatchWordList starting the section's counters afresh:
    // "W1DOW" counts the widow entry, and the next case expects 0 on that same entry.
    EXPECT_EQ(d.EntryCounters(found).matched != 0, c.counted) << c.word << " / " << c.section;
  }
}

// A list that names the reader's own subscription leans to ham.
TEST_F(Builtin, OwnSubscriptionLeansToHam) {
  const TKwSection* s = d.FindSection("WhiteWords");
  const TKwEntry* entry = nullptr;
  for (uint32_t i = 0; i < s->entryCount; ++i)
    if (d.EntryToString(d.SectionEntries(s) + i, true) == "<-30>your subscription|votre abonnement")
      entry = d.SectionEntries(s) + i;
  ASSERT_NE(entry, nullptr);
  // The phrase may sit anywhere in the list and in either language, but its words must stand in
  // the written order: "subscription your" does not count.
  const std::pair<std::vector<const char*>, bool> cases[] = {
      {{"to", "manage", "your", "subscription", "visit"}, true},
      {{"modifier", "votre", "abonnement"}, true},
      {{"your", "prescription"}, false},
      {{"subscription", "your"}, false},
  };
  for (const auto& [text, counted] : cases) {
    TBlockList words;
    for (const char* w : text) words.AddBlock(BlockFromPChar(w));
    d.MatchWordList("WhiteWords", words, 0, {});
    EXPECT_EQ(d.EntryCounters(entry).matched != 0, counted) << text[0];
  }
}

// The lists catch an advance-fee letter and leave an ordinary meeting note
// nearly alone.
TEST_F(Builtin, SpamAndHamMessages) {
  // Binary mode keeps line ends and accented bytes as stored. A file that cannot be opened reads
  // as an empty string, not as an error.
  const auto read = [](const char* name) {
    std::ifstream in(std::string(KESTRAP_TEST_DATA_DIR) + "/message/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Adds up, over the section's entries, the match count times the score: an entry of 30 matched
  // twice and one of -150 matched once give -90. BuildWordLists has to run before BodyWords is
  // used.
  const auto score = [&](const std::string& text, const char* section) {
    TParsedMsg m;
    m.LoadFromBlock(BlockFromString(text), true);
    m.BuildWordLists();
    int32_t sum = 0;
    d.MatchWordList(section, m.BodyWords, 0, {});
    const TKwSection* s = d.FindSection(section);
    for (uint32_t i = 0; i < s->entryCount; ++i)
      sum += d.EntryCounters(d.SectionEntries(s) + i).matched * d.SectionEntries(s)[i].score;
    return sum;
  };
  const std::string spam = read("advance_fee.eml"), ham = read("meeting.eml");
  EXPECT_GE(score(spam, "blackwords"), 300);
  EXPECT_GE(score(spam, "FRENCH-SCAM-WORDS"), 100);  // the scam group would match
  EXPECT_LT(score(ham, "blackwords"), 50);
  EXPECT_LT(score(ham, "FRENCH-SCAM-WORDS"), 50);
  EXPECT_LT(score(ham, "WhiteWords"), 0);  // "ordre du jour"
}

// Domains match whatever the case, and an empty one is not listed. Phone numbers are given with
// their usual spaces or dashes.
TEST(BuiltinLists, DomainsAndPhones) {
  EXPECT_TRUE(IsBlackDomain(BlockFromPChar("cheap-viagra-online.biz")));
  EXPECT_TRUE(IsBlackDomain(BlockFromPChar("CHEAP-VIAGRA-ONLINE.BIZ")));
  EXPECT_FALSE(IsBlackDomain(BlockFromPChar("example.com")));
  EXPECT_FALSE(IsBlackDomain(BlockFromPChar("")));
  EXPECT_TRUE(IsSpamPhone(BlockFromPChar("01 99 00 12 34")));
  EXPECT_TRUE(IsSpamPhone(BlockFromPChar("800-555-0142")));
  EXPECT_FALSE(IsSpamPhone(BlockFromPChar("01 23 45 67 89")));
}

// Takes LoadDefaultKeywords through an absent file, a file of junk and a truncated image. The
// length of the loaded image tells that the built-in one was taken each time.
TEST(BuiltinLists, DefaultLoadOrder) {
  TQzDico d;
  LoadDefaultKeywords(d, "/nonexistent/Own.kwo");
  ASSERT_TRUE(d.Loaded());
  EXPECT_EQ(d.ImageLength(), BuiltinKeywordImage().length);

  // A writable array, because mkstemp replaces the six X in place with the name it picked.
  char name[] = "/tmp/kwoXXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // Only the path is needed from here on; the streams below open the file again by name.
  close(fd);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is loaded.
  std::ofstream(name, std::ios::binary) << "QZKW broken";
  LoadDefaultKeywords(d, name);  // a refused image falls back to the built-in one
  EXPECT_EQ(d.ImageLength(), BuiltinKeywordImage().length);

  const TBlock image = BuiltinKeywordImage();
  std::ofstream(name, std::ios::binary | std::ios::trunc).write(image.first, 60);  // header only
  LoadDefaultKeywords(d, name);
  EXPECT_EQ(d.ImageLength(), image.length);
  std::remove(name);
}

}  // namespace
