// The sending pages of the page library in a real browser engine: what the
// pages send reaches the program, the program's writes show on the pages, and
// pause and stop from the progress page reach a send that is running.
#include "foundation/testing/page_testing.h"
#include "sending/send_pages.h"

#include "foundation/page_host.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

// Drives three live pages, Send, Send2 and Suivi, against a fake host that stores settings,
// answers the pages' calls and runs a stepwise send. A click goes through page script into
// TSendPages and on to the host, while settings and counters travel back and are read from the
// DOM. Everything shares one thread: the fake send pumps the event loop itself, so clicks,
// progress writes and test hooks are nested inside it. Both directions are asynchronous, so a test
// waits for an effect before it checks what depends on it. The fixture must have loaded every page
// before a test body starts.
void KestrapTestBeforeApplication()
{
    // Qt WebEngine takes custom URL schemes only before the application object exists, so this
    // cannot wait for the fixture's SetUp.
    RegisterResScheme();
}

namespace {



// A campaign and a send engine that counts like the real one: one step per
// recipient, waiting in the event loop between steps, pausing while bit 2 is
// set and stopping when bit 1 is set. It reports its counters to the pages.
class Host : public TSendPagesHost {
public:
    TSendPageSettings S;
    TSendPages* Pages = nullptr;
    // Rows and Sent are only what the host reports to the pages. The fake send leaves them alone,
    // so a test sets them itself to describe a campaign.
    int Rows = 5, Sent = 0, Modified = 0, Beeps = 0, SendRuns = 0;
    bool LastTest = false, ConfirmAnswer = true, Running = false, SeenPaused = false;
    // StepsDone is a member so that hooks and tests can see where the loop stands. After a stop it
    // holds the index of the step not taken, after a full run it equals Steps.
    int StepsDone = 0, Steps = 5, StepMs = 1;
    // Bit n has the mask 1 << n: stop is the value 2, pause the value 4, both together 6.
    unsigned State = 0;
    std::string DefaultEmail = "me@example.org";

