/*
 * Checks how references in HTML change as it moves between its stored form, the editor, the
 * clipboard, an imported page, another campaign and a template. The campaign's objects list links
 * web addresses to cache files, so what the model has already listed decides what can be turned
 * back. Files are copied into or out of the campaign along the way, and the tests look at both the
 * returned HTML and the files on disk.
 */
#include "content/content_model.h"
#include "content/content_refs.h"
#include "content_test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Root holds what lies outside the campaign and C the campaign inside it; both end in a slash
// because paths are made by joining strings.
class ContentRewrite : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::string Root = Dir.path().toStdString() + "/";
    std::string C = Root + "Campaign/";
    NoNet Net;
    ScriptedServices Services;
    TContentModel Model{Services, Net};
    void SetUp() override { Model.SetCampaignFolder(C); }
};

TEST_F(ContentRewrite, EditFormRoundTrip) {
    // Only a.gif is listed; unlisted.gif is left out on purpose, to show what the way back does
    // without an entry.
    Model.AddObject("http://h.example/a.gif");
    const std::string stored =
        "<body background=\"http://h.example/a.gif\"><img src=\"http://h.example/a.gif\">"
        "<img src=\"http://h.example/unlisted.gif\"><a href=\"http://h.example/\">x</a>"
        "<param name=\"MOVIE\" value=\"movie.swf\"><param name=\"other\" value=\"movie.swf\"></body>";
    const std::string edit = Model.HtmlToEditForm(stored);
    // The editor sees the cache file, named after the whole address with its separators replaced.
    // The tag is written anew, hence the capital IMG.
    EXPECT_NE(edit.find("<IMG src=\"" + C + "Html/Cache/http___h.example_a.gif\">"), std::string::npos) << edit;
    EXPECT_NE(edit.find("value=\"file://movie.swf\""), std::string::npos) << edit;
    EXPECT_NE(edit.find("name=\"other\" value=\"movie.swf\""), std::string::npos) << edit;
    EXPECT_NE(edit.find("href=\"http://h.example/\""), std::string::npos) << edit;  // links stay
    // The address cannot be read back from the cache name, as several characters became "_"; it is
    // found through the objects list.
    const std::string back = Model.HtmlToStoreForm(edit);
    EXPECT_NE(back.find("<IMG src=\"http://h.example/a.gif\">"), std::string::npos) << back;
    EXPECT_NE(back.find("background=\"http://h.example/a.gif\""), std::string::npos) << back;
    // Not in the objects list: the cache path stays.
    EXPECT_NE(back.find(C + "Html/Cache/http___h.example_unlisted.gif"), std::string::npos) << back;
}

TEST_F(ContentRewrite, PasteQueuesEachAddressOnce) {
    Model.SetSourceUrl("http://h.example/news/page.html");
    const std::string out = Model.Rewrite(
        "<img src=\"http://h.example/a.gif\"><img src=\"http://h.example/A.gif\"><img src=\"/b.png\">"
        "<a href=\"http://h.example/go\">go</a><img src=\"{Photo}\">",
        TContentModel::rmPaste);
    // a.gif and A.gif count as one address, as letter case is ignored.
    EXPECT_EQ(Model.DownloadQueue.size(), 2u);  // a.gif once, and the site-rooted b.png
    // The leading slash starts from the host, so the base's "/news/" is not part of the result;
    // the queue keeps the order of the HTML.
    EXPECT_EQ(Model.DownloadQueue[1], "http://h.example/b.png");
    EXPECT_EQ(Model.Objects().size(), 2u);
    // A link is noted for the scan but is neither queued nor listed as an object.
    EXPECT_TRUE(Model.LinkScan.Contains("http://h.example/go"));
    EXPECT_NE(out.find("src=\"{Photo}\""), std::string::npos);  // merge tokens are left alone
}

