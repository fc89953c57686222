// The rule engine: how points and causes add up, the scoring sequence's
// early ends (no header, virus suspicion, caller lists, notifications),
// the rule battery's stop, individual rules on small messages, and the
// X-SPAM header block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zuzidudo/builtin_tables.h"
#include "zuzidudo/spam_filter.h"

namespace {

// Header lines joined with CR LF, a blank line, then the body.
std::string Mail(const std::vector<std::string>& headers, const std::string& body) {
  std::string s;
  for (const std::string& h : headers) s += h + "\r\n";
  return s + "\r\n" + body;
}

const std::vector<std::string> kPlain = {
    "From: Julien Bernard <julien.bernard@exemple-asso.fr>", "To: claire.martin@kestrap.test",
    "Subject: Reunion de jeudi", "Date: Tue, 10 Nov 2026 09:13:55 +0100",
    "Message-ID: <5f2c1e7a3b9d@exemple-asso.fr>", "Content-Type: text/plain; charset=utf-8"};

std::vector<std::string> With(std::vector<std::string> headers, const std::string& name, const std::string& line) {
  for (std::string& h : headers)
    if (h.rfind(name + ":", 0) == 0) {
      if (line.empty()) h.clear();
      else h = line;
      headers.erase(std::remove(headers.begin(), headers.end(), std::string()), headers.end());
      return headers;
    }
  if (!line.empty()) headers.push_back(line);
  return headers;
}

// The headers with Received lines on top, the newest first.
std::vector<std::string> Received(std::vector<std::string> headers, const std::vector<std::string>& lines) {
  headers.insert(headers.begin(), lines.begin(), lines.end());
  return headers;
}

struct Scored {
  std::unique_ptr<TqzMsg> msg = std::make_unique<TqzMsg>();
  int32_t score = 0;
  const std::string& causes() const { return msg->Spam.causes; }
  int32_t state() const { return msg->Spam.state; }
};

// Loaded once and given back with its hit counters cleared, as the
// library's own calls do, so that no message's verdict leans on another's.
TQzDico& BuiltinDico() {
  static TQzDico dico;
  if (!dico.Loaded()) dico.LoadImage(BuiltinKeywordImage());
  dico.ClearCounters();
  return dico;
}

Scored Rate(const std::string& text, uint8_t flags = QZ_FULL_RUN, int32_t rules = 7, bool withDico = true,
           const char* listA = nullptr) {
  Scored r;
  TQzSpamInfos infos{};
  infos.Size = QZ_SPAM_INFOS_SIZE;
  infos.Flags = flags;
  TQzFilterParams params{8, rules};
  infos.FilterParams = &params;
  if (listA) infos.UserListA = TQzBlock{static_cast<uint32_t>(std::strlen(listA)), const_cast<char*>(listA)};
  r.msg->SetContext("claire.martin@kestrap.test", "");
  r.msg->LoadFromBlock(BlockFromString(text), true);
  r.score = r.msg->Score(&infos, withDico ? &BuiltinDico() : nullptr, true);
  return r;
}

bool Has(const Scored& r, const std::string& cause) { return r.causes().find(cause) != std::string::npos; }

TEST(SpamState, AddFormatsCountsTipsAndCaps) {
  struct Case {
    int32_t points;
    bool tip;
    int32_t count;
    const char* causes;
    int32_t score;
  } cases[] = {
      {60, false, 2, "2xword (120)", 120},     {60, false, 5, "4xword (240)", 240},
      {30, false, 5, "5xword (150)", 150},     {30, true, 1, "[tips]word (130)", 130},
      {0, true, 1, "[tips]word (100)", 100},   {20, true, 1, "[tips]word (20)", 20},
      {0, false, 3, "", 0},                    {-50, false, 1, "word (-50)", -50},
  };
  for (const Case& c : cases) {
    TSpamState s;
    s.Add(c.points, "word", c.tip, c.count);
    EXPECT_EQ(s.causes, c.causes) << c.points << " " << c.count;
    EXPECT_EQ(s.score, c.score);
  }
  TSpamState s;
  s.Add(10, "a");
  s.Add(20, "b");
  EXPECT_EQ(s.causes, "a (10);b (20)");
  EXPECT_EQ(s.score, 30);
}

TEST(ScoringSequence, TextWithoutHeadersIsNotAMail) {
  const Scored r = Rate("just some words\r\nand more words\r\n");
  EXPECT_EQ(r.score, 200);
  EXPECT_EQ(r.state(), ssSpam);
  EXPECT_EQ(r.causes(), "This is not a mail (200)");
}

TEST(ScoringSequence, CallerListsSettleTheVerdict) {
  const std::string text = Mail(kPlain, "Bonjour,\r\nA jeudi.\r\n");
  const Scored black = Rate(text, QZ_FULL_RUN, 7, true, "-julien.bernard@exemple-asso.fr");
  EXPECT_EQ(black.state(), ssSpam);
  EXPECT_EQ(black.score, 5000);
  EXPECT_EQ(black.causes(), "From=julien.bernard@exemple-asso.fr (5000)");
  std::vector<std::string> colour;
  black.msg->GetField(fkList, "", &colour);
  EXPECT_EQ(colour, std::vector<std::string>{"Green"});  // not above 5000

  const Scored white = Rate(text, QZ_FULL_RUN, 7, true, "+Julien*\r\n");
  EXPECT_EQ(white.state(), ssHam);
  EXPECT_EQ(white.score, -5000);

  // Every sender address equal to the first recipient's: "+" lines are ignored.
  const std::string self = Mail(With(kPlain, "To", "To: julien.bernard@exemple-asso.fr"), "Bonjour,\r\n");
  EXPECT_FALSE(Has(Rate(self, QZ_FULL_RUN, 7, true, "+julien*"), "From="));

  const Scored byIp = Rate(Mail(With(kPlain, "Received",
                                    "Received: from relay.exemple-asso.fr (relay [192.0.2.10]) by mx.kestrap.test "
                                    "with ESMTP id 1234; Tue, 10 Nov 2026 09:14:02 +0100"),
                               "Bonjour\r\n"),
                          QZ_FULL_RUN, 7, true, "-192.0.2.*");
  EXPECT_EQ(byIp.causes(), "IP=192.0.2.10 (5000)");
}

TEST(ScoringSequence, EverWhiteAndRuleBitsAndNoDictionary) {
  // A read receipt matches the "EverWhiteRegex" section.
  const std::string receipt = Mail(With(kPlain, "Content-Type",
                                        "Content-Type: multipart/report; report-type=disposition-notification; "
                                        "boundary=\"b1\""),
                                   "--b1\r\nContent-Type: text/plain\r\n\r\nLu.\r\n--b1--\r\n");
  const Scored r = Rate(receipt);
  EXPECT_EQ(r.score, -100);
  EXPECT_EQ(r.causes(), "EverWhite (-100)");
  // Without the rules bit nothing runs; without a dictionary only the
  // dictionary-free rules do.
  const std::string dot = Mail(kPlain, ".\r\n");
  EXPECT_EQ(Rate(dot, QZ_FULL_RUN, 6).score, 0);
  EXPECT_TRUE(Has(Rate(dot, QZ_FULL_RUN, 7, false), "DotOnly (200)"));
}

TEST(ScoringSequence, BatteryStopsAboveTwoHundredUnlessFullRun) {
  // No date (49), no From (60), and a forged mailer: rule 38 runs third.
  auto headers = With(With(kPlain, "Date", ""), "From", "");
  headers.push_back("X-Mailer: The Bat! (v3.0)");
  headers = With(headers, "Message-ID", "Message-ID: <abc.20261110091355@bat.test>");
  const std::string text = Mail(headers, ".\r\n");
  const Scored quick = Rate(text, 0);
  const Scored full = Rate(text, QZ_FULL_RUN);
  EXPECT_GT(quick.score, 200);
  EXPECT_FALSE(Has(quick, "DotOnly"));  // rule 24 comes long after
  EXPECT_TRUE(Has(full, "DotOnly (200)"));
  EXPECT_GT(full.score, quick.score);
}

TEST(HeaderRules, CausesOnSmallMessages) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    std::string body;
    const char* cause;
    bool present;
  } cases[] = {
      {"no date", With(kPlain, "Date", ""), "Bonjour\r\n", "No date field (49)", true},
      {"no date is no anomaly", With(kPlain, "Date", ""), "Bonjour\r\n", "Date anomaly", false},
      {"date", kPlain, "Bonjour\r\n", "No date field", false},
      // The date's zone is judged by the keyword lists' header rules.
      {"zone beyond fourteen hours", With(kPlain, "Date", "Date: Sun, 25 Aug 2002 06:08:23 -1900"), "Bonjour\r\n",
       "^-1900 (60)", true},
      {"zone minutes beyond 59", With(kPlain, "Date", "Date: Sun, 25 Aug 2002 06:08:23 +0575"), "Bonjour\r\n",
       "^+0575 (60)", true},
      {"farthest real zone", With(kPlain, "Date", "Date: Sun, 25 Aug 2002 06:08:23 +1400"), "Bonjour\r\n",
       "^+1400", false},
      {"zone by name", With(kPlain, "Date", "Date: Sun, 25 Aug 2002 06:08:23 EDT"), "Bonjour\r\n", "No-Zone", false},
      {"no zone", With(kPlain, "Date", "Date: Sat, 14 Sep 2002 13:36:40"), "Bonjour\r\n", "^No-Zone (60)", true},
      {"comment for a zone", With(kPlain, "Date", "Date: Mon, 16 Sep 2002 03:27:38 (GMT)"), "Bonjour\r\n",
       "No-Zone", false},
      {"missing from", With(kPlain, "From", ""), "Bonjour\r\n", "missing FROM field (60)", true},
      {"missing to", With(kPlain, "To", ""), "Bonjour\r\n", "mising TO field (30)", true},
      {"empty subject", With(kPlain, "Subject", "Subject: "), "Bonjour\r\n", "Empty subject (10)", true},
      {"subject begins with the local part",
       With(kPlain, "Subject", "Subject: claire.martin: votre facture"), "Bonjour\r\n",
       "Subject begin by claire.martin (25)", true},
      {"local part followed by letters", With(kPlain, "Subject", "Subject: claire.martinez arrive"), "Bonjour\r\n",
       "Subject begin by", false},
      {"dollar ids", With(kPlain, "Message-ID", "Message-ID: <AB$0000$0000@x.test>"), "Bonjour\r\n",
       "Suspect message Id (90)", true},
      {"id ends with the sender",
       With(kPlain, "Message-ID", "Message-ID: <X7k2julien.bernard@exemple-asso.fr>"), "Bonjour\r\n",
       "Suspect message Id (100)", true},
      {"the bat", With(kPlain, "X-Mailer", "X-Mailer: The Bat! (v3.0) Professional"), "Bonjour\r\n",
       "The Bat (50)", true},
      {"forged the bat", With(kPlain, "X-Mailer", "X-Mailer: The Bat!"), "Bonjour\r\n", "Fgd The Bat (200)", true},
      {"the bat stamps its local time",
       With(With(kPlain, "X-Mailer", "X-Mailer: The Bat! (v1.61)"), "Message-ID",
            "Message-ID: <63161136381.20261110091355@exemple-asso.fr>"),
       "Bonjour\r\n", "Fgd The Bat", false},
      {"a sound the bat still names itself",
       With(With(kPlain, "X-Mailer", "X-Mailer: The Bat! (v1.61)"), "Message-ID",
            "Message-ID: <63161136381.20261110091355@exemple-asso.fr>"),
       "Bonjour\r\n", "The Bat (50)", true},
      {"the bat stamped in another zone",
       With(With(kPlain, "X-Mailer", "X-Mailer: The Bat! (v1.61)"), "Message-ID",
            "Message-ID: <63161136381.20261110081355@exemple-asso.fr>"),
       "Bonjour\r\n", "Fgd The Bat (200)", true},
      // Entourage stamps its id with the local time the Date line shows, in
      // seconds since 1904: 09:13:55 at -0500 is E71890D3, and read as UTC
      // the same stamp would be five hours off.
      {"entourage stamps its local time",
       With(With(With(kPlain, "Date", "Date: Tue, 10 Nov 2026 09:13:55 -0500"), "User-Agent",
                 "User-Agent: Microsoft-Entourage/11.4.0.080122"),
            "Message-ID", "Message-ID: <E71890D3.2A4B%julien.bernard@exemple-asso.fr>"),
       "Bonjour\r\n", "Fgd Entourage", false},
      {"entourage stamped with the UTC time",
       With(With(With(kPlain, "Date", "Date: Tue, 10 Nov 2026 09:13:55 -0500"), "User-Agent",
                 "User-Agent: Microsoft-Entourage/11.4.0.080122"),
            "Message-ID", "Message-ID: <E718D723.2A4B%julien.bernard@exemple-asso.fr>"),
       "Bonjour\r\n", "Fgd Entourage (200)", true},
      {"entourage without its stamp",
       With(With(kPlain, "User-Agent", "User-Agent: Microsoft-Entourage/11.4.0.080122"), "Message-ID",
            "Message-ID: <5f2c1e7a3b9d@exemple-asso.fr>"),
       "Bonjour\r\n", "Fgd Entourage (200)", true},
      {"mime-tools single part", With(With(kPlain, "X-Mailer", "X-Mailer: MIME-tools 5.41"), "Message-ID",
                                      "Message-ID: <20261110081355.822B53942@exemple-asso.fr>"),
       "Bonjour\r\n", "Fgd MimeTools", false},
      // The relay stamps the id in its own zone, a calendar day ahead of the
      // Date written in GMT; two days apart is no zone.
      {"mime-lite id stamped in the relay's zone",
       With(With(kPlain, "X-Mailer", "X-Mailer: MIME::Lite 2.106"), "Message-ID",
            "Message-ID: <20261111074358.3875C198BD@web6.exemple-asso.fr>"),
       "Bonjour\r\n", "Fgd MimeTools", false},
      {"mime-lite id two days off",
       With(With(kPlain, "X-Mailer", "X-Mailer: MIME::Lite 2.106"), "Message-ID",
            "Message-ID: <20261112074358.3875C198BD@web6.exemple-asso.fr>"),
       "Bonjour\r\n", "Fgd MimeTools (200)", true},
      // MIME::Lite left the id to the relay, which wrote its own.
      {"mime-lite id written by the relay",
       With(With(kPlain, "X-Mailer", "X-Mailer: MIME::Lite 2.117"), "Message-ID",
            "Message-ID: <E17q5z6-0007ml-00@web12.exemple-asso.fr>"),
       "Bonjour\r\n", "Fgd MimeTools", false},
      {"pine of a patched build",
       With(kPlain, "Message-ID", "Message-ID: <Pine.GSO.3.95.iB1.0.1261110091355.513A-100000@vtn1>"), "Bonjour\r\n",
       "Fgd Pine", false},
      {"pine stamped weeks before its date",
       With(kPlain, "Message-ID", "Message-ID: <Pine.LNX.4.44.1261001091355.513A-100000@vtn1>"), "Bonjour\r\n",
       "Fgd Pine (200)", true},
      {"forged apple mail",
       With(kPlain, "Message-ID", "Message-ID: <ABCDEFGH-ABCD-1ABC-ABCD-ABCDEFGHIJ@mac.test>"), "Bonjour\r\n",
       "Fgd AppleMail (200)", true},
      {"sylpheed", With(With(kPlain, "X-Mailer", "X-Mailer: Sylpheed 2.4"), "Message-ID",
                        "Message-ID: <20261110091355.0a1b2c3d.julien@exemple-asso.fr>"),
       "Bonjour\r\n", "Fgd Sylpheed", false},
      {"sylpheed a month off", With(With(kPlain, "X-Mailer", "X-Mailer: Sylpheed 2.4"), "Message-ID",
                                    "Message-ID: <20261010091355.0a1b2c3d.julien@exemple-asso.fr>"),
       "Bonjour\r\n", "Fgd Sylpheed (200)", true},
      {"thread index of 20 bytes", With(kPlain, "Thread-Index", "Thread-Index: AAAAAAAAAAAAAAAAAAAAAAAAAAA="),
       "Bonjour\r\n", "Forged thid (200)", true},
      {"subst header", With(kPlain, "To", "To: %RND_USER@kestrap.test"), "Bonjour\r\n", "Subst header (200)",
       true},
      {"lo smtpsvc",
       With(kPlain, "Received",
            "Received: from unknown (HELO pc) by mail.test with Microsoft SMTPSVC(6.0.3790.0); "
            "Tue, 10 Nov 2026 09:14:02 +0100"),
       "Bonjour\r\n", "LoSMTPSVC (60)", true},
      {"hi smtpsvc",
       With(kPlain, "Received",
            "Received: from pc.test ([203.0.113.5]) by mail.test with Microsoft SMTPSVC(10.0.0.0); "
            "Tue, 10 Nov 2026 09:14:02 +0100"),
       "Bonjour\r\n", "HiSMTPSVC (200)", true},
      // A message picked up from a web mail service's own store names no
      // relay and no server version.
      {"web mail pickup hop",
       With(kPlain, "Received",
            "Received: from mail pickup service by hotmail.com with Microsoft SMTPSVC; "
            "Tue, 10 Nov 2026 00:13:56 -0800"),
       "Bonjour\r\n", "SMTPSVC", false},
      {"sendmail id of its own hop",
       With(kPlain, "Received",
            "Received: from relay.test ([203.0.113.5]) by mx.test (8.11.6/8.11.6) with ESMTP id yAA8DtZ09984; "
            "Tue, 10 Nov 2020 09:13:58 +0100"),
       "Bonjour\r\n", "Forged rcvd", false},
      {"sendmail id ten days off",
       With(kPlain, "Received",
            "Received: from relay.test ([203.0.113.5]) by mx.test (8.11.6/8.11.6) with ESMTP id yAA8DtZ09984; "
            "Fri, 20 Nov 2020 09:13:58 +0100"),
       "Bonjour\r\n", "Forged rcvd Sendmail (203)", true},
      {"web mail front end without its headers",
       With(kPlain, "Received",
            "Received: from 203.0.113.7 by by12fd.bay12.hotmail.msn.com with HTTP; Tue, 10 Nov 2026 08:13:55 GMT"),
       "Bonjour\r\n", "Fgd Hotmail (200)", true},
      // A list gateway writes one fixed Exim-style id, years older than its
      // hops, into both of its Received lines: a constant, not a forged clock.
      {"fixed gateway id on both hops",
       Received(kPlain, {"Received: from list.gateway.test ([192.0.2.7]) by mx.kestrap.test with esmtp "
                         "id 1lGhDU-000001-00; Tue, 10 Nov 2026 09:14:02 +0100",
                         "Received: from news by list.gateway.test with local id 1lGhDU-000001-00; "
                         "Tue, 10 Nov 2026 09:13:59 +0100"}),
       "Bonjour\r\n", "Exim", false},
      // A made-up sender whose address is also built from its name: both
      // tests add, each on its own.
      {"made-up sender", With(kPlain, "From", "From: Xqzv Wrtpkq <xwrtpkqab@exemple.test>"), "Hello\r\n",
       "Mail Spring (157);Fall (103)", true},
      {"a regex section shows what it found", With(kPlain, "Subject", "Subject: Vite !!!!"), "Bonjour\r\n",
       "^!!!! (50)", true},
      {"exim id of its own hop",
       With(kPlain, "Received",
            "Received: from relay.test ([203.0.113.5]) by mx.test with esmtp (Exim 4.96) id 1xQoTm-000abc-Zz; "
            "Tue, 10 Nov 2026 16:14:02 +0000"),
       "Bonjour\r\n", "Forged rcvd", false},
      {"exim id seven hours off",
       With(kPlain, "Received",
            "Received: from relay.test ([203.0.113.5]) by mx.test with esmtp (Exim 4.96) id 1xQhvW-000abc-Zz; "
            "Tue, 10 Nov 2026 16:14:02 +0000"),
       "Bonjour\r\n", "Forged rcvd Exim (203)", true},
  };
  for (const Case& c : cases) {
    const Scored r = Rate(Mail(c.headers, c.body));
    EXPECT_EQ(Has(r, c.cause), c.present) << c.name << ": " << r.causes();
  }
}

