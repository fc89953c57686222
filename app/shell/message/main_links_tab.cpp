/*
 * Lists the edited message's links in a grid with two ticks and a check answer for each, above a
 * browser that previews the selected link. Showing the tab fills the grid from the document's
 * links and the campaign's tracked list; ticks then live in the grid's rows until ApplyLinkTicks
 * hands them to that list, on saving or on leaving the tab. Grid selections pass through
 * GridSelected to Navigate, which decides what the browser may load. A link check goes through the
 * displayed rows and writes its answers back by address. While it runs, msfLinkCheck blocks tick
 * changes and keeps the preview still.
 */
#include "app/shell/message/main_links_tab.h"
#include "foundation/small_controls.h"

#include "app/shell/frame/main_form.h"
#include "app/shell/message/content_commands.h"
#include "app/shell/sending/send_host.h"
#include "content/sources/fetch_run.h"
#include "content/sources/fetch_run.h"
#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "datalist/grid/data_view.h"
#include "datalist/row.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "recipients/commands/recipient_commands.h"
#include "sending/msg_builder.h"
#include "sending/msg_source.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <utility>

namespace {

// Pixels for each of the three narrow columns in front of the address. BuildGrid sets it and
// ResizeLinksGrid subtracts it three times, 117 pixels in all, so both must use the same value.
constexpr int kTickWidth = 39;

// The answer of a link check as a hint: the class text and the status, or
// the error text itself.
QString AnswerHint(const std::string& answer)
{
    // "-1" marks a link that was passed over, so it is caught before the answer is looked up as a
    // status.
    if (answer == "-1")
        return TranslateQ("qsHttpPass");
    const std::string key = AnswerClassKey(answer);
    if (key.empty())
        return cp1252::ToQString(answer);
    // An answer "404" whose class is known gives two lines: the status heading, then the class
    // text followed by " (404)".
    return TranslateQ("qsHttpStatus") + QLatin1Char('\n') + TranslateQ(key) + QStringLiteral(" (") + cp1252::ToQString(answer) +
           QLatin1Char(')');
}

// The icon of an answer: 0 none, 1 passed over, 2 success, 3 error.
int AnswerKind(const std::string& answer)
{
    // Empty means no answer yet; StartLinkCheck also puts every displayed link back to this state
    // before it begins.
    if (answer.empty())
        return 0;
    if (answer == "-1")
        return 1;
    // An answer without a class, such as a plain error text, gives an empty key and so counts as
    // an error.
    const std::string key = AnswerClassKey(answer);
    return key == "qsHttpOk" || key == "qsHttpRedirection" ? 2 : 3;
}

}  // namespace

// Puts the links tab into the form's "tsLinks" page and returns it, or null if the form has no
// such page. The page must not have a layout yet, since a Qt widget takes only one. The page owns
// the tab as its Qt parent, so the caller must not delete it.
TMainLinksTab* InstallLinksTab(TMainForm& form)
{
    auto* frame = form.findChild<QWidget*>(QStringLiteral("tsLinks"));
    if (!frame)
        return nullptr;
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tab = new TMainLinksTab(form, frame);
    layout->addWidget(tab);
    return tab;
}

