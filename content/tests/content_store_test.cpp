#include "content/content_model.h"
#include "content/content_msg_source.h"
#include "content/content_refs.h"
#include "content_test_support.h"
#include "foundation/translate.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ContentStore : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::string C = Dir.path().toStdString() + "/Campaign/";
    TinyHttpServer Server;
    TNetFetcher Net;
    ScriptedServices Services;
    TContentModel Model{Services, Net};

    void SetUp() override {
        Model.SetCampaignFolder(C);
        Server.Pages["/img/Logo.gif"] = "GIF89a-logo";
    }
};

TEST_F(ContentStore, ScanListsObjectsOnceAndFetchesOnce) {
    const std::string logo = Server.Url("/img/Logo.gif");
    std::string upper = logo;
    upper.replace(upper.find("/img/"), 5, "/IMG/");
    upper.replace(upper.find("Logo"), 4, "LOGO");
    Model.SetHtmlBody("<body><img src=\"" + logo + "\"><img src=\"" + upper + "\"><a href=\"" + Server.Url("/page") +
                      "\">x</a><noscript><img src=\"" + Server.Url("/hidden.gif") + "\"></noscript></body>");
    Model.ParseHtmlObjects();
    ASSERT_EQ(Model.Objects().size(), 1u);  // a case-variant duplicate is one object
    EXPECT_TRUE(Model.EmbedList.Contains(logo));
    EXPECT_TRUE(Model.LinkScan.Contains(Server.Url("/page")));
    EXPECT_EQ(ReadTestFile(Model.ObjectDataFile(logo)), "GIF89a-logo");
    EXPECT_EQ(Server.Requests, 1);

    Model.ParseHtmlObjects();  // the cache copy exists: no second request
    EXPECT_EQ(Server.Requests, 1);
    Model.RefreshCache();      // an explicit refresh fetches again
    EXPECT_EQ(Server.Requests, 2);

    // The image leaves the HTML: its entry goes, its file stays until a purge.
    WriteTestFile(IncludedFolder(C) + "stale.png", "x");
    Model.SetHtmlBody("<p>text</p>");
    Model.ParseHtmlObjects();
    EXPECT_TRUE(Model.Objects().empty());
    EXPECT_TRUE(Model.EmbedList.Items().empty());
    EXPECT_TRUE(FileExists(Model.ObjectDataFile(logo)));
    Model.PurgeUnusedObjectFiles();
    EXPECT_FALSE(FileExists(Model.ObjectDataFile(logo)));
    EXPECT_FALSE(FileExists(IncludedFolder(C) + "stale.png"));
}

TEST_F(ContentStore, StyleBackgroundsAreObjects) {
    Model.SetSourceUrl("http://127.0.0.1:1/page.html");
    Model.SetHtmlBody("<div style=\"background-image: url('bg.png')\">x</div>");
    Model.ParseHtmlObjects();
    ASSERT_EQ(Model.Objects().size(), 1u);
    EXPECT_EQ(Model.Objects()[0].Ref, "http://127.0.0.1:1/bg.png");
}

TEST_F(ContentStore, OnlyObjectsOfTheHtmlAreEmbedded) {
    WriteTestFile(Dir.path().toStdString() + "/keys/id_rsa", "private");
    WriteTestFile(Dir.path().toStdString() + "/keys/photo.png", "png");
    Model.EmbedList.Add(Dir.path().toStdString() + "/keys/id_rsa");  // as a campaign file might list it
    Model.SetHtmlBody("<img src=\"" + Dir.path().toStdString() + "/keys/id_rsa\"><img src=\"" +
                      Dir.path().toStdString() + "/keys/photo.png\">");
    Model.ParseHtmlObjects();
    EXPECT_EQ(Model.EmbedList.Items(), std::vector<std::string>{Dir.path().toStdString() + "/keys/photo.png"});
}

