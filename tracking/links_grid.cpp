/*
 * Keeps the links of a document as rows of a tab-separated list and carries their ticks to and
 * from the tracked-links table. Fill rebuilds the rows and reads the ticks from the table,
 * ToggleTick changes them in the rows alone, and ApplyLinkTicks writes them back. A Fill made
 * before ApplyLinkTicks therefore loses the changes made by ToggleTick. The free functions work
 * out the preview address and the caption key of an answer.
 */
#include "tracking/links_grid.h"

#include "datalist/data_list.h"
#include "datalist/row.h"
#include "foundation/util.h"

#include <algorithm>

namespace {

bool IsTick(std::string_view value) { return !value.empty(); }

// The fields follow the order of the lf constants. A followed unsubscribe link with no answer yet
// gives 1, 1, an empty field and the address.
std::string LinkLine(bool tracked, bool unsubscribe, std::string_view answer, std::string_view address) {
    std::string line = tracked ? "1\t" : "\t";
    line += unsubscribe ? "1\t" : "\t";
    line += RowFieldText(answer);
    line += '\t';
    line += RowFieldText(address);
    return line;
}

}  // namespace

std::string RowFieldText(std::string_view value) {
    std::string text(value);
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return text;
}

TLinkRow LinkRowOf(TRow& row) {
    return {IsTick(row.GetFieldView(lfTracked)), IsTick(row.GetFieldView(lfUnsubscribe)), row.GetField(lfAnswer),
            row.GetField(lfAddress)};
}

TLinksGrid::TLinksGrid(TCustomDataList& list) : FList(list) {
    FList.ParseOptions = 0;
    if (FList.GetFieldCount() != 4) {
        FList.Clear(true);
        FList.SetLineFormat("Tracked\tUnsubscribe\tAnswer\tAddress");
        FList.SetSplitChar('\t');
    }
}

int TLinksGrid::Count() const { return FList.GetRowCount(); }

TLinkRow TLinksGrid::Row(int i) const {
    TRow* row = FList.GetRow(i);
    return row ? LinkRowOf(*row) : TLinkRow{};
}

void TLinksGrid::Fill(const std::vector<std::string>& documentLinks, const TTrackedLinks& table, bool trackingActive) {
    std::vector<std::pair<std::string, std::string>> answers;
    // The answers are copied out first, since the Clear below drops the rows that hold them.
    for (int i = 0; i < Count(); ++i) {
        const TLinkRow r = Row(i);
        if (!r.Answer.empty()) answers.emplace_back(r.Address, r.Answer);
    }
    std::vector<std::string> addresses;
    for (const std::string& href : documentLinks) {
        std::string a = RowFieldText(href);
        // One closing slash is dropped before the comparison, which ignores case, so "shop/" and
        // "SHOP" make one row, spelled as the first one met: "shop".
        if (!a.empty() && a.back() == '/') a.pop_back();
        if (std::none_of(addresses.begin(), addresses.end(), [&](const std::string& x) { return SameTextAscii(x, a); }))
            addresses.push_back(a);
    }
    std::stable_sort(addresses.begin(), addresses.end(),
                     [](const std::string& x, const std::string& y) { return LowerAscii(x) < LowerAscii(y); });
    FList.BeginUpdate();
    FList.Clear(false);
    for (const std::string& a : addresses) {
        bool tracked = false, unsubscribe = false;
        if (trackingActive) {
            const int i = table.IndexOfUrl(a);
            if (i >= 0) {
                tracked = table.Items()[size_t(i)].Tracked;
                unsubscribe = table.Items()[size_t(i)].Unsubscribe;
            }
        }
        std::string answer;
        // Answers go by the exact address, case included.
        for (const auto& [addr, said] : answers)
            if (addr == a) answer = said;
        FList.AddRow(LinkLine(tracked, unsubscribe, answer, a));
    }
    FList.EndUpdate();
}

