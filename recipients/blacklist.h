#pragma once
// The user's two blacklists, shared by every campaign: e-mail addresses and
// domains ("exemple.fr", or an ending that starts at a dot such as ".ru").
// Both are ordinary data lists of one column (content kind 12 or 16), kept as
// list files with an embedded table definition in the user data folder; a
// file exists only while its list has rows.
//
// The lookup used by a send or a marking run works on sorted copies made by
// OpenLookup/SortLookup and dropped by CloseLookup; the lists must not change
// in between. Comparisons ignore case and accents; addresses are trimmed.
#include "datalist/content_kinds.h"
#include "datalist/data_list.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kBlacklistEmailsFile = "BlacklistEmails.db";
inline constexpr const char* kBlacklistDomainsFile = "BlacklistDomains.db";

class TBlacklists {
public:
    TBlacklists();
    // Over lists owned elsewhere (the grids that show them).
    TBlacklists(TDataList& emails, TDataList& domains);

    TDataList& Emails() { return FEmails; }
    TDataList& Domains() { return FDomains; }

    // Writes a list to a file; the shell's writer asks whether to retry.
    // Without one, a plain atomic save.
    std::function<bool(TDataList& list, const QString& file)> Writer;
    // Started after e-mail additions: the status-bar counts.
    std::function<void()> OnCountsChanged;

    // Loads both lists from `folder` (with its trailing "/"); a missing file
    // gives an empty list with its one column.
    void Load(const QString& folder);
    // Saves both lists; an empty list deletes its file. False when a write failed.
    bool Save(const QString& folder);

    void OpenLookup();
    void SortLookup();
    void CloseLookup();
    bool LookupOpen() const { return FLookupOpen; }
    // With `standalone`, copies of its own for this one call.
    bool IsBlacklisted(std::string_view address, bool standalone = false);

    // The new row's index, or -1 when the address was already listed.
    int AddEmail(std::string_view address, bool standalone = true);
    // Adds each address not listed yet (nor given before it), as AddEmail
    // one by one would, over one sorted copy of the list; the number added.
    int AddEmails(const std::vector<std::string>& addresses);
    // False for an empty text or a domain already listed.
    bool AddDomain(std::string_view domain);
    // What an import took from a file: the values added, those already
    // listed, and the lines refused (not an address, not a domain), as
    // written in the file.
    struct TImportResult {
        int Added = 0;
        int AlreadyListed = 0;
        std::vector<std::string> Refused;
    };
    // Every valid value of the file goes in; the others are refused and
    // named. Addresses come from the file's e-mail column, or, when no
    // column reads as one (a line that is no address is enough), from the
    // column holding the most valid addresses; domains from column 0.
    TImportResult Import(const QString& file, bool emails);
    // A domain entry: a domain ("exemple.fr") or an ending that starts at a
    // dot (".ru"), made of letters, digits, "-" and dots.
    static bool IsDomainEntry(std::string_view text);
    // The report the user reads after an import ("|" separates the lines).
    static std::string ImportReport(const TImportResult& result, bool emails);
    // Without embedded definition, side file or compression; false on failure.
    bool Export(const QString& file, bool emails);
    void ClearEmails();
    void ClearDomains();

    // The search of the e-mail list: the first matching row, -1 when none;
    // raises EKestrapError for a pattern that does not compile.
    int SearchEmail(std::string_view text);
    // "*" and "?" as wildcards, letters in either case: the regex searched.
    static std::string SearchPattern(std::string_view text);

private:
    static void EnsureColumn(TDataList& list, uint16_t kind);
    static std::vector<std::string> SortedCopy(TDataList& list);
    static bool Contains(const std::vector<std::string>& sorted, std::string_view value);
    bool Match(std::string_view address, const std::vector<std::string>& emails,
               const std::vector<std::string>& domains) const;

    std::unique_ptr<TDataList> FOwnedEmails, FOwnedDomains;
    TDataList& FEmails;
    TDataList& FDomains;
    std::vector<std::string> FEmailCopy, FDomainCopy;  // folded, sorted
    bool FLookupOpen = false;
    bool FLookupSorted = true;
};
