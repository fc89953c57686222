#pragma once
// TCustomGrille: the owner-drawn grid on which every list of the program is
// shown. It holds no data: every cell text, check and row state comes from
// virtual operations whose base versions raise the events below, so a
// descendant (TDataView, TKeyView) or an owner answers them. Geometry changes
// only mark the layout pending; it runs once, at the next paint, and never
// inside an update lock (BeginUpdate/EndUpdate), during which the grid shows
// the frozen image taken at the first BeginUpdate.
#include <QFrame>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <memory>
#include <vector>

#include "datalist/grid/grid_types.h"

class QScrollBar;
class QListWidget;
class TTable;
class TGhostGrid;
class TGrilleCellEditor;

enum TBordStyle : uint8_t { bdAucun, bdPlat, bdCreux, bdRelief };
enum : uint8_t { gsButtonIndex = 1, gsOldButtonStyle = 2, gsNoPaintEmptyRow = 4 };
enum : uint32_t {
    goIndex = 1u << 0, goTag = 1u << 1, goRowSelect = 1u << 2, goColSelect = 1u << 3, goCellSelect = 1u << 4,
    goMultiSelect = 1u << 5, goCellEdit = 1u << 6, goColMove = 1u << 7, goColSize = 1u << 8, goColSort = 1u << 9,
    goMultiColSOrt = 1u << 10, goHorzLine = 1u << 11, goVertLine = 1u << 12, goAltIndex = 1u << 13,
    goMainDblClick = 1u << 14, goAutoColWidth = 1u << 15, goNoUpdateFreeze = 1u << 16,
};
// Selection modes.
enum : uint8_t { smCell = 0, smRows = 1, smColumn = 2, smEditing = 3 };

class TCustomGrille : public QFrame {
    Q_OBJECT
public:
    explicit TCustomGrille(QWidget* parent = nullptr);
    ~TCustomGrille() override;

    // Columns.
    TCol* InsertCol(int index, int field);
    TCol* AddCol() { return InsertCol(-1, -1); }
    TCol* GetCol(int i) const;
    int GetColCount() const { return int(FCols.size()); }
    void SetColCount(int n);
    TCol* FirstCol() const { return GetCol(0); }
    TCol* PrevCol(const TCol* col) const;
    TCol* NextCol(const TCol* col) const;
    bool HasCol(const TCol* col) const;
    int IndexOfCaption(std::string_view text) const;
    TCol* FindFixedColByKind(uint8_t kind) const;
    int FixedColCount() const { return ((FOptions & goIndex) ? 1 : 0) + ((FOptions & goTag) ? 1 : 0); }
    const std::vector<std::unique_ptr<TCol>>& FixedCols() const { return FFixedCols; }
    TCol* FillerCol() const { return FFiller.get(); }
    void DeleteCol(TCol* col);
    void MoveCol(TCol* col, int newIndex);
    void ClearCols();
    void AutoSizeCols();
    void AutoSizeCol(TCol* col, bool force, int row = -1);
    void MoveColToFront(TCol* col);
    int VisibleColCount() const;

    // Geometry and options.
    int RowCount() const { return FRowCount; }
    void SetRowCount(int n);
    int RowHeight() const { return FRowHeight; }
    void SetRowHeight(int h);
    int HeaderHeight() const { return FHeaderHeight; }
    void SetHeaderHeight(int h);
    int DefColWidth = 100;
    int MinColWidth() const { return FMinColWidth; }
    void SetMinColWidth(int w);
    uint32_t Options() const { return FOptions; }
    void SetOptions(uint32_t options);
    uint8_t Styles() const { return FStyles; }
    void SetStyles(uint8_t styles);
    TBordStyle BordStyle() const { return FBordStyle; }
    void SetBordStyle(TBordStyle style);
    int TopRow() const { return FTopRow; }
    void SetTopRow(int r);
    int LeftCol() const { return FLeftCol; }
    void SetLeftCol(int i);
    int VisibleRowCount() const;
    int LastVisibleRow() const { return FTopRow + VisibleRowCount() - 1; }
    int TotalHeight() const { return FHeaderHeight + FRowHeight * FRowCount; }
    const std::string& IndexFormat() const { return FIndexFormat; }
    std::string IndexText(int row) const;
    int FixedWidth() const { return FFixedWidth; }
    TCol* StretchCol() const { return FStretchCol; }
    TTable* Table() const { return FTable; }
    QScrollBar* VertBar() const { return FVertBar; }
    QScrollBar* HorzBar() const { return FHorzBar; }
    bool VertBarShown() const;
    bool HorzBarShown() const;
    bool Ready() const { return FReady; }
    bool LayoutPending() const { return FLayoutPending; }

