#include "platform/profile_ini.h"
#include "tracking/tracked_links.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(TrackedLinks, IdentifiersStayReservedWhileTheirEntryExists) {
    TTrackedLinks t;
    t.Clear(false, 1);
    for (const char* u : {"http://a", "http://b", "http://c"}) t.TrackLink(u, false);
    EXPECT_EQ(t.Items()[2].Id, 1);
    t.UntrackLink("HTTP://B");
    t.TrackLink("http://d", false);
    EXPECT_EQ(t.Items().back().Id, 3);
    EXPECT_EQ(t.TrackedLinkOrdinal(3), 3);  // openings, a, c, d
    EXPECT_EQ(t.TrackedLinkOrdinal(1), -1);

    // Tracking an address the table holds reuses its entry.
    t.TrackLink("http://B", true);
    EXPECT_EQ(t.Count(), 5);
    int32_t id = 0;
    bool usb = false;
    ASSERT_TRUE(t.FindTrackedLink("http://b", id, usb));
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(usb);

    t.Clear(false, 1);
    t.TrackLink("http://e", false);
    EXPECT_EQ(t.Items().back().Id, 0);
}

TEST(TrackedLinks, SyncAndPruneFollowTheDocument) {
    TTrackedLinks t;
    t.Clear(false, 1);
    int changes = 0;
    t.OnChange = [&] { ++changes; };
    t.SyncMessageLinks({" http://a/ ", "HTTP://caps", "mailto:x@y", "http://b"});
    ASSERT_EQ(t.Count(), 4);  // openings, a, mailto, b; capitals are not trackable
    EXPECT_EQ(t.Items()[1].Url, "http://a");
    EXPECT_GT(changes, 0);

    t.UntrackLink("http://b");
    t.SyncMessageLinks({"http://a", "http://b"});
    EXPECT_FALSE(t.Items()[3].Tracked);  // untracked by the user stays so
    EXPECT_FALSE(t.Items()[2].Tracked);  // the mailto link left the document
    EXPECT_TRUE(t.Items()[0].Tracked);

    t.PruneTrackedLinks({});
    EXPECT_FALSE(t.Items()[1].Tracked);
    EXPECT_TRUE(t.Items()[0].Tracked);
}

// Every entry of the address loses its unsubscribe flag, whatever the case
// of its letters or whether it is followed; nothing else of any entry moves.
TEST(TrackedLinks, ClearLinkUnsubscribeClearsEveryEntryOfTheAddress) {
    TTrackedLinks t;
    t.Clear(false, 1);
    t.Add({"http://a", true, true, 0, 4});
    t.Add({"http://b", true, true, 1, 0});
    t.Add({"HTTP://A", false, true, 2, 1});  // a stored table may hold an address twice
    int changes = 0;
    t.OnChange = [&] { ++changes; };
    t.ClearLinkUnsubscribe("http://A");
    EXPECT_FALSE(t.Items()[1].Unsubscribe);
    EXPECT_FALSE(t.Items()[3].Unsubscribe);
    EXPECT_TRUE(t.Items()[2].Unsubscribe);
    EXPECT_GE(changes, 1);
    const TTrackedLink& a = t.Items()[1];
    EXPECT_TRUE(a.Tracked);
    EXPECT_EQ(a.Id, 0);
    EXPECT_EQ(a.Hits, 4);
    EXPECT_FALSE(t.Items()[3].Tracked);
    int32_t id = -2;
    bool usb = true;
    ASSERT_TRUE(t.FindTrackedLink("http://a", id, usb));
    EXPECT_FALSE(usb);

    t.ClearLinkUnsubscribe("http://none");  // an address the table lacks changes no entry
    EXPECT_TRUE(t.Items()[2].Unsubscribe);
    EXPECT_EQ(t.Count(), 4);
}

