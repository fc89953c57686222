// The objects and attachments panels over a real content model: the objects
// grid's double clicks (embed toggle, fresh download from a real server on
// loopback) and the attachments grid.
#include "content/content_panels.h"
#include "content/content_refs.h"
#include "content_test_support.h"
#include "datalist/grid/grille.h"

#include <QAction>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ContentPanels : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::string C = Dir.path().toStdString() + "/Campaign/";
    TinyHttpServer Server;
    TNetFetcher Net;
    ScriptedServices Services;
    TContentModel Model{Services, Net};

    void SetUp() override { Model.SetCampaignFolder(C); }
};

TEST_F(ContentPanels, RefetchReplacesTheCachedCopyOfAWebObjectOnly) {
    const std::string url = Server.Url("/pic.gif");
    Server.Pages["/pic.gif"] = "GIF89a-old";
    const std::string local = Dir.path().toStdString() + "/local.gif";
    WriteTestFile(local, "GIF89a-local");
    Model.SetHtmlBody("<body><img src=\"" + url + "\"><img src=\"" + local + "\"></body>");
    Model.ParseHtmlObjects();
    ASSERT_EQ(Model.Objects().size(), 2u);
    TObjectsPanel panel(Model);
    EXPECT_EQ(panel.Grid()->RowCount(), 2);
    const int web = Model.IndexOfObject(url);
    const std::string cache = CacheFolder(C) + SafeFileName(url);
    EXPECT_EQ(ReadTestFile(cache), "GIF89a-old");

    // The page changed on the server: a fresh download replaces the copy.
    Server.Pages["/pic.gif"] = "GIF89a-new";
    const int before = Server.Requests;
    EXPECT_TRUE(panel.Refetch(web));
    EXPECT_EQ(Server.Requests, before + 1);
    EXPECT_EQ(ReadTestFile(cache), "GIF89a-new");
    // A local object has no web copy; a missing page keeps the old copy.
    EXPECT_FALSE(panel.Refetch(1 - web));
    Server.Pages.erase("/pic.gif");
    EXPECT_FALSE(panel.Refetch(web));
    EXPECT_EQ(ReadTestFile(cache), "GIF89a-new");
    EXPECT_FALSE(panel.Refetch(5));
}

TEST_F(ContentPanels, IncludeAllAndNoneAreEnabledOnlyWhenTheyCanAct) {
    const std::string url = Server.Url("/pic.gif");
    Server.Pages["/pic.gif"] = "GIF89a";
    const std::string local = Dir.path().toStdString() + "/local.gif";
    WriteTestFile(local, "GIF89a-local");
    Model.SetHtmlBody("<body><img src=\"" + local + "\"></body>");
    Model.ParseHtmlObjects();
    TObjectsPanel panel(Model);
    auto* all = panel.findChild<QAction*>(QStringLiteral("AllEmbedBut"));
    auto* none = panel.findChild<QAction*>(QStringLiteral("NoneEmbedBut"));
    ASSERT_TRUE(all && none);
    // A local picture is always embedded: neither command can change it.
    EXPECT_FALSE(all->isEnabled());
    EXPECT_FALSE(none->isEnabled());

    Model.SetHtmlBody("<body><img src=\"" + local + "\"><img src=\"" + url + "\"></body>");
    Model.ParseHtmlObjects();
    panel.Refresh();
    EXPECT_FALSE(all->isEnabled());  // the new web picture came in embedded
    EXPECT_TRUE(none->isEnabled());
    none->trigger();
    EXPECT_FALSE(Model.EmbedList.Contains(url));
    EXPECT_TRUE(Model.EmbedList.Contains(local));
    EXPECT_TRUE(all->isEnabled());
    EXPECT_FALSE(none->isEnabled());
    all->trigger();
    EXPECT_TRUE(Model.EmbedList.Contains(url));
    EXPECT_FALSE(all->isEnabled());
    EXPECT_TRUE(none->isEnabled());
}

}  // namespace
