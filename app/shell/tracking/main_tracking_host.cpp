// The main window's side of the tracking service: the client of the run, the
// recipient list as the results merge sees it, the place where the results
// windows are created, and the service files.
#include "app/shell/tracking/main_tracking_host.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/core/dev_tools.h"
#include "datalist/list_file.h"
#include "foundation/busy_cursor.h"
#include "foundation/msg_dialog.h"
#include "app/shell/tracking/main_tracking.h"
#include "app/shell/tracking/main_results_page.h"
#include "app/shell/tracking/main_tracking.h"
#include "tracking/report/stats_view.h"
#include "app/shell/sending/send_host.h"

#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "datalist/row.h"
#include "datalist/grid/data_view.h"
#include "foundation/translate.h"
#include "recipients/blacklist.h"
#include "app/shell/recipients/recipients_host.h"
#include "app/shell/recipients/main_recipients.h"
#include "recipients/views/recipient_views.h"
#include "foundation/data_folder.h"
#include "tracking/results_merge.h"
#include "tracking/results_window.h"
#include "tracking/tracking_actions.h"
#include "content/sources/fetch_run.h"
#include "platform/special_folders.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QDir>
#include <QPointer>
#include <QBuffer>
#include <QFileInfo>
#include <QTimer>
#include <QImageReader>
#include <QUrl>
#include <QDateTime>
#include <QFileDialog>
#include <QStandardPaths>
#include <array>
#include <random>
#include <utility>

namespace {

// Generated results never reach the user's blacklist.
class TNoBlacklist : public TMergeBlacklist {
public:
    bool Contains(const std::string&) const override { return false; }
    void Append(const std::vector<std::string>&) override {}
};

}  // namespace

int RebuildResultsFor(TMainForm& form);

TMergeRecipients::THitField GridHitFields(TMainForm& form)
{
    // A link's hit column is the grid's column of that caption.
    QPointer<TDataView> grid = form.RecipientsPage().Grid();
    TDataList* list = &form.RecipientsPage().List().List();
    if (grid && grid->DataList() == list && list->GetFieldCount() > 0 && !grid->ColOfField(list->GetFieldCount() - 1))
        grid->RebuildCols();  // fields added since the grid last laid out its columns
    return [grid, list](const std::string& linkId) {
        TCol* col = grid ? grid->ColByName(linkId) : nullptr;
        const TFieldDef* def = col && col->Field >= 0 ? list->Fields().GetFieldDef(col->Field) : nullptr;
        return def && def->ContentKey.Id == ckLinkHits ? col->Field : -1;
    };
}

TMergeRecipients MergeRecipientsOf(TMainForm& form)
{
    return TMergeRecipients(form.RecipientsPage().List().List(), GridHitFields(form));
}

TMainTrackingHost::TMainTrackingHost(TMainForm& form) : FForm(form) {}

TMainTrackingHost::~TMainTrackingHost() = default;

void TMainTrackingHost::CreateTrackingClient()
{
    FTracking = new TTrackingActions(&FForm);
    FTracking->setObjectName(QStringLiteral("TrackingActions"));
    FTracking->Language = QString::fromStdString(UILanguage()).toLower();
    FTracking->LoadSettings();
    // Tracked links of a send point to the service only once it knows the
    // open campaign: its last set-up must be the campaign's own.
    QPointer<TMainForm> self(&FForm);
    SetServiceAddressSource([self]() -> TServiceAddresses {
        if (!self || !self->FTrackingHost.FTracking)
            return {};
        const TTrackingActions& t = *self->FTrackingHost.FTracking;
        const TCampaignSettings& s = self->FStore->Data().Prefs.Settings;
        const std::string& campaign = s.CampaignId;
        // The addresses and the key of the campaign's last set-up, made with its secret of now.
        if (t.CampaignID.empty() || t.CampaignID != campaign || t.Secret != s.TrackingSecret) {
            TServiceAddresses none;
            none.Refused = !campaign.empty() && self->FTrackingHost.FRefused == campaign;
            return none;
        }
        return TServiceAddresses{t.HitURL, t.UsbURL, t.wwwRoot, t.Key};
    });
}

void TMainTrackingHost::ReloadSettings()
{
    if (!FTracking)
        return;
    const QString before = FTracking->ServiceAddress;
    FTracking->LoadSettings();
    // Another service: the open campaign is made known to it now, so that
    // the check list and the next send use its addresses.
    if (FTracking->ServiceAddress != before) {
        ForgetServiceAddresses();
        RegisterOpenCampaign();
    }
}

