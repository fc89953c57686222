#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "tracking/print/stats_printer.h"
#include "tracking/report/tracking_report.h"

#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(StatsPrinter, LinksListRows)
{
    TTrackedLinks links;
    links.Clear(false, 1);
    links.TrackLink("http://exemple.fr/a", false);
    links.TrackLink("http://exemple.fr/u", true);
    links.TrackLink("http://exemple.fr/b", false);
    links.At(3).Hits = 7;
    const auto rows = LinksListRows(links, false, "Ouverture", "Désinscription");
    ASSERT_EQ(rows.size(), 3u);  // no openings row without open tracking
    EXPECT_EQ(rows[0].Ordinal, "01");
    EXPECT_EQ(rows[1].Ordinal, "");
    EXPECT_EQ(rows[1].Text, "Désinscription");
    EXPECT_EQ(rows[2].Text, "http://exemple.fr/b");
    EXPECT_EQ(rows[2].Hits, 7);
    EXPECT_EQ(LinksListRows(links, true, "Ouverture", "").front().Text, "Ouverture");
    // Without a hosted unsubscribe page (kind 0) the unsubscribe link prints its address.
    EXPECT_EQ(LinksListRows(links, false, "Ouverture", "")[1].Text, "http://exemple.fr/u");
    // The links keep the numbers the results page gives them, openings followed or not.
    links.UntrackLink("-1");
    EXPECT_EQ(LinksListRows(links, false, "Ouverture", "")[0].Ordinal, "01");
    EXPECT_EQ(LinksListRows(links, false, "Ouverture", "")[2].Ordinal, "03");
}