// "Natch4": a MIME-OLE id stamped at the Date's UTC time by Outlook Express
// with a counter past 4095. The same stamp from a mailer that keeps UTC in a
// zone of +0100 is sound mail, and so is an id stamped at the local time.
TEST(HeaderRules, MimeOleIdClockAndCounter) {
  const std::string utc = "01DD70EB$6DA2E380", local = "01DD70F3$CF674B80";  // 08:13:55 and 09:13:55 UTC
  const auto mail = [](const std::string& mailer, const std::string& counter, const std::string& stamp) {
    auto headers = With(kPlain, "Message-ID", "Message-ID: <" + counter + stamp + "$0a00a8c0@exemple-asso.fr>");
    if (!mailer.empty()) headers = With(headers, "X-Mailer", "X-Mailer: " + mailer);
    return Mail(headers, "Bonjour\r\n");
  };
  const std::string oe = "Microsoft Outlook Express 6.00.2800.1106";
  const struct {
    const char* name;
    std::string text;
    bool natch4;
  } cases[] = {
      {"outlook express, counter past 4095, UTC stamp", mail(oe, "1000", utc), true},
      {"outlook express, counter 4095", mail(oe, "0fff", utc), false},
      {"outlook express, local stamp", mail(oe, "1000", local), false},
      {"another mailer, UTC stamp in a +0100 zone", mail("", "0001", utc), false},
      {"another mailer, local stamp in a +0100 zone", mail("", "0001", local), false},
  };
  for (const auto& c : cases) {
    const Scored r = Rate(c.text);
    EXPECT_EQ(Has(r, "Natch4 (200)"), c.natch4) << c.name << ": " << r.causes();
  }
}

