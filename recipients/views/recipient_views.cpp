#include "recipients/views/recipient_views.h"

#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSplitter>

#include "datalist/content_kinds.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"

TRecipientViews::TRecipientViews(TDataView* view, TKeyView* keyView, QWidget* keyPanel, TRecipientSeekBar* seekBar,
                                 QWidget* recipientsContainer, QWidget* resultsContainer)
    : FView(view), FKeyView(keyView), FKeyPanel(keyPanel), FSeekBar(seekBar),
      FContainers{recipientsContainer, resultsContainer}
{
}

void TRecipientViews::ResetStates()
{
    FPrefs[0].Reset();
    FPrefs[1].Reset();
    // Another list opens at its first column, whatever column the last one
    // had scrolled to.
    FView->SetLeftCol(0);
}

void TRecipientViews::ShowColumnsFor(int page)
{
    for (int i = 0; i < FView->GetColCount(); ++i) {
        TCol* col = FView->GetCol(i);
        const TFieldDef* def = FView->DataList()->Fields().GetFieldDef(col->Field);
        if (!def) continue;
        const uint16_t id = def->ContentKey.Id;
        if (id == ckAddressDigest) col->SetVisible(false);
        else if (id == ckSentFlag) col->SetVisible(page == rvPageResults);
        else if (id == ckLinkHits)
            col->SetVisible(page == rvPageResults && (!LinkColumnShown || LinkColumnShown(def->Name)));
    }
    uint32_t options = FView->Options();
    if (page == rvPageResults) options &= ~(goCellEdit | goColMove);
    else options |= goCellEdit | goColMove;
    FView->SetOptions(options);
}

static void MoveInto(QWidget* widget, QWidget* container, int index)
{
    if (!widget || !container) return;
    // A container holding a splitter: the key panel and the grid go into
    // it, side by side, the user moving the line between them.
    if (auto* splitter = container->findChild<QSplitter*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (widget->parentWidget() == splitter) return;
        splitter->insertWidget(index, widget);
        splitter->setStretchFactor(index, index == 0 ? 0 : 1);
        widget->show();
        return;
    }
    if (widget->parentWidget() == container) return;
    widget->setParent(container);
    if (!container->layout()) new QHBoxLayout(container);
    if (auto* box = qobject_cast<QBoxLayout*>(container->layout())) box->insertWidget(index, widget, index == 0 ? 0 : 1);
    else container->layout()->addWidget(widget);
    widget->show();
}

void TRecipientViews::PlaceSharedRecipientGrid(int page)
{
    if (page == FLastPage) return;
    const int left = FLastPage;
    FLastPage = page;
    if (left == rvPageRecipients || left == rvPageResults) {
        TMemDataviewPrefs& prefs = FPrefs[left == rvPageResults ? 1 : 0];
        prefs.Capture(FView, FKeyView, FSeekBar);
    }
    if (page != rvPageRecipients && page != rvPageResults) return;
    const int slot = page == rvPageResults ? 1 : 0;
    const bool fromOther = FGridPage != -1 && FGridPage != page;
    FView->BeginUpdate();
    const bool keyShown = FKeyPanel && FKeyPanel->isVisibleTo(FKeyPanel->parentWidget());
    MoveInto(FKeyPanel, FContainers[slot], 0);
    MoveInto(FView, FContainers[slot], 1);
    if (FKeyPanel) FKeyPanel->setVisible(keyShown);
    FGridPage = page;
    ShowColumnsFor(page);
    if (fromOther) FPrefs[slot].Restore(FView, FKeyView, FSeekBar);
    if (FSeekBar) FSeekBar->setVisible(SeekTag & (1 << slot));
    FView->EndUpdate();
    if (OnGridPlaced) OnGridPlaced(page);
}

bool IsHitValue(std::string_view v)
{
    auto same = [&](std::string_view w) {
        if (v.size() != w.size()) return false;
        for (size_t i = 0; i < v.size(); ++i)
            if (std::tolower((unsigned char)v[i]) != std::tolower((unsigned char)w[i])) return false;
        return true;
    };
    return same("True") || same("1") || same("Oui");
}

TRecipientPicture HeaderPicture(uint16_t content, const std::string& caption, bool unsubscribe)
{
    switch (content) {
    case ckEmail: return rpMailHeader;
    case ckSentFlag: return rpSentHeader;
    case ckLinkHits:
        if (!caption.empty() && caption[0] == '-') return rpOpeningHeader;
        return unsubscribe ? rpUnsubscribeHeader : rpLinkHeader;
    default: return rpNone;
    }
}

