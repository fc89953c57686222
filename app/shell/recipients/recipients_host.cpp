/*
 * Keeps what surrounds the recipient list in step with it: the merge-field menus, the status bar
 * counts, the index view, the map panel and the two blacklists of the filters page. BeforeLoad
 * hands the tracked link ids to the list, and AfterLoad then refreshes everything that depends on
 * its rows and columns. Between loads a timer compares the recipient file and the results file
 * with the ages remembered for them. A changed recipient file is offered for reloading, while a
 * changed results file is merged without a question. The page, menus and tabs are found in the
 * main form by object name, so the form must be built before this host.
 */
#include "app/shell/recipients/recipients_host.h"

#include "app/shell/frame/main_form.h"
#include "app/shell/message/main_content.h"
#include "app/shell/recipients/main_blacklists.h"
#include "app/shell/recipients/main_recipients.h"
#include "datalist/data_list.h"
#include "datalist/grid/data_view.h"
#include "datalist/list_file.h"
#include "foundation/data_folder.h"
#include "foundation/msg_dialog.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "recipients/recipient_list.h"
#include "recipients/views/recipient_views.h"
#include "tracking/results_merge.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

// Puts the campaign's results file into the recipient list again.
int ReloadResultsFor(TMainForm& form);

namespace {
// The hook is a local static, made at the first call, so it can be registered before this unit's
// own statics would be set up. It stays empty until SetMapPanelHook fills it, and PlaceMapPanel
// tests for that.
TMapPanelHook& MapHook()
{
    static TMapPanelHook hook;
    return hook;
}

// Fills the placeholders from left to right: with {12, 3}, "%d e-mails, %d domains" becomes "12
// e-mails, %d domains" and then "12 e-mails, 3 domains". Each search can restart at the beginning
// because an inserted number never contains "%d".
QString Formatted(const char* key, std::initializer_list<int> values)
{
    // The dictionary's "%d" placeholders, in order.
    QString text = TranslateQ(key);
    for (int v : values) {
        const qsizetype at = text.indexOf(QLatin1String("%d"));
        // A translation with fewer placeholders than values drops the values left over.
        if (at < 0)
            break;
        text.replace(at, 2, QString::number(v));
    }
    return text;
}
}  // namespace

// Replaces an earlier hook. Nothing is placed here: the new hook is first called at the next
// PlaceMapPanel.
void SetMapPanelHook(TMapPanelHook hook)
{
    MapHook() = std::move(hook);
}

// These are object names, matched exactly, and a name without a menu in the form is skipped. The
// header declares the same size, so adding a menu means changing both. "TBXFieldPopup" is the
// exception among them: FillMenu enables it but gives it no items.
const char* const TMainRecipientsHost::kFieldMenus[11] = {
    "TBxEditPersoItem", "CustomPopup", "ReplaceFieldItem", "InsertFielditemList", "TBXFieldPopup", "TBXAdeFieldPopup",
    "TBXChamp",         "TBXChampSrc", "TBXChamp1",        "TBXChamp2",           "TBXChampEdit"};

