// The main window's side of the tracking service: the client of the run, the
// first request of the start-up, the recipient list as the results merge sees
// it, and the place where the results windows are created.
#include "app/shell/frame/main_form.h"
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

namespace {

// The recipient list of the window as the results merge reads and writes it:
// hit columns (kind 4097) named by link identifier, the sent flag (4096) and
// the address digest (4098). Missing columns are added on the first write.
class TListMergeRecipients : public TMergeRecipients {
public:
    explicit TListMergeRecipients(TDataList& list) : FList(list) {}
    int RowCount() const override { return FList.GetRowCount(); }
    std::string Email(int row) const override
    {
        const int e = FList.FindContentField(ckEmail);
        return e >= 0 ? FList.GetRow(row)->GetField(e) : std::string();
    }
    void SetDigest(int row, const std::string& digest) override
    {
        FList.GetRow(row)->SetField(Field(ckAddressDigest, "Digest"), digest);
    }
    std::string HitCell(int row, const std::string& linkId) const override
    {
        const int f = HitField(linkId);
        return f >= 0 ? FList.GetRow(row)->GetField(f) : std::string();
    }
    bool HasHitColumn(const std::string& linkId) const override { return HitField(linkId) >= 0; }
    void SetHitCell(int row, const std::string& linkId) override
    {
        int f = HitField(linkId);
        if (f < 0)
            f = FList.InsertField(FList.GetFieldCount(), ftString, ckLinkHits, 0, linkId, {});
        FList.GetRow(row)->SetField(f, "1");
    }
    void SetSent(int row) override { FList.GetRow(row)->SetField(Field(ckSentFlag, "Sent"), "1"); }
    void ClearHits(bool clearSent) override
    {
        for (int f = 0; f < FList.GetFieldCount(); ++f) {
            const TFieldDef* def = FList.Fields().GetFieldDef(f);
            if (!def || !(def->ContentKey.Id == ckLinkHits || (clearSent && def->ContentKey.Id == ckSentFlag)))
                continue;
            for (int r = 0; r < FList.GetRowCount(); ++r)
                FList.GetRow(r)->SetField(f, std::string());
        }
    }

private:
    int Field(uint16_t kind, const char* name)
    {
        const int f = FList.FindContentField(kind);
        return f >= 0 ? f : FList.InsertField(FList.GetFieldCount(), ftString, kind, 0, name, {});
    }
    int HitField(const std::string& linkId) const
    {
        for (int f = 0; f < FList.GetFieldCount(); ++f) {
            const TFieldDef* def = FList.Fields().GetFieldDef(f);
            if (def && def->ContentKey.Id == ckLinkHits && FList.GetFieldCaption(f) == linkId)
                return f;
        }
        return -1;
    }
    TDataList& FList;
};

// The user's blacklists as a download merges into them: the addresses that
// unsubscribed join the e-mail list, saved once the merge is over.
class TUserBlacklist : public TMergeBlacklist {
public:
    explicit TUserBlacklist(TBlacklists& lists) : FLists(lists) {}
    bool Contains(const std::string& address) const override { return FLists.IsBlacklisted(address, true); }
    void Append(const std::vector<std::string>& addresses) override
    {
        for (const std::string& a : addresses)
            Changed = FLists.AddEmail(a, true) >= 0 || Changed;
    }
    bool Changed = false;

private:
    TBlacklists& FLists;
};

// Generated results never reach the user's blacklist.
class TNoBlacklist : public TMergeBlacklist {
public:
    bool Contains(const std::string&) const override { return false; }
    void Append(const std::vector<std::string>&) override {}
};

}  // namespace

int RebuildResultsFor(TMainForm& form);

void TMainForm::CreateTrackingClient()
{
    FTracking = new TTrackingActions(this);
    FTracking->setObjectName(QStringLiteral("TrackingActions"));
    FTracking->Language = QString::fromStdString(UILanguage()).toLower();
    FTracking->LoadSettings();
    // Tracked links of a send point to the service only once it knows the
    // open campaign: its last set-up must be the campaign's own.
    QPointer<TMainForm> self(this);
    SetServiceAddressSource([self]() -> TServiceAddresses {
        if (!self || !self->FTracking)
            return {};
        const TTrackingActions& t = *self->FTracking;
        if (t.CampaignID.empty() || t.CampaignID != self->FStore->Data().Prefs.Settings.CampaignId)
            return {};
        return TServiceAddresses{t.HitURL, t.UsbURL, t.wwwRoot, t.Key};
    });
}

