#pragma once
// The recipient grid as the main window hosts it: its commands, the key panel
// with its index choice, the seek bar, the recipient card, the two pages the
// grid moves between (recipients and results) and the menus that reach them.
#include "recipients/commands/recipient_commands.h"

#include <QObject>
#include <QPixmap>
#include <QVariant>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QComboBox;
class QMenu;
class QSplitter;
class QVBoxLayout;
class TDataView;
class TKeyView;
class TRecipientCard;
class TRecipientSeekBar;
class TRecipientViews;
enum TRecipientPicture : int;

// The pictures of the grid's special columns (sent, openings, links,
// unsubscription), drawn once; the legend shows the same.
QPixmap RecipientGridPicture(TRecipientPicture picture);

class TMainRecipients : public QObject {
    Q_OBJECT
public:
    TMainRecipients(TDataView* grid, QObject* parent = nullptr);
    ~TMainRecipients() override;

    // The two pages' frames (the grid lives in one of them at a time).
    QWidget* RecipientsPage() const { return FPages[0]; }
    QWidget* ResultsPage() const { return FPages[1]; }
    TRecipientGridCommands& Commands() { return *FCommands; }
    TRecipientViews& Views() { return *FViews; }
    TRecipientCard* Card() const { return FCard; }
    TRecipientSeekBar* SeekBar() const { return FSeek; }
    TKeyView* KeyView() const { return FKeyView; }
    QComboBox* IndexCombo() const { return FIndexCombo; }
    // The key of the index view on the page shown (0 none, 3 the marking, ...),
    // and choosing one as the index choice would.
    int IndexKey() const;
    void SelectIndexKey(int key);

    // Where renamed columns follow into the message.
    void SetContent(TMergeFieldContent* content) { FCommands->Content = content; }
    // The window's state bit 3 (a send runs) and the page shown.
    std::function<bool()> SendRunning;
    // The commands of the filters page's grid that is active (the blacklists
    // share the grid menu); none: the menu's commands do nothing there.
    std::function<TRecipientGridCommands*()> FiltersCommands;
    // Of a link column (by its caption, the link identifier): whether it is
    // the unsubscription link, and its number among the tracked links.
    std::function<bool(const std::string& caption)> IsUnsubscribeLink;
    std::function<int(const std::string& caption)> LinkNumber;
    // The name the user reads for a link column; empty for one that is not
    // followed (no index entry, no column on the results page).
    std::function<QString(const std::string& caption)> LinkTitle;
    // After the grid's current cell or selection changed (the card has followed).
    std::function<void()> OnGridSelected;
    // The number of tagged rows of the grid shown changed (-1: none to show).
    std::function<void(int count)> OnMarkedCount;
    // Whether the recipients page shows its map tab: the map has the last
    // panel of the status bar then.
    std::function<bool()> MapTabShown;
    void UpdateMarkedCountStatus();
    // The first, previous, next and last recipient buttons of both pages
    // follow the grid's current row.
    void UpdateNavigation();
    // The grid menu, as the pop-up of the grid shown on `mainPage`.
    QMenu* PopupFor(int mainPage);

    // The grid's menu: rows, marks, columns, index, seek bar and card. Its
    // entries are added to `menu`; the grid's context menu shows the same.
    void BuildMenu(QMenu* menu);
    // The submenu of the column actions, added to `menu` (the grid menu; the
    // "Colonne" menu shows the same submenu).
    QMenu* ColumnActionsMenu() const { return FColumnActionsMenu; }
    // The menu entries follow the page and the grid's state.
    void UpdateMenu(int mainPage);
    // Called on every page change with the notebook's page (1 recipients, 4 results).
    void PageChanged(int mainPage);
    // The recipient list was replaced.
    void ListLoaded();
    // The special columns styled for the page the grid is on.
    void StyleColumns();
    void Retranslate();

    // Ctrl+F: the seek bar of the page shown; F3: its find-next. False when
    // the page shows no grid.
    bool ShowSeekBar(int mainPage);
    bool FindNext(int mainPage);
    // The card shown at a position (0 hides it).
    void PlaceCard(int position);
    // The map panel's hooks (the map belongs to its own window): its state
    // kept per page with the view states, and its placement on the page the
    // grid arrives on (1 recipients, 4 results).
    void SetMapHooks(std::function<QVariant()> capture, std::function<void(const QVariant&)> restore,
                     std::function<void(int page)> place);

    // Whether `focus` is inside the grid; the edit commands then act on it
    // (1 cut, 2 copy, 3 paste, 5 delete, 6 select all).
    bool GridHasFocus(QWidget* focus) const;
    void GridEditCommand(int command);
    bool GridCanPaste() const;
    // The index choice of the page the grid is on (the results page lists its link columns).
    void FillIndexCombo();

private:
    // The commands the menu runs: the blacklist grid's on the filters page,
    // the recipient grid's elsewhere.
    TRecipientGridCommands* Active() const;
    // The column the sort menu acts on: the selected one, else the current one.
    TCol* SortTarget() const;
    // The sort submenu: its state as it opens, a kind or a direction chosen.
    bool SortAllowed() const;
    QAction* SortEntry(const char* name) const;
    void UpdateSortMenu();
    void SortKindChosen(uint8_t kind);
    void SortDirectionChosen(bool descending);
    // The card's add (true) or delete field menu, for its tool bar, its pop-up and the grid menu.
    // `fromCard`: the card's own menus (its tool bar, a panel's right-click
    // menu), the only ones that offer to delete every field at once.
    void FillCardFieldMenu(QMenu* menu, bool adding, bool fromCard);
    QWidget* MakePage(int slot);
    void PlaceSeekBar(int page);
    void IndexChosen(int index);
    void KeyPanelWidth();
    int KeyPanelWantedWidth() const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QAction* Entry(QMenu* menu, const char* name, const char* key, std::function<void()> run,
                   const QKeySequence& keys = {});

    TDataView* FGrid;
    QPointer<TDataView> FGridAlive;   // the grid may go first when the window closes
    std::unique_ptr<TRecipientGridCommands> FCommands;
    std::unique_ptr<TRecipientViews> FViews;
    QWidget* FPages[2] = {};
    QAction* FNavigation[2][4] = {};
    QVBoxLayout* FSeekDocks[2] = {};
    QSplitter* FCardHosts[2] = {};
    QWidget* FContainers[2] = {};
    QWidget* FKeyPanel = nullptr;
    TKeyView* FKeyView = nullptr;
    QComboBox* FIndexCombo = nullptr;
    bool FFillingCombo = false;
    bool FKeyPanelSized = false;   // the key panel got its width since it was shown
    TRecipientSeekBar* FSeek = nullptr;
    QAction* FSeekClose = nullptr;
    TRecipientCard* FCard = nullptr;
    QMenu* FMenu = nullptr;
    QMenu* FIndexMenu = nullptr;
    QMenu* FCardMenu = nullptr;
    QMenu* FSortMenu = nullptr;
    QMenu* FColumnActionsMenu = nullptr;
    QMenu* BuildColumnActionsMenu(QMenu* menu);
    std::function<void(int page)> FPlaceMap;
    std::vector<QAction*> FLocalized;
    int FPage = -1;
    bool FNextKeyIsReturn = false;
};
