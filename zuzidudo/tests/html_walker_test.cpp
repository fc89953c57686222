// The HTML body walker over small documents that show each behaviour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zuzidudo/html_walker.h"

namespace {


std::vector<std::string> All(const TBlockList& l) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < l.Count(); ++i) out.push_back(BlockToString(l.GetBlock(i)));
  return out;
}

// Walks a copy of the HTML in place, as the message model does.
struct Walk {
  std::string buffer;
  THtmlContext c;
  std::string text;
  explicit Walk(const std::string& html) : buffer(html) {
    HtmlLibraryFlags() = 0;
    TBlock b = BlockFromBuffer(buffer.data(), buffer.size());
    const uint32_t n = ExtractHtmlText(b, b, c);
    text = buffer.substr(0, n);
  }
};

TEST(HtmlWalker, VisibleTextLinesAndShapes) {
  Walk w("<html><head><title> Offer </title><meta name=keywords content=\"cheap, pills\"></head>"
         "<body bgcolor=#FFFFFF><p>Hello <b>dear</b> friend,</p><p>see&nbsp;this</p>"
         "<table><tr><td colspan=2>cell</td></tr></table></body></html>");
  EXPECT_EQ(w.text, "Hello dear friend,\r\nsee this\r\ncell \r\n");
  EXPECT_EQ(w.c.Counters.textLines, 3u);
  EXPECT_EQ(BlockToString(w.c.Title), "Offer");
  EXPECT_EQ(BlockToString(w.c.Meta[2]), "cheap, pills");
  EXPECT_TRUE(w.c.State & hsHtmlStart && w.c.State & hsHtmlEnd && w.c.State & hsBodyEnd);
  EXPECT_EQ(w.c.TagShape,
            "HT/HD/TI/MT,nam,con/hd/BO,bgc:#ffffff/P/TX/B/TX/b/TX/p/P/TX/p/TA/TR/TD,col/TX/td/tr/ta/bo/ht");
  EXPECT_EQ(w.c.TableShape, "TX/TA/TR/TD,col/TX/td/tr/ta");
}

TEST(HtmlWalker, WhiteOnWhiteIsHidden) {
  Walk w("<body><font color=white>buy now cheap</font> visible <span style=\"color:#fefefe\">x y</span></body>");
  EXPECT_EQ(w.text, " visible ");  // the hidden text touched the tag: its blank stays
  EXPECT_EQ(All(w.c.HiddenTexts), (std::vector<std::string>{"buy now cheap", "x y"}));
  EXPECT_EQ(w.c.Counters.hiddenBytes, 16u);
  EXPECT_TRUE(HtmlLibraryFlags() & lfColorTrick);
}

TEST(HtmlWalker, TinyLettersAfterAHeading) {
  Walk w("<h1>Big</h1><font size=6>Wo</font><font size=1>r</font><font size=1>d</font> ok <font size=1>x</font>");
  EXPECT_EQ(w.text, "Big\r\nWo~~ ok x");  // after a blank, small text is only small
  EXPECT_EQ(w.c.Counters.tinyLetters, 2u);
  EXPECT_EQ(w.c.Counters.smallLetters, 0u);  // 7 points is not very small
}

