// Dictionary files on disk, the caption loaders and the language switch, and
// the shipped dictionaries against every key the sources use.
#include "foundation/text_kernel.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"
#include "test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

namespace {

// Feeds the dictionary parser bytes built in memory, then runs the loaders on a temporary program
// folder, and last holds the dictionaries of the source tree against string literals scanned from
// the sources. Rows go from ParseLanguageFile, or straight from SetLanguageRows, into one table
// shared by the whole process, which Translate and the caption loaders read. The hooks and the
// complaint sink are global too, so what a test sets there has to be undone. The tests of the
// language switch record what the hooks are told and in which order.
const QByteArray kHeader = "{RODAZUDAZED}\r\n9;4;2;0\r\nStr;;K;-1\r\nStr;;F;-1\r\nStr;;E;-1\r\nStr;;A;-1\r\n\r\n";

// A list file whose body is one zlib stream; `length` is what its header records.
QByteArray Compressed(const QByteArray& body, qsizetype length)
{
    // qCompress puts four length bytes before its zlib stream; mid(4) drops them, so the length
    // stands only in the header and a case can record a wrong one. The two rows qsA and qsB make
    // 14 bytes: a recorded 7 stops after the first row, while a recorded 8 over a body of 7 fails
    // the parse.
    return "{RODAZUDAZED}\r\n9;1;10;" + QByteArray::number(length) + "\r\nStr;;K;-1\r\n\r\n" + qCompress(body).mid(4);
}

struct ParseCase {
    const char* Name;
    QByteArray Bytes;
    bool Ok;
    std::vector<std::string> Keys;
};

TEST(LanguageFile, Parsing)
{
    // The second number of a header is its count of field lines: 2 with one line present turns the
    // whole header into rows. The last case passes its size of 23 because the literal holds a NUL
    // that would otherwise end it; the key on that line reads as qsB, without the tail.
    const ParseCase cases[] = {
        {"embedded header", kHeader + "qsA\tA\r\nqsB\tB\r\n", true, {"qsA", "qsB"}},
        {"marker in any case", "{rodazudazed}\n9;1;2\nStr;;K;-1\n\nqsA\n", true, {"qsA"}},
        {"no header", "qsA\tA\nqsB\tB", true, {"qsA", "qsB"}},
        // A header with no field is no header: its lines are rows.
        {"header without fields", "{RODAZUDAZED}\n9;0;3;120\n\nqsA\n", true, {"{RODAZUDAZED}", "9;0;3;120", "qsA"}},
        {"too few field lines", "{RODAZUDAZED}\n9;2;2;0\nStr;;K;-1\n\nqsA\n", true,
         {"{RODAZUDAZED}", "9;2;2;0", "Str;;K;-1", "qsA"}},
        {"compressed body", Compressed("qsA\tA\r\nqsB\tB\r\n", 14), true, {"qsA", "qsB"}},
        {"compressed body read to its length", Compressed("qsA\tA\r\nqsB\tB\r\n", 7), true, {"qsA"}},
        {"compressed body shorter than its length", Compressed("qsA\tA\r\n", 8), false, {}},
        {"compressed body that is not zlib", "{RODAZUDAZED}\n9;1;10;5\nStr;;K;-1\n\nxxxxx", false, {}},
        {"compressed body promising too much", Compressed("qsA", 2000000000), false, {}},
        {"CR alone, blank lines, NUL", QByteArray("qsA\tA\r\rqsB\0tail\nqsC\r\n\r\n", 23), true, {"qsA", "qsB", "qsC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TLangRow> rows;
        EXPECT_EQ(ParseLanguageFile(std::string_view(c.Bytes.constData(), std::size_t(c.Bytes.size())), rows), c.Ok);
        std::vector<std::string> keys;
        for (const auto& r : rows)
            keys.push_back(r.Key);
        // Compared on failure as well: a refused file must leave no rows, not even those read
        // before the trouble was found.
        EXPECT_EQ(keys, c.Keys);
    }
}

// The program ends at start with one message when its dictionary cannot
// serve; the shipped one can, a file cut short, of other bytes or missing
// cannot.
TEST(LanguageFile, ProblemsThatStopTheStart)
{
    QFile shipped(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/languages.bdd"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray whole = shipped.readAll();
    // A fixed formula in place of a random source, so that a failure repeats: the bytes start 13,
    // 151, 38 and stay between 0 and 250.
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    // An empty problem means that the dictionary can serve. The start asks more than the parser:
    // rows without a header parse well in the test above but are refused here.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* problem;
    } cases[] = {
        {"the shipped dictionary", whole, ""},
        {"half of it", whole.left(whole.size() / 2), "cut short"},
        {"random bytes", noise, "not a dictionary"},
        {"a missing file", QByteArray(), "missing"},
        {"rows without their header", "qsA\tA\tA\r\n", "not a dictionary"},
        {"a compressed body that does not inflate", "{RODAZUDAZED}\n9;1;10;5\nStr;;K;-1\n\nxxxxx", "damaged"},
        {"a header and no row", kHeader, "empty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageFileProblem(std::string_view(c.bytes.constData(), size_t(c.bytes.size()))), c.problem) << c.what;
}

TEST(LanguageFile, FieldsKeepBlanksAndLoseEnclosingQuotes)
{
    std::vector<TLangRow> rows;
    // The columns are key, French, other language, alias. Quotes go only when they stand at both
    // ends of a field, so the lone one before half stays; the tab after qsB opens a fifth field,
    // which is dropped.
    ParseLanguageFile(" qsA \t\"quoted\"\t \"half\tqsB\t\r\n", rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Key, " qsA ");
    EXPECT_EQ(rows[0].French, "quoted");
    EXPECT_EQ(rows[0].Other, " \"half");
    EXPECT_EQ(rows[0].Alias, "qsB");
}

// Gives each test a new program folder, no loaded dictionary and a list of the complaints made
// while it runs.
class LanguageFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FOldFolder = special_folders::ProgramFolder();
        special_folders::SetProgramFolder(test_env::NewFolder(QStringLiteral("prog")));
        // The sink captures this, so TearDown has to put the old one back before the fixture is
        // destroyed.
        FOldSink = SetLocalizationSink([this](const std::string& key) { Complaints.push_back(key); });
        // Without this, rows left by an earlier test would count as loaded, and OpenLanguageFiles
        // would keep them instead of reading the new folder.
        CloseLanguageFiles();
    }
    void TearDown() override
    {
        CloseLanguageFiles();
        // The hooks set by the tests capture local variables that are gone by now; fresh hooks
        // keep a later switch from calling into them.
        LanguageHooks() = TLanguageHooks();
        SetLocalizationSink(FOldSink);
        special_folders::SetProgramFolder(FOldFolder);
    }
    // Writes a fixture file as Windows-1252, as the build lays it out.
    void Install(const QString& relative, const QString& fixture)
    {
        QFile f(QStringLiteral(KESTRAP_TEST_DATA_DIR "/loc/") + fixture);
        // A fatal assertion in a helper leaves only the helper: the test itself goes on, without
        // the file.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const std::string bytes = cp1252::FromUtf8(f.readAll().toStdString());
        test_env::WriteFile(special_folders::ProgramFolder() + relative, QByteArray::fromStdString(bytes));
    }
    std::vector<std::string> Complaints;
    TLocalizationSink FOldSink;
    QString FOldFolder;
};

TEST_F(LanguageFilesTest, LoadsFromDatasLocWithoutRegardToCase)
{
    // The usual path is Datas/Loc/languages.bdd. On a file system that tells case apart, a plain
    // open of that name would miss this file.
    Install(QStringLiteral("datas/LOC/Languages.BDD"), QStringLiteral("languages.bdd"));
    Install(QStringLiteral("datas/LOC/charsets.bdd"), QStringLiteral("Charsets.bdd"));
    std::vector<TUserContentKind> kinds;
    // Copies the list, as the checks run after the hook has returned.
    LanguageHooks().RegisterUserContentKinds = [&kinds](const std::vector<TUserContentKind>& k) { kinds = k; };
    OpenLanguageFiles();
    SetLanguage("fr");
    EXPECT_EQ(Translate("qsYes"), "Oui");
    EXPECT_EQ(GetCharsetLabel("utf-8"), "Unicode (UTF-8)");
    ASSERT_EQ(kinds.size(), 5u);
    EXPECT_EQ(kinds[0].Kind, 4113);
    EXPECT_EQ(kinds[4].Kind, 4117);
    EXPECT_EQ(kinds[4].Keywords, "Commentaires ; MEMO; MEMO");
    EXPECT_EQ(kinds[4].ShortName, "Commentaires");
    // The fixture lacks these captions: they read as their keys, with complaints.
    EXPECT_EQ(kinds[0].Caption, "qsDTL_UserField1");
    // Five kinds without a caption row make five complaints; a sixth would mean that another
    // lookup had failed, such as qsYes.
    EXPECT_EQ(Complaints.size(), 5u);
    // Loaded once: a second call keeps the rows already there.
    SetLanguageRows({{"qsYes", "Ouais", "Yeah", ""}});
    // A second read of the file would bring Oui back.
    OpenLanguageFiles();
    EXPECT_EQ(Translate("qsYes"), "Ouais");
}

TEST_F(LanguageFilesTest, MissingFilesLeaveEmptyDictionaries)
{
    // Nothing was installed, so both files are absent. The load still counts as done, and a lookup
    // falls back on its key with one complaint.
    OpenLanguageFiles();
    EXPECT_TRUE(LanguageFilesLoaded());
    EXPECT_EQ(Translate("qsYes", true), "qsYes");
    EXPECT_EQ(Complaints, std::vector<std::string>{"qsYes"});
    std::vector<std::string> charsets;
    ListCharsets(charsets, true);
    EXPECT_TRUE(charsets.empty());
    EXPECT_FALSE(IsKnownCharset("utf-8"));
}

TEST_F(LanguageFilesTest, CaptionLoadersFillTheirTables)
{
    // Only texts checked below have rows. Other keys the loaders ask for read as themselves, so
    // the lists keep their full length, such as the 24 field contents.
    SetLanguageRows({{"qsTxtFiles", "Fichiers texte", "Text files", ""},
                     {"qsTxtExt", "*.txt", "*.txt", ""},
                     {"qsCSVExt", "*.csv", "*.csv", ""},
                     {"qsAllFiles", "Tous les fichiers", "All files", ""},
                     {"qsAllExt", "*.*", "*.*", ""},
                     {"qsDTL_cpName", "Nom", "Name", ""},
                     {"qsDTL_fcGreeting", "Civilité", "Title", ""},
                     {"qsDTL_fcTVACEE", "TVA", "VAT", ""},
                     {"qsGTR_9", "%s est à jour", "%s is up to date", ""},
                     {"qsMPF_mcBackground", "Fond", "Background", ""},
                     {"qsMPF_mmBoth", "Les deux", "Both", ""}});
    SetLanguage("us");
    TDataListTexts applied;
    LanguageHooks().ApplyDataListTexts = [&applied](const TDataListTexts& t) { applied = t; };
    TranslateDataListTexts();
    // Label and patterns alternate between the bars. The two text extensions are joined by a
    // semicolon in both places, and the brackets repeat the patterns that follow the bar.
    EXPECT_EQ(applied.ListFileFilter, "Text files (*.txt;*.csv)|*.txt;*.csv|All files (*.*)|*.*");
    EXPECT_EQ(applied.ColumnProps[0], "Name");
    // The first two columns share the caption qsDTL_cpName. A key of its own would have no row
    // here and would read as itself.
    EXPECT_EQ(applied.ColumnProps[1], "Name");
    ASSERT_EQ(applied.FieldContents.size(), 24u);
    EXPECT_EQ(applied.FieldContents.front(), "Title");
    EXPECT_EQ(applied.FieldContents.back(), "VAT");
    EXPECT_EQ(applied.UserFields.size(), 5u);

    TranslateGtrTexts();
    EXPECT_EQ(GtrTexts().UpToDate, "%s is up to date");

    ASSERT_EQ(MapCaptionKeys().size(), 47u);
    // ShowMap needs French twice, as install language and as interface language; the second pair
    // breaks the one condition, the third pair the other. The order matters: the last pair leaves
    // the interface in French, on which the two captions after the loop rely.
    const std::pair<const char*, const char*> maps[] = {{"fr", "fr"}, {"FR", "us"}, {"US", "fr"}};
    for (auto [install, ui] : maps) {
        SetInstallLanguage(install);
        SetLanguage(ui);
        TranslateMapTexts();
        EXPECT_EQ(MapTexts().ShowMap, std::string(install) == "fr" && std::string(ui) == "fr") << install << ui;
    }
    EXPECT_EQ(MapTexts().Captions.front(), "Fond");
    EXPECT_EQ(MapTexts().Captions.back(), "Les deux");
}

TEST_F(LanguageFilesTest, SwitchLanguageRunsItsStepsInOrder)
{
    SetLanguageRows({{"qsGTR_1", "Injoignable", "Unreachable", ""}});
    // Starting from French makes the switch visible: the text Unreachable can come only from the
    // new language.
    SetLanguage("fr");
    std::vector<std::string> steps;
    QString helpFile;
    int polls = 0;
    auto& h = LanguageHooks();
    // Notes the language in force while saving. The expected list has US there, so the new
    // language is already set when the pages are saved.
    h.SaveEditedPages = [&] { steps.push_back("save " + UILanguage()); };
    h.ReloadPages = [&] { steps.push_back("reload"); };
    // Says yes at the third poll, so the refill must show 3: less would mean that the switch did
    // not wait for the pages.
    h.PagesLoaded = [&] { return ++polls >= 3; };
    h.RefillPages = [&] { steps.push_back("refill " + std::to_string(polls)); };
    h.SetHelpFile = [&](const QString& f) { helpFile = f; };
    h.AfterWindowsTranslated = [&] { steps.push_back("after"); };
    h.ApplyGtrTexts = [&](const TGtrTexts& t) { steps.push_back("gtr " + t.Unreachable); };
    // Removal goes by the number returned here. Window 1 is taken out before the switch and must
    // not appear among the steps.
    const int first = AddRetranslator([&] { steps.push_back("window 1"); });
    const int second = AddRetranslator([&] { steps.push_back("window 2"); });
    RemoveRetranslator(first);

    SwitchLanguage("US");
    // Its function refers to steps, a local variable that a later switch would find gone; TearDown
    // does not remove retranslators.
    RemoveRetranslator(second);
    EXPECT_EQ(steps, (std::vector<std::string>{"save US", "reload", "refill 3", "window 2", "after", "gtr Unreachable"}));
    // The help file stays in Datas/Loc, as at start-up.
    EXPECT_EQ(helpFile, HelpFileName("US"));
    EXPECT_TRUE(helpFile.endsWith(QStringLiteral("Datas/Loc/Kestrap 2 US.chm"))) << helpFile.toStdString();
    EXPECT_TRUE(helpFile.startsWith(special_folders::ProgramFolder()));
}

TEST_F(LanguageFilesTest, SwitchLanguageGivesUpWaitingForPages)
{
    auto& h = LanguageHooks();
    bool refilled = false;
    h.ReloadPages = [] {};
    h.PagesLoaded = [] { return false; };
    // Caps the wait at 50 ms, as PagesLoaded never says yes here. The refill runs all the same, so
    // a page that does not load cannot hold up the switch.
    h.PageWaitMs = 50;
    h.RefillPages = [&] { refilled = true; };
    SwitchLanguage("FR");
    EXPECT_TRUE(refilled);
    EXPECT_EQ(UILanguage(), "FR");
}

// ---- The shipped dictionaries ----

struct TShipped {
    std::string Bytes;  // Windows-1252
    std::vector<TLangRow> Rows;
};

// Reads a dictionary from the source tree, where it is kept as UTF-8, and parses the Windows-1252
// bytes made from it. The checks are non-fatal because a fatal gtest assertion cannot stand in a
// function that returns a value.
TShipped ReadShipped(const char* name)
{
    TShipped s;
    QFile f(QStringLiteral(KESTRAP_SOURCE_DIR "/data/Loc/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(cp1252::CanEncode(text)) << name << " holds a character Windows-1252 cannot";
    s.Bytes = cp1252::FromQString(text);
    EXPECT_TRUE(ParseLanguageFile(s.Bytes, s.Rows)) << name;
    return s;
}

// String literals of C++ source, comments left out.
std::vector<std::string> Literals(const QByteArray& src)
{
    // One pass over the bytes, without preprocessing. Each branch leaves i on the last byte it
    // used, and the loop then steps past it.
    std::vector<std::string> out;
    const qsizetype n = src.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = src[i];
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            while (i < n && src[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            const qsizetype end = src.indexOf("*/", i + 2);
            // end is the place of the star and end + 1 that of the slash. An unclosed comment runs
            // to the end of the source.
            i = end < 0 ? n : end + 1;
        } else if (c == '"' || c == '\'') {
            // Character literals are walked too, or a double quote between single ones would open
            // a string. The end of the line closes a literal left open, as by a lone apostrophe.
            std::string lit;
            for (++i; i < n && src[i] != c && src[i] != '\n'; ++i) {
                // The backslash and the byte after it are taken as a pair, so an escaped quote
                // does not end the literal. Escapes stay as written: an escaped tab is two
                // characters in the result.
                if (src[i] == '\\' && i + 1 < n)
                    lit += src[i++];
                lit += src[i];
            }
            if (c == '"')
                out.push_back(lit);
        }
    }
    return out;
}

TEST(ShippedDictionary, IsAListFileWithItsBodyLength)
{
    const TShipped s = ReadShipped("languages.bdd");
    ASSERT_EQ(s.Bytes.rfind("{RODAZUDAZED}", 0), 0u);
    // The first blank line ends the header, and its two line feeds are not part of the body, hence
    // the minus 2 below. The length counts Windows-1252 bytes, where an accented letter takes one
    // byte and not the two it has in the UTF-8 source. With 1000 bytes and the blank line at 60,
    // the header must read 9;4;2;938.
    const std::size_t bodyStart = s.Bytes.find("\n\n");
    ASSERT_NE(bodyStart, std::string::npos);
    const std::string expected = "9;4;2;" + std::to_string(s.Bytes.size() - bodyStart - 2);
    // The line feeds on both sides demand a whole line, so that 938 is not found inside 9380.
    EXPECT_NE(s.Bytes.find("\n" + expected + "\n"), std::string::npos)
        << "the header's second line must read " << expected;
    EXPECT_GT(s.Rows.size(), 100u);
}

TEST(ShippedDictionary, HoldsEveryKeyTheSourcesUse)
{
    const TShipped s = ReadShipped("languages.bdd");
    std::vector<TLangRow> rows = s.Rows;
    SetLanguageRows(rows);
    const auto& sorted = LanguageRows();
    // Looks for duplicates among neighbours only, which relies on the table being sorted by this
    // same comparison.
    for (std::size_t i = 1; i < sorted.size(); ++i)
        EXPECT_NE(CompareFoldText(sorted[i - 1].Key, sorted[i].Key), 0) << "key twice: " << sorted[i].Key;
    auto find = [&sorted](const std::string& key) -> const TLangRow* {
        for (const auto& r : sorted)
            if (CompareFoldText(r.Key, key) == 0)
                return &r;
        return nullptr;
    };
    // A row either points to another one through its alias, which then has to exist, or carries
    // both texts itself.
    for (const auto& r : sorted) {
        if (!r.Alias.empty())
            EXPECT_NE(find(r.Alias), nullptr) << r.Key << " names a missing alias " << r.Alias;
        else
            EXPECT_TRUE(!r.French.empty() && !r.Other.empty()) << r.Key << " lacks a text";
    }

    // Message keys, "~" references, and the window rows that code asks for
    // by name ("MainForm.<component>.Caption").
    static const QRegularExpression keyPattern(QStringLiteral(
        "^(qs[A-Z][A-Za-z0-9_]*|~[A-Za-z@][A-Za-z0-9_@]*|[A-Za-z][A-Za-z0-9_]*\\.[A-Za-z][A-Za-z0-9_]*\\.(?i:caption|hint|text|title))$"));
    // Holds key and file together, so a key used ten times in one file is reported once.
    std::set<std::string> missing;
    int files = 0;
    const QString root = QStringLiteral(KESTRAP_SOURCE_DIR);
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        // Tests use keys of their own fixtures; build trees hold generated code.
        if (rel.startsWith(QLatin1String("build")) || rel.startsWith(QLatin1Char('.')) ||
            rel.contains(QLatin1String("/tests/")) || rel.contains(QLatin1String("/fuzz/")) ||
            rel.contains(QLatin1String("node_modules/")))
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        ++files;
        for (const std::string& lit : Literals(f.readAll()))
            if (keyPattern.match(QString::fromStdString(lit)).hasMatch() && !find(lit))
                missing.insert(lit + " (" + rel.toStdString() + ")");
    }
    // Guards against an empty walk: with a wrong root no file would be read, no key would be
    // missing and the test would pass.
    EXPECT_GT(files, 10);
    for (const auto& m : missing)
        ADD_FAILURE() << "languages.bdd lacks " << m;
    // The rows set above are global, and a later test must not find them loaded.
    CloseLanguageFiles();
}

TEST(ShippedDictionary, CharsetsHaveBothLabels)
{
    const TShipped s = ReadShipped("Charsets.bdd");
    std::set<std::string> names;
    for (const auto& r : s.Rows) {
        EXPECT_FALSE(r.French.empty() || r.Other.empty()) << r.Key;
        names.insert(r.Key);
    }
    // Looked up by exact spelling, as the set does not fold case.
    for (const char* usual : {"us-ascii", "iso-8859-1", "iso-8859-15", "windows-1252", "utf-8"})
        EXPECT_EQ(names.count(usual), 1u) << usual;
}

}  // namespace

// A dictionary that an editor saved again as UTF-8 reads as the shipped one,
// with its byte-order mark or without; one holding a character the program's
// texts cannot is refused at start, never shown garbled.
TEST(LanguageFile, ADictionarySavedAgainAsUtf8ReadsRight)
{
    QFile shipped(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/languages.bdd"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray whole = shipped.readAll();
    const std::string original(whole.constData(), size_t(whole.size()));
    // The conversion lengthens accented texts but leaves the ASCII header as it was, including the
    // body length recorded there.
    const QByteArray utf8 = QByteArray::fromStdString(cp1252::ToUtf8(original));
    // If the two were equal, the dictionary would be plain ASCII and the cases below would prove
    // nothing.
    ASSERT_NE(utf8, whole);
    std::vector<TLangRow> expected;
    ASSERT_TRUE(ParseLanguageFile(original, expected));
    const struct {
        const char* what;
        QByteArray bytes;
        const char* problem;
    } cases[] = {
        {"UTF-8", utf8, ""},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8, ""},
        {"UTF-8 cut short", utf8.left(utf8.size() / 2), "cut short"},
        {"UTF-8 with a character Windows-1252 has not", utf8 + "qsExtra\tD\xC3\xA9j\xC3\xA0 \xE2\x86\x92\tAlready\n",
         "not Windows-1252 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string_view bytes(c.bytes.constData(), size_t(c.bytes.size()));
        EXPECT_EQ(LanguageFileProblem(bytes), c.problem);
        if (*c.problem)
            continue;
        std::vector<TLangRow> rows;
        ASSERT_TRUE(ParseLanguageFile(bytes, rows));
        ASSERT_EQ(rows.size(), expected.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].Key, expected[i].Key);
            EXPECT_EQ(rows[i].French, expected[i].French) << rows[i].Key;
            EXPECT_EQ(rows[i].Other, expected[i].Other) << rows[i].Key;
        }
    }
    // A Windows-1252 text is never taken for UTF-8.
    std::vector<TLangRow> rows;
    // The literal is split because the d of dition is a hex digit and would join the escape. The
    // bytes C3 A9 in qsB would be a valid letter in UTF-8, but C9 before a d and E0 before a tab
    // would not, so the whole text counts as Windows-1252 and its bytes are kept.
    ASSERT_TRUE(ParseLanguageFile("qsA\t\xC9" "dition\tEdit\r\nqsB\tD\xC3\xA9j\xE0\tAlready\r\n", rows));
    EXPECT_EQ(rows[0].French, "\xC9" "dition");
    EXPECT_EQ(rows[1].French, "D\xC3\xA9j\xE0");
}