// Builds from top to bottom: tool bar, grid, preview, then the hooks into the window's content.
// The order matters, because TranslateTexts and UpdateButtons at the end use the buttons, the
// columns and the preview actions made before them.
TMainLinksTab::TMainLinksTab(TMainForm& form, QWidget* parent) : QWidget(parent), FForm(form)
{
    setObjectName(QStringLiteral("LinksTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The header panel: the two ticks of the selected link and the link check.
    auto* header = new QToolBar(this);
    header->setObjectName(QStringLiteral("ToolbarLinks"));
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto button = [this, header](const char* name, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(header);
        b->setObjectName(QString::fromLatin1(name));
        b->setCheckable(true);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        header->addWidget(b);
        return b;
    };
    FBtnTracked = button("BtnLinkTracked", QStyle::SP_DialogApplyButton);
    FBtnUsb = button("BtnLinkUSB", QStyle::SP_BrowserStop);
    header->addSeparator();
    FVerifLinks = header->addAction(style()->standardIcon(QStyle::SP_BrowserReload), QString());
    FVerifLinks->setObjectName(QStringLiteral("TBXVerifLinksTab"));
    // The clicked signal comes from the user's click and not from setChecked, so UpdateButtons can
    // set the two buttons without changing a tick. A click has already flipped the button when it
    // arrives here, and `on` is the state the user wants.
    connect(FBtnTracked, &QToolButton::clicked, this, [this](bool on) { SetSelectedTick(colTracked, on); });
    connect(FBtnUsb, &QToolButton::clicked, this, [this](bool on) { SetSelectedTick(colUnsubscribe, on); });
    connect(FVerifLinks, &QAction::triggered, this, [this] { StartLinkCheck(); });
    layout->addWidget(header);

    FSplitter = new QSplitter(Qt::Vertical, this);
    FSplitter->setObjectName(QStringLiteral("SplitterLinks"));
    FGrid = new TDataView(FSplitter);
    FGrid->setObjectName(QStringLiteral("DvLinks"));
    // The rows work directly on the grid's own data list, so the grid has to exist first.
    FRows = std::make_unique<TLinksGrid>(*FGrid->DataList());
    BuildGrid();
    auto* panel = new QWidget(FSplitter);
    panel->setObjectName(QStringLiteral("PanelPreviewLink"));
    BuildPreview(panel);
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 1);
    layout->addWidget(FSplitter, 1);

    // The table follows the edited document; a visible grid follows the table.
    // The tab goes with the window's widgets, after the window's content: it
    // leaves the hooks alone then, and they check that it is still there.
    TMainContent& content = FForm.Content();
    // A hidden tab skips the refill below, since showEvent fills the grid anyway at the next
    // visit.
    QPointer<TMainLinksTab> self(this);
    content.OnLinksSynced = [self] {
        if (self && self->isVisible())
            self->FillLinksGrid();
    };
    content.OnBeforeSave = [self] {
        if (self)
            self->ApplyLinkTicks(true);
    };
    // The hook holds the window and not this tab, so it does not depend on the tab still being
    // there.
    TMainForm* window = &FForm;
    // Switched on from the message: the one road of the switch, which also
    // forgets a "no tracking" answered for good.
    content.OnTrackingActivated = [window] {
        window->SendHost().SetTrackingActive(true);
        window->SendHost().Refresh();
    };
    // The links pop-up's tick entries are kept for the window's dictionary;
    // the grid's own ticks do their work, these do nothing.
    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PopupLinks"));
    for (const char* name : {"MenuTrack", "MenuOptOut", "MenuAllTrack", "MenuAllDetrack", "MenuInverseTrack"})
        popup->addAction(QString())->setObjectName(QString::fromLatin1(name));
    // Needs the columns from BuildGrid and the actions from BuildPreview, hence its place after
    // both.
    TranslateTexts();
    // Leaving the tab or the page hands the ticks to the table, so that the
    // grid rebuilt at the next visit shows them.
    connect(FForm.Notebook(), &QTabWidget::currentChanged, this, [this] { ApplyLinkTicks(false); });
    // The tab can be hidden by a change of the main page or of the message's sub page, so both tab
    // widgets are watched. ApplyLinkTicks itself finds out whether this tab was the one left.
    if (QTabWidget* tabs = FForm.SubPages(TMainForm::mpMessages))
        connect(tabs, &QTabWidget::currentChanged, this, [this] { ApplyLinkTicks(false); });
    // Nothing is filled yet, so this gives the two tick buttons their first state before the tab
    // is shown.
    UpdateButtons();
}

TMainLinksTab::~TMainLinksTab() = default;

// Sets up the columns and connects the grid's events to this tab. The cells are read-only: ticks
// change through a double click, the space key or the tool bar, so that each change passes through
// the code that marks the campaign modified.
void TMainLinksTab::BuildGrid()
{
    FGrid->SetOptions(goIndex | goRowSelect | goCellSelect | goColSize | goColSort | goHorzLine | goVertLine | goMainDblClick);
    FGrid->RebuildCols();
    for (int c = 0; c < FGrid->GetColCount(); ++c) {
        TCol* col = FGrid->GetCol(c);
        // The three narrow columns are numbered 1 to 3, and the address gets 0.
        col->Number = c < 3 ? c + 1 : 0;
        col->ReadOnly = true;
        // Columns stay in place, because the rest of the tab fetches them by fixed position, as in
        // GetCol(colAddress).
        col->Flags &= uint16_t(~cfMovable);
        if (c < 3) {
            col->Caption.clear();
            col->SetMinWidth(kTickWidth);
            col->SetWidth(kTickWidth);
        }
    }
    // Only the address column gets its text here, because AddressText may show a caption in place
    // of the stored address.
    FGrid->OnGetStringCell = [this](TCustomGrille*, TCol* col, int row, std::string& value) {
        if (col && col->Kind == ckData && col->Index == colAddress)
            value = cp1252::FromQString(AddressText(row));
    };
    // A false result means that PaintCell drew nothing, as for the address column, whose drawing
    // is left to the grid.
    FGrid->onPaintCell = [this](TCustomGrille*, QPainter& p, const QRect& rect, TCol* col, int row, std::string&, int&) {
        return PaintCell(p, rect, col, row);
    };
    FGrid->OnPaintColHeader = [this](TCustomGrille*, TCol* col, QPainter& p, const QRect& rect, int&, bool& drawText,
                                     std::string&) { PaintHeader(col, p, rect, drawText); };
    // The row is checked against the count before it is used. A single click leaves the ticks
    // alone; changing one takes a double click in one of the two tick columns.
    FGrid->OnCellClick = [this](TCustomGrille*, TCol* col, int row, TShiftState shift) {
        if (!col || col->Kind != ckData || row < 0 || row >= LinkCount())
            return;
        if ((shift & ssDouble) && (col->Index == colTracked || col->Index == colUnsubscribe))
            ToggleTick(row, col->Index);
    };
    FGrid->OnSelected = [this](TCustomGrille*) { GridSelected(true); };
    FGrid->OnMouseOverCell = [this](TCustomGrille*, int, int, TShiftState, TCol* col, int row) { ShowCellHint(col, row); };
    // Space changes the tick in the selected column of the focused row, the keyboard's counterpart
    // of the double click.
    FGrid->OnKeyPress = [this](TCustomGrille*, char& key) {
        const int row = FGrid->FocusRow();
        TCol* col = FGrid->SelectedCol();
        if (key == ' ' && col && col->Kind == ckData && (col->Index == colTracked || col->Index == colUnsubscribe))
            ToggleTick(row, col->Index);
    };
    FGrid->OnColsChange = [this](TCustomGrille*) { ResizeLinksGrid(); };
}

void TMainLinksTab::BuildPreview(QWidget* panel)
{
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* bar = new QToolBar(panel);
    bar->setObjectName(QStringLiteral("TBXToolbar11"));
    QStyle* st = style();
    FPrev = bar->addAction(st->standardIcon(QStyle::SP_ArrowBack), QString());
    FPrev->setObjectName(QStringLiteral("TBXPrevPreview"));
    FNext = bar->addAction(st->standardIcon(QStyle::SP_ArrowForward), QString());
    FNext->setObjectName(QStringLiteral("TBXNextPreview"));
    FReload = bar->addAction(st->standardIcon(QStyle::SP_BrowserReload), QString());
    FReload->setObjectName(QStringLiteral("TBXReloadPreview"));
    FStop = bar->addAction(st->standardIcon(QStyle::SP_BrowserStop), QString());
    FStop->setObjectName(QStringLiteral("TBXStopPreview"));
    FUrl = new QLineEdit(bar);
    FUrl->setObjectName(QStringLiteral("TBXUrlPreview"));
    bar->addWidget(FUrl);
    FGo = bar->addAction(st->standardIcon(QStyle::SP_CommandLink), QString());
    FGo->setObjectName(QStringLiteral("TBXGoPreview"));
    v->addWidget(bar);
    FLabelUrl = new QLabel(panel);
    FLabelUrl->setObjectName(QStringLiteral("LabelURL"));
    FLabelUrl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FLabelUrl->setContentsMargins(4, 2, 4, 2);
    v->addWidget(FLabelUrl);

    FBrowser = new TPageHost(panel);
    FBrowser->setObjectName(QStringLiteral("PreviewLinkwb"));
    // Tag -1 means that the blank start page has not finished loading. Until loadFinished sets it
    // to 0, address changes are ignored, so the start page does not appear in the address field.
    FBrowser->setProperty("Tag", -1);
    // The filtered-address page may ask for its text and for the focus.
    FBrowser->SetExternalMethods({QStringLiteral("FormatText"), QStringLiteral("TextInputFocused")});
    FBrowser->SetKnownPages({QStringLiteral("PreviewFiltered")});
    // The method number is the position in the list given to SetExternalMethods: 0 is FormatText,
    // 1 is TextInputFocused. FormatText puts the Tag in place of %ERRORNUM%, so with Tag 0 the
    // text "Error %ERRORNUM%" becomes "Error 0". Other numbers get an invalid value.
    FBrowser->OnExternalQuery = [this](int method, const QVariantList& args) -> QVariant {
        if (method == 0) {
            QString text = args.value(0).toString();
            return text.replace(QLatin1String("%ERRORNUM%"), QString::number(FBrowser->property("Tag").toInt()));
        }
        if (method == 1)
            return FBrowser->TextInputFocused();
        return {};
    };
    v->addWidget(FBrowser, 1);

    connect(FPrev, &QAction::triggered, FBrowser, &QWebEngineView::back);
    connect(FNext, &QAction::triggered, FBrowser, &QWebEngineView::forward);
    connect(FReload, &QAction::triggered, FBrowser, &QWebEngineView::reload);
    connect(FStop, &QAction::triggered, FBrowser, &QWebEngineView::stop);
    // Typed text is trimmed and completed by fromUserInput, which adds a missing scheme. It then
    // goes through Navigate, so a typed address meets the same test as one from the grid.
    auto go = [this] {
        const QString typed = FUrl->text().trimmed();
        if (!typed.isEmpty())
            Navigate(QUrl::fromUserInput(typed).toString());
    };
    connect(FGo, &QAction::triggered, this, go);
    connect(FUrl, &QLineEdit::returnPressed, this, go);
    connect(FUrl, &QLineEdit::textChanged, this, [this](const QString& t) { FGo->setEnabled(!t.trimmed().isEmpty()); });
    // The field starts empty and textChanged has not fired yet, so the first state is set by hand.
    FGo->setEnabled(false);

    // FBusy spans the time from loadStarted to loadFinished. Navigate and FillLinksGrid read it to
    // know whether a load must be stopped first, and PreviewStateChanged to set the stop button
    // and the cursor.
    connect(FBrowser, &QWebEngineView::loadStarted, this, [this] {
        FBusy = true;
        PreviewStateChanged();
    });
    connect(FBrowser, &QWebEngineView::loadFinished, this, [this](bool) {
        FBusy = false;
        if (FBrowser->property("Tag").toInt() == -1) {
            // The blank start page is no step the user can go back to.
            FBrowser->setProperty("Tag", 0);
            FBrowser->history()->clear();
        }
        PreviewStateChanged();
    });
    // Addresses with the "res" scheme are shown as the "no preview" text instead of the address.
    // The label stays empty for about:blank, and its display form of an address leaves out a
    // password.
    connect(FBrowser, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        if (FBrowser->property("Tag").toInt() == -1)
            return;
        const bool library = url.scheme() == QLatin1String("res");
        FUrl->setText(library ? TranslateQ("qsNoPreview") : url.toString());
        const QString shown = library ? TranslateQ("qsNoPreview") : url.toDisplayString();
        FLabelUrl->setText(url.toString() == QLatin1String("about:blank") ? QString() : shown);
        PreviewStateChanged();
    });
    // The browser's command states: back and forward follow its own actions.
    for (auto [command, item] : {std::pair{QWebEnginePage::Back, FPrev}, std::pair{QWebEnginePage::Forward, FNext}}) {
        QAction* action = FBrowser->pageAction(command);
        connect(action, &QAction::changed, item, [action, item] { item->setEnabled(action->isEnabled()); });
    }
    // A hovered link's address shows on the action line, in place of what it
    // said; leaving the link (or a page that loads) puts that back.
    connect(FBrowser->page(), &QWebEnginePage::linkHovered, this, [this](const QString& url) {
        // An empty address means that the pointer has left the link. The exchange empties the
        // saved text while showing it, so the next hover saves the status line afresh.
        if (url.isEmpty()) {
            if (FStatusBeforeHover)
                FForm.ShowStatus(*std::exchange(FStatusBeforeHover, std::nullopt));
            return;
        }
        // Saved at the first link only. Moving straight from link A to link B would otherwise keep
        // A's address as the text to restore.
        if (!FStatusBeforeHover)
            FStatusBeforeHover = FForm.StatusText();
        FForm.ShowStatus(url);
    });
    // Loaded after the signals are connected, because the end of this first load is what changes
    // the Tag from -1 to 0.
    FBrowser->setUrl(QUrl(QStringLiteral("about:blank")));
    PreviewStateChanged();
}