void TMainTrackingHost::RegisterOpenCampaign()
{
    // The open campaign is made known to the service once start-up is over
    // (the first request has its own handler) and when the client is free:
    // a busy client is asked again a moment later.
    if (!FTracking || FForm.FStartup.Phase() != 2)
        return;
    // A campaign being made or opened is made known once it is the open one.
    if (FForm.FStore->Loading())
        return;
    if (FTracking->IsBusy()) {
        if (!FRegisterLater) {
            FRegisterLater = true;
            QTimer::singleShot(250, &FForm, [this] {
                FRegisterLater = false;
                RegisterOpenCampaign();
            });
        }
        return;
    }
    const TCampaignSettings& s = FForm.FStore->Data().Prefs.Settings;
    if (FForm.FStore->Folder().isEmpty() || !s.TrackingActive || s.CampaignId.empty())
        return;
    // Known to the service, or asked, under this identifier and this secret:
    // a campaign whose secret changed (a copy made in the same minute as
    // the campaign before it) is asked again.
    const std::string secret = FForm.FStore->TrackingSecret();
    const std::string asking = s.CampaignId + '\n' + secret;
    if ((FTracking->CampaignID == s.CampaignId && FTracking->Secret == secret) || FTrackingAsked == asking)
        return;
    FTrackingAsked = asking;  // asked once per campaign opened, answered or not
    FTracking->Secret = secret;
    const std::string asked = s.CampaignId;
    const QString folder = FForm.FStore->Folder();
    const int token = ++FSetupToken;
    QPointer<TMainForm> form(&FForm);
    // Answered from inside the client: taken at the next turn, and only while
    // this set-up is the last one asked and its campaign is still open.
    FTracking->OnComplete = [this, form, token, asked, folder](int code) {
        QMetaObject::invokeMethod(&FForm, [this, form, token, asked, folder, code] {
            if (form && token == FSetupToken)
                SetupDone(code, asked, folder);
        }, Qt::QueuedConnection);
    };
    FTracking->RegisterCampaign(asked, FForm.RecipientsPage().List().List().GetRowCount());
}

void TMainTrackingHost::SetupDone(int code, const std::string& asked, const QString& folder)
{
    TCampaignSettings& s = FForm.FStore->Data().Prefs.Settings;
    if (FForm.FStore->Folder() != folder || s.CampaignId != asked)
        return;
    FRefused = code != TTrackingActions::tcOk && FTracking->SetupRefused ? asked : std::string();
    const std::string& kept = FTracking->CampaignID;
    if (code != TTrackingActions::tcOk || kept.empty() || kept == asked)
        return;
    AdoptServiceCampaignId(kept);
    UpdateResultsCommands();
}

void TMainTrackingHost::AdoptServiceCampaignId(const std::string& kept)
{
    // The service keeps the campaign under another identifier (the one asked
    // for belongs to someone else): the campaign's links and downloads use it.
    FForm.FStore->AdoptTrackingId(kept);
    FTrackingAsked = kept + '\n' + FTracking->Secret;
    if (FForm.FSendHost)
        FForm.FSendHost->Refresh();
}

void TMainTrackingHost::CreateResultsWindows()
{
    // The statistics tab of the results page, the report, print, mark, export
    // and map windows behind the Tracking menu, and the legend; the window owns them.
    InstallTrackingWindows(FForm);
    if (QAction* a = FForm.findChild<QAction*>(QStringLiteral("TBXItemUpdateResultats"))) {
        a->setProperty("available", true);
        QObject::connect(a, &QAction::triggered, &FForm, [this] { DownloadResults(); });
    }
    if (QAction* a = FForm.findChild<QAction*>(QStringLiteral("TBXItemRebuildResultats"))) {
        a->setProperty("available", true);
        QObject::connect(a, &QAction::triggered, &FForm, [this] { RebuildResults(); });
    }
    if (QMenu* tracking = FForm.findChild<QMenu*>(QStringLiteral("TBXTracking")))
        QObject::connect(tracking, &QMenu::aboutToShow, &FForm, [this] { UpdateResultsCommands(); });
    UpdateResultsCommands();
}

