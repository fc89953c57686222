#include "tracking/results_merge.h"
#include "platform/safe_file.h"

#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "datalist/key_spec.h"
#include "datalist/line_scan.h"
#include "datalist/list_file.h"
#include "datalist/row.h"
#include "foundation/busy_cursor.h"
#include "foundation/digests.h"
#include "recipients/blacklist.h"
#include "recipients/sent_marking.h"
#include "foundation/text_kernel.h"
#include "foundation/util.h"
#include "platform/cp1252.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTimeZone>
#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace {

long long Num(const std::string& s) {
    try {
        return std::stoll(s);
    } catch (...) {
        return 0;
    }
}

std::vector<std::string> SplitTabs(std::string_view line) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        const size_t tab = line.find('\t', pos);
        out.emplace_back(line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos));
        if (tab == std::string_view::npos) break;
        pos = tab + 1;
    }
    return out;
}

// A hit time "yyyymmddhhnn" (UTC): false when it is none.
bool ParseHitTime(const std::string& dt, QDate& date, QTime& time) {
    if (dt.size() != 12 || dt.find_first_not_of("0123456789") != std::string::npos) return false;
    const auto number = [&](size_t at, size_t digits) {
        int n = 0;
        for (size_t i = at; i < at + digits; ++i) n = n * 10 + (dt[i] - '0');
        return n;
    };
    date = QDate(number(0, 4), number(4, 2), number(6, 2));
    time = QTime(number(8, 2), number(10, 2));
    return date.isValid() && time.isValid();
}

QDateTime ParseHitTime(const std::string& dt) {
    QDate date;
    QTime time;
    return ParseHitTime(dt, date, time) ? QDateTime(date, time, Qt::UTC) : QDateTime();
}

// A hit time as minutes since an origin, to compare and subtract.
bool HitMinutes(const std::string& dt, qint64& minutes) {
    QDate date;
    QTime time;
    if (!ParseHitTime(dt, date, time)) return false;
    minutes = date.toJulianDay() * 1440 + time.hour() * 60 + time.minute();
    return true;
}

QString TrackingDir(const QString& folder) { return QDir(folder).filePath("Tracking"); }

}  // namespace

TMergeRecipients::TMergeRecipients(TDataList& list, THitField hitField) : FList(list), FHitField(std::move(hitField)) {}

std::string TMergeRecipients::Email(TRow* row) const {
    const int e = FList.FindContentField(ckEmail);
    return e >= 0 ? row->GetField(e) : std::string();
}

int TMergeRecipients::Field(uint16_t kind, const char* name) {
    const int f = FList.FindContentField(kind);
    return f >= 0 ? f : FList.InsertField(FList.GetFieldCount(), ftString, kind, 0, name, {});
}

int TMergeRecipients::DigestField() { return Field(ckAddressDigest, "Digest"); }

std::string TMergeRecipients::HitCell(TRow* row, const std::string& linkId) const {
    const int f = FHitField(linkId);
    return f >= 0 ? row->GetField(f) : std::string();
}

void TMergeRecipients::SetHitCell(TRow* row, const std::string& linkId) {
    const int f = FHitField(linkId);
    if (f >= 0) row->SetField(f, "1");
}

void TMergeRecipients::SetSent(TRow* row) {
    // A row that has hits was mailed, whatever its sent cell said.
    row->SetField(Field(ckSentFlag, "Sent"), "1");
}

void TMergeRecipients::ClearHits(bool clearSent) {
    for (int f = 0; f < FList.GetFieldCount(); ++f) {
        const TFieldDef* def = FList.Fields().GetFieldDef(f);
        if (!def || !(def->ContentKey.Id == ckLinkHits || (clearSent && def->ContentKey.Id == ckSentFlag))) continue;
        for (int r = 0; r < FList.GetRowCount(); ++r) FList.GetRow(r)->SetField(f, std::string());
    }
}

TUserBlacklist::~TUserBlacklist() { CloseLookup(); }

bool TUserBlacklist::Contains(const std::string& address) const {
    if (!FLists.LookupOpen()) {
        FLists.OpenLookup();
        FLookup = true;
    }
    return FLists.IsBlacklisted(address);
}

void TUserBlacklist::Append(const std::vector<std::string>& addresses) {
    CloseLookup();
    Changed = FLists.AddEmails(addresses) > 0 || Changed;
}

