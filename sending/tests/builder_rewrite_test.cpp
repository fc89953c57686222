// The scanning and outgoing rewrites of the message HTML.
#include "sending/msg_html_rewrite.h"
#include "sending/msg_source.h"

#include "foundation/util.h"

#include <gtest/gtest.h>

namespace {

// References resolve against a base that a BASE tag may change.
struct TBase {
    std::string Path = "/camp/Html/";
    std::string Resolve(std::string_view ref) const {
        TMsgSourceData d;
        d.BasePath = Path;
        return d.ResolveObjectRef(ref);
    }
};

std::string Scan(std::string_view html, TScanHtmlPass& pass, TBase& base) {
    pass.ResolveObjectRef = [&base](std::string_view ref) { return base.Resolve(ref); };
    pass.SetBasePath = [&base](std::string_view path) { base.Path = std::string(path); };
    THTMLPARSER parser;
    parser.OnHtmlItem = [&pass](THTMLPARSER& p, THTMLITEM& item) { pass.Item(p, item); };
    parser.Parse(html);
    return parser.OutText;
}

std::string Send(std::string_view html, bool encode = false) {
    static const TBase base;
    static TKnownFields known;
    known.Add("pr\xE9nom");
    TSendHtmlPass pass;
    pass.ResolveObjectRef = [](std::string_view ref) { return base.Resolve(ref); };
    pass.EmbeddedCid = [](std::string_view ref) {
        return SameTextAscii(ref, "/camp/Html/images/logo.gif") ? std::string("logo.gif") : std::string();
    };
    pass.EncMoreThan127 = encode;
    pass.Known = &known;
    return RewriteHtmlForSending(html, pass);
}

}  // namespace

TEST(BuilderRewrite, OutgoingPass)
{
    struct Case {
        const char* why;
        std::string in, out;
        bool encode = false;
    } cases[] = {
        {"embedded local file", "<img src=\"images/logo.gif\"></body>", "<IMG src=\"cid:logo.gif\"></body>"},
        // The Content-ID is the one of the object part, whatever the case of the reference.
        {"embedded, other case", "<IMG SRC=\"IMAGES/LOGO.GIF\"></body>", "<IMG SRC=\"cid:logo.gif\"></body>"},
        // A path of the sender's disk never goes out: a file the message does
        // not carry keeps its name alone.
        {"not embedded: the name alone", "<img src=\"images/autre.gif\"></body>", "<IMG src=\"autre.gif\"></body>"},
        {"link to a local file", "<a href=\"file:///C:/Docs/tarif%20%E9t%E9.pdf\">tarif</a></body>",
         "<A href=\"tarif \xE9t\xE9.pdf\">tarif</a></body>"},
        {"remote objects and links keep their address", "<a href=\"http://x.fr/a\">l</a><img src=\"http://x.fr/i.png\"></html>",
         "<A href=\"http://x.fr/a\">l</a><IMG src=\"http://x.fr/i.png\"></html>"},
        {"page anchor", "<a href=\"#top\">haut</a></body>", "<a href=\"#top\">haut</a></body>"},
        {"white space before a rewritten tag", "a <img src=\"x.gif\">\r\n <img src=\"y.gif\"></body>",
         "a <IMG src=\"x.gif\">\r\n <IMG src=\"y.gif\"></body>"},
        {"no end of body: one is fed", "<p>a</p>", "<p>a</p></HTML>"},
        {"end of body only", "<p>a</p></BODY>", "<p>a</p></BODY>"},
        {"KTVAR tags dropped", "<p><ktvar name=x>v</ktvar></p></html>", "<p>v</p></html>"},
        {"style url", "<style>body { background-image: url('bg.gif') }</style></html>",
         "<style>\r\nbody{background-image:url(bg.gif);}\r\n</style></html>"},
        {"style without url", "<style>p { background-image: none }</style></html>",
         "<style>p { background-image: none }</style></html>"},
        {"param movie", "<param name=\"Movie\" value=\"f.swf\"></html>",
         "<PARAM name=\"Movie\" value=\"f.swf\"></html>"},
        {"8-bit as references", "<p>No\xEBl {Pr\xE9nom}</p></html>", "<p>No&#235;l {Pr\xE9nom}</p></html>", true},
        {"8-bit kept when off", "<p>No\xEBl</p></html>", "<p>No\xEBl</p></html>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Send(c.in, c.encode), c.out) << c.why;
}

TEST(BuilderRewrite, ScanningPass)
{
    TBase base;
    TScanHtmlPass pass;
    const std::string out = Scan(
        "<body background=\"fond.jpg\" bgcolor=\"#FFFFFF\"><a href=\"#top\">t</a>"
        "<base href=\"/autre/\"><img src=\"logo.gif\"><a href=\"http://x.fr/dossier/\">d</a>"
        "<noscript><img src=\"ns.gif\"></noscript><embed src=\"e.swf\">"
        "<style>td { background-image: url(\"bg.gif\") }</style></body>",
        pass, base);
    EXPECT_EQ(pass.PageBackground, "/camp/Html/fond.jpg");
    EXPECT_EQ(pass.PageColor, "#FFFFFF");
    EXPECT_EQ(pass.Objects,
              (std::vector<std::string>{"/camp/Html/fond.jpg", "/autre/logo.gif", "/autre/e.swf", "/autre/bg.gif"}));
    EXPECT_EQ(pass.Links, std::vector<std::string>{"http://x.fr/dossier"});  // trailing "/" dropped
    EXPECT_EQ(out.find("<base"), std::string::npos);
    EXPECT_NE(out.find("<a href=\"#top\">"), std::string::npos);
    EXPECT_NE(out.find("src=\"/autre/ns.gif\""), std::string::npos);  // resolved though not listed
    EXPECT_NE(out.find("background-image:url(/autre/bg.gif)"), std::string::npos);
    EXPECT_FALSE(pass.NoScript);
}

TEST(BuilderRewrite, References)
{
    struct Case {
        const char* ref;
        bool internet, local;
        const char* path;
        const char* name;
    } cases[] = {
        {"HTTP://x.fr/a/b.png?v=1", true, false, "HTTP://x.fr/a/b.png?v=1", "b.png"},
        {"mailto:a@b.fr", true, false, "mailto:a@b.fr", "mailto:a@b.fr"},
        {"file:///C:/Mes%20images/a.gif", false, true, "C:/Mes images/a.gif", "a.gif"},
        {"file:///home/u/a.gif", false, true, "/home/u/a.gif", "a.gif"},
        {"C:\\img\\a.gif", false, true, "C:\\img\\a.gif", "a.gif"},
        {"\\\\serveur\\part\\a.gif", false, true, "\\\\serveur\\part\\a.gif", "a.gif"},
        {"/home/u/a.gif", false, true, "/home/u/a.gif", "a.gif"},
        {"//cdn.x.fr/a.gif", false, false, "//cdn.x.fr/a.gif", "a.gif"},
        {"images/a.gif", false, false, "images/a.gif", "a.gif"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsInternetUrl(c.ref), c.internet) << c.ref;
        EXPECT_EQ(IsLocalFilePath(c.ref), c.local) << c.ref;
        EXPECT_EQ(LocalRefToPath(c.ref), c.path) << c.ref;
        EXPECT_EQ(RefFileName(LocalRefToPath(c.ref)), c.name) << c.ref;
    }
    EXPECT_TRUE(IsCidUrl("CID:logo.gif"));
}