// A multipart/related message in the manner of a MIME-OLE mailer: its
// boundary and its picture's Content-ID each carry a file time.
std::string OlePicture(const std::string& cidTime) {
  return "From: Julien Bernard <julien.bernard@exemple-asso.fr>\r\nTo: claire.martin@kestrap.test\r\n"
         "Subject: Photo\r\nDate: Tue, 10 Nov 2026 09:13:55 +0100\r\n"
         "Message-ID: <5f2c1e7a3b9d@exemple-asso.fr>\r\n"
         "Content-Type: multipart/related; boundary=\"----=_NextPart_000_0001_01DD70F3.CF7A1030\"\r\n\r\n"
         "------=_NextPart_000_0001_01DD70F3.CF7A1030\r\nContent-Type: text/plain\r\n\r\nLa photo.\r\n"
         "------=_NextPart_000_0001_01DD70F3.CF7A1030\r\nContent-Type: image/gif\r\n"
         "Content-ID: <0000" + cidTime + "$0a00a8c0@pc>\r\n\r\nR0lGODlh\r\n"
         "------=_NextPart_000_0001_01DD70F3.CF7A1030--\r\n";
}

TEST(HeaderRules, StructureCidsAndRecipients) {
  const std::string multipartHead =
      "From: Julien Bernard <julien.bernard@exemple-asso.fr>\r\nTo: claire.martin@kestrap.test\r\n"
      "Subject: Reunion\r\nDate: Tue, 10 Nov 2026 09:13:55 +0100\r\nMessage-ID: <5f2c1e7a3b9d@exemple-asso.fr>\r\n"
      "Content-Type: multipart/mixed; boundary=\"XX\"\r\n";
  const std::string parts = "--XX\r\nContent-Type: text/plain\r\n\r\nBonjour\r\n--XX--\r\n";
  struct Case {
    const char* name;
    std::string text;
    const char* cause;
    bool present;
  } cases[] = {
      {"header ends at the boundary line", multipartHead + parts, "Header error (50)", true},
      {"text after the closing boundary", multipartHead + "\r\n" + parts + "Envoye depuis mon ordinateur\r\n",
       "Header error", false},
      // The picture written at 08:13:55.123 UTC, the boundary at 09:13:55.123
      // local time (+0100): one instant. Written at 10:13 UTC it is forged.
      {"content id in UTC, boundary in local time", OlePicture("01DD70EB$6DB5A830"), "Forged cid", false},
      {"content id an hour off the boundary", OlePicture("01DD70FC$313E7830"), "Forged cid7 (200)", true},
      {"one bare recipient", Mail(kPlain, "Bonjour\r\n"), "@!Recipients", false},
      {"a recipient named", Mail(With(kPlain, "To", "To: Claire Martin <claire.martin@kestrap.test>"), "Bonjour\r\n"),
       "@!Recipients (-200)", true},
      {"two recipients shown", Mail(With(kPlain, "To", "To: claire.martin@kestrap.test, paul@exemple-asso.fr"),
                                    "Bonjour\r\n"),
       "@!Recipients (-200)", true},
      {"a second recipient in copy", Mail(With(kPlain, "Cc", "Cc: Paul <paul@exemple-asso.fr>"), "Bonjour\r\n"),
       "@!Recipients (-200)", true},
      // The keyword lists weigh what a bulk mailer writes for a name.
      {"undisclosed recipients", Mail(With(kPlain, "To", "To: undisclosed-recipients:;"), "Bonjour\r\n"),
       "To=undisclosed-recipient (200)", true},
      {"a site's role address", Mail(With(kPlain, "To", "To: webmaster@kestrap.test"), "Bonjour\r\n"),
       "To=webmaster@ (30)", true},
      {"the address written as its own name",
       Mail(With(kPlain, "To", "To: \"claire.martin@kestrap.test\" <claire.martin@kestrap.test>"), "Bonjour\r\n"),
       "^\"claire.martin@kestrap.test\" <claire.martin@kestrap.test> (150)", true},
      {"a person's name", Mail(With(kPlain, "To", "To: \"Claire Martin\" <claire.martin@kestrap.test>"), "Bonjour\r\n"),
       "(150)", false},
  };
  for (const Case& c : cases) {
    const Scored r = Rate(c.text);
    EXPECT_EQ(Has(r, c.cause), c.present) << c.name << ": " << r.causes();
  }
}

