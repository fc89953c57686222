/*
 * Turns tracked hits into a folder of HTML pages and BMP charts. Generate takes or loads the rows,
 * lets Count tally them, then makes each page by expanding its template and drawing its charts.
 * Count fills the state that tokens and charts read afterwards: an hourly grid, counts per link
 * and FTotals. Its arrays are sized by the link list, so links are added first. FOpensPage and
 * FPeriod choose what the frame tokens show, and FColours carries the colours a template sets over
 * to the charts. Page text and link titles are held as cp1252 bytes.
 */
#include "tracking/report/tracking_report.h"
#include "platform/safe_file.h"

#include "foundation/html_entities.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "foundation/util2.h"
#include "platform/cp1252.h"
#include "platform/process_messages.h"
#include "platform/special_folders.h"
#include "tracking/report/report_charts.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// The index is the page number. GeneratePage picks the charts by it and takes page 2 as the
// openings page, so the order is fixed.
const char* const kPageNames[4] = {"global.htm", "clicks.htm", "opens.htm", "links.htm"};
// In the order of the colour indexes of the class: SETCOLOR stores by position in this list, while
// rows and charts read by index name.
const char* const kColourNames[7] = {"PIE_FIRST_COLOR", "PIE_LAST_COLOR",  "TABLE_BORDER", "TABLE_HEADER_BACKGROUND",
                                     "TABLE_HEADER_FONT", "TABLE_EVEN_ROW", "TABLE_ODD_ROW"};

// Values start at 1 because Expand uses 0 for "no such token" and takes the position in
// kTokenNames plus 1. A new token goes in at the same place in both lists.
enum Token {
    tkStartDate = 1, tkEmailCountCampaign, tkUnsubCount, tkUnsubRatio, tkHitCount, tkHitUsed, tkEmailCount,
    tkOpenDistinctCount, tkOpenDistinctRatio, tkOpenTotalCount, tkOpenTotalRatio, tkOpenEstimateCount,
    tkOpenEstimateRatio, tkOpenEstimateVisible, tkOpenProspectAverage, tkOpenSelectOptions, tkClickDistinctCount,
    tkClickDistinctRatio, tkClickDistinctOpenRatio, tkClickTotalCount, tkClickTotalRatio, tkClickTotalOpenRatio,
    tkClickProspectAverage, tkClickUnsubCount, tkClickSelectOptions, tkOpenSelectValue, tkClickSelectValue,
    tkLinkTable, tkFrameChartUri, tkFrameTable, tkFrameDefaultUri, tkSetColor, tkDebugInfo,
    // The hits the service recorded (hits total and hits used without the
    // openings inferred from a click), and those inferred openings apart.
    tkHitRecorded, tkHitRecordedUsed, tkOpenVirtualCount,
    // Clicks per recipient who reacted, an average like the other "per" figures.
    tkClickResponderAverage
};
// Has to name the last token. It sizes kTokenNames: a name too many does not compile, but a
// missing one compiles and leaves a null pointer in the table that Expand searches.
constexpr int kTokenCount = tkClickResponderAverage;

const char* const kTokenNames[kTokenCount] = {
    "CAMPAIGN_START_DATE", "CAMPAIGN_EMAIL_COUNT", "CAMPAIGN_UNSUBSCRIBE_COUNT", "CAMPAIGN_UNSUBSCRIBE_RATIO",
    "HIT_COUNT", "HIT_USED", "EMAIL_COUNT", "OPEN_DISTINCT_COUNT", "OPEN_DISTINCT_RATIO", "OPEN_TOTAL_COUNT",
    "OPEN_TOTAL_RATIO", "OPEN_ESTIMATE_COUNT", "OPEN_ESTIMATE_RATIO", "OPEN_ESTIMATE_VISIBLE",
    "OPEN_PROSPECT_AVERAGE", "OPEN_SELECT_OPTIONS", "CLICK_DISTINCT_COUNT", "CLICK_DISTINCT_RATIO",
    "CLICK_DISTINCT_OPEN_RATIO", "CLICK_TOTAL_COUNT", "CLICK_TOTAL_RATIO", "CLICK_TOTAL_OPEN_RATIO",
    "CLICK_PROSPECT_AVERAGE", "CLICK_UNSUBSCRIBE_COUNT", "CLICK_SELECT_OPTIONS", "OPEN_SELECT_VALUE",
    "CLICK_SELECT_VALUE", "LINK_TABLE", "FRAME_CHART_URI", "FRAME_TABLE", "FRAME_DEFAULT_URI", "SETCOLOR",
    "DEBUGINFO", "HIT_RECORDED", "HIT_RECORDED_USED", "OPEN_VIRTUAL_COUNT", "CLICK_RESPONDER_AVERAGE"};

// Same order as the values that the DEBUGINFO token gathers in TokenValue. The labels are UTF-8
// here and are converted to cp1252 when written.
const char* const kDebugLabels[13] = {"ouvertures distinctes(réelles ou virtuelles) ",
                                      "(1)ouverture réelles distinctes",
                                      "clics disctincts sans ouverture réelle",
                                      "(3)click disctincts avec ouverture réelle",
                                      "ouvertures cumulées réelles",
                                      "ouvertures cumulées virtuelles",
                                      "nombre de hits total",
                                      "nombre de hits ceux utilisés dans la période",
                                      "nombre d'emails disctincts",
                                      "(2)click distinct par destinataire",
                                      "clicks cumulés",
                                      "compteurs distincts de désincriptions",
                                      "ouvertures estimées (1) * (2) / (3)"};


std::string Utf8ToAnsi(const QString& s) { return cp1252::FromQString(s); }
QString AnsiToQ(const std::string& s) { return cp1252::ToQString(s); }

