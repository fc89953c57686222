#include "app/campaigns/campaign_services.h"

#include "app/campaigns/campaign_store.h"
#include "foundation/url.h"
#include "foundation/util.h"

std::string ReferenceFileName(std::string_view reference)
{
    std::string_view r = reference;
    if (r.size() >= 4 && SameTextAscii(r.substr(0, 4), "cid:"))
        r.remove_prefix(4);
    const size_t q = r.find_first_of("?#");
    if (IsInternetUrl(r) && q != std::string_view::npos)
        r = r.substr(0, q);
    const size_t cut = r.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? r : r.substr(cut + 1));
}

void TCampaignContent::ApplyTrackingChoice(TCampaignData& data)
{
    data.Prefs.Settings.TrackingActive = true;
    data.Prefs.Settings.TrackingOptions |= 1;
    TTrackedLinks& links = data.Lists.Tracked;
    if (links.IndexOfId(-1) < 0)
        links.Insert(0, TTrackedLink{"-1", true, false, -1, 0});  // never a link numbered like the others
    else
        links.TrackLink("-1", false);
}

void TCampaignContent::PurgeUnusedObjectFiles(const QString&, const TCampaignData&)
{
    // Only the content area knows every object the message refers to; without
    // it nothing is deleted.
}
