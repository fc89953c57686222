/*
 * Works out the layout of a delimited text from sample lines: separator, presence of a line of
 * column names, number of columns. DetectLines runs its tests from the most specific clue to the
 * weakest, and the later ones look for a separator only while sep is still 0. DetectDataFormat
 * feeds it the names flag of a TDataFormat, writes the result back and rebuilds the field list.
 * InstallFormatDetector hands that function to SetFormatDetector.
 */
#include "datalist/data_format.h"

#include <algorithm>
#include <cstring>

#include "foundation/text_kernel.h"
#include "foundation/util.h"
#include "foundation/value_lists.h"

namespace {

// The foundation's splitting routines, in the shape detection uses them.
std::vector<std::string> FirstLineWords(std::string_view line, char separator)
{
    // Without a known separator the line is cut at any of the usual ones, which is enough to look
    // for familiar words. Accents are removed here because the word tables hold plain letters.
    std::string separators = separator ? std::string(1, separator) : std::string(" ,;:.\t");
    std::vector<std::string> words;
    SplitText(line, words, separators, stStripQuotes | stUnaccent);
    return words;
}

std::vector<std::string> DelimitedItems(std::string_view line, char separator)
{
    std::vector<std::string> items;
    ParseDelimited(line, items, std::string_view(&separator, 1));
    return items;
}

bool ContainsFold(std::string_view text, std::string_view find)
{
    return PosFoldFrom(find, text, 1) > 0;
}

// The candidate that occurs most often in the line outside double quotes;
// the earlier candidate wins a tie; 0 when none occurs.
char MostFrequentCandidate(std::string_view line, const bool* allowed)
{
    int counts[FormatCandidateCount] = {};
    bool inside = false;
    for (char c : line) {
        if (c == '"') {
            // A doubled quote inside a quoted item toggles twice and so leaves the state as it
            // was.
            inside = !inside;
            continue;
        }
        if (inside)
            continue;
        for (int k = 0; k < FormatCandidateCount; ++k)
            if (allowed[k] && c == FormatCandidates[k]) {
                ++counts[k];
                break;
            }
    }
    int best = -1;
    for (int k = 0; k < FormatCandidateCount; ++k)
        if (counts[k] > 0 && (best < 0 || counts[k] > counts[best]))
            best = k;
    return best < 0 ? 0 : FormatCandidates[best];
}

// Votes for separators: one value-list item per candidate, character 0
// standing for "none".
void Vote(TValueList& votes, char c, int n)
{
    votes.AddValue(std::string(1, c), n);
}

int BestVote(const TValueList& votes)
{
    // Reads the first entry, so SortByValue has to run after the last Vote.
    return votes.Count() ? votes.GetValue(0) : 0;
}

// Each word, the last one included, needs its trailing space: IsLogFieldName searches for the word
// plus a space.
constexpr std::string_view LogFieldWords =
    "uri byte bytes port version uri ip url taken uri-stem username sitename computername status win32 ";

constexpr const char* KnownColumnNames[] = {
    "phone", "number", "date", "heure", "mail", "e-mail", "email", "nom", "prenom", "ville", "cp",
    "codepost", "cpost", "adresse", "pays", "tel", "telephone", "fax", "numero", "name", "firstname",
    "surname", "lastname", "address", "city", "zip", "country", "date", "time", "url", "uri", "ip",
};

}  // namespace

bool IsLogFieldName(std::string_view word)
{
    std::string w(word);
    LowerBuf(w.data(), int(w.size()));
    std::string_view rest;
    // Only prefixed words can qualify. "sc-status" leaves "status", which is found in the list; a
    // bare "status" leaves rest empty and is refused.
    for (std::string_view prefix : {"s-", "cs-", "sc-", "cs("})
        if (w.size() > prefix.size() && std::string_view(w).substr(0, prefix.size()) == prefix) {
            rest = std::string_view(w).substr(prefix.size());
            break;
        }
    if (rest.empty())
        return false;
    if (rest.back() == ')')
        rest.remove_suffix(1);
    std::string probe = std::string(rest) + ' ';
    // A plain search: only the first occurrence counts, and not at the start.
    size_t at = LogFieldWords.find(probe);
    return at != std::string_view::npos && at > 0;
}

bool IsKnownColumnName(std::string_view word)
{
    // The lengths must agree as well as the folded texts, so equality under folding alone does not
    // suffice.
    for (const char* name : KnownColumnNames)
        if (CompareFoldText(word, name) == 0 && word.size() == std::strlen(name))
            return true;
    return false;
}

