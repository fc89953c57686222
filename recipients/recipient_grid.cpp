#include "recipients/recipient_grid.h"

#include "datalist/content_kinds.h"
#include "datalist/grid/data_view.h"
#include "foundation/translate.h"

#include <string>

namespace {

void FixWidth(TCol* col, int width)
{
    col->SetMinWidth(width);
    col->SetMaxWidth(width);
    col->SetWidth(width);
    col->Flags &= uint16_t(~cfSizable);
    col->ReadOnly = true;
}

}  // namespace

void StyleRecipientColumns(TDataView& view, const TRecipientGridState& state)
{
    TDataList* list = view.DataList();
    if (!list) return;
    for (int i = 0; i < view.GetColCount(); ++i) {
        TCol* col = view.GetCol(i);
        const TFieldDef* def = list->Fields().GetFieldDef(col->Field);
        if (!def) continue;
        switch (def->ContentKey.Id) {
        case ckSentFlag:
            // The column keeps its stored name; the user reads it in the
            // interface language.
            col->Caption = Translate("qsSentColumn");
            col->DisplayKind = 3;
            col->TrueImage = 4;
            col->FalseImage = 0;
            FixWidth(col, 39);
            col->SetVisible(state.ResultsPage);
            break;
        case ckAddressDigest:
            FixWidth(col, 80);
            col->SetVisible(false);
            break;
        case ckLinkHits: {
            col->DisplayKind = 3;
            col->TrueImage = 10;
            col->FalseImage = 8;
            col->Caption = def->Name;
            FixWidth(col, 39);
            int id = 0;
            try {
                id = std::stoi(def->Name);
            } catch (...) {
                id = 0;
            }
            bool shown = state.ResultsPage && state.TrackingOn && state.TrackedLinkIds.count(id);
            if (id == -1) shown = shown && state.OpeningsTracked;
            col->SetVisible(shown);
            break;
        }
        default:
            if (col->DisplayKind == 3) {
                col->TrueImage = 4;
                col->FalseImage = 0;
            }
        }
    }
}
