// The recipients and filters pages of the main window: the recipient grid and
// the host of its commands, key panel, seek bar and card; the menus and keys
// that reach them; the merge fields that follow a column rename into the message.
#include "app/shell/recipients/main_recipients_page.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/frame/status_panel.h"
#include "app/shell/recipients/recipient_sources_host.h"
#include "app/shell/sending/send_host.h"

#include "app/shell/recipients/main_blacklists.h"
#include "app/shell/recipients/main_recipients.h"
#include "app/shell/tracking/main_results_page.h"
#include "app/shell/map/map_host.h"
#include "recipients/commands/menu_state.h"
#include "app/shell/recipients/recipients_host.h"
#include "content/editor/editor_views.h"
#include "datalist/grid/data_view.h"
#include "foundation/page_host.h"
#include "platform/cp1252.h"
#include "recipients/commands/recipient_commands.h"
#include "recipients/card/recipient_card.h"
#include "recipients/sent_marking_form.h"
#include "recipients/views/recipient_views.h"
#include "tracking/results_page.h"
#include "foundation/util.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <map>
#include <utility>

namespace {

// A column rename follows everywhere a merge field can stand: the header
// values and lines, the text part, the HTML, the lists of embedded, included,
// attached and linked files, and the tracked-links table.
class TMainMergeContent : public TMergeFieldContent {
public:
    explicit TMainMergeContent(TMainForm& form) : FForm(form) {}
    void ReplaceInContent(const std::string& from, const std::string& to) override
    {
        if (from.empty() || from == to)
            return;
        Edit([&](std::string& text) {
            if (text.find(from) == std::string::npos)
                return false;
            text = StringReplaceAll(text, from, to);
            return true;
        });
    }
    bool RenameFields(const std::vector<TEquivNames>& pairs)
    {
        return Edit([&](std::string& text) { return RenameFieldsInText(text, pairs); });
    }

private:
    // Runs `edit` over every text of the message; true when one changed.
    bool Edit(const std::function<bool(std::string&)>& edit)
    {
        // While a campaign opens, the stored message is the one being read
        // and the views are filled from it afterwards; otherwise the views
        // hold the message and take it back once edited.
        const bool live = !FForm.Store().Loading();
        if (live)
            FForm.SyncContentToStore();
        TCampaignData& data = FForm.Store().Data();
        bool changed = false;
        auto apply = [&](std::string& text) { changed = edit(text) || changed; };
        THeaderValues& h = data.Header;
        for (std::string* field : {&h.FromName, &h.FromEmail, &h.ReplyToName, &h.ReplyToEmail, &h.RecipientName,
                                   &h.RecipientEmail, &h.CcName, &h.CcEmail, &h.BccName, &h.BccEmail,
                                   &h.ConfirmationName, &h.ConfirmationEmail, &h.Subject, &h.Organization})
            apply(*field);
        for (std::string& line : data.HeaderLines)
            apply(line);
        apply(data.TextPart);
        apply(data.HtmlBody);
        for (std::vector<std::string>* list :
             {&data.Lists.Embed, &data.Lists.Objects, &data.Lists.Files, &data.Lists.Links}) {
            bool listChanged = false;
            for (std::string& item : *list)
                listChanged = edit(item) || listChanged;
            if (listChanged)
                std::sort(list->begin(), list->end());
            changed = changed || listChanged;
        }
        // Kept object streams follow their reference.
        std::map<std::string, std::string> streams;
        for (auto& [ref, bytes] : data.ObjectData) {
            std::string key = ref;
            apply(key);
            streams[key] = std::move(bytes);
        }
        data.ObjectData = std::move(streams);
        {
            TTrackedLinks& tracked = data.Lists.Tracked;
            auto notify = std::exchange(tracked.OnChange, nullptr);
            for (int i = 0; i < tracked.Count(); ++i)
                apply(tracked.At(i).Url);
            tracked.OnChange = std::move(notify);
        }
        if (!changed)
            return false;
        if (live) {
            // The model, the editors and the header page show the stored message again.
            FForm.Store().Content().AfterLoad(data);
        }
        FForm.SetCampaignModified(true);
        return true;
    }

