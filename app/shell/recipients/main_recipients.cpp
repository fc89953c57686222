/*
 * Drives the one recipient grid that the recipients page and the results page take turns to show.
 * The constructor makes a page per slot (0 recipients, 1 results), then the views, then the card,
 * and ties grid, commands, card and views together with callbacks, so that a change in one reaches
 * the others. PageChanged hands the grid to the views, whose OnGridPlaced callback brings the seek
 * bar, index choice and card along to the same slot. BuildMenu makes the single menu that serves
 * as command menu and pop-up, and UpdateMenu sets its entries for a page just before it shows.
 * Row, mark, sort and column action commands go through Active(), which answers with a blacklist
 * grid's commands on the filters page. ListLoaded has to follow a load, to bring card, seek bar,
 * counts and navigation in line with the new list.
 */
#include "app/shell/recipients/main_recipients.h"

#include "datalist/column_actions.h"
#include "datalist/content_kinds.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/key_view.h"
#include "foundation/shell_services.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "recipients/card/card_model.h"
#include "recipients/card/recipient_card.h"
#include "recipients/commands/column_naming.h"
#include "recipients/commands/menu_state.h"
#include "recipients/recipient_grid.h"
#include "recipients/views/recipient_views.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolButton>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The small pictures of the special columns, drawn once.
QPixmap DrawPicture(TRecipientPicture picture)
{
    // The square is filled with transparency first, because a new QPixmap has undefined contents.
    // For rpNone the function returns before a painter is opened, so the result is an empty
    // picture of the normal size.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    if (picture == rpNone) return pm;
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey(0x70, 0x70, 0x70), green(0x2e, 0x8b, 0x57), red(0xc0, 0x39, 0x2b), blue(0x2a, 0x6f, 0xb5);
    // The helpers draw in the coordinates of the 16 by 16 square. Offsets such as 1.5 and 3.5 put
    // the middle of a line in the middle of a pixel, which keeps thin straight lines sharp with
    // antialiasing on.
    auto envelope = [&](const QColor& c) {
        p.setPen(QPen(c, 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 3.5, 13, 9));
        p.drawPolyline(QPolygonF({QPointF(1.5, 3.5), QPointF(8, 9), QPointF(14.5, 3.5)}));
    };
    // Two rounded links side by side: the first spans x 1.5 to 8.5 and the second 7.5 to 14.5, so
    // they overlap by one pixel and read as a chain.
    auto link = [&](const QColor& c) {
        p.setPen(QPen(c, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 5.5, 7, 5), 2.5, 2.5);
        p.drawRoundedRect(QRectF(7.5, 5.5, 7, 5), 2.5, 2.5);
    };
    // The outline is two quadratic curves between (1, 8) and (15, 8). Their control points at y 1
    // and 15 pull the curves only halfway, so the lids reach y 4.5 and 11.5, with the filled pupil
    // in the centre.
    auto eye = [&](const QColor& c) {
        p.setPen(QPen(c, 1.3));
        p.setBrush(Qt::white);
        QPainterPath path;
        path.moveTo(1, 8);
        path.quadTo(8, 1, 15, 8);
        path.quadTo(8, 15, 1, 8);
        p.drawPath(path);
        p.setBrush(c);
        p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
    };
    auto cross = [&](const QColor& c) {
        p.setPen(QPen(c, 2));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    };
    switch (picture) {
    case rpMailHeader: envelope(grey); break;
    // Both cases draw the envelope with a tick over its lower right corner, green for rpLockedSent
    // and grey for the header. The pen is set again after the envelope because the helper leaves
    // its own thinner one, 1.2 against 1.6.
    case rpSentHeader:
    case rpLockedSent:
        envelope(picture == rpLockedSent ? green : grey);
        p.setPen(QPen(picture == rpLockedSent ? green : grey, 1.6));
        p.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(11, 14.5), QPointF(15, 9)}));
        break;
    case rpOpeningHeader: eye(grey); break;
    case rpUnsubscribeHeader: cross(grey); break;
    case rpUnsubscribeHit: cross(red); break;
    case rpLinkHeader: link(grey); break;
    case rpLinkHit: link(blue); break;
    // The two no-hit pictures draw nothing and give the same transparent square as rpNone, but
    // they still get cache entries of their own.
    case rpLinkNoHit:
    case rpUnsubscribeNoHit:
    default: break;
    }
    return pm;
}

}  // namespace

// Draws a picture at its first request and keeps it in a map for the rest of the run; later calls
// share the same pixel data, as QPixmap copies are shared. The map has no lock, so calls belong on
// the GUI thread, where QPixmap has to be used anyway.
QPixmap RecipientGridPicture(TRecipientPicture picture)
{
    static std::map<int, QPixmap> cache;
    auto it = cache.find(picture);
    if (it == cache.end()) it = cache.emplace(int(picture), DrawPicture(picture)).first;
    return it->second;
}

namespace {

// The pictures of the card's field offers: 1 e-mail, 2 a person, 3 fax,
// 4 phone, 5 company, 6 mobile, 7 comments, 8 to 11 the user fields.
QIcon OfferIcon(int icon)
{
    // Icons are kept by number after the first drawing. Zero or a negative number skips the
    // drawing and yields a transparent icon, which is cached like the others.
    static std::map<int, QIcon> cache;
    if (auto it = cache.find(icon); it != cache.end()) return it->second;
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    if (icon > 0) {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink(0x3c, 0x4a, 0x5a);
        p.setPen(QPen(ink, 1.2));
        p.setBrush(Qt::white);
        switch (icon) {
        case 1:
            p.drawRect(QRectF(1.5, 3.5, 13, 9));
            p.drawPolyline(QPolygonF({QPointF(1.5, 3.5), QPointF(8, 9), QPointF(14.5, 3.5)}));
            break;
        case 2:
            p.drawEllipse(QPointF(8, 5), 3, 3);
            // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is a half turn. The
            // ellipse is centred at y 14.5 and its upper half, from y 9.5 down to that flat edge,
            // makes the shoulders.
            p.drawChord(QRectF(2.5, 9.5, 11, 10), 0, 180 * 16);
            break;
        case 3:
            p.drawRect(QRectF(1.5, 6.5, 13, 8));
            p.drawRect(QRectF(4.5, 1.5, 7, 6));
            p.drawLine(QPointF(4, 11), QPointF(12, 11));
            break;
        case 4: {
            QPainterPath handset;
            handset.moveTo(3, 2);
            handset.lineTo(6, 2);
            handset.lineTo(7, 5);
            handset.lineTo(5.5, 6.5);
            handset.quadTo(7, 9.5, 9.5, 10.5);
            handset.lineTo(11, 9);
            handset.lineTo(14, 10);
            handset.lineTo(14, 13);
            // The last curve ends at (3, 2), where the path began, so the handset is a closed
            // shape that the ink brush can fill.
            handset.quadTo(4, 14, 3, 2);
            p.setBrush(ink);
            p.drawPath(handset);
            break;
        }
        case 5:
            p.drawRect(QRectF(3.5, 1.5, 9, 13));
            // Three rows at y 4, 7 and 10 by two columns at x 5 and 9 give six windows.
            for (int y : {4, 7, 10})
                for (int x : {5, 9}) p.fillRect(QRectF(x + 0.5, y, 1.5, 1.5), ink);
            break;
        case 6:
            p.drawRoundedRect(QRectF(4.5, 1.5, 7, 13), 1.5, 1.5);
            p.drawLine(QPointF(7, 12.5), QPointF(9, 12.5));
            break;
        case 7: {
            QPainterPath bubble;
            bubble.addRoundedRect(QRectF(1.5, 2.5, 13, 9), 2.5, 2.5);
            bubble.moveTo(4, 11.5);
            bubble.lineTo(4, 14.5);
            bubble.lineTo(7.5, 11.5);
            // The body and the tail are two separate outlines that touch along y 11.5. Merging
            // them with simplified() removes that shared edge, which would otherwise be drawn as a
            // line across the bubble.
            p.drawPath(bubble.simplified());
            p.drawLine(QPointF(4, 6), QPointF(12, 6));
            p.drawLine(QPointF(4, 8.5), QPointF(10, 8.5));
            break;
        }
        // The user fields show their number in a box: icon 8 gives "1" and icon 11 gives "4". The
        // font size is in pixels so that the digit fits the 16 pixel square whatever the screen's
        // resolution.
        default: {
            p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
            QFont f = p.font();
            f.setPixelSize(10);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QString::number(icon - 7));
            break;
        }
        }
    }
    return cache.emplace(icon, QIcon(pm)).first->second;
}

}  // namespace

