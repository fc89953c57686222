#pragma once
// TDataView: the grid that shows and edits one data list. It creates and
// owns the list (LoadFile replaces its content, never the object, so
// references to it stay valid), shows the list's filtered-in rows, keeps
// data column i on field i, sorts, tags, searches and runs column actions
// through the list. Whoever changes the list's rows, filters or key directly
// calls RefreshRows afterwards; the view's own operations refresh by
// themselves. While every row is displayed the view shows the list's own
// row list and holds nothing per row; under a filter it keeps one reference
// per displayed row.
#include <QString>
#include <memory>

#include "datalist/data_list.h"
#include "datalist/grid/grille.h"

class TKeyView;

struct TSearchOptions {
    std::string Text;
    uint8_t Scope = 0;       // 0 every field, 1 the keys of the linked key view, 2 one field
    uint8_t Match = 0;       // 0 equal, 1 begins with, 2 ends with, 3 contains, 4 pattern
    uint8_t RowSource = 0;   // 0 all rows of the list, 1 the displayed rows
    bool FromCurrent = false;
    bool ClearTags = false;
    int Field = -1;
    uint8_t TagAll = 0;      // 0 go to the first match, 1 tag every match
};

enum : uint8_t { loAdjustColWidth = 1, loHideEmptyCol = 2 };
using TColActionEvent = std::function<bool(TCustomGrille* sender, TCol* col, int action)>;

class TDataView : public TGrille {
    Q_OBJECT
public:
    explicit TDataView(QWidget* parent = nullptr);
    ~TDataView() override;

    TDataList* DataList() const { return FDataList.get(); }
    const TRowList& DisplayedRows() const { return Shown(); }
    TRow* DisplayedRow(int i) const { return Shown().GetRow(i); }
    TKeyView* KeyView() const { return FKeyView; }
    void SetKeyViewLink(TKeyView* view) { FKeyView = view; }

    bool LoadFile(const QString& fileName, std::string_view lineFormat = {}, char option = 0);
    QString Filename() const;
    void SetFilename(const QString& name) { LoadFile(name); }
    const TProgressEvent& OnProgress() const { return FDataList->OnProgress; }
    void SetOnProgress(TProgressEvent event) { FDataList->OnProgress = std::move(event); }
    void RebuildCols();
    void RefreshRows();
    void AdjustColWidths();
    // Sizes the shown columns that have no width of their own yet (a list
    // just read, not a saved layout) to the texts in view, at most `limit`
    // pixels each; the widths found are kept like a width set by hand.
    void FitUnsizedCols(int limit);
    TCol* ColOfField(int n) const;
    TCol* ColByName(std::string_view text) const;
    TCol* ColOfContent(TContentKey key) const;
    int IndexOfRow(const TRow* row) const { return Shown().IndexOf(row); }
    void RepaintRowOf(const TRow* row);
    void AddSelectedCol(TCol* col);
    void ClearSelectedCols();
    const std::vector<TCol*>& GetSelectedCols() const { return SortColumns(); }
    int Search(const TSearchOptions& options);

    uint8_t LoadingOptions = 0;
    TGridNotifyEvent OnRowsUpdated;
    // After RebuildCols made the columns afresh from the fields, inside its
    // update: the owner styles its special columns again.
    TGridNotifyEvent OnColsRebuilt;
    TColActionEvent OnColAction;

    // Overridden operations.
    void SetCellText(TCol* col, int row, const std::string& text) override;
    void GetCellText(TCol* col, int row, std::string& text) override;
    void SetBoolCell(TCol* col, int row, bool value) override;
    void GetBoolCell(TCol* col, int row, bool& value) override;
    void SetRowState(int row, bool& state) override;
    void GetRowState(int row, bool& state) override;
    void SortCol(TCol* col, TCompareType compareType) override;
    void ReverseOrder() override;
    void SortCols(const std::vector<TCol*>* cols) override;
    void ColsChanged() override;
    void ColDeleted(TCol* col) override;
    void ColInserted(TCol* col) override;
    void ColMoved(int oldIndex, int newIndex) override;
    void ColResized(TCol* col) override;
    void RowInserted(int row) override;
    void RowDeleted(int row) override;
    bool IsColHidden(TCol* col) override;
    void EndRowStates() override;
    void BeginRowStates() override;
    void UpdateStateChanged(bool updating) override;
    void PrepareEdit(TCol* col, int row) override;
    void EditGetSelect(TCol* col, int row, TSelectList& list) override;
    void Clear() override;
    void ColAction(int action, TCol* col) override;
    bool HandleKeyPress(char key) override;

private:
    void TakeFromField(TCol* col);
    TRowList& Shown() const { return FAllRows ? static_cast<TRowList&>(FDataList->Rows()) : const_cast<TRowList&>(FRows); }
    TRowList* ShownOrAll() { return FAllRows ? nullptr : &FRows; }
    void Selected() override;
    void FillDisplayedRows();
    void RememberFocus();
    void RestoreFocus();
    int RowSearch(const TSearchOptions& options);

    std::unique_ptr<TDataList> FDataList;
    TRowList FRows;           // the displayed rows under a filter
    bool FAllRows = true;     // every row is displayed: the list's own rows
    bool FRefreshing = false;
    TKeyView* FKeyView = nullptr;
    TRow* FFocusRowRef = nullptr;
    TRow* FNeighbourRef = nullptr;
    int FRefreshDepth = 0;
};