void TMainTrackingHost::UpdateResultsCommands()
{
    const QString folder = FForm.FStore->Folder();
    const bool known = !folder.isEmpty() && !FForm.FStore->Data().Prefs.Settings.CampaignId.empty();
    if (QAction* a = FForm.findChild<QAction*>(QStringLiteral("TBXItemUpdateResultats"))) {
        a->setEnabled(known);
        // Red while it can be used, as the command the results wait for.
        a->setProperty("captionColor", known ? QColor(Qt::red) : QColor());
        for (QObject* o : a->associatedObjects())
            if (auto* button = qobject_cast<QToolButton*>(o))
                button->setStyleSheet(known ? QStringLiteral("color: red") : QString());
    }
    if (QAction* a = FForm.findChild<QAction*>(QStringLiteral("TBXItemRebuildResultats"))) {
        const QDir archive(QDir(folder).filePath(QStringLiteral("Tracking/DNL")));
        a->setEnabled(!folder.isEmpty() && !FForm.HasStateFlag(msfSending) && archive.exists() &&
                      !archive.entryList(QDir::Files).isEmpty());
    }
}

void TMainTrackingHost::ShowCampaignResults()
{
    // Nothing of the campaign left behind stays on show: the links' counts,
    // the hits the grid's hints read, the report, and the tab shown (the
    // map's towns among them) is shown again for the campaign opened.
    auto* page = FForm.findChild<TResultsPageHost*>();
    if (page)
        page->CampaignChanged();
    if (auto* tracking = FForm.findChild<TMainTracking*>())
        if (TStatsView* stats = tracking->Stats())
            stats->CampaignChanged();
    if (page)
        page->PCResultsChange();
}

int TMainTrackingHost::MergeLeftoverResults()
{
    // A results window at work (a download, a rebuild) owns "Results.last".
    const QString folder = FForm.FStore->Folder();
    if (!FTracking || FResultsWindowOpen || folder.isEmpty() ||
        !QFile::exists(QDir(folder).filePath(QStringLiteral("Tracking/Results.last"))))
        return 0;
    int hits = 0;
    RunResultsWindow(std::string(), &hits);
    return hits;
}

int TMainTrackingHost::RunResultsWindow(const std::string& campaign, int* hits, bool archive)
{
    TMergeRecipients recipients = MergeRecipientsOf(FForm);
    TUserBlacklist blacklist(FForm.FRecipientsPage.ListHost().Blacklists());
    TFormUpdateResults window(*FTracking, FForm.FStore->Folder(), recipients, blacklist, FForm.FStore->Data().Lists.Tracked,
                              campaign, archive, &FForm);
    if (OnResultsWindow)
        OnResultsWindow(window);
    FResultsWindowOpen = true;
    window.exec();
    FResultsWindowOpen = false;
    if (blacklist.Changed)
        FForm.FRecipientsPage.ListHost().Blacklists().Save(GetDataFolder());
    if (hits)
        *hits = window.Sequence().Hits();
    if (window.Sequence().Hits() > 0 || window.Sequence().NewUnsubscriptions() > 0) {
        // The hit columns and sent flags changed: the grids show them, the campaign is saved later.
        if (FForm.FContent.OnRecipientsLoaded)
            FForm.FContent.OnRecipientsLoaded();
        FForm.SetCampaignModified(true);
    }
    if (auto* page = FForm.findChild<TResultsPageHost*>()) {
        page->FillLinkResults();  // the links' hit counts
        page->PCResultsChange();  // the map or the report shown, of the results merged
    }
    return window.Status();
}

int TMainTrackingHost::RebuildResults()
{
    const QString folder = FForm.FStore->Folder();
    if (folder.isEmpty() || FForm.HasStateFlag(msfSending)) {
        QApplication::beep();
        return 0;
    }
    FForm.FNotebook->setCurrentIndex(TMainForm::mpResults);
    if (QTabWidget* tabs = FForm.SubPages(TMainForm::mpResults))
        tabs->setCurrentIndex(0);
    FForm.PageChanged();
    // The archive joined into a download of its own, merged by the update
    // window as a download is: its report gives the hits merged and the new
    // unsubscriptions, which reach the blacklist.
    // A download left unmerged is taken in (and archived) first: the rebuild
    // would write over it.
    const QString leftover = QDir(folder).filePath(QStringLiteral("Tracking/Results.last"));
    if (QFile::exists(leftover))
        MergeLeftoverResults();
    TMergeRecipients recipients = MergeRecipientsOf(FForm);
    if (QFile::exists(leftover) || !PrepareTrackingRebuild(folder, recipients, FForm.FStore->Data().Lists.Tracked)) {
        MsgDialog(Translate("qsTrackingRebuildError"), Translate("qsDialogCaptionAttention"), mbOk, 4);
        return 0;
    }
    int lines = 0;
    const int status = RunResultsWindow(std::string(), &lines, false);
    if (FForm.FContent.OnRecipientsLoaded)
        FForm.FContent.OnRecipientsLoaded();
    FForm.SetCampaignModified(true);
    if (status == TResultsDownload::rsRebuilt)
        FForm.ShowStatus(TranslateQ("qsTrackingRebuilded"));
    return lines;
}