// Replaces only the first "%s"; a text without one comes back unchanged.
std::string Format1(const std::string& fmt, const std::string& s)
{
    std::string out = fmt;
    const size_t p = out.find("%s");
    if (p != std::string::npos)
        out.replace(p, 2, s);
    return out;
}

// "%d" is looked for after s has been put in, so s itself must not contain "%d".
std::string Format2(const std::string& fmt, const std::string& s, int n)
{
    std::string out = Format1(fmt, s);
    const size_t p = out.find("%d");
    if (p != std::string::npos)
        out.replace(p, 2, std::to_string(n));
    return out;
}

// Reads "$" or "#" followed by hexadecimal digits, otherwise decimal: "#FF0000" is red and "255"
// is 0x0000FF, blue. On failure value is left untouched, so the caller keeps the colour it had.
bool ReadColourValue(std::string text, uint32_t& value)
{
    text = TrimText(text);
    if (text.empty())
        return false;
    int base = 10;
    size_t start = 0;
    if (text[0] == '$' || text[0] == '#') {
        base = 16;
        start = 1;
    }
    if (start >= text.size())
        return false;
    uint64_t v = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const int d = HexValue(text[i]);
        // In a decimal number the letters A to F are digits of 10 or more and are refused here.
        if (d < 0 || d >= base)
            return false;
        v = v * base + d;
        // Tested after each digit, so v stays within 32 bits and the next multiplication cannot
        // overflow its 64 bits.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    // Only the low 24 bits are kept, as red, green and blue from high to low.
    value = uint32_t(v) & 0xFFFFFF;
    return true;
}

QColor ToQColor(uint32_t rgb) { return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)); }

// An empty path stays empty, as a slash alone would turn it into the root folder.
QString WithSlash(QString p)
{
    if (!p.isEmpty() && !p.endsWith(u'/'))
        p += u'/';
    return p;
}

}  // namespace

// Replaces $1 to $9 by the values and "$$" by "$". Inserted values go straight to the output and
// are not read again, so a link title that contains "$1" is shown as written.
std::string FillRowPiece(std::string_view piece, const std::vector<std::string>& values)
{
    std::string out;
    out.reserve(piece.size() + 16);
    for (size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c != '$' || i + 1 >= piece.size()) {
            out += c;
            continue;
        }
        const char n = piece[i + 1];
        if (n == '$') {
            out += '$';
            ++i;
        } else if (n >= '1' && n <= '9') {
            // "$9" with two values gives k = 8, which is beyond the list, so nothing is written;
            // the digit is skipped all the same.
            const size_t k = size_t(n - '1');
            if (k < values.size())
                out += values[k];
            ++i;
        } else {
            // "$0" ends up here too and stays as it is, since the numbering starts at 1.
            out += c;
            out += n;
            ++i;
        }
    }
    return out;
}

TTrackingReport::TTrackingReport()
{
    FirstDate = QDateTime::currentDateTime();
    // This reads the page titles in the current language. If LanguageCode is set later, the titles
    // change only when the template path is set again.
    SetTemplatePath(special_folders::ProgramFolder() + QStringLiteral("/Datas/Loc/trktpl/"));
    OutputPath = special_folders::ProgramFolder() + QStringLiteral("/Report/");
    FColours.fill(0xFFFFFF);
}

// LanguageCode overrides the interface language for this report. Template names, date layout and
// page titles follow the result.
std::string TTrackingReport::Lang() const { return LanguageCode.empty() ? UILanguage() : LanguageCode; }

bool TTrackingReport::IsFrench() const { return SameTextAscii(Lang(), "fr"); }

// The language is put directly in front of the page name, as in "frglobal.htm". If no file matches
// in any letter case, the plain path is returned, and the callers handle the failed open.
QString TTrackingReport::TemplateFile(const char* page) const
{
    const QString rel = QString::fromStdString(Lang()) + QString::fromLatin1(page);
    const QString found = special_folders::FindNoCase(FTemplatePath, rel);
    return found.isEmpty() ? WithSlash(FTemplatePath) + rel : found;
}

void TTrackingReport::SetTemplatePath(const QString& path)
{
    FTemplatePath = WithSlash(path);
    for (int i = 0; i < kPageCount; ++i) {
        // The file name is the fallback and stays if the template cannot be opened or has no
        // complete title.
        FTitles[size_t(i)] = QString::fromLatin1(kPageNames[i]);
        QFile f(TemplateFile(kPageNames[i]));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        std::string text;
        // Only the start of the file is searched. Line ends are cut off and the pieces joined, so
        // a title that runs over two lines is still found; a line longer than the read limit
        // arrives in parts that join up again.
        while (!f.atEnd() && text.size() < 1024) {
            QByteArray line = f.readLine(1024);
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            text.append(line.constData(), size_t(line.size()));
        }
        const size_t a = text.find("<title>");
        if (a == std::string::npos)
            continue;
        const size_t b = text.find("</title>");
        // 7 is the length of "<title>". The closing tag must not stand before the end of the
        // opening one, or the length below would be negative.
        if (b == std::string::npos || b < a + 7)
            continue;
        FTitles[size_t(i)] = AnsiToQ(text.substr(a + 7, b - a - 7));
    }
}

const char* TTrackingReport::PageName(int page) { return kPageNames[page]; }

QString TTrackingReport::GetPageFile(int page) const { return WithSlash(OutputPath) + QString::fromLatin1(kPageNames[page]); }