    TMainForm& FForm;
};

// The links list of the results page and the recipient grid's link columns
// select each other; the list's tag says which side is following (0 none).
const char kLinkSyncTag[] = "kestrapLinkSync";

void SelectLinkColumnOfList(TMainForm& form, TDataView* list, int row)
{
    if (list->property(kLinkSyncTag).toInt() != 0 || row < 0)
        return;
    auto* page = form.findChild<TResultsPageHost*>();
    const TLinkResult* link = page ? page->LinkResultOfRow(row) : nullptr;
    if (!link)
        return;
    TDataView* grid = form.RecipientsPage().Grid();
    const int index = grid->IndexOfCaption(std::to_string(link->Id));
    if (index < 0)
        return;
    list->setProperty(kLinkSyncTag, 2);
    grid->SetSelectionMode(smColumn, true);
    grid->SelectCol(index);
    list->setProperty(kLinkSyncTag, 0);
}

TDataView* LinkedLinksList(TMainForm& form)
{
    auto* page = form.findChild<TResultsPageHost*>();
    TDataView* list = page ? page->LinksList() : nullptr;
    if (list && !list->property("kestrapLinked").toBool()) {
        list->setProperty("kestrapLinked", true);
        list->OnSelected = [&form, list](TCustomGrille*) { SelectLinkColumnOfList(form, list, list->FocusRow()); };
    }
    return list;
}

void SelectListRowOfLinkColumn(TMainForm& form)
{
    TDataView* list = LinkedLinksList(form);
    if (!list || list->property(kLinkSyncTag).toInt() != 0)
        return;
    auto* page = form.findChild<TResultsPageHost*>();
    TDataView* grid = form.RecipientsPage().Grid();
    TCol* col = grid->SelectedCol();
    const TFieldDef* def = col && col->Kind == ckData ? grid->DataList()->Fields().GetFieldDef(col->Field) : nullptr;
    if (!page || !def || def->ContentKey.Id != ckLinkHits)
        return;
    const int32_t id = std::atoi(col->Caption.c_str());
    for (int i = 0; i < list->RowCount(); ++i)
        if (const TLinkResult* link = page->LinkResultOfRow(i); link && link->Id == id) {
            list->setProperty(kLinkSyncTag, 1);
            list->SelectRow(i);
            list->setProperty(kLinkSyncTag, 0);
            return;
        }
}

}  // namespace

TMainRecipientsPage::TMainRecipientsPage(TMainForm& form)
    : FForm(form), FRecipientGrid(new TDataView), FRecipients(*FRecipientGrid->DataList())
{
}

TMainRecipientsPage::~TMainRecipientsPage() = default;

void TMainRecipientsPage::ReleaseEarly()
{
    // The list outlives the hosts its events reach.
    FRecipients.List().OnRowCountChange = nullptr;
    FRecipients.List().OnFlagChange = nullptr;
    FSources.reset();
    FMergeContent.reset();
}

bool TMainRecipientsPage::RenameFieldsInContent(const std::vector<TEquivNames>& pairs)
{
    return static_cast<TMainMergeContent*>(FMergeContent.get())->RenameFields(pairs);
}

void TMainRecipientsPage::RenameLoadedFields()
{
    // The pairs of the last load are used once.
    const std::vector<TEquivNames> pairs = std::exchange(FRecipients.FieldRenames, {});
    const bool renamed = std::any_of(pairs.begin(), pairs.end(), [](const TEquivNames& p) {
        return !p.OldName.empty() && !p.NewName.empty() && !SameTextAscii(p.OldName, p.NewName);
    });
    if (renamed)
        RenameFieldsInContent(pairs);
}

