#pragma once
// The tracking windows in the main window: the statistics tab of the
// results page (the report), and the Tracking menu's entries for the
// statistics, their printing, the mark, export and map windows and the legend.
#include <QObject>

class TMainForm;
class TStatsView;
class TFormLegende;

class TMainTracking : public QObject {
    Q_OBJECT
public:
    explicit TMainTracking(TMainForm& form);
    TStatsView* Stats() const { return FStats; }
    TFormLegende* Legend() const { return FLegend; }
    // The mark (0), export (1) and map (2) window; `value` chooses the
    // exported rows (0 criteria, 1 all, 2 selection, 3 tagged).
    void ShowMarkExport(int mode, int value);

private:
    void BuildMenu();
    TMainForm& FForm;
    TStatsView* FStats = nullptr;
    TFormLegende* FLegend = nullptr;
};

// Creates the tracking windows of the main window (owned by it).
TMainTracking* InstallTrackingWindows(TMainForm& form);
