/*
 * Shows the grid's focused row as a card: a scrollable sheet with a box and an editor for each
 * data column that may have a panel. FPanels is the shared state: it holds the boxes in display
 * order, each tied to its column by field number. ShowRow copies cells into the editors, and
 * EditorChanged writes typed text back to the same row. Because fields are found by number,
 * inserted, deleted and moved columns must be reported here, so the numbers are shifted before the
 * row is shown again. LayoutPanels places the boxes, while ShowRecipientCard docks the card in a
 * splitter and sets its size limits.
 */
#include "recipients/card/recipient_card.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QSpinBox>
#include <QToolButton>
#include <QPainter>
#include <QGraphicsOpacityEffect>
#include <cmath>
#include <QVBoxLayout>
#include <algorithm>

#include "datalist/content_kinds.h"
#include "datalist/grid/data_view.h"
#include "foundation/data_folder.h"
#include "foundation/msg_dialog.h"
#include "foundation/shell_services.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "recipients/commands/menu_state.h"
#include "recipients/commands/recipient_commands.h"

namespace {

// The constructor reads the size and column count from this section and the destructor writes them
// back, so both must use the same name.
const char kSection[] = "Dest_Edit";

// On the results page these are the contents that can still be edited: EnableEditors leaves their
// editors on, and EditorChanged refuses text for other contents there.
bool IsUserOrComments(uint16_t id) { return (id >= ckUserField1 && id <= ckUserField4) || id == ckComments; }

// The sent flag, the address digest and the link hits are the program's own
// columns: the card neither shows nor offers them.
bool HasPanel(uint16_t id) { return id != ckSentFlag && id != ckLinkHits && id != ckAddressDigest; }

// Captions and cells are kept as code page 1252 bytes. They pass through here on the way to a
// widget and through cp1252::FromQString on the way back, so both directions must use the same
// encoding.
QString Q(const std::string& s) { return cp1252::ToQString(s); }

}  // namespace

