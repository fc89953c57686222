#pragma once
// TTable: the inner surface of a grid. It paints the header row and the
// cells, takes the focus, the mouse and the keys (keys go on to the grid).
#include <QWidget>
#include <memory>

#include "datalist/grid/grid_types.h"

class QListWidget;
class TCustomGrille;

// Hit zones of the header.
enum TGridZone : uint8_t { gzNone, gzSizing, gzMoveHandle, gzDropDown };

class TTable : public QWidget {
    Q_OBJECT
public:
    explicit TTable(TCustomGrille* grid);
    ~TTable() override;

    TCustomGrille* Grid() const { return FGrid; }
    // The grid is going: events that arrive meanwhile (focus, leave) are ignored.
    void DetachGrid() { FGrid = nullptr; }
    bool HitTest(int x, int y, int& row, TCol*& col) const;
    TCol* SizingBorderAt(int x) const;
    bool OnMoveHandle(const TCol* col, int x, int y) const;
    bool OnDropButton(const TCol* col, int x, int y) const;
    QRect CellRect(const TCol* col, int row) const;
    QRect HeaderRect(const TCol* col) const;

    virtual void PaintCell(QPainter& p, TCol* col, const QRect& rect, int row);
    virtual void PaintIndexButton(QPainter& p, TCol* col, const QRect& rect, int row);
    virtual void PaintGridLines(QPainter& p, TCol* col, const QRect& rect);
    virtual void PaintHeader(QPainter& p, TCol* col, const QRect& rect);
    virtual void HeaderMouseDown(TCol* col, Qt::MouseButton button, TShiftState shift, int x, int y);
    void CellMouseDown(TCol* col, int row, TShiftState shift);

    // Column drag: where a drop at x would land, and the drop itself.
    void DragOverAt(int x, int y);
    void DragLeave();
    void DropAt(int x, int y);
    void EndDrag(bool dropped);
    // Header drop-down list.
    void OpenDropDown(TCol* col);
    void CloseDropDown(bool accept);
    QListWidget* DropDownList() const { return FList; }
    void RepaintHeaderOf(const TCol* col);
    void RepaintCol(const TCol* col);
    void BuildDragCursors(TCol* col);
    void DragMove(const QPoint& global);

    TCol* PressedCol = nullptr;
    TCol* SizingCol = nullptr;
    int SizingAnchor = 0;
    TCol* DraggedCol = nullptr;
    TCol* DropTarget = nullptr;
    bool ShowSelection = true;
    TCol* DropLeft = nullptr;
    TCol* DropRight = nullptr;
    TCol* HotCol = nullptr;
    TCol* ListCol = nullptr;
    // Whether the drag has its own target outside this table (a key view).
    QWidget* ForeignTarget = nullptr;
    std::unique_ptr<TCol> DraggedOwned;   // out of the column list while dragged

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y, const QPoint& global);
    void DrawButton(QPainter& p, const QRect& r, bool pressed);
    void DrawCellText(QPainter& p, const QRect& rect, const std::string& text, bool right);
    TCustomGrille* FGrid;
    QListWidget* FList = nullptr;
};

// Shift state from Qt modifiers and buttons.
TShiftState ShiftFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton, bool dbl = false);
// The keyboard modifiers of a shift state (Ctrl, Shift, Alt).
Qt::KeyboardModifiers ModifiersFromShift(TShiftState shift);
// Draws a header-style button (raised or sunken).
void DrawGridButton(QPainter& p, const QRect& r, bool pressed, bool oldStyle);
// A drop target outside the grids' own tables (the key view) implements this.
class TColDropTarget {
public:
    virtual ~TColDropTarget() = default;
    virtual bool ColDragOver(TCol* col, bool leaving) = 0;
    virtual void ColDropped(TCol* col) = 0;
};
