#include "tracking/links_grid.h"

#include "foundation/util.h"

#include <algorithm>

void TLinksGrid::Fill(const std::vector<std::string>& documentLinks, const TTrackedLinks& table, bool trackingActive) {
    std::vector<std::pair<std::string, std::string>> answers;
    for (const TLinkRow& r : FRows)
        if (!r.Answer.empty()) answers.emplace_back(r.Address, r.Answer);
    std::vector<std::string> addresses;
    for (const std::string& href : documentLinks) {
        std::string a = href;
        if (!a.empty() && a.back() == '/') a.pop_back();
        if (std::none_of(addresses.begin(), addresses.end(), [&](const std::string& x) { return SameTextAscii(x, a); }))
            addresses.push_back(a);
    }
    std::stable_sort(addresses.begin(), addresses.end(),
                     [](const std::string& x, const std::string& y) { return LowerAscii(x) < LowerAscii(y); });
    FRows.clear();
    for (const std::string& a : addresses) {
        TLinkRow row;
        row.Address = a;
        if (trackingActive) {
            const int i = table.IndexOfUrl(a);
            if (i >= 0) {
                row.Tracked = table.Items()[size_t(i)].Tracked;
                row.Unsubscribe = table.Items()[size_t(i)].Unsubscribe;
            }
        }
        for (const auto& [addr, answer] : answers)
            if (addr == a) row.Answer = answer;
        FRows.push_back(row);
    }
}

bool TLinksGrid::ToggleTick(int index, int column) {
    if (index < 0 || index >= int(FRows.size()) || (column != 0 && column != 1)) return false;
    TLinkRow& row = FRows[size_t(index)];
    if (!IsTrackableUrl(row.Address)) return false;
    bool& cell = column == 0 ? row.Tracked : row.Unsubscribe;
    if (cell) {
        cell = false;
        if (column == 0) row.Unsubscribe = false;
        return true;
    }
    if (column == 1) {
        for (TLinkRow& r : FRows) r.Unsubscribe = false;
        row.Tracked = true;
    }
    cell = true;
    return true;
}

void TLinksGrid::SetAnswer(const std::string& address, const std::string& answer) {
    for (TLinkRow& r : FRows)
        if (r.Address == address) r.Answer = answer;
}

bool TLinksGrid::AnyTick() const {
    return std::any_of(FRows.begin(), FRows.end(), [](const TLinkRow& r) { return r.Tracked || r.Unsubscribe; });
}

void TLinksGrid::ApplyLinkTicks(TTrackedLinks& table, bool trackingActive) const {
    if (!trackingActive) return;
    for (const TLinkRow& r : FRows) {
        int32_t id;
        bool usb;
        const bool tracked = table.FindTrackedLink(r.Address, id, usb);
        if (r.Tracked && !tracked) table.TrackLink(r.Address, false);
        else if (!r.Tracked && tracked) table.UntrackLink(r.Address);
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
    if (!address.starts_with("http://") && !address.starts_with("https://")) return false;
    return !SameTextAscii(address, "http://YourUnsubscribeLink");
}

std::string AnswerClassKey(const std::string& answer) {
    if (answer.empty() || answer.find_first_not_of("0123456789") != std::string::npos) return std::string();
    switch (std::stoi(answer) / 100) {
    case 2: return "qsHttpOk";
    case 3: return "qsHttpRedirection";
    case 4: return "qsHttpClientError";
    case 5: return "qsHttpServerError";
    default: return "qsHttpUnknownError";
    }
}