// The layout stacks the tool bar, the flags bar and the scroll area from top to bottom. The tool
// bar is built before the settings are read, so its column count has to be set again once the
// saved value is known.
TRecipientCard::TRecipientCard(TDataView* view, TRecipientGridCommands* commands, QWidget* parent)
    : QWidget(parent), FView(view), FCommands(commands)
{
    setObjectName(QStringLiteral("frm_destinataires"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildToolBar();
    layout->addWidget(FToolBar);
    BuildPanelMenu();
    FFlagsBar = new QToolBar(this);
    FFlagsBar->setObjectName(QStringLiteral("tbFlags"));
    FFlagsBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    FFlagsBar->setIconSize(QSize(40, 22));
    FFlagsBar->hide();
    layout->addWidget(FFlagsBar);
    FScroll = new QScrollArea(this);
    FScroll->setWidgetResizable(false);
    FSheet = new QWidget;
    FSheet->setObjectName(QStringLiteral("sheet"));
    // The sheet is painted as an edit field of the desktop's style.
    FSheet->setBackgroundRole(QPalette::Base);
    FSheet->setAutoFillBackground(true);
    FScroll->setWidget(FSheet);
    // Wheel events reach the scroll area's viewport, not the card, so eventFilter has to watch the
    // viewport to scroll by rows of panels.
    FScroll->viewport()->installEventFilter(this);
    layout->addWidget(FScroll, 1);

    // The offered kinds by their captions in the language shown; the user
    // fields and the comments are the dictionary's own kinds.
    FOffers.KindCaption = [](uint16_t kind) -> std::string {
        // The user's own kinds are searched first, so their caption wins over the built-in table.
        // The built-in caption is the fallback for a kind not found there.
        for (const TUserContentKind& k : UserContentKinds())
            if (k.Kind == kind) return k.Caption;
        return BuiltinKindCaption(kind);
    };

    // Size from the settings, else half as high as the main window and as wide.
    QWidget* main = HasShellServices() ? Shell().MainWindow() : nullptr;
    const QSize client = main ? main->size() : QSize(800, 600);
    const ProfileIni ini(OptionsIniPath());
    FSavedColumns = ini.ReadInteger(kSection, "ColNumber", 1);
    // ReadInteger gives 1 both for a saved 1 and for no entry. This flag keeps the two apart, so
    // that a count never chosen can follow what the card shows.
    FColumnsChosen = ini.ValueExists(kSection, "ColNumber");
    if (auto* columns = FToolBar->findChild<QSpinBox*>(QStringLiteral("seColNumber"))) {
        // Without the blocker the spin box would call SetColumnCount, which marks the count as
        // chosen by the user and lays out the panels while the card is still being built.
        const QSignalBlocker quiet(columns);
        columns->setValue(std::clamp(FSavedColumns, 1, 9));
    }
    // With nothing saved and a main window of 1200 by 800, the card starts 1200 wide and 400 high.
    // Without a main window the 800 by 600 above gives 800 by 300.
    resize(ini.ReadInteger(kSection, "FormWidth", client.width()), ini.ReadInteger(kSection, "FormHeight", client.height() / 2));
}

TRecipientCard::~TRecipientCard()
{
    // The card's handlers never run on a card half taken down: the host, the
    // panels and their editors stop reporting to it before its members go
    // (the panels are destroyed after this body, and may still send events).
    // The host may itself be half taken down here, when the card goes with it.
    if (FHost) FHost->removeEventFilter(this);
    // The search takes in children at every depth, so the editors and buttons inside the panels
    // are cut off as well as the panels themselves.
    for (QObject* child : findChildren<QObject*>()) {
        child->removeEventFilter(this);
        disconnect(child, nullptr, this, nullptr);
    }
    ProfileIni ini(OptionsIniPath());
    // With automatic saving off, the size and the column count are gathered first and go out
    // together in UpdateFile.
    ini.SetAutoSave(false);
    // FShownSize stays empty until the card has been visible with a real size. In that case
    // nothing is written and the size saved earlier stays.
    if (!FShownSize.isEmpty()) {
        ini.WriteInteger(kSection, "FormHeight", FShownSize.height());
        ini.WriteInteger(kSection, "FormWidth", FShownSize.width());
    }
    // The count of columns the user chose: a card never shown in this run,
    // or showing fewer fields than columns, keeps it as it was; with none
    // chosen and the card never shown, none is written.
    if (FColumnsChosen || FColumnsShown) ini.WriteInteger(kSection, "ColNumber", FSavedColumns);
    // An exception that left a destructor would end the program, so a failed write is caught here
    // and only reported as a warning.
    try {
        ini.UpdateFile();
    } catch (const EKestrapError&) {
        qWarning("The card's size could not be written");  // the old options stay
    }
}

// The result is also null before a host has been set, so callers test it before use. FHost itself
// still serves to compare addresses, as in eventFilter.
QSplitter* TRecipientCard::Host() const
{
    // A splitter being taken down is a plain widget by the time its last
    // events reach the card: it is no host any more.
    return qobject_cast<QSplitter*>(FHost.data());
}

// When the Ask hook is set it answers in place of the dialog. It gets the caption's key as it
// stands, while the dialog gets the translated caption. Callers compare the answer with mrYes.
int TRecipientCard::AskUser(const std::string& text, std::string_view captionKey, int buttons, int icon)
{
    if (Ask) return Ask(text, captionKey, buttons, icon);
    return MsgDialog(text, Translate(captionKey), buttons, icon, true);
}

// Without shell services there is no campaign to mark, and the call does nothing.
void TRecipientCard::Modified()
{
    if (HasShellServices()) Shell().Campaign().SetCampaignModified(true);
}

// ---- panels ---------------------------------------------------------------------------

void TRecipientCard::ClearPanels()
{
    // Deleting the frame also deletes the labels, editor, button and menu that are its children.
    // The list holds plain pointers, so it has to be emptied in the same step.
    for (TFielAndPanel& p : FPanels) delete p.Panel;
    FPanels.clear();
}

// The editor is found by its object name, the panel's name plus "memo" or "txt", so these endings
// must match the ones AddPanel gives. An index out of range yields null, which lets callers pass
// on a -1 from a failed search.
QWidget* TRecipientCard::EditorOf(int panel) const
{
    if (panel < 0 || size_t(panel) >= FPanels.size()) return nullptr;
    const TFielAndPanel& p = FPanels[size_t(panel)];
    const QString base = p.Panel->objectName();
    if (p.Content == ckComments) return p.Panel->findChild<QWidget*>(base + "memo");
    return p.Panel->findChild<QWidget*>(base + "txt");
}

int TRecipientCard::PanelOfField(int field) const
{
    for (size_t i = 0; i < FPanels.size(); ++i)
        if (FPanels[i].Field == field) return int(i);
    return -1;
}

// Climbs from the object through its parents until one of them is a panel, so an editor or a label
// inside a box also leads to that box. The result is -1 for anything outside the panels.
int TRecipientCard::PanelIndexOf(QObject* o) const
{
    for (; o; o = o->parent())
        for (size_t i = 0; i < FPanels.size(); ++i)
            if (FPanels[i].Panel == o) return int(i);
    return -1;
}

void TRecipientCard::SetPanelPicture(TFielAndPanel& p)
{
    auto* img = p.Panel->findChild<QLabel*>(p.Panel->objectName() + "img");
    if (!img) return;
    // The index is the number CardPanelPicture returns, 0 to 10, so the order and the count of
    // eleven entries must follow that function.
    static const QStyle::StandardPixmap pictures[] = {
        QStyle::SP_CustomBase, QStyle::SP_FileDialogInfoView, QStyle::SP_DriveNetIcon, QStyle::SP_DriveNetIcon,
        QStyle::SP_DriveNetIcon, QStyle::SP_DialogApplyButton, QStyle::SP_DirHomeIcon, QStyle::SP_FileIcon,
        QStyle::SP_FileIcon, QStyle::SP_FileIcon, QStyle::SP_FileIcon};
    const int picture = CardPanelPicture(p.Content);
    // The property keeps the kinds apart where the icons do not: pictures 2, 3 and 4 share one
    // icon, and so do 7 to 10. Picture 0 clears the label.
    img->setProperty("picture", picture);
    img->setPixmap(picture ? style()->standardIcon(pictures[picture]).pixmap(16, 16) : QPixmap());
}

// Builds the box for one field and puts it at place `at` in FPanels; a place below 0 or past the
// end appends it. A field without a definition gets no box. With `openDialog`, a new user field
// also opens its column properties.
void TRecipientCard::AddPanel(int field, bool openDialog, int at)
{
    TDataList* list = FView->DataList();
    const TFieldDef* def = list->Fields().GetFieldDef(field);
    if (!def) return;
    TFielAndPanel p;
    p.Content = def->ContentKey.Id;
    p.Field = field;
    p.Caption = FView->ColOfField(field) ? FView->ColOfField(field)->Caption : def->Name;
    // The counter goes up with each box, so a new one does not take the name of a box deleted
    // earlier. The children's names start with this one, which is how EditorOf and the picture and
    // caption code find them.
    const QString name = QStringLiteral("field_%1").arg(++FPanelsMade);
    auto* panel = new QFrame(FSheet);
    panel->setObjectName(name);
    p.Panel = panel;
    panel->setFixedSize(kCardPanelWidth, kCardPanelHeight);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setSpacing(2);
    if (p.Content == ckComments) {
        auto* caption = new QLabel(Q(p.Caption), panel);
        caption->setObjectName(name + "pbmemo");
        auto* memo = new QPlainTextEdit(panel);
        memo->setObjectName(name + "memo");
        grid->addWidget(caption, 0, 0);
        grid->addWidget(memo, 1, 0);
        memo->installEventFilter(this);
        // QPlainTextEdit reports textChanged for text set by code too, so FFilling has to hold it
        // back while ShowRow fills the card. The panel's index is looked up when the text changes,
        // since boxes may have been added, removed or moved since.
        connect(memo, &QPlainTextEdit::textChanged, this, [this, panel] {
            if (!FFilling) EditorChanged(PanelIndexOf(panel));
        });
    } else {
        auto* img = new QLabel(panel);
        img->setObjectName(name + "img");
        img->setFixedSize(16, 16);
        auto* caption = new QLabel(panel);
        caption->setObjectName(name + "pb");
        // The icon, the button and the gaps get 50 pixels, which leaves 217 - 50 = 167 for the
        // caption. A longer one ends in dots and can be read in full in the tool tip.
        caption->setText(caption->fontMetrics().elidedText(Q(p.Caption), Qt::ElideRight, kCardPanelWidth - 50));
        caption->setToolTip(Q(p.Caption));
        auto* bar = new QToolButton(panel);
        bar->setObjectName(name + "bar");
        bar->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(bar);
        // The box's commands may take the box away, and this menu with it:
        // they run once the menu is done with the click.
        const QPointer<QFrame> box(panel);
        connect(menu->addAction(TranslateQ("qsCardFieldProperties")), &QAction::triggered, this, [this, box] {
            const int i = box ? PanelIndexOf(box) : -1;
            if (i < 0) return;
            // The properties command works on the selected column, so column mode and the
            // selection come first.
            FView->SetSelectionMode(smColumn, true);
            if (TCol* c = FView->ColOfField(FPanels[size_t(i)].Field)) FView->SelectCol(c->Index);
            FCommands->ColumnProperties(false);
        }, Qt::QueuedConnection);
        connect(menu->addAction(TranslateQ("qsCardFieldDelete")), &QAction::triggered, this, [this, box] {
            const int i = box ? PanelIndexOf(box) : -1;
            if (i >= 0) DeleteField(FPanels[size_t(i)].Field);
        }, Qt::QueuedConnection);
        bar->setMenu(menu);
        // The mail field's box has no menu, so it cannot be deleted from here, and on the results
        // page no box has one. EnableEditors applies the same rule when the page changes.
        bar->setVisible(p.Content != ckEmail && !FResults);
        auto* txt = new QLineEdit(panel);
        txt->setObjectName(name + "txt");
        grid->addWidget(img, 0, 0);
        grid->addWidget(caption, 0, 1);
        grid->addWidget(bar, 0, 2);
        grid->addWidget(txt, 1, 0, 1, 3);
        txt->installEventFilter(this);
        // QLineEdit sends textEdited for the user's typing and not for setText, so this editor
        // needs no FFilling check.
        connect(txt, &QLineEdit::textEdited, this, [this, panel] { EditorChanged(PanelIndexOf(panel)); });
    }
    panel->installEventFilter(this);
    if (at < 0 || at > int(FPanels.size())) at = int(FPanels.size());
    FPanels.insert(FPanels.begin() + at, p);
    SetPanelPicture(FPanels[size_t(at)]);
    panel->show();
    // A rebuild sets the cursors and lays the panels out once, after its last one.
    if (!FRebuilding) {
        UpdateCursors();
        // LayoutPanels takes the rows value R, which above or below the grid gives one row less
        // per column. Passing FRows + 1 therefore keeps the rows as they are: 3 rows shown are
        // asked for as 4.
        LayoutPanels(FRows + 1, true);
    }
    if (openDialog && p.Content >= ckUserField1 && p.Content <= ckUserField4) {
        AlignGridToPanels();
        // The dialog names the column that is selected.
        FView->SetSelectionMode(smColumn, true);
        // AlignGridToPanels may have renumbered the fields, so the box is found again by its
        // widget and its present field number is used, not the `field` passed in.
        const int i = PanelIndexOf(panel);
        if (TCol* c = i >= 0 ? FView->ColOfField(FPanels[size_t(i)].Field) : nullptr) FView->SelectCol(c->Index);
        if (OpenColumnProperties) OpenColumnProperties();
    }
}

void TRecipientCard::UpdateCursors()
{
    // The open hand shows that a box can be dragged, which needs at least two boxes; a single one
    // keeps the arrow. The closed hand shows on all of them during a drag.
    for (TFielAndPanel& p : FPanels)
        p.Panel->setCursor(FPanels.size() > 1 ? (FDragged >= 0 ? Qt::ClosedHandCursor : Qt::OpenHandCursor) : Qt::ArrowCursor);
}

// Starts again from the grid's columns in their present order. FRebuilding makes AddPanel skip its
// own cursor and layout work, so this is done once for the whole card instead of once for each
// box.
void TRecipientCard::RebuildRecipientCard()
{
    ClearPanels();
    RefreshOffers();
    if (FResults) BuildTrackingFlags();
    FRebuilding = true;
    for (int i = 0; i < FView->GetColCount(); ++i) {
        TCol* col = FView->GetCol(i);
        const TFieldDef* def = FView->DataList()->Fields().GetFieldDef(col->Field);
        // Columns that are not data columns, or whose field has no definition, get no box.
        if (!def || col->Kind != ckData) continue;
        if (!HasPanel(def->ContentKey.Id)) continue;
        AddPanel(col->Field, false);
    }
    FRebuilding = false;
    UpdateCursors();
    LayoutPanels(RowsFromHeight(), true);
    if (FView->RowCount() > 0) ShowRow();
    EnableEditors();
}

// ---- rows -----------------------------------------------------------------------------

void TRecipientCard::ShowRow()
{
    // Fills all editors from the focused row, or empties them when there is no row. FFilling is on
    // meanwhile; without it, filling a comments box would count as typing and write the text back
    // to the row.
    if (FResults) BuildTrackingFlags();
    TRow* row = FView->DisplayedRow(FView->FocusRow());
    FFilling = true;
    for (size_t i = 0; i < FPanels.size(); ++i) {
        const std::string cell = row ? row->GetField(FPanels[i].Field) : std::string();
        QWidget* editor = EditorOf(int(i));
        if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
            std::string lines = CommentsFromCell(cell);
            // The cell's "|" comes back as CR LF, but the editor needs the line feed alone. "a|b"
            // becomes "a", CR, LF, "b" and is shown as two lines once the CR is dropped.
            lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
            memo->setPlainText(Q(lines));
        } else if (auto* txt = qobject_cast<QLineEdit*>(editor)) {
            txt->setText(Q(cell));
        }
    }
    FFilling = false;
}

void TRecipientCard::SyncRecipientCardToRow()
{
    // With the focus outside the rows the card keeps what it shows, but the commands are still
    // brought up to date.
    if (FView->FocusRow() >= 0 && FView->FocusRow() < FView->RowCount()) ShowRow();
    UpdateCommands();
}

// ---- tool bar and pop-up menu -----------------------------------------------------------

void TRecipientCard::BuildToolBar()
{
    // The object names matter here: UpdateCommands finds the actions and buttons by them, and
    // LayoutPanels finds the column count the same way.
    FToolBar = new QToolBar(this);
    FToolBar->setObjectName(QStringLiteral("tbCard"));
    FToolBar->setIconSize(QSize(16, 16));
    const std::pair<const char*, QStyle::StandardPixmap> moves[4] = {
        {"cmd_first", QStyle::SP_MediaSkipBackward}, {"cmd_prior", QStyle::SP_MediaSeekBackward},
        {"cmd_next", QStyle::SP_MediaSeekForward}, {"cmd_last", QStyle::SP_MediaSkipForward}};
    const char* const moveKeys[4] = {"qsCardFirst", "qsCardPrior", "qsCardNext", "qsCardLast"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = FToolBar->addAction(style()->standardIcon(moves[i].second), QString());
        a->setObjectName(QLatin1String(moves[i].first));
        a->setToolTip(TranslateQ(moveKeys[i]));
        // The index is the move passed on to NavigateRecipients: 0 first, 1 previous, 2 next, 3
        // last.
        connect(a, &QAction::triggered, this, [this, i] { GoToRecipient(i); });
    }
    FToolBar->addSeparator();
    for (const bool adding : {true, false}) {
        auto* button = new QToolButton(FToolBar);
        button->setObjectName(QLatin1String(adding ? "cmd_add" : "cmd_delete"));
        button->setText(TranslateQ(adding ? "qsCardAddField" : "qsCardDeleteField"));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(button);
        menu->setObjectName(button->objectName() + QLatin1String("Menu"));
        // The menu is emptied and filled each time it opens, so it matches the fields of that
        // moment. The entries come from the FillFieldMenu hook; without one the menu stays empty.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, adding] {
            menu->clear();
            if (FillFieldMenu) FillFieldMenu(menu, adding);
        });
        button->setMenu(menu);
        FToolBar->addWidget(button);
    }
    QAction* del = FToolBar->addAction(style()->standardIcon(QStyle::SP_TrashIcon), QString());
    del->setObjectName(QStringLiteral("cmd_delDestinataire"));
    del->setToolTip(TranslateQ("qsCardDeleteRecipient"));
    connect(del, &QAction::triggered, this, [this] { DeleteRecipient(); });
    FToolBar->addSeparator();
    auto* columns = new QSpinBox(FToolBar);
    columns->setObjectName(QStringLiteral("seColNumber"));
    columns->setRange(1, 9);
    columns->setValue(std::clamp(FSavedColumns, 1, 9));
    columns->setToolTip(TranslateQ("qsCardColumns"));
    connect(columns, &QSpinBox::valueChanged, this, [this](int n) { SetColumnCount(n); });
    FToolBar->addWidget(columns);
    QAction* lock = FToolBar->addAction(TranslateQ("qsCardLock"));
    lock->setObjectName(QStringLiteral("cmd_blockView"));
    lock->setCheckable(true);
    connect(lock, &QAction::toggled, this, [this](bool on) { SetViewLocked(on); });
    QAction* sync = FToolBar->addAction(TranslateQ("qsCardSynchronise"));
    sync->setObjectName(QStringLiteral("tbx_synchro"));
    sync->setCheckable(true);
    // Turning this on puts the boxes in the grid's order at once. Turning it off moves nothing;
    // from then on MovePanel leaves the grid's columns alone.
    connect(sync, &QAction::toggled, this, [this](bool on) {
        Synchronised = on;
        if (on) AlignPanelsToGrid();
    });
    auto* spacer = new QWidget(FToolBar);
    // The empty widget takes up the spare width and so pushes the close button to the far end of
    // the bar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    FToolBar->addWidget(spacer);
    QAction* close = FToolBar->addAction(style()->standardIcon(QStyle::SP_TitleBarCloseButton), QString());
    close->setObjectName(QStringLiteral("BtnCloseFrmDest"));
    close->setToolTip(TranslateQ("qsCardClose"));
    // The OnClose hook takes over closing when it is set. Otherwise position 0 hides the card.
    connect(close, &QAction::triggered, this, [this] {
        if (OnClose) OnClose();
        else ShowRecipientCard(FResults, 0);
    });
}

