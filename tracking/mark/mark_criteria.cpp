/*
 * Chooses recipients by how often they hit the tracked links. CriteriaForLinks prepares the
 * criteria from the links and what was remembered, and ApplyCriteria runs the enabled ones over
 * the rows that have flag 0 set. Qualifies counts the hits behind a row's digest in the results
 * list. Rows that pass either get flag 1 or go to the map.
 */
#include "tracking/mark/mark_criteria.h"

#include "datalist/data_list.h"
#include "datalist/key_spec.h"
#include "datalist/row.h"
#include "foundation/text_kernel.h"

#include <algorithm>
#include <array>
#include <cstdlib>

TMarkMemory& MarkMemory(int mode)
{
    static std::array<TMarkMemory, 3> memories;
    // A mode out of range shares the nearest memory: 5 uses the third, -1 the first.
    return memories[size_t(std::clamp(mode, 0, 2))];
}

std::vector<TMarkCriterion> CriteriaForLinks(const TTrackedLinks& links, const TMarkMemory& memory)
{
    std::vector<TMarkCriterion> out;
    for (const TTrackedLink& link : links.Items()) {
        if (!HasResultsPlace(link))
            continue;
        TMarkCriterion c;
        c.LinkId = link.Id;
        for (const TMarkCriterion& m : memory.Criteria)
            if (m.LinkId == link.Id) {
                // A remembered criterion is taken whole; a link without one keeps the defaults and
                // its Id.
                c = m;
                break;
            }
        out.push_back(c);
    }
    return out;
}

bool TMarkCriteriaTest::Qualifies(const std::vector<TMarkCriterion>& criteria, bool orMode, const std::string& digest) const
{
    std::vector<std::pair<const TMarkCriterion*, int>> active;
    for (const TMarkCriterion& c : criteria)
        if (c.Enabled)
            active.push_back({&c, 0});
    if (active.empty() || digest.empty())
        return false;
    // The hits of the recipient: the rows of its digest in column 1.
    int lo = 0, hi = FResults.GetRowCount() - 1;
    // lo and hi come back as the inclusive bounds of the digest's rows. Without a row the
    // recipient does not qualify, whatever the comparison.
    if (hi < 0 || !FResults.Rows().FindEqualRangeIn(1, KeySpecValue, hi, lo, digest))
        return false;
    for (int i = lo; i <= hi; ++i) {
        const long id = std::strtol(FResults.GetRow(i)->GetField(2).c_str(), nullptr, 10);
        for (auto& a : active)
            if (a.first->LinkId == id) {
                ++a.second;
                break;
            }
    }
    // With counts 3 and 0 against at least 2 and at least 1, OR mode stops at the first criterion
    // with true, AND mode at the second with false.
    for (const auto& [c, count] : active) {
        const int v = c->Value();
        bool holds = false;
        switch (c->Comparison) {
        case mcAtLeast: holds = count >= v; break;
        case mcExactly: holds = count == v; break;
        case mcMoreThan: holds = count > v; break;
        case mcLessThan: holds = count < v; break;
        case mcDifferent: holds = count != v; break;
        }
        if (orMode && holds)
            return true;
        if (!orMode && !holds)
            return false;
    }
    return !orMode;
}

namespace {
// Held without ownership. ApplyCriteria does not read it: its map is passed in.
TMapStatsTarget* gMapTarget = nullptr;
}

void SetMapStatsTarget(TMapStatsTarget* target) { gMapTarget = target; }
TMapStatsTarget* MapStatsTarget() { return gMapTarget; }

int ApplyCriteria(TDataList& list, int digestColumn, const std::vector<TMarkCriterion>& criteria, bool orMode,
                  TDataList& results, TMapStatsTarget* map)
{
    const TMarkCriteriaTest test(results);
    const bool any = std::any_of(criteria.begin(), criteria.end(), [](const TMarkCriterion& c) { return c.Enabled; });
    int qualified = 0;
    list.BeginUpdate();
    if (map)
        map->BeginStatsRows();
    for (int i = 0; i < list.GetRowCount(); ++i) {
        TRow* row = list.GetRow(i);
        if (!row->GetFlag(0))
            continue;
        // Old marks go even when no criterion is enabled, so this comes before that test; with a
        // map, flag 1 is left as it is.
        if (!map)
            row->SetFlag(1, false);
        if (!any || digestColumn < 0)
            continue;
        if (test.Qualifies(criteria, orMode, row->GetField(digestColumn))) {
            ++qualified;
            if (map)
                map->AddStatsRow(row);
            else
                row->SetFlag(1, true);
        }
    }
    if (map)
        map->EndStatsRows();
    list.EndUpdate();
    return qualified;
}