// The order of construction matters: the key panel, the seek bar and both pages must exist before
// the views take them, and the card needs the splitters that MakePage created. The grid belongs to
// someone else; FGridAlive lets the destructor find out whether it is still there.
TMainRecipients::TMainRecipients(TDataView* grid, QObject* parent)
    : QObject(parent), FGrid(grid), FGridAlive(grid), FCommands(std::make_unique<TRecipientGridCommands>(grid))
{
    // The key panel: the index choice and its close button above the key view.
    FKeyPanel = new QWidget;
    FKeyPanel->setObjectName(QStringLiteral("pnlKeyViewDest"));
    auto* keyLayout = new QVBoxLayout(FKeyPanel);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(2);
    auto* keyTop = new QHBoxLayout;
    FIndexCombo = new QComboBox;
    FIndexCombo->setObjectName(QStringLiteral("cbKVIdxType"));
    auto* closeKey = new QToolButton;
    closeKey->setObjectName(QStringLiteral("spCloseKV"));
    closeKey->setAutoRaise(true);
    closeKey->setText(QStringLiteral("\u00d7"));
    keyTop->addWidget(FIndexCombo, 1);
    keyTop->addWidget(closeKey);
    keyLayout->addLayout(keyTop);
    FKeyView = new TKeyView;
    FKeyView->setObjectName(QStringLiteral("KeyViewDest"));
    FKeyView->SetDataView(FGrid);
    keyLayout->addWidget(FKeyView, 1);
    FKeyPanel->setMinimumWidth(120);
    // A starting width only. KeyPanelWidth gives the panel its real one when it is first seen in a
    // page's splitter.
    FKeyPanel->resize(220, FKeyPanel->height());
    FKeyPanel->hide();
    // Closing the panel is the same act as choosing "no index", key 0, so panel and index stay in
    // step. FViews is created further down, which is fine because the lambda reads the member when
    // the button is clicked.
    connect(closeKey, &QToolButton::clicked, this, [this] { FViews->SelectIndexColumn(0); });
    // This signal also fires when code changes the combo. IndexChosen tells the two apart by
    // FFillingCombo.
    connect(FIndexCombo, &QComboBox::currentIndexChanged, this, [this](int i) { IndexChosen(i); });

    FSeek = new TRecipientSeekBar;
    FSeek->hide();
    FSeekClose = FSeek->addAction(QStringLiteral("\u00d7"));
    FSeekClose->setObjectName(QStringLiteral("BtnCloseSeekBar"));
    connect(FSeekClose, &QAction::triggered, this, [this] {
        const int slot = FViews->GridPage() == rvPageResults ? 1 : 0;
        // SeekTag holds one bit per slot for an open seek bar, and closing clears the bit of the
        // current page alone. With the bar open on both pages the tag is 3; closing it on the
        // results page leaves 3 & ~2 = 1, so the recipients page shows it again later.
        FViews->SeekTag &= ~(1 << slot);
        FSeek->hide();
        // The hidden bar may have held the focus, so the grid takes the keys back.
        FGrid->setFocus();
    });

    for (int slot = 0; slot < 2; ++slot)
        FPages[slot] = MakePage(slot);

    FViews = std::make_unique<TRecipientViews>(FGrid, FKeyView, FKeyPanel, FSeek, FContainers[0], FContainers[1]);
    FSeek->OnSearch = [this](const QString& text, bool fromStart) { FViews->Seek(text, fromStart); };
    // Follows the grid to its new page. The index choice is refilled because the results page
    // offers keys that the recipients page lacks, and the key panel is sized afresh because it now
    // stands in another splitter with a width of its own.
    FViews->OnGridPlaced = [this](int page) {
        if (FPlaceMap) FPlaceMap(page);
        PlaceSeekBar(page);
        FViews->FillSeekSpaces();
        FillIndexCombo();
        // The key panel joined this page's splitter: its width there.
        FKeyPanelSized = false;
        KeyPanelWidth();
        const int slot = page == rvPageResults ? 1 : 0;
        // The card is created after this callback is set, so a placement that comes before it has
        // to do without one.
        if (FCard) {
            FCard->SetRecipientCardParent(FCardHosts[slot]);
            FCard->ShowRecipientCardForResults(page == rvPageResults);
        }
        // The page the user switched to gives the grid the keys when the grid
        // shows there; a page showing another tab (the results' map or
        // statistics) leaves them where they are.
        if (FGrid->isVisible())
            FGrid->setFocus(Qt::OtherFocusReason);
    };
    // Gives the list an e-mail column when it has none. The column is called "Email" unless
    // another column already has that name, in which case the commands supply a new one.
    FViews->EnsureEmailColumn = [this] {
        TDataList* list = FGrid->DataList();
        if (list->FindContentField(ckEmail) < 0)
            FCommands->InsertColumn(FCommands->IsColumnNameFree("Email") ? "Email" : FCommands->NewColumnName(), ckEmail);
    };

    // Each page keeps where its card was.
    for (TMemDataviewPrefs* prefs : {&FViews->RecipientsPrefs(), &FViews->ResultsPrefs()}) {
        // Both pages' preferences get the same pair of callbacks, since there is a single card;
        // what differs is the placement that each page stores.
        prefs->CaptureCard = [this] {
            TCardPlacement p;
            // The page being left may already be hidden: the card's own state counts.
            p.Shown = !FCard->isHidden() && FCard->Position() != 0;
            // Position and sizes are taken only from a card on show. For a hidden one they keep
            // the defaults of TCardPlacement, while the lock and the synchronisation are recorded
            // in both cases.
            if (p.Shown) {
                p.Position = uint8_t(FCard->Position());
                p.Height = FCard->height();
                p.Width = FCard->width();
            }
            p.Locked = FCard->ViewLocked();
            p.Synchronised = FCard->Synchronised;
            return p;
        };
        prefs->RestoreCard = [this](const TCardPlacement& p) {
            FCard->RestoreRecipientCard(p.Height, p.Width, p.Shown, p.Position, p.Synchronised, p.Locked);
        };
    }
    // The card, docked in the page's splitter; hidden until asked for.
    FCard = new TRecipientCard(FGrid, FCommands.get());
    FCard->hide();
    FCard->SetRecipientCardParent(FCardHosts[0]);
    // The card learns of a column change first, then the seek bar's choice of columns is refilled.
    // The three column callbacks follow the same pattern, so neither keeps offering a field that
    // has gone or changed its content.
    FCommands->OnColumnInserted = [this](TCol* col) { FCard->ColumnInserted(col); FViews->FillSeekSpaces(); };
    FCommands->OnColumnDeleted = [this](int field) { FCard->ColumnDeleted(field); FViews->FillSeekSpaces(); };
    FCommands->OnColumnChanged = [this](TCol* col, uint16_t old) { FCard->ColumnChanged(col, old); FViews->FillSeekSpaces(); };
    // The one road for changes to the rows: the card reads its row again and is emptied if no row
    // is left, then the views, the marked count and the navigation buttons follow. Commands that
    // add, delete or mark rows rely on it instead of refreshing these parts themselves.
    FCommands->OnRowsChanged = [this] {
        FCard->RefreshRecipientCard();
        FCard->ClearRecipientCardWhenEmpty();
        FCard->UpdateCommands();
        FViews->ListChanged();
        UpdateMarkedCountStatus();
        UpdateNavigation();
    };
    FCard->OpenColumnProperties = [this] { FCommands->ColumnProperties(false); };
    // The last argument says that the menu opens on the card itself, where the entry that deletes
    // all fields is kept.
    FCard->FillFieldMenu = [this](QMenu* menu, bool adding) { FillCardFieldMenu(menu, adding, true); };
    // Closing the card takes the same path as the "hidden" entry of the card menu, position 0.
    FCard->OnClose = [this] { PlaceCard(0); };

    // Shift+click on a header sorts, Ctrl+click adds a sort key, rows are
    // picked in ranges, and Alt+click keys the list on the column's values.
    FGrid->SetOptions(FGrid->Options() | goColSort | goMultiColSOrt | goMultiSelect | goAltIndex);
    // Column actions take the commands' road, from the menus and the header.
    FGrid->OnColAction = [this](TCustomGrille*, TCol* col, int action) { return FCommands->ColumnAction(action, col); };
    // Runs once a column action has keyed the list. The views show the key first, then the combo
    // is filled so that it can gain the entry for the user's own key, and the width comes last
    // because it depends on the panel being shown.
    FCommands->OnKeyed = [this] {
        FViews->ShowOwnKey();
        FillIndexCombo();
        KeyPanelWidth();
    };

    // The grid's own events.
    FGrid->OnSelected = [this](TCustomGrille*) {
        // The card moves to the new row before OnGridSelected runs, so an outside listener finds
        // card and grid on the same recipient.
        FCard->SyncRecipientCardToRow();
        UpdateNavigation();
        if (OnGridSelected) OnGridSelected();
    };
    // An edit in a cell is stored by the commands, and the card is then refreshed because it may
    // show the same field.
    FGrid->OnSetStringCell = [this](TCustomGrille*, TCol* col, int row, std::string& value) {
        FCommands->CommitCell(col, row, value);
        FCard->RefreshRecipientCard();
    };
    // The grid's own shortcuts work on the recipients page only, and not while a cell is being
    // edited, when the keys belong to the editor. The tests come before FCommands->KeyDown because
    // that call already carries out the command; setting the key to 0 reports it as used.
    FGrid->OnKeyDown = [this](TCustomGrille*, int& key, TShiftState shift) {
        if (FViews->GridPage() == rvPageRecipients && FGrid->SelectionMode() != smEditing &&
            FCommands->KeyDown(key, ModifiersFromShift(shift)))
            key = 0;
    };
    FGrid->OnSetRowState = [this](TCustomGrille*, int, bool&) { UpdateMarkedCountStatus(); };
    // Whatever rebuilds the columns (a column inserted or deleted, a load),
    // the sent, digest and hit columns keep their look and stay hidden
    // where the page hides them.
    FGrid->OnColsRebuilt = [this](TCustomGrille*) { StyleColumns(); };
    FGrid->OnHeaderClick = [this](TCustomGrille*, TCol* col, TShiftState shift) {
        FViews->HeaderClick(col, ModifiersFromShift(shift), shift & ssDouble);
    };
    FCommands->ColumnDialog = [this](const TColumnNaming& current, TColumnNaming& chosen) {
        return RunColumnNaming(FGrid->window(), current, chosen);
    };
    TRecipientPaintHooks hooks;
    hooks.Picture = &RecipientGridPicture;
    // The two link hooks are looked up at each call, so they may be assigned after construction.
    // Until then no caption counts as an unsubscribe link and the link number is 0.
    hooks.IsUnsubscribe = [this](const std::string& caption) { return IsUnsubscribeLink && IsUnsubscribeLink(caption); };
    hooks.LinkNumber = [this](const std::string& caption) { return LinkNumber ? LinkNumber(caption) : 0; };
    InstallRecipientPainting(FGrid, hooks);
    InstallKeyViewPainting(FKeyView, FGrid, hooks, [](const std::string& key) { return Translate(key); });
    // A filter on the application sees the key presses of the card's comment boxes without being
    // installed on each of them, which matters because the card makes and removes its panels as
    // fields come and go.
    qApp->installEventFilter(this);
}

