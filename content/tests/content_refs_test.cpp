/*
 * Checks how the content model completes an object reference from the page's base, and how the
 * path helpers turn references into file names. Resolving depends on the base and, for local
 * pages, on which files exist; the naming helpers work on the text alone. Most tests run a table
 * of cases, and those that need real files write them into a temporary directory first.
 */
#include "content/content_model.h"
#include "content/content_refs.h"
#include "content_test_support.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <tuple>
#include <gtest/gtest.h>

namespace {

// Creates the parent folders and replaces an existing file. The bytes are on disk on return,
// because the QFile closes as it goes out of scope. A failed ASSERT leaves only this helper, not
// the test that called it.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// One reference with the three results expected for it: resolved against the base, normalised, and
// reduced to a file name.
struct RefCase {
    const char* base;  // "@" stands for the temporary page folder
    const char* ref;
    // A leading "@" is expanded here as in base; ref and the other two results are compared
    // literally.
    const char* resolved;
    const char* normalised;
    const char* fileName;
};

TEST(ContentRefs, ReferenceAgainstBase) {
    QTemporaryDir dir;
    const std::string page = dir.path().toStdString() + "/site/";
    // The name on disk has a real space, while the cases write it as "%20", so a match proves that
    // the reference was decoded.
    WriteFile(QString::fromStdString(page + "img/a b.gif"), "GIF");
    const RefCase cases[] = {
        // A web base resolves relative references, but leaves a merge token alone.
        {"http://host.example/news/page.html", "img/a.gif", "http://host.example/news/img/a.gif",
         "http://host.example/news/img/a.gif", "img/a.gif"},
        {"http://host.example/news/page.html", "../a.gif", "http://host.example/a.gif", "http://host.example/a.gif",
         "../a.gif"},
        {"http://host.example/news/page.html", "{Photo}", "{Photo}", "http://host.example/news/{Photo}", "{Photo}"},
        {"http://host.example/news/page.html", "cid:part1", "cid:part1", "part1", "part1"},
        {"http://host.example/", "http://other.example/x.png", "http://other.example/x.png",
         "http://other.example/x.png", "http://other.example/x.png"},
        // A local base resolves only to files that exist; "%20" is a space.
        {"@page.html", "img/a%20b.gif", "@img/a b.gif", "img/a%20b.gif", "img/a%20b.gif"},
        {"@page.html", "img/missing.gif", "img/missing.gif", "img/missing.gif", "img/missing.gif"},
        {"@page.html", "file:///tmp/x%2541.gif", "file:///tmp/x%2541.gif", "file:///tmp/x%2541.gif", "x%41.gif"},
        // Expanded as every file name of the program is: "\\" and ".." taken
        // in; a reference into folders that do not exist makes none of them.
        {"@page.html", "..\\site\\img\\a%20b.gif", "@img/a b.gif", "..\\site\\img\\a%20b.gif",
         "..\\site\\img\\a%20b.gif"},
        {"@page.html", "made/by/page/x.gif", "made/by/page/x.gif", "made/by/page/x.gif", "made/by/page/x.gif"},
        {"@gone/page.html", "x.gif", "x.gif", "x.gif", "x.gif"},
    };
    for (const RefCase& c : cases) {
        // Each case gets a new model, so no base or object carries over from the case before.
        TContentServices services;
        NoNet net;
        TContentModel m(services, net);
        std::string base = c.base;
        if (base[0] == '@') base = page + base.substr(1);
        m.SetSourceUrl(base);
        std::string resolved = c.resolved;
        if (resolved[0] == '@') resolved = page + resolved.substr(1);
        EXPECT_EQ(m.ResolveObjectRef(c.ref), resolved) << c.ref;
        // Normalising differs from resolving: it drops "cid:", joins even a merge token to a web
        // base, and leaves a local relative reference as written although the file exists.
        EXPECT_EQ(m.NormalizeObjectRef(c.ref), c.normalised) << c.ref;
        EXPECT_EQ(ObjectFileName(c.ref), c.fileName) << c.ref;
    }
    // Looking for a file that is not there must leave the disk as it was, for a missing sub-folder
    // as for a missing base folder.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(page + "made")));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(page + "gone")));
}

// A page with no base of its own (written by hand into the campaign) names
// its pictures from the campaign's "Html" folder; with no folder either, a
// name stays as written, never "http:///name".
TEST(ContentRefs, APageWithoutBaseReadsFromTheCampaignsHtmlFolder) {
    QTemporaryDir dir;
    const std::string campaign = dir.path().toStdString() + "/Printemps/";
    WriteFile(QString::fromStdString(campaign + "Html/Included/logo.png"), "PNG");
    TContentServices services;
    NoNet net;
    TContentModel m(services, net);
    // Neither base nor campaign folder is set yet, so there is nothing to resolve against, though
    // the file already exists.
    EXPECT_EQ(m.ResolveObjectRef("Included/logo.png"), "Included/logo.png");
    EXPECT_EQ(m.NormalizeObjectRef("Included/logo.png"), "Included/logo.png");
    m.SetCampaignFolder(campaign);
    // The base is "Html" and not "Html/Included", since the reference names "Included" itself.
    const std::string logo = campaign + "Html/Included/logo.png";
    EXPECT_EQ(m.ResolveObjectRef("Included/logo.png"), logo);
    EXPECT_EQ(m.ResolveObjectRef("Included/missing.png"), "Included/missing.png");
    EXPECT_EQ(m.NormalizeObjectRef("Included/logo.png"), "Included/logo.png");

    m.SetHtmlBody("<html><body><img src=\"Included/logo.png\"></body></html>");
    m.ParseHtmlObjects();
    // Parsing writes the resolved path back into the body, so the HTML and the objects list hold
    // the same string.
    EXPECT_NE(m.GetHtmlBody().find("src=\"" + logo + "\""), std::string::npos) << m.GetHtmlBody();
    EXPECT_EQ(m.GetHtmlBody().find("http:"), std::string::npos) << m.GetHtmlBody();
    ASSERT_EQ(m.Objects().size(), 1u);
    EXPECT_EQ(m.Objects()[0].Ref, logo);
}

// The base is cut just after its last separator, slash or backslash, and a query goes with the
// page name. A name without any separator is kept whole, not emptied.
TEST(ContentRefs, BasePath) {
    TContentServices services;
    NoNet net;
    TContentModel m(services, net);
    m.SetBasePath("/home/u/pages/index.html");
    EXPECT_EQ(m.BasePath(), "/home/u/pages/");
    EXPECT_TRUE(m.BaseIsLocal());
    m.SetBasePath("C:\\Pages\\index.html");
    EXPECT_EQ(m.BasePath(), "C:\\Pages\\");
    m.SetBasePath("http://host.example/a/b.html?x=1");
    EXPECT_EQ(m.BasePath(), "http://host.example/a/");
    m.SetBasePath("index.html");
    EXPECT_EQ(m.BasePath(), "index.html");
}

TEST(ContentRefs, SafeNames) {
    // 20 characters of address, 300 letters and ".png" make 324, more than the 255 that common
    // file systems allow for one name.
    const std::string longUrl = "http://host.example/" + std::string(300, 'a') + ".png";
    const struct {
        std::string ref;
        std::string safe;
    } cases[] = {
        {"http://host.example/a%20b/c.gif", "http___host.example_a b_c.gif"},
        {"http://h/x?y=1&z=\"2\"", "http___h_x_y=1&z=_2_"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"%2e%2e", ""},              // decoded to ".." and refused
        {"%2f..", "_.."},            // the separator it decodes to is made harmless
        {"a%00b", "a_b"},            // NUL never reaches a file name
        {"a%0d%0ab", "a__b"},
        {"%2541", "%41"},            // decoded once only
        {"a+b", "a+b"},
    };
    // Decoding comes first, then the replacing of characters: "%2f.." becomes "/.." and then
    // "_..", and "%2e%2e" becomes ".." and is refused. An empty result means that the reference
    // gives no usable name.
    for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.ref), c.safe) << c.ref;

    const std::string name = SafeFileName(longUrl);
    EXPECT_EQ(name.size(), 255u);
    // The extension survives the shortening, so the cut is made before it.
    EXPECT_EQ(name.substr(name.size() - 4), ".png");
    EXPECT_EQ(name, SafeFileName(longUrl));  // the same reference finds the same file
    // The two addresses differ only in their last character, far beyond the limit, and must still
    // not share a file.
    EXPECT_NE(name, SafeFileName(longUrl + "x"));

    const struct {
        const char* ref;
        const char* name;
    } included[] = {
        {"C:\\Pages\\img\\a.gif", "a.gif"}, {"/home/u/img/b.png", "b.png"}, {"file:///home/u/c%20d.png", "c d.png"},
        {"/home/u/..", ""},                 {"C:\\x\\", ""},                 {"file:///tmp/%2e%2e", ""},
    };
    // Here only the last part counts, unlike SafeFileName, which folds the whole address into the
    // name. A reference that ends in a separator or in ".." names no file and gives an empty
    // string.
    for (const auto& c : included) EXPECT_EQ(IncludedFileName(c.ref), c.name) << c.ref;
}

