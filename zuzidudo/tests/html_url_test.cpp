// Links, registered domains and telephone numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zuzidudo/block_dawg.h"
#include "zuzidudo/block_url.h"

namespace {


TEST(Urls, ParseUrlParts) {
  struct Row {
    const char* url;
    int scheme;
    const char *user, *password, *host, *port, *path, *document, *query, *tld, *domain;
  } rows[] = {
      {"http://john:secret@www.shop.example.co.uk:8080/f1/f2/doc.html?x=1&y", 1, "john", "secret",
       "www.shop.example.co.uk", "8080", "/f1/f2/", "doc.html", "x=1&y", "co.uk", "example.co.uk"},
      {"https://Example.COM/", 2, "", "", "Example.COM", "", "/", "", "", "COM", "Example.COM"},
      {"http://192.168.1.1/x", 1, "", "", "192.168.1.1", "", "/", "x", "", "", ""},
      {"mailto:joe@example.com?subject=Hi", 5, "joe", "", "example.com", "", "joe@example.com", "", "subject=Hi",
       "com", "example.com"},
      {"cid:part1.abc@example.com", 7, "", "", "", "", "", "part1.abc@example.com", "", "", ""},
      {"www.a.b.example.fr/dir/", 0, "", "", "www.a.b.example.fr", "", "/dir/", "", "", "fr", "example.fr"},
      {"ftp://files.", 3, "", "", "files", "", "", "", "", "", ""},
      {"http://localhost/x", 1, "", "", "", "", "localhost/", "x", "", "", ""},  // a host has a dot
      {"http://a.b.gouv.fr.", 1, "", "", "a.b.gouv.fr", "", "", "", "", "gouv.fr", "b.gouv.fr"},
      {"news:", 0, "", "", "", "", "", "news:", "", "", ""},
  };
  for (const Row& r : rows) {
    std::string url = r.url;
    TLinkInfo i;
    ParseUrl(BlockFromString(url), i);
    EXPECT_EQ(i.scheme, r.scheme) << r.url;
    EXPECT_EQ(BlockToString(i.user), r.user) << r.url;
    EXPECT_EQ(BlockToString(i.password), r.password) << r.url;
    EXPECT_EQ(BlockToString(i.host), r.host) << r.url;
    EXPECT_EQ(BlockToString(i.port), r.port) << r.url;
    EXPECT_EQ(BlockToString(i.path), r.path) << r.url;
    EXPECT_EQ(BlockToString(i.document), r.document) << r.url;
    EXPECT_EQ(BlockToString(i.query), r.query) << r.url;
    EXPECT_EQ(BlockToString(i.tld), r.tld) << r.url;
    EXPECT_EQ(BlockToString(i.domain), r.domain) << r.url;
  }
}

TEST(Urls, SuffixGraphAndHelpers) {
  const TBlockDawg& g = PublicSuffixes();
  EXPECT_GT(g.WordCount(), 900u);
  for (const char* w : {"co.uk", "ac.jp", "asso.fr", "com.br", "gov.cn", "CO.UK"}) EXPECT_TRUE(g.Contains(w)) << w;
  for (const char* w : {"example.com", "uk", "com"}) EXPECT_FALSE(g.Contains(w)) << w;

  TBlock d, tld;
  DomainAndTld(BlockFromString("x.y<b>.example.com"), d, tld);  // markup in the host
  EXPECT_EQ(BlockToString(d), "example.com");
  DomainAndTld(BlockFromString("a.b"), d, tld);
  EXPECT_EQ(BlockToString(d), "a.b");  // shorter than three characters is nothing
  DomainAndTld(BlockFromString("ab"), d, tld);
  EXPECT_EQ(BlockToString(d), "");

  EXPECT_TRUE(HttpDomain(BlockFromString("http://www.shop.example.com/x"), d));
  EXPECT_EQ(BlockToString(d), "example.com");
  EXPECT_TRUE(HttpDomain(BlockFromString("http://www.shop.example.co.uk"), d));
  EXPECT_EQ(BlockToString(d), "example.co.uk");
  EXPECT_FALSE(HttpDomain(BlockFromString("https://example.com"), d));

  TLinkInfo i;
  ParseUrl(BlockFromString("http://mail.shop.example.biz/"), i);
  TBlock label;
  EXPECT_TRUE(HostFirstLabel(i, label));
  EXPECT_EQ(BlockToString(label), "mail");
  EXPECT_TRUE(IsGenericTld(i));
  EXPECT_TRUE(IsWebHost(BlockFromString("www.x.com")));
  EXPECT_TRUE(IsWebHost(BlockFromString("HTTP://x")));
  EXPECT_FALSE(IsWebHost(BlockFromString("data.bin")));
  AfterLastDot(BlockFromString("a.b.zip"), label);
  EXPECT_EQ(BlockToString(label), "zip");

  TLinkList list;
  list.AddLink(BlockFromString("http://a.example.com/"), BlockFromString("click"));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(BlockToString(list.GetLinkText(0)), "click");
  list.GetLinkInfo(5, i);
  EXPECT_EQ(i.scheme, 0);
}

TEST(Phones, Templates) {
  struct Row {
    const char* text;
    const char* number;
    int tpl;
    const char* before;
  } rows[] = {
      {"call 01 23 45 67 89 now", "01 23 45 67 89", 7, ""},
      {"Tel0123456789.", "01 23 45 67 89", 11, "Tel"},
      {"Call (555) 123-4567 today", "555-123-4567", 2, ""},
      {"1-800-555-1212", "800-555-1212", 1, ""},
      {"+33 6 12 34 56 78", "06 12 34 56 78", 10, ""},
      {"0033 1 23 45 67 89", "01 23 45 67 89", 10, ""},
      {"5 5 5 1 2 3 4 5 6 7", "555-123-4567", 18, ""},
      {"O1 23 45 67 89 x", "", 0, ""},  // a look-alike counts only between two digits
      {"012345O789 x", "01 23 45 07 89", 11, ""},
      {"1111111111", "", 0, ""},
      {"1212121212", "", 0, ""},
      {"0123456789abc", "", 0, ""},
      {"01 23 45 67 89 01 23", "", 0, ""},
      {"12,345,678,901", "", 0, ""},
      {"01 23", "", 0, ""},
  };
  for (const Row& r : rows) {
    std::string text = r.text;
    TBlock t = BlockFromString(text);
    TBlockPhone p;
    bool found = false;
    for (int guard = 0; guard < 100 && t.length && !found; ++guard) found = p.Parse(t);
    EXPECT_EQ(found, r.tpl != 0) << r.text;
    EXPECT_EQ(p.Normalized, r.number) << r.text;
    EXPECT_EQ(p.Template, r.tpl) << r.text;
    EXPECT_EQ(BlockToString(p.WordBefore), r.before) << r.text;
  }
}

TEST(Phones, FindPhonesListsEachOnce) {
  std::string text = "Call 01 23 45 67 89 or 01.23.45.67.89, fax 555-123-4567. Ask for 42.";
  std::vector<TBlockPhone> list;
  FindPhones(BlockFromString(text), list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Normalized, "01 23 45 67 89");
  EXPECT_EQ(list[1].Normalized, "555-123-4567");
  // Long runs of digits and separators end without rescanning.
  std::string noise(200000, '1');
  for (size_t i = 0; i < noise.size(); i += 3) noise[i] = ' ';
  list.clear();
  FindPhones(BlockFromString(noise), list);
  EXPECT_TRUE(list.empty());
}

}  // namespace
