#pragma once
// The filters page: the user's e-mail and domain blacklists in two grids,
// each with its tool bar (add, search, delete, clear, import, export), the
// domain index beside the e-mail grid, and the grid commands (the shared
// pop-up menu, the clipboard keys) on both grids.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QLineEdit;
class QMenu;
class QSplitter;
class QToolButton;
class QWidget;
class TBlacklists;
class TDataView;
class TKeyView;
class TRecipientGridCommands;

class TMainBlacklists : public QObject {
public:
    // `emailTab` and `domainTab` receive the tool bars and the grids, whose
    // lists `lists` works on.
    TMainBlacklists(TBlacklists& lists, TDataView* emails, TDataView* domains, QWidget* emailTab,
                    QWidget* domainTab, QObject* parent);
    ~TMainBlacklists() override;

    // Run after every change of the counts.
    std::function<void()> OnCountsChanged;
    // The questions and the beep; by default the message box and the system beep.
    std::function<bool()> ConfirmClear;
    // The report after an import; by default a message box.
    std::function<void(const std::string& report, bool refused)> ShowImportReport;
    std::function<void()> Beep;
    // The grids' pop-up menu (the recipient grid's, shared); none: no menu.
    std::function<QMenu*()> PopupMenu;

    // The grids show the lists again (after a load or an outside change).
    void Refresh();

    void AddEmail();
    void AddDomain();
    void SearchEmail();
    void DeleteSelection(bool emails);
    void Clear(bool emails);
    void Import(bool emails, const QString& file = {});
    void Export(bool emails, const QString& file = {});

    // The domain index: the key view beside the e-mail grid, listing the
    // domains of the listed addresses with their counts.
    void SetDomainIndex(bool shown);
    bool DomainIndex() const;
    QAction* DomainIndexAction() const { return FIndexAction; }
    TKeyView* KeyView() const { return FKeyView; }

    TDataView* Grid(bool emails) const { return FGrids[emails ? 0 : 1]; }
    TRecipientGridCommands& Commands(bool emails) { return *FCommands[emails ? 0 : 1]; }
    // The grid the page's commands act on: the one with the focus, else the
    // one whose tab is shown; none while the page is hidden.
    TRecipientGridCommands* ActiveCommands() const;
    // The blacklist grid holding `focus`, or none.
    TDataView* GridWithFocus(const QWidget* focus) const;
    // The Edit menu's commands on a blacklist grid (1 cut, 2 copy, 3 paste,
    // 5 delete, 6 select all).
    void EditCommand(TDataView* grid, int command);

    bool Sending() const;
    void Retranslate();

private:
    void Build(QWidget* tab, bool emails);
    void Changed(bool emails);
    void DoBeep();
    void RebuildIndex();

    TBlacklists& FLists;
    TDataView* FGrids[2];
    QPointer<TDataView> FGuards[2];
    QWidget* FTabs[2] = {};
    std::unique_ptr<TRecipientGridCommands> FCommands[2];
    QLineEdit* FEdits[2] = {};
    QToolButton* FAddButtons[2] = {};
    QToolButton* FSearchButton = nullptr;
    QSplitter* FSplitter = nullptr;
    QWidget* FKeyPanel = nullptr;
    TKeyView* FKeyView = nullptr;
    QAction* FIndexAction = nullptr;
    QToolButton* FIndexButton = nullptr;
};