// The sender lists of the keyword data: an entry is found anywhere in a
// mailbox's name or address, whatever the case of its letters. "SpamFrom"
// reads every sender mailbox and counts its first entry found once;
// "SpamReplyTo" reads the Reply-To mailbox alone; "HamFrom" only lowers.
TEST(HeaderRules, SenderLists) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    const char* cause;
    bool present;
  } cases[] = {
      {"listed address", With(kPlain, "From", "From: Service des gains <lottery@gains-express.test>"),
       "SpamFrom=lottery (100)", true},
      {"listed name", With(kPlain, "From", "From: \"Casino Royal\" <info@jeux-en-ligne.test>"),
       "SpamFrom=casino (60)", true},
      {"capitals", With(kPlain, "From", "From: WINNER-NOTICE@GAINS-EXPRESS.TEST"), "SpamFrom=winner (60)", true},
      {"unlisted sender", kPlain, "SpamFrom", false},
      {"a listed Return-Path", With(kPlain, "Return-Path", "Return-Path: <bounce-promo@envoi.test>"),
       "SpamFrom=promo (30)", true},
      // The list's order decides, not the mailboxes': lottery comes first.
      {"one count for the first entry found",
       With(With(kPlain, "From", "From: Casino <casino@jeux.test>"), "Sender", "Sender: lottery@jeux.test"),
       "SpamFrom=lottery (100)", true},
      {"no second count", With(With(kPlain, "From", "From: Casino <casino@jeux.test>"), "Sender",
                               "Sender: lottery@jeux.test"),
       "SpamFrom=casino", false},
      {"reply-to list", With(kPlain, "Reply-To", "Reply-To: Payout Desk <claims@payout.test>"),
       "SpamReplyTo=claims (60)", true},
      {"reply-to list by a country's ending", With(kPlain, "Reply-To", "Reply-To: ivan@mail.ru"),
       "SpamReplyTo=.ru (30)", true},
      {"reply-to list never reads From", With(kPlain, "From", "From: Payout Desk <claims@payout.test>"),
       "SpamReplyTo", false},
      {"ham list", With(kPlain, "From", "From: Impots <contact@dgfip.finances.gouv.fr>"),
       "HamFrom=.gouv.fr (-30)", true},
      {"ham list, unlisted", kPlain, "HamFrom", false},
  };
  for (const Case& c : cases) {
    const Scored r = Rate(Mail(c.headers, "Bonjour,\r\nA jeudi.\r\n"));
    EXPECT_EQ(Has(r, c.cause), c.present) << c.name << ": " << r.causes();
  }

  // What a list weighs is what the message scores more or less than the
  // same message from an unlisted sender: here a listed sender alone makes
  // the verdict.
  const auto rate = [](const std::string& from) {
    return Rate(Mail(With(With(kPlain, "From", "From: " + from), "Subject", "Subject: Votre dossier"),
                     "Voici le document promis.\r\n"));
  };
  const Scored unlisted = rate("Julien Bernard <lotto@exemple-asso.fr>");
  const Scored listed = rate("Julien Bernard <lottery@exemple-asso.fr>");
  EXPECT_EQ(listed.score, unlisted.score + 100) << listed.causes();
  EXPECT_EQ(unlisted.state(), ssHam) << unlisted.causes();
  EXPECT_EQ(listed.state(), ssSpam) << listed.causes();
  EXPECT_EQ(rate("Julien Bernard <julien.bernard@exemple.gouv.fr>").score,
            rate("Julien Bernard <julien.bernard@exemple.gouv.be>").score - 30);
}

TEST(BodyRules, CausesOnSmallMessages) {
  std::string filler;
  for (int i = 0; i < 50; ++i) filler += "abcdefgh ";
  std::string twelve = "Subject: ";
  for (int i = 0; i < 12; ++i) twelve += "lorem ";
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    std::string body;
    const char* cause;
  } cases[] = {
      {"dot only", kPlain, ".\r\n", "DotOnly (200)"},
      {"filler words", kPlain, "Bonjour\r\n" + filler + "\r\n", "ANTIBAYES (300)"},
      {"subject filler", With(kPlain, "Subject", twelve), "Bonjour\r\n", "SUBJECT ANTIBAYES (120)"},
      {"useless chars", kPlain, "c|i|a|l|i|s en promotion\r\n", "Useless chars (150)"},
      {"a word broken again counts again", kPlain, "M*A*S*H, then M*A*S*H again\r\n", "Useless chars (180)"},
      // Sentences of one, two, then three ", ".
      {"growing sentences", kPlain,
       "Bonjour\r\nthe cat, runs far . a dog, barks, loud . the sun, sets, slow, now . end\r\n",
       "ANTIBAYES-2 (300)"},
      {"duplicate lowers", kPlain, "heeello woooorld\r\n", "2 words with duplicate lowers (40)"},
      {"forged text", kPlain, "aaaaa bbbbbb cccccc\r\n", "Forged text (200)"},
      {"encoded script", With(kPlain, "Content-Type", "Content-Type: text/html"),
       "<html><body><script language=\"JScript.Encode\">#@~^CAAAAA==W!x^DKDx@#@&^</script>Bonjour</body></html>\r\n",
       "Encoded javascript (500)"},
      {"external image", With(kPlain, "Content-Type", "Content-Type: text/html"),
       "<html><body><p>Bonjour a tous</p><a href=\"http://www.shop.test/go\"><img src=\"http://img.other.test/a.gif\">"
       "</a></body></html>\r\n",
       "External img (51)"},
      {"removal picture", With(kPlain, "Content-Type", "Content-Type: text/html"),
       "<html><body><p>Bonjour a tous</p><img src=\"http://img.other.test/x/remove.gif\"></body></html>\r\n",
       "Unsubscribe image (50)"},
  };
  for (const Case& c : cases) {
    const Scored r = Rate(Mail(c.headers, c.body));
    EXPECT_TRUE(Has(r, c.cause)) << c.name << ": " << r.causes();
  }
}

// Body structure, text-part shapes and HTML pictures, one case for each
// cause of the body rules that no other table shows.
TEST(BodyRules, StructureShapesAndPictures) {
  const auto html = With(kPlain, "Content-Type", "Content-Type: text/html");
  const auto page = [](const std::string& body) { return "<html><body>" + body + "</body></html>\r\n"; };
  const struct {
    const char* name;
    std::vector<std::string> headers;
    std::string body;
    const char* cause;
  } cases[] = {
      {"empty body", kPlain, "", "Empty body (90)"},
      {"alternative of one part",
       With(kPlain, "Content-Type", "Content-Type: multipart/alternative; boundary=\"b1\""),
       "--b1\r\nContent-Type: text/plain\r\n\r\nBonjour\r\n--b1--\r\n", "Only one part (51)"},
      {"bare domain with a query", kPlain, "Bonjour, voir http://exemple.test?id=42 merci\r\n", "Link to domain (90)"},
      {"a date and a MIME line atop the body", kPlain,
       "Tue, 10 Nov 2026 09:13:55 +0100\r\nMIME-Version: 1.0\r\nBonjour\r\n", "Forged Html part (75)"},
      {"one line, one link to a site's root", kPlain, "http://promo.test/\r\n", "Text scheme 1 (100)"},
      {"closing html tag alone", html, "<body><p>Bonjour a tous</p></body></html>\r\n", "incorrect <html> tag (20)"},
      {"a picture alone", html, page("<img src=\"http://img.test/a.gif\">"), "image only message (100)"},
      {"an embedded picture alone", html, page("<img src=\"cid:a1\">"), "Embed image only message (51)"},
      {"a clickable picture alone", html, page("<a href=\"http://shop.test/\"><img src=\"http://img.test/a.gif\"></a>"),
       "Clickable image only message (200)"},
      {"a page that opens a window", html,
       "<html><body onload=\"window.open('http://shop.test/')\"><p>Bonjour a tous</p></body></html>\r\n",
       "Open Window (150)"},
      {"words split by comments", html, page("<p>Bonjour, v<!-- x -->iagra et c<!-- y -->ialis</p>"),
       "Broken words (100)"},
      {"a picture that carries a link", html,
       page("<p>Bonjour a tous</p><img src=\"http://img.test/a.gif\" alt=\"http://shop.test/\">"),
       "Hide img url (150)"},
  };
  for (const auto& c : cases) {
    const Scored r = Rate(Mail(c.headers, c.body));
    EXPECT_TRUE(Has(r, c.cause)) << c.name << ": " << r.causes();
  }
}

TEST(BodyRules, DrawnLettersMakeATtyMessage) {
  // "HI" drawn in strokes, four times over.
  std::string art;
  for (int i = 0; i < 4; ++i) art += " _   _  _____\r\n| | | ||_   _|\r\n| |_| |  | |\r\n|  _  | _| |_\r\n|_| |_||_____|\r\n\r\n";
  std::string prose;
  for (int i = 0; i < 200; ++i) prose += "Bonjour a tous, voici les nouvelles de la semaine au club.\r\n";
  const struct {
    const char* name;
    std::string body;
    bool tty;
  } cases[] = {
      {"drawn text alone", art, true},
      {"drawn text and a short line", art + "Visit our site today\r\n", true},
      {"drawn title above pages of prose", art + prose, true},
      {"a few strokes in prose", "| | | _| |_ \\_ _/ |_| | |\r\n" + prose, false},
  };
  for (const auto& c : cases) {
    const Scored r = Rate(Mail(kPlain, c.body));
    EXPECT_EQ(Has(r, "tty message (200)"), c.tty) << c.name << ": " << r.causes();
  }
}

