// The HTML tokenizer: items, attributes, raw text, entities, callbacks.
#include "foundation/html_entities.h"
#include "foundation/html_tokenizer.h"
#include "platform/testing/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// One line per item: kind, tag number, text, attributes.
std::string Describe(const THTMLITEMLIST& items)
{
    std::string out;
    for (const THTMLITEM& it : items) {
        out += HtmlItemKindName(it.Kind);
        if (it.Kind == hiTag || it.Kind == hiEndTag)
            out += "(" + std::to_string(it.TagId) + ")";
        out += "'" + it.Text + "'";
        for (const TTAGPARAM& p : it.Params.Items())
            out += " " + p.Name + "=[" + p.Value + "]";
        out += "\n";
    }
    return out;
}

std::string JoinRaw(const THTMLITEMLIST& items)
{
    std::string out;
    for (const THTMLITEM& it : items)
        out += it.RawText;
    return out;
}

std::string Tokens(std::string_view html)
{
    THTMLPARSER p;
    p.Parse(html);
    return Describe(p.Items());
}

std::string ReadData(const char* name)
{
    QFile f(QStringLiteral(KESTRAP_TEST_DATA_DIR "/html/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

}  // namespace

TEST(HtmlTokenizer, ItemsOfSmallPages)
{
    struct Case {
        const char* html;
        const char* items;
    } cases[] = {
        {"<a href=x.html target=\"_blank\">", "Tag(49)'a href=x.html target=\"_blank\"' href=[x.html] target=[_blank]\n"},
        {"one \t\r\n  two", "Text'one two'\n"},
        {"<p>\n  <b>", "Tag(12)'p'\nTag(29)'b'\n"},
        {"x &eacute;&Eacute; &#233; &amp;lt;", "Text'x \xE9\xC9 &#233; &lt;'\n"},
        {"<!-- a > b -->z", "Comment'!'\nText'z'\n"},
        {"<!DOCTYPE html><p>", "Comment'!'\nTag(12)'p'\n"},
        {"<!-->x-->", "Comment'!'\n"},
        {"<!--->x", "Text'!'\n"},
        {"<!---->x", "Comment'!'\nText'x'\n"},
        {"</a>", "EndTag(49)'/a'\n"},
        {"<foo x=1>", "Tag(86)'foo x=1'\n"},
        {"<STYLE>p { color : red }</STYLE><p>q</p>",
         "Tag(6)'STYLE'\nStyle'p { color : red }'\nEndTag(6)'/STYLE'\nTag(12)'p'\nText'q'\nEndTag(12)'/p'\n"},
        {"a <b", "Text'a'\nText'b'\n"},
        {"a<", "Text'a'\n"},
        {"<>", "Tag(86)''\n"},
        {"a\x01" "b\x13" "c", "Text'a\x14" "b\x14" "c'\n"},
        // a "<" inside a tag is just one more character of it
        {"<a title=\"x<y\">", "Tag(49)'a title=\"x<y\"' title=[x<y]\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.html), c.items) << c.html;
}

TEST(HtmlTokenizer, AttributeReading)
{
    struct Case {
        const char* tag;
        const char* attributes;
    } cases[] = {
        {"<img src = \"a b.gif\" alt='it\"s'>", " src=[a b.gif] alt=[it\"s]"},
        {"<td nowrap width=5>", " width=[5]"},          // valueless name followed by another: dropped
        {"<td width=5 nowrap>", " width=[5] nowrap=[]"},  // at the end: kept, empty
        {"<td x=1\r\n y=\"a\r\nb\">", " x=[1] y=[ab]"},   // CR and LF dropped, even when quoted
        {"<td x=\"a\tb\">", " x=[a\x14" "b]"},             // a tab in a value is a control byte
        {"<input value=&quot;x&quot;&amp;>", " value=[\"x\"&]"},
        {"<img SRC=x.gif\tALT=\"\">", " SRC=[x.gif] ALT=[]"},
        {"<a href=\"open>", " href=[open]"},  // unterminated quote runs to the end of the body
        {"<p =x y=2>", " y=[2]"},            // a value without a name is dropped
        {"<a href=a\"b c\"d>", " href=[ab c] d=[]"},
        {"<br />", " /=[]"},
    };
    for (const Case& c : cases) {
        THTMLPARSER p;
        p.Parse(c.tag);
        ASSERT_EQ(p.Items().Count(), 1) << c.tag;
        std::string got;
        for (const TTAGPARAM& a : p.Items()[0].Params.Items())
            got += " " + a.Name + "=[" + a.Value + "]";
        EXPECT_EQ(got, c.attributes) << c.tag;
    }
}

TEST(HtmlTokenizer, RawTextKeepsWhiteSpaceOfTheNextItem)
{
    THTMLPARSER p;
    p.Parse("<p>\r\n  <b>bold</b>  text  \n<i>");
    const THTMLITEMLIST& items = p.Items();
    ASSERT_EQ(items.Count(), 6);
    EXPECT_EQ(items[1].RawText, "\r\n  <b>");
    EXPECT_EQ(items[2].RawText, "bold");
    EXPECT_EQ(items[4].RawText, "  text  \n");
    EXPECT_EQ(items[4].Text, "text");
    EXPECT_EQ(items[5].RawText, "<i>");
}

TEST(HtmlTokenizer, CorpusRoundTrips)
{
    struct Case {
        const char* file;
        const char* tail;  // trailing characters that form no item
    } cases[] = {
        {"newsletter_tables.html", "\n"},
        {"promo_uppercase.html", "\n\n"},
        {"invitation_fragment.html", "  \n<"},
    };
    for (const Case& c : cases) {
        const std::string html = ReadData(c.file);
        ASSERT_GT(html.size(), 500u) << c.file;
        std::string tail = c.tail;
        ASSERT_EQ(html.substr(html.size() - tail.size()), tail) << c.file;
        const std::string body = html.substr(0, html.size() - tail.size());

        THTMLPARSER whole;
        whole.OnHtmlItem = [](THTMLPARSER& sender, THTMLITEM& item) { sender.OutText += item.RawText; };
        ASSERT_TRUE(whole.Parse(html));
        EXPECT_EQ(whole.OutText, body) << c.file;
        EXPECT_EQ(JoinRaw(whole.Items()), body) << c.file;

        // The stream reader cuts the page into 1024-byte blocks.
        QByteArray bytes(html.data(), static_cast<qsizetype>(html.size()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(100);  // the reader starts at position 0 whatever the stream's position
        THTMLPARSER streamed;
        ASSERT_TRUE(streamed.ParseStream(buffer));
        EXPECT_EQ(Describe(streamed.Items()), Describe(whole.Items())) << c.file;

        // Fed one byte at a time, each call flushes its text, but the raw
        // texts still rebuild the page.
        THTMLPARSER bytewise;
        std::string joined;
        bytewise.OnHtmlItem = [&](THTMLPARSER&, THTMLITEM& item) { joined += item.RawText; };
        bytewise.Parse(html.substr(0, 1));
        for (std::size_t i = 1; i < html.size(); ++i)
            bytewise.Parse(html.substr(i, 1), true);
        EXPECT_EQ(joined + bytewise.CurrentItem().RawText, html) << c.file;
    }
}

TEST(HtmlTokenizer, CorpusStructure)
{
    THTMLPARSER p;
    p.Parse(ReadData("newsletter_tables.html"));
    int images = 0, comments = 0, styles = 0;
    std::vector<std::string> sources;
    for (const THTMLITEM& it : p.Items()) {
        if (it.Kind == hiTag && it.TagId == tagIMG) {
            ++images;
            sources.push_back(it.Params.GetValue("SRC"));
        }
        comments += it.Kind == hiComment;
        styles += it.Kind == hiStyle;
    }
    EXPECT_EQ(images, 4);
    EXPECT_EQ(sources.front(), "images/logo.gif");
    EXPECT_EQ(sources.back(), "images/produit3.jpg");
    // doctype, two conditional blocks of two comments each, one plain comment
    EXPECT_EQ(comments, 5);
    EXPECT_EQ(styles, 1);  // the style inside the conditional comment is no element
    bool foundLink = false;
    for (const THTMLITEM& it : p.Items())
        if (it.Kind == hiTag && it.TagId == tagA && it.Params.GetValue("target") == "_blank") {
            EXPECT_EQ(it.Params.GetValue("href"), "http://www.example.com/?utm_source=lettre&utm_medium=email");
            foundLink = true;
        }
    EXPECT_TRUE(foundLink);
}

TEST(HtmlTokenizer, CallbackRewritesItemsButTheListKeepsTheOriginals)
{
    THTMLPARSER p;
    p.OnHtmlItem = [](THTMLPARSER& sender, THTMLITEM& item) {
        if (item.Kind == hiTag && item.TagId == tagIMG) {
            item.Params.SetValue("src", "cid:" + item.Params.GetValue("src"));
            item.Params.SetValue("missing", "x");  // absent: nothing is added
            item.Rebuild();
        }
        sender.OutText += item.RawText;
    };
    p.Parse("<p>Photo :\n <img SRC=a.gif alt=\"Un &quot;beau&quot; jardin\"></p>");
    EXPECT_EQ(p.OutText, "<p>Photo :\n <IMG SRC=\"cid:a.gif\" alt=\"Un &quot;beau&quot; jardin\"></p>");
    ASSERT_EQ(p.Items().Count(), 4);
    EXPECT_EQ(p.Items()[2].Params.GetValue("src"), "a.gif");
    EXPECT_EQ(p.Items()[2].RawText, "<img SRC=a.gif alt=\"Un &quot;beau&quot; jardin\">");
    // White space that made no text item belongs to the tag, and Rebuild drops it.
    p.Parse("<p>\n <img src=b.gif></p>");
    EXPECT_EQ(p.OutText, "<p><IMG src=\"cid:b.gif\"></p>");
    EXPECT_EQ(p.Items()[1].RawText, "\n <img src=b.gif>");
    // A new parse starts from an empty output.
    p.Parse("x");
    EXPECT_EQ(p.OutText, "x");
}

// A clone carries every field of the item, and its attributes are its own:
// rewriting the clone (as the outgoing rewrite does) leaves the item as read.
TEST(HtmlTokenizer, CloneIsAnIndependentCopy)
{
    THTMLPARSER p;
    p.Parse("\n <a href=x.html target=\"_blank\">");
    ASSERT_EQ(p.Items().Count(), 1);
    const THTMLITEM& read = p.Items()[0];
    THTMLITEM clone = read.Clone();
    EXPECT_EQ(clone.Kind, hiTag);
    EXPECT_EQ(clone.TagId, tagA);
    EXPECT_EQ(clone.Text, read.Text);
    EXPECT_EQ(clone.RawText, "\n <a href=x.html target=\"_blank\">");
    ASSERT_EQ(clone.Params.Count(), 2);
    EXPECT_EQ(clone.Params.GetValue("target"), "_blank");
    clone.Params.SetValue("href", "y.html");
    clone.Rebuild();
    EXPECT_EQ(clone.RawText, "<A href=\"y.html\" target=\"_blank\">");
    EXPECT_EQ(read.Params.GetValue("href"), "x.html");
    EXPECT_EQ(read.RawText, "\n <a href=x.html target=\"_blank\">");
}

TEST(HtmlTokenizer, RebuildWritesStartTagsOnly)
{
    THTMLITEM img;
    img.Kind = hiTag;
    img.TagId = tagIMG;
    img.Text = "img src=a.gif";
    img.RawText = "  <img src=a.gif>";
    img.Params.Add("src", "a.gif");
    img.Params.Add("alt", "\" onload=\"alert(1)");
    img.Rebuild();
    EXPECT_EQ(img.RawText, "<IMG src=\"a.gif\" alt=\"&quot; onload=&quot;alert(1)\">");

    THTMLITEM unknown;
    unknown.Kind = hiTag;
    unknown.Text = " o:p class=x";
    unknown.Params.Add("class", "x");
    unknown.Rebuild();
    EXPECT_EQ(unknown.RawText, "<o:p class=\"x\">");

    THTMLITEM end;
    end.Kind = hiEndTag;
    end.TagId = tagA;
    end.RawText = "</a >";
    end.Rebuild();
    EXPECT_EQ(end.RawText, "</a >");
}

TEST(HtmlTokenizer, ParameterList)
{
    TTAGPARAMLIST l;
    l.Add("Href", "a");
    l.Add("href", "b");
    EXPECT_EQ(l.GetValue("HREF"), "a");
    EXPECT_TRUE(l.Exists("hReF"));
    EXPECT_FALSE(l.Exists("src"));
    l.SetValue("HREF", "c");
    l.SetValue("src", "d");
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.GetValueAt(0), "c");
    EXPECT_EQ(l.GetValueAt(1), "b");
    EXPECT_EQ(l.GetName(2), "");
    EXPECT_EQ(l.GetValueAt(-1), "");
    TTAGPARAMLIST copy;
    copy.Add("x", "y");
    copy.Assign(l);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.GetName(0), "Href");
}

TEST(HtmlTokenizer, PiecesRebuildTheInputLikeOneParse)
{
    // Each row: the pieces of one input. The items of a parse continued over
    // the pieces, joined, must equal those of one parse of the whole input.
    const std::vector<std::vector<std::string>> cases = {
        {"<!-- a", " b"},
        {"<!-- a", " b", " c"},
        {"<!-- a", " b -->", "<p>x"},
        {"<!-- a -", "->", " y"},
        {"<!DOCTYPE", " html>", "<b>"},
        {"x <", "b>y</b>"},
    };
    for (const auto& pieces : cases) {
        std::string whole;
        for (const std::string& piece : pieces)
            whole += piece;
        THTMLPARSER one;
        one.Parse(whole);
        THTMLPARSER split;
        for (std::size_t k = 0; k < pieces.size(); ++k)
            split.Parse(pieces[k], k > 0);
        EXPECT_EQ(JoinRaw(split.Items()), JoinRaw(one.Items())) << whole;
        EXPECT_EQ(JoinRaw(split.Items()), whole) << whole;
    }
    // A comment closed in a later piece still ends as a comment.
    THTMLPARSER p;
    p.Parse("<!-- a");
    p.Parse(" b -->", true);
    ASSERT_GE(p.Items().Count(), 1);
    EXPECT_EQ(p.Items()[p.Items().Count() - 1].Kind, hiComment);
}

TEST(HtmlTokenizer, ParseCallsAndFiles)
{
    THTMLPARSER p;
    p.Parse("<b>x");
    EXPECT_FALSE(p.Parse(""));
    EXPECT_EQ(p.Items().Count(), 2);  // an empty text resets nothing
    p.Parse("</b>", true);
    EXPECT_EQ(p.Items().Count(), 3);
    p.Parse("<i>");
    EXPECT_EQ(p.Items().Count(), 1);

    const QString folder = test_env::NewFolder("pages");
    p.SetFileName(folder + "/absent.html");
    EXPECT_EQ(p.Items().Count(), 0);
    EXPECT_FALSE(p.ParseFile());

    const QString page = test_env::WriteFile(folder + "/page.html", "<p>Hello</p>");
    p.SetFileName(page);
    EXPECT_EQ(Describe(p.Items()), "Tag(12)'p'\nText'Hello'\nEndTag(12)'/p'\n");
    p.AutoParse = false;
    p.SetFileName(page);
    EXPECT_EQ(p.Items().Count(), 0);
    EXPECT_TRUE(p.ParseFile());
    EXPECT_EQ(p.Items().Count(), 3);

    // An existing file that cannot be read raises (not checkable with rights
    // that read any file).
    QFile::setPermissions(page, QFileDevice::Permissions());
    if (!QFile(page).open(QIODevice::ReadOnly)) {
        EXPECT_THROW(p.ParseFile(), EHtmlFileError);
    }
}

TEST(HtmlEntities, DecodeAndEncode)
{
    EXPECT_EQ(DecodeHtmlEntities("&eacute;t&eacute; &EACUTE; &eacute &#233; &amp;amp; & ;"),
              "\xE9t\xE9 &EACUTE; &eacute &#233; &amp; & ;");
    EXPECT_EQ(DecodeHtmlEntities("&amp;lt;"), "&lt;");
    EXPECT_EQ(DecodeHtmlEntities("&yuml;&nbsp;&quot;&gt"), "\xFF\xA0\"&gt");
    EXPECT_EQ(TextToHtmlEntities("\xE9t\xE9\xA0<a href=\"x\">&"),
              "&eacute;t&eacute;&nbsp;&lt;a href=&quot;x&quot;&gt;&amp;");

    // Every byte from 20 up survives encoding and decoding.
    std::string all;
    for (int c = 20; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(DecodeHtmlEntities(TextToHtmlEntities(all)), all);
    EXPECT_EQ(kHtmlEntities[4].Char, '\xA0');
    EXPECT_STREQ(kHtmlEntities[kHtmlEntityCount - 1].Name, "yuml");
}

TEST(HtmlTokenizer, TagTable)
{
    EXPECT_EQ(HtmlTagId("blockquote"), tagBLOCKQUOTE);
    EXPECT_EQ(HtmlTagId("Td"), 55);
    EXPECT_EQ(HtmlTagId("ktvar"), 85);
    EXPECT_EQ(HtmlTagId("section"), tagUNKNOWN);
    EXPECT_EQ(HtmlTagId("br/"), tagUNKNOWN);
    EXPECT_STREQ(kHtmlTagNames[tagA], "A");
    EXPECT_STREQ(kHtmlTagNames[tagUNKNOWN], "UNKNOWN");
}

TEST(HtmlTokenizer, NoCharacterIsLostOnMalformedInput)
{
    // Random pages over the characters that drive the state machine: the raw
    // texts of the items plus what is left pending always give the input back.
    const std::string alphabet = "<>!-=\"' a/&;\r\n\tpb";
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string html;
        std::size_t length = next() % 60 + 1;
        for (std::size_t i = 0; i < length; ++i)
            html += alphabet[next() % alphabet.size()];
        THTMLPARSER p;
        p.Parse(html);
        std::string joined = JoinRaw(p.Items()) + p.CurrentItem().RawText;
        ASSERT_EQ(joined, html);
        for (const THTMLITEM& it : p.Items())
            ASSERT_FALSE(it.RawText.empty()) << html;
    }
}
