// The store's content hooks over the content model: what a campaign holds
// goes into the model and the header page, and comes back out unchanged.
#include "app/campaigns/campaign_content_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class NoNet : public TContentFetcher {
public:
    bool Fetch(std::vector<TFetchItem>&, bool) override { return false; }
};

TEST(CampaignContentHooks, LoadThenSaveKeepsTheContent) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Campaign/";
    TContentServices services;
    NoNet net;
    TContentModel model(services, net);
    THeaderPage header;
    TContentCampaignHooks hooks(model, header, [&] { return folder; });

    TCampaignData data;
    data.HtmlBody = "<html><body><img src=\"http://h.example/a.gif\"><a href=\"http://h.example/\">x</a></body></html>";
    data.TextPart = "line one\r\n\r\nline three";
    data.HeaderLines = {"From=Shop <shop@example.com>", "Subject=Offer"};
    data.Header.UseCc = true;
    data.Header.Charset = "UTF-8";
    data.Lists.Files = {"/tmp/a.pdf"};
    data.Lists.Objects = {"http://h.example/a.gif"};
    data.Lists.Embed = {"http://h.example/a.gif"};
    hooks.AfterLoad(data);
    EXPECT_EQ(model.CampaignFolder(), folder.toStdString());
    EXPECT_EQ(model.TextLines.size(), 3u);
    EXPECT_TRUE(header.Flags.Cc);

    TCampaignData saved;
    hooks.BeforeSave(saved);
    EXPECT_EQ(saved.HtmlBody, data.HtmlBody);
    EXPECT_EQ(saved.TextPart, data.TextPart);
    EXPECT_EQ(saved.HeaderLines, data.HeaderLines);
    EXPECT_EQ(saved.Lists.Objects, data.Lists.Objects);
    EXPECT_EQ(saved.Lists.Embed, data.Lists.Embed);
    EXPECT_EQ(saved.Lists.Files, data.Lists.Files);
    EXPECT_EQ(saved.Lists.Links, std::vector<std::string>{"http://h.example/"});
    EXPECT_EQ(saved.Header.Charset, "UTF-8");
    EXPECT_TRUE(saved.Header.UseCc);
    EXPECT_EQ(saved.Header.FromEmail, "shop@example.com");
}

// Files brought into another campaign go through the model's rules, with the
// store's answers for what could not be brought in.
TEST(CampaignContentHooks, ImportIntoCampaignKeepsTheStoreAnswers) {
    QTemporaryDir dir;
    const QString target = dir.path() + "/Target";
    const std::string src = dir.path().toStdString() + "/src/";
    QDir().mkpath(QString::fromStdString(src));
    for (const char* name : {"a.pdf", "pic.gif", "list.txt", "run.exe"}) {
        QFile f(QString::fromStdString(src + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name);
    }
    TContentServices services;
    NoNet net;
    TContentModel model(services, net);
    THeaderPage header;
    TContentCampaignHooks hooks(model, header, [&] { return dir.path() + "/Open/"; });
    model.SetCampaignFolder(dir.path().toStdString() + "/Open/");
    const std::string t = target.toStdString() + "/";

    EXPECT_EQ(hooks.ImportIntoCampaign(target, src + "list.txt", TCampaignContent::ikRecipients, nullptr),
              t + "Recipients/Recipients.txt");
    EXPECT_EQ(hooks.ImportIntoCampaign(target, src + "none.txt", TCampaignContent::ikRecipients, nullptr), "");
    EXPECT_EQ(hooks.ImportIntoCampaign(target, src + "a.pdf", TCampaignContent::ikAttachment, nullptr), t + "Attached/a.pdf");
    EXPECT_EQ(hooks.ImportIntoCampaign(target, src + "gone.pdf", TCampaignContent::ikAttachment, nullptr), src + "gone.pdf");
    EXPECT_EQ(hooks.ImportIntoCampaign(target, src + "pic.gif", TCampaignContent::ikObject, nullptr), t + "Html/Included/pic.gif");
    const std::string bytes = "GIF89a";
    EXPECT_EQ(hooks.ImportIntoCampaign(target, "http://h.example/x.gif", TCampaignContent::ikObject, &bytes),
              t + "Html/Cache/http___h.example_x.gif");
    // A name that would leave the folder is not brought in.
    EXPECT_EQ(hooks.ImportIntoCampaign(target, "/x/..", TCampaignContent::ikObject, &bytes), "/x/..");
    const std::string html = hooks.ImportIntoCampaign(target, "<img src=\"" + src + "pic.gif\">", TCampaignContent::ikHtml, nullptr);
    EXPECT_EQ(html, "<IMG src=\"" + t + "Html/Included/pic.gif\">");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(t + "Html/Included/pic.gif")));
    // The open campaign's folder is the model's again afterwards.
    EXPECT_EQ(model.CampaignFolder(), dir.path().toStdString() + "/Open/");
}


// What the store's callers pass in: the version-1 import into the open
// campaign (every kind) and the rewriting of the message's references by a
// save-as or a campaign made from the tagged rows.
class CampaignFileJobs : public ::testing::Test {
protected:
    void SetUp() override {
        Old = Dir.path().toStdString() + "/Campaigns/Old/";
        New = Dir.path().toStdString() + "/Campaigns/New/";
        Src = Dir.path().toStdString() + "/src/";
        for (const char* name : {"list.txt", "a.pdf", "pic.gif"}) Write(Src + name, name);
        Write(Old + "Html/Included/logo.gif", "GIF89a");
        Write(Old + "Attached/price.pdf", "%PDF");
        Model.SetCampaignFolder(Old);
    }
    static void Write(const std::string& path, const std::string& bytes) {
        QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
    }
    static std::string Bytes(const std::string& path) {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(none)");
    }

