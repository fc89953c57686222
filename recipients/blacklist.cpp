/*
 * Keeps a list of e-mail addresses and a list of domains, and answers whether an address falls
 * under either. Values are compared in folded form, by binary search in sorted copies, while the
 * lists keep the text as it was entered. A run calls OpenLookup, then IsBlacklisted for each
 * address, then CloseLookup; a single question can use standalone copies instead. AddEmail, Import
 * and an open lookup share FEmailCopy, so they must not overlap.
 */
#include "recipients/blacklist.h"

#include "datalist/content_kinds.h"
#include "datalist/list_file.h"
#include "foundation/text_kernel.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "foundation/util2.h"
#include "platform/error.h"
#include "recipients/recipient_list.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <set>

namespace {

// Stored values and searched keys both go through here; folding one side alone would break both
// the match and the sort order that the binary search needs.
std::string Folded(std::string_view text)
{
    return FoldedText(text);
}

}  // namespace

// The references bind to the lists made just before them. This relies on the class declaring the
// owning pointers ahead of the references, since members are initialized in declaration order.
TBlacklists::TBlacklists()
    : FOwnedEmails(std::make_unique<TDataList>()), FOwnedDomains(std::make_unique<TDataList>()),
      FEmails(*FOwnedEmails), FDomains(*FOwnedDomains)
{
    EnsureColumn(FEmails, ckEmail);
    EnsureColumn(FDomains, ckDomain);
}

// The owning pointers stay null here, so the caller's lists must outlive this object.
TBlacklists::TBlacklists(TDataList& emails, TDataList& domains) : FEmails(emails), FDomains(domains)
{
    EnsureColumn(FEmails, ckEmail);
    EnsureColumn(FDomains, ckDomain);
}

void TBlacklists::EnsureColumn(TDataList& list, uint16_t kind)
{
    // A list that already has columns is left as it is, whatever their kind; the rest of the class
    // works on column 0.
    if (list.GetFieldCount() > 0) return;
    list.InsertField(0, ftString, kind, 0, TRecipientList::ContentColumnName(kind), "");
}

void TBlacklists::Load(const QString& folder)
{
    const std::pair<TDataList*, const char*> lists[] = {{&FEmails, kBlacklistEmailsFile},
                                                         {&FDomains, kBlacklistDomainsFile}};
    for (auto [list, name] : lists) {
        list->Clear(true);
        const QString file = folder + QString::fromLatin1(name);
        if (QFile::exists(file)) LoadFromFile(*list, file);
        // Rows are read through column 0, so a list that comes out of the load without columns
        // gets it here.
        EnsureColumn(*list, list == &FEmails ? ckEmail : ckDomain);
        // Done last, so that neither the load nor an added column leaves the list marked as
        // changed.
        list->SetModified(false);
    }
}

bool TBlacklists::Save(const QString& folder)
{
    bool ok = true;
    const std::pair<TDataList*, const char*> lists[] = {{&FEmails, kBlacklistEmailsFile},
                                                         {&FDomains, kBlacklistDomainsFile}};
    for (auto [list, name] : lists) {
        const QString file = folder + QString::fromLatin1(name);
        // The mask 0xF3 clears bits 0x04 and 0x08 and keeps the other flags; the embedded
        // definition is then switched on.
        list->SetFormatFlags(uint8_t((list->GetFormatFlags() & 0xF3) | dfEmbeddedSpec));
        SetSpecMode(*list, smEmbedded);
        // A file left behind would bring the deleted entries back at the next Load. A failed
        // removal is reported, but the other list is still handled.
        if (list->GetRowCount() == 0) {
            if (QFile::exists(file) && !QFile::remove(file)) ok = false;
            continue;
        }
        // The write is done before ok is tested, so a failure on the first list does not skip the
        // second. SaveToFile returns 0 on success.
        const bool written = Writer ? Writer(*list, file) : SaveToFile(*list, file) == 0;
        ok = ok && written;
    }
    return ok;
}

std::vector<std::string> TBlacklists::SortedCopy(TDataList& list)
{
    std::vector<std::string> copy;
    copy.reserve(size_t(list.GetRowCount()));
    for (int i = 0; i < list.GetRowCount(); ++i) copy.push_back(Folded(list.GetRow(i)->GetFieldView(0)));
    std::sort(copy.begin(), copy.end());
    return copy;
}