// ---- The grid --------------------------------------------------------------------

bool TMainLinksTab::TrackingActive() const
{
    return FForm.Store().Data().Prefs.Settings.TrackingActive;
}

// Counts the rows as displayed. Row numbers in this class are display positions, which sorting can
// change, so lasting references use the address instead.
int TMainLinksTab::LinkCount() const
{
    return FGrid->DisplayedRows().GetCount();
}

// A position without a row gives an empty TLinkRow, so callers read default values and need no
// null test.
TLinkRow TMainLinksTab::LinkRow(int row) const
{
    TRow* r = FGrid->DisplayedRow(row);
    return r ? LinkRowOf(*r) : TLinkRow{};
}

// Tells whether the row exists and its address can carry ticks. The range is tested first, so a
// focus row of -1 simply gives false.
bool TMainLinksTab::Trackable(int row) const
{
    return row >= 0 && row < LinkCount() && IsTrackableUrl(LinkRow(row).Address);
}

// Gives the text for the address column. A link ticked as unsubscribe shows the content's caption
// while tracking is active; with tracking off, or with an empty caption, it shows its own address.
QString TMainLinksTab::AddressText(int row) const
{
    const TLinkRow r = LinkRow(row);
    if (r.Unsubscribe && FForm.Store().Data().Prefs.Settings.TrackingActive)
        if (const QString caption = FForm.Content().UnsubscribeLinkCaption(); !caption.isEmpty())
            return caption;
    return cp1252::ToQString(r.Address);
}

