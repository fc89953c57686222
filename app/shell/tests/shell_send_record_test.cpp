// The campaign folder removed, moved away or unmounted while a send runs
// from the main window: the send's record of the recipients mailed then
// goes to a file nobody reads. The send stops once it knows, a box says why
// in the user's language, the marks of the recipients mailed stay in the
// window, and once the campaign is saved again (or its folder is back) a
// resume mails each recipient once, as a loopback server counts.
#include "app/shell/tests/window_start.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/sending/send_host.h"
#include "foundation/page_host.h"
#include "foundation/testing/page_testing.h"
#include "foundation/testing/window_watch.h"
#include "content/editor/html_editor.h"
#include "sending/tests/smtp_test_server.h"
#include "full_disk.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <map>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

constexpr int kPeople = 300;
// The folder goes while the server takes this message.
constexpr int kBefore = 100;

// What the boxes say of a campaign folder gone or moved, in each language.
QString FolderGoneWords(const char* language)
{
    return QString::fromUtf8(std::string_view(language) == "fr" ? "a disparu ou a été déplacé"
                                                                : "is gone or was moved");
}

class SendRecordTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        delete Form;
        special_folders::SetProgramFolder(QString());
        SetPageLibraryRoot(QString());
    }
    // The window on a campaign "Promo" of kPeople recipients, in `language`,
    // sending to the counting server; under `root` when given.
    void Start(const char* language, const QString& root = QString())
    {
        Language = language;
        Program = test_env::NewFolder(QStringLiteral("program"));
        const QByteArray html = "<html><body><p>Bonjour {Name}</p></body></html>";
        Campaign = PrepareWindowStart(Program, language, QStringLiteral("Promo"), html) + u'/';
        if (!root.isEmpty()) {
            Campaign = root + QStringLiteral("/Campaigns/Promo/");
            test_env::WriteFile(Campaign + QStringLiteral("Html/Content.html"), html);
        }
        QByteArray list = "Email\tName\r\n";
        for (int i = 0; i < kPeople; ++i)
            list += "p" + QByteArray::number(i) + "@example.org\tP" + QByteArray::number(i) + "\r\n";
        test_env::WriteFile(Campaign + QStringLiteral("Recipients/Recipients.txt"), list);
        LoadShippedDictionary();
        Server.Responder = [this](const std::string& line) -> std::string {
            if (line == "<data>") {
                if (++Messages == kBefore && WhileSending)
                    WhileSending();
                return "250 queued";
            }
            return line.rfind("DATA", 0) == 0 ? "354 go" : "250 ok";
        };
        Open();
    }
    void Open()
    {
        ProgramRun().Params = {Campaign};
        Form = StartMainWindow();
        QApplication::setActiveWindow(Form);
        ASSERT_EQ(Form->CampaignFolder(), Campaign);
        TMainSendHost& host = Form->SendHost();
        host.Settings().Smtp.Server = "127.0.0.1";
        host.Settings().Smtp.Port = Server.Port();
        host.Settings().Smtp.Sender = "shop@example.org";
        host.Settings().CheckListBits = 0;
        host.Settings().LogUse = false;
        host.SetCampaignModified();
        host.Refresh();
    }
    // A send whose boxes are answered: No to the one that says the folder
    // went (the send stops), OK to the others. The texts shown.
    QStringList Send()
    {
        const QString gone = FolderGoneWords(Language);
        TWindowWatch boxes(PressButton([gone](const QString& text) {
            return text.contains(gone) ? QStringLiteral("BtnNo") : QStringLiteral("BtnOk");
        }));
        Form->SendHost().PrepareAndSend(false);
        return boxes.Texts();
    }
    // The first send stops after kBefore messages, its boxes saying why and
    // how many went; the window holds their marks.
    void ExpectStoppedAndHeld(const QStringList& shown)
    {
        EXPECT_EQ(Messages, kBefore);
        ASSERT_EQ(shown.size(), 2) << shown.join(u'\n').toStdString();
        const QString folder = QDir::toNativeSeparators(QDir::cleanPath(Campaign));
        for (const QString& text : shown) {
            EXPECT_TRUE(text.contains(FolderGoneWords(Language))) << text.toStdString();
            EXPECT_TRUE(text.contains(folder)) << text.toStdString();
        }
        EXPECT_TRUE(shown[1].contains(QString::number(kBefore))) << shown[1].toStdString();
        EXPECT_EQ(Form->SendHost().SentRowCount(), kBefore);
        EXPECT_EQ(Form->Store().UnrecordedSentCount(), kBefore);
        // Nothing made the folder again behind the user's back.
        EXPECT_FALSE(QFileInfo::exists(Campaign));
    }
    // Every recipient of the list received one envelope, whatever the sessions.
    void ExpectEachMailedOnce()
    {
        std::map<std::string, int> times;
        for (const std::string& line : Server.Received)
            if (line.rfind("RCPT TO:", 0) == 0)
                ++times[line.substr(8)];
        EXPECT_EQ(int(times.size()), kPeople);
        for (const auto& [address, count] : times)
            EXPECT_EQ(count, 1) << address;
        EXPECT_EQ(Form->SendHost().SentRowCount(), kPeople);
    }
    // Saved again where it was, the campaign is whole: its marks are on disk.
    void SaveAndResume()
    {
        ASSERT_TRUE(Form->SaveCampaignCommand());
        EXPECT_TRUE(QFileInfo(Campaign + QStringLiteral("Html/Content.html")).isFile());
        EXPECT_EQ(Form->Store().UnrecordedSentCount(), 0);
        EXPECT_FALSE(QFileInfo::exists(Campaign + QStringLiteral("Recipients/Received.txt")));
        const QStringList shown = Send();
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
        ExpectEachMailedOnce();
    }

    const char* Language = "fr";
    QString Program, Campaign;
    TMainForm* Form = nullptr;
    TScriptServer Server{{{"220 mail.example.org ESMTP"}}};
    int Messages = 0;
    std::function<void()> WhileSending;
};

}  // namespace

