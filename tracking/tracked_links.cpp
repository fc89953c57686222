/*
 * Holds the link table as one ordered vector and converts it to and from entries of an ini
 * section. Lookups scan that vector from the front, while the editing methods change it first and
 * then call Changed(), so OnChange sees the finished state. Untracking only clears a flag: the
 * entry stays with its identifier and hits, which keeps LowestFreeLinkId from giving that number
 * to another address. Reading rebuilds the table from the stored entries and makes sure an entry
 * with identifier -1 exists.
 */
#include "tracking/tracked_links.h"

#include "foundation/util.h"
#include "platform/profile_ini.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

void TTrackedLinks::Clear(bool noOpening, uint8_t trackingOptions) {
    FItems.clear();
    // Only bit 0 decides: options 3 give a tracked openings entry, options 2 an untracked one.
    if (!noOpening) FItems.push_back({"-1", bool(trackingOptions & 1), false, -1, 0});
    Changed();
}

void TTrackedLinks::Add(const TTrackedLink& link) {
    FItems.push_back(link);
    Changed();
}

void TTrackedLinks::Insert(int index, const TTrackedLink& link) {
    // An index out of range is moved to the nearest end: with three entries, 99 appends and -5
    // inserts at the front.
    FItems.insert(FItems.begin() + std::clamp(index, 0, Count()), link);
    Changed();
}

int TTrackedLinks::IndexOfUrl(std::string_view url) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameTextAscii(FItems[i].Url, url)) return int(i);
    return -1;
}

int TTrackedLinks::IndexOfId(int32_t id) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Id == id) return int(i);
    return -1;
}

// Both outputs are written only on a match; on false they keep what the caller had put in them.
bool TTrackedLinks::FindTrackedLink(std::string_view url, int32_t& id, bool& unsubscribe) const {
    for (const TTrackedLink& l : FItems)
        if (l.Tracked && SameTextAscii(l.Url, url)) {
            id = l.Id;
            unsubscribe = l.Unsubscribe;
            return true;
        }
    return false;
}

bool TTrackedLinks::FindLinkEntry(std::string_view url, int32_t& id) const {
    const int i = IndexOfUrl(url);
    if (i < 0) return false;
    id = FItems[size_t(i)].Id;
    return true;
}

// Untracked entries count as used too. The search starts at 0, so -1 is never handed out: with -1,
// 0, 1 and 3 taken the result is 2.
int32_t TTrackedLinks::LowestFreeLinkId() const {
    std::set<int32_t> used;
    for (const TTrackedLink& l : FItems) used.insert(l.Id);
    int32_t id = 0;
    while (used.count(id)) ++id;
    return id;
}

// The openings entry takes a position here when it is tracked, unlike in LinkNumber: with -1, 0
// and 1 all tracked, identifier 0 has ordinal 1.
int TTrackedLinks::TrackedLinkOrdinal(int32_t id) const {
    int n = 0;
    for (const TTrackedLink& l : FItems) {
        if (!l.Tracked) continue;
        if (l.Id == id) return n;
        ++n;
    }
    return -1;
}

int TTrackedLinks::LinkNumber(int32_t id) const {
    if (id == -1) return 0;
    int n = 0;
    for (const TTrackedLink& l : FItems) {
        // Say 0 is tracked, 1 is untracked without hits and 2 is untracked with 5 hits: then 0 has
        // number 1, 2 has number 2, and 1 falls through to 0.
        if (!HasResultsPlace(l) || l.Id == -1) continue;
        ++n;
        if (l.Id == id) return n;
    }
    return 0;
}

std::string TTrackedLinks::TrackedLinkUrl(int32_t id) const {
    const int i = IndexOfId(id);
    return i < 0 ? std::string() : FItems[size_t(i)].Url;
}

bool TTrackedLinks::AnyTracked() const {
    return std::any_of(FItems.begin(), FItems.end(), [](const TTrackedLink& l) { return l.Tracked; });
}

void TTrackedLinks::TrackLink(std::string_view url, bool unsubscribe) {
    // Searches from the end, whereas IndexOfUrl returns the first match, so the two can pick
    // different entries when an address occurs twice.
    for (size_t i = FItems.size(); i-- > 0;)
        if (SameTextAscii(FItems[i].Url, url)) {
            FItems[i].Tracked = true;
            FItems[i].Unsubscribe = unsubscribe;
            Changed();
            return;
        }
    FItems.push_back({std::string(url), true, unsubscribe, LowestFreeLinkId(), 0});
    Changed();
}