// Detaches this object from the application and from a grid that may live longer.
TMainRecipients::~TMainRecipients()
{
    // The filter goes first, so that no event reaches it while the widgets it reads are being
    // taken down.
    qApp->removeEventFilter(this);
    if (!FGridAlive)
        return;
    // The key panel and the seek bar join the grid's page when it is first
    // shown; never shown, they are still ours (the key view needs the grid).
    if (!FKeyPanel->parent())
        delete FKeyPanel;
    if (!FSeek->parent())
        delete FSeek;
    // These callbacks hold `this`, and the grid is not deleted here. Left in place, they would
    // call into a destroyed object at the grid's next event.
    FGrid->OnSelected = nullptr;
    FGrid->OnSetStringCell = nullptr;
    FGrid->OnKeyDown = nullptr;
    FGrid->OnGetPopupMenu = nullptr;
    FGrid->OnSetRowState = nullptr;
    FGrid->OnHeaderClick = nullptr;
    FGrid->OnColAction = nullptr;
    FGrid->OnColsRebuilt = nullptr;
}

// The general look is applied first and the page's own choice of columns second, so that the page
// has the last word. A negative GridPage means that the grid has not been placed on a page yet,
// and then the general look stands.
void TMainRecipients::StyleColumns()
{
    StyleRecipientColumns(*FGrid, TRecipientGridState{});
    // A list shown on the results page keeps its sent and hit columns in view.
    if (FViews && FViews->GridPage() >= 0)
        FViews->ShowColumnsFor(FViews->GridPage());
}

