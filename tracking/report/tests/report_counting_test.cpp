#include "report_fixture.h"

#include <gtest/gtest.h>
#include <numeric>

namespace {

const QDateTime kStart(QDate(2026, 7, 1), QTime(10, 0));

TTrackingReport MakeReport(int emails = 100)
{
    LoadShippedDictionary();
    TTrackingReport report;
    report.FirstDate = kStart;
    report.SetDayRange(2);
    report.CampaignEmailCount = emails;
    AddStandardLinks(report);
    return report;
}

TEST(ReportCounting, PeriodBoundsFirstHourAndWholeLastDay)
{
    TTrackingReport report = MakeReport();
    const std::vector<TResultRow> hits = {
        Hit(kStart.addSecs(-60), "a", -1),                             // 09:59 on the first day: outside
        Hit(kStart, "a", -1),                                          // 10:00: slot 0
        Hit(QDateTime(QDate(2026, 7, 3), QTime(23, 59)), "a", 0),      // last day, any hour: inside
        Hit(QDateTime(QDate(2026, 7, 4), QTime(0, 0)), "b", -1),       // the day after: outside
        Hit(kStart, "b", 42),                                          // unknown link: not in the totals
        {"2026xx011000", "c", "-1", "0", {}, {}, {}, {}, {}},          // bad date
    };
    ASSERT_TRUE(report.Count(hits));
    const TReportTotals& t = report.Totals();
    EXPECT_EQ(t.HitsUsed, 2);
    EXPECT_EQ(t.HitsTotal, 4);
    EXPECT_EQ(t.RealOpenings, 1);
    EXPECT_EQ(t.Clicks, 1);
    // b's only rows were not counted: b is no distinct e-mail.
    EXPECT_EQ(t.DistinctEmails, 1);
    EXPECT_EQ(report.Grid(0, 0), 1);
    EXPECT_EQ(report.Grid((2 * 24) + 23 - 10, 1), 1);
}

// The hits recorded are the service's: an opening inferred from a click
// (virtual) is shown apart, inside the period or outside it.
TEST(ReportCounting, InferredOpeningsAreNotRecordedHits)
{
    TTrackingReport report = MakeReport();
    ASSERT_TRUE(report.Count({
        Hit(kStart.addSecs(-180), "a", -1, true),  // outside the period
        Hit(kStart.addSecs(-60), "a", 0),          // outside the period
        Hit(kStart.addSecs(60), "b", -1, true),
        Hit(kStart.addSecs(180), "b", 0),
        Hit(kStart.addSecs(240), "c", -1),
        Hit(kStart.addSecs(300), "c", 1),
    }));
    EXPECT_EQ(report.Expand("<%HIT_COUNT%> <%HIT_USED%> <%HIT_RECORDED%> <%HIT_RECORDED_USED%> <%OPEN_VIRTUAL_COUNT%>"),
              "6 4 4 3 1");
    // The pie shares out every hit of the period, the inferred opening
    // included: its openings are the openings in all.
    const std::vector<int> pie = report.PieValues();
    EXPECT_EQ(std::accumulate(pie.begin(), pie.end(), 0), 4);
    EXPECT_EQ(std::to_string(pie[0]), report.Expand("<%OPEN_TOTAL_COUNT%>"));
}

TEST(ReportCounting, RecipientsAreClosedOnTheirOwnRows)
{
    TTrackingReport report = MakeReport();
    // a's last row lies outside the period; a still counts once, and its
    // click is never merged with b's opening.
    const std::vector<TResultRow> hits = {
        Hit(kStart.addSecs(3600), "a", 0),
        Hit(kStart.addDays(5), "a", -1),
        Hit(kStart.addSecs(7200), "b", -1),
        Hit(kStart.addSecs(7300), "b", 5),
        Hit(kStart.addSecs(7400), "c", -1, true),
    };
    ASSERT_TRUE(report.Count(hits));
    const TReportTotals& t = report.Totals();
    EXPECT_EQ(t.DistinctEmails, 3);
    EXPECT_EQ(t.DistinctClickers, 1);
    EXPECT_EQ(t.ClickersNoRealOpen, 1);
    EXPECT_EQ(t.ClickersRealOpen, 0);
    EXPECT_EQ(t.DistinctOpeners, 2);
    EXPECT_EQ(t.DistinctRealOpeners, 1);
    EXPECT_EQ(t.VirtualOpenings, 1);
    EXPECT_EQ(t.DistinctUnsubscribers, 1);
    EXPECT_EQ(report.LinkDistinct(1), 1);
    EXPECT_EQ(report.LinkDistinct(0), 2);
}

TEST(ReportCounting, EstimateRoundsHalvesToEvenAndIsCappedByTheCampaign)
{
    // (1) = 3 real openers, (3) = 2 of them clicked, 1 clicker never opened:
    // (1 + 2) × 3 ÷ 2 = 4.5 → 4.
    const std::vector<TResultRow> hits = {
        Hit(kStart, "a", -1), Hit(kStart, "a", 0),  //
        Hit(kStart, "b", -1), Hit(kStart, "b", 1),  //
        Hit(kStart, "c", -1),                       //
        Hit(kStart, "d", 0),
    };
    struct Case {
        int emails, estimate;
    } cases[] = {{100, 4}, {4, 4}, {3, 0}};
    for (const Case& c : cases) {
        TTrackingReport report = MakeReport(c.emails);
        ASSERT_TRUE(report.Count(hits));
        EXPECT_EQ(report.Totals().EstimatedOpenings, c.estimate) << c.emails;
    }
}

TEST(ReportCounting, FirstDateFromTheFileAndAbort)
{
    TTrackingReport report = MakeReport();
    report.Options = trOptionFirstDateInFile | trOptionSortEmails;
    const QDateTime early(QDate(2026, 6, 20), QTime(7, 30));
    const std::vector<TResultRow> hits = {Hit(early.addDays(1), "b", 0), Hit(early, "a", -1)};
    ASSERT_TRUE(report.Count(hits));
    EXPECT_EQ(report.FirstDate, early);
    EXPECT_EQ(report.Totals().HitsUsed, 2);
    EXPECT_EQ(report.Grid(0, 0), 1);

    report.OnProgress = [](int action, int) { return action == 1; };
    EXPECT_FALSE(report.Count(hits));
}

}  // namespace
