#pragma once
// A recipient list for the merge tests, laid out as the window's is: an
// e-mail column, then one hit column per link identifier given; the merge
// adds the digest and the sent flag.
#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "datalist/row.h"
#include "tracking/results_merge.h"

#include <string>
#include <vector>

class TTestRecipients {
public:
    TTestRecipients(const std::vector<std::string>& emails, const std::vector<std::string>& linkIds)
    {
        List.SetSplitChar('\t');
        List.InsertField(0, ftString, ckEmail, 0, "Email", {});
        for (const std::string& e : emails)
            List.AddRow(e);
        for (const std::string& id : linkIds)
            List.InsertField(List.GetFieldCount(), ftString, ckLinkHits, 0, id, {});
    }
    std::string HitCell(int row, const std::string& id) { return Merge.HitCell(List.GetRow(row), id); }
    bool Sent(int row)
    {
        const int f = List.FindContentField(ckSentFlag);
        return f >= 0 && IsSentText(List.GetRow(row)->GetField(f));
    }
    std::string Digest(int row)
    {
        const int f = List.FindContentField(ckAddressDigest);
        return f >= 0 ? List.GetRow(row)->GetField(f) : std::string();
    }
    void ClearHits(bool clearSent) { Merge.ClearHits(clearSent); }

    TDataList List;
    TMergeRecipients Merge{List, HitFieldsByCaption(List)};
};