void TUserBlacklist::CloseLookup() const {
    if (FLookup) FLists.CloseLookup();
    FLookup = false;
}

TMergeRecipients::THitField HitFieldsByCaption(const TDataList& list) {
    return [&list](const std::string& linkId) {
        for (int f = 0; f < list.GetFieldCount(); ++f) {
            const TFieldDef* def = list.Fields().GetFieldDef(f);
            if (def && def->ContentKey.Id == ckLinkHits && SameTextAscii(list.GetFieldCaption(f), linkId)) return f;
        }
        return -1;
    };
}

QString TrackingResultsFile(const QString& campaignFolder) {
    return campaignFolder.isEmpty() ? QString() : QDir(TrackingDir(campaignFolder)).filePath("Results.txt");
}

// The service writes the places of its IP-range table as UTF-8; the
// campaign keeps Windows-1252. A line that is not valid UTF-8 is taken as it is.
static std::string ProgramTextOfLine(std::string_view line) {
    if (std::all_of(line.begin(), line.end(), [](char c) { return (unsigned char)c < 0x80; })) return std::string(line);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(QByteArrayView(line.data(), qsizetype(line.size())));
    if (utf8.hasError()) return std::string(line);
    return cp1252::FromQString(text);
}

bool ParseDownloadedHit(std::string_view raw, TResultRow& row) {
    const std::string text = ProgramTextOfLine(raw);
    std::string_view line(text);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) return false;
    const std::vector<std::string> f = SplitTabs(line);
    row = {};
    switch (f.size()) {
    case 3: break;
    case 4: row.Virtual = !f[3].empty() && f[3][0] == '1' ? "1" : ""; break;
    case 8:
    case 9:
        row.CC = f[3];
        row.RC = f[4];
        row.City = f[5];
        row.Lat = f[6];
        row.Lon = f[7];
        if (f.size() == 9) row.Virtual = !f[8].empty() && f[8][0] == '1' ? "1" : "";
        break;
    default: return false;
    }
    row.DT = f[0];
    row.MD5 = f[1];
    row.UID = f[2];
    return !row.DT.empty() && !row.MD5.empty() && !row.UID.empty();
}

namespace {
// The digest part of the order, between a row and a bare digest.
struct TDigestLess {
    bool operator()(const TResultRow& r, std::string_view d) const { return CompareFoldText(r.MD5, d) < 0; }
    bool operator()(std::string_view d, const TResultRow& r) const { return CompareFoldText(d, r.MD5) < 0; }
};
}  // namespace

bool ResultRowLess(const TResultRow& a, const TResultRow& b) {
    const int c = CompareFoldText(a.MD5, b.MD5);
    if (c != 0) return c < 0;
    const long long ta = Num(a.DT), tb = Num(b.DT);
    if (ta != tb) return ta < tb;
    return Num(a.UID) < Num(b.UID);
}

TResultRange ResultsOfDigest(const std::vector<TResultRow>& rows, std::string_view digest) {
    const auto range = std::equal_range(rows.begin(), rows.end(), digest, TDigestLess());
    return {rows.data() + (range.first - rows.begin()), rows.data() + (range.second - rows.begin())};
}

void LoadTrackingResultsList(TDataList& list, const QString& file) {
    list.Clear(true);
    if (file.isEmpty() || !QFile::exists(file)) return;
    Open(list, file);
    list.SetSplitChar('\t');
    list.SetLineFormat(kResultsLineFormat);
    // The line of the field names, written first, is no hit, whether the
    // format detection took it as the list's names or as a row.
    if (list.GetRowCount() > 0 && list.GetRow(0)->GetField(0) == "DT") list.DeleteRow(0);
}

std::vector<TResultRow> LoadTrackingResults(const QString& file) {
    std::vector<TResultRow> rows;
    TDataList list;
    LoadTrackingResultsList(list, file);
    rows.reserve(size_t(list.GetRowCount()));
    for (int i = 0; i < list.GetRowCount(); ++i) {
        TRow* r = list.GetRow(i);
        if (!r->GetTextView().empty()) rows.push_back(ResultRowOf(*r));
    }
    return rows;
}

