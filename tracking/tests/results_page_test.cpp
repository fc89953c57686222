#include "datalist/data_list.h"
#include "datalist/row.h"
#include "tracking/results_page.h"

#include <gtest/gtest.h>

namespace {

std::vector<TResultRow> Rows() {
    std::vector<TResultRow> rows;
    for (int i = 0; i < 12; ++i) rows.push_back({"2024030513" + QString::number(10 + i).toStdString(), "dig", "4", "", "", "", "", "", ""});
    rows.push_back({"202403051300", "dig", "-1", "1", "--", "", "", "", ""});
    rows.push_back({"202403051300", "zzz", "4", "", "", "", "", "", ""});
    std::stable_sort(rows.begin(), rows.end(), ResultRowLess);
    return rows;
}

// The rows as the results page holds them: a data list in the file's order.
std::unique_ptr<TDataList> List(const std::vector<TResultRow>& rows) {
    auto list = std::make_unique<TDataList>();
    list->SetSplitChar('\t');
    list->SetLineFormat(kResultsLineFormat);
    for (const TResultRow& r : rows)
        list->AddRow(r.DT + '\t' + r.MD5 + '\t' + r.UID + '\t' + r.Virtual + '\t' + r.CC + '\t' + r.RC + '\t' + r.City +
                     '\t' + r.Lat + '\t' + r.Lon);
    return list;
}

class ResultsPage : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TZ", "Europe/Paris");
        tzset();
    }
};

TEST_F(ResultsPage, HitLinesNewestFirstWithEllipsis) {
    int count = 0;
    const QString text = FormatHitDetails(*List(Rows()), "DIG", "4", " ", true, count, 10, {});
    EXPECT_EQ(count, 12);
    const QStringList lines = text.split("\r\n");
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], "05/03/2024 14:21");  // UTC 13:21 in local time
    EXPECT_EQ(lines[9], "05/03/2024 14:12");
    EXPECT_EQ(lines[10], "...");

    THitFormat us;
    us.Language = "us";
    us.ShowPlaces = false;
    const QString one = FormatHitDetails(*List(Rows()), "dig", "-1", "\t", false, count, -1, us);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(one, "3/05/2024\t2:00 PM");

    FormatHitDetails(*List(Rows()), "nobody", "4", " ", true, count, 10, {});
    EXPECT_EQ(count, 0);
}

TEST_F(ResultsPage, MarkModeFlagsTheHitsAndPlacesFollowTheHit) {
    std::vector<TResultRow> rows = Rows();
    int count = 0;
    auto marked = List(rows);
    EXPECT_TRUE(FormatHitDetails(*marked, "dig", "4", " ", false, count, -1, {}, true).isEmpty());
    EXPECT_EQ(count, 12);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(marked->GetRow(int(i))->GetFlag(1), rows[i].MD5 == "dig" && rows[i].UID == "4") << i;

    THitFormat places;
    places.ShowPlaces = true;
    places.PlaceName = [](const TResultRow& r) { return QString::fromStdString("town of " + r.CC); };
    ASSERT_EQ(rows[0].UID, "-1");  // the opening of "dig", the oldest of its rows
    rows[0].CC = "FR";
    const QString located = FormatHitDetails(*List(rows), "dig", "-1", "|", false, count, -1, places);
    EXPECT_TRUE(located.endsWith("|town of FR")) << located.toStdString();
    rows[0].CC = "--";  // not located: the "not available" text, never the lookup
    EXPECT_FALSE(FormatHitDetails(*List(rows), "dig", "-1", "|", false, count, -1, places).contains("town of"));
}

TEST_F(ResultsPage, ColumnsMenuListAndNavigation) {
    TTrackedLinks links;
    links.Clear(false, 1);
    links.TrackLink("http://a", false);  // 0
    links.TrackLink("http://b", true);   // 1
    links.TrackLink("http://c", false);  // 2
    links.UntrackLink("http://a");

    const std::vector<TGridColumn> cols = {
        {true, true, 4097, "2"}, {true, false, 4096, ""}, {true, false, 0, "Mail"},
        {true, true, 4097, "-1"}, {false, false, 0, "Hidden"}, {true, true, 4097, "1"},
    };
    EXPECT_EQ(OrderTrackingColumns(cols, links), (std::vector<int>{2, 1, 3, 5, 0}));

    const auto menu = BuildTrackedLinkMenu(links, true, false, "Lnk_3");
    ASSERT_EQ(menu.size(), 2u);  // openings left out, untracked link left out
    EXPECT_EQ(menu[0].Name, "Lnk_2");
    EXPECT_EQ(menu[0].Tag, 1002);
    EXPECT_TRUE(menu[1].Checked);
    // Numbered as the per-link list numbers it: the untracked link is not counted.
    EXPECT_TRUE(menu[1].Caption.endsWith(" 2")) << menu[1].Caption.toStdString();
    EXPECT_EQ(links.LinkNumber(2), 2);
    EXPECT_EQ(links.LinkNumber(0), 0);
    EXPECT_EQ(links.LinkNumber(-1), 0);
    EXPECT_TRUE(BuildTrackedLinkMenu(links, false, true, "").empty());

    EXPECT_EQ(LinkResults(links, true).size(), 3u);
    EXPECT_EQ(LinkResults(links, false).size(), 2u);
    const auto rows = LinkResults(links, true);
    EXPECT_STREQ(LinkResultIcon(rows[0]), "opening");
    EXPECT_STREQ(LinkResultIcon(rows[1]), "unsubscribe");
    EXPECT_STREQ(LinkResultIcon(rows[2]), "link");

    // A link no longer followed keeps its place while hits are recorded on
    // it (a message replaced after a send): its row, its number, its name;
    // the links after it keep counting from it.
    links.At(links.IndexOfId(0)).Hits = 3;
    const auto kept = LinkResults(links, true);
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[1].Id, 0);
    EXPECT_FALSE(kept[1].Tracked);
    EXPECT_EQ(kept[1].Hits, 3);
    EXPECT_EQ(links.LinkNumber(0), 1);
    EXPECT_EQ(links.LinkNumber(2), 3);
    EXPECT_TRUE(LinkTitle(links, 0, true, true).endsWith(" 1"));
    links.At(links.IndexOfId(0)).Hits = 0;

    // A card docked at the top or bottom: its bars, a scroll bar and 77, less its smaller side.
    EXPECT_EQ(ResultsCardAllowance(false, 30, 17, 400, 120), 0);
    EXPECT_EQ(ResultsCardAllowance(true, 30, 17, 400, 120), 30 + 17 + 77 - 120);
    EXPECT_EQ(ResultsCardAllowance(true, 30, 17, 100, 400), 30 + 17 + 77 - 100);
    EXPECT_EQ(DockedCardMaximum(600, 4), 482);

    struct Nav {
        int from, button;
        bool open;
        int to;
    } navs[] = {{1, 2, false, 3}, {1, 2, true, 2}, {3, 1, false, 1}, {2, 0, true, 0}, {0, 3, true, 3}, {0, 1, true, 0}};
    for (const Nav& n : navs) EXPECT_EQ(NavigateStatsPage(n.from, n.button, n.open), n.to) << n.from << n.button;

    EXPECT_EQ(EarliestResultStamp(Rows()), "202403051300");
    EXPECT_EQ(EarliestResultStamp({}).size(), 12u);
}

}  // namespace
