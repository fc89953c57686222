// The main window's side of the recipient grid: the host of its commands,
// key panel, seek bar and card; the menus and keys that reach them; the merge
// fields that follow a column rename into the message.
#include "app/shell/main_form.h"

#include "app/shell/main_blacklists.h"
#include "app/shell/main_recipients.h"
#include "app/shell/recipients_host.h"
#include "content/editor/editor_views.h"
#include "datalist/grid/data_view.h"
#include "foundation/page_host.h"
#include "platform/cp1252.h"
#include "recipients/commands/recipient_commands.h"
#include "recipients/card/recipient_card.h"
#include "recipients/views/recipient_views.h"
#include "foundation/util.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace {

// A column rename follows into the subject, the text part and the HTML part.
class TMainMergeContent : public TMergeFieldContent {
public:
    explicit TMainMergeContent(TMainForm& form) : FForm(form) {}
    void ReplaceInContent(const std::string& from, const std::string& to) override
    {
        if (from.empty() || from == to)
            return;
        FForm.SyncContentToStore();
        TCampaignData& data = FForm.Store().Data();
        bool changed = false;
        auto replace = [&](std::string& text) {
            const std::string before = text;
            text = StringReplaceAll(text, from, to);
            changed = changed || text != before;
        };
        replace(data.Header.Subject);
        for (std::string& line : data.HeaderLines)
            replace(line);
        replace(data.TextPart);
        replace(data.HtmlBody);
        if (!changed)
            return;
        // The views show the stored message again.
        if (TEditorViews* views = FForm.EditorViews()) {
            views->TextMemo()->setPlainText(TMainContent::TextPartToMemo(data.TextPart));
            views->SyncHtmlViews(true);
        }
        if (TPageHost* header = FForm.StartPage(TMainForm::pgHeader)) {
            const QString subject = header->ElementValue(QStringLiteral("EditObject"));
            const QString fromQ = cp1252::ToQString(from), toQ = cp1252::ToQString(to);
            if (subject.contains(fromQ))
                header->SetElementValue(QStringLiteral("EditObject"), QString(subject).replace(fromQ, toQ));
        }
        FForm.SetCampaignModified(true);
    }

private:
    TMainForm& FForm;
};

}  // namespace

void TMainForm::BuildRecipientsHost()
{
    FRecipientsHost = new TMainRecipients(FRecipientGrid, this);
    FRecipientsHost->SendRunning = [this] { return FBits.Has(msfSending); };
    FMergeContent = std::make_unique<TMainMergeContent>(*this);
    FRecipientsHost->SetContent(FMergeContent.get());
    // The card's link flags follow the tracked-links table.
    TRecipientCard* card = FRecipientsHost->Card();
    card->IsUnsubscribeLink = [this](const std::string& caption) {
        const TTrackedLinks& links = FStore->Data().Lists.Tracked;
        const int i = links.IndexOfId(std::atoi(caption.c_str()));
        return i >= 0 && links.Items()[size_t(i)].Unsubscribe;
    };
    card->LinkOrdinal = [this](const std::string& caption) {
        return FStore->Data().Lists.Tracked.TrackedLinkOrdinal(std::atoi(caption.c_str()));
    };
}

void TMainForm::WireRecipientMenus(QMenu* recipients, QMenu* edit)
{
    // The grid's commands: a submenu of the recipients menu and the grid's context menu.
    recipients->addSeparator();
    QMenu* grid = recipients->addMenu(QString());
    grid->setObjectName(QStringLiteral("TBXGridCommands"));
    grid->menuAction()->setObjectName(QStringLiteral("TBXGridCommands"));
    grid->menuAction()->setProperty("lngKey", QByteArray("qsMenuRecipientList"));
    FLocalized.push_back(grid->menuAction());
    FRecipientsHost->BuildMenu(grid);
    // The Edit menu's column entries act on the grid.
    TRecipientGridCommands& c = FRecipientsHost->Commands();
    const std::pair<const char*, std::function<void()>> columns[] = {
        {"InsertColDV", [&c] { c.InsertColumn(c.NewColumnName(), 0); }},
        {"DeleteColDV", [&c] { c.DeleteColumn(true); }},
        {"PropertiesColDV", [&c] { c.ColumnProperties(false); }},
    };
    for (const auto& [name, run] : columns)
        if (QAction* a = edit->findChild<QAction*>(QString::fromLatin1(name)))
            connect(a, &QAction::triggered, this, run);
    // The HTML editing menu copies the editor's pop-up menu each time it opens.
    if (QMenu* html = findChild<QMenu*>(QStringLiteral("TBXEditionHTML")))
        connect(html, &QMenu::aboutToShow, this, [this, html] { BuildHtmlEditorMenu(html); });
}