// Only the first tracked entry of the address is changed, and OnChange stays silent when there is
// none.
void TTrackedLinks::UntrackLink(std::string_view url) {
    for (TTrackedLink& l : FItems)
        if (l.Tracked && SameTextAscii(l.Url, url)) {
            l.Tracked = false;
            Changed();
            return;
        }
}

void TTrackedLinks::ClearLinkUnsubscribe(std::string_view url) {
    for (TTrackedLink& l : FItems)
        if (SameTextAscii(l.Url, url)) l.Unsubscribe = false;
    Changed();
}

void TTrackedLinks::SetLinkUnsubscribe(std::string_view url, bool flag) {
    const int i = IndexOfUrl(url);
    if (i < 0) return;
    FItems[size_t(i)].Unsubscribe = flag;
    Changed();
}

// Hits and identifier stay with the old entry; the new address uses its own entry. It becomes
// tracked even if the old one was not found, and OnChange can fire twice.
void TTrackedLinks::ReplaceTrackedLink(std::string_view oldUrl, std::string_view newUrl, bool unsubscribe) {
    UntrackLink(oldUrl);
    TrackLink(newUrl, unsubscribe);
}

void TTrackedLinks::PruneTrackedLinks(const std::vector<std::string>& links) {
    bool changed = false;
    for (size_t i = FItems.size(); i-- > 0;) {
        TTrackedLink& l = FItems[i];
        // The openings entry holds "-1" as its address, which no link list would contain, so it
        // must be passed over or it would be untracked.
        if (!l.Tracked || l.Id == -1) continue;
        const bool present = std::any_of(links.begin(), links.end(), [&](const std::string& u) { return SameTextAscii(u, l.Url); });
        if (!present) {
            l.Tracked = false;
            changed = true;
        }
    }
    if (changed) Changed();
}

void TTrackedLinks::SyncMessageLinks(const std::vector<std::string>& documentLinks) {
    std::vector<std::string> kept;
    for (const std::string& href : documentLinks) {
        const std::string url = NormalizeLinkAddress(href);
        if (!IsTrackableUrl(url)) continue;
        int32_t id;
        // An entry that exists but is untracked is left so; a link untracked earlier is not
        // followed again just because the document still holds it.
        if (!FindLinkEntry(url, id)) TrackLink(url, false);
        kept.push_back(url);
    }
    bool changed = false;
    for (TTrackedLink& l : FItems) {
        if (l.Id == -1 || !l.Tracked) continue;
        const bool present = std::any_of(kept.begin(), kept.end(), [&](const std::string& u) { return SameTextAscii(u, l.Url); });
        if (!present) {
            l.Tracked = false;
            changed = true;
        }
    }
    if (changed) Changed();
}

void TTrackedLinks::ResetHits() {
    for (TTrackedLink& l : FItems) l.Hits = 0;
    Changed();
}

bool IsTrackableUrl(std::string_view t) {
    return t.starts_with("http://") || t.starts_with("https://") || t.starts_with("mailto:") || t.starts_with("ftp://");
}

std::string NormalizeLinkAddress(std::string_view href) {
    while (!href.empty() && (href.front() == ' ' || href.front() == '\t')) href.remove_prefix(1);
    while (!href.empty() && (href.back() == ' ' || href.back() == '\t')) href.remove_suffix(1);
    if (!href.empty() && href.back() == '/') href.remove_suffix(1);
    return std::string(href);
}

// ---- stored form ----

std::string TrackedLinkEntry(const TTrackedLink& link, char sep) {
    char id[16];
    // The cast makes -1 print as FFFFFFFF, which ParseHex32 turns back into -1; eight digits and
    // the terminator fit the buffer.
    std::snprintf(id, sizeof id, "%X", static_cast<uint32_t>(link.Id));
    std::string s;
    s += link.Tracked ? '1' : '0';
    s += sep;
    s += id;
    s += sep;
    s += link.Url;
    s += sep;
    s += link.Unsubscribe ? '1' : '0';
    s += sep;
    s += std::to_string(link.Hits);
    return s;
}

