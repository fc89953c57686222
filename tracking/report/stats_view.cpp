/*
 * Generates a campaign's statistics report, shows its pages in an embedded browser and prints
 * them. Rebuild asks Source for the campaign as it is now, loads the results, has PrepareReport
 * fill the single report object, runs the generation and ends in ShowPage. A page change, whether
 * from the toolbar, the menu or a link inside a report page, ends in PageShown, which keeps FPage
 * and the controls in step. FUpToDate and the signature of the last run decide whether the pages
 * on disk still count, and FNoTracking switches navigation off while there are no hits.
 */
#include "tracking/report/stats_view.h"

#include "foundation/page_host.h"
#include "foundation/trad_form.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"
#include "tracking/print/stats_printer.h"
#include "tracking/report/reporting_form.h"
#include "tracking/results_merge.h"
#include "tracking/results_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QMenu>
#include <QShortcut>
#include <QTimer>
#include <QWebEngineView>
#include <utility>

void PrepareReport(TTrackingReport& report, const TStatsSource& source, const std::vector<TResultRow>& results)
{
    report.SetTemplatePath(special_folders::ProgramFolder() + QStringLiteral("/Datas/Loc/trktpl/"));
    report.OutputPath = source.CampaignFolder + QStringLiteral("Tracking/Report/");
    QDir().mkpath(report.OutputPath);
    std::string stamp = source.SendStartStamp;
    // Only the length is tested here. "202607011000" is read as 1 July 2026 at 10:00; twelve
    // characters that form no date pass this test and end at the current time below.
    if (stamp.size() != 12) {
        // Never sent from here: the first hit, in local time.
        const QDateTime first = HitTimeToLocal(EarliestResultStamp(results));
        stamp = (first.isValid() ? first : QDateTime::currentDateTime()).toString("yyyyMMddHHmm").toStdString();
    }
    const QDateTime start = QDateTime::fromString(QString::fromLatin1(stamp.c_str()), QStringLiteral("yyyyMMddHHmm"));
    report.FirstDate = start.isValid() ? start : QDateTime::currentDateTime();
    report.CampaignStartDate = report.FirstDate;
    report.CampaignEmailCount = source.EmailCount;
    // The view keeps one report object for all its generations, so without this the links of the
    // previous run would still be there when the new ones are added.
    report.ClearLinks();
    if (source.Links) {
        for (const TTrackedLink& l : source.Links->Items()) {
            if (!HasResultsPlace(l))
                continue;
            // The openings entry is known by its id -1 and is tested before the unsubscribe flag.
            // The second argument is the kind: 2 for openings, 1 for unsubscribe, 0 for an
            // ordinary link.
            if (l.Id == -1)
                report.AddLink(-1, 2, Translate("qsHitOpen"), l.Url);
            else if (l.Unsubscribe)
                report.AddLink(l.Id, 1, Translate("qsHitUnsubscribe"), l.Url);
            else
                report.AddLink(l.Id, 0, Translate("qsHitNum") + " " + std::to_string(source.Links->LinkNumber(l.Id)), l.Url);
        }
    }
    // The range counts the days after the first one, and the last day is taken whole: with 2 and a
    // start on 1 July, hits up to the end of 3 July are inside.
    report.SetDayRange(186);
}

