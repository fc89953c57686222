/*
 * Ties the recipient grid to the tracking results: a hit cell is turned into an address digest and
 * a link identifier, which are looked up in the campaign's results file for the hover hint and the
 * double-click detail window, while a list under the grid shows the tracked links with their hit
 * counts. The grid belongs to the recipients page, so the hover and click handlers test the
 * current notebook page first. Entering the results page loads the results, orders the hit
 * columns, fills the list and applies the sizes; leaving it drops the loaded results. Results()
 * decides on reloading from the file's name, time and size, so a reset has to spoil those
 * remembered values as well as clear the rows.
 */
#include "app/shell/tracking/main_results_page.h"

#include "app/shell/frame/main_form.h"
#include "app/shell/frame/main_icons.h"
#include "app/shell/map/map_host.h"
#include "app/shell/recipients/main_recipients.h"
#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "datalist/grid/data_view.h"
#include "datalist/row.h"
#include "foundation/translate.h"
#include "foundation/trad_form.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "tracking/links_grid.h"
#include "app/shell/map/map_host.h"
#include "map/map_france_form.h"
#include "recipients/card/recipient_card.h"
#include "recipients/recipient_list.h"
#include "tracking/hit_detail_form.h"
#include "tracking/results_page.h"
#include "tracking/results_merge.h"
#include "tracking/report/stats_view.h"

#include <QApplication>
#include <QBoxLayout>
#include <algorithm>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QFileInfo>
#include <QTabWidget>
#include <QTimer>
#include <utility>
#include "foundation/small_controls.h"

// The new host is a child of the form, which deletes it and through which findChild reaches it;
// the caller must not delete it.
TResultsPageHost* InstallResultsPage(TMainForm& form) { return new TResultsPageHost(form); }

const TTrackedLink* TMainForm::FindLinkOfColumn(const TCol* col)
{
    TDataView* grid = FRecipientsPage.Grid();
    if (!col || !grid)
        return nullptr;
    std::vector<std::string> captions;
    for (int i = 0; i < grid->GetColCount(); ++i)
        captions.push_back(grid->GetCol(i)->Caption);
    // The leading :: picks the free function. Without it the name would resolve to this member,
    // which hides the free one and takes a single column.
    return ::FindLinkOfColumn(FStore->Data().Lists.Tracked, captions, col->Caption);
}

// Without a grid the constructor stops early: no links panel is built and no page or menu signal
// is connected, which is why later methods test FLinks and FSplitter before using them.
TResultsPageHost::TResultsPageHost(TMainForm& form) : QObject(&form), FForm(form)
{
    setObjectName(QStringLiteral("ResultsPageHost"));
    TDataView* grid = form.RecipientsPage().Grid();
    if (!grid)
        return;
    FGrid = grid;
    grid->OnMouseOverCell = [this](TCustomGrille*, int, int, TShiftState, TCol* col, int row) { MouseOverCell(col, row); };
    grid->OnCellClick = [this](TCustomGrille*, TCol* col, int row, TShiftState shift) {
        CellClick(col, row, shift & ssDouble);
    };
    BuildLinksPanel();
    // Several actions can carry this name, so each one's menu is hooked. The link entries are
    // rebuilt at every opening, which keeps them in step with the current page and the tracked
    // links.
    for (QAction* index : form.findChildren<QAction*>(QStringLiteral("TBXIndexation")))
        if (QMenu* menu = index->menu())
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { BuildIndexMenu(menu); });
    // The results are read again for the next page visit.
    connect(form.Notebook(), &QTabWidget::currentChanged, this, [this](int page) {
        if (page == TMainForm::mpResults) {
            Results();
            OrderColumns();
            FillLinkResults();
            ApplySizeRules(false);
        }
        if (page != TMainForm::mpResults) {
            if (FResults)
                FResults->Clear(true);
            // An empty name makes the next Results() see a different file and load again, even
            // when the time and size on disk are the same. Clearing the rows alone would leave an
            // empty list that passes for current.
            FResultsFile.clear();
            HideControlHint(FForm.RecipientsPage().Grid());
            FHintCol = nullptr;
            FHintRow = -1;
        }
    });
}

