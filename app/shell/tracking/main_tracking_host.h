#pragma once
// TMainTrackingHost: the tracking and results side of the main window: the
// tracking service's client of the run, the open campaign made known to it,
// the results download, merge and rebuild into the recipient list, the
// results commands and the service files (unsubscribe themes, message logo).
#include "tracking/results_merge.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QDialog;
class TFetchRun;
class TMainForm;
class TTrackingActions;

// The window's recipient list as the results merge reads and writes it: a
// link's hit column is the recipient grid's column of that caption.
TMergeRecipients MergeRecipientsOf(TMainForm& form);

class TMainTrackingHost {
public:
    explicit TMainTrackingHost(TMainForm& form);
    ~TMainTrackingHost();

    // The tracking-service client of the run.
    TTrackingActions* Client() const { return FTracking; }
    // The tracking client and the windows of the results, once, at the
    // window's creation.
    void CreateTrackingClient();
    // Creation steps of the results, report and legend windows: the results
    // windows' code fills this in; it runs once, at the window's creation.
    void CreateResultsWindows();
    // The open campaign made known to the tracking service, once per campaign:
    // its answer gives the addresses of the tracked links of a send.
    void RegisterOpenCampaign();
    // The tracking settings read again from "Options.Ini"; another service
    // address makes the open campaign known to that service at once.
    void ReloadSettings();
    // The next campaign opened is made known to the service again.
    void ForgetAskedCampaign() { FTrackingAsked.clear(); }
    // The service's addresses belonged to the campaign as it was.
    void ForgetServiceAddresses();
    // Another campaign (or a new one) opened in `folder`: the results commands
    // and page follow it, and a download an earlier session left unmerged is
    // taken in once the opening is over.
    void CampaignOpened(const QString& folder);
    // A change of the tracked-links table: the recipient list gets a hit column
    // for every link and the results page's list of links is filled again.
    void TrackedLinksChanged();
    // Changes come in runs (a message's links aligned one by one): answered once.
    void TrackedLinksChangedLater();
    // A change still to be answered is answered now: a command that reads the
    // recipient list's link columns runs on the list as the table says.
    void SettleTrackedLinks();
    bool TrackedLinksSettled() const { return !FLinksChangePending; }
    // The Tracking menu's results download: the update window over the open
    // campaign, its hits merged into the recipient list and the unsubscribed
    // addresses into the blacklists. Its status, 0 when it could not start.
    int DownloadResults();
    // A download that an earlier session could not merge ("Tracking/Results.last")
    // taken in through the update window (merge only). The hits merged.
    int MergeLeftoverResults();
    // The results window on the open campaign (a download of `campaign`, or the
    // merge of "Tracking/Results.last" when it is empty, archived with
    // `archive`), and the grids brought up to date; its end status.
    int RunResultsWindow(const std::string& campaign, int* hits, bool archive = true);
    // The Tracking menu's rebuild: the results made again from the archive.
    int RebuildResults();
    // The results commands follow the open campaign: the download needs its
    // tracking identifier, the rebuild its archive.
    void UpdateResultsCommands();
    // Another campaign: the results page and its statistics show its own.
    void ShowCampaignResults();
    // Called with the update window before it runs (tests drive it from here).
    std::function<void(QDialog& window)> OnResultsWindow;
    // Every hit cell and link count emptied (and the sent flags), the
    // results files left in place.
    void ClearTrackingResults(bool clearSent);
    // Synthetic tracking results for the open campaign; false when refused.
    bool GenerateSyntheticResults(int days, int maxInHour, int minInHour);

    // The unsubscribe page themes from "Datas/Loc/themes.usb" (one line per
    // theme: French TAB other language); `downloaded`, when not empty, first
    // replaces the file. Never empty: the default theme stands in.
    void LoadUnsubscribeThemes(const QByteArray& downloaded = {});
    const std::vector<std::string>& Themes() const { return FThemes; }
    // Asks the service for its current themes list and, when `logoAddress`
    // names a picture, for the message logo; what comes back replaces
    // "themes.usb" and the logo file (a failed or malformed answer keeps
    // them). Runs in the background; `OnServiceFilesDone` follows.
    void RefreshServiceFiles(const QString& themesAddress, const QString& logoAddress);
    std::function<void()> OnServiceFilesDone;
    // Its download writes into this host: it goes before the window's members do.
    void StopServiceFiles();

private:
    void NextServiceFile();
    // The answer of the open campaign's set-up.
    void SetupDone(int code, const std::string& asked, const QString& folder);
    // The identifier the service keeps the campaign under, when not the one asked.
    void AdoptServiceCampaignId(const std::string& kept);

    TMainForm& FForm;
    std::vector<std::string> FThemes;
    // The document download of the service files: its stream and the queue left.
    TFetchRun* FServiceFetch = nullptr;
    QByteArray FDownloadStream;
    std::vector<std::pair<QString, int>> FServiceQueue;
    int FResultsOpening = -1;  // the store's opening it was looked after for
    QString FResultsFolder = QStringLiteral("\n");  // the campaign whose results were last looked after
    bool FLinksChangePending = false;
    TTrackingActions* FTracking = nullptr;  // a child of the window
    std::string FTrackingAsked;  // the campaign last made known to the service
    std::string FRefused;        // a campaign whose set-up the service refused
    int FSetupToken = 0;         // the last set-up asked; earlier answers are dropped
    bool FRegisterLater = false; // the client was busy: the set-up is asked again shortly
    bool FResultsWindowOpen = false;
};