void TMainForm::RegisterOpenCampaign()
{
    // The open campaign is made known to the service once start-up is over
    // (the first request has its own handler) and when the client is free.
    if (!FTracking || FTracking->IsBusy() || FStartup.Phase() != 2)
        return;
    const TCampaignSettings& s = FStore->Data().Prefs.Settings;
    if (FStore->Folder().isEmpty() || !s.TrackingActive || s.CampaignId.empty() || FTracking->CampaignID == s.CampaignId ||
        FTrackingAsked == s.CampaignId)
        return;
    FTrackingAsked = s.CampaignId;  // asked once per campaign opened, answered or not
    FTracking->Secret = FStore->TrackingSecret();
    FTracking->RegisterCampaign(s.CampaignId, Recipients().List().GetRowCount());
}

void TMainForm::CreateResultsWindows()
{
    // The statistics tab of the results page, the report, print, mark, export
    // and map windows behind the Tracking menu, and the legend; the window owns them.
    InstallTrackingWindows(*this);
    if (QAction* a = findChild<QAction*>(QStringLiteral("TBXItemUpdateResultats"))) {
        a->setProperty("available", true);
        connect(a, &QAction::triggered, this, [this] { DownloadResults(); });
    }
    if (QAction* a = findChild<QAction*>(QStringLiteral("TBXItemRebuildResultats"))) {
        a->setProperty("available", true);
        connect(a, &QAction::triggered, this, [this] { RebuildResults(); });
    }
    if (QMenu* tracking = findChild<QMenu*>(QStringLiteral("TBXTracking")))
        connect(tracking, &QMenu::aboutToShow, this, [this] { UpdateResultsCommands(); });
    UpdateResultsCommands();
}

void TMainForm::UpdateResultsCommands()
{
    const QString folder = FStore->Folder();
    const bool known = !folder.isEmpty() && !FStore->Data().Prefs.Settings.CampaignId.empty();
    if (QAction* a = findChild<QAction*>(QStringLiteral("TBXItemUpdateResultats"))) {
        a->setEnabled(known);
        // Red while it can be used, as the command the results wait for.
        a->setProperty("captionColor", known ? QColor(Qt::red) : QColor());
        for (QObject* o : a->associatedObjects())
            if (auto* button = qobject_cast<QToolButton*>(o))
                button->setStyleSheet(known ? QStringLiteral("color: red") : QString());
    }
    if (QAction* a = findChild<QAction*>(QStringLiteral("TBXItemRebuildResultats"))) {
        const QDir archive(QDir(folder).filePath(QStringLiteral("Tracking/DNL")));
        a->setEnabled(!folder.isEmpty() && !HasStateFlag(msfSending) && archive.exists() &&
                      !archive.entryList(QDir::Files).isEmpty());
    }
}

void TMainForm::ShowCampaignResults()
{
    // Nothing of the campaign left behind stays on show: the links' counts,
    // the hits the grid's hints read, and the report.
    if (auto* page = findChild<TResultsPageHost*>())
        page->CampaignChanged();
    if (auto* tracking = findChild<TMainTracking*>())
        if (TStatsView* stats = tracking->Stats())
            stats->CampaignChanged();
}

int TMainForm::MergeLeftoverResults()
{
    const QString folder = FStore->Folder();
    if (!FTracking || folder.isEmpty() || !QFile::exists(QDir(folder).filePath(QStringLiteral("Tracking/Results.last"))))
        return 0;
    int hits = 0;
    RunResultsWindow(std::string(), &hits);
    return hits;
}

int TMainForm::RunResultsWindow(const std::string& campaign, int* hits)
{
    TListMergeRecipients recipients(Recipients().List());
    TUserBlacklist blacklist(FListHost->Blacklists());
    TFormUpdateResults window(*FTracking, FStore->Folder(), recipients, blacklist, FStore->Data().Lists.Tracked,
                              campaign, true, this);
    if (OnResultsWindow)
        OnResultsWindow(window);
    window.exec();
    if (blacklist.Changed)
        FListHost->Blacklists().Save(GetDataFolder());
    if (hits)
        *hits = window.Sequence().Hits();
    if (window.Sequence().Hits() > 0 || window.Sequence().NewUnsubscriptions() > 0) {
        // The hit columns and sent flags changed: the grids show them, the campaign is saved later.
        if (FContent.OnRecipientsLoaded)
            FContent.OnRecipientsLoaded();
        SetCampaignModified(true);
    }
    if (auto* page = findChild<TResultsPageHost*>())
        page->FillLinkResults();  // the links' hit counts
    return window.Status();
}

int TMainForm::RebuildResults()
{
    const QString folder = FStore->Folder();
    if (folder.isEmpty() || HasStateFlag(msfSending)) {
        QApplication::beep();
        return 0;
    }
    FNotebook->setCurrentIndex(mpResults);
    if (QTabWidget* tabs = SubPages(mpResults))
        tabs->setCurrentIndex(0);
    PageChanged();
    SetAppCursor(-11);
    const int lines = RebuildResultsFor(*this);
    SetAppCursor(0);
    if (FContent.OnRecipientsLoaded)
        FContent.OnRecipientsLoaded();
    if (auto* page = findChild<TResultsPageHost*>())
        page->FillLinkResults();
    SetCampaignModified(true);
    ShowStatus(TranslateQ("qsTrackingRebuilded"));
    return lines;
}