// The blacklists work on the lists inside the two grids, so the grids must be made first. Members
// are initialised in the order the class declares them, which is why FBlackGrids has to stay
// declared before FBlacklists.
TMainRecipientsHost::TMainRecipientsHost(TMainForm& form)
    : QObject(&form), F(form), FBlackGrids{new TDataView, new TDataView},
      FBlacklists(*FBlackGrids[0]->DataList(), *FBlackGrids[1]->DataList())
{
    // The status bar becomes the parent of both labels when they are added, so they are not
    // deleted here.
    FRecipientsPanel = new QLabel;
    FRecipientsPanel->setObjectName(QStringLiteral("sbRecipients"));
    FBlacklistsPanel = new QLabel;
    FBlacklistsPanel->setObjectName(QStringLiteral("sbBlacklists"));
    F.statusBar()->addPermanentWidget(FRecipientsPanel);
    F.statusBar()->addPermanentWidget(FBlacklistsPanel);
    // The lists are read before the count callback is set. The first counts are therefore written
    // by the UpdateCountsStatus call that ends the constructor.
    FBlacklists.Load(GetDataFolder());
    FBlacklists.OnCountsChanged = [this] { UpdateCountsStatus(); };
    // A failed write asks whether to try again, as every campaign file does.
    FBlacklists.Writer = [this](TDataList& list, const QString& file) {
        return F.Store().SaveDataListToFile(list, file);
    };
    QTabWidget* filters = F.SubPages(TMainForm::mpFilters);
    QWidget* tabs[2] = {};
    for (int i = 0; i < 2; ++i) {
        tabs[i] = filters ? filters->findChild<QWidget*>(QLatin1String(i ? "TsFiltresDomaines" : "TsFiltresEmails"))
                          : nullptr;
        // A tab missing from the form is replaced by a hidden widget, so the blacklists page gets
        // two real widgets to build on. Index 0 is e-mails and 1 is domains, as in FBlackGrids.
        if (!tabs[i]) {
            tabs[i] = new QWidget(&F);
            tabs[i]->hide();
        }
    }
    FPage = new TMainBlacklists(FBlacklists, FBlackGrids[0], FBlackGrids[1], tabs[0], tabs[1], this);
    FPage->OnCountsChanged = [this] { UpdateCountsStatus(); };
    // Needs FPage, whose grids and actions it puts into the menus, so it cannot move above the
    // page's creation.
    WireFiltersMenu();
    // The menus show the current row's values: they are refreshed when opened.
    for (const char* name : kFieldMenus)
        if (QMenu* menu = F.findChild<QMenu*>(QString::fromLatin1(name)))
            connect(menu, &QMenu::aboutToShow, this, [this, menu] {
                FillMenu(menu, menu->objectName() != QLatin1String("TBXFieldPopup"));
            });
    FWatcher = new QTimer(this);
    FWatcher->setObjectName(QStringLiteral("DVDestFileChange"));
    FWatcher->setInterval(500);
    connect(FWatcher, &QTimer::timeout, this, [this] { FileChangeTick(); });
    // The watcher runs from the start, even with no campaign open: both steps return at once while
    // their file name is empty.
    FWatcher->start();
    // The retranslator is not taken back when the host goes, hence the QPointer: it turns null
    // with the host, and a later language change then does nothing here.
    AddRetranslator([self = QPointer<TMainRecipientsHost>(this)] {
        if (!self)
            return;
        self->UpdateCountsStatus();
        // The sent flag's column heading, in the new language.
        if (TDataView* grid = self->F.RecipientsPage().Grid())
            if (TCol* col = grid->ColOfField(self->F.RecipientsPage().List().List().FindContentField(ckSentFlag))) {
                col->Caption = Translate("qsSentColumn");
                grid->update();
            }
    });
    UpdateCountsStatus();
}

TMainRecipientsHost::~TMainRecipientsHost() = default;

// Connects the blacklist entries of the menus to the filters page and lets that page share the
// recipient grid's commands. An entry the form lacks is left out.
void TMainRecipientsHost::WireFiltersMenu()
{
    // Each import, export and clearing first shows the list it works on.
    const std::pair<const char*, bool> entries[] = {
        {"TBXImportBlacklist", true},     {"TBXExportBlacklist", true},     {"TBXClearBlacklist", true},
        {"TBXImportBlackDomains", false}, {"TBXExportBlackDomains", false}, {"TBXClearBlackDomains", false},
    };
    for (const auto& [entry, emails] : entries) {
        QAction* a = F.findChild<QAction*>(QString::fromLatin1(entry));
        if (!a)
            continue;
        a->setEnabled(true);
        a->setProperty("available", true);
        const QString name = a->objectName();
        // The init capture copies the flag, since a structured binding cannot be captured by its
        // plain name before C++20. The object name picks the command: "TBXExportBlackDomains" with
        // false shows tab 1 and calls Export(false), and a name with neither Import nor Export
        // means Clear.
        connect(a, &QAction::triggered, this, [this, name, emails = emails] {
            ShowFiltersTab(emails ? 0 : 1);
            if (name.contains(QLatin1String("Import")))
                FPage->Import(emails);
            else if (name.contains(QLatin1String("Export")))
                FPage->Export(emails);
            else
                FPage->Clear(emails);
        });
    }
    // The grids of the filters page share the recipient grid's menu, whose
    // commands then act on the blacklist shown.
    TMainRecipients& grid = F.RecipientsPage().GridHost();
    grid.FiltersCommands = [this] { return FPage->ActiveCommands(); };
    FPage->PopupMenu = [this] { return F.RecipientsPage().GridHost().PopupFor(TMainForm::mpFilters); };
    if (QMenu* filters = F.findChild<QMenu*>(QStringLiteral("TBXFiltres"))) {
        filters->addSeparator();
        filters->addAction(FPage->DomainIndexAction());
        if (QMenu* commands = F.findChild<QMenu*>(QStringLiteral("TBXGridCommands"))) {
            filters->addMenu(commands);
            // A right click on the blacklists' cells opens it too.
            for (const bool emails : {true, false})
                FPage->Grid(emails)->PopupMenu = commands;
        }
        // The commands menu is one object shown in several places, so its entries are updated for
        // the current page each time this menu opens.
        connect(filters, &QMenu::aboutToShow, this, [this] {
            F.RecipientsPage().GridHost().UpdateMenu(F.Notebook()->currentIndex());
        });
    }
}

