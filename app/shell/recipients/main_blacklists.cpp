/*
 * Drives two blacklist tabs, one for e-mail addresses and one for domains, on top of grids and
 * lists that the caller hands in. Paired arrays hold the e-mail side at index 0 and the domain
 * side at index 1. Tool bar buttons and grid commands change the lists and then pass through
 * Changed, which refreshes the grid, marks its data list modified and reports new counts. The
 * e-mail side can also show a domain index, whose on or off state is simply whether its panel is
 * hidden. Adding, deleting, clearing, importing and typing into cells are refused while a send
 * runs.
 */
#include "app/shell/recipients/main_blacklists.h"

#include "app/shell/frame/main_icons.h"
#include "datalist/content_kinds.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/grid_table.h"
#include "datalist/grid/key_view.h"
#include "datalist/key_spec.h"
#include "foundation/msg_dialog.h"
#include "foundation/shell_services.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "recipients/blacklist.h"
#include "recipients/commands/recipient_commands.h"
#include "recipients/views/recipient_views.h"
#include "recipients/views/view_prefs.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A tool bar button; `withText` keeps its caption beside the icon, others
// show the icon with the caption as tool tip (the caption alone without icon).
QToolButton* Button(QToolBar* bar, const char* name, const char* key, const char* icon, bool withText = false)
{
    auto* b = new QToolButton;
    b->setObjectName(QString::fromLatin1(name));
    // The key stays on the button as a property, because Retranslate finds the buttons to update
    // by it.
    b->setProperty("lngKey", QByteArray(key));
    b->setText(TranslateQ(key));
    b->setToolTip(b->text());
    b->setIcon(ProgramIcon(icon));
    b->setAutoRaise(true);
    // The null test comes first, so a button without an icon shows its caption even when
    // `withText` is false.
    b->setToolButtonStyle(b->icon().isNull() ? Qt::ToolButtonTextOnly
                          : withText        ? Qt::ToolButtonTextBesideIcon
                                            : Qt::ToolButtonIconOnly);
    bar->addWidget(b);
    return b;
}

}  // namespace

// The handlers and commands are set up first, then Build lays out each tab, and Refresh fills the
// grids last. FGuards holds the same grids as FGrids, but as guarded pointers for the destructor.
TMainBlacklists::TMainBlacklists(TBlacklists& lists, TDataView* emails, TDataView* domains, QWidget* emailTab,
                                 QWidget* domainTab, QObject* parent)
    : QObject(parent), FLists(lists), FGrids{emails, domains}, FGuards{emails, domains}, FTabs{emailTab, domainTab}
{
    emails->setObjectName(QStringLiteral("DataViewBlack"));
    domains->setObjectName(QStringLiteral("DataViewBlackDom"));
    // One column of addresses: room for a usual one.
    emails->DefColWidth = domains->DefColWidth = 280;
    for (int i = 0; i < 2; ++i) {
        const bool mails = i == 0;
        FCommands[i] = std::make_unique<TRecipientGridCommands>(FGrids[i]);
        TRecipientGridCommands& c = *FCommands[i];
        c.RecipientList = false;
        c.AddressContent = mails ? ckEmail : ckDomain;
        c.Beep = [this] { DoBeep(); };
        // Changes made through the grid's own commands end in Changed too, as those of the tool
        // bar do.
        c.OnRowsChanged = [this, mails] { Changed(mails); };
        // Keys pass untouched while a cell is being edited, so that the editor gets them.
        // Otherwise a key the commands accept is set to 0, which marks it as used.
        FGrids[i]->OnKeyDown = [this, i](TCustomGrille*, int& key, TShiftState shift) {
            if (FGrids[i]->SelectionMode() != smEditing && FCommands[i]->KeyDown(key, ModifiersFromShift(shift)))
                key = 0;
        };
        // Typing into a cell: not while a send runs; the value is trimmed and
        // the domain index follows.
        FGrids[i]->OnCanEdit = [this](TCustomGrille*, TCol*, int) { return !Sending(); };
        // CommitCell may rewrite `value` before it is stored. Only the e-mail grid has an index to
        // follow, and RebuildIndex returns at once while that index is hidden.
        FGrids[i]->OnSetStringCell = [this, i](TCustomGrille*, TCol* col, int row, std::string& value) {
            FCommands[i]->CommitCell(col, row, value);
            if (i == 0)
                RebuildIndex();
        };
        FGrids[i]->OnGetPopupMenu = [this](TCustomGrille*, Qt::MouseButton button, TShiftState, TCol*, int) -> QMenu* {
            return button == Qt::RightButton && PopupMenu ? PopupMenu() : nullptr;
        };
        // Headers sort as the recipient grid's do (Shift, Ctrl for a second
        // key); rows are picked in ranges.
        FGrids[i]->SetOptions(FGrids[i]->Options() | goColSort | goMultiColSOrt | goMultiSelect);
        FGrids[i]->OnHeaderClick = [this, i](TCustomGrille*, TCol* col, TShiftState shift) {
            DataViewHeaderClick(FGrids[i], col, ModifiersFromShift(shift), shift & ssDouble);
        };
    }
    Build(emailTab, true);
    Build(domainTab, false);
    Refresh();
    // The callback can be called after this object is gone, so it holds a QPointer and tests it
    // instead of capturing `this`.
    AddRetranslator([self = QPointer<TMainBlacklists>(this)] {
        if (self)
            self->Retranslate();
    });
}

