#pragma once
// The campaign store's view of the recipient list: loads and saves
// "Recipients/Recipients.txt" through the recipient list of the main window,
// and applies the campaign's record of its sends ("Received.txt") to it.
#include "app/campaigns/campaign_services.h"
#include "recipients/recipient_list.h"

class TRecipientContent : public TCampaignContent {
public:
    explicit TRecipientContent(TRecipientList& recipients) : FRecipients(recipients) {}

    bool LoadRecipientFile(const QString& file) override;
    bool ImportRecipientFile(const QString& source, const QString& file) override
    {
        return FRecipients.LoadFrom(source, file);
    }
    bool SaveRecipientFile(const QString& file, const QString& finalName) override;
    void KeepRecipientsFor(const QString& file) override { FRecipients.MoveTo(file); }
    void RecipientFileSaved(const QString& file, bool saved) override;
    std::vector<std::string> RecipientLoadNotes() override;
    int MarkedRecipientCount() override { return FRecipients.List().GetFlagCount(1); }
    std::unique_ptr<TDataList> CopyMarkedRecipients() override;
    void ClearSentFlags() override;
    void ClearRecipientsModified() override { FRecipients.List().SetModified(false); }
    bool RecipientsNeedSave() override
    {
        const TDataList& list = FRecipients.List();
        return list.Modified() || (list.GetFieldCount() > 0 && list.GetSplitChar() != '\t' && !FRecipients.KeepsFile());
    }
    bool ApplyReceived(TReceivedRecord& record, std::string& note) override;

private:
    TRecipientList& FRecipients;
};