// Builds the page of a slot from top to bottom: navigation bar, an empty dock for the seek bar,
// and the card's splitter. That splitter holds a container whose inner splitter takes the key
// panel and the grid. The method fills the slot's entries in FNavigation, FSeekDocks, FCardHosts
// and FContainers and returns the page without a parent, for the caller to place.
QWidget* TMainRecipients::MakePage(int slot)
{
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(slot == 0 ? "ContainerDestPage" : "ContainerResultatsPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The page's tool bar: the first, previous, next and last recipient.
    auto* bar = new QToolBar(page);
    bar->setObjectName(QLatin1String(slot == 0 ? "tbNavigationDest" : "tbNavigationResult"));
    bar->setIconSize(QSize(16, 16));
    const std::pair<const char*, QStyle::StandardPixmap> moves[4] = {
        {"cmd_first", QStyle::SP_MediaSkipBackward}, {"cmd_prior", QStyle::SP_MediaSeekBackward},
        {"cmd_next", QStyle::SP_MediaSeekForward}, {"cmd_last", QStyle::SP_MediaSkipForward}};
    const char* const moveKeys[4] = {"qsCardFirst", "qsCardPrior", "qsCardNext", "qsCardLast"};
    // The index picks the icon and the text key and is also the move given to NavigateRecipients:
    // 0 first, 1 previous, 2 next, 3 last. UpdateNavigation uses the same order, so the tables
    // must change together.
    for (int i = 0; i < 4; ++i) {
        QAction* a = bar->addAction(page->style()->standardIcon(moves[i].second), QString());
        a->setObjectName(QLatin1String(moves[i].first) + QLatin1String(slot == 0 ? "Dest" : "Result"));
        // The action keeps an empty text. Retranslate reads this property and sets the tool tip
        // from it.
        a->setProperty("lngKey", QByteArray(moveKeys[i]));
        a->setEnabled(false);
        connect(a, &QAction::triggered, this, [this, i] {
            NavigateRecipients(FGrid, i);
            UpdateNavigation();
        });
        FNavigation[slot][i] = a;
    }
    layout->addWidget(bar);
    FSeekDocks[slot] = new QVBoxLayout;
    FSeekDocks[slot]->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(FSeekDocks[slot]);
    FCardHosts[slot] = new QSplitter(Qt::Horizontal);
    FCardHosts[slot]->setObjectName(QString::fromLatin1(slot == 0 ? "spCardDest" : "spCardResultats"));
    // Neither the card nor the grid's container can be dragged down to nothing; the card is hidden
    // through its menu or its close button.
    FCardHosts[slot]->setChildrenCollapsible(false);
    FContainers[slot] = new QWidget;
    FContainers[slot]->setObjectName(QString::fromLatin1(slot == 0 ? "ContainerDest" : "ContainerResultats"));
    auto* box = new QHBoxLayout(FContainers[slot]);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // The key panel and the grid share a splitter: the index can be widened.
    auto* keySplitter = new QSplitter(Qt::Horizontal, FContainers[slot]);
    keySplitter->setObjectName(QString::fromLatin1(slot == 0 ? "spKeyViewDest" : "spKeyViewResultats"));
    keySplitter->setChildrenCollapsible(false);
    box->addWidget(keySplitter);
    FContainers[slot]->installEventFilter(this);  // the key panel's width follows
    FCardHosts[slot]->addWidget(FContainers[slot]);
    layout->addWidget(FCardHosts[slot], 1);
    return page;
}

// The one seek bar moves to the page that needs it and is shown there only if that page's bit is
// set in SeekTag. Visibility comes after the move because setParent hides a widget. With SeekTag
// 2, slot 0 gives 2 & 1 = 0 and stays hidden, while slot 1 gives 2 & 2 and shows the bar.
void TMainRecipients::PlaceSeekBar(int page)
{
    const int slot = page == rvPageResults ? 1 : 0;
    if (FSeek->parentWidget() != FPages[slot]) {
        FSeek->setParent(FPages[slot]);
        FSeekDocks[slot]->addWidget(FSeek);
    }
    FSeek->setVisible(FViews->SeekTag & (1 << slot));
}

// Rebuilds the index choice for the current page and selects the key in force. Each entry carries
// its key as data: 0 none, 1 domains, 2 sent, 3 marks, 1001 and up for links, -1 for a key of the
// user's own. FFillingCombo is raised meanwhile, because clearing and selecting send the same
// signal as a user's choice and would switch the index.
void TMainRecipients::FillIndexCombo()
{
    FFillingCombo = true;
    FIndexCombo->clear();
    const bool results = FViews->GridPage() == rvPageResults;
    FIndexCombo->addItem(TranslateQ("qsIndexNone"), 0);
    FIndexCombo->addItem(TranslateQ("qsIndexDomains"), 1);
    if (results)
        FIndexCombo->addItem(TranslateQ("qsIndexSent"), 2);
    FIndexCombo->addItem(TranslateQ("qsIndexMarks"), 3);
    if (results) {
        // One entry per link column the results page shows, in its order and
        // under the name the user reads for the link.
        for (int i = 0; i < FGrid->GetColCount(); ++i) {
            TCol* col = FGrid->GetCol(i);
            const TFieldDef* def = col->Kind == ckData ? FGrid->DataList()->Fields().GetFieldDef(col->Field) : nullptr;
            if (!def || def->ContentKey.Id != ckLinkHits) continue;
            // A link without a title, or any link while LinkTitle is unset, gets no entry. The
            // column's caption is read as the link's number: caption "3" gives the key 1004, well
            // clear of the fixed keys 0 to 3.
            const QString caption = LinkTitle ? LinkTitle(def->Name) : QString();
            if (!caption.isEmpty())
                FIndexCombo->addItem(caption, 1001 + std::atoi(col->Caption.c_str()));
        }
    }
    const int checked = FViews->CheckedIndex(FViews->GridPage());
    // A key of the user's own, set on a column: its field's caption.
    const int ownKey = FGrid->DataList()->KeyFieldIndex();
    if (checked == -1 && ownKey >= 0)
        FIndexCombo->addItem(cp1252::ToQString(FGrid->DataList()->Fields().GetFieldDef(ownKey)->GetCaption()), -1);
    // A key with no entry here falls back to the first one, "none"; key 2 does so on the
    // recipients page, where the sent index is not offered.
    const int at = FIndexCombo->findData(checked);
    FIndexCombo->setCurrentIndex(at >= 0 ? at : 0);
    FFillingCombo = false;
    // The menu does not exist before BuildMenu. It lists the keys 0 to 3 only, so a link key or
    // the user's own key leaves its entries without a tick.
    if (FIndexMenu)
        for (QAction* a : FIndexMenu->actions())
            a->setChecked(a->data().toInt() == checked);
}

int TMainRecipients::IndexKey() const
{
    return FViews->CheckedIndex(FViews->GridPage());
}

// Selects a key as if the user had picked it; a key that the combo does not list is ignored.
// QComboBox sends no signal when the current entry is set again, hence the direct call in that
// case.
void TMainRecipients::SelectIndexKey(int key)
{
    const int at = FIndexCombo->findData(key);
    if (at < 0)
        return;
    if (at == FIndexCombo->currentIndex())
        IndexChosen(at);  // the same key again rebuilds the view
    else
        FIndexCombo->setCurrentIndex(at);
}

// Applies the entry picked in the combo. Index -1, which means that nothing is selected, is
// ignored, and so are the changes made by FillIndexCombo. The width is worked out after the views
// have shown or hidden the panel.
void TMainRecipients::IndexChosen(int index)
{
    if (FFillingCombo || index < 0) return;
    FViews->SelectIndexColumn(FIndexCombo->itemData(index).toInt());
    KeyPanelWidth();
    // The ticks are read back from the views, so they show the index really in force and not
    // merely the one asked for.
    if (FIndexMenu)
        for (QAction* a : FIndexMenu->actions())
            a->setChecked(a->data().toInt() == FViews->CheckedIndex(FViews->GridPage()));
}

int TMainRecipients::KeyPanelWantedWidth() const
{
    // The widest key in view, beside the count and percentage columns.
    const QFontMetrics metrics(FKeyView->font());
    // The text "example.com" sets a lower limit for short or missing keys. Only the first 500 rows
    // are measured, which bounds the time on a long index; a wider key further down does not
    // count.
    int text = metrics.horizontalAdvance(QStringLiteral("example.com"));
    for (int r = 0; r < FKeyView->RowCount() && r < 500; ++r)
        text = std::max(text, metrics.horizontalAdvance(cp1252::ToQString(FKeyView->CellText(FKeyView->GetCol(0), r))));
    int others = FKeyView->FixedWidth();
    for (int i = 1; i < FKeyView->GetColCount(); ++i) others += FKeyView->GetCol(i)->Width;
    // For a key 100 pixels wide, 80 for the other columns and a 16 pixel scroll bar, this gives
    // 100 + 12 + 80 + 16 + 6 = 214.
    return text + 12 + others + FKeyView->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 6;
}

// Keeps the panel from squeezing the grid, and gives it a fitting width each time it appears.
// isVisibleTo asks whether the panel would show within its parent, so the answer holds even while
// the whole page is hidden. A hidden panel drops FKeyPanelSized, so its next showing is measured
// again.
void TMainRecipients::KeyPanelWidth()
{
    if (!FKeyPanel->isVisibleTo(FKeyPanel->parentWidget())) {
        FKeyPanelSized = false;
        return;
    }
    const int slot = FViews->GridPage() == rvPageResults ? 1 : 0;
    const int available = FContainers[slot]->contentsRect().width();
    // When space is short the panel is capped so as to leave the grid 200 pixels: with 600
    // available it may take 400, with 250 it stops at its minimum of 120. With enough room the cap
    // is lifted.
    if (FGrid->width() < 200 || FKeyPanel->width() + FGrid->width() > available)
        FKeyPanel->setMaximumWidth(std::max(120, available - 200));
    else
        FKeyPanel->setMaximumWidth(QWIDGETSIZE_MAX);
    // Shown again: wide enough for its keys (the user may move the line after).
    auto* splitter = qobject_cast<QSplitter*>(FKeyPanel->parentWidget());
    if (!FKeyPanelSized && splitter && splitter->count() == 2 && available > 0) {
        FKeyPanelSized = true;
        // The wanted width is held between 200 and what leaves the grid 200: in 700 pixels, 150
        // becomes 200 and 900 becomes 500. The inner max keeps the upper bound from falling below
        // the lower one, which std::clamp does not allow.
        const int panel = std::clamp(KeyPanelWantedWidth(), 200, std::max(200, available - 200));
        splitter->setSizes({panel, std::max(1, available - panel - splitter->handleWidth())});
    }
    // The card shares the page with this container, so its limits and its panels are worked out
    // again after the change.
    if (FCard && FCard->isVisible()) {
        FCard->ApplySizeLimits();
        FCard->LayoutPanels(FCard->RowsFromHeight(), false);
    }
}

// Serves two sources: the resizes of the two containers, and through the application's filter the
// keys typed in the card's comment boxes. Other events return false and go on to their receiver
// untouched.
bool TMainRecipients::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == FContainers[0] || watched == FContainers[1])) {
        KeyPanelWidth();
        return false;
    }
    if (event->type() == QEvent::KeyPress && FCard) {
        auto* memo = qobject_cast<QPlainTextEdit*>(watched);
        if (memo && FCard->isAncestorOf(memo)) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Alt+6 in a comment: the next key becomes a line break.
            if (key->key() == Qt::Key_6 && (key->modifiers() & Qt::AltModifier)) {
                FNextKeyIsReturn = true;
                return true;
            }
            // Only a key that produces text is replaced, so pressing Shift alone does not insert
            // the break. After Alt+6, typing "a" puts in a line break in place of the letter, and
            // the flag is dropped.
            if (FNextKeyIsReturn && !key->text().isEmpty()) {
                FNextKeyIsReturn = false;
                memo->textCursor().insertText(QStringLiteral("\n"));
                return true;
            }
            // Any other key without text, such as an arrow, cancels the pending break. Alt is the
            // exception, since it belongs to the combination itself.
            if (key->key() != Qt::Key_Alt) FNextKeyIsReturn = false;
        }
    }
    return false;
}

// ---- menus ----------------------------------------------------------------------------------

QAction* TMainRecipients::Entry(QMenu* menu, const char* name, const char* key, std::function<void()> run,
                                const QKeySequence& keys)
{
    // The action starts without a text and is listed in FLocalized, from which Retranslate writes
    // the caption. The object name matters beyond its look: UpdateMenu and SortEntry find the
    // entries by it.
    QAction* a = menu->addAction(QString());
    a->setObjectName(QString::fromLatin1(name));
    a->setProperty("lngKey", QByteArray(key));
    if (!keys.isEmpty()) {
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WidgetShortcut);  // shown; the window or the grid handles the key
    }
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    FLocalized.push_back(a);
    return a;
}

