#pragma once
// The map's settings as plain values, with their constructor defaults. The
// map control reads them; the options model and dialog that edit, check and
// save them build on these structures.
#include <array>
#include <cstdint>
#include <string>

enum TMapMode { mmFrance, mmDepartements, mmRegions, mmBoth };
enum TZoomFactor { zfHalf, zfSmoothLevel1, zfSmoothLevel2, zfSmoothLevel3 };
enum TMapThumbailPos { MtpTopLeft, MtpBottomLeft, MtpTopRight, MtpBottomRight, MtpNone };
enum TThumbViewKind { vkRect, vkCircle };
enum TWorkMode { wmLeftRight, wmLeftPopup };
enum TShowDefinedZoom { zdRgnOnly, zdRgnAndDpt, zdRgnAndDptAndDom, zdRgnAndDom, zdNothing };

// Colours are 0x00BBGGRR; 0x80000000 + n is system colour n.
struct TMapColors {
    uint32_t Background = 0x00F0CAA6, Pen = 0x00808080, Brush = 0x00FFFFFF, BrushSelected = 0x00FFDCDC,
             BrushPreSelected = 0x00C0C0C0, BrushPreSelectedActive = 0x000000FF, BigTowns = 0x00C0C0C0,
             PreSelectedTowns = 0x00C0C0C0, PreSelectedActiveTowns = 0x000000FF,
             ExtendedTownFiltered = 0x00000080, ExtendedTownNormal = 0x000000FF,
             SelectedTownActive = 0x00FF0000, SelectedTown = 0x00808080, StatsTowns = 0x00800000,
             StatsDpts = 0x00800080;
    bool Lighten = true;
    // Statistics gradients, entry 0 the base colour.
    std::array<uint32_t, 101> TownGradient{}, DptGradient{};
    void RebuildGradients();
};

struct THintsDefinition {
    bool Active = true;
    bool Shadow = true;
};

// 16-bit shortcut words: virtual key in the low byte, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
struct TShortcuts {
    uint16_t Zoom = 32768, SelectSingle = 16384, SelectMulti = 8192, Move = 32, ZoomPlus = 49259,
             ZoomMinus = 49261, Help = 112, ValidatePresel = 13, PreviousPresel = 38, NextPresel = 40,
             FirstPresel = 16420, LastPresel = 16419, CancelSeek = 27, DeleteSelection = 46;
    bool Active = true;
    // The shortcuts in action order 0 .. 13.
    std::array<uint16_t, 14> All() const {
        return {Zoom, SelectSingle, SelectMulti, Move, ZoomPlus, ZoomMinus, Help, ValidatePresel,
                PreviousPresel, NextPresel, FirstPresel, LastPresel, CancelSeek, DeleteSelection};
    }
};

struct TMenuOptions {
    TWorkMode WorkMode = wmLeftRight;
    bool ShowZoomX2 = true, ShowMouseMode = true, ShowSelectionEdition = true;
    TShowDefinedZoom ShowDefinedZoom = zdRgnAndDptAndDom;
};

struct TThumbOptions {
    TMapThumbailPos Pos = MtpTopLeft;
    int Width = 80, Height = 80;
    TThumbViewKind ViewKind = vkCircle;
};

struct TDrawOptions {
    TMapMode MapMode = mmDepartements;
    bool ShowBigTowns = false;
    int BigTown = 10000;
    bool FocusedOnSelection = true;
    int TownRadius = 2000;  // metres
    bool PenWidthProportional = true;
    bool ShowSelectionFilled = false;
    TZoomFactor ZoomFactor = zfSmoothLevel2;
};

struct TMapOptions {
    TMapOptions() { MapColors.RebuildGradients(); }
    std::string DatasPath;
    bool UseArrnd = true;
    TMapColors MapColors;
    THintsDefinition Hints;
    TShortcuts Shortcuts;
    TMenuOptions MenuOptions;
    TThumbOptions ThumbOptions;
    TDrawOptions DrawOptions;
    bool MultiSelect = false;
};
