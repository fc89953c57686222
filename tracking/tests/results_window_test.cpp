#include "foundation/digests.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "tracking/results_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class TOneRecipient : public TMergeRecipients {
public:
    std::string Cell;
    int RowCount() const override { return 1; }
    std::string Email(int) const override { return "anne@exemple.fr"; }
    void SetDigest(int, const std::string&) override {}
    std::string HitCell(int, const std::string&) const override { return Cell; }
    bool HasHitColumn(const std::string& id) const override { return id == "-1"; }
    void SetHitCell(int, const std::string&) override { Cell = "1"; }
    void SetSent(int) override {}
    void ClearHits(bool) override { Cell.clear(); }
};

class TNoBlacklist : public TMergeBlacklist {
public:
    bool Contains(const std::string&) const override { return false; }
    void Append(const std::vector<std::string>&) override {}
};

TEST(ResultsWindow, ProgressTexts) {
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    struct Case {
        const char* language;
        qint64 received, total;
        const char* text;
    } cases[] = {
        {"fr", 512, 1024, "512.0 sur 1024.0 octets (50 %)"},
        {"fr", 1024, 4096, "1.0 sur 4.0 Ko (25 %)"},
        {"fr", 1048576, 2097152, "1.0 sur 2.0 Mo (50 %)"},
        {"fr", 0, 0, "0.0 sur 0.0 octets (0 %)"},
        {"us", 512, 1024, "512.0 of 1024.0 bytes (50%)"},
        {"us", 1048576, 2097152, "1.0 of 2.0 MB (50%)"},
    };
    for (const Case& c : cases) {
        SetLanguage(c.language);
        EXPECT_EQ(DownloadProgressText(c.received, c.total), c.text);
    }
    CloseLanguageFiles();
    special_folders::SetProgramFolder(QString());
}

// The merge reports its place in the download, to its end.
TEST(ResultsWindow, MergeFeedsTheProgress) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("Tracking"));
    QFile f(dir.filePath("Tracking/Results.last"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 3; ++i)
        f.write(QByteArray::fromStdString("20260701120" + std::to_string(i) + "\t" + MD5Base64("anne@exemple.fr") + "\t-1\n"));
    const qint64 size = f.size();
    f.close();
    TTrackingActions client;
    TOneRecipient people;
    TNoBlacklist blacklist;
    TTrackedLinks links;
    links.Clear(false, 1);
    TResultsDownload merge(client, dir.path(), people, blacklist, links);
    std::vector<std::pair<qint64, qint64>> steps;
    merge.OnProgress = [&](qint64 total, qint64 received) { steps.emplace_back(total, received); };
    EXPECT_EQ(merge.MergeOnly(false), TResultsDownload::rsRebuilt);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps.back(), std::make_pair(size, size));
    EXPECT_EQ(merge.Hits(), 3);
}

TEST(ResultsWindow, MergeOnlyShowsTheRebuiltStatus) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("Tracking"));
    QFile f(dir.filePath("Tracking/Results.last"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString("202607011200\t" + MD5Base64("anne@exemple.fr") + "\t-1\n"));
    f.close();

    TTrackingActions client;
    TOneRecipient people;
    TNoBlacklist blacklist;
    TTrackedLinks links;
    links.Clear(false, 1);
    // The shipped texts, in French (the longer ones).
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    SetLanguage("fr");
    TFormUpdateResults window(client, dir.path(), people, blacklist, links, std::string());
    // Laid out whole once the report is shown: its title and every line of the report.
    bool fits = false;
    QTimer::singleShot(0, &window, [&] {
        QTimer::singleShot(50, &window, [&] {
            auto* text = window.findChild<QLabel*>("LabelReport");
            fits = window.width() > window.fontMetrics().horizontalAdvance(window.windowTitle()) &&
                   text->height() >= text->heightForWidth(text->width());
            window.reject();
        });
    });
    const int result = window.exec();
    EXPECT_TRUE(fits);
    EXPECT_EQ(result, TResultsDownload::rsRebuilt);
    EXPECT_EQ(window.Sequence().Hits(), 1);
    EXPECT_EQ(people.Cell, "1");
    EXPECT_EQ(links.Items()[0].Hits, 1);
    EXPECT_EQ(QDir(dir.filePath("Tracking/DNL")).entryList(QDir::Files).size(), 1);
    // The report: its picture and its labelled counts.
    auto* icon = window.findChild<QLabel*>("PaintBoxIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("kind").toInt(), 1);
    const QString report = window.findChild<QLabel*>("LabelReport")->text();
    EXPECT_TRUE(report.contains(TranslateQ("qsTrackingMergedHits").replace("%d", "1"))) << report.toStdString();
    CloseLanguageFiles();
    special_folders::SetProgramFolder(QString());
}

}  // namespace

#include "tracking/hit_detail_form.h"

#include <QTableWidget>

TEST(HitDetailForm, LinkTextAndRows) {
    THitDetailForm opening({"-1", true, false, -1, 0}, "anne@exemple.fr", {"05/03/2024\t14:21\tParis", "05/03/2024\t14:20"},
                           "fr");
    EXPECT_EQ(opening.Grid()->rowCount(), 2);
    EXPECT_EQ(opening.Grid()->item(0, 2)->text(), "Paris");
    EXPECT_FALSE(opening.LinkText().isEmpty());
    EXPECT_NE(opening.LinkText(), "-1");
    THitDetailForm link({"http://a", true, false, 3, 0}, "a@b", {}, "us");
    EXPECT_EQ(link.LinkText(), "http://a");
    EXPECT_EQ(link.Icon()->objectName(), "ImgLinkHit");
    THitDetailForm unsubscribe({"http://u", true, true, 4, 0}, "a@b", {}, "us");
    EXPECT_EQ(unsubscribe.Icon()->objectName(), "ImgUnsubscribeHit");
    EXPECT_FALSE(unsubscribe.Icon()->pixmap().isNull());
}

// A line too long for its place is cut, and only then has its whole text as hint.
TEST(HitDetailForm, LongLinesAreElidedWithTheirHint) {
    const QString address = "http://exemple.fr/" + QString(300, 'a');
    THitDetailForm form({address.toStdString(), true, false, 3, 0}, "a@b", {}, "us");
    form.resize(300, 300);
    form.show();
    auto* url = form.findChild<TElidedLine*>("pbUrl");
    auto* mail = form.findChild<TElidedLine*>("PbEmail");
    ASSERT_TRUE(url && mail);
    QCoreApplication::processEvents();
    EXPECT_TRUE(url->Elided());
    EXPECT_EQ(url->toolTip(), address);
    EXPECT_FALSE(mail->Elided());
    EXPECT_TRUE(mail->toolTip().isEmpty());
}
