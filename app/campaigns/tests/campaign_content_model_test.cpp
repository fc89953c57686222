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

}  // namespace
