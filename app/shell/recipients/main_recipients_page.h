#pragma once
// TMainRecipientsPage: the recipients and filters pages of the main window:
// the recipient grid and the list it shows, the grid's host (commands, key
// panel, seek bar, card), the steps around each load, the recipient sources,
// the merge fields that follow a column rename into the message, and the
// menus, edit commands and keys that reach the grids.
#include "recipients/recipient_list.h"

#include <memory>
#include <vector>

class QEvent;
class QMenu;
class QObject;
class QWidget;
class TDataView;
class TMainForm;
class TMainRecipients;
class TMainRecipientsHost;
class TMainRecipientSources;
class TMergeFieldContent;
class TRecipientGridCommands;

class TMainRecipientsPage {
public:
    explicit TMainRecipientsPage(TMainForm& form);
    ~TMainRecipientsPage();

    // The recipient grid (it owns the recipient list; the window parents it).
    TDataView* Grid() const { return FRecipientGrid; }
    TRecipientList& List() { return FRecipients; }
    // The recipient grid with its commands, key panel, seek bar and card.
    TMainRecipients& GridHost() { return *FRecipientsHost; }
    // The steps around the recipient list (field menus, counts, file watcher).
    TMainRecipientsHost& ListHost() { return *FListHost; }
    bool HasListHost() const { return FListHost != nullptr; }
    // The recipient sources: the import window, the routines, the source panel.
    TMainRecipientSources* Sources() const { return FSources.get(); }
    // Merge fields "{old}" become "{new}" everywhere in the message, in two
    // passes so that swapped names cannot collide; true when any applied.
    bool RenameFieldsInContent(const std::vector<TEquivNames>& pairs);

    // The grid's host, before the window's pages are laid out.
    void BuildRecipientsHost();
    // The sources and the list's host, once the pages and the sending stage exist.
    void BuildListHosts();
    // Before and after every load of the recipient list.
    void BeforeListLoad();
    void ListLoaded();
    // The user's blacklists saved (with every campaign and at the close).
    void SaveBlacklists();
    // The sources and the merge fields go before the window's members, in
    // this order.
    void ReleaseEarly();

    void WireRecipientMenus(QMenu* recipients, QMenu* edit);
    // The Edit menu's entries for the grids of the recipients, filters and
    // results pages; false when none has the focus.
    bool UpdateGridEditCommands();
    bool BlacklistEditCommand(QObject* target, int command);
    bool RecipientKeyFiltered(QObject* watched, QEvent* event);

    // The recipients page's tabs: the list shows its marked count in the
    // last panel of the status bar, the map tab leaves that panel empty.
    void DestPCChange();

private:
    void RenameLoadedFields();
    void BuildColumnMenu(QMenu* recipients, TRecipientGridCommands& commands);
    // The Edit menu on a blacklist grid of the filters page.
    bool UpdateBlacklistEditCommands(QWidget* focus);
    // The Edit menu's entries for a grid: cut, copy and delete with a
    // `selection`, cut, delete and paste when `editable`.
    void SetGridEditEntries(TDataView* grid, bool selection, bool editable);

    TMainForm& FForm;
    TDataView* FRecipientGrid;          // owns the recipient list; parented in BuildPages
    TRecipientList FRecipients;
    TMainRecipients* FRecipientsHost = nullptr;  // a child of the window
    TMainRecipientsHost* FListHost = nullptr;    // a child of the window
    std::unique_ptr<TMergeFieldContent> FMergeContent;
    std::unique_ptr<TMainRecipientSources> FSources;
};
