// The parsed message: loading (cap, header-only), headers, hops, dates,
// identifiers, bodies, the field rules and the message-info file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "zuzidudo/parsed_msg.h"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string and no error, so a wrong fixture path only
// shows up later as failed expectations. Binary mode keeps CR and LF as stored, which the exact
// comparisons need.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Fixture(const char* name) { return ReadFile(fs::path(KESTRAP_TEST_DATA_DIR) / "message" / name); }

// Each test runs on a fixture object of its own and so gets a fresh directory, which TearDown
// removes with its contents. Tests can therefore reuse a file name without seeing each other's
// data.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array, not a
    // pointer to a literal.
    char tmpl[] = "/tmp/msgXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& text) {
    // The stream is a temporary that dies at the end of this statement, which flushes and closes
    // the file before a loader gets the path. Writing a name again replaces the earlier contents,
    // and the loops in HeaderOnlyLoading rely on that.
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  fs::path dir;
};

std::string Text(const TParsedMsg& m) { return std::string(m.Stream.begin(), m.Stream.end()); }

// The flag is true here, as in the other loads whose parsed values are read afterwards; the loads
// with false check only stored bytes, the return value and Truncated. Callers often pass a
// temporary string that is gone when the statement ends, so whatever they read later must rest on
// bytes that m keeps itself.
void Load(TParsedMsg& m, const std::string& text) { m.LoadFromBlock(BlockFromString(text), true); }

TEST_F(Files, MessagesAreCappedAndFlagged) {
  const std::string body(300000 - 20, 'x');
  // The header takes 16 bytes, so this text is 299996 bytes long and has to exceed
  // kMaxMessageBytes for the truncation checks to hold. The text cut to exactly the cap shows that
  // reaching the limit does not count as truncation.
  const std::string big = "Subject: big\r\n\r\n" + body;
  const std::string exact = big.substr(0, kMaxMessageBytes);
  TParsedMsg m;
  m.LoadFromBlock(BlockFromString(big), false);
  EXPECT_EQ(m.Stream.size(), kMaxMessageBytes);
  EXPECT_TRUE(m.Truncated);
  // One object is loaded repeatedly on purpose: Truncated has to be set afresh by each load and
  // not carried over from the one before.
  m.LoadFromBlock(BlockFromString(exact), false);
  EXPECT_EQ(m.Stream.size(), kMaxMessageBytes);
  EXPECT_FALSE(m.Truncated);
  // A cut message makes the file load return false, yet the part that was read is still parsed and
  // its subject is available. A false result alone does not mean that nothing was loaded.
  EXPECT_FALSE(m.LoadFromFile(Write("big.eml", big), true));
  EXPECT_TRUE(m.Truncated);
  EXPECT_EQ(m.Subject, "big");
  EXPECT_TRUE(m.LoadFromFile(Write("exact.eml", exact), false));
  EXPECT_FALSE(m.Truncated);
  EXPECT_FALSE(m.LoadFromFile((dir / "missing.eml").string(), true));
  EXPECT_EQ(m.FoundHeaders, 0);  // an empty message: not a mail
}

