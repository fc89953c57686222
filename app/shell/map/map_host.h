#pragma once
// The map of France in the main window: the targeting panel, created when a
// map tab is first shown in a French set-up, moves between the recipients
// page's map tab and the results page's one. Elsewhere both tabs are hidden.
#include "foundation/translate.h"
#include "tracking/mark/mark_criteria.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

class TMainForm;
class TFormMapFrance;
class QTabWidget;
class QMenu;

class TMapHost : public QObject, public TMapStatsTarget {
    Q_OBJECT
public:
    explicit TMapHost(TMainForm* main);
    ~TMapHost() override;  // keeps the map options in "Options.Ini"

    TFormMapFrance* Form() const { return FForm.get(); }
    // Creates the panel when it does not exist yet; false outside the French set-up.
    bool EnsurePanel();
    // Shows the hits of the tagged recipients (all when none is tagged) by town.
    void ShowResultsHits();
    // A campaign opened: its results are shown anew, whatever was on the map.
    void CampaignChanged() { FShownResults.clear(); }
    // Tags the recipients whose postcode or town lies in the map's selection; the count.
    int MarkTargets();
    void SaveOptions();
    // The map mode of the mark window: the qualifying rows' hits by town, on
    // the results page's map.
    void BeginStatsRows() override;
    void AddStatsRow(TRow* row) override;
    void EndStatsRows() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // What a recipient view keeps of the map: the visible area, the
    // selections, the statistics, the labels and the current town. Invalid
    // while the panel does not exist.
    QVariant CaptureViewState() const;
    void RestoreViewState(const QVariant& state);
    // The map tabs shown only in a French set-up, the panel's texts in the
    // interface language (at start-up and after a language switch).
    void ApplyTexts(const TMapTexts& texts);
    // The "Cartographier..." submenu of the recipient grid's menu. On the
    // recipients page the rows go on the map by postcode and town, on the
    // results page their hits by town.
    void BuildMapMenu(QMenu* parent);
    // 0 the selection or current row, 1 the tagged rows, 2 all rows.
    void AddRowsToMap(int which);
    void RemoveAllFromMap();

private:
    void TabShown(QTabWidget* tabs, bool results);
    void UpdateMapMenu();
    // Gives the map the postcode and town columns when both exist; whether they do.
    bool SetPlaceFields();
    QMenu* FMapMenu = nullptr;
    TMainForm* FMain;
    std::unique_ptr<TFormMapFrance> FForm;
    int FStatsDigest = -1;  // the digest column during a map-mode run
    bool FStatsRun = false;  // a map-mode run brings the results page's map up
    QString FShownResults;  // the results file last shown, with its time
};
