#include "foundation/digests.h"
#include "foundation/util.h"
#include "datalist/list_file.h"
#include "datalist/row.h"
#include "recipients/blacklist.h"
#include "tracking/results_merge.h"
#include "tracking/tests/merge_recipients.h"
#include "tracking/tests/results_merge_reference.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <ctime>

namespace {

class TBlacklist : public TMergeBlacklist {
public:
    std::vector<std::string> Rows;
    bool Contains(const std::string& a) const override {
        return std::any_of(Rows.begin(), Rows.end(), [&](const std::string& r) { return SameTextAscii(r, a); });
    }
    void Append(const std::vector<std::string>& a) override { Rows.insert(Rows.end(), a.begin(), a.end()); }
};

class ResultsMerge : public ::testing::Test {
protected:
    void SetUp() override {
        links.Clear(false, 1);
        links.TrackLink("http://a", false);           // 0
        links.Add({"http://b", false, false, 1, 0});
        links.Add({"http://c", false, false, 2, 0});
        links.TrackLink("http://stop", true);          // 3
        folder = dir.path();
    }
    void Download(const std::string& text) {
        QDir().mkpath(folder + "/Tracking");
        QFile f(folder + "/Tracking/Results.last");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
    }
    int Hits(int32_t id) { return links.Items()[size_t(links.IndexOfId(id))].Hits; }
    QByteArray Results() {
        QFile f(folder + "/Tracking/Results.txt");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    QTemporaryDir dir;
    QString folder;
    TTrackedLinks links;
    TTestRecipients people{{"anne@exemple.fr", "bob@exemple.fr", "anne@exemple.fr"}, {"-1", "0", "3"}};
    TBlacklist blacklist;
    const std::string anne = MD5Base64("anne@exemple.fr"), bob = MD5Base64("bob@exemple.fr");
};

TEST_F(ResultsMerge, ClickWithoutOpeningImpliesOne) {
    Download("202607011200\t" + anne + "\t0\r\n\r\nbroken line\r\n202607011200\tunknowndigest\t0\r\n");
    const TMergeResult r = MergeTrackingResults(folder, {}, true, people.Merge, blacklist, links);
    EXPECT_EQ(r.Lines, 1);
    const std::vector<TResultRow> rows = LoadTrackingResults(folder + "/Tracking/Results.txt");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].DT, "202607011200");  // opened when clicked, never before
    EXPECT_EQ(rows[0].UID, "-1");
    EXPECT_EQ(rows[0].Virtual, "1");
    EXPECT_EQ(rows[1].UID, "0");
    EXPECT_EQ(Hits(-1), 1);
    EXPECT_EQ(Hits(0), 1);
    EXPECT_EQ(people.HitCell(0, "-1"), "1");
    EXPECT_EQ(people.HitCell(0, "0"), "1");
    EXPECT_TRUE(people.Sent(0));
    EXPECT_FALSE(QFile::exists(folder + "/Tracking/Results.last"));
    EXPECT_EQ(QDir(folder + "/Tracking/DNL").entryList(QDir::Files).size(), 1);
    EXPECT_EQ(people.Digest(1), bob);
}

TEST_F(ResultsMerge, OpeningWithinTwoHoursAndDuplicateDigests) {
    // Opening one hour before the click: nothing implied. A second click on
    // the same link goes to the other row of the same address.
    Download("202607011100\t" + anne + "\t-1\n202607011200\t" + anne + "\t0\n202607011210\t" + anne + "\t0\n" +
             "202607011220\t" + anne + "\t0\n");
    const TMergeResult r = MergeTrackingResults(folder, {}, false, people.Merge, blacklist, links);
    EXPECT_EQ(r.Lines, 4);
    EXPECT_EQ(LoadTrackingResults(folder + "/Tracking/Results.txt").size(), 4u);
    EXPECT_EQ(Hits(0), 3);
    EXPECT_EQ(Hits(-1), 1);
    EXPECT_EQ(people.HitCell(0, "0"), "1");
    EXPECT_EQ(people.HitCell(2, "0"), "1");
    EXPECT_FALSE(QDir(folder + "/Tracking/DNL").exists());
}

