// Word graphs, regexes, token shapes and mail dates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "zuzidudo/block_dawg.h"
#include "zuzidudo/mail_date.h"
#include "zuzidudo/regex_helpers.h"
#include "zuzidudo/token_shapes.h"

namespace {


// Checks four unrelated helpers, mostly through tables of inputs and expected results: a word
// graph stored as a binary image, a regex wrapper with negative parts, token shape strings, and
// date parsing. The graph tests build an image, sometimes damage it with PutLE or cut it short,
// then load it and look words up. The mail date tests share a fixture that pins the clock to noon
// on 1 January 2006, because whether a date counts as suspicious depends on the current time. The
// fixture must put the clock back afterwards, since the setting outlives the test.
void PutLE(std::string& s, size_t at, uint32_t v) {
  // The low byte goes first: 1000 is written as E8 03 00 00. The string must already reach at + 3,
  // as indexing does not make it longer.
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

// ---- word graphs ----------------------------------------------------------

TEST(BlockDawg, SmallGraphAndFolding) {
  // Six strings go in and four words are counted, because the second "com" and the empty string
  // add nothing.
  const std::string image = BuildGhdImage({"com", "co.uk", "Cobalt", "\xC9t\xE9", "com", ""});
  // The length 4 is given because the literal holds a NUL, and without it the string would end
  // after "GHD".
  ASSERT_EQ(image.substr(0, 4), std::string("GHD\0", 4));
  TBlockDawg d;
  EXPECT_EQ(d.LoadImage(BlockFromString(image)), 4u);
  struct Row {
    const char* key;
    bool found;
  };
  // "co" is a prefix of a stored word and "coms" a stored word plus a letter; neither may be
  // found. "ete" shows that folding joins upper and lower case but keeps accents apart.
  const Row rows[] = {{"com", true},  {"COM", true},   {"co.uk", true}, {"co", false}, {"coms", false},
                      {"cobalt", true}, {"\xE9t\xE9", true}, {"ete", false}, {"", false},  {"z", false}};
  for (const Row& r : rows) EXPECT_EQ(d.Contains(BlockFromPChar(r.key)), r.found) << r.key;
}

TEST(BlockDawg, HeaderRules) {
  const std::string good = BuildGhdImage({"a", "b"});
  struct Row {
    std::string image;
    uint32_t result;
  };
  // Each damaged copy differs from the good image in one field, so a refusal can be put down to
  // that field.
  std::string badMagic = good;
  badMagic[2] = 'X';
  std::string noWords = good;
  PutLE(noWords, 12, 0);
  std::string badRoot = good;
  PutLE(badRoot, 8, 1000);
  std::string badChild = good;
  // The low part, 0x3FFFFF, is 4194303, far more nodes than an image of two one-letter words can
  // hold.
  PutLE(badChild, 32 + 4 * 1, 0x00800000 | 0x3FFFFF);  // root's child far outside
  // A result of 0 means refused. The second and third rows are both 31 bytes long; the third has
  // the right first four bytes and then zeros.
  const Row rows[] = {
      {good, 2},
      {good.substr(0, 31), 0},
      {std::string("GHD\0", 4).append(27, '\0'), 0},
      {badMagic, 0},
      {noWords, 0},
      {badRoot, 0},
      {badChild, 0},
  };
  for (const Row& r : rows) {
    TBlockDawg d;
    EXPECT_EQ(d.LoadImage(BlockFromString(r.image)), r.result);
    // A graph that refused its image must still take lookups and answer not found.
    EXPECT_EQ(d.Contains(BlockFromPChar("a")), r.result != 0);
  }
  // Truncated anywhere: refused or still answering within its own bytes.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::string part = good.substr(0, cut);
    TBlockDawg d;
    d.LoadImage(BlockFromString(part));
    d.Contains(BlockFromPChar("a"));
    d.Contains(BlockFromPChar("b"));
  }
}

// Property: every word of a large generated list is found and none of an
// equally large list of other words.
TEST(BlockDawg, FiftyThousandWords) {
  std::mt19937 rng(42);
  // Gives 2 to 11 letters, then sometimes a dot and sometimes an accented byte. There are no
  // capitals, so folding cannot merge two distinct words and the expected count stays exactly
  // 50000.
  auto word = [&] {
    std::string w;
    const int n = 2 + int(rng() % 10);
    for (int i = 0; i < n; ++i) w.push_back(char('a' + rng() % 26));
    if (rng() % 5 == 0) w.push_back('.');
    if (rng() % 7 == 0) w.push_back('\xE9');
    return w;
  };
  // The set drops repeats, so the loop runs until there are 50000 distinct words.
  std::unordered_set<std::string> in;
  while (in.size() < 50000) in.insert(word());
  std::vector<std::string> out;
  while (out.size() < 50000) {
    std::string w = word();
    // Words may repeat in this list; what matters is that none of them is in the graph.
    if (!in.count(w)) out.push_back(w);
  }
  std::vector<std::string> words(in.begin(), in.end());
  const std::string image = BuildGhdImage(words);
  TBlockDawg d;
  ASSERT_EQ(d.LoadImage(BlockFromString(image)), 50000u);
  // Misses are counted and checked once at the end, so a broken graph gives one failure instead of
  // thousands.
  size_t missing = 0, wrong = 0;
  for (const auto& w : words) missing += d.Contains(BlockFromString(w)) ? 0 : 1;
  for (const auto& w : out) wrong += d.Contains(BlockFromString(w)) ? 1 : 0;
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(wrong, 0u);
  // The limit is 300000 nodes. The words average about seven bytes, so one node per byte would
  // come to some 350000.
  EXPECT_LT(d.NodeCount(), 50000u * 6);  // shared suffixes keep it small
}

// ---- regexes --------------------------------------------------------------

TEST(BlockRegex, PositiveAndNegativeParts) {
  struct Row {
    const char* text;
    const char* pattern;
    bool match;
  };
  // A free-standing ~ splits the pattern: the part before it must match and the part after it must
  // not. So "viagra ~ now" fails on "Buy viagra now" and holds on "Buy viagra today". With nothing
  // before the ~, the absence of the second part is enough. An empty or broken pattern gives no
  // match, and a dot also matches a line break.
  const Row rows[] = {
      {"", "^$", true},
      {"x", "^$", false},
      {"", "a", false},
      {"abc", "", false},
      {"Buy viagra now", "viagra", true},
      {"Buy viagra now", "Viagra", false},
      {"Buy viagra now", "(?i)VIAGRA", true},
      {"Buy viagra now", "viagra ~ now", false},
      {"Buy viagra today", "viagra ~ now", true},
      {"a~b", "a\\~b", true},
      {"line one\nline two", "one.line", true},
      {"only negative", "~spam", true},
      {"spam here", " ~ spam", false},
      {"abc", "(unclosed", false},
  };
  for (const Row& r : rows) EXPECT_EQ(BlockRegexMatch(BlockFromPChar(r.text), r.pattern), r.match) << r.pattern;
}

TEST(BlockRegex, GroupsAndLimits) {
  TBlockRegex re;
  ASSERT_TRUE(re.Compile("(\\w+)@(\\w+)\\.com"));
  // Held in a variable because the groups read after Exec still point into these bytes.
  std::string text = "mail bob@example.com now";
  ASSERT_TRUE(re.Exec(BlockFromString(text)));
  EXPECT_EQ(BlockToString(re.Group(0)), "bob@example.com");
  EXPECT_EQ(BlockToString(re.Group(2)), "example");
  EXPECT_EQ(re.Group(0).first, text.data() + 5);  // slices over the text
  // Object, pattern and text are those that matched just above, so the second argument alone turns
  // the result to false.
  EXPECT_FALSE(re.Exec(BlockFromString(text), 10));
  // The object already holds a working pattern. A failed Compile must report false with a message,
  // and the object must accept another pattern afterwards.
  EXPECT_FALSE(re.Compile("a("));
  EXPECT_FALSE(re.ErrorText().empty());
  // Catastrophic backtracking gives up under the match limit: no match.
  ASSERT_TRUE(re.Compile("(a+)+$"));
  // Forty letters can be shared out between the two plus signs in 2^39 ways, and the final '!'
  // makes each of them fail at the end of the text.
  std::string evil(40, 'a');
  evil += '!';
  EXPECT_FALSE(re.Exec(BlockFromString(evil)));
}

// ---- token shapes -----------------------------------------------------------

TEST(TokenShapes, LettersPerKind) {
  struct Row {
    const char* text;
    const char* kept;
    bool repeat;
    const char* shape;
  };
  // Hex letters go before plain case: "abc" gives x and "DEADBEEF" h, while "WORLD" gives u. With
  // repeat set, a token gets one shape letter per character. A kept word stays as the text spells
  // it, and "pro*" keeps both "Pro" and "Professional" whatever their case. Spaces, commas,
  // underscores and hyphens pass through.
  const Row rows[] = {
      {"Win 2000 Pro, abc", "Pro", false, "a d Pro, x"},
      {"Hello WORLD", "", false, "c u"},
      {"Hello WORLD", "", true, "ccccc uuuuu"},
      {"DEADBEEF 1a2b", "", false, "h x"},
      {"mixedCase X1Y2 z9q", "", false, "a v m"},
      {"\xE9t\xE9 \xC9T\xC9", "", false, "l u"},
      {"ab_CD-ef", "", false, "x_h-x"},
      {"a1B", "", false, "s"},
      {"Pro Professional", "pro*", false, "Pro Professional"},
      {"", "", false, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(BlockTokenShape(BlockFromPChar(r.text), r.kept, r.repeat), r.shape) << r.text;
}

// ---- mail dates -------------------------------------------------------------

class MailDate : public ::testing::Test {
 protected:
  void SetUp() override {
    TDateTime now;
    ASSERT_TRUE(TryEncodeDateTime(2006, 1, 1, 12, 0, 0, now));
    // The time is captured by value, because the clock is read long after this local variable is
    // gone.
    SetMailDateClock([now] { return now; });
  }
  void TearDown() override { SetMailDateClock({}); }

  static TMailDate Parse(const char* text) {
    // A string literal must not be written to, hence the copy. The next call overwrites it.
    buffer = text;  // parsing folds the text in place
    TMailDate d;
    ParseMailDate(BlockFromString(buffer), d);
    return d;
  }
  // The success flag is dropped, so the tables must name real dates; a wrong one would not be
  // reported here.
  static TDateTime At(int y, int mo, int d, int h, int mi, int s = 0) {
    TDateTime t = 0;
    TryEncodeDateTime(y, mo, d, h, mi, s, t);
    return t;
  }
  static inline std::string buffer;
};

TEST_F(MailDate, WorkedExamples) {
  struct Row {
    const char* text;
    TDateTime local;
    TDateTime utc;
    int32_t zone;
    int weekday;
    bool suspicious;
  };
  // The zone is the signed hhmm number and not minutes: -0530 is -530, and 10:00 there is 15:30
  // UTC. Without a zone, utc equals local. Weekdays count from Sunday as 1, with 0 for none given,
  // and come from the name in the text: 7 February 2005 was a Monday, yet "mardi" gives 3. Dates
  // with slashes put the day first.
  const Row rows[] = {
      {"Wed, 01 Jun 2005 10:00:00 +0200", At(2005, 6, 1, 10, 0), At(2005, 6, 1, 8, 0), 200, 4, false},
      {"Wed, 01 Jun 2005 10:00:00 EST", At(2005, 6, 1, 10, 0), At(2005, 6, 1, 15, 0), -500, 4, false},
      {"01-Jun-05 10:00", At(2005, 6, 1, 10, 0), At(2005, 6, 1, 10, 0), 0, 0, false},
      {"1 Jun 2005 10:00 pm", At(2005, 6, 1, 22, 0), At(2005, 6, 1, 22, 0), 0, 0, false},
      {"1 Jun 2005 12:30 pm", At(2005, 6, 1, 12, 30), At(2005, 6, 1, 12, 30), 0, 0, false},
      {"mardi 7 f\xE9vrier 2005 08:15:00 + 0100", At(2005, 2, 7, 8, 15), At(2005, 2, 7, 7, 15), 100, 3, false},
      {"Thu, 2 Jun 2005 10:00:00 -0530 (IST)", At(2005, 6, 2, 10, 0), At(2005, 6, 2, 15, 30), -530, 5, false},
      {"02/06/05 10:00:00 +0000", At(2005, 6, 2, 10, 0), At(2005, 6, 2, 10, 0), 0, 0, false},
      {"1 Jun 99 10:00:00 GMT", At(1999, 6, 1, 10, 0), At(1999, 6, 1, 10, 0), 0, 0, false},
      // Full month names in English, French and German; the ISO form.
      {"01 June 2005 10:00:00 +0000", At(2005, 6, 1, 10, 0), At(2005, 6, 1, 10, 0), 0, 0, false},
      {"Tuesday, February 1, 2005 10:00:00 GMT", At(2005, 2, 1, 10, 0), At(2005, 2, 1, 10, 0), 0, 3, false},
      {"3 M\xE4rz 2005 10:00:00 +0100", At(2005, 3, 3, 10, 0), At(2005, 3, 3, 9, 0), 100, 0, false},
      {"3 Dezember 2005 10:00:00 +0100", At(2005, 12, 3, 10, 0), At(2005, 12, 3, 9, 0), 100, 0, false},
      {"2005-06-01 10:00:00 +0200", At(2005, 6, 1, 10, 0), At(2005, 6, 1, 8, 0), 200, 0, false},
      {"2005-06-01T10:00:00 +0200", At(2005, 6, 1, 10, 0), At(2005, 6, 1, 8, 0), 200, 0, false},
      // ISO 8601 with the zone joined to the time, or "Z"; a fraction ignored.
      {"2005-06-01T10:00:00+02:00", At(2005, 6, 1, 10, 0), At(2005, 6, 1, 8, 0), 200, 0, false},
      {"2005-06-01T10:00:00Z", At(2005, 6, 1, 10, 0), At(2005, 6, 1, 10, 0), 0, 0, false},
      {"2005-06-01T10:00:00.250-0530", At(2005, 6, 1, 10, 0), At(2005, 6, 1, 15, 30), -530, 0, false},
      {"2005-06-01T10:00+01", At(2005, 6, 1, 10, 0), At(2005, 6, 1, 9, 0), 100, 0, false},
      // A time written with dots once the date is known.
      {"Wed, 01 Jun 2005 10.00.00 +0200", At(2005, 6, 1, 10, 0), At(2005, 6, 1, 8, 0), 200, 4, false},
  };
  for (const Row& r : rows) {
    const TMailDate d = Parse(r.text);
    // Times are in days, so 1e-9 allows for rounding of less than a tenth of a millisecond.
    EXPECT_NEAR(d.local, r.local, 1e-9) << r.text;
    EXPECT_NEAR(d.utc, r.utc, 1e-9) << r.text;
    EXPECT_EQ(d.zone, r.zone) << r.text;
    EXPECT_EQ(d.weekday, r.weekday) << r.text;
    EXPECT_EQ(bool(d.suspicious), r.suspicious) << r.text;
    EXPECT_EQ(d.utcSeconds, DateTimeToUnixTime(r.utc)) << r.text;
  }
}

TEST_F(MailDate, SuspiciousDates) {
  const char* rows[] = {
      "Thu, 12 Jan 2006 12:00:00 +0000",  // eleven days ahead of the clock
      "Jun 2005 10:00:00",                 // no day
      "10:00:00 01 Jun 2005",              // time before the date
      "Wed, 31 Feb 2005 10:00:00 +0000",   // no such day
      "Wed,, 01 Jun 2005 10:00:00 +0000",  // empty token
      "Wed, 01 Jun 2005 25:00:00 +0000",   // invalid time
      "Wed, 01 Jun 2005 10:00:00 +9999",   // zone out of range
      "garbage",
  };
  for (const char* text : rows) EXPECT_TRUE(Parse(text).suspicious) << text;
  // Together with the first row above, this places the limit for future dates between nine and
  // eleven days.
  EXPECT_FALSE(Parse("Tue, 10 Jan 2006 12:00:00 +0000").suspicious);  // nine days ahead
  // Before the date-time origin: negative, yet a date. Seconds outside 32
  // bits, before 1901 or past 2038, keep their value.
  const TMailDate old = Parse("01/06/1850 10:00:00 +0000");
  EXPECT_FALSE(old.suspicious);
  EXPECT_NEAR(old.local, At(1850, 6, 1, 10, 0), 1e-9);
  EXPECT_EQ(old.utcSeconds, DateTimeToUnixTime(At(1850, 6, 1, 10, 0)));
  const TMailDate late = Parse("Wed, 01 Jun 2039 10:00:00 +0000");
  EXPECT_TRUE(late.suspicious);  // in the future
  // 25353 days after 1 January 1970, times 86400, plus 36000 for ten o'clock. The sum is above
  // 2147483647, the largest signed 32-bit value.
  EXPECT_EQ(late.utcSeconds, 2190535200);
  EXPECT_EQ(late.localSeconds, 2190535200);
  const TMailDate empty = Parse("");
  // -1 stands for no date here, although other negative values, such as the one for 1850, are real
  // dates.
  EXPECT_EQ(empty.utc, -1);
  EXPECT_EQ(empty.local, -1);
}

TEST(DateHelpers, UnixFileTimeAndMasks) {
  // Day 25569 is 1 January 1970, counted from 30 December 1899. The fraction is the time of day,
  // so 25570.5 is one and a half days later.
  EXPECT_EQ(DateTimeToUnixTime(25569), 0);
  EXPECT_EQ(DateTimeToUnixTime(25570.5), 86400 + 43200);
  EXPECT_DOUBLE_EQ(UnixTimeToDateTime(86400), 25570);
  // 2001-09-09 01:46:40 UTC = 1e9 seconds.
  const uint64_t ft = (1000000000ULL + 11644473600ULL) * 10000000ULL;
  EXPECT_EQ(FileTimeToUnixTime(ft), 1000000000);
  // Zero is kept as zero and not turned into a moment in 1601.
  EXPECT_EQ(FileTimeToUnixTime(0), 0);
  TDateTime date;
  const TDateTime when = UnixTimeToDateTime(1000000000);
  EXPECT_TRUE(FileTimeInRange(ft, date, 0, 0));
  EXPECT_NEAR(date, when, 1e-9);
  // The third argument is the latest time allowed and the fourth the earliest; 0 leaves that side
  // open. A file time of 0 is refused even with both sides open.
  EXPECT_TRUE(FileTimeInRange(ft, date, when + 1, when - 1));
  EXPECT_FALSE(FileTimeInRange(ft, date, when - 1, 0));
  EXPECT_FALSE(FileTimeInRange(ft, date, 0, when + 1));
  EXPECT_FALSE(FileTimeInRange(0, date, 0, 0));
  // Dividing by 86400.0 turns seconds into days. With a whole-number divisor the difference would
  // be 0 and the next check would fail.
  EXPECT_TRUE(WithinSeconds(5, when, when + 5 / 86400.0));
  EXPECT_FALSE(WithinSeconds(5, when, when + 6 / 86400.0));

  struct Row {
    const char* mask;
    const char* text;
    bool ok;
    int64_t seconds;
  };
  // In a mask, mm is the month and nn the minutes. Two-digit years turn over between 69 and 70:
  // "09/06/69" falls in 2069 and "09/06/70" in 1970. Hour 24 is refused.
  const Row rows[] = {
      {"yyyymmddhhnn", "200106091746", true, 992108760},
      {"dd/mm/yy hh:nn:ss", "09/06/01 17:46:00", true, 992108760},
      {"dd/mm/yy", "09/06/69", true, 3137961600},
      {"dd/mm/yy", "09/06/70", true, 13737600},
      {"mmdd", "0609", false, 0},          // no year
      {"yyyymmdd", "20010230", false, 0},  // no such day
      {"yyyymmdd", "2001x230", false, 0},
      {"yyyymmdd", "2001123", false, 0},   // shorter than the mask
      {"yyyy-mm", "2001/06", false, 0},
      {"yyyymmddhh", "2001060924", false, 0},
  };
  for (const Row& r : rows) {
    int64_t seconds = -1;
    EXPECT_EQ(ParseDateMask(r.mask, BlockFromPChar(r.text), seconds), r.ok) << r.mask << " " << r.text;
    // The seconds are compared after a success alone; what a refused text leaves there is not
    // tested.
    if (r.ok) {
      EXPECT_EQ(seconds, r.seconds) << r.mask << " " << r.text;
    }
  }
}

}  // namespace