    // Update lock.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }
    bool IsFrozen() const { return FUpdateCount > 0; }
    void Relayout();          // marks the layout pending and repaints
    void LayoutIfPending();   // runs a pending layout now (also done by painting)
    void LayoutCols();

    // Rows.
    void RepaintRow(int row);
    void InsertRow(int row);
    void InvalidateTable();
    void InvalidateHeader();

    // Selection (grille_select.cpp).
    uint8_t SelectionMode() const { return FSelectionMode; }
    int FocusRow() const { return FFocusRow; }
    TCol* SelectedCol() const { return FSelectedCol; }
    int SelStart() const { return FSelStart; }
    int SelEnd() const { return FSelEnd; }
    bool Focused() const { return FFocused; }
    void SetFocused(bool b);
    void SelectCell(TCol* col, int row, bool reset);
    void SetSelectionMode(uint8_t mode, bool init);
    void SelectRow(int row);
    void SelectAll();
    void CollapseRange();   // rows mode: the range shrinks to the focus row
    // No focus row and no row range; the mode and the selected column stay.
    // A refresh of the rows keeps it so until a row is selected.
    void ClearSelection();
    bool SelectionCleared() const { return FSelectionCleared; }
    void SetSelStart(int row);
    void SetSelEnd(int row);
    // Rows mode: the rows first to last selected, the focus on `focus` (held
    // inside them), whichever end or row in between it is.
    void SelectRows(int first, int last, int focus);
    void SelectCol(int i);
    void SelectColAt(int i);
    int CurrentColIndex() const;
    int FirstShownCol() const;
    int LastShownCol() const;
    int NextShownCol(int i) const;
    int PrevShownCol(int i) const;
    bool IsCellSelected(const TCol* col, int row) const;
    bool IsColSelected(const TCol* col) const;
    void ScrollRowIntoView(int row);
    void ScrollColIntoView(TCol* col);
    void InvalidateSelection();
    void HideSelection();
    void CheckSelectedCol();
    void KeyDown(int& key, TShiftState shift);
    void KeyPress(char& key);

    // Sorting.
    const std::vector<TCol*>& SortColumns() const { return FSortCols; }
    void SortOnCol(TCol* col);
    void AddSortCol(TCol* col);
    void RemoveSortCol(TCol* col);
    void UpdateSortImages();
    void HeaderSortClick(TCol* col, TShiftState shift);

    // Editing (cell_editors.cpp).
    bool CanStartEdit() const;
    void StartEdit();
    void EndEdit(bool cancel);
    void ToggleBoolCell(TCol* col, int row);
    void LoadEditorText();
    TGrilleCellEditor* CellEditor() const { return FEditor; }
    void PlaceEditor();

    // Column drag (grille_mouse.cpp).
    void StartColDrag(TCol* col);
    TCol* DraggedCol() const;

    // Colours.
    TColors OddColors{QColor(255, 255, 225), Qt::black};
    TColors EvenColors{ColorFromBgr(0xFFFFEF), Qt::black};
    TColors SelectedColors{ColorFromBgr(0xC6B594), Qt::black};
    TColors InactiveSelectedColors{ColorFromBgr(0xEEEEEE), Qt::black};
    TColors TagColors{ColorFromBgr(0x4080FF), Qt::black};
    TColors FocusColors{ColorFromBgr(0x800000), ColorFromBgr(0xFFFFFF)};
    QColor GridLineColor;
    int TagFalseImg = 0;
    int TagTrueImg = 0;
    // Cleared by Qt when the menu is destroyed.
    QPointer<QMenu> HeaderPopupMenu;
    QPointer<QMenu> RowPopupMenu;
    QPointer<QMenu> PopupMenu;

