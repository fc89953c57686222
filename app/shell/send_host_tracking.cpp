/*
 * Resets the campaign's tracking results. The adapter class lets the results code work on rows and
 * link identifiers without knowing the list's columns, which it looks up at each call. The reset
 * clears the list and files through it, then the first-send date, and lastly tells the window and
 * the pages.
 */
#include "app/shell/send_host.h"

#include "app/shell/main_form.h"
#include "datalist/data_list.h"
#include "recipients/recipient_list.h"
#include "tracking/results_merge.h"

namespace {

// The recipient list as the results code reaches it: hit columns named by
// link identifier, the sent flag, the digest.
class TListRecipients : public TMergeRecipients {
public:
    explicit TListRecipients(TRecipientList& list) : R(list), L(list.List()) {}

    int RowCount() const override { return L.GetRowCount(); }
    std::string Email(int row) const override { return Cell(row, L.FindContentField(ckEmail)); }
    void SetDigest(int row, const std::string& digest) override { Set(row, L.FindContentField(ckAddressDigest), digest); }
    std::string HitCell(int row, const std::string& linkId) const override { return Cell(row, Hit(linkId)); }
    bool HasHitColumn(const std::string& linkId) const override { return Hit(linkId) >= 0; }
    void SetHitCell(int row, const std::string& linkId) override { Set(row, Hit(linkId), "1"); }
    void SetSent(int row) override { R.MarkRowSent(row); }
    // Empties cells but keeps the columns. They are collected first, so the field definitions are
    // read once and not for every row.
    void ClearHits(bool clearSent) override
    {
        std::vector<int> columns;
        for (int i = 0; i < L.GetFieldCount(); ++i) {
            const uint16_t kind = L.Fields().GetFieldDef(i)->ContentKey.Id;
            if (kind == ckLinkHits || (clearSent && kind == ckSentFlag)) columns.push_back(i);
        }
        for (int row = 0; row < L.GetRowCount(); ++row)
            for (int c : columns) L.GetRow(row)->SetField(c, "");
    }

private:
    // The name alone is not enough: a user's column called "12" must not be taken for the hits of
    // link 12, so the content kind has to match too.
    int Hit(const std::string& linkId) const
    {
        const int i = L.Fields().IndexOfName(linkId);
        return i >= 0 && L.Fields().GetFieldDef(i)->ContentKey.Id == ckLinkHits ? i : -1;
    }
    std::string Cell(int row, int column) const
    {
        return column >= 0 && row >= 0 && row < L.GetRowCount() ? L.GetRow(row)->GetField(column) : std::string();
    }
    // A missing column, looked up as -1, or a row out of range makes this do nothing, so callers
    // need no check of their own.
    void Set(int row, int column, std::string_view value)
    {
        if (column >= 0 && row >= 0 && row < L.GetRowCount()) L.GetRow(row)->SetField(column, value);
    }
    TRecipientList& R;
    TDataList& L;
};

}  // namespace

void TMainSendHost::ResetTrackingResults()
{
    // The sending page's reset: every hit and sent flag cleared, the
    // campaign's results files and first-send date forgotten.
    TListRecipients recipients(F.Recipients());
    TCampaignData& d = F.Store().Data();
    ::ResetTrackingResults(F.Store().Folder(), !F.Store().Folder().isEmpty(), true, recipients, d.Lists.Tracked);
    d.Prefs.Settings.StartSendCmp.clear();
    F.SetCampaignModified(true);
    if (OnRecipientsChanged) OnRecipientsChanged();
    // Comes last so that the pages take over the settings as they stand after the reset.
    Refresh();
}