    TSendPageSettings& Settings() override { return S; }
    void SetCampaignModified() override { ++Modified; }
    std::string Language() const override { return "fr"; }
    int RowCount() override { return Rows; }
    int SentRowCount() override { return Sent; }
    std::string DefaultAccountEmail() override { return DefaultEmail; }
    void PrepareAndSend(bool test) override
    {
        ++SendRuns;
        LastTest = test;
        Running = true;
        int sent = 0;
        for (StepsDone = 0; StepsDone < Steps; ++StepsDone) {
            // Stop is tested only here, before a step begins, so a step under way is always
            // finished and counted.
            if (HasStateFlag(1))
                break;
            if (OnStep)
                OnStep(StepsDone);
            // Stop also ends a pause, but the current step still completes: stopped while paused
            // at step 3, the loop counts that step and leaves with StepsDone at 4.
            while (HasStateFlag(2) && !HasStateFlag(1)) {
                SeenPaused = true;
                if (OnPaused)
                    OnPaused();
                // The click that resumes or stops arrives through this call. Without it the flags
                // could not change and the pause would never end.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            ++sent;
            // With 5 steps the first pass shows count 1, sent 1, to do 4, and the last shows 5, 5,
            // 0.
            Pages->ShowSendProgress(spSessionCount, QString::number(StepsDone + 1));
            Pages->ShowSendProgress(spSessionSent, QString::number(sent));
            Pages->ShowSendProgress(spSessionTodo, QString::number(Steps - StepsDone - 1));
            QDeadlineTimer wait(StepMs);
            // Events are handled during the wait, which lets page clicks and progress writes
            // through between two steps.
            while (!wait.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // Running is false before a send as well as after it, so tests wait for SendRuns together
        // with it to know that a send has ended.
        Running = false;
    }
    void ClearSentFlags() override { Sent = 0; }
    void ResetTrackingResults() override { Sent = 0; }
    bool HasStateFlag(int bit) const override { return State & (1u << bit); }
    void SetStateFlag(int bit, bool on) override { State = on ? State | (1u << bit) : State & ~(1u << bit); }
    void SetTrackingActive(bool on) override { S.TrackingActive = on; }
    void SetTrackingOptions(uint8_t o) override { S.TrackingOptions = o; }
    void SetUnsubscribeKind(int k) override { S.UnsubscribeKind = k; }
    void SetUnsubscribeTheme(int t) override { S.UnsubscribeTheme = t; }
    // Two texts per entry, split by a tab; the French page shows the first. Two entries make 0 and
    // 1 the only valid theme indexes.
    std::vector<std::string> UnsubscribeThemes() override { return {"Bleu\tBlue", "Vert\tGreen"}; }
    std::string PageBaseAddress() override { return "https://pages.example/"; }
    void OpenUrl(const std::string& url) override { Opened = url; }
    void SmtpSettingsDialog() override {}
    void CheckListNow() override {}
    bool Confirm(const std::string&, const std::string&) override { return ConfirmAnswer; }
    void Beep() override { ++Beeps; }
    void ShowStatus(const QString&) override {}
    std::string Opened;
    // The send runs in the event loop that delivered the click, as in the
    // program: what the user does meanwhile comes from inside it.
    std::function<void(int step)> OnStep;
    // Called on every pass of the pause loop, not once per pause, so a hook that must act once has
    // to guard itself.
    std::function<void()> OnPaused;
};

class SendPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPageLibraryRoot(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc"));
        Send.SetExternalMethods({"ComboChanged", "BtnClick", "RadioClick", "CheckClick", "EditChanged", "GetValue",
                                 "GetChecked", "SetComboSelection", "WbToolTipInit", "WbToolTipClose", "SelectStart"});
        Send2.SetExternalMethods(Send.ExternalMethods());
        Suivi.SetExternalMethods({"BtnClick", "SelectStart"});
        Send.SetKnownPages({"SendPage"});
        Send2.SetKnownPages({"SendPage2"});
        Suivi.SetKnownPages({"SuiviNormal"});
        Pages = std::make_unique<TSendPages>(&Send, &Send2, &Suivi, H);
        // The host is needed to construct the pages object, so the pointer back can only be set
        // afterwards. PrepareAndSend uses it unchecked, hence before any page can start a send.
        H.Pages = Pages.get();
        for (auto [view, page] : {std::pair{&Send, "SendPage"}, {&Send2, "SendPage2"}, {&Suivi, "SuiviNormal"}}) {
            view->LoadPage("fr", QString::fromLatin1(page));
            // The init capture copies the pointer, since C++17 lambdas cannot capture a structured
            // binding directly. A failed assertion in SetUp keeps the test body from running on a
            // half-loaded page.
            ASSERT_TRUE(WaitFor([v = view] { return v->Tag == 10; }));
        }
        // The bridge is up once a call made now comes back.
        for (TPageHost* v : {&Send, &Send2, &Suivi})
            ASSERT_TRUE(WaitFor([v] {
                return Eval(*v, "typeof window.external === 'object' ? 'y' : 'n'") == QLatin1String("y");
            }));
    }
    void TearDown() override { SetPageLibraryRoot(QString()); }
    QString Text(TPageHost& v, const char* id)
    {
        return Eval(v, QStringLiteral("document.getElementById('%1').textContent").arg(QLatin1String(id)));
    }
    // Returns before the page has handled the click, so the caller has to wait for its effect. The
    // id goes into the script unescaped and must hold no quote.
    void Click(TPageHost& v, const char* id)
    {
        v.page()->runJavaScript(QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
    }
    Host H;
    TPageHost Send, Send2, Suivi;
    // Declared last so that it is destroyed first, while the host and the three views it was given
    // still exist.
    std::unique_ptr<TSendPages> Pages;
};

TEST_F(SendPagesTest, TestButtonRunsTheSendAndTheProgressShowsItsCounters)
{
    H.S.TestAddresses = "  ";
    Click(Send2, "BtnTest");
    ASSERT_TRUE(WaitFor([&] { return H.SendRuns == 1 && !H.Running; }));
    EXPECT_TRUE(H.LastTest);
    // An empty test list takes the default account's address before the send.
    EXPECT_EQ(H.S.TestAddresses, "me@example.org");
    EXPECT_TRUE(WaitFor([&] { return Eval(Send2, "document.getElementById('ListBoxTestEmails').options.length") == "1"; }));
    // The send is over by now, so once the last value shows, no later write can change the
    // counters read below.
    EXPECT_TRUE(WaitFor([&] { return Text(Suivi, "stSessionSent") == "5"; }));
    EXPECT_EQ(Text(Suivi, "stSessionCount"), "5");
    EXPECT_EQ(Text(Suivi, "stSessionTodo"), "0");
}

TEST_F(SendPagesTest, PauseResumeAndStopFromTheProgressPageReachARunningSend)
{
    // Far more steps than the test needs, so the send cannot run out before the stop click reaches
    // it.
    H.Steps = 2000;
    // The fake send never touches the buttons, and a script click on a disabled button does
    // nothing.
    Pages->SetProgressButton(pbAbort, true);
    Pages->SetProgressButton(pbPause, true);
    // -1 means not paused yet; both hooks use it to tell the time before the pause from the time
    // after.
    int pausedAt = -1, resumedSteps = 0;
    QString buttonsWhilePaused;
    // The clicks travel through the page: the send waits for each to land.
    H.OnStep = [&](int step) {
        // The hook runs before the pause check of the same step, so waiting for the flag here
        // makes the pause fall exactly on step 3.
        if (step == 3) {
            Click(Suivi, "PauseBut");
            EXPECT_TRUE(WaitFor([&] { return H.HasStateFlag(2); }));
        }
        // Paused at 3, steps 4, 5 and 6 bring the count to 3. Stop lands during step 6, which
        // still ends, and the loop leaves at 7, that is pausedAt + 4.
        if (pausedAt >= 0 && ++resumedSteps == 3) {
            Click(Suivi, "AbortBut");
            EXPECT_TRUE(WaitFor([&] { return H.HasStateFlag(1); }));
        }
    };
    H.OnPaused = [&] {
        if (pausedAt >= 0)
            return;
        pausedAt = H.StepsDone;
        // The result is not checked here: on a timeout the last reading stays in the string for
        // the comparison at the end, and the resume click still goes out, so the send is not left
        // paused.
        WaitFor([&] {
            buttonsWhilePaused = Eval(Suivi, "String(document.getElementById('PauseBut').disabled) + "
                                             "document.getElementById('ResumeBut').disabled");
            return buttonsWhilePaused == QLatin1String("truefalse");
        }, 5000);
        // No wait is needed, because the pause loop keeps handling events until this click clears
        // the flag.
        Click(Suivi, "ResumeBut");
    };
    Click(Send2, "BtnSend");
    ASSERT_TRUE(WaitFor([&] { return H.SendRuns == 1 && !H.Running; }));
    EXPECT_FALSE(H.LastTest);
    EXPECT_EQ(pausedAt, 3);
    EXPECT_EQ(buttonsWhilePaused, "truefalse");
    // Resumed, then stopped three steps later: the step under way ends, the next is not taken.
    EXPECT_EQ(H.StepsDone, pausedAt + 4);
    EXPECT_TRUE(H.HasStateFlag(1));
    EXPECT_FALSE(H.HasStateFlag(2));
    EXPECT_EQ(Eval(Suivi, "String(document.getElementById('PauseBut').disabled)"), "false");
}

TEST_F(SendPagesTest, CountsThatAreNoIntegerBecomeZeroOnThePage)
{
    // Past what the campaign's settings keep: held to it, never refused at the next open.
    for (const auto& [typed, held] : {std::pair{"2000000000", "999999999"}, std::pair{"-5", "0"}}) {
        // Setting a value by script fires no change event, so the script sends one as a user's
        // edit would. 2000000000 still fits a 32-bit int, so the 999999999 expected is a limit and
        // not an overflow.
        Eval(Send, QStringLiteral("var e=document.getElementById('EditNbBeforeStop');e.value='%1';"
                                  "e.dispatchEvent(new Event('change',{bubbles:true}));'';").arg(QLatin1String(typed)));
        ASSERT_TRUE(WaitFor([&] { return Eval(Send, "document.getElementById('EditNbBeforeStop').value") == held; }));
        EXPECT_EQ(H.S.MaxCount, QByteArray(held).toInt());
    }
    Eval(Send, "var e=document.getElementById('EditNbBeforeSuspend');e.value='abc';"
               "e.dispatchEvent(new Event('change',{bubbles:true}));'';");
    ASSERT_TRUE(WaitFor([&] { return Eval(Send, "document.getElementById('EditNbBeforeSuspend').value") == "0"; }));
    EXPECT_EQ(H.S.PauseCount, 0);
    Eval(Send, "var e=document.getElementById('EditNbBeforeStop');e.value='250';"
               "e.dispatchEvent(new Event('change',{bubbles:true}));'';");
    ASSERT_TRUE(WaitFor([&] { return H.S.MaxCount == 250; }));
    // Reads the settings back from the pages: a count within the limits must come through this
    // path unchanged too.
    Pages->ReadSendParameters();
    EXPECT_EQ(H.S.MaxCount, 250);
    EXPECT_EQ(H.S.PauseCount, 0);
}

TEST_F(SendPagesTest, AddingATestAddressStopsAtTwenty)
{
    H.S.TestAddresses = "a@x.org";
    Pages->RefreshSendPages();
    auto add = [&](const QString& address) {
        Eval(Send2, QStringLiteral("document.getElementById('EditNewTestEmail').value='%1';"
                                   "document.getElementById('BtnAddEmail').click();''").arg(address));
    };
    add("b@x.org");
    ASSERT_TRUE(WaitFor([&] { return H.S.TestAddresses == "a@x.org;b@x.org"; }));
    std::string twenty;
    for (int i = 0; i < kMaxTestAddresses; ++i)
        twenty += (i ? ";t" : "t") + std::to_string(i) + "@x.org";
    H.S.TestAddresses = twenty;
    Pages->RefreshSendPages();
    add("c@x.org");
    // The beep proves that the click was handled. An unchanged list alone would also pass before
    // the page had reacted.
    ASSERT_TRUE(WaitFor([&] { return H.Beeps == 1; }));
    EXPECT_EQ(H.S.TestAddresses, twenty);
}

TEST_F(SendPagesTest, StateTextAndButtonsFollowTheSentRows)
{
    struct Row { int rows, sent; const char* key; bool send, init; } rows[] = {
        {0, 0, "qsCampaignNoDest", false, false},
        {5, 0, "qsCampaignToSend", true, false},
        {5, 3, "qsCampaignToFinish", true, false},
        {5, 5, "qsCampaignFinished", false, true},
    };
    for (const Row& r : rows) {
        H.Rows = r.rows;
        H.Sent = r.sent;
        Pages->UpdateSendButtons();
        // The text looked for is the key itself, not a translation; none of the four keys is
        // contained in another.
        ASSERT_TRUE(WaitFor([&] { return Text(Send2, "LabelBtnSend").contains(QLatin1String(r.key)); })) << r.key;
        EXPECT_EQ(Eval(Send2, "String(document.getElementById('BtnSend').disabled)"), r.send ? "false" : "true");
        EXPECT_EQ(Eval(Send2, "String(document.getElementById('BtnInitSentFlags').disabled)"), r.init ? "false" : "true");
        // The icon tag in front of the text stays.
        EXPECT_EQ(Eval(Send2, "document.querySelectorAll('#LabelBtnSend .mark').length"), "1");
    }
    // Clearing the sent flags, confirmed, enables the send again.
    Click(Send2, "BtnInitSentFlags");
    // The last row of the table left 5 of 5 sent, so this button is enabled, and the host's
    // Confirm answers yes by default.
    ASSERT_TRUE(WaitFor([&] { return H.Sent == 0; }));
    EXPECT_TRUE(WaitFor([&] { return Eval(Send2, "String(document.getElementById('BtnSend').disabled)") == "false"; }));
}

TEST_F(SendPagesTest, SettingsWrittenToThePagesReadBack)
{
    H.S.LogUse = true;
    H.S.PauseCount = 40;
    H.S.PauseKind = 7;
    H.S.Smtp.Server = "smtp.example.org";
    H.S.Smtp.Sender = "news@example.org";
    H.S.SetupFlags = 2 | 32;
    H.S.CheckListBits = 5;
    H.S.TrackingActive = true;
    H.S.TrackingOptions = 3;
    H.S.UnsubscribeTheme = 9;  // outside the list: back to 0
    Pages->FillUnsubscribeLists();
    Pages->RefreshSendPages();
    EXPECT_EQ(H.S.UnsubscribeTheme, 0);
    ASSERT_TRUE(WaitFor([&] { return Eval(Send, "document.getElementById('EditSMTP').value") == "smtp.example.org"; }));
    EXPECT_EQ(Eval(Send, "document.getElementById('ComboUnsubscribeTheme').options[1].text"), "Vert");
    EXPECT_EQ(Eval(Send2, "String(document.getElementById('CheckHeader').checked)"), "true");
    EXPECT_EQ(Eval(Send2, "String(document.getElementById('CheckContent').checked)"), "false");
    EXPECT_EQ(Eval(Send2, "String(document.getElementById('CheckDeleteInvalids').checked)"), "true");

    TSendPageSettings before = H.S;
    // Wiped to defaults, except for the test addresses, so the values checked after the read come
    // from the pages and not from what was set above.
    H.S = TSendPageSettings();
    H.S.TestAddresses = before.TestAddresses;
    Pages->ReadSendParameters();
    EXPECT_TRUE(H.S.LogUse);
    EXPECT_EQ(H.S.PauseCount, 40);
    EXPECT_EQ(H.S.PauseKind, 7);
    EXPECT_EQ(H.S.Smtp.Server, "smtp.example.org");
    EXPECT_EQ(H.S.Smtp.Sender, "news@example.org");
    EXPECT_EQ(H.S.SetupFlags & 2, 2);
    EXPECT_TRUE(H.S.TrackingActive);
    EXPECT_EQ(H.S.TrackingOptions, 3);

    // A page that has not shown its controls yet (loading again after a
    // language switch) gives nothing: the settings keep their values.
    Send.load(QUrl(QStringLiteral("about:blank")));
    // Waiting for the control to be unknown as well makes sure the read below meets the blank page
    // and not what the old one had reported.
    ASSERT_TRUE(WaitFor([&] { return Send.Tag > 0 && !Send.HasElementState(QStringLiteral("CheckJournal")); }));
    const TSendPageSettings kept = H.S;
    Pages->ReadSendParameters();
    EXPECT_EQ(H.S.PauseCount, kept.PauseCount);
    EXPECT_EQ(H.S.PauseKind, 7);
    EXPECT_TRUE(H.S.LogUse);
    EXPECT_TRUE(H.S.QuickSend == kept.QuickSend);
    EXPECT_EQ(H.S.Smtp.Server, "smtp.example.org");
    EXPECT_EQ(H.S.SetupFlags & 2, 2);
    EXPECT_TRUE(H.S.TrackingActive);
    EXPECT_EQ(H.S.TrackingOptions, 3);
    // The preview button belongs to this page, so the page must be back before its script can
    // click it.
    Send.LoadPage("fr", QStringLiteral("SendPage"));
    ASSERT_TRUE(WaitFor([&] { return Send.Tag > 0 && Send.HasElementState(QStringLiteral("CheckJournal")); }));

    // The unsubscribe preview: base + theme + "/" + language + "cf.htm?mel=".
    Eval(Send, "document.getElementById('BtnUnsubscribePreview').disabled=false;"
               "document.getElementById('BtnUnsubscribePreview').click();''");
    ASSERT_TRUE(WaitFor([&] { return !H.Opened.empty(); }));
    // rfind from position 0 can match only at the start, so this tests a prefix: theme 0, then
    // "fr" from the host's Language. What follows "mel=" is left open.
    EXPECT_EQ(H.Opened.rfind("https://pages.example/0/frcf.htm?mel=", 0), 0u) << H.Opened;
}

}  // namespace
