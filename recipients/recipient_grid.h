#pragma once
// The grid side of the recipient list: the special columns of a recipient
// view styled after each load or column rebuild. The sent flag and the link
// hits are check columns of fixed width, read-only; the digest is never
// shown; on the recipients page the sent and link columns are hidden.
#include <set>

class TDataView;

struct TRecipientGridState {
    bool ResultsPage = false;
    bool TrackingOn = false;
    bool OpeningsTracked = false;
    std::set<int> TrackedLinkIds;  // identifiers of the tracked entries (-1: openings)
};

void StyleRecipientColumns(TDataView& view, const TRecipientGridState& state);
