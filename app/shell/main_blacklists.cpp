/*
 * Runs the e-mail and the domain blacklist pages over one TBlacklists object. In the member
 * arrays, index 0 is the e-mail page and index 1 the domain page. Build makes a page's tool bar
 * and connects it to the handlers; those that alter a list finish with Changed, which refreshes
 * the grid, marks its list modified and reports the new counts. Searching and exporting alter
 * nothing and leave Changed out.
 */
#include "app/shell/main_blacklists.h"

#include "datalist/grid/data_view.h"
#include "foundation/msg_dialog.h"
#include "foundation/shell_services.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "recipients/blacklist.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The button is made without a parent; it gets the tab as parent when Build adds the bar to the
// tab's layout.
QToolButton* Button(QHBoxLayout* bar, const char* name, const char* key)
{
    auto* b = new QToolButton;
    b->setObjectName(QString::fromLatin1(name));
    b->setText(TranslateQ(key));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

}  // namespace

TMainBlacklists::TMainBlacklists(TBlacklists& lists, TDataView* emails, TDataView* domains, QWidget* emailTab,
                                 QWidget* domainTab, QObject* parent)
    : QObject(parent), FLists(lists), FGrids{emails, domains}
{
    emails->setObjectName(QStringLiteral("DataViewBlack"));
    domains->setObjectName(QStringLiteral("DataViewBlackDom"));
    // One column of addresses: room for a usual one.
    emails->DefColWidth = domains->DefColWidth = 280;
    Build(emailTab, true);
    Build(domainTab, false);
    Refresh();
}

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
    auto* bar = new QHBoxLayout;
    FEdits[i] = new QLineEdit;
    FEdits[i]->setObjectName(QLatin1String(emails ? "NewBlackAddEdit" : "NewBlackDomEdit"));
    FEdits[i]->setPlaceholderText(TranslateQ(emails ? "qsBlackEmailPlaceholder" : "qsBlackDomainPlaceholder"));
    bar->addWidget(FEdits[i], 1);
    FAddButtons[i] = Button(bar, emails ? "BlackAddBut" : "BlackDomAddBut", "qsBlackAdd");
    // The edit starts empty, and textChanged fires on a change only, so the first state has to be
    // set by hand.
    FAddButtons[i]->setEnabled(false);
    if (emails) {
        FSearchButton = Button(bar, "BlackSearchBut", "qsBlackSearch");
        FSearchButton->setEnabled(false);
        connect(FSearchButton, &QToolButton::clicked, this, [this] { SearchEmail(); });
    }
    // The index is captured by value because the handler outlives Build. The test for 0 keeps
    // typing in the domain edit from switching the search button, which belongs to the e-mail
    // page.
    connect(FEdits[i], &QLineEdit::textChanged, this, [this, i](const QString& text) {
        FAddButtons[i]->setEnabled(!text.isEmpty());
        if (i == 0)
            FSearchButton->setEnabled(!text.isEmpty());
    });
    connect(FEdits[i], &QLineEdit::returnPressed, this, [this, emails] { emails ? AddEmail() : AddDomain(); });
    connect(FAddButtons[i], &QToolButton::clicked, this, [this, emails] { emails ? AddEmail() : AddDomain(); });
    connect(Button(bar, emails ? "BlacklistDeleteBut" : "BlackDomDelBut", "qsBlackDelete"), &QToolButton::clicked,
            this, [this, emails] { DeleteSelection(emails); });
    connect(Button(bar, emails ? "BlackListClearBut" : "BlackDomDelAllBut", "qsBlackClear"), &QToolButton::clicked,
            this, [this, emails] { Clear(emails); });
    connect(Button(bar, emails ? "BlacklistImportBut" : "BlackDomImportBut", "qsBlackImport"),
            &QToolButton::clicked, this, [this, emails] { Import(emails); });
    connect(Button(bar, emails ? "BlackListExportBut" : "BlackDomExportBut", "qsBlackExport"),
            &QToolButton::clicked, this, [this, emails] { Export(emails); });
    layout->addLayout(bar);
    layout->addWidget(FGrids[i], 1);
}

void TMainBlacklists::Refresh()
{
    for (TDataView* grid : FGrids) {
        grid->RebuildCols();
        grid->RefreshRows();
    }
}

