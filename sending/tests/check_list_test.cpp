// The check list's answers, and the "Checklist" page of the page library
// asking them in a real browser engine.
#include "foundation/testing/page_testing.h"
#include "sending/check_form.h"

#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "test_env.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

namespace {



// A campaign with nothing to remark on.
TCheckFacts Sound()
{
    TCheckFacts f;
    f.Bits = clAll;
    f.HasRecipientFile = true;
    f.RowCount = 50;
    f.TestAddresses = "a@example.org;b@example.org";
    f.MessageSize = 20000;
    f.HtmlHasContent = true;
    f.TextEmpty = false;
    f.FromName = "News";
    f.FromEmail = "news@example.org";
    f.ToName = "Reader";
    f.ToEmail = "{Email}";
    f.ReplyToEmail = "reply@example.org";
    f.Subject = "Hello";
    f.Date = "now";
    f.SmtpServer = "smtp.example.org";
    f.Sender = "news@example.org";
    f.PauseCount = 50;
    f.TrackingActive = true;
    f.HasTrackedLinks = true;
    return f;
}

TEST(CheckListSections, AnswersFollowTheCampaign)
{
    struct Row {
        const char* section;
        std::function<void(TCheckFacts&)> change;
        QVariant expected;
    } rows[] = {
        {"SectionContentAdviceImageSize", [](TCheckFacts& f) { f.MessageSize = 35000; }, false},
        {"SectionContentAdviceImageSize", [](TCheckFacts& f) { f.MessageSize = 35001; }, true},
        // More than 100 rows: pauses every fewer than 20 are advised against.
        {"SectionSendParamsSuspendCountMore", [](TCheckFacts& f) { f.RowCount = 150; f.PauseCount = 10; }, true},
        {"SectionSendParamsSuspendCountMore", [](TCheckFacts& f) { f.RowCount = 100; f.PauseCount = 10; }, false},
        {"SectionSendParamsSuspendCountLess", [](TCheckFacts& f) { f.RowCount = 101; f.PauseCount = 101; }, true},
        {"SectionSendParamsPORT", [](TCheckFacts& f) { f.SmtpPort = 587; }, true},
        {"SectionSendParamsOK", [](TCheckFacts& f) { f.SmtpPort = 587; }, false},
        {"SectionSendParamsTimeout", [](TCheckFacts& f) { f.SmtpTimeOut = 1; }, true},
        {"SectionSendParamsTimeout", [](TCheckFacts& f) { f.SmtpTimeOut = 2; }, false},
        {"SectionSendParamsSMTPEmpty", [](TCheckFacts& f) { f.SmtpServer = "  "; }, true},
        {"SectionSendParamsOK", [](TCheckFacts&) {}, true},
        // An empty reply address counts as invalid.
        {"SectionHeaderReplyTo", [](TCheckFacts& f) { f.ReplyToEmail.clear(); }, true},
        {"SectionHeaderOK", [](TCheckFacts& f) { f.ReplyToEmail.clear(); }, false},
        {"SectionHeaderSenderMail", [](TCheckFacts& f) { f.FromEmail.clear(); }, false},
        {"SectionHeaderSenderMail", [](TCheckFacts& f) { f.FromEmail = "not an address"; }, true},
        {"SectionHeaderOK", [](TCheckFacts&) {}, true},
        // A name without an address would mail "To: name <>": as much a
        // remark as an empty field.
        {"SectionHeaderRecipientMail", [](TCheckFacts& f) { f.ToEmail.clear(); }, true},
        {"SectionHeaderRecipientMail", [](TCheckFacts& f) { f.ToEmail = "  "; }, true},
        {"SectionHeaderOK", [](TCheckFacts& f) { f.ToEmail.clear(); }, false},
        {"SectionHeaderRecipient", [](TCheckFacts& f) { f.ToEmail.clear(); }, false},
        {"SectionHeaderRecipient", [](TCheckFacts& f) { f.ToEmail.clear(); f.ToName.clear(); }, true},
        {"SectionHeaderRecipientMail", [](TCheckFacts& f) { f.ToEmail.clear(); f.ToName.clear(); }, false},
        {"SectionHeaderRecipientMail", [](TCheckFacts& f) { f.ToName.clear(); }, false},
        {"sectiondestinataires", [](TCheckFacts&) {}, true},
        {"SectionDestinataires", [](TCheckFacts& f) { f.TestSession = true; }, false},
        {"SectionDestinatairesTest", [](TCheckFacts& f) { f.TestSession = true; }, true},
        {"SectionDestinatairesEmpty", [](TCheckFacts& f) { f.HasRecipientFile = false; }, true},
        {"SectionZuziDudoNODLL", [](TCheckFacts& f) { f.SpamVerdict = svNoLibrary; }, true},
        {"SectionZuziDudoHAM", [](TCheckFacts& f) { f.SpamVerdict = svNoLibrary; }, false},
        {"SectionContentAdviceSizeImagesOpt", [](TCheckFacts& f) { f.ObjectCount = 3; }, 3},
        {"SectionContentAdviceLocalImages", [](TCheckFacts& f) { f.ObjectCount = 3; }, true},
        {"SectionContentObjectsMissing", [](TCheckFacts&) {}, false},
        {"SectionContentObjectsMissing", [](TCheckFacts& f) { f.ObjectCount = 3; f.MissingDataCount = 1; }, true},
        {"SectionContentAdviceNoText", [](TCheckFacts& f) { f.HtmlHasContent = false; f.TextEmpty = true; }, true},
        {"SectionTrackingSome", [](TCheckFacts& f) { f.TrackingActive = false; }, false},
        {"SectionError", [](TCheckFacts&) {}, false},
        {"SectionNobodyKnows", [](TCheckFacts&) {}, false},
    };
    for (const Row& r : rows) {
        TCheckFacts f = Sound();
        r.change(f);
        EXPECT_EQ(CheckListSection(QString::fromLatin1(r.section), f), r.expected) << r.section;
    }
}

TEST(CheckListSections, PlaceholdersAndLinks)
{
    TCheckFacts f = Sound();
    f.MessageSize = 56000;
    EXPECT_EQ(CheckListReplaceText("%MSGDNLTIME%", f), "00 h 00 m 10 s");
    EXPECT_EQ(DownloadTimeText(5600 * 3725), "01 h 02 m 05 s");
    EXPECT_EQ(CheckListReplaceText("%DESTCOUNT% / %DESTCOUNTTEST%", f), "50 / 2");
    f.MissingDataCount = 2;
    EXPECT_EQ(CheckListReplaceText("%OBJMISSING% objet(s)", f), "2 objet(s)");
    struct Size { int64_t bytes; const char* colour; } sizes[] = {
        {81919, "#008000"}, {81920, "#FF8000"}, {307199, "#FF8000"}, {307200, "#FF0000"}};
    for (const Size& s : sizes) {
        f.MessageSize = s.bytes;
        EXPECT_TRUE(CheckListReplaceText("%MSGSIZE%", f).startsWith(QStringLiteral("<b><font color=\"%1\">").arg(s.colour)))
            << s.bytes;
    }
    EXPECT_EQ(CheckListLinkTarget("Checklist?%header%"), "%header%");
    // The table's order decides when two occur.
    EXPECT_EQ(CheckListLinkTarget("%send%%dest%"), "%dest%");
    EXPECT_EQ(CheckListLinkTarget("Checklist?%other%"), "");

    // The characters a charset cannot hold, quoted as the interface language quotes.
    f.CharsetLosses = {{"\x80\x9C", "le HTML"}, {"\x96", "l'objet"}};
    SetLanguage("fr");
    EXPECT_EQ(CharsetLossLines(f, "|"), "\xAB \x80 \xBB, \xAB \x9C \xBB : le HTML|\xAB \x96 \xBB : l'objet");
    SetLanguage("us");
    EXPECT_EQ(CharsetLossLines(f, "|"), "\"\x80\", \"\x9C\": le HTML|\"\x96\": l'objet");
    SetLanguage("fr");
}

class CheckFormTest : public ::testing::Test {
protected:
    void SetUp() override { SetPageLibraryRoot(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc")); }
    void TearDown() override { SetPageLibraryRoot(QString()); }
    bool Shown(TCheckForm& form, const char* section)
    {
        return Eval(*form.Viewer(), QStringLiteral("String(!document.querySelector('[data-section=\"%1\"]').hidden)")
                                        .arg(QLatin1String(section))) == QLatin1String("true");
    }
};

TEST_F(CheckFormTest, ThePageShowsTheSectionsThatApplyWithTheirTexts)
{
    TCheckFacts f = Sound();
    f.ReplyToEmail.clear();
    f.SpamVerdict = svNoLibrary;
    f.MessageSize = 56000;
    TCheckForm form(f, false, "us", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Shown(form, "SectionHeaderReplyTo"); }));
    EXPECT_TRUE(Shown(form, "SectionZuziDudoNODLL"));
    EXPECT_FALSE(Shown(form, "SectionHeaderOK"));
    EXPECT_FALSE(Shown(form, "SectionDestinatairesTest"));
    ASSERT_TRUE(WaitFor([&] {
        return Eval(*form.Viewer(), "document.querySelector('[data-section=SectionContentAdviceImageSize]').textContent")
            .contains(QLatin1String("00 h 00 m 10 s"));
    }));
}

// A right-click on the check list shows no browser menu: a menu comes only
// over a text field, with the field's edit commands.
TEST_F(CheckFormTest, ARightClickShowsNoBrowserMenu)
{
    TCheckForm form(Sound(), false, "us", nullptr);
    form.show();
    ASSERT_TRUE(WaitFor([&] {
        return form.Viewer()->Tag == 10 && Eval(*form.Viewer(), QStringLiteral("document.readyState")) == QLatin1String("complete");
    }));
    const std::vector<TMenuWatch::TMenu> menus = MenusOfRightClicks(*form.Viewer(), QString());
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].Entries.value(0), TranslateQ("qsMenuUndo"));
}