TEST_F(Files, HeaderOnlyLoading) {
  struct Row {
    std::string text;
    std::string kept;
  } rows[] = {
      {"Subject: hi\r\n\r\nbody\r\n", "Subject: hi\r"},  // the CR stays, the LF goes
      {"Subject: hi\n\nbody\n", "Subject: hi"},
      {"A: 1\nB: 2\r\n\r\nbody\n\nmore", "A: 1\nB: 2\r"},
      {"A: 1\n\nbody\r\n\r\nmore", "A: 1"},  // whichever blank line comes first
      {"A: 1\r\nno blank line", "A: 1\r\nno blank line"},
  };
  TParsedMsg m;
  m.HeaderOnly = true;
  // Every text goes through both loaders, because a block and a file with the same bytes must be
  // cut at the same place. HeaderOnly is set once and stays in force across the loads.
  for (const Row& r : rows) {
    m.LoadFromBlock(BlockFromString(r.text), false);
    EXPECT_EQ(Text(m), r.kept) << r.text;
    m.LoadFromFile(Write("h.eml", r.text), false);
    EXPECT_EQ(Text(m), r.kept) << r.text;
  }
  // A separator that straddles two read chunks is still seen.
  for (size_t at : {kHeaderChunk - 2, kHeaderChunk - 1, kHeaderChunk, kHeaderChunk + 1}) {
    // Three bytes of "X: ", at - 4 letters and the CR make exactly "at" bytes, so the separator LF
    // CR LF starts at offset "at". For kHeaderChunk - 2 the first chunk ends after two of its
    // bytes, for kHeaderChunk - 1 after one; the last two values put it wholly in the second
    // chunk.
    const std::string header = "X: " + std::string(at - 4, 'a') + "\r";
    ASSERT_EQ(header.size(), at);
    m.LoadFromFile(Write("s.eml", header + "\n\r\nbody body body"), false);
    EXPECT_EQ(Text(m), header) << at;
  }
  // A header without end stops at the cap.
  EXPECT_FALSE(m.LoadFromFile(Write("long.eml", "X: " + std::string(300000, 'a')), false));
  EXPECT_EQ(m.Stream.size(), kMaxMessageBytes);
  EXPECT_TRUE(m.Truncated);
}

TEST(ParsedMsg, HeaderValues) {
  TParsedMsg m;
  // Without a Sender header, X-Sender supplies the sender, and From is not used for it. The
  // leading smiley is stripped from the subject, so ":-(( hello" becomes "hello".
  Load(m, "From: a@example.com\r\nX-Sender: helper@example.com\r\nSubject: :-(( hello\r\n\r\nx");
  EXPECT_EQ(m.Subject, "hello");
  EXPECT_EQ(m.Sender, "helper@example.com");
  EXPECT_EQ(BlockToString(m.SenderMb.address), "helper@example.com");
  // A real Sender header keeps its place when X-Sender follows it, and the X-SPAM-SUBJECT value is
  // not replaced by the ordinary Subject that comes after it.
  Load(m, "Sender: real@example.com\r\nX-Sender: helper@example.com\r\nX-SPAM-SUBJECT: marked\r\nSubject: plain\r\n\r\nx");
  EXPECT_EQ(m.Sender, "real@example.com");
  EXPECT_EQ(m.Subject, "marked");
}

