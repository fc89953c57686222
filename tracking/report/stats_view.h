#pragma once
// The statistics tab of the results page: the campaign's report pages in a
// browser view ("StatsWb") with first / previous / next / last, a rebuild
// of the report, and the print command. The report is generated from the
// campaign's results each time the tab is opened after a change.
#include "tracking/report/tracking_report.h"
#include "tracking/tracked_links.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QToolButton;
class QWebEngineView;
class TPageHost;
struct TPrintPage;

// What the report needs of the open campaign.
struct TStatsSource {
    QString CampaignFolder;  // ends with "/"
    const TTrackedLinks* Links = nullptr;
    int EmailCount = 0;
    std::string SendStartStamp;  // local "yyyymmddhhnn", empty when never sent
    bool OpenTracking = true;
    QString UnsubscribeKindText;  // empty with the unsubscribe kind 0
};

// The report set up as the results page does: templates of the program,
// output into the campaign's "Tracking/Report/", start and period from the
// send stamp (else the first hit), one record per entry with a place in the results (HasResultsPlace).
void PrepareReport(TTrackingReport& report, const TStatsSource& source, const std::vector<TResultRow>& results);

class TStatsView : public QWidget {
    Q_OBJECT
public:
    explicit TStatsView(QWidget* parent = nullptr);
    ~TStatsView() override;

    std::function<TStatsSource()> Source;
    // Regenerates the report and shows the current page; false when cancelled
    // or when no campaign is open.
    bool Rebuild();
    void ShowPage(int page);
    int CurrentPage() const { return FPage; }
    void Navigate(int button);  // 0 first, 1 previous, 2 next, 3 last
    // Asks for the pages and the printer, then prints; nothing while the
    // campaign has no results.
    void PrintStatistics();
    // Whether there is a report to print: the open campaign has results.
    bool CanPrint() const;
    // Marks the report out of date (the results changed).
    void Invalidate() { FUpToDate = false; }
    // Another campaign is open: the report is made again at once when in view,
    // else at the next showing.
    void CampaignChanged();
    // Up to date while the campaign, its results file and its tracked
    // entries are those of the last generation.
    bool UpToDate() const;
    TTrackingReport& Report() { return *FReport; }
    QWebEngineView* Browser() const;
    // The page selector ("cbPageSelection") and its items, tagged 0 to 3.
    QToolButton* PageSelector() const { return FSelector; }
    // No results yet: the "NoTracking" page, the selector and the buttons off.
    bool ShowsNoTracking() const { return FNoTracking; }
    // A help link of a report page ("chm:" followed by the topic).
    std::function<void(const QString& topic)> OnHelpTopic;
    // Another interface language: the page titles and the selector read
    // again, and the report, in view, made again in that language on the
    // page it shows.
    void Retranslate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void EnableNavigation();
    // The selector, the title, the buttons and the browser's tag on `page`.
    void PageShown(int page);
    void ApplyOpenTracking();
    void ShowNoTracking();
    std::unique_ptr<TTrackingReport> FReport;
    TPageHost* FBrowser;
    QLabel* FTitle;
    QToolButton* FSelector;
    QToolButton* FButtons[4] = {};
    QToolButton* FPrint = nullptr;
    bool FNoTracking = false;
    QString Signature() const;
    int FPage = 0;
    bool FUpToDate = false, FOpenTracking = true;
    QString FSignature;
    int FRetranslator = -1;
    bool FBuilding = false, FRebuildAgain = false;
};