// The vector must hold folded values in ascending order, as SortedCopy or SortLookup leaves it.
bool TBlacklists::Contains(const std::vector<std::string>& sorted, std::string_view value)
{
    const std::string key = Folded(value);
    return std::binary_search(sorted.begin(), sorted.end(), key);
}

// Copies both lists in row order and leaves the sort to SortLookup, or to the first IsBlacklisted
// that finds the flag down. Later changes to the lists do not reach these copies.
void TBlacklists::OpenLookup()
{
    FEmailCopy.clear();
    FDomainCopy.clear();
    for (int i = 0; i < FEmails.GetRowCount(); ++i) FEmailCopy.push_back(Folded(FEmails.GetRow(i)->GetFieldView(0)));
    for (int i = 0; i < FDomains.GetRowCount(); ++i)
        FDomainCopy.push_back(Folded(FDomains.GetRow(i)->GetFieldView(0)));
    FLookupOpen = true;
    FLookupSorted = false;
}

void TBlacklists::SortLookup()
{
    std::sort(FEmailCopy.begin(), FEmailCopy.end());
    std::sort(FDomainCopy.begin(), FDomainCopy.end());
    FLookupSorted = true;
}

void TBlacklists::CloseLookup()
{
    FEmailCopy.clear();
    FEmailCopy.shrink_to_fit();
    FDomainCopy.clear();
    FDomainCopy.shrink_to_fit();
    FLookupOpen = false;
    // Empty copies count as sorted, so a query without standalone after this point skips the sort
    // and finds nothing.
    FLookupSorted = true;
}

bool TBlacklists::Match(std::string_view address, const std::vector<std::string>& emails,
                        const std::vector<std::string>& domains) const
{
    const std::string trimmed = TrimText(address);
    if (Contains(emails, trimmed)) return true;
    const std::string domain = ExtractDomain(trimmed);
    if (!domain.empty() && Contains(domains, domain)) return true;
    const size_t dot = trimmed.rfind('.');
    return dot != std::string::npos && Contains(domains, std::string_view(trimmed).substr(dot));
}

bool TBlacklists::IsBlacklisted(std::string_view address, bool standalone)
{
    // Copies and sorts both lists on each call, which suits one question but is costly for a long
    // run.
    if (standalone) return Match(address, SortedCopy(FEmails), SortedCopy(FDomains));
    // Copies searched unsorted would miss listed values.
    if (!FLookupSorted) SortLookup();
    return Match(address, FEmailCopy, FDomainCopy);
}

// Without standalone, the caller must have put a sorted copy in FEmailCopy, opened the update on
// FEmails, and must clear and close them afterwards, as Import does. The copy is not extended by
// an addition. OnCountsChanged runs for each added row, inside the update.
int TBlacklists::AddEmail(std::string_view address, bool standalone)
{
    const std::string trimmed = TrimText(address);
    if (standalone) {
        FEmails.BeginUpdate();
        FEmailCopy = SortedCopy(FEmails);
    }
    int index = -1;
    if (!Contains(FEmailCopy, trimmed)) {
        FEmails.AddRow(trimmed);
        index = FEmails.GetRowCount() - 1;
        if (OnCountsChanged) OnCountsChanged();
    }
    if (standalone) {
        FEmailCopy.clear();
        FEmails.EndUpdate();
    }
    return index;
}

int TBlacklists::AddEmails(const std::vector<std::string>& addresses)
{
    const std::vector<std::string> listed = SortedCopy(FEmails);
    std::set<std::string> added;  // folded
    int count = 0;
    FEmails.BeginUpdate();
    for (const std::string& address : addresses) {
        const std::string trimmed = TrimText(address);
        // The order matters: an address enters the set only if the list lacks it, and a failed
        // insert marks a repeat within this call.
        if (Contains(listed, trimmed) || !added.insert(Folded(trimmed)).second) continue;
        FEmails.AddRow(trimmed);
        ++count;
    }
    FEmails.EndUpdate();
    if (count && OnCountsChanged) OnCountsChanged();
    return count;
}

