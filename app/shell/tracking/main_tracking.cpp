/*
 * Builds the statistics tab and the Tracking menu's entries once, with the main window, and later
 * opens the mark, export and map window on the open campaign. The report asks for its campaign
 * through a callback each time, so it holds no copy that could grow old. The menu works out which
 * of its entries can be used each time it opens. Marking and exporting share one path: the pending
 * link columns are settled, the list, the results file and the selection are gathered into a
 * context, the window runs, and the index and status bar follow its outcome.
 */
#include "app/shell/tracking/main_tracking.h"

#include "app/shell/frame/main_form.h"
#include "app/shell/message/main_content.h"
#include "app/shell/recipients/main_recipients.h"
#include "recipients/views/recipient_views.h"
#include "app/shell/tracking/main_results_page.h"
#include "app/shell/tracking/main_tracking_host.h"
#include "datalist/content_kinds.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/key_view.h"
#include "foundation/data_folder.h"
#include "foundation/trad_form.h"
#include "foundation/translate.h"
#include "map/map_france_form.h"
#include "platform/cp1252.h"
#include "tracking/results_page.h"
#include "recipients/recipient_list.h"
#include "tracking/legend/legend_form.h"
#include "tracking/mark/mark_export_form.h"
#include "tracking/report/stats_view.h"
#include "tracking/results_merge.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QTabWidget>
#include <unordered_set>

TMainTracking* InstallTrackingWindows(TMainForm& form) { return new TMainTracking(form); }

TMainTracking::TMainTracking(TMainForm& form) : QObject(&form), FForm(form)
{
    setObjectName(QStringLiteral("MainTracking"));
    // The statistics tab of the results page.
    if (QWidget* tab = form.findChild<QWidget*>(QStringLiteral("tsStatistiques"))) {
        // The note goes before the report is added, so that the two never stand in the tab
        // together.
        if (QLabel* note = tab->findChild<QLabel*>(QStringLiteral("PendingNote")))
            delete note;
        // Without the tab this stays null, which is why the print entry and the menu's opening
        // both test it.
        FStats = new TStatsView(tab);
        tab->layout()->setContentsMargins(0, 0, 0, 0);
        tab->layout()->addWidget(FStats);
        FStats->OnHelpTopic = [this](const QString& topic) { FForm.ShowHelpTopic(topic.toStdString()); };
        FStats->Source = [this] {
            TStatsSource s;
            s.CampaignFolder = FForm.Store().Folder();
            // A pointer into the store, not a copy: it is good only while the store keeps this
            // list, so a later use has to call Source again.
            s.Links = &FForm.Store().Data().Lists.Tracked;
            // Rates are over the recipients mailed (the filtered count stays apart).
            s.EmailCount = FForm.RecipientsPage().List().CountMailedRows();
            s.SendStartStamp = FForm.SendStartStamp();
            // Bit 0 of the options is the open tracking: options of 3 give true, options of 2 give
            // false.
            s.OpenTracking = FForm.TrackingOptions() & 1;
            if (FForm.Content().UnsubscribeKind() > 0)
                s.UnsubscribeKindText = FForm.Content().UnsubscribeKindText();
            return s;
        };
    }
    // Made before BuildMenu, which sets the legend's callbacks.
    FLegend = new TFormLegende(&form);
    InstallResultsPage(form);
    BuildMenu();
}

