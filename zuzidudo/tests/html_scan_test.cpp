// HTML scanner: tokens, entities, attributes, colours, sizes and URL cleaning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zuzidudo/charsets.h"
#include "zuzidudo/html_scan.h"

namespace {

struct Tok {
  std::string text;
  int kind;
  int tag;
  int flags;
};

std::vector<Tok> Tokens(std::string& html, bool decode = false) {
  std::vector<Tok> out;
  TBlock text = BlockFromBuffer(html.data(), html.size());
  THtmlToken t;
  for (bool more = FirstHtmlToken(text, t); more; more = NextHtmlToken(text, t)) {
    if (decode) DecodeTextToken(t, nullptr);
    out.push_back({BlockToString(t.text), t.kind, t.tag, t.flags});
    if (out.size() > 1000) break;
  }
  return out;
}

std::string Decoded(std::string s) {
  std::string html = s;
  TBlock text = BlockFromBuffer(html.data(), html.size());
  THtmlToken t;
  FirstHtmlToken(text, t);
  DecodeTextToken(t, nullptr);
  return BlockToString(t.text);
}

TEST(HtmlTokens, KindsTagsAndFlags) {
  std::string html =
      "<html><!-- note --><!DOCTYPE x><p class=\"a>b\">Hi<b>you</b> there<br/>"
      "<o:p></o:p><x-foo><cfif><blink2>";
  const auto t = Tokens(html);
  ASSERT_EQ(t.size(), 15u);
  EXPECT_EQ(t[0].tag, tagHTML);
  EXPECT_EQ(t[1].kind, htComment);
  EXPECT_EQ(t[1].text, "<!-- note -->");
  EXPECT_EQ(t[2].kind, htComment);  // declaration
  EXPECT_EQ(t[3].text, "<p class=\"a>b\">");  // ">" inside quotes
  EXPECT_EQ(t[3].flags & htfLineBreak, htfLineBreak);
  EXPECT_EQ(t[4].text, "Hi");
  EXPECT_EQ(t[4].flags & htfTouches, htfTouches);
  EXPECT_EQ(t[7].kind, htEndTag);
  EXPECT_EQ(t[7].tag, tagB);
  EXPECT_EQ(t[8].text, " there");  // kept: the previous text touched the tag
  EXPECT_EQ(t[9].tag, tagBR);
  EXPECT_EQ(t[10].tag, tagO);
  EXPECT_EQ(t[11].kind, htEndTag);
  EXPECT_EQ(t[12].tag, tagX);
  EXPECT_EQ(t[13].tag, tagCF);
  EXPECT_EQ(t[14].tag, tagNone);
  EXPECT_EQ(t[14].kind, htTag);
}

TEST(HtmlTokens, UnclosedTagsAndQuotes) {
  std::string a = "text <b";
  auto t = Tokens(a);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].kind, htText);
  EXPECT_EQ(t[1].text, "<b");
  std::string b = "<a href=x\"y>z</a>";  // a quote inside an unquoted value opens nothing
  t = Tokens(b);
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[0].text, "<a href=x\"y>");
  std::string c = "< b> 1 < 2";
  t = Tokens(c);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].kind, htText);
}

TEST(HtmlTokens, RawContent) {
  std::string a = "<script>if (a<b) x='</b>';</script >after";
  auto t = Tokens(a);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].kind, htScript);
  EXPECT_EQ(t[0].text, "<script>if (a<b) x='</b>';</script >");
  std::string b = "<SCRIPT language=x>never closed <b>bold</b>";
  t = Tokens(b);
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[0].kind, htScript);
  EXPECT_EQ(t[0].text, "<SCRIPT language=x>");
  std::string c = "<title>T</title><style>p{}</style><noscript>n</noscript><xml>x</xml><comment>c</comment>";
  t = Tokens(c);
  ASSERT_EQ(t.size(), 5u);
  const int kinds[] = {htTitle, htStyle, htUseless, htXml, htComment};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t[size_t(i)].kind, kinds[i]) << i;
}

TEST(HtmlTokens, HostileInputStaysLinear) {
  // Many unclosed raw tags, comments and quoted values: each rescans nothing.
  std::string html;
  for (int i = 0; i < 20000; ++i) html += "<script><!--<a x=\"";
  const auto t = Tokens(html);
  EXPECT_FALSE(t.empty());
}