// The rows are refreshed and the list marked before the callback runs, so whoever reads the counts
// there finds the grid up to date.
void TMainBlacklists::Changed(bool emails)
{
    TDataView* grid = FGrids[emails ? 0 : 1];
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
    const std::string text = cp1252::FromQString(FEdits[0]->text());
    if (!IsValidEmail(TrimText(text))) {
        DoBeep();
        return;
    }
    // The edit keeps its text: the next address is often a variant of it.
    const int row = FLists.AddEmail(text, true);
    Changed(true);
    // The list's row number is not the grid's: the row object is looked up to get its displayed
    // position. This has to follow Changed, whose refresh brings the new row into the grid.
    if (row >= 0)
        FGrids[0]->SelectRow(FGrids[0]->IndexOfRow(FLists.Emails().GetRow(row)));
}

void TMainBlacklists::AddDomain()
{
    FLists.AddDomain(cp1252::FromQString(FEdits[1]->text()));
    FEdits[1]->clear();
    Changed(false);
}

void TMainBlacklists::SearchEmail()
{
    int row = -1;
    try {
        row = FLists.SearchEmail(cp1252::FromQString(FEdits[0]->text()));
    } catch (const EKestrapError&) {
        // A search that throws is answered with a beep, while one that finds nothing returns a
        // negative row and ends silently.
        DoBeep();
        return;
    }
    if (row < 0)
        return;
    const int shown = FGrids[0]->IndexOfRow(FLists.Emails().GetRow(row));
    // A row of the list may have no displayed position; the selection and the focus then stay
    // where they are.
    if (shown >= 0) {
        FGrids[0]->SelectRow(shown);
        FGrids[0]->setFocus();
    }
}

void TMainBlacklists::DeleteSelection(bool emails)
{
    TDataView* grid = FGrids[emails ? 0 : 1];
    // Nothing is deleted while the sending flag is set. Without shell services that flag cannot be
    // asked for and does not hold the deletion back.
    if (grid->RowCount() == 0 || (HasShellServices() && Shell().HasStateFlag(msfSending)))
        return;
    int a = grid->FocusRow(), b = a;
    // A selection may have been made upwards: with start 7 and end 3, a becomes 3 and b 7, and
    // five rows go. In other selection modes just the focused row is taken.
    if (grid->SelectionMode() == smRows) {
        a = std::min(grid->SelStart(), grid->SelEnd());
        b = std::max(grid->SelStart(), grid->SelEnd());
    }
    if (a < 0)
        return;
    // Rows are flagged first and purged together, since removing them inside the loop would shift
    // the displayed positions still to be visited. No return lies between here and EndUpdate, so
    // the pair stays balanced.
    grid->BeginUpdate();
    for (int r = a; r <= b && r < grid->RowCount(); ++r)
        grid->DisplayedRow(r)->SetFlag(rfDelete, true);
    grid->DataList()->PurgeDeleted();
    grid->RefreshRows();
    if (grid->RowCount() > 0)
        grid->SelectRow(std::clamp(a, 0, grid->RowCount() - 1));
    grid->EndUpdate();
    Changed(emails);
}

void TMainBlacklists::Clear(bool emails)
{
    // A ConfirmClear callback replaces the message box altogether, and its answer is taken as it
    // is.
    const bool yes = ConfirmClear ? ConfirmClear()
                                  : MsgDialog(Translate("qsDeleteBlackListConfirm"),
                                              Translate("qsDeleteBlackListCaption"), mbYes | mbNo, 0) == mrYes;
    if (!yes)
        return;
    emails ? FLists.ClearEmails() : FLists.ClearDomains();
    Changed(emails);
}

void TMainBlacklists::Import(bool emails, const QString& file)
{
    QString chosen = file;
    // A file given by the caller skips the dialog. Without one, a cancelled dialog or absent shell
    // services end the import before the list is touched.
    if (chosen.isEmpty()) {
        QStringList files;
        if (!HasShellServices() || !Shell().ExecOpenDialog(8, QString(), false, files) || files.isEmpty())
            return;
        chosen = files.first();
    }
    FLists.Import(chosen, emails);
    FGrids[emails ? 0 : 1]->AdjustColWidths();
    Changed(emails);
}

void TMainBlacklists::Export(bool emails, const QString& file)
{
    QString chosen = file;
    if (chosen.isEmpty() && HasShellServices())
        chosen = Shell().ExecSaveDialog(8, QString());
    // An empty path, as when there is no file and no shell services, ends quietly; the error
    // message is kept for an export that was tried and failed.
    if (!chosen.isEmpty() && !FLists.Export(chosen, emails))
        ShowErrorMessage(Translate("qsBlackExportFailed"), 4);
}