TRecipientPicture CellPicture(uint16_t content, std::string_view value, bool unsubscribe)
{
    if (content == ckLinkHits) {
        const bool hit = IsHitValue(value);
        return unsubscribe ? (hit ? rpUnsubscribeHit : rpUnsubscribeNoHit) : (hit ? rpLinkHit : rpLinkNoHit);
    }
    if (content == ckSentFlag && IsSentText(value)) return rpLockedSent;
    return rpNone;
}

// ---- index views ------------------------------------------------------------------------

int TRecipientViews::KeyViewTag() const { return FKeyView ? FKeyView->property("kestrapKeyViewTag").toInt() : 0; }

void TRecipientViews::SelectIndexColumn(int tag)
{
    const bool results = FGridPage == rvPageResults;
    if (results && tag >= 100 && tag < 1000) tag -= 100;
    int& checked = FChecked[results ? 1 : 0];
    TDataList* list = FView->DataList();
    if (tag == checked) {
        // Choosing the mark index again on the results page goes to the marked rows.
        if (results && tag == 3 && list->GetFlagCount(rfTagged) > 0 && FKeyView)
            FKeyView->SelectCell(FKeyView->GetCol(0), 2, true);
        return;
    }
    checked = tag;
    if (FKeyView) FKeyView->setProperty("kestrapKeyViewTag", 0);
    FView->BeginUpdate();
    if (tag == 0) {
        if (FKeyPanel) FKeyPanel->hide();
        list->SetKey(-1);
        list->ClearFilter();
        FView->RefreshRows();
        FView->EndUpdate();
        return;
    }
    if (EnsureEmailColumn) EnsureEmailColumn();
    list->SetKey(-1);
    list->ClearFilter();
    bool keyed = false;
    if (tag == 1 || tag == 2) {
        TKeySpec spec;
        const int field = IndexField(tag, spec);
        if (field >= 0) list->SetKey(field, spec, false), keyed = true;
    } else if (tag == 3) {
        if (list->GetFieldCount() > 0) list->SetKey(0, KeySpecTagCaption, false), keyed = true;
    } else if (tag >= 1000) {
        const int id = tag - 1001;
        const int i = FView->IndexOfCaption(std::to_string(id));
        if (i >= 0) {
            list->SetKey(FView->GetCol(i)->Field, KeySpecValue, false);
            keyed = true;
            if (FKeyView) FKeyView->setProperty("kestrapKeyViewTag", 5000 + id);
        }
    }
    FView->RefreshRows();
    if (FKeyView) {
        FKeyView->Rebuild();
        if (tag == 3 && list->GetFlagCount(rfTagged) > 0) FKeyView->SelectCell(FKeyView->GetCol(0), 2, true);
    }
    if (FKeyPanel) FKeyPanel->setVisible(keyed);
    FView->EndUpdate();
}

void TRecipientViews::ShowOwnKey()
{
    const bool keyed = FView->DataList()->KeyFieldIndex() >= 0;
    FChecked[FGridPage == rvPageResults ? 1 : 0] = keyed ? -1 : 0;
    if (FKeyView) {
        FKeyView->setProperty("kestrapKeyViewTag", 0);
        FKeyView->Rebuild();
    }
    if (FKeyPanel) FKeyPanel->setVisible(keyed);
}

int TRecipientViews::IndexField(int tag, TKeySpec& spec) const
{
    spec = tag == 1 ? KeySpecDomain : KeySpecValue;
    return FView->DataList()->FindContentField(tag == 1 ? ckEmail : ckSentFlag);
}

void TRecipientViews::ResetIndexColumns()
{
    if (FKeyPanel && !FKeyPanel->isVisibleTo(FKeyPanel->parentWidget())) return;
    const int page = FGridPage;
    for (int p : {rvPageRecipients, rvPageResults}) {
        FGridPage = p;
        SelectIndexColumn(0);
    }
    FGridPage = page;
}

void TRecipientViews::ReapplyIndex()
{
    if (!FKeyPanel || !FKeyPanel->isVisibleTo(FKeyPanel->parentWidget())) return;
    const int checked = FChecked[FGridPage == rvPageResults ? 1 : 0];
    if (checked != 1 && !(checked == 2 && FGridPage == rvPageResults)) return;
    TKeySpec spec;
    const int field = IndexField(checked, spec);
    if (field < 0) return;
    FView->BeginUpdate();
    FView->DataList()->SetKey(field, spec, true);  // the rows are new: keys built again
    FView->RefreshRows();
    if (FKeyView) FKeyView->Rebuild();
    FView->EndUpdate();
}

