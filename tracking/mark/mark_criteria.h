#pragma once
// Choosing recipients by their tracking results: one criterion per tracked
// entry (opened at least twice, clicked link 3 exactly once, ...), combined
// with AND or OR, tested against the campaign's results sorted by digest.
// The mark, export and map window applies them; each of its modes keeps the
// last accepted criteria for the rest of the run.
#include "tracking/results_merge.h"
#include "tracking/tracked_links.h"

#include <functional>
#include <string>
#include <vector>

class TDataList;
class TRow;

enum TMarkComparison { mcAtLeast = 0, mcExactly = 1, mcMoreThan = 2, mcLessThan = 3, mcDifferent = 4 };
enum TMarkMode { mmMark = 0, mmExport = 1, mmMap = 2 };

struct TMarkCriterion {
    int32_t LinkId = 0;
    bool Enabled = false;
    int Comparison = mcAtLeast;
    int ValuePos = 0;  // the value is ValuePos + 1 (1 … 10)
    int Value() const { return ValuePos + 1; }
};

struct TMarkMemory {
    std::vector<TMarkCriterion> Criteria;
    bool OrMode = false;
    bool IndexOnMarking = false;
};
TMarkMemory& MarkMemory(int mode);

// The criteria of the window: one per entry with a place in the results in table order, taken
// from `memory` by identifier (a new one: disabled, at least, 1).
std::vector<TMarkCriterion> CriteriaForLinks(const TTrackedLinks& links, const TMarkMemory& memory);

class TMarkCriteriaTest {
public:
    // `results`: the results list (LoadTrackingResultsList), its rows in the
    // results file's order, so sorted on the digest (column 1).
    explicit TMarkCriteriaTest(TDataList& results) : FResults(results) {}
    // A recipient without any hit never qualifies; with no enabled
    // criterion nobody does. Every hit counts, real or virtual, at any date.
    bool Qualifies(const std::vector<TMarkCriterion>& criteria, bool orMode, const std::string& digest) const;

private:
    TDataList& FResults;
};

// The map's side of map mode: the rows handed to its statistics. The map
// registers itself; without it map mode hands nothing over.
class TMapStatsTarget {
public:
    virtual ~TMapStatsTarget() = default;
    virtual void BeginStatsRows() = 0;
    virtual void AddStatsRow(TRow* row) = 0;
    virtual void EndStatsRows() = 0;
};
void SetMapStatsTarget(TMapStatsTarget* target);
TMapStatsTarget* MapStatsTarget();

// Mark mode (no `map`) or map mode over the rows kept by the list's filters:
// mark mode clears each row's tag and tags the qualifying ones; map mode
// hands the qualifying rows to `map`. Answers the number that qualified.
int ApplyCriteria(TDataList& list, int digestColumn, const std::vector<TMarkCriterion>& criteria, bool orMode,
                  TDataList& results, TMapStatsTarget* map);
