// Style lists and URL resolution.
#include "foundation/style_list.h"
#include "foundation/url.h"

#include <gtest/gtest.h>

TEST(StyleList, ParsesRulesAndWritesThemBack)
{
    THTMLSTYLELIST sheet("body {background-image: url(x.gif)}");
    ASSERT_EQ(sheet.Count(), 1);
    EXPECT_EQ(sheet.Selector(0), "body");
    EXPECT_EQ(sheet.GetItem(0)->Value("background-image"), " url(x.gif)");
    // The text opens with CR LF, even for a list without rules, and each rule ends with one. The
    // blank after the colon survives, and the last declaration gains a ";".
    EXPECT_EQ(sheet.GetText(), "\r\nbody{background-image: url(x.gif);}\r\n");
    EXPECT_EQ(sheet.GetItem(1), nullptr);
}

TEST(StyleList, LayoutEmptySelectorsAndTrailingText)
{
    // A selector spread over two lines is joined to ".a,.b", a block without a selector is
    // dropped, and text after the last block is ignored, which leaves two rules. The doubled ";"
    // adds no declaration.
    THTMLSTYLELIST sheet(
        "\t.a,\r\n.b {\tcolor : red;\r\n  margin:0 ;;}\n"
        "{ skipped:yes }\n"
        "td.x { BACKGROUND-IMAGE:url(\"a;b.gif\") }\n"
        "after the last block");
    ASSERT_EQ(sheet.Count(), 2);
    EXPECT_EQ(sheet.Selector(0), ".a,.b");
    const THTMLSTYLE* a = sheet.GetItem(0);
    ASSERT_EQ(a->Count(), 2);
    EXPECT_EQ(a->Line(0), "color = red");
    // The line is held with "=" in place of the colon and the blanks around it kept, so the name
    // asked for here carries a blank and so does the value.
    EXPECT_EQ(a->Value("COLOR "), " red");
    EXPECT_EQ(a->Value("margin"), "0");
    // The CSS is not parsed: a ";" inside url() cuts the declaration.
    EXPECT_EQ(sheet.GetItem(1)->Value("background-image"), "url(\"a");
    EXPECT_EQ(sheet.IndexOf("TD.X"), 1);

    // Points at the rule inside the sheet, so changes made through td show in sheet.GetText.
    THTMLSTYLE* td = sheet.GetItem(1);
    td->SetValue("background-image", "url(cid:img1)");
    td->SetValue("color", "blue");
    // SetValue replaces the first declaration where it stands and adds color at the end. The
    // second half of the cut url() has no colon, yet it is kept and written back as a declaration
    // of its own.
    EXPECT_EQ(sheet.GetText(),
              "\r\n.a,.b{color : red;margin:0;}\r\n"
              "td.x{background-image:url(cid:img1);b.gif\");color:blue;}\r\n");

    EXPECT_EQ(THTMLSTYLELIST("p{color:red").Count(), 0);  // unclosed block dropped
    EXPECT_EQ(THTMLSTYLELIST("no rules at all").GetText(), "\r\n");
}