void TRecipientViews::ListChanged()
{
    IndexMenusEnabled = FView->DataList()->GetRowCount() > 0;
    if (!IndexMenusEnabled) ResetIndexColumns();
}

void TRecipientViews::HeaderClick(TCol* col, Qt::KeyboardModifiers modifiers, bool doubleClick)
{
    DataViewHeaderClick(FView, col, modifiers, doubleClick);
}

// ---- seek bar ---------------------------------------------------------------------------

int TRecipientViews::Seek(const QString& text, bool fromStart)
{
    if (!FSeekBar || text.trimmed().isEmpty()) return 0;
    static const uint8_t kMatch[] = {3, 0, 1, 2, 4};
    TSearchOptions o;
    o.Text = cp1252::FromQString(text);
    // One column: the field the choice names.
    const int field = FSeekBar->Space()->currentIndex() > 0 ? FSeekBar->Space()->currentData().toInt() : -1;
    if (field >= 0 && field < FView->DataList()->GetFieldCount()) {
        o.Scope = 2;
        o.Field = field;
    }
    const int kind = std::clamp(FSeekBar->Kind()->currentIndex(), 0, 4);
    o.Match = kMatch[kind];
    const int action = FSeekBar->Action()->currentIndex();
    o.TagAll = action > 0 ? 1 : 0;
    o.ClearTags = action == 1;
    o.RowSource = 1;
    o.FromCurrent = !fromStart && action == 0;
    if (o.FromCurrent && FView->FocusRow() >= 0 && FView->FocusRow() + 1 < FView->RowCount()) {
        // "Next" goes on after the current match.
        const int row = FView->FocusRow() + 1;
        FView->SelectCell(FView->SelectedCol() ? FView->SelectedCol() : FView->GetCol(0), row, true);
    }
    const int found = FView->Search(o);
    FView->InvalidateTable();
    return found;
}

void TRecipientViews::FillSeekSpaces()
{
    if (!FSeekBar) return;
    QComboBox* c = FSeekBar->Space();
    const int keep = c->currentIndex();
    const QString chosen = keep > 0 ? c->currentText() : QString();
    const QSignalBlocker block(c);
    c->clear();
    // Every road that refills the choice (a load, a page change, a column
    // inserted, deleted or renamed) names "all columns" in the user's language.
    c->addItem(TranslateQ("qsSeekSpaceAll"), -1);
    // The columns the user sees and can read as text, each with its field.
    for (int i = 0; i < FView->GetColCount(); ++i) {
        const TCol* col = FView->GetCol(i);
        if (col->GetVisible() && col->DisplayKind != 3) c->addItem(cp1252::ToQString(col->Caption), col->Field);
    }
    // The column chosen before, by its caption; else the same place.
    int at = chosen.isEmpty() ? -1 : c->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at < 0) at = keep >= 0 && keep < c->count() ? keep : 0;
    c->setCurrentIndex(at);
}

// ---- painting ---------------------------------------------------------------------------

namespace {

const TFieldDef* DefOf(TDataView* view, const TCol* col)
{
    return col && col->Kind == ckData ? view->DataList()->Fields().GetFieldDef(col->Field) : nullptr;
}

bool PaintPictureCell(QPainter& canvas, const QRect& rect, const QPixmap& pixmap, const QColor& background)
{
    canvas.fillRect(rect, background);
    if (!pixmap.isNull())
        canvas.drawPixmap(rect.left() + (rect.width() - pixmap.width()) / 2, rect.top() + (rect.height() - pixmap.height()) / 2, pixmap);
    return true;
}

void PaintHeaderPicture(QPainter& canvas, const QRect& rect, int& offset, const QPixmap& pixmap)
{
    if (pixmap.isNull()) return;
    canvas.drawPixmap(offset + 1, rect.top() + (rect.height() - pixmap.height()) / 2, pixmap);
    offset += pixmap.width();
}

// A link header: its picture and its number over the picture's right half.
void LinkHeader(TDataView* view, const TRecipientPaintHooks& h, const TFieldDef* def, QPainter& canvas, const QRect& rect,
                int& offset, bool& drawTheText, std::string& text)
{
    const std::string caption = def->Name;
    const bool stop = h.IsUnsubscribe && h.IsUnsubscribe(caption);
    const TRecipientPicture picture = HeaderPicture(ckLinkHits, caption, stop);
    const QPixmap pixmap = h.Picture ? h.Picture(picture) : QPixmap();
    PaintHeaderPicture(canvas, rect, offset, pixmap);
    if (picture == rpLinkHeader) {
        text = std::to_string(h.LinkNumber ? h.LinkNumber(caption) : 0);
        offset -= pixmap.width() / 2;
    } else {
        drawTheText = false;
    }
}

}  // namespace