// Takes a fresh sorted copy on each call, so a domain added just before is already seen. The form
// of the text is not checked beyond being non-empty; Import calls IsDomainEntry first.
bool TBlacklists::AddDomain(std::string_view domain)
{
    const std::string trimmed = TrimText(domain);
    if (trimmed.empty()) return false;
    if (Contains(SortedCopy(FDomains), trimmed)) return false;
    FDomains.AddRow(trimmed);
    return true;
}

namespace {

// The column of a file whose values are most often valid addresses; -1
// when none holds any.
int MostAddressesColumn(TDataList& source)
{
    int best = -1, bestCount = 0;
    for (int f = 0; f < source.GetFieldCount(); ++f) {
        int count = 0;
        for (int i = 0; i < source.GetRowCount(); ++i)
            count += UtilIsValidEmail(TrimText(source.GetRow(i)->GetFieldView(f))) ? 1 : 0;
        // The strict comparison keeps the leftmost of equal columns, and a column without a valid
        // address cannot beat the starting 0, so -1 remains.
        if (count > bestCount) {
            best = f;
            bestCount = count;
        }
    }
    return best;
}

// A line as the file wrote it, for the report: its value when it has one
// column, else the whole line.
std::string LineText(TDataList& source, int i, int column)
{
    TRow* row = source.GetRow(i);
    return TrimText(source.GetFieldCount() > 1 || column < 0 ? row->GetTextView() : row->GetFieldView(column));
}

std::string WithCount(const char* key, int n)
{
    return StringReplaceAll(Translate(key), "%d", std::to_string(n));
}

}  // namespace

bool TBlacklists::IsDomainEntry(std::string_view text)
{
    const std::string domain = TrimText(text);
    // A leading dot is allowed, which lets ".ru" through; "exemple.", "localhost" and "a..b" are
    // refused.
    if (domain.empty() || domain.back() == '.' || domain.find('.') == std::string::npos ||
        domain.find("..") != std::string::npos)
        return false;
    for (char c : domain)
        if (!(CharClass(c) & ccDomainChar))
            return false;
    return true;
}

// Each line ends as added, already listed or refused, except a blank refused line, which is left
// out of the result. Addresses are compared with one copy taken at the start, domains with the
// current list, so a domain repeated in the file counts as already listed the second time.
TBlacklists::TImportResult TBlacklists::Import(const QString& file, bool emails)
{
    TImportResult result;
    TDataList source;
    LoadFromFile(source, file);
    source.BeginUpdate();
    if (emails) {
        int column = source.FindContentField(ckEmail);
        if (column < 0)
            column = MostAddressesColumn(source);
        FEmails.BeginUpdate();
        // One copy of the list as it was: a repeat inside the file is added each time.
        FEmailCopy = SortedCopy(FEmails);
        for (int i = 0; i < source.GetRowCount(); ++i) {
            // With no usable column there is no field to read, so an empty value goes to the check
            // and LineText supplies the whole line for the report.
            const std::string value = column >= 0 ? TrimText(source.GetRow(i)->GetFieldView(column)) : std::string();
            if (!UtilIsValidEmail(value)) {
                const std::string line = LineText(source, i, column);
                if (!line.empty())
                    result.Refused.push_back(line);
                continue;
            }
            if (AddEmail(value, false) >= 0)
                ++result.Added;
            else
                ++result.AlreadyListed;
        }
        FEmailCopy.clear();
        FEmails.EndUpdate();
    } else {
        FDomains.BeginUpdate();
        for (int i = 0; i < source.GetRowCount(); ++i) {
            const std::string value = TrimText(source.GetRow(i)->GetFieldView(0));
            if (!IsDomainEntry(value)) {
                const std::string line = LineText(source, i, 0);
                if (!line.empty())
                    result.Refused.push_back(line);
                continue;
            }
            if (AddDomain(value))
                ++result.Added;
            else
                ++result.AlreadyListed;
        }
        FDomains.EndUpdate();
    }
    source.EndUpdate();
    return result;
}

