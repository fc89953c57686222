#include "content/templates/thumbnail.h"
#include "platform/safe_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace thumbnail {

namespace {

double Lanczos3(double x)
{
    x = std::fabs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    const double px = M_PI * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Contributions of source samples to every target sample along one axis.
struct TContrib {
    int First = 0;
    std::vector<float> Weights;
};

std::vector<TContrib> Contributions(int sourceSize, int targetSize)
{
    const double scale = double(targetSize) / sourceSize;
    const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;  // the filter widens when shrinking
    const double support = 3.0 * stretch;
    std::vector<TContrib> out(static_cast<size_t>(targetSize));
    for (int i = 0; i < targetSize; ++i) {
        const double centre = (i + 0.5) / scale - 0.5;
        const int first = std::max(0, int(std::floor(centre - support)));
        const int last = std::min(sourceSize - 1, int(std::ceil(centre + support)));
        TContrib& c = out[size_t(i)];
        c.First = first;
        double sum = 0;
        for (int j = first; j <= last; ++j) {
            const double w = Lanczos3((j - centre) / stretch);
            c.Weights.push_back(float(w));
            sum += w;
        }
        if (sum != 0)
            for (float& w : c.Weights)
                w = float(w / sum);
    }
    return out;
}

inline int Clamp255(double v)
{
    return v <= 0 ? 0 : v >= 255 ? 255 : int(v + 0.5);
}

}  // namespace

QImage ResampleLanczos3(const QImage& sourceIn, int width, int height)
{
    const QImage source = sourceIn.convertToFormat(QImage::Format_RGB32);
    const int sw = source.width(), sh = source.height();
    if (sw == 0 || sh == 0 || width <= 0 || height <= 0)
        return QImage();
    // Horizontal pass into floats, then vertical pass.
    const std::vector<TContrib> cx = Contributions(sw, width), cy = Contributions(sh, height);
    std::vector<float> mid(size_t(width) * size_t(sh) * 3);
    for (int y = 0; y < sh; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        float* out = &mid[size_t(y) * size_t(width) * 3];
        for (int x = 0; x < width; ++x) {
            const TContrib& c = cx[size_t(x)];
            float r = 0, g = 0, b = 0;
            for (size_t k = 0; k < c.Weights.size(); ++k) {
                const QRgb p = line[c.First + int(k)];
                r += c.Weights[k] * qRed(p);
                g += c.Weights[k] * qGreen(p);
                b += c.Weights[k] * qBlue(p);
            }
            out[x * 3] = r, out[x * 3 + 1] = g, out[x * 3 + 2] = b;
        }
    }
    QImage result(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const TContrib& c = cy[size_t(y)];
        QRgb* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0;
            for (size_t k = 0; k < c.Weights.size(); ++k) {
                const float* p = &mid[(size_t(c.First) + k) * size_t(width) * 3 + size_t(x) * 3];
                r += c.Weights[k] * p[0];
                g += c.Weights[k] * p[1];
                b += c.Weights[k] * p[2];
            }
            line[x] = qRgb(Clamp255(r), Clamp255(g), Clamp255(b));
        }
    }
    return result;
}

namespace {

QVector<QRgb> MedianCut(const QImage& image, int colours)
{
    // Histogram of the colours (5 bits a channel keeps it small).
    // The palette takes the mean of the real colours of each box.
    std::vector<int> hist(32768, 0);
    std::vector<std::array<double, 3>> sums(32768, {0, 0, 0});
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const size_t i = size_t(((qRed(line[x]) >> 3) << 10) | ((qGreen(line[x]) >> 3) << 5) | (qBlue(line[x]) >> 3));
            ++hist[i];
            sums[i][0] += qRed(line[x]), sums[i][1] += qGreen(line[x]), sums[i][2] += qBlue(line[x]);
        }
    }
    struct TItem {
        std::array<int, 3> C;
        int N;
        std::array<double, 3> Sum;
    };
    std::vector<TItem> items;
    for (int i = 0; i < 32768; ++i)
        if (hist[size_t(i)])
            items.push_back({{(i >> 10) & 31, (i >> 5) & 31, i & 31}, hist[size_t(i)], sums[size_t(i)]});
    // Boxes as ranges of `items`.
    std::vector<std::pair<size_t, size_t>> boxes{{0, items.size()}};
    auto range = [&](const std::pair<size_t, size_t>& b, int ch) {
        int lo = 255, hi = 0;
        for (size_t i = b.first; i < b.second; ++i)
            lo = std::min(lo, items[i].C[size_t(ch)]), hi = std::max(hi, items[i].C[size_t(ch)]);
        return hi - lo;
    };
    while (int(boxes.size()) < colours) {
        // Split the box with the widest channel range.
        int best = -1, bestCh = 0, bestRange = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].second - boxes[b].first < 2)
                continue;
            for (int ch = 0; ch < 3; ++ch) {
                const int r = range(boxes[b], ch);
                if (r > bestRange)
                    best = int(b), bestCh = ch, bestRange = r;
            }
        }
        if (best < 0)
            break;
        auto [first, last] = boxes[size_t(best)];
        std::sort(items.begin() + long(first), items.begin() + long(last),
                  [bestCh](const TItem& a, const TItem& b) { return a.C[size_t(bestCh)] < b.C[size_t(bestCh)]; });
        long total = 0;
        for (size_t i = first; i < last; ++i)
            total += items[i].N;
        long half = 0;
        size_t cut = first;
        while (cut < last - 1 && half + items[cut].N <= total / 2)
            half += items[cut++].N;
        if (cut == first)
            ++cut;
        boxes[size_t(best)] = {first, cut};
        boxes.push_back({cut, last});
    }
    QVector<QRgb> palette;
    for (const auto& [first, last] : boxes) {
        double r = 0, g = 0, b = 0, n = 0;
        for (size_t i = first; i < last; ++i) {
            r += items[i].Sum[0];
            g += items[i].Sum[1];
            b += items[i].Sum[2];
            n += items[i].N;
        }
        if (n > 0)
            palette.push_back(qRgb(Clamp255(r / n), Clamp255(g / n), Clamp255(b / n)));
    }
    return palette;
}