// Builds the file name shared by period pages, charts, option lists and frame addresses, so that
// links and files match. Weeks are whole: 744 hours give 744 / 168 = 4, hence "4w". Two periods
// with the same result would overwrite each other's files.
std::string TTrackingReport::PeriodName(bool openings, int period, bool chart)
{
    const int hours = kPeriodHours[size_t(period)];
    std::string name = openings ? "open_" : "click_";
    name += hours < 168 ? std::to_string(hours) + "h" : std::to_string(hours / 168) + "w";
    name += chart ? ".bmp" : ".htm";
    return name;
}

// Splits hours from weeks at 168 like PeriodName, so label and file name agree: 744 hours read as
// 4 weeks.
std::string TTrackingReport::PeriodLabel(int period)
{
    const int hours = kPeriodHours[size_t(period)];
    if (hours < 168)
        return std::to_string(hours) + " " + Translate("qsReportHours");
    const int weeks = hours / 168;
    return std::to_string(weeks) + " " + Translate(weeks < 2 ? "qsReportWeek" : "qsReportWeeks");
}

void TTrackingReport::ClearLinks()
{
    FLinks.clear();
    FOpening = -1;
}

// The first entry for a link number wins and later ones are ignored. The order of adding is the
// order in tables and charts. FOpening keeps the index of the first entry of kind 2, or -1.
void TTrackingReport::AddLink(int32_t linkId, uint8_t kind, const std::string& title, const std::string& url)
{
    for (const TMapHitRec& r : FLinks)
        if (r.LinkId == linkId)
            return;
    FLinks.push_back({linkId, title, url, kind});
    if (kind == 2 && FOpening < 0)
        FOpening = int(FLinks.size()) - 1;
}

void TTrackingReport::SetState(State s, const std::string& chart)
{
    // Set before the callback runs, because GetStateText reads it. Each chart is reported even if
    // the state stays stChart, as its name differs.
    FChartName = chart;
    if (s == FState && s != stChart)
        return;
    FState = s;
    if (OnStateChange)
        OnStateChange();
}

QString TTrackingReport::GetStateText() const
{
    switch (FState) {
    case stPreparing: return TranslateQ("qsReportPrepareMsg");
    case stPages: return TranslateQ("qsReportPagesGenerationMsg");
    case stChart: return UiText(Format1(Translate("qsReportGraphicGenerationMsg"), FChartName));
    case stFinished: return TranslateQ("qsReportFinishedMsg");
    default: return {};
    }
}

// Has to run again whenever FirstDate changes. The first hour limits only the first day, and the
// last day counts in full.
void TTrackingReport::ComputeBounds()
{
    // Julian day numbers: only their differences matter.
    FFirstDay = FirstDate.date().toJulianDay();
    FFirstHour = FirstDate.time().hour();
    FLastDay = FirstDate.date().addDays(FDayRange).toJulianDay();
}

// ---- counting ----------------------------------------------------------------------