void TRecipientCard::BuildPanelMenu()
{
    FPanelMenu = new QMenu(this);
    FPanelMenu->setObjectName(QStringLiteral("TBXPopupMenu_addAndDelete"));
    for (const bool adding : {true, false}) {
        QMenu* sub = FPanelMenu->addMenu(TranslateQ(adding ? "qsCardAddField" : "qsCardDeleteField"));
        sub->setObjectName(QLatin1String(adding ? "cmd_addPopup" : "cmd_deletePopup"));
        sub->menuAction()->setObjectName(sub->objectName());
        connect(sub, &QMenu::aboutToShow, this, [this, sub, adding] {
            sub->clear();
            if (FillFieldMenu) FillFieldMenu(sub, adding);
        });
    }
    FPanelMenu->addSeparator();
    const std::pair<const char*, const char*> entries[4] = {{"tbxAddRecipient", "qsMenuInsertRow"},
                                                            {"tbxDuplicateRecipient", "qsMenuDuplicateRow"},
                                                            {"tbxDeleteRecipient", "qsCardDeleteRecipient"},
                                                            {"tbxMarkRecipient", "qsCardMarkRecipient"}};
    for (int i = 0; i < 4; ++i) {
        QAction* a = FPanelMenu->addAction(TranslateQ(entries[i].second));
        a->setObjectName(QLatin1String(entries[i].first));
        connect(a, &QAction::triggered, this, [this, i] {
            // The entries are disabled during a send when the menu opens, but a send may begin
            // while it is open, so the click checks again.
            if (FCommands->SendRunning()) return;
            switch (i) {
            case 0: FCommands->InsertRow(true); break;
            case 1: FCommands->DuplicateRow(); break;
            // DeleteRecipient shows the row and updates the commands itself, so this case leaves
            // without the refresh that follows the others.
            case 2: DeleteRecipient(); return;
            case 3: FCommands->MarkSelection(); break;
            }
            RefreshRecipientCard();
            UpdateCommands();
        });
    }
    connect(FPanelMenu, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });
}

void TRecipientCard::GoToRecipient(int which)
{
    NavigateRecipients(FView, which);
    ShowRow();
    UpdateCommands();
}

void TRecipientCard::DeleteRecipient()
{
    if (FView->RowCount() == 0 || FCommands->SendRunning()) return;
    // In row mode the rows already selected are deleted, which may be several. In the other modes
    // the focused row becomes the selection first, or row 0 when nothing has the focus.
    if (FView->SelectionMode() != smRows) {
        // The current recipient is the selection.
        const int row = std::max(0, FView->FocusRow());
        FView->SetSelectionMode(smRows, true);
        FView->SelectCell(FView->GetCol(0), row, true);
    }
    FCommands->DeleteSelection();
    if (FView->RowCount() == 0) ClearRecipientCardWhenEmpty();
    else ShowRow();
    UpdateCommands();
}

