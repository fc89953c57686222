#pragma once
// The logic of the map of France: the loaded data, the view (projection,
// fit, zoom, pan, centring), painting onto any QPainter, hit testing, the
// mouse and selection state machine, radius widening, search by text and the
// popup menu as a tree of tagged items. The widget (`TFrancePanel`) only
// forwards events and draws what this class paints; tests drive it directly.
// Everything runs on the user-interface thread.
#include "map/geo_data.h"
#include "map/map_labels.h"
#include "map/map_options.h"
#include "map/map_selection.h"
#include "platform/shift_state.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

enum TMouseMode { mmNothing, mmZoom, mmMove, mmSelect };
enum TSelectionMode { smNothing, smTown, smDepartement, smRegion, smRadiusDragNDrop, SmRadiusClickNClick };

// Cursors the map asks for: the program's own (20 .. 60) and the standard ones.
enum TMapCursor {
    crMapDefault = 0, crMapCross = 1, crSizeWE = 2, crSizeNESW = 3, crSizeNS = 4, crSizeNWSE = 5,
    crMapHourGlass = 6, crHandOpen = 20, crHandClose = 30, crZoom = 40, crZoomPlus = 50, crZoomMinus = 60
};

enum TMapButton { mbLeft, mbRight, mbMiddle };

// A rectangle in map units, edges included.
struct TMapRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TMapRect&) const = default;
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
};

struct TViewState {
    double Scale = 0;
    QPoint Offset;
    TGeoPoint Origin, Pan;
};

struct TSeekItem {
    int32_t Position = 0;  // record position, or a user town's reference
    int Kind = 0;          // 0 town by name, 1 town by postcode, 2 departement, 3 region
};

struct TMapMenuItem {
    int Tag = 0;
    std::string Caption;
    bool Checked = false, Visible = true, Radio = false;
    int Arg = 0;  // menu index the command uses (regions, overseas departements)
    std::vector<TMapMenuItem> Items;
    TMapMenuItem* FindTag(int tag);
};

class TFranceMap {
public:
    TFranceMap();
    ~TFranceMap();

    // ---- data (folder loading reports a message and keeps the old data)
    bool SetDatasPath(const std::string& folder, std::string& error);
    bool IsLoaded() const { return Data.IsLoaded(); }
    void SetTownDB(TTownDB* db);
    void SetUseArrnd(bool on);
    TGeoData Data;
    TMapOptions Options;
    TSelections Selections;
    TStats Stats;
    TMapLabelLayer* Labels = nullptr;
    std::unique_ptr<TMapLabels> HintLabels;  // the map's own label list (Labels points to it)

    // ---- events
    std::function<void(int state)> OnProgress;
    std::function<void(const std::string& text, int kind)> OnMessageOutput;
    std::function<void(const std::string& description, int64_t position, int kind)> OnSelection;
    std::function<void(const QRect& rect)> OnInvalidate;  // empty rect: everything
    std::function<void()> OnThumbnailRepaint;
    std::function<void(int cursor)> OnCursor;
    std::function<void()> OnFocus;

    // ---- view
    void SetClientSize(int width, int height);  // the widget's Resize
    int ClientWidth() const { return ClientW; }
    int ClientHeight() const { return ClientH; }
    bool HasUsableSize() const { return ClientW > Margin && ClientH > Margin; }
    void FitWholeMap(bool adjust);
    void Zoom(int x, int y, bool zoomIn);
    bool CenterOn(TGeoPoint mapPoint, bool zoomToFocus, bool force);
    void ZoomToRect(const TMapRect& mapRect, bool force);
    void ZoomToArea(int n);
    TViewState GetViewState() const;
    void SetViewState(const TViewState& state);
    TGeoPoint ScreenToMap(int px, int py) const;
    QPoint MapToScreen(TGeoPoint p) const;
    void UpdatePenWidths();
    void MoveViewTo(int x, int y);  // a drag in move mode
    double Scale = 0;
    QPoint Offset;
    TGeoPoint Pan, Origin, LastMapPoint;
    TMapRect ViewExtent;
    int PenWidth = 1, ThickPenWidth = 2;
    int Margin = 50;
    bool DrawSelections = true;
    bool Moving = false;

