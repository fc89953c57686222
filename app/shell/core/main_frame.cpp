/*
 * Answers the main window's questions from plain values, without touching a widget. File kinds
 * lead to extension groups, groups to filter pairs through the caller's text lookup, and the pairs
 * to a Qt filter string, a starting filter and a suffix. Help goes from the page shown to a key
 * index, then to a chapter and its page name. Apart from the state bits, nothing here keeps
 * changing state, so the functions can be called in any order.
 */
#include "app/shell/core/main_frame.h"

#include "foundation/translate.h"

#include <QFileInfo>
#include <QDir>
#include <cstdlib>

void TMainStateBits::Set(int bit, bool on)
{
    // A bit outside 0 to 15 is ignored, which also keeps the shift within range. Setting bit 3 on
    // an empty value gives 8.
    if (bit < 0 || bit >= kCount)
        return;
    if (on)
        FValue = uint16_t(FValue | (1u << bit));
    else
        FValue = uint16_t(FValue & ~(1u << bit));
}

const std::array<const char*, 10>& LockedMenuNames()
{
    static const std::array<const char*, 10> names = {"TBXCampagne",    "EditItem",  "TBXMessage",
                                                      "TBXDestinataires", "TBXFiltres", "TBXTracking",
                                                      "TBXSendMailing", "CheckSubMenu", "TBXItem54",
                                                      "TBXMakeBatch"};
    return names;
}

// ---- File kinds -------------------------------------------------------------

std::vector<std::string> FileKindGroups(int kind)
{
    // The position in this table is the kind's number, so rows must not be moved: kind 5 is txt,
    // csv, all.
    static const std::vector<std::string> groups[16] = {
        {"mlg", "all"}, {"img", "all"}, {"snd", "all"}, {"htm", "all"}, {"txt", "all"},
        {"txt", "csv", "all"}, {"log", "txt", "all"}, {"all"}, {"txt", "csv", "all"}, {"all"},
        {"all"}, {"bat", "all"}, {"css", "all"}, {"wab", "all"}, {"htm", "all"}, {"bmp", "emf", "all"},
    };
    if (kind < 0 || kind >= 16)
        return {};
    return groups[kind];
}

std::vector<TFilterPair> FileKindFilters(int kind, const TTextLookup& text)
{
    std::vector<TFilterPair> pairs;
    for (const std::string& g : FileKindGroups(kind))
        pairs.push_back({text("qs" + g + "Files"), text("qs" + g + "Ext")});
    return pairs;
}

std::vector<TFilterPair> FileKindOpenFilters(int kind, const TTextLookup& text)
{
    std::vector<TFilterPair> pairs = FileKindFilters(kind, text);
    QStringList known;
    // "all" stays out of the joined filter, so a kind with one named group gets no joined entry.
    for (const std::string& g : FileKindGroups(kind))
        if (g != "all")
            known << text("qs" + g + "Ext");
    if (known.size() > 1)
        pairs.insert(pairs.begin(), {text("qsKnownFiles"), known.join(QLatin1Char(';'))});
    return pairs;
}