// Sets what can be used from the view's focus, the page and a running send. It runs after moves
// and deletions and before the pop-up opens. An action not found by its name is passed over.
void TRecipientCard::UpdateCommands()
{
    const int count = FView->RowCount();
    const int row = FView->FocusRow();
    const bool current = row >= 0 && row < count;
    auto enable = [this](QObject* root, const char* name, bool on) {
        if (QAction* a = root->findChild<QAction*>(QLatin1String(name))) a->setEnabled(on);
    };
    const TNavigationState moves = NavigationState(FView);
    enable(FToolBar, "cmd_first", moves.First);
    enable(FToolBar, "cmd_prior", moves.Previous);
    enable(FToolBar, "cmd_next", moves.Next);
    enable(FToolBar, "cmd_last", moves.Last);
    const bool editing = !FCommands->SendRunning();
    enable(FToolBar, "cmd_delDestinataire", editing && count > 0 && !FResults);
    if (auto* add = FToolBar->findChild<QToolButton*>(QStringLiteral("cmd_add"))) add->setEnabled(editing && CanAdd());
    if (auto* del = FToolBar->findChild<QToolButton*>(QStringLiteral("cmd_delete"))) del->setEnabled(editing && CanDelete());
    if (auto* lock = FToolBar->findChild<QAction*>(QStringLiteral("cmd_blockView"))) {
        // Setting the check mark would otherwise send toggled, which calls SetViewLocked and so
        // lays out the panels again. The synchronise button below is blocked for the same reason,
        // as its handler reorders the boxes.
        const QSignalBlocker b(lock);
        lock->setChecked(FViewLocked);
    }
    if (auto* sync = FToolBar->findChild<QAction*>(QStringLiteral("tbx_synchro"))) {
        const QSignalBlocker b(sync);
        sync->setChecked(Synchronised);
        sync->setVisible(!FResults);
    }
    // The pop-up: the recipient entries outside the results page; those on the current one need it.
    for (const char* name : {"tbxAddRecipient", "tbxDuplicateRecipient", "tbxDeleteRecipient"})
        if (QAction* a = FPanelMenu->findChild<QAction*>(QLatin1String(name))) a->setVisible(!FResults);
    // Adding a recipient works on an empty list too, so it does not depend on a current row as the
    // three entries below do.
    enable(FPanelMenu, "tbxAddRecipient", editing);
    for (const char* name : {"tbxDuplicateRecipient", "tbxDeleteRecipient", "tbxMarkRecipient"})
        enable(FPanelMenu, name, editing && current);
    if (auto* add = FPanelMenu->findChild<QMenu*>(QStringLiteral("cmd_addPopup"))) add->menuAction()->setEnabled(editing && CanAdd());
    if (auto* del = FPanelMenu->findChild<QMenu*>(QStringLiteral("cmd_deletePopup")))
        del->menuAction()->setEnabled(editing && CanDelete());
}

void TRecipientCard::RefreshRecipientCard()
{
    // A hidden card is not kept up to date. Nothing is lost by that, as ShowRecipientCard fills it
    // from the focused row when it is shown again.
    if (!isVisible()) return;
    ShowRow();
}

void TRecipientCard::ClearRecipientCardWhenEmpty()
{
    if (FView->RowCount() == 0) ShowRow();
}

// Makes sure typed text has a row to go to. On an empty list the user is asked first, and a No
// returns false with nothing added. Otherwise the view is put in cell mode and a missing focus
// goes to the first cell of row 0.
bool TRecipientCard::EnsureRowForTyping()
{
    if (FView->RowCount() == 0) {
        if (AskUser(Translate("qsAddRecipientAsNoneDeclared"), "qsDialogCaptionAttention", mbYes | mbNo, 8) != mrYes)
            return false;
        FCommands->InsertRow(true);
    }
    if (FView->SelectionMode() != smCell) FView->SetSelectionMode(smCell, true);
    if (FView->FocusRow() < 0) FView->SelectCell(FView->GetCol(0), 0, true);
    return FView->RowCount() > 0;
}

void TRecipientCard::EditorChanged(int panel)
{
    if (panel < 0 || FFilling) return;
    // A copy, so that the field and content stay usable if FPanels changes during the calls below.
    const TFielAndPanel p = FPanels[size_t(panel)];
    // The text as typed, before the grid's selection moves and the card
    // shows the row again.
    QWidget* editor = EditorOf(panel);
    std::string text;
    if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) text = CommentsToCell(cp1252::FromQString(memo->toPlainText()));
    else if (auto* txt = qobject_cast<QLineEdit*>(editor)) text = cp1252::FromQString(txt->text());
    // EnsureRowForTyping comes last because it may ask a question and add a row; that must not
    // happen when a send or the results page refuses the text anyway. ShowRow then puts the stored
    // text back in the editor.
    if (FCommands->SendRunning() || (FResults && !IsUserOrComments(p.Content)) || !EnsureRowForTyping()) {
        ShowRow();   // the text is not stored
        return;
    }
    TRow* row = FView->DisplayedRow(FView->FocusRow());
    if (!row) return;
    FView->BeginUpdate();
    row->SetField(p.Field, text);
    // A mail address also goes through the command that commits a cell, in addition to being set
    // in the row like other fields.
    if (p.Content == ckEmail) FCommands->CommitCell(FView->ColOfField(p.Field), FView->FocusRow(), text);
    FView->RepaintRowOf(row);
    FView->EndUpdate();
    FView->DataList()->SetModified(true);
    Modified();
    // Shown again meanwhile (the selection moved): the editor shows what was stored.
    if (auto* txt = qobject_cast<QLineEdit*>(editor); txt && cp1252::FromQString(txt->text()) != text) ShowRow();
}

// Moves the grid's focus to the cell that belongs to this box, so that both show the same place.
// On an empty list it offers to add a recipient first and stops if that is refused.
void TRecipientCard::EditorEntered(int panel)
{
    if (panel < 0) return;
    if (FView->RowCount() == 0 && !EnsureRowForTyping()) return;
    if (FView->SelectionMode() != smCell) FView->SetSelectionMode(smCell, true);
    const int row = std::max(0, FView->FocusRow());
    if (TCol* c = FView->ColOfField(FPanels[size_t(panel)].Field)) FView->SelectCell(c, row, true);
}

void TRecipientCard::FocusPanel(int panel)
{
    if (QWidget* e = EditorOf(panel)) {
        e->setFocus();
        // Called directly because setFocus gives no focus event when the editor already has the
        // focus or the window is not active, and the grid's cell must follow in those cases too.
        EditorEntered(panel);
        FScroll->ensureWidgetVisible(FPanels[size_t(panel)].Panel);
    }
}

// Goes to the next or previous box whose editor is enabled, round the end if need be. When Enter
// adds a recipient after the last box, the search below then starts again from the first.
void TRecipientCard::Navigate(int panel, bool back, bool newRecipient)
{
    const int n = int(FPanels.size());
    if (n == 0) return;
    // Enter after the last field starts the next recipient; Tab only goes
    // round the fields, so that walking through a card adds nothing.
    if (newRecipient && !back && panel == n - 1 && !FResults && !FCommands->SendRunning()) {
        FCommands->InsertRow(true);
        ShowRow();
    }
    for (int step = 1; step <= n; ++step) {
        // The second addition of n makes a negative remainder positive. With 5 boxes, going back
        // from box 0 gives (-1 % 5 + 5) % 5 = 4, and going on from box 4 gives 0. Step n is the
        // starting box itself, so the search ends even if every other editor is disabled.
        const int next = ((back ? panel - step : panel + step) % n + n) % n;
        QWidget* e = EditorOf(next);
        if (e && e->isEnabled()) {
            FocusPanel(next);
            return;
        }
    }
}

void TRecipientCard::EnableEditors()
{
    // The results page needs a row before anything can be edited. Elsewhere the editors stay on
    // with an empty list, since typing in one is what offers to add the first recipient.
    const bool noRow = FResults && FView->RowCount() == 0;
    for (size_t i = 0; i < FPanels.size(); ++i) {
        const bool on = !noRow && (!FResults || IsUserOrComments(FPanels[i].Content));
        if (QWidget* e = EditorOf(int(i))) e->setEnabled(on);
        for (QLabel* l : FPanels[i].Panel->findChildren<QLabel*>())
            l->setStyleSheet(on ? QString() : QStringLiteral("color: gray"));
        if (auto* bar = FPanels[i].Panel->findChild<QToolButton*>()) bar->setVisible(!FResults && FPanels[i].Content != ckEmail);
    }
}

// ---- layout ---------------------------------------------------------------------------

int TRecipientCard::RowsFromHeight() const
{
    // The scroll bar counts by its preferred height, shown or not. The number of rows thus does
    // not change just because the bar appears.
    return CardRowsFromHeight(height(), FScroll->horizontalScrollBar()->sizeHint().height());
}

