#include "tracking/report/report_charts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

QImage WhiteImage(int height)
{
    QImage image(kChartWidth, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

void DrawTitle(QPainter& p, const QString& title, const TChartStyle& style)
{
    QFont f = p.font();
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(style.TextColour);
    p.drawText(QRect(0, 4, kChartWidth, 18), Qt::AlignHCenter | Qt::AlignVCenter, title);
    f.setBold(false);
    f.setPixelSize(10);
    p.setFont(f);
}

const QColor kAuto[] = {QColor(0xFF, 0x00, 0x00), QColor(0x00, 0x80, 0x00), QColor(0xFF, 0xFF, 0x00),
                        QColor(0x00, 0x00, 0xFF), QColor(0xFF, 0xFF, 0xFF), QColor(0x80, 0x80, 0x80),
                        QColor(0xFF, 0x00, 0xFF), QColor(0x00, 0x80, 0x80), QColor(0x00, 0x00, 0x80),
                        QColor(0x80, 0x00, 0x00), QColor(0x00, 0xFF, 0x00), QColor(0x80, 0x80, 0x00)};

QString Number(double v)
{
    return QString::number(v, 'f', v == std::floor(v) ? 0 : 1);
}

// The largest value of the points, 0 when there is none above it.
double LargestValue(const std::vector<TChartPoint>& points)
{
    double largest = 0;
    for (const TChartPoint& b : points)
        largest = std::max(largest, b.Value);
    return largest;
}

}  // namespace

QColor PointColour(const TChartStyle& style, double f, int rank)
{
    if (style.First == QColor(Qt::black) && style.Last == QColor(Qt::black))
        return kAuto[size_t(rank) % (sizeof kAuto / sizeof kAuto[0])];
    f = std::clamp(f, 0.0, 1.0);
    auto mix = [f](int a, int b) { return int(a + (b - a) * f); };
    return QColor(mix(style.First.red(), style.Last.red()), mix(style.First.green(), style.Last.green()),
                  mix(style.First.blue(), style.Last.blue()));
}

QImage DrawPieChart(const QString& title, const std::vector<TChartPoint>& slices, const TChartStyle& style)
{
    QImage image = WhiteImage(kPieHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawTitle(p, title, style);
    double total = 0;
    for (const TChartPoint& s : slices)
        total += std::max(0.0, s.Value);
    const QRectF pie(20, 34, 200, 200);
    // The legend at the right, framed.
    const int rowH = 16;
    const int rows = std::min<int>(int(slices.size()), (kPieHeight - 40) / rowH);
    const QRect legend(250, 34, kChartWidth - 260, std::max(rowH, rows * rowH + 6));
    p.setPen(style.Border);
    p.setBrush(Qt::NoBrush);
    p.drawRect(legend);
    const int n = int(slices.size());
    double start = 90.0;
    for (int i = 0; i < n; ++i) {
        const QColor c = PointColour(style, n ? double(i) / n : 0, i);
        const double v = std::max(0.0, slices[size_t(i)].Value);
        if (total > 0 && v > 0) {
            const double span = 360.0 * v / total;
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(c);
            p.drawPie(pie, int(start * 16), int(-span * 16));
            start -= span;
        }
        if (i < rows) {
            const int y = legend.top() + 3 + i * rowH;
            p.setPen(style.Border);
            p.setBrush(c);
            p.drawRect(legend.left() + 5, y + 3, 10, 10);
            p.setPen(style.TextColour);
            const QString text = QFontMetrics(p.font()).elidedText(
                slices[size_t(i)].Label + QStringLiteral(" (") + Number(v) + u')', Qt::ElideRight, legend.width() - 26);
            p.drawText(QRect(legend.left() + 20, y, legend.width() - 24, rowH), Qt::AlignVCenter | Qt::AlignLeft, text);
        }
    }
    if (total <= 0) {
        p.setPen(style.Border);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(pie);
    }
    return image;
}

QImage DrawBarChart(const QString& title, const std::vector<TChartPoint>& bars, const TChartStyle& style)
{
    QImage image = WhiteImage(kPieHeight);
    QPainter p(&image);
    DrawTitle(p, title, style);
    const double maxV = LargestValue(bars);
    const int labelW = 150, left = 8, top = 30, right = kChartWidth - 40, bottom = kPieHeight - 8;
    const int n = std::max<int>(1, int(bars.size()));
    const double rowH = double(bottom - top) / n;
    QFontMetrics fm(p.font());
    p.setPen(style.Border);
    p.drawLine(left + labelW, top, left + labelW, bottom);
    for (int i = 0; i < int(bars.size()); ++i) {
        const TChartPoint& b = bars[size_t(i)];
        const double y = top + i * rowH;
        const double barH = std::max(2.0, rowH * 0.7);
        const double w = maxV > 0 ? (right - left - labelW) * b.Value / maxV : 0;
        p.setPen(style.Border);
        p.setBrush(PointColour(style, double(i) / n, i));
        p.drawRect(QRectF(left + labelW, y + (rowH - barH) / 2, w, barH));
        p.setPen(style.TextColour);
        p.drawText(QRectF(left, y, labelW - 4, rowH), Qt::AlignVCenter | Qt::AlignRight,
                   fm.elidedText(b.Label, Qt::ElideRight, labelW - 6));
        p.drawText(QRectF(left + labelW + w + 3, y, 40, rowH), Qt::AlignVCenter | Qt::AlignLeft, Number(b.Value));
    }
    return image;
}

std::vector<int> HistogramAxisMarks(double largest)
{
    const int most = std::max(1, int(std::ceil(largest)));
    const int step = (most + 3) / 4;
    const int steps = (most + step - 1) / step;
    std::vector<int> marks;
    for (int s = 0; s <= steps; ++s)
        marks.push_back(step * s);
    return marks;
}

QImage DrawHistogram(const QString& title, const QString& axisTitle, const std::vector<TChartPoint>& bars,
                     const TChartStyle& style)
{
    QImage image = WhiteImage(kHistogramHeight);
    QPainter p(&image);
    DrawTitle(p, title, style);
    const double maxV = LargestValue(bars);
    const double top = 28, bottom = kHistogramHeight - 22, left = 48, right = kChartWidth - 8;
    // Axis title, turned.
    p.save();
    p.setPen(style.TextColour);
    p.translate(12, (top + bottom) / 2);
    p.rotate(-90);
    p.drawText(QRectF(-80, -8, 160, 16), Qt::AlignCenter, axisTitle);
    p.restore();
    const std::vector<int> marks = HistogramAxisMarks(maxV);
    const int steps = int(marks.size()) - 1;
    const double scaleMax = double(marks.back());
    p.setPen(style.Border);
    p.drawLine(QPointF(left, top), QPointF(left, bottom));
    p.drawLine(QPointF(left, bottom), QPointF(right, bottom));
    for (int s = 0; s <= steps; ++s) {
        const double v = double(marks[size_t(s)]);
        const double y = bottom - (bottom - top) * s / steps;
        p.setPen(QColor(0xE0, 0xE0, 0xE0));
        if (s)
            p.drawLine(QPointF(left + 1, y), QPointF(right, y));
        p.setPen(style.TextColour);
        p.drawText(QRectF(18, y - 7, left - 22, 14), Qt::AlignRight | Qt::AlignVCenter, Number(v));
    }
    const int n = std::max<int>(1, int(bars.size()));
    const double slot = (right - left) / n;
    const QColor series(0x33, 0x66, 0xCC);
    QFontMetrics fm(p.font());
    const int labelEvery = std::max(1, int(std::ceil(n * 34.0 / (right - left))));
    for (int i = 0; i < int(bars.size()); ++i) {
        const double h = (bottom - top) * bars[size_t(i)].Value / scaleMax;
        const double x = left + i * slot;
        if (h > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(series);
            p.drawRect(QRectF(x + slot * 0.15, bottom - h, std::max(1.0, slot * 0.7), h));
        }
        if (i % labelEvery == 0) {
            p.setPen(style.TextColour);
            p.drawText(QRectF(x + slot / 2 - 20, bottom + 3, 40, 14), Qt::AlignHCenter | Qt::AlignTop,
                       bars[size_t(i)].Label);
        }
    }
    return image;
}
