#pragma once
// Merging downloaded hits into the campaign: the recipients' hit cells and
// sent flags, the tracked-links hit counts, the e-mail blacklist and the
// results file "Tracking/Results.txt"; the archive "Tracking/DNL/" and the
// rebuild from it; the time helpers of the hit times (UTC "yyyymmddhhnn").
#include "tracking/tracked_links.h"

class TDataList;
class TRow;

#include <QDateTime>
#include <QString>
#include <functional>
#include <string>
#include <vector>

// The recipient list as the merge reads and writes it: the e-mail column
// (content kind 12), the address digest (4098) and the sent flag (4096),
// both added on the first write when missing, and one hit column (4097) per
// tracked link. `hitField` finds a link's hit column by its identifier (the
// main window: its grid's column of that caption); -1 when none.
class TMergeRecipients {
public:
    using THitField = std::function<int(const std::string& linkId)>;
    TMergeRecipients(TDataList& list, THitField hitField);
    TDataList& List() { return FList; }
    std::string Email(TRow* row) const;
    // The digest column, added when missing.
    int DigestField();
    // The cell of `row` in the hit column of `linkId`; empty when none.
    std::string HitCell(TRow* row, const std::string& linkId) const;
    bool HasHitColumn(const std::string& linkId) const { return FHitField(linkId) >= 0; }
    void SetHitCell(TRow* row, const std::string& linkId);  // to "1"
    void SetSent(TRow* row);
    // Empties every hit cell and, with `clearSent`, every sent flag.
    void ClearHits(bool clearSent);

private:
    int Field(uint16_t kind, const char* name);
    TDataList& FList;
    THitField FHitField;
};
// The hit columns found by their field's caption (a list shown by no grid).
TMergeRecipients::THitField HitFieldsByCaption(const TDataList& list);

// The e-mail blacklist as the merge sees it.
class TMergeBlacklist {
public:
    virtual ~TMergeBlacklist() = default;
    virtual bool Contains(const std::string& address) const = 0;
    virtual void Append(const std::vector<std::string>& addresses) = 0;
};

// The user's blacklists as the merges of a results window see them: the
// lookups of all its merges go through one sorted copy of the lists (made
// at the first, dropped before an addition and with this object), and the
// addresses that unsubscribed join the e-mail list in one pass. The lists
// must not change otherwise while it lives.
class TBlacklists;
class TUserBlacklist : public TMergeBlacklist {
public:
    explicit TUserBlacklist(TBlacklists& lists) : FLists(lists) {}
    ~TUserBlacklist() override;
    bool Contains(const std::string& address) const override;
    void Append(const std::vector<std::string>& addresses) override;
    bool Changed = false;  // an address was added

private:
    void CloseLookup() const;
    TBlacklists& FLists;
    mutable bool FLookup = false;  // the lists' lookup copies are this object's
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
// The results file read by the data-list engine, TAB-separated, with the
// line format kResultsLineFormat (a missing file gives an empty list).
void LoadTrackingResultsList(TDataList& list, const QString& file);
// One row of that list as a results row.
TResultRow ResultRowOf(TRow& row);
std::vector<TResultRow> LoadTrackingResults(const QString& file);
// Whether LoadTrackingResults would give at least one row, without making
// the rows of a large file: a plain text file of more than `loadedBelow`
// bytes is scanned as the engine cuts it into rows (the names line and a
// "DT" line are no hits, so three lines that are not empty hold one); a
// smaller one, a list file with a definition of its own, a text of another
// encoding or with quotes is loaded as above.
bool TrackingResultsHaveHits(const QString& file, qint64 loadedBelow = 65536);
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
