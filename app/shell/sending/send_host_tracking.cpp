#include "app/shell/sending/send_host.h"

#include "app/shell/frame/main_form.h"
#include "datalist/data_list.h"
#include "recipients/recipient_list.h"
#include "tracking/results_merge.h"
#include "foundation/digests.h"
#include "foundation/util.h"
#include "sending/send_session.h"

#include <algorithm>
#include <set>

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
    int Hit(const std::string& linkId) const
    {
        const int i = L.Fields().IndexOfName(linkId);
        return i >= 0 && L.Fields().GetFieldDef(i)->ContentKey.Id == ckLinkHits ? i : -1;
    }
    std::string Cell(int row, int column) const
    {
        return column >= 0 && row >= 0 && row < L.GetRowCount() ? L.GetRow(row)->GetField(column) : std::string();
    }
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
    TListRecipients recipients(F.RecipientsPage().List());
    TCampaignData& d = F.Store().Data();
    ::ResetTrackingResults(F.Store().Folder(), !F.Store().Folder().isEmpty(), true, recipients, d.Lists.Tracked);
    d.Prefs.Settings.StartSendCmp.clear();
    F.SetCampaignModified(true);
    if (OnRecipientsChanged) OnRecipientsChanged();
    Refresh();
}

void TMainSendHost::RemoveTestResults()
{
    TRecipientList& r = F.RecipientsPage().List();
    TDataList& list = r.List();
    const std::vector<std::string> addresses = TestAddressList(FSend);
    if (TrimText(FSend.TestAddresses).empty() || list.GetRowCount() == 0)
        return;
    std::set<std::string> digests;
    for (const std::string& a : addresses)
        digests.insert(MD5Base64(a));
    const int email = list.FindContentField(ckEmail);
    const int digest = list.FindContentField(ckAddressDigest);
    for (int row = 0; row < list.GetRowCount(); ++row) {
        TRow* line = list.GetRow(row);
        const bool test = digest >= 0 ? digests.count(std::string(line->GetFieldView(digest))) > 0
                                      : email >= 0 && digests.count(MD5Base64(TrimText(line->GetField(email)))) > 0;
        if (!test)
            continue;
        for (int c = 0; c < list.GetFieldCount(); ++c) {
            const uint16_t kind = list.Fields().GetFieldDef(c)->ContentKey.Id;
            if (kind == ckLinkHits || kind == ckSentFlag)
                line->SetField(c, "");
        }
    }
    // The lines of the test addresses on a tracked link go; the hit cells and
    // counts are then made again from the lines that stay.
    TCampaignData& d = F.Store().Data();
    std::set<std::string> ids;
    for (const auto& link : d.Lists.Tracked.Items())
        ids.insert(std::to_string(link.Id));
    const QString file = TrackingResultsFile(F.Store().Folder());
    std::vector<TResultRow> rows = file.isEmpty() ? std::vector<TResultRow>{} : LoadTrackingResults(file);
    const size_t before = rows.size();
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const TResultRow& hit) { return digests.count(hit.MD5) && ids.count(hit.UID); }),
               rows.end());
    if (rows.size() != before) {
        if (!SaveTrackingResults(file, rows))
            qWarning("The tracking results could not be written");
        TListRecipients recipients(r);
        ApplyTrackingResults(rows, recipients, d.Lists.Tracked);
    }
    list.SetModified(true);
    F.SetCampaignModified(true);
    if (OnRecipientsChanged) OnRecipientsChanged();
}
