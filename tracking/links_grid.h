#pragma once
// The rows of the "Liens" tab: one per distinct link of the edited document
// with its followed tick, its unsubscribe tick and the answer of the last
// link check. They live in the data list of the tab's grid, one field each
// (a tick is "1" or empty); the grid changes here, ApplyLinkTicks writes it
// into the tracked-links table.
#include "tracking/tracked_links.h"

#include <string>
#include <vector>

class TCustomDataList;
class TRow;

// The fields of a row of the links grid.
enum : int { lfTracked = 0, lfUnsubscribe = 1, lfAnswer = 2, lfAddress = 3 };

struct TLinkRow {
    bool Tracked = false;
    bool Unsubscribe = false;
    std::string Answer;  // HTTP status, "-1" passed over, or an error text
    std::string Address;
};

// A row of the grid read into its four values.
TLinkRow LinkRowOf(TRow& row);

class TLinksGrid {
public:
    // Gives `list` the grid's four fields (TAB-separated, values kept as
    // they are: no trimming, no quotes). The list outlives this object.
    explicit TLinksGrid(TCustomDataList& list);

    TCustomDataList& List() const { return FList; }
    int Count() const;
    // Row `i` of the list (not of a sorted display), empty when out of range.
    TLinkRow Row(int i) const;

    // Rebuilds the rows from the document's links (every scheme, sorted, case
    // ignored, once each), one AddRow each; the ticks come from the table
    // when tracking is active, the answers of the previous rows stay with
    // their address.
    void Fill(const std::vector<std::string>& documentLinks, const TTrackedLinks& table, bool trackingActive);
    // A double click on the followed or the unsubscribe tick of a trackable
    // row; false when nothing changed. At most one row carries the
    // unsubscribe tick, and it is always followed.
    bool ToggleTick(TRow* row, int field);
    bool ToggleTick(int row, int field);
    void SetAnswer(const std::string& address, const std::string& answer);
    bool AnyTick() const;

    // Writes the ticks into the table (tracking active only).
    void ApplyLinkTicks(TTrackedLinks& table, bool trackingActive) const;

private:
    TCustomDataList& FList;
};

// The address the preview shows for a row: the hosted unsubscribe page for
// the unsubscribe row when the campaign uses one, else the row's address.
// The service's hosted unsubscribe page of a campaign's theme, "{Email}"
// standing for the recipient's address.
std::string UnsubscribePageAddress(const std::string& wwwRoot, int theme, const std::string& language);
std::string PreviewAddress(const TLinkRow& row, bool trackingActive, int unsubscribeKind, const std::string& wwwRoot,
                           int theme, const std::string& language);
// Whether the preview may navigate to it (http or https, not the placeholder).
bool PreviewAllowed(const std::string& address);
// The text of a link-check answer: class text and " (" status ")", or the
// answer itself when it is no number.
std::string AnswerClassKey(const std::string& answer);

// A value as a field of a TAB-separated row: the characters that would end
// the field or the line become blanks.
std::string RowFieldText(std::string_view value);
