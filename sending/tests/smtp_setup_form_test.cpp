// The SMTP settings dialog: what typing and the arrows leave in the edits,
// what is stored on OK, and what Cancel leaves alone.
#include "sending/smtp_setup_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(SmtpSetupForm, TypedNumbersAreHeldInTheirRange)
{
    TSmtpSetupForm form;
    int beeps = 0;
    form.OnBeep = [&] { ++beeps; };
    struct Row { bool port; const char* typed; const char* shown; int beeps; } rows[] = {
        {true, "587", "587", 0},
        {true, "40000", "40000", 0},   // every TCP port can be entered
        {true, "65535", "65535", 0},
        {true, "99999", "65535", 0},   // past the last port: held at it
        {true, "-3", "0", 0},
        {true, "abc", "1", 1},         // no number: 1 and a beep
        {false, "2000", "1000", 0},
        {false, "30", "30", 0},
        {false, "", "1", 1},
    };
    for (const Row& r : rows) {
        // The form and its beep counter are shared by the rows, so the count starts again at zero
        // for each.
        beeps = 0;
        QLineEdit* edit = r.port ? form.PortText() : form.TimeoutText();
        // What typing does: the text changes, then the edit reports it.
        edit->setText(QString::fromLatin1(r.typed));
        // QLineEdit::setText emits textChanged but not textEdited, so the signal of real typing is
        // raised by hand.
        emit edit->textEdited(edit->text());
        EXPECT_EQ(edit->text(), QString::fromLatin1(r.shown)) << r.typed;
        // The arrows' position has to follow the corrected text: "99999" leaves 65535 in both, and
        // "abc" leaves 1.
        EXPECT_EQ((r.port ? form.PortEdit() : form.TimeoutEdit())->Position(), edit->text().toInt()) << r.typed;
        EXPECT_EQ(beeps, r.beeps) << r.typed;
    }
    // The arrows write their position into the edit, within the range.
    form.PortText()->setText(QStringLiteral("65535"));
    // Text set from code raises no textEdited, so the position is set too before the arrows are
    // tried at the upper end.
    form.PortEdit()->SetPosition(65535);
    form.PortEdit()->Step(1);
    EXPECT_EQ(form.PortText()->text(), "65535");
    form.PortEdit()->Step(-1);
    EXPECT_EQ(form.PortText()->text(), "65534");
}

TEST(SmtpSetupForm, ZeroesAreStoredAsTheStandardValues)
{
    TSmtpSetup record;
    record.Port = 0;
    record.TimeOut = 0;
    record.Server = "smtp.example.org";
    TSmtpSetupForm form;
    // Loading also corrects the caller's record, not only the edits: port 0 becomes 25 and
    // time-out 0 becomes 60.
    form.SmtpSettingsToForm(record);
    EXPECT_EQ(record.Port, 25);
    EXPECT_EQ(record.TimeOut, 60);
    EXPECT_EQ(form.PortText()->text(), "25");
    // Zeroes are put back through the arrows so that reading the form has to replace them as well.
    form.PortEdit()->SetPosition(0);
    form.TimeoutEdit()->SetPosition(0);
    form.AuthBox()->setChecked(true);
    form.AuthUsername()->setText(QStringLiteral("jean"));
    form.AuthPassword()->setText(QStringLiteral("s\u00e9same"));
    form.Security()->setCurrentIndex(ssImplicitTls);
    form.SmtpSettingsFromForm(record);
    EXPECT_EQ(record.Port, 25);
    EXPECT_EQ(record.TimeOut, 60);
    EXPECT_TRUE(record.Auth);
    EXPECT_EQ(record.UserName, "jean");
    // The password is stored in Latin-1, where U+00E9 is the single byte E9; UTF-8 would give two
    // bytes, C3 A9.
    EXPECT_EQ(record.Password, "s\xE9same");
    EXPECT_EQ(record.Security, ssImplicitTls);
    EXPECT_EQ(record.Server, "smtp.example.org");
}

TEST(SmtpSetupForm, PasswordMaskedAndAuthFieldsFollowTheBox)
{
    TSmtpSetup record;
    record.Password = "secret";
    TSmtpSetupForm form;
    form.SmtpSettingsToForm(record);
    EXPECT_EQ(form.AuthPassword()->echoMode(), QLineEdit::Password);
    EXPECT_NE(form.AuthPassword()->displayText(), "secret");
    EXPECT_FALSE(form.AuthUsername()->isEnabled());
    EXPECT_FALSE(form.AuthPassword()->isEnabled());
    // click() acts as the user does and flips the box from unchecked to checked.
    form.AuthBox()->click();
    EXPECT_TRUE(form.AuthUsername()->isEnabled());
    EXPECT_TRUE(form.AuthPassword()->isEnabled());
}

TEST(SmtpSetupForm, CancelLeavesTheRecordAndTheCampaignAlone)
{
    TSmtpSetup record;
    record.Port = 2525;
    record.UserName = "old";
    int modified = 0;
    // Result 2 comes first and result 1 second on the same record, so the count of modified calls
    // checked below covers both passes.
    for (int button : {2, 1}) {
        const bool done = SmtpSetupButClick(record, nullptr, [&] { ++modified; }, [button](TSmtpSetupForm& form) {
            form.PortText()->setText(QStringLiteral("587"));
            form.PortEdit()->SetPosition(587);
            form.AuthUsername()->setText(QStringLiteral("new"));
            // done() is put off to the event loop, because the form is still being filled here;
            // &form as context drops the call if the form goes first.
            QTimer::singleShot(0, &form, [&form, button] { form.done(button); });
        });
        EXPECT_EQ(done, button == 1);
    }
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(record.Port, 587);
    EXPECT_EQ(record.UserName, "new");
}

}  // namespace