bool TMainForm::UpdateGridEditCommands()
{
    auto entry = [this](const char* name) { return findChild<QAction*>(QString::fromLatin1(name)); };
    for (const char* name : {"InsertColDV", "DeleteColDV", "PropertiesColDV"})
        if (QAction* a = entry(name)) {
            a->setVisible(false);
            a->setEnabled(false);
        }
    QWidget* focus = QApplication::focusWidget();
    const int page = FNotebook->currentIndex();
    if (page == mpFilters)
        return UpdateBlacklistEditCommands(focus);
    if ((page != mpRecipients && page != mpResults) || !FRecipientsHost->GridHasFocus(focus))
        return false;
    TDataView* grid = FRecipientGrid;
    const bool editable = page == mpRecipients && !FBits.Has(msfSending);
    SetGridEditEntries(grid, grid->SelectionMode() == smRows, editable);
    if (page == mpRecipients) {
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

bool TMainForm::UpdateBlacklistEditCommands(QWidget* focus)
{
    TDataView* grid = FListHost ? FListHost->BlacklistsPage().GridWithFocus(focus) : nullptr;
    if (!grid)
        return false;
    SetGridEditEntries(grid, grid->SelectionMode() == smCell || grid->SelectionMode() == smRows,
                       !FBits.Has(msfSending));
    return true;
}

void TMainForm::SetGridEditEntries(TDataView* grid, bool selection, bool editable)
{
    const bool clipboardText = QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasText();
    FEditTarget = grid;
    auto entry = [this](const char* name) { return findChild<QAction*>(QString::fromLatin1(name)); };
    entry("EditUndo")->setEnabled(false);
    entry("EditCut")->setEnabled(selection && editable);
    entry("EditCopy")->setEnabled(selection);
    entry("EditDelete")->setEnabled(selection && editable);
    entry("EditPaste")->setEnabled(clipboardText && editable);
    entry("EditSelectAll")->setEnabled(true);
}

bool TMainForm::BlacklistEditCommand(QObject* target, int command)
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

bool TMainForm::RecipientKeyFiltered(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrlF = key->key() == Qt::Key_F && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    const bool f3 = key->key() == Qt::Key_F3 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!ctrlF && !f3)
        return false;
    const int page = FNotebook->currentIndex();
    if (page != mpRecipients && page != mpResults)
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
// Copies `from` into `to`: items whose name holds "TBX_" stay out; copies are
// named after their source with "Edit" appended and run the source's command.
void CopyMenuItems(QMenu* from, QMenu* to)
{
    for (QAction* source : from->actions()) {
        if (source->objectName().contains(QLatin1String("TBX_")))
            continue;
        if (source->isSeparator()) {
            to->addSeparator();
            continue;
        }
        if (QMenu* sub = source->menu()) {
            QMenu* copy = to->addMenu(source->icon(), source->text());
            copy->menuAction()->setObjectName(source->objectName() + QLatin1String("Edit"));
            copy->menuAction()->setEnabled(source->isEnabled());
            copy->menuAction()->setVisible(source->isVisible());
            CopyMenuItems(sub, copy);
            continue;
        }
        QAction* copy = to->addAction(source->icon(), source->text());
        copy->setObjectName(source->objectName() + QLatin1String("Edit"));
        copy->setToolTip(source->toolTip());
        copy->setShortcut(source->shortcut());
        copy->setShortcutContext(Qt::WidgetShortcut);
        copy->setCheckable(source->isCheckable());
        copy->setChecked(source->isChecked());
        copy->setEnabled(source->isEnabled());
        copy->setVisible(source->isVisible());
        QObject::connect(copy, &QAction::triggered, source, [source] { source->trigger(); });
    }
}
}  // namespace

void TMainForm::BuildHtmlEditorMenu(QMenu* menu)
{
    menu->clear();
    if (FHtmlPopup)
        FHtmlPopup->deleteLater();
    FHtmlPopup = FEditorViews->BuildPopup();
    CopyMenuItems(FHtmlPopup, menu);
}
