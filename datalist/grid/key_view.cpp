#include "datalist/grid/key_view.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QLocale>
#include <cstdio>

#include "datalist/data_list.h"
#include "datalist/engine_captions.h"
#include "datalist/grid/data_view.h"
#include "foundation/text_kernel.h"
#include "platform/cp1252.h"

namespace {
int Digits(int n)
{
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}
}  // namespace

TKeyView::TKeyView(QWidget* parent) : TCustomGrille(parent)
{
    SetOptions(goTag | goRowSelect | goCellSelect | goCellEdit | goColSize | goHorzLine | goVertLine | goMainDblClick);
    DefColWidth = 50;
    TagFalseImg = 8;
    TagTrueImg = 10;
    BeginUpdate();
    TCol* c0 = AddCol();
    c0->Caption = EngineCaptions().Index;
    // The header list of the first column chooses the key field.
    c0->Flags = 0x0146 | cfDropDown;
    TCol* c1 = AddCol();
    c1->Caption = EngineCaptions().Count;
    c1->Flags = 0x1106;
    c1->ReadOnly = true;
    c1->RightAlign = 1;
    TCol* c2 = AddCol();
    c2->Caption = "%";
    c2->Flags = 0x1106;
    c2->ReadOnly = true;
    c2->RightAlign = 1;
    for (TCol* c : {c0, c1, c2})
        c->KeySpec.Kind = kkNone;   // texts come from the key list
    EndUpdate();
}

TKeyView::~TKeyView()
{
    if (FDataView) {
        FDataView->SetKeyViewLink(nullptr);
        if (TCustomDataList* list = DataList())
            list->KeyList().OnKeyChange = nullptr;
    }
}

TCustomDataList* TKeyView::DataList() const { return FDataView ? FDataView->DataList() : nullptr; }

void TKeyView::DataViewDestroyed(TDataView* view)
{
    if (view == FDataView) {
        FDataView = nullptr;
        SetRowCount(0);
    }
}

void TKeyView::SetDataView(TDataView* view)
{
    if (view == FDataView)
        return;
    if (FDataView) {
        FDataView->SetKeyViewLink(nullptr);
        FDataView->DataList()->KeyList().OnKeyChange = nullptr;
    }
    FDataView = view;
    if (view) {
        view->DataList()->KeyList().OnKeyChange = [this](TKeyList*) { KeyChanged(); };
        view->SetKeyViewLink(this);
    }
    if (Ready())
        Rebuild();
}

void TKeyView::Initialised()
{
    TCustomGrille::Initialised();
    Rebuild();
}

void TKeyView::KeyChanged()
{
    Rebuild();
    if (FDataView)
        FDataView->RefreshRows();
    DoKeyChange();
}

void TKeyView::DoKeyChange()
{
    if (OnKeyChange)
        OnKeyChange(this);
}

void TKeyView::Rebuild()
{
    BeginUpdate();
    TCustomDataList* list = DataList();
    TCol* c0 = GetCol(0);
    TCol* c1 = GetCol(1);
    TCol* c2 = GetCol(2);
    if (Ready() && list && list->GetRowCount() > 0) {
        const int k = list->GetKeyField();
        if (k == -1) {
            SetRowCount(0);
            c0->Caption = EngineCaptions().Index;
        } else {
            c1->Caption = EngineCaptions().Count;
            SetRowCount(list->KeyList().GetCount() + 1);
            c0->Caption = list->GetFieldCaption(k);
            c0->ReadOnly = !list->IsKeyEditable();
            QFontMetrics fm(font());
            // The widest share a key shows: one holding every row.
            c2->Width = fm.horizontalAdvance(QStringLiteral("100,00%")) + 8;
            c1->Width = std::max(fm.horizontalAdvance(cp1252::ToQString(EngineCaptions().Count)) + 8,
                                 fm.horizontalAdvance(QString(Digits(list->GetRowCount()), QLatin1Char('8'))))
                        + 10;
            Relayout();
            if (k == FRememberedField && FHasRememberedKey) {
                int pos = -1, p = -1;
                if (list->KeyList().Find(FRememberedKey, pos))
                    p = list->KeyList().IndexOfDisplayItem(list->KeyList().GetItem(pos));
                SelectRow(p >= 0 ? p + 1 : 0);
            }
        }
    } else {
        SetRowCount(0);
        c0->Caption = EngineCaptions().Index;
    }
    SetSelStart(FocusRow());
    SetSelEnd(FocusRow());
    UpdateKeySortImages();
    EndUpdate();
}