void TMainRecipients::BuildMenu(QMenu* menu)
{
    // The menu pointer is kept for UpdateMenu, PopupFor and the grid's pop-up. The column entries
    // further down use `c`, the recipient grid's commands, directly, while entries wrapped in
    // `active` look up their grid at the click.
    FMenu = menu;
    TRecipientGridCommands& c = *FCommands;
    // The row and mark commands act on the active grid (a blacklist on the filters page).
    auto active = [this](void (*run)(TRecipientGridCommands&)) {
        return [this, run] {
            if (TRecipientGridCommands* a = Active()) run(*a);
            UpdateMarkedCountStatus();
        };
    };
    Entry(menu, "InsertRowDV", "qsMenuInsertRow", active([](TRecipientGridCommands& a) { a.InsertRow(false); }),
          QKeySequence(Qt::Key_Insert));
    Entry(menu, "DuplicateRowDV", "qsMenuDuplicateRow", active([](TRecipientGridCommands& a) { a.DuplicateRow(); }));
    Entry(menu, "DeleteSelectionDV", "qsMenuDeleteSelection",
          active([](TRecipientGridCommands& a) { a.DeleteSelection(); }));
    // The clipboard commands, shown on the filters page only (the Edit menu
    // has them for the recipient grid).
    Entry(menu, "CutDV", "qsMenuCut", active([](TRecipientGridCommands& a) { a.GridCut(); }));
    Entry(menu, "CopyDV", "qsMenuCopy", active([](TRecipientGridCommands& a) { a.GridCopy(); }));
    Entry(menu, "PasteDV", "qsMenuPaste", active([](TRecipientGridCommands& a) { a.GridPaste(); }));
    menu->addSeparator();
    Entry(menu, "MarkSelectionDV", "qsMenuMarkSelection", active([](TRecipientGridCommands& a) { a.MarkSelection(); }));
    Entry(menu, "MarkAllDV", "qsMenuMarkAll", active([](TRecipientGridCommands& a) { a.MarkAll(true); }));
    Entry(menu, "UnmarkAllDV", "qsMenuUnmarkAll", active([](TRecipientGridCommands& a) { a.MarkAll(false); }));
    Entry(menu, "InvertMarksDV", "qsMenuInvertMarks", active([](TRecipientGridCommands& a) { a.InvertMarks(); }));
    QMenu* rules = menu->addMenu(QString());
    rules->menuAction()->setObjectName(QStringLiteral("MarkByRulesDV"));
    rules->menuAction()->setProperty("lngKey", QByteArray("qsMenuMarkByRules"));
    FLocalized.push_back(rules->menuAction());
    // The rules work on the recipient list only, so this goes to FCommands and not to the active
    // grid. The number of marked rows is reported when the shell's services exist.
    auto markBy = [this](int rule) {
        const int n = FCommands->MarkByRules(rule);
        UpdateMarkedCountStatus();
        if (HasShellServices())
            Shell().ShowStatus(TranslateQ("qsMarkedByRules").arg(n));
    };
    Entry(rules, "MarkDuplicatesDV", "qsMenuMarkDuplicates", [markBy] { markBy(mrRulesDuplicates); });
    Entry(rules, "MarkInvalidDV", "qsMenuMarkInvalid", [markBy] { markBy(mrRulesInvalid); });
    Entry(rules, "TBXMarkFiltered", "qsMenuMarkBlacklisted", [markBy] { markBy(mrRulesBlacklisted); });
    // The rules are bit flags, so one call runs the three together.
    Entry(rules, "TBXMarkAllRules", "qsMenuMarkAllRules",
          [markBy] { markBy(mrRulesDuplicates | mrRulesInvalid | mrRulesBlacklisted); });
    Entry(menu, "DeleteMarkedDV", "qsMenuDeleteMarked",
          active([](TRecipientGridCommands& a) { a.DeleteMarkedRows(true); }));
    menu->addSeparator();
    Entry(menu, "SeekDV", "qsMenuSeek", [this] { ShowSeekBar(FViews->GridPage()); }, QKeySequence(Qt::CTRL | Qt::Key_F));
    Entry(menu, "SeekNextDV", "qsMenuSeekNext", [this] { FindNext(FViews->GridPage()); }, QKeySequence(Qt::Key_F3));
    FIndexMenu = menu->addMenu(QString());
    FIndexMenu->menuAction()->setObjectName(QStringLiteral("TBXIndexation"));
    FIndexMenu->menuAction()->setProperty("lngKey", QByteArray("qsMenuIndexOn"));
    FLocalized.push_back(FIndexMenu->menuAction());
    for (const auto& [name, key, tag] : {std::tuple{"TBXNoneIdx", "qsIndexNone", 0}, {"TBXDomainIdx", "qsIndexDomains", 1},
                                         {"TBXSentIdxResultats", "qsIndexSent", 2}, {"TBXIndexOnMark", "qsIndexMarks", 3}}) {
        // The tag is copied into the lambda under its own name because a structured binding cannot
        // be captured directly in C++17. A checkable action also toggles itself when clicked;
        // FillIndexCombo then sets the ticks again from the index in force.
        QAction* a = Entry(FIndexMenu, name, key, [this, tag = tag] {
            FViews->SelectIndexColumn(tag);
            FillIndexCombo();
            KeyPanelWidth();
        });
        a->setCheckable(true);
        a->setData(tag);
    }
    // The sort of the selected column: its kind, then its direction.
    FSortMenu = menu->addMenu(QString());
    FSortMenu->menuAction()->setObjectName(QStringLiteral("SousMenuDeTri"));
    FSortMenu->menuAction()->setProperty("lngKey", QByteArray("qsMenuSort"));
    FLocalized.push_back(FSortMenu->menuAction());
    auto* kinds = new QActionGroup(FSortMenu);
    for (const auto& [name, key, kind] :
         {std::tuple{"PasDeTri", "qsSortNone", skNone}, {"TriValeur", "qsSortValue", skValue},
          {"TriLongueur", "qsSortLength", skLength}, {"TriInverse", "qsSortReverse", skReverse},
          {"TriHasard", "qsSortRandom", skRandom}, {"TriFrequence", "qsSortFrequency", skFrequency}}) {
        QAction* a = Entry(FSortMenu, name, key, [this, kind = kind] { SortKindChosen(kind); });
        a->setCheckable(true);
        a->setData(int(kind));
        kinds->addAction(a);
    }
    FSortMenu->addSeparator();
    auto* directions = new QActionGroup(FSortMenu);
    for (const auto& [name, key, descending] :
         {std::tuple{"TriCroissant", "qsSortAscending", false}, {"TriDecroissant", "qsSortDescending", true}}) {
        QAction* a = Entry(FSortMenu, name, key, [this, descending = descending] { SortDirectionChosen(descending); });
        a->setCheckable(true);
        // The directions carry no data, and that is how UpdateSortMenu tells them from the sort
        // kinds, whose data is their number.
        a->setData(QVariant());
        directions->addAction(a);
    }
    connect(FSortMenu, &QMenu::aboutToShow, this, [this] { UpdateSortMenu(); });
    FCardMenu = menu->addMenu(QString());
    FCardMenu->menuAction()->setObjectName(QStringLiteral("TBXRecipientCard"));
    FCardMenu->menuAction()->setProperty("lngKey", QByteArray("qsMenuRecipientCard"));
    FLocalized.push_back(FCardMenu->menuAction());
    for (const auto& [name, key, position] : {std::tuple{"tbx_hidedest", "qsCardHidden", 0}, {"tbx_showdestleft", "qsCardLeft", 1},
                                              {"tbx_showdestright", "qsCardRight", 2}, {"tbx_showdesttop", "qsCardTop", 3},
                                              {"tbx_showdestbottom", "qsCardBottom", 4}}) {
        // The data is the card's position: 0 hidden, 1 left, 2 right, 3 top, 4 bottom. PlaceCard
        // takes the same numbers, and the ticks are found by comparing them with the card's own
        // position.
        QAction* a = Entry(FCardMenu, name, key, [this, position = position] { PlaceCard(position); });
        a->setCheckable(true);
        a->setData(position);
    }
    FCardMenu->addSeparator();
    QAction* lock = Entry(FCardMenu, "cmd_blockViewdest", "qsCardLock", [this] {
        FCard->SetViewLocked(!FCard->ViewLocked());
    });
    lock->setCheckable(true);
    QAction* sync = Entry(FCardMenu, "tbx_synchroDest", "qsCardSynchronise", [this] {
        FCard->Synchronised = !FCard->Synchronised;
        // Turning synchronisation on lines the panels up with the grid at once; turning it off
        // leaves them as they stand.
        if (FCard->Synchronised) FCard->AlignPanelsToGrid();
    });
    sync->setCheckable(true);
    // The fields the card offers to add, and those it may delete.
    FCardMenu->addSeparator();
    for (const bool adding : {true, false}) {
        QMenu* fields = FCardMenu->addMenu(QString());
        fields->setObjectName(QLatin1String(adding ? "tbx_addFieldDest" : "tbx_delFieldDest"));
        fields->menuAction()->setObjectName(fields->objectName());
        fields->menuAction()->setProperty("lngKey", QByteArray(adding ? "qsCardAddField" : "qsCardDeleteField"));
        FLocalized.push_back(fields->menuAction());
        // The list of fields changes with the columns, so these submenus are emptied and filled
        // each time they open.
        connect(fields, &QMenu::aboutToShow, this, [this, fields, adding] {
            fields->clear();
            FillCardFieldMenu(fields, adding, false);
        });
    }
    // Ticks are set from the card's state on opening, as the card can also be closed or moved
    // without this menu. A hidden card counts as position 0, whatever side it was on. Adding and
    // deleting fields is barred while a sending runs, and without a SendRunning hook none is taken
    // to run.
    connect(FCardMenu, &QMenu::aboutToShow, this, [this, lock, sync] {
        for (QAction* a : FCardMenu->actions())
            if (a->isCheckable() && a != lock && a != sync)
                a->setChecked(a->data().toInt() == (!FCard->isHidden() ? FCard->Position() : 0));
        lock->setChecked(FCard->ViewLocked());
        sync->setChecked(FCard->Synchronised);
        const bool editing = !(SendRunning && SendRunning());
        if (auto* add = FCardMenu->findChild<QMenu*>(QStringLiteral("tbx_addFieldDest")))
            add->menuAction()->setEnabled(editing && FCard->CanAdd());
        if (auto* del = FCardMenu->findChild<QMenu*>(QStringLiteral("tbx_delFieldDest")))
            del->menuAction()->setEnabled(editing && FCard->CanDelete());
    });
    menu->addSeparator();
    Entry(menu, "InsertColDVMenu", "qsMenuInsertColumn", [&c] { c.InsertColumn(c.NewColumnName(), 0); });
    Entry(menu, "DeleteColDVMenu", "qsMenuDeleteColumn", [&c] { c.DeleteColumn(true); });
    Entry(menu, "PropertiesColDVMenu", "qsMenuColumnProperties", [&c] { c.ColumnProperties(false); });
    BuildColumnActionsMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this] {
        // The filters page is named by FPage, because the views know only where the recipient grid
        // stands.
        UpdateMenu(FPage == rvPageFilters ? rvPageFilters : FViews->GridPage());
    });

    // The grid's context menu (on its cells and its header) is the same menu.
    FGrid->PopupMenu = FMenu;
    FGrid->OnGetPopupMenu = [this](TCustomGrille*, Qt::MouseButton button, TShiftState, TCol*, int) -> QMenu* {
        if (button != Qt::RightButton) return nullptr;
        UpdateMenu(FViews->GridPage());
        return FMenu;
    };
    // Last, because the entries made above have no text until it runs.
    Retranslate();
}