// The ratio weighs the distinct byte values a text uses, not how often:
// thirty accented letters weigh the same alone or below pages of prose, and
// a few accents in French prose stay below the mark.
TEST(BodyRules, ExtendedCharsWeighDistinctValues) {
  const auto latin1 = With(kPlain, "Content-Type", "Content-Type: text/plain; charset=iso-8859-1");
  const std::string names = "Noms : \xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF1\xF2\xF3\xF4"
                            "\xF5\xF6\xF8\xF9\xFA\xFB\xFC\xFD\xFF\xC9\r\n";
  std::string prose;
  for (int i = 0; i < 200; ++i) prose += "Bonjour a tous, voici les nouvelles de la semaine au club.\r\n";
  const struct {
    const char* name;
    std::string body;
    bool flagged;
  } cases[] = {
      {"accented text alone", names, true},
      {"accented names below pages of prose", prose + names, true},
      {"a few accents in prose", prose + "D\xE9j\xE0 vu, \xE0 la m\xEAme heure.\r\n", false},
  };
  for (const auto& c : cases) {
    const Scored r = Rate(Mail(latin1, c.body));
    EXPECT_EQ(Has(r, "Too much extended chars (150)"), c.flagged) << c.name << ": " << r.causes();
  }
}

TEST(BodyRules, AltTextsNameTheirWordsOnce) {
  // A word entry has no text of its own; met under two pictures it is one fact.
  const Scored r = Rate(Mail(With(kPlain, "Content-Type", "Content-Type: text/html"),
                             "<html><body><p>Bonjour a tous</p><img src=\"cid:a\" alt=\"Get your free gift now\">"
                             "<img src=\"cid:b\" alt=\"Your free gift\"></body></html>\r\n"));
  const std::string cause = "<=free gift|cadeau gra...> in alt (10)";
  const size_t at = r.causes().find(cause);
  ASSERT_NE(at, std::string::npos) << r.causes();
  EXPECT_EQ(r.causes().find(cause, at + 1), std::string::npos) << r.causes();
}

TEST(BodyRules, ShopNewsletterWordsWeighNothingExcusesDo) {
  // A shop's own vocabulary and the way out it must offer add nothing; the
  // excuses of a mailer the reader never asked for do, and a sign-off counts
  // once however it is phrased.
  struct Case {
    const char* text;
    int32_t points;  // the message's score beyond the plain greeting's
  } cases[] = {
      {"To unsubscribe from this newsletter, write to us.", 0},
      // The way out a list offers by mail marks bulk mail, not spam.
      {"To unsubscribe, send a mail with the word \"Remove\" in the subject.", 60},
      {"Start your free trial at the lowest price: sign up now.", 0},
      {"Buy now at a discount.", 0},
      {"To see the whole catalogue, click here.", 20},
      {"The winner met the FBI about the percentage of dating sites.", 0},
      {"This mail is sent under Section 301 of the bill.", 80},
      {"This is a one-time mailing.", 60},
      {"You have been specially selected.", 30},
      {"We accept any credit card.", 0},
      {"I felt lonely at the conference.", 0},
      {"Bad credit? We lend.", 60},
      {"Four cartons of cigarettes delivered to your door.", 60},
      {"Best regards", -20},
      {"Cordialement", -20},
  };
  const int32_t base = Rate(Mail(kPlain, "Bonjour a tous\r\n")).score;
  for (const Case& c : cases) {
    const Scored r = Rate(Mail(kPlain, std::string("Bonjour a tous\r\n") + c.text + "\r\n"));
    EXPECT_EQ(r.score - base, c.points) << c.text << ": " << r.causes();
  }
  const auto link = [](const char* label) {
    return Rate(Mail(With(kPlain, "Content-Type", "Content-Type: text/html"),
                     std::string("<html><body><p>Bonjour a tous</p><a href=\"http://www.exemple-asso.fr/u\">") + label +
                         "</a></body></html>\r\n"));
  };
  EXPECT_FALSE(Has(link("Unsubscribe"), "Unsub ")) << link("Unsubscribe").causes();
  EXPECT_TRUE(Has(link("Remove"), "Unsub rmv (10)")) << link("Remove").causes();
}

// Scam notes whose whole pitch is a few lines (an account locked unless the
// reader "verifies", a parcel held for a fee, a trading robot, a renewal to
// refund by phone, a slimming pill, a recording unless paid in bitcoin) are
// spam; the genuine notices they imitate are not.
TEST(BodyRules, ShortScamNotesAreSpamTheNoticesTheyImitateAreNot) {
  struct Case {
    const char* subject;
    const char* body;
    bool spam;
  } cases[] = {
      {"Your account has been suspended",
       "Dear Customer,\r\nWe detected unusual activity. Your account has been suspended. Please verify your identity "
       "within 24 hours to avoid permanent closure.\r\n",
       true},
      {"New sign-in to your account",
       "Hello,\r\nA new device signed in to your account on 14 December at 11:44 (Firefox, Linux, Lyon).\r\nIf this "
       "was you, there is nothing to do. Otherwise, change your password from your account page.\r\nWe will never ask "
       "for your password by mail.\r\n",
       false},
      {"Delivery notice",
       "Your parcel could not be delivered because of unpaid customs fees. Pay 1.99 EUR to arrange a new "
       "delivery.\r\n",
       true},
      {"Your parcel is on its way",
       "Hello,\r\nYour order 2026-48213 left our warehouse today. Tracking number: 6A12345678901.\r\nThank you for "
       "your order.\r\n",
       false},
      {"Turn 250 EUR into 5000 EUR",
       "Our trading robot earns for you: guaranteed daily returns, passive income, no experience needed.\r\n", true},
      {"Invoice INV-88213: auto-renewal",
       "Your Norton 360 subscription has been renewed for 399.99 USD. If you did not authorise this payment, call our "
       "refund department.\r\n",
       true},
      {"Your subscription renews on 2 January",
       "Hello,\r\nYour yearly subscription to the magazine renews on 2 January for 49 EUR. You can change or cancel it "
       "from your account page.\r\n",
       false},
      {"Lose 15 kg in 30 days without diet",
       "Doctors are stunned: this natural pill melts belly fat while you sleep.\r\n", true},
      {"Security notice",
       "I hacked your computer and recorded you through your webcam. Send 1500 USD to my bitcoin address "
       "1A2b3C4d5E6f7G8h9I0j within 48 hours or your contacts get the video.\r\n",
       true},
  };
  for (const Case& c : cases) {
    const Scored r =
        Rate(Mail(With(kPlain, "Subject", std::string("Subject: ") + c.subject), std::string(c.body)));
    EXPECT_EQ(r.score >= 100, c.spam) << c.subject << ": " << r.score << " " << r.causes();
  }
}

// "crypto" and "inheritance" alone are programmers' words as much as the
// coin seller's and the swindler's: only their pitches count.
TEST(BodyRules, ProgrammersWordsAreNoPitch) {
  const struct {
    const char* body;
    const char* cause;
    bool counted;
  } cases[] = {
      {"The crypto library now checks the whole certificate chain.\r\n", "=bitcoin|", false},
      {"Buy cryptocurrency today and watch it grow.\r\n", "=bitcoin|", true},
      {"Envoyez vos gains en bitcoin.\r\n", "=bitcoin|", true},
      {"Multiple inheritance makes the class hierarchy hard to follow.\r\n", "inheritance", false},
      {"Your inheritance funds are ready for transfer.\r\n", "=unclaimed inherita", true},
  };
  for (const auto& c : cases) {
    const Scored r = Rate(Mail(kPlain, c.body));
    EXPECT_EQ(Has(r, c.cause), c.counted) << c.body << r.causes();
  }
}

TEST(BodyRules, OnlyUndeclaredMarkupMakesTagsInAText) {
  std::string aolLinks = "Today's sites, for AOL members:\r\n";
  for (int i = 0; i < 6; ++i) aolLinks += "<a href=\"http://www.site" + std::to_string(i) + ".test/\">Site</a>\r\n";
  std::string breaks = "Our offer\r\n";
  for (int i = 0; i < 11; ++i) breaks += "line<br>\r\n";
  const struct {
    const char* name;
    std::string body;
    bool tagged;
  } cases[] = {
      {"links written again as anchors", aolLinks, false},
      {"HTML sent as text", breaks, true},
      {"anchors beside a few breaks", aolLinks + "one<br>two<br>three<br>\r\n", false},
  };
  for (const auto& c : cases) {
    const Scored r = Rate(Mail(kPlain, c.body));
    EXPECT_EQ(Has(r, "Tags in text part (50)"), c.tagged) << c.name << ": " << r.causes();
  }
}

TEST(BodyRules, EverydayWordsWeighAsWeakPhrases) {
  const struct {
    const char* body;
    const char* cause;
  } cases[] = {
      {"The new coupe is sexy, quiet and cheap to run.\r\n", "=sexy (30)"},
      {"The filter marked the minutes as not spam.\r\n", "=not spam (30)"},
  };
  for (const auto& c : cases) {
    const Scored r = Rate(Mail(kPlain, c.body));
    EXPECT_TRUE(Has(r, c.cause)) << c.body << r.causes();
  }
}

