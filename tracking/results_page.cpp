/*
 * Turns stored results and the tracked-links table into the texts, column orders and records the
 * page displays. Hit lines start from the results list: the digest selects one contiguous range of
 * rows, the link identifier filters it, and the hint over a cell takes the same path. The menu and
 * the per-link list walk the links table under one shared rule for the openings entry, identifier
 * -1. No state is kept between calls; the only write is row flag 1, set in mark mode.
 */
#include "tracking/results_page.h"

#include "datalist/data_list.h"
#include "datalist/key_spec.h"
#include "datalist/row.h"
#include "foundation/text_kernel.h"
#include "foundation/translate.h"

#include <algorithm>
#include <set>

namespace {

// The stored time is UTC, so the date can change along with the hour. At UTC+1, "202403051407"
// reads 05/03/2024 and 15:07 in French, 3/05/2024 and 3:07 PM otherwise.
QString FormatLine(const TResultRow& row, const QString& sep, const THitFormat& format) {
    const QDateTime local = HitTimeToLocal(row.DT);
    const bool fr = format.Language.compare("fr", Qt::CaseInsensitive) == 0;
    QString text = local.toString(fr ? "dd/MM/yyyy" : "M/dd/yyyy") + sep + local.toString(fr ? "hh:mm" : "h:mm AP");
    if (format.ShowPlaces) {
        // An empty CC or "--" gets the "qsna" text, while a place that PlaceName leaves empty adds
        // neither text nor separator.
        QString place;
        if (row.CC.empty() || row.CC == "--") place = TranslateQ("qsna");
        else if (format.PlaceName) place = format.PlaceName(row);
        if (!place.isEmpty()) text += sep + place;
    }
    return text;
}

}  // namespace

QString FormatHitDetails(TDataList& results, const std::string& digest, const std::string& linkId,
                         const QString& separator, bool ellipsis, int& count, int maximum, const THitFormat& format,
                         bool mark) {
    count = 0;
    // The recipient's rows: the range of its digest in column 1.
    int lo = 0, hi = results.GetRowCount() - 1;
    // The bounds go in as the whole list and come back as the digest's first and last rows, both
    // inclusive; hi is passed before lo.
    if (hi < 0 || digest.empty() || !results.Rows().FindEqualRangeIn(1, KeySpecValue, hi, lo, digest)) return QString();
    std::vector<TResultRow> hits;
    for (int i = lo; i <= hi; ++i) {
        TRow* row = results.GetRow(i);
        if (row->GetField(2) != linkId) continue;
        if (mark) {
            row->SetFlag(1, true);
            ++count;
        } else {
            hits.push_back(ResultRowOf(*row));
        }
    }
    if (mark) return QString();
    // Times of fixed width, year first, sort by date as plain text. The lines are read backwards
    // below, so hits of the same minute come out in reverse list order.
    std::stable_sort(hits.begin(), hits.end(), [](const TResultRow& a, const TResultRow& b) { return a.DT < b.DT; });
    count = int(hits.size());
    bool dropped = false;
    // The count is already taken, so it tells all hits: 25 hits with a maximum of 10 give count
    // 25, ten lines and, with the ellipsis, "...". The oldest are at the front and go first.
    if (maximum != -1 && int(hits.size()) > maximum) {
        hits.erase(hits.begin(), hits.end() - maximum);
        dropped = true;
    }
    QStringList lines;
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) lines << FormatLine(*it, separator, format);
    if (ellipsis && dropped) lines << "...";
    return lines.join("\r\n");
}

QString HitCellHint(TDataList& results, const std::string& digest, const std::string& linkId, const THitFormat& format) {
    int count = 0;
    const QString text = FormatHitDetails(results, digest, linkId, "   ", true, count, 10, format);
    if (count == 0) return TranslateQ("qsNoHits");
    return TranslateQ(count == 1 ? "qsLastHit" : "qsLastHits") + "\r\n" + text;
}

