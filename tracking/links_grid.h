#pragma once
// The rows of the "Liens" tab: one per distinct link of the edited document
// with its followed tick, its unsubscribe tick and the answer of the last
// link check. The grid changes here; ApplyLinkTicks writes it into the
// tracked-links table.
#include "tracking/tracked_links.h"

#include <string>
#include <vector>

struct TLinkRow {
    bool Tracked = false;
    bool Unsubscribe = false;
    std::string Answer;  // HTTP status, "-1" passed over, or an error text
    std::string Address;
};

class TLinksGrid {
public:
    const std::vector<TLinkRow>& Rows() const { return FRows; }

    // Rebuilds the rows from the document's links (every scheme, sorted, case
    // ignored, once each); the ticks come from the table when tracking is
    // active, the answers of the previous rows stay with their address.
    void Fill(const std::vector<std::string>& documentLinks, const TTrackedLinks& table, bool trackingActive);
    // A double click on the followed (column 0) or unsubscribe (column 1)
    // tick of a trackable row; false when nothing changed. At most one row
    // carries the unsubscribe tick, and it is always followed.
    bool ToggleTick(int row, int column);
    void SetAnswer(const std::string& address, const std::string& answer);
    bool AnyTick() const;

    // Writes the ticks into the table (tracking active only).
    void ApplyLinkTicks(TTrackedLinks& table, bool trackingActive) const;

private:
    std::vector<TLinkRow> FRows;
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