void TRecipientCard::LayoutPanels(int rows, bool force)
{
    // Positions as ShowRecipientCard docks them: 0 hidden, 1 and 2 beside the grid (first and last
    // in the splitter), 3 and 4 above and below it.
    const bool topOrBottom = FPosition == 3 || FPosition == 4;
    const int count = int(FPanels.size());
    const TCardColumns cols =
        CardColumnsFor(count, width(), topOrBottom ? std::max(2, rows) : rows, topOrBottom, FSavedColumns);
    const bool changed = cols.ColumnsMinusOne != FColumnsMinusOne || cols.Rows != FRows || cols.Columns != FColumns;
    FColumnsMinusOne = cols.ColumnsMinusOne;
    FRows = cols.Rows;
    FColumns = cols.Columns;
    // A field added or removed keeps the user's column count: above or below
    // the grid the card takes the height that spreads the panels over that
    // many columns (beside it, the width already holds them).
    auto* spin = FToolBar->findChild<QSpinBox*>(QStringLiteral("seColNumber"));
    const bool panelsChanged = FLaidOutPanels > 0 && count > 0 && count != FLaidOutPanels;
    // The new count has to be stored before SetColumnCount is called. That method calls back here,
    // and with the old count still in place each call would see a change and start the next one.
    FLaidOutPanels = count;
    if (panelsChanged && topOrBottom && spin && FDragged < 0 && isVisible()) {
        // The count the user chose, not the one shown: with fewer fields than
        // columns the card shows fewer, and fields added again bring it back.
        SetColumnCount(FSavedColumns);
        return;
    }
    // The new values are already stored, so a resize that alters nothing ends here. Callers that
    // changed the order or number of boxes pass `force`, since the column figures may be the same
    // as before.
    if (!changed && FDragged < 0 && !force) return;
    const std::vector<QPoint> positions = CardPanelPositions(count, FColumns);
    // The tool bar's column count: beside the grid, the columns the card's
    // width holds; above or below it, the columns the panels fall into.
    if (spin && count > 0) {
        // Without the blocker, a count that is merely shown would go to SetColumnCount and replace
        // the one the user chose.
        const QSignalBlocker quiet(spin);
        const int shown = topOrBottom ? int(CardPanelsPerColumn(positions).size()) : FColumnsMinusOne + 1;
        spin->setValue(std::clamp(shown, 1, spin->maximum()));
        // With no count chosen yet, the card's count is the one it shows
        // (the one saved, and the one fields added or removed keep).
        if (!FColumnsChosen && isVisible() && FDragged < 0) {
            FSavedColumns = std::clamp(shown, 1, spin->maximum());
            FColumnsShown = true;
        }
    }
    QSize extent(0, 0);
    for (int i = 0; i < count; ++i) {
        QWidget* panel = FPanels[size_t(i)].Panel;
        // The box being dragged stays under the mouse. The others take their places in the
        // meantime.
        if (i != FDragged) panel->move(positions[size_t(i)]);
        panel->show();
        extent = extent.expandedTo(QSize(positions[size_t(i)].x() + kCardPanelWidth, positions[size_t(i)].y() + kCardPanelHeight));
        if (i > 0) QWidget::setTabOrder(EditorOf(i - 1), EditorOf(i));
    }
    // The scroll area does not resize its widget, so the sheet must be given its size here or the
    // scroll bars would not cover all the boxes. The top margin is added again below the last row.
    FSheet->resize(extent + QSize(0, kCardTopMargin));
}

void TRecipientCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // FShownSize is what the destructor saves. It takes the size only while the card is shown, so
    // resizing a hidden card does not change the saved size.
    if (!size().isEmpty()) FShownSize = size();
}

void TRecipientCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible() && !size().isEmpty()) FShownSize = size();
    // Locked boxes stay in place while the card's size changes; SetViewLocked lays them out for
    // the new size when the lock is taken off.
    if (!FViewLocked) LayoutPanels(RowsFromHeight(), false);
}

void TRecipientCard::ApplySizeLimits()
{
    QSplitter* host = Host();
    if (!FResizeGuard || !host || FPosition == 0) {
        // Hidden or without a host, the card drops its old limits, which would otherwise still
        // hold it to the previous host's size.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return;
    }
    if (FPosition == 1 || FPosition == 2) {
        // Room for one column of panels, and 217 pixels left to the grid
        // beside the key view.
        int keyView = 0;
        for (int i = 0; i < host->count(); ++i)
            if (QWidget* other = host->widget(i); other && other != this)
                if (auto* key = other->findChild<QWidget*>(QStringLiteral("pnlKeyViewDest")); key && key->isVisible())
                    keyView = key->width();
        const int minimum = FScroll->verticalScrollBar()->sizeHint().width() + kCardPanelWidth;
        // With a host of 1000, a handle of 6 and a key view of 150, the card may be 1000 - 6 - 150
        // - 217 = 627 wide. In a narrow host the result could fall below the minimum, so the
        // minimum is the floor.
        const int maximum = std::max(minimum, host->width() - host->handleWidth() - keyView - kCardPanelWidth);
        setMinimumSize(minimum, 0);
        setMaximumSize(maximum, QWIDGETSIZE_MAX);
    } else {
        // The tool bar and one row of panels; 120 pixels left to the grid.
        const int minimum = FToolBar->sizeHint().height() + 77 + FScroll->horizontalScrollBar()->sizeHint().height() +
                            (FResults ? FFlagsBar->sizeHint().height() : 0);
        // A host 600 high allows a card of 480. A low host would give less than the minimum, which
        // then counts as the maximum too.
        const int maximum = std::max(minimum, host->height() - 120);
        setMinimumSize(0, minimum);
        setMaximumSize(QWIDGETSIZE_MAX, maximum);
    }
}

int TRecipientCard::SizeForColumns(int columns) const
{
    columns = std::max(1, columns);
    const int frame = 2 * FScroll->frameWidth();
    if (FPosition == 3 || FPosition == 4) {
        // Panels per column so that they fall into that many columns.
        const int count = std::max(1, int(FPanels.size()));
        // Rounds up, so that the rows hold all boxes: 7 boxes in 3 columns need (7 + 2) / 3 = 3
        // rows. With the heights below that is 171 + 42 + 28 = 241 pixels plus the scroll bar.
        const int rows = std::max(1, (count + columns - 1) / columns);
        // Half a panel more, so that a splitter that gives a few pixels less
        // than asked still leaves that many rows.
        return rows * kCardPanelHeight + FScroll->horizontalScrollBar()->sizeHint().height() + 42 + kCardPanelHeight / 2;
    }
    // Beside the grid each column needs one box's width, so 2 columns take 434 pixels plus the
    // vertical scroll bar and the frame on both sides.
    return columns * kCardPanelWidth + FScroll->verticalScrollBar()->sizeHint().width() + frame;
}

// Records the count as the user's choice and gives the docked card the size that shows it. A card
// that is hidden or not in its splitter keeps its size, and the count is used when it is docked.
void TRecipientCard::SetColumnCount(int columns)
{
    FSavedColumns = std::max(1, columns);
    FColumnsChosen = true;
    QSplitter* host = Host();
    if (host && FPosition != 0 && parentWidget() == host) {
        const bool horizontal = FPosition <= 2;
        const int limitLow = horizontal ? minimumWidth() : minimumHeight();
        const int limitHigh = horizontal ? maximumWidth() : maximumHeight();
        // std::clamp requires the upper bound not to be below the lower one, hence the inner
        // maximum.
        const int size = std::clamp(SizeForColumns(FSavedColumns), limitLow, std::max(limitLow, limitHigh));
        QList<int> sizes = host->sizes();
        const int index = host->indexOf(this);
        // With two widgets in the splitter, the other one's index is 1 - index and it takes what
        // is left. If 900 pixels are shared and the card wants 451, the other gets 449, so the
        // total stays the same.
        if (sizes.size() == 2 && index >= 0) {
            const int total = sizes[0] + sizes[1];
            sizes[index] = std::min(size, total);
            sizes[1 - index] = total - sizes[index];
            host->setSizes(sizes);
        } else {
            resize(horizontal ? size : width(), horizontal ? height() : size);
        }
    }
    LayoutPanels(RowsFromHeight(), true);
}

void TRecipientCard::SetViewLocked(bool locked)
{
    FViewLocked = locked;
    if (!locked) {
        // Catches up with the resizes that were passed over while the view was locked.
        LayoutPanels(RowsFromHeight(), true);
        ShowRow();
    }
}

// ---- docking --------------------------------------------------------------------------

void TRecipientCard::ShowRecipientCard(bool resultsPage, int position, QSplitter* host)
{
    // The page and position are stored before docking, because inserting and showing the card can
    // resize it, and the layout done then reads both. The size limits come after the splitter's
    // orientation is set, and the forced layout at the end covers all changes made here.
    FResizeGuard = true;
    FResults = resultsPage;
    if (host && host != FHost) {
        if (FHost) FHost->removeEventFilter(this);
        FHost = host;
        FHost->installEventFilter(this);   // the size limits follow the page's size
    }
    FPosition = position;
    if (position == 0) {
        hide();
    } else if (QSplitter* docked = Host()) {
        docked->setHandleWidth(6);
        docked->setOrientation(position <= 2 ? Qt::Horizontal : Qt::Vertical);
        // Positions 1 and 3 put the card first, the others last. When it is already in this
        // splitter it is itself part of the count: grid and card give 2 - 1 = 1, and a grid alone
        // also gives 1.
        const int index = position == 1 || position == 3 ? 0 : docked->count() - (parentWidget() == docked ? 1 : 0);
        docked->insertWidget(index, this);
        show();
    } else {
        show();
    }
    FFlagsBar->setVisible(FResults && position != 0);
    if (FResults) BuildTrackingFlags();
    ApplySizeLimits();
    EnableEditors();
    ShowRow();
    LayoutPanels(RowsFromHeight(), true);
}