    const std::vector<QPixmap>& CellImages() const;
    const std::vector<QPixmap>& HeaderImages() const;

    // Events.
    TColClickEvent OnHeaderClick;
    TCellClickEvent OnCellClick;
    TGridNotifyEvent OnSelected;
    TColMoveEvent OnColMove;
    TColEvent OnColSort;
    TColListEvent onMultiColSort;
    TGridNotifyEvent OnColsChange;
    TStringCellEvent OnGetStringCell;
    TStringCellEvent OnSetStringCell;
    TBoolCellEvent OnGetBoolCell;
    TBoolCellEvent OnSetBoolCell;
    TRowStateEvent OnGetRowState;
    TRowStateEvent OnSetRowState;
    TPaintCellEvent onPaintCell;
    TSecondPaintCellEvent onPaintCellSecond;
    TGetTextEvent OnGetText;
    TMouseOverCellEvent OnMouseOverCell;
    TColEvent onColInsert;
    TColEvent onColResize;
    TColEvent onColDelete;
    TRowEvent onRowInsert;
    TRowEvent onRowDelete;
    TColEvent OnHeaderEnter;
    TColEvent OnHeaderExit;
    std::function<void(TCustomGrille* sender, QListWidget* list)> OnListPopup;
    std::function<void(TCustomGrille* sender, QListWidget* list)> OnListClick;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TCanEditEvent OnCanEdit;
    std::function<void(TCustomGrille* sender, TCol* col, int row)> OnPrepareEdit;
    TEditGetSelectEvent OnEditGetSelect;
    TEditGetBoundsEvent OnEditGetBounds;
    TGetPopupMenuEvent OnGetPopupMenu;
    TOnPaintColHeader OnPaintColHeader;

    // Virtual operations, overridden by the bound grids.
    virtual void AdjustRowHeights();
    virtual void ToggleRowState(int row, TShiftState shift);
    virtual bool CanEdit(int row, TCol* col);
    virtual void Initialised();
    virtual void SetCellText(TCol* col, int row, const std::string& text);
    virtual void GetCellText(TCol* col, int row, std::string& text);
    virtual void SetBoolCell(TCol* col, int row, bool value);
    virtual void GetBoolCell(TCol* col, int row, bool& value);
    virtual void SetRowState(int row, bool& state);
    virtual void GetRowState(int row, bool& state);
    virtual int GetColContentWidth(TCol* col);
    virtual void HeaderClicked(TCol* col, TShiftState shift);
    virtual void CellClicked(TCol* col, int row, TShiftState shift);
    virtual void SortCol(TCol* col, TCompareType compareType);
    virtual void ReverseOrder() {}
    virtual void SortCols(const std::vector<TCol*>* cols);
    virtual bool DoPaintCell(QPainter& canvas, const QRect& rect, int& image, std::string& text, int row, TCol* col);
    virtual bool DoPaintCellSecond(QPainter& canvas, const QRect& rect, std::string& text, int row, TCol* col);
    virtual void Selected();
    virtual void ColsChanged() {}
    virtual void ColDeleted(TCol* col);
    virtual void ColInserted(TCol* col);
    virtual void ColMoved(int oldIndex, int newIndex);
    virtual void ColResized(TCol* col);
    virtual void RowInserted(int row);
    virtual void RowDeleted(int row);
    virtual QMenu* GetPopupMenu(Qt::MouseButton button, TShiftState shift, int row, TCol* col);
    virtual void HeaderEnter(TCol* col);
    virtual void HeaderExit(TCol* col);
    virtual bool IsColHidden(TCol* col) { return false; }
    virtual void ListPopup(QListWidget* list);
    virtual void ListClick(QListWidget* list);
    virtual void EndRowStates() {}
    virtual void BeginRowStates() {}
    virtual void ToggleSelectedRows(TShiftState shift);
    virtual void UpdateStateChanged(bool updating) {}
    virtual void NavigateKey(int& key, TShiftState shift);
    virtual bool NavigateShiftKey(int& key, TShiftState shift);
    virtual void EditorKey(int& key, TShiftState shift);
    virtual void PrepareEdit(TCol* col, int row);
    virtual void EditGetSelect(TCol* col, int row, TSelectList& list);
    virtual void EditGetBounds(TCol* col, int row, int& min, int& max, int& inc, int& def);
    virtual void Clear();
    virtual void ColAction(int action, TCol* col);
    // Whether image choice for a boolean key applies (the key view).
    virtual bool IsKeyView() const { return false; }
    // The image a key view shows in place of a key text (-1: the text).
    virtual int KeyTextImage(TCol* col, int row, const std::string& text) { return -1; }
    // A descendant's own key presses (type-ahead search) before the grid's.
    virtual bool HandleKeyPress(char key) { return false; }

