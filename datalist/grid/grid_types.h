#pragma once
// The pieces a grid is made of: colour pairs, editor descriptions, columns and
// the event types the grids raise. A column is no widget of its own: the grid
// lays it out and paints it.
#include <QColor>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

#include "datalist/field_list.h"
#include "datalist/key_spec.h"
#include "platform/shift_state.h"

class QMenu;
class QPainter;
class QRect;
class TCustomGrille;

// Shift state of a key or mouse event.
// The grids' button face and its edges.
inline const QColor BtnFace(240, 240, 240);
inline const QColor BtnShadow(160, 160, 160);
inline const QColor BtnHighlight(255, 255, 255);


// A colour written as blue-green-red (0x00BBGGRR), the way colour values are
// stored in forms and settings.
inline QColor ColorFromBgr(uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

class TColors {
public:
    TColors(QColor bg, QColor text) : BgColor(bg), TextColor(text) {}
    void Assign(const TColors& other) { BgColor = other.BgColor; TextColor = other.TextColor; }
    QColor BgColor;
    QColor TextColor;
};

enum TCellControlType : uint8_t { ccEdit, ccComboEdit, ccComboSelect, ccComboSet, ccSpinEdit, ccContentTree };
enum : uint8_t { cfSingleClickActivate = 1 };

struct TCellEditorInfo {
    TCellControlType ControlType = ccEdit;
    uint8_t Flags = 0;
};

// The choice list handed to EditGetSelect.
using TSelectList = QStringList;

// Column kinds and flags.
enum : uint8_t { ckData = 0, ckIndex = 1, ckTag = 2, ckFiller = 3 };
enum : uint16_t {
    cfFixed = 0x0001, cfVisible = 0x0002, cfSizable = 0x0008, cfMovable = 0x0010, cfSortable = 0x0020,
    cfStretch = 0x0040, cfAltClick = 0x0080, cfShown = 0x0100, cfHiddenByView = 0x0200,
    cfDropDown = 0x0400, cfRowSelector = 0x1000,
};

class TCol {
public:
    TCol(TCustomGrille* grid, uint8_t kind);

    int GetWidth() const { return Width + ExtraWidth; }
    void SetWidth(int value);
    bool GetVisible() const { return Flags & cfVisible; }
    void SetVisible(bool value);
    void SetMinWidth(int value);
    void SetMaxWidth(int value);
    bool IsSortable() const;
    bool IsSizable() const;
    bool IsMovable() const;
    bool IsMultiSortable() const;
    bool IsFixed() const { return Flags & cfFixed; }
    bool IsShown() const { return Flags & cfShown; }
    // Shown for the layout: visible, not hidden by the view, at least a pixel wide.
    bool CountsAsShown() const { return (Flags & cfVisible) && !(Flags & cfHiddenByView) && Width >= 1; }
    // Painted and hit: shown and wider than nothing.
    bool IsPainted() const { return (Flags & cfShown) && GetWidth() > 0; }
    TCustomGrille* Grid() const { return FGrid; }

    int Width = 100;
    int ExtraWidth = 0;
    int Left = 0;
    int MinWidth = 50;
    int MaxWidth = 0;
    int Number = 0;
    TCellEditorInfo EditorInfo;
    int Index = -1;
    uint8_t Kind = ckData;
    std::string Caption;
    uint16_t Flags = 0;
    uint8_t State = 0;   // bit 0: header pressed
    int Field = -1;
    uint8_t DisplayKind = 0;   // 3: boolean, drawn as check images
    uint8_t RightAlign = 0;    // bit 0: right-aligned text
    int TrueImage = 6;
    int FalseImage = 0;
    bool ReadOnly = false;
    bool SortDescending = false;
    int HeaderImage = -1;
    TKeySpec KeySpec = KeySpecValue;

private:
    TCustomGrille* FGrid;
};

// Events. Sender is always the grid.
using TGridNotifyEvent = std::function<void(TCustomGrille* sender)>;
using TColEvent = std::function<void(TCustomGrille* sender, TCol* col)>;
using TColClickEvent = std::function<void(TCustomGrille* sender, TCol* col, TShiftState shift)>;
using TColListEvent = std::function<void(TCustomGrille* sender, const std::vector<TCol*>& cols)>;
using TCellClickEvent = std::function<void(TCustomGrille* sender, TCol* col, int row, TShiftState shift)>;
using TColMoveEvent = std::function<void(TCustomGrille* sender, int oldIndex, int newIndex)>;
using TStringCellEvent = std::function<void(TCustomGrille* sender, TCol* col, int row, std::string& value)>;
using TBoolCellEvent = std::function<void(TCustomGrille* sender, TCol* col, int row, bool& value)>;
using TRowStateEvent = std::function<void(TCustomGrille* sender, int row, bool& state)>;
using TPaintCellEvent = std::function<bool(TCustomGrille* sender, QPainter& canvas, const QRect& rect, TCol* col, int row, std::string& text, int& image)>;
using TSecondPaintCellEvent = std::function<bool(TCustomGrille* sender, QPainter& canvas, const QRect& rect, TCol* col, int row, std::string& text)>;
using TRowEvent = std::function<void(TCustomGrille* sender, int row)>;
using TEditGetSelectEvent = std::function<void(TCustomGrille* sender, TCol* col, int row, TSelectList& select)>;
using TEditGetBoundsEvent = std::function<void(TCustomGrille* sender, TCol* col, int row, int& min, int& max, int& inc, int& def)>;
using TCanEditEvent = std::function<bool(TCustomGrille* sender, TCol* col, int row)>;
using TGetPopupMenuEvent = std::function<QMenu*(TCustomGrille* sender, Qt::MouseButton button, TShiftState shift, TCol* col, int row)>;
using TGetTextEvent = std::function<void(TCustomGrille* sender, std::string& text, int kind, int row, int value)>;
using TOnPaintColHeader = std::function<void(TCustomGrille* sender, TCol* col, QPainter& canvas, const QRect& rect, int& offset, bool& drawTheText, std::string& text)>;
using TMouseOverCellEvent = std::function<void(TCustomGrille* sender, int x, int y, TShiftState shift, TCol* col, int row)>;
using TKeyEvent = std::function<void(TCustomGrille* sender, int& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TCustomGrille* sender, char& key)>;