int TMainTrackingHost::DownloadResults()
{
    // One request at a time, never during a send, and only for a saved campaign.
    const std::string campaign = FForm.FStore->Data().Prefs.Settings.CampaignId;
    if (!FTracking || FTracking->IsBusy() || FForm.HasStateFlag(msfSending) || FForm.FStore->Folder().isEmpty() || campaign.empty()) {
        QApplication::beep();
        return 0;
    }
    if (!FTracking->HasService()) {
        MsgDialog(Translate("qsTrackingServiceNotSet"), Translate("qsDialogCaptionInformation"), mbOk, 1);
        return 0;
    }
    FTracking->Secret = FForm.FStore->TrackingSecret();
    const int status = RunResultsWindow(campaign, nullptr);
    // The set-up of the download may have given the campaign its own identifier.
    if (!FTracking->CampaignID.empty() && FTracking->CampaignID != campaign &&
        FForm.FStore->Data().Prefs.Settings.CampaignId == campaign)
        AdoptServiceCampaignId(FTracking->CampaignID);
    // The service deleted what it gave: the campaign keeps it at once.
    if (status == TResultsDownload::rsDownloaded)
        FForm.SaveCampaign();
    UpdateResultsCommands();
    return status;
}

void TMainTrackingHost::ClearTrackingResults(bool clearSent)
{
    TMergeRecipients recipients = MergeRecipientsOf(FForm);
    ::ResetTrackingResults(FForm.FStore->Folder(), false, clearSent, recipients, FForm.FStore->Data().Lists.Tracked);
    if (FForm.FContent.OnRecipientsLoaded)
        FForm.FContent.OnRecipientsLoaded();
    if (auto* page = FForm.findChild<TResultsPageHost*>())
        page->PCResultsChange();
}

void TMainTrackingHost::TrackedLinksChanged()
{
    // A campaign being opened loads its list after its table.
    if (FForm.FStore->Loading())
        return;
    TRecipientList& list = FForm.RecipientsPage().List();
    if (FForm.FRecipientsPage.HasListHost())
        FForm.FRecipientsPage.ListHost().TakeTrackedLinkIds();
    if (list.List().GetFieldCount() > 0 && list.PrepareLinkColumns()) {
        if (FForm.FContent.OnRecipientsLoaded)
            FForm.FContent.OnRecipientsLoaded();
        FForm.SetCampaignModified(true);
    }
    if (auto* page = FForm.findChild<TResultsPageHost*>())
        page->FillLinkResults();
    // On the results page the columns and the index follow the links followed.
    TRecipientViews& views = FForm.RecipientsPage().GridHost().Views();
    if (views.GridPage() == rvPageResults) {
        views.ShowColumnsFor(rvPageResults);
        FForm.RecipientsPage().GridHost().FillIndexCombo();
        if (TDataView* grid = FForm.RecipientsPage().Grid())
            grid->update();
    }
}

void TMainTrackingHost::ForgetServiceAddresses()
{
    if (FTracking) {
        FTracking->CampaignID.clear();
        FTracking->HitURL.clear();
        FTracking->UsbURL.clear();
        FTracking->wwwRoot.clear();
    }
    FTrackingAsked.clear();
    FRefused.clear();
}

void TMainTrackingHost::CampaignOpened(const QString& folder)
{
    // Each opening counts, the same campaign opened again among them: what
    // is on show is made again from the files it reads.
    if (folder == FResultsFolder && FForm.FStore->Openings() == FResultsOpening)
        return;
    FResultsFolder = folder;
    FResultsOpening = FForm.FStore->Openings();
    UpdateResultsCommands();
    ShowCampaignResults();
    if (!folder.isEmpty())
        QTimer::singleShot(0, &FForm, [this, folder] {
            if (FForm.FStore->Folder() == folder && !FForm.FStore->Loading())
                MergeLeftoverResults();
        });
}

void TMainTrackingHost::TrackedLinksChangedLater()
{
    if (FLinksChangePending)
        return;
    FLinksChangePending = true;
    QTimer::singleShot(0, &FForm, [this] { SettleTrackedLinks(); });
}