TEST(ParsedMsg, HopsDatesMailboxesAndIds) {
  TParsedMsg m;
  Load(m, Fixture("meeting.eml"));
  EXPECT_EQ(m.Subject, "R\xE9union de mars");
  EXPECT_EQ(m.ReceivedLines.Count(), 2);
  EXPECT_EQ(BlockToString(m.FromHost), "laptop");
  EXPECT_EQ(BlockToString(m.FromIp), "198.51.100.7");
  ASSERT_NE(m.OriginHop, nullptr);
  EXPECT_EQ(BlockToString(m.OriginHop->Id), "A1B2C3");
  // NewestHop and SecondHop may point to the same hop even when two Received lines were found, so
  // code using both must not assume distinct entries.
  EXPECT_EQ(m.NewestHop, m.Hops[0].get());
  EXPECT_EQ(m.SecondHop, m.Hops[0].get());
  ASSERT_NE(m.MessageDate, nullptr);
  // MessageDate points to one of the message's own dates and is no copy. Here the newest hop
  // supplies it, although the Date header is valid too.
  EXPECT_EQ(m.MessageDate, &m.NewestHopDate);
  EXPECT_TRUE(m.HeaderDate.Valid());
  EXPECT_EQ(m.HeaderDate.date.zone, 100);
  EXPECT_NE(m.Tags.find('D'), std::string::npos);  // Date and origin hop one second apart
  EXPECT_EQ(BlockToString(m.FromMb.name), "Jean Dupont");
  ASSERT_EQ(m.Recipients.size(), 2u);
  EXPECT_EQ(BlockToString(m.Recipients[1].address), "paul@example.com");
  EXPECT_EQ(BlockToString(m.MessageId), "000801c99be5$1e3c2b40$0a00000a@laptop");
  EXPECT_TRUE(m.MimeOleId.Style);
  // The counter is the group of hex digits in front of the eight-digit high half of the time:
  // "000801c99be5" splits into "0008" and "01c99be5", which gives 8.
  EXPECT_EQ(m.MimeOleId.Counter, 8);
  EXPECT_EQ(m.MimeOleId.Flags, 0);
  EXPECT_TRUE(m.MimeOleBound.Style);
  EXPECT_FALSE(m.MimeOleBound.Forged);
  EXPECT_EQ(m.MailerVersion, "12.0.4518.1014");
  EXPECT_EQ(m.HeaderOrder, "FTSDIMVca");
  EXPECT_TRUE(m.WesternCharset);
  EXPECT_EQ(m.SenderNameCheck, 1);
  // Bodies: HTML text first, links, images, lines.
  EXPECT_NE(BlockToString(m.BodyText).find("Voici l'ordre du jour de la r\xE9union."), std::string::npos);
  EXPECT_EQ(m.HttpLinkCount, 1);
  EXPECT_EQ(m.LinkDomains.EntryCount(), 1u);
  EXPECT_EQ(m.ImageAddresses.EntryCount(), 1u);
  EXPECT_EQ(BlockToString(m.FirstLine), "Bonjour Marie,");
  EXPECT_EQ(BlockToString(m.LastLine), "Jean");
  EXPECT_EQ(m.Counts, "22110000");
  // The comparison runs from the first H to the end of the tags, so anything appended after
  // "HDL1I1A" fails it. If there were no H at all, substr would throw std::out_of_range.
  EXPECT_EQ(m.Tags.substr(m.Tags.find('H')), "HDL1I1A");
}

TEST(ParsedMsg, QuotedReplyCut) {
  TParsedMsg m;
  Load(m,
       "From: a@example.com\r\nSubject: Re: x\r\nContent-Type: text/plain\r\n\r\n"
       "My answer.\r\n\r\n-----Original Message-----\r\nFrom: b\r\nfirst\r\n"
       "-----Original Message-----\r\nFrom: c\r\nsecond\r\n");
  // Two separators are enough to cut without any charset being given. The cut falls at the first
  // one, and the blank line before it goes too, leaving "My answer." alone.
  EXPECT_EQ(m.AnswerCount, 2);
  EXPECT_EQ(BlockToString(m.BodyText), "My answer.");
  // One English separator alone cuts only a western-charset message.
  Load(m,
       "Content-Type: text/plain; charset=us-ascii\r\n\r\nAnswer\r\n-----Original Message-----\r\nold\r\n");
  // The separator is counted even when the text is kept, so AnswerCount of 1 does not tell whether
  // a cut was made. us-ascii is not among the western charsets for this rule.
  EXPECT_EQ(m.AnswerCount, 1);
  EXPECT_NE(BlockToString(m.BodyText).find("old"), std::string::npos);
  Load(m,
       "Content-Type: text/plain; charset=iso-8859-1\r\n\r\nAnswer\r\n-----Original Message-----\r\nold\r\n");
  EXPECT_EQ(BlockToString(m.BodyText), "Answer");
  Load(m, "Content-Type: text/plain\r\n\r\nText\r\n----- Message d'origine -----\r\nDe : x\r\n");
  EXPECT_EQ(BlockToString(m.BodyText), "Text");  // a French separator counts twice
}