// About 1,100 words of a town's news, with nothing to sell.
std::string LongLetter() {
  std::string text;
  for (int i = 0; i < 75; ++i)
    text += "The town council met on Tuesday to discuss the new library and the bus routes of the valley.\r\n";
  return text;
}

// Each rule adds what it is written to add, and no rule adds more: no
// credit for a sender's own site or relays, no weight for an id a relay
// wrote, weights unthinned in long letters, the date's zone judged by the
// keyword lists, the web mail service's arrival stamp read back, the sender
// compared with its display name's words, whole words only for letter
// runs, growing filler from any first sentence.
TEST(Rules, EachAddsWhatItSaysAndNoMore) {
  const auto html = [](std::vector<std::string> headers, const std::string& body) {
    return Mail(With(std::move(headers), "Content-Type", "Content-Type: text/html"),
                "<html><body>" + body + "</body></html>\r\n");
  };
  // A pill seller's note through its own relay, linking to its own site,
  // with an unsubscribe link and its own bounce address.
  const auto pills = Received(
      With(With(kPlain, "From", "From: Pharma Direct <news@pharma-direct.test>"), "Return-Path",
           "Return-Path: <bounce@pharma-direct.test>"),
      {"Received: from mail.pharma-direct.test (mail.pharma-direct.test [192.0.2.10]) by mx.kestrap.test with "
       "ESMTP id 1A2B; Tue, 10 Nov 2026 09:13:50 +0100"});
  // The same through a hired relay.
  const auto hired = Received(
      With(With(kPlain, "From", "From: Pharma Direct <news@pharma-direct.test>"), "Return-Path",
           "Return-Path: <bounce@pharma-direct.test>"),
      {"Received: from relay.ailleurs.test (relay.ailleurs.test [198.51.100.7]) by mx.kestrap.test with ESMTP id "
       "3C4D; Tue, 10 Nov 2026 09:13:50 +0100"});
  const std::string pillPage =
      "<p>Cheap viagra and cialis, no prescription.</p><a href=\"http://www.pharma-direct.test/shop\">Order</a> "
      "<a href=\"http://www.pharma-direct.test/unsubscribe\">Unsubscribe</a>";
  const std::string relayId = "Message-ID: <200206201908.g5KJ8WI08701@mx.kestrap.test>";
  const std::string relayHop = "Received: from mail.exemple-asso.fr ([203.0.113.5]) by mx.kestrap.test (8.11.6/8.11.6) "
                               "with ESMTP id g5KJ8WI08701 for <claire.martin@kestrap.test>; Tue, 10 Nov 2026 "
                               "09:13:58 +0100";
  std::string sixHundred;
  for (int i = 0; i < 50; ++i) sixHundred += "We walked along the river and talked about the garden all day.\r\n";
  // A message through the web mail service's HTTP front end with its own
  // headers, its arrival stamp written for another day than its file time.
  const auto webMail = [](const std::string& arrival) {
    return Received(With(kPlain, "Message-ID", "Message-ID: <BAY12-F18fGkL3Wx0000abcd@hotmail.com>"),
                    {"Received: from mail pickup service by hotmail.com with Microsoft SMTPSVC; Tue, 10 Nov 2026 "
                     "00:13:56 -0800",
                     "Received: from 203.0.113.7 by by12fd.bay12.hotmail.msn.com with HTTP; Tue, 10 Nov 2026 "
                     "08:13:55 GMT",
                     "X-Sender: julien@hotmail.com", "X-Originating-Email: [julien@hotmail.com]",
                     "X-Originating-IP: [203.0.113.7]",
                     "X-OriginalArrivalTime: " + arrival + " (UTC) FILETIME=[6DB5A830:01DD70EB]"});
  };
  struct Case {
    const char* name;
    std::string text;
    const char* cause;
    bool present;
  } cases[] = {
      {"own site, relay and way out earn nothing", html(pills, pillPage), "Own domain", false},
      {"own bounce address earns nothing", html(hired, pillPage), "Own envelope", false},
      {"an id the relay wrote weighs nothing",
       Mail(Received(With(kPlain, "Message-ID", relayId), {relayHop}), "Bonjour\r\n"), "Relay message Id", false},
      {"impossible zone from the keyword lists", Mail(With(kPlain, "Date", "Date: Sun, 25 Aug 2002 06:08:23 -1900"),
                                                      "Bonjour\r\n"),
       "Impossible time zone", false},
      {"a weak phrase in a long letter", Mail(kPlain, sixHundred + "She looked sexy in that dress.\r\n"),
       "=sexy (30)", true},
      {"a trade's words in a long letter",
       Mail(With(kPlain, "Subject", "Subject: Hot pick update"),
            LongLetter() + "Investors sold shares as the market fell; one stock rose, profits fell and a profit "
                           "warning came on a speculative bet. Enter a symbol or a ticker for a quote.\r\n"),
       "*+STOCKS (200)", true},
      {"two recipients shown", Mail(With(kPlain, "To", "To: claire.martin@kestrap.test, paul@exemple-asso.fr"),
                                    "Bonjour\r\n"),
       "@!Recipients (-200)", true},
      {"web mail arrival stamp of another day",
       Mail(webMail("11 Nov 2026 08:13:55.0123"), "Bonjour\r\n"), "Fgd Hotmail (200)", true},
      {"web mail arrival stamp of its file time",
       Mail(webMail("10 Nov 2026 08:13:55.0123"), "Bonjour\r\n"), "Fgd Hotmail", false},
      // The display name is one word: no relation to the address, whatever
      // its ending repeats.
      {"sender built on the recipient's address",
       Mail(With(kPlain, "From", "From: Martin <xyclaire.martin@kestrap.test>"), "Bonjour\r\n"),
       "Forged email2 (150)", true},
      {"letter runs among derived words", Mail(kPlain, "Voir aaaaa-bbbbb-ccccc pour la suite.\r\n"), "Forged text",
       false},
      {"letter runs of accented letters",
       Mail(kPlain, "\xE9\xE9\xE9\xE9\xE9 \xE0\xE0\xE0\xE0\xE0 \xE8\xE8\xE8\xE8\xE8 !\r\n"), "Forged text (200)",
       true},
      {"growing filler from a first sentence of two",
       Mail(kPlain, "Bonjour\r\nthe cat, the dog, the bird . a b, c d, e f, g h .\r\n"), "ANTIBAYES-2 (300)", true},
      {"the silent meta list credits without a name",
       html(kPlain, "<head><meta name=\"Generator\" content=\"iMakeNews\"></head><p>Bonjour</p>"),
       "WhiteHtmlMetaSilent", false},
      {"useless characters all count",
       Mail(kPlain, "f|r|e|e c|a|s|h l|o|a|n s|e|x|y b|e|s|t d|e|a|l m|o|n|e|y\r\n"), "Useless chars (660)", true},
  };
  for (const Case& c : cases) {
    const Scored r = Rate(c.text);
    EXPECT_EQ(Has(r, c.cause), c.present) << c.name << ": " << r.causes();
  }
  // The silent meta list's credit has an empty cause.
  const Scored meta = Rate(html(kPlain, "<head><meta name=\"Generator\" content=\"iMakeNews\"></head><p>Bonjour</p>"));
  EXPECT_NE((";" + meta.causes() + ";").find("; (-10);"), std::string::npos) << meta.causes();
}

TEST(BodyRules, StockNewsIsNoStockTout) {
  // A market letter speaks of stocks, shares, investors and profits; a tout
  // pushes an over-the-counter share it calls undervalued.
  const std::string marketWords =
      "Investors sold shares as the market fell; one stock rose, profits fell and a profit warning came on a "
      "speculative bet. Enter a symbol or a ticker for a quote.\r\n";
  struct Case {
    const char* name;
    std::string subject;
    std::string body;
    bool tout;
  } cases[] = {
      {"market letter", "",
       "Tech stocks fell again today as investors sold shares of chip makers; the market lost 2 percent and "
       "profits warnings weighed. Enter a symbol for a quote.\r\n",
       false},
      {"tout", "",
       "This OTC stock is undervalued: symbol XYZQ, a strong buy before the breakout. Investors who bought "
       "shares last week already profit.\r\n",
       true},
      {"investor note", "Subject: Hot pick update", marketWords, true},
  };
  for (const Case& c : cases) {
    const Scored r = Rate(Mail(c.subject.empty() ? kPlain : With(kPlain, "Subject", c.subject), c.body));
    EXPECT_EQ(Has(r, "*+STOCKS (200)"), c.tout) << c.name << ": " << r.causes();
  }
}

