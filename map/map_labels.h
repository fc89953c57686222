#pragma once
// The labels drawn over the map (departement, region, town and search-result
// boxes). The map control talks to them through this interface; until a
// label layer is attached the map draws and hit-tests without labels.
#include <QPoint>
#include <cstdint>
#include <string>

class QPainter;

struct TMapLabelHit {
    int Kind = 0;           // 1 town, 2 departement, 3 region
    int64_t Place = 0;      // town reference, departement Number or region record position
    std::string FirstCode;  // a region's first departement code
};

class TMapLabelLayer {
public:
    virtual ~TMapLabelLayer() = default;
    virtual void Rebuild() = 0;
    // Every label dropped, none added.
    virtual void ClearLabels() = 0;
    // The same labels placed and measured again for the current view.
    virtual void Relocate() = 0;
    virtual void Invalidate() = 0;
    virtual void Paint(QPainter& painter, double scale) = 0;
    virtual bool LabelAt(QPoint screen, TMapLabelHit& hit) = 0;
    // The current town's label text, its radius (map units) and town count.
    virtual void SetTownLabel(const std::string& text, int64_t radius, int count) = 0;
    virtual void BringSeekResultToFront() = 0;
};

// ---------------------------------------------------------------- the label list
#include "map/geo_stream.h"

#include <QFont>
#include <QRect>
#include <vector>

class TFranceMap;

struct TLabelEntry {
    std::string Text;  // lines separated by "¤" (0xA4)
    TGeoPoint Anchor;
    QRect Box;
    int Kind = 0;  // 0 town, 1 departement, 2 region
    int64_t Key = 0;  // town reference, or record position of the departement or region
    int Alignment = 0;  // 0 left, 1 right, 2 centred
};

class TMapLabels : public TMapLabelLayer {
public:
    explicit TMapLabels(TFranceMap& map);
    std::vector<TLabelEntry> Entries;
    bool Zoomed = false;  // characters five kilometres high instead of the screen font

    void Rebuild() override;
    void Relocate() override { RelocateLabels(); }
    void Invalidate() override { InvalidateLabels(); }
    void Paint(QPainter& painter, double scale) override;
    bool LabelAt(QPoint screen, TMapLabelHit& hit) override;
    void SetTownLabel(const std::string& text, int64_t radius, int count) override;
    void BringSeekResultToFront() override;

    void ClearLabels() override { Entries.clear(); }
    void AddTownLabel(int64_t town);
    void AddAreaLabel(bool region, int64_t position);
    void AddDepartementLabels();
    void AddRegionLabels();
    // The box of a text relative to its anchor; empty when the map is too far out.
    QRect MeasureLabel(const std::string& text, bool zoomed) const;
    void RelocateLabels();
    void PaintLabels(QPainter& painter, const QRect& clip, bool zoomed);
    // Which entries are drawn: every town label and search result, and a
    // departement or region label only where no label drawn above it (later
    // in the list) already stands, so that the names stay readable when the
    // map is zoomed out.
    std::vector<bool> DrawnLabels() const;
    // The topmost label at the pixel (raised to the top), -1 when none.
    int IndexAt(int x, int y);
    void RaiseLabel(int index);
    // Raises the label as RaiseLabel does while the labels are on (nothing
    // while they are off); answers -1 (no label is under a pointer).
    int BringLabelToFront(int index);
    void InvalidateLabels();
    void UpdateRadiusLabel(const std::string& tpl, int64_t radius, int count, int64_t key);
    void SaveHintsTo(std::vector<TLabelEntry>& list) const { list = Entries; }
    void LoadHintsFrom(const std::vector<TLabelEntry>& list) { Entries = list; }
    // The template with its markers substituted; sets the alignment.
    static std::string Expand(std::string tpl, const std::string& place, int64_t km, int count, int& alignment);

private:
    QFont Font(bool zoomed, bool& visible) const;
    std::string PlaceText(int64_t town, TGeoPoint& anchor);
    int ShadowOffset() const;
    // Every pixel a label's painting may touch: its box, the frame's pen
    // astride the box's edges (half a pixel outside them, smoothed) and the
    // shadow below and to the right.
    QRect PaintedArea(const QRect& box) const;
    void Add(const std::string& text, TGeoPoint anchor, int kind, int64_t key, int alignment);
    TFranceMap& Map;
};