TEST_F(ContentStore, LoadingMovesReferencesIntoAnotherCampaignsIncludedFiles) {
    const std::string root = Dir.path().toStdString();
    const std::string here = root + "/Campaigns/New/";
    const std::string old = root + "/Campaigns/Old/Html/Included/logo.gif";
    const std::string elsewhere = root + "/pictures/photo.png";
    WriteTestFile(here + "Html/Included/logo.gif", "GIF89a");
    WriteTestFile(elsewhere, "png");
    Model.SetCampaignFolder(here);
    const std::string body = "<img src=\"" + old + "\"><img src=\"" + elsewhere + "\">";
    // Outside a load the references stay as they are.
    Model.SetHtmlBody(body);
    Model.ParseHtmlObjects();
    EXPECT_TRUE(Model.EmbedList.Contains(old));
    // While the campaign loads, the other campaign's copy becomes this one's;
    // a picture elsewhere on the disk is still listed where it lies.
    Model.Loading = true;
    Model.ParseHtmlObjects();
    const std::string moved = here + "Html/Included/logo.gif";
    EXPECT_EQ(Model.IndexOfObject(old), -1);
    EXPECT_GE(Model.IndexOfObject(moved), 0);
    EXPECT_GE(Model.IndexOfObject(elsewhere), 0);
    EXPECT_TRUE(Model.EmbedList.Contains(moved));
    EXPECT_FALSE(Model.EmbedList.Contains(old));
    EXPECT_NE(Model.GetHtmlBody().find(moved), std::string::npos);
    EXPECT_EQ(Model.GetHtmlBody().find(old), std::string::npos);
}

TEST_F(ContentStore, FailedDownloadLeavesNoCacheFile) {
    const std::string missing = Server.Url("/none.gif");
    Model.SetHtmlBody("<img src=\"" + missing + "\">");
    Model.ParseHtmlObjects();
    EXPECT_EQ(Model.Objects().size(), 1u);
    EXPECT_FALSE(FileExists(Model.ObjectDataFile(missing)));
}

TEST_F(ContentStore, WebPageNeverEmbedsLocalFiles) {
    WriteTestFile(Dir.path().toStdString() + "/secret.png", "private");
    Model.SetSourceUrl(Server.Url("/news/index.html"));
    Model.SetHtmlBody("<img src=\"file://" + Dir.path().toStdString() + "/secret.png\"><img src=\"a.gif\">");
    Model.ParseHtmlObjects();
    ASSERT_EQ(Model.Objects().size(), 1u);
    EXPECT_EQ(Model.Objects()[0].Ref, Server.Url("/news/a.gif"));
}

TEST_F(ContentStore, AddObjectReferenceNameClash) {
    const std::string outside = Dir.path().toStdString() + "/pics/photo.jpg";
    WriteTestFile(outside, "new picture");
    EXPECT_EQ(Model.AddObjectReference("file://" + outside), IncludedFolder(C) + "photo.jpg");
    EXPECT_EQ(ReadTestFile(IncludedFolder(C) + "photo.jpg"), "new picture");
    // The same content again: no question, the copy is used.
    EXPECT_EQ(Model.AddObjectReference(outside), IncludedFolder(C) + "photo.jpg");
    EXPECT_EQ(Services.Questions, 0);

    WriteTestFile(outside, "another picture");
    const struct {
        bool yes;
        bool given;
        const char* name;
        const char* result;  // relative to the included folder; "" nothing added
    } cases[] = {
        {true, true, "", "photo.jpg"},
        {false, true, "holiday", "holiday.jpg"},  // the clashing name's extension is kept
        {false, true, "PHOTO.JPG", ""},           // the same name adds nothing
        {false, false, "x", ""},                  // Cancel
        {false, true, "../../escape.jpg", "escape.jpg"},  // a typed path cannot leave the folder
    };
    for (const auto& c : cases) {
        Services.YesAnswer = c.yes;
        Services.NameGiven = c.given;
        Services.NameAnswer = c.name;
        const std::string expected = *c.result ? IncludedFolder(C) + c.result : std::string();
        EXPECT_EQ(Model.AddObjectReference(outside), expected) << c.name;
    }
    EXPECT_EQ(ReadTestFile(IncludedFolder(C) + "holiday.jpg"), "another picture");
    EXPECT_EQ(ReadTestFile(IncludedFolder(C) + "photo.jpg"), "new picture");
}