TStatsView::TStatsView(QWidget* parent) : QWidget(parent), FReport(std::make_unique<TTrackingReport>())
{
    setObjectName(QStringLiteral("StatsView"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    // Buttons enter the bar in the order of the calls, so moving a call moves its button. The page
    // selector and the title are added between the navigation buttons and the refresh button.
    auto button = [this, bar](const char* name, QStyle::StandardPixmap icon, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(tip);
        bar->addWidget(b);
        return b;
    };
    // The icons, the names and the keys below share one index, which is also the code given to
    // Navigate: 0 first, 1 previous, 2 next, 3 last. Reorder them together.
    const QStyle::StandardPixmap icons[4] = {QStyle::SP_MediaSkipBackward, QStyle::SP_MediaSeekBackward,
                                             QStyle::SP_MediaSeekForward, QStyle::SP_MediaSkipForward};
    const char* names[4] = {"BtnStatsFirst", "BtnStatsPrevious", "BtnStatsNext", "BtnStatsLast"};
    for (int i = 0; i < 4; ++i) {
        FButtons[i] = button(names[i], icons[i], QString());
        connect(FButtons[i], &QToolButton::clicked, this, [this, i] { Navigate(i); });
    }
    // The keys of the buttons, wherever the focus is inside the tab.
    const QKeySequence keys[4] = {QKeySequence(Qt::CTRL | Qt::Key_Home), QKeySequence(Qt::CTRL | Qt::Key_PageUp),
                                  QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_End)};
    for (int i = 0; i < 4; ++i) {
        auto* key = new QShortcut(keys[i], this);
        key->setContext(Qt::WidgetWithChildrenShortcut);
        connect(key, &QShortcut::activated, this, [this, i] {
            // The shortcut belongs to the view and not to the button, so a disabled button does
            // not stop it. This test keeps the key without effect on an end page or when there are
            // no hits.
            if (FButtons[i]->isEnabled())
                Navigate(i);
        });
    }
    FSelector = new QToolButton(this);
    FSelector->setObjectName(QStringLiteral("cbPageSelection"));
    FSelector->setPopupMode(QToolButton::InstantPopup);
    FSelector->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* pages = new QMenu(FSelector);
    for (int p = 0; p < TTrackingReport::kPageCount; ++p) {
        QAction* item = pages->addAction(FReport->GetPageTitle(p));
        item->setCheckable(true);
        // The page number travels with the item. Titles, check marks and the state of the openings
        // item are all set by this number, not by position or text.
        item->setData(p);
        connect(item, &QAction::triggered, this, [this, p] { ShowPage(p); });
    }
    // The titles follow the interface language.
    connect(pages, &QMenu::aboutToShow, this, [this, pages] {
        for (QAction* item : pages->actions())
            item->setText(FReport->GetPageTitle(item->data().toInt()));
    });
    FSelector->setMenu(pages);
    bar->addWidget(FSelector);
    FTitle = new QLabel(this);
    FTitle->setObjectName(QStringLiteral("LabelStatsTitle"));
    bar->addWidget(FTitle, 1);
    QToolButton* refresh = button("BtnStatsRefresh", QStyle::SP_BrowserReload, QString());
    SetKeyedToolTip(refresh, "qsReportPrepareMsg");
    connect(refresh, &QToolButton::clicked, this, [this] { Rebuild(); });
    FPrint = button("BtnStatsPrint", QStyle::SP_DialogSaveButton, QString());
    SetKeyedToolTip(FPrint, "qsPrint");
    connect(FPrint, &QToolButton::clicked, this, [this] { PrintStatistics(); });
    v->addLayout(bar);
    FBrowser = new TPageHost(this);
    FBrowser->setObjectName(QStringLiteral("StatsWb"));
    // The report pages' browser rules: the tool-tip and blank helper pages
    // are never shown, a help link opens the help topic instead.
    FBrowser->OnBeforeNavigate = [this](const QUrl& url) {
        const QString address = url.toString();
        if (address.contains(QLatin1String("tooltip.htm"), Qt::CaseInsensitive) ||
            address.contains(QLatin1String("blanc.htm"), Qt::CaseInsensitive))
            return false;
        // "chm:topic", also inside a page's own address ("aide.chm:topic").
        const int chm = address.indexOf(QLatin1String("chm:"), 0, Qt::CaseInsensitive);
        // The topic is what follows "chm:", percent-decoded and then cut to 256 characters:
        // "aide.chm:my%20topic" gives "my topic". The navigation is refused even when no help
        // handler is set.
        if (chm >= 0) {
            if (OnHelpTopic)
                OnHelpTopic(QUrl::fromPercentEncoding(address.mid(chm + 4).toUtf8()).left(256));
            return false;
        }
        return true;
    };
    FBrowser->setProperty("Tag", 0);
    // The report's own tabs move between its pages: the selector, the title,
    // the buttons and the help follow the page shown.
    connect(FBrowser, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        if (FNoTracking || !url.isLocalFile())
            return;
        // The canonical path makes two spellings of one file compare equal. It is empty for a file
        // that does not exist, hence the test for empty below: two missing files would otherwise
        // match.
        const QString shown = QFileInfo(url.toLocalFile()).canonicalFilePath();
        for (int p = 0; p < TTrackingReport::kPageCount; ++p)
            if (!shown.isEmpty() && QFileInfo(FReport->GetPageFile(p)).canonicalFilePath() == shown) {
                // ShowPage has already set the page and the tag before it loads, so its own
                // navigation changes nothing here. A link from page 0 to page 3 finds FPage 0 and
                // tag 1000, and PageShown moves them to 3 and 1003.
                if (p != FPage || FBrowser->property("Tag").toInt() != 1000 + p)
                    PageShown(p);
                return;
            }
    });
    // Links inside the report stay in the report; nothing is fetched from outside.
    v->addWidget(FBrowser, 1);
    FRetranslator = AddRetranslator([this] { Retranslate(); });
}