// Runs once, from the constructor: a second call would append the entries again. Without the
// Tracking menu it stops at once, and the legend's toggle stays unconnected too.
void TMainTracking::BuildMenu()
{
    QMenu* tracking = FForm.findChild<QMenu*>(QStringLiteral("TBXTracking"));
    if (!tracking)
        return;
    if (QAction* legend = FForm.findChild<QAction*>(QStringLiteral("TBXToggleLegend"))) {
        legend->setEnabled(true);
        // The legend explains the recipient grid with the grid's own pictures.
        FLegend->SetPictures([](TLegendPicture which) {
            // Indexed by TLegendPicture, so the order here must be that of the enum. A value added
            // there without a picture here still compiles, and its place silently holds the
            // enumerator of value 0.
            static const TRecipientPicture grid[lpCount] = {rpSentHeader, rpOpeningHeader, rpUnsubscribeHeader,
                                                            rpLinkHeader, rpLockedSent, rpLinkHit, rpUnsubscribeHit};
            // The picture is fitted inside a square of 32 without being stretched: one of 16 by 8
            // becomes 32 by 16.
            return RecipientGridPicture(grid[which]).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        });
        // It shows with the individual behaviours' tab while its toggle is on.
        auto follow = [this, legend] {
            // Everything is read again at each signal, so the order in which the toggle, the page
            // and the tab change does not matter. The tab is known by its object name, not by its
            // position.
            QTabWidget* tabs = FForm.SubPages(TMainForm::mpResults);
            const bool grid = FForm.Notebook()->currentIndex() == TMainForm::mpResults && tabs &&
                              tabs->currentWidget() && tabs->currentWidget()->objectName() == QLatin1String("tsResults");
            FLegend->SetWanted(legend->isChecked() && grid);
        };
        connect(legend, &QAction::toggled, this, follow);
        // Unchecking the toggle emits toggled, which runs follow and withdraws the wish to show
        // the legend. When it is already unchecked Qt emits nothing, so this cannot go round in
        // circles.
        FLegend->OnHidden = [legend] { legend->setChecked(false); };
        connect(FForm.Notebook(), &QTabWidget::currentChanged, this, follow);
        if (QTabWidget* tabs = FForm.SubPages(TMainForm::mpResults))
            connect(tabs, &QTabWidget::currentChanged, this, follow);
    }
    // Adds one entry to a menu. The action starts without text because SetKeyedText gives it the
    // text of its key, and having this object as receiver ends the connection when it is
    // destroyed.
    auto entry = [this](QMenu* menu, const char* name, const char* key, auto slot) {
        QAction* a = menu->addAction(QString());
        SetKeyedText(a, key);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    tracking->addSeparator();
    entry(tracking, "TBXItemStatistics", "qsMenuStatistics", [this] {
        FForm.Notebook()->setCurrentIndex(TMainForm::mpResults);
        if (QTabWidget* tabs = FForm.SubPages(TMainForm::mpResults))
            tabs->setCurrentIndex(2);
        // Called outright because setCurrentIndex emits no signal when the page or tab is already
        // the current one.
        FForm.PageChanged();
    });
    QAction* print = entry(tracking, "TBXItemPrintStats", "qsMenuPrintStatistics", [this] {
        // Tested again here: the entry's enabled state dates from the menu's last opening, and the
        // campaign may have changed since.
        if (FStats && !FForm.Store().Folder().isEmpty())
            FStats->PrintStatistics();
    });
    QMenu* mark = tracking->addMenu(QString());
    SetKeyedText(mark, "qsMenuMarkRecipients");
    mark->setObjectName(QStringLiteral("TBXMarkMenu"));
    entry(mark, "TBXMarkMore", "qsMenuMore", [this] { ShowMarkExport(mmMark, 0); });
    QMenu* exportMenu = tracking->addMenu(QString());
    SetKeyedText(exportMenu, "qsMenuExportRecipients");
    exportMenu->setObjectName(QStringLiteral("TBXExportMenu"));
    entry(exportMenu, "TBXExportAll", "qsMenuExportAll", [this] { ShowMarkExport(mmExport, evAll); });
    entry(exportMenu, "TBXExportSelection", "qsMenuExportSelection", [this] { ShowMarkExport(mmExport, evSelection); });
    entry(exportMenu, "TBXExportMarked", "qsMenuExportMarked", [this] { ShowMarkExport(mmExport, evMarked); });
    entry(exportMenu, "TBXExportMore", "qsMenuMore", [this] { ShowMarkExport(mmExport, evCriteria); });
    QMenu* map = tracking->addMenu(QString());
    SetKeyedText(map, "qsMenuMapRecipients");
    map->setObjectName(QStringLiteral("TBXMapMenu"));
    QAction* mapMore = entry(map, "TBXMapMore", "qsMenuMore", [this] { ShowMarkExport(mmMap, 0); });
    // The map takes the rows only once it has registered for them.
    connect(tracking, &QMenu::aboutToShow, this, [this, mapMore, mark, exportMenu, map, print] {
        const bool open = !FForm.Store().Folder().isEmpty();
        // No results, no report pages to print.
        print->setEnabled(open && FStats && FStats->CanPrint());
        mark->setEnabled(open);
        exportMenu->setEnabled(open);
        // The map has three tests of its own: no open campaign greys the submenu, a language pair
        // without the map hides it, and no registered target greys its entry alone.
        map->setEnabled(open);
        // The map is offered only where the map of France is.
        map->menuAction()->setVisible(TFormMapFrance::Available(InstallLanguage(), UILanguage()));
        mapMore->setEnabled(MapStatsTarget() != nullptr);
    });
}

// Runs the window for one mode from start to end; without an open campaign it does nothing. The
// results are read from the campaign's file at each call, while the recipients are those the main
// window holds.
void TMainTracking::ShowMarkExport(int mode, int value)
{
    const QString folder = FForm.Store().Folder();
    if (folder.isEmpty())
        return;
    // A message replaced a moment ago has its links' columns still to come:
    // the window reads the list once they are there.
    FForm.TrackingHost().SettleTrackedLinks();
    TDataList results;
    LoadTrackingResultsList(results, TrackingResultsFile(folder));
    TRecipientList& people = FForm.RecipientsPage().List();
    TDataView* grid = FForm.RecipientsPage().Grid();
    // The selection is kept as row pointers because a grid position is not a list index once the
    // grid is sorted or filtered. It is taken before the window opens, so BeforeMarking can lift
    // the key filter without changing it. The ends may come in either order: a start of 7 and an
    // end of 4 give rows 4 to 7.
    std::unordered_set<const TRow*> selected;
    if (grid && grid->SelStart() >= 0)
        for (int i = std::min(grid->SelStart(), grid->SelEnd()); i <= std::max(grid->SelStart(), grid->SelEnd()); ++i)
            if (TRow* row = grid->DisplayedRow(i))
                selected.insert(row);
    // The context holds addresses of locals and callbacks that refer to them, so it must not be
    // kept after this call returns.
    TMarkExportContext context;
    context.List = &people.List();
    context.DigestColumn = people.ColumnIndexOfType(4098);
    context.Results = &results;
    context.Links = &FForm.Store().Data().Lists.Tracked;
    context.CampaignFolder = folder;
    // The export names the columns as the grid shows them, in its order, and
    // the links followed as the user reads them everywhere.
    std::vector<int> order;
    // Columns of another kind than ckData stand for no field of the list and are left out. Without
    // a grid the order stays empty.
    for (int i = 0; grid && i < grid->GetColCount(); ++i)
        if (grid->GetCol(i)->Kind == ckData)
            order.push_back(grid->GetCol(i)->Field);
    const TTrackedLinks& links = FForm.Store().Data().Lists.Tracked;
    const auto linkTitle = [this, &links](int32_t id) {
        return cp1252::FromQString(LinkTitle(links, id, FForm.TrackingActive(), FForm.TrackingOptions() & 1));
    };
    context.ExportHeader = people.GetExportHeader(';', order, linkTitle);
    // A link-hit field has its link's number as its name: "12" asks for the title of link 12. Any
    // other field, or an unknown one, gives an empty string.
    context.FieldTitle = [&people, linkTitle](int field) {
        const TFieldDef* def = people.List().Fields().GetFieldDef(field);
        return def && def->ContentKey.Id == ckLinkHits ? linkTitle(std::atoi(def->Name.c_str())) : std::string();
    };
    // The sent column says "1" only for the recipients mailed: a row the send
    // skipped (filtered by the blacklists, or without address) reads "0".
    const int sentField = people.List().FindContentField(ckSentFlag);
    // The cell passes unchanged unless all three hold: it is in the sent column, it reads as sent,
    // and its row was not mailed. In a list without a sent column no field matches, so every cell
    // passes.
    context.FieldText = [sentField, &people](TRow* row, int field, const std::string& cell) {
        return field != sentField || !IsSentText(cell) || people.IsRowMailed(*row) ? cell : std::string("0");
    };
    context.InSelection = [&selected, &people](int index) { return selected.count(people.List().GetRow(index)) > 0; };
    TMainRecipients& host = FForm.RecipientsPage().GridHost();
    // The grid shows the new tags at once, and the status bar their number.
    context.Repaint = [grid, &host] {
        if (grid) {
            grid->RefreshRows();
            grid->update();
        }
        host.UpdateMarkedCountStatus();
    };
    context.SettingsFile = OptionsIniPath();
    constexpr int kMarkingKey = 3;
    // An index on the marking stays; only its key filter goes, so that every
    // row is shown while the tags change.
    context.BeforeMarking = [&host] {
        if (host.IndexKey() == kMarkingKey && host.KeyView())
            host.KeyView()->SelectKey(0);
    };
    bool indexOnMarking = false;
    ::ShowMarkExport(mode, value, context, &FForm, &indexOnMarking);
    // Done after the window has closed, so the key is selected with the tags as the window left
    // them.
    if (indexOnMarking)
        host.SelectIndexKey(kMarkingKey);
    if (mode == mmMark) {
        context.Repaint();
        // The number comes from the list itself, so tags set before this run count as well.
        FForm.ShowStatus(TranslateQ("qsMarkedByRules").arg(people.List().GetFlagCount(1)));
    }
}
