#pragma once
// TKeyView: the companion of a data view. It lists the values of the data
// list's key field with their row counts and percentages ("Tous" first, for
// all rows); its checks set the key filter that decides which rows the data
// view shows. A data column dropped on it, or a field chosen from its header
// list, becomes the key.
#include <string>

#include "datalist/grid/grid_table.h"
#include "datalist/grid/grille.h"

class TDataView;
class TCustomDataList;
struct TSearchOptions;

class TKeyView : public TCustomGrille, public TColDropTarget {
    Q_OBJECT
public:
    explicit TKeyView(QWidget* parent = nullptr);
    ~TKeyView() override;

    TDataView* DataView() const { return FDataView; }
    void SetDataView(TDataView* view);
    TCustomDataList* DataList() const;
    void Rebuild();
    void SelectKey(int n);
    void SetKeyField(int field);
    void SetKeyFilter(int row, bool state);
    int SearchKeys(const TSearchOptions& options);
    bool VertLine() const { return Options() & goVertLine; }
    void SetVertLine(bool b) { SetOptions(b ? Options() | goVertLine : Options() & ~goVertLine); }
    bool HorzLine() const { return Options() & goHorzLine; }
    void SetHorzLine(bool b) { SetOptions(b ? Options() | goHorzLine : Options() & ~goHorzLine); }
    // The linked data view is going away.
    void DataViewDestroyed(TDataView* view);

    TGridNotifyEvent OnKeyChange;

    void ToggleRowState(int row, TShiftState shift) override;
    bool CanEdit(int row, TCol* col) override;
    void Initialised() override;
    void SetCellText(TCol* col, int row, const std::string& text) override;
    void GetCellText(TCol* col, int row, std::string& text) override;
    void SetRowState(int row, bool& state) override;
    void GetRowState(int row, bool& state) override;
    void HeaderClicked(TCol* col, TShiftState shift) override;
    void Selected() override;
    void ListPopup(QListWidget* list) override;
    void ListClick(QListWidget* list) override;
    void EndRowStates() override;
    void BeginRowStates() override;
    void ToggleSelectedRows(TShiftState shift) override;
    bool IsKeyView() const override { return true; }
    int KeyTextImage(TCol* col, int row, const std::string& text) override;
    bool HandleKeyPress(char key) override;
    virtual void DoKeyChange();

    bool ColDragOver(TCol* col, bool leaving) override;
    void ColDropped(TCol* col) override;

private:
    void KeyChanged();
    void UpdateKeySortImages();
    TDataView* FDataView = nullptr;
    int FRememberedField = -1;
    std::string FRememberedKey;
    bool FHasRememberedKey = false;
};