TEST(ContentRefs, PathParts) {
    // A trailing separator does not count as a level of its own: "C:\a\b\" loses "b", not just the
    // last backslash.
    EXPECT_EQ(ParentFolder("C:\\a\\b\\"), "C:\\a");
    EXPECT_EQ(ParentFolder("/a/b"), "/a");
    // With no separator there is no parent to give, and the name itself comes back.
    EXPECT_EQ(ParentFolder("name"), "name");
    EXPECT_EQ(LastPathPart("http://h/a/b.gif"), "b.gif");
    EXPECT_EQ(LastPathPart("C:\\a\\b.gif"), "b.gif");
    EXPECT_EQ(LastPathPart("plain"), "plain");
}

TEST(ContentRefs, SameFileContentAndFolders) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.bin"), b = dir.filePath("b.bin"), c = dir.filePath("c.bin");
    WriteFile(a, "same");
    WriteFile(b, "same");
    WriteFile(c, "other");
    EXPECT_TRUE(SameFileContent(a.toStdString(), b.toStdString()));
    EXPECT_FALSE(SameFileContent(a.toStdString(), c.toStdString()));
    // A file that cannot be found never counts as the same content.
    EXPECT_FALSE(SameFileContent(a.toStdString(), dir.filePath("none").toStdString()));
    const std::string folder = dir.path().toStdString() + "/";
    EXPECT_TRUE(IsInsideFolder(a.toStdString(), folder));
    // The text begins with the folder, but the two ".." climb out of it, so a plain prefix
    // comparison would give the wrong answer.
    EXPECT_FALSE(IsInsideFolder(folder + "sub/../../x", folder));
}

}  // namespace
