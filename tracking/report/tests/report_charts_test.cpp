// The report's charts at the counts a large campaign gives: every text they
// draw (titles, axis marks, day and hour labels, counts) is whole, inside
// the picture and clear of the others.
#include "tracking/report/report_charts.h"

#include <QDate>
#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <string>

namespace {

std::string Describe(const TChartText& t)
{
    const QRectF& r = t.OnPicture;
    return t.Text.toStdString() + " at " + std::to_string(r.left()) + "," + std::to_string(r.top()) + " " +
           std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// Each text fits its box, lies inside the picture and overlaps no other.
void ExpectWholeTexts(const TChartTexts& texts, const QImage& picture)
{
    const QRectF area = QRectF(picture.rect()).adjusted(-0.01, -0.01, 0.01, 0.01);
    for (size_t i = 0; i < texts.size(); ++i) {
        const TChartText& t = texts[i];
        const QFontMetricsF fm(t.Font);
        EXPECT_LE(fm.horizontalAdvance(t.Text), t.Box.width() + 0.01) << Describe(t);
        EXPECT_LE(fm.height(), t.Box.height() + 0.5) << Describe(t);
        EXPECT_TRUE(area.contains(t.OnPicture)) << Describe(t);
        for (size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE(t.OnPicture.intersects(texts[j].OnPicture)) << Describe(t) << " / " << Describe(texts[j]);
    }
}

bool Drew(const TChartTexts& texts, const QString& text)
{
    for (const TChartText& t : texts)
        if (t.Text == text)
            return true;
    return false;
}

TChartStyle Style()
{
    TChartStyle s;
    s.First = QColor(0x1F, 0x4E, 0x79);
    s.Last = QColor(0xA9, 0xCC, 0xE8);
    return s;
}

// The openings of a campaign of 300,000 hits: 301,208 at the top of the
// left axis (marks 0, 75,302, 150,604, 225,906, 301,208), over 24 hours and
// over the 182 days of 26 weeks; and a campaign ten times larger.
TEST(ReportCharts, HistogramLabelsAreWholeAtLargeCounts)
{
    struct Case {
        const char* name;
        int bars;
        bool daily;
        double largest;
    } const cases[] = {
        {"24 hours", 24, false, 301208},
        {"72 hours", 72, false, 3608},
        {"26 weeks", 182, true, 301208},
        {"26 weeks, ten times larger", 182, true, 3012080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TChartPoint> bars;
        for (int j = 0; j < c.bars; ++j) {
            const QString label = c.daily ? QDate(2026, 11, 1).addDays(j).toString(QStringLiteral("dd/MM"))
                                          : (j == 0 ? QStringLiteral("0h") : QStringLiteral("+%1h").arg(j));
            bars.push_back({label, j == 0 ? c.largest : c.largest / (j + 1)});
        }
        TChartTexts texts;
        const QImage chart = DrawHistogram(QStringLiteral("Ouvertures des 26 premières semaines"),
                                           QStringLiteral("Nombre d'ouvertures"), bars, Style(), &texts);
        ASSERT_EQ(chart.size(), QSize(kChartWidth, kHistogramHeight));
        for (int mark : HistogramAxisMarks(c.largest))
            EXPECT_TRUE(Drew(texts, QString::number(mark))) << mark;
        EXPECT_TRUE(Drew(texts, bars.front().Label));
        ExpectWholeTexts(texts, chart);
    }
}

// The counts beside the bars and in the pie's legend are whole, whatever
// their size; a long title of a link is what gets shortened.
TEST(ReportCharts, BarAndPieCountsAreWholeAtLargeCounts)
{
    const std::vector<TChartPoint> links = {{QStringLiteral("Ouvertures"), 3012080},
                                            {QStringLiteral("Lien 1"), 301208},
                                            {QStringLiteral("Lien 2 : une offre au titre bien trop long pour la "
                                                            "légende du graphique"),
                                             196793},
                                            {QStringLiteral("Désinscription"), 12}};
    TChartTexts bars;
    const QImage barChart = DrawBarChart(QStringLiteral("Nombre total de clics par lien"), links, Style(), &bars);
    for (const char* count : {"3012080", "301208", "196793", "12"})
        EXPECT_TRUE(Drew(bars, QString::fromLatin1(count))) << count;
    ExpectWholeTexts(bars, barChart);

    TChartTexts pie;
    const QImage pieChart = DrawPieChart(
        QStringLiteral("Répartition des évènements : ouvertures, clics, désinscriptions et autres"), links, Style(), &pie);
    for (const char* count : {" (3012080)", " (301208)", " (196793)", " (12)"}) {
        bool whole = false;
        for (const TChartText& t : pie)
            whole = whole || t.Text.endsWith(QString::fromLatin1(count));
        EXPECT_TRUE(whole) << count;
    }
    ExpectWholeTexts(pie, pieChart);
}

}  // namespace