TEST_F(ContentStore, ImportKinds) {
    const std::string a = Dir.path().toStdString() + "/docs/a.pdf";
    WriteTestFile(a, "pdf");
    EXPECT_EQ(Model.ImportIntoCampaign(a + "\r\n/nowhere/b.pdf\r\n", 1), AttachedFolder(C) + "a.pdf\r\n");
    EXPECT_EQ(ReadTestFile(AttachedFolder(C) + "a.pdf"), "pdf");
    const std::string data = "bytes";
    EXPECT_EQ(Model.ImportIntoCampaign("http://h/x.gif", 2, &data), CacheFolder(C) + "http___h_x.gif");
    EXPECT_EQ(ReadTestFile(CacheFolder(C) + "http___h_x.gif"), "bytes");
    EXPECT_EQ(Model.ImportIntoCampaign("http://h/..", 2, &data), CacheFolder(C) + "http___h_..");
    EXPECT_EQ(Model.ImportIntoCampaign("/x/..", 2, &data), "");
}

// What the editor asks about the cache: the file of a picture (fetched once)
// and, for an address it shows, the reference it came from.
TEST_F(ContentStore, CacheFilesAndTheirReferences) {
    const std::string logo = Server.Url("/img/Logo.gif");
    const std::string file = CacheFolder(C) + SafeFileName(logo);
    EXPECT_EQ(Model.CachedObjectFile(logo), file);
    EXPECT_EQ(ReadTestFile(file), "GIF89a-logo");
    EXPECT_EQ(Model.CachedObjectFile(logo), file);
    EXPECT_EQ(Server.Requests, 1);
    EXPECT_EQ(Model.CachedObjectFile(Server.Url("/missing.gif")), "");
    EXPECT_EQ(Model.CachedObjectFile(IncludedFolder(C) + "a.gif"), "");

    const std::string page = "http://h.example/page";
    Model.SetHtmlBody("<img src=\"" + logo + "\"><a href=\"" + page + "\">x</a>");
    Model.ParseHtmlObjects();
    std::string backslashed = "file://" + file;
    for (char& ch : backslashed)
        if (ch == '/') ch = '\\';
    backslashed.replace(0, 7, "FILE://");
    const struct {
        std::string Address;
        std::string Ref;
    } cases[] = {
        {file, logo},
        {"file://" + file, logo},
        {backslashed, logo},
        {CacheFolder(C) + SafeFileName(page), page},  // a link's cache copy
        {CacheFolder(C) + "unknown.gif", CacheFolder(C) + "unknown.gif"},
        {IncludedFolder(C) + SafeFileName(logo), IncludedFolder(C) + SafeFileName(logo)},
        {page, page},
    };
    for (const auto& c : cases) EXPECT_EQ(Model.UrlFromCacheFile(c.Address), c.Ref) << c.Address;
    Model.SetCampaignFolder("");
    EXPECT_EQ(Model.UrlFromCacheFile(file), file);
    EXPECT_EQ(Model.CachedObjectFile(logo), "");
}

// The text part as campaign files keep it goes into lines and back.
TEST_F(ContentStore, TextPartLines) {
    const struct {
        const char* Stored;
        std::vector<std::string> Lines;
        const char* Back;
    } cases[] = {
        {"", {}, ""},
        {"one", {"one"}, "one"},
        {"one\r\n\r\nthree", {"one", "", "three"}, "one\r\n\r\nthree"},
        {"one\ntwo\r\n", {"one", "two", ""}, "one\r\ntwo\r\n"},
    };
    for (const auto& c : cases) {
        Model.SetTextPart(c.Stored);
        EXPECT_EQ(Model.TextLines, c.Lines) << c.Stored;
        EXPECT_EQ(Model.TextPart(), c.Back) << c.Stored;
    }
}

TEST_F(ContentStore, LoadContentFromKeepsMessageOnFailure) {
    Model.SetHtmlBody("<p>kept</p>");
    EXPECT_FALSE(Model.LoadContentFrom(Server.Url("/missing.html")));
    EXPECT_EQ(Model.GetHtmlBody(), "<p>kept</p>");
    Server.Pages["/"] = "<html><body><p>Home</p><p></p><p>Next</p></body></html>";
    EXPECT_TRUE(Model.ImportContent(Server.Url(""), true));  // a bare host gets "/"
    EXPECT_EQ(Model.SourceUrl(), Server.Url("/"));
    ASSERT_GE(Model.TextLines.size(), 3u);
    EXPECT_NE(std::find(Model.TextLines.begin(), Model.TextLines.end(), "Home"), Model.TextLines.end());
    EXPECT_FALSE(Model.TextLines.front().empty());
    for (std::size_t i = 1; i < Model.TextLines.size(); ++i)
        EXPECT_FALSE(Model.TextLines[i].empty() && Model.TextLines[i - 1].empty());
}

