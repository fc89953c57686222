#pragma once
// The merge of a download as it first was written: every hit inserted at its
// place in the results list, and every click looking through all the rows of
// its recipient for an opening. Kept only as the reference the tests hold
// the program's merge to; it takes the same arguments and gives the same
// result.
#include "tracking/results_merge.h"

TMergeResult ReferenceMergeTrackingResults(const QString& folder, const QString& source, bool archive,
                                           TMergeRecipients& recipients, TMergeBlacklist& blacklist, TTrackedLinks& links);