    // ---- painting: fills `target` (the whole paint area) then draws the layers
    // inside `clip`; `toWork` tells whether this is the control's own buffer.
    void Paint(QPainter& painter, const QRect& target, const QRect& clip, bool toWork);
    // Paints the whole map (or the current view) onto another surface of this
    // size without changing the control's view; returns the view it used.
    TViewState DrawTo(QPainter& painter, int width, int height, bool keepView);
    static QColor ToQColor(uint32_t color);

    // ---- hit testing and selection
    TMouseMode MouseMode() const { return FMouseMode; }
    void SetMouseMode(TMouseMode mode);
    void SetMouseModeQuiet(TMouseMode mode) { FMouseMode = mode; }
    TSelectionMode SelectionMode() const { return FSelectionMode; }
    void SetSelectionMode(TSelectionMode mode);
    void SetZoomOut(bool out);
    bool ZoomOut() const { return FZoomOut; }
    int CursorForMode() const;
    int64_t FindTownNear(int row, int col, const std::function<void(int64_t)>& callback, const std::string& query,
                         TGeoPoint point);
    int64_t FindTownAt(TGeoPoint point);  // the plain click or hover search
    int DepartementAt(TGeoPoint mapPoint);
    bool PointInDepartement(TGeoPoint mapPoint, int number);
    void SelectPlace(const TSeekItem* item, int64_t town, int shift = 0);
    void ToggleDepartement(int ordinal, int shift);
    void SelectAllDepartements(bool all);
    void LabelTown(int64_t town, std::string& code, std::string& label, bool forceCentre = false);
    bool TownInfoOf(uint32_t key, TTownInfo& info);
    TGeoPoint TownPoint(int64_t town);
    std::string TownName(int64_t town);
    int64_t CurrentTown() const { return FCurrentTown; }
    void SetCurrentTown(int64_t town);
    void ResetCurrent();
    void DeleteCurrentSelection();
    void FindCityRecords();
    int64_t CityRecords[3] = {-1, -1, -1};
    int WorkingKind = 0;

    // Mouse handlers; MouseDown answers true when the popup menu should open.
    bool MouseDown(TMapButton button, int shift, int x, int y);
    void MouseMove(int shift, int x, int y);
    void MouseUp(TMapButton button, int shift, int x, int y);
    // The popup-menu pending-close marker (ms tick when dismissed, 0 none).
    int64_t PopupClosedAt = 0;
    std::function<int64_t()> TickCount;  // milliseconds; a steady clock by default

    // ---- repaint requests
    void InvalidateAll();
    void InvalidateTown(int64_t town);
    void InvalidateDepartement(int ordinalOrNumber);
    void InvalidateDepartementAt(int64_t position);
    void InvalidateSeekItem(int index);
    void InvalidateDragCircle();
    void InvalidateSelection(TGeoPoint mapPoint);
    std::vector<QRect> DepartementRects;

    // ---- radius widening
    void SetRadius(int km);
    void AddRadiusTown(int64_t town);
    int StoreWidening(int32_t radiusUnits, int32_t threshold, int64_t town);
    void SortWidening(TRootTown& root);
    void RadiusTimerTick();
    void SetPopulationFilter(int threshold);
    void ClearRadiusTowns() { RadiusTowns.clear(); }
    struct TRadiusTown {
        int64_t Town;
        int32_t X, Y;
    };
    std::vector<TRadiusTown> RadiusTowns;
    int Radius = 1;  // km
    int PopulationThreshold = 0;
    bool PopulationFiltered = false;
    bool Dragging = false;
    int32_t DragRadius = 0;
    int RadiusState = 0;
    QRect DirtyRect;
    bool RadiusTimerActive = false;
    std::function<void(bool run)> OnRadiusTimer;  // start/stop the 1000 ms timer

    // ---- search
    void Seek(const std::string& text);
    int SeekNbResult() const { return FSeekNbResult; }
    int SeekResultCount() const { return int(SeekResults.size()); }
    void SelectSeekResult(int index);
    bool FirstSeekResult();
    bool LastSeekResult();
    bool NextSeekResult();
    bool PreviousSeekResult();
    bool ValidateSeekResult();
    bool PickSeekResult(int x, int y);
    TGeoPoint SeekItemPoint(int index);
    std::vector<TSeekItem> SeekResults;
    int CurrentSeek = -1;
    int SeekLimit = 500;
    std::string LastSeekText;