TEST_F(SendRecordTest, TheFolderRemovedUnderASendMailsEachRecipientOnce)
{
    Start("fr");
    WhileSending = [this] { ASSERT_TRUE(QDir(Campaign).removeRecursively()); };
    ExpectStoppedAndHeld(Send());
    SaveAndResume();
    Form->SetCampaignModified(false);
}

// The folder renamed: the lines written before stay in it, its own record;
// the campaign saved where the window keeps it mails the rest once.
TEST_F(SendRecordTest, TheFolderRenamedUnderASendMailsEachRecipientOnce)
{
    Start("us");
    const QString moved = QDir::cleanPath(Campaign) + QStringLiteral(" moved");
    WhileSending = [&] { ASSERT_TRUE(QDir().rename(QDir::cleanPath(Campaign), moved)); };
    ExpectStoppedAndHeld(Send());
    QFile record(moved + QStringLiteral("/Recipients/Received.txt"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll().count("\r\n"), kBefore);
    SaveAndResume();
    Form->SetCampaignModified(false);
}

// The folder moved away and back: the marks held in the window are found
// in its record where the send wrote them, and not written there twice.
// Closed without saving, the campaign opened again applies that record
// once, and the resume mails each recipient once.
TEST_F(SendRecordTest, TheFolderMovedAwayAndBackMailsEachRecipientOnce)
{
    Start("fr");
    const QString moved = QDir::cleanPath(Campaign) + QStringLiteral(" ailleurs");
    WhileSending = [&] { ASSERT_TRUE(QDir().rename(QDir::cleanPath(Campaign), moved)); };
    ExpectStoppedAndHeld(Send());
    ASSERT_TRUE(QDir().rename(moved, QDir::cleanPath(Campaign)));
    EXPECT_TRUE(WaitFor([&] { return Form->Store().UnrecordedSentCount() == 0; }));
    const QString received = Campaign + QStringLiteral("Recipients/Received.txt");
    const auto lines = [&] {
        QFile f(received);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("\r\n")) : -1;
    };
    EXPECT_EQ(lines(), kBefore);
    {
        TWindowWatch no(PressButton("BtnNo"));
        ASSERT_TRUE(Form->close());
        EXPECT_EQ(no.Count(), 1) << no.Texts().join(u'\n').toStdString();
    }
    delete Form;
    Form = nullptr;
    EXPECT_EQ(lines(), kBefore);

    Open();
    EXPECT_EQ(Form->SendHost().SentRowCount(), kBefore);
    EXPECT_FALSE(QFileInfo::exists(received));
    const QStringList shown = Send();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
    ExpectEachMailedOnce();
    Form->SetCampaignModified(false);
}

// The disk of the campaign unmounted (lazily, so that open files go on
// taking writes) while the send runs.
TEST_F(SendRecordTest, TheDiskUnmountedUnderASendMailsEachRecipientOnce)
{
    TFullDisk disk(16384);
    SKIP_WITHOUT_FULL_DISK(disk);
    Start("us", disk.Path());
    WhileSending = [&] { ASSERT_EQ(umount2(QFile::encodeName(disk.Path()).constData(), MNT_DETACH), 0); };
    ExpectStoppedAndHeld(Send());
    SaveAndResume();
    Form->SetCampaignModified(false);
}