// A page is read in the charset it declares (byte-order mark, META tag),
// else as UTF-8 when it is valid UTF-8, else as Windows-1252: each page below
// imports the same words; a character beyond Windows-1252 stays a reference.
TEST_F(ContentStore, ImportedPagesAreReadInTheirOwnCharset) {
    const std::string body = "<p>Les nouveaut\xE9s de l'\xE9t\xE9 : 4,50 \x80</p>";
    const std::string utf8 = "<p>Les nouveaut\xC3\xA9s de l'\xC3\xA9t\xC3\xA9 : 4,50 \xE2\x82\xAC</p>";
    const struct {
        const char* path;
        std::string page;
    } pages[] = {
        {"/cp1252.html", "<html><head></head><body>" + body + "</body></html>"},
        {"/declared.html", "<html><head><meta charset=\"windows-1252\"></head><body>" + body + "</body></html>"},
        {"/meta.html", "<html><head><meta charset=\"utf-8\"></head><body>" + utf8 + "</body></html>"},
        {"/equiv.html", "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
                        "</head><body>" + utf8 + "</body></html>"},
        {"/bom.html", "\xEF\xBB\xBF<html><body>" + utf8 + "</body></html>"},
        {"/bare.html", "<html><body>" + utf8 + "</body></html>"},
        {"/described.html", "<html><head><meta name=\"description\" content=\"A guide to charsets\">"
                            "<meta charset=\"utf-8\"></head><body>" + utf8 + "</body></html>"},
        {"/latin9.html", "<html><head><meta charset=\"iso-8859-15\"></head><body><p>Les nouveaut\xE9s de l'\xE9t\xE9 : "
                         "4,50 \xA4</p></body></html>"},
    };
    for (const auto& p : pages) {
        Server.Pages[p.path] = QByteArray::fromStdString(p.page);
        ASSERT_TRUE(Model.ImportContent(Server.Url(p.path), true)) << p.path;
        EXPECT_EQ(Model.TextLines, std::vector<std::string>{"Les nouveaut\xE9s de l'\xE9t\xE9 : 4,50 \x80"}) << p.path;
        EXPECT_EQ(Model.GetHtmlBody().find("charset=\"utf-8\""), std::string::npos) << p.path;
    }
    EXPECT_EQ(TContentModel::DecodePage("<meta charset=utf-8><p>\xE2\x9C\x93 \xC5\x93</p>"),
              "<meta charset=windows-1252><p>&#10003; \x9C</p>");
}

// A message whose user wrote no text part carries the HTML's text in its
// text alternative, made by the one conversion of the program.
TEST_F(ContentStore, AnEmptyTextPartIsTheTextOfTheHtml) {
    THeaderPage header;
    TContentMsgSource source(Model, header);
    Model.SetHtmlBody("<p>Bonjour <b>{Nom}</b>,</p><p>voici <a href=\"o.html\">notre offre</a>.</p>");
    Model.TextLines = {"", "  "};
    EXPECT_EQ(source.TextLines(), (std::vector<std::string>{"Bonjour {Nom},", "", "voici notre offre."}));
    Model.TextLines = {"Mon texte"};
    EXPECT_EQ(source.TextLines(), Model.TextLines);
    Model.SetHtmlBody("<p> </p>");  // nothing to send in HTML: the text part stays as it is
    Model.TextLines = {""};
    EXPECT_EQ(source.TextLines(), Model.TextLines);
}