// Every useless character between two letters counts, wherever it stands:
// the signs of a quoted log or of code count as a disguise does.
TEST(BodyRules, UselessCharsCountEachOneBetweenLetters) {
  std::string log, code;
  for (int i = 0; i < 13; ++i) {
    log += "sd 0:0:0:0: hostbyte=DID_OK driverbyte=DRIVER_SENSE result=FAIL\r\n";
    code += "if(q==true) a=f(b); for(a=0;a<n;a++) x[a]=y|z;\r\n";
  }
  const struct {
    const char* name;
    std::string body;
    const char* cause;
  } cases[] = {
      {"quoted log lines", "Voici le journal :\r\n" + log, "Useless chars (1170)"},
      {"quoted code, its last sign too", "Essaie :\r\n" + code, "Useless chars (3150)"},
      {"one alone is no count", "Voir le fichier a=b.\r\n", nullptr},
  };
  for (const auto& c : cases) {
    const Scored r = Rate(Mail(kPlain, c.body));
    if (c.cause) EXPECT_TRUE(Has(r, c.cause)) << c.name << ": " << r.causes();
    else EXPECT_FALSE(Has(r, "Useless chars")) << c.name << ": " << r.causes();
  }
}

TEST(BodyRules, OrdinaryTextIsNoFiller) {
  const struct {
    const char* name;
    std::string body;
    const char* cause;
  } cases[] = {
      {"no sentence end", "Bonjour\r\nthe cat, runs, far and the dog barks at the moon\r\n", "ANTIBAYES-2"},
      {"sentences that do not grow", "Bonjour\r\nthe cat, runs far . a dog, barks loud . the sun, sets slow .\r\n",
       "ANTIBAYES-2"},
  };
  for (const auto& c : cases) {
    const Scored r = Rate(Mail(kPlain, c.body));
    EXPECT_FALSE(Has(r, c.cause)) << c.name << ": " << r.causes();
  }
}

TEST(LinkRules, AddressesWrittenInEntitiesHideNoLink) {
  const auto html = [](const std::string& href) {
    return Rate(Mail(With(kPlain, "Content-Type", "Content-Type: text/html"),
                     "<html><body><p>Bonjour a tous</p><a href=\"" + href + "\">ici</a></body></html>\r\n"));
  };
  // "mailto:info@x.test" and "http://x.test/" spelt in entities.
  EXPECT_FALSE(Has(html("&#109;&#97;&#105;&#108;&#116;&#111;&#58;info&#64;x.test?subject=Avis"), "hidden url"));
  EXPECT_TRUE(Has(html("&#104;&#116;&#116;&#112;://x.test/"), "hidden url(s) (150)"));
}

TEST(LinkRules, IpLinksAndUserInLink) {
  const auto html = With(kPlain, "Content-Type", "Content-Type: text/html");
  const auto page = [&](int n, const std::string& extra = "") {
    std::string b = "<html><body><p>Bonjour, voici les liens.</p>" + extra;
    for (int i = 0; i < n; ++i) b += "<a href=\"http://203.0.113." + std::to_string(10 + i) + "/page.html\">lien</a> ";
    return Mail(html, b + "</body></html>\r\n");
  };
  EXPECT_TRUE(Has(Rate(page(3)), "IP URL (100)"));
  EXPECT_TRUE(Has(Rate(page(2)), "IP URL (100)"));
  EXPECT_FALSE(Has(Rate(page(4)), "IP URL"));
  // A digest listing many bare-address links counts that fact once, and it
  // leans the verdict without deciding it.
  const Scored many = Rate(page(15));
  EXPECT_TRUE(Has(many, "^http://203.0.113.10/ (60)")) << many.causes();
  EXPECT_EQ(many.causes().find("(1500)"), std::string::npos) << many.causes();
  EXPECT_FALSE(Has(Rate(page(2, "<a href=\"http://www.exemple-asso.fr/\">site</a>")), "IP URL"));
  const Scored user = Rate(Mail(html, "<html><body><a href=\"http://paypal.com@203.0.113.9/login\">x</a> "
                                     "<a href=\"http://203.0.113.8/y.html\">y</a></body></html>\r\n"));
  EXPECT_TRUE(Has(user, "user in link (99)")) << user.causes();
  EXPECT_TRUE(Has(user, "IP URL (100)")) << user.causes();
}

TEST(LinkRules, ShopLinksAndLawfulWayOut) {
  // A shop's "buy" and "free shipping" links are no mark, "click here to
  // unsubscribe" is the lawful way out; "click here to be removed" counts
  // once, by the body's list, and a "click" link is a faint mark.
  const auto html = With(kPlain, "Content-Type", "Content-Type: text/html");
  struct Case {
    const char* name;
    std::string body;
    const char* cause;
    bool present;
  } cases[] = {
      {"buy link", "<a href=\"http://www.boutique-exemple.fr/p\">Buy</a>", "<buy", false},
      {"free link", "<a href=\"http://www.boutique-exemple.fr/p\">Free shipping</a>", "<free|gratuit> in link words (10)",
       true},
      {"click link", "<a href=\"http://www.boutique-exemple.fr/p\">Click</a>", "<click|cliquez> in link words (10)", true},
      {"remove link", "<a href=\"http://www.boutique-exemple.fr/u\">Remove</a>", "<remove|supprimer> in link words (10)",
       true},
      {"product link", "<a href=\"http://www.boutique-exemple.fr/p\">Casino</a>", "<casino> in link words", false},
      {"product link counted by the body", "<a href=\"http://www.boutique-exemple.fr/p\">Casino</a>", "=casino (40)",
       true},
      {"click here to unsubscribe", "Click here to unsubscribe: <a href=\"http://www.boutique-exemple.fr/u\">ici</a>",
       "^Click here", false},
      {"click here to be removed", "Click here to be removed: <a href=\"http://www.boutique-exemple.fr/u\">ici</a>",
       "^Click here", false},
      {"click here to be removed counted by the body",
       "Click here to be removed: <a href=\"http://www.boutique-exemple.fr/u\">ici</a>", "=to be removed|to be ... (80)",
       true},
  };
  for (const auto& c : cases) {
    const Scored r = Rate(Mail(html, "<html><body><p>Bonjour a tous</p>" + c.body + "</body></html>\r\n"));
    EXPECT_EQ(Has(r, c.cause), c.present) << c.name << ": " << r.causes();
  }
}

// ---- virus suspicion and notifications --------------------------------------------

std::string Zip(const std::string& name, uint16_t method) {
  std::string z;
  const auto le16 = [&](uint32_t v) { z += static_cast<char>(v & 0xFF), z += static_cast<char>((v >> 8) & 0xFF); };
  const auto le32 = [&](uint32_t v) { le16(v & 0xFFFF), le16(v >> 16); };
  const std::string data = "MZ not really a program";
  le32(0x04034b50), le16(20), le16(0), le16(method), le16(0), le16(0), le32(0);
  le32(static_cast<uint32_t>(data.size())), le32(static_cast<uint32_t>(data.size()));
  le16(static_cast<uint32_t>(name.size())), le16(0);
  z += name + data;
  le32(0x02014b50);
  z += std::string(42, '\0');
  return z;
}

std::string Base64(const std::string& s) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < s.size(); i += 3) {
    const uint32_t n = (static_cast<uint8_t>(s[i]) << 16) | (i + 1 < s.size() ? static_cast<uint8_t>(s[i + 1]) << 8 : 0) |
                       (i + 2 < s.size() ? static_cast<uint8_t>(s[i + 2]) : 0);
    out += a[(n >> 18) & 63];
    out += a[(n >> 12) & 63];
    out += i + 1 < s.size() ? a[(n >> 6) & 63] : '=';
    out += i + 2 < s.size() ? a[n & 63] : '=';
  }
  return out;
}

std::string WithAttachment(const std::string& name, const std::string& type, const std::string& data) {
  const std::vector<std::string> headers = {
      "From: quelqu'un <someone@exemple.test>", "To: claire.martin@kestrap.test", "Subject: document",
      "Date: Tue, 10 Nov 2026 09:13:55 +0100", "Message-ID: <a1b2c3@exemple.test>",
      "Content-Type: multipart/mixed; boundary=\"mix\""};
  return Mail(headers, "--mix\r\nContent-Type: text/plain\r\n\r\nVoir ci-dessous.\r\n--mix\r\nContent-Type: " + type +
                           "; name=\"" + name + "\"\r\nContent-Transfer-Encoding: base64\r\n"
                           "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" + Base64(data) +
                           "\r\n--mix--\r\n");
}

