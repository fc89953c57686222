#pragma once
// What the results page shows, apart from its widgets: the hit lines of one
// recipient on one link, the hint over a hit cell, the order of the
// recipient grid's columns, the index menu of tracked links, the per-link
// results list and the navigation between the statistics pages.
#include "tracking/results_merge.h"

#include <QString>
#include <functional>
#include <string>
#include <vector>

struct THitFormat {
    QString Language = "fr";  // interface language: "fr" or another
    bool ShowPlaces = false;  // installation and interface language French
    // The place of a located hit; empty when unknown.
    std::function<QString(const TResultRow&)> PlaceName;
};

// The hits of `digest` on `linkId` from the results list (its rows in the
// results file's order, so sorted on the digest), newest first, one line
// each: local date, separator, local time and, when known, separator and
// place. With `maximum` other than -1 only the newest lines are kept and,
// with `ellipsis`, a last line "..." tells that some were left out. `count`
// receives the number of hits.
// Mark mode: the hits' rows are tagged (row flag 1) and no text is made.
QString FormatHitDetails(TDataList& results, const std::string& digest, const std::string& linkId,
                         const QString& separator, bool ellipsis, int& count, int maximum, const THitFormat& format,
                         bool mark = false);

// The hint over a hit cell: "qsNoHits", or "qsLastHit"/"qsLastHits" and the
// ten newest hits.
QString HitCellHint(TDataList& results, const std::string& digest, const std::string& linkId, const THitFormat& format);

// A column of the recipient grid as the ordering sees it.
struct TGridColumn {
    bool Visible = true;
    bool HitColumn = false;  // a link-hit column
    int FieldNumber = 0;     // 4096 sent flag, 4097 hits of one link
    std::string Caption;     // the link identifier for hit columns
};
// The new order (indexes into `columns`) of the visible columns: the others
// first in their order with the sent flag last among them, then the link-hit
// columns by the ordinal of their link among the tracked entries.
std::vector<int> OrderTrackingColumns(const std::vector<TGridColumn>& columns, const TTrackedLinks& links);

// The name the user reads for a tracked entry: "qsHitOpenIndex" for the
// openings, "qsHitUnsubscribeIndex" for the unsubscribe link, otherwise
// "qsHitNumIndex" and its number (TTrackedLinks::LinkNumber). Empty for an
// entry that is not tracked, or not followed as things stand (tracking off,
// or the openings without open tracking): it has no column to show.
QString LinkTitle(const TTrackedLinks& links, int32_t id, bool trackingActive, bool openTracking);

struct TLinkMenuItem {
    QString Caption;
    QString Name;  // "Lnk_" + table position
    int Tag = 0;   // link identifier + 1001
    bool Checked = false;
};
// The index submenu: one item per tracked entry (the openings entry only
// with open tracking); `checkedName` keeps the check on the same position.
std::vector<TLinkMenuItem> BuildTrackedLinkMenu(const TTrackedLinks& links, bool trackingActive, bool openTracking,
                                                const QString& checkedName);

struct TLinkResult {
    std::string Url;
    int Hits = 0;
    int32_t Id = 0;
    bool Unsubscribe = false;
    bool Tracked = true;  // false: a link no longer followed, kept for its hits
};
// The per-link results list: every entry followed, and every entry no
// longer followed that has hits (HasResultsPlace).
std::vector<TLinkResult> LinkResults(const TTrackedLinks& links, bool openTracking);

// The icon of a row of the per-link list: "opening", "unsubscribe" or "link".
const char* LinkResultIcon(const TLinkResult& row);

// Sizes of the results tab. The recipient grid keeps more than
// kResultsGridMinimum pixels above the per-link list, plus the allowance of a
// recipient card docked at its top or bottom: the card's bars, a scroll bar
// and 77, less the card's smaller side (0 when the card is not docked there).
constexpr int kResultsGridMinimum = 246;
int ResultsCardAllowance(bool dockedTopOrBottom, int cardBars, int scrollBar, int cardWidth, int cardHeight);
// The tallest a card docked at the top or bottom may be in a container of
// `containerHeight`.
inline int DockedCardMaximum(int containerHeight, int allowance) { return containerHeight - 114 - allowance; }

// The statistics pages: 0 to 3, 2 the openings page. `button`: 0 first,
// 1 previous, 2 next, 3 last. Without open tracking the openings page is
// passed over.
int NavigateStatsPage(int current, int button, bool openTracking);

// The smallest hit time of the results, or the current local stamp when
// there is none (both "yyyymmddhhnn").
std::string EarliestResultStamp(const std::vector<TResultRow>& rows);
