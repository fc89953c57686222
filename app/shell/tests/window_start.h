// The set-up shared by the tests that start the main window on a campaign.
#pragma once

#include "app/shell/frame/main_form.h"
#include "app/campaigns/campaign_settings.h"
#include "platform/profile_ini.h"
#include "foundation/page_host.h"
#include "foundation/testing/page_testing.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "test_env.h"

#include <QAction>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QString>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>

// A campaign's "Preferences.ini" as a save writes it, with the values of
// `overrides` (ini text) in place of the defaults: a file holding only a few
// keys reads as one cut short.
inline QByteArray WholePreferences(std::string_view overrides)
{
    ProfileIni whole(QString{});
    WritePreferences(whole, TCampaignPrefs{}, TPasswordCodec{});
    ProfileIni given(QString{});
    given.SetText(overrides);
    for (const std::string& section : given.ReadSections())
        for (const std::string& key : given.ReadSection(section))
            whole.WriteString(section, key, given.ReadString(section, key, ""));
    return QByteArray::fromStdString(whole.Text());
}

// The dictionary the program ships, for the texts a test reads whole (the
// questions, counts and reports as the user reads them).
inline void LoadShippedDictionary()
{
    QFile file(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/languages.bdd"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<TLangRow> rows;
    ASSERT_TRUE(ParseLanguageFile(std::string_view(bytes.constData(), size_t(bytes.size())), rows));
    SetLanguageRows(std::move(rows));
}

// The same, closed again at the end of the test that holds it.
struct TShippedDictionary {
    TShippedDictionary() { LoadShippedDictionary(); }
    ~TShippedDictionary() { CloseLanguageFiles(); }
};

// The program folder, the shipped page library, the interface language and
// a command line that holds only the campaign folder `name` (made under the
// test folder, with `html` as its message), so that the window opens it
// without a question. Returns the campaign folder.
inline QString PrepareWindowStart(const QString& programFolder, const char* language, const QString& name,
                                  const QByteArray& html)
{
    special_folders::SetProgramFolder(programFolder);
    SetPageLibraryRoot(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc"));
    SetLanguage(language);
    ProgramRun() = TProgramRun{};
    const QString campaign = test_env::NewFolder(QStringLiteral("Campaigns/") + name);
    test_env::WriteFile(campaign + QStringLiteral("/Html/Content.html"), html);
    ProgramRun().Params = {campaign};
    return campaign;
}

// The icons the program ships, into the program folder `program`: the
// tool bars and the status bar show them as the installed program does.
inline void CopyShippedIcons(const QString& program)
{
    for (const char* size : {"16", "24"}) {
        const QString from = QStringLiteral(KESTRAP_BIN_DIR "/Datas/Icons/") + QLatin1String(size);
        const QString to = program + QStringLiteral("/Datas/Icons/") + QLatin1String(size);
        QDir().mkpath(to);
        for (const QString& name : QDir(from).entryList({QStringLiteral("*.png")}, QDir::Files))
            QFile::copy(from + u'/' + name, to + u'/' + name);
    }
}

// The main window on the prepared campaign: shown, its first tracking
// request answered and its pages up. The caller deletes it.
inline TMainForm* StartMainWindow()
{
    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    EXPECT_TRUE(WaitFor([&] { return form->Startup().Phase() == 2; }));
    return form;
}

// Closes the window without questions, frees it before the test's folders
// go (a window freed later would write its options into a folder already
// removed) and lets the shared folders go.
inline void CloseMainWindowUnchanged(TMainForm* form)
{
    form->RecipientsPage().List().List().SetModified(false);
    form->SetCampaignModified(false);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetPageLibraryRoot(QString());
    special_folders::SetProgramFolder(QString());
}

// Tests of the recipients page: the main window on a campaign of three
// recipients ("Email" and "Name"), opened on that page.
class TRecipientsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program = test_env::NewFolder(QStringLiteral("program"));
        Campaign = PrepareWindowStart(Program, "fr", QStringLiteral("Automne"),
                                      "<html><body><p>Bonjour {Name} ({Email})</p></body></html>");
        test_env::WriteFile(Campaign + QStringLiteral("/Text/Content.txt"), "Bonjour {Name}");
        test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                            "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\ncarl@other.net\tCarl\r\n");
    }
    void TearDown() override
    {
        special_folders::SetProgramFolder(QString());
        SetPageLibraryRoot(QString());
    }
    TMainForm* StartForm()
    {
        TMainForm* form = StartMainWindow();
        form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
        form->PageChanged();
        return form;
    }
    static void Close(TMainForm* form)
    {
        form->RecipientsPage().List().List().SetModified(false);
        form->SetCampaignModified(false);
        form->close();
        delete form;
    }
    QString Program, Campaign;
};

// The main window's menu entry of that object name.
inline QAction* Entry(TMainForm* form, const char* name)
{
    return form->findChild<QAction*>(QLatin1String(name));
}

// Holds the loads of the editor's documents from the moment it is armed:
// the `moment`th document asked for (1 the emptied message before the
// campaign's, 2 the campaign's own) waits until `atHold` ran.
class TEditorLoadHold {
public:
    TEditorLoadHold(int moment, std::function<void()> atHold) : FMoment(moment), FAtHold(std::move(atHold))
    {
        SetPageRequestHold([this](const QUrl& url) {
            if (!FArmed || url.scheme() != QLatin1String("kedit") || ++FSeen != FMoment)
                return false;
            // The page stays loading while the test acts, then gets its document.
            QTimer::singleShot(0, [this] {
                FAtHold();
                FHeld = true;
                ReleaseHeldPageRequests();
            });
            return true;
        });
    }
    ~TEditorLoadHold()
    {
        SetPageRequestHold(nullptr);
        ReleaseHeldPageRequests();
    }
    void Arm() { FArmed = true; }
    bool Held() const { return FHeld; }

private:
    int FMoment;
    std::function<void()> FAtHold;
    bool FArmed = false;
    int FSeen = 0;
    bool FHeld = false;
};
