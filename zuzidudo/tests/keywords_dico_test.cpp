// The keyword dictionary: tolerant comparison, word lists, masks, regexes,
// guilty words, skeletons, and the checks on a loaded image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "zuzidudo/keyword_compiler.h"
#include "zuzidudo/keyword_dico.h"

namespace {


// Compiles a source held in memory.
class Dico {
 public:
  explicit Dico(const std::string& source) {
    char name[] = "/tmp/kwdXXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    std::ofstream(name, std::ios::binary) << source;
    TKwCompileResult r;
    EXPECT_TRUE(CompileKeywords(name, image, r));
    std::remove(name);
    EXPECT_TRUE(d.LoadImage(BlockFromString(image)));
  }
  std::string image;
  TQzDico d;
};

void Words(TBlockList& list, const char* text) {
  list.Clear();
  TBlock rest = BlockFromPChar(text);
  TBlock w;
  while (!BlockIsEmpty(rest)) {
    BlockNextToken(rest, w, ccBlank);
    if (!BlockIsEmpty(w)) list.AddBlock(w);
  }
}

TEST(TolerantCompare, Table) {
  struct Row {
    const char* text;
    const char* pattern;
    uint32_t tolerance;
    bool match;
    bool tolerant;
  } rows[] = {
      {"free", "FREE", kfAuto, true, false},
      {"FR3E", "FREE", kfAuto, true, true},        // a look-alike digit
      {"FREEE", "FREE", kfAuto, true, true},       // a doubled letter at the end
      {"FRE", "FREE", kfAuto, false, false},
      {"FREES", "FREE", kfAuto, false, false},
      {"V1AGRA", "VIAGRA", kfAuto, true, true},
      {"VIAGGRA", "VIAGRA", kfAuto, true, true},   // a doubled letter inside
      {"VIGARA", "VIAGRA", kfAuto, true, true},    // two letters swapped
      {"VI-AGRA", "VIAGRA", kfAuto, true, false},  // a dash is skipped
      {"VIAAGRA", "VIAGRA", kfAuto, true, true},
      {"VIAGXRA", "VIAGRA", kfAuto, true, true},   // one extra letter (six letters and more)
      {"VIGRA", "VIAGRA", kfAuto, true, true},     // one missing letter
      {"V1GRA", "VIAGRA", kfAuto, false, false},   // a look-alike turns the missing allowance off
      {"V\xCF" "AGRA", "VIAGRA", kfAuto, true, true},
      {"V|AGRA", "VIAGRA", kfAuto, true, true},       // a bar for the letter i
      {"FR|EE", "FREE", kfAuto, true, true},          // a bar slipped between letters is skipped
      {"FR|E", "FREE", kfAuto, false, false},
      {"VIAGRAS", "VIAGRA", kfAuto, false, false},
      {"VIAGRAS", "VIAGRA&", kfAuto, true, false},   // plural allowed
      {"VIAGRA'S", "VIAGRA&", kfAuto, true, false},
      {"FR3E", "FREE", kfAutoReduced, false, false},  // reduced tolerance: no look-alikes
      {"FREEE", "FREE", kfAutoReduced, true, true},
      {"CASH", "cash", 0, true, false},
      {"CA$H", "cash", 0, false, false},
      {"CA$H", "cash", kfLookAlike, true, true},
      {"ca^sh", "cash", 0, true, true},              // accent marks are skipped, and noted
      {"1.000,50", "#", 0, true, false},
      {"+33", "#", 0, true, false},
      {"1OO", "#", 0, true, true},                   // O for 0
      {"abc", "#", 0, false, false},
      {"viagrabuy", "viagr*", 0, true, false},
      {"cheappharma", "*pharma", 0, true, false},
      {"autoloans", "*loan*", 0, true, false},
      {"e-mail", "e*mail", 0, true, false},
      {"anything", "*", 0, true, false},
      {"frie", "fr~e", 0, true, false},
      {"pills-", "pills", 0, true, false},           // a dash may follow the word
      {"pillz", "pills", kfTrailing, false, false},
      {"pillsx", "pills", kfTrailing, true, true},   // one trailing letter
      {"pills", "pill\\s", 0, true, false},       // a backslash takes the next byte as it is
      {"#1", "\\#1", 0, true, false},
      {"11", "\\#1", 0, false, false},
  };
  for (const Row& r : rows) {
    const uint32_t result = TolerantCompare(BlockFromPChar(r.text), BlockFromPChar(r.pattern), r.tolerance);
    EXPECT_EQ(result != 0, r.match) << r.text << " / " << r.pattern;
    if (result) {
      EXPECT_EQ((result & kfTolerant) != 0, r.tolerant) << r.text << " / " << r.pattern;
    }
  }
}

// The quick test on a word's first bytes and length never refuses a word
// that the comparison accepts: every pattern with a gate against its
// misspellings, up to two edits among its first bytes, under every
// tolerance, the gate being made for that tolerance.
TEST(TolerantCompare, GateNeverRefusesAMatch) {
  const std::vector<std::string> patterns = {"viagra", "FREE",   "pharmacy&", "casino",       "ii",
                                             "lottery", "dear",  "Oil",       "inheritance", "gratuit",
                                             "\xE9t\xE9", "llama", "sexy&",    "100%",        "18",
                                             "2%",     "ci-joint", "sign-up", "$$$",         "facials",
                                             "a",      "x",        "e-mail",  "l'ordre",     "j'ai"};
  const std::string alphabet = "aeilosxAEILOSX4@0!1|$536'-^~`\xAF\xC9\xE9%82qf";
  const auto edits = [&](const std::string& w, size_t reach) {
    std::vector<std::string> out;
    for (size_t i = 0; i < std::min(reach, w.size() + 1); ++i) {
      for (char c : alphabet) {
        if (i < w.size()) out.push_back(w.substr(0, i) + c + w.substr(i + 1));
        out.push_back(w.substr(0, i) + c + w.substr(i));
      }
      if (i < w.size()) out.push_back(w.substr(0, i) + w.substr(i + 1));
      if (i + 1 < w.size()) out.push_back(w.substr(0, i) + w[i + 1] + w[i] + w.substr(i + 2));
    }
    return out;
  };
  const uint32_t tolerances[] = {0, kfAuto, kfAutoReduced, kfLookAlike, kfSwap, kfExtra, kfMissing, kfDoubled,
                                 kfLookAlike | kfSwap | kfExtra | kfMissing | kfDoubled | kfTrailing | kfAccents};
  size_t accepted = 0, refused = 0;
  for (std::string pattern : patterns) {
    std::string word = pattern;
    while (!word.empty() && word.back() == '&') word.pop_back();
    std::vector<std::string> texts = {word, word + "s", word + word.back()};
    // A look-alike first letter written three times.
    if (const char* look = LookAlikes(static_cast<uint8_t>(word[0]))) texts.push_back(std::string(3, look[0]) + word.substr(1));
    for (const std::string& once : edits(word, 4)) {
      texts.push_back(once);
      for (const std::string& twice : edits(once, 3)) texts.push_back(twice);
    }
    for (uint32_t tolerance : tolerances) {
      TTolerantGate gate;
      ASSERT_TRUE(TolerantGateFor(BlockFromPChar(pattern.c_str()), tolerance, gate)) << pattern;
      for (const std::string& text : texts) {
        const TBlock t = BlockFromString(text);
        const bool admitted = gate.Admits(t) && t.length >= gate.shortest;
        if (TolerantCompare(t, BlockFromPChar(pattern.c_str()), tolerance) != 0) {
          ++accepted;
          EXPECT_TRUE(admitted) << text << " / " << pattern << " / " << tolerance;
        }
        if (!admitted) ++refused;
      }
    }
  }
  EXPECT_GT(accepted, 1000u);
  EXPECT_GT(refused, 1000u);  // the gate does turn words away
  TTolerantGate gate;
  EXPECT_FALSE(TolerantGateFor(BlockFromPChar("v*gra"), kfAuto, gate));
  EXPECT_FALSE(TolerantGateFor(BlockFromPChar("#1"), kfAuto, gate));
  EXPECT_FALSE(TolerantGateFor(BlockFromPChar("1\\%"), kfAuto, gate));
  ASSERT_TRUE(TolerantGateFor(BlockFromPChar("100%"), kfAuto, gate));
  EXPECT_FALSE(gate.Admits(BlockFromPChar("a100%")));
  EXPECT_TRUE(gate.Admits(BlockFromPChar("-100%")));
  EXPECT_LT(BlockFromPChar("10").length, gate.shortest);
  ASSERT_TRUE(TolerantGateFor(BlockFromPChar("viagra"), kfAuto, gate));
  EXPECT_FALSE(gate.Admits(BlockFromPChar("vodka")));
  EXPECT_TRUE(gate.Admits(BlockFromPChar("v1agra")));
  EXPECT_TRUE(gate.Admits(BlockFromPChar("iagra")));   // the first letter missing
  EXPECT_TRUE(gate.Admits(BlockFromPChar("qviagra")));  // a letter before it
  // Compared exactly, only the word's own first letters open it.
  ASSERT_TRUE(TolerantGateFor(BlockFromPChar("viagra"), 0, gate));
  EXPECT_FALSE(gate.Admits(BlockFromPChar("v1agra")));
  EXPECT_FALSE(gate.Admits(BlockFromPChar("iagra")));
  EXPECT_TRUE(gate.Admits(BlockFromPChar("'viagra")));
}

TEST(KeywordDico, WordListsAndCounters) {
  Dico k(
      "[blackwords]\n<&0>FREE\n<&50>GRATUIT\nVIAGRA\n<-50>offer\n<60>1000\n()<10>cash\n"
      "[groups]\n<-150>confirmation>commande\n<30>loan,cash\n<40>best price|low price+now\n");
  TBlockList words;
  Words(words, "free free FR3E gratuit V1AGRA VIAGRA viagra 0ffer 1000 10000 cash");
  // FREE scores 0: only its tolerant match counts, and it is repeatable; GRATUIT once;
  // VIAGRA counts once (not repeatable) though it occurs three times; a negative entry
  // takes no look-alike; a word without letters is compared exactly.
  EXPECT_EQ(k.d.MatchWordList("blackwords", words, 0, {}), 5);
  const TKwEntry* e = k.d.SectionEntries(k.d.FindSection("blackwords"));
  EXPECT_EQ(k.d.EntryCounters(&e[0]).matched, 1);
  EXPECT_EQ(k.d.EntryCounters(&e[0]).tolerant, 1);
  EXPECT_EQ(k.d.EntryCounters(&e[2]).matched, 1);
  EXPECT_EQ(k.d.EntryCounters(&e[3]).matched, 0);
  EXPECT_EQ(k.d.EntryCounters(&e[4]).matched, 1);
  EXPECT_EQ(k.d.EntryCounters(&e[5]).matched, 1);
  EXPECT_EQ(k.d.MatchWordListExact("blackwords", words, 0, {}), 4);  // gratuit, viagra, 1000, cash
  EXPECT_EQ(k.d.MatchWordList("blackwords", words, 3, {}), 1);       // the first three words only

  Words(words, "merci pour votre confirmation de commande");
  EXPECT_EQ(k.d.MatchWordList("groups", words, 0, {}), 1);
  Words(words, "commande et confirmation");
  EXPECT_EQ(k.d.MatchWordList("groups", words, 0, {}), 0);  // ">" looks only further on
  Words(words, "need a loan fast cash");
  const TKwEntry* found = nullptr;
  EXPECT_TRUE(k.d.MatchGroups("groups", words, false, found, {}));
  EXPECT_EQ(k.d.EntryToString(found, true), "<30>loan,cash");
  // The next message's words match afresh.
  EXPECT_TRUE(k.d.MatchGroups("groups", words, false, found, {}));
  Words(words, "cash then a loan");  // "," looks before the previous group too
  EXPECT_TRUE(k.d.MatchGroups("groups", words, false, found, {}));
  Words(words, "the low price now");
  EXPECT_TRUE(k.d.MatchGroups("groups", words, false, found, {}));
  EXPECT_EQ(k.d.EntryToString(found, false), "best price|low price+now");
  Words(words, "low price today now");
  EXPECT_FALSE(k.d.MatchGroups("groups", words, false, found, {}));  // "+" wants the next word
  Words(words, "low price now");
  ASSERT_TRUE(k.d.MatchAtStart("groups", words, found, {}));
  EXPECT_EQ(k.d.EntryToString(found, false), "best price|low price+now");
  Words(words, "the low price now");
  EXPECT_FALSE(k.d.MatchAtStart("groups", words, found, {}));
}

// The word-list matches skip, on a word met again, the entries of that word
// alone and those whose first words all failed on it: the same count and
// counters as trying every entry at every word.
TEST(KeywordDico, RepeatedWordsGiveWhatEveryPositionGives) {
  Dico k(
      "[w]\n<10>cheap viagra now\n<20>viagra\n<&5>free\n<&7>cheap pills\n<30>best price|low price+now\n"
      "<40>confirmation>commande\n<15>loan,cash\n<25>money money fast\n<12>click here\n<-30>unsubscribe here\n"
      "<9>special offer|limited offer\n<11>offer\n<&13>loans\n");
  const TKwSection* section = k.d.FindSection("w");
  ASSERT_NE(section, nullptr);
  const TKwEntry* entries = k.d.SectionEntries(section);
  const struct Row {
    const char* words;
    uint32_t maximum;
  } rows[] = {
      {"cheap cheap viagra now cheap viagra now free free cheap", 0},
      {"cheap pills cheap pills ch3ap pills V1AGRA viagra VIAGRA viagra", 0},
      {"low price low price now best price best price", 0},
      {"commande confirmation confirmation commande confirmation", 0},
      {"money money money fast money money", 0},
      {"click click here here click unsubscribe here unsubscribe", 0},
      {"cash loan cash loan", 0},
      {"offer special special offer limited limited offer 0ffer offer", 0},
      {"cheap viagra cheap viagra now", 3},
      {"here click here click", 0},
      // Words that share their first bytes but not their length or letters:
      // the entries tried at a word are kept by those bytes and its length.
      {"fr fre free freee fr3e frees", 0},
      {"of off offe offer offers", 0},
      {"1oa 1oans free", 0},
      {"vi via viag viagra v1agra vIagra", 0},
  };
  // Twice: the second time every word begins like one met before.
  for (int pass = 0; pass < 2; ++pass)
  for (const bool exact : {false, true})
    for (const Row& r : rows) {
      TBlockList words;
      Words(words, r.words);
      const int32_t got = exact ? k.d.MatchWordListExact("w", words, r.maximum, {})
                                : k.d.MatchWordList("w", words, r.maximum, {});
      std::vector<uint16_t> gotCounts;
      for (uint32_t e = 0; e < section->entryCount; ++e) gotCounts.push_back(k.d.EntryCounters(&entries[e]).matched);

      k.d.ResetSection("w");
      int32_t want = 0;
      const int32_t n = r.maximum ? std::min<int32_t>(words.Count(), int32_t(r.maximum)) : words.Count();
      for (int32_t i = 0; i < n; ++i)
        for (uint32_t e = 0; e < section->entryCount; ++e)
          if (k.d.MatchEntry(&entries[e], words, exact, {}, i)) ++want;
      EXPECT_EQ(got, want) << r.words << (exact ? " (exact)" : "");
      for (uint32_t e = 0; e < section->entryCount; ++e)
        EXPECT_EQ(gotCounts[e], k.d.EntryCounters(&entries[e]).matched)
            << r.words << (exact ? " (exact) " : " ") << k.d.EntryToString(&entries[e], true);
      EXPECT_GT(want, 0) << r.words;
    }
}

TEST(KeywordDico, ContextWords) {
  // An entry may also begin with a word that stands for an address.
  Dico k("[w]\n<10>dear @\n<20>hello ?\n<30>write @@\n<40>@@ wrote\n<50>? said\n");
  TBlockList words;
  const TBlock context = BlockFromPChar("Jean.Dupont@example.com");
  Words(words, "dear jean.dupont@example.com hello JEAN.DUPONT write to@x.org wrote jean.dupont said");
  EXPECT_EQ(k.d.MatchWordList("w", words, 0, context), 5);
  Words(words, "dear somebody@example.com hello jean write nothing");
  EXPECT_EQ(k.d.MatchWordList("w", words, 0, context), 0);
}

TEST(KeywordDico, MasksRegexesAndAssignments) {
  Dico k(
      "[#Charset]\n<49>Korean|euc*\n<&5>big5\n[#Param]\nVersion=175.0\nName = test\n"
      "[^TextPattern]\n<10>^buy\\s+now\n<20>(?i)unsubscribe~keep\n[Words]\nviagra\n");
  const TKwEntry* e = nullptr;
  EXPECT_TRUE(k.d.MatchNext("charset", BlockFromPChar("euc-kr"), true, e));
  EXPECT_EQ(k.d.EntryToString(e, true), "<49>Korean|euc*");
  EXPECT_FALSE(k.d.MatchNext("charset", BlockFromPChar("euc-jp"), false, e));  // matched once already
  EXPECT_TRUE(k.d.MatchNext("charset", BlockFromPChar("euc-jp"), true, e));
  EXPECT_TRUE(k.d.FindMaskEntry("charset", BlockFromPChar("BIG5"), e));
  EXPECT_FALSE(k.d.FindMaskEntry("charset", BlockFromPChar("euc-kr"), e));  // the whole text, label included
  EXPECT_TRUE(k.d.CountMatches("charset", BlockFromPChar("big5"), true));
  EXPECT_TRUE(k.d.CountMatches("charset", BlockFromPChar("big5"), false));  // repeatable
  EXPECT_EQ(k.d.EntryCounters(&k.d.SectionEntries(k.d.FindSection("charset"))[1]).matched, 2);

  EXPECT_TRUE(k.d.MatchText("TextPattern", BlockFromPChar("buy  now"), e));
  EXPECT_EQ(e->score, 10);
  EXPECT_TRUE(k.d.MatchNext("textpattern", BlockFromPChar("please UNSUBSCRIBE here"), false, e));
  EXPECT_FALSE(k.d.MatchText("TextPattern", BlockFromPChar("unsubscribe or keep"), e));  // the "~" part must not match
  EXPECT_FALSE(k.d.MatchText("Charset", BlockFromPChar("euc-kr"), e));                    // not a regex section
  EXPECT_FALSE(k.d.MatchText("TextPattern", BlockFromPChar(""), e));
  TBlockList items;
  Words(items, "buy now unsubscribe");
  EXPECT_TRUE(k.d.MatchRegexList("TextPattern", items));

  TBlock value;
  EXPECT_TRUE(k.d.FindAssignment("Param", "version", value));
  EXPECT_EQ(BlockToString(value), "175.0");
  EXPECT_TRUE(k.d.FindAssignment("Param", "Name", value));
  EXPECT_EQ(BlockToString(value), "test");
  EXPECT_FALSE(k.d.FindAssignment("Param", "Missing", value));

  EXPECT_TRUE(k.d.MatchNext("Words", BlockFromPChar("cheap V-I-A-G-R-A today"), false, e));  // compounds split
  EXPECT_FALSE(k.d.MatchNext("Nowhere", BlockFromPChar("viagra"), false, e));
}

TEST(KeywordDico, GuiltyWordsAndSkeletons) {
  Dico k("[#GuiltyWords]\nviagra\ncasino&\n[#SadRoots]\ndlt\nxp*\n");
  std::string text = "buy v.i.a.g.r.a now at c-a-s-i-n-o-s online, viagra";
  TBlock b = BlockFromString(text);
  EXPECT_TRUE(k.d.FindGuiltyWords(b, "GuiltyWords", 0));
  EXPECT_EQ(text, "buy viagra      now at casino        online, viagra");
  const TKwEntry* e = k.d.SectionEntries(k.d.FindSection("GuiltyWords"));
  EXPECT_EQ(k.d.EntryCounters(&e[0]).matched, 1);  // the plain one is not obfuscated
  std::string clean = "nothing to see";
  b = BlockFromString(clean);
  EXPECT_FALSE(k.d.FindGuiltyWords(b, "GuiltyWords", 0));

  TBlockList words;
  const TKwEntry* found = nullptr;
  Words(words, "please delete this");
  EXPECT_TRUE(k.d.MatchSkeleton("SadRoots", words, found));
  EXPECT_EQ(BlockToString(k.d.EntryText(found)), "dlt");
  Words(words, "expert");
  EXPECT_TRUE(k.d.MatchSkeleton("SadRoots", words, found));
  Words(words, "deletes dlts");
  EXPECT_FALSE(k.d.MatchSkeleton("SadRoots", words, found));
}

// The pool and the section count are those of the image attached in place:
// every section's name lies in the pool, and nothing is left once cleared.
TEST(KeywordDico, StringPoolAndSectionCountOfTheAttachedImage) {
  Dico k("[#a]\nx\n[w]\nfree cash|money\n[#t]\nhello*\n");
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(k.image[at + size_t(i)]);
    return v;
  };
  const uint32_t poolSize = u32(52), poolOffset = u32(56);
  ASSERT_EQ(k.d.StringPool(), k.image.data() + poolOffset);
  EXPECT_EQ(poolOffset + poolSize, k.image.size());  // the pool ends the image
  ASSERT_EQ(k.d.SectionCount(), 3u);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < k.d.SectionCount(); ++i) {
    const TBlock name = k.d.SectionName(k.d.SectionAt(i));
    EXPECT_GE(name.first, k.d.StringPool());
    EXPECT_LE(name.first + name.length, k.d.StringPool() + poolSize);
    names.push_back(BlockToString(name));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "w", "t"}));
  EXPECT_EQ(k.d.SectionAt(3), nullptr);

  k.d.Clear();
  EXPECT_EQ(k.d.StringPool(), nullptr);
  EXPECT_EQ(k.d.SectionCount(), 0u);
  EXPECT_FALSE(k.d.LoadImage(BlockFromPChar("QZKW")));  // refused: still nothing
  EXPECT_EQ(k.d.StringPool(), nullptr);
  EXPECT_EQ(k.d.SectionCount(), 0u);
}

