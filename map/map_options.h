#pragma once
// The map's settings as plain values, with their constructor defaults. The
// map control reads them; the options model and dialog that edit, check and
// save them build on these structures.
#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

    // The 15 colours in their published order (Background .. StatsDpts).
    std::array<uint32_t, 15> Colours() const;
    void SetColours(const std::array<uint32_t, 15>& colours);
    static std::array<uint32_t, 15> FactoryColours();
    // What the "default" buttons restore: the form's colours once loaded.
    std::array<uint32_t, 15> Reference = FactoryColours();
    // true: the constructor defaults, which become the reference; false: the reference.
    void ResetColours(bool factory);
    void SaveReference() { Reference = Colours(); }
    void SetReference(const std::array<uint32_t, 15>& colours) { Reference = colours; }
    // A picture of the town (or departement) gradient, left to right or top to bottom.
    void PaintGradient(bool towns, int width, int height, std::vector<uint32_t>& pixels) const;
};

constexpr uint32_t kSystemColour = 0x80000000u;

struct THintsDefinition {
    bool Active = true;
    uint32_t Bkgnd = kSystemColour + 24, Text = kSystemColour + 23, SelBkgnd = 0x00F7E0CC, SelText = 0x00FF0000,
             PreSelBkgnd = 0x00FFFFFF, PreSelText = 0x00000000, PreSelActiveBkgnd = 0x00CBCBF8,
             PreSelActiveText = 0x000000FF;
    bool Shadow = true;
    // The 8 colours in the order Bkgnd, Text, SelBkgnd .. PreSelActiveText.
    std::array<uint32_t, 8> Colours() const;
    void SetColours(const std::array<uint32_t, 8>& colours);
    static std::array<uint32_t, 8> FactoryColours();
    std::array<uint32_t, 8> Reference = FactoryColours();
    void ResetColours(bool factory);
    void SaveReference() { Reference = Colours(); }
    void SetReference(const std::array<uint32_t, 8>& colours) { Reference = colours; }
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
    uint16_t& At(int action);
    // The default word of action 0 .. 13 (0 outside).
    static uint16_t DefaultShortcut(int action);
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
    // A widget to host the thumbnail (filling it, Pos ignored); none, or the
    // map control itself, keeps it on the map.
    QPointer<QObject> Parent;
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

    // Copies every option but UseArrnd and MultiSelect (and not the reference colours).
    void Assign(const TMapOptions& source);
};

// The options the targeting panel starts from (before "Map_parameters" is read).
TMapOptions TargetingPanelOptions();

class ProfileIni;
// The section "Map_parameters" (or any other name). false without an ini.
// On reading, a missing or out-of-range value keeps the current one.
bool SaveToIni(const TMapOptions& options, ProfileIni* ini, const std::string& section);
bool LoadFromIni(TMapOptions& options, ProfileIni* ini, const std::string& section);