// Switches the docked card between the pages without moving it. FResults must change first, as the
// editors, the flags and the row all depend on it.
void TRecipientCard::ShowRecipientCardForResults(bool resultsShown)
{
    FResults = resultsShown;
    if (FResults) BuildTrackingFlags();
    FFlagsBar->setVisible(FResults && FPosition != 0);
    EnableEditors();
    ShowRow();
}

void TRecipientCard::SetRecipientCardParent(QSplitter* host)
{
    if (!host || host == FHost) return;
    // A card in use is docked again in the new splitter. A hidden one is only moved to the new
    // parent and stays hidden.
    if (FPosition != 0) {
        ShowRecipientCard(FResults, FPosition, host);
        return;
    }
    if (FHost) FHost->removeEventFilter(this);
    FHost = host;
    FHost->installEventFilter(this);
    setParent(host);
    hide();
}

void TRecipientCard::RestoreRecipientCard(int height, int width, bool visible, int position, bool synchronised, bool locked)
{
    // A height or width of zero or less counts as not stored, and the card keeps its present size.
    if (height > 0 && width > 0) resize(width, height);
    ShowRow();
    Synchronised = synchronised;
    ShowRecipientCard(FResults, visible ? position : 0);
    // Set directly, since docking has already laid out the boxes and shown the row. The lock
    // button takes over the new state at the next UpdateCommands.
    FViewLocked = locked;
    if (synchronised) AlignPanelsToGrid();
}

// ---- columns --------------------------------------------------------------------------

void TRecipientCard::ColumnInserted(TCol* col)
{
    if (!col) return;
    // Field indexes after the new one moved by one.
    for (TFielAndPanel& p : FPanels)
        if (p.Field >= col->Field) ++p.Field;
    // The shift above comes before this test because the numbers change for the other boxes even
    // when the new column gets none. With a new field 3, boxes at 2, 3 and 4 now hold 2, 4 and 5,
    // so the new box is the only one with field 3.
    const TFieldDef* def = FView->DataList()->Fields().GetFieldDef(col->Field);
    if (!def || !HasPanel(def->ContentKey.Id)) return;
    // The panel takes the place of its column among the panels' columns.
    int at = 0;
    // Counts the boxes whose columns stand before the new one in the grid. That count is the new
    // box's index.
    for (const TFielAndPanel& p : FPanels)
        if (TCol* c = FView->ColOfField(p.Field); c && c->Index < col->Index) ++at;
    AddPanel(col->Field, true, at);
    RefreshOffers();
    ShowRow();
}

// The reverse of ColumnInserted: the field's box goes if it has one, and the higher numbers move
// down. After field 3 is deleted, 4 and 5 become 3 and 4. The numbers must be right before ShowRow
// reads the cells with them.
void TRecipientCard::ColumnDeleted(int field)
{
    const int i = PanelOfField(field);
    if (i >= 0) {
        delete FPanels[size_t(i)].Panel;
        FPanels.erase(FPanels.begin() + i);
    }
    for (TFielAndPanel& p : FPanels)
        if (p.Field > field) --p.Field;
    RefreshOffers();
    UpdateCursors();
    LayoutPanels(RowsFromHeight(), true);
    // The grid's selection may have moved the card while the panels still
    // held the old field numbers: show the row again under the new ones.
    ShowRow();
}

void TRecipientCard::ColumnChanged(TCol* col, uint16_t oldContent)
{
    if (!col) return;
    const TFieldDef* def = FView->DataList()->Fields().GetFieldDef(col->Field);
    const uint16_t content = def ? def->ContentKey.Id : 0;
    // The card keeps one mail field. When another column becomes it, the earlier box turns into a
    // plain one: content 0, the definition's name as its caption, no mail picture, and its menu
    // back outside the results page.
    if (content == ckEmail && oldContent != ckEmail) {
        for (TFielAndPanel& p : FPanels)
            if (p.Content == ckEmail && p.Field != col->Field) {
                const TFieldDef* old = FView->DataList()->Fields().GetFieldDef(p.Field);
                p.Caption = old ? old->Name : p.Caption;
                p.Content = 0;
                if (auto* pb = p.Panel->findChild<QLabel*>(p.Panel->objectName() + "pb")) pb->setText(Q(p.Caption));
                SetPanelPicture(p);
                if (auto* bar = p.Panel->findChild<QToolButton*>()) bar->setVisible(!FResults);
            }
    }
    const int i = PanelOfField(col->Field);
    if (i < 0) return;
    TFielAndPanel& p = FPanels[size_t(i)];
    p.Caption = col->Caption;
    if (p.Content != ckComments) {
        p.Content = content;
        SetPanelPicture(p);
    }
    if (auto* pb = p.Panel->findChild<QLabel*>(p.Panel->objectName() + (p.Content == ckComments ? "pbmemo" : "pb"))) {
        pb->setText(Q(p.Caption));
        pb->setToolTip(Q(p.Caption));
    }
    if (auto* bar = p.Panel->findChild<QToolButton*>()) bar->setVisible(!FResults && content != ckEmail);
    p.Content = content;
    RefreshOffers();
}

// Adds a box for the list's mail field when no box has that content yet. The boxes then find their
// fields again by caption; one whose caption is not in the grid keeps its number.
void TRecipientCard::EnsureCardEmailPanel()
{
    const int e = FView->DataList()->FindContentField(ckEmail);
    bool shown = false;
    for (const TFielAndPanel& p : FPanels) shown = shown || p.Content == ckEmail;
    if (e >= 0 && !shown) AddPanel(e, false);
    for (TFielAndPanel& p : FPanels) {
        const int i = FView->IndexOfCaption(p.Caption);
        if (i >= 0) p.Field = FView->GetCol(i)->Field;
    }
    if (Synchronised) AlignPanelsToGrid();
    UpdateCursors();
}

// ---- order ----------------------------------------------------------------------------

// The grid moved the list's field `from` to `to`: the panels follow.
static void FieldMoved(std::vector<TFielAndPanel>& panels, int from, int to)
{
    // Moving field 1 to 4 turns 1 into 4 and 2, 3, 4 into 1, 2, 3. Moving 4 to 1 turns 4 into 1
    // and 1, 2, 3 into 2, 3, 4. Fields outside that range keep their numbers.
    for (TFielAndPanel& p : panels) {
        if (p.Field == from) p.Field = to;
        else if (from < to && p.Field > from && p.Field <= to) --p.Field;
        else if (to < from && p.Field >= to && p.Field < from) ++p.Field;
    }
}

// Puts the box at index `to` as counted after the move. When synchronised, the grid's column moves
// along, so both orders stay the same. A target outside the list is brought to its nearest end.
void TRecipientCard::MovePanel(int from, int to)
{
    const int n = int(FPanels.size());
    if (from < 0 || from >= n) return;
    to = std::clamp(to, 0, n - 1);
    if (from == to) return;
    if (Synchronised) {
        TCol* moved = FView->ColOfField(FPanels[size_t(from)].Field);
        TCol* target = FView->ColOfField(FPanels[size_t(to)].Field);
        if (moved && target) {
            // Both numbers are read before the move, because MoveCol renumbers the fields and
            // FieldMoved needs the old ones.
            const int a = moved->Field, b = target->Field;
            FView->MoveCol(moved, target->Index);
            FieldMoved(FPanels, a, b);
        }
    }
    // Removing first makes `to` right in both directions: in A B C D, moving index 0 to 2 leaves B
    // C D and then gives B C A D.
    TFielAndPanel moved = FPanels[size_t(from)];
    FPanels.erase(FPanels.begin() + from);
    FPanels.insert(FPanels.begin() + to, moved);
    LayoutPanels(FRows + (FPosition == 3 || FPosition == 4 ? 1 : 0), true);
    Modified();
}

void TRecipientCard::AlignGridToPanels()
{
    // The places the panels' columns hold in the grid take them in the
    // panels' order; the columns without a panel (sent, digest, hits) stay
    // where they are, and nothing moves when the orders agree.
    std::vector<TCol*> panelCols;
    // Marks the grid places held by columns with a box. There are as many marks as entries in
    // panelCols as long as no two boxes share a field.
    std::vector<bool> slot(size_t(FView->GetColCount()), false);
    for (const TFielAndPanel& p : FPanels)
        if (TCol* col = FView->ColOfField(p.Field)) {
            panelCols.push_back(col);
            slot[size_t(col->Index)] = true;
        }
    std::vector<TCol*> order;
    size_t next = 0;
    // With a grid of Sent, A, B, Digest, C and boxes in the order C, A, B, the marked places are
    // 1, 2 and 4. The result is Sent, C, A, Digest, B.
    for (int i = 0; i < FView->GetColCount(); ++i)
        order.push_back(slot[size_t(i)] ? panelCols[next++] : FView->GetCol(i));
    // Works from left to right. Each column is fetched from a place further right, so the places
    // already settled do not shift again. The boxes' field numbers are corrected after each move,
    // since the next one starts from the new numbering.
    for (int i = 0; i < int(order.size()); ++i) {
        TCol* col = order[size_t(i)];
        if (col->Index == i) continue;
        const int from = col->Field;
        FView->MoveCol(col, i);
        FieldMoved(FPanels, from, i);
    }
}