    // ---- statistics items (towns by official-code key)
    void SetStatsActive(bool on);
    void StatsClear();
    void StatsBeginBatch();
    // Adds the town of that key; true when the number of items changed.
    bool StatsAddTown(uint32_t key, int level, int value);
    void StatsEndBatch();
    int ProgressCounter = 0;

    // ---- selection lists
    // Removes a town entry (or a departement number) by index.
    void DeleteSelection(int index, bool departement);
    void DeleteAllSelections();
    void ReapplySelectedTown(int64_t town);
    // Removes the first entry of that town as DeleteSelection does.
    void DeleteTown(int64_t town);
    // Orders the selected departements by name, each number kept once.
    void SortDepartements();
    // A selected town becoming current again gets back its radius, its
    // population filter and (statistics off) its threshold, then its widening.
    void RestoreTownRadius(int64_t town);
    // The first widened town whose circle edge lies within 1 km of the point
    // (with `fixed`, a 4 km circle); kNoTown when none.
    int64_t FindRadiusEdge(TGeoPoint point, bool fixed, TGeoPoint& position, int32_t& radius);

    // ---- options: copies them (as TMapOptions::Assign) and redraws what changed
    void ApplyOptions(const TMapOptions& source);

    // ---- popup menu
    TMapMenuItem RebuildPopupMenu();
    void PopupMenuPopup(TMapMenuItem& menu);
    void MenuItemClick(TMapMenuItem& menu, TMapMenuItem& item);
    TMapMenuItem Menu;

private:
    friend class TMapPainter;
    friend class TMapLabels;
    void AfterViewChange(bool labels = true);
    void ClearDepartementRects();
    bool PointInBox(TGeoPoint p) const;
    TMapRect AreaRect(int n, bool& found);
    void DrawPolygons(QPainter& p, const TGeoPolygonsArray& polys, bool preSelected, QRect& bounds, int kind,
                      bool draw, bool a, bool b, bool active, const std::string& code, int number,
                      const std::string& regionName);
    void DrawDot(QPainter& p, TGeoPoint pt, int radius, uint32_t pen, uint32_t brush, bool filled);
    uint32_t FillOfDepartement(const std::string& code);
    bool SeekHasDepartement(int64_t position) const;
    bool SeekHasRegion(int64_t position) const;
    bool RegionAllSelected(const TGeoRegion& region) const;
    int OrdinalOfPosition(int64_t position) const;
    bool FarOutside(TGeoPoint p) const;
    QRect SquareAround(TGeoPoint p, int64_t half) const;
    void Invalidate(const QRect& r);
    void SelectOneDepartement(int ordinal, bool wantLabel, std::string& label, int64_t& position);
    int DirectionCursor(TGeoPoint from, TGeoPoint to) const;
    void Progress(int state) { if (OnProgress) OnProgress(state); }
    void Message(const std::string& t, int kind) { if (OnMessageOutput) OnMessageOutput(t, kind); }
    void Selection(const std::string& d, int64_t p, int kind) { if (OnSelection) OnSelection(d, p, kind); }
    void RadiusTimer(bool run);
    void SetTownLabel(const std::string& text, int64_t radius, int count) {
        if (Labels) Labels->SetTownLabel(text, radius, count);
    }
    void RebuildLabels() { if (Labels) Labels->Rebuild(); }
    void ClearLabels() { if (Labels) Labels->ClearLabels(); }
    void RelocateLabels() { if (Labels) Labels->Relocate(); }
    int64_t Now() const;
    void ClearSeekResults();

    int ClientW = 0, ClientH = 0;
    QRect PaintClip;
    bool PaintToWork = true;
    TMouseMode FMouseMode = mmNothing;
    TSelectionMode FSelectionMode = smNothing;
    bool FZoomOut = false;
    int64_t FCurrentTown = kNoTown;
    int FSeekNbResult = 0;
    int64_t LastStepTick = -1000;
};