void TKeyView::UpdateKeySortImages()
{
    TCustomDataList* list = DataList();
    for (int i = 0; i < 3; ++i)
        GetCol(i)->HeaderImage = -1;
    if (list && list->GetKeyField() >= 0) {
        const int image = list->KeyList().SortReverse() ? 7 : 6;
        if (list->KeyList().SortColumn() == 0) {
            GetCol(0)->HeaderImage = image;
        } else {
            GetCol(1)->HeaderImage = image;
            GetCol(2)->HeaderImage = image;
        }
    }
    InvalidateHeader();
}

// ---- cells --------------------------------------------------------------------------------

void TKeyView::GetCellText(TCol* col, int row, std::string& text)
{
    TCustomDataList* list = DataList();
    if (list && col && row >= 0) {
        const TKeyList& keys = list->KeyList();
        const int rows = list->GetRowCount();
        char buf[64];
        if (col->Index == 0) {
            if (row == 0) {
                text = EngineCaptions().All;
            } else if (list->GetKeyField() < 0) {
                text.clear();
            } else {
                text = keys.GetKeyName(row - 1);
                list->GetEnumText(list->GetKeyField(), text);
            }
        } else if (col->Index == 1) {
            if (row == 0)
                text = std::to_string(rows);
            else {
                std::snprintf(buf, sizeof buf, "%*d", Digits(rows), keys.GetKeyCount(row - 1));
                text = buf;
            }
        } else if (col->Index == 2) {
            if (row == 0) {
                std::snprintf(buf, sizeof buf, "%5d%%", 100);
            } else {
                const double pc = rows > 0 ? keys.GetKeyCount(row - 1) * 100.0 / rows : 0.0;
                std::snprintf(buf, sizeof buf, "%5.2f%%", pc);
            }
            text = buf;
            const QString dp = QLocale().decimalPoint();
            if (dp.size() == 1 && dp != QLatin1String("."))
                for (char& c : text)
                    if (c == '.')
                        c = char(dp.front().unicode() < 256 ? dp.front().unicode() : '.');
        }
    }
    TCustomGrille::GetCellText(col, row, text);
}

void TKeyView::SetCellText(TCol* col, int row, const std::string& text)
{
    TCustomDataList* list = DataList();
    if (row != 0 && list && FocusRow() > 0) {
        const std::string old = list->KeyList().GetKeyName(FocusRow() - 1);
        list->ReplaceKeyValue(old, text);
    }
    if (row != 0)
        TCustomGrille::SetCellText(col, row, text);
}

bool TKeyView::CanEdit(int row, TCol* col)
{
    if (row == 0)
        return false;
    TCustomDataList* list = DataList();
    if (!FDataView || !list || list->GetKeyField() < 0)
        return true;
    TFieldDef* def = list->KeyFieldDef();
    if (def && def->EnumValues())
        return false;
    TCol* c = FDataView->ColOfField(list->GetKeyField());
    return !(c && c->ReadOnly);
}

int TKeyView::KeyTextImage(TCol* col, int row, const std::string& text)
{
    // Over a boolean column the keys are yes / no words: shown as checks.
    TCustomDataList* list = DataList();
    if (!col || col->Index != 0 || row <= 0 || !list || !FDataView)
        return -1;
    TCol* shown = FDataView->ColOfField(list->GetKeyField());
    if (!shown || shown->DisplayKind != 3)
        return -1;
    static const char* const noWords[] = {"0", "n", "no", "non", "false", "faux"};
    static const char* const yesWords[] = {"1", "y", "o", "yes", "oui", "true", "vrai"};
    for (const char* w : noWords)
        if (CompareFoldText(text, w) == 0)
            return shown->FalseImage;
    for (const char* w : yesWords)
        if (CompareFoldText(text, w) == 0)
            return shown->TrueImage;
    return -1;
}

// ---- key filter -----------------------------------------------------------------------------

void TKeyView::GetRowState(int row, bool& state)
{
    TCustomDataList* list = DataList();
    if (!list)
        state = false;
    else if (row == 0)
        state = list->Filters().GetCount() == 0;
    else
        state = list->IsKeyFiltered(row - 1);
    TCustomGrille::GetRowState(row, state);
}

void TKeyView::SetKeyFilter(int row, bool state)
{
    TCustomDataList* list = DataList();
    if (!list || row <= 0)
        return;
    const bool accepted = list->IsKeyFiltered(row - 1);
    if (state && !accepted) {
        list->AddKeyToFilter(row - 1);
        if (list->GetFlagCount(rfFiltered) == list->GetRowCount()) {
            list->ClearFilter();
            InvalidateTable();
        }
    } else if (!state && accepted) {
        list->RemoveKeyFromFilter(row - 1);
    }
}