TEST(KeywordDico, RefusesBrokenImages) {
  Dico k("[#a]\nx\n[w]\nfree cash|money\n");
  const std::string good = k.image;
  TQzDico d;
  ASSERT_TRUE(d.LoadImage(BlockFromString(good)));
  auto patched = [&](size_t at, uint32_t v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
    return s;
  };
  std::vector<std::pair<const char*, std::string>> bad = {
      {"magic", "QZKX" + good.substr(4)},
      {"header size", patched(4, 64)},
      {"total size", patched(8, uint32_t(good.size()) + 1)},
      {"truncated", good.substr(0, good.size() - 1)},
      {"section count", patched(12, 1000)},
      {"entry offset", patched(24, 0xFFFFFFF0u)},
      {"section range", patched(60 + 4, 50)},               // first section: entry count
      {"section name", patched(60 + 8, 0x7FFFFFFF)},        // first section: name offset
      {"word offset", patched(good.size() - 3 - 8 - 8 * 3, 9999)},
      {"empty", std::string()},
  };
  for (const auto& [what, image] : bad) {
    EXPECT_FALSE(d.LoadImage(BlockFromString(image))) << what;
    EXPECT_FALSE(d.Loaded()) << what;
    EXPECT_EQ(d.FindSection("a"), nullptr) << what;
  }
}

}  // namespace