// Fills the grid again from the document and the campaign's tracked list. Ticks not yet handed
// over by ApplyLinkTicks are not read here, so the list is what counts.
void TMainLinksTab::FillLinksGrid()
{
    // Remembers which campaign the rows belong to, so that ApplyLinkTicks does not write them into
    // another one.
    FFilledFor = FForm.Store().Folder();
    FRows->Fill(FForm.Content().DocumentLinks(), FForm.Store().Data().Lists.Tracked, TrackingActive());
    FGrid->RefreshRows();
    const int count = LinkCount();
    if (count == 0) {
        FBtnTracked->setChecked(false);
        FBtnUsb->setChecked(false);
        // A running load is stopped and its pending events are handled before the blank page is
        // set. User input is held back meanwhile, so that no click arrives halfway through the
        // refill.
        if (FBusy)
            FBrowser->stop();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        FBrowser->setUrl(QUrl(QStringLiteral("about:blank")));
    } else {
        // Keeps the focused row where possible. With 5 links, a focus row of 7 becomes 4, and -1
        // becomes 0.
        const int row = std::clamp(FGrid->FocusRow(), 0, count - 1);
        FGrid->SelectCell(FGrid->GetCol(colAddress), row, true);
    }
    // Comes after the rows are in, since their total height decides whether room is left for a
    // scroll bar.
    ResizeLinksGrid();
    FGrid->InvalidateTable();
    FVerifLinks->setEnabled(count > 0);
    UpdateButtons();
}

