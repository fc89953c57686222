#pragma once
// The tracked-links table of a campaign: every link the campaign follows with
// its identifier, the unsubscribe link, the per-link hit counts and the fixed
// openings entry ("-1"). Kept in insertion order; identifiers never change
// once given. Two addresses are the same when equal without regard to the
// case of ASCII letters. Its stored form lives in "Html/Included.ini".
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class ProfileIni;

struct TTrackedLink {
    std::string Url;
    bool Tracked = false;
    bool Unsubscribe = false;
    int32_t Id = 0;  // -1: the openings entry
    int32_t Hits = 0;
};

// An entry keeps its place in the results (its column, its row of the
// per-link list, its share of the report) while it is followed, and after
// it no longer is as long as hits were recorded on it: a message replaced
// after a send leaves the hits of its old links counted and shown.
inline bool HasResultsPlace(const TTrackedLink& link) { return link.Tracked || link.Hits > 0; }

class TTrackedLinks {
public:
    const std::vector<TTrackedLink>& Items() const { return FItems; }
    int Count() const { return int(FItems.size()); }
    TTrackedLink& At(int i) { return FItems[size_t(i)]; }

    // Empties the table; unless `noOpening`, adds the openings entry, tracked
    // by bit 0 of the tracking options.
    void Clear(bool noOpening, uint8_t trackingOptions);
    void Add(const TTrackedLink& link);
    void Insert(int index, const TTrackedLink& link);

    int IndexOfUrl(std::string_view url) const;  // first entry, tracked or not
    int IndexOfId(int32_t id) const;
    // The first tracked entry of that address: its identifier, or -2 when none.
    bool FindTrackedLink(std::string_view url, int32_t& id, bool& unsubscribe) const;
    bool FindLinkEntry(std::string_view url, int32_t& id) const;
    int32_t LowestFreeLinkId() const;
    // Position among the tracked entries; -1 when no tracked entry has it.
    int TrackedLinkOrdinal(int32_t id) const;
    // The number the user reads for a link everywhere (the per-link list,
    // the grid's headers, the index menus, the mark and export window): its
    // place among the links that have a place in the results (HasResultsPlace),
    // the openings apart, from 1; 0 for the openings and for a link that has none.
    int LinkNumber(int32_t id) const;
    std::string TrackedLinkUrl(int32_t id) const;
    // True when at least one entry is tracked (the openings entry counts).
    bool AnyTracked() const;

    // The last entry of that address becomes tracked with the flag, or a new
    // entry is appended with the lowest free identifier.
    void TrackLink(std::string_view url, bool unsubscribe);
    void UntrackLink(std::string_view url);
    void ClearLinkUnsubscribe(std::string_view url);
    void SetLinkUnsubscribe(std::string_view url, bool flag);
    void ReplaceTrackedLink(std::string_view oldUrl, std::string_view newUrl, bool unsubscribe);
    // Untracks every tracked entry but the openings entry whose address is
    // not in `links`.
    void PruneTrackedLinks(const std::vector<std::string>& links);
    // Aligns the table with the links of the edited document: a link never
    // seen is tracked, links no longer in the document are untracked.
    void SyncMessageLinks(const std::vector<std::string>& documentLinks);
    void ResetHits();

    // Raised after every change.
    std::function<void()> OnChange;

private:
    void Changed() {
        if (OnChange) OnChange();
    }
    std::vector<TTrackedLink> FItems;
};

// The entry of a link-hit column of the recipient grid, from the grid's
// column captions and the caption of the column asked about. The entries
// are visited in table order, each looking for the column captioned with
// its identifier in decimal ("-1" for the openings): a missing one ends the
// search with none; the first whose column has `caption` (case ignored) is
// the answer. Null when none.
const TTrackedLink* FindLinkOfColumn(const TTrackedLinks& links, const std::vector<std::string>& columnCaptions,
                                     std::string_view caption);

// "http://", "https://", "mailto:" or "ftp://" at the start, with case.
bool IsTrackableUrl(std::string_view text);
// The address as the table keeps it: trimmed, one trailing "/" dropped.
std::string NormalizeLinkAddress(std::string_view href);

inline constexpr char kTrackedLinksSep = '\xA4';
// Tracked flag, identifier in hexadecimal, address, unsubscribe flag, hits.
std::string TrackedLinkEntry(const TTrackedLink& link, char sep = kTrackedLinksSep);
// Reads the five-field and the older three-field form; an address holding
// the separator is read whole. False when its numbers cannot be read.
bool ParseTrackedLinkEntry(std::string_view entry, char sep, TTrackedLink& link);

// Section "General" ("TrackedLinksCount", "TrackedLinksSep") and
// "TrackedLinksEntries".
void WriteTrackedLinks(ProfileIni& ini, const TTrackedLinks& table);
// Without "TrackedLinksCount" at all every address of `messageLinks` becomes
// a tracked entry (campaigns of an older layout).
void ReadTrackedLinks(const ProfileIni& ini, uint8_t trackingOptions, const std::vector<std::string>& messageLinks,
                      TTrackedLinks& table);
