/*
 * Paints the pie, bar and histogram pictures of the report with QPainter. A drawing starts from a
 * white image and lets DrawTitle write the title and leave the small font behind. It then measures
 * its texts in that font, since the room left for bars, legend text or axis depends on their
 * widths. DrawLabel draws the texts and records them when the caller passes a list. PointColour
 * gives slices and horizontal bars their colours, while the histogram keeps one colour and takes
 * its scale from HistogramAxisMarks.
 */
#include "tracking/report/report_charts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// A QImage made from a size alone holds uninitialised pixels, so the fill has to come before any
// painting.
QImage WhiteImage(int height)
{
    QImage image(kChartWidth, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Draws `text` in `box` and lists it.
void DrawLabel(QPainter& p, const QRectF& box, int flags, const QString& text, TChartTexts* texts)
{
    // The transform and font are recorded as they stand at this call, so a turned label has to be
    // drawn before the caller restores the painter.
    p.drawText(box, flags, text);
    if (texts)
        texts->push_back({text, box, p.transform().mapRect(box), p.font()});
}

// The width of a text in the painter's font, whole pixels.
double TextWidth(const QPainter& p, const QString& text)
{
    // Rounded up, so that a box of this width is not narrower than the text's advance.
    return std::ceil(QFontMetricsF(p.font()).horizontalAdvance(text));
}

// Has to run before a chart measures anything: it leaves the painter with the plain 10 pixel font
// that TextWidth and the font metrics then read.
void DrawTitle(QPainter& p, const QString& title, const TChartStyle& style, TChartTexts* texts)
{
    QFont f = p.font();
    f.setBold(true);
    // A long title takes a smaller type before it is ever shortened.
    for (int size = 13; size >= 10; --size) {
        f.setPixelSize(size);
        if (QFontMetricsF(f).horizontalAdvance(title) <= kChartWidth - 8)
            break;
    }
    p.setFont(f);
    p.setPen(style.TextColour);
    // When even the 10 pixel type is too wide, the loop ends with that size set and the title is
    // elided to the same 493 pixels; one that fits passes unchanged.
    const QString shown = QFontMetricsF(f).elidedText(title, Qt::ElideRight, kChartWidth - 8);
    DrawLabel(p, QRectF(4, 4, kChartWidth - 8, 18), Qt::AlignHCenter | Qt::AlignVCenter, shown, texts);
    f.setBold(false);
    f.setPixelSize(10);
    p.setFont(f);
}

// Taken in rank order by PointColour, which wraps round: with twelve entries, rank 12 is red
// again.
const QColor kAuto[] = {QColor(0xFF, 0x00, 0x00), QColor(0x00, 0x80, 0x00), QColor(0xFF, 0xFF, 0x00),
                        QColor(0x00, 0x00, 0xFF), QColor(0xFF, 0xFF, 0xFF), QColor(0x80, 0x80, 0x80),
                        QColor(0xFF, 0x00, 0xFF), QColor(0x00, 0x80, 0x80), QColor(0x00, 0x00, 0x80),
                        QColor(0x80, 0x00, 0x00), QColor(0x00, 0xFF, 0x00), QColor(0x80, 0x80, 0x00)};

QString Number(double v)
{
    // Whole values show no decimals, others one: 3 gives "3" and 2.5 gives "2.5".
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
    // Clamped because a fraction outside 0 to 1 could push a channel out of its 0 to 255 range.
    // The mix truncates: from 0 to 255 at 0.5 it gives 127.
    f = std::clamp(f, 0.0, 1.0);
    auto mix = [f](int a, int b) { return int(a + (b - a) * f); };
    return QColor(mix(style.First.red(), style.Last.red()), mix(style.First.green(), style.Last.green()),
                  mix(style.First.blue(), style.Last.blue()));
}

QImage DrawPieChart(const QString& title, const std::vector<TChartPoint>& slices, const TChartStyle& style,
                    TChartTexts* texts)
{
    QImage image = WhiteImage(kPieHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawTitle(p, title, style, texts);
    // Negative values count as zero here and again in the loop below, so the spans of the drawn
    // slices add up to the full circle.
    double total = 0;
    for (const TChartPoint& s : slices)
        total += std::max(0.0, s.Value);
    const QRectF pie(20, 34, 200, 200);
    // The legend at the right, framed.
    const int rowH = 16;
    // (252 - 40) / 16 allows 13 rows. Slices past the thirteenth are still painted in the pie but
    // get no legend line.
    const int rows = std::min<int>(int(slices.size()), (kPieHeight - 40) / rowH);
    const QRect legend(250, 34, kChartWidth - 260, std::max(rowH, rows * rowH + 6));
    p.setPen(style.Border);
    p.setBrush(Qt::NoBrush);
    p.drawRect(legend);
    const int n = int(slices.size());
    double start = 90.0;
    for (int i = 0; i < n; ++i) {
        // The fraction is i / n, so it stops short of Last: four slices take 0, 0.25, 0.5 and
        // 0.75.
        const QColor c = PointColour(style, n ? double(i) / n : 0, i);
        const double v = std::max(0.0, slices[size_t(i)].Value);
        if (total > 0 && v > 0) {
            const double span = 360.0 * v / total;
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(c);
            // Qt takes sixteenths of a degree, anticlockwise from three o'clock, so a start of 90
            // degrees and negative spans fill clockwise from the top. Values 3 and 1 span 270 and
            // 90 degrees: the first is drawn from 1440 over -4320, the second from -2880 over
            // -1440.
            p.drawPie(pie, int(start * 16), int(-span * 16));
            start -= span;
        }
        if (i < rows) {
            const int y = legend.top() + 3 + i * rowH;
            p.setPen(style.Border);
            p.setBrush(c);
            p.drawRect(legend.left() + 5, y + 3, 10, 10);
            p.setPen(style.TextColour);
            // The count is always whole: only a long title is shortened.
            const QString count = QStringLiteral(" (") + Number(v) + u')';
            const double room = legend.width() - 26;
            const QString text =
                QFontMetricsF(p.font()).elidedText(slices[size_t(i)].Label, Qt::ElideRight,
                                                   std::max(0.0, room - TextWidth(p, count))) + count;
            DrawLabel(p, QRectF(legend.left() + 20, y, legend.width() - 24, rowH), Qt::AlignVCenter | Qt::AlignLeft,
                      text, texts);
        }
    }
    // With nothing to share out no slice was painted, so an outline holds the pie's place.
    if (total <= 0) {
        p.setPen(style.Border);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(pie);
    }
    return image;
}

QImage DrawBarChart(const QString& title, const std::vector<TChartPoint>& bars, const TChartStyle& style,
                    TChartTexts* texts)
{
    QImage image = WhiteImage(kPieHeight);
    QPainter p(&image);
    DrawTitle(p, title, style, texts);
    const double maxV = LargestValue(bars);
    // Each bar's count follows it: the bars leave room for the longest one.
    double valueW = 0;
    for (const TChartPoint& b : bars)
        valueW = std::max(valueW, TextWidth(p, Number(b.Value)));
    const int labelW = 150, left = 8, top = 30, bottom = kPieHeight - 8;
    // With a longest count 20 pixels wide, right is 472; bars start at 158, so the largest one
    // gets 314 pixels and one of half its value 157.
    const int right = kChartWidth - 6 - int(valueW) - 3;
    // At least 1, so that an empty list does not divide by zero in the row height.
    const int n = std::max<int>(1, int(bars.size()));
    const double rowH = double(bottom - top) / n;
    QFontMetricsF fm(p.font());
    p.setPen(style.Border);
    p.drawLine(left + labelW, top, left + labelW, bottom);
    for (int i = 0; i < int(bars.size()); ++i) {
        const TChartPoint& b = bars[size_t(i)];
        const double y = top + i * rowH;
        // The bar fills 70% of its row, but keeps 2 pixels when many rows make that too thin.
        const double barH = std::max(2.0, rowH * 0.7);
        const double w = maxV > 0 ? (right - left - labelW) * b.Value / maxV : 0;
        p.setPen(style.Border);
        p.setBrush(PointColour(style, double(i) / n, i));
        p.drawRect(QRectF(left + labelW, y + (rowH - barH) / 2, w, barH));
        p.setPen(style.TextColour);
        DrawLabel(p, QRectF(left, y, labelW - 4, rowH), Qt::AlignVCenter | Qt::AlignRight,
                  fm.elidedText(b.Label, Qt::ElideRight, labelW - 6), texts);
        DrawLabel(p, QRectF(left + labelW + w + 3, y, valueW, rowH), Qt::AlignVCenter | Qt::AlignLeft, Number(b.Value),
                  texts);
    }
    return image;
}

std::vector<int> HistogramAxisMarks(double largest)
{
    const int most = std::max(1, int(std::ceil(largest)));
    // Rounds up to a whole step that covers the range in four or fewer. A largest of 10 gives step
    // 3 and marks 0, 3, 6, 9, 12; 9 stops at 9; 0 still gives 0 and 1.
    const int step = (most + 3) / 4;
    const int steps = (most + step - 1) / step;
    std::vector<int> marks;
    for (int s = 0; s <= steps; ++s)
        marks.push_back(step * s);
    return marks;
}

QImage DrawHistogram(const QString& title, const QString& axisTitle, const std::vector<TChartPoint>& bars,
                     const TChartStyle& style, TChartTexts* texts)
{
    QImage image = WhiteImage(kHistogramHeight);
    QPainter p(&image);
    DrawTitle(p, title, style, texts);
    const double maxV = LargestValue(bars);
    const std::vector<int> marks = HistogramAxisMarks(maxV);
    const QFontMetricsF fm(p.font());
    const double lineH = std::ceil(fm.height());
    // The left axis is as wide as its longest mark, at any count; the axis
    // title, turned, keeps a band of one line at the left edge.
    double markW = 0;
    for (int m : marks)
        markW = std::max(markW, TextWidth(p, Number(m)));
    const double band = 4 + lineH;
    const double top = 28, bottom = kHistogramHeight - 22, left = band + 4 + markW + 4, right = kChartWidth - 8;
    p.save();
    p.setPen(style.TextColour);
    // The origin moves to the middle of the band before the quarter turn, so the box below is
    // centred on it and its width runs along the axis' height.
    p.translate(4 + lineH / 2, (top + bottom) / 2);
    p.rotate(-90);
    const double along = bottom - top;
    DrawLabel(p, QRectF(-along / 2, -lineH / 2, along, lineH), Qt::AlignCenter,
              fm.elidedText(axisTitle, Qt::ElideRight, along), texts);
    p.restore();
    const int steps = int(marks.size()) - 1;
    // The last mark is at least 1 and there are at least two marks, so neither scaleMax nor steps
    // can be a zero divisor below.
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
        DrawLabel(p, QRectF(left - 4 - markW, y - lineH / 2, markW, lineH), Qt::AlignRight | Qt::AlignVCenter, Number(v),
                  texts);
    }
    const int n = std::max<int>(1, int(bars.size()));
    const double slot = (right - left) / n;
    const QColor series(0x33, 0x66, 0xCC);
    // Under the bars, as many labels as fit side by side, each whole.
    double labelW = 0;
    for (const TChartPoint& b : bars)
        labelW = std::max(labelW, TextWidth(p, b.Label));
    // The 10 added pixels keep neighbours apart: labels 30 wide over slots of 15 give 40 / 15,
    // rounded up to 3, so every third bar is a candidate.
    const int labelEvery = std::max(1, int(std::ceil((labelW + 10) / slot)));
    double lastRight = 0;
    for (int i = 0; i < int(bars.size()); ++i) {
        // Scaled to the last mark, not to the largest bar, to agree with the grid lines: on an
        // axis ending at 12, a bar of 9 is 127.5 of the 170 pixels high.
        const double h = (bottom - top) * bars[size_t(i)].Value / scaleMax;
        const double x = left + i * slot;
        if (h > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(series);
            p.drawRect(QRectF(x + slot * 0.15, bottom - h, std::max(1.0, slot * 0.7), h));
        }
        // Centred under its bar, inside the picture, the first one clear of
        // the axis' marks; one that would run into the label before it is
        // left out.
        double at = std::clamp(x + slot / 2 - labelW / 2, 0.0, kChartWidth - labelW);
        if (i == 0)
            at = std::max(at, left - 2);
        // Both tests are needed: moving a label off the marks or in from the picture's edge can
        // bring it closer to its neighbour than the spacing allows for.
        if (i % labelEvery == 0 && at >= lastRight) {
            p.setPen(style.TextColour);
            DrawLabel(p, QRectF(at, bottom + 3, labelW, lineH), Qt::AlignHCenter | Qt::AlignTop, bars[size_t(i)].Label,
                      texts);
            lastRight = at + labelW + 4;
        }
    }
    return image;
}