// Hands the grid's ticks to the campaign's tracked list. Saving passes true and needs the tab to
// be the current page; a page change passes false and needs the tab to have been shown and then
// hidden. A save from another page can skip the work, because leaving the tab has already done it.
void TMainLinksTab::ApplyLinkTicks(bool onTab)
{
    // While a campaign is opened the grid is being filled for it: its ticks
    // are the table's, not the user's.
    if (FForm.Store().Loading())
        return;
    if (onTab) {
        QTabWidget* tabs = FForm.SubPages(TMainForm::mpMessages);
        // The tab sits inside the page widget, so the test asks whether the current page is an
        // ancestor instead of comparing the two.
        const bool current = tabs && tabs->currentWidget() && tabs->currentWidget()->isAncestorOf(this) &&
                             FForm.Notebook()->currentIndex() == TMainForm::mpMessages;
        if (!current)
            return;
    } else {
        // Only when the tab itself is no longer shown: a change of page.
        if (!FShownSinceApply || isVisible())
            return;
        // Later page changes do nothing until showEvent sets this again.
        FShownSinceApply = false;
    }
    // A grid filled for another campaign says nothing about this one.
    if (FFilledFor != FForm.Store().Folder())
        return;
    FRows->ApplyLinkTicks(FForm.Store().Data().Lists.Tracked, TrackingActive());
    if (FRows->AnyTick())
        FForm.SendHost().Refresh();
}

// Changes one tick from the grid and returns whether it changed. It is refused during a link
// check, and also when the rows reject the change.
bool TMainLinksTab::ToggleTick(int row, int column)
{
    if (FForm.HasStateFlag(msfLinkCheck))
        return false;
    if (!FRows->ToggleTick(FGrid->DisplayedRow(row), column))
        return false;
    TicksChanged(row, column == colUnsubscribe);
    return true;
}

// Brings the focused link's tick to the state of the clicked button. Where nothing is to change,
// UpdateButtons still runs, because the click has already flipped the button and it must show the
// row's real state again.
void TMainLinksTab::SetSelectedTick(int column, bool on)
{
    const int row = FGrid->FocusRow();
    if (!Trackable(row)) {
        UpdateButtons();
        return;
    }
    const TLinkRow r = LinkRow(row);
    // The rows can only toggle, so a tick that already has the wanted state must be left alone or
    // it would be reversed.
    if ((column == colUnsubscribe ? r.Unsubscribe : r.Tracked) == on) {
        UpdateButtons();
        return;
    }
    FRows->ToggleTick(FGrid->DisplayedRow(row), column);
    TicksChanged(row, column == colUnsubscribe);
}

// Follows every tick change, from the grid or the tool bar. It expects the row to hold the new
// state already, because it reads the row again.
void TMainLinksTab::TicksChanged(int row, bool unsubscribeColumn)
{
    FForm.SetCampaignModified(true);
    const TLinkRow r = LinkRow(row);
    // Setting a tick also asks for tracking to be switched on. Removing the last tick does not
    // switch it off.
    if (r.Tracked || r.Unsubscribe)
        FForm.Content().SetTrackingActive();
    const auto& s = FForm.Store().Data().Prefs.Settings;
    FGrid->InvalidateTable();
    UpdateButtons();
    // PreviewAddress takes the row's ticks and the unsubscribe kind into account, so this link's
    // preview target may have changed and is worked out again.
    if (unsubscribeColumn && s.UnsubscribeKind > 0)
        GridSelected(false);
}

// Shows the focused row's ticks on the two buttons. They are enabled only for a trackable link and
// outside a link check, which is what keeps SetSelectedTick from running during one.
void TMainLinksTab::UpdateButtons()
{
    const int row = FGrid->FocusRow();
    const TLinkRow r = LinkRow(row);
    FBtnTracked->setChecked(r.Tracked);
    FBtnUsb->setChecked(r.Unsubscribe);
    const bool enabled = Trackable(row) && !FForm.HasStateFlag(msfLinkCheck);
    FBtnTracked->setEnabled(enabled);
    FBtnUsb->setEnabled(enabled);
}

// Selects a link from code; a row out of range is ignored. Passing false lets the preview follow
// whatever column is selected, provided the tab is visible.
void TMainLinksTab::SelectRow(int row)
{
    if (row < 0 || row >= LinkCount())
        return;
    FGrid->SelectCell(FGrid->GetCol(colAddress), row, true);
    GridSelected(false);
}

// Gives the address column the width the others leave. In a view 800 pixels wide with an index
// column of unknown width and no scroll bar, that is 800 - 117 - 45 = 638.
void TMainLinksTab::ResizeLinksGrid()
{
    // Resize and column events can arrive before the four columns exist.
    if (FGrid->GetColCount() < 4)
        return;
    int width = FGrid->contentsRect().width() - 3 * kTickWidth;
    // The index column's real width counts once it is known; until then 45 stands in.
    if (FGrid->Options() & goIndex)
        width -= FGrid->FixedWidth() > 0 ? FGrid->FixedWidth() : 45;
    if (FGrid->TotalHeight() > FGrid->contentsRect().height())
        width -= FGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    TCol* address = FGrid->GetCol(colAddress);
    // A narrow view still gets 100 pixels: a width of 200 would leave 200 - 117 - 45 = 38.
    width = std::max(width, 100);
    // Set only when it differs, because OnColsChange calls this method and an unconditional change
    // could lead straight back here.
    if (address->Width != width)
        address->SetWidth(width);
}

