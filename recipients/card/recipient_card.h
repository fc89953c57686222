#pragma once
// The recipient card: the current recipient of the recipient grid as a sheet
// of field panels, one per data column, that the user types into. It docks
// beside the grid on the recipients or the results page, lays its panels out
// in columns that follow its size, adds and deletes fields (columns), and
// reorders them by dragging, optionally with the grid's columns.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "recipients/card/card_model.h"

class QMenu;
class QScrollArea;
class QSplitter;
class QToolBar;
class TCol;
class TDataView;
class TRecipientGridCommands;

struct TFielAndPanel {
    uint16_t Content = 0;
    QWidget* Panel = nullptr;
    int Field = -1;
    std::string Caption;
};

class TRecipientCard : public QWidget {
    Q_OBJECT
public:
    TRecipientCard(TDataView* view, TRecipientGridCommands* commands, QWidget* parent = nullptr);
    ~TRecipientCard() override;

    // Placement: 0 hidden, 1 left, 2 right, 3 top, 4 bottom of the grid in
    // `host` (a splitter holding the grid).
    void ShowRecipientCard(bool resultsPage, int position, QSplitter* host = nullptr);
    int Position() const { return FPosition; }
    bool ResultsMode() const { return FResults; }
    void RestoreRecipientCard(int height, int width, bool visible, int position, bool synchronised, bool locked);

    // The main window's calls.
    void RebuildRecipientCard();
    void SyncRecipientCardToRow();
    void RefreshRecipientCard();
    void ClearRecipientCardWhenEmpty();
    void EnsureCardEmailPanel();
    void ShowRow();
    void ShowRecipientCardForResults(bool resultsShown);
    // The shared grid moved: the card goes with it into that splitter.
    void SetRecipientCardParent(QSplitter* host);
    // The column count of the toolbar, read from the settings.
    int SavedColumnCount() const { return FSavedColumns; }
    // The card laid out in that many columns: docked left or right it takes
    // their width, at the top or bottom the height that spreads the panels
    // over them (within the size limits).
    void SetColumnCount(int columns);
    // The width (left, right) or height (top, bottom) that many columns take.
    int SizeForColumns(int columns) const;
    // The limits of the card's size while docked, from the page's size.
    void ApplySizeLimits();

    // Column hooks of the grid commands.
    void ColumnInserted(TCol* col);
    void ColumnDeleted(int field);
    void ColumnChanged(TCol* col, uint16_t oldContent);

    // Layout.
    void LayoutPanels(int rows, bool force);
    int RowsFromHeight() const;
    bool ViewLocked() const { return FViewLocked; }
    void SetViewLocked(bool locked);
    bool Synchronised = false;

    // Panels.
    const std::vector<TFielAndPanel>& Panels() const { return FPanels; }
    QWidget* EditorOf(int panel) const;
    int PanelOfField(int field) const;
    void MovePanel(int from, int to);   // what a drop does
    void AlignGridToPanels();
    void AlignPanelsToGrid();

    // Fields.
    TCardOfferList& Offers() { return FOffers; }
    std::vector<TCardMenuEntry> AddMenuEntries();
    std::vector<TCardMenuEntry> DeleteMenuEntries();
    void ChooseAddEntry(const TCardMenuEntry& entry);
    void AddFieldOfKind(uint16_t kind);
    void DeleteField(int field);
    void DeleteAllFields();
    bool CanAdd();
    bool CanDelete();

    // Tracking flags of the results page: name, hint and whether the current
    // recipient has it.
    struct TFlag {
        std::string Name, Hint;
        int Column = -1;
        bool On = false;
        bool Enabled = false;
    };
    const std::vector<TFlag>& Flags() const { return FFlags; }
    void BuildTrackingFlags();
    // Whether a link column is an unsubscription link, and its position among
    // the tracked links (told by the tracking subsystem).
    std::function<bool(const std::string& caption)> IsUnsubscribeLink;
    std::function<int(const std::string& caption)> LinkOrdinal;
    std::function<void(int column, int row)> OnFlagClicked;

    // Questions (by default the message box); tests answer them.
    std::function<int(const std::string& text, std::string_view captionKey, int buttons, int icon)> Ask;
    // The column properties dialog after a user field was added.
    std::function<void()> OpenColumnProperties;
    // Fills the add (true) or delete (false) field menu when it opens.
    std::function<void(QMenu* menu, bool adding)> FillFieldMenu;
    // The close button: the card is hidden.
    std::function<void()> OnClose;

    // The card's tool bar (navigation, field menus, delete the recipient,
    // column count, lock, synchronise, close) and the panels' pop-up menu.
    QToolBar* ToolBar() const { return FToolBar; }
    QMenu* PanelMenu() const { return FPanelMenu; }
    // 0 first, 1 previous, 2 next, 3 last recipient.
    void GoToRecipient(int which);
    void DeleteRecipient();
    // The commands follow the grid's current row and selection.
    void UpdateCommands();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ClearPanels();
    // At `at` in the panels' order (-1: the end).
    void AddPanel(int field, bool openDialog, int at = -1);
    void EditorChanged(int panel);
    void EditorEntered(int panel);
    void FocusPanel(int panel);
    void Navigate(int panel, bool back, bool newRecipient);
    void EnableEditors();
    int AskUser(const std::string& text, std::string_view captionKey, int buttons, int icon);
    bool EnsureRowForTyping();
    void SetPanelPicture(TFielAndPanel& p);
    void UpdateCursors();
    int PanelIndexOf(QObject* o) const;
    void RefreshOffers();
    std::vector<std::string> Captions() const;
    void Modified();
    QSplitter* Host() const;

    TDataView* FView;
    TRecipientGridCommands* FCommands;
    QScrollArea* FScroll;
    QWidget* FSheet;
    void BuildToolBar();
    void BuildPanelMenu();
    QToolBar* FToolBar = nullptr;
    QMenu* FPanelMenu = nullptr;
    QToolBar* FFlagsBar;
    std::vector<TFielAndPanel> FPanels;
    TCardOfferList FOffers;
    std::vector<TFlag> FFlags;
    int FPanelsMade = 0;
    int FSavedColumns = 1;
    // Whether FSavedColumns is a count the user has: saved by an earlier run
    // or chosen with the tool bar; else, once the card has been on screen,
    // the count it showed.
    bool FColumnsChosen = false;
    bool FColumnsShown = false;
    // The size the card last had on screen: a card never shown in a run
    // keeps the saved one (hidden in its splitter, it has none of its own).
    QSize FShownSize;
    int FLaidOutPanels = -1;  // the panel count of the last layout
    int FColumnsMinusOne = -1, FRows = -1, FColumns = 1;
    int FPosition = 0;
    bool FResults = false;
    bool FViewLocked = false;
    bool FResizeGuard = false;
    bool FFilling = false;
    bool FRebuilding = false;
    int FDragged = -1;
    QPoint FGrab;
    // The page's splitter the card docks in. It is held as a plain widget
    // and read as a splitter through Host() only: while the splitter is being
    // taken down (its own part already gone) it is a plain widget, still sends
    // events to the card and may take the card down with it, and the card
    // then treats it as no host.
    QPointer<QWidget> FHost;
};
