#include "app/campaigns/campaign_files.h"
#include "campaign_test_support.h"

#include <QDir>
#include <QFile>

using namespace campaign_files;
using campaign_test::Write;

TEST(CampaignFiles, CampaignIdFromLocalTime)
{
    struct Case {
        QDateTime when;
        const char* id;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 12), QTime(22, 7)), "07EA0C0C1607"},
        {QDateTime(QDate(2027, 1, 3), QTime(9, 5)), "07EB01030905"},
        // The seconds are not part of it: two ids in one minute are equal.
        {QDateTime(QDate(2027, 1, 3), QTime(9, 5, 59)), "07EB01030905"},
        {QDateTime(QDate(2000, 1, 1), QTime(0, 0)), "07D001010000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NewCampaignId(c.when), c.id) << c.when.toString().toStdString();
}

TEST(CampaignFiles, NamesAndPathParts)
{
    EXPECT_EQ(LastPathPart("/home/u/Campaigns/Spring/"), "Spring");
    EXPECT_EQ(LastPathPart("C:\\Campaigns\\Spring\\"), "Spring");
    EXPECT_EQ(LastPathPart("Spring"), "");
    for (const char* bad : {"", "  ", ".", "..", "a/b", "a\\b", " .. "})
        EXPECT_FALSE(IsValidCampaignName(QString::fromUtf8(bad))) << bad;
    EXPECT_FALSE(IsValidCampaignName(QString(QChar(0)) + "x"));
    for (const char* good : {"Spring", "v1.2 news", "...x", "Été 2027"})
        EXPECT_TRUE(IsValidCampaignName(QString::fromUtf8(good))) << good;
}

TEST(CampaignFiles, SaveAsNameCounter)
{
    struct Case {
        const char* name;
        const char* base;
        int counter;
    } cases[] = {
        {"Spring (3)", "Spring", 4},
        {"Spring (copy)", "Spring (copy)", 1},  // not a number: stays in the base
        {"Spring", "Spring", 1},
        {"A (1) (12)", "A (1)", 13},
        {"Spring(0)", "Spring", 1},
    };
    for (const Case& c : cases) {
        QString base;
        int counter = 0;
        SplitNameCounter(QString::fromUtf8(c.name), base, counter);
        EXPECT_EQ(base.toStdString(), c.base) << c.name;
        EXPECT_EQ(counter, c.counter) << c.name;
    }
}

TEST(CampaignFiles, CampaignFolderTestIgnoresCase)
{
    const QString root = test_env::NewFolder("c");
    EXPECT_FALSE(IsCampaignFolder(root + "/A/"));
    Write(root + "/A/HTML/content.HTML", "");
    EXPECT_TRUE(IsCampaignFolder(root + "/A/"));
    Write(root + "/B/Html/Other.html", "");
    EXPECT_FALSE(IsCampaignFolder(root + "/B"));
}

TEST(CampaignFiles, ListingLeavesOutTheCurrentCampaignUnlessAsked)
{
    campaign_test::UseShippedDictionary();
    const QString root = test_env::NewFolder("c") + "/";
    for (const char* n : {"One", "Two", "Three"})
        QDir().mkpath(root + n);
    Write(root + "file.txt", "x");
    QStringList all = ListCampaignFolders(root, root + "Two/", true, false);
    all.sort();
    EXPECT_EQ(all, (QStringList{"One", "Three", "Two"}));
    QStringList others = ListCampaignFolders(root, root + "Two/", false, false);
    others.sort();
    EXPECT_EQ(others, (QStringList{"One", "Three"}));
    const QStringList dated = ListCampaignFolders(root, QString(), true, true);
    ASSERT_EQ(dated.size(), 3);
    const QString date = dated[0].section('\t', 1);
    EXPECT_TRUE(QDateTime::fromString(date, "M/dd/yyyy h:mm AP").isValid() ||
                QLocale::c().toDateTime(date, "M/dd/yyyy h:mm AP").isValid())
        << date.toStdString();
    SetLanguage("FR");
    const QString fr = ListCampaignFolders(root, QString(), true, true)[0].section('\t', 1);
    EXPECT_TRUE(QLocale::c().toDateTime(fr, "dd/MM/yyyy hh:mm").isValid()) << fr.toStdString();
    SetLanguage("US");
}