TEST(ParsedMsg, TextBodies) {
  TParsedMsg m;
  Load(m,
       "From: Promo <promo@example.com>\r\nTo: a@example.com\r\nSubject: Free v.i.a.g.r.a now\r\n"
       "Content-Type: text/plain\r\n\r\n"
       "> quoted mark\r\nVisit http://www.example.biz/offer today\r\n\r\n"
       "Call 01 23 45 67 89\r\nTo unsubscribe: http://www.example.biz/u\r\n");
  EXPECT_FALSE(m.TextAsHtml);
  ASSERT_NE(m.Links, nullptr);
  EXPECT_EQ(m.Links->Count(), 2);
  EXPECT_EQ(m.HttpLinkCount, 2);
  EXPECT_EQ(m.LinkKindCounts[usHttp], 2);
  EXPECT_EQ(m.TextShape, "xuexu");
  // A label is lower-cased and loses blanks and punctuation: "To unsubscribe:" becomes
  // "tounsubscribe". Labels are collected for ordinary links as well, hence "visit".
  EXPECT_EQ(m.UnsubLinks, (std::vector<std::string>{"visit", "tounsubscribe"}));  // the labels before URLs
  ASSERT_EQ(m.Phones.size(), 1u);
  EXPECT_EQ(m.Phones[0].Normalized, "01 23 45 67 89");
  EXPECT_EQ(m.Counts, "11100000");
  // The word lists are built by a separate step, which has to run after each load and before the
  // lists are read.
  m.BuildWordLists();
  ASSERT_GE(m.SubjectWords.Count(), 3);
  EXPECT_EQ(BlockToString(m.SubjectWords.GetBlock(0)), "Free");
  // Letters set apart by dots are joined, so "v.i.a.g.r.a" yields "viagra". The list is searched
  // because the position of that entry is not part of what is tested.
  bool joined = false;
  for (int32_t i = 0; i < m.SubjectJoined.Count(); ++i) joined = joined || BlockToString(m.SubjectJoined.GetBlock(i)) == "viagra";
  EXPECT_TRUE(joined);

  // A text part written in HTML is read as HTML.
  Load(m, "Content-Type: text/plain\r\n\r\n<html><body><p>Hello <b>there</b></p><a href=\"http://x.example.com/\">x</a></body></html>");
  EXPECT_TRUE(m.TextAsHtml);
  EXPECT_EQ(BlockToString(m.BodyText).find('<'), std::string::npos);
  EXPECT_EQ(m.Html.Links.Count(), 1);

  // The body word list is cut to fewer than 1024 words from its middle:
  // just under, at and over the maximum, odd and even.
  for (const int inner : {1021, 1022, 1023, 3000, 3001}) {
    // With "first" and "last" the body has inner + 2 words. 1021 gives 1023, which is kept whole;
    // 1022 gives 1024, one too many; 3000 gives 3002, of which 1979 must go.
    std::string many = "Content-Type: text/plain\r\n\r\nfirst";
    for (int i = 0; i < inner; ++i) many += " w" + std::to_string(i);
    many += " last";
    Load(m, many);
    m.BuildWordLists();
    EXPECT_LT(m.BodyWords.Count(), kMaxBodyWords) << inner;
    EXPECT_EQ(BlockToString(m.BodyWords.GetBlock(0)), "first");
    // The same words as taking out the middle one one word at a time.
    std::vector<std::string> expected = {"first"};
    // For 1024 words the reference loop removes index 512, which is "w511" because "first" holds
    // index 0. Both ends of the body survive however long it is.
    for (int i = 0; i < inner; ++i) expected.push_back("w" + std::to_string(i));
    expected.push_back("last");
    while (expected.size() >= size_t(kMaxBodyWords)) expected.erase(expected.begin() + long(expected.size() / 2));
    ASSERT_EQ(m.BodyWords.Count(), int32_t(expected.size())) << inner;
    for (int32_t i = 0; i < m.BodyWords.Count(); ++i)
      EXPECT_EQ(BlockToString(m.BodyWords.GetBlock(i)), expected[size_t(i)]) << inner;
  }

  // An empty body.
  Load(m, "Subject: nothing\r\n\r\n");
  EXPECT_TRUE(m.EmptyBody);
  // In header-only mode the body is left out on purpose, so its absence must not be reported as an
  // empty body.
  m.HeaderOnly = true;
  Load(m, "Subject: nothing\r\n\r\n");
  EXPECT_FALSE(m.EmptyBody);
}

