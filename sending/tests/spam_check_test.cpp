// The spam verdict: the selected recipient's message handed to a library
// loaded from a folder (a stand-in built with the tests), no library at all,
// and the verdict window.
#include "sending/spam_check.h"
#include "sending/verdict_form.h"
#include "builder_fixture.h"
#include "test_env.h"

#include <QImage>
#include <QLabel>
#include <QLibrary>
#include <gtest/gtest.h>

namespace {

// The message personalised with one recipient's fields (the sample columns
// Nom, Prénom, Mail, Ville, Digest), rated by the library.
int VerdictOf(TSpamLibrary& lib, TMsgSourceData& source, const TRecipientFields& fields, const std::string& address)
{
    auto builder = BuildPreviewMessage(source, fields, false, true, [](TMsgBuilder& b) { FixBuilder(b); });
    return SpamReport(&lib, builder->Message(), address).Verdict;
}

TEST(SpamCheck, TheLibraryRatesTheRecipientsMessage)
{
    TSpamLibrary lib;
    ASSERT_TRUE(lib.Load(QStringLiteral(SPAM_FIXTURE_DIR)));
    QLibrary raw(QStringLiteral(SPAM_FIXTURE_DIR "/Zuzidudo"));
    auto lastRecipient = reinterpret_cast<const char* (*)()>(raw.resolve("FixtureLastRecipient"));
    ASSERT_NE(lastRecipient, nullptr);

    TMsgSourceData source = SampleCampaign();
    source.Text = {"SCORE:{Ville}"};
    // The library's threshold itself is not spam yet.
    EXPECT_EQ(VerdictOf(lib, source, {"Durand", "Anne", "anne@example.org", "100", ""}, "anne@example.org"), svNotSpam);
    EXPECT_STREQ(lastRecipient(), "anne@example.org");
    EXPECT_EQ(VerdictOf(lib, source, {"Martin", "Paul", "paul@example.org", "101", ""}, "paul@example.org"), svIsSpam);
    // No recipient: an empty address and every merge field empty.
    EXPECT_EQ(VerdictOf(lib, source, TRecipientFields(5), ""), svNotSpam);
    EXPECT_STREQ(lastRecipient(), "");
}

TEST(SpamCheck, ScoresAroundTheThreshold)
{
    struct Row { int32_t score; int verdict; } rows[] = {
        {0, svNotSpam}, {99, svNotSpam}, {100, svNotSpam}, {101, svIsSpam}, {100000, svIsSpam}, {-5, svNotSpam}};
    for (const Row& r : rows)
        EXPECT_EQ(VerdictOfScore(r.score), r.verdict) << r.score;
}

TEST(SpamCheck, WithoutTheLibraryTheVerdictIsUnavailable)
{
    TSpamLibrary lib;
    EXPECT_FALSE(lib.Load(test_env::NewFolder(QStringLiteral("empty"))));
    EXPECT_EQ(lib.Notes(), nullptr);
    EXPECT_EQ(SpamReport(&lib, "SCORE:500", "a@example.org").Verdict, svUnavailable);
}

// The causes the library lists become the main causes: those that add to
// the score, heaviest first, with their points, five at most.
TEST(SpamCheck, MainCausesAreTheHeaviestAdditions)
{
    struct Case {
        const char* causes;
        std::vector<std::string> main;
    } cases[] = {
        {"", {}},
        {"Bulk header (20);2xCheap pills (80);[tips]Known sender (-30);Shouting subject (35)",
         {"Cheap pills (+80)", "Shouting subject (+35)", "Bulk header (+20)"}},
        {"[tips]Money words (120);Odd; semicolon", {"Money words (+120)"}},  // a part without points is left out
        {"a (1);b (2);c (3);d (4);e (5);f (6)", {"f (+6)", "e (+5)", "d (+4)", "c (+3)", "b (+2)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainSpamCauses(c.causes), c.main) << c.causes;
}

// The program's library says why: its verdict is the one QuozanNotes gives,
// with the rules that weighed; a library without the full filter gives the
// verdict alone.
TEST(SpamCheck, TheReportNamesTheLibrarysCauses)
{
    TSpamLibrary real;
    ASSERT_TRUE(real.Load(QStringLiteral(KESTRAP_BIN_DIR)));
    ASSERT_NE(real.Filter(), nullptr);
    TMsgSourceData source = SampleCampaign();
    source.Header = {"From=Promo <promo@example.org>", "Subject=FREE!!! CHEAP VIAGRA - 100% FREE - CLICK NOW"};
    source.Text = {"Cheap viagra and cialis, online casino: 100% free, no prescription. Click here to order now!",
                   "Make money fast, work from home, earn $$$ now."};
    TMsgBuilder builder(source);
    FixBuilder(builder);
    builder.Build(false, false);
    const TSpamReport report = SpamReport(&real, builder.Message(), "anne@example.org");
    EXPECT_EQ(report.Verdict, svIsSpam);
    // The same verdict as the library's plain rating of the message.
    const std::string_view message = builder.Message();
    EXPECT_EQ(report.Verdict, VerdictOfScore(real.Notes()(message.data(), int32_t(message.size()), "anne@example.org", "", "")));
    ASSERT_FALSE(report.Causes.empty());
    EXPECT_LE(int(report.Causes.size()), kMainCauses);
    for (const std::string& cause : report.Causes)
        EXPECT_NE(cause.find(" (+"), std::string::npos) << cause;

    TSpamLibrary fixture;
    ASSERT_TRUE(fixture.Load(QStringLiteral(SPAM_FIXTURE_DIR)));
    const TSpamReport plain = SpamReport(&fixture, "SCORE:150", "a@example.org");
    EXPECT_EQ(plain.Verdict, svIsSpam);
    EXPECT_TRUE(plain.Causes.empty());
    EXPECT_EQ(SpamReport(nullptr, "SCORE:150", "a@example.org").Verdict, svUnavailable);
}

TEST(SpamCheck, TheWindowShowsTheVerdictsPictureAndText)
{
    TFormZuziDudo form;
    struct Row { int verdict; const char* key; } rows[] = {
        {svNotSpam, "qsCheck49"}, {svIsSpam, "qsCheck48"}, {svUnavailable, "qsCheck50"}};
    QList<QImage> seen;
    for (const Row& r : rows) {
        form.SetVerdict(r.verdict);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("qsCheck47"));
        EXPECT_EQ(form.MessageText(), QString::fromLatin1(r.key));
        const QImage picture = form.Picture().toImage();
        EXPECT_FALSE(picture.isNull());
        EXPECT_FALSE(seen.contains(picture)) << "each verdict has its own picture";
        seen << picture;
    }
    // The causes come under the verdict, whatever it is set after them.
    form.SetCauses({"Cheap pills (+80)", "Shouting subject (+35)"});
    form.SetVerdict(svIsSpam);
    EXPECT_EQ(form.MessageText(), QStringLiteral("qsCheck48\n\nqsSpamMainCauses\n\u2022 Cheap pills (+80)\n\u2022 "
                                                 "Shouting subject (+35)"));
}

}  // namespace
