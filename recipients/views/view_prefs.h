#pragma once
// The view state of one page showing the shared recipient grid: sort, column
// states, key and key filter, selection, marks, seek bar, map and recipient
// card placement. Each of the recipients and results pages keeps one; it is
// captured when the page is left and restored when the page comes back.
#include <QToolBar>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datalist/grid/data_view.h"
#include "datalist/grid/key_view.h"

class QComboBox;
class QLineEdit;

// Where the recipient card sits on a page.
struct TCardPlacement {
    bool Shown = false;
    uint8_t Position = 0;   // 0 not placed, 1 left, 2 right, 3 top, 4 bottom
    int Height = 0, Width = 0;
    bool Locked = false, Synchronised = false;
};

// The seek bar: its text and three choices ("EditSeekText", "cbSeekSpace",
// "cbSeekKind", "cbSeekAction"). While its tag is set (a restore) no search runs.
class TRecipientSeekBar : public QToolBar {
    Q_OBJECT
public:
    explicit TRecipientSeekBar(QWidget* parent = nullptr);
    QLineEdit* Text() const { return FText; }
    QComboBox* Space() const { return FSpace; }
    QComboBox* Kind() const { return FKind; }
    QComboBox* Action() const { return FAction; }
    int Tag = 0;
    // Runs a search: the text, from the first row or on.
    std::function<void(const QString& text, bool fromStart)> OnSearch;
    void UpdateButtons();
    QAction* GoAction() const { return FGo; }
    QAction* NextAction() const { return FNext; }

private:
    void Changed(bool comboChanged);
    QLineEdit* FText;
    QComboBox *FSpace, *FKind, *FAction;
    QAction *FGo, *FNext;
};

// The child of a tool bar with that object name, without regard to case.
QWidget* FindToolbarItem(QWidget* toolbar, const QString& name);

class TMemDataviewPrefs {
public:
    TMemDataviewPrefs() { Reset(); }
    void Reset();
    bool Capture(TDataView* view, TKeyView* keyView, QWidget* seekToolbar);
    bool Restore(TDataView* view, TKeyView* keyView, QWidget* seekToolbar);

    struct TSortCol {
        int Field;
        bool Descending;
    };
    struct TColState {
        bool Descending;
        int HeaderImage;
        uint8_t SortKind;
        int Field;
    };

    int32_t KeyViewTag;
    int KeyField;
    TKeySpec KeySpec;
    std::string KeyText;
    uint8_t KeySortColumn, KeySortReverse;
    std::vector<TSortCol> SortCols;
    std::vector<TColState> ColStates;
    int CurrentRow, SelStart, SelEnd;
    // The row shown at CurrentRow, found again by itself: the other page
    // may have sorted the list's rows since.
    TRow* CurrentRowRef;
    uint8_t SelectionMode;
    int SelectedCol;
    std::vector<TRow*> TaggedRows;
    TCardPlacement Card;
    bool Captured;
    QString SeekText;
    int SeekSpace, SeekKind, SeekAction;
    QVariant MapState;

    // The page's other parts, told by the main window.
    std::function<TCardPlacement()> CaptureCard;
    std::function<void(const TCardPlacement&)> RestoreCard;
    std::function<QVariant()> CaptureMap;
    // An invalid state stands for the reset one (zoom 0, nothing selected).
    std::function<void(const QVariant&)> RestoreMap;
    // Sorts a column again by its sort kind after the column states came back.
    std::function<void(TCol*, bool descending, uint8_t kind)> ApplySortKind;
};

// Sort kinds of a column.
enum : uint8_t { skNone = 0, skValue = 1, skLength = 2, skReverse = 3, skRandom = 4, skFrequency = 5 };
// Applies a sort kind to a column of the view and marks the list modified.
void ApplySortKind(TDataView* view, TCol* col, bool descending, uint8_t kind);
// The sort kind a column holds (kept beside the header image).
uint8_t ColSortKind(const TCol* col);
// A click on a header of the recipient grid or of a blacklist grid, after the
// grid's own handling: a double click sizes the column to its texts in view;
// on a sortable column, Shift (the column now sorts alone) gives it the sort
// kind by value, Ctrl (added to or removed from the sort) by value or none.
void DataViewHeaderClick(TDataView* view, TCol* col, Qt::KeyboardModifiers modifiers, bool doubleClick);

// The sort submenu as it opens on a column (none: nothing selected): the
// kind items shown (by number of characters and by frequency are no sorts
// for a check column), the kind checked, and the direction items, which only
// the value, length and right-to-left sorts have.
struct TSortMenuState {
    bool KindVisible[6] = {true, true, true, true, true, true};
    uint8_t Kind = skNone;
    bool DirectionEnabled = false;
    bool Descending = false;
};
TSortMenuState SortMenuState(const TCol* col);
// A kind item chosen: every other column of the view loses its sort (kind
// none, ascending, no header image), then the column (when there is one)
// is sorted by that kind in the direction given.
void ChooseSortKind(TDataView* view, TCol* col, uint8_t kind, bool descending);