void TRecipientCard::AlignPanelsToGrid()
{
    std::vector<TFielAndPanel> ordered;
    for (int i = 0; i < FView->GetColCount(); ++i) {
        const int p = PanelOfField(FView->GetCol(i)->Field);
        if (p >= 0) ordered.push_back(FPanels[size_t(p)]);
    }
    // Boxes whose field is not among the grid's columns go to the end. Left out, their widgets
    // would stay on the sheet with no entry in FPanels to manage them.
    for (const TFielAndPanel& p : FPanels)
        if (std::none_of(ordered.begin(), ordered.end(), [&](const TFielAndPanel& o) { return o.Panel == p.Panel; }))
            ordered.push_back(p);
    FPanels = std::move(ordered);
    LayoutPanels(RowsFromHeight(), true);
}

// ---- fields ---------------------------------------------------------------------------

void TRecipientCard::RefreshOffers()
{
    // The offers are built anew from the grid's present columns. The methods that read them call
    // this first, so that a column added or deleted in between is taken into account.
    std::vector<TCardColumnInfo> columns;
    for (int i = 0; i < FView->GetColCount(); ++i) {
        TCol* col = FView->GetCol(i);
        const TFieldDef* def = FView->DataList()->Fields().GetFieldDef(col->Field);
        if (def) columns.push_back({col->Caption, col->Field, def->ContentKey.Id});
    }
    FOffers.AddAllAvailableItems(columns);
}

std::vector<std::string> TRecipientCard::Captions() const
{
    std::vector<std::string> v;
    for (int i = 0; i < FView->GetColCount(); ++i) v.push_back(FView->GetCol(i)->Caption);
    return v;
}

std::vector<TCardMenuEntry> TRecipientCard::AddMenuEntries()
{
    RefreshOffers();
    return BuildCardAddMenu(FOffers, FResults, Translate("qsUserField"), Translate("qsDefaultFields"));
}

std::vector<TCardMenuEntry> TRecipientCard::DeleteMenuEntries()
{
    RefreshOffers();
    return BuildCardDeleteMenu(FOffers, FResults, Translate("MainForm.TBXItem14.caption"));
}

bool TRecipientCard::CanAdd()
{
    RefreshOffers();
    // On the results page adding also needs a row, as does deleting in CanDelete. Elsewhere the
    // offers alone decide.
    return FOffers.HasAvailable(FResults) && (!FResults || FView->RowCount() > 0);
}

bool TRecipientCard::CanDelete()
{
    RefreshOffers();
    return FOffers.HasExisting(FResults) && (!FResults || FView->RowCount() > 0);
}

void TRecipientCard::AddFieldOfKind(uint16_t kind)
{
    RefreshOffers();
    const int item = FOffers.GetItemByFieldContent(kind);
    // A kind already present is passed over without a message. That is what lets the default
    // fields entry add just the ones still missing.
    if (item < 0 || !FOffers.Items()[size_t(item)].Available) return;
    std::string generic = Translate("qsDTL_ChampStr", false);
    // An empty text, or the key itself coming back, means there is no translation, and the general
    // caption is used in its place.
    if (generic.empty() || generic == "qsDTL_ChampStr") generic = GenericFieldCaption();
    const std::string name = CardNewFieldName(kind, FOffers.Items()[size_t(item)].Caption, Captions(),
                                              Translate("qsUserField"), generic);
    // A new field goes at the end of the list.
    FView->SetSelectionMode(smRows, true);
    FCommands->InsertColumn(name, kind);
}

void TRecipientCard::ChooseAddEntry(const TCardMenuEntry& entry)
{
    if (FCommands->SendRunning()) return;
    Modified();
    if (entry.Type == TCardMenuEntry::DefaultFields) {
        // Each call refreshes the offers again, so the second and third kinds see the columns
        // added before them.
        for (uint16_t kind : {uint16_t(ckEmail), uint16_t(ckFirstName), uint16_t(ckLastName)}) AddFieldOfKind(kind);
        AlignGridToPanels();
    } else if (entry.Type == TCardMenuEntry::Field) {
        AddFieldOfKind(entry.Content);
    }
    // New columns go in at the end of the list, so the grid is brought into the order of the boxes
    // afterwards.
    AlignGridToPanels();
}

void TRecipientCard::DeleteField(int field)
{
    if (FCommands->SendRunning()) return;
    TCol* col = FView->ColOfField(field);
    if (!col) return;
    FView->SetSelectionMode(smColumn, true);
    FView->SelectCol(col->Index);
    // A field kept (the question answered No) changes nothing to save.
    if (FCommands->DeleteColumn(true)) Modified();
}

void TRecipientCard::DeleteAllFields()
{
    if (FCommands->SendRunning()) return;
    if (AskUser(Translate("qsConfirmDeleteAllFields"), "qsDialogCaptionAttention", mbYes | mbNo, 7) != mrYes) return;
    Modified();
    FView->BeginUpdate();
    // Runs from the last box to the first: a deletion removes a box from FPanels, and the ones
    // before it keep their indexes. The test below covers the case where more than one has gone.
    for (int i = int(FPanels.size()) - 1; i >= 0; --i) {
        if (size_t(i) >= FPanels.size()) continue;
        const TFielAndPanel p = FPanels[size_t(i)];
        const TFieldDef* def = FView->DataList()->Fields().GetFieldDef(p.Field);
        // The mail field and the sent field stay. The sent field is known by its content or by the
        // name in its definition.
        if (p.Content == ckEmail || p.Content == ckSentFlag || (def && def->Name == "Envoy\xE9")) continue;
        TCol* col = FView->ColOfField(p.Field);
        if (!col) continue;
        FView->SetSelectionMode(smColumn, true);
        FView->SelectCol(col->Index);
        // The user has already agreed to delete all fields, so this call does not ask again for
        // each one.
        FCommands->DeleteColumn(false);
    }
    FView->EndUpdate();
}

// ---- tracking flags -------------------------------------------------------------------

namespace {

// The picture of a tracking flag for the current row: locked or open for the
// sent flag; in colour when the cell is hit, grey otherwise; a link flag
// carries its number.
QIcon FlagPicture(const std::string& name, bool on, const std::string& number)
{
    // The pixmap has the icon size set for the flags bar in the constructor; the coordinates below
    // are fixed for 40 by 22.
    QPixmap pm(40, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey(0xa0, 0xa0, 0xa0);
    if (name == "sent") {
        const QColor c = on ? QColor(0x2e, 0x8b, 0x57) : grey;
        p.setPen(QPen(c, 2));
        p.setBrush(Qt::NoBrush);
        // The shackle closes on a sent recipient.
        p.drawArc(QRectF(on ? 13 : 19, 2, 10, 12), 0, 180 * 16);
        // The body spans 11 to 25. A closed shackle spans 13 to 23 and sits centred on it, while
        // an open one spans 19 to 29 and hangs over its right edge.
        p.setBrush(c);
        p.drawRoundedRect(QRectF(11, 9, 14, 11), 2, 2);
    } else if (name == "opened") {
        const QColor c = on ? QColor(0x2a, 0x6f, 0xb5) : grey;
        p.setPen(QPen(c, 1.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9.5, 4.5, 20, 13));
        p.drawPolyline(QPolygonF({QPointF(9.5, 4.5), QPointF(19.5, 12), QPointF(29.5, 4.5)}));
    } else if (name.rfind("stop_", 0) == 0) {
        const QColor c = on ? QColor(0xc0, 0x39, 0x2b) : grey;
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            // Starting at 22.5 degrees puts flat sides at the top, bottom, left and right, as on a
            // stop sign. The first corner lies near (28.3, 14.4).
            const double a = (22.5 + 45 * i) * 3.14159265 / 180;
            octagon << QPointF(20 + 9 * std::cos(a), 11 + 9 * std::sin(a));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(octagon);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(15, 11), QPointF(25, 11));
    } else {
        const QColor c = on ? QColor(0x2e, 0x9e, 0x40) : grey;
        p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.5));
        p.drawLine(QPointF(8, 2), QPointF(8, 20));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygonF({QPointF(9, 2), QPointF(24, 6), QPointF(9, 11)}));
        if (!number.empty()) {
            // The number written over the flag three times for relief.
            QFont f = p.font();
            f.setPixelSize(11);
            f.setBold(true);
            p.setFont(f);
            const QString text = QString::fromStdString(number);
            p.setPen(QColor(0xc0, 0xc0, 0xc0));
            p.drawText(QPointF(26 + 2, 15 + 2), text);
            p.setPen(QColor(0x80, 0x80, 0x80));
            p.drawText(QPointF(26 + 1, 15 + 1), text);
            p.setPen(Qt::black);
            p.drawText(QPointF(26, 15), text);
        }
    }
    // Painting has to end before the pixmap is handed to the icon.
    p.end();
    return QIcon(pm);
}

}  // namespace

