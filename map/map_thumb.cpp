#include "map/map_thumb.h"

#include <QImage>
#include <QPainter>
#include <cstdlib>

QPoint ThumbFromMap(const TViewState& s, TGeoPoint p) {
    if (s.Scale <= 0) return {};
    return {s.Offset.x() + int(RoundEven((double(p.X) - s.Origin.X) / s.Scale)),
            s.Offset.y() + int(RoundEven((double(p.Y) - s.Origin.Y) / s.Scale))};
}

TGeoPoint ThumbToMap(const TViewState& s, QPoint p) {
    return {int32_t(s.Origin.X + RoundEven((p.x() - s.Offset.x()) * s.Scale)),
            int32_t(s.Origin.Y + RoundEven((p.y() - s.Offset.y()) * s.Scale))};
}

QRect ThumbFrame(const TFranceMap& map, const TViewState& s, TThumbViewKind kind, QSize picture, bool& visible) {
    QPoint a = ThumbFromMap(s, map.ScreenToMap(0, 0));
    QPoint b = ThumbFromMap(s, map.ScreenToMap(map.ClientWidth(), map.ClientHeight()));
    int left = a.x(), top = a.y(), right = b.x(), bottom = b.y();
    if (kind == vkCircle) {
        const int w = right - left, h = bottom - top;
        const int cx = left + w / 2, cy = top + h / 2;
        const int r = std::min(w, h) / 2 + std::abs(w - h) / 4;
        left = cx - r;
        top = cy - r;
        right = cx + r;
        bottom = cy + r;
    }
    const int pw = picture.width(), ph = picture.height();
    visible = (right - left) < pw && (bottom - top) < ph &&
              ((left >= 0 && left <= pw) || (right >= 0 && right <= pw && top >= 0 && top <= ph) ||
               (bottom >= 0 && bottom <= ph));
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

TViewState RenderThumbnail(TFranceMap& map, QImage& picture) {
    if (!map.IsLoaded() || picture.isNull()) return {};
    const TMapMode mode = map.Options.DrawOptions.MapMode;
    const bool labels = map.Options.Hints.Active, stats = map.Stats.Active;
    const bool big = map.Options.DrawOptions.ShowBigTowns, selections = map.DrawSelections;
    TMapLabelLayer* layer = map.Labels;
    map.Options.DrawOptions.MapMode = mmRegions;
    map.Options.Hints.Active = false;
    map.Labels = nullptr;  // the main view's labels stay as they are
    map.Stats.Active = false;
    map.Options.DrawOptions.ShowBigTowns = false;
    map.DrawSelections = false;
    QPainter p(&picture);
    TViewState s = map.DrawTo(p, picture.width(), picture.height(), false);
    p.end();
    map.Options.DrawOptions.MapMode = mode;
    map.Options.Hints.Active = labels;
    map.Labels = layer;
    map.Stats.Active = stats;
    map.Options.DrawOptions.ShowBigTowns = big;
    map.DrawSelections = selections;
    return s;
}