void TMainRecipientsPage::BuildRecipientsHost()
{
    FRecipientsHost = new TMainRecipients(FRecipientGrid, &FForm);
    FRecipientsHost->SendRunning = [this] { return FForm.FBits.Has(msfSending); };
    FMergeContent = std::make_unique<TMainMergeContent>(FForm);
    InstallSentMarkingBusyWindow(&FForm);
    FRecipientsHost->SetContent(FMergeContent.get());
    // The card's link flags follow the tracked-links table.
    TRecipientCard* card = FRecipientsHost->Card();
    card->IsUnsubscribeLink = [this](const std::string& caption) {
        const TTrackedLinks& links = FForm.FStore->Data().Lists.Tracked;
        const int i = links.IndexOfId(std::atoi(caption.c_str()));
        return i >= 0 && links.Items()[size_t(i)].Unsubscribe;
    };
    card->LinkOrdinal = [this](const std::string& caption) {
        return FForm.FStore->Data().Lists.Tracked.LinkNumber(std::atoi(caption.c_str()));
    };
    // A tracking flag of the card opens the hit details of its cell, as a double click on it does.
    card->OnFlagClicked = [this](int column, int row) {
        const int index = column < 0 ? FRecipientGrid->IndexOfCaption("-1") : column;
        if (index < 0 || index >= FRecipientGrid->GetColCount())
            return;
        if (FRecipientGrid->OnCellClick)
            FRecipientGrid->OnCellClick(FRecipientGrid, FRecipientGrid->GetCol(index), row, ssDouble);
    };
    // The link columns' headers: the unsubscription pictures and the link numbers, counted from 1.
    FRecipientsHost->IsUnsubscribeLink = card->IsUnsubscribeLink;
    FRecipientsHost->LinkNumber = [this](const std::string& caption) {
        return FForm.FStore->Data().Lists.Tracked.LinkNumber(std::atoi(caption.c_str()));
    };
    // A link column shows on the results page, and has an index entry, while its link is followed.
    FRecipientsHost->LinkTitle = [this](const std::string& caption) {
        return ::LinkTitle(FForm.FStore->Data().Lists.Tracked, std::atoi(caption.c_str()), FForm.TrackingActive(),
                           FForm.TrackingOptions() & 1);
    };
    FRecipientsHost->Views().LinkColumnShown = [this](const std::string& caption) {
        return !FRecipientsHost->LinkTitle(caption).isEmpty();
    };
    FRecipientsHost->OnGridSelected = [this] { SelectListRowOfLinkColumn(FForm); };
    // The links list exists once the window is built.
    QTimer::singleShot(0, &FForm, [this] { LinkedLinksList(FForm); });
    // Marking by the blacklists reads the user's lists.
    TRecipientGridCommands& commands = FRecipientsHost->Commands();
    commands.IsBlacklisted = [this](std::string_view address) {
        return FListHost && FListHost->Blacklists().IsBlacklisted(address, !FListHost->Blacklists().LookupOpen());
    };
    commands.BlacklistLookup = [this](bool open) {
        if (!FListHost)
            return;
        if (open) {
            FListHost->Blacklists().OpenLookup();
            FListHost->Blacklists().SortLookup();
        } else {
            FListHost->Blacklists().CloseLookup();
        }
    };
    // The marked count, in the last panel of the status bar.
    auto* marked = new TStatusImagePanel;
    marked->setObjectName(QStringLiteral("sbMarked"));
    // After the counts' panels, which the window adds once it is built.
    QTimer::singleShot(0, &FForm, [this, marked] {
        FForm.statusBar()->addPermanentWidget(marked);
        // The link under the mouse in the editor shows there too, with the
        // image of its kind (4 unsubscribe, 3 tracked, -1 none).
        if (TEditorViews* views = FForm.FContent.Views())
            QObject::connect(views, &TEditorViews::LinkHint, marked, [marked](const QString& text, int image) {
                marked->Show(text, image);
            });
    });
    // The count goes with the tagged rows' picture; on the results grid with
    // the legend's, whose window explains that grid.
    FRecipientsHost->OnMarkedCount = [this, marked](int count) {
        if (count < 0) {
            marked->ClearPanel();
            return;
        }
        int image = siMarked;
        if (FForm.FNotebook->currentIndex() == TMainForm::mpResults) {
            QTabWidget* tabs = FForm.SubPages(TMainForm::mpResults);
            if (!tabs || !tabs->currentWidget() || tabs->currentWidget()->objectName() != QLatin1String("tsResults")) {
                marked->ClearPanel();
                return;
            }
            image = siLegend;
        }
        marked->Show(QString::number(count), image);
    };
}

