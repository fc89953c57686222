/*
 * Pins down the text, date, URL, path and registry helpers by exact results, many of them kept as
 * table rows that one loop runs through. Where the first and second modules both have a form of
 * the same function, such as IsValidEmail and UtilIsValidEmail, both get the same input, so that a
 * place where they differ is held as firmly as one where they agree. Accented letters in byte
 * strings are written as hex escapes, one byte each. The disk tests build their trees under
 * folders from test_env, and the tests that change the default locale or the message hook put the
 * old one back.
 */
#include "foundation/util.h"
#include "foundation/util2.h"

#include "platform/process_messages.h"
#include "platform/registry_store.h"
#include "platform/special_folders.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <QByteArray>
#include <random>
#include <string>
#include <vector>

using Strings = std::vector<std::string>;

namespace {

// Plain ints, so that a table row can give a date as {2011, 3, 12} and each part can be compared
// on its own.
struct DateYmd {
    int y, m, d;
};

// Returns the three parts by value, so the call can stand in an expression. A failed parse gives
// 0, which is itself a date (30 December 1899), so test for 0 before decoding.
DateYmd Ymd(TDateTime t)
{
    DateYmd r{};
    DecodeDate(t, r.y, r.m, r.d);
    return r;
}

}  // namespace

TEST(TextUtilChecks, Email)
{
    // main is the answer of IsValidEmail, second that of UtilIsValidEmail. The tab row is the only
    // one where they differ.
    struct Row { const char* text; bool main, second; };
    const Row rows[] = {
        {"jean.dupont@example.fr", true, true},
        {"jean@localhost", false, false},          // no "." in the domain
        {"jean@.example.fr", false, false},        // domain begins with "."
        {"jean@example.", false, false},           // only "." is the last character
        {"jean@ex.ample.", true, true},            // only the first "." is tested
        {"a@b@c.fr", false, false},
        {"WwW.shop@c.fr", false, false},
        {"jean dupont@c.fr", true, true},          // blanks pass
        {"jean\tdupont@c.fr", false, true},        // tab: second module only
        {"jean@c.fr;x", false, false},
        {"jean@[1.2.3.4]", false, false},
        {"caf\xE9@c.fr", true, true},              // bytes above 0x7F pass
        {"12345,678@CompuServe.com", true, true},
        {"a(b,c@compuserve.com", false, false},    // not all digits: checks go on
        // Refused for safety: header and command injection, empty mailbox.
        {"jean@c.fr\r\nRCPT TO:<x@y.z>", false, false},
        {"jean\n@c.fr", false, false},
        {"@example.fr", false, false},
        {"@compuserve.com", false, false},
    };
    for (const Row& r : rows) {
        // Two checks share each row, so the trace names the text that failed.
        SCOPED_TRACE(r.text);
        EXPECT_EQ(IsValidEmail(r.text), r.main);
        EXPECT_EQ(UtilIsValidEmail(r.text), r.second);
    }
    EXPECT_FALSE(IsValidEmail(std::string_view("je\0an@c.fr", 10)));
    EXPECT_FALSE(UtilIsValidEmail(std::string_view("je\0an@c.fr", 10)));
    EXPECT_EQ(ExtractDomain("a@b.fr"), "b.fr");
    // Without an "@" there is no domain, and the result is empty, not the whole text.
    EXPECT_EQ(ExtractDomain("ab.fr"), "");
}