TEST(CampaignFiles, DeletionStaysStrictlyInsideTheCampaignsFolder)
{
    const QString home = test_env::NewFolder("d");
    const QString campaigns = home + "/Campaigns/";
    const QString outside = home + "/Outside/";
    Write(outside + "keep.txt", "precious");
    Write(campaigns + "Spring/Html/Content.html", "x");
    Write(campaigns + "Spring/Attached/a.pdf", "pdf");
    QFile::setPermissions(campaigns + "Spring/Attached/a.pdf", QFileDevice::ReadOwner);
    // A link inside the campaign to a foreign folder: removed, not followed.
    ASSERT_TRUE(QFile::link(outside, campaigns + "Spring/Html/link"));
    // A campaign that is itself a link to a foreign folder.
    ASSERT_TRUE(QFile::link(outside, campaigns + "Linked"));

    for (const QString& refused : {QString(), QString("/"), QDir::homePath(), campaigns, campaigns + "..",
                                   outside, campaigns + "Spring/../../Outside", campaigns + "Missing"})
        EXPECT_FALSE(DeleteCampaignFolder(refused, campaigns)) << refused.toStdString();
    EXPECT_FALSE(DeleteCampaignFolder(campaigns + "Spring", QString()));

    EXPECT_TRUE(DeleteCampaignFolder(campaigns + "Spring/", campaigns));
    EXPECT_FALSE(QFileInfo::exists(campaigns + "Spring"));
    EXPECT_TRUE(DeleteCampaignFolder(campaigns + "Linked", campaigns));
    EXPECT_FALSE(QFileInfo(campaigns + "Linked").isSymLink());
    EXPECT_EQ(campaign_test::Bytes(outside + "keep.txt"), "precious");
    EXPECT_TRUE(QFileInfo::exists(campaigns));
}

TEST(CampaignFiles, CopyTreeMergesAndReplaces)
{
    const QString root = test_env::NewFolder("t") + "/";
    Write(root + "from/a.txt", "new a");
    Write(root + "from/sub/b.txt", "b");
    Write(root + "to/a.txt", "old a");
    Write(root + "to/c.txt", "c");
    EXPECT_TRUE(CopyTree(root + "from", root + "to"));
    EXPECT_EQ(campaign_test::Bytes(root + "to/a.txt"), "new a");
    EXPECT_EQ(campaign_test::Bytes(root + "to/sub/b.txt"), "b");
    EXPECT_EQ(campaign_test::Bytes(root + "to/c.txt"), "c");
    EXPECT_FALSE(CopyTree(root + "missing", root + "to2"));
}

// A message file is cut short only where no whole file can end; a file
// without its optional end tags, hand-written fragments and text with a
// lone "<" are whole.
TEST(CampaignFiles, MessageCutShort)
{
    const struct {
        const char* html;
        bool cut;
    } cases[] = {
        {"<html><body><p>Bonjour</p></body></html>\r\n", false},
        {"<!DOCTYPE html>\r\n<html><body>Bonjour</body></HTML>", false},
        {"", false},
        {"Bonjour", false},
        {"<p>Bonjour <b>Anne", false},                    // elements left open by hand
        {"<p>a < b and c <= d</p>", false},               // a lone "<" is text
        {"<p title=\"a > b\">x</p>", false},               // ">" inside quotes
        {"<p>it's <i>fine</i>", false},
        {"<body><img src=\"Html/Included/lo", true},      // inside an attribute's quotes
        {"<p>Bonjour</p><img src=x", true},                // inside a tag
        {"<p>Bonjour</p><", false},                        // a lone "<" at the very end
        {"<p>Bonjour</p></bo", true},
        {"<p>Bonjour</p><!-- note", true},
        {"<style>p { color: red }", true},
        {"<script>if (a < b) x();</script><p>ok</p>", false},
        {"<html><body><p>Bonjour</p>\r\n", false},         // "</body>" and "</html>" are optional
        {"<!DOCTYPE html><html><head><title>x</title></head><body><p>x</p></body>", false},
        {"<!-- made by hand --><html><body>x", false},
        {"<html><body><p>Bonjour</p></body></ht", true},  // inside the optional end tag itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(campaign_files::HtmlCutShort(c.html), c.cut) << c.html;
}