bool TLinksGrid::ToggleTick(int row, int field) { return ToggleTick(FList.GetRow(row), field); }

bool TLinksGrid::ToggleTick(TRow* row, int field) {
    if (!row || (field != lfTracked && field != lfUnsubscribe)) return false;
    if (!IsTrackableUrl(row->GetFieldView(lfAddress))) return false;
    if (IsTick(row->GetFieldView(field))) {
        row->SetField(field, "");
        // An unsubscribe link must be followed, so dropping the followed tick drops both; dropping
        // the unsubscribe tick alone keeps the link followed.
        if (field == lfTracked) row->SetField(lfUnsubscribe, "");
        return true;
    }
    if (field == lfUnsubscribe) {
        // If row 1 holds the unsubscribe tick and row 3 is toggled, row 1 loses it but stays
        // followed, and row 3 gets both.
        for (int i = 0; i < Count(); ++i) FList.GetRow(i)->SetField(lfUnsubscribe, "");
        row->SetField(lfTracked, "1");
    }
    row->SetField(field, "1");
    return true;
}

void TLinksGrid::SetAnswer(const std::string& address, const std::string& answer) {
    const std::string text = RowFieldText(answer);
    for (int i = 0; i < Count(); ++i) {
        TRow* row = FList.GetRow(i);
        if (row->GetFieldView(lfAddress) == address) row->SetField(lfAnswer, text);
    }
}

bool TLinksGrid::AnyTick() const {
    for (int i = 0; i < Count(); ++i) {
        TRow* row = FList.GetRow(i);
        if (IsTick(row->GetFieldView(lfTracked)) || IsTick(row->GetFieldView(lfUnsubscribe))) return true;
    }
    return false;
}

void TLinksGrid::ApplyLinkTicks(TTrackedLinks& table, bool trackingActive) const {
    if (!trackingActive) return;
    for (int i = 0; i < Count(); ++i) {
        const TLinkRow r = Row(i);
        int32_t id;
        bool usb;
        const bool tracked = table.FindTrackedLink(r.Address, id, usb);
        if (r.Tracked && !tracked) table.TrackLink(r.Address, false);
        else if (!r.Tracked && tracked) table.UntrackLink(r.Address);
        // Done after TrackLink, so a link that has just been followed gets its unsubscribe tick in
        // the same pass.
        table.SetLinkUnsubscribe(r.Address, r.Unsubscribe);
    }
}

std::string UnsubscribePageAddress(const std::string& wwwRoot, int theme, const std::string& language) {
    return wwwRoot + std::to_string(theme) + "/" + LowerAscii(language) + "cf.htm?mel={Email}";
}

std::string PreviewAddress(const TLinkRow& row, bool trackingActive, int unsubscribeKind, const std::string& wwwRoot,
                           int theme, const std::string& language) {
    if (row.Unsubscribe && trackingActive && unsubscribeKind > 0)
        return UnsubscribePageAddress(wwwRoot, theme, language);
    return row.Address;
}

bool PreviewAllowed(const std::string& address) {
    // This test minds the case, so a scheme in capitals is refused; the placeholder test below
    // ignores case.
    if (!address.starts_with("http://") && !address.starts_with("https://")) return false;
    return !SameTextAscii(address, "http://YourUnsubscribeLink");
}

std::string AnswerClassKey(const std::string& answer) {
    // A leading minus fails the digit test, so -1 gives an empty key just as an error text does.
    if (answer.empty() || answer.find_first_not_of("0123456789") != std::string::npos) return std::string();
    // 404 / 100 is 4, the client error class; 99 gives 0 and falls to the default.
    switch (std::stoi(answer) / 100) {
    case 2: return "qsHttpOk";
    case 3: return "qsHttpRedirection";
    case 4: return "qsHttpClientError";
    case 5: return "qsHttpServerError";
    default: return "qsHttpUnknownError";
    }
}