int Nearest(const QVector<QRgb>& palette, int r, int g, int b)
{
    int best = 0, bestD = INT_MAX;
    for (int i = 0; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - r, dg = qGreen(palette[i]) - g, db = qBlue(palette[i]) - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestD)
            best = i, bestD = d;
    }
    return best;
}

}  // namespace

QImage QuantizeBurkes(const QImage& sourceIn, int colours)
{
    const QImage source = sourceIn.convertToFormat(QImage::Format_RGB32);
    const int w = source.width(), h = source.height();
    QImage out(w, h, QImage::Format_Indexed8);
    if (w == 0 || h == 0)
        return out;
    const QVector<QRgb> palette = MedianCut(source, std::clamp(colours, 2, 256));
    out.setColorTable(palette);
    // Nearest colours are remembered per 5-bit colour: pages repeat colours a lot.
    std::vector<int> lookup(32768, -1);
    // Burkes:        X  8  4
    //          2  4  8  4  2   (/32)
    std::vector<float> err0(size_t(w + 4) * 3, 0), err1(size_t(w + 4) * 3, 0);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* target = out.scanLine(y);
        std::fill(err1.begin(), err1.end(), 0.f);
        for (int x = 0; x < w; ++x) {
            const size_t e = size_t(x + 2) * 3;
            const int r = Clamp255(qRed(line[x]) + err0[e]);
            const int g = Clamp255(qGreen(line[x]) + err0[e + 1]);
            const int b = Clamp255(qBlue(line[x]) + err0[e + 2]);
            // Large palettes answer by the nearest colour of the 5-bit cell's
            // centre, found once per cell; small ones are searched each time.
            int index;
            if (palette.size() <= 16) {
                index = Nearest(palette, r, g, b);
            } else {
                int& cached = lookup[size_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))];
                if (cached < 0)
                    cached = Nearest(palette, (r & ~7) + 4, (g & ~7) + 4, (b & ~7) + 4);
                index = cached;
            }
            target[x] = uchar(index);
            const float d[3] = {float(r - qRed(palette[index])), float(g - qGreen(palette[index])),
                                float(b - qBlue(palette[index]))};
            for (int c = 0; c < 3; ++c) {
                err0[e + 3 + size_t(c)] += d[c] * 8 / 32;
                err0[e + 6 + size_t(c)] += d[c] * 4 / 32;
                err1[e - 6 + size_t(c)] += d[c] * 2 / 32;
                err1[e - 3 + size_t(c)] += d[c] * 4 / 32;
                err1[e + size_t(c)] += d[c] * 8 / 32;
                err1[e + 3 + size_t(c)] += d[c] * 4 / 32;
                err1[e + 6 + size_t(c)] += d[c] * 2 / 32;
            }
        }
        std::swap(err0, err1);
    }
    return out;
}

QSize ThumbnailSize(QSize page)
{
    if (page.width() <= 0 || page.height() <= 0)
        return QSize();
    const int height = std::min(page.height(), page.width() * 3);
    return QSize(kWidth, int(qint64(height) * kWidth / page.width()));
}

QImage MakeThumbnail(const QImage& page)
{
    const QSize size = ThumbnailSize(page.size());
    if (size.isEmpty())
        return QImage();
    const QImage cut = page.height() > page.width() * 3 ? page.copy(0, 0, page.width(), page.width() * 3) : page;
    return QuantizeBurkes(ResampleLanczos3(cut, size.width(), size.height()));
}

bool SaveThumbnail(const QImage& thumbnail, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && thumbnail.save(&file, "PNG") && safe_file::Commit(file);
}

}  // namespace thumbnail