    // Each case through `content`, with what the answer and the file it
    // names must be ("" for no file).
    void Check(TCampaignContent& content) {
        const QString target = QString::fromStdString(New);
        const std::string gif = "GIF89a";
        const struct {
            int Kind;
            std::string Source;
            const std::string* Data;
            std::string Answer;
            std::string Content;
        } imports[] = {
            {TCampaignContent::ikRecipients, Src + "list.txt", nullptr, New + "Recipients/Recipients.txt", "list.txt"},
            {TCampaignContent::ikRecipients, Src + "none.txt", nullptr, "", ""},
            {TCampaignContent::ikRecipients, "", nullptr, "", ""},
            {TCampaignContent::ikAttachment, Src + "a.pdf", nullptr, New + "Attached/a.pdf", "a.pdf"},
            {TCampaignContent::ikAttachment, Src + "gone.pdf", nullptr, Src + "gone.pdf", ""},
            {TCampaignContent::ikAttachment, "http://h.example/a.pdf", nullptr, "http://h.example/a.pdf", ""},
            {TCampaignContent::ikObject, Src + "pic.gif", nullptr, New + "Html/Included/pic.gif", "pic.gif"},
            // The project's copy of an object whose file is gone.
            {TCampaignContent::ikObject, Src + "lost.gif", &gif, New + "Html/Included/lost.gif", gif},
            {TCampaignContent::ikObject, "C:\\Site\\old.gif", &gif, New + "Html/Included/old.gif", gif},
            // Under the name the editor and the builder look for.
            {TCampaignContent::ikObject, "http://h.example/x.gif", &gif, New + "Html/Cache/http___h.example_x.gif", gif},
            {TCampaignContent::ikObject, Src + "lost2.gif", nullptr, Src + "lost2.gif", ""},
            {TCampaignContent::ikObject, "http://h.example/y.gif", nullptr, "http://h.example/y.gif", ""},
            // A name that would leave the folder is not brought in.
            {TCampaignContent::ikObject, "/x/..", &gif, "/x/..", ""},
            {TCampaignContent::ikHtml, "<p>x <img src=\"C:\\Site\\logo.gif\"><a href=\"http://example.org/\">y</a></p>",
             nullptr, "<p>x <IMG src=\"" + New + "Html/Included/logo.gif\"><a href=\"http://example.org/\">y</a></p>", ""},
        };
        for (const auto& c : imports) {
            SCOPED_TRACE(c.Source);
            EXPECT_EQ(content.ImportIntoCampaign(target, c.Source, c.Kind, c.Data), c.Answer);
            if (!c.Content.empty()) { EXPECT_EQ(Bytes(c.Answer), c.Content); }
        }

        const struct {
            std::string Html;
            std::string Answer;
        } rewrites[] = {
            {"<img src=\"" + Old + "Html/Included/logo.gif\">", "<IMG src=\"" + New + "Html/Included/logo.gif\">"},
            {"<body background=\"" + Old + "Html/Included/logo.gif\">x</body>",
             "<BODY background=\"" + New + "Html/Included/logo.gif\">x</body>"},
            {"<table><tr><td background=\"C:\\Site\\logo.gif\">x</td></tr></table>",
             "<table><tr><TD background=\"" + New + "Html/Included/logo.gif\">x</td></tr></table>"},
            {"<p>see <a href=\"" + Old + "Attached/price.pdf\">prices</a></p>",
             "<p>see <A href=\"" + New + "Html/Included/price.pdf\">prices</a></p>"},
            {"<param name=\"movie\" value=\"" + Old + "Html/Included/logo.gif\">",
             "<PARAM name=\"movie\" value=\"" + New + "Html/Included/logo.gif\">"},
            // Addresses, anchors, mail and inline parts stay as they are.
            {"<a href=\"http://example.org/\">Go</a><a href=\"#top\">Up</a><a href=\"mailto:a@example.org\">Mail</a>"
             "<img src=\"cid:part1\"><img src=\"https://h.example/p.png\">",
             "<a href=\"http://example.org/\">Go</a><a href=\"#top\">Up</a><a href=\"mailto:a@example.org\">Mail</a>"
             "<img src=\"cid:part1\"><img src=\"https://h.example/p.png\">"},
            {"", ""},
        };
        for (const auto& c : rewrites) {
            SCOPED_TRACE(c.Html);
            EXPECT_EQ(content.RewriteHtmlReferences(c.Html, target), c.Answer);
        }
        EXPECT_EQ(Model.CampaignFolder(), Old);  // the open campaign stays the model's
    }

    QTemporaryDir Dir;
    std::string Old, New, Src;
    TContentServices Services;
    NoNet Net;
    TContentModel Model{Services, Net};
    THeaderPage Header;
};

TEST_F(CampaignFileJobs, TheContentModelAnswersTheStoreCallers) {
    TContentCampaignHooks hooks(Model, Header, [this] { return QString::fromStdString(Old); });
    Check(hooks);
}

}  // namespace