// Builds up to three parts: what was added, what was already listed, what was refused. With 12
// refused lines, the first 10 are named and the closing line counts the other 2.
std::string TBlacklists::ImportReport(const TImportResult& result, bool emails)
{
    std::string text;
    if (result.Added == 0)
        text = Translate(emails ? "qsBlackImportNoEmail" : "qsBlackImportNoDomain");
    else if (result.Added == 1)
        text = WithCount(emails ? "qsBlackImportAddedEmail" : "qsBlackImportAddedDomain", 1);
    else
        text = WithCount(emails ? "qsBlackImportAddedEmails" : "qsBlackImportAddedDomains", result.Added);
    if (result.AlreadyListed > 0)
        text += "|" + WithCount(result.AlreadyListed == 1 ? "qsBlackImportListed" : "qsBlackImportListedMany",
                                result.AlreadyListed);
    if (!result.Refused.empty()) {
        text += "|" + WithCount(emails ? "qsBlackImportRefusedEmails" : "qsBlackImportRefusedDomains",
                                int(result.Refused.size()));
        // The first lines by name; a long file does not fill the screen.
        constexpr size_t kShown = 10;
        for (size_t i = 0; i < result.Refused.size() && i < kShown; ++i)
            text += "|    " + result.Refused[i];
        if (result.Refused.size() > kShown)
            text += "|" + WithCount("qsBlackImportMoreRefused", int(result.Refused.size() - kShown));
    }
    return text;
}

// Changes the list's own flags and mode for the write, then puts them back whether or not it
// succeeded, so exporting does not alter how the list itself is kept. The mask 0xF1 clears bit
// 0x02 as well as the two that Save clears.
bool TBlacklists::Export(const QString& file, bool emails)
{
    if (file.isEmpty()) return false;
    TDataList& list = emails ? FEmails : FDomains;
    const uint8_t flags = list.GetFormatFlags();
    const int mode = list.SpecMode();
    list.SetFormatFlags(uint8_t(flags & 0xF1));
    SetSpecMode(list, smNone);
    const bool ok = Writer ? Writer(list, file) : SaveToFile(list, file) == 0;
    list.SetFormatFlags(flags);
    list.SetSpecModeValue(mode);
    return ok;
}

void TBlacklists::ClearEmails()
{
    FEmails.BeginUpdate();
    // Runs from the last row down, so a deletion does not shift the rows still to be visited.
    for (int i = FEmails.GetRowCount() - 1; i >= 0; --i) FEmails.DeleteRow(i);
    FEmails.EndUpdate();
}

void TBlacklists::ClearDomains()
{
    FDomains.BeginUpdate();
    for (int i = FDomains.GetRowCount() - 1; i >= 0; --i) FDomains.DeleteRow(i);
    FDomains.EndUpdate();
}

// Turns the typed text into a regex in two passes. "a*.fr" first becomes "a.*.fr", then
// "[aA].*.[fF][rR]". A dot is not escaped, so it matches any character, and "?" stands for one
// character or none.
std::string TBlacklists::SearchPattern(std::string_view text)
{
    const std::string trimmed = TrimText(text);
    std::string wild;
    for (size_t i = 0; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        // A wildcard that already follows a dot is left alone, so a typed ".*" does not become
        // "..*".
        if ((c == '?' || c == '*') && !(i > 0 && trimmed[i - 1] == '.')) wild += '.';
        wild += c;
    }
    std::string pattern;
    bool inBracket = false;
    for (char c : wild) {
        if (c == '[') inBracket = true;
        if (c == ']') inBracket = false;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Letters inside a typed set such as "[a-c]" stay as they are, since a nested bracket pair
        // would change the set.
        if (letter && !inBracket) {
            pattern += '[';
            // In ASCII the two cases of a letter differ by bit 0x20: setting it gives "a",
            // clearing it gives "A".
            pattern += char(c | 0x20);
            pattern += char(c & ~0x20);
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

int TBlacklists::SearchEmail(std::string_view text)
{
    const std::string pattern = SearchPattern(text);
    // Pattern and values are both read as Latin-1, one character per byte, so their bytes compare
    // alike. The pattern is not anchored: a part of an address matches, and an empty text finds
    // the first row.
    const QRegularExpression re(QString::fromLatin1(pattern.data(), int(pattern.size())));
    if (!re.isValid()) throw EKestrapError("invalid search pattern");
    for (int i = 0; i < FEmails.GetRowCount(); ++i) {
        const std::string_view value = FEmails.GetRow(i)->GetFieldView(0);
        if (re.match(QString::fromLatin1(value.data(), int(value.size()))).hasMatch()) return i;
    }
    return -1;
}