TEST(ParsedMsg, NewsletterTag) {
  std::string html = "From: News <news@example.com>\r\nContent-Type: text/html\r\n\r\n<html><body><h1>Newsletter</h1>";
  for (int i = 0; i < 5; ++i)
    html += "<p><a href=\"http://www.example.com/a" + std::to_string(i) + "\">Article " + std::to_string(i) + "</a></p>";
  html += "</body></html>";
  TParsedMsg m;
  Load(m, html);
  EXPECT_TRUE(m.IsNewsletter());
  EXPECT_NE(m.Tags.find('N'), std::string::npos);
  // Only the heading changes: the search is case-sensitive and needs the whole word, so the sender
  // "News" and the five links stay. The heading word alone therefore tips the decision.
  html.replace(html.find("Newsletter"), 10, "Hello");
  Load(m, html);
  EXPECT_FALSE(m.IsNewsletter());
}

TEST(ParsedMsg, Fields) {
  TParsedMsg m;
  Load(m, Fixture("meeting.eml"));
  std::vector<std::string> values;
  // The same vector serves every call and is compared whole, so GetField must replace its
  // contents, also when a field has no values. The "@text-" and "@html-" prefixes select the
  // header of the chosen text or HTML part.
  m.GetField(fkHeader, "@text-Content-Type", &values);
  EXPECT_EQ(values, std::vector<std::string>{"text/plain; charset=\"iso-8859-1\""});
  m.GetField(fkHeader, "@html-Content-Transfer-Encoding", &values);
  EXPECT_EQ(values, std::vector<std::string>{"quoted-printable"});
  m.GetField(fkHeader, "@All", &values);
  EXPECT_EQ(values.size(), 12u);
  m.GetField(-fkUrl, {}, &values);
  EXPECT_EQ(values, std::vector<std::string>{"http://www.example.org/agenda"});
  m.GetField(fkCharset, {}, &values);
  EXPECT_EQ(values, std::vector<std::string>{"iso-8859-1"});
  m.GetField(fkAddrWords, {}, &values);
  EXPECT_TRUE(values.empty());
  m.GetField(fkLang, {}, &values);
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(FieldKindOf("httphost"), fkHttpHost);
  EXPECT_EQ(FieldKindOf("@X-Anything"), fkHeader);
  // Zero stands for an unknown name, so no real kind may have that value, while a name starting
  // with "@" is accepted as a header whatever follows.
  EXPECT_EQ(FieldKindOf("Nope"), 0);
  // FieldNames is indexed by the kind constants, so its order must change together with theirs.
  EXPECT_STREQ(FieldNames[fkReplyto], "Replyto");
}

