/*
 * Checks what the report generator writes, from single row pieces and tokens up to whole reports
 * made from the shipped templates. The template tests load a dictionary, add links, run Count on a
 * few hand-made hits and compare the result of Expand with exact strings. Expand reads the totals
 * left by Count, the page and period chosen beforehand and the colours set by earlier expansions,
 * so the order of steps and cases matters. The dictionary and the default QLocale are shared too,
 * and carry over from one step to the next.
 */
#include "report_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// With a start at midnight, slot 0 is hour 0 and each day cell of a weekly table covers a full 24
// hours.
const QDateTime kMidnight(QDate(2026, 7, 1), QTime(0, 0));

// Counts matches that do not overlap, as the search resumes behind each match. The text looked for
// must not be empty, or the position would never advance.
int Occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

// Pieces are read from left to right, two characters for each "$" pair. In "$$1" the pair "$$"
// gives "$", and the 1 left over is plain text.
TEST(ReportTemplate, RowPieces)
{
    struct Case {
        const char* piece;
        const char* out;
    } cases[] = {
        {"$1$$$9x", "A$x"},  // $9 beyond the values given is dropped with its "$"
        {"<td>$2</td>", "<td>B</td>"},
        {"$q$", "$q$"},      // "$" before another character, and at the end, stay
        {"$$1", "$1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FillRowPiece(c.piece, {"A", "B"}), c.out) << c.piece;
}

TEST(ReportTemplate, GoldenExpansions)
{
    LoadShippedDictionary("fr");
    // Ratios are written with the user's decimal separator.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    TTrackingReport report;
    report.FirstDate = kMidnight;
    // One opener among 8 recipients gives 100 * 1 / 8 = 12.5 %. Three clicks by two clickers give
    // 3 / 2 = 1.50. The estimate stays "nc" because it needs more than one real opener.
    report.CampaignEmailCount = 8;
    report.CampaignStartDate = QDateTime(QDate(2026, 7, 1), QTime(9, 5, 7));
    AddStandardLinks(report);
    ASSERT_TRUE(report.Count({Hit(kMidnight, "a", -1), Hit(kMidnight, "a", 0), Hit(kMidnight, "a", 0),
                              Hit(kMidnight, "b", 1)}));
    // The cases share one report, and a colour set by SETCOLOR stays for later calls. The case
    // that expects white rows after two refused colours must therefore come before the one that
    // sets red and green.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        // An unknown token stays as written; the next token's arguments are its own.
        {"a<% Unknown(1,2) %>b<%EMAIL_COUNT%>c<%LINK_TABLE([$3])%>", "a<% Unknown(1,2) %>b2c[2][1]"},
        {"<%OPEN_DISTINCT_RATIO%>|<%CLICK_PROSPECT_AVERAGE%>", "12,5 %|1,50"},
        // Clicks per recipient who reacted: an average, as the other "per" figures.
        {"<%CLICK_RESPONDER_AVERAGE%>", "1,50"},
        {"<%OPEN_ESTIMATE_COUNT%> <%OPEN_ESTIMATE_RATIO%> <%OPEN_ESTIMATE_VISIBLE%>", "nc nc false"},
        {"<%campaign_start_date%>", "01/07/2026 &agrave; 09:05:07"},
        {"<%SETCOLOR(TABLE_EVEN_ROW,zz)%><%SETCOLOR(NOPE,#123456)%><%LINK_TABLE($1 )%>", "#FFFFFF #FFFFFF "},
        // SETCOLOR writes nothing and colours the first, third, … rows.
        {"<%SETCOLOR(TABLE_EVEN_ROW,#FF0000)%><%SETCOLOR(TABLE_ODD_ROW,$00FF00)%><%LINK_TABLE(<$1|$2|$4>)%>",
         "<#FF0000|Lien 1|1><#00FF00|Lien &lt;2&gt; &amp; co|1>"},
        {"<%FRAME_DEFAULT_URI%> <%OPEN_SELECT_VALUE%>", "click_24h.htm 24 heures"},
        {"x<%HIT_COUNT", "x<%HIT_COUNT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(report.Expand(c.in), c.out) << c.in;

    report.SetOpensPage(true);
    const std::string options = report.Expand("<%OPEN_SELECT_OPTIONS%>");
    EXPECT_EQ(options.substr(0, 51), "<option value=\"open_24h.htm\">24 heures</option>\r\n<o");
    // "</option" does not contain "<option", so each entry counts once and 10 is the number of
    // periods.
    EXPECT_EQ(Occurrences(options, "<option"), 10);
    EXPECT_NE(options.find("open_4w.htm\">4 semaines<"), std::string::npos);
    EXPECT_NE(options.find("open_1w.htm\">1 semaine<"), std::string::npos);

    // The separator is the user's, whatever the interface language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(report.Expand("<%OPEN_DISTINCT_RATIO%>|<%CLICK_PROSPECT_AVERAGE%>"), "12.5 %|1.50");
    LoadShippedDictionary("us");
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(report.Expand("<%OPEN_DISTINCT_RATIO%>"), "12,5 %");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(report.Expand("<%OPEN_DISTINCT_RATIO%> <%CAMPAIGN_START_DATE%>"), "12.5 % 7/1/2026 at 9:05:07 AM");
    // The default locale holds for the whole process, so it is put back before other tests run.
    QLocale::setDefault(QLocale::c());
}

TEST(ReportTemplate, FrameTableShapes)
{
    LoadShippedDictionary("fr");
    // Each piece has its own mark, so the counts below can run over the whole output: "R[" starts
    // a row, "c" is a cell, "E" ends a row. The dictionary's header text replaces the first $1 and
    // must hold none of these marks.
    const char* tpl = "<%FRAME_TABLE(H$1,<$1>,/,R[$2],c$1,E)%>";
    struct Case {
        QTime start;
        int period;
        int rows, rowEnds, cells;
        const char* firstCells;
    } cases[] = {
        {QTime(0, 0), 0, 1, 1, 24, "R[01/07 à 00:00]c1c0"},
        // 744 hours from midnight: four rows of seven days and a fifth row of
        // three days with its start but no end.
        {QTime(0, 0), 6, 5, 4, 31, "R[01/07 - 08/07]c3c2"},
        // From 05:00 the first day cell covers only 05:00 to midnight.
        {QTime(5, 0), 6, 5, 4, 31, "R[01/07 - 08/07]c2c2"},
    };
    for (const Case& c : cases) {
        TTrackingReport report;
        report.FirstDate = QDateTime(QDate(2026, 7, 1), c.start);
        AddStandardLinks(report);
        // The first day has clicks at 00:00, 06:00 and 07:00, the second day has two. From
        // midnight this gives c3c2; from 05:00 the first click lies before the period, hence c2c2.
        ASSERT_TRUE(report.Count({Hit(kMidnight, "a", 0), Hit(kMidnight.addSecs(6 * 3600), "a", 1),
                                  Hit(kMidnight.addSecs(7 * 3600), "b", 0), Hit(kMidnight.addDays(1), "c", 0),
                                  Hit(kMidnight.addDays(1).addSecs(60), "c", 1), Hit(kMidnight, "d", -1)}));
        report.SetCurrentPeriod(c.period);
        const std::string out = report.Expand(tpl);
        EXPECT_EQ(Occurrences(out, "R["), c.rows) << c.period;
        EXPECT_EQ(Occurrences(out, "E"), c.rowEnds) << c.period;
        EXPECT_EQ(Occurrences(out, "c"), c.cells) << c.period;
        // The output is cp1252 while the literals above are UTF-8, where "à" takes two bytes, so
        // it is converted before the comparison. Starting at "R[" skips the header.
        const std::string first = cp1252::ToUtf8(out.substr(out.find("R[")));
        EXPECT_EQ(first.substr(0, std::string(c.firstCells).size()), c.firstCells) << out;
    }
}

TEST(ReportTemplate, OpeningsTablesWithoutAnOpeningEntryShowZeros)
{
    LoadShippedDictionary("fr");
    TTrackingReport report;
    report.FirstDate = kMidnight;
    report.AddLink(0, 0, "Lien 1", "http://exemple.fr/a");
    ASSERT_TRUE(report.Count({Hit(kMidnight, "a", 0)}));
    report.SetOpensPage(true);
    // Only the cell piece is given, so the output is just the 24 hourly figures in a row.
    EXPECT_EQ(report.Expand("<%FRAME_TABLE(,,,,$1,)%>"), std::string(24, '0'));
    report.SetOpensPage(false);
    EXPECT_EQ(report.Expand("<%FRAME_TABLE(,,,,$1,)%>").substr(0, 2), "10");
}

TEST(ReportTemplate, ShippedTemplatesGivePagesAndChartsOfTheirSizes)
{
    for (const char* language : {"fr", "us"}) {
        LoadShippedDictionary(language);
        QTemporaryDir out;
        TTrackingReport report;
        // This reads the page titles at once, in the language current at that moment, so the
        // dictionary has to be loaded first.
        report.SetTemplatePath(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/trktpl/"));
        report.OutputPath = out.path() + "/";
        report.FirstDate = kMidnight;
        report.CampaignStartDate = kMidnight;
        report.CampaignEmailCount = 10;
        AddStandardLinks(report);
        const std::vector<TResultRow> hits = {Hit(kMidnight, "a", -1), Hit(kMidnight.addSecs(4000), "a", 0),
                                              Hit(kMidnight.addDays(3), "b", 1), Hit(kMidnight.addDays(9), "c", 5)};
        ASSERT_TRUE(report.Generate(&hits));
        EXPECT_EQ(report.GetState(), TTrackingReport::stFinished);
        // The file name is the title used when the template yields none, so any other text shows
        // that a title was read.
        EXPECT_NE(report.GetPageTitle(0), "global.htm");

        QStringList pages = {"global.htm", "clicks.htm", "opens.htm", "links.htm"};
        for (bool opens : {false, true})
            for (int p = 0; p < TTrackingReport::kPeriodCount; ++p) {
                pages << QString::fromStdString(TTrackingReport::PeriodName(opens, p, false));
                // A missing or unreadable file gives an empty QImage, so the size check also
                // proves that the chart was written.
                const QImage chart(out.filePath(QString::fromStdString(TTrackingReport::PeriodName(opens, p, true))));
                EXPECT_EQ(chart.size(), QSize(501, 220)) << p;
            }
        for (const char* name : {"global.bmp", "linkall.bmp", "linksingle.bmp"})
            EXPECT_EQ(QImage(out.filePath(name)).size(), QSize(501, 252)) << name;
        for (const QString& page : pages) {
            QFile f(out.filePath(page));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << page.toStdString();
            const QByteArray text = f.readAll();
            // A "<%" left in a page is an unknown or unclosed token; "#ERREUR" is written in place
            // of a value that threw an exception.
            EXPECT_FALSE(text.contains("<%")) << page.toStdString();
            EXPECT_FALSE(text.contains("#ERREUR")) << page.toStdString();
        }
        EXPECT_TRUE(QDir(out.filePath("Images")).exists());
    }
}

}  // namespace

#include "tracking/report/report_charts.h"

// The histograms count whole hits: their left axis never reads a fraction.
TEST(ReportCharts, HistogramAxisMarksAreWholeNumbers)
{
    // With no hits the axis still runs from 0 to 1. The last mark is never below the largest
    // value: 5 is marked in steps of 2 and so ends at 6.
    struct Case {
        double largest;
        std::vector<int> marks;
    } const cases[] = {
        {0, {0, 1}}, {3, {0, 1, 2, 3}}, {4, {0, 1, 2, 3, 4}}, {5, {0, 2, 4, 6}}, {100, {0, 25, 50, 75, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistogramAxisMarks(c.largest), c.marks) << c.largest;
}
