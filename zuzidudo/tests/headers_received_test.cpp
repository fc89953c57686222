// Received headers and address lists.
#include <gtest/gtest.h>

#include <string>

#include "zuzidudo/block_email.h"
#include "zuzidudo/block_received.h"

namespace {


TEST(Received, Clauses) {
  const std::string v =
      "from mail.example.com (mail.example.com [192.0.2.1])\r\n\tby mx.example.org (Postfix) with ESMTP id 4F2A1B\r\n"
      "\tfor <joe@example.org>; Mon, 6 Jun 2005 10:00:00 +0200";
  TBlockReceived r(BlockFromString(v));
  EXPECT_EQ(BlockToString(r.From), "mail.example.com (mail.example.com [192.0.2.1])");
  EXPECT_EQ(BlockToString(r.By), "mx.example.org (Postfix)");
  EXPECT_EQ(BlockToString(r.With), "ESMTP");
  EXPECT_EQ(BlockToString(r.Id), "4F2A1B");
  EXPECT_EQ(BlockToString(r.For), "<joe@example.org>");
  EXPECT_EQ(BlockToString(r.Date), "Mon, 6 Jun 2005 10:00:00 +0200");
  EXPECT_EQ(r.StrayText, 0);
  EXPECT_FALSE(r.IsEmptyHop());
}

TEST(Received, FirstClauseWinsDateWithoutSemicolonAndStrayText) {
  TBlockReceived r(BlockFromString("junk from a.example by b.example by c.example via relay through tunnel "
                                   "Tue, 07 Jun 2005 10:00:00"));
  EXPECT_EQ(BlockToString(r.By), "b.example");
  EXPECT_EQ(BlockToString(r.Via), "relay");
  EXPECT_EQ(BlockToString(r.Date), "Tue, 07 Jun 2005 10:00:00");
  EXPECT_EQ(r.StrayText, 1);
  TBlockReceived c(BlockFromString("(qmail 123 invoked by uid 0); 6 Jun 2005 10:00:00 -0000"));
  EXPECT_EQ(c.StrayText, 0);
  EXPECT_EQ(BlockToString(c.By), "");  // a comment is one token: its words are no keywords
}

TEST(Received, Shapes) {
  struct Row {
    const char* value;
    const char* shape;
  } rows[] = {
      {"from mail.example.com ([192.0.2.1]) by mx.example.org; Mon, 6 Jun 2005 10:00:00 +0200",
       "from addr ([ip]) by addr; date"},
      {"from x (HELO y) (192.0.2.7) by z with SMTP; 6 Jun 2005 10:00:00 -0000 (GMT)",
       "from str (HELO str) (ip) by str with SMTP; date"},
      {"from host by mx (Microsoft SMTPSVC(6.0.3790.1830)) id 4A; Mon, 6 Jun 2005 10:00:00 +0200",
       "from str by str (exchange) id hex; date"},
      {"from a by b (8.13.1/8.13.1) with ESMTP id j56A; x", "from str by str (sendmail) with ESMTP id str; str"},
      {"by b (Lotus Domino Release 6.5.4)", "by str (lotus)"},
      {"from <joe@example.com> \"quoted text\" key=value=12 NAME 42", "from <email> \"str\" str=str=num name num"},
      {"from http://x.example.com/a 3A9F", "from url hex"},
  };
  for (const Row& r : rows) {
    TBlockReceived rec(BlockFromString(r.value));
    rec.BuildShape();
    EXPECT_EQ(rec.Shape, r.shape) << r.value;
  }
  // Deep nesting and unclosed parts end without harm.
  std::string deep(5000, '(');
  EXPECT_FALSE(ReceivedShape(BlockFromString(deep)).empty());
  TBlockReceived hop(BlockFromString("(from user@localhost); 6 Jun 2005 10:00:00 -0000"));
  EXPECT_TRUE(hop.IsEmptyHop());
  TBlockReceived none(BlockFromString("From not found"));
  EXPECT_TRUE(none.IsEmptyHop());
}

TEST(Mailboxes, FormsShapesAndRelations) {
  struct Row {
    const char* text;
    const char* address;
    const char* name;
    const char* shape;
    int relation;
  } rows[] = {
      {"John Smith <johnsmith@example.com>", "johnsmith@example.com", "John Smith", "sb", 1},
      {"\"john\" <john@example.com>", "john@example.com", "john", "qlb", 0},
      {"Smith John <johns@example.com>", "johns@example.com", "Smith John", "sb", 2},
      {"joe@example.com (Joe Bloggs)", "joe@example.com", "Joe Bloggs", "cce", 0},
      {"undisclosed-recipients:;", "", "undisclosed-recipients:;", "u", 0},
      {"Some Name", "", "Some Name", "cc", 0},
      {"\"joe@example.com\" <joe@example.com>", "joe@example.com", "joe@example.com", "qlb", 0},
      {"Joe <joe@example.com>", "joe@example.com", "Joe", "fb", 0},
      {"BIG SALE <x@example.com>", "x@example.com", "BIG SALE", "uub", 0},
      {"Mary Jane Watson <mwatson@example.com>", "mwatson@example.com", "Mary Jane Watson", "sb", 1},
      {"Ann Smith <smithxyz@example.com>", "smithxyz@example.com", "Ann Smith", "sb", 3},
      {"Alan Turing <atg@example.com>", "atg@example.com", "Alan Turing", "sb", 8},
      {"<not an address>", "", "not an address", "lll", 0},
      {"  joe@example.com ", "joe@example.com", "", "e", 0},
  };
  for (const Row& r : rows) {
    TMailbox mb;
    ParseMailbox(BlockFromString(r.text), mb);
    EXPECT_EQ(BlockToString(mb.address), r.address) << r.text;
    EXPECT_EQ(BlockToString(mb.name), r.name) << r.text;
    EXPECT_EQ(MailboxShape(mb), r.shape) << r.text;
    EXPECT_EQ(mb.relation, r.relation) << r.text;
  }
}

TEST(Mailboxes, AddressList) {
  TMbArray list;
  std::string shape;
  ParseAddressList(BlockFromString("\"Smith, John\" <john@example.com>, , joe@example.com,Ann <a@example.com>"), list,
                   shape);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(BlockToString(list[0].name), "Smith, John");
  EXPECT_EQ(shape, "qsb,e,cb");
}

}  // namespace
