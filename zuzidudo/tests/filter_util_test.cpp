// Trigram statistics, random strings and the sender tests.
#include <gtest/gtest.h>

#include <string>

#include "zuzidudo/filter_util.h"

namespace {


// Pins down the text measures that tell random strings from real words, and the sender and link
// tests that judge addresses and names. Tri gives the table index of three letters as a base-26
// number, so "abc" is 0*676 + 1*26 + 2 = 28, and Mb builds the mailbox the sender tests work on.
// Most tests are tables of input and expected result, with near misses placed beside the hits to
// mark where a rule stops.
uint32_t Tri(const char* s) { return (LetterNumber(s[0]) - 1) * 676 + (LetterNumber(s[1]) - 1) * 26 + (LetterNumber(s[2]) - 1); }

TMailbox Mb(const std::string& whole, const std::string& address, const std::string& name) {
  // The strings are kept alive by the static store below for the test's length.
  static std::vector<std::string> store;
  // Reserving up front keeps push_back from reallocating, which would move the strings and leave
  // earlier blocks pointing at freed memory. A call adds three strings, so the room lasts for 333
  // calls; the tests here make 40 in one run.
  store.reserve(1000);
  store.push_back(whole);
  const TBlock w = BlockFromString(store.back());
  store.push_back(address);
  const TBlock a = BlockFromString(store.back());
  store.push_back(name);
  const TBlock n = BlockFromString(store.back());
  TMailbox m;
  m.whole = w;
  m.address = a;
  m.name = n;
  return m;
}

// The figures hang together: the four weight counts add up to 17576, which is 26 cubed, and the
// common trigrams, 7724, equal weights 0 to 2 together (4597 + 1084 + 2043). What remains, 9852,
// is weight 3. A change to one table has to keep this balance.
TEST(Trigrams, TablesHoldTheirShape) {
  uint32_t common = 0, weights[4] = {};
  for (uint32_t t = 0; t < 17576; ++t) {
    common += IsCommonTrigram(t);
    ++weights[TrigramWeight(t)];
  }
  EXPECT_EQ(common, 7724u);
  EXPECT_EQ(weights[0], 4597u);
  EXPECT_EQ(weights[1], 1084u);
  EXPECT_EQ(weights[2], 2043u);
  EXPECT_EQ(weights[3], 9852u);
  for (const char* s : {"the", "ing", "ion", "ent", "abc"}) EXPECT_TRUE(IsCommonTrigram(Tri(s))) << s;
  for (const char* s : {"qxz", "xqj"}) EXPECT_FALSE(IsCommonTrigram(Tri(s))) << s;
  EXPECT_EQ(TrigramWeight(Tri("the")), 0);
  EXPECT_EQ(TrigramWeight(Tri("ing")), 0);
  EXPECT_EQ(TrigramWeight(Tri("ion")), 0);
  EXPECT_EQ(TrigramWeight(Tri("abc")), 1);
  EXPECT_EQ(TrigramWeight(Tri("qxz")), 3);
  // Accented letters count as their base letter.
  EXPECT_EQ(Tri("\xC9T\xE9"), Tri("ete"));
}

// A run of n letters holds n - 2 triples, so two letters give none and "qxzq" gives two. Triples
// do not reach across a non-letter.
TEST(Trigrams, NonLettersBreakTheWalk) {
  EXPECT_EQ(UncommonTrigrams(BlockFromPChar("qx")), 0u);
  EXPECT_EQ(UncommonTrigrams(BlockFromPChar("qxzq")), 2u);     // qxz, xzq
  EXPECT_EQ(UncommonTrigrams(BlockFromPChar("qx-zq")), 0u);    // the dash breaks both triples
  EXPECT_EQ(UncommonTrigrams(BlockFromPChar("nothing")), 0u);
  EXPECT_EQ(TrigramRarity(BlockFromPChar("qxz")), 3u);
  EXPECT_EQ(TrigramRarity(BlockFromPChar("ab")), 0u);
}

// Several rows come in pairs around a limit: 16 digits are random and 15 are not, and "l6" after
// six characters counts where "l9" after eight does not.
TEST(RandomStrings, Examples) {
  struct Row {
    const char* token;
    bool random;
  } rows[] = {
      {"xq7zk9wv2b", true},     // three changes from a digit to a letter
      {"invoice.pdf", false},   // a file name
      {"1234567890123456", true},
      {"123456789012345", false},
      {"abc", false},           // too short
      {"wkqzvxjh", true},       // uncommon trigrams
      {"http://wkqzvxjh", false},
      {"www.wkqzvxjhq", false},
      {"wkqzvxjh@x.com", false},
      {"--wkqzvxjh", false},
      {"r\xE9sum\xE9qxzj", false},  // accented letters
      {"abcdefghl9", false},        // the suffix must count the characters before it
      {"qwertyl6", true},           // "l6": six characters before it
      {"newsletter", false},
      {"\"wkqzvxjh\",", true},      // quotes and punctuation trimmed
  };
  for (const Row& r : rows) EXPECT_EQ(IsRandomString(BlockFromPChar(r.token)), r.random) << r.token;
  uint32_t total = 0;
  EXPECT_EQ(CountRandomStrings(BlockFromPChar("hello xq7zk9wv2b world wkqzvxjh"), total), 2u);
  // The lengths of the two random tokens, 10 and 8; "hello" and "world" add nothing.
  EXPECT_EQ(total, 18u);
}

TEST(TextMeasures, CaseChangesAndSuffix) {
  const TCaseChanges c = CaseChanges(BlockFromPChar("aB3cD4e"));
  EXPECT_EQ(c.digits, 2u);
  // a to B and c to D. A digit between two letters hides the change: B, 3, c is not counted.
  EXPECT_EQ(c.caseChanges, 2u);
  EXPECT_EQ(c.digitToLetter, 2u);
  // "qwertyuiopas" has 12 characters before the "l12".
  EXPECT_TRUE(HasLengthSuffix(BlockFromPChar("qwertyuiopasl12")));
  // The suffix says 4, the number of letters in "ab-cd", so the inner dash is left out of the
  // count.
  EXPECT_TRUE(HasLengthSuffix(BlockFromPChar("ab-cd-4")));
  EXPECT_FALSE(HasLengthSuffix(BlockFromPChar("abcl4")));
}

TEST(TextMeasures, ExtendedCharRatio) {
  EXPECT_EQ(ExtendedCharRatio(BlockFromPChar("")), 0u);
  EXPECT_EQ(ExtendedCharRatio(BlockFromPChar("\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9")), 0u);  // 10 bytes
  // Counts distinct characters without the space: 3 accented and 8 plain ones, and 300 / 11 rounds
  // down to 27. Repeating a letter would not change the ratio.
  EXPECT_EQ(ExtendedCharRatio(BlockFromPChar("\xE9\xE8\xE0 abcdefgh")), 27u);  // 3 of 11 distinct
  EXPECT_EQ(ExtendedCharRatio(BlockFromPChar("12345 67890 !!")), 0u);
}

TEST(TextMeasures, UselessChars) {
  EXPECT_EQ(UselessChars(BlockFromPChar("v*i*a*g*r*a")), 5u);
  // Five in each of the three words; the comma is not among them.
  EXPECT_EQ(UselessChars(BlockFromPChar("V*I*A*G*R*A, v*i*a*g*r*a and c*i*a*l*i*s")), 15u);  // every one counts
  EXPECT_EQ(UselessChars(BlockFromPChar("hostbyte=DID_OK")), 1u);
  EXPECT_EQ(UselessChars(BlockFromPChar("f|r|e|e offer")), 3u);
  EXPECT_EQ(UselessChars(BlockFromPChar("see www.example.com or me@example.com")), 0u);
  EXPECT_EQ(UselessChars(BlockFromPChar("l`homme et d`autres")), 0u);  // French elisions
  EXPECT_EQ(UselessChars(BlockFromPChar("*free*")), 2u);               // the ends count with one letter beside them
  // The brackets touch a letter just as the stars of "*free*" do, yet they do not count.
  EXPECT_EQ(UselessChars(BlockFromPChar("a (b) c")), 0u);
}

TEST(Links, Suspicious) {
  EXPECT_FALSE(LinkLooksSuspicious(BlockFromPChar("http://www.example.com/offer")));
  EXPECT_TRUE(LinkLooksSuspicious(BlockFromPChar("http://qxzkwvjq.com/")));
  EXPECT_FALSE(LinkLooksSuspicious(BlockFromPChar("http://qxzkwvjq.fr/")));       // other top-level domains are not tested
  EXPECT_FALSE(LinkLooksSuspicious(BlockFromPChar("https://qxzkwvjq.com/")));     // only http
  EXPECT_TRUE(LinkLooksSuspicious(BlockFromPChar("http://a1b2c3d4.net/x")));     // digits into letters
  EXPECT_TRUE(LinkLooksSuspicious(BlockFromPChar("mailto:kqzvxjwp@example.com?subject=hi")));
  EXPECT_FALSE(LinkLooksSuspicious(BlockFromPChar("mailto:jean.dupont@example.com")));
  // RoleAddresses accepts this same address as a role address, despite its random tail.
  EXPECT_FALSE(LinkLooksSuspicious(BlockFromPChar("mailto:info-xkqzvw@example.com")));
}

TEST(Senders, RoleAddresses) {
  EXPECT_TRUE(IsRoleAddress(Mb("", "info-xkqzvw@example.com", "")));
  EXPECT_TRUE(IsRoleAddress(Mb("", "NoReply@example.com", "")));
  EXPECT_FALSE(IsRoleAddress(Mb("", "jean.dupont@example.com", "")));
  EXPECT_EQ(SenderCheck(Mb("", "infoxkqzvwqj@example.com", "")), 0);  // a role address is never random
}

TEST(Senders, NameMatchCode) {
  struct Row {
    const char* address;
    const char* name;
    // In these rows 1 means the local part can be built from the name, by full words, initials or
    // the first three letters of each ("johsmi"). The first name given twice yields -1, and no
    // relation yields 0.
    int32_t code;
  } rows[] = {
      {"john.smith@x.com", "John Smith", 1},
      {"jsmith@x.com", "John Smith", 1},
      {"smith@x.com", "John Smith", 1},
      {"johsmi@x.com", "John Smith", 1},
      {"jpsartre@x.com", "Jean Paul Sartre", 1},
      {"john.john@x.com", "John Smith", -1},
      {"kqzvxjwp@x.com", "John Smith", 0},
      {"x@x.com", "0123456789", 1},       // a phone number as name
  };
  for (const Row& r : rows) EXPECT_EQ(NameMatchCode(Mb("", r.address, r.name)), r.code) << r.address;
}

TEST(Senders, SenderCheck) {
  // Name and local part are the same random string.
  EXPECT_EQ(SenderCheck(Mb("\"kqzvxjwp\" <kqzvxjwp@x.com>", "kqzvxjwp@x.com", "kqzvxjwp")), 3);
  EXPECT_EQ(SenderCheck(Mb("", "john.john@x.com", "John Smith")), 0);  // a dot: not only letters and digits
  EXPECT_EQ(SenderCheck(Mb("", "johnjohnx@x.com", "John")), 0);
  // The local part is random and has nothing to do with a normal name.
  EXPECT_EQ(SenderCheck(Mb("", "kqzvxjwpq@x.com", "Paul Martin")), 2);
  // Here the address is ordinary and the random word is in the name.
  EXPECT_EQ(SenderCheck(Mb("", "pierre@x.com", "Paul Wkqzvxjh")), 4);
  EXPECT_EQ(SenderCheck(Mb("", "jsmith@x.com", "John Smith")), 0);
  EXPECT_EQ(SenderCheck(Mb("", "kqzvx1@x.com", "")), 0);  // ends with a digit
  EXPECT_EQ(SenderCheck(Mb("", "webqzxkj@x.com", "")), 0);
}

// Looks for a local part made of a form of the name plus two stray lowercase letters.
// "johnsmithqz" less "johnsmith" leaves "qz", hence 66; other ways of joining the names have codes
// of their own. Nothing left over, three letters or capitals give 0, and so do two letters the
// name itself explains. A role word such as "info", in the address or in the name, gives -1.
TEST(Senders, NameFormCode) {
  struct Row {
    const char* address;
    const char* name;
    int32_t code;
  } rows[] = {
      {"johnsmithqz@x.com", "John Smith", 66},
      {"john_smith_qz@x.com", "John Smith", 100},
      {"smithqz@x.com", "John Smith", 65},
      {"john.smithqz@x.com", "John Smith", 67},
      {"jsmithqz@x.com", "John Smith", 69},
      {"j.smith_qz@x.com", "John Smith", 102},
      {"john.p.smithqz@x.com", "John Paul Smith", 72},
      {"jp.smithqz@x.com", "John Paul Smith", 77},
      {"jpsmithqz@x.com", "John Paul Smith", 0},         // initials glued to the last name are no form
      {"johnsmithjp@x.com", "John Paul Smith", 0},       // the initials themselves
      {"johnsmithjo@x.com", "John Smith", 0},            // the first word begins with them
      {"johnsmithqzx@x.com", "John Smith", 0},           // three letters left
      {"johnsmithQZ@x.com", "John Smith", 0},            // capitals
      {"johnsmith@x.com", "John Smith", 0},
      {"johnsmithqz@x.com", "john smith", 0},            // names without capitals
      {"johnsmithqz@x.com", "JOHN SMITH", 0},
      {"johnsmithqz@x.com", "John", 0},
      {"info.smithqz@x.com", "John Smith", -1},
      {"johnsmithqz@x.com", "Info Smith", -1},
      {"abc@x.com", "John Smith", 0},                    // local part too short
  };
  // The name is printed as well because several rows share the same address.
  for (const Row& r : rows) EXPECT_EQ(NameFormCode(Mb("", r.address, r.name)), r.code) << r.address << " / " << r.name;
}

// Neither case nor accents matter, and "lettre" alone is not enough.
TEST(Newsletter, Words) {
  EXPECT_TRUE(HasNewsletterWord(BlockFromPChar("Notre NEWSLETTER du mois")));
  EXPECT_TRUE(HasNewsletterWord(BlockFromPChar("la lettre d'actualit\xC9 de mars")));
  EXPECT_FALSE(HasNewsletterWord(BlockFromPChar("une lettre simple")));
}

}  // namespace