void TMainRecipientsPage::WireRecipientMenus(QMenu* recipients, QMenu* edit)
{
    // The grid's commands: a submenu of the recipients menu and the grid's context menu.
    recipients->addSeparator();
    QMenu* grid = recipients->addMenu(QString());
    grid->setObjectName(QStringLiteral("TBXGridCommands"));
    grid->menuAction()->setObjectName(QStringLiteral("TBXGridCommands"));
    grid->menuAction()->setProperty("lngKey", QByteArray("qsMenuRecipientList"));
    FForm.FLocalized.push_back(grid->menuAction());
    FRecipientsHost->BuildMenu(grid);
    if (auto* map = FForm.findChild<TMapHost*>())
        map->BuildMapMenu(grid);
    // The Edit menu's column entries act on the grid.
    TRecipientGridCommands& c = FRecipientsHost->Commands();
    BuildColumnMenu(recipients, c);
    const std::pair<const char*, std::function<void()>> columns[] = {
        {"InsertColDV", [&c] { c.InsertColumn(c.NewColumnName(), 0); }},
        {"DeleteColDV", [&c] { c.DeleteColumn(true); }},
        {"PropertiesColDV", [&c] { c.ColumnProperties(false); }},
    };
    for (const auto& [name, run] : columns)
        if (QAction* a = edit->findChild<QAction*>(QString::fromLatin1(name)))
            QObject::connect(a, &QAction::triggered, &FForm, run);
    // The HTML editing menu copies the editor's pop-up menu each time it opens.
    if (QMenu* html = FForm.findChild<QMenu*>(QStringLiteral("TBXEditionHTML")))
        QObject::connect(html, &QMenu::aboutToShow, &FForm, [this, html] { FForm.FContent.BuildHtmlEditorMenu(html); });
}

void TMainRecipientsPage::BuildColumnMenu(QMenu* recipients, TRecipientGridCommands& c)
{
    // "Colonne": the column commands of the recipient grid, whatever the page.
    QMenu* menu = recipients->addMenu(QString());
    menu->setObjectName(QStringLiteral("TBXBtnColonneSubMenu"));
    menu->menuAction()->setObjectName(QStringLiteral("TBXBtnColonneSubMenu"));
    menu->menuAction()->setProperty("lngKey", QByteArray("qsMenuColumn"));
    FForm.FLocalized.push_back(menu->menuAction());
    const std::tuple<const char*, const char*, std::function<void()>> entries[] = {
        {"TBXInsertColBtn", "qsMenuInsertColumn", [&c] { c.InsertColumn(c.NewColumnName(), 0); }},
        {"TBXDeleteColBtn", "qsMenuDeleteColumn", [&c] { c.DeleteColumn(true); }},
        // The grid goes back to row selection with the changed column selected.
        {"TBXColPropBtn", "qsMenuColumnProperties", [&c] { c.ColumnProperties(true); }},
    };
    for (const auto& [name, key, run] : entries) {
        QAction* a = menu->addAction(QString());
        a->setObjectName(QString::fromLatin1(name));
        a->setProperty("lngKey", QByteArray(key));
        FForm.FLocalized.push_back(a);
        QObject::connect(a, &QAction::triggered, &FForm, run);
    }
    // The grid menu's sort submenu, shared: each menu sets its state as it opens.
    QAction* sort = FForm.findChild<QAction*>(QStringLiteral("SousMenuDeTri"));
    if (sort)
        menu->addAction(sort);
    if (QMenu* actions = FRecipientsHost->ColumnActionsMenu())
        menu->addAction(actions->menuAction());
    QObject::connect(menu, &QMenu::aboutToShow, &FForm, [this, menu, sort] {
        TDataView* grid = FRecipientGrid;
        const bool editing = grid && grid->SelectionMode() == smEditing;
        const bool deletable = !editing && CanEditSelectedColumn(grid);
        TCol* col = grid && grid->SelectionMode() != smRows ? grid->SelectedCol() : nullptr;
        const TFieldDef* def =
            col && col->Kind == ckData ? grid->DataList()->Fields().GetFieldDef(col->Field) : nullptr;
        const bool sent = def && def->Name == "Envoy\xE9";
        for (QAction* a : menu->actions()) {
            const QString name = a->objectName();
            if (name == QLatin1String("TBXInsertColBtn"))
                a->setEnabled(grid != nullptr);
            else if (name == QLatin1String("TBXDeleteColBtn"))
                a->setEnabled(deletable);
            else if (name == QLatin1String("TBXColPropBtn"))
                a->setEnabled(deletable && col);
        }
        if (sort)
            sort->setEnabled(!editing && col && !sent);
    });
}