TTallyResult TTrackingReport::TallyRow(const TResultRow& row)
{
    const std::string& dt = row.DT;
    if (dt.size() != 12 || !std::all_of(dt.begin(), dt.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return trBadDate;
    // Turns a run of characters into a number; the test above has made sure that they are digits.
    auto num = [&dt](size_t at, size_t len) {
        int v = 0;
        for (size_t i = at; i < at + len; ++i)
            v = v * 10 + (dt[i] - '0');
        return v;
    };
    const int year = num(0, 4), month = num(4, 2), day = num(6, 2), hour = num(8, 2), minute = num(10, 2);
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59)
        return trBadDate;
    // UTC to local time per instant; the offset of each UTC hour is asked once.
    const int64_t utcHour = int64_t(QDate(year, month, day).toJulianDay()) * 24 + hour;
    // Rows often share an hour, so the offset is kept by UTC hour and the time zone is asked only
    // for a new one.
    auto found = FOffsets.find(utcHour);
    if (found == FOffsets.end()) {
        const QDateTime utc(QDate(year, month, day), QTime(hour, 0), Qt::UTC);
        found = FOffsets.emplace(utcHour, utc.toLocalTime().offsetFromUtc() / 60).first;
    }
    // In minutes, so that offsets that are not whole hours work: 09:00 UTC at +120 minutes becomes
    // 11:00 local time.
    const int64_t localMinutes = utcHour * 60 + minute + found->second;
    // Rounds down for negative values too, where plain division would round towards zero: -1 gives
    // day -1, not 0.
    const int64_t d = localMinutes >= 0 ? localMinutes / 1440 : (localMinutes - 1439) / 1440;
    const int h = int((localMinutes - d * 1440) / 60);
    // With a start at 05:00, a hit at 00:00 on the same day is outside. This is tested before the
    // link, so such a row is trOutside whatever its UID.
    if (d < FFirstDay || d > FLastDay || (d == FFirstDay && h < FFirstHour))
        return trOutside;
    int pos = -1;
    char* end = nullptr;
    // The whole text must be a number. An empty one would read as 0 and match the link numbered 0,
    // hence the separate test.
    const long id = std::strtol(row.UID.c_str(), &end, 10);
    if (!row.UID.empty() && end && *end == '\0')
        for (size_t i = 0; i < FLinks.size(); ++i)
            if (FLinks[i].LinkId == id) {
                pos = int(i);
                break;
            }
    if (pos < 0)
        return trUnknownLink;
    if (pos == FOpening) {
        // The Virtual mark splits only the openings here; for a click it makes no difference to
        // the counters.
        const bool isVirtual = std::atoi(row.Virtual.c_str()) != 0;
        if (isVirtual) {
            ++FTotals.VirtualOpenings;
            ++FRecVirtual;
        } else {
            ++FTotals.RealOpenings;
            ++FRecReal;
        }
    } else if (FLinks[size_t(pos)].Kind == 0) {
        // Kind 0 is an ordinary link and kind 1 an unsubscribe link. A further entry of kind 2
        // adds to neither counter but still gets its hits in the grid.
        ++FRecClicks;
    } else if (FLinks[size_t(pos)].Kind == 1) {
        ++FRecUnsub;
    }
    // Hours since the start of the period: with a start at 05:00, midnight of the next day is 24 +
    // 0 - 5 = 19.
    const int64_t slot = (d - FFirstDay) * 24 + h - FFirstHour;
    // The grid holds one group of links after another, slot by slot. A hit past the last slot is
    // left out of the grid but still counts in the totals.
    if (slot >= 0 && slot < kSlotsPerLink)
        ++FGrid[size_t(slot) * FLinks.size() + size_t(pos)];
    ++FRecHits[size_t(pos)];
    ++FLinkHits[size_t(pos)];
    FRecCounted = true;
    return trCounted;
}

// Turns the counters of one recipient into "distinct" totals and clears them for the next. It
// relies on a recipient's rows being next to each other. If none of them counted, the totals stay
// as they are.
void TTrackingReport::CloseRecipient()
{
    if (FRecCounted) {
        for (size_t i = 0; i < FLinks.size(); ++i)
            if (FRecHits[i] > 0)
                ++FLinkDistinct[i];
        if (FRecReal || FRecVirtual)
            ++FTotals.DistinctOpeners;
        if (FRecReal)
            ++FTotals.DistinctRealOpeners;
        // An inferred opening does not count as real here. This test and the next split the
        // clickers into two groups without overlap, which Estimate needs.
        if (FRecClicks && !FRecReal)
            ++FTotals.ClickersNoRealOpen;
        if (FRecClicks && FRecReal)
            ++FTotals.ClickersRealOpen;
        if (FRecClicks)
            ++FTotals.DistinctClickers;
        FTotals.Clicks += FRecClicks;
        if (FRecUnsub)
            ++FTotals.DistinctUnsubscribers;
        ++FTotals.DistinctEmails;
    }
    std::fill(FRecHits.begin(), FRecHits.end(), 0);
    FRecReal = FRecVirtual = FRecClicks = FRecUnsub = 0;
    FRecCounted = false;
}

// Scales the real openers by the share of clickers whose opening was recorded. With 40 real
// openers, 20 clickers with and 10 without a real opening, the result is (10 + 20) * 40 / 20 = 60.
// Fewer than two in either divisor group or opener count gives no estimate.
void TTrackingReport::Estimate()
{
    FTotals.EstimatedOpenings = 0;
    const int r1 = FTotals.DistinctRealOpeners, r3 = FTotals.ClickersRealOpen;
    if (r3 > 1 && r1 > 1) {
        const double v = double(FTotals.ClickersNoRealOpen + r3) * r1 / r3;
        const int e = int(std::nearbyint(v));  // halves to even in the default rounding mode
        // More openings than recipients cannot be right, so the result becomes 0, which the tokens
        // show as "nc".
        FTotals.EstimatedOpenings = e > CampaignEmailCount ? 0 : e;
    }
}

// Rebuilds the counts from the given rows and returns false if the progress callback stops it. The
// totals are then incomplete, and Generate writes no pages from them.
bool TTrackingReport::Count(const std::vector<TResultRow>& hits)
{
    ProcessMessages();
    const size_t links = FLinks.size();
    FGrid.assign(links * kSlotsPerLink, 0);
    FLinkHits.assign(links, 0);
    FLinkDistinct.assign(links, 0);
    FRecHits.assign(links, 0);
    FTotals = {};
    FOpening = -1;
    for (size_t i = 0; i < links; ++i)
        if (FLinks[i].Kind == 2) {
            FOpening = int(i);
            break;
        }
    ComputeBounds();
    SetState(stPreparing);

    // Pointers are sorted, not rows, so the caller's list is neither copied nor changed.
    std::vector<const TResultRow*> order;
    order.reserve(hits.size());
    for (const TResultRow& r : hits)
        order.push_back(&r);
    if (Options & trOptionFirstDateInFile) {
        auto sorted = order;
        // Times are 12 digits with the year first, so comparing text is comparing time. A separate
        // copy is sorted to leave the counting order alone.
        std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->DT < b->DT; });
        if (!sorted.empty()) {
            const QDateTime first = HitTimeToLocal(sorted.front()->DT);
            // If the earliest entry holds no valid time, FirstDate stays as it was set.
            if (first.isValid()) {
                FirstDate = first;
                ComputeBounds();
            }
        }
    }
    // Brings each recipient's rows together, as CloseRecipient needs. Without this option the rows
    // have to arrive grouped by MD5 already. The stable sort keeps the order within a recipient.
    if (Options & trOptionSortEmails)
        std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->MD5 < b->MD5; });

    bool aborted = false;
    if (OnProgress && OnProgress(0, 0))
        aborted = true;
    int lastPercent = -1;
    CloseRecipient();
    for (size_t j = 0; j < order.size() && !aborted; ++j) {
        const int percent = int(j * 100 / order.size());
        // The callback runs only when the percentage changes, not for each row; returning true
        // stops the count.
        if (percent != lastPercent) {
            lastPercent = percent;
            if (OnProgress && OnProgress(1, percent)) {
                aborted = true;
                break;
            }
        }
        const TTallyResult r = TallyRow(*order[j]);
        if (r == trCounted)
            ++FTotals.HitsUsed;
        // Rows outside the period belong to the total but not to the used hits. Rows with a bad
        // date or an unknown link are in neither.
        if (r == trCounted || r == trOutside) {
            ++FTotals.HitsTotal;
            if (std::atoi(order[j]->Virtual.c_str()) != 0)
                ++FTotals.VirtualHitsTotal;
        }
        const std::string& next = j + 1 < order.size() ? order[j + 1]->MD5 : std::string();
        // A different MD5 in the next row ends the current recipient.
        if (next != order[j]->MD5)
            CloseRecipient();
    }
    if (OnProgress)
        OnProgress(2, 100);
    if (aborted)
        return false;
    Estimate();
    return true;
}