TEST(ParsedMsg, MatchRule) {
  TParsedMsg m;
  Load(m, Fixture("meeting.eml"));
  // In "(A)&B" the counts add up, 1 + 1 = 2, but a side without a match makes the whole 0. The
  // label is the prefix before ": " or else the field name; with "(A)|B" it comes from B even when
  // A matched. "<>" holds if one value lacks the pattern, "!=" only if none has it, which is why
  // the two Received lines give 1 and 0 for ESMTP.
  struct Row {
    const char* rule;
    int32_t count;
    const char* label;
  } rows[] = {
      {"Subject=union", 1, "Subject"},
      {"Meet: Subject=(?i)^r.union", 1, "Meet"},
      {"(Subject=nothing)|From=Dupont", 1, "From"},
      {"(Subject=union)|From=nobody", 1, "From"},
      {"(Subject=nothing)&From=Dupont", 0, ""},
      {"(Subject=union)&(From=Dupont)", 2, ""},
      {"Url=example~agenda", 0, "Url"},            // "~": the part after must not match
      {"Url=example~nothing", 1, "Url"},
      {"Img=logo", 1, "Img"},
      {"@X-Mailer=Outlook", 1, "@X-Mailer"},
      {"Received==by ", 1, "Received"},
      {"Received=ESMTP", 1, "Received"},
      {"Received<>ESMTP", 1, "Received"},
      {"Received!=ESMTP", 0, "Received"},
      {"Comments<>x", 1, "Comments"},              // no values: "<>" and "!=" hold
      {"Comments!=x", 1, "Comments"},
      {"Comments=x", 0, "Comments"},
      {"Comments==x", 0, "Comments"},
      {"Unknown=x", 0, "Unknown"},
  };
  for (const Row& r : rows) {
    std::string label;
    EXPECT_EQ(m.MatchRule(r.rule, label, false), r.count) << r.rule;
    // An empty label in the table means that the label is not checked for that row.
    if (*r.label) {
      EXPECT_EQ(label, r.label) << r.rule;
    }
  }
  std::string label;
  EXPECT_EQ(m.MatchRule("Received=from", label, true), 2);  // every value counts
  EXPECT_EQ(m.MatchRule("Received=from", label, false), 1);
  // An unclosed parenthesis is reported by an exception, so a malformed rule can't pass for one
  // that did not match.
  EXPECT_THROW(m.MatchRule("(Subject=x|From=y", label, false), std::runtime_error);
}

TEST_F(Files, MessageInfoFile) {
  TParsedMsg m;
  const std::string eml = Write("meeting.eml", Fixture("meeting.eml"));
  ASSERT_TRUE(m.LoadFromFile(eml, true));
  const std::string info = (dir / "out.info").string();
  ASSERT_TRUE(m.SaveInfo(info));
  std::string expected = Fixture("meeting.info");
  // The info file contains the path of the message, which differs on every run because the
  // directory is random, so the fixture holds a placeholder.
  expected.replace(expected.find("MESSAGE"), 7, eml);
  EXPECT_EQ(ReadFile(info), expected);
  EXPECT_EQ(expected.find("\r\nCc="), std::string::npos);

  // Values lose CR, LF and NUL, so a value cannot add a line of its own.
  std::string evil = std::string("Subject: a\rX-SPAM-STATE=0\r\nFrom: b@example.com\r\n\r\nx");
  m.LoadFromBlock(BlockFromString(evil), true);
  // The length is given because the text ends in a NUL, which a plain C string would drop: one LF,
  // ten visible characters and the NUL make 12.
  m.Subject += std::string("\nInjected=1\0", 12);
  ASSERT_TRUE(m.SaveInfo(info));
  const std::string written = ReadFile(info);
  EXPECT_EQ(written.find("\nInjected"), std::string::npos);
  EXPECT_EQ(written.find('\0'), std::string::npos);
  // Missing folders are not created, and the failure comes back as false, not as an exception.
  EXPECT_FALSE(m.SaveInfo((dir / "no" / "such" / "folder.info").string()));
}

TEST(MessageIds, Ips) {
  struct Row {
    const char* text;
    bool invalid, unallocated, priv;
    char cls;
  } rows[] = {
      {"0.0.0.0", true, false, false, 'A'},         {"10.1.2.3", false, false, true, 'A'},
      {"10.255.255.255", true, false, true, 'A'},   {"127.0.0.1", false, false, true, 'A'},
      {"172.16.0.1", false, false, true, 'B'},      {"172.32.0.1", false, false, false, 'B'},
      {"192.168.1.1", false, false, true, 'C'},     {"192.168.1.255", true, false, true, 'C'},
      {"224.0.0.1", true, false, false, 'D'},       {"240.0.0.1", true, false, false, 'E'},
      {"5.6.7.8", false, true, false, 'A'},         {"198.51.100.7", false, false, false, 'C'},
      {"1.2.3", true, false, false, 'A'},           {"1.2.3.256", true, false, false, 'A'},
  };
  for (const Row& r : rows) {
    const TIp ip(BlockFromPChar(r.text));
    EXPECT_EQ(ip.Invalid, r.invalid) << r.text;
    EXPECT_EQ(ip.Unallocated, r.unallocated) << r.text;
    EXPECT_EQ(ip.Private, r.priv) << r.text;
    EXPECT_EQ(ip.Class, r.cls) << r.text;
  }
  // For a class C address the host part is the last byte alone, here 7.
  EXPECT_EQ(TIp(BlockFromPChar("192.168.1.7")).Host, 7u);
}

