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
    virtual void Invalidate() = 0;
    virtual void Paint(QPainter& painter, double scale) = 0;
    virtual bool LabelAt(QPoint screen, TMapLabelHit& hit) = 0;
    // The current town's label text, its radius (map units) and town count.
    virtual void SetTownLabel(const std::string& text, int64_t radius, int count) = 0;
    virtual void BringSeekResultToFront() = 0;
};