bool TrackingResultsHaveHits(const QString& file, qint64 loadedBelow) {
    const QFileInfo info(file);
    if (file.isEmpty() || !info.exists()) return false;
    const auto byEngine = [&] { return !LoadTrackingResults(file).empty(); };
    // A small file, and what only the engine reads as a list (a definition
    // of its own, another encoding, bytes that are no text): its answer.
    if (info.size() <= loadedBelow || !info.isFile() || QFileInfo::exists(SideSpecFileName(file)) ||
        !ListFileRefusal(file).empty())
        return byEngine();
    QFile f(file);
    uchar* bytes = f.open(QIODevice::ReadOnly) ? f.map(0, f.size()) : nullptr;
    if (!bytes) return byEngine();
    const std::string_view text(reinterpret_cast<const char*>(bytes), size_t(f.size()));
    const std::string_view head = text.substr(0, size_t(HeaderProbeBytes));
    const auto startsWith = [&](std::string_view mark) { return text.substr(0, mark.size()) == mark; };
    if (head.find(ListFileMarker) != std::string_view::npos || head.find(ListFileMarkerAlt) != std::string_view::npos ||
        startsWith("\xEF\xBB\xBF") || startsWith("\xFF\xFE") || startsWith("\xFE\xFF"))
        return byEngine();
    // A line too long for a row anywhere, or a NUL byte: the engine decides.
    if (ScanLines(text, size_t(MaxListLineLength)).Longest > size_t(MaxListLineLength) ||
        text.find('\0') != std::string_view::npos)
        return byEngine();
    // Each line is a row (up to a quote: a quoted field may hold line
    // breaks), and at most two rows are no hits: the names line the
    // detection finds, and a first row left that begins with "DT". So a
    // third line that is not empty is a hit.
    int lines = 0;
    for (size_t p = 0; p < text.size();) {
        const size_t e = FindLineBreak(text.data(), p, text.size());
        if (text.substr(p, e - p).find('"') != std::string_view::npos) break;
        if (e > p && ++lines == 3) return true;
        p = e + (e + 1 < text.size() && text[e] == '\r' && text[e + 1] == '\n' ? 2 : 1);
    }
    return byEngine();
}

TResultRow ResultRowOf(TRow& r) {
    return {r.GetField(0), r.GetField(1), r.GetField(2), r.GetField(3), r.GetField(4),
            r.GetField(5), r.GetField(6), r.GetField(7), r.GetField(8)};
}

bool SaveTrackingResults(const QString& file, const std::vector<TResultRow>& rows) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return false;
    std::string out = std::string(kResultsLineFormat) + "\r\n";
    size_t size = out.size();
    for (const TResultRow& r : rows)
        size += r.DT.size() + r.MD5.size() + r.UID.size() + r.Virtual.size() + r.CC.size() + r.RC.size() + r.City.size() +
                r.Lat.size() + r.Lon.size() + 10;
    out.reserve(size);
    for (const TResultRow& r : rows) {
        for (const std::string* field : {&r.DT, &r.MD5, &r.UID, &r.Virtual, &r.CC, &r.RC, &r.City, &r.Lat})
            (out += *field) += '\t';
        (out += r.Lon) += "\r\n";
    }
    if (f.write(out.data(), qint64(out.size())) != qint64(out.size())) return false;
    return safe_file::Commit(f);
}

QString FreeArchiveName(const QString& folder, const QDateTime& localNow) {
    const QString dir = QDir(TrackingDir(folder)).filePath("DNL");
    const QString stamp = localNow.toString("yyyyMMddHHmm");
    for (int n = 0;; ++n) {
        const QString name = QDir(dir).filePath(QStringLiteral("%1-%2.txt").arg(stamp).arg(n, 4, 10, QChar('0')));
        if (!QFile::exists(name)) return name;
    }
}