void TMainTrackingHost::SettleTrackedLinks()
{
    if (!std::exchange(FLinksChangePending, false))
        return;
    TrackedLinksChanged();
}


void TMainTrackingHost::LoadUnsubscribeThemes(const QByteArray& downloaded)
{
    FThemes.clear();
    const QString file = special_folders::FindNoCase(special_folders::ProgramFolder(), QStringLiteral("Datas/Loc/themes.usb"));
    QByteArray text = downloaded;
    if (!downloaded.isEmpty()) {
        // A shared installation's folder the user cannot write keeps its
        // file; the list follows the download all the same.
        if (QFileInfo(QFileInfo(file).absolutePath()).isWritable())
            FForm.SaveStreamToFile(downloaded, file);
    } else if (QFile f(file); f.open(QIODevice::ReadOnly)) {
        text = f.readAll();
    }
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            FThemes.push_back(line.toStdString());
    }
    if (FThemes.empty()) {
        // Like a line of the file: its French text, TAB, its English text.
        std::string theme = Translate("qsdefaultUSBTheme");
        for (const TLangRow& row : LanguageRows())
            if (row.Key == "qsdefaultUSBTheme" && !row.French.empty() && !row.Other.empty())
                theme = row.French + '\t' + row.Other;
        FThemes.push_back(theme);
    }
}

bool TMainTrackingHost::GenerateSyntheticResults(int days, int maxInHour, int minInHour)
{
    const QString folder = FForm.FStore->Folder();
    if (folder.isEmpty())
        return false;
    QString positions = special_folders::FindNoCase(special_folders::ProgramFolder(), QStringLiteral("mmIP.txt"));
    if (!QFileInfo(positions).isFile()) {
        positions = QFileDialog::getOpenFileName(&FForm, TranslateQ("qsDevChoosePositions"),
                                                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        if (positions.isEmpty())
            return false;
    }
    // Every earlier hit and sent flag goes first; the archive stays.
    ClearTrackingResults(true);
    QFile::remove(TrackingResultsFile(folder));
    QFile::remove(folder + QStringLiteral("Tracking/DNL/Generated.txt"));
    TSyntheticInput in;
    TDataList places;
    if (LoadFromFile(places, positions))
        for (int i = 0; i < places.GetRowCount(); ++i) {
            std::array<std::string, 5> row;
            for (int c = 0; c < 5; ++c)
                row[size_t(c)] = places.GetRow(i)->GetField(c);
            in.Positions.push_back(row);
        }
    // The recipients as the window holds them (the campaign's save writes them).
    TDataList& recipients = FForm.FRecipientsPage.List().List();
    const int emailColumn = recipients.FindContentField(12);
    if (emailColumn >= 0)
        for (int i = 0; i < recipients.GetRowCount(); ++i)
            in.Emails.push_back(recipients.GetRow(i)->GetField(emailColumn));
    for (const TTrackedLink& link : FForm.FStore->Data().Lists.Tracked.Items())
        if (link.Tracked)
            in.LinkIds.push_back(link.Id);
    const std::string stamp = FForm.FStore->Data().Prefs.Settings.StartSendCmp;
    QDateTime start = QDateTime::fromString(QString::fromLatin1(stamp.c_str()), QStringLiteral("yyyyMMddHHmm"));
    if (!start.isValid())
        start = QDateTime::currentDateTime();
    in.StartUtc = start.toUTC();
    in.Days = days;
    in.MaxInHour = maxInHour;
    in.MinInHour = minInHour;
    std::mt19937 rng(unsigned(QDateTime::currentMSecsSinceEpoch()));
    TSyntheticResult out;
    const std::string refused = ::GenerateSyntheticResults(in, rng, out);
    if (!refused.empty()) {
        MsgDialog(Translate(refused), Translate("qsDialogCaptionAttention"), mbOk, 4);
        return false;
    }
    if (!FForm.SaveStringsToFile(out.Lines, folder + QStringLiteral("Tracking/DNL/Generated.txt")))
        return false;
    if (!out.Digests.empty()) {
        int digestColumn = recipients.FindContentField(4098);
        if (digestColumn < 0)
            digestColumn = recipients.InsertField(recipients.GetFieldCount(), ftString, 4098, 0, "Digest", {});
        for (const auto& [row, digest] : out.Digests)
            recipients.GetRow(row)->SetField(digestColumn, digest);
    }
    // The results are rebuilt from the archive into the list, then saved with the campaign.
    {
        const TBusyCursor busy;
        RebuildResultsFor(FForm);
        FForm.FRecipientsPage.Grid()->RebuildCols();
        FForm.FRecipientsPage.Grid()->RefreshRows();
    }
    FForm.SetCampaignModified(true);
    const bool saved = FForm.SaveCampaign();
    if (auto* page = FForm.findChild<TResultsPageHost*>())
        page->PCResultsChange();
    return saved;
}

// Rebuilds the campaign's results from its archive into the recipient list.
int RebuildResultsFor(TMainForm& form)
{
    TMergeRecipients recipients = MergeRecipientsOf(form);
    TNoBlacklist blacklist;
    const TMergeResult result =
        RebuildTrackingResults(form.CampaignFolder(), recipients, blacklist, form.Store().Data().Lists.Tracked);
    return result.Lines;
}

// The results file changed on disk (another copy of the program merged a
// download): the grid shows its hits again, and the links their counts.
int ReloadResultsFor(TMainForm& form)
{
    const QString folder = form.CampaignFolder();
    if (folder.isEmpty())
        return 0;
    TMergeRecipients recipients = MergeRecipientsOf(form);
    const int lines = ApplyTrackingResults(LoadTrackingResults(TrackingResultsFile(folder)),
                                           recipients, form.Store().Data().Lists.Tracked);
    if (TDataView* grid = form.RecipientsPage().Grid()) {
        grid->RefreshRows();
        grid->update();
    }
    form.SetCampaignModified(true);
    if (auto* page = form.findChild<TResultsPageHost*>())
        page->PCResultsChange();
    return lines;
}

namespace {

// A themes list as the service writes it: text lines, each a French name, a
// TAB and the other language's name. An error page answered as a success
// (a proxy's or a portal's HTML) is none.
bool IsThemesList(const QByteArray& data)
{
    if (data.isEmpty() || data.contains('\0') || data.contains('<'))
        return false;
    int themes = 0;
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype tab = line.indexOf('\t');
        if (tab <= 0 || tab == line.size() - 1 || line.indexOf('\t', tab + 1) >= 0)
            return false;
        ++themes;
    }
    return themes > 0;
}

bool IsPicture(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    return !data.isEmpty() && reader.canRead();
}

enum { kServiceThemes, kServiceLogo };

}  // namespace