// Runs at construction and at each showEvent, so a language change made while the tab is hidden
// appears at the next visit.
void TMainLinksTab::TranslateTexts()
{
    FBtnTracked->setText(TranslateQ("qsLinksTracked"));
    FBtnUsb->setText(TranslateQ("qsLinksUnsubscribe"));
    FVerifLinks->setText(TranslateQ("qsMenuCheckLinks"));
    FPrev->setToolTip(TranslateQ("qsLinksPreviewBack"));
    FNext->setToolTip(TranslateQ("qsLinksPreviewForward"));
    FReload->setToolTip(TranslateQ("qsLinksPreviewReload"));
    FStop->setToolTip(TranslateQ("qsLinksPreviewStop"));
    FGo->setToolTip(TranslateQ("qsLinksPreviewGo"));
    FGrid->GetCol(colAddress)->Caption = Translate("qsAddress");
    FGrid->InvalidateHeader();
}

// The grid is filled before GridSelected picks the preview's target from it. The tab already
// counts as visible when Qt sends this event, so the preview is allowed to load.
void TMainLinksTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    TranslateTexts();
    FShownSinceApply = true;
    FillLinksGrid();
    GridSelected(false);
}

void TMainLinksTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ResizeLinksGrid();
}

// ---- Painting and hints ------------------------------------------------------------

bool TMainLinksTab::PaintCell(QPainter& p, const QRect& rect, TCol* col, int row)
{
    // False leaves the cell to the grid: this covers the address column, which lies beyond
    // colAnswer, and rows outside the list.
    if (!col || col->Kind != ckData || col->Index < 0 || col->Index > colAnswer || row < 0 || row >= LinkCount())
        return false;
    const TLinkRow r = LinkRow(row);
    const bool selected = FGrid->IsCellSelected(col, row);
    // A selected cell has the focus colours in the focused row, the selection colours in other
    // rows, and the inactive ones when the grid lacks the focus. Other cells alternate by row
    // number, with row 0 even.
    const TColors& colors = selected ? (FGrid->Focused() ? (row == FGrid->FocusRow() ? FGrid->FocusColors : FGrid->SelectedColors)
                                                         : FGrid->InactiveSelectedColors)
                                     : ((row & 1) ? FGrid->OddColors : FGrid->EvenColors);
    // A link that cannot be tracked gets plain grey tick cells without a box. Its answer cell is
    // still painted, since answers are not tied to trackable links.
    if (col->Index != colAnswer && !IsTrackableUrl(r.Address)) {
        p.fillRect(rect, palette().color(QPalette::Inactive, QPalette::Mid));
        return true;
    }
    p.fillRect(rect, colors.BgColor);
    QPixmap icon;
    if (col->Index == colTracked) {
        icon = FGrid->CellImages()[r.Tracked ? 6 : 0];
    } else if (col->Index == colUnsubscribe) {
        icon = FGrid->CellImages()[r.Unsubscribe ? 5 : 4];
    } else {
        // Indexed by AnswerKind. The first entry only fills the place of kind 0, for which no icon
        // is drawn.
        static const QStyle::StandardPixmap kinds[4] = {QStyle::SP_CustomBase, QStyle::SP_ArrowRight,
                                                        QStyle::SP_DialogApplyButton, QStyle::SP_MessageBoxCritical};
        const int kind = AnswerKind(r.Answer);
        if (kind > 0)
            icon = style()->standardIcon(kinds[kind]).pixmap(16, 16);
    }
    // Centres a 16 pixel icon: in a cell 39 wide it starts (39 - 16) / 2 = 11 pixels from the
    // left.
    if (!icon.isNull())
        p.drawPixmap(rect.left() + (rect.width() - 16) / 2, rect.top() + (rect.height() - 16) / 2, icon);
    return true;
}

// Draws an icon in place of the caption for the three narrow columns. The address column returns
// early, so its text is still drawn, and the index stays within the three icons below.
void TMainLinksTab::PaintHeader(TCol* col, QPainter& p, const QRect& rect, bool& drawText)
{
    if (!col || col->Kind != ckData || col->Index < 0 || col->Index > colAnswer)
        return;
    drawText = false;
    static const QStyle::StandardPixmap kinds[3] = {QStyle::SP_DialogApplyButton, QStyle::SP_BrowserStop,
                                                    QStyle::SP_MessageBoxQuestion};
    const QPixmap icon = style()->standardIcon(kinds[col->Index]).pixmap(16, 16);
    p.drawPixmap(rect.left() + (rect.width() - 16) / 2, rect.top() + (rect.height() - 16) / 2, icon);
}