// Gives one figure per hour from the start of the period. The list is no longer than the grid, so
// callers that index it by hour need periods that fit into kSlotsPerLink.
std::vector<int> TTrackingReport::SlotSums(bool openings, int hours) const
{
    std::vector<int> sums(size_t(std::min(hours, kSlotsPerLink)), 0);
    const size_t links = FLinks.size();
    // Before Count has run for these links the grid is too small, and the zeros are returned.
    if (FGrid.size() < links * kSlotsPerLink)
        return sums;
    for (size_t s = 0; s < sums.size(); ++s) {
        if (openings) {
            if (FOpening >= 0)
                sums[s] = FGrid[s * links + size_t(FOpening)];
        } else {
            // Clicks are added up over the links of kind 0, so unsubscribe clicks are not in the
            // sum.
            for (size_t l = 0; l < links; ++l)
                if (FLinks[l].Kind == 0)
                    sums[s] += FGrid[s * links + l];
        }
    }
    return sums;
}

// ---- tokens ------------------------------------------------------------------------

std::string TTrackingReport::Ratio(double a, double b) const
{
    char buf[64];
    // A divisor of zero gives 0.0 rather than a division error: 1 of 8 gives "12.5 %", and the
    // point is then exchanged for the user's separator.
    std::snprintf(buf, sizeof buf, "%2.1f %%", b > 0 ? 100.0 * a / b : 0.0);
    return WithUserDecimalSeparator(buf);
}

// Like Ratio but with two decimals and no percent sign: 3 clicks by 2 recipients give "1.50".
std::string TTrackingReport::Average(double a, double b) const
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%2.2f", b > 0 ? a / b : 0.0);
    return WithUserDecimalSeparator(buf);
}

std::string TTrackingReport::SelectOptions(bool openings) const
{
    std::string out;
    for (int p = 0; p < kPeriodCount; ++p)
        out += "<option value=\"" + PeriodName(openings, p, false) + "\">" + PeriodLabel(p) + "</option>\r\n";
    return out;
}

// Rows count from 0, so the first row takes the even colour. Each part is padded to two digits, as
// 0x00FF00 must give "#00FF00".
std::string TTrackingReport::RowColour(int row) const
{
    const uint32_t c = FColours[row % 2 == 0 ? TableEvenRow : TableOddRow];
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%2.2X%2.2X%2.2X", (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    return buf;
}

// Fills one piece per ordinary link with $1 the row colour, $2 the title, $3 the hits and $4 the
// distinct recipients. The title is escaped here because Expand passes the table on as HTML.
std::string TTrackingReport::LinkTable(const std::vector<std::string>& args)
{
    try {
        if (args.empty())
            return {};
        std::string out;
        int row = 0;
        for (size_t i = 0; i < FLinks.size(); ++i) {
            if (FLinks[i].Kind != 0)
                continue;
            out += FillRowPiece(args[0], {RowColour(row), TextToHtmlEntities(FLinks[i].Title),
                                          std::to_string(i < FLinkHits.size() ? FLinkHits[i] : 0),
                                          std::to_string(i < FLinkDistinct.size() ? FLinkDistinct[i] : 0)});
            // Counts only the rows written, so the colours alternate even when other kinds are
            // skipped.
            ++row;
        }
        return out;
    } catch (const std::exception& e) {
        return std::string("#ERREUR LinkTable(\"") + e.what() + "\")";
    }
}

// Takes six pieces: header start, header cell, header end, row start, cell and row end. Periods
// under a week get a row per day with a cell per hour, longer ones a row per week with a cell per
// day.
std::string TTrackingReport::FrameTable(const std::vector<std::string>& args)
{
    try {
        std::vector<std::string> a = args;
        // Pieces left out in the template become empty text.
        a.resize(6);
        const int hours = kPeriodHours[size_t(std::clamp(FPeriod, 0, kPeriodCount - 1))];
        const bool hourly = hours < 168;
        const bool fr = IsFrench();
        std::string out = FillRowPiece(a[0], {Translate(hourly ? "qsReportHrdDaysHours" : "qsReportHrdWeeksDays")});
        for (int c = 0; c < (hourly ? 24 : 7); ++c)
            out += FillRowPiece(a[1], {std::to_string(hourly ? c : c + 1)});
        out += a[2];
        const std::vector<int> sums = SlotSums(FOpensPage, hours);
        const std::string at = Translate("qsReportDateAtTime");
        auto dayText = [fr](const QDate& d) {
            return (fr ? d.toString(QStringLiteral("dd/MM")) : d.toString(QStringLiteral("M/d"))).toStdString();
        };
        int row = 0;
        if (hourly) {
            for (int j = 0; j < hours; ++j) {
                if (j % 24 == 0) {
                    // Each row starts at the time of FirstDate, not at midnight, because slot 0 is
                    // the starting hour.
                    const QDateTime start = FirstDate.addDays(j / 24);
                    // The C locale writes AM and PM the same way whatever the user's settings.
                    const QLocale c = QLocale::c();
                    const std::string when =
                        fr ? dayText(start.date()) + " " + at + " " + start.toString(QStringLiteral("hh:mm")).toStdString()
                           : dayText(start.date()) + " " + at + " " +
                                 c.toString(start.time(), QStringLiteral("h:mm AP")).toStdString();
                    out += FillRowPiece(a[3], {RowColour(row++), when});
                }
                out += FillRowPiece(a[4], {std::to_string(sums[size_t(j)])});
                if (j % 24 == 23)
                    out += a[5];
            }
        } else {
            // counter is the hour of the day and starts at the first hour. A cell closes at
            // midnight, so with a start at 05:00 the first cell sums 19 hours.
            int counter = FFirstHour, acc = 0, day = 0, cells = 0;
            bool rowStarted = false;
            for (int j = 0; j < hours; ++j) {
                // A new row waits until the starting hour comes round. A week from 05:00 has its
                // seven cells after 163 hours; the five hours left are 0 to 4, so no empty second
                // row begins.
                if (cells == 0 && !rowStarted && counter == FFirstHour) {
                    const QDate first = FirstDate.date().addDays(day);
                    out += FillRowPiece(a[3], {RowColour(row++), dayText(first) + " - " + dayText(first.addDays(7))});
                    rowStarted = true;
                }
                acc += sums[size_t(j)];
                if (++counter > 23) {
                    out += FillRowPiece(a[4], {std::to_string(acc)});
                    acc = 0;
                    counter = 0;
                    ++day;
                    if (++cells == 7) {
                        out += a[5];
                        cells = 0;
                        rowStarted = false;
                    }
                }
            }
        }
        return out;
    } catch (const std::exception& e) {
        return std::string("#ERREUR GetFrameTable(\"") + e.what() + "\")";
    }
}

