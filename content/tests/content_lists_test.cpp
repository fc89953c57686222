/*
 * Checks what the attachments and objects tables show, what the message builder takes from the
 * content, and that a burst of rebuild requests is merged. The tables hold no rows of their own: a
 * test changes the model or its files and reads the result back through CellText, whose arguments
 * are column, then row. Everything on disk lies in a temporary directory.
 */
#include "content/content_lists.h"
#include "content/content_msg_source.h"
#include "content/content_refs.h"
#include "content_test_support.h"
#include "sending/msg_builder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Members are built in the order written: the paths need Dir, and Model keeps working with
// Services and Net, so both come before it. Destruction runs backwards, so the directory goes
// last.
class ContentLists : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::string Root = Dir.path().toStdString() + "/";
    std::string C = Root + "Campaign/";
    NoNet Net;
    ScriptedServices Services;
    TContentModel Model{Services, Net};
    void SetUp() override { Model.SetCampaignFolder(C); }
};

TEST_F(ContentLists, Attachments) {
    TAttachmentsTable table(Model);
    WriteTestFile(Root + "a/report.pdf", "first");
    WriteTestFile(Root + "b/report.pdf", "second!");
    WriteTestFile(Root + "b/notes.txt", "n");
    EXPECT_EQ(table.AddFiles({Root + "a/report.pdf", Root + "b/notes.txt"}), 2);
    // Both sources are named report.pdf and the campaign keeps one copy per name, so the later
    // file wins; the 7 octets below are the length of "second!", not the 5 of "first".
    EXPECT_EQ(table.AddFiles({Root + "b/report.pdf"}), 1);  // same name: the copy is replaced, one entry
    ASSERT_EQ(table.RowCount(), 2);
    EXPECT_EQ(table.CellText(0, 1), "report.pdf");
    EXPECT_EQ(table.CellText(1, 1), "qsAttachedFolder");
    EXPECT_EQ(table.CellText(2, 1), "7 qsOctets");
    EXPECT_EQ(ReadTestFile(C + "Attached/report.pdf"), "second!");

    // Deleting the last row selects the new last row and removes the campaign's copy only.
    EXPECT_EQ(table.Delete(1), 0);
    EXPECT_FALSE(FileExists(C + "Attached/report.pdf"));
    EXPECT_TRUE(FileExists(Root + "b/report.pdf"));

    // Without a campaign, the user's own file is listed once and never deleted.
    Model.SetCampaignFolder("");
    // The list still holds notes.txt from the first half, which would spoil the row count below.
    Model.Attachments.clear();
    EXPECT_EQ(table.AddFiles({Root + "a/report.pdf"}), 1);
    table.AddFiles({Root + "a/report.pdf"});
    EXPECT_EQ(table.RowCount(), 1);
    // Delete returns the row to select next, and -1 once no row is left.
    EXPECT_EQ(table.Delete(0), -1);
    EXPECT_TRUE(FileExists(Root + "a/report.pdf"));
    EXPECT_EQ(table.CellText(2, 0), "");
}

TEST_F(ContentLists, ObjectsTable) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English));  // sizes keep their comma whatever the locale
    // 2000 bytes divided by 1024 is 1.953, shown below with two decimals as "1,95".
    WriteTestFile(IncludedFolder(C) + "logo.png", std::string(2000, 'x').c_str());
    Model.AddObject(IncludedFolder(C) + "logo.png");
    Model.AddObject("http://h.example/img/pic.gif");
    Model.EmbedList.Add("http://h.example/img/pic.gif");
    TObjectsTable table(Model);
    ASSERT_EQ(table.RowCount(), 2);
    const int web = Model.IndexOfObject("http://h.example/img/pic.gif");
    // With exactly two rows, 1 - web is the other one, whatever order the model lists them in.
    const int local = 1 - web;
    EXPECT_EQ(table.CellText(0, web), "qsYes");
    EXPECT_EQ(table.CellText(1, web), "pic.gif");
    EXPECT_EQ(table.CellText(2, web), "http://h.example/img/");
    EXPECT_EQ(table.CellText(3, web), "qsNotAvailableCaption");
    EXPECT_EQ(table.CellText(0, local), "qsNo");
    EXPECT_EQ(table.CellText(2, local), "qsIncludedFolder");
    EXPECT_EQ(table.CellText(3, local), "1,95 qsKo");
    QLocale::setDefault(saved);
    EXPECT_FALSE(Model.ToggleObjectEmbed(local));  // a local object cannot be toggled
    EXPECT_TRUE(Model.ToggleObjectEmbed(web));
    EXPECT_EQ(table.CellText(0, web), "qsNo");
}

// The builder reads the real content: header lines, text, HTML and the
// embedded picture from the campaign's files.
TEST_F(ContentLists, BuilderReadsTheModel) {
    WriteTestFile(IncludedFolder(C) + "logo.png", "PNGDATA");
    THeaderPage header;
    THeaderInfos v{};
    v[hfFromMail] = "shop@example.com";
    v[hfToMail] = "client@example.com";
    v[hfSubject] = "Offer";
    header.BuildHeaderLines(v);
    header.BuildAddressLines(v);
    Model.SetHtmlBody("<html><body><p>Hello</p><img src=\"" + IncludedFolder(C) + "logo.png\"></body></html>");
    // The parse has to follow SetHtmlBody: it lists the picture as an object, which is how it
    // comes to be embedded.
    Model.ParseHtmlObjects();
    Model.TextLines = {"Hello"};
    TContentMsgSource source(Model, header);
    TMsgBuilder builder(source);
    builder.Build(true, false);
    const std::string message(builder.Message());
    EXPECT_NE(message.find("Subject: Offer"), std::string::npos);
    EXPECT_NE(message.find("Content-ID: <logo.png>"), std::string::npos) << message;
    // "PNG" gives UE5H, "DAT" gives REFU, and the single byte left over, "A", gives QQ with two
    // padding signs.
    EXPECT_NE(message.find("UE5HREFUQQ=="), std::string::npos);  // "PNGDATA" in base 64
    std::string error;
    ASSERT_TRUE(WritePreviewFile(message, Root + "data/", "preview.eml", error)) << error;
    ASSERT_TRUE(WritePreviewFile(message, Root + "data/", "preview.eml", error));  // overwritten
    // Comparing the whole file shows that the second write replaced the first instead of adding to
    // it.
    EXPECT_EQ(ReadTestFile(Root + "data/preview.eml").toStdString(), message);
}

}  // namespace

namespace {

TEST(ContentRebuild, BurstOfChangesBuildsOnce) {
    // The rebuilder reports back into this object, so it is declared first and outlives it.
    TMsgSourceData source;
    source.Header = {"From= <a@example.com>", "To= <b@example.com>"};
    source.Text = {"hi"};
    TMessageRebuilder rebuilder(source, 20);
    for (int i = 0; i < 5; ++i) rebuilder.Request();
    // A request only schedules work; no event has been processed yet, so nothing can have been
    // built.
    EXPECT_EQ(rebuilder.BuildCount(), 0);
    // The five seconds only bound the wait: if no build ever comes, the count check fails instead
    // of the test hanging.
    QDeadlineTimer deadline(5000);
    while (rebuilder.BuildCount() == 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(rebuilder.BuildCount(), 1);
    EXPECT_GT(source.SizeShown, 0);
}

}  // namespace