// A "To" name with no address is named as such in either language, and the
// header is not called complete.
TEST_F(CheckFormTest, ARecipientNameWithoutAnAddressIsPointedOut)
{
    TCheckFacts f = Sound();
    f.ToName = "Marie L\x9Cuvre";
    f.ToEmail.clear();
    for (const auto& [language, words] : {std::pair{"us", "but no address"}, std::pair{"fr", "mais pas d'adresse"}}) {
        TCheckForm form(f, false, language, nullptr);
        ASSERT_TRUE(WaitFor([&] { return Shown(form, "SectionHeaderRecipientMail"); })) << language;
        EXPECT_TRUE(Eval(*form.Viewer(), "document.querySelector('[data-section=SectionHeaderRecipientMail]').textContent")
                        .contains(QLatin1String(words)))
            << language;
        EXPECT_FALSE(Shown(form, "SectionHeaderOK")) << language;
        EXPECT_FALSE(Shown(form, "SectionHeaderRecipient")) << language;
    }
}

TEST_F(CheckFormTest, AHeaderLinkShowsTheHeaderAndGivesUpTheSend)
{
    TCheckFacts f = Sound();
    f.Subject.clear();
    QString place;
    const int result = RunCheckList(f, false, "fr", nullptr, [&](TCheckForm& form) {
        form.OnShowPlace = [&](const QString& p) { place = p; };
        QObject::connect(form.Viewer(), &QWebEngineView::loadFinished, &form, [&form] {
            WaitFor([&] { return Eval(*form.Viewer(), "String(!document.querySelector('[data-section=SectionHeaderSubject]').hidden)") == "true"; });
            form.Viewer()->page()->runJavaScript("document.querySelector('[data-section=SectionHeaderSubject] a').click()");
        });
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(place, "%header%");
}

TEST_F(CheckFormTest, ConfirmingWithHideClearsTheBitsAndPrintingWritesThePage)
{
    bool hidden = false;
    const QString pdf = test_env::Home() + QStringLiteral("/checklist.pdf");
    const int result = RunCheckList(Sound(), false, "fr", nullptr, [&](TCheckForm& form) {
        form.OnHideNextTime = [&] { hidden = true; };
        form.PrintFile = pdf;
        QObject::connect(form.Viewer(), &QWebEngineView::loadFinished, &form, [&form] {
            form.PrintBtnClick();
            form.HideBox()->setChecked(true);
            form.OkButClick();
        });
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(hidden);
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
}

}  // namespace
