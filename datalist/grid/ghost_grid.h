#pragma once
// The frozen image of a grid during an update lock: what the grid showed at
// the first BeginUpdate (headers, the rows in view with their texts, checks,
// selection and lines), painted until the last EndUpdate so the owner can
// rebuild the data behind the grid without the grid asking for cells.
#include <QFont>
#include <QPixmap>
#include <memory>
#include <string>
#include <vector>

#include "datalist/grid/grid_types.h"

class QPainter;
class TCustomGrille;

struct TGhostCol {
    int Left = 0;
    int Width = 0;
    uint8_t Kind = 0;
    int ExtraWidth = 0;
    uint8_t DisplayKind = 0;
    std::string Caption;
    uint8_t RightAlign = 0;
    int Position = -1;
    int TrueImage = 6;
    int FalseImage = 0;
    bool SelectedInColMode = false;
    bool Movable = false;
    bool Pressed = false;
    uint16_t Flags = 0;
    int HeaderImage = -1;
    bool IsPainted() const { return Width > 0 && (Flags & cfShown); }
};

struct TGhostCell {
    std::string Text;
    uint8_t State = 0;   // bit 0 the row state, bit 1 the boolean value
};

class TGhostGrid {
public:
    explicit TGhostGrid(TCustomGrille* grid) : FGrid(grid) {}
    void Capture(bool complete);
    void Release();
    void PaintGrid(QPainter& p);
    void PaintTable(QPainter& p, const QRect& clip);
    void Resize();

    bool Complete() const { return FComplete; }
    int RecordedRowCount() const { return int(FRows.size()); }
    const std::vector<TGhostCell>& RecordedRow(int k) const { return FRows[size_t(k)]; }

private:
    TCustomGrille* FGrid;
    int FRowHeight = 18;
    int FHeaderHeight = 19;
    QColor FGridLineColor;
    std::vector<std::unique_ptr<TGhostCol>> FFixed;
    std::vector<std::unique_ptr<TGhostCol>> FData;
    std::vector<std::vector<TGhostCell>> FRows;
    bool FComplete = true;
    uint32_t FOptions = 0;
    uint8_t FStyles = 0;
    QFont FFont;
    int FRowCount = 0;
    int FTopRow = 0;
    bool FFocused = false;
    uint8_t FSelectionMode = 1;
    int FFocusRow = -1;
    TGhostCol* FSelected = nullptr;
    int FSelStart = -1;
    int FSelEnd = -1;
    std::string FIndexFormat;
    std::unique_ptr<TGhostCol> FFiller;
    TGhostCol* FStretch = nullptr;
    bool FStretchExisted = false;
};