bool TMainRecipientsPage::UpdateGridEditCommands()
{
    auto entry = [this](const char* name) { return FForm.findChild<QAction*>(QString::fromLatin1(name)); };
    for (const char* name : {"InsertColDV", "DeleteColDV", "PropertiesColDV"})
        if (QAction* a = entry(name)) {
            a->setVisible(false);
            a->setEnabled(false);
        }
    QWidget* focus = QApplication::focusWidget();
    const int page = FForm.FNotebook->currentIndex();
    if (page == TMainForm::mpFilters)
        return UpdateBlacklistEditCommands(focus);
    if ((page != TMainForm::mpRecipients && page != TMainForm::mpResults) || !FRecipientsHost->GridHasFocus(focus))
        return false;
    TDataView* grid = FRecipientGrid;
    const bool editable = page == TMainForm::mpRecipients && !FForm.FBits.Has(msfSending);
    // A selected cell is copied and cut as selected rows are.
    SetGridEditEntries(grid, grid->SelectionMode() == smCell || grid->SelectionMode() == smRows, editable);
    if (page == TMainForm::mpRecipients) {
        const bool rowRange = grid->SelectionMode() == smRows && grid->SelStart() >= 0;
        for (const char* name : {"InsertColDV", "DeleteColDV", "PropertiesColDV"}) {
            QAction* a = entry(name);
            a->setProperty("available", true);
            a->setVisible(true);
            a->setEnabled(editable && (std::string_view(name) == "InsertColDV" || !rowRange));
        }
    }
    return true;
}

bool TMainRecipientsPage::UpdateBlacklistEditCommands(QWidget* focus)
{
    TDataView* grid = FListHost ? FListHost->BlacklistsPage().GridWithFocus(focus) : nullptr;
    if (!grid)
        return false;
    SetGridEditEntries(grid, grid->SelectionMode() == smCell || grid->SelectionMode() == smRows,
                       !FForm.FBits.Has(msfSending));
    return true;
}

void TMainRecipientsPage::SetGridEditEntries(TDataView* grid, bool selection, bool editable)
{
    const bool clipboardText = QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasText();
    FForm.FEditTarget = grid;
    auto entry = [this](const char* name) { return FForm.findChild<QAction*>(QString::fromLatin1(name)); };
    entry("EditUndo")->setEnabled(false);
    entry("EditCut")->setEnabled(selection && editable);
    entry("EditCopy")->setEnabled(selection);
    entry("EditDelete")->setEnabled(selection && editable);
    entry("EditPaste")->setEnabled(clipboardText && editable);
    entry("EditSelectAll")->setEnabled(true);
}

bool TMainRecipientsPage::BlacklistEditCommand(QObject* target, int command)
{
    if (!target || !FListHost)
        return false;
    TMainBlacklists& page = FListHost->BlacklistsPage();
    for (const bool emails : {true, false})
        if (target == page.Grid(emails)) {
            page.EditCommand(page.Grid(emails), command);
            return true;
        }
    return false;
}