// The registered function captures this view, so it must be withdrawn before the view goes; a
// later language switch would otherwise call into a destroyed object.
TStatsView::~TStatsView() { RemoveRetranslator(FRetranslator); }

// Defined here and not in the header, where TPageHost is only declared: the conversion to its base
// class needs the full type.
QWebEngineView* TStatsView::Browser() const
{
    return FBrowser;
}

void TStatsView::Retranslate()
{
    FReport->SetTemplatePath(FReport->TemplatePath());
    for (QAction* item : FSelector->menu()->actions())
        item->setText(FReport->GetPageTitle(item->data().toInt()));
    FSelector->setText(FReport->GetPageTitle(FNoTracking ? 0 : FPage));
    FTitle->setText(FReport->GetPageTitle(FNoTracking ? 0 : FPage));
    // The pages are made again once the switch is over (their texts come
    // from the templates and the dictionary of the new language); out of
    // view, at their next showing.
    FUpToDate = false;
    // The zero delay runs this once control is back in the event loop, and not at all if the view
    // is destroyed first. The state is tested at that moment, because a showing in between may
    // already have made the report again.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !UpToDate())
            Rebuild();
    });
}

// Joins what the pages depend on into one text that is only compared for equality. The results
// file counts through its size and modification time, without being read. Each tracked entry adds
// its three values, so id 3 with flags 1 and 0 gives "3:1:0,".
QString TStatsView::Signature() const
{
    if (!Source)
        return {};
    const TStatsSource s = Source();
    const QFileInfo results(TrackingResultsFile(s.CampaignFolder));
    QString links;
    if (s.Links)
        for (const TTrackedLink& l : s.Links->Items())
            links += QStringLiteral("%1:%2:%3,").arg(l.Id).arg(l.Tracked).arg(l.Unsubscribe);
    // The pages are written in the interface language.
    return QString::fromStdString(UILanguage()) + u'|' + s.CampaignFolder + u'|' + QString::number(results.size()) + u'|' +
           QString::number(results.lastModified().toMSecsSinceEpoch()) + u'|' + links + u'|' +
           QString::number(s.EmailCount) + u'|' + QString::fromStdString(s.SendStartStamp);
}

// Both parts are needed. The flag records changes this view was told of, such as another language
// or an Invalidate call; the signature finds those nobody announced, such as a results file
// written again.
bool TStatsView::UpToDate() const { return FUpToDate && FSignature == Signature(); }

void TStatsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!UpToDate())
        Rebuild();
}

void TStatsView::CampaignChanged()
{
    FUpToDate = false;
    if (isVisible())
        Rebuild();
}