TEST(TrackedLinks, StoredEntries) {
    struct Case {
        std::string entry;
        bool ok;
        TTrackedLink want;
    } cases[] = {
        {"1\xA4" "A\xA4http://x", true, {"http://x", true, false, 10, 0}},
        {"0\xA4" "FFFFFFFF\xA4-1\xA4" "0\xA4" "4", true, {"-1", false, false, -1, 4}},
        {"1\xA4" "2\xA4http://x/\xA4q\xA4" "1\xA4" "7", true, {"http://x/\xA4q", true, true, 2, 7}},
        {"1\xA4zz\xA4http://x", false, {}},
        {"1\xA4" "2\xA4http://x\xA4" "1\xA4" "many", false, {}},
    };
    for (const Case& c : cases) {
        TTrackedLink l;
        ASSERT_EQ(ParseTrackedLinkEntry(c.entry, '\xA4', l), c.ok) << c.entry;
        if (!c.ok) continue;
        EXPECT_EQ(l.Url, c.want.Url);
        EXPECT_EQ(l.Tracked, c.want.Tracked);
        EXPECT_EQ(l.Unsubscribe, c.want.Unsubscribe);
        EXPECT_EQ(l.Id, c.want.Id);
        EXPECT_EQ(l.Hits, c.want.Hits);
        EXPECT_EQ(ParseTrackedLinkEntry(TrackedLinkEntry(l), '\xA4', l), true);
    }
    EXPECT_EQ(TrackedLinkEntry({"-1", true, false, -1, 3}), "1\xA4" "FFFFFFFF\xA4-1\xA4" "0\xA4" "3");
}

TEST(TrackedLinks, IncludedIniRoundTripAndOlderLayouts) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Included.ini");
    {
        TTrackedLinks t;
        t.Clear(false, 1);
        t.TrackLink("http://a\xA4" "b", true);
        t.At(1).Hits = 5;
        ProfileIni ini(path);
        WriteTrackedLinks(ini, t);
        ini.UpdateFile();
    }
    ProfileIni ini(path);
    TTrackedLinks back;
    ReadTrackedLinks(ini, 1, {}, back);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Items()[1].Url, "http://a\xA4" "b");
    EXPECT_EQ(back.Items()[1].Hits, 5);

    // No openings entry stored: it comes first. No table at all: the message links.
    ProfileIni old(dir.filePath("old.ini"));
    old.WriteString("TrackedLinksEntries", "N0", "1\t3\thttp://z");
    ReadTrackedLinks(old, 0, {"http://y"}, back);
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(back.Items()[0].Id, -1);
    EXPECT_FALSE(back.Items()[0].Tracked);
    EXPECT_EQ(back.Items()[1].Id, 3);
    EXPECT_EQ(back.Items()[2].Url, "http://y");
    EXPECT_EQ(back.Items()[2].Id, 0);
}

}  // namespace

#include "datalist/data_list.h"
#include "datalist/row.h"
#include "tracking/links_grid.h"

