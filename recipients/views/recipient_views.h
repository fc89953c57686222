#pragma once
// The shared recipient grid and its two pages: the recipients page edits the
// list, the results page reads the tracking results. Each page keeps its own
// view state; the grid, its key panel and the seek bar move to the page shown.
#include <QWidget>

#include "recipients/views/view_prefs.h"

enum : int { rvPageRecipients = 1, rvPageFilters = 2, rvPageResults = 4 };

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
    // A recipient load resets both states; the grid shows its first column.
    void ResetStates();
    // Which pages show the seek bar: bit 0 recipients, bit 1 results.
    int SeekTag = 0;
    // Index views. Tags: 0 none, 1 domains, 3 marks on both pages; on the
    // results page 2 sent and 1001 + link identifier (1000 the openings).
    // Results-page menu tags (100 and up) are taken minus 100.
    void SelectIndexColumn(int tag);
    void ResetIndexColumns();
    // After a load, while the key panel is shown: the domain index keyed again
    // on the e-mail column, or the results page's sent index on the sent
    // column. Nothing when that column is missing.
    void ReapplyIndex();
    int CheckedIndex(int page) const { return FChecked[page == rvPageResults ? 1 : 0]; }
    // A key set on a column of the grid (a column action): the key panel
    // shows it, as an index of its own (-1) that "none" closes.
    void ShowOwnKey();
    int KeyViewTag() const;
    // The recipient list changed: the index menus follow whether it has rows.
    void ListChanged();
    bool IndexMenusEnabled = false;
    // Makes sure the list has its e-mail column before keying on it.
    std::function<void()> EnsureEmailColumn;
    // Header clicks of the grid: a double click sizes the column; Shift sorts
    // by value; Ctrl adds the column to or removes it from the sort.
    void HeaderClick(TCol* col, Qt::KeyboardModifiers modifiers, bool doubleClick);

    // The seek bar's search: the text in all columns or one (space 0 all,
    // n the n-th data column), kind 0 contains, 1 exact, 2 begins with,
    // 3 ends with, 4 pattern; action 0 selects the next match, 1 marks
    // every match alone, 2 adds marks. Returns the matches found.
    int Seek(const QString& text, bool fromStart);
    // The seek bar's column choice: all columns, then each column.
    void FillSeekSpaces();

    // Extra steps of the main window once the grid arrived on a page.
    std::function<void(int page)> OnGridPlaced;
    // The sent and hit columns shown on the results page only, a hit column
    // only while `LinkColumnShown` says its link is followed.
    void ShowColumnsFor(int page);
    std::function<bool(const std::string& caption)> LinkColumnShown;

private:
    // The column and key kind of the domain index (tag 1) or the sent index
    // (tag 2); -1 when the list has no such column.
    int IndexField(int tag, TKeySpec& spec) const;

    TDataView* FView;
    TKeyView* FKeyView;
    QWidget* FKeyPanel;
    TRecipientSeekBar* FSeekBar;
    QWidget* FContainers[2];
    TMemDataviewPrefs FPrefs[2];
    int FChecked[2] = {0, 0};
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

// What the painting of the special columns needs: the pictures, and of a link
// column (by caption) whether it is an unsubscription link and its number.
struct TRecipientPaintHooks {
    std::function<QPixmap(TRecipientPicture)> Picture;
    std::function<bool(const std::string& caption)> IsUnsubscribe;
    std::function<int(const std::string& caption)> LinkNumber;
};
// Headers and cells of the recipient grid: pictures for the e-mail, sent and
// link columns; the digest column's header stays empty.
void InstallRecipientPainting(TDataView* view, TRecipientPaintHooks hooks);
// The key view: its key column's header and cells follow the index shown
// (`keyTag` gives the key view's tag, above 1000 for a link).
void InstallKeyViewPainting(TKeyView* keyView, TDataView* view, TRecipientPaintHooks hooks,
                            std::function<std::string(const std::string& key)> translate);