TEST(HtmlWalker, LinksTextsAndMismatches) {
  Walk w("<a href=\"http://www.evil.com/x\">http://www.mybank.com/login</a>"
         "<a href='http://a.example.com/'><img src=\"cid:logo\" alt=Logo width=10 height=20></a>"
         "<a href=#top>top</a><a href=\"http://b.example.com/\">C L I C K here!</a><a href=http://e.example.com/></a>"
         "<form action=\"http://f.example.com/post\"></form><area href=\"http://m.example.com/\" alt=map>");
  EXPECT_EQ(w.c.Counters.domainMismatches, 1u);
  EXPECT_EQ(w.c.Counters.emptyLinks, 1u);
  EXPECT_EQ(w.c.Counters.links, 6u);  // four anchors with an href, the form and the area
  // An image gives its link a content: it is listed, with an empty text.
  ASSERT_EQ(w.c.Links.Count(), 5);
  EXPECT_EQ(BlockToString(w.c.Links.GetLinkText(0)), "http://www.mybank.com/login");
  EXPECT_EQ(BlockToString(w.c.Links.GetLinkText(1)), " ");  // the image separates words
  EXPECT_EQ(BlockToString(w.c.Links.GetLinkText(2)), "C L I C K here!");
  TLinkInfo info;
  w.c.Links.GetLinkInfo(3, info);
  EXPECT_EQ(BlockToString(info.host), "f.example.com");
  ASSERT_EQ(w.c.ImageLinks.Count(), 1);
  EXPECT_EQ(BlockToString(w.c.ImageLinks.GetLinkText(0)), "http://a.example.com/");
  EXPECT_EQ(w.c.Counters.cidImages, 1u);
  EXPECT_EQ(w.c.Counters.imagesInLink, 1u);
  EXPECT_EQ(w.c.Counters.linkExclamations, 1u);
  EXPECT_EQ(All(w.c.LinkWords), (std::vector<std::string>{"CLICK", "here"}));
  EXPECT_EQ(w.c.ImageSizes.at("10x20"), 1u);
  EXPECT_EQ(w.c.ImageBeforeText, 0);  // the first anchor's text came first
  Walk first("<a href=http://x.example.com/><img src=a.gif width=300 height=50></a>text <img src=b.gif width=900>");
  EXPECT_EQ(first.c.ImageBeforeText, 1);
  EXPECT_EQ(first.c.ImageBeforeTextLinked, 1);
  EXPECT_EQ(first.c.ImageBeforeTextWidth, 300);
  EXPECT_EQ(first.c.ImageSizes.size(), 1u);
  EXPECT_EQ(All(w.c.AltTexts), (std::vector<std::string>{"Logo", "map"}));
  EXPECT_EQ(w.c.Counters.forms, 1u);
}

TEST(HtmlWalker, BrRunsCommentsAndUnknownTags) {
  Walk w("a<br><br> <br><BR/><br>b<!-- x -->c mo<zz>ney <yy@example.com> end");
  EXPECT_EQ(w.c.Counters.longestBrRun, 5u);
  EXPECT_EQ(w.c.Counters.continuedWords, 2u);  // "c" after the comment, "ney" after the unknown tag
  EXPECT_EQ(All(w.c.Comments), (std::vector<std::string>{"x"}));
  EXPECT_EQ(All(w.c.UnknownTags), (std::vector<std::string>{"<zz>"}));
  EXPECT_EQ(w.text, "a\r\nbc money end");
  EXPECT_EQ(w.c.TagShape, "TX/CM/TX/NO/TX/NO/TX");  // a BR after text adds nothing
}

TEST(HtmlWalker, TableStack) {
  Walk w("<table bgcolor=black><tr><td><font color=black>x</font>a<td>b<table><tr><td>c</td></tr></table>d"
         "</td></tr></table>e");
  EXPECT_EQ(w.c.TableDepth, 0);
  EXPECT_TRUE(w.c.TableStack.empty());
  EXPECT_TRUE(w.c.StyleStack.empty());
  EXPECT_EQ(w.text, "xa b \r\nc \r\nd \r\ne");  // a background of 0 never hides
  EXPECT_EQ(w.c.TableShape, "TA/TR/TD/TX/TD/TX/TA/TR/TD/TX/td/tr/ta/TX/td/tr/ta/TX");
}

TEST(HtmlWalker, StyleRuleHidesAClass) {
  Walk w("<html><head><style>\n<!--\n.hide { color: #FFFFFF; font-size: 12px }\np.big{font-size:30px}\n-->"
         "</style></head><body><p>shown <span class=hide>secret words</span></p><div class=other>x</div></body>"
         "</html>");
  ASSERT_EQ(w.c.StyleItems.size(), 2u);
  EXPECT_EQ(BlockToString(w.c.StyleItems[0].className), "hide");
  EXPECT_EQ(w.c.StyleItems[1].tag, tagP);
  EXPECT_EQ(w.text, "shown \r\nx\r\n");
  EXPECT_EQ(All(w.c.HiddenTexts), (std::vector<std::string>{"secret words"}));
  EXPECT_EQ(All(w.c.ClassNames), (std::vector<std::string>{"hide", "other"}));
}