TDetectResult DetectLines(const std::vector<std::string>& lines, char hint, bool namesLine)
{
    TDetectResult r;
    r.NamesLine = namesLine;
    // A hint counts as a separator already found and skips the searches below; only the signs of a
    // log file replace it with a space.
    char sep = hint;
    if (lines.empty()) {
        r.NamesLine = false;
        r.Separator = hint ? hint : '\t';
        return r;
    }
    const int n = int(lines.size());
    bool allowed[FormatCandidateCount];
    std::fill(std::begin(allowed), std::end(allowed), true);
    // The slashes of web addresses would otherwise be counted as separators, so a single such line
    // rules the candidate out for the whole sample.
    for (const auto& line : lines)
        if (line.find("http://") != std::string::npos) {
            allowed[3] = false;   // "/"
            break;
        }
    // A "#Fields:" directive marks a web server log in the W3C extended format, whose columns are
    // parted by spaces. Only the first 21 lines are searched.
    for (int i = 0; i < n && i < 21; ++i)
        if (ContainsFold(lines[size_t(i)], "#fields:")) {
            sep = ' ';
            break;
        }

    const std::string& first = lines.front();
    if (!r.NamesLine) {
        std::vector<std::string> words = FirstLineWords(first, sep);
        bool log = false;
        for (const auto& w : words)
            if (IsLogFieldName(w)) {
                log = true;
                break;
            }
        // One log field name is enough, and it sets the separator too; an ordinary column name
        // only tells that the line holds names.
        if (log) {
            r.NamesLine = true;
            sep = ' ';
        } else {
            for (const auto& w : words)
                if (IsKnownColumnName(w)) {
                    r.NamesLine = true;
                    break;
                }
        }
    }

    // Names seldom contain separators, so the first line alone decides here. It gives 0 when it
    // holds no candidate, and the search goes on.
    if (!sep && r.NamesLine)
        sep = MostFrequentCandidate(first, allowed);

    if (!sep) {
        if (IsValidEmail(first))
            r.NamesLine = false;
        // Looks for a list with one address per line, where a line of names counts as a match.
        // Nine tenths are required, rounded down but at least 1: 4 of 5 lines, or 9 of 10. Tab
        // then serves as the separator of a single column.
        int count = 0;
        for (int i = 0; i < n; ++i)
            if ((i == 0 && r.NamesLine) || IsValidEmail(lines[size_t(i)]))
                ++count;
        if (count >= std::max(1, 9 * n / 10))
            sep = '\t';
    }

    if (!sep) {
        r.NamesLine = false;
        TValueList votes;
        for (int k = 0; k < FormatCandidateCount; ++k) {
            if (!allowed[k])
                continue;
            // Indexed by item position: the number of lines whose first address stands there. The
            // break below lets a line count once per candidate.
            std::vector<int> tally;
            for (const auto& line : lines) {
                std::vector<std::string> items = DelimitedItems(line, FormatCandidates[k]);
                for (size_t p = 0; p < items.size(); ++p)
                    if (IsValidEmail(items[p])) {
                        if (tally.size() <= p)
                            tally.resize(p + 1, 0);
                        ++tally[p];
                        break;
                    }
            }
            int best = 0;
            for (int t : tally)
                best = std::max(best, t);
            if (best > 0)
                Vote(votes, FormatCandidates[k], 1);
        }
        votes.SortByValue();
        if (!votes.Count() || BestVote(votes) < n / 2) {
            votes.Clear();
            // Each line names its most frequent candidate; a line without one votes for character
            // 0.
            for (const auto& line : lines)
                Vote(votes, MostFrequentCandidate(line, allowed), 1);
            votes.SortByValue();
        }
        // Half is rounded down: with 7 lines, 3 votes are enough.
        if (votes.Count() && BestVote(votes) >= n / 2) {
            // Candidates lose their position plus one, so an early place in FormatCandidates can
            // outweigh a small lead: 5 votes at index 0 leave 4, 6 votes at index 3 leave 2.
            // Character 0 loses nothing.
            for (int k = 0; k < FormatCandidateCount; ++k)
                if (allowed[k])
                    Vote(votes, FormatCandidates[k], -(k + 1));
            votes.SortByValue();
            // This is 0 when the lines without a candidate win; the result is then tab with Found
            // false.
            sep = votes.Strings(0)[0];
        }
    }

    r.Found = sep != 0;
    r.Separator = sep ? sep : '\t';

    // The widest line sets the number of columns, so shorter lines do not reduce it.
    for (const auto& line : lines)
        r.FieldCount = std::max(r.FieldCount, int(DelimitedItems(line, r.Separator).size()));

    // Checked again now that the separator is final, even if the caller announced names: an
    // address among the items shows that the first line is data.
    if (r.NamesLine) {
        std::vector<std::string> items = DelimitedItems(first, r.Separator);
        bool data = false;
        for (const auto& item : items)
            if (IsValidEmail(item)) {
                data = true;
                break;
            }
        if (data) {
            r.NamesLine = false;
        } else {
            for (const auto& item : items)
                r.Names.push_back(CapitalizeName(item));
        }
    }
    return r;
}

bool DetectDataFormat(TDataFormat& format, const std::vector<std::string>& lines, char hint)
{
    const bool names = format.Flags & dfNamesLine;
    TDetectResult r = DetectLines(lines, hint, names);
    format.Separator = r.Separator;
    // With no lines the fields already in the format are left alone; only the separator and the
    // names flag change.
    if (lines.empty()) {
        format.Flags &= uint8_t(~dfNamesLine);
        return false;
    }
    if (r.NamesLine)
        format.Flags |= dfNamesLine;
    else
        format.Flags &= uint8_t(~dfNamesLine);
    TFieldList& fields = format.Fields();
    fields.Clear();
    // The first line can be shorter than the widest one; columns beyond its names keep the name
    // that Add gave them.
    for (int i = 0; i < r.FieldCount; ++i) {
        TFieldDef* def = fields.Add();
        if (size_t(i) < r.Names.size())
            def->Name = r.Names[size_t(i)];
    }
    return r.Found;
}

void InstallFormatDetector()
{
    SetFormatDetector(&DetectDataFormat);
}
