/*
 * Clears tracking results from the campaign, either all of them or only those of the test
 * addresses. Results exist twice, as cells in the recipient list and as lines in a results file,
 * and both methods bring the two back in line. They then mark the campaign as modified and notify
 * through OnRecipientsChanged if it is set.
 */
#include "app/shell/sending/send_host.h"

#include "app/shell/frame/main_form.h"
#include "app/shell/tracking/main_tracking_host.h"
#include "datalist/data_list.h"
#include "recipients/recipient_list.h"
#include "tracking/results_merge.h"
#include "foundation/digests.h"
#include "foundation/util.h"
#include "sending/send_session.h"

#include <algorithm>
#include <set>


void TMainSendHost::ResetTrackingResults()
{
    // The sending page's reset: every hit and sent flag cleared, the
    // campaign's results files and first-send date forgotten.
    TMergeRecipients recipients = MergeRecipientsOf(F);
    TCampaignData& d = F.Store().Data();
    ::ResetTrackingResults(F.Store().Folder(), !F.Store().Folder().isEmpty(), true, recipients, d.Lists.Tracked);
    d.Prefs.Settings.StartSendCmp.clear();
    F.SetCampaignModified(true);
    if (OnRecipientsChanged) OnRecipientsChanged();
    Refresh();
}

// Recipients are matched by the digest of their address, the form the results file uses too. The
// list's digest column is used when there is one; otherwise the digest is computed from the
// trimmed email field.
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
            // Only the hit and sent cells are emptied; the row and its other fields stay.
            if (kind == ckLinkHits || kind == ckSentFlag)
                line->SetField(c, "");
        }
    }
    // The lines of the test addresses on a tracked link go; the hit cells and
    // counts are then made again from the lines that stay.
    TCampaignData& d = F.Store().Data();
    std::set<std::string> ids;
    // Ids become text because the result lines hold them that way: link 12 is looked up as "12".
    for (const auto& link : d.Lists.Tracked.Items())
        ids.insert(std::to_string(link.Id));
    const QString file = TrackingResultsFile(F.Store().Folder());
    std::vector<TResultRow> rows = file.isEmpty() ? std::vector<TResultRow>{} : LoadTrackingResults(file);
    const size_t before = rows.size();
    // Both conditions must hold: a test address's line for a link that is no longer tracked stays,
    // and so does any line of another recipient. The remaining lines keep their order.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const TResultRow& hit) { return digests.count(hit.MD5) && ids.count(hit.UID); }),
               rows.end());
    // If no line went, the file is neither rewritten nor merged again, and the cells emptied above
    // stay empty.
    if (rows.size() != before) {
        if (!SaveTrackingResults(file, rows))
            qWarning("The tracking results could not be written");
        TMergeRecipients recipients = MergeRecipientsOf(F);
        ApplyTrackingResults(rows, recipients, d.Lists.Tracked);
    }
    list.SetModified(true);
    F.SetCampaignModified(true);
    if (OnRecipientsChanged) OnRecipientsChanged();
}