void TRecipientCard::BuildTrackingFlags()
{
    FFlags.clear();
    // The old items are freed, not only removed: the card rebuilds them on
    // every row (later, as a click on one of them may be what runs this).
    const QList<QAction*> old = FFlagsBar->actions();
    FFlagsBar->clear();
    // Taking the parent away at once keeps a search by name from finding an old flag beside the
    // new one of the same name.
    for (QAction* a : old) {
        a->setParent(nullptr);
        a->deleteLater();
    }
    TRow* row = FView->DisplayedRow(FView->FocusRow());
    for (int i = 0; i < FView->GetColCount(); ++i) {
        TCol* col = FView->GetCol(i);
        const TFieldDef* def = FView->DataList()->Fields().GetFieldDef(col->Field);
        if (!def) continue;
        TFlag flag;
        flag.Column = i;
        const std::string cell = row ? row->GetField(col->Field) : std::string();
        if (def->ContentKey.Id == ckSentFlag) {
            flag.Name = "sent";
            flag.On = cell == "1";
        } else if (def->ContentKey.Id == ckLinkHits) {
            // A link column whose caption starts with "-" records that the message was opened.
            // Other link columns are either unsubscribe links, when the hook says so, or plain
            // links numbered by LinkOrdinal.
            if (!col->Caption.empty() && col->Caption[0] == '-') flag.Name = "opened";
            else {
                const bool stop = IsUnsubscribeLink && IsUnsubscribeLink(col->Caption);
                // The column's place in the grid makes the name unique: a plain link in column 7
                // becomes "link_7". FlagPicture chooses the drawing by the part before the number.
                flag.Name = (stop ? "stop_" : "link_") + std::to_string(i);
                if (!stop && LinkOrdinal) flag.Hint = std::to_string(LinkOrdinal(col->Caption));
            }
            flag.On = !cell.empty();
        } else {
            continue;
        }
        flag.Enabled = row != nullptr;
        QAction* a = FFlagsBar->addAction(Q(flag.Hint.empty() ? flag.Name : flag.Hint));
        a->setObjectName(Q(flag.Name));
        a->setCheckable(true);
        a->setChecked(flag.On);
        a->setEnabled(flag.Enabled);
        // A flag is drawn in colour only with a row present, so a card without a row shows them
        // all grey.
        a->setIcon(FlagPicture(flag.Name, flag.On && flag.Enabled, flag.Hint));
        a->setToolTip(Q(flag.Hint.empty() ? flag.Name : flag.Hint));
        if (flag.Name != "sent") {
            // The opened flag passes -1 in place of its column, which tells the OnFlagClicked hook
            // that no particular link was meant.
            const int column = flag.Name == "opened" ? -1 : i;
            connect(a, &QAction::triggered, this, [this, column, a] {
                a->setChecked(!a->isChecked());   // the flag shows the cell, a click does not change it
                if (OnFlagClicked && FView->FocusRow() >= 0) OnFlagClicked(column, FView->FocusRow());
            });
        }
        FFlags.push_back(std::move(flag));
    }
    FFlagsBar->setVisible(FResults && FPosition != 0);
}

// ---- keys, mouse, wheel ---------------------------------------------------------------

bool TRecipientCard::eventFilter(QObject* watched, QEvent* event)
{
    // Compares the stored pointer and not Host(), so the last events of a splitter being taken
    // down also end here and are not searched for among the panels.
    if (watched == FHost.data()) {
        // A host being taken down sets no more limits.
        if (event->type() == QEvent::Resize && Host()) ApplySizeLimits();
        return QWidget::eventFilter(watched, event);
    }
    if (watched == FScroll->viewport() && event->type() == QEvent::Wheel) {
        QScrollBar* bar = FScroll->verticalScrollBar();
        if (bar->isVisible()) {
            // Only the direction of the wheel counts; the distance comes from CardWheelPosition.
            // The event is then held back, or the scroll area would add its own scrolling to this
            // step.
            const bool down = static_cast<QWheelEvent*>(event)->angleDelta().y() < 0;
            bar->setValue(CardWheelPosition(bar->value(), down));
        }
        return true;
    }
    const int panel = PanelIndexOf(watched);
    if (panel < 0) return QWidget::eventFilter(watched, event);
    const bool isPanel = watched == FPanels[size_t(panel)].Panel;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool memo = qobject_cast<QPlainTextEdit*>(watched) != nullptr;
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        const bool tab = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
        // In a comments box plain Enter starts a new line, so only Ctrl+Enter or Tab leaves it. In
        // the single-line editors Enter and Tab both do.
        if (memo ? (enter && (k->modifiers() & Qt::ControlModifier)) || tab : enter || tab) {
            Navigate(panel, (k->modifiers() & Qt::ShiftModifier) || k->key() == Qt::Key_Backtab, enter);
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
        // Taking the focus moves the grid to this cell. While the editors are being filled that
        // must not happen, as the row is still being shown.
        if (!isPanel && !FFilling) EditorEntered(panel);
        break;
    case QEvent::ContextMenu:
        if (isPanel) {
            FPanelMenu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        if (isPanel && FPanels.size() > 1 && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // From here until release, FDragged keeps LayoutPanels from moving this box. FGrab is
            // the point inside the box where it was taken hold of.
            FDragged = panel;
            FGrab = static_cast<QMouseEvent*>(event)->position().toPoint();
            FPanels[size_t(panel)].Panel->raise();
            // The dragged panel shows faded until it is dropped.
            auto* fade = new QGraphicsOpacityEffect(FPanels[size_t(panel)].Panel);
            fade->setOpacity(0.55);
            FPanels[size_t(panel)].Panel->setGraphicsEffect(fade);
            UpdateCursors();
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (isPanel && FDragged == panel) {
            QWidget* p = FPanels[size_t(panel)].Panel;
            // Subtracting the grabbed point keeps the same spot of the box under the mouse;
            // otherwise its corner would jump there.
            p->move(p->mapToParent(static_cast<QMouseEvent*>(event)->position().toPoint()) - FGrab);
            // Near an edge of the visible part, the sheet scrolls along.
            const QPoint at = FScroll->viewport()->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            const QRect view = FScroll->viewport()->rect();
            constexpr int kEdge = 16, kStep = 12;
            if (at.y() < kEdge) FScroll->verticalScrollBar()->setValue(FScroll->verticalScrollBar()->value() - kStep);
            else if (at.y() > view.height() - kEdge) FScroll->verticalScrollBar()->setValue(FScroll->verticalScrollBar()->value() + kStep);
            if (at.x() < kEdge) FScroll->horizontalScrollBar()->setValue(FScroll->horizontalScrollBar()->value() - kStep);
            else if (at.x() > view.width() - kEdge) FScroll->horizontalScrollBar()->setValue(FScroll->horizontalScrollBar()->value() + kStep);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (isPanel && FDragged == panel) {
            QWidget* p = FPanels[size_t(panel)].Panel;
            // The box's middle decides the column: at x = 300, (300 + 108) / 217 gives column 1.
            // For the row, y = 130 gives (130 + 18 - 10) / 57 = 2. A box dragged past the left or
            // top edge counts as column or row 0.
            const int column = std::max(0, p->x() + kCardPanelWidth / 2) / kCardPanelWidth;
            const int row = std::max(0, p->y() + 18 - kCardTopMargin) / kCardPanelHeight;
            // The panel in that cell; below a column's last panel or beyond
            // the last column, the end of the card.
            const std::vector<int> perColumn = CardPanelsPerColumn(CardPanelPositions(int(FPanels.size()), FColumns));
            int target = int(FPanels.size()) - 1;
            // The index is the row plus the boxes in the columns before it. Seven boxes in three
            // columns stand as 3, 2 and 2, so column 1, row 1 is 3 + 1 = 4, while column 2, row 5
            // is empty and gives the last index, 6.
            if (column < int(perColumn.size()) && row < perColumn[size_t(column)]) {
                target = row;
                for (int c = 0; c < column; ++c) target += perColumn[size_t(c)];
            }
            // Reset before the layout, which would otherwise leave the dropped box where the mouse
            // let go. MovePanel does nothing when the box lands on its own place, so the forced
            // layout below is what puts it back.
            FDragged = -1;
            p->setGraphicsEffect(nullptr);
            MovePanel(panel, target);
            LayoutPanels(RowsFromHeight(), true);
            UpdateCursors();
            FView->InvalidateTable();
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}