TEST(StatsPrinter, FourPagesToPdfWithTheirFooters)
{
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    SetLanguage("fr");
    QTemporaryDir dir;
    TTrackingReport report;
    report.SetTemplatePath(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/trktpl/"));
    report.OutputPath = dir.filePath("Report") + "/";
    report.FirstDate = QDateTime(QDate(2026, 7, 1), QTime(0, 0));
    report.CampaignEmailCount = 3;
    report.AddLink(-1, 2, "Ouvertures", "-");
    report.AddLink(0, 0, "Lien 1", "http://exemple.fr/a");
    TResultRow hit{LocalToHitTime(report.FirstDate.addSecs(3600)), "a", "0", "0", {}, {}, {}, {}, {}};
    const std::vector<TResultRow> hits = {hit};
    ASSERT_TRUE(report.Generate(&hits));

    TStatsPrinter printer;
    printer.TemplatePath = QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/trktpl/");
    printer.PageFile = [&](int p) { return report.GetPageFile(p); };
    printer.PageTitle = [&](int p) { return report.GetPageTitle(p); };
    printer.CampaignName = "Printemps";
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(dir.filePath("stats.pdf"));
    QString error;
    ASSERT_TRUE(printer.Print({{0, 0}, {1, 3}, {2, 0}, {-1, 0}}, pdf, &error)) << error.toStdString();

    QPdfDocument doc;
    ASSERT_EQ(doc.load(dir.filePath("stats.pdf")), QPdfDocument::Error::None);
    // At least one sheet a page (a tall page goes on over the next); each
    // footer numbers its sheet among all.
    const int sheets = doc.pageCount();
    ASSERT_GE(sheets, 4);
    std::vector<QString> numbers;
    for (int i = 1; i <= sheets; ++i)
        numbers.push_back(QStringLiteral("%1 / %2").arg(i).arg(sheets));
    EXPECT_EQ(printer.FooterTexts, numbers);
    // A4, and each sheet carries its footer at the bottom (not blank).
    EXPECT_NEAR(doc.pagePointSize(0).width(), 595, 2);
    for (int i = 0; i < sheets; ++i) {
        const QImage sheet = doc.render(i, QSize(595, 842));
        bool inked = false;
        for (int y = 790; y < 830 && !inked; ++y)
            for (int x = 20; x < 575 && !inked; ++x)
                inked = qGray(sheet.pixel(x, y)) < 160;
        EXPECT_TRUE(inked) << i;
    }
}

// Sheets at one scale: a page taller than a sheet goes on over the next one,
// cut on a quiet row of its last quarter when there is one.
TEST(StatsPrinter, SheetsKeepOneScale)
{
    // 1600 device pixels for 800 picture pixels: a sheet of 2000 holds 1000 rows.
    const auto plain = LayoutSheets({1500, 700}, 800, 1600, 2000);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ((std::vector<int>{plain[0].Page, plain[0].Top, plain[0].Height}), (std::vector<int>{0, 0, 1000}));
    EXPECT_EQ((std::vector<int>{plain[1].Page, plain[1].Top, plain[1].Height}), (std::vector<int>{0, 1000, 500}));
    EXPECT_EQ((std::vector<int>{plain[2].Page, plain[2].Top, plain[2].Height}), (std::vector<int>{1, 0, 700}));
    const auto quiet = LayoutSheets({1500}, 800, 1600, 2000, [](int, int row) { return row == 900 || row == 600; });
    ASSERT_EQ(quiet.size(), 2u);
    EXPECT_EQ(quiet[0].Height, 900);  // 600 is not in the last quarter
    EXPECT_EQ(quiet[1].Top, 900);
}

// The summary, taller than the others, prints at their scale: the banner at
// the top of each report page is as wide on every sheet.
TEST(StatsPrinter, TallPagePrintsAtTheScaleOfTheOthers)
{
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    SetLanguage("fr");
    QTemporaryDir dir;
    TTrackingReport report;
    report.SetTemplatePath(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/trktpl/"));
    report.OutputPath = dir.filePath("Report") + "/";
    report.FirstDate = QDateTime(QDate(2026, 7, 1), QTime(0, 0));
    report.CampaignEmailCount = 3;
    report.AddLink(-1, 2, "Ouvertures", "-");
    for (int i = 0; i < 6; ++i)
        report.AddLink(i, 0, "Lien " + std::to_string(i + 1), "http://exemple.fr/" + std::to_string(i));
    TResultRow hit{LocalToHitTime(report.FirstDate.addSecs(3600)), "a", "0", "0", {}, {}, {}, {}, {}};
    const std::vector<TResultRow> hits = {hit};
    ASSERT_TRUE(report.Generate(&hits));
    TStatsPrinter printer;
    printer.TemplatePath = QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/trktpl/");
    printer.PageFile = [&](int p) { return report.GetPageFile(p); };
    printer.PageTitle = [&](int p) { return report.GetPageTitle(p); };
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(dir.filePath("scale.pdf"));
    QString error;
    ASSERT_TRUE(printer.Print({{0, 0}, {3, 0}}, pdf, &error)) << error.toStdString();
    QPdfDocument doc;
    ASSERT_EQ(doc.load(dir.filePath("scale.pdf")), QPdfDocument::Error::None);
    // The widest run of the banner's blue near the top of a sheet.
    const auto bannerWidth = [&doc](int sheet) {
        const QImage image = doc.render(sheet, QSize(595, 842));
        int widest = 0;
        for (int y = 0; y < 120; ++y) {
            int left = -1, right = -1;
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() > c.red() + 60 && c.blue() > 100) {
                    if (left < 0)
                        left = x;
                    right = x;
                }
            }
            widest = std::max(widest, left < 0 ? 0 : right - left);
        }
        return widest;
    };
    // The first sheet of each page shows its banner.
    ASSERT_EQ(int(printer.Sheets.size()), doc.pageCount());
    int links = -1;
    for (int i = 0; i < int(printer.Sheets.size()) && links < 0; ++i)
        if (printer.Sheets[size_t(i)].Page == 1)
            links = i;
    ASSERT_GT(links, 0);
    const int first = bannerWidth(0), last = bannerWidth(links);
    EXPECT_GT(first, 400);
    EXPECT_NEAR(first, last, 4);
    // No sheet prints blank above its footer.
    for (int i = 0; i < doc.pageCount(); ++i) {
        const QImage sheet = doc.render(i, QSize(595, 842));
        bool inked = false;
        for (int y = 20; y < 300 && !inked; ++y)
            for (int x = 20; x < 575 && !inked; ++x)
                inked = qGray(sheet.pixel(x, y)) < 200;
        EXPECT_TRUE(inked) << i;
    }
    CloseLanguageFiles();
    special_folders::SetProgramFolder(QString());
}

TEST(StatsPrinter, APageThatNeverLoadsFailsInTime)
{
    TStatsPrinter printer;
    printer.PageTimeoutMs = 500;
    printer.PageFile = [](int) { return QStringLiteral("/no/such/report/global.htm"); };
    QImage page, footer;
    QString error;
    EXPECT_FALSE(printer.Render({0, 0}, 1, 1, page, footer, &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