namespace {

void RecountHits(const std::vector<TResultRow>& rows, TTrackedLinks& links) {
    for (int i = 0; i < links.Count(); ++i) links.At(i).Hits = 0;
    for (const TResultRow& r : rows) {
        const int i = links.IndexOfId(int32_t(Num(r.UID)));
        if (i >= 0 && !r.UID.empty() && r.UID.find_first_not_of("-0123456789") == std::string::npos) links.At(i).Hits++;
    }
    if (links.OnChange) links.OnChange();
}

// Digests compared as the results order compares them: without regard to
// case and accents.
struct TFoldLess {
    bool operator()(std::string_view a, std::string_view b) const { return CompareFoldText(a, b) < 0; }
};

// Rows put in the order of the results file (ResultRowLess), rows equal in
// it kept in the order they come: each row's digest, time and link are read
// once, not at every comparison.
void SortResultRows(std::vector<TResultRow>& rows) {
    std::map<std::string_view, int, TFoldLess> digests;
    std::vector<std::map<std::string_view, int, TFoldLess>::iterator> digestOf;
    digestOf.reserve(rows.size());
    for (const TResultRow& r : rows) digestOf.push_back(digests.emplace(r.MD5, 0).first);
    int rank = 0;
    for (auto& digest : digests) digest.second = rank++;
    struct TKey {
        int Digest;
        long long DT, UID;
        size_t At;
    };
    std::vector<TKey> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) keys.push_back({digestOf[i]->second, Num(rows[i].DT), Num(rows[i].UID), i});
    digestOf = {};
    std::sort(keys.begin(), keys.end(), [](const TKey& a, const TKey& b) {
        return std::tie(a.Digest, a.DT, a.UID, a.At) < std::tie(b.Digest, b.DT, b.UID, b.At);
    });
    std::vector<TResultRow> sorted;
    sorted.reserve(rows.size());
    for (const TKey& k : keys) sorted.push_back(std::move(rows[k.At]));
    rows = std::move(sorted);
}

// The opening times of each recipient in the results (by digest, without
// regard to case and accents), for a click to find an opening in the two
// hours before it without walking all the hits of its recipient.
class TOpeningTimes {
public:
    void Add(const TResultRow& row) {
        qint64 minutes = 0;
        if (row.UID == "-1" && HitMinutes(row.DT, minutes)) FTimes[row.MD5].insert(minutes);
    }
    // An opening of the digest's recipient at a time in [from, to].
    bool Any(const std::string& digest, qint64 from, qint64 to) const {
        const auto it = FTimes.find(digest);
        if (it == FTimes.end()) return false;
        const auto t = it->second.lower_bound(from);
        return t != it->second.end() && *t <= to;
    }

private:
    std::map<std::string, std::set<qint64>, TFoldLess> FTimes;
};

// The recipient rows sorted on their address digest, recomputed from the
// address of every row (blank addresses included): a working copy of the
// list's rows that shows the list's progress while it sorts. Every lookup is
// a binary search on that order, without regard to case and accents.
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
    // The rows [first, last] with the digest; false when none.
    bool Find(const std::string& digest, int& first, int& last) const {
        return FRows.FindEqualRange(FDigest, KeySpecValue, last, first, digest);
    }
    TRow* Row(int i) const { return FRows[i]; }
    // The first of the rows [first, last] without a hit on the link gets one
    // and counts as sent.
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