TMainBlacklists::~TMainBlacklists()
{
    // The grids may go first when the window closes.
    for (const QPointer<TDataView>& grid : FGuards) {
        // A QPointer reads null once its grid is destroyed, so a grid that went first is skipped
        // instead of being written through.
        if (!grid)
            continue;
        grid->OnKeyDown = nullptr;
        grid->OnGetPopupMenu = nullptr;
        grid->OnCanEdit = nullptr;
        grid->OnSetStringCell = nullptr;
    }
}

// Fills one tab: the tool bar on top, the grid below. The e-mail tab additionally gets the search
// button, the domain index and a splitter. FIndexAction and FKeyPanel are created only there, so
// that tab must be built before Retranslate or DomainIndex is called.
void TMainBlacklists::Build(QWidget* tab, bool emails)
{
    const int i = emails ? 0 : 1;
    auto* layout = qobject_cast<QVBoxLayout*>(tab->layout());
    if (!layout) {
        layout = new QVBoxLayout(tab);
    }
    // The placeholder note goes.
    for (QLabel* note : tab->findChildren<QLabel*>(QStringLiteral("PendingNote"), Qt::FindDirectChildrenOnly))
        delete note;
    layout->setContentsMargins(2, 2, 2, 2);
    // A tool bar: what does not fit a narrow window goes to its overflow menu.
    auto* bar = new QToolBar;
    bar->setObjectName(QLatin1String(emails ? "TBXBlackEmails" : "TBXBlackDomains"));
    bar->setIconSize(QSize(16, 16));
    FEdits[i] = new QLineEdit;
    FEdits[i]->setObjectName(QLatin1String(emails ? "NewBlackAddEdit" : "NewBlackDomEdit"));
    FEdits[i]->setMinimumWidth(200);
    FEdits[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FEdits[i]->setPlaceholderText(TranslateQ(emails ? "qsBlackEmailPlaceholder" : "qsBlackDomainPlaceholder"));
    bar->addWidget(FEdits[i]);
    // On an edit the key stands for the placeholder, not the text, and Retranslate treats it so.
    FEdits[i]->setProperty("lngKey", QByteArray(emails ? "qsBlackEmailPlaceholder" : "qsBlackDomainPlaceholder"));
    FAddButtons[i] = Button(bar, emails ? "BlackAddBut" : "BlackDomAddBut", "qsBlackAdd", "add", true);
    // The edit starts empty, and the textChanged handler below runs only on a change, so the first
    // state is set by hand.
    FAddButtons[i]->setEnabled(false);
    if (emails) {
        FSearchButton = Button(bar, "BlackSearchBut", "qsBlackSearch", "find", true);
        FSearchButton->setEnabled(false);
        connect(FSearchButton, &QToolButton::clicked, this, [this] { SearchEmail(); });
        // The domain index: a check item (tool bar and Filters menu) that
        // shows the key view at the e-mail grid's left, in a splitter with it.
        FIndexAction = new QAction(this);
        FIndexAction->setObjectName(QStringLiteral("TBXIndexationBlack"));
        FIndexAction->setCheckable(true);
        FIndexAction->setIcon(ProgramIcon("domain-index"));
        FIndexAction->setText(TranslateQ("qsBlackDomainIndex"));
        // `triggered` comes from a user's click and not from setChecked, so SetDomainIndex can
        // correct the check mark without calling itself again.
        connect(FIndexAction, &QAction::triggered, this, [this](bool checked) { SetDomainIndex(checked); });
        FIndexButton = new QToolButton;
        FIndexButton->setObjectName(QStringLiteral("BlackIndexBut"));
        // As the default action, FIndexAction gives the button its icon, text and check mark, so a
        // change to the action shows on the button too.
        FIndexButton->setDefaultAction(FIndexAction);
        FIndexButton->setAutoRaise(true);
        FIndexButton->setToolButtonStyle(FIndexAction->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        bar->addWidget(FIndexButton);
    }
    connect(FEdits[i], &QLineEdit::textChanged, this, [this, i](const QString& text) {
        FAddButtons[i]->setEnabled(!text.isEmpty());
        if (i == 0)
            FSearchButton->setEnabled(!text.isEmpty());
    });
    // Return does not look at whether the button is enabled, so AddEmail has to check the address
    // itself.
    connect(FEdits[i], &QLineEdit::returnPressed, this, [this, emails] { emails ? AddEmail() : AddDomain(); });
    connect(FAddButtons[i], &QToolButton::clicked, this, [this, emails] { emails ? AddEmail() : AddDomain(); });
    bar->addSeparator();
    connect(Button(bar, emails ? "BlacklistDeleteBut" : "BlackDomDelBut", "qsBlackDelete", "delete"),
            &QToolButton::clicked, this, [this, emails] { DeleteSelection(emails); });
    connect(Button(bar, emails ? "BlackListClearBut" : "BlackDomDelAllBut", "qsBlackClear", "remove-all"),
            &QToolButton::clicked, this, [this, emails] { Clear(emails); });
    connect(Button(bar, emails ? "BlacklistImportBut" : "BlackDomImportBut", "qsBlackImport", "import"),
            &QToolButton::clicked, this, [this, emails] { Import(emails); });
    connect(Button(bar, emails ? "BlackListExportBut" : "BlackDomExportBut", "qsBlackExport", "export"),
            &QToolButton::clicked, this, [this, emails] { Export(emails); });
    layout->addWidget(bar);
    // The domain tab has no index, so its grid goes straight into the layout and the rest of the
    // method concerns the e-mail tab only.
    if (!emails) {
        layout->addWidget(FGrids[i], 1);
        return;
    }
    FSplitter = new QSplitter(Qt::Horizontal);
    FSplitter->setObjectName(QStringLiteral("spBlackKeyView"));
    FSplitter->setChildrenCollapsible(false);
    FKeyPanel = new QWidget;
    FKeyPanel->setObjectName(QStringLiteral("pnlKeyViewBlack"));
    auto* keyLayout = new QVBoxLayout(FKeyPanel);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    FKeyView = new TKeyView;
    FKeyView->setObjectName(QStringLiteral("KeyViewBlack"));
    FKeyView->SetDataView(FGrids[0]);
    // Its key column is headed as the recipients' domain index is, by the
    // one painting of key views.
    InstallKeyViewPainting(FKeyView, FGrids[0], TRecipientPaintHooks{}, [](const std::string& key) { return Translate(key); });
    keyLayout->addWidget(FKeyView);
    FKeyPanel->setMinimumWidth(120);
    // Hidden explicitly, so DomainIndex answers false from the start.
    FKeyPanel->hide();
    FSplitter->addWidget(FKeyPanel);
    FSplitter->addWidget(FGrids[0]);
    // Child 1 is the grid: it takes the extra width when the window grows, while the index panel
    // keeps its own.
    FSplitter->setStretchFactor(1, 1);
    layout->addWidget(FSplitter, 1);
}

// Walks the children of both tabs and translates those that carry an "lngKey". The index button
// carries none, so its text is renewed through the action at the end.
void TMainBlacklists::Retranslate()
{
    for (QWidget* tab : FTabs) {
        for (QToolButton* b : tab->findChildren<QToolButton*>())
            if (b->property("lngKey").isValid()) {
                b->setText(TranslateQ(b->property("lngKey").toByteArray().toStdString()));
                b->setToolTip(b->text());
            }
        for (QLineEdit* e : tab->findChildren<QLineEdit*>())
            if (e->property("lngKey").isValid())
                e->setPlaceholderText(TranslateQ(e->property("lngKey").toByteArray().toStdString()));
    }
    FIndexAction->setText(TranslateQ("qsBlackDomainIndex"));
}

bool TMainBlacklists::DomainIndex() const
{
    // isHidden tells whether the panel itself was hidden. isVisible would also be false whenever
    // the e-mail tab is not in front, and the index would then seem switched off.
    return !FKeyPanel->isHidden();
}

void TMainBlacklists::SetDomainIndex(bool shown)
{
    TDataList* list = FGrids[0]->DataList();
    const int field = list->FindContentField(ckEmail);
    // Without an e-mail field there is nothing to take domains from, so a request to show the
    // index becomes a request to hide it.
    shown = shown && field >= 0;
    // Set before the early return: a click has already ticked the action, and the tick must be
    // taken back when the index cannot be shown.
    FIndexAction->setChecked(shown);
    if (shown == DomainIndex())
        return;
    FGrids[0]->BeginUpdate();
    // The filter goes in both directions. If it stayed when the panel is hidden, rows would be
    // missing with no index left to bring them back.
    list->ClearFilter();
    if (shown) {
        list->SetKey(field, KeySpecDomain, false);
    } else {
        list->SetKey(-1);
    }
    FGrids[0]->RefreshRows();
    FKeyPanel->setVisible(shown);
    if (shown) {
        FKeyView->Rebuild();
        // The panel at the left, the splitter at its right edge.
        const int total = FSplitter->width();
        // A third of the width, held between 200 and 320: a width of 900 gives 300, 1200 gives 320
        // instead of 400, and 450 gives 200 instead of 150.
        const int panel = std::clamp(total / 3, 200, 320);
        // The sizes are set only if more than 200 remain for the grid. At 450 the split is 200 and
        // 250; at 390 the splitter keeps the sizes it has.
        if (total > panel + 200)
            FSplitter->setSizes({panel, total - panel});
    }
    FGrids[0]->EndUpdate();
}

// Brings the index in line after e-mail rows were added, removed or edited. It refreshes the
// grid's rows as well, so Changed calls either this or RefreshRows.
void TMainBlacklists::RebuildIndex()
{
    if (!DomainIndex())
        return;
    TDataList* list = FGrids[0]->DataList();
    const int field = list->FindContentField(ckEmail);
    if (field < 0) {
        // The panel is still showing here, so this call gets past the early return in
        // SetDomainIndex and really removes key and filter.
        SetDomainIndex(false);
        return;
    }
    // The keys follow the rows as they are now; a domain filter that no
    // longer matches any row is dropped with its key.
    FGrids[0]->BeginUpdate();
    list->SetKey(field, KeySpecDomain, true);
    FGrids[0]->RefreshRows();
    FKeyView->Rebuild();
    FGrids[0]->EndUpdate();
}

// The grid with the focus decides. Failing that, the tab in view does, which covers focus in the
// address edit or a cell being edited. Null when neither tab is visible.
TRecipientGridCommands* TMainBlacklists::ActiveCommands() const
{
    if (TDataView* grid = GridWithFocus(QApplication::focusWidget()))
        return FCommands[grid == FGrids[0] ? 0 : 1].get();
    for (int i = 0; i < 2; ++i)
        if (FTabs[i]->isVisible())
            return FCommands[i].get();
    return nullptr;
}

TDataView* TMainBlacklists::GridWithFocus(const QWidget* focus) const
{
    // The focus may sit on a widget inside the grid, hence the ancestor test. A grid in editing
    // mode does not count, and a null `focus` matches neither grid.
    for (TDataView* grid : FGrids)
        if (focus && (focus == grid || grid->isAncestorOf(focus)) && grid->SelectionMode() != smEditing)
            return grid;
    return nullptr;
}

void TMainBlacklists::EditCommand(TDataView* grid, int command)
{
    // A grid other than the e-mail one is taken to be the domain grid, so callers pass one of the
    // two.
    TRecipientGridCommands& c = *FCommands[grid == FGrids[0] ? 0 : 1];
    switch (command) {
    case 1: c.GridCut(); break;
    case 2: c.GridCopy(); break;
    case 3: c.GridPaste(); break;
    case 5: c.GridDelete(); break;
    case 6: grid->SelectAll(); break;
    default: break;
    }
}

bool TMainBlacklists::Sending() const
{
    // Without shell services no send is assumed; the order of the test keeps Shell() from being
    // called then.
    return HasShellServices() && Shell().HasStateFlag(msfSending);
}

void TMainBlacklists::Refresh()
{
    for (TDataView* grid : FGrids) {
        grid->RebuildCols();
        grid->RefreshRows();
    }
}

void TMainBlacklists::Changed(bool emails)
{
    TDataView* grid = FGrids[emails ? 0 : 1];
    // RebuildIndex refreshes the rows itself, so they are not refreshed a second time here.
    if (emails && DomainIndex())
        RebuildIndex();
    else
        grid->RefreshRows();
    grid->DataList()->SetModified(true);
    if (OnCountsChanged)
        OnCountsChanged();
}

void TMainBlacklists::DoBeep()
{
    if (Beep)
        Beep();
    else
        QApplication::beep();
}

void TMainBlacklists::AddEmail()
{
    if (Sending())
        return;
    const std::string text = cp1252::FromQString(FEdits[0]->text());
    // The check runs on a trimmed copy, so blanks around an address do not get it refused; the
    // list receives the text as typed.
    if (!IsValidEmail(TrimText(text))) {
        DoBeep();
        return;
    }
    // The edit keeps its text: the next address is often a variant of it.
    const int row = FLists.AddEmail(text, true);
    Changed(true);
    if (row < 0)
        return;
    // The row is kept as a pointer because its place in the list and its place in the grid differ
    // once the grid is sorted or filtered.
    TRow* added = FLists.Emails().GetRow(row);
    if (FGrids[0]->IndexOfRow(added) < 0 && DomainIndex()) {
        // Hidden by the domains checked in the index: every domain shows again.
        FLists.Emails().ClearFilter();
        FGrids[0]->RefreshRows();
        // The index is rebuilt after the filter is cleared, so that it does not go on showing the
        // old choice of domains.
        FKeyView->Rebuild();
    }
    // Looked up again, since the refresh above may have given the row its place only now.
    const int shown = FGrids[0]->IndexOfRow(added);
    if (shown >= 0)
        FGrids[0]->SelectRow(shown);
}

void TMainBlacklists::AddDomain()
{
    if (Sending())
        return;
    FLists.AddDomain(cp1252::FromQString(FEdits[1]->text()));
    // Unlike the e-mail edit this one is emptied, and the textChanged handler then disables the
    // Add button.
    FEdits[1]->clear();
    Changed(false);
}

// Looks the typed address up and selects its row. It changes nothing in the list, so it is allowed
// during a send. A lookup that throws EKestrapError beeps; an address that is not found leaves the
// selection alone.
void TMainBlacklists::SearchEmail()
{
    int row = -1;
    try {
        row = FLists.SearchEmail(cp1252::FromQString(FEdits[0]->text()));
    } catch (const EKestrapError&) {
        DoBeep();
        return;
    }
    if (row < 0)
        return;
    const int shown = FGrids[0]->IndexOfRow(FLists.Emails().GetRow(row));
    // A match hidden by the domain filter has no place in the grid; the filter stays and neither
    // selection nor focus moves.
    if (shown >= 0) {
        FGrids[0]->SelectRow(shown);
        FGrids[0]->setFocus();
    }
}

void TMainBlacklists::DeleteSelection(bool emails)
{
    TDataView* grid = FGrids[emails ? 0 : 1];
    if (grid->RowCount() == 0 || Sending())
        return;
    // Outside row selection the range is just the focused row, and a negative one means there is
    // nothing to delete.
    int a = grid->FocusRow(), b = a;
    if (grid->SelectionMode() == smRows) {
        // The selection may run upwards: a start of 7 and an end of 3 give rows 3 to 7.
        a = std::min(grid->SelStart(), grid->SelEnd());
        b = std::max(grid->SelStart(), grid->SelEnd());
    }
    if (a < 0)
        return;
    grid->BeginUpdate();
    // Rows are only flagged in the loop and purged together afterwards. Removing them one by one
    // would shift the displayed rows under `r`.
    for (int r = a; r <= b && r < grid->RowCount(); ++r)
        grid->DisplayedRow(r)->SetFlag(rfDelete, true);
    grid->DataList()->PurgeDeleted();
    grid->RefreshRows();
    // Selects the row that moved up into the gap, or the last one. With rows 8 and 9 of ten
    // deleted, eight remain and 8 is clamped to 7.
    if (grid->RowCount() > 0)
        grid->SelectRow(std::clamp(a, 0, grid->RowCount() - 1));
    grid->EndUpdate();
    Changed(emails);
}

void TMainBlacklists::Clear(bool emails)
{
    if (Sending())
        return;
    // ConfirmClear, when set, answers in place of the dialog.
    const bool yes = ConfirmClear ? ConfirmClear()
                                  : MsgDialog(Translate("qsDeleteBlackListConfirm"),
                                              Translate("qsDeleteBlackListCaption"), mbYes | mbNo, 0) == mrYes;
    if (!yes)
        return;
    emails ? FLists.ClearEmails() : FLists.ClearDomains();
    Changed(emails);
}

// An empty `file` asks the user for one; a given path skips the dialog. Without shell services or
// with the dialog cancelled, nothing changes.
void TMainBlacklists::Import(bool emails, const QString& file)
{
    if (Sending())
        return;
    QString chosen = file;
    if (chosen.isEmpty()) {
        QStringList files;
        if (!HasShellServices() || !Shell().ExecOpenDialog(8, QString(), false, files) || files.isEmpty())
            return;
        chosen = files.first();
    }
    const TBlacklists::TImportResult result = FLists.Import(chosen, emails);
    FGrids[emails ? 0 : 1]->AdjustColWidths();
    // Comes before the report, so the grid already shows the imported rows while the message is
    // open.
    Changed(emails);
    // The user learns what went in and which lines did not.
    const std::string report = TBlacklists::ImportReport(result, emails);
    const bool refused = !result.Refused.empty();
    // ShowImportReport, when set, takes the report instead of the dialog and is told whether any
    // line was refused.
    if (ShowImportReport)
        ShowImportReport(report, refused);
    else
        MsgDialog(report, Translate("qsBlackImportCaption"), mbOk, refused ? 2 : 0);
}

// Only reads the list, so a running send does not stop it. A cancelled dialog leaves `chosen`
// empty and ends quietly; the error message is kept for an export that fails.
void TMainBlacklists::Export(bool emails, const QString& file)
{
    QString chosen = file;
    if (chosen.isEmpty() && HasShellServices())
        chosen = Shell().ExecSaveDialog(8, QString());
    if (!chosen.isEmpty() && !FLists.Export(chosen, emails))
        ShowErrorMessage(Translate("qsBlackExportFailed"), 4);
}