TResultsPageHost::~TResultsPageHost()
{
    // The grid may go first when the window closes.
    if (FGrid) {
        // Both handlers capture this host, so a grid that outlives it must not keep them.
        FGrid->OnMouseOverCell = nullptr;
        FGrid->OnCellClick = nullptr;
    }
}

TDataList& TResultsPageHost::Results()
{
    // Read again whenever the file changed (a download merged new hits).
    const QString file = TrackingResultsFile(FForm.CampaignFolder());
    const QFileInfo info(file);
    if (!FResults)
        FResults = std::make_unique<TDataList>();
    // One difference is enough to reload: another campaign changes the name, and a rewrite of the
    // same length still changes the time. The stamp and size are noted before the load, so a write
    // that happens during loading shows up as a change on the next call.
    if (file != FResultsFile || info.lastModified() != FResultsStamp || info.size() != FResultsSize) {
        FResultsFile = file;
        FResultsStamp = info.lastModified();
        FResultsSize = info.size();
        LoadTrackingResultsList(*FResults, file);
    }
    return *FResults;
}

QString TResultsPageHost::PlaceOf(const TResultRow& row)
{
    // The targeting panel's tables and town database name the place, so that
    // the details name the town the results map shows the hit on.
    auto* map = FForm.findChild<TMapHost*>();
    // With no map host or no panel the place is an empty string.
    if (!map || !map->EnsurePanel())
        return QString();
    return UiText(map->Form()->HitPlace(row.CC, row.RC, row.City, UILanguage()));
}

THitFormat TResultsPageHost::HitFormat()
{
    THitFormat format;
    format.Language = QString::fromStdString(UILanguage());
    // Places are named in the French set-up only, as the tables are.
    format.ShowPlaces = QString::fromStdString(InstallLanguage()).compare(QLatin1String("FR"), Qt::CaseInsensitive) == 0 &&
                        IsFrenchUI();
    // The callback uses this host, so a format must not be kept longer than the host lives; here
    // it is handed straight to the formatting calls.
    format.PlaceName = [this](const TResultRow& row) { return PlaceOf(row); };
    return format;
}

// Gatekeeper for hints and clicks: it returns true when the column is bound to a link hit field,
// the row exists and the list has a digest field. True does not mean that the recipient has hits;
// CellHits checks that by its count. On false the two output strings are left as they were.
bool TResultsPageHost::HitCell(TCol* col, int row, std::string& digest, std::string& linkId)
{
    TDataView* grid = FForm.RecipientsPage().Grid();
    if (!grid || !col || row < 0 || col->Field < 0)
        return false;
    TDataList& list = FForm.RecipientsPage().List().List();
    const TFieldDef* def = list.Fields().GetFieldDef(col->Field);
    if (!def || def->ContentKey.Id != ckLinkHits)
        return false;
    // The row number is a position on screen, which sorting can separate from the position in the
    // list, so the row is fetched through the grid.
    TRow* r = grid->DisplayedRow(row);
    const int digestField = list.FindContentField(ckAddressDigest);
    if (!r || digestField < 0)
        return false;
    digest = TrimText(r->GetField(digestField));
    // The identifier is read from the list's field and not from the column's caption. For a field
    // captioned "12", linkId becomes "12", which CellHits later converts to the number 12.
    linkId = list.GetFieldCaption(col->Field);
    return true;
}

QString TResultsPageHost::CellHint(TCol* col, int row)
{
    std::string digest, linkId;
    if (!HitCell(col, row, digest, linkId))
        return QString();
    return HitCellHint(Results(), digest, linkId, HitFormat());
}