bool TMainRecipientsPage::RecipientKeyFiltered(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    // The filter sees the browser engine's own objects too, built without
    // type information: the meta-object tells a widget, with no call on them.
    auto* w = static_cast<QWidget*>(QWidget::staticMetaObject.cast(watched));
    if (!w || w->window() != &FForm)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrlF = key->key() == Qt::Key_F && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    const bool f3 = key->key() == Qt::Key_F3 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!ctrlF && !f3)
        return false;
    const int page = FForm.FNotebook->currentIndex();
    if (page != TMainForm::mpRecipients && page != TMainForm::mpResults)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        key->accept();
        return true;
    }
    if (ctrlF)
        FRecipientsHost->ShowSeekBar(page);
    else
        FRecipientsHost->FindNext(page);
    return true;
}

namespace {
// The widest a column of a list just read is made: an address or a name
// whole, without one long comment pushing the others out of the window.
constexpr int kFittedColumnLimit = 320;
}  // namespace

void TMainRecipientsPage::BuildListHosts()
{
    FSources = std::make_unique<TMainRecipientSources>(FForm);
    FListHost = new TMainRecipientsHost(FForm);
    FListHost->Views = &FRecipientsHost->Views();  // its index is put back after every load
    FForm.FSendHost->Blacklists = &FListHost->Blacklists();
    FForm.FSendHost->OnRecipientsChanged = [this] {
        FRecipientGrid->RefreshRows();
        FListHost->UpdateCountsStatus();
    };
    // Every change of rows or marks, whatever made it, shows in every count
    // at once: the status bar, the navigation buttons and the sending page.
    TDataList& list = FRecipients.List();
    list.OnRowCountChange = [this](TCustomDataList*) {
        FListHost->UpdateCountsStatus();
        FRecipientsHost->UpdateMarkedCountStatus();
        FRecipientsHost->UpdateNavigation();
        FForm.FSendHost->Pages().UpdateSendButtons();
    };
    list.OnFlagChange = [this](TCustomDataList*) { FRecipientsHost->UpdateMarkedCountStatus(); };
    // The marked count stands in the last panel beside the list, not beside the map.
    if (QTabWidget* tabs = FForm.SubPages(TMainForm::mpRecipients)) {
        FRecipientsHost->MapTabShown = [tabs] {
            return tabs->currentWidget() && tabs->currentWidget()->objectName() == QLatin1String("tsFrance");
        };
        QObject::connect(tabs, &QTabWidget::currentChanged, FRecipientsHost, [this] { DestPCChange(); });
    }
    // The results page shows the count beside its grid only.
    if (QTabWidget* results = FForm.SubPages(TMainForm::mpResults))
        QObject::connect(results, &QTabWidget::currentChanged, FRecipientsHost, [this] {
            if (FForm.FNotebook->currentIndex() == TMainForm::mpResults)
                FRecipientsHost->UpdateMarkedCountStatus();
        });
}

void TMainRecipientsPage::DestPCChange()
{
    QTabWidget* tabs = FForm.SubPages(TMainForm::mpRecipients);
    auto* marked = FForm.findChild<TStatusImagePanel*>(QStringLiteral("sbMarked"));
    if (!tabs || !marked)
        return;
    if (tabs->currentWidget() && tabs->currentWidget()->objectName() == QLatin1String("TsDestinataires"))
        FRecipientsHost->UpdateMarkedCountStatus();
    else
        marked->ClearPanel();
}

void TMainRecipientsPage::BeforeListLoad()
{
    if (FListHost)
        FListHost->BeforeLoad();
}

void TMainRecipientsPage::ListLoaded()
{
    RenameLoadedFields();
    // The special columns are styled for the page as the columns are made.
    FRecipientGrid->RebuildCols();
    FRecipientGrid->RefreshRows();
    FRecipientGrid->SetTopRow(0);
    FRecipientGrid->FitUnsizedCols(kFittedColumnLimit);
    FRecipientsHost->ListLoaded();
    if (FListHost)
        FListHost->AfterLoad();
}

void TMainRecipientsPage::SaveBlacklists()
{
    if (FListHost)
        FListHost->SaveBlacklists();
}
