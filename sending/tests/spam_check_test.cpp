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
    return SpamVerdict(lib.Notes(), builder->Message(), address);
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
    EXPECT_EQ(SpamVerdict(lib.Notes(), "SCORE:500", "a@example.org"), svUnavailable);
}

// The program's own library rates the message through QuozanNotes alone:
// a pill seller's note is spam, a note between friends is not.
TEST(SpamCheck, TheProgramsLibraryGivesTheVerdict)
{
    TSpamLibrary real;
    ASSERT_TRUE(real.Load(QStringLiteral(KESTRAP_BIN_DIR)));
    ASSERT_NE(real.Notes(), nullptr);
    const auto verdictOf = [&](std::vector<std::string> header, std::vector<std::string> text) {
        TMsgSourceData source = SampleCampaign();
        source.Header = std::move(header);
        source.Text = std::move(text);
        TMsgBuilder builder(source);
        FixBuilder(builder);
        builder.Build(false, false);
        return SpamVerdict(real.Notes(), builder.Message(), "anne@example.org");
    };
    EXPECT_EQ(verdictOf({"From=Promo <promo@example.org>", "Subject=FREE!!! CHEAP VIAGRA - 100% FREE - CLICK NOW"},
                        {"Cheap viagra and cialis, online casino: 100% free, no prescription. Click here to order now!",
                         "Make money fast, work from home, earn $$$ now."}),
              svIsSpam);
    EXPECT_EQ(verdictOf({"From=Julie Martin <julie@example.org>", "Subject=Notre sortie de samedi"},
                        {"Bonjour Anne,", "Rendez-vous samedi a 10 heures devant la gare.", "Julie"}),
              svNotSpam);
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
}

}  // namespace