// The outputs may be used on true alone: the address is already filled in when an identifier that
// is not a number makes the method return false. A cell without hits also gives false, so a double
// click on it opens nothing.
bool TResultsPageHost::CellHits(TCol* col, int row, QString& email, int32_t& linkId, QStringList& lines)
{
    std::string digest, id;
    if (!HitCell(col, row, digest, id))
        return false;
    int count = 0;
    const QString text = FormatHitDetails(Results(), digest, id, QStringLiteral("\t"), false, count, -1, HitFormat());
    if (count == 0)
        return false;
    TDataList& list = FForm.RecipientsPage().List().List();
    const int emailField = list.FindContentField(ckEmail);
    // The row needs no null test here, since HitCell has already found it for the same row number.
    TRow* r = FForm.RecipientsPage().Grid()->DisplayedRow(row);
    email = emailField >= 0 ? UiText(TrimText(r->GetField(emailField))) : QString();
    bool ok = false;
    linkId = QString::fromStdString(id).toInt(&ok);
    if (!ok)
        return false;
    lines = text.split(QStringLiteral("\r\n"));
    return true;
}

void TResultsPageHost::MouseOverCell(TCol* col, int row)
{
    if (FForm.Notebook()->currentIndex() != TMainForm::mpResults)
        return;
    std::string digest, linkId;
    if (!HitCell(col, row, digest, linkId)) {
        // Leaving the hit cells hides the hint and forgets the cell, so coming back to that same
        // cell shows it again. Without the reset, the once-per-cell test below would take the
        // return for a move inside the cell and stay silent.
        if (FHintCol) {
            HideControlHint(FForm.RecipientsPage().Grid());
            FHintCol = nullptr;
            FHintRow = -1;
        }
        return;
    }
    if (col == FHintCol && row == FHintRow)
        return;  // once per cell
    FHintCol = col;
    FHintRow = row;
    ShowControlHint(FForm.RecipientsPage().Grid(), QCursor::pos(),
                    CellHint(col, row).replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

void TResultsPageHost::CellClick(TCol* col, int row, bool twice)
{
    if (!twice || FForm.Notebook()->currentIndex() != TMainForm::mpResults)
        return;
    QString email;
    int32_t linkId = 0;
    QStringList lines;
    if (!CellHits(col, row, email, linkId, lines))
        return;
    // The cell's hits come from the results file but the link comes from the campaign's tracked
    // list, so a column whose link is not found there opens no window.
    const TTrackedLink* link = FForm.FindLinkOfColumn(col);
    if (!link)
        return;
    HideControlHint(FForm.RecipientsPage().Grid());
    ShowHitDetail(FForm.Store().Data().Lists.Tracked, *link, email, lines, QString::fromStdString(UILanguage()),
                  UnsubscribeKindText(), &FForm);
}

QString TResultsPageHost::UnsubscribeKindText() const
{
    return FForm.UnsubscribeKind() > 0 ? FForm.Content().UnsubscribeKindText() : QString();
}

void TResultsPageHost::BuildLinksPanel()
{
    // The results tab holds the grid's page; the list goes under it, past a splitter.
    QWidget* tab = FForm.findChild<QWidget*>(QStringLiteral("tsResults"));
    QLayout* layout = tab ? tab->layout() : nullptr;
    // The panel is built when the tab holds exactly one item and that item is a widget. With any
    // other layout nothing is created, and the methods that size or fill the list return at once.
    if (!layout || layout->count() != 1 || !layout->itemAt(0)->widget())
        return;
    QWidget* results = layout->itemAt(0)->widget();
    FSplitter = new QSplitter(Qt::Vertical, tab);
    FSplitter->setObjectName(QStringLiteral("Splitter1"));
    FSplitter->setChildrenCollapsible(false);
    // The splitter takes the grid's place in the layout before it adopts the grid. The other way
    // round, reparenting would already have removed the grid from the layout and left nothing to
    // replace.
    delete layout->replaceWidget(results, FSplitter);  // the grid's old layout item is ours
    FSplitter->addWidget(results);
    results->setMinimumHeight(kResultsGridMinimum + 1);  // the grid keeps room for a few rows

    auto* panel = new QWidget(FSplitter);
    panel->setObjectName(QStringLiteral("PCLinksResults"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(panel);
    bar->setObjectName(QStringLiteral("ToolbarTrackedLinks"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 4, 2);
    FShowHide = new QToolButton(bar);
    FShowHide->setObjectName(QStringLiteral("BtnShowHideTrackedLinks"));
    FShowHide->setAutoRaise(true);
    FShowHide->setArrowType(Qt::DownArrow);
    SetKeyedToolTip(FShowHide, "qsHideTrackedLinksList");
    connect(FShowHide, &QToolButton::clicked, this, &TResultsPageHost::ShowHideLinks);
    auto* title = new QLabel(bar);
    SetKeyedText(title, "qsTrackedLinksTitle");
    row->addWidget(FShowHide);
    row->addWidget(title, 1);
    // The download at hand on the page (red while the campaign can download).
    if (QAction* update = FForm.findChild<QAction*>(QStringLiteral("TBXItemUpdateResultats"))) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QStringLiteral("BtnUpdateResultats"));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setDefaultAction(update);
        row->addWidget(button);
    }
    column->addWidget(bar);
    FLinks = new TDataView(panel);
    FLinks->setObjectName(QStringLiteral("URLsList"));
    FLinks->SetOptions(goIndex | goRowSelect | goCellSelect | goColSize | goColSort | goHorzLine | goVertLine);
    TDataList& rows = *FLinks->DataList();
    rows.ParseOptions = 0;
    // The tab between the two names is also the separator FillLinkResults puts between address and
    // hits, so the format, the split character and that line must change together. The English
    // names serve until TranslateLinksList sets the captions.
    rows.SetLineFormat("Address\tHits");
    rows.SetSplitChar('\t');
    FLinks->RebuildCols();
    TCol* hitsCol = FLinks->GetCol(1);
    hitsCol->RightAlign = 1;
    hitsCol->SetMinWidth(40);
    hitsCol->SetWidth(99);
    FLinks->GetCol(0)->SetMinWidth(60);
    for (int c = 0; c < 2; ++c)
        FLinks->GetCol(c)->ReadOnly = true;
    TranslateLinksList();
    // The registered callback can outlive this host; the QPointer turns null when the host is
    // deleted, and the call then does nothing.
    AddRetranslator([self = QPointer<TResultsPageHost>(this)] {
        if (self)
            self->TranslateLinksList();
    });
    // The displayed text alone is replaced. The stored field keeps the address, because
    // LinkResultOfRow compares it to find the link behind a row.
    FLinks->OnGetStringCell = [this](TCustomGrille*, TCol* col, int row, std::string& value) {
        if (col && col->Index == 0)
            value = cp1252::FromQString(LinkRowText(row));
    };
    FLinks->onPaintCell = [this](TCustomGrille*, QPainter& p, const QRect& rect, TCol* col, int row, std::string& text, int&) {
        return PaintLinkCell(p, rect, col, row, text);
    };
    // With the openings listed they are row 0: the row-number column shows
    // the number each link has everywhere, its header dashes.
    FLinks->OnGetText = [this](TCustomGrille*, std::string& text, int kind, int row, int) {
        if (kind == 1)
            text = RowNumberText(row, text);
    };
    FLinks->OnPaintColHeader = [this](TCustomGrille*, TCol* col, QPainter&, const QRect&, int&, bool&, std::string& text) {
        // The dashes are as many as the characters of the header text, and at least two: an empty
        // header becomes "--" and one of three characters becomes "---".
        if (col && col->Kind == ckIndex && (FForm.TrackingOptions() & 1))
            text = std::string(std::max<size_t>(text.size(), 2), '-');
    };
    FLinks->OnColsChange = [this](TCustomGrille*) { ResizeLinksList(); };
    FLinks->installEventFilter(this);
    column->addWidget(FLinks, 1);
    FSplitter->addWidget(panel);
    // With factors 1 and 0, extra height goes to the grid's pane when the splitter grows, while
    // the links list keeps its size.
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 0);
    FSplitter->setSizes({400, 140});
    // A double click on the list's toolbar does what its button does.
    bar->installEventFilter(this);
    // The sizes follow the tab's and the card's.
    tab->installEventFilter(this);
    connect(FSplitter, &QSplitter::splitterMoved, this, [this] { ApplySizeRules(true); });
}

TRecipientCard* TResultsPageHost::DockedCard() const
{
    TRecipientCard* card = FForm.RecipientsPage().GridHost().Card();
    // isHidden tells whether the card itself was hidden, not whether it is on screen, so a card on
    // a page that is not showing still counts as docked. It must also lie inside the grid's pane
    // to take room from it.
    if (!card || !FSplitter || card->isHidden() || !card->ResultsMode() || (card->Position() != 3 && card->Position() != 4) ||
        !FSplitter->widget(0)->isAncestorOf(card))
        return nullptr;
    return card;
}

int TResultsPageHost::CardAllowance() const
{
    TRecipientCard* card = DockedCard();
    if (!card)
        return 0;
    int bars = 0;
    for (QToolBar* bar : card->findChildren<QToolBar*>())
        if (!bar->isHidden())
            bars += bar->height();
    return ResultsCardAllowance(true, bars, card->style()->pixelMetric(QStyle::PM_ScrollBarExtent), card->width(),
                                card->height());
}

int TResultsPageHost::GridMinimum() const
{
    // Without a docked card this equals the minimum BuildLinksPanel sets. A card allowance of 60
    // raises it by 60, so the rows keep their room beside the card.
    return std::max(1, kResultsGridMinimum + CardAllowance() + 1);
}

void TResultsPageHost::ApplySizeRules(bool limitCard)
{
    if (!FSplitter || FApplyingSizes)
        return;
    // Changing minimum heights and splitter sizes sends resize events that come back here through
    // eventFilter; the flag stops that recursion. There must be no return between setting and
    // clearing it, or the sizes would never be adjusted again.
    FApplyingSizes = true;
    TRecipientCard* card = FForm.RecipientsPage().GridHost().Card();
    // The card can be absent at construction or differ later, so it is picked up here, and
    // remembering it avoids installing the filter again on every call.
    if (card && card != FWatchedCard) {
        card->installEventFilter(this);
        FWatchedCard = card;
    }
    // The splitter never takes the grid under its least height; a resize of
    // the tab takes the room from the list first.
    QWidget* results = FSplitter->widget(0);
    results->setMinimumHeight(GridMinimum());
    if (limitCard) {
        if (TRecipientCard* docked = DockedCard()) {
            const int most = DockedCardMaximum(results->contentsRect().height(), CardAllowance());
            auto* host = qobject_cast<QSplitter*>(docked->parentWidget());
            // The card is cut down only if the limit still respects its own minimum height. With
            // panes of 300 and 200, the card in the second and a limit of 150, the first gets 350
            // and the card 150, so the total of 500 is kept.
            if (host && docked->height() > most && most >= docked->minimumHeight()) {
                QList<int> sizes = host->sizes();
                const int at = host->indexOf(docked);
                const int other = at == 0 ? 1 : 0;
                if (at >= 0 && other < sizes.size()) {
                    sizes[other] += sizes[at] - most;
                    sizes[at] = most;
                    host->setSizes(sizes);
                }
            }
        }
    }
    FApplyingSizes = false;
}

void TResultsPageHost::ShowHideLinks()
{
    if (!FLinks)
        return;
    const bool hide = FLinks->isVisible();
    FLinks->setVisible(!hide);
    FShowHide->setArrowType(hide ? Qt::UpArrow : Qt::DownArrow);
    SetKeyedToolTip(FShowHide, hide ? "qsShowTrackedLinksList" : "qsHideTrackedLinksList");
    // Closed, the list keeps only its toolbar and the splitter rests.
    QWidget* panel = FSplitter->widget(1);
    // Item 0 of the panel's layout is the toolbar, because it was added first; inserting anything
    // above it would change the closed height. QWIDGETSIZE_MAX lifts the limit when the list is
    // shown again.
    panel->setMaximumHeight(hide ? panel->layout()->itemAt(0)->widget()->sizeHint().height() : QWIDGETSIZE_MAX);
    // Handle 1 is the bar between the two panes; Qt keeps handle 0 hidden.
    FSplitter->handle(1)->setEnabled(!hide);
}

void TResultsPageHost::OrderColumns()
{
    TDataView* grid = FForm.RecipientsPage().Grid();
    if (!grid)
        return;
    TDataList& list = *grid->DataList();
    std::vector<TGridColumn> columns;
    std::vector<TCol*> cols;
    for (int i = 0; i < grid->GetColCount(); ++i) {
        TCol* col = grid->GetCol(i);
        const TFieldDef* def = col->Field >= 0 ? list.Fields().GetFieldDef(col->Field) : nullptr;
        TGridColumn c;
        c.Visible = col->GetVisible();
        c.FieldNumber = def ? def->ContentKey.Id : 0;
        c.HitColumn = c.FieldNumber == ckLinkHits;
        c.Caption = col->Caption;
        columns.push_back(c);
        cols.push_back(col);
    }
    // The two vectors run in parallel, and order[p] is the present position of the column that
    // belongs at p. An order of 0, 2, 1 moves the third column to position 1 and then the second
    // to position 2. The saved pointers are needed because every move shifts the positions of
    // other columns.
    const std::vector<int> order = OrderTrackingColumns(columns, FForm.Store().Data().Lists.Tracked);
    bool inOrder = true;
    for (size_t p = 0; p < order.size() && inOrder; ++p)
        inOrder = order[p] == int(p);
    if (inOrder)
        return;
    // The program's own arrangement of the result columns is no edit of the
    // list: opening a campaign and looking at its results asks for no save.
    const bool wasModified = list.Modified();
    grid->BeginUpdate();
    for (size_t p = 0; p < order.size(); ++p)
        grid->MoveCol(cols[size_t(order[p])], int(p));
    grid->EndUpdate();
    // The flag is cleared only if it was clear before the moves, so edits the user has not saved
    // yet remain marked.
    if (!wasModified)
        list.SetModified(false);
}

void TResultsPageHost::CampaignChanged()
{
    if (FResults)
        FResults->Clear(true);
    FResultsFile.clear();
    // QFileInfo reports size 0 for a missing file, so -1 matches no file and forces a load even if
    // the names happen to be equal.
    FResultsSize = -1;
    HideControlHint(FForm.RecipientsPage().Grid());
    FHintCol = nullptr;
    FHintRow = -1;
    if (auto* map = FForm.findChild<TMapHost*>())
        map->CampaignChanged();
    if (FForm.Notebook()->currentIndex() == TMainForm::mpResults)
        OrderColumns();
    FillLinkResults();
}

void TResultsPageHost::PCResultsChange()
{
    if (FForm.Notebook()->currentIndex() != TMainForm::mpResults)
        return;  // the page reads the results as they are at its next showing
    // A window over the page (the download's, still telling what it merged):
    // the tab is shown again once it has closed.
    if (QApplication::activeModalWidget()) {
        // While a modal window stays open, the method tries again every 250 ms. The flag allows
        // one pending timer, so several change notices end in a single refresh, and the page test
        // at the top drops it if the user has moved elsewhere.
        if (!FRedisplayLater) {
            FRedisplayLater = true;
            QTimer::singleShot(250, this, [this] {
                FRedisplayLater = false;
                PCResultsChange();
            });
        }
        return;
    }
    QTabWidget* tabs = FForm.SubPages(TMainForm::mpResults);
    const QString tab = tabs && tabs->currentWidget() ? tabs->currentWidget()->objectName() : QString();
    if (tab == QLatin1String("tsResults")) {
        // Called for its reload; the returned list is not needed here.
        Results();
        OrderColumns();
        FillLinkResults();
    } else if (tab == QLatin1String("tsFranceRes")) {
        if (auto* map = FForm.findChild<TMapHost*>())
            map->ShowResultsHits();
    } else if (tab == QLatin1String("tsStatistiques")) {
        if (auto* stats = FForm.findChild<TStatsView*>(); stats && stats->isVisible() && !stats->UpToDate())
            stats->Rebuild();
    }
}

void TResultsPageHost::FillLinkResults()
{
    if (!FLinks)
        return;
    // The entries are replaced before the rows, since the painting and text callbacks look them up
    // in FLinkRows. Pointers obtained earlier from LinkResultOfRow are invalid from here on.
    FLinkRows = LinkResults(FForm.Store().Data().Lists.Tracked, FForm.TrackingOptions() & 1);
    TDataList& list = *FLinks->DataList();
    // The list's current row coming back after the refill is not the user
    // choosing a link: the recipient grid keeps its own selection.
    const auto selected = std::exchange(FLinks->OnSelected, nullptr);
    FLinks->BeginUpdate();
    list.BeginUpdate();
    list.Clear(false);
    for (const TLinkResult& r : FLinkRows)
        list.AddRow(RowFieldText(r.Url) + '\t' + std::to_string(r.Hits));
    list.EndUpdate();
    FLinks->RefreshRows();
    FLinks->EndUpdate();
    ResizeLinksList();
    FLinks->InvalidateTable();
    FLinks->OnSelected = selected;
}

// The list can be sorted by its columns, so a displayed row number is no index into FLinkRows. The
// result points into that vector and holds until the next refill; a row that matches no entry
// gives null.
const TLinkResult* TResultsPageHost::LinkResultOfRow(int row) const
{
    TRow* r = FLinks ? FLinks->DisplayedRow(row) : nullptr;
    if (!r)
        return nullptr;
    // The rows hold what the user reads; the entry is found by its address.
    const std::string url = r->GetField(0);
    for (const TLinkResult& link : FLinkRows)
        if (RowFieldText(link.Url) == url)
            return &link;
    return nullptr;
}

std::string TResultsPageHost::RowNumberText(int row, const std::string& shown) const
{
    if (!(FForm.TrackingOptions() & 1))
        return shown;
    const TLinkResult* r = LinkResultOfRow(row);
    return r ? std::to_string(FForm.Store().Data().Lists.Tracked.LinkNumber(r->Id)) : shown;
}

QString TResultsPageHost::LinkRowText(int row) const
{
    const TLinkResult* r = LinkResultOfRow(row);
    if (!r)
        return QString();
    // Identifier -1 is the entry for openings and is tested first. An unsubscribe link shows its
    // caption when the content supplies one, and otherwise falls through to its address like an
    // ordinary link.
    if (r->Id == -1)
        return TranslateQ("qsTrackingLinkOpenning");
    if (r->Unsubscribe)
        if (const QString unsubscribe = FForm.Content().UnsubscribeLinkCaption(); !unsubscribe.isEmpty())
            return unsubscribe;
    return UiText(r->Url);
}

bool TResultsPageHost::PaintLinkCell(QPainter& p, const QRect& rect, TCol* col, int row, const std::string& text)
{
    if (!col || col->Kind != ckData)
        return false;
    const bool selected = FLinks->IsCellSelected(col, row);
    // A selected cell has three looks: the focused row while the list has focus, other selected
    // rows while it has focus, and any selected row without it. Unselected rows alternate, with
    // row 0 taking the even colours.
    const TColors& colors = selected ? (FLinks->Focused() ? (row == FLinks->FocusRow() ? FLinks->FocusColors : FLinks->SelectedColors)
                                                          : FLinks->InactiveSelectedColors)
                                     : ((row & 1) ? FLinks->OddColors : FLinks->EvenColors);
    p.fillRect(rect, colors.BgColor);
    // Tracking off: the figures are greyed (silver on a selection).
    QColor pen = colors.TextColor;
    if (!FForm.TrackingActive())
        pen = selected ? QColor(192, 192, 192) : QColor(128, 128, 128);
    p.setPen(pen);
    QRect textRect = rect.adjusted(2, 0, -4, 0);
    if (col->Index == 0) {
        if (const TLinkResult* r = LinkResultOfRow(row)) {
            const QPixmap icon = ProgramIcon(LinkResultIcon(*r)).pixmap(16, 16);
            p.drawPixmap(rect.left() + 2, rect.top() + (rect.height() - 16) / 2, icon);
            // The icon starts 2 pixels in and is 16 wide, so text at 22 leaves a gap of 4: in a
            // cell starting at 100, the icon covers 102 to 118 and the text begins at 122.
            textRect.setLeft(rect.left() + 22);
        }
    }
    const QString shown = p.fontMetrics().elidedText(UiText(text), Qt::ElideRight, std::max(0, textRect.width()));
    p.drawText(textRect, Qt::AlignVCenter | Qt::TextSingleLine | (col->RightAlign & 1 ? Qt::AlignRight : Qt::AlignLeft), shown);
    return true;
}

void TResultsPageHost::ResizeLinksList()
{
    if (!FLinks || FLinks->GetColCount() < 2 || FResizingLinks)
        return;
    // SetWidth can raise OnColsChange, which calls this method again; the flag ends that loop.
    FResizingLinks = true;
    // The address column takes what the others leave. An inner width of 600 less 99 for hits, 45
    // for row numbers and 17 for a scroll bar gives 439; an inner width of 150 would leave 6 and
    // is raised to 100.
    int width = FLinks->contentsRect().width() - FLinks->GetCol(1)->Width;
    if (FLinks->Options() & goIndex)
        width -= FLinks->FixedWidth() > 0 ? FLinks->FixedWidth() : 45;
    if (FLinks->TotalHeight() > FLinks->contentsRect().height())
        width -= FLinks->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    TCol* address = FLinks->GetCol(0);
    width = std::max(width, 100);
    if (address->Width != width)
        address->SetWidth(width);
    FResizingLinks = false;
}

void TResultsPageHost::TranslateLinksList()
{
    if (!FLinks || FLinks->GetColCount() < 2)
        return;
    FLinks->GetCol(0)->Caption = Translate("qsTrackingLinkAddress");
    FLinks->GetCol(1)->Caption = Translate("qsTrackingLinkHits");
    FLinks->InvalidateHeader();
    FLinks->InvalidateTable();
}

void TResultsPageHost::BuildIndexMenu(QMenu* menu)
{
    QString checked;
    // actions() returns a copy of the list, so entries can be removed while looping. This happens
    // before the page test, so link entries from an earlier opening disappear on the other pages
    // too, and the checked one's name is kept for the rebuild.
    for (QAction* a : menu->actions())
        if (a->objectName().startsWith(QLatin1String("Lnk_"))) {
            if (a->isChecked())
                checked = a->objectName();
            menu->removeAction(a);
            a->deleteLater();
        }
    if (FForm.Notebook()->currentIndex() != TMainForm::mpResults)
        return;  // the recipients page has no hit columns
    TDataView* grid = FForm.RecipientsPage().Grid();
    const bool rows = grid && grid->DataList() && grid->DataList()->GetRowCount() > 0;
    const int key = FForm.RecipientsPage().GridHost().IndexKey();
    for (const TLinkMenuItem& item : BuildTrackedLinkMenu(FForm.Store().Data().Lists.Tracked, FForm.TrackingActive(),
                                                          FForm.TrackingOptions() & 1, checked)) {
        QAction* a = menu->addAction(item.Caption);
        a->setObjectName(item.Name);
        a->setCheckable(true);
        a->setChecked(item.Checked || item.Tag == key);
        a->setData(item.Tag);
        a->setEnabled(rows);
        // The tag is captured by value because the item is gone once the loop ends, long before
        // the action is triggered.
        connect(a, &QAction::triggered, this, [this, tag = item.Tag] { FForm.RecipientsPage().GridHost().SelectIndexKey(tag); });
    }
}

bool TResultsPageHost::eventFilter(QObject* watched, QEvent* event)
{
    // The double click is consumed, while the resize, show and hide events below are observed and
    // passed on to their widget.
    if (event->type() == QEvent::MouseButtonDblClick && watched->objectName() == QLatin1String("ToolbarTrackedLinks")) {
        ShowHideLinks();
        return true;
    }
    if (event->type() == QEvent::Resize && watched == FLinks)
        ResizeLinksList();
    // The splitter's parent is the tab watched since BuildLinksPanel. These events refresh the
    // grid's minimum height without limiting the card, which is left to the user's moves of the
    // splitter.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
        (watched == FWatchedCard || (FSplitter && watched == FSplitter->parentWidget())))
        ApplySizeRules(false);
    return QObject::eventFilter(watched, event);
}