void TMainLinksTab::ShowCellHint(TCol* col, int row)
{
    const bool over = col && col->Kind == ckData && col->Index >= 0 && col->Index <= colAnswer && row >= 0 &&
                      row < LinkCount();
    // During a link check the waiting cursor stays over the grid and hints are left as they are.
    if (FForm.HasStateFlag(msfLinkCheck)) {
        FGrid->setCursor(Qt::WaitCursor);
        return;
    }
    if (!over) {
        FGrid->unsetCursor();
        if (FHintCol >= 0)
            HideControlHint(FGrid);
        // -1 means that no cell is remembered, so coming back to the same cell shows its hint
        // again.
        FHintCol = FHintRow = -1;
        return;
    }
    const bool tick = col->Index != colAnswer;
    if (tick && Trackable(row))
        FGrid->setCursor(Qt::PointingHandCursor);
    else
        FGrid->unsetCursor();
    // Mouse moves inside one cell stop here, so the hint is not put up again at each move.
    if (col->Index == FHintCol && row == FHintRow)
        return;
    FHintCol = col->Index;
    FHintRow = row;
    QString hint;
    if (!tick) {
        const std::string answer = LinkRow(row).Answer;
        if (!answer.empty())
            hint = AnswerHint(answer);
    } else if (Trackable(row)) {
        hint = TranslateQ("qsDblclkToChangeState");
    }
    // An unchecked link or an untrackable tick cell has nothing to say, so the hint of the cell
    // before it must go.
    if (hint.isEmpty())
        HideControlHint(FGrid);
    else
        ShowControlHint(FGrid, QCursor::pos(), hint);
}

// ---- The preview -------------------------------------------------------------------

QString TMainLinksTab::PersonaliseForSelected(const QString& text) const
{
    // Without a brace there is no merge field to replace, which spares building the message.
    if (!text.contains(QLatin1Char('{')))
        return text;
    TDataList& list = FForm.RecipientsPage().List().List();
    // The selected row's fields with its address in its place, by the
    // recipient list's own routines; none selected: empty fields.
    TRecipientFields fields;
    std::string address;
    TRow* row = nullptr;
    if (TDataView* grid = FForm.RecipientsPage().Grid())
        row = grid->DisplayedRow(grid->FocusRow());
    address = SplitRecipientLine(list, row ? row->GetTextView() : std::string_view(), fields);
    if (row)
        SetRowEmail(list, fields, address);
    // The values go into an address.
    for (std::string& field : fields)
        field = QUrl::toPercentEncoding(cp1252::ToQString(field)).toStdString();
    // The builder has to build before it can expand fields, and that may throw. The preview then
    // gets the text with its tokens unreplaced instead of failing.
    try {
        TMsgBuilder builder(FForm.SendHost().MessageSource());
        builder.ReportsSize = false;  // built for its field values only
        builder.Build(false, false);
        return cp1252::ToQString(builder.ExpandFields(cp1252::FromQString(text), &fields));
    } catch (const std::exception&) {
        return text;
    }
}

// Works out the address to preview from the link's ticks, the tracking settings and the interface
// language, then fills in the selected recipient's fields. A row out of range gives an empty
// string.
QString TMainLinksTab::PreviewTarget(int row) const
{
    if (row < 0 || row >= LinkCount())
        return {};
    const auto& s = FForm.Store().Data().Prefs.Settings;
    const std::string address = PreviewAddress(LinkRow(row), s.TrackingActive, s.UnsubscribeKind,
                                               ServiceAddresses().WwwRoot, s.UnsubscribeTheme, UILanguage());
    return PersonaliseForSelected(cp1252::ToQString(address));
}

// Updates the buttons and, where allowed, loads the focused link's preview. `fromGrid` is true for
// the grid's own selection event, which is subject to two more tests than a call from code.
void TMainLinksTab::GridSelected(bool fromGrid)
{
    UpdateButtons();
    const int row = FGrid->FocusRow();
    if (row < 0 || row >= LinkCount())
        return;
    // The rows a link check selects show where it is; the preview stays.
    if (fromGrid && FForm.HasStateFlag(msfLinkCheck))
        return;
    // Selecting a tick or answer cell does not load the page, so the user can go through the ticks
    // without moving the preview.
    if (fromGrid && FGrid->SelectedCol() && FGrid->SelectedCol()->Kind == ckData &&
        FGrid->SelectedCol()->Index != colAddress)
        return;
    // A hidden tab loads nothing; showEvent calls this again when the tab appears.
    if (!isVisible())
        return;
    Navigate(PreviewTarget(row));
}

// The way to the browser for grid and typed addresses alike. One that PreviewAllowed refuses is
// replaced by the program's own PreviewFiltered page.
void TMainLinksTab::Navigate(const QString& address)
{
    QUrl url;
    if (PreviewAllowed(cp1252::FromQString(address)))
        url = QUrl(address);
    else
        url = PageUrl(UILanguage(), QStringLiteral("PreviewFiltered"));
    // The page already shown is not loaded again. During a load the request goes ahead even for
    // the same address.
    if (FBrowser->url() == url && !FBusy)
        return;
    if (FBusy)
        FBrowser->stop();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Set after the pending events have run, because the end of the stopped load would remove the
    // cursor again through PreviewStateChanged.
    FBrowser->setCursor(Qt::BusyCursor);
    FBrowser->load(url);
}

// Brings the preview's buttons and cursor in line with FBusy and the browser's own actions. It
// clears the busy cursor that Navigate set once no load is running.
void TMainLinksTab::PreviewStateChanged()
{
    FStop->setEnabled(FBusy);
    if (!FBusy)
        FBrowser->unsetCursor();
    FPrev->setEnabled(FBrowser->pageAction(QWebEnginePage::Back)->isEnabled());
    FNext->setEnabled(FBrowser->pageAction(QWebEnginePage::Forward)->isEnabled());
    FReload->setEnabled(!FBrowser->url().isEmpty());
}