TEST(VirusSuspicion, ForgedExtensionAndZips) {
  const Scored forged = Rate(WithAttachment("facture.txt    .exe", "application/octet-stream", "MZ"));
  EXPECT_EQ(forged.state(), ssVirus);
  EXPECT_EQ(forged.score, kVirusScore);
  EXPECT_EQ(forged.causes(), "Suspicion de virus");
  // Only when both records allow the test.
  EXPECT_NE(Rate(WithAttachment("facture.txt    .exe", "application/octet-stream", "MZ"), QZ_FULL_RUN, 1).state(),
            ssVirus);
  EXPECT_NE(Rate(WithAttachment("facture.pdf", "application/pdf", "%PDF-1.4")).state(), ssVirus);

  // A stored program in a zip is level 2 and suspicious by itself; deflated
  // it is level 1, which the body's mention of an attachment excuses.
  EXPECT_EQ(Rate(WithAttachment("photos.zip", "application/zip", Zip("photos.exe", 0))).state(), ssVirus);
  for (uint16_t method : {0, 8}) {
    std::string text = WithAttachment("photos.zip", "application/zip", Zip("photos.exe", method));
    TqzMsg m;
    m.LoadFromBlock(BlockFromString(text), true);
    m.Dico = &BuiltinDico();
    TBlockPart* zip = nullptr;
    for (int32_t i = 0; i < m.Msg.PartCount(); ++i)
      if (BlockSameText(m.Msg.GetPart(i)->FileExtension, "zip")) zip = m.Msg.GetPart(i);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(m.AttachmentLevel(zip), method == 0 ? 2 : 1);
    text.replace(text.find("Voir ci-dessous."), 16, "Voir la pj.");
    EXPECT_EQ(Rate(text).state() == ssVirus, method == 0) << method;
  }
  // A zip whose lengths run past its end is walked without reading beyond.
  std::string broken = Zip("a.exe", 0);
  broken[26] = static_cast<char>(0xFF), broken[27] = static_cast<char>(0x7F);
  EXPECT_NO_THROW(Rate(WithAttachment("a.zip", "application/zip", broken)));
}

TEST(Notifications, DeliveryReportEndsWithStateThree) {
  const std::vector<std::string> headers = {
      "From: Mail Delivery System <MAILER-DAEMON@mx.kestrap.test>", "To: claire.martin@kestrap.test",
      "Subject: Undelivered Mail Returned to Sender", "Date: Tue, 10 Nov 2026 10:00:59 +0100",
      "Message-ID: <20261110090059.7B3C2D1E0F@mx.kestrap.test>",
      "Content-Type: multipart/report; report-type=delivery-status; boundary=\"d\""};
  const std::string text = Mail(headers,
                                "--d\r\nContent-Type: text/plain\r\n\r\nNot delivered.\r\n--d\r\n"
                                "Content-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx\r\n\r\n"
                                "Final-Recipient: rfc822; nobody@exemple.invalid\r\nAction: failed\r\n"
                                "Status: 5.1.1\r\n\r\n--d--\r\n");
  const Scored r = Rate(text);
  EXPECT_EQ(r.state(), ssNotification);
  EXPECT_EQ(r.score, 10000);
  EXPECT_EQ(r.causes(), "Notification (10000)");
  EXPECT_NE(Rate(text, QZ_FULL_RUN, 1).state(), ssNotification);  // the program's own records
  // Without a report part, the sender alone marks it.
  const Scored bySender = Rate(Mail(With(headers, "Content-Type", "Content-Type: text/plain"), "Sorry.\r\n"));
  EXPECT_EQ(bySender.state(), ssNotification);
  EXPECT_GE(bySender.score, 10000);
}

// ---- header block ----------------------------------------------------------------

std::string Block(TqzMsg& m, std::string_view tag, bool cause, uint32_t size = 4096) {
  std::vector<char> buf(size);
  const uint32_t n = m.BuildSpamHeaders(buf.data(), size, tag, cause);
  return std::string(buf.data(), n);
}

TEST(HeaderBlock, TagsOnceDropsOldLinesAndRefolds) {
  TqzMsg m;
  const std::string text = Mail({"From: a@b.test", "Subject: Hello", "X-Spam-Old: yes", "To: c@d.test"}, "body\r\n");
  m.LoadFromBlock(BlockFromString(text), true);
  m.Spam.state = 1;
  m.Spam.score = 250;
  m.Spam.causes = "one (100);two (150)";
  m.Spam.agent = QzAgentText();
  const std::string first = Block(m, "[SPAM] ", true);
  EXPECT_EQ(first,
            "From: a@b.test\r\nsubject: [SPAM] Hello\r\nTo: c@d.test\r\nX-SPAM-STATE: 1\r\nX-SPAM-SCORE: 250\r\n"
            "X-SPAM-CAUSE: one (100);two (150)\r\nX-SPAM-SUBJECT: Hello\r\nX-SPAM-AGENT: Quozan 1.129.00\r\n\r\n");
  // Rating the rebuilt header again starts from the untagged subject.
  TqzMsg again;
  again.LoadFromBlock(BlockFromString(first + "body\r\n"), true);
  EXPECT_EQ(again.Spam.state, 1);
  EXPECT_EQ(again.Spam.score, 250);
  EXPECT_EQ(Block(again, "[SPAM] ", true), first);
  // A ham that was tagged before gets its subject back.
  again.Spam.state = 0;
  const std::string ham = Block(again, "[SPAM] ", false);
  EXPECT_NE(ham.find("subject: Hello\r\n"), std::string::npos);
  EXPECT_EQ(ham.find("X-SPAM-SUBJECT"), std::string::npos);
  EXPECT_EQ(ham.find("X-SPAM-CAUSE"), std::string::npos);
  // Every subject line is replaced, a second one too, by the subject the
  // message is read with (its last).
  TqzMsg twice;
  twice.LoadFromBlock(BlockFromString(Mail({"From: a@b.test", "Subject: Hello", "Subject: Again"}, "x\r\n")), true);
  twice.Spam.state = 1;
  EXPECT_EQ(Block(twice, "[SPAM] ", false),
            "From: a@b.test\r\nsubject: [SPAM] Again\r\nsubject: [SPAM] Again\r\nX-SPAM-STATE: 1\r\n"
            "X-SPAM-SCORE: 0\r\nX-SPAM-SUBJECT: Again\r\nX-SPAM-AGENT: Quozan 1.129.00\r\n\r\n");

  // 71 characters stay, 72 with blanks are folded after column 72.
  const std::string l71 = "X-Note: " + std::string(63, 'a');
  std::string l72 = "X-Long:";
  while (l72.size() < 90) l72 += " word";
  TqzMsg f;
  f.LoadFromBlock(BlockFromString(Mail({"From: a@b.test", l71, l72}, "x\r\n")), true);
  const std::string folded = Block(f, "", false);
  EXPECT_NE(folded.find(l71 + "\r\n"), std::string::npos);
  EXPECT_NE(folded.find("\r\n\tword"), std::string::npos);
  EXPECT_EQ(folded.find(l72), std::string::npos);

  // A spam without subject; values lose their line ends; small buffers.
  TqzMsg n;
  n.LoadFromBlock(BlockFromString(Mail({"From: a@b.test"}, "x\r\n")), true);
  n.Spam.state = 1;
  n.Spam.causes = "evil\r\nBcc: x@y.test";
  const std::string nb = Block(n, "[SPAM]\r\nBcc: z@y.test", true);
  EXPECT_NE(nb.find("Subject: [SPAM]Bcc: z@y.test\r\n"), std::string::npos);
  EXPECT_EQ(nb.find("\r\nBcc:"), std::string::npos);
  EXPECT_EQ(Block(n, "", false, 1), "");
  EXPECT_EQ(Block(n, "", false, 20), "From: a@b.test\r\n\r\n");
  EXPECT_EQ(n.SpamHeadersSize("[SPAM]", true), Block(n, "[SPAM]", true).size());
}

// A regex entry's cause is "^" and the whole text it matched, its line ends
// as blanks (a cause goes into a header line): the reader sees the phrase
// that counted, not its first 20 characters. Only the header block cuts the
// causes, at 512 characters.
TEST(RegexCauses, NameTheWholeMatchedText) {
  std::string filler;
  while (filler.size() < 250) filler += "et puis ";
  std::string transfer;
  while (transfer.size() < 180) transfer += "bientot ";
  struct Case {
    const char* name;
    std::string body;
    std::string cause;
  } cases[] = {
      {"a phrase over two lines", "I write as the next of kin of my late client,\r\nwho left a fund in our bank.\r\n",
       "^next of kin of my late client,  who left a fund (200)"},
      {"a phrase of 270 characters", "Vous etes le plus proche parent " + filler + "du decede.\r\n",
       "^plus proche parent " + filler + "du decede (200)"},
      {"a phrase of 22 characters", "Paid by western union transfer today.\r\n", "^western union transfer (200)"},
  };
  for (const Case& c : cases) {
    const Scored r = Rate(Mail(kPlain, c.body));
    EXPECT_TRUE(Has(r, c.cause)) << c.name << ": " << r.causes();
  }

  // Two long phrases: the causes pass 512 characters, the header line
  // holds their first 512.
  Scored both = Rate(Mail(kPlain, "Vous etes le plus proche parent " + filler + "du decede.\r\nPayez par western union " +
                                      transfer + "les frais.\r\n"));
  ASSERT_TRUE(Has(both, "^western union " + transfer + "les frais (200)")) << both.causes();
  ASSERT_GT(both.causes().size(), 512u);
  const std::string block = Block(*both.msg, "", true);
  EXPECT_NE(block.find("\r\nX-SPAM-CAUSE: " + both.causes().substr(0, 512) + "\r\nX-SPAM-AGENT"), std::string::npos)
      << block;
}

}  // namespace