TEST(HtmlWalker, MetaCharsetConvertsTheText) {
  Walk w("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\xCF\xF0\xE8\xE2\xE5\xF2");
  EXPECT_EQ(BlockToString(w.c.Charset.Name), "windows-1251");
  // Cyrillic letters become the script marker, or the Latin letter they look like.
  EXPECT_EQ(w.text, "\x81p\x81\x81" "e\x81");
}

TEST(HtmlWalker, FlagsFormsFramesScripts) {
  Walk w("<script language=\"JScript.Encode\">#@~^</script><iframe src=\"http://x.example.com/\"></iframe>"
         "<embed src=\"http://e.example.com/a.swf\"><object data=\"http://o.example.com/\"></object>"
         "<link rel=stylesheet type=\"text/css\"><select><option>hidden choice</select>"
         "<img src=\"http://i.example.com/a.gif\" alt=\"http://a\" title=\"http://b\">"
         "<body onload=\"window.open('x')\">");
  const uint32_t want = hsEncodedScript | hsIframe | hsEmbed | hsObjectLink | hsCssLink | hsImageHttpAttrs;
  EXPECT_EQ(w.c.State & want, want);
  EXPECT_EQ(w.c.Counters.popups, 1u);
  EXPECT_EQ(w.text.find("hidden"), std::string::npos);
  EXPECT_EQ(w.c.Links.Count(), 2);
}

TEST(HtmlWalker, MouseOverScriptsHideALinkOnlyWhenTheyNameAPage) {
  const struct {
    const char* name;
    const char* html;
    uint32_t flag;
  } cases[] = {
      {"rollover picture",
       "<a href=\"http://www.club.test/films\" onMouseOut=\"MM_swapImgRestore()\" "
       "onMouseOver=\"MM_swapImage('reel','','http://www.club.test/img/reel_o.gif',1)\">x</a>",
       0},
      {"status bar names another page",
       "<a href=\"http://track.test/click-1\" onmouseover=\"window.status='http://www.shop.test';return true;\">x</a>",
       hsLinkHttpAttrs},
      {"title names another page",
       "<a title=\"http://10.0.0.1/index.html\" href=\"http://10.0.0.2/quote\">x</a>", hsLinkHttpAttrs},
      {"image rollover", "<img src=\"http://i.test/a.gif\" onmouseover=\"this.src='http://i.test/b.jpg'\">", 0},
      {"rollover picture with a version",
       "<img src=\"http://i.test/a.gif\" onmouseover=\"this.src='http://i.test/b.png?v=2'\">", 0},
      {"status bar names a page with a query",
       "<a href=\"http://track.test/c\" onmouseover=\"window.status='http://shop.test/p?img=a.gif'\">x</a>",
       hsLinkHttpAttrs},
      {"image with its address twice", "<img src=\"http://i.test/a.gif\" alt=\"http://i.test/a.gif\">",
       hsImageHttpAttrs},
  };
  for (const auto& c : cases) {
    Walk w(c.html);
    EXPECT_EQ(w.c.State & (hsLinkHttpAttrs | hsImageHttpAttrs), c.flag) << c.name;
  }
}

TEST(HtmlWalker, HugeTagsAndStacks) {
  // One tag of a million attributes, thousands of nested fonts and tables:
  // every attribute lookup and stack search stays bounded.
  std::string tag = "<img";
  for (int i = 0; i < 250000; ++i) tag += " a=1";
  Walk big(tag + "> text");
  EXPECT_EQ(big.c.Counters.images, 1u);
  std::string nested;
  for (int i = 0; i < 20000; ++i) nested += "<font size=1><table><tr><td>";
  for (int i = 0; i < 20000; ++i) nested += "</b></td></font>";
  Walk deep(nested + "x");
  EXPECT_LE(deep.c.StyleStack.size(), 512u);
}

TEST(HtmlWalker, OutputNeverPassesItsCapacity) {
  std::string html = "<p>0123456789</p><p>abcdefghij</p>";
  std::string out(12, '#');
  THtmlContext c;
  const uint32_t n = ExtractHtmlText(BlockFromString(html), BlockFromBuffer(out.data(), 8), c);
  EXPECT_LE(n, 8u);
  EXPECT_EQ(out.substr(8), "####");
}

}  // namespace
