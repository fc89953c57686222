// The store's content hooks over the content model: what a campaign holds
// goes into the model and the header page, and comes back out unchanged.
#include "app/campaigns/campaign_content_model.h"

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

}  // namespace