// Gives the plain value of a token as Expand needs it; apart from the HTML tokens, escaping is
// left to Expand.
std::string TTrackingReport::TokenValue(int token, const std::vector<std::string>& args)
{
    const double E = CampaignEmailCount;
    const TReportTotals& t = FTotals;
    const int opens = t.RealOpenings + t.VirtualOpenings;
    const bool fr = IsFrench();
    switch (token) {
    case tkStartDate: {
        const std::string at = Translate("qsReportDateAtTime");
        const QDateTime& d = CampaignStartDate;
        if (fr)
            return d.toString(QStringLiteral("dd/MM/yyyy")).toStdString() + " " + at + " " +
                   d.toString(QStringLiteral("hh:mm:ss")).toStdString();
        return d.toString(QStringLiteral("M/d/yyyy")).toStdString() + " " + at + " " +
               QLocale::c().toString(d.time(), QStringLiteral("h:mm:ss AP")).toStdString();
    }
    case tkEmailCountCampaign: return std::to_string(CampaignEmailCount);
    case tkUnsubCount:
    case tkClickUnsubCount: return std::to_string(t.DistinctUnsubscribers);
    case tkUnsubRatio: return Ratio(t.DistinctUnsubscribers, E);
    case tkHitCount: return std::to_string(t.HitsTotal);
    case tkHitUsed: return std::to_string(t.HitsUsed);
    // Openings inferred from a click were not recorded as hits, so they are taken off the total.
    case tkHitRecorded: return std::to_string(t.HitsTotal - t.VirtualHitsTotal);
    case tkHitRecordedUsed: return std::to_string(t.HitsUsed - t.VirtualOpenings);
    case tkOpenVirtualCount: return std::to_string(t.VirtualOpenings);
    case tkClickResponderAverage: return Average(t.Clicks, t.DistinctEmails);
    case tkEmailCount: return std::to_string(t.DistinctEmails);
    case tkOpenDistinctCount: return std::to_string(t.DistinctOpeners);
    case tkOpenDistinctRatio: return Ratio(t.DistinctOpeners, E);
    case tkOpenTotalCount: return std::to_string(opens);
    case tkOpenTotalRatio: return Ratio(opens, E);
    // An estimate of 0 means that there is none, and is shown as "nc" instead of a number.
    case tkOpenEstimateCount: return t.EstimatedOpenings ? std::to_string(t.EstimatedOpenings) : "nc";
    case tkOpenEstimateRatio: return t.EstimatedOpenings ? Ratio(t.EstimatedOpenings, E) : "nc";
    case tkOpenEstimateVisible: return t.EstimatedOpenings ? "true" : "false";
    case tkOpenProspectAverage: return Average(opens, t.DistinctOpeners);
    case tkOpenSelectOptions: return SelectOptions(true);
    case tkClickDistinctCount: return std::to_string(t.DistinctClickers);
    case tkClickDistinctRatio: return Ratio(t.DistinctClickers, E);
    case tkClickDistinctOpenRatio: return Ratio(t.DistinctClickers, t.DistinctEmails);
    case tkClickTotalCount: return std::to_string(t.Clicks);
    case tkClickTotalRatio: return Ratio(t.Clicks, E);
    case tkClickTotalOpenRatio: return Ratio(t.Clicks, t.DistinctEmails);
    case tkClickProspectAverage: return Average(t.Clicks, t.DistinctClickers);
    case tkClickSelectOptions: return SelectOptions(false);
    case tkOpenSelectValue:
    // The label of period 0, to match the page that FRAME_DEFAULT_URI opens first.
    case tkClickSelectValue: return PeriodLabel(0);
    case tkLinkTable: return LinkTable(args);
    case tkFrameChartUri: return PeriodName(FOpensPage, std::clamp(FPeriod, 0, kPeriodCount - 1), true);
    case tkFrameTable: return FrameTable(args);
    case tkFrameDefaultUri: return PeriodName(FOpensPage, 0, false);
    // Writes nothing, but changes the rows expanded after it and the charts drawn once the page is
    // done. The colour name must match exactly in case, unlike token names; an unknown name or
    // unreadable value changes nothing.
    case tkSetColor: {
        if (args.size() >= 2 && args[1].size() >= 2) {
            const std::string name = TrimText(args[0]);
            uint32_t value = 0;
            for (int c = 0; c < kColourCount; ++c)
                if (name == kColourNames[c] && ReadColourValue(args[1], value))
                    FColours[size_t(c)] = value;
        }
        return {};
    }
    case tkDebugInfo: {
        // Keep the order in step with kDebugLabels, as the two are joined by position.
        const int v[13] = {t.DistinctOpeners, t.DistinctRealOpeners, t.ClickersNoRealOpen, t.ClickersRealOpen,
                           t.RealOpenings,    t.VirtualOpenings,     t.HitsTotal,          t.HitsUsed,
                           t.DistinctEmails,  t.DistinctClickers,    t.Clicks,             t.DistinctUnsubscribers,
                           t.EstimatedOpenings};
        std::string out;
        for (int i = 0; i < 13; ++i)
            out += "[" + Utf8ToAnsi(QString::fromUtf8(kDebugLabels[i])) + "]= " + std::to_string(v[i]) + "\r\n";
        return out;
    }
    }
    return {};
}