TMergeResult MergeTrackingResults(const QString& folder, const QString& sourceFile, bool archive, TMergeRecipients& recipients,
                                  TMergeBlacklist& blacklist, TTrackedLinks& links,
                                  const std::function<void(qint64, qint64)>& progress) {
    TMergeResult result;
    const QString source = sourceFile.isEmpty() ? QDir(TrackingDir(folder)).filePath("Results.last") : sourceFile;
    QFile in(source);
    if (!in.exists() || !in.open(QIODevice::ReadOnly)) return result;
    // The hourglass to the end, over every window of the program: the merge
    // lets the event loop run after each line.
    const TBusyCursor busy;
    const QString resultsFile = TrackingResultsFile(folder);
    std::vector<TResultRow> results = LoadTrackingResults(resultsFile);

    recipients.List().BeginUpdate();
    const TDigestIndex index(recipients);
    std::set<std::string> unsubscribed, asked;
    // Each new row goes after the rows equal to it in the order: after the
    // results it joins, and after the new rows before it. They are gathered
    // in their order of arrival and put in place together at the end, in one
    // sort that keeps equal rows in the order they come.
    TOpeningTimes openings;
    for (const TResultRow& row : results) openings.Add(row);
    std::vector<TResultRow> newRows;
    auto insert = [&](TResultRow row) {
        openings.Add(row);
        newRows.push_back(std::move(row));
    };

    const qint64 size = in.size();
    while (!in.atEnd()) {
        const QByteArray raw = in.readLine();
        if (progress) progress(in.pos(), size);
        TResultRow hit;
        if (!ParseDownloadedHit(std::string_view(raw.constData(), size_t(raw.size())), hit)) continue;
        int lo = -1, hi = -1;
        if (!index.Find(hit.MD5, lo, hi)) continue;
        TRow* row = index.Row(lo);

        index.Mark(lo, hi, hit.UID);
        // A click with no opening of its recipient in the two hours before it implies one.
        qint64 click = 0;
        if (!hit.UID.empty() && hit.UID[0] != '-' && HitMinutes(hit.DT, click) &&
            !openings.Any(hit.MD5, click - 2 * 60, click)) {
            index.Mark(lo, hi, "-1");
            TResultRow implied = hit;  // at the click's time: an earlier stamp could fall before the send
            implied.UID = "-1";
            implied.Virtual = "1";
            insert(std::move(implied));
        }
        const int32_t id = int32_t(Num(hit.UID));
        for (const TTrackedLink& l : links.Items())
            if (l.Id == id && l.Unsubscribe) {
                // The blacklist is asked once an address: it changes only after the merge.
                const std::string email = recipients.Email(row);
                if (asked.insert(email).second && !blacklist.Contains(email)) unsubscribed.insert(email);
                break;
            }
        insert(std::move(hit));
        ++result.Lines;
        QCoreApplication::processEvents();
    }
    in.close();
    recipients.List().EndUpdate();
    results.insert(results.end(), std::make_move_iterator(newRows.begin()), std::make_move_iterator(newRows.end()));
    newRows = {};
    SortResultRows(results);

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

void ResetTrackingResults(const QString& folder, bool deleteFiles, bool clearSent, TMergeRecipients& recipients,
                          TTrackedLinks& links) {
    if (deleteFiles) QDir(TrackingDir(folder)).removeRecursively();
    recipients.ClearHits(clearSent);
    links.ResetHits();
}

int ApplyTrackingResults(const std::vector<TResultRow>& rows, TMergeRecipients& recipients, TTrackedLinks& links) {
    recipients.ClearHits(false);
    int found = 0;
    recipients.List().BeginUpdate();
    {
        const TDigestIndex index(recipients);
        for (const TResultRow& hit : rows) {
            int lo = -1, hi = -1;
            if (hit.MD5.empty() || !index.Find(hit.MD5, lo, hi)) continue;
            ++found;
            if (!hit.UID.empty()) index.Mark(lo, hi, hit.UID);
        }
    }
    recipients.List().EndUpdate();
    RecountHits(rows, links);
    return found;
}

TMergeResult RebuildTrackingResults(const QString& folder, TMergeRecipients& recipients, TMergeBlacklist& blacklist,
                                    TTrackedLinks& links) {
    if (!PrepareTrackingRebuild(folder, recipients, links)) return {};
    return MergeTrackingResults(folder, QString(), false, recipients, blacklist, links);
}

bool PrepareTrackingRebuild(const QString& folder, TMergeRecipients& recipients, TTrackedLinks& links) {
    const QDir tracking(TrackingDir(folder));
    QByteArray joined;
    const QDir dnl(tracking.filePath("DNL"));
    for (const QString& name : dnl.entryList(QDir::Files, QDir::Name)) {
        QFile f(dnl.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        QByteArray data = f.readAll();
        if (!data.isEmpty() && !data.endsWith('\n')) data += "\r\n";
        joined += data;
    }
    // The results go only once their source is written: a failed write
    // leaves them as they were.
    QDir().mkpath(tracking.path());
    QSaveFile out(tracking.filePath("Results.last"));
    if (!out.open(QIODevice::WriteOnly)) return false;
    if (out.write(joined) != joined.size() || !safe_file::Commit(out)) return false;
    ResetTrackingResults(folder, false, false, recipients, links);
    QFile::remove(TrackingResultsFile(folder));
    return true;
}

QDateTime HitTimeToLocal(const std::string& dt) {
    const QDateTime t = ParseHitTime(dt);
    return t.isValid() ? t.toLocalTime() : QDateTime();
}

std::string LocalToHitTime(const QDateTime& local) { return local.toUTC().toString("yyyyMMddHHmm").toStdString(); }