TEST(TextUtilChecks, NumbersAndCodes)
{
    using Check = bool (*)(std::string_view);
    // The validators share one signature, so a function pointer in each row lets one table and one
    // loop serve them all.
    struct Row { Check check; const char* text; bool ok; };
    // The key rows can be worked by hand. Luhn on 79927398713: from the right, every second digit
    // is doubled and its digits added, giving 28; the others give 42; the sum 70 divides by 10,
    // while a last digit of 0 makes it 67. Social security: 1850578006048 leaves 67 when divided
    // by 97, and 97 - 67 is the key 30. With 2A read as 19, 2690519012345 leaves 60, hence the key
    // 37.
    const Row rows[] = {
        {IsPhoneNumber, "01 23 45 67 89", true},
        {IsPhoneNumber, "07 23 45 67 89", true},   // mobiles since 2010
        {IsPhoneNumber, "09 23 45 67 89", true},
        {IsPhoneNumber, "0033 1 23 45 67 89", true},
        {IsPhoneNumber, "1 23 45 67 89 0", false},
        {IsPhoneNumber, "08 23 45 67 89", true},
        {IsPhoneNumber, "+33 1 23 45 67 89", true},
        {IsPhoneNumber, "0123.4567.8901.2345", false},  // taken for an IP address
        {IsPhoneNumber, "01 23 45 67", false},          // 8 digits only
        {IsPhoneNumber, "01-23-45-67-8x", false},
        {IsMobileNumber, "06 12 34 56 78", true},
        {IsMobileNumber, "+336 12 34 56 78", true},
        {IsMobileNumber, "01 12 34 56 78", false},
        {IsMobileNumber, "07 12 34 56 78", true},
        {IsMobileNumber, "+337 12 34 56 78", true},
        {IsMobileNumber, "09 12 34 56 78", false},
        {IsIPAddress, " 192.168.0.1 ", true},
        {IsIPAddress, "192.168.0", false},
        {IsPostalCode, "75001", true},
        {IsPostalCode, "2A004", true},
        {IsPostalCode, "97110", false},
        {IsPostalCode, "00100", false},
        {IsPostalCode, "7500", false},
        {IsDepartmentNumber, "2b", true},
        {IsDepartmentNumber, "95", true},
        {IsDepartmentNumber, "96", false},
        {IsDepartment, "7501", true},
        {IsDepartment, "2B", true},
        {IsDepartment, "75", false},
        {LuhnValid, "", true},
        {LuhnValid, "79927398713", true},
        {LuhnValid, "79927398710", false},
        {LuhnValid, "7992a", false},
        {IsSiret, "73282932000074", true},
        {IsSiret, "73282932000075", false},
        {IsSiret, "7328293200007", false},
        {IsSocialSecurityNumber, "1850578006048", true},
        {IsSocialSecurityNumber, "185057800604830", true},
        {IsSocialSecurityNumber, "185057800604831", false},  // wrong key
        {IsSocialSecurityNumber, "269052A01234537", true},   // Corsica, 2A counts as 19
        {IsSocialSecurityNumber, "269052A01234538", false},
        {IsSocialSecurityNumber, "1851378006048", false},    // month 13
        {IsSocialSecurityNumber, "3850578006048", false},
        {IsEuVatNumber, "FR12345678901", true},
        {IsEuVatNumber, "fr 123 456 789 01", true},
        {IsEuVatNumber, "FR1234567890", false},
        {IsEuVatNumber, "XX12345678901", false},
        {IsEuVatNumber, "DE12345678A", false},
        {IsEuVatNumber, "NL123456789012", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.check(r.text), r.ok) << r.text;

    // Empty text passes here, as it does in LuhnValid above, so a caller that needs at least one
    // digit must test for empty text itself.
    EXPECT_TRUE(IsNumericText(""));
    EXPECT_EQ(CountChar('a', "banana"), 3);
    // The text comes first and the set second, the reverse of CountChar. One b and two n make 3.
    EXPECT_EQ(CountCharsIn("banana", "nb"), 3);
}

TEST(TextUtilDates, ParseDate)
{
    struct Row { const char* text; const char* order; DateYmd want; };
    // The order applies to numeric dates and its case does not matter; an empty order reads 120311
    // as dmy does. A month given as a word may stand before the day even under dmy, as in "Mon,
    // Jan 15, 2007".
    const Row rows[] = {
        {"12/03/11", "dmy", {2011, 3, 12}},
        {"12 mars 2011", "dmy", {2011, 3, 12}},
        {"Mon, Jan 15, 2007", "dmy", {2007, 1, 15}},
        {"20110312", "ymd", {2011, 3, 12}},
        {"120311", "", {2011, 3, 12}},
        {"03-12-1999", "mdy", {1999, 3, 12}},
        {"12/03/21", "dmy", {1921, 3, 12}},   // pivot: 21-99 are 19xx
        {"12/03/20", "dmy", {2020, 3, 12}},
        {" 1 June 2000 ", "DMY", {2000, 6, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        TDateTime t = ParseDate(r.text, r.order);
        // Stops the test on 0, the failure value. Decoding it would report three wrong fields from
        // 1899 instead of a failed parse.
        ASSERT_NE(t, 0);
        DateYmd got = Ymd(t);
        EXPECT_EQ(got.y, r.want.y);
        EXPECT_EQ(got.m, r.want.m);
        EXPECT_EQ(got.d, r.want.d);
    }
    for (const char* bad : {"31/02/2011", "12/03/1850", "0/03/2011", "12/13/2011", "Xyz, Jan 15, 2007",
                            "1/2/3/4", "12-03", "1203", "12ab11", "", "12/03/11", "a/b/c"}) {
        // This text is a good date under dmy, as the first table shows, so the unknown letter in
        // "dxy" is the sole reason for the 0. The string_view compares characters; two bare
        // pointers would compare addresses.
        if (std::string_view(bad) == "12/03/11")
            EXPECT_EQ(ParseDate(bad, "dxy"), 0) << "bad order";
        else
            EXPECT_EQ(ParseDate(bad, "dmy"), 0) << bad;
    }
    // dmy fails (month 13), ymd fails, mdy reads it.
    DateYmd any = Ymd(ParseDateAnyOrder("12/13/2011"));
    EXPECT_EQ(any.m, 12);
    EXPECT_EQ(any.d, 13);
    // Day 0 is 30 December 1899, which makes 31 December day 1 and 1 January 1900 day 2.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
}

TEST(TextUtilDates, MonthsAndDurations)
{
    struct Row { const char* text; int month; };
    // An abbreviation that fits several months gives the earliest: "ju" fits June and July and
    // gives 6, and "a" gives 1, not April or August. Blanks around the text and its case are
    // ignored, but the accented spelling of February is not matched.
    const Row rows[] = {{"ju", 6}, {"a", 1}, {" AOUT ", 8}, {"f\xE9vrier", 0}, {"december", 12},
                        {"07", 7}, {"1.5", 0}, {"", 0}, {"zz", 0}};
    for (const Row& r : rows)
        EXPECT_EQ(MonthFromText(r.text), r.month) << r.text;
    EXPECT_EQ(LeadingInt("2011abc"), 2011);
    // No digit at the start gives 0, not an error.
    EXPECT_EQ(LeadingInt("x1"), 0);

    // Hours and minutes are left out when they are zero, even between two other units, while
    // seconds are written even as 0. So 12 minutes end in 0 seconds, and 2 hours go straight from
    // hours to seconds.
    EXPECT_EQ(FormatDuration(EncodeTime(1, 5, 30)), "1 h5 '30 \"");
    EXPECT_EQ(FormatDuration(EncodeTime(0, 0, 7)), "7 \"");
    EXPECT_EQ(FormatDuration(EncodeTime(0, 12, 0)), "12 '0 \"");
    EXPECT_EQ(FormatDuration(3 + EncodeTime(2, 0, 0)), "2 h0 \"");  // days ignored
}

TEST(TextUtilDates, CurrentLocalSecond)
{
    // Local time in whole seconds, the read between two clock reads (a second
    // may turn between them); the next second brings a fresh value.
    for (int pass = 0; pass < 2; ++pass) {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QDateTime now = CurrentLocalSecond();
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        EXPECT_EQ(now.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(now.time().msec(), 0);
        EXPECT_GE(now.toSecsSinceEpoch(), before);
        EXPECT_LE(now.toSecsSinceEpoch(), after);
        // Waits for the clock to pass the last reading. The second pass then starts in a later
        // second, so a value kept from the first pass would be smaller than its "before" and fail.
        while (QDateTime::currentSecsSinceEpoch() == after)
            QThread::msleep(20);
    }
}

TEST(TextUtilTexts, Splitting)
{
    Strings list = {"old"};
    // The "old" item must go: this splitter replaces the list. It also drops the empty piece
    // between the two commas, so four pieces give three items.
    SplitText(" \"A\",b,,\xC9t\xE9", list, ",", stStripQuotes | stLowerCase | stUnaccent);
    EXPECT_EQ(list, (Strings{"a", "b", "\xC9t\x65"}));  // É is not in the accent map
    // The separator text is a set of characters: either ";" or a blank cuts.
    EXPECT_EQ(SplitText("a;b c", "; ", 0), (Strings{"a", "b", "c"}));

    // An empty piece in the middle stays, but the separator at the end adds none: four items, not
    // five.
    ParseDelimited("a;\"b;c\";;d;", list, ";");
    EXPECT_EQ(list, (Strings{"a", "b;c", "", "d"}));
    // Blanks around a piece and its outer quotes go, while doubled quotes inside stay doubled.
    // SplitQuotedText below turns them into single ones.
    ParseDelimited(" x ;\"say \"\"hi\"\"\"; \"y\" ", list, ";");
    EXPECT_EQ(list, (Strings{"x", "say \"\"hi\"\"", "y"}));
    // Here "||" is one separator of two characters, not a set. A quote that never closes takes the
    // rest of the text, later separators included, and stays in the item.
    ParseDelimited("a||b||\"unclosed||c", list, "||");
    EXPECT_EQ(list, (Strings{"a", "b", "\"unclosed||c"}));

    // Unlike ParseDelimited, a separator at the end does add an empty last item.
    SplitQuotedFields("a,\"b,c\",", list, ",", false);
    EXPECT_EQ(list, (Strings{"a", "b,c", ""}));
    // With true as the last argument quotes lose their meaning: the comma inside them cuts, and
    // both marks stay in the pieces.
    SplitQuotedFields("a,\"b,c\"", list, ",", true);
    EXPECT_EQ(list, (Strings{"a", "\"b", "c\""}));
    SplitQuotedFields("", list, ",", false);
    EXPECT_TRUE(list.empty());
    // Appends; the skip set goes only at the start of a piece; quotes keep separators.
    list = {"kept"};
    SplitQuotedText("|", "", "COK=1|HitURL=http://h/a|b", list);
    EXPECT_EQ(list, (Strings{"kept", "COK=1", "HitURL=http://h/a", "b"}));
    list.clear();
    // The blanks before "a b" are skipped, but the one after the closing quote is past the start
    // of its piece and stays, so the second item ends in a blank. Each doubled quote inside
    // becomes one.
    SplitQuotedText(",", " ", "  a b, \"x,\"\"y\"\"\" ,,c", list);
    EXPECT_EQ(list, (Strings{"a b", "x,\"y\" ", "", "c"}));
    list.clear();
    SplitQuotedText("|", "", "", list);
    EXPECT_TRUE(list.empty());
    SplitDelimited(" k1 ; \"k 2;x\" ", list, ";");
    EXPECT_EQ(list, (Strings{"k1", "k 2;x"}));

    // Returns the number of words. Hyphen, quote, comma and blank all cut, and a run of them, as
    // between Dupont and rue, adds no empty word.
    EXPECT_EQ(SplitIntoWords("Jean-Pierre \"Dupont\", rue", list), 4);
    EXPECT_EQ(list, (Strings{"Jean", "Pierre", "Dupont", "rue"}));

    Strings items = {"a", "b", "c"};
    // Both bounds are zero-based and inclusive, and -1 as the last one means up to the end. A
    // first bound above the last, or a last bound past the end, gives empty text, not a shortened
    // join.
    EXPECT_EQ(JoinStrings(items, 1, -1, ", "), "b, c");
    EXPECT_EQ(JoinStrings(items, 0, 0, ","), "a");
    EXPECT_EQ(JoinStrings(items, 2, 1, ","), "");
    EXPECT_EQ(JoinStrings(items, 0, 3, ","), "");
}

// Keyword lists: quotes keep separators and go, items are trimmed, empty
// items stay, and the list is emptied first.
TEST(TextUtilTexts, KeywordListsHonourQuotes)
{
    // Two rows sit close together on purpose: blanks alone give one empty item, empty text gives
    // none. An unclosed quote still protects its comma but is removed, where ParseDelimited keeps
    // it.
    struct Row {
        const char *text, *separators;
        Strings items;
    } rows[] = {
        {"viagra, \"cheap, pills\" ,free", ",", {"viagra", "cheap, pills", "free"}},
        {"a;b,c", ",;", {"a", "b", "c"}},
        {"a,,b,", ",", {"a", "", "b", ""}},
        {"  ", ",", {""}},
        {"\"un,closed", ",", {"un,closed"}},
        {"", ",", {}},
    };
    for (const Row& r : rows) {
        // Each row starts with a leftover item, so an append in place of a reload would fail on
        // every row.
        Strings list = {"old"};
        LoadKeywordList(r.text, list, r.separators);
        EXPECT_EQ(list, r.items) << r.text;
    }
}

// The second module's count is the first's, byte for byte and with case.
TEST(TextUtilTexts, CountCharOfTheSecondModule)
{
    struct Row {
        char c;
        const char* text;
        int count;
    } rows[] = {{'a', "banana", 3}, {'A', "banana", 0}, {'\xE9', "\xE9t\xE9", 2}, {'x', "", 0}, {' ', " a b ", 3}};
    for (const Row& r : rows) {
        EXPECT_EQ(UtilCountChar(r.c, r.text), r.count) << r.text;
        EXPECT_EQ(UtilCountChar(r.c, r.text), CountChar(r.c, r.text)) << r.text;
    }
}

TEST(TextUtilTexts, SearchAndReplace)
{
    // Positions count from 1 and are measured from the start of the whole text, not from the
    // search start. A start below 1 acts as 1, and 0 means not found, which also covers an empty
    // search text.
    EXPECT_EQ(PosFrom("b", "abcb", 3), 4);
    EXPECT_EQ(PosFrom("b", "abcb", -5), 2);
    EXPECT_EQ(PosFrom("", "abc", 1), 0);
    EXPECT_EQ(PosFrom("b", "abc", 9), 0);

    // One expected result for each of the four functions: one pass over the text or a restart
    // after each replacement, with case respected or ignored.
    struct Row { const char* text; const char* find; const char* repl; const char* all, *allNoCase, *restart, *restartNoCase; };
    // On "aaaa" one pass turns each pair into "a" and ends with "aa"; restarting goes on through
    // "aaa" and "aa" down to "a". An empty search text leaves the input as it is in all four.
    const Row rows[] = {
        {"aaaa", "aa", "a", "aa", "aa", "a", "a"},
        {"AaAa", "aa", "a", "AaAa", "aa", "AaAa", "a"},
        // The replacement holds the searched text: one pass, no endless loop.
        {"xax", "a", "aa", "xaax", "xaax", "xaax", "xaax"},
        {"xAx", "a", "Ab", "xAx", "xAbx", "xAx", "xAbx"},
        {"abc", "", "z", "abc", "abc", "abc", "abc"},
        {"abcabc", "bc", "", "aa", "aa", "aa", "aa"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(StringReplaceAll(r.text, r.find, r.repl), r.all);
        EXPECT_EQ(ReplaceAllIgnoreCase(r.text, r.find, r.repl), r.allNoCase);
        EXPECT_EQ(ReplaceAllText(r.text, r.find, r.repl), r.restart);
        EXPECT_EQ(ReplaceIgnoreCase(r.text, r.find, r.repl), r.restartNoCase);
    }
    // Restarting finds matches the replacement made earlier in the text.
    EXPECT_EQ(ReplaceAllText("abbb", "ab", "a"), "a");
    // One pass does not look back at the "a" it has just written, so it stops at "abb". Restarting
    // goes abbb, abb, ab, a.
    EXPECT_EQ(StringReplaceAll("abbb", "ab", "a"), "abb");
    EXPECT_EQ(ReplaceFirstIgnoreCase("xAbab", "ab", "-"), "x-ab");

    const std::string_view arr[] = {"Un", "Deux", "Trois"};
    // The result is a zero-based index. The last argument limits the search: with 1, "Trois" at
    // index 2 is out of reach.
    EXPECT_EQ(IndexOfText("deux", arr, 2), 1);
    EXPECT_EQ(IndexOfText("trois", arr, 1), -1);
}

TEST(TextUtilTexts, QuotesAccentsNames)
{
    // Peels pairs layer by layer, as long as both ends hold the same mark. A lone mark is no pair,
    // and neither are two different ones.
    EXPECT_EQ(StripQuotes("  \"'\"a b\"'\" "), "a b");
    EXPECT_EQ(StripQuotes("\""), "\"");
    EXPECT_EQ(StripQuotes("'a\""), "'a\"");
    std::string t = " <x> ";
    EXPECT_TRUE(Unquote(t, '<', '>'));
    EXPECT_EQ(t, "x");
    t = " (x ";
    // Unquote works in place and trims the blanks even when it finds no pair, so the text can
    // change although the result is false.
    EXPECT_FALSE(Unquote(t, '(', ')'));
    EXPECT_EQ(t, "(x");

    // The two ligatures at 9C and 8C become two letters each, so the result can be longer than the
    // input and positions in one do not hold for the other.
    EXPECT_EQ(StripAccents("\xE7\xE9\xE8\xEA\xEB\xE0\xE2\xE4\xF9\xFB\xFC\xEE\xEF\xF4\xF6 \xC2\xCA\xCE\xD4\xDB\xC4\xCB\xCF\xD6\xDC \x9C\x8C \xC9\xE1"),
              "ceeeeaaauuuiioo AEIOUAEIOU oeOE \xC9\xE1");
    // Leaves the ligature alone, unlike StripAccents. The expected literal is in two pieces
    // because a hex escape takes every hex digit after it, and "e" is one.
    EXPECT_EQ(UnaccentLetters("\x9C\xE9"), "\x9C" "e");
    EXPECT_EQ(LowerAccentedCapitals("\xC2ME \xC9T\xC9"), "\xE2me \xC9t\xC9");

    struct Row { const char* in; const char* out; };
    // A capital is given at the start and after each hyphen, not after a blank. "ET" as the whole
    // text comes out in small letters.
    const Row names[] = {{"SAINT-\xC9TIENNE", "Saint-\xC9tienne"}, {"\xC9" "COLE", "\xC9" "cole"}, {"ET", "et"},
                         {"jean pierre", "Jean pierre"}, {"ab-", "Ab-"}, {"", ""}, {"\xCEle-de-france", "\xCEle-De-France"},
                         // Accented capitals inside a name are lowered: a dBase field name comes in capitals.
                         {"SOCI\xC9T\xC9", "Soci\xE9t\xE9"}, {"\xC9LO\xCFSE-\xC9" "DITH", "\xC9lo\xEFse-\xC9" "dith"},
                         {"C\x8CUR", "C\x9Cur"}};
    for (const Row& r : names)
        EXPECT_EQ(CapitalizeName(r.in), r.out) << r.in;
}

TEST(TextUtilTexts, BooleanWords)
{
    // The two checks differ on which texts they take: "N" and "faux" are boolean texts but not
    // boolean words. ToggleBooleanText answers in the style of its input (oui/non, y/n, 1/0); a
    // text it does not know gives "0", an empty or blank one "1".
    struct Row { const char* text; bool isText, isWord; const char* toggled; };
    const Row rows[] = {
        {"Oui", true, true, "non"}, {"N", true, false, "y"}, {"faux", true, false, "vrai"}, {"1", true, true, "0"},
        {"O", true, true, "n"}, {"maybe", false, false, "0"}, {"", false, false, "1"}, {" ", false, false, "1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(IsBooleanText(r.text), r.isText);
        EXPECT_EQ(IsBooleanWord(r.text), r.isWord);
        EXPECT_EQ(ToggleBooleanText(r.text), r.toggled);
    }
    EXPECT_EQ(IMin(3, -2), -2);
    EXPECT_EQ(UtilIMax(3, -2), 3);
}

TEST(TextUtilUrls, EncodingAndParts)
{
    // Even the full stop is encoded, while "%" and "+" pass unchanged.
    EXPECT_EQ(UrlEncodeQuery("a b.c,d;e:f/g\\h\"i?j%k+l"), "a%20b%2Ec%2Cd%3Be%3Af%2Fg%5Ch%22i%3Fj%k+l");
    // Hex digits count in either case. A "%" without two hex digits after it stays as text, and
    // "+" is not turned into a blank.
    EXPECT_EQ(UrlUnescape("a%20b%2ec%zz%4+%41"), "a b.c%zz%4+A");
    // The text ends one digit too early, so the sequence must be copied as it is, without a read
    // past the end.
    EXPECT_EQ(UrlUnescape("%4"), "%4");
    EXPECT_EQ(UrlUnescape("%41"), "A");

    // The query goes before the last slash is looked for; otherwise the slash in "?x=/y" would
    // make the name "y".
    EXPECT_EQ(ExtractUrlFileName("http://h/a/b.html?x=/y"), "b.html");
    EXPECT_EQ(ExtractUrlExtension("C:\\Dir\\Pic.JPG "), "jpg");
    // A dot counts only in the last part of the path, so "a.b" as a folder name gives no
    // extension.
    EXPECT_EQ(ExtractUrlExtension("http://h/a.b/c"), "");
    EXPECT_EQ(ShortenUrl("http://host/a/b/c.html"), "http://host/.../c.html");
    // With no folder between host and file name there is nothing to shorten, and the address stays
    // whole.
    EXPECT_EQ(ShortenUrl("http://host"), "http://host");
    EXPECT_EQ(UtilShortenUrl("http://host/"), "http://host/");

    EXPECT_EQ(Base64Encode("abc"), "YWJj");
    EXPECT_EQ(Base64Encode("ab"), "YWI=");
    EXPECT_EQ(Base64Encode("a"), "YQ==");
    EXPECT_EQ(Base64Decode("YW\r\nJj"), "abc");
    // Blanks are skipped like line breaks. YWJj is already a full group of three bytes, so the "="
    // signs after it add nothing.
    EXPECT_EQ(Base64Decode("YW Jj=="), "abc");
    std::string bytes;
    for (int i = 0; i < 200; ++i)
        bytes += char(i);
    std::string wrapped = Base64Encode(bytes);
    // Lines hold 76 characters, that is 57 bytes. The 200 bytes make 268 characters, so breaks
    // fall inside the text and none follows the last line.
    EXPECT_EQ(wrapped.substr(76, 2), "\r\n");
    EXPECT_NE(wrapped.substr(wrapped.size() - 2), "\r\n");
    std::string line = Base64EncodeLine(bytes);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    // 200 bytes are 67 groups of three, the last one padded, and 67 * 4 = 268.
    EXPECT_EQ(line.size(), 268u);
    EXPECT_EQ(Base64Decode(wrapped), bytes);
    EXPECT_EQ(Base64Decode(line), bytes);

    // The one encoder, on one line and appended after text, agrees with Qt's
    // on seeded random bytes of every length up to a few lines.
    std::mt19937 random(60);
    for (int n = 0; n < 300; ++n) {
        std::string data(size_t(n), '\0');
        for (char& c : data)
            c = char(random());
        const std::string expected = QByteArray::fromStdString(data).toBase64().toStdString();
        ASSERT_EQ(Base64EncodeLine(data), expected) << n;
        std::string appended = "x";
        // The width of 8 forces breaks even for short data, and the "x" already in the text shows
        // that the encoder appends.
        AppendBase64(data, appended, 8);
        std::string joined;
        for (char c : appended.substr(1))
            if (c != '\r' && c != '\n')
                joined += c;
        ASSERT_EQ(joined, expected) << n;
        // Six bytes fill one line of 8 characters exactly and bring no break; the seventh starts a
        // second line. The break is then at 9: one for "x" and 8 for the line, so the text before
        // does not count towards the width.
        ASSERT_EQ(appended.find("\r\n"), n > 6 ? size_t(9) : std::string::npos) << n;
    }
}

TEST(TextUtilPaths, NameRules)
{
    struct Row { const char* in; const char* out; };
    // The separator added follows the path: "/home/a" gets a slash, while "rel" and the empty text
    // get a backslash. Several at the end are cut down to one.
    const Row rows[] = {{"", "\\"}, {"C:\\a", "C:\\a\\"}, {"C:\\a\\", "C:\\a\\"}, {"C:\\a\\\\", "C:\\a\\"},
                        {"/home/a", "/home/a/"}, {"/home/a/", "/home/a/"}, {"/home/a//", "/home/a/"}, {"rel", "rel\\"}};
    for (const Row& r : rows) {
        EXPECT_EQ(IncludeBackslash(std::string_view(r.in)), r.out) << r.in;
        EXPECT_EQ(IncludeBackslash(QString::fromLatin1(r.in)), QString::fromLatin1(r.out)) << r.in;
    }
    // The extension is removed wherever its text occurs, in either case, not just at the end:
    // ".txt" goes twice from "a.TXT.txt".
    EXPECT_EQ(FileNameWithoutExt("C:\\x\\a.TXT.txt"), "a");
    EXPECT_EQ(FileNameWithoutExt("/x/noext"), "noext");
    EXPECT_EQ(FileNameWithoutExt(QStringLiteral("/x/r\u00E9sum\u00E9.doc")), QStringLiteral("r\u00E9sum\u00E9"));
    // Removing ".s" can make a new ".s"; only the second module looks again.
    EXPECT_EQ(FileNameWithoutExt("x..ss.s"), "x.s");
    // The extension is ".s". One pass over "x..ss.s" takes out two of them and leaves "x.s";
    // looking again takes out the new one and leaves "x".
    EXPECT_EQ(UtilFileNameWithoutExt("x..ss.s"), "x");
}

TEST(TextUtilPaths, FilesOnDisk)
{
    QString home = test_env::Home();
    QString folder = ForceFolder(home + "/made/deep");
    EXPECT_EQ(folder, home + "/made/deep/");
    EXPECT_TRUE(QDir(folder).exists());

    // Kept to show, once the expansions are done, that a base folder is applied without moving the
    // current folder of the process.
    QString cwd = QDir::currentPath();
    QString expanded = ExpandFileNameFrom("sub\\f.ini", home + "/base");
    EXPECT_EQ(expanded, home + "/base/sub/f.ini");
    EXPECT_TRUE(QDir(home + "/base/sub").exists());
    // A full path ignores the base, but its own folder is still made.
    EXPECT_EQ(ExpandFileNameFrom(home + "/abs/x.ini", home + "/other"), home + "/abs/x.ini");
    EXPECT_TRUE(QDir(home + "/abs").exists());
    EXPECT_EQ(ExpandFileNameFrom("", home), "");
    EXPECT_EQ(QDir::currentPath(), cwd);
    // A name read from a page expands the same way and makes no folder.
    EXPECT_EQ(ExpandFileNameFrom("..\\in\\g.gif", home + "/none/base", false), home + "/none/in/g.gif");
    EXPECT_FALSE(QDir(home + "/none").exists());

    test_env::WriteFile(home + "/s/one.txt", "12345");
    EXPECT_EQ(FileSizeOf(home + "/s/one.txt"), 5);
    EXPECT_EQ(FileSizeOf(home + "/s/*.txt"), 5);
    EXPECT_EQ(FileSizeOf(home + "/s/none.txt"), 0);
    // A name that holds a wildcard character is its own file first, not the
    // first name the pattern matches ("!" sorts before "*").
    test_env::WriteFile(home + "/w/offre*.pdf", "12345");
    test_env::WriteFile(home + "/w/offre!.pdf", "123456789");
    EXPECT_EQ(FileSizeOf(home + "/w/offre*.pdf"), 5);
    // No file has this exact name, so it works as a pattern. It fits both files, and the first in
    // order, the one with "!", gives 9.
    EXPECT_EQ(FileSizeOf(home + "/w/offre?.pdf"), 9);

    QString log = home + "/logs/x/journal.log";
    AppendLogLine(log, "first");
    AppendLogLine(log, "second \xE9");
    // Without a file name the line is dropped.
    AppendLogLine(QString(), "ignored");
    QByteArray text = test_env::ReadFile(log);
    QList<QByteArray> lines = text.split('\n');
    // Each line ends in CR LF, so splitting two lines at LF leaves a third, empty piece. The
    // assertion stops the test before the indexing below if lines are missing.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith('"'));
    EXPECT_TRUE(lines[0].endsWith("\",first\r"));
    EXPECT_TRUE(lines[1].endsWith("\",second \xE9\r"));
}

TEST(TextUtilPaths, LogStampHasNoTimeZone)
{
    // Long time formats of the system hold hours, minutes and seconds; a
    // zone name would land inside every journal line.
    const QLocale saved;
    for (const char* name : {"fr_FR", "en_US", "de_DE"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        std::string stamp = DateTimeToStr(QDateTime(QDate(2026, 3, 4), QTime(17, 5, 9)));
        // "5:09" is found in 17:05:09 as well as in 5:05:09 PM, so one check serves 24-hour and
        // 12-hour locales.
        EXPECT_NE(stamp.find("5:09"), std::string::npos) << name << ": " << stamp;
        char last = stamp.back();
        EXPECT_TRUE(last == '9' || last == 'M') << name << ": " << stamp;  // seconds, or AM/PM
    }
    QLocale::setDefault(QLocale(QStringLiteral("fr_FR")));
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2026, 3, 4), QTime(17, 5, 9))), "04/03/2026 17:05:09");
    QLocale::setDefault(saved);
}

TEST(TextUtilPaths, CopyFolderFiles)
{
    QString home = test_env::Home();
    test_env::WriteFile(home + "/src/a.txt", "new a");
    test_env::WriteFile(home + "/src/.hidden", "h");
    test_env::WriteFile(home + "/src/sub/deep.txt", "d");
    test_env::WriteFile(home + "/dst/a.txt", "old a");
    // The target comes first, the source second. A file already in the target is overwritten;
    // hidden files and subfolders are left out.
    EXPECT_TRUE(CopyFolderFiles(home + "/dst/", home + "/src/"));
    EXPECT_EQ(test_env::ReadFile(home + "/dst/a.txt"), "new a");
    EXPECT_FALSE(QFile::exists(home + "/dst/.hidden"));
    EXPECT_FALSE(QFile::exists(home + "/dst/sub"));
    EXPECT_TRUE(CopyFolderFiles(home + "/fresh/", home + "/src"));
    EXPECT_TRUE(QFile::exists(home + "/fresh/a.txt"));
    // A missing source must fail before the target is made, so no empty folder stays behind.
    EXPECT_FALSE(CopyFolderFiles(home + "/dst2/", home + "/missing/"));
    EXPECT_FALSE(QDir(home + "/dst2").exists());
}

TEST(TextUtilPaths, ForEachFileWalk)
{
    QString root = test_env::NewFolder("walk");
    test_env::WriteFile(root + "/a.TXT", "");
    test_env::WriteFile(root + "/b.csv", "");
    test_env::WriteFile(root + "/c.doc", "");
    test_env::WriteFile(root + "/noext", "");
    test_env::WriteFile(root + "/sub/d.txt", "");
    QFile::link(root, root + "/sub/loop");  // a link back up must not be followed

    QStringList seen;
    int pumps = 0;
    // Setting a hook returns the one before it. This one captures a local counter by reference, so
    // the old hook must be back before the test returns.
    auto old = SetProcessMessagesHook([&pumps] { ++pumps; });
    // Records names relative to the root, marked F or D, so the lists below hold on any machine.
    // Returning true lets the walk go on.
    auto record = [&seen, &root](const QString& name, bool isFile) {
        seen << (isFile ? "F " : "D ") + name.mid(root.size());
        return true;
    };
    EXPECT_TRUE(ForEachFile(root, "*.txt; *.csv", true, record));
    // The order is part of the check: a folder is reported before its files, and its files before
    // its subfolders. Patterns ignore case, so "*.txt" takes a.TXT.
    EXPECT_EQ(seen, (QStringList{"D /", "F /a.TXT", "F /b.csv", "D /sub/", "F /sub/d.txt"}));
    // One pump for each folder visited, the root and sub, not one for each file.
    EXPECT_EQ(pumps, 2);

    seen.clear();
    // "*.*" also takes a name without a dot.
    EXPECT_TRUE(ForEachFile(root + "/", "*.*", false, record));
    EXPECT_EQ(seen, (QStringList{"D /", "F /a.TXT", "F /b.csv", "F /c.doc", "F /noext"}));

    seen.clear();
    int calls = 0;
    // Returns false at the second file, which ends the walk and makes ForEachFile return false.
    // Folders do not raise the counter, since isFile is tested first.
    EXPECT_FALSE(ForEachFile(root, "*.*", true, [&calls](const QString&, bool isFile) { return !(isFile && ++calls == 2); }));
    EXPECT_EQ(calls, 2);
    // A pattern list of blanks and separators holds no pattern: the walk returns false without a
    // single callback, not even for the root.
    EXPECT_FALSE(ForEachFile(root, " ; ", true, record));
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_FALSE(ForEachFile(root, "*", true, nullptr));
    SetProcessMessagesHook(old);
}

TEST(TextUtilPaths, TempFileNames)
{
    QString a = TempFileName();
    QString b = TempFileName();
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    QFileInfo info(a);
    EXPECT_TRUE(info.exists());  // created, so the name cannot be taken meanwhile
    EXPECT_TRUE(info.fileName().startsWith("Bre"));
    EXPECT_TRUE(a.startsWith(PrivateTempFolder()));
    QFileInfo dir(PrivateTempFolder());
    // No permission bit for group or others may be set, so the folder is open to its owner alone.
    EXPECT_EQ(dir.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                   QFile::WriteOther | QFile::ExeOther), 0);
    // The call leaves an empty-handed caller no cleanup: the file stays on disk until the caller
    // removes it.
    QFile::remove(a);
    QFile::remove(b);

    QString mine = test_env::Home() + "/tmp/here";
    QString c = TempFileName(mine);
    EXPECT_TRUE(c.startsWith(mine + "/Bre"));
    EXPECT_TRUE(QFile::exists(c));
}

TEST(TextUtilRegistry, ValuesAndMimeTypes)
{
    {
        RegistryStore reg(RegRoot::CurrentUser);
        ASSERT_TRUE(reg.OpenKey("Software\\Test\\Key", true));
        reg.WriteString("Name", "value \xE9");
    }
    // The value was written as "Name" and is read as "name", so the lookup ignores case. A missing
    // key reads as empty text, not as an error.
    EXPECT_EQ(ReadRegString(RegRoot::CurrentUser, "Software\\Test\\Key", "name"), "value \xE9");
    EXPECT_EQ(ReadRegString(RegRoot::CurrentUser, "Software\\Test\\None", "name"), "");
    EXPECT_TRUE(RegValueExists(RegRoot::CurrentUser, "Software\\Test\\Key", "Name"));
    EXPECT_FALSE(UtilRegValueExists(RegRoot::CurrentUser, "Software\\Test\\Key", "Other"));

    // The extension is taken with or without its dot and in either case; an unknown one gives
    // empty text.
    EXPECT_EQ(MimeTypeOfExt("PNG"), "image/png");
    EXPECT_EQ(MimeTypeOfExt(".html"), "text/html");
    EXPECT_EQ(MimeTypeOfExt(""), "");
    EXPECT_EQ(MimeTypeOfExt("nosuchextension"), "");

    // A content type registered for an extension is the one given.
    for (const char* key : {".kst", ".png"}) {
        RegistryStore reg(RegRoot::ClassesRoot);
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString("Content Type", "application/x-test-own");
    }
    EXPECT_EQ(MimeTypeOfExt("KST"), "application/x-test-own");
    // The same extension gave image/png above, so the registered type must win over the built-in
    // one and over an earlier answer.
    EXPECT_EQ(MimeTypeOfExt(".png"), "application/x-test-own");
    EXPECT_EQ(MimeTypeOfExt("html"), "text/html");
}