namespace {

TEST(LinksGrid, TicksMoveTheUnsubscribeMarkAndReachTheTable) {
    TTrackedLinks table;
    table.Clear(false, 1);
    table.TrackLink("http://b", false);
    TDataList list;
    TLinksGrid grid(list);
    grid.Fill({"http://b/", "HTTP://a", "javascript:x()", "http://B"}, table, true);
    ASSERT_EQ(list.GetRowCount(), 3);
    // One row of the list per link, its ticks and answer as fields.
    EXPECT_EQ(list.GetRow(1)->GetTextView(), "1\t\t\thttp://b");
    EXPECT_EQ(grid.Row(0).Address, "HTTP://a");
    EXPECT_TRUE(grid.Row(1).Tracked);  // http://b

    EXPECT_FALSE(grid.ToggleTick(0, 0));  // capitals: not trackable
    EXPECT_FALSE(grid.ToggleTick(2, 0));  // javascript
    grid.SetAnswer("http://b", "404");
    grid.Fill({"http://b", "http://c"}, table, true);
    EXPECT_EQ(grid.Row(0).Answer, "404");
    ASSERT_TRUE(grid.ToggleTick(1, 1));
    EXPECT_TRUE(grid.Row(1).Tracked);
    ASSERT_TRUE(grid.ToggleTick(0, 1));  // the mark moves, the first row stays followed
    EXPECT_TRUE(grid.Row(0).Unsubscribe);
    EXPECT_FALSE(grid.Row(1).Unsubscribe);
    EXPECT_TRUE(grid.Row(1).Tracked);

    grid.ApplyLinkTicks(table, true);
    int32_t id = 0;
    bool usb = false;
    ASSERT_TRUE(table.FindTrackedLink("http://b", id, usb));
    EXPECT_TRUE(usb);
    ASSERT_TRUE(table.FindTrackedLink("http://c", id, usb));
    EXPECT_FALSE(usb);

    ASSERT_TRUE(grid.ToggleTick(0, 0));  // unfollowing drops the unsubscribe mark
    EXPECT_FALSE(grid.Row(0).Unsubscribe);
    grid.ApplyLinkTicks(table, true);
    EXPECT_FALSE(table.FindTrackedLink("http://b", id, usb));
}

// An address or an answer holding the separator stays one field.
TEST(LinksGrid, ValuesKeepTheirField) {
    TTrackedLinks table;
    TDataList list;
    TLinksGrid grid(list);
    grid.Fill({"http://a/x\ty", " http://b/\"q\" "}, table, false);
    ASSERT_EQ(grid.Count(), 2);
    EXPECT_EQ(grid.Row(0).Address, " http://b/\"q\" ");  // kept as written: no trimming, no quotes
    EXPECT_EQ(grid.Row(1).Address, "http://a/x y");
    grid.SetAnswer("http://a/x y", "refused\tby peer");
    EXPECT_EQ(grid.Row(1).Answer, "refused by peer");
    EXPECT_EQ(grid.Row(1).Address, "http://a/x y");
}

// The entry of a link-hit column: found by its caption, and only while every
// entry before it has its column.
TEST(FindLinkOfColumn, ByCaptionInTableOrder) {
    TTrackedLinks table;
    table.Clear(false, 1);  // the openings, -1
    table.TrackLink("http://a", false);  // 0
    table.TrackLink("http://b", true);   // 1
    const std::vector<std::string> all{"Email", "-1", "0", "1"};
    struct Case {
        std::vector<std::string> columns;
        const char* caption;
        int32_t id;  // -2: none
    };
    const Case cases[] = {
        {all, "1", 1},
        {all, "-1", -1},
        {all, "0", 0},
        {all, "Email", -2},               // not a link column
        {all, "", -2},
        {all, "2", -2},                    // no entry has it
        {{"Email", "-1", "1"}, "1", -2},   // the column of link 0 is missing: the search ends there
        {{"Email", "0", "1"}, "0", -2},    // even the openings' column missing ends it
        {{"1", "0", "-1"}, "1", 1},        // the grid's order does not matter
    };
    for (const Case& c : cases) {
        const TTrackedLink* link = FindLinkOfColumn(table, c.columns, c.caption);
        if (c.id == -2) {
            EXPECT_EQ(link, nullptr) << c.caption;
        } else {
            ASSERT_NE(link, nullptr) << c.caption;
            EXPECT_EQ(link->Id, c.id);
        }
    }
    EXPECT_TRUE(FindLinkOfColumn(table, all, "1")->Unsubscribe);
    EXPECT_EQ(FindLinkOfColumn(TTrackedLinks(), all, "1"), nullptr);  // an empty table
}

TEST(LinksGrid, PreviewAddresses) {
    TLinkRow stop{true, true, "", "http://shop/stop"};
    EXPECT_EQ(PreviewAddress(stop, true, 1, "http://t/www/", 2, "FR"), "http://t/www/2/frcf.htm?mel={Email}");
    EXPECT_EQ(PreviewAddress(stop, true, 0, "http://t/www/", 2, "fr"), "http://shop/stop");
    EXPECT_FALSE(PreviewAllowed("mailto:a@b"));
    EXPECT_FALSE(PreviewAllowed("http://yourunsubscribelink"));
    EXPECT_TRUE(PreviewAllowed("https://a"));
    EXPECT_EQ(AnswerClassKey("301"), "qsHttpRedirection");
    EXPECT_EQ(AnswerClassKey("timeout"), "");
}

}  // namespace
