#pragma once
// TTrackingReport: turns a campaign's hits ("Tracking/Results.txt") into a
// small static site: four report pages, twenty period pages (ten for clicks,
// ten for openings) and the chart pictures they show. The pages come from
// templates ("Datas/Loc/trktpl/" + language code + page name) whose tokens
// "<% NAME(args) %>" are replaced by counts, ratios and tables.
//
// The hits are walked once, in recipient (digest) order, into a flat grid of
// hour slots per tracked entry; every table and chart reads that grid. Link
// titles and addresses are written into pages as text, never as markup.
#include "tracking/results_merge.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct TMapHitRec {
    int32_t LinkId = 0;  // -1 the openings entry
    std::string Title;   // Windows-1252
    std::string Url;
    uint8_t Kind = 0;    // 0 tracked link, 1 unsubscribe link, 2 opening
};

enum TTrackingReportOption : unsigned { trOptionFirstDateInFile = 1, trOptionSortEmails = 2 };

// The thirteen totals, in the order DEBUGINFO writes them.
struct TReportTotals {
    int DistinctOpeners = 0;
    int DistinctRealOpeners = 0;    // (1)
    int ClickersNoRealOpen = 0;
    int ClickersRealOpen = 0;       // (3)
    int RealOpenings = 0;
    int VirtualOpenings = 0;
    int HitsTotal = 0;
    int HitsUsed = 0;
    int DistinctEmails = 0;
    int DistinctClickers = 0;       // (2)
    int Clicks = 0;
    int DistinctUnsubscribers = 0;
    int EstimatedOpenings = 0;
    // Not among the thirteen: the openings inferred from a click that hits
    // total counts, which the service never recorded.
    int VirtualHitsTotal = 0;
};

// Result of tallying one hit row.
enum TTallyResult { trCounted = 0, trBadDate = 1, trUnknownLink = 2, trOutside = 3 };

class TTrackingReport {
public:
    static constexpr int kSlotsPerLink = 4488;  // 187 days of 24 hours
    static constexpr int kPeriodCount = 10;
    static constexpr std::array<int, kPeriodCount> kPeriodHours = {24, 48, 72, 168, 336, 504, 744, 1488, 2976, 4464};
    static constexpr int kPageCount = 4;

    enum State { stIdle = 0, stPreparing = 2, stPages = 3, stChart = 4, stFinished = 5 };
    enum Colour { PieFirst, PieLast, TableBorder, TableHeaderBackground, TableHeaderFont, TableEvenRow, TableOddRow, kColourCount };

    TTrackingReport();

    // ---- properties ----
    QString HitsFile;
    QDateTime CampaignStartDate;  // local
    int CampaignEmailCount = 0;
    QString OutputPath;           // with a trailing "/"
    unsigned Options = 0;
    QDateTime FirstDate;          // local; the start of the period
    // The language code of the template names; empty: the interface language.
    std::string LanguageCode;
    void SetTemplatePath(const QString& path);  // reads the page titles
    const QString& TemplatePath() const { return FTemplatePath; }
    void SetDayRange(int days) { FDayRange = days > 186 ? 186 : (days < 0 ? 0 : days); }
    int DayRange() const { return FDayRange; }

    // Action 0 start, 1 step (percent), 2 end; answers true to abort.
    std::function<bool(int action, int percent)> OnProgress;
    std::function<void()> OnStateChange;

    // ---- links ----
    void ClearLinks();
    // Ignored when a record of that identifier exists.
    void AddLink(int32_t linkId, uint8_t kind, const std::string& title, const std::string& url);
    const std::vector<TMapHitRec>& Links() const { return FLinks; }
    int OpeningIndex() const { return FOpening; }

    // ---- a run ----
    // Counts the hits (no list: `HitsFile`), then writes every page and chart.
    // False when the hits cannot be loaded or the count was aborted.
    bool Generate(const std::vector<TResultRow>* hits);
    // Counting alone (with the estimate): prepares the grid and totals.
    bool Count(const std::vector<TResultRow>& hits);
    // The pie's share of each link record after a count: its hits in the
    // period, the openings inferred from a click included, as the tables,
    // the histograms and the openings in all count them.
    std::vector<int> PieValues() const;
    // Expands one template with the figures of the last count.
    std::string Expand(std::string_view tpl);
    void SetCurrentPeriod(int period) { FPeriod = period; }
    void SetOpensPage(bool opens) { FOpensPage = opens; }

    const TReportTotals& Totals() const { return FTotals; }
    int LinkHits(int pos) const { return FLinkHits[size_t(pos)]; }
    int LinkDistinct(int pos) const { return FLinkDistinct[size_t(pos)]; }
    int Grid(int slot, int pos) const { return FGrid[size_t(slot) * FLinks.size() + size_t(pos)]; }
    // Slot sums of a period: the openings entry, or the sum of ordinary links.
    std::vector<int> SlotSums(bool openings, int hours) const;
    uint32_t ColourValue(Colour c) const { return FColours[c]; }

    QString GetPageTitle(int page) const { return FTitles[size_t(page)]; }
    QString GetPageFile(int page) const;
    static const char* PageName(int page);
    // "click_24h.htm", "open_4w.htm"; with `chart` the ".bmp" name.
    static std::string PeriodName(bool openings, int period, bool chart);
    static std::string PeriodLabel(int period);
    State GetState() const { return FState; }
    QString GetStateText() const;

private:
    void SetState(State s, const std::string& chart = {});
    void ComputeBounds();
    TTallyResult TallyRow(const TResultRow& row);
    void CloseRecipient();
    void Estimate();
    std::string TokenValue(int token, const std::vector<std::string>& args);
    std::string LinkTable(const std::vector<std::string>& args);
    std::string FrameTable(const std::vector<std::string>& args);
    std::string Ratio(double a, double b) const;
    std::string Average(double a, double b) const;
    std::string SelectOptions(bool openings) const;
    std::string RowColour(int row) const;
    bool IsFrench() const;
    std::string Lang() const;
    QString TemplateFile(const char* page) const;
    void GeneratePage(int page);
    void GeneratePeriodPages(bool openings);
    void DrawHistograms(bool openings);
    void DrawPie();
    void DrawBars(bool distinct);

    QString FTemplatePath;
    int FDayRange = 186;
    std::vector<TMapHitRec> FLinks;
    int FOpening = -1;
    std::vector<int> FGrid;
    std::vector<int> FLinkHits, FLinkDistinct;
    TReportTotals FTotals;
    // Per-recipient tallies.
    std::vector<int> FRecHits;
    int FRecReal = 0, FRecVirtual = 0, FRecClicks = 0, FRecUnsub = 0;
    bool FRecCounted = false;
    std::unordered_map<int64_t, int> FOffsets;  // UTC hour → local offset in minutes
    // Period bounds (local).
    int64_t FFirstDay = 0, FLastDay = 0;
    int FFirstHour = 0;
    std::array<uint32_t, kColourCount> FColours{};
    std::array<QString, kPageCount> FTitles;
    State FState = stIdle;
    std::string FChartName;
    int FPeriod = 0;
    bool FOpensPage = false;
};

// The row-piece placeholders: "$1" … "$9" the values given (missing ones
// dropped with their "$"), "$$" a "$", any other "$x" kept as written.
std::string FillRowPiece(std::string_view piece, const std::vector<std::string>& values);
