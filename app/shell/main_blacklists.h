#pragma once
// The filters page: the user's e-mail and domain blacklists in two grids,
// each with its tool bar (add, search, delete, clear, import, export).
#include <QObject>
#include <functional>

class QLineEdit;
class QToolButton;
class QWidget;
class TBlacklists;
class TDataView;

class TMainBlacklists : public QObject {
public:
    // `emailTab` and `domainTab` receive the tool bars and the grids, whose
    // lists `lists` works on.
    TMainBlacklists(TBlacklists& lists, TDataView* emails, TDataView* domains, QWidget* emailTab,
                    QWidget* domainTab, QObject* parent);

    // Run after every change of the counts.
    std::function<void()> OnCountsChanged;
    // The questions and the beep; by default the message box and the system beep.
    std::function<bool()> ConfirmClear;
    std::function<void()> Beep;

    // The grids show the lists again (after a load or an outside change).
    void Refresh();

    void AddEmail();
    void AddDomain();
    void SearchEmail();
    void DeleteSelection(bool emails);
    void Clear(bool emails);
    void Import(bool emails, const QString& file = {});
    void Export(bool emails, const QString& file = {});

private:
    void Build(QWidget* tab, bool emails);
    void Changed(bool emails);
    void DoBeep();

    TBlacklists& FLists;
    TDataView* FGrids[2];
    QLineEdit* FEdits[2] = {};
    QToolButton* FAddButtons[2] = {};
    QToolButton* FSearchButton = nullptr;
};