TEST(Url, ResolvesLinksAgainstPages)
{
    // A relative link replaces what follows the last "/" of the base's path, and each ".." removes
    // one folder, stopping at the root: "../../x.html" on /a/b/c/d.html starts from /a/b/c/ and
    // gives /a/x.html. Slashes after "?" take no part in this, and a backslash is an ordinary
    // character. A link starting with "//" takes just the scheme from the base. An http port that
    // is no number becomes 80.
    struct Case {
        const char* link;
        const char* base;
        const char* expected;
    } cases[] = {
        {"img/a.gif", "http://h/dir/page.html", "http://h/dir/img/a.gif"},
        {"../x.html", "http://h/a/b/c.html", "http://h/a/x.html"},
        {"/y.html", "http://h/dir/page.html", "http://h/y.html"},
        {"http://other.example.com", "http://h/dir/page.html", "http://other.example.com/"},
        {"HTTPS://Other.example.com:8443/A/b.html?x=1", "http://h/", "https://Other.example.com:8443/A/b.html?x=1"},
        {"img/a.gif", "https://h/d/", "https://h/d/img/a.gif"},
        {"p.html?u=a/b/c", "http://h/d/x.html", "http://h/d/p.html?u=a/b/c"},
        {"p.html?next=http://x.example.com/a", "http://h/d/x.html", "http://h/d/p.html?next=http://x.example.com/a"},
        {"../../x.html", "http://h/a/b/c/d.html", "http://h/a/x.html"},
        {"../x.html", "http://h/a.html", "http://h/x.html"},
        {"../../../x.html", "http://h/a/b.html", "http://h/x.html"},
        {"./img/./a.gif", "http://h/d/", "http://h/d/img/a.gif"},
        {"img//a.gif", "http://h/d/p.html", "http://h/d/img//a.gif"},
        {"//cdn.example.com/x.js", "https://h/d/p.html", "https://cdn.example.com/x.js"},
        {"mailto:a@b.fr", "http://h/", "mailto:a@b.fr"},
        {"MailTo:A@B.fr?subject=x/y", "http://h/", "MailTo:A@B.fr?subject=x/y"},
        {"img.gif", "file:///C:/dir/a.html", "file:///C:/dir/img.gif"},
        {"file:C:\\dir\\a.html", "http://h/d/", "file:///C:\\dir\\a.html"},
        {"sub\\b.gif", "file:///C:/dir/a.html", "file:///C:/dir/sub\\b.gif"},
        {"?page=2", "http://h/d/list.html", "http://h/d/?page=2"},
        {"http://h?q=1", "", "http://h/?q=1"},
        {"http://h:abc/x", "", "http://h:80/x"},
        {"ftp://files.example.com/pub/../a.zip", "", "ftp://files.example.com/a.zip"},
        // Other schemes are references of their own: an embedded picture of
        // a message must not turn into a file beside the page.
        {"cid:logo@x", "file:///home/u/campaign/Html/Content.html", "cid:logo@x"},
        {"CID:logo@x", "", "CID:logo@x"},
        {"data:image/gif;base64,R0lGOD/lh", "http://h/d/", "data:image/gif;base64,R0lGOD/lh"},
        {"tel:+33123456789", "http://h/d/", "tel:+33123456789"},
        {"javascript:void(0)", "http://h/d/p.html", "javascript:void(0)"},
        {"ms-its:help.chm::/a.htm", "http://h/", "ms-its:help.chm::/a.htm"},
        // One letter before ":" is a Windows drive.
        {"C:\\dir\\a.gif", "http://h/d/", "http://h/d/C:\\dir\\a.gif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveUrl(c.link, c.base), c.expected) << c.link << " on " << c.base;
}

TEST(Url, PartsAndRoot)
{
    // The last "/" of this text lies in the query, so the query must be set apart before path and
    // document are divided. Document already includes the query; adding Query to it would write it
    // twice.
    TUrl u("https://h:8443/a/b/c.html?q=1/2");
    EXPECT_EQ(u.Scheme, usHttps);
    EXPECT_EQ(u.Host, "h");
    EXPECT_EQ(u.Port, 8443);
    EXPECT_EQ(u.Path, "/a/b/");
    EXPECT_EQ(u.Document, "c.html?q=1/2");
    EXPECT_EQ(u.Query, "?q=1/2");
    EXPECT_EQ(u.Resolve("../d.gif"), "https://h:8443/a/d.gif");

    EXPECT_EQ(u.Resolve("cid:part1@x"), "cid:part1@x");
    EXPECT_EQ(u.Resolve("mailto:a@b.fr"), "mailto:a@b.fr");

    // A mailto address is not divided at the "@": the whole mailbox is kept in Host.
    TUrl m("mailto:someone@example.com");
    EXPECT_EQ(m.Scheme, usMailto);
    EXPECT_EQ(m.Host, "someone@example.com");

    TUrl empty("");
    // An empty text falls back to http with an empty host and the path "/", hence the three
    // slashes.
    EXPECT_EQ(empty.GetText(), "http:///");

    // The root is the folder of the page, not the top of its server. The port stays, and slashes
    // in the query do not count.
    EXPECT_EQ(UrlRoot("http://h:8080/a/b.html?x"), "http://h:8080/a/");
    EXPECT_EQ(UrlRoot("http://h/a/b.html?x=/y/z"), "http://h/a/");
    EXPECT_EQ(UrlRoot("http://h"), "http://h/");
}

// One rule for the builder (what it leaves on the web instead of mailing) and
// the campaign's import (what it does not copy into the campaign folder).
TEST(Url, InternetOrFileReference)
{
    struct Case {
        const char* ref;
        bool internet;
    };
    const Case cases[] = {
        // The builder's schemes, with or without "//".
        {"HTTP://x.fr/a/b.png?v=1", true},
        {"https://x.fr", true},
        {"mailto:a@b.fr", true},
        {"javascript:void(0)", true},
        {"news:comp.lang", true},
        {"telnet:h", true},
        {"gopher://h", true},
        {"wais://h", true},
        {"ftp://h/x", true},
        // The import's: any scheme with "//", hosts written without one, blanks around.
        {"svn+ssh://h/r", true},
        {"rtsp://h/s", true},
        {"www.exemple.fr/a.gif", true},
        {"FTP.exemple.fr", true},
        {"  http://x.fr ", true},
        // Files and the rest.
        {"file:///C:/Mes%20images/a.gif", false},
        {"FILE://serveur/a.gif", false},
        {"C:\\img\\a.gif", false},
        {"\\\\serveur\\part\\a.gif", false},
        {"/home/u/a.gif", false},
        {"//cdn.x.fr/a.gif", false},
        {"images/a.gif", false},
        {"cid:logo.gif", false},
        {"data:image/png;base64,AA", false},
        {"x://h", false},  // one letter: a drive, not a scheme
        {"1a://h", false},
        {"wwwx.gif", false},
        {"", false},
        {"   ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInternetUrl(c.ref), c.internet) << c.ref;
}

// Service addresses left at the names kept for examples are not called.
TEST(Url, ServiceAddressConfigured)
{
    // User name, password and port do not count, and the host is compared by whole labels from its
    // end: shop.example.org falls under example.org, while myexample.com is a different name.
    const struct {
        const char* url;
        bool configured;
    } cases[] = {
        {"https://stats.kestrap.net/count.asp", true},
        {"https://user:pw@www.brenlow.fr:8443/update/answer.txt", true},
        {"https://www.kestrap.example/themes.usb", false},
        {"https://WWW.KESTRAP.EXAMPLE./", false},  // case and a final dot change nothing
        {"http://example.com/x", false},
        {"http://shop.example.org", false},
        {"http://myexample.com/", true},  // only the reserved names themselves
        {"http://service.test/", false},
        {"http://localhost:8080/", false},
        {"http://a.invalid", false},
        {"www.kestrap.net", false},  // no scheme: no address
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsServiceAddressConfigured(c.url), c.configured) << c.url;
}