// ---- Link check --------------------------------------------------------------------

bool TMainLinksTab::StartLinkCheck()
{
    // One check at a time. A false result from this method means that no new check was started.
    if (FForm.HasStateFlag(msfLinkCheck))
        return false;
    // The check runs where its answers show: the message page's links tab.
    QTabWidget* tabs = FForm.SubPages(TMainForm::mpMessages);
    const bool onTab = FForm.Notebook()->currentIndex() == TMainForm::mpMessages && tabs &&
                       tabs->currentWidget() && tabs->currentWidget()->isAncestorOf(this);
    if (!onTab) {
        FForm.Notebook()->setCurrentIndex(TMainForm::mpMessages);
        if (tabs)
            if (QWidget* page = tabs->findChild<QWidget*>(QStringLiteral("tsLinks")))
                tabs->setCurrentWidget(page);
    }
    // Switching pages normally shows the tab, and showEvent fills it. This covers a tab that is
    // still hidden or filled for another campaign.
    if (FFilledFor != FForm.Store().Folder() || !isVisible())
        FillLinksGrid();
    if (FRows->Count() == 0)
        return false;
    // The checker is made once and used again, so its callbacks read FChecked as it stands for the
    // current run.
    if (!FCheck) {
        FCheck = new TLinkCheck(this);
        FCheck->OnItemStart = [this](int index) { ShowCheckedRow(index); };
        // The index is a place in FChecked, not a grid row. The answer is stored under the address
        // found there, so it reaches the right link even if the grid was sorted meanwhile.
        FCheck->OnReport = [this](int index, const QString& answer) {
            if (index >= 0 && index < int(FChecked.size()))
                FRows->SetAnswer(FChecked[size_t(index)], cp1252::FromQString(answer));
            ShowCheckedRow(index);
        };
        // Undoes what is set up after a successful Start, so the two must be changed together: the
        // state flag, both menu entries, the selection mode and the hourglass.
        FCheck->OnDone = [this] {
            FForm.SetStateFlag(msfLinkCheck, false);
            FVerifLinks->setEnabled(true);
            // Restored only if it was on before the check.
            if (FCellSelectBeforeCheck)
                FGrid->SetOptions(FGrid->Options() | goCellSelect);
            if (QAction* menu = FForm.findChild<QAction*>(QStringLiteral("TBXVerifLinks")))
                menu->setEnabled(true);
            FGrid->unsetCursor();
            FCheckBusy.reset();
            UpdateButtons();
        };
    }
    FCheck->TimeoutMs = FForm.Options().TimeOutCheck;
    const TCampaignData& d = FForm.Store().Data();
    const std::string email = FocusedRecipientEmail(FForm);
    QStringList addresses;
    FChecked.clear();
    // The links in the order the grid shows them, so that the rows it
    // selects one after the other go down the grid.
    for (int i = 0; i < LinkCount(); ++i) {
        const TLinkRow r = LinkRow(i);
        // Both lists grow together: FChecked[i] is the link as the document has it, addresses[i]
        // the one actually requested. An answer for index 2 thus belongs to the third link listed.
        FChecked.push_back(r.Address);
        addresses << LinkCheckAddress(cp1252::ToQString(r.Address), d.Prefs.Settings, r.Unsubscribe, ServiceAddresses().WwwRoot,
                                      UILanguage(), email);
        // Clears the answer of an earlier run, so that an icon in the grid always comes from this
        // check.
        FRows->SetAnswer(r.Address, std::string());
    }
    // If the checker does not start, the old answers are gone, but the flag, the cursor and the
    // selection mode have not been touched.
    if (!FCheck->Start(addresses))
        return false;
    // The hourglass over the grid and the whole program until the last answer.
    FGrid->setCursor(Qt::WaitCursor);
    FCheckBusy.emplace();
    // Set before the focus and selection changes below, so that GridSelected already sees the flag
    // and leaves the preview alone.
    FForm.SetStateFlag(msfLinkCheck, true);
    FVerifLinks->setEnabled(false);
    if (QAction* menu = FForm.findChild<QAction*>(QStringLiteral("TBXVerifLinks")))
        menu->setEnabled(false);
    // While it runs the grid selects whole rows only, its answer column
    // focused: the row being checked is the selected one.
    FCellSelectBeforeCheck = FGrid->Options() & goCellSelect;
    FGrid->SetOptions(FGrid->Options() & ~goCellSelect);
    FGrid->setFocus();
    FGrid->SelectColAt(colAnswer);
    // Called with the flag set, which disables both tick buttons until OnDone.
    UpdateButtons();
    FGrid->InvalidateTable();
    return true;
}

// Selects the row of the link being checked. If its address is no longer in the grid, the
// selection stays where it is.
void TMainLinksTab::ShowCheckedRow(int index)
{
    if (index < 0 || index >= int(FChecked.size()))
        return;
    // Found by its address: the grid may have been filled again meanwhile.
    for (int row = 0; row < LinkCount(); ++row)
        if (LinkRow(row).Address == FChecked[size_t(index)]) {
            FGrid->SelectCell(FGrid->GetCol(colAnswer), row, true);
            FGrid->RepaintRow(row);
            return;
        }
}