int TMainForm::DownloadResults()
{
    // One request at a time, never during a send, and only for a saved campaign.
    const std::string campaign = FStore->Data().Prefs.Settings.CampaignId;
    if (!FTracking || FTracking->IsBusy() || HasStateFlag(msfSending) || FStore->Folder().isEmpty() || campaign.empty()) {
        QApplication::beep();
        return 0;
    }
    FTracking->Secret = FStore->TrackingSecret();
    const int status = RunResultsWindow(campaign, nullptr);
    // The service deleted what it gave: the campaign keeps it at once.
    if (status == TResultsDownload::rsDownloaded)
        SaveCampaign();
    UpdateResultsCommands();
    return status;
}

void TMainForm::ClearTrackingResults(bool clearSent)
{
    TListMergeRecipients recipients(Recipients().List());
    ::ResetTrackingResults(FStore->Folder(), false, clearSent, recipients, FStore->Data().Lists.Tracked);
    if (FContent.OnRecipientsLoaded)
        FContent.OnRecipientsLoaded();
}

void TMainForm::TrackedLinksChanged()
{
    // A campaign being opened loads its list after its table.
    if (FStore->Loading())
        return;
    TRecipientList& list = Recipients();
    if (FListHost)
        FListHost->TakeTrackedLinkIds();
    if (list.List().GetFieldCount() > 0 && list.PrepareLinkColumns()) {
        if (FContent.OnRecipientsLoaded)
            FContent.OnRecipientsLoaded();
        SetCampaignModified(true);
    }
    if (auto* page = findChild<TResultsPageHost*>())
        page->FillLinkResults();
}

void TMainForm::SendFirstTrackingRequest()
{
    const TFirstTrackingRequest& hook = FirstTrackingRequestHook();
    QPointer<TMainForm> self(this);
    auto done = [self](bool) {
        if (self)
            self->FStartup.FirstTrackingRequestDone();
    };
    if (hook) {
        hook(done);
        return;
    }
    if (!FTracking) {  // no client: the service counts as unavailable
        QMetaObject::invokeMethod(this, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    // The set-up request without a campaign; whatever its answer, the start-up goes on.
    // The handler is called from inside the client: it is dropped and the
    // start-up goes on at the next turn, never while it runs.
    FTracking->OnComplete = [this, done](int code) {
        QMetaObject::invokeMethod(this, [this, done, code] {
            FTracking->OnComplete = nullptr;
            done(code == TTrackingActions::tcOk);
        }, Qt::QueuedConnection);
    };
    FTracking->RegisterCampaign(std::string(), 0);
}

// Rebuilds the campaign's results from its archive into the recipient list.
int RebuildResultsFor(TMainForm& form)
{
    TListMergeRecipients recipients(form.Recipients().List());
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
    TListMergeRecipients recipients(form.Recipients().List());
    const int lines = ApplyTrackingResults(LoadTrackingResults(TrackingResultsFile(folder)),
                                           recipients, form.Store().Data().Lists.Tracked);
    if (TDataView* grid = form.RecipientGrid()) {
        grid->RefreshRows();
        grid->update();
    }
    form.SetCampaignModified(true);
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

void TMainForm::RefreshServiceFiles(const QString& themesAddress, const QString& logoAddress)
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
        FServiceFetch = new TFetchRun(this);
        FServiceFetch->OnComplete = [this] {
            // The answer of the step that ended; queued so the run is over first.
            const int kind = FServiceQueue.empty() ? -1 : FServiceQueue.front().second;
            if (!FServiceQueue.empty())
                FServiceQueue.erase(FServiceQueue.begin());
            if (IsErrorStatus(FServiceFetch->Status()))
                FDownloadStream.clear();
            if (kind == kServiceThemes && IsThemesList(FDownloadStream)) {
                LoadUnsubscribeThemes(FDownloadStream);
                if (FSendPages)
                    FSendPages->FillUnsubscribeLists();
            } else if (kind == kServiceLogo && IsPicture(FDownloadStream)) {
                FLogo = FDownloadStream;
                LoadMessageLogo();
            }
            FDownloadStream.clear();
            QTimer::singleShot(0, this, [this] { NextServiceFile(); });
        };
    }
    FServiceFetch->TimeoutMs = FOptions.TimeOutGet > 0 ? FOptions.TimeOutGet : 15000;
    NextServiceFile();
}

void TMainForm::NextServiceFile()
{
    if (FServiceQueue.empty()) {
        if (OnServiceFilesDone)
            OnServiceFilesDone();
        return;
    }
    FDownloadStream.clear();
    FServiceFetch->FetchUrl(FServiceQueue.front().first, &FDownloadStream);
}