void TMainRecipients::UpdateNavigation()
{
    // The two bars drive the same grid, so one state is worked out and applied to both pages.
    const TNavigationState n = NavigationState(FGrid);
    const bool on[4] = {n.First, n.Previous, n.Next, n.Last};
    for (auto& page : FNavigation)
        for (int i = 0; i < 4; ++i)
            if (page[i]) page[i]->setEnabled(on[i]);
}

void TMainRecipients::UpdateMarkedCountStatus()
{
    if (!OnMarkedCount) return;
    // With the map tab in front nothing is reported, not even -1, so the status set for the map
    // stays.
    if (FPage == rvPageRecipients && MapTabShown && MapTabShown()) return;
    // The marks of the grid shown: the recipients' or a blacklist's.
    TRecipientGridCommands* active = Active();
    TDataView* view = active ? active->View() : nullptr;
    // A count of -1 means that there is nothing to show: another page, no active grid, a cell
    // being edited or an empty list. A filled list without marks reports 0.
    const bool onGrid = FPage == rvPageFilters || FPage == rvPageRecipients || FPage == rvPageResults;
    if (!onGrid || !view || view->SelectionMode() == smEditing || view->RowCount() == 0)
        OnMarkedCount(-1);
    else
        OnMarkedCount(active->MarkedCount());
}

void TMainRecipients::FillCardFieldMenu(QMenu* fields, bool adding, bool fromCard)
{
    // The card hands over its entries ready made. When the menu opens elsewhere, a trailing
    // "delete all" goes together with the entry before it, so a list of five becomes three.
    std::vector<TCardMenuEntry> entries = adding ? FCard->AddMenuEntries() : FCard->DeleteMenuEntries();
    // Elsewhere than on the card, its delete menu deletes one field at a time.
    if (!fromCard && !adding && entries.size() >= 2 && entries.back().Type == TCardMenuEntry::DeleteAll)
        entries.resize(entries.size() - 2);
    for (const TCardMenuEntry& e : entries) {
        if (!e.Visible) continue;
        if (e.Type == TCardMenuEntry::Separator) {
            fields->addSeparator();
            continue;
        }
        QAction* a = fields->addAction(cp1252::ToQString(e.Caption));
        a->setEnabled(e.Enabled);
        // An entry without an icon number of its own gets the one that matches its field's
        // content.
        a->setIcon(OfferIcon(e.Icon ? e.Icon : CardMenuIcon(e.Content)));
        // The entry is copied into the lambda because the vector ends with this call, long before
        // the click.
        connect(a, &QAction::triggered, this, [this, e, adding] {
            if (adding) FCard->ChooseAddEntry(e);
            else if (e.Type == TCardMenuEntry::DeleteAll) FCard->DeleteAllFields();
            else FCard->DeleteField(e.FieldIndex);
            FCard->UpdateCommands();
        });
    }
}

// Picks the column that sorting and column actions work on: the selected one, else the one holding
// the current cell, else none. Only data columns qualify, so the result may be null. Active() must
// not be null here; the callers test it beforehand.
TCol* TMainRecipients::SortTarget() const
{
    TDataView* grid = Active()->View();
    const int current = grid->CurrentColIndex();
    TCol* col = grid->SelectedCol() ? grid->SelectedCol()
                                    : (current >= 0 && current < grid->GetColCount() ? grid->GetCol(current) : nullptr);
    return col && col->Kind == ckData ? col : nullptr;
}

// Sorting is refused while a sending runs, without an active grid, during a cell edit and while
// whole rows are selected.
bool TMainRecipients::SortAllowed() const
{
    if ((SendRunning && SendRunning()) || !Active()) return false;
    const uint8_t mode = Active()->View()->SelectionMode();
    return mode != smEditing && mode != smRows;
}

QAction* TMainRecipients::SortEntry(const char* name) const
{
    return FSortMenu->findChild<QAction*>(QLatin1String(name));
}

// Sets the sort entries from the target column; without an active grid the state is worked out for
// no column. The kind's number doubles as the index into KindVisible, so the data given in
// BuildMenu must stay in that array's range.
void TMainRecipients::UpdateSortMenu()
{
    const TSortMenuState s = SortMenuState(Active() ? SortTarget() : nullptr);
    for (QAction* a : FSortMenu->actions()) {
        if (!a->data().isValid()) continue;
        const int kind = a->data().toInt();
        a->setVisible(s.KindVisible[kind]);
        a->setChecked(kind == s.Kind);
    }
    for (QAction* a : {SortEntry("TriCroissant"), SortEntry("TriDecroissant")}) a->setEnabled(s.DirectionEnabled);
    SortEntry(s.Descending ? "TriDecroissant" : "TriCroissant")->setChecked(true);
}

void TMainRecipients::SortKindChosen(uint8_t kind)
{
    if (!SortAllowed()) return;
    // Only the kinds from skValue to skReverse have a direction; none, random and frequency leave
    // the two entries greyed. The test relies on the order of the constants. The direction itself
    // is read from the ticked entry, so a new kind keeps the last one chosen.
    const bool directed = kind >= skValue && kind <= skReverse;
    for (QAction* a : {SortEntry("TriCroissant"), SortEntry("TriDecroissant")}) a->setEnabled(directed);
    ChooseSortKind(Active()->View(), SortTarget(), kind, SortEntry("TriDecroissant")->isChecked());
}

// Changes the direction and keeps the column's kind of sort. Without a target column only the tick
// moves.
void TMainRecipients::SortDirectionChosen(bool descending)
{
    if (!SortAllowed()) return;
    SortEntry(descending ? "TriDecroissant" : "TriCroissant")->setChecked(true);
    if (TCol* col = SortTarget()) ApplySortKind(Active()->View(), col, descending, ColSortKind(col));
}

// Off the filters page this is the recipient grid's commands object and never null. On the filters
// page it may be null, when the hook is unset or gives no grid, so callers have to test the
// result.
TRecipientGridCommands* TMainRecipients::Active() const
{
    if (FPage == rvPageFilters) return FiltersCommands ? FiltersCommands() : nullptr;
    return FCommands.get();
}

