#include "recipients/views/recipient_views.h"

#include <QLayout>
#include <QVBoxLayout>

#include "datalist/content_kinds.h"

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
}

void TRecipientViews::ShowColumnsFor(int page)
{
    for (int i = 0; i < FView->GetColCount(); ++i) {
        TCol* col = FView->GetCol(i);
        const TFieldDef* def = FView->DataList()->Fields().GetFieldDef(col->Field);
        if (!def) continue;
        const uint16_t id = def->ContentKey.Id;
        if (id == ckAddressDigest) col->SetVisible(false);
        else if (id == ckSentFlag || id == ckLinkHits) col->SetVisible(page == rvPageResults);
    }
    uint32_t options = FView->Options();
    if (page == rvPageResults) options &= ~(goCellEdit | goColMove);
    else options |= goCellEdit | goColMove;
    FView->SetOptions(options);
}

static void MoveInto(QWidget* widget, QWidget* container, int index)
{
    if (!widget || !container || widget->parentWidget() == container) return;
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
    if (content == ckSentFlag && IsHitValue(value)) return rpLockedSent;
    return rpNone;
}