TEST_F(ResultsMerge, UnsubscribeLinkFillsTheBlacklistOnce) {
    blacklist.Rows = {"BOB@exemple.fr"};
    Download("202607011200\t" + anne + "\t3\t--\t--\t--\t\t\t0\n202607011201\t" + anne + "\t3\n202607011200\t" + bob +
             "\t3\n");
    const TMergeResult r = MergeTrackingResults(folder, {}, true, people.Merge, blacklist, links);
    EXPECT_EQ(r.NewUnsubscriptions, 1);
    EXPECT_EQ(blacklist.Rows, (std::vector<std::string>{"BOB@exemple.fr", "anne@exemple.fr"}));
}

TEST_F(ResultsMerge, RebuildGivesTheSameFileAndRetriesCountOnce) {
    Download("202607011200\t" + anne + "\t0\n");
    MergeTrackingResults(folder, {}, true, people.Merge, blacklist, links);
    Download("202607011300\t" + bob + "\t-1\t--\t--\t--\t\t\n202607011400\t" + anne + "\t3\n");
    MergeTrackingResults(folder, {}, true, people.Merge, blacklist, links);
    const QByteArray before = Results();
    const int hits0 = Hits(0), opened = Hits(-1);
    ASSERT_EQ(QDir(folder + "/Tracking/DNL").entryList(QDir::Files).size(), 2);

    people.ClearHits(true);
    const TMergeResult r = RebuildTrackingResults(folder, people.Merge, blacklist, links);
    EXPECT_EQ(r.Lines, 3);
    EXPECT_EQ(Results(), before);
    EXPECT_EQ(Hits(0), hits0);
    EXPECT_EQ(Hits(-1), opened);
    EXPECT_EQ(people.HitCell(1, "-1"), "1");
    EXPECT_EQ(QDir(folder + "/Tracking/DNL").entryList(QDir::Files).size(), 2);
}

TEST_F(ResultsMerge, FailedSaveKeepsTheDownload) {
    Download("202607011200\t" + anne + "\t0\n");
    QDir().mkpath(folder + "/Tracking/Results.txt");  // a folder where the file goes
    const TMergeResult r = MergeTrackingResults(folder, {}, true, people.Merge, blacklist, links);
    EXPECT_FALSE(r.Saved);
    EXPECT_EQ(r.Lines, 0);
    EXPECT_TRUE(QFile::exists(folder + "/Tracking/Results.last"));
    EXPECT_EQ(Hits(0), 0);  // recounted from what is saved
}

