#pragma once
// TMainRecipientsHost: what the main window does around its recipient list
// after each load: the merge-field menus with the current row's values, the
// recipient and blacklist counts of the status bar, the index view's key put
// back, the map panel placed, and the watcher that offers to reload the
// recipient file when another program changed it on disk.
#include "recipients/blacklist.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <utility>
#include <vector>
#include <QPointer>
#include <functional>

class QLabel;
class QMenu;
class QTimer;
class QWidget;
class TMainForm;
class TDataView;
class TMainBlacklists;
class TRecipientViews;

// The map panel of the recipients page (`resultsPage` false, with the
// postal-code and town field indexes, -1 when missing; called after every
// load of the recipient list) or of the results page. The map area
// registers it; without it the map tabs keep their placeholder.
using TMapPanelHook = std::function<void(QWidget* tab, bool resultsPage, int postalField, int townField)>;
void SetMapPanelHook(TMapPanelHook hook);

class TMainRecipientsHost : public QObject {
public:
    explicit TMainRecipientsHost(TMainForm& form);
    ~TMainRecipientsHost() override;

    // The user's blacklists, loaded from the data folder at creation.
    TBlacklists& Blacklists() { return FBlacklists; }
    // The filters page that shows them.
    TMainBlacklists& BlacklistsPage() { return *FPage; }
    // Saves both lists into the user data folder.
    bool SaveBlacklists();
    // Set by whoever hosts the index views; none: no index to put back.
    TRecipientViews* Views = nullptr;

    // Before every load of the recipient file: the tracked links' columns to
    // make; after it: the menus, counts, index and map.
    void BeforeLoad();
    // The recipient list's link columns: one per entry of the tracked-links table.
    void TakeTrackedLinkIds();
    void AfterLoad();
    // The eleven field menus: "{name} = value of the current row".
    void BuildFieldMenus();
    // The items of a field menu: caption ("{name}" or "{name} = value" of the
    // current row) and the token the editors insert ("{name}").
    std::vector<std::pair<QString, QString>> FieldItems() const;
    void UpdateCountsStatus();
    void ReapplyIndex();
    // Only for a French installation in French.
    void PlaceMapPanel(bool resultsPage);
    // The field indexes of the recipient list's postal-code and town columns
    // (-1 when missing); true when both exist.
    bool GetPostalTownColumns(int& postal, int& town) const;
    // Whether a page's map tab is usable in a French set-up: always on the
    // results page, on the recipients page when the list has both columns.
    bool MapTabUsable(bool resultsPage) const;
    // One tick of the watcher (every 500 ms): the recipient file changed on
    // disk is offered again (`ask` answers the question, true: reload), the
    // tracking results file changed on disk is put into the list without
    // asking. Tests call it directly.
    void FileChangeTick(const std::function<bool()>& ask = {});

    static const char* const kFieldMenus[11];
    QLabel* RecipientsPanel() const { return FRecipientsPanel; }
    QLabel* BlacklistsPanel() const { return FBlacklistsPanel; }

private:
    void ShowFiltersTab(int tab);
    void WireFiltersMenu();
    void FillMenu(QMenu* menu, bool withItems);
    void RecipientFileTick(const std::function<bool()>& ask);
    void ResultsFileTick();
    QString ResultsFile() const;

    TMainForm& F;
    TDataView* FBlackGrids[2];  // e-mails, domains: their lists are the blacklists
    TBlacklists FBlacklists;
    TMainBlacklists* FPage = nullptr;
    QLabel* FRecipientsPanel;
    QLabel* FBlacklistsPanel;
    QTimer* FWatcher;
    bool FAsking = false;
    QDateTime FResultsAge;  // of the results file the list holds; invalid: none
};
