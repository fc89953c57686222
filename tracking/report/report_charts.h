#pragma once
// The report's charts, drawn with QPainter on white pictures of fixed sizes:
// the pie and the horizontal bars 501 × 252, the histograms 501 × 220.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <vector>

struct TChartStyle {
    QColor TextColour = Qt::black;  // titles, marks and legend
    QColor Border = Qt::gray;       // the legend frame and the marks' frame
    QColor First = Qt::white;       // point colours run from First to Last
    QColor Last = Qt::white;
};

struct TChartPoint {
    QString Label;
    double Value = 0;
};

// A text a chart drew: the box it was given in the painter's own
// coordinates (turned with the axis title), that box on the picture, and
// the font. Every label is sized from the text it shows, so none is cut at
// any count.
struct TChartText {
    QString Text;
    QRectF Box;
    QRectF OnPicture;
    QFont Font;
};
using TChartTexts = std::vector<TChartText>;

inline constexpr int kChartWidth = 501;
inline constexpr int kPieHeight = 252;
inline constexpr int kHistogramHeight = 220;

// The colour of a point at fraction f (0 … 1) between First and Last; when
// both are black, an automatic colour of the point's rank.
QColor PointColour(const TChartStyle& style, double f, int rank);

// Each drawing lists in `texts`, when given, the texts it drew.
QImage DrawPieChart(const QString& title, const std::vector<TChartPoint>& slices, const TChartStyle& style,
                    TChartTexts* texts = nullptr);
QImage DrawBarChart(const QString& title, const std::vector<TChartPoint>& bars, const TChartStyle& style,
                    TChartTexts* texts = nullptr);
// The marks of a histogram's left axis for a largest bar of `largest`: from
// 0, at most four steps of one whole number, the last at or above `largest`
// (the bars count hits, never fractions of one).
std::vector<int> HistogramAxisMarks(double largest);
// Vertical bars in the series' own colour, the left axis titled.
QImage DrawHistogram(const QString& title, const QString& axisTitle, const std::vector<TChartPoint>& bars,
                     const TChartStyle& style, TChartTexts* texts = nullptr);