QMenu* TMainRecipients::PopupFor(int mainPage)
{
    UpdateMenu(mainPage);
    return FMenu;
}

// Sets visibility, state and captions for the given page. GridMenuState decides on the row,
// clipboard and column entries; the rest is settled here from the page, the row count and whether
// a sending runs. A filters page without an active grid is treated like a page with no grid.
void TMainRecipients::UpdateMenu(int mainPage)
{
    if (!FMenu) return;
    const bool filters = mainPage == rvPageFilters;
    TDataView* filtersGrid = filters && Active() ? Active()->View() : nullptr;
    const bool onGrid = mainPage == rvPageRecipients || mainPage == rvPageResults;
    const bool sending = SendRunning && SendRunning();
    const TGridPage kind = mainPage == rvPageRecipients ? gpRecipients
                           : mainPage == rvPageResults  ? gpResults
                           : filtersGrid                ? gpFilters
                                                        : gpOther;
    const TGridMenuState s = GridMenuState(kind, onGrid ? FGrid : filtersGrid, GridCanPaste(), sending);
    // findChild also looks into the submenus, and a name without an action is skipped.
    auto set = [this](const char* name, const TMenuItemState& st) {
        if (QAction* a = FMenu->findChild<QAction*>(QString::fromLatin1(name))) {
            a->setVisible(st.Visible);
            a->setEnabled(st.Enabled);
        }
    };
    // Entries whose name ends in "DV" start disabled, so one that no later step enables stays
    // grey. The column entries end in "DVMenu" and are not touched here, which makes the naming
    // part of the logic.
    for (QAction* a : FMenu->actions())
        if (a->objectName().endsWith(QLatin1String("DV")))
            a->setEnabled(false);
    set("InsertRowDV", s.Insert);
    set("DuplicateRowDV", s.Duplicate);
    set("DeleteSelectionDV", s.DeleteSelection);
    set("MarkSelectionDV", s.MarkSelection);
    set("InvertMarksDV", s.Invert);
    set("DeleteMarkedDV", s.DeleteMarked);
    set("InsertColDVMenu", s.ColInsert);
    set("DeleteColDVMenu", s.ColDelete);
    set("PropertiesColDVMenu", s.ColProperties);
    set("CutDV", {filters, s.Cut.Enabled});
    set("CopyDV", {filters, s.Copy.Enabled});
    set("PasteDV", {filters, s.Paste.Enabled});
    // The captions of insert and duplicate follow the grid.
    const bool domains = filtersGrid && Active()->AddressContent == ckDomain;
    if (QAction* a = FMenu->findChild<QAction*>(QStringLiteral("InsertRowDV")))
        a->setText(TranslateQ(!filtersGrid ? "qsMenuInsertRow" : domains ? "qsDVInsertBlackDomain" : "qsDVInsertBlackMail"));
    if (QAction* a = FMenu->findChild<QAction*>(QStringLiteral("DuplicateRowDV")))
        a->setText(TranslateQ(!filtersGrid ? "qsMenuDuplicateRow" : domains ? "qsDVDupBlackDomain" : "qsDVDupBlackMail"));
    if (QAction* a = FMenu->findChild<QAction*>(QStringLiteral("DeleteMarkedDV")))
        a->setText(TranslateQ(!filtersGrid ? "qsMenuDeleteMarked" : "qsMenuDeleteMarkedLines"));
    // The recipient list's own entries have no place on the filters page.
    for (QAction* a : FMenu->actions()) {
        const QString name = a->objectName();
        if (name == QLatin1String("MarkByRulesDV") || name == QLatin1String("SeekDV") ||
            name == QLatin1String("SeekNextDV") || name == QLatin1String("TBXIndexation") ||
            name == QLatin1String("TBXRecipientCard"))
            a->setVisible(!filters);
    }
    // With a blacklist active the work ends here, since the steps below read the recipient grid.
    // On the filters page without an active grid they do run, but onGrid is false and greys the
    // entries.
    if (filtersGrid) {
        const bool rows = filtersGrid->RowCount() > 0 && !sending;
        for (const char* name : {"MarkAllDV", "UnmarkAllDV"})
            if (QAction* a = FMenu->findChild<QAction*>(QString::fromLatin1(name))) a->setEnabled(rows);
        // Sorting needs at least two rows to make a difference.
        FSortMenu->menuAction()->setEnabled(s.Sort.Enabled && filtersGrid->RowCount() > 1);
        return;
    }
    const bool rows = onGrid && FGrid->RowCount() > 0 && !sending;
    // Marking by rules is open on the recipients page only, and not during a sending; marking or
    // unmarking all rows also works on the results.
    const bool edit = mainPage == rvPageRecipients && !sending;
    for (const char* name : {"MarkAllDV", "UnmarkAllDV"})
        if (QAction* a = FMenu->findChild<QAction*>(QString::fromLatin1(name))) a->setEnabled(rows);
    for (QAction* a : FMenu->actions())
        if (a->objectName() == QLatin1String("MarkByRulesDV")) a->setEnabled(rows && edit);
    for (const char* name : {"SeekDV", "SeekNextDV"})
        if (QAction* a = FMenu->findChild<QAction*>(QString::fromLatin1(name))) a->setEnabled(onGrid);
    // Narrows the state set just above: a next match needs an open seek bar whose own button is
    // enabled.
    if (QAction* a = FMenu->findChild<QAction*>(QStringLiteral("SeekNextDV")))
        a->setEnabled(onGrid && FSeek->isVisible() && FSeek->NextAction()->isEnabled());
    FIndexMenu->menuAction()->setEnabled(onGrid && FGrid->DataList()->GetRowCount() > 0);
    if (QAction* sent = FIndexMenu->findChild<QAction*>(QStringLiteral("TBXSentIdxResultats")))
        sent->setVisible(mainPage == rvPageResults);
    for (QAction* a : FIndexMenu->actions())
        a->setChecked(a->data().toInt() == FViews->CheckedIndex(FViews->GridPage()));
    FCardMenu->menuAction()->setEnabled(onGrid);
    FSortMenu->menuAction()->setEnabled(onGrid && FGrid->RowCount() > 1);
}

void TMainRecipients::Retranslate()
{
    // Each caption comes from the key stored with its action, so a change of language needs no new
    // menu. The navigation buttons below get tool tips instead, as they show icons.
    for (QAction* a : FLocalized)
        a->setText(TranslateQ(a->property("lngKey").toByteArray().toStdString()));
    for (auto& page : FNavigation)
        for (QAction* a : page)
            if (a) a->setToolTip(TranslateQ(a->property("lngKey").toByteArray().toStdString()));
    // The seek bar's choices and buttons.
    const QSignalBlocker b1(FSeek->Kind()), b2(FSeek->Action());
    const char* const kinds[5] = {"qsSeekContains", "qsSeekExact", "qsSeekBegins", "qsSeekEnds", "qsSeekPattern"};
    // Entries are renamed in place, so their number and the current choice stay. The limit on
    // count() leaves a shorter combo alone.
    for (int i = 0; i < 5 && i < FSeek->Kind()->count(); ++i)
        FSeek->Kind()->setItemText(i, TranslateQ(kinds[i]));
    const char* const actions[3] = {"qsSeekSelect", "qsSeekMark", "qsSeekAddMark"};
    for (int i = 0; i < 3 && i < FSeek->Action()->count(); ++i)
        FSeek->Action()->setItemText(i, TranslateQ(actions[i]));
    // Only the first entry, the whole list, is a translated text; the entries after it are left as
    // they are.
    if (FSeek->Space()->count() > 0) FSeek->Space()->setItemText(0, TranslateQ("qsSeekSpaceAll"));
    FSeek->GoAction()->setText(TranslateQ("qsSeekGo"));
    FSeek->NextAction()->setText(TranslateQ("qsSeekNext"));
    FSeek->Text()->setPlaceholderText(TranslateQ("qsSeekPlaceholder"));
    FSeekClose->setToolTip(TranslateQ("qsSeekClose"));
    // The index choice is refilled because its texts are translated while filling. Before the grid
    // is first placed there is no page to fill it for.
    if (FViews->GridPage() >= 0) FillIndexCombo();
}

// ---- page changes, keys --------------------------------------------------------------------

void TMainRecipients::PageChanged(int mainPage)
{
    // The page is stored first because Active() and the marked count read it. The results flag is
    // set before the grid is placed, and count and buttons come last, when the grid stands on its
    // page.
    FPage = mainPage;
    FCommands->ResultsPage = mainPage == rvPageResults;
    FViews->PlaceSharedRecipientGrid(mainPage);
    UpdateMarkedCountStatus();
    UpdateNavigation();
}

