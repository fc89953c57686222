#pragma once
// The shared recipient grid and its two pages: the recipients page edits the
// list, the results page reads the tracking results. Each page keeps its own
// view state; the grid, its key panel and the seek bar move to the page shown.
#include <QWidget>

#include "recipients/views/view_prefs.h"

enum : int { rvPageRecipients = 1, rvPageResults = 4 };

class TRecipientViews {
public:
    TRecipientViews(TDataView* view, TKeyView* keyView, QWidget* keyPanel, TRecipientSeekBar* seekBar,
                    QWidget* recipientsContainer, QWidget* resultsContainer);

    TMemDataviewPrefs& RecipientsPrefs() { return FPrefs[0]; }
    TMemDataviewPrefs& ResultsPrefs() { return FPrefs[1]; }
    int GridPage() const { return FGridPage; }
    int LastPage() const { return FLastPage; }

    // Called on every page change (any page number) and after a load.
    void PlaceSharedRecipientGrid(int page);
    // A recipient load resets both states.
    void ResetStates();
    // Which pages show the seek bar: bit 0 recipients, bit 1 results.
    int SeekTag = 0;
    // Extra steps of the main window once the grid arrived on a page.
    std::function<void(int page)> OnGridPlaced;

private:
    void ShowColumnsFor(int page);

    TDataView* FView;
    TKeyView* FKeyView;
    QWidget* FKeyPanel;
    TRecipientSeekBar* FSeekBar;
    QWidget* FContainers[2];
    TMemDataviewPrefs FPrefs[2];
    int FLastPage = -1;
    int FGridPage = -1;
};

// Pictures of the special columns (the main window draws them).
enum TRecipientPicture : int {
    rpNone = 0, rpMailHeader, rpSentHeader, rpOpeningHeader, rpUnsubscribeHeader, rpLinkHeader,
    rpLinkHit, rpLinkNoHit, rpUnsubscribeHit, rpUnsubscribeNoHit, rpLockedSent,
};
// A sent or hit cell value: "True", "1" or "Oui" without regard to case.
bool IsHitValue(std::string_view value);
// The picture of a header of `content`; `unsubscribe` for an unsubscription link.
TRecipientPicture HeaderPicture(uint16_t content, const std::string& caption, bool unsubscribe);
// The picture replacing a cell's text, rpNone when the text is painted.
TRecipientPicture CellPicture(uint16_t content, std::string_view value, bool unsubscribe);