void TMainTrackingHost::RefreshServiceFiles(const QString& themesAddress, const QString& logoAddress)
{
    if (FServiceFetch && FServiceFetch->Busy())
        return;
    FServiceQueue.clear();
    if (!themesAddress.isEmpty())
        FServiceQueue.emplace_back(themesAddress, kServiceThemes);
    // Only an address that names a picture is the logo (the site's home page is not).
    if (!QFileInfo(QUrl(logoAddress).path()).suffix().isEmpty())
        FServiceQueue.emplace_back(logoAddress, kServiceLogo);
    if (!FServiceFetch) {
        FServiceFetch = new TFetchRun(&FForm);
        FServiceFetch->OnComplete = [this] {
            // The answer of the step that ended; queued so the run is over first.
            const int kind = FServiceQueue.empty() ? -1 : FServiceQueue.front().second;
            if (!FServiceQueue.empty())
                FServiceQueue.erase(FServiceQueue.begin());
            if (IsErrorStatus(FServiceFetch->Status()))
                FDownloadStream.clear();
            if (kind == kServiceThemes && IsThemesList(FDownloadStream)) {
                LoadUnsubscribeThemes(FDownloadStream);
                if (FForm.FSendHost)
                    FForm.FSendHost->Pages().FillUnsubscribeLists();
            } else if (kind == kServiceLogo && IsPicture(FDownloadStream)) {
                FForm.FContent.SetLogo(FDownloadStream);
                FForm.FContent.LoadMessageLogo(FForm);
            }
            FDownloadStream.clear();
            QTimer::singleShot(0, &FForm, [this] { NextServiceFile(); });
        };
    }
    FServiceFetch->TimeoutMs = FForm.FOptions.TimeOutGet > 0 ? FForm.FOptions.TimeOutGet : 15000;
    NextServiceFile();
}

void TMainTrackingHost::NextServiceFile()
{
    if (FServiceQueue.empty()) {
        if (OnServiceFilesDone)
            OnServiceFilesDone();
        return;
    }
    FDownloadStream.clear();
    FServiceFetch->FetchUrl(FServiceQueue.front().first, &FDownloadStream);
}

void TMainTrackingHost::StopServiceFiles()
{
    delete std::exchange(FServiceFetch, nullptr);
}