// PageChanged comes last, when both the main page and its inner tab are already the new ones.
void TMainRecipientsHost::ShowFiltersTab(int tab)
{
    F.Notebook()->setCurrentIndex(TMainForm::mpFilters);
    if (QTabWidget* filters = F.SubPages(TMainForm::mpFilters))
        filters->setCurrentIndex(tab);
    F.PageChanged();
}

// Reports a failure to the user itself, so a caller needs the result only to decide whether to go
// on.
bool TMainRecipientsHost::SaveBlacklists()
{
    const bool ok = FBlacklists.Save(GetDataFolder());
    if (!ok)
        ShowErrorMessage(Translate("qsBlackSaveFailed"), 4);
    return ok;
}

void TMainRecipientsHost::BeforeLoad()
{
    TakeTrackedLinkIds();
}

// Copies the ids in table order, replacing the earlier ones. The openings entry, whose id is -1,
// is taken along with the links. Being a copy, it must be taken again after the table changes.
void TMainRecipientsHost::TakeTrackedLinkIds()
{
    std::vector<int>& ids = F.RecipientsPage().List().LinkIds;
    ids.clear();
    for (const TTrackedLink& link : F.Store().Data().Lists.Tracked.Items())
        ids.push_back(int(link.Id));
}

void TMainRecipientsHost::AfterLoad()
{
    // The list holds the campaign's results as they are now.
    const QFileInfo results(ResultsFile());
    // Remembering the age keeps the next tick from merging results the load has already taken in.
    // With no file the age is invalid, so a results file that appears later differs from it and is
    // merged.
    FResultsAge = results.exists() ? results.lastModified() : QDateTime();
    BuildFieldMenus();
    ReapplyIndex();
    UpdateCountsStatus();
    PlaceMapPanel(false);
}

// The menu is enabled before any return, so menus that fill themselves or stay empty can be opened
// too.
void TMainRecipientsHost::FillMenu(QMenu* menu, bool withItems)
{
    menu->setEnabled(true);
    menu->menuAction()->setEnabled(true);
    menu->menuAction()->setProperty("available", true);
    // The editor's own field menus fill themselves (they act on its active
    // view): their items are left alone, whichever filler runs last.
    if (menu->property("ownFieldItems").toBool())
        return;
    // Clearing deletes the actions the menu owns, with their connections, so repeated openings do
    // not pile up items.
    menu->clear();
    if (!withItems)
        return;
    for (const auto& [caption, token] : FieldItems()) {
        // Qt reads a single ampersand as a shortcut mark: the value "A&B" has to be passed as
        // "A&&B" to show as typed.
        QAction* a = menu->addAction(QString(caption).replace(QLatin1Char('&'), QLatin1String("&&")));
        a->setStatusTip(token);
        a->setToolTip(token);
        a->setData(4);
        // Typed text replaces the selection: the replace menu needs no command of its own.
        const QString text = token;
        // The edit target is asked for at the click, so the token goes to the editor that is
        // current then, not when the menu was filled.
        connect(a, &QAction::triggered, this, [this, text] { F.ExecEditCommand(F.EditTarget(), 4, text); });
    }
}

// For a field VILLE holding "Lyon" in the current row, the pair is "{VILLE} = Lyon" and "{VILLE}".
// Without a current row both parts are "{VILLE}".
std::vector<std::pair<QString, QString>> TMainRecipientsHost::FieldItems() const
{
    std::vector<std::pair<QString, QString>> items;
    TDataList& list = F.RecipientsPage().List().List();
    TDataView* grid = F.RecipientsPage().Grid();
    TRow* current = nullptr;
    // The focus counts displayed rows, which a view may order or limit differently from the list,
    // so it is checked against the displayed count and read through the grid.
    if (grid && grid->FocusRow() >= 0 && grid->FocusRow() < grid->DisplayedRows().GetCount())
        current = grid->DisplayedRow(grid->FocusRow());
    for (int i = 0; i < list.GetFieldCount(); ++i) {
        const TFieldDef* def = list.Fields().GetFieldDef(i);
        const uint16_t kind = def->ContentKey.Id;
        // The program's own columns are not offered as merge fields. The sent column is known by
        // its name, the hit and digest columns by their content kind.
        if (def->Name == kSentCaption || kind == ckLinkHits || kind == ckAddressDigest)
            continue;
        const QString token = QLatin1Char('{') + cp1252::ToQString(def->Name) + QLatin1Char('}');
        QString caption = token;
        if (current)
            caption += QStringLiteral(" = ") + cp1252::ToQString(current->GetField(i));
        items.emplace_back(caption, token);
    }
    return items;
}

