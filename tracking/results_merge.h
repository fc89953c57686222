#pragma once
// Merging downloaded hits into the campaign: the recipients' hit cells and
// sent flags, the tracked-links hit counts, the e-mail blacklist and the
// results file "Tracking/Results.txt"; the archive "Tracking/DNL/" and the
// rebuild from it; the time helpers of the hit times (UTC "yyyymmddhhnn").
#include "tracking/tracked_links.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <string>
#include <vector>

// The recipient list as the merge sees it; the main window implements it
// over its grid (hit columns named by link identifier, the sent flag).
class TMergeRecipients {
public:
    virtual ~TMergeRecipients() = default;
    virtual int RowCount() const = 0;
    virtual std::string Email(int row) const = 0;
    virtual void SetDigest(int row, const std::string& digest) = 0;
    // The cell of `row` in the hit column named `linkId`; empty when none.
    virtual std::string HitCell(int row, const std::string& linkId) const = 0;
    virtual bool HasHitColumn(const std::string& linkId) const = 0;
    virtual void SetHitCell(int row, const std::string& linkId) = 0;  // to "1"
    virtual void SetSent(int row) = 0;
    // Empties every hit cell and, with `clearSent`, every sent flag.
    virtual void ClearHits(bool clearSent) = 0;
};

// The e-mail blacklist as the merge sees it.
class TMergeBlacklist {
public:
    virtual ~TMergeBlacklist() = default;
    virtual bool Contains(const std::string& address) const = 0;
    virtual void Append(const std::vector<std::string>& addresses) = 0;
};

// One row of the results file.
struct TResultRow {
    std::string DT, MD5, UID, Virtual, CC, RC, City, Lat, Lon;
};

inline constexpr const char* kResultsLineFormat = "DT\tMD5\tUID\tVirtual\tCC\tRC\tCity\tLat\tLon";

// Splits one downloaded line (3, 4, 8 or 9 fields); false for any other
// layout or an empty time, digest or link identifier.
bool ParseDownloadedHit(std::string_view line, TResultRow& row);
// Digest (case and accents folded), then time, then link identifier.
bool ResultRowLess(const TResultRow& a, const TResultRow& b);
// The hits of one recipient in rows kept in that order: the range of rows
// whose digest equals `digest` (case and accents folded), empty when none.
struct TResultRange {
    const TResultRow* First = nullptr;
    const TResultRow* Last = nullptr;  // one past
    const TResultRow* begin() const { return First; }
    const TResultRow* end() const { return Last; }
    bool empty() const { return First == Last; }
};
TResultRange ResultsOfDigest(const std::vector<TResultRow>& rows, std::string_view digest);

// The results file of a campaign folder, "Tracking/Results.txt"; "" when
// no campaign is open (an empty folder).
QString TrackingResultsFile(const QString& campaignFolder);
std::vector<TResultRow> LoadTrackingResults(const QString& file);
bool SaveTrackingResults(const QString& file, const std::vector<TResultRow>& rows);

struct TMergeResult {
    int Lines = 0;              // lines whose recipient was found
    int NewUnsubscriptions = 0;
    bool Saved = false;
};

// Merges `source` (empty: "Tracking/Results.last") into the campaign of
// `folder`. When the results cannot be saved the source stays for a later
// merge and Lines is 0. Hit counts are recomputed from the saved results.
TMergeResult MergeTrackingResults(const QString& folder, const QString& source, bool archive, TMergeRecipients& recipients,
                                  TMergeBlacklist& blacklist, TTrackedLinks& links,
                                  const std::function<void(qint64 pos, qint64 size)>& progress = {});

// A free archive name in "Tracking/DNL/": local "yyyymmddhhnn-NNNN.txt".
QString FreeArchiveName(const QString& folder, const QDateTime& localNow);

// Clears hit cells (and sent flags) and the hit counts; with `deleteFiles`
// also the whole "Tracking" folder.
void ResetTrackingResults(const QString& folder, bool deleteFiles, bool clearSent, TMergeRecipients& recipients,
                          TTrackedLinks& links);

// Puts the lines of a results file into the recipient list, as when the file
// changed on disk: every hit cell is emptied, then each line marks one
// recipient of its digest that has not hit that link yet (with its sent
// flag), and the links' hit counts are recounted. Returns the lines whose
// recipient was found.
int ApplyTrackingResults(const std::vector<TResultRow>& rows, TMergeRecipients& recipients, TTrackedLinks& links);

// The first steps of a rebuild: hit cells and counts cleared (the sent flags
// kept), "Tracking/Results.txt" deleted and the archive's files, in file-name
// order, joined into "Tracking/Results.last" for a merge without archive.
// False when that file could not be written.
bool PrepareTrackingRebuild(const QString& folder, TMergeRecipients& recipients, TTrackedLinks& links);

// Rebuilds the results from the archive, in file-name order, without adding
// archive files.
TMergeResult RebuildTrackingResults(const QString& folder, TMergeRecipients& recipients, TMergeBlacklist& blacklist,
                                    TTrackedLinks& links);

// Hit times: "yyyymmddhhnn" UTC to local time and back, per instant (the
// offset of that very date, across daylight-saving changes).
QDateTime HitTimeToLocal(const std::string& dt);
std::string LocalToHitTime(const QDateTime& local);