    std::string CellText(TCol* col, int row) { std::string t; GetCellText(col, row, t); return t; }
    static std::string FormatIndex(const std::string& format, int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void PaintGridWindow(QPainter& p);
    QRect ClientRect() const { return contentsRect(); }
    // The sort-column list itself, for descendants that set it without sorting.
    std::vector<TCol*>& SortList() { return FSortCols; }

private:
    friend class TCol;
    friend class TTable;
    friend class TGhostGrid;
    void ForgetCol(const TCol* col);
    // Calls Selected when the mode, the selected column or the focus row
    // differs from what it was last told.
    void ReportSelection();
    void RunLayout();
    // At a paint, once laid out: the column selected inside the last update
    // lock is brought into view.
    void ScrollPendingColIntoView();
    void LayoutRows();
    void LayoutBars();
    void LayoutFreeWidth();
    int OverflowIndex(int w) const;
    QScrollBar* EnsureVertBar();
    QScrollBar* EnsureHorzBar();
    void PlaceTable(int w, int h);
    void SortTimer();
    void DeferUntilIdle(std::function<void()> work);
    void PageKeyPressed();

    std::vector<std::unique_ptr<TCol>> FCols;
    std::vector<std::unique_ptr<TCol>> FFixedCols;
    std::unique_ptr<TCol> FFiller;
    TTable* FTable = nullptr;
    QScrollBar* FVertBar = nullptr;
    QScrollBar* FHorzBar = nullptr;
    int FVertBarWidth = 16;
    int FHorzBarHeight = 16;
    TGrilleCellEditor* FEditor = nullptr;
    uint32_t FOptions;
    uint8_t FStyles = gsButtonIndex;
    int FRowHeight = 18;
    TBordStyle FBordStyle = bdCreux;
    int FColCounter = 1;
    int FUpdateCount = 0;
    bool FInLayout = false;
    bool FLayoutPending = true;
    int FRowCount = 0;
    int FHeaderHeight = 19;
    uint8_t FSelectionMode = smRows;
    int FFocusRow = -1;
    bool FSelectionCleared = false;
    TCol* FSelectedCol = nullptr;
    int FSelStart = -1;
    int FSelEnd = -1;
    int FTopRow = 0;
    int FLeftCol = 0;
    // A column selected inside an update lock: scrolled into view at the
    // next paint, against the table as it is then laid out.
    TCol* FScrollColPending = nullptr;
    std::vector<TCol*> FSortCols;
    TCol* FStretchCol = nullptr;
    std::string FIndexFormat = "%.1d";
    bool FFocused = false;
    int FFixedWidth = 0;
    int FLastFocusRow = -1;
    TCol* FLastSelectedCol = nullptr;
    int FLastSelectionMode = -1;
    int FMinColWidth = 50;
    std::unique_ptr<TGhostGrid> FGhost;
    int FPageMultiplier = 1;
    int FPagePressCount = 0;
    bool FReady = false;
    bool FDestroying = false;
};

// The grid as forms use it.
class TGrille : public TCustomGrille {
    Q_OBJECT
public:
    using TCustomGrille::TCustomGrille;
};
