#pragma once
// The picture steps of a template thumbnail: a Lanczos-3 resampling, a
// reduction to a palette of at most 256 colours with Burkes error diffusion,
// and the whole chain from a page picture to the indexed PNG.
#include <QImage>
#include <QString>

namespace thumbnail {

inline constexpr int kWidth = 450;

// Lanczos-3 (separable, a = 3), widened when shrinking so every source
// pixel counts. The result is RGB32.
QImage ResampleLanczos3(const QImage& source, int width, int height);
// A palette of at most `colours` colours (median cut) and the picture
// mapped onto it with Burkes dithering: Indexed8.
QImage QuantizeBurkes(const QImage& source, int colours = 256);
// Cut to at most three times its width high, resampled to 450 wide and
// height * 450 / width high, then quantised.
QImage MakeThumbnail(const QImage& page);
// The size MakeThumbnail gives for a page size.
QSize ThumbnailSize(QSize page);
// Saves an indexed picture as PNG (the folder is created); false on failure.
bool SaveThumbnail(const QImage& thumbnail, const QString& path);

}  // namespace thumbnail
