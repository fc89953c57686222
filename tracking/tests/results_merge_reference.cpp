#include "tracking/tests/results_merge_reference.h"

#include "datalist/data_list.h"
#include "datalist/key_spec.h"
#include "datalist/row.h"
#include "foundation/digests.h"
#include "foundation/util.h"
#include "recipients/sent_marking.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <set>

namespace {

long long Num(const std::string& s) {
    try {
        return std::stoll(s);
    } catch (...) {
        return 0;
    }
}

QDateTime ParseHitTime(const std::string& dt) {
    if (dt.size() != 12 || dt.find_first_not_of("0123456789") != std::string::npos) return QDateTime();
    QDateTime t = QDateTime::fromString(QString::fromLatin1(dt.c_str()), "yyyyMMddHHmm");
    if (!t.isValid()) return t;
    t.setTimeSpec(Qt::UTC);
    return t;
}

void RecountHits(const std::vector<TResultRow>& rows, TTrackedLinks& links) {
    for (int i = 0; i < links.Count(); ++i) links.At(i).Hits = 0;
    for (const TResultRow& r : rows) {
        const int i = links.IndexOfId(int32_t(Num(r.UID)));
        if (i >= 0 && !r.UID.empty() && r.UID.find_first_not_of("-0123456789") == std::string::npos) links.At(i).Hits++;
    }
    if (links.OnChange) links.OnChange();
}

class TDigestIndex {
public:
    explicit TDigestIndex(TMergeRecipients& recipients) : FRecipients(recipients), FRows(&recipients.List()) {
        TDataList& list = recipients.List();
        FDigest = recipients.DigestField();
        FRows.BeginUpdate();
        for (int r = 0; r < list.GetRowCount(); ++r) {
            TRow* row = list.GetRow(r);
            row->SetField(FDigest, MD5Base64(recipients.Email(row)));
            FRows.Add(row);
        }
        FRows.Sort(FDigest, ctString, 1);
    }
    ~TDigestIndex() { FRows.EndUpdate(); }
    bool Find(const std::string& digest, int& first, int& last) const {
        return FRows.FindEqualRange(FDigest, KeySpecValue, last, first, digest);
    }
    TRow* Row(int i) const { return FRows[i]; }
    void Mark(int first, int last, const std::string& linkId) const {
        if (!FRecipients.HasHitColumn(linkId)) return;
        for (int i = first; i <= last; ++i) {
            TRow* row = FRows[i];
            if (FRecipients.HitCell(row, linkId) != "1") {
                FRecipients.SetHitCell(row, linkId);
                FRecipients.SetSent(row);
                return;
            }
        }
    }

private:
    TMergeRecipients& FRecipients;
    TWaitRowList FRows;
    int FDigest = -1;
};

}  // namespace

TMergeResult ReferenceMergeTrackingResults(const QString& folder, const QString& sourceFile, bool archive,
                                           TMergeRecipients& recipients, TMergeBlacklist& blacklist, TTrackedLinks& links) {
    TMergeResult result;
    const QString source = sourceFile.isEmpty() ? QDir(folder).filePath("Tracking/Results.last") : sourceFile;
    QFile in(source);
    if (!in.exists() || !in.open(QIODevice::ReadOnly)) return result;
    const QString resultsFile = TrackingResultsFile(folder);
    std::vector<TResultRow> results = LoadTrackingResults(resultsFile);

    recipients.List().BeginUpdate();
    const TDigestIndex index(recipients);
    std::set<std::string> unsubscribed;
    auto insert = [&](const TResultRow& row) {
        results.insert(std::upper_bound(results.begin(), results.end(), row, ResultRowLess), row);
    };
    while (!in.atEnd()) {
        const QByteArray raw = in.readLine();
        TResultRow hit;
        if (!ParseDownloadedHit(std::string_view(raw.constData(), size_t(raw.size())), hit)) continue;
        int lo = -1, hi = -1;
        if (!index.Find(hit.MD5, lo, hi)) continue;
        TRow* row = index.Row(lo);
        index.Mark(lo, hi, hit.UID);
        if (!hit.UID.empty() && hit.UID[0] != '-') {
            const QDateTime click = ParseHitTime(hit.DT);
            if (click.isValid()) {
                const QDateTime from = click.addSecs(-2 * 3600);
                bool opened = false;
                for (const TResultRow& other : ResultsOfDigest(results, hit.MD5)) {
                    if (other.UID != "-1") continue;
                    const QDateTime t = ParseHitTime(other.DT);
                    if (t.isValid() && t >= from && t <= click) {
                        opened = true;
                        break;
                    }
                }
                if (!opened) {
                    index.Mark(lo, hi, "-1");
                    TResultRow implied = hit;
                    implied.UID = "-1";
                    implied.Virtual = "1";
                    insert(implied);
                }
            }
        }
        const int32_t id = int32_t(Num(hit.UID));
        for (const TTrackedLink& l : links.Items())
            if (l.Id == id && l.Unsubscribe) {
                const std::string email = recipients.Email(row);
                if (!blacklist.Contains(email)) unsubscribed.insert(email);
                break;
            }
        insert(hit);
        ++result.Lines;
    }
    in.close();
    recipients.List().EndUpdate();

    std::vector<std::string> added;
    std::set<std::string> seen;
    for (const std::string& a : unsubscribed)
        if (seen.insert(LowerAscii(a)).second) added.push_back(a);
    if (!added.empty()) blacklist.Append(added);
    result.NewUnsubscriptions = int(added.size());

    result.Saved = SaveTrackingResults(resultsFile, results);
    if (result.Saved) {
        if (archive) {
            const QString name = FreeArchiveName(folder, QDateTime::currentDateTime());
            QDir().mkpath(QFileInfo(name).absolutePath());
            QFile::copy(source, name);
        }
        QFile::remove(source);
        RecountHits(results, links);
    } else {
        result.Lines = 0;
        RecountHits(LoadTrackingResults(resultsFile), links);
    }
    return result;
}