// The merge gives what the plain merge (each hit inserted at its place,
// each click looking through all its recipient's rows) gives, on seeded
// random downloads merged into the results of an earlier one: lines in
// shuffled order, of every layout, with equal times, repeated hits, digests
// written in another case, recipients listed twice, times that are none,
// links without a column, unsubscriptions and lines that do not parse.
TEST(ResultsMergeOrder, SameResultAsThePlainMerge) {
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "UTC");
    tzset();
    const std::vector<std::string> emails = {"anne@exemple.fr", "bob@exemple.fr", "anne@exemple.fr", "Carl@Exemple.fr",
                                             "",                "dora@exemple.fr", "eve@exemple.fr"};
    std::vector<std::string> digests;
    for (const std::string& e : emails) digests.push_back(MD5Base64(e));
    digests.push_back(QByteArray::fromStdString(MD5Base64("bob@exemple.fr")).toUpper().toStdString());
    digests.push_back("unknownAAAAAAAAAAAAAAA");
    const std::vector<std::string> uids = {"-1", "-1", "-1", "0", "0", "1", "2", "3", "5", "7", "-2", "01", "x"};
    const std::vector<std::string> oddTimes = {"202607011",    "20260701120x", "202613011200", "202606311200",
                                               "202607012400", "000001011200", "202607011260"};
    const std::vector<std::string> places = {"\tFR\t11\t75056\t48.8\t2.3", "\t--\t--\t--\t\t", "\tDE\t\t\t\t"};
    std::mt19937 random(20260412);
    const auto pick = [&](const auto& v) { return v[random() % v.size()]; };
    const auto download = [&]() {
        std::vector<std::string> lines;
        const int n = int(random() % 250);
        for (int i = 0; i < n; ++i) {
            const int kind = int(random() % 40);
            if (kind == 0) {
                lines.push_back("");
                continue;
            }
            if (kind == 1) {
                lines.push_back("not a hit");
                continue;
            }
            const QDateTime t = QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC).addSecs(qint64(random() % 400) * 60);
            std::string line = (kind == 2 ? pick(oddTimes) : t.toString("yyyyMMddHHmm").toStdString()) + "\t" +
                               pick(digests) + "\t" + pick(uids);
            switch (random() % 4) {
            case 0: break;
            case 1: line += random() % 2 ? "\t1" : "\t0"; break;
            case 2: line += pick(places); break;
            case 3: line += pick(places) + (random() % 2 ? "\t1" : "\t"); break;
            }
            lines.push_back(line);
        }
        std::shuffle(lines.begin(), lines.end(), random);
        std::string text;
        for (const std::string& l : lines) text += l + (random() % 2 ? "\r\n" : "\n");
        return text;
    };
    struct TCampaign {
        QTemporaryDir Dir;
        TTrackedLinks Links;
        TTestRecipients People;
        TBlacklist Blacklist;
        explicit TCampaign(const std::vector<std::string>& emails) : People(emails, {"-1", "0", "1", "2", "3", "-2"}) {
            Links.Clear(false, 1);
            for (int id = 0; id <= 5; ++id) Links.Add({"http://exemple.fr/" + std::to_string(id), true, id == 3, id, 0});
            Blacklist.Rows = {"DORA@exemple.fr"};
        }
        void Write(const std::string& text) {
            QDir().mkpath(Dir.filePath("Tracking"));
            QFile f(Dir.filePath("Tracking/Results.last"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text.data(), qint64(text.size()));
        }
        QByteArray File(const char* name) {
            QFile f(Dir.filePath(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }
    };
    int implied = 0, unsubscribed = 0;
    for (int round = 0; round < 100; ++round) {
        TCampaign plain(emails), fast(emails);
        // The results the download joins: an earlier download, merged alike in both.
        const std::string earlier = download(), now = download();
        for (TCampaign* c : {&plain, &fast}) {
            c->Write(earlier);
            ReferenceMergeTrackingResults(c->Dir.path(), {}, true, c->People.Merge, c->Blacklist, c->Links);
            c->Write(now);
        }
        const bool archive = random() % 2;
        const TMergeResult expected =
            ReferenceMergeTrackingResults(plain.Dir.path(), {}, archive, plain.People.Merge, plain.Blacklist, plain.Links);
        const TMergeResult got = MergeTrackingResults(fast.Dir.path(), {}, archive, fast.People.Merge, fast.Blacklist, fast.Links);
        const std::string shown = "round " + std::to_string(round) + "\n" + now;
        ASSERT_EQ(got.Lines, expected.Lines) << shown;
        EXPECT_EQ(got.NewUnsubscriptions, expected.NewUnsubscriptions) << shown;
        EXPECT_EQ(got.Saved, expected.Saved) << shown;
        ASSERT_EQ(fast.File("Tracking/Results.txt"), plain.File("Tracking/Results.txt")) << shown;
        for (int r = 0; r < int(emails.size()); ++r)
            EXPECT_EQ(fast.People.List.GetRow(r)->GetTextView(), plain.People.List.GetRow(r)->GetTextView()) << shown;
        for (int i = 0; i < plain.Links.Count(); ++i) EXPECT_EQ(fast.Links.At(i).Hits, plain.Links.At(i).Hits) << shown;
        EXPECT_EQ(fast.Blacklist.Rows, plain.Blacklist.Rows) << shown;
        EXPECT_EQ(QDir(fast.Dir.filePath("Tracking/DNL")).entryList(QDir::Files).size(),
                  QDir(plain.Dir.filePath("Tracking/DNL")).entryList(QDir::Files).size());
        EXPECT_FALSE(QFile::exists(fast.Dir.filePath("Tracking/Results.last")));
        implied += int(plain.File("Tracking/Results.txt").count("\t-1\t1\t"));
        unsubscribed += expected.NewUnsubscriptions;
    }
    // The cases the rounds were made for came up.
    EXPECT_GT(implied, 1000);
    EXPECT_GT(unsubscribed, 100);
    if (zone.isNull()) qunsetenv("TZ");
    else qputenv("TZ", zone);
    tzset();
}

// The user's blacklists as the merges see them answer as a lookup of their
// own would, and add the unsubscriptions as one by one; the lists' lookup
// copies go with the object, and those of another user stay.
TEST(ResultsMergeBlacklist, AnswersAndAddsAsTheListsThemselves) {
    const std::vector<std::string> addresses = {"anne@exemple.fr", " ANNE@exemple.fr", "ch\xE9ri@maison.fr",
                                                "cheri@maison.fr", "ivan@mail.ru",      "x@spam.biz",
                                                "paul@exemple.fr", "zoe@exemple.fr",    ""};
    std::mt19937 random(7);
    const auto pick = [&] { return addresses[random() % addresses.size()]; };
    for (int round = 0; round < 100; ++round) {
        TBlacklists lists, twin;
        for (TBlacklists* l : {&lists, &twin}) {
            l->AddDomain("spam.biz");
            l->AddDomain(".ru");
        }
        for (int i = int(random() % 4); i > 0; --i) {
            const std::string a = pick();
            lists.AddEmail(a);
            twin.AddEmail(a);
        }
        {
            TUserBlacklist merge(lists);
            bool anyAdded = false;
            for (int pass = 0; pass < 2; ++pass) {
                std::vector<std::string> unsubscribed;
                for (int i = 0; i < 6; ++i) {
                    const std::string a = pick();
                    ASSERT_EQ(merge.Contains(a), twin.IsBlacklisted(a, true)) << a;
                    if (!merge.Contains(a)) unsubscribed.push_back(a);
                }
                EXPECT_TRUE(lists.LookupOpen());
                merge.Append(unsubscribed);
                EXPECT_FALSE(lists.LookupOpen());
                int added = 0;
                for (const std::string& a : unsubscribed) added += twin.AddEmail(a) >= 0;
                EXPECT_EQ(lists.Emails().GetRowCount(), twin.Emails().GetRowCount());
                anyAdded = anyAdded || added > 0;
                EXPECT_EQ(merge.Changed, anyAdded);
            }
            merge.Contains(pick());
        }
        EXPECT_FALSE(lists.LookupOpen());
        for (int r = 0; r < twin.Emails().GetRowCount(); ++r)
            EXPECT_EQ(lists.Emails().GetRow(r)->GetTextView(), twin.Emails().GetRow(r)->GetTextView());
    }
    TBlacklists lists;
    lists.OpenLookup();
    { TUserBlacklist(lists).Contains("anne@exemple.fr"); }
    EXPECT_TRUE(lists.LookupOpen());  // not this object's to close
}

TEST(ResultsHelpers, ArchiveNamesAndLayouts) {
    QTemporaryDir dir;
    const QDateTime now(QDate(2026, 7, 1), QTime(12, 5));
    const QString first = FreeArchiveName(dir.path(), now);
    EXPECT_TRUE(first.endsWith("Tracking/DNL/202607011205-0000.txt"));
    QDir().mkpath(QFileInfo(first).absolutePath());
    QFile(first).open(QIODevice::WriteOnly);
    EXPECT_TRUE(FreeArchiveName(dir.path(), now).endsWith("-0001.txt"));

    TResultRow row;
    EXPECT_TRUE(ParseDownloadedHit("202607011200\tD\t-1\t1", row));
    EXPECT_EQ(row.Virtual, "1");
    EXPECT_FALSE(ParseDownloadedHit("202607011200\tD\t-1\t1\t2", row));
    EXPECT_FALSE(ParseDownloadedHit("\tD\t-1", row));
    EXPECT_TRUE(ParseDownloadedHit("202607011200\tD\t4\tFR\t11\t75056\t48.8\t2.3\r\n", row));
    EXPECT_EQ(row.City, "75056");
    EXPECT_EQ(row.Virtual, "");
    // Places come as the service's UTF-8 and are kept as the program's
    // Windows-1252; a line already in Windows-1252 stays as it is.
    struct Case {
        const char *line, *region, *city;
    } places[] = {
        {"202607011200\tD\t4\tFR\tBourgogne-Franche-Comt\xC3\xA9\tDijon\t47.3\t5.0", "Bourgogne-Franche-Comt\xE9", "Dijon"},
        {"202607011200\tD\t4\tFR\t\xC3\x8Ele-de-France\tSaint-\xC3\x89tienne\t0\t0", "\xCEle-de-France", "Saint-\xC9tienne"},
        {"202607011200\tD\t4\tFR\tBourgogne-Franche-Comt\xE9\tDijon\t47.3\t5.0", "Bourgogne-Franche-Comt\xE9", "Dijon"},
    };
    for (const Case& c : places) {
        ASSERT_TRUE(ParseDownloadedHit(c.line, row)) << c.line;
        EXPECT_EQ(row.RC, c.region);
        EXPECT_EQ(row.City, c.city);
    }
}

TEST(ResultsHelpers, HitTimesConvertPerInstant) {
    qputenv("TZ", "Europe/Paris");
    tzset();
    EXPECT_EQ(HitTimeToLocal("202601151200").time().hour(), 13);  // winter
    EXPECT_EQ(HitTimeToLocal("202607151200").time().hour(), 14);  // summer
    EXPECT_EQ(LocalToHitTime(HitTimeToLocal("202603290030")), "202603290030");
    EXPECT_FALSE(HitTimeToLocal("2026").isValid());
}

// Whether a results file holds hits is told without making its rows; the
// answer is the full load's, on seeded random files made of the lines a
// results file may hold (names lines, hits, empty lines, CR or LF ends) and
// of what the engine alone reads (a byte-order mark, quotes, an overlong
// line, a list file), each file asked through the scan and through a load.
TEST(ResultsHelpers, HaveHitsAnswersAsTheFullLoad) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Results.txt");
    const auto write = [&](const std::string& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), qint64(bytes.size()));
    };
    EXPECT_FALSE(TrackingResultsHaveHits(file, 0));  // missing
    EXPECT_FALSE(TrackingResultsHaveHits(QString()));
    const std::vector<std::string> pieces = {
        std::string(kResultsLineFormat), "202611020900\tAAA\t-1\t0\t--\t--\t--\t\t", "", " ", "\t",
        "DT", "DT\tMD5", "202611021000\tBBB\t3", "\xE9t\xE9\tx", "\"Saint\r\nDenis\"\tx",
    };
    const std::vector<std::string> ends = {"\r\n", "\n", "\r"};
    std::mt19937 random(20260412);
    int withHits = 0;
    for (int round = 0; round < 600; ++round) {
        std::string bytes;
        const int lines = int(random() % 6);
        for (int i = 0; i < lines; ++i) {
            // Mostly what leads a results file: its names line, then empty lines.
            const size_t piece = random() % 3 == 0 ? random() % pieces.size() : (i == 0 ? 0 : 2);
            bytes += pieces[piece];
            if (i + 1 < lines || random() % 2) bytes += ends[random() % ends.size()];
        }
        if (random() % 10 == 0) bytes = "\xEF\xBB\xBF" + bytes;
        if (random() % 40 == 0) bytes.append(70000, 'x').append("\r\n");
        write(bytes);
        const bool full = !LoadTrackingResults(file).empty();
        withHits += full;
        const std::string shown = QByteArray::fromStdString(bytes.substr(0, 300)).toPercentEncoding("\t").toStdString();
        EXPECT_EQ(TrackingResultsHaveHits(file, 0), full) << shown;
        EXPECT_EQ(TrackingResultsHaveHits(file), full) << shown;
    }
    EXPECT_GT(withHits, 100);
    EXPECT_LT(withHits, 500);
    // A list file with its definition embedded.
    {
        TDataList list;
        write(std::string(kResultsLineFormat) + "\r\n202611020900\tAAA\t-1\t\t\t\t\t\t\r\n");
        LoadTrackingResultsList(list, file);
        ASSERT_EQ(list.GetRowCount(), 1);
        SetSpecMode(list, smEmbedded);
        ASSERT_EQ(SaveToFile(list, file), 0);
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(f.readAll().startsWith("{RODAZUDAZED}"));
    f.close();
    EXPECT_TRUE(TrackingResultsHaveHits(file, 0));
}

}  // namespace