TEST_F(ContentStore, LoadedAddressesKeepQueriesAndPages) {
    const struct {
        const char* path;     // as typed after the host
        const char* fetched;  // what the server was asked for
    } cases[] = {{"/news", "/news/"}, {"/page.php", "/page.php"}, {"/list?x=1", "/list?x=1"}, {"/a#top", "/a"}};
    for (const auto& c : cases) {
        Server.Pages[c.fetched] = "<p>ok</p>";
        EXPECT_TRUE(Model.LoadContentFrom(Server.Url(c.path))) << c.path;
        EXPECT_EQ(Model.SourceUrl(), Server.Url(c.path == std::string("/news") ? "/news/" : c.path));
    }
}

TEST_F(ContentStore, MessageBasics) {
    Services.Modified = 0;
    Model.SetHtmlBody("<p>a</p>    <bgsound></bgsound><bgsound></bgsound>");
    EXPECT_EQ(Model.GetHtmlBody(), "<p>a</p>");
    EXPECT_EQ(Services.Modified, 1);
    Model.SetHtmlBody("<p>a</p>");
    EXPECT_EQ(Services.Modified, 1);  // the same body is no change
    EXPECT_EQ(Model.GetGlobalVar("promo"), "");
    EXPECT_EQ(Model.GlobalVars, std::vector<std::string>{"promo="});
    // Asked again, a name is registered once, even one holding "=".
    for (int build = 0; build < 2; ++build) {
        EXPECT_EQ(Model.GetGlobalVar("Promo"), "");
        EXPECT_EQ(Model.GetGlobalVar("a=b"), "");
    }
    EXPECT_EQ(Model.GlobalVars, (std::vector<std::string>{"promo=", "a=b="}));
    EXPECT_TRUE(Model.HtmlHasContent());
    Model.SetHtmlBody("<html><head><title>t</title></head><body>  </body></html>");
    EXPECT_FALSE(Model.HtmlHasContent());
    Model.SetHtmlBody("<body background=\"x.gif\"></body>");
    EXPECT_TRUE(Model.HtmlHasContent());
}

}  // namespace

namespace {

// The text part keeps the words apart where the page shows them apart:
// white space next to a tag, around a link or at a line break of the source
// separates two words; none glues them, as a browser shows them.
TEST_F(ContentStore, TextPartKeepsTheWordsApartAsABrowserShowsThem) {
    struct {
        const char* html;
        std::vector<std::string> lines;
    } const cases[] = {
        {"<p>Bonjour <b>{Nom}</b>, voici <a href=\"o.html\">notre offre</a> du jour.</p>",
         {"Bonjour {Nom}, voici notre offre du jour."}},
        {"<p><a href=\"a\">Voir les offres</a> \xB7 <a href=\"b\">Se d\xE9sinscrire</a></p>",
         {"Voir les offres \xB7 Se d\xE9sinscrire"}},
        {"<p>Bonjour\n<b>Ann</b>\n</p>", {"Bonjour Ann"}},
        {"Prix<b>r\xE9" "duit</b> <i> de </i>moiti\xE9", {"Prixr\xE9" "duit de moiti\xE9"}},
        {"<html><head><title>T</title><style>p{}</style></head><body><h1>Titre</h1>Un<br>Deux<p>Fin</p></body></html>",
         {"Titre", "Un", "Deux", "", "Fin"}},
        {"<table><tr><td>A</td> <td>B</td></tr><tr><td>C</td><td>D</td></tr></table>", {"A\tB", "C\tD"}},
    };
    for (const auto& c : cases) {
        Model.SetHtmlBody(c.html);
        Model.MakeTextFromHtml();
        EXPECT_EQ(Model.TextLines, c.lines) << c.html;
    }
}

// The text part made from a web page: the page's own text, or the default
// line with the page's address when the page has no text to copy.
TEST_F(ContentStore, TextPartFromAWebPage) {
    Model.SetSourceUrl(Server.Url("/news/index.html"));
    struct {
        const char* body;
        std::vector<std::string> lines;
    } const cases[] = {
        {"<p>Bonjour</p><p>Au revoir</p>", {"Bonjour", "", "Au revoir"}},
        {"<p> </p><img src=\"x.gif\">", {Translate("qsDefaultText", false) + Server.Url("/news/index.html")}},
    };
    for (const auto& c : cases) {
        Model.SetHtmlBody(c.body);
        Model.MakeTextFromHtml();
        EXPECT_EQ(Model.TextLines, c.lines) << c.body;
    }
}

}  // namespace