TEST_F(ContentRewrite, ImportedPageBringsOnlyItsObjects) {
    const std::string site = Root + "site/";
    // The page itself may be empty, since its HTML is passed in below; its path serves as the base
    // for the relative references.
    WriteTestFile(site + "pages/index.html", "");
    WriteTestFile(site + "logo.gif", "logo");            // one folder up from the page
    WriteTestFile(site + "pages/style.css", "css");
    WriteTestFile(site + "pages/images/photo.png", "photo");  // in the page's own sub-folder
    WriteTestFile(Root + "secret.txt", "private");        // not an object
    WriteTestFile(Root + "outside.png", "outside");       // an object outside the page's folder
    Model.SetSourceUrl(site + "pages/index.html");
    const std::string html = "<img src=\"../logo.gif\"><link href=\"style.css\"><img src=\"images/photo.png\"><img src=\"" + Root +
                             "secret.txt\"><img src=\"" + Root + "outside.png\"><a href=\"#top\">t</a>"
                             "<a href=\"../../secret.txt\">s</a>";
    // With kind 5 the first argument is HTML, not a list of files, and the HTML comes back with
    // the references to copied files changed.
    const std::string out = Model.ImportIntoCampaign(html, 5);
    EXPECT_EQ(ReadTestFile(IncludedFolder(C) + "logo.gif"), "logo");
    EXPECT_EQ(ReadTestFile(IncludedFolder(C) + "style.css"), "css");
    // Standing in an IMG tag is not enough: a .txt file is not a kind of object, so it is not
    // copied and its reference below stays as it was.
    EXPECT_FALSE(FileExists(IncludedFolder(C) + "secret.txt"));
    EXPECT_NE(out.find("src=\"" + IncludedFolder(C) + "logo.gif\""), std::string::npos) << out;
    EXPECT_NE(out.find("src=\"" + Root + "secret.txt\""), std::string::npos) << out;
    EXPECT_NE(out.find("href=\"#top\""), std::string::npos);
    // Copies lie flat in the included folder: images/photo.png loses its sub-folder.
    EXPECT_EQ(ReadTestFile(IncludedFolder(C) + "photo.png"), "photo");
    // The user is told about the files that came from outside the page's
    // folder, and only those: its sub-folders are the page's own.
    EXPECT_EQ(Services.Outside, (std::vector<std::string>{site + "logo.gif", Root + "outside.png"}));
}

TEST_F(ContentRewrite, SaveAsTemplateAndCampaignModes) {
    Model.TargetFolder = Root + "Other/";
    // cached.gif gets a cache file and x.gif none; the template mode below treats the two
    // differently.
    WriteTestFile(CacheFolder(C) + SafeFileName("http://h.example/cached.gif"), "c");
    const std::string html = "<img src=\"" + C + "Html/Included/p.png\"><img src=\"http://h.example/x.gif\">"
                             "<a href=\"#anchor\">a</a><img src=\"http://h.example/cached.gif\">";
    const std::string saved = Model.Rewrite(html, TContentModel::rmSaveAs);
    // Saving under another name swaps the campaign folder for the target and keeps the rest of the
    // path, Html/Included/p.png.
    EXPECT_NE(saved.find("src=\"" + Root + "Other/Html/Included/p.png\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("src=\"http://h.example/x.gif\""), std::string::npos);
    EXPECT_NE(saved.find("href=\"#anchor\""), std::string::npos);
    const std::string tpl = Model.Rewrite(html, TContentModel::rmTemplate);
    EXPECT_NE(tpl.find("src=\"http://h.example/x.gif\""), std::string::npos) << tpl;  // no cache copy
    // A template takes the picture from the cache and refers to it directly in the target folder,
    // without the Html sub-folders.
    EXPECT_NE(tpl.find("src=\"" + Root + "Other/cached.gif\""), std::string::npos) << tpl;

    Model.SetCampaignFolder("");
    // TargetFolder is still set here; the missing campaign folder alone makes the rewrite return
    // its input unchanged.
    EXPECT_EQ(Model.Rewrite(html, TContentModel::rmSaveAs), html);  // nothing without a campaign
}

TEST_F(ContentRewrite, SourcePassAndInsertedHtml) {
    WriteTestFile(Root + "pics/a.png", "png");
    WriteTestFile(Root + "pics/notes.txt", "private");
    // The attributes use single quotes on purpose: the double quotes found below show that the tag
    // was rebuilt.
    const std::string out = Model.IncludeSourceFiles("<img src='" + Root + "pics/a.png'><img src='" + Root +
                                                     "pics/notes.txt'><p>x</p>");
    EXPECT_NE(out.find("<IMG src=\"" + IncludedFolder(C) + "a.png\">"), std::string::npos) << out;
    EXPECT_NE(out.find("<IMG src=\"" + Root + "pics/notes.txt\">"), std::string::npos) << out;  // rebuilt, not copied
    EXPECT_FALSE(FileExists(IncludedFolder(C) + "notes.txt"));

    // Addresses left from an earlier paste must not be fetched with this one; the queue is also
    // empty once the call returns.
    Model.DownloadQueue = {"stale"};
    const std::string inserted = Model.PrepareInsertedHtml("<img src=\"http://h.example/new.gif\">");
    EXPECT_TRUE(Model.DownloadQueue.empty());
    EXPECT_TRUE(Model.EmbedList.Contains("http://h.example/new.gif"));
    // The inserted picture already refers to this campaign's cache, the form the editor shows.
    EXPECT_NE(inserted.find(CacheFolder(C)), std::string::npos);
}

