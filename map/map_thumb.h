#pragma once
// The overview thumbnail's geometry: conversions through the view it was
// rendered with and the frame that shows the main view's visible part.
#include "map/france_map.h"

#include <QImage>
#include <QRect>
#include <QSize>

QPoint ThumbFromMap(const TViewState& s, TGeoPoint p);
TGeoPoint ThumbToMap(const TViewState& s, QPoint p);
// The frame of the main view on a picture of `picture` size; `visible` false
// when it is not to be drawn (as wide or high as the picture, or off it).
QRect ThumbFrame(const TFranceMap& map, const TViewState& s, TThumbViewKind kind, QSize picture, bool& visible);
// Renders the whole map for the thumbnail: regions, no labels, statistics,
// big towns or selections; every setting of the map is restored after.
TViewState RenderThumbnail(TFranceMap& map, QImage& picture);