// Replaces the tokens in one pass from left to right. Values are not searched for tokens again,
// and a token sees the effect of those before it.
std::string TTrackingReport::Expand(std::string_view tpl)
{
    std::string out;
    out.reserve(tpl.size() + 1024);
    size_t pos = 0;
    while (true) {
        const size_t open = tpl.find("<%", pos);
        const size_t close = open == std::string_view::npos ? open : tpl.find("%>", open + 2);
        if (open == std::string_view::npos || close == std::string_view::npos) {
            // With no further complete token the rest is copied, including a "<%" that is never
            // closed.
            out.append(tpl.substr(pos));
            return out;
        }
        const std::string text = TrimText(tpl.substr(open + 2, close - open - 2));
        std::string name = text;
        std::vector<std::string> args;
        // Arguments end at the first ")" and are split at each comma without quoting, so a piece
        // can hold neither. Their spaces are kept: "$1 " writes a space after the value.
        const size_t paren = text.find('(');
        if (paren != std::string::npos) {
            name = text.substr(0, paren);
            const size_t end = text.find(')', paren + 1);
            const std::string list = text.substr(paren + 1, end == std::string::npos ? std::string::npos : end - paren - 1);
            size_t s = 0;
            while (true) {
                const size_t comma = list.find(',', s);
                args.push_back(list.substr(s, comma == std::string::npos ? std::string::npos : comma - s));
                if (comma == std::string::npos)
                    break;
                s = comma + 1;
            }
        }
        int token = 0;
        for (int i = 0; i < kTokenCount; ++i)
            if (SameTextAscii(name, kTokenNames[i])) {
                token = i + 1;
                break;
            }
        if (!token) {
            // An unknown token is copied together with the text before it, and the search goes on
            // behind it.
            out.append(tpl.substr(pos, close + 2 - pos));
            pos = close + 2;
            continue;
        }
        out.append(tpl.substr(pos, open - pos));
        std::string value;
        try {
            value = TokenValue(token, args);
            // These values are HTML or file names and must not be escaped. A new token that
            // returns markup has to be added here, or its tags would show as text.
            const bool raw = token == tkOpenSelectOptions || token == tkClickSelectOptions || token == tkLinkTable ||
                             token == tkFrameTable || token == tkFrameDefaultUri || token == tkDebugInfo;
            if (!raw)
                value = TextToHtmlEntities(value);
        } catch (const std::exception& e) {
            // The error text takes the token's place, and the rest of the page is still expanded.
            value = "#ERREUR getVariable(" + name + "):" + e.what();
        }
        out += value;
        pos = close + 2;
    }
}

// ---- pages and charts --------------------------------------------------------------

namespace {

bool ReadFile(const QString& path, std::string& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    bytes.assign(all.constData(), size_t(all.size()));
    return true;
}

void WriteFile(const QString& path, const std::string& bytes)
{
    // QSaveFile writes to a temporary file first, so a failed or short write leaves an existing
    // file as it was.
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()))
        safe_file::Commit(f);
}

}  // namespace

void TTrackingReport::GeneratePeriodPages(bool openings)
{
    std::string tpl;
    if (!ReadFile(TemplateFile("framechart.htm"), tpl))
        return;
    // The same template serves both kinds of page. FOpensPage directs its tokens during the loop
    // and is put back afterwards.
    const bool keep = FOpensPage;
    FOpensPage = openings;
    for (int p = 0; p < kPeriodCount; ++p) {
        // Must be set before Expand, as the frame table and chart address tokens read it.
        FPeriod = p;
        WriteFile(WithSlash(OutputPath) + QString::fromStdString(PeriodName(openings, p, false)), Expand(tpl));
    }
    FOpensPage = keep;
}

namespace {
TChartStyle StyleOf(const std::array<uint32_t, 7>& c)
{
    TChartStyle s;
    s.TextColour = ToQColor(c[TTrackingReport::TableHeaderFont]);
    if (s.TextColour == QColor(Qt::white))
        s.TextColour = Qt::black;  // white text on the white chart would vanish
    s.Border = ToQColor(c[TTrackingReport::TableBorder]);
    s.First = ToQColor(c[TTrackingReport::PieFirst]);
    s.Last = ToQColor(c[TTrackingReport::PieLast]);
    return s;
}
}  // namespace

// One value per link in the order of FLinks and for each kind, so openings and unsubscribes have
// their slices as well as clicks.
std::vector<int> TTrackingReport::PieValues() const
{
    std::vector<int> values;
    for (size_t i = 0; i < FLinks.size(); ++i)
        values.push_back(i < FLinkHits.size() ? FLinkHits[i] : 0);
    return values;
}