void TKeyView::SetRowState(int row, bool& state)
{
    TCustomDataList* list = DataList();
    if (list) {
        if (row == 0) {
            list->ClearFilter();
            if (FDataView)
                FDataView->RefreshRows();
            InvalidateTable();
        } else if (row > 0) {
            const bool accepted = list->IsKeyFiltered(row - 1);
            if (state != accepted) {
                SetKeyFilter(row, state);
                if (FDataView)
                    FDataView->RefreshRows();
                RepaintRow(0);
            }
        }
    }
    TCustomGrille::SetRowState(row, state);
}

void TKeyView::ToggleRowState(int row, TShiftState shift)
{
    TCustomDataList* list = DataList();
    if (row > 0 && !(shift & ssShift) && list) {
        list->ClearFilter();
        InvalidateTable();
    }
    TCustomGrille::ToggleRowState(row, shift);
    InvalidateTable();
}

void TKeyView::ToggleSelectedRows(TShiftState shift)
{
    TCustomDataList* list = DataList();
    if (SelStart() == SelEnd()) {
        ToggleRowState(SelStart(), shift);
    } else if (SelStart() > 0) {
        BeginRowStates();
        try {
            for (int r = SelStart(); r <= SelEnd(); ++r)
                SetKeyFilter(r, (shift & ssShift) ? !(list && list->IsKeyFiltered(r - 1)) : true);
        } catch (...) {
            EndRowStates();
            throw;
        }
        EndRowStates();
        if (FDataView)
            FDataView->RefreshRows();
        InvalidateTable();
        RepaintRow(0);
    } else {
        BeginRowStates();
        if (list)
            list->ClearFilter();
        EndRowStates();
    }
    bool state = false;
    GetRowState(0, state);
    TCustomGrille::SetRowState(0, state);
}

void TKeyView::BeginRowStates()
{
    if (TCustomDataList* list = DataList())
        list->Filters().Suspend();
    TCustomGrille::BeginRowStates();
}

void TKeyView::EndRowStates()
{
    TCustomGrille::EndRowStates();
    if (TCustomDataList* list = DataList())
        list->Filters().Resume();
}

void TKeyView::SelectKey(int n)
{
    TCustomDataList* list = DataList();
    if (!list)
        return;
    if (n > 0)
        list->FilterOnlyKey(n - 1);
    else
        list->ClearFilter();
    if (FDataView)
        FDataView->RefreshRows();
    InvalidateTable();
}

// ---- key field ---------------------------------------------------------------------------------

void TKeyView::SetKeyField(int field)
{
    TCustomDataList* list = DataList();
    if (!list)
        return;
    BeginUpdate();
    list->SetKey(-1);
    list->KeyList().ToggleSort(1);
    list->SetKey(field, KeySpecValue, false);
    EndUpdate();
}

void TKeyView::HeaderClicked(TCol* col, TShiftState shift)
{
    TCustomDataList* list = DataList();
    if (shift == ssLeft && list && col && col->Index >= 0 && list->GetKeyField() >= 0) {
        list->KeyList().ToggleSort(col->Index == 0 ? 0 : 1);
        UpdateKeySortImages();
        InvalidateTable();
    }
    TCustomGrille::HeaderClicked(col, shift);
}

void TKeyView::Selected()
{
    TCustomDataList* list = DataList();
    if (list) {
        FRememberedField = list->GetKeyField();
        FHasRememberedKey = FocusRow() > 0 && FocusRow() - 1 < list->KeyList().GetCount();
        FRememberedKey = FHasRememberedKey ? list->KeyList().GetKeyName(FocusRow() - 1) : std::string();
    }
    TCustomGrille::Selected();
}

void TKeyView::ListPopup(QListWidget* listBox)
{
    if (TCustomDataList* list = DataList())
        for (int i = 0; i < list->GetFieldCount(); ++i)
            listBox->addItem(cp1252::ToQString(list->GetFieldCaption(i)));
}

void TKeyView::ListClick(QListWidget* listBox) { SetKeyField(listBox->currentRow()); }

bool TKeyView::ColDragOver(TCol* col, bool leaving)
{
    return !leaving && col && FDataView && col->Grid() == FDataView;
}

void TKeyView::ColDropped(TCol* col)
{
    if (!col || !FDataView || col->Grid() != FDataView)
        return;
    SetKeyField(col->Field);
    show();
}