void TMainRecipients::ListLoaded()
{
    // States kept for the previous list are dropped before the views and the seek choice read the
    // new one. The card is then rebuilt, given its e-mail panel and only after that filled with
    // the current row; the count and the buttons come last.
    FViews->ResetStates();
    FViews->ListChanged();
    FViews->FillSeekSpaces();
    FCard->RebuildRecipientCard();
    FCard->EnsureCardEmailPanel();
    FCard->ShowRow();
    FCard->ClearRecipientCardWhenEmpty();
    FCard->UpdateCommands();
    UpdateMarkedCountStatus();
    UpdateNavigation();
}

// Opens the bar on the given page, or just goes to its text when it is already visible, with the
// old text selected so that typing replaces it. The result is false on pages without the recipient
// grid.
bool TMainRecipients::ShowSeekBar(int mainPage)
{
    if (mainPage != rvPageRecipients && mainPage != rvPageResults) return false;
    const int slot = mainPage == rvPageResults ? 1 : 0;
    if (!FSeek->isVisible()) {
        FViews->SeekTag |= 1 << slot;
        PlaceSeekBar(mainPage);
    }
    FSeek->Text()->setFocus();
    FSeek->Text()->selectAll();
    return true;
}

// Goes to the next match, or starts the search if there is no next one to ask for. With the bar
// open the result is true even when both buttons are disabled; false means that the page or the
// bar does not fit.
bool TMainRecipients::FindNext(int mainPage)
{
    if ((mainPage != rvPageRecipients && mainPage != rvPageResults) || !FSeek->isVisible()) return false;
    if (FSeek->NextAction()->isEnabled())
        FSeek->NextAction()->trigger();
    else if (FSeek->GoAction()->isEnabled())
        FSeek->GoAction()->trigger();
    return true;
}

void TMainRecipients::SetMapHooks(std::function<QVariant()> capture, std::function<void(const QVariant&)> restore,
                                  std::function<void(int page)> place)
{
    // Both pages' preferences receive copies of the same two hooks, as there is one map; the third
    // is run first whenever the grid is placed.
    for (TMemDataviewPrefs* prefs : {&FViews->RecipientsPrefs(), &FViews->ResultsPrefs()}) {
        prefs->CaptureMap = capture;
        prefs->RestoreMap = restore;
    }
    FPlaceMap = std::move(place);
}

// Docks the card on the current page at a position from 0 to 4, where 0 hides it.
void TMainRecipients::PlaceCard(int position)
{
    const int slot = FViews->GridPage() == rvPageResults ? 1 : 0;
    FCard->ShowRecipientCard(slot == 1, position, FCardHosts[slot]);
    if (position == 1 || position == 2) {
        // Beside the grid: as many columns of panels as the card had.
        FCard->SetColumnCount(FCard->SavedColumnCount());
    } else if (position != 0) {
        // Above or below it: a third of the page.
        QSplitter* host = FCardHosts[slot];
        QList<int> sizes = host->sizes();
        const int index = host->indexOf(FCard);
        if (sizes.size() == 2 && index >= 0 && host->height() > 0) {
            const int total = sizes[0] + sizes[1];
            // Of 900 pixels the card gets 300 and the grid the other 600, as far as the card's own
            // limits allow. The inner max keeps the bounds in order for std::clamp. The panels are
            // laid out afterwards because the number of rows comes from the new height.
            sizes[index] = std::clamp(total / 3, FCard->minimumHeight(), std::max(FCard->minimumHeight(), FCard->maximumHeight()));
            sizes[1 - index] = total - sizes[index];
            host->setSizes(sizes);
        }
        FCard->LayoutPanels(FCard->RowsFromHeight(), true);
    }
}

// ---- edit commands ----------------------------------------------------------------------------

bool TMainRecipients::GridHasFocus(QWidget* focus) const
{
    // While a cell is being edited the answer is false, even though the focus lies inside the
    // grid, so cut, copy and paste can go to the editor's text.
    return focus && (focus == FGrid || FGrid->isAncestorOf(focus)) && FGrid->SelectionMode() != smEditing;
}

bool TMainRecipients::GridCanPaste() const
{
    // Only text on the clipboard counts; a picture alone leaves paste disabled.
    const QClipboard* clip = QApplication::clipboard();
    return clip && clip->mimeData() && clip->mimeData()->hasText();
}

void TMainRecipients::GridEditCommand(int command)
{
    // The results page is for reading: cut, paste and delete do nothing there, while copy and
    // select all work on both pages. Numbers outside the list are ignored.
    const bool editable = FViews->GridPage() == rvPageRecipients;
    switch (command) {
    case 1: if (editable) FCommands->GridCut(); break;
    case 2: FCommands->GridCopy(); break;
    case 3: if (editable) FCommands->GridPaste(); break;
    case 5: if (editable) FCommands->GridDelete(); break;
    case 6: FGrid->SelectAll(); break;
    default: break;
    }
}

QMenu* TMainRecipients::BuildColumnActionsMenu(QMenu* menu)
{
    // The actions of the data lists on the selected column: keys, case and
    // clean-up of its texts, marks by value.
    FColumnActionsMenu = menu->addMenu(QString());
    FColumnActionsMenu->setObjectName(QStringLiteral("TBXColumnActions"));
    FColumnActionsMenu->menuAction()->setObjectName(QStringLiteral("TBXColumnActions"));
    FColumnActionsMenu->menuAction()->setProperty("lngKey", QByteArray("qsMenuColumnActions"));
    FLocalized.push_back(FColumnActionsMenu->menuAction());
    // The table gives the order of the submenu, and a row without a name becomes a separator.
    const std::tuple<const char*, const char*, int> entries[] = {
        {"ColActionKeyValue", "qsColActionKeyValue", caKeyValue},
        {"ColActionKeyFirstLetter", "qsColActionKeyFirstLetter", caKeyFirstLetter},
        {"ColActionKeyLength", "qsColActionKeyLength", caKeyLength},
        {"ColActionKeyEveryWord", "qsColActionKeyEveryWord", caKeyEveryWord},
        {nullptr, nullptr, 0},
        {"ColActionLower", "qsColActionLower", caLower},
        {"ColActionFold", "qsColActionFold", caFold},
        {"ColActionUpper", "qsColActionUpper", caUpper},
        {"ColActionCapitalise", "qsColActionCapitalise", caCapitalise},
        {"ColActionCleanEmail", "qsColActionCleanEmail", caCleanEmail},
        {"ColActionRemoveSeparators", "qsColActionRemoveSeparators", caRemoveSeparators},
        {"ColActionNormaliseDate", "qsColActionNormaliseDate", caNormaliseDate},
        {nullptr, nullptr, 0},
        {"ColActionTagDuplicates", "qsColActionTagDuplicates", caTagDuplicates},
        {"ColActionTagUnique", "qsColActionTagUnique", caTagUnique},
        {"ColActionTagEmpty", "qsColActionTagEmpty", caTagEmpty},
    };
    for (const auto& [name, key, action] : entries) {
        if (!name) {
            FColumnActionsMenu->addSeparator();
            continue;
        }
        // Grid and column are looked up at the click, so the same entry serves the recipients and
        // the blacklists.
        QAction* a = Entry(FColumnActionsMenu, name, key, [this, action = action] {
            if (TRecipientGridCommands* c = Active())
                c->ColumnAction(action, SortTarget());
        });
        a->setData(action);
    }
    connect(FColumnActionsMenu, &QMenu::aboutToShow, this, [this] {
        TRecipientGridCommands* c = Active();
        // Without a grid, during a sending or an edit, or with an empty list, no column is looked
        // up, and the missing column then greys the entries.
        const bool usable = c && !c->SendRunning() && c->View()->SelectionMode() != smEditing && c->View()->RowCount() > 0;
        TCol* col = usable ? SortTarget() : nullptr;
        // Keys show in the recipient grid's key panel only.
        const bool keys = col && c->View() == FGrid;
        for (QAction* a : FColumnActionsMenu->actions()) {
            const int action = a->data().toInt();
            // Separators carry no data and read as 0, so 0 cannot be the number of an action in
            // this menu.
            if (!action) continue;
            // What is neither a key nor a mark rewrites the column's texts. On a read-only column
            // lower case is therefore disabled, while marking the empty values stays open.
            const bool text = !TRecipientGridCommands::IsKeyAction(action) && action != caTagDuplicates &&
                              action != caTagUnique && action != caTagEmpty;
            a->setEnabled(col && (TRecipientGridCommands::IsKeyAction(action) ? keys : !(text && col->ReadOnly)));
        }
    });
    return FColumnActionsMenu;
}