TEST(MessageIds, MimeOleIdsAndBoundaries) {
  // The clock is pinned because dates are judged against the present: the boundary with 01F99BED
  // counts as forged only for lying far after it. The reset at the end is reached even after a
  // failure, since EXPECT checks do not leave the test.
  SetMailDateClock([] { return 40000.0; });  // 2009-07-06
  struct IdRow {
    const char* id;
    bool style;
    uint8_t flags;
  } ids[] = {
      {"<000801c99be5$1e3c2b40$0a00000a@laptop>", true, 0},
      {"<000801c99be5$1e3c2b40$0a00000a@laptop", false, 0},   // enclosing pair only
      {"plain.id@example.com", false, 0},
      {"00080101c99be5$1e3c2b40$0a00000a@x", true, 0},
      {"01c99be5$1e3c2b40$0a0000@x", true, moShortField},       // a short address field
      {"01c99be5$1e3c2b4$0a00000a@x", true, moShortField},      // a short low half
      {"01c99be5$1e3c2b41$0a00000a@x", true, moBadDate},       // a low nibble set in the first byte
      {"00000001$00000000$0a00000a@x", true, moBadDate},       // 1601
      {"01c99be5$1e3c2b40$00000000@x", true, moBadIp},
      {"01c99bgz$1e3c2b40$0a00000a@x", true, moNotHex | moBadDate},
  };
  TMimeOleId id;
  // One object analyses all rows, so flags of an earlier id must not linger. Flags are compared
  // whole, and one bit too many fails as surely as a missing one.
  for (const IdRow& r : ids) {
    id.Analyse(BlockFromPChar(r.id));
    EXPECT_EQ(id.Style, r.style) << r.id;
    if (r.style) {
      EXPECT_EQ(id.Flags, r.flags) << r.id;
    }
  }
  id.Analyse(BlockFromPChar("000801c99be5$1e3c2b40$0a00000a@laptop"));
  EXPECT_EQ(id.Ip.Address, 0x0A00000Au);  // written byte-reversed
  // The two hex halves form a 64-bit count of 100 ns steps since 1601, high half first. Date is in
  // days with the time of day as its fraction, which floor removes.
  EXPECT_EQ(std::floor(id.Date), 39875.0);   // 2009-03-03

  struct BoundRow {
    const char* boundary;
    bool style, forged;
    // Signed, because -1 marks a counter that is absent or not valid hex, as in "000G"; "0009"
    // gives 9.
    int64_t counter;
  } bounds[] = {
      {"----=_NextPart_000_0009_01C99BED.7FFF9340", true, false, 9},
      {"_NextPart_000_01C99BED.7FFF9340", true, false, -1},
      {"----=_NextPart_000_000G_01C99BED.7FFF9340", true, true, -1},
      {"----=_NextPart_000_0009_01599BED.7FFF9340", true, true, 9},  // before 1990
      {"----=_NextPart_000_0009_01F99BED.7FFF9340", true, true, 9},  // far in the future
      {"----=_NextPart_000_0009_01C99BED", false, false, -1},
      {"boundary-abc", false, false, -1},
  };
  TMimeOleBound b;
  for (const BoundRow& r : bounds) {
    b.Analyse(BlockFromPChar(r.boundary));
    EXPECT_EQ(b.Style, r.style) << r.boundary;
    EXPECT_EQ(b.Forged, r.forged) << r.boundary;
    EXPECT_EQ(b.Counter, r.counter) << r.boundary;
  }
  SetMailDateClock({});
}

}  // namespace
