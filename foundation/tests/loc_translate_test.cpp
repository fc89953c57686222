// Lookup rules of the language dictionary over a small fixture dictionary.
#include "foundation/translate.h"
#include "foundation/format_size.h"
#include "platform/cp1252.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

std::string Cp(const char* utf8) { return cp1252::FromUtf8(utf8); }

std::vector<TLangRow> FixtureRows()
{
    QFile f(QStringLiteral(KESTRAP_TEST_DATA_DIR "/loc/languages.bdd"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<TLangRow> rows;
    EXPECT_TRUE(ParseLanguageFile(cp1252::FromUtf8(f.readAll().toStdString()), rows));
    return rows;
}

class TranslateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLanguageRows(FixtureRows());
        SetLanguage("US");
        FOld = SetLocalizationSink([this](const std::string& key) { Complaints.push_back(key); });
    }
    void TearDown() override
    {
        SetLocalizationSink(FOld);
        CloseLanguageFiles();
    }
    std::vector<std::string> Complaints;
    TLocalizationSink FOld;
};

struct LookupCase {
    const char* Language;
    const char* Key;  // UTF-8
    bool Complain;
    const char* Expected;  // UTF-8
    std::vector<std::string> Complaints;
};

TEST_F(TranslateTest, LookupRules)
{
    const LookupCase cases[] = {
        // Column by language code, without regard to case.
        {"fr", "qsYes", true, "Oui", {}},
        {"FR", "qsYes", true, "Oui", {}},
        {"us", "qsYes", true, "Yes", {}},
        {"US", "qsYes", true, "Yes", {}},
        {"de", "qsYes", true, "Yes", {}},
        // Keys found without regard to case and accents.
        {"fr", "QSYES", true, "Oui", {}},
        {"fr", "qsÝes", true, "Oui", {}},
        {"us", "QSELEVE", true, "Pupil", {}},
        {"fr", "qselève", true, "Élève", {}},
        // Alias of an empty text; "|" becomes CR LF, also through an alias.
        {"fr", "qsAliasToYes", true, "Oui", {}},
        {"us", "qsTwoLines", true, "First\r\nsecond", {}},
        {"fr", "qsAliasToLines", true, "Première\r\nseconde", {}},
        // A field between double quotes loses them.
        {"us", "qsQuoted", true, "Quoted", {}},
        // Empty text: alias to itself, no alias, or an alias cycle: empty
        // text and one complaint for the key asked for.
        {"us", "qsSelfAlias", true, "", {"qsSelfAlias"}},
        {"us", "qsNoText", false, "", {"qsNoText"}},
        {"us", "qsOnlyFrench", true, "", {"qsOnlyFrench"}},
        {"fr", "qsOnlyFrench", true, "Seulement en français", {}},
        {"us", "qsLoopA", true, "", {"qsLoopA"}},
        {"fr", "qsLoopC", false, "", {"qsLoopC"}},
        // An alias naming a missing key answers that key, with its complaint.
        {"us", "qsAliasMissing", false, "qsNowhere", {"qsNowhere"}},
        // A missing key answers itself; the complaint only when asked for.
        {"us", "qsMissing", false, "qsMissing", {}},
        {"us", "qsMissing", true, "qsMissing", {"qsMissing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Language) + " " + c.Key);
        Complaints.clear();
        SetLanguage(c.Language);
        EXPECT_EQ(Translate(Cp(c.Key), c.Complain), Cp(c.Expected));
        EXPECT_EQ(Complaints, c.Complaints);
    }
}

TEST_F(TranslateTest, LanguageCodes)
{
    SetLanguage("");
    EXPECT_EQ(UILanguage(), "FR");
    EXPECT_TRUE(IsFrenchUI());
    SetLanguage("us");
    EXPECT_FALSE(IsFrenchUI());
    EXPECT_EQ(TranslateQ("qsTwoLines"), QStringLiteral("First\nsecond"));
}

TEST_F(TranslateTest, UnloadedDictionaryAnswersTheKeyQuietly)
{
    CloseLanguageFiles();
    EXPECT_EQ(Translate("qsYes", true), "qsYes");
    EXPECT_TRUE(Complaints.empty());
}

TEST_F(TranslateTest, ReferencesExpand)
{
    const std::string site = "https://www.kestrap.example/";
    // Every whole "~S" is replaced; "~Sx" is another (missing) key and stays.
    EXPECT_EQ(TranslateRefs("qsLink"),
              "<a href=\"" + site + "\">site</a> <a href=\"~Sx\">x</a> <a href=\"" + site + "\">again</a>");
    EXPECT_EQ(Complaints, std::vector<std::string>{"~Sx"});

    // A missing reference stays, complained of once; the ones after it still expand.
    Complaints.clear();
    EXPECT_EQ(TranslateRefs("qsRefMissing"), "See \"~Nowhere\" then \"" + site + "\" and \"~Nowhere\"");
    EXPECT_EQ(Complaints, std::vector<std::string>{"~Nowhere"});

    // A key whose text refers to itself ends (the key exists: no complaint).
    Complaints.clear();
    EXPECT_EQ(TranslateRefs("~Loop"), "~Loop\"");
    EXPECT_TRUE(Complaints.empty());

    // A "~" without a closing quote names no key and stays quietly; a bare
    // "~" before a quote is the key "~" itself, missing: kept, complained of.
    Complaints.clear();
    EXPECT_EQ(TranslateRefs("qsTildeAlone"), "about 50~");
    EXPECT_TRUE(Complaints.empty());
    EXPECT_EQ(TranslateRefs("qsTildeQuote"), "empty ~\" here");
    EXPECT_EQ(Complaints, std::vector<std::string>{"~"});
    Complaints.clear();

    // The missing key itself: no complaint for the key, which is not checked.
    EXPECT_EQ(TranslateRefs("qsAbsent"), "qsAbsent");
    EXPECT_TRUE(Complaints.empty());
}

// The message waits for the event loop (the text may be asked for inside a
// paint) and comes once for a key asked for again and again.
TEST_F(TranslateTest, DefaultSinkUsesThePlainMessageOnceLater)
{
    SetLocalizationSink({});
    QStringList shown;
    SetPlainMessageHook([&shown](const QString& text) { shown << text; });
    Translate("qsMissing", true);
    EXPECT_TRUE(shown.isEmpty());
    Translate("qsMissing", true);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    SetPlainMessageHook({});
    EXPECT_EQ(shown, QStringList{QStringLiteral("Localization Error : qsMissing (in clipboard)")});
}

TEST_F(TranslateTest, CharsetHelpers)
{
    SetCharsetRows({{"iso-8859-1", Cp("Occidental (ISO)"), "Western (ISO)", ""},
                    {"utf-8", "Unicode (UTF-8)", "Unicode (UTF-8)", ""}});
    std::vector<std::string> list{"old"};
    ListCharsets(list, false);
    EXPECT_EQ(list, (std::vector<std::string>{"old", "iso-8859-1", "utf-8"}));
    ListCharsets(list, true);
    EXPECT_EQ(list.size(), 2u);
    SetLanguage("fr");
    EXPECT_EQ(GetCharsetLabel("ISO-8859-1"), "Occidental (ISO)");
    SetLanguage("us");
    EXPECT_EQ(GetCharsetLabel("Iso-8859-1"), "Western (ISO)");
    EXPECT_EQ(GetCharsetLabel("koi8-r"), "");
    EXPECT_TRUE(IsKnownCharset("UTF-8"));
    EXPECT_FALSE(IsKnownCharset("utf-16"));
}

// A size is written with a decimal comma in both languages, whatever the
// user's locale (the C locale of a system left unset included): the grids
// (two decimals), the check list and the status bar (one) all show it so.
TEST_F(TranslateTest, SizesTakeADecimalCommaWhateverTheLocale)
{
    SetLanguageRows({{"qsOctets", "octets", "bytes", ""}, {"qsKo", "Ko", "KB", ""}, {"qsMo", "Mo", "MB", ""}});
    const QLocale saved;
    const struct {
        const char* language;
        std::int64_t size;
        const char* text;
    } cases[] = {
        {"fr", 999, "999 octets"},   {"fr", 1000, "1,0 Ko"},   {"fr", 2500, "2,4 Ko"},
        {"fr", 999999, "976,6 Ko"}, {"fr", 1000000, "1,0 Mo"}, {"fr", 3500000, "3,3 Mo"},
        {"US", 999, "999 bytes"},   {"US", 2500, "2,4 KB"},    {"US", 3500000, "3,3 MB"},
    };
    for (QLocale::Language locale : {QLocale::French, QLocale::English, QLocale::C}) {
        QLocale::setDefault(QLocale(locale));
        for (const auto& c : cases) {
            SetLanguage(c.language);
            EXPECT_EQ(FormatSize(c.size), c.text) << locale << " " << c.language << " " << c.size;
        }
        // The grids' two decimals, with the same comma.
        SetLanguage("fr");
        EXPECT_EQ(FormatSize(1000, 2), "0,98 Ko") << locale;
        EXPECT_EQ(FormatSize(1000000, 2), "0,95 Mo") << locale;
        EXPECT_EQ(FormatSize(999, 2), "999 octets") << locale;
    }
    QLocale::setDefault(saved);
}

}  // namespace