// Returns true also for a campaign without hits, once the "NoTracking" page is shown, so a caller
// that needs a report must still look at FNoTracking. A call made during a generation only leaves
// a request and returns false.
bool TStatsView::Rebuild()
{
    if (!Source)
        return false;
    // Asked again while the pages are being made (the campaign changed
    // meanwhile): made again for the campaign as it is once this run ends.
    if (FBuilding) {
        FRebuildAgain = true;
        return false;
    }
    const TStatsSource source = Source();
    if (source.CampaignFolder.isEmpty()) {
        // No campaign folder (a new campaign): no report of another one stays.
        FUpToDate = true;
        FSignature = Signature();
        ShowNoTracking();
        return false;
    }
    FOpenTracking = source.OpenTracking;
    const std::vector<TResultRow> results = LoadTrackingResults(TrackingResultsFile(source.CampaignFolder));
    // Recorded before the generation, so that a change during the run shows as a difference
    // afterwards. A cancelled run with no such change leaves both set, and the next showing does
    // not start it again.
    FUpToDate = true;
    FSignature = Signature();
    if (results.empty()) {
        ShowNoTracking();
        return true;
    }
    PrepareReport(*FReport, source, results);
    FBuilding = true;
    // The window works on the local results through this pointer, so they must live until the call
    // returns. FBuilding is set around the call because other events can reach this view while the
    // window is open.
    const bool made = ExecuteReport(*FReport, &results, window());
    FBuilding = false;
    // The campaign or its results changed while the pages were made: they
    // are another campaign's, or of results that are no longer; never shown.
    if (std::exchange(FRebuildAgain, false) || Signature() != FSignature) {
        FUpToDate = false;
        // FBuilding is already false here, so the nested call passes the guard and starts from a
        // fresh Source. Out of view, the cleared flag leaves the work to showEvent.
        return isVisible() ? Rebuild() : false;
    }
    if (!made)
        return false;
    // Must be cleared before ShowPage, which does nothing while it is set. ApplyOpenTracking also
    // comes first, since it may move FPage from 2 to 0.
    FNoTracking = false;
    FSelector->setEnabled(true);
    FPrint->setEnabled(true);
    ApplyOpenTracking();
    ShowPage(FPage);
    return true;
}

// FPage is left as it was, so the view returns to the same page once a report exists. The flag is
// set before the load so that the address handler ignores this page.
void TStatsView::ShowNoTracking()
{
    FNoTracking = true;
    FSelector->setEnabled(false);
    FSelector->setText(FReport->GetPageTitle(0));
    FTitle->setText(FReport->GetPageTitle(0));
    for (QToolButton* b : FButtons)
        b->setEnabled(false);
    FPrint->setEnabled(false);
    FBrowser->setProperty("Tag", 0);
    FBrowser->load(PageUrl(UILanguage(), QStringLiteral("NoTracking")));
}

void TStatsView::ApplyOpenTracking()
{
    // The openings page only with open tracking; a view on it goes back to the first page.
    for (QAction* item : FSelector->menu()->actions())
        if (item->data().toInt() == 2)
            item->setEnabled(FOpenTracking);
    if (!FOpenTracking && FPage == 2)
        FPage = 0;
}

// On page 0 the first two buttons are off, on the last page the other two. The ends stay the same
// without open tracking, because the openings page, 2, is at neither end.
void TStatsView::EnableNavigation()
{
    const bool on = !FNoTracking;
    FButtons[0]->setEnabled(on && FPage != 0);
    FButtons[1]->setEnabled(on && FPage != 0);
    FButtons[2]->setEnabled(on && FPage != TTrackingReport::kPageCount - 1);
    FButtons[3]->setEnabled(on && FPage != TTrackingReport::kPageCount - 1);
}

// Brings the controls in line with a page but loads nothing: after a click on a link the browser
// is already there. A number out of range is brought to the nearest page.
void TStatsView::PageShown(int page)
{
    FPage = std::clamp(page, 0, TTrackingReport::kPageCount - 1);
    // setChecked does not emit triggered, so marking the item does not call ShowPage again.
    for (QAction* item : FSelector->menu()->actions())
        item->setChecked(item->data().toInt() == FPage);
    FSelector->setText(FReport->GetPageTitle(FPage));
    FBrowser->setProperty("Tag", 1000 + FPage);
    FTitle->setText(FReport->GetPageTitle(FPage));
    EnableNavigation();
}

void TStatsView::ShowPage(int page)
{
    if (FNoTracking)
        return;
    PageShown(page);
    // Loads FPage, the clamped number, and not the argument. It comes after PageShown so that the
    // address handler finds page and tag already right.
    FBrowser->load(QUrl::fromLocalFile(FReport->GetPageFile(FPage)));
}

void TStatsView::Navigate(int button) { ShowPage(NavigateStatsPage(FPage, button, FOpenTracking)); }