void TMainRecipientsHost::BuildFieldMenus()
{
    for (const char* name : kFieldMenus)
        if (QMenu* menu = F.findChild<QMenu*>(QString::fromLatin1(name)))
            FillMenu(menu, QLatin1String(name) != QLatin1String("TBXFieldPopup"));
}

// The values must keep the order of the placeholders in the translated text: e-mails first, then
// domains.
void TMainRecipientsHost::UpdateCountsStatus()
{
    FRecipientsPanel->setText(Formatted("qsRecipientsCount", {F.RecipientsPage().List().List().GetRowCount()}));
    FBlacklistsPanel->setText(
        Formatted("qsBlackListCount", {FBlacklists.Emails().GetRowCount(), FBlacklists.Domains().GetRowCount()}));
}

void TMainRecipientsHost::ReapplyIndex()
{
    if (Views)
        Views->ReapplyIndex();
}

void TMainRecipientsHost::PlaceMapPanel(bool resultsPage)
{
    // The codes as stored, whatever their case.
    if (!SameTextAscii(InstallLanguage(), "FR") || !SameTextAscii(UILanguage(), "fr"))
        return;
    int postal = -1, town = -1;
    GetPostalTownColumns(postal, town);
    QTabWidget* tabs = F.SubPages(resultsPage ? TMainForm::mpResults : TMainForm::mpRecipients);
    QWidget* tab = tabs ? tabs->findChild<QWidget*>(QLatin1String(resultsPage ? "tsFranceRes" : "tsFrance")) : nullptr;
    if (!tab)
        return;
    // Only the recipients tab is switched on or off, following the list's columns; the results tab
    // is left as it is.
    if (!resultsPage)
        tabs->setTabEnabled(tabs->indexOf(tab), MapTabUsable(false));
    // The hook is called even when a column is missing, and then gets -1 for it.
    if (MapHook())
        MapHook()(tab, resultsPage, postal, town);
}

// Both indexes are set even when the answer is false, so a caller can still use the one that was
// found.
bool TMainRecipientsHost::GetPostalTownColumns(int& postal, int& town) const
{
    TDataList& list = F.RecipientsPage().List().List();
    postal = list.FindContentField(ckPostalCode);
    town = list.FindContentField(ckTown);
    return postal >= 0 && town >= 0;
}

bool TMainRecipientsHost::MapTabUsable(bool resultsPage) const
{
    int postal = -1, town = -1;
    return resultsPage || GetPostalTownColumns(postal, town);
}

void TMainRecipientsHost::FileChangeTick(const std::function<bool()>& ask)
{
    // The question runs an event loop of its own, so this can be entered again while it is open.
    // Neither file is looked at until it is answered.
    if (FAsking)
        return;
    // A failing step never stops the watcher.
    try {
        RecipientFileTick(ask);
    } catch (...) {
    }
    try {
        ResultsFileTick();
    } catch (...) {
    }
}

void TMainRecipientsHost::RecipientFileTick(const std::function<bool()>& ask)
{
    TDataList& list = F.RecipientsPage().List().List();
    const QString file = F.RecipientsPage().List().FileName();
    if (file.isEmpty() || !FileChanged(list))
        return;
    // The question is asked once per change: the new age is remembered
    // whatever the answer.
    FAsking = true;
    // Stopping the timer holds back the ticks during the question and the reload, while FAsking
    // also stops direct calls.
    FWatcher->stop();
    const bool reload = ask ? ask()
                            : MsgDialog(Translate("qsDestFileModifiedMessage"), Translate("qsDestFileModifiedTitle"),
                                        mbYes | mbNo, 7) == mrYes;
    if (reload) {
        F.LoadRecipientFile(file);
        // What the load refused or changed is said, as at a campaign's opening.
        std::string notes;
        // The notes are joined into one message: "a" and "b" become "a||b".
        for (const std::string& n : F.Content().RecipientLoadNotes())
            notes += (notes.empty() ? "" : "||") + n;
        if (!notes.empty())
            MsgDialog(notes, Translate("qsDialogCaptionAttention"), mbOk, 2);
    }
    TouchFileAge(F.RecipientsPage().List().List());
    F.SetCampaignModified(true);
    FAsking = false;
    FWatcher->start();
}

QString TMainRecipientsHost::ResultsFile() const
{
    return TrackingResultsFile(F.CampaignFolder());
}

void TMainRecipientsHost::ResultsFileTick()
{
    const QString file = ResultsFile();
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    // Any difference counts, not just a later time, so a results file put back from an older copy
    // is merged as well. A deleted file changes nothing in the list.
    if (!info.exists() || info.lastModified() == FResultsAge)
        return;
    // The age is stored before the merge, so a merge that fails is not repeated every half second
    // for the same file.
    FResultsAge = info.lastModified();
    ReloadResultsFor(F);
}