// Three groups are filled in one pass and then joined: e-mail, hit, sent, name at 0 to 3 give 0,
// 3, 2, 1. A hit column whose field number is not 4097 enters none of them.
std::vector<int> OrderTrackingColumns(const std::vector<TGridColumn>& columns, const TTrackedLinks& links) {
    std::vector<int> order, sent, hits;
    for (int i = 0; i < int(columns.size()); ++i) {
        const TGridColumn& c = columns[size_t(i)];
        if (!c.Visible) continue;
        if (c.HitColumn) {
            if (c.FieldNumber == 4097) hits.push_back(i);
        } else if (c.FieldNumber == 4096) {
            sent.push_back(i);
        } else {
            order.push_back(i);
        }
    }
    order.insert(order.end(), sent.begin(), sent.end());
    auto ordinal = [&](int i) {
        int id = 0;
        // std::stoi throws on a caption that does not start with a number; catching it here keeps
        // the exception out of the sort.
        try {
            id = std::stoi(columns[size_t(i)].Caption);
        } catch (...) {
            id = -2;
        }
        // In table order, as the links were given their numbers.
        return links.IndexOfId(id);
    };
    std::stable_sort(hits.begin(), hits.end(), [&](int a, int b) { return ordinal(a) < ordinal(b); });
    order.insert(order.end(), hits.begin(), hits.end());
    return order;
}

QString LinkTitle(const TTrackedLinks& links, int32_t id, bool trackingActive, bool openTracking) {
    const int i = links.IndexOfId(id);
    if (!trackingActive || i < 0) return QString();
    const TTrackedLink& link = links.Items()[size_t(i)];
    // The openings entry keeps its title without open tracking as long as it has hits. LinkResults
    // applies the same test, so the two must change together.
    if (!HasResultsPlace(link) || (id == -1 && !openTracking && link.Hits == 0)) return QString();
    if (id == -1) return TranslateQ("qsHitOpenIndex");
    if (links.Items()[size_t(i)].Unsubscribe) return TranslateQ("qsHitUnsubscribeIndex");
    return TranslateQ("qsHitNumIndex") + " " + QString::number(links.LinkNumber(id));
}

std::vector<TLinkMenuItem> BuildTrackedLinkMenu(const TTrackedLinks& links, bool trackingActive, bool openTracking,
                                                const QString& checkedName) {
    std::vector<TLinkMenuItem> items;
    for (int i = 0; i < links.Count(); ++i) {
        const TTrackedLink& l = links.Items()[size_t(i)];
        TLinkMenuItem item;
        item.Caption = LinkTitle(links, l.Id, trackingActive, openTracking);
        if (item.Caption.isEmpty()) continue;
        // The name holds the table position, so skipped entries leave gaps in the numbering; the
        // tag holds the identifier, 1000 for the openings.
        item.Name = "Lnk_" + QString::number(i);
        item.Tag = l.Id + 1001;
        item.Checked = item.Name == checkedName;
        items.push_back(item);
    }
    return items;
}

const char* LinkResultIcon(const TLinkResult& row) {
    if (row.Id == -1) return "opening";
    return row.Unsubscribe ? "unsubscribe" : "link";
}

int ResultsCardAllowance(bool dockedTopOrBottom, int cardBars, int scrollBar, int cardWidth, int cardHeight) {
    if (!dockedTopOrBottom) return 0;
    // With bars of 40, a scroll bar of 17 and a card of 300 by 120 this gives 14; a smaller side
    // above 134 makes it negative.
    return cardBars + scrollBar + 77 - std::min(cardWidth, cardHeight);
}

std::vector<TLinkResult> LinkResults(const TTrackedLinks& links, bool openTracking) {
    std::vector<TLinkResult> out;
    for (const TTrackedLink& l : links.Items()) {
        if (!HasResultsPlace(l) || (l.Id == -1 && !openTracking && l.Hits == 0)) continue;
        out.push_back({l.Url, l.Hits, l.Id, l.Unsubscribe, l.Tracked});
    }
    return out;
}

int NavigateStatsPage(int current, int button, bool openTracking) {
    constexpr int last = 3, openings = 2;
    switch (button) {
    case 0: return 0;
    case 1: {
        int p = std::max(0, current - 1);
        // From page 3 a step back lands on 2 and goes on to 1; a step forward from 1 likewise ends
        // on 3.
        if (p == openings && !openTracking) p = std::max(0, p - 1);
        return p;
    }
    case 2: {
        int p = std::min(last, current + 1);
        if (p == openings && !openTracking) p = std::min(last, p + 1);
        return p;
    }
    default: return last;
    }
}

// The rows are ordered by digest, not by time, so each one has to be looked at.
std::string EarliestResultStamp(const std::vector<TResultRow>& rows) {
    std::string best;
    for (const TResultRow& r : rows)
        if (!r.DT.empty() && (best.empty() || r.DT < best)) best = r.DT;
    if (best.empty()) return QDateTime::currentDateTime().toString("yyyyMMddHHmm").toStdString();
    return best;
}
