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
    EXPECT_EQ(printer.FooterTexts, (std::vector<QString>{"1 / 4", "2 / 4", "3 / 4", "4 / 4"}));

    QPdfDocument doc;
    ASSERT_EQ(doc.load(dir.filePath("stats.pdf")), QPdfDocument::Error::None);
    ASSERT_EQ(doc.pageCount(), 4);
    // A4, and each sheet carries its footer at the bottom (not blank).
    EXPECT_NEAR(doc.pagePointSize(0).width(), 595, 2);
    for (int i = 0; i < 4; ++i) {
        const QImage sheet = doc.render(i, QSize(595, 842));
        bool inked = false;
        for (int y = 790; y < 830 && !inked; ++y)
            for (int x = 20; x < 575 && !inked; ++x)
                inked = qGray(sheet.pixel(x, y)) < 160;
        EXPECT_TRUE(inked) << i;
    }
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