QString QtFilterText(const std::vector<TFilterPair>& filters)
{
    QStringList parts;
    for (const TFilterPair& f : filters) {
        QStringList patterns = f.Pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        // A description that already shows its patterns keeps them once.
        QString desc = f.Description.trimmed();
        // "Web pages (*.htm)" with the pattern "*.htm;*.html" becomes "Web pages (*.htm *.html)".
        // Only a bracketed part at the very end is cut.
        const qsizetype open = desc.lastIndexOf(QLatin1String(" ("));
        if (open > 0 && desc.endsWith(QLatin1Char(')')))
            desc.truncate(open);
        parts << desc + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return parts.join(QStringLiteral(";;"));
}

namespace {
int MatchingPair(const std::vector<TFilterPair>& filters, const QString& givenFile)
{
    // The whole pattern is compared with the last extension: "a.txt" matches "*.txt" but not
    // "*.txt;*.csv". A file without an extension matches nothing.
    const QString ext = QStringLiteral("*.") + QFileInfo(givenFile).suffix().toLower();
    if (ext == QLatin1String("*."))
        return -1;
    for (size_t i = 0; i < filters.size(); ++i)
        if (filters[i].Pattern.compare(ext, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}
}  // namespace

int SaveFilterIndex(const std::vector<TFilterPair>& filters, const QString& givenFile)
{
    if (givenFile.isEmpty())
        return 1;
    const int i = MatchingPair(filters, givenFile);
    // With three pairs, a match on the second gives 2 and no match gives 4.
    return i >= 0 ? i + 1 : int(filters.size()) + 1;
}

QString SaveDefaultSuffix(const std::vector<TFilterPair>& filters, const QString& givenFile)
{
    if (filters.empty() || givenFile.isEmpty())
        return {};
    const int i = MatchingPair(filters, givenFile);
    // The fallback to the last pair needs a non-empty list, which the test above ensures. "*.csv"
    // then yields "csv".
    const QString pattern = filters[size_t(i >= 0 ? i : int(filters.size()) - 1)].Pattern;
    return pattern.mid(2);
}

QString CompleteSavedName(int kind, const QString& chosen, const QString& chosenPattern)
{
    if (chosen.isEmpty() || !QFileInfo(chosen).suffix().isEmpty())
        return chosen;
    if (kind == 11)
        return chosen + QStringLiteral(".kpw");
    // "*.htm;*.html" gives ".htm", so "page" becomes "page.htm". A pattern that leaves no real
    // extension, such as "*" or "*.*", leaves the name as typed.
    QString ext = chosenPattern.section(QLatin1Char(';'), 0, 0).trimmed();
    if (ext.startsWith(QLatin1Char('*')))
        ext.remove(0, 1);
    if (ext.isEmpty() || ext == QLatin1String(".*") || !ext.startsWith(QLatin1Char('.')))
        return chosen;
    return chosen + ext;
}

bool RemembersChosenFolder(int kind, const QString& chosenFolder, const QString& localFilesFolder)
{
    if (kind != 5 || localFilesFolder.isEmpty())
        return true;
    // Trailing slashes and letter case are evened out, so "/Data/Lists/" and "/data/lists" count
    // as one folder.
    auto norm = [](const QString& f) { return QDir::cleanPath(f).toLower(); };
    return norm(chosenFolder) != norm(localFilesFolder);
}

// ---- Help --------------------------------------------------------------------

namespace {
struct THelpKey {
    const char* Key;
    int Chapter;
};
// The order is a contract: ContextHelpIndex returns positions in this table as plain numbers, and
// entry 0 is the fallback for unknown keys and indexes. Insert or move an entry and those numbers
// must follow.
const THelpKey kHelpKeys[kHelpKeyCount] = {
    {"hpindex", 1},           {"hptswysiwyg", 3112},     {"hptssource", 3112},     {"hptslinks", 312},
    {"hptstext", 313},        {"hptsheader", 314},       {"hptsobjects", 315},     {"hptsattachements", 316},
    {"hptsdestinataires", 32}, {"hptsfrance", 327},      {"hpnbpfiltres", 33},     {"hptssendproperties", 341},
    {"hptestsend", 342},      {"hptstestorsend", 343},   {"hptssuivi", 344},       {"hpnbpsuivi", 35},
    {"hptsresults", 352},     {"hptsfranceres", 353},    {"hprpglobal", 3541},     {"hprpclicks", 3542},
    {"hprpopens", 3543},      {"hprplinks", 3544},       {"hpsuivifonctionnement", 53},
};
}  // namespace

int HelpKeyIndex(std::string_view key)
{
    // Built from pointer and size, as a string_view need not end in a zero.
    const QString k = QString::fromLatin1(key.data(), qsizetype(key.size()));
    for (int i = 0; i < kHelpKeyCount; ++i)
        if (k.compare(QLatin1String(kHelpKeys[i].Key), Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

int HelpChapter(int index)
{
    return kHelpKeys[(index >= 0 && index < kHelpKeyCount) ? index : 0].Chapter;
}

QString HelpChapterPage(int chapter)
{
    return QStringLiteral("Chap%1.htm").arg(chapter);
}

int ContextHelpIndex(int page, const QString& tab, int statisticsTag)
{
    auto is = [&](const char* name) { return tab.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    // Each known page falls back to one entry when the sub-tab is not recognised: 1, 8, 10, 11 or
    // 16. An unknown page gives 0.
    switch (page) {
    case 0: {
        const char* tabs[] = {"tsWysiwyg", "tsSource", "tsLinks", "tsText", "tsHeader", "tsObjects", "tsAttachements"};
        for (int i = 0; i < 7; ++i)
            if (is(tabs[i]))
                return i + 1;
        return 1;
    }
    case 1:
        return is("tsFrance") ? 9 : 8;
    case 2:
        return 10;
    case 3:
        if (is("tsTestOrSend"))
            return 13;
        if (is("tsSuivi"))
            return 14;
        return 11;
    case 4:
        if (is("tsFranceRes"))
            return 17;
        if (is("tsStatistiques"))
            // The statistics browser's tag is 1000 + the page shown (0 to 3).
            return (statisticsTag >= 1000 && statisticsTag <= 1003) ? 18 + statisticsTag - 1000 : 18;
        return 16;
    default:
        return 0;
    }
}

// ---- Tool tips and hint pause --------------------------------------------------

bool PageHintStillValid(QPoint noted, QPoint now)
{
    // The limit holds for each axis separately: a move of 14 by 14 still passes, 15 by 0 does not.
    return std::abs(now.x() - noted.x()) <= 14 && std::abs(now.y() - noted.y()) <= 14;
}

int RoundHintPause(int position)
{
    // 37 gives 35. The remainder takes the sign of the position, so a negative one rounds towards
    // zero: -3 gives 0.
    return position - position % 5;
}

QString HintPauseLabel(int position, const QString& unit)
{
    const int p = RoundHintPause(position);
    // Written with a comma, whatever the locale and the interface language.
    return QStringLiteral("%1,%2 %3").arg(p / 10).arg(p % 10).arg(unit);
}