// A picture pasted from another campaign's cache joins this campaign's cache
// and keeps the address it was fetched from; a lost copy of a known address
// is fetched again; a copy nobody knows leaves an empty reference.
TEST_F(ContentRewrite, PasteFromAnotherCampaignsCacheKeepsTheAddress) {
    const std::string other = Root + "Other/";
    // The index is spelled differently here than in the next test, so finding it must not depend
    // on letter case, even where the file system does. N0 and N1 are the addresses the other cache
    // knows.
    WriteTestFile(other + "Html/included.INI",
                  "[General]\r\nObjCount=2\r\n[ObjEntries]\r\nN0=http://h.example/a.gif\r\n"
                  "N1=http://h.example/gone.gif\r\n");
    // Only the first address has its file; the second is known but lost, and unknown.gif below is
    // neither listed nor present.
    WriteTestFile(other + "Html/Cache/" + SafeFileName("http://h.example/a.gif"), "gif");
    const std::string out = Model.PrepareInsertedHtml(
        "<img src=\"file://" + other + "Html/Cache/" + SafeFileName("http://h.example/a.gif") + "\">"
        "<img src=\"" + other + "Html/Cache/" + SafeFileName("http://h.example/gone.gif") + "\">"
        "<img src=\"" + other + "Html/Cache/unknown.gif\">");
    const std::string cached = CacheFolder(C) + SafeFileName("http://h.example/a.gif");
    EXPECT_EQ(ReadTestFile(cached), "gif");
    EXPECT_NE(out.find("src=\"" + cached + "\""), std::string::npos) << out;
    // The lost copy gets its place in this campaign's cache by name, ready for the file to be
    // fetched again.
    EXPECT_NE(out.find("src=\"" + CacheFolder(C) + SafeFileName("http://h.example/gone.gif") + "\""), std::string::npos)
        << out;
    EXPECT_NE(out.find("src=\"\""), std::string::npos) << out;
    // A cache picture goes from cache to cache; in the included folder it would lose its link to
    // the web address.
    EXPECT_FALSE(FileExists(IncludedFolder(C) + SafeFileName("http://h.example/a.gif")));
    EXPECT_TRUE(Model.EmbedList.Contains("http://h.example/a.gif"));
    EXPECT_TRUE(Model.EmbedList.Contains("http://h.example/gone.gif"));
    // Stored, both pictures are their addresses again.
    const std::string stored = Model.HtmlToStoreForm(out);
    // This works only because the paste also listed both addresses as objects, which lets the
    // store form find them from the cache names.
    EXPECT_NE(stored.find("src=\"http://h.example/a.gif\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("src=\"http://h.example/gone.gif\""), std::string::npos) << stored;
}

TEST_F(ContentRewrite, LookupIncludedEntry) {
    WriteTestFile(C + "Html/Included.ini",
                  "[General]\r\nObjCount=1\r\nLinksCount=1\r\n[ObjEntries]\r\nN0=http://h.example/a.gif\r\n"
                  "[LinksEntries]\r\nN0=http://h.example/doc.pdf\r\n");
    // The folder is ignored and the last part is compared, in any letter case, with the file name
    // each listed address would get.
    EXPECT_EQ(LookupIncludedEntry(C + "Html/Included.ini", "/x/HTTP___H.EXAMPLE_A.GIF"), "http://h.example/a.gif");
    // The links section is searched as well, so a linked document is found like a picture.
    EXPECT_EQ(LookupIncludedEntry(C + "Html/Included.ini", "http___h.example_doc.pdf"), "http://h.example/doc.pdf");
    EXPECT_EQ(LookupIncludedEntry(C + "Html/None.ini", "x"), "");
    // A damaged count is not walked to its end.
    WriteTestFile(C + "Html/Damaged.ini", "[General]\r\nObjCount=2000000000\r\n[ObjEntries]\r\nN0=http://h.example/a.gif\r\n");
    // The file claims two billion entries and holds one, so the search has to stop at the entries
    // really present and then answer with an empty string.
    EXPECT_EQ(LookupIncludedEntry(C + "Html/Damaged.ini", "nothing.gif"), "");
}

}  // namespace