bool TStatsView::CanPrint() const
{
    // The report made from the results as they are tells; else the results
    // file, read up to its first hit only (the Tracking menu asks as it opens).
    if (UpToDate())
        return !FNoTracking;
    const TStatsSource source = Source ? Source() : TStatsSource();
    return TrackingResultsHaveHits(TrackingResultsFile(source.CampaignFolder));
}

void TStatsView::PrintStatistics()
{
    // A current report is printed as it is; a stale one is made again first, and a failed or
    // cancelled run ends the command.
    if (!UpToDate() && !Rebuild())
        return;
    if (FNoTracking)
        return;
    // Which pages, and the period of the two time pages.
    QDialog ask(this);
    ask.setObjectName(QStringLiteral("PrintStatsForm"));
    ask.setWindowTitle(TranslateQ("qsPrint"));
    auto* grid = new QGridLayout(&ask);
    // Rows 0 to 3 are the report pages and row 4 is the list of tracked links. Only pages 1 and 2
    // have a period, kept at index p - 1.
    QCheckBox* checks[5];
    QComboBox* periods[2] = {nullptr, nullptr};
    for (int p = 0; p < 5; ++p) {
        const QString title = p < 4 ? FReport->GetPageTitle(p) : TranslateQ("qsTrackedLinksList");
        checks[p] = new QCheckBox(title, &ask);
        checks[p]->setChecked(p == FPage);
        grid->addWidget(checks[p], p, 0);
        if (p == 1 || p == 2) {
            periods[p - 1] = new QComboBox(&ask);
            for (int k = 0; k < TTrackingReport::kPeriodCount; ++k)
                periods[p - 1]->addItem(UiText(TTrackingReport::PeriodLabel(k)));
            grid->addWidget(periods[p - 1], p, 1);
        }
    }
    // Unticked as well as disabled, because the loop below reads only the tick.
    if (!FOpenTracking)
        checks[2]->setEnabled(false), checks[2]->setChecked(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
    grid->addWidget(buttons, 5, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    if (ask.exec() != QDialog::Accepted)
        return;
    std::vector<TPrintPage> pages;
    // The link list has no page number and goes in as -1. Page 1 with its third period and the
    // link list give {1, 2} and {-1, 0}.
    for (int p = 0; p < 5; ++p)
        if (checks[p]->isChecked())
            pages.push_back({p < 4 ? p : -1, (p == 1 || p == 2) ? periods[p - 1]->currentIndex() : 0});
    if (pages.empty())
        return;

    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Asked again after the two dialogs, because Links is a plain pointer to a list this view does
    // not own.
    const TStatsSource source = Source ? Source() : TStatsSource();
    TStatsPrinter print;
    print.TemplatePath = FReport->TemplatePath();
    // Only two codes are passed on: French in either letter case gives "fr", and any other
    // interface language gives "us".
    print.LanguageCode = QString::fromStdString(UILanguage()).toLower() == QLatin1String("fr") ? QStringLiteral("fr")
                                                                                               : QStringLiteral("us");
    print.PageFile = [this](int p) { return FReport->GetPageFile(p); };
    print.PageTitle = [this](int p) { return FReport->GetPageTitle(p); };
    // Empty with the unsubscribe kind 0: the link's address is printed.
    QString unsub;
    if (!source.UnsubscribeKindText.isEmpty())
        unsub = TranslateQ("qsHitUnsubscribe") + QStringLiteral(" (") + source.UnsubscribeKindText + u')';
    if (source.Links)
        print.LinkRows = LinksListRows(*source.Links, source.OpenTracking, TranslateQ("qsTrackingLinkOpenning"), unsub);
    // fileName is empty for a path that ends with a slash, as the campaign folder does. Without
    // the slashes, "Campaigns/Spring/" gives "Spring".
    QString folder = source.CampaignFolder;
    while (folder.endsWith(u'/'))
        folder.chop(1);
    print.CampaignName = QFileInfo(folder).fileName();
    QString error;
    setCursor(Qt::BusyCursor);
    const bool ok = print.Print(pages, printer, &error);
    unsetCursor();
    if (!ok)
        QMessageBox::warning(this, TranslateQ("qsPrint"), TranslateQ("qsPrintFailed").arg(error));
}