TEST(HtmlEntities, DecodeTextToken) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"a &amp;  b", "a & b"},
      {"&eacute;&#233;&#xE9;&#xe9", "\xE9\xE9\xE9\xE9"},
      {"&unknown; &am", "&unknown; &am"},
      {"x&nbsp;y", "x y"},
      {"&sup2;&sup;", "\xB2\x8F"},  // longest name first; "sup" has no Windows-1252 byte
      {"&ldquo;hi&rdquo; &mdash; &Alpha;&nu;", "\"hi\" - Av"},
      {"a~b\t\r\n\xA0 c", "ab c"},
      {"&#0; &#x; &#xZZ; &#65;", "&#0; &#x; &#xZZ; A"},
      {"&#8364;", "\x80"},
  };
  for (const Row& r : rows) EXPECT_EQ(Decoded(r.in), r.out) << r.in;
  // The freed bytes become "~" in the buffer.
  std::string html = "a &amp;  b";
  TBlock text = BlockFromBuffer(html.data(), html.size());
  THtmlToken t;
  FirstHtmlToken(text, t);
  DecodeTextToken(t, nullptr);
  EXPECT_EQ(html, "a & b~~~~~");
}

TEST(HtmlEntities, TableAndBlankFlags) {
  for (int i = 1; i < kHtmlEntityCount; ++i)
    EXPECT_LT(std::string(HtmlEntities[i - 1].name), std::string(HtmlEntities[i].name));
  HtmlLibraryFlags() = 0;
  std::string a = "x <b>  </b>";
  auto t = Tokens(a, true);
  ASSERT_EQ(t.size(), 3u);  // blanks after a tag that no text touched are skipped
  std::string b = "x<b>\xA0&nbsp;</b>y<b> </b>";
  HtmlLibraryFlags() = 0;
  t = Tokens(b, true);
  EXPECT_EQ(t[2].flags & (htfBlanks | htfNbspBlanks), htfNbspBlanks);
  EXPECT_TRUE(HtmlLibraryFlags() & lfSuspiciousMarkup);
  EXPECT_EQ(t[6].flags & (htfBlanks | htfNbspBlanks), htfBlanks | htfNbspBlanks);
  HtmlLibraryFlags() = 0;
}

TEST(HtmlAttributes, FindReadAndStyle) {
  std::string tag = "<img xsrc=no src = 'a b.gif' ALT=\"x>\" width=10 title\"http://t\" data-src=q>";
  const TBlock b = BlockFromString(tag);
  TBlock v;
  HtmlLibraryFlags() = 0;
  ASSERT_TRUE(FindAttribute(b, "src", v));
  EXPECT_EQ(BlockToString(v), "a b.gif");
  ASSERT_TRUE(FindAttribute(b, "alt", v));
  EXPECT_EQ(BlockToString(v), "x>");
  ASSERT_TRUE(FindAttribute(b, "width", v));
  EXPECT_EQ(BlockToString(v), "10");
  EXPECT_EQ(HtmlLibraryFlags(), 0u);
  ASSERT_TRUE(FindAttribute(b, "title", v));
  EXPECT_EQ(BlockToString(v), "http://t");
  EXPECT_TRUE(HtmlLibraryFlags() & lfSuspiciousMarkup);
  EXPECT_FALSE(FindAttribute(b, "height", v));
  HtmlLibraryFlags() = 0;

  TBlock walk = b;
  NextAttribute(walk);
  std::vector<std::string> names;
  TBlock name;
  while (ReadAttribute(walk, name, v)) names.push_back(BlockToString(name) + "=" + BlockToString(v));
  const std::vector<std::string> want = {"xsrc=no", "src=a b.gif", "ALT=x>", "width=10", "title\"http://t\"=",
                                         "data-src=q"};
  EXPECT_EQ(names, want);

  const TBlock style = BlockFromString("\"color: red; font-family:'a;b'; FONT-SIZE : 12pt\"");
  ASSERT_TRUE(FindStyleProperty(style, "font-size", v));
  EXPECT_EQ(BlockToString(v), "12pt");
  ASSERT_TRUE(FindStyleProperty(style, "font-family", v));
  EXPECT_EQ(BlockToString(v), "'a;b'");
}