void InstallRecipientPainting(TDataView* view, TRecipientPaintHooks hooks)
{
    view->OnPaintColHeader = [view, hooks](TCustomGrille*, TCol* col, QPainter& canvas, const QRect& rect, int& offset,
                                           bool& drawTheText, std::string& text) {
        const TFieldDef* def = DefOf(view, col);
        if (!def) return;
        switch (def->ContentKey.Id) {
        case ckEmail:
            if (hooks.Picture) PaintHeaderPicture(canvas, rect, offset, hooks.Picture(rpMailHeader));
            break;
        case ckSentFlag:
            if (hooks.Picture) PaintHeaderPicture(canvas, rect, offset, hooks.Picture(rpSentHeader));
            drawTheText = false;
            break;
        case ckLinkHits: LinkHeader(view, hooks, def, canvas, rect, offset, drawTheText, text); break;
        case ckAddressDigest: drawTheText = false; break;
        default: break;
        }
    };
    view->onPaintCell = [view, hooks](TCustomGrille*, QPainter& canvas, const QRect& rect, TCol* col, int row,
                                      std::string& text, int&) {
        const TFieldDef* def = DefOf(view, col);
        if (!def || row < 0 || row >= view->RowCount()) return false;
        const uint16_t id = def->ContentKey.Id;
        if (id != ckLinkHits && id != ckSentFlag) return false;
        const bool stop = id == ckLinkHits && hooks.IsUnsubscribe && hooks.IsUnsubscribe(def->Name);
        const TRecipientPicture picture = CellPicture(id, text, stop);
        if (picture == rpNone) return false;
        return PaintPictureCell(canvas, rect, hooks.Picture ? hooks.Picture(picture) : QPixmap(), view->palette().color(QPalette::Base));
    };
}

void InstallKeyViewPainting(TKeyView* keyView, TDataView* view, TRecipientPaintHooks hooks,
                            std::function<std::string(const std::string& key)> translate)
{
    keyView->OnPaintColHeader = [keyView, view, hooks, translate](TCustomGrille*, TCol* col, QPainter& canvas, const QRect& rect,
                                                                  int& offset, bool& drawTheText, std::string& text) {
        if (!col || col->Index != 0) return;
        TDataList* list = view->DataList();
        const TFieldDef* def = list->KeyFieldDef();
        if (!def) return;
        const int tag = keyView->property("kestrapKeyViewTag").toInt();
        if (tag > 1000 && def->ContentKey.Id == ckLinkHits) {
            LinkHeader(view, hooks, def, canvas, rect, offset, drawTheText, text);
        } else if (def->ContentKey.Id == ckSentFlag) {
            if (hooks.Picture) PaintHeaderPicture(canvas, rect, offset, hooks.Picture(rpSentHeader));
            drawTheText = false;
        } else if (list->KeySpec().Kind == kkTagCaption) {
            drawTheText = false;
        } else if (list->KeySpec().Kind == kkDomain && translate) {
            text = translate("MainForm.tsFiltresDomaines.caption");
        }
    };
    keyView->onPaintCell = [keyView, view, hooks](TCustomGrille*, QPainter& canvas, const QRect& rect, TCol* col, int row,
                                                  std::string& text, int&) {
        if (!col || col->Index != 0 || row <= 0) return false;   // row 0 is the total row
        const TFieldDef* def = view->DataList()->KeyFieldDef();
        if (!def) return false;
        const int tag = keyView->property("kestrapKeyViewTag").toInt();
        TRecipientPicture picture = rpNone;
        if (tag > 1000 && def->ContentKey.Id == ckLinkHits)
            picture = CellPicture(ckLinkHits, text, hooks.IsUnsubscribe && hooks.IsUnsubscribe(def->Name));
        else if (def->ContentKey.Id == ckSentFlag)
            picture = CellPicture(ckSentFlag, text, false);
        if (picture == rpNone) return false;
        return PaintPictureCell(canvas, rect, hooks.Picture ? hooks.Picture(picture) : QPixmap(), keyView->palette().color(QPalette::Base));
    };
}