namespace {

bool ParseHex32(std::string_view t, int32_t& out) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    // More than eight hexadecimal digits cannot fit in 32 bits.
    if (t.empty() || t.size() > 8) return false;
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 16);
    if (ec != std::errc() || end != t.data() + t.size()) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool ParseInt32(std::string_view t, int32_t& out) {
    // from_chars does not accept a leading plus, so it is removed first.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out, 10);
    return ec == std::errc() && end == t.data() + t.size();
}

}  // namespace

bool ParseTrackedLinkEntry(std::string_view e, char sep, TTrackedLink& link) {
    const size_t s1 = e.find(sep);
    if (s1 == std::string_view::npos) return false;
    const size_t s2 = e.find(sep, s1 + 1);
    if (s2 == std::string_view::npos) return false;
    TTrackedLink l;
    if (!ParseHex32(e.substr(s1 + 1, s2 - s1 - 1), l.Id)) return false;
    l.Tracked = e.substr(0, s1) != "0";
    const std::string_view rest = e.substr(s2 + 1);
    // The two last fields are read from the end, so that an address holding
    // the separator stays whole; without them it is the older three-field form.
    const size_t t2 = rest.rfind(sep);
    const size_t t1 = t2 == std::string_view::npos || t2 == 0 ? std::string_view::npos : rest.rfind(sep, t2 - 1);
    int32_t hits = 0;
    if (t1 != std::string_view::npos && ParseInt32(rest.substr(t2 + 1), hits)) {
        l.Url = std::string(rest.substr(0, t1));
        l.Unsubscribe = rest.substr(t1 + 1, t2 - t1 - 1) != "0";
        l.Hits = hits;
    } else if (t1 != std::string_view::npos) {
        return false;  // five fields whose hit count does not parse
    } else {
        l.Url = std::string(rest);
    }
    // Assigned only after everything has parsed, so a failure leaves the caller's link as it was.
    link = std::move(l);
    return true;
}

void WriteTrackedLinks(ProfileIni& ini, const TTrackedLinks& table) {
    ini.WriteInteger("General", "TrackedLinksCount", table.Count());
    ini.WriteInteger("General", "TrackedLinksSep", static_cast<unsigned char>(kTrackedLinksSep));
    // Without this, a table that has shrunk would leave its old higher-numbered entries behind to
    // be read again.
    ini.EraseSection("TrackedLinksEntries");
    for (int i = 0; i < table.Count(); ++i)
        ini.WriteString("TrackedLinksEntries", "N" + std::to_string(i), TrackedLinkEntry(table.Items()[size_t(i)]));
}

void ReadTrackedLinks(const ProfileIni& ini, uint8_t trackingOptions, const std::vector<std::string>& messageLinks,
                      TTrackedLinks& table) {
    table.Clear(true, trackingOptions);
    const char sep = static_cast<char>(ini.ReadInteger("General", "TrackedLinksSep", 9));
    for (const std::string& line : ini.ReadSectionValues("TrackedLinksEntries")) {
        const size_t eq = line.find('=');
        // Splits at the first '=', so an address with a query such as "?a=1" stays whole.
        const std::string v = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        TTrackedLink link;
        if (!v.empty() && ParseTrackedLinkEntry(v, sep, link)) table.Add(link);
    }
    // The table was cleared without an openings entry because the stored one normally brings its
    // own flag and hits; this supplies one only if none was read.
    if (table.IndexOfId(-1) < 0) table.Insert(0, {"-1", bool(trackingOptions & 1), false, -1, 0});
    if (!ini.ValueExists("General", "TrackedLinksCount"))
        for (const std::string& l : messageLinks)
            if (!l.empty()) table.TrackLink(l, false);
}

// The result points into the table's own vector and is valid only until entries are next added,
// inserted or cleared.
const TTrackedLink* FindLinkOfColumn(const TTrackedLinks& links, const std::vector<std::string>& columnCaptions,
                                     std::string_view caption) {
    for (const TTrackedLink& link : links.Items()) {
        const std::string id = std::to_string(link.Id);
        // With entries -1, 0, 1, 2 and columns "-1", "0", "2", asking for "2" gives null: the
        // search stops at the absent "1".
        if (std::find(columnCaptions.begin(), columnCaptions.end(), id) == columnCaptions.end()) return nullptr;
        if (SameTextAscii(id, caption)) return &link;
    }
    return nullptr;
}
