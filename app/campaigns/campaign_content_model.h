#pragma once
// The campaign store's content hooks over the message content model and the
// header page: what the store saves is read from them, what it opens is put
// back into them.
#include "app/campaigns/campaign_services.h"
#include "app/campaigns/campaign_store.h"
#include "content/content_header.h"
#include "content/content_model.h"

#include <functional>

class TContentCampaignHooks : public TCampaignContent {
public:
    TContentCampaignHooks(TContentModel& model, THeaderPage& header, std::function<QString()> folder);

    // The header page when it is shown (null otherwise).
    std::function<THeaderDom*()> Page;

    void BeforeSave(TCampaignData& data) override;
    void AfterReset(TCampaignData& data) override { AfterLoad(data); }
    void AfterLoad(TCampaignData& data) override;
    void PurgeUnusedObjectFiles(const QString& campaignFolder, const TCampaignData& data) override;
    std::vector<std::string> MissingObjectFiles() override { return FModel.MissingObjectFiles(); }
    std::string RewriteHtmlReferences(std::string_view html, const QString& targetFolder) override;
    // Files and HTML brought into a campaign go through the content model's
    // rules (safe names, object extensions, the campaign's folders), with the
    // store's answers: "" for a recipients file not brought in, the source
    // itself for an attachment or object that could not be copied.
    std::string ImportIntoCampaign(const QString& campaignFolder, const std::string& source, int kind,
                                   const std::string* data) override;

private:
    TContentModel& FModel;
    THeaderPage& FHeader;
    std::function<QString()> FFolder;
};
