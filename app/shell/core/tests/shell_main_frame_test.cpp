// The frame rules of the main window: state bits, dialog filters and
// suffixes, help chapters and the tool-tip distance.
#include "app/shell/core/main_frame.h"
#include "foundation/translate.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <map>

namespace {
// The filter texts as the dictionary gives them.
QString Text(const std::string& key)
{
    // The table is built once, on the first call, and holds just the keys these tests need.
    static const std::map<std::string, QString> texts = {
        {"qstxtFiles", "Text files"}, {"qstxtExt", "*.txt"},         {"qscsvFiles", "CSV files"},
        {"qscsvExt", "*.csv"},        {"qsallFiles", "All files"},   {"qsallExt", "*.*"},
        {"qshtmFiles", "Web pages"},  {"qshtmExt", "*.htm;*.html"},  {"qsbatFiles", "Batch files"},
        {"qsbatExt", "*.kpw"},        {"qsKnownFiles", "Supported files"},
    };
    auto it = texts.find(key);
    // A key the table does not list comes back as its own text, so a filter built from an
    // unexpected key shows that key's name in the failed comparison instead of an empty string.
    return it == texts.end() ? QString::fromStdString(key) : it->second;
}
}  // namespace

TEST(MainFrame, StateBitsAndTheLockedMenus)
{
    TMainStateBits bits;
    // Bit numbers outside the value are ignored: after setting 16 and -1 the value is still 0.
    bits.Set(16, true);
    bits.Set(-1, true);
    EXPECT_EQ(bits.Value(), 0);
    EXPECT_FALSE(bits.Has(16));
    EXPECT_TRUE(bits.MenusEnabled());
    // Bit 3 locks the menus and bit 8 does not: with both set they are locked, and clearing 3
    // alone frees them while 8 stays set.
    bits.Set(3, true);
    bits.Set(8, true);
    EXPECT_FALSE(bits.MenusEnabled());
    bits.Set(3, false);
    EXPECT_TRUE(bits.MenusEnabled());
    EXPECT_TRUE(bits.Has(8));
    EXPECT_EQ(LockedMenuNames().size(), 10u);
}

TEST(MainFrame, DialogFiltersTheQtWay)
{
    // Qt wants the patterns of one entry separated by spaces, so "*.htm;*.html" is split, and
    // "*.*" becomes "*" because the former would ask for a dot in the name.
    EXPECT_EQ(QtFilterText(FileKindFilters(3, Text)), QStringLiteral("Web pages (*.htm *.html);;All files (*)"));
    // Recipient lists: text and CSV files show together first; every file can still be chosen.
    EXPECT_EQ(QtFilterText(FileKindOpenFilters(5, Text)),
              QStringLiteral("Supported files (*.txt *.csv);;Text files (*.txt);;CSV files (*.csv);;All files (*)"));
    // Kind 3 has a single entry besides "All files", so there is nothing to join and the open
    // dialog gets the same text as the plain filters.
    EXPECT_EQ(QtFilterText(FileKindOpenFilters(3, Text)), QtFilterText(FileKindFilters(3, Text)));
    for (int kind = 0; kind < 16; ++kind)
        EXPECT_TRUE(QtFilterText(FileKindOpenFilters(kind, Text)).endsWith(QLatin1String("All files (*)"))) << kind;
    // Kind 15 is the last valid one; 16 is just past the range and must give an empty list.
    EXPECT_EQ(FileKindFilters(15, Text).size(), 3u);
    EXPECT_TRUE(FileKindFilters(16, Text).empty());
    // A description that already names its patterns does not name them twice.
    EXPECT_EQ(QtFilterText({{"Pictures (*.gif)", "*.gif"}}), QStringLiteral("Pictures (*.gif)"));
}