TEST(HtmlColors, ParseAndCompare) {
  struct Row {
    const char* text;
    int32_t value;
  } rows[] = {
      {"red", 0xFF0000},      {"ReD", 0xFF0000},         {"#f00", 0xF00000},          {"f00", 0xF00000},
      {"#FF8800", 0xFF8800},  {"rgb(100%,0,0)", 0xFF0000}, {"rgb(1, 2, 3)", 0x010203}, {"rgb(1,x,3)", -1},
      {"", -1},               {"#", -1},                 {"zzz", -1},                 {"ABCDEFABCD", 0xABEFCD},
      {"1", 0x100000 | 0x1010}, {"Feldspar", 0xD19275},  {"violetred", 0xD02090},     {"rgb(300,0,0)", 0xFF0000},
  };
  for (const Row& r : rows) EXPECT_EQ(ParseColor(BlockFromString(r.text)), r.value) << r.text;
  for (int i = 1; i < kHtmlColorCount; ++i)
    EXPECT_LT(std::string(HtmlColors[i - 1].name), std::string(HtmlColors[i].name));
  EXPECT_TRUE(ColorsClose(0xFEFEFE, 0xFFFFFF));
  EXPECT_FALSE(ColorsClose(0, 0));
  EXPECT_TRUE(ColorsClose(0xE5E2EF, 0xFFFFFF));  // each low nibble cleared: E0E0E0
  EXPECT_FALSE(ColorsClose(0x808080, 0xFFFFFF));
  EXPECT_FALSE(ColorsClose(-1, 0xFFFFFF));
  EXPECT_EQ(ColorComponent(BlockFromString("50%")), 128);
  EXPECT_EQ(ColorComponent(BlockFromString("")), -1);
}

TEST(HtmlColors, TagsAndStyles) {
  int32_t c = 0;
  EXPECT_TRUE(TagColor(BlockFromString("<font color=#00ff00>"), c));
  EXPECT_EQ(c, 0x00FF00);
  EXPECT_TRUE(TagBackground(BlockFromString("<td background=x.gif bgcolor=red>"), c));
  EXPECT_EQ(c, -2);
  EXPECT_TRUE(TagBackground(BlockFromString("<td bgcolor=red>"), c));
  EXPECT_EQ(c, 0xFF0000);
  EXPECT_TRUE(StyleBackground(BlockFromString("background: #fff url(x.png)"), c));
  EXPECT_EQ(c, -2);
  EXPECT_TRUE(StyleBackground(BlockFromString("background: white"), c));
  EXPECT_EQ(c, 0xFFFFFF);
  EXPECT_TRUE(StyleColor(BlockFromString("color:blue"), c));
  EXPECT_EQ(c, 0x0000FF);
}

TEST(HtmlSizes, FontSizes) {
  struct Row {
    const char* text;
    bool set;
    int32_t size;
  } tags[] = {{"<font size=1>", true, 7}, {"<font size=+2>", true, 18}, {"<font size=-5>", true, 7},
              {"<font size=9>", true, 36}, {"<font size=big>", false, 16}, {"<font>", false, 16}};
  for (const auto& r : tags) {
    int32_t s = 16;
    EXPECT_EQ(TagFontSize(BlockFromString(r.text), "size", s), r.set) << r.text;
    EXPECT_EQ(s, r.size) << r.text;
  }
  struct Style {
    const char* text;
    bool set;
    int32_t size;
  } styles[] = {{"font-size: 9px", true, 9},  {"font-size:1.6em", true, 16}, {"font-size:x-small", true, 10},
                {"font-size: 80%", false, 16}, {"display:none", true, 0},    {"font-size:200pt", true, 72},
                {"font-size:-3", true, 0},     {"font-size:abc", false, 16}, {"font-size:0.4px", true, 0}};
  for (const auto& r : styles) {
    int32_t s = 16;
    EXPECT_EQ(StyleFontSize(BlockFromString(r.text), s), r.set) << r.text;
    EXPECT_EQ(s, r.size) << r.text;
  }
}

TEST(HtmlUrls, CleanUrl) {
  struct Row {
    const char* in;
    const char* out;
    uint32_t obfuscations;
  } rows[] = {
      {"  http://ex%61mple.com/a b", "http://example.com/a b", 1},
      {"http://x.com/\r\na", "http://x.com/a", 0},
      {"http:/\\x.com\\/a\\b", "http://x.com//a\\b", 2},
      {"file:/\\c", "file://c", 0},
      {"http://&#120;.com/?a&amp;b", "http://x.com/?a&amp;b", 1},
      {"http://x.com/%2F%3f", "http://x.com//?", 0},
      {"http://x.com/\x01tail", "http://x.com/", 0},
  };
  for (const Row& r : rows) {
    std::string s = r.in;
    TBlock u = BlockFromBuffer(s.data(), s.size());
    uint32_t n = 0;
    CleanUrl(u, n, true);
    EXPECT_EQ(BlockToString(u), r.out) << r.in;
    EXPECT_EQ(n, r.obfuscations) << r.in;
    // The tail is blanked: the buffer holds the cleaned text then spaces.
    const size_t at = size_t(u.first - s.data()) + u.length;
    EXPECT_EQ(s.find_first_not_of(' ', at), std::string::npos) << r.in;
  }
}

}  // namespace