void TTrackingReport::DrawPie()
{
    SetState(stChart, Translate("qsReportTitleEntireDistribution"));
    std::vector<TChartPoint> slices;
    const std::vector<int> values = PieValues();
    for (size_t i = 0; i < FLinks.size(); ++i)
        slices.push_back({AnsiToQ(FLinks[i].Title), double(values[i])});
    DrawPieChart(TranslateQ("qsReportPieTitle"), slices, StyleOf(FColours)).save(WithSlash(OutputPath) + "global.bmp", "BMP");
}

// Draws only ordinary links, once by distinct recipients and once by hits. The counts are indexed
// directly, so Count must have run for the current links.
void TTrackingReport::DrawBars(bool distinct)
{
    SetState(stChart, Translate(distinct ? "qsReportDifferentClicks" : "qsReportCumulatedClicks"));
    std::vector<TChartPoint> bars;
    for (size_t i = 0; i < FLinks.size(); ++i)
        if (FLinks[i].Kind == 0)
            bars.push_back({AnsiToQ(FLinks[i].Title), double(distinct ? FLinkDistinct[i] : FLinkHits[i])});
    DrawBarChart(TranslateQ(distinct ? "qsReportDifferentClicksTitle" : "qsReportCumulatedClicksTitle"), bars,
                 StyleOf(FColours))
        .save(WithSlash(OutputPath) + (distinct ? "linksingle.bmp" : "linkall.bmp"), "BMP");
}

void TTrackingReport::DrawHistograms(bool openings)
{
    const std::string word = Translate(openings ? "qsReportOpenings" : "qsReportCumulatedClicks");
    const bool fr = IsFrench();
    for (int p = 0; p < kPeriodCount; ++p) {
        const int hours = kPeriodHours[size_t(p)];
        const std::vector<int> sums = SlotSums(openings, hours);
        std::vector<TChartPoint> bars;
        std::string state, title;
        if (hours < 168) {
            state = Format2(Translate("qsReportHourNum"), word, hours);
            title = Format2(Translate("qsReportHoursChartTitle"), word, hours);
            // One bar per hour, labelled "0h", "+1h" and so on, as the distance from the start and
            // not the time of day.
            for (int j = 0; j < hours; ++j)
                bars.push_back({j == 0 ? QStringLiteral("%1h").arg(j) : QStringLiteral("+%1h").arg(j), double(sums[size_t(j)])});
        } else {
            const int weeks = hours / 168;
            state = Format2(Translate("qsReportWeekNum"), word, weeks);
            title = weeks == 1 ? Format1(Translate("qsReportFirstWeekChartTitle"), word)
                               : Format2(Translate("qsReportWeeksChartTitle"), word, weeks);
            // Adds hours up to days as FrameTable does, so chart and table agree. From 09:00 the
            // first bar sums 15 hours, and later bars a full day each.
            int counter = FirstDate.time().hour(), acc = 0, day = 0;
            for (int j = 0; j < hours; ++j) {
                acc += sums[size_t(j)];
                if (++counter > 23) {
                    const QDate d = FirstDate.date().addDays(day++);
                    bars.push_back({fr ? d.toString(QStringLiteral("dd/MM")) : d.toString(QStringLiteral("M/d")), double(acc)});
                    acc = 0;
                    counter = 0;
                }
            }
        }
        SetState(stChart, state);
        DrawHistogram(UiText(title), TranslateQ(openings ? "qsReportOpeningNumber" : "qsReportClicksNumber"), bars,
                      StyleOf(FColours))
            .save(WithSlash(OutputPath) + QString::fromStdString(PeriodName(openings, p, true)), "BMP");
    }
}

void TTrackingReport::GeneratePage(int page)
{
    // Starts each page from white, so colours set by one page's template do not reach the next.
    FColours.fill(0xFFFFFF);
    SetState(stPages);
    FOpensPage = page == 2;
    std::string tpl;
    if (!ReadFile(TemplateFile(kPageNames[page]), tpl))
        return;
    // Expanding comes before drawing, because the template's SETCOLOR tokens fill the colours that
    // the charts use.
    WriteFile(GetPageFile(page), Expand(tpl));
    switch (page) {
    case 0: DrawPie(); break;
    case 1:
    case 2:
        DrawHistograms(page == 2);
        GeneratePeriodPages(page == 2);
        break;
    case 3:
        DrawBars(false);
        DrawBars(true);
        break;
    }
}

// Makes the whole report from the given rows, or from HitsFile if hits is null. It returns false
// if that file does not exist or the count is stopped. An empty list is valid and gives a report
// of zeros.
bool TTrackingReport::Generate(const std::vector<TResultRow>* hits)
{
    SetState(stIdle);
    ProcessMessages();
    // Holds the loaded rows until the end, since hits then points to them.
    std::vector<TResultRow> own;
    if (!hits) {
        if (!QFileInfo::exists(HitsFile))
            return false;
        own = LoadTrackingResults(HitsFile);
        hits = &own;
    }
    QDir().mkpath(OutputPath);
    const QString images = special_folders::FindNoCase(FTemplatePath, QStringLiteral("Images"));
    // The folder is found in any letter case but copied as "Images". Templates without one are
    // accepted.
    if (QFileInfo(images).isDir())
        CopyFolderFiles(WithSlash(OutputPath) + QStringLiteral("Images/"), images);
    if (!Count(*hits))
        return false;
    for (int page = 0; page < kPageCount; ++page)
        GeneratePage(page);
    SetState(stFinished);
    return true;
}