TEST(MainFrame, SaveDialogIndexSuffixAndCompletedName)
{
    // Indexes count from 1, as the cases show. An empty name takes the first entry with no suffix,
    // and "LIST.CSV" matches the second whatever its case, with the suffix in lower case.
    // "list.xls" matches none of the three, so its index is 4, one past the last, and its suffix
    // is "*".
    const auto dest = FileKindFilters(5, Text);  // txt, csv, all
    struct Case {
        QString Given;
        int Index;
        QString Suffix;
    };
    for (const Case& c : std::vector<Case>{{"", 1, ""},
                                           {"/home/a/LIST.CSV", 2, "csv"},
                                           {"/home/a/list.txt", 1, "txt"},
                                           {"/home/a/list.xls", 4, "*"}}) {
        EXPECT_EQ(SaveFilterIndex(dest, c.Given), c.Index) << c.Given.toStdString();
        EXPECT_EQ(SaveDefaultSuffix(dest, c.Given), c.Suffix) << c.Given.toStdString();
    }
    // For the same "*.*" filter, kind 11 has a suffix of its own to add and kind 7 has none. Kind
    // 3 takes the first pattern of its filter, and a name that already has an extension stays as
    // it is, even when that differs from the filter's.
    EXPECT_EQ(CompleteSavedName(11, "/tmp/run", "*.*"), QStringLiteral("/tmp/run.kpw"));
    EXPECT_EQ(CompleteSavedName(3, "/tmp/page", "*.htm;*.html"), QStringLiteral("/tmp/page.htm"));
    EXPECT_EQ(CompleteSavedName(7, "/tmp/file", "*.*"), QStringLiteral("/tmp/file"));
    EXPECT_EQ(CompleteSavedName(3, "/tmp/page.html", "*.htm"), QStringLiteral("/tmp/page.html"));
    // Recipient files picked in the local-files folder leave the recipients folder alone.
    EXPECT_FALSE(RemembersChosenFolder(5, "/home/a/Local/", "/home/a/local"));
    // The comparison that refuses a folder for kind 5 ignores letter case and a closing slash;
    // kind 4 is remembered even when the folder is the same.
    EXPECT_TRUE(RemembersChosenFolder(5, "/home/a/Lists", "/home/a/local"));
    EXPECT_TRUE(RemembersChosenFolder(4, "/home/a/local", "/home/a/local"));
}

TEST(MainFrame, HelpChapters)
{
    EXPECT_EQ(HelpChapter(HelpKeyIndex("HPTSTEXT")), 313);
    // A key that is not found leads to chapter 1, as does an index past the table such as 99.
    EXPECT_EQ(HelpChapter(HelpKeyIndex("no such key")), 1);
    EXPECT_EQ(HelpChapter(HelpKeyIndex("hpsuivifonctionnement")), 53);
    EXPECT_EQ(HelpChapter(99), 1);
    EXPECT_EQ(HelpChapterPage(3112), QStringLiteral("Chap3112.htm"));
    struct Case {
        int Page;
        const char* Tab;
        int Tag, Index;
    };
    // On the statistics tab the tag selects the topic: 1000 gives 18, 1002 gives 20 and 1003 gives
    // 21, while tag 0 falls back to 18.
    for (const Case& c : std::vector<Case>{{0, "tsWysiwyg", 0, 1},
                                           {0, "tsAttachements", 0, 7},
                                           {1, "tsFrance", 0, 9},
                                           {2, "TsFiltresEmails", 0, 10},
                                           {3, "tsTestOrSend", 0, 13},
                                           {3, "tsSendProperties", 0, 11},
                                           {4, "tsStatistiques", 1000, 18},
                                           {4, "tsStatistiques", 1002, 20},
                                           {4, "tsStatistiques", 1003, 21},
                                           {4, "tsStatistiques", 0, 18},
                                           {4, "tsResults", 0, 16}})
        EXPECT_EQ(ContextHelpIndex(c.Page, c.Tab, c.Tag), c.Index) << c.Page << c.Tab;
}

TEST(MainFrame, ToolTipDistanceAndHintPause)
{
    // The limit applies to each axis separately: 14 away on both is still valid, though the
    // diagonal is nearly 20, and 15 on one axis alone is too far.
    EXPECT_TRUE(PageHintStillValid({100, 100}, {114, 86}));
    EXPECT_FALSE(PageHintStillValid({100, 100}, {115, 100}));
    EXPECT_FALSE(PageHintStillValid({100, 100}, {100, 85}));
    EXPECT_EQ(RoundHintPause(37), 35);
    // A comma, whatever the locale (the C locale of a system left unset
    // included) and the interface language.
    const QLocale saved;
    // Positions are tenths of a second after rounding: 37 becomes 35, shown as "3,5 s".
    struct {
        QLocale::Language locale;
        const char* language;
        int position;
        const char* label;
    } const cases[] = {
        {QLocale::French, "fr", 37, "3,5 s"},  {QLocale::French, "fr", 25, "2,5 s"},
        {QLocale::French, "fr", 100, "10,0 s"}, {QLocale::French, "US", 37, "3,5 s"},
        {QLocale::English, "US", 37, "3,5 s"}, {QLocale::English, "fr", 37, "3,5 s"},
        {QLocale::C, "fr", 50, "5,0 s"},        {QLocale::C, "US", 50, "5,0 s"},
    };
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(c.locale));
        SetLanguage(c.language);
        EXPECT_EQ(HintPauseLabel(c.position, "s"), QString::fromLatin1(c.label)) << c.language << c.position;
    }
    // The default locale and the language are shared by the whole process, so both are put back
    // for the tests that follow.
    QLocale::setDefault(saved);
    SetLanguage("fr");
}
