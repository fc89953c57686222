// Commands given while a campaign opens: the editor's load of the campaign's
// document is held on purpose, and while the opening waits for it the user
// gives a command that would replace the campaign, its message or its list,
// switches the language or closes the window. The commands are refused, the
// campaign arrives whole and no campaign folder changes.
#include "app/shell/tests/window_start.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/message/content_commands.h"
#include "app/shell/message/main_content.h"
#include "app/shell/recipients/main_recipients.h"
#include "app/shell/sending/send_host.h"
#include "content/content_msg_source.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "content/sources/content_src_form.h"
#include "datalist/data_list.h"
#include "datalist/row.h"
#include "foundation/data_folder.h"
#include "foundation/page_host.h"
#include "foundation/password_cipher.h"
#include "datalist/list_file.h"
#include "foundation/testing/page_testing.h"
#include "foundation/testing/window_watch.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "qdb_test_writer.h"
#include "recipients/recipient_list.h"
#include "test_env.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

// Every file of a folder, by its path in it.
std::map<QString, QByteArray> Files(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = test_env::ReadFile(path);
    }
    return files;
}

// What differs between two pictures of a folder, one line a file.
std::string Differences(const std::map<QString, QByteArray>& before, const std::map<QString, QByteArray>& after)
{
    std::string out;
    for (const auto& [name, bytes] : before) {
        const auto it = after.find(name);
        if (it == after.end())
            out += "gone: " + name.toStdString() + "\n";
        else if (it->second != bytes) {
            out += "changed: " + name.toStdString() + "\n";
            const QList<QByteArray> was = bytes.split('\n'), is = it->second.split('\n');
            for (const QByteArray& l : was)
                if (!is.contains(l))
                    out += "   - " + l.trimmed().toStdString() + "\n";
            for (const QByteArray& l : is)
                if (!was.contains(l))
                    out += "   + " + l.trimmed().toStdString() + "\n";
        }
    }
    for (const auto& [name, bytes] : after)
        if (!before.count(name))
            out += "new: " + name.toStdString() + "\n";
    return out;
}

// A program folder whose campaigns folder holds three campaigns, each with
// every part of its own: "Printemps", which the command line opens,
// "Autre", which the test opens, and "Ete".
struct TThreeCampaigns {
    TThreeCampaigns()
    {
        Program = test_env::NewFolder(QStringLiteral("program"));
        special_folders::SetProgramFolder(Program);
        SetPageLibraryRoot(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc"));
        SetLanguage("fr");
        ProgramRun() = TProgramRun{};
        Campaigns = Program + QStringLiteral("/Campaigns/");
        A = Make(QStringLiteral("Printemps"), "07EA040A0900");
        B = Make(QStringLiteral("Autre"), "07EA050B0A00");
        C = Make(QStringLiteral("Ete"), "07EA060C0B00");
        ProgramRun().Params = {A};
    }
    ~TThreeCampaigns()
    {
        special_folders::SetProgramFolder(QString());
        SetPageLibraryRoot(QString());
    }
    QString Make(const QString& name, const char* id)
    {
        const QString folder = Campaigns + name + u'/';
        const QByteArray n = name.toUtf8();
        const QString picture = folder + QStringLiteral("Html/Included/") + name + QStringLiteral(".png");
        QDir().mkpath(folder + QStringLiteral("Html/Included"));
        QFile::copy(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Icons/16/save.png"), picture);
        test_env::WriteFile(folder + QStringLiteral("Attached/") + name + QStringLiteral(".txt"), "Tarif " + n + "\r\n");
        test_env::WriteFile(folder + QStringLiteral("Html/Content.html"),
                            "<html><body><p>Message de " + n + "</p><p><img src=\"" + picture.toUtf8() +
                                "\"></p></body></html>\r\n");
        test_env::WriteFile(folder + QStringLiteral("Text/Content.txt"), "Texte de " + n + "\r\n");
        test_env::WriteFile(folder + QStringLiteral("Recipients/Recipients.txt"),
                            "Email\tName\r\nann@" + n.toLower() + ".example.org\tAnn " + n + "\r\nbob@" +
                                n.toLower() + ".example.org\tBob " + n + "\r\n");
        test_env::WriteFile(folder + QStringLiteral("Preferences.ini"),
                            WholePreferences("[Others]\r\nVersion=3\r\nCampaignID=" + std::string(id) + "\r\n"));
        {
            // Known to the tracking service already: its opening writes nothing.
            ProfileIni prefs(folder + QStringLiteral("Preferences.ini"));
            TPasswordCodec codec;
            codec.Encipher = [](std::string_view plain) { return EncipherPassword(plain); };
            WriteTrackingSecret(prefs, "secret-" + n.toStdString(), codec);
            prefs.UpdateFile();
        }
        {
            // The list as the program keeps it, with its side definition.
            TDataList list;
            const QString file = folder + QStringLiteral("Recipients/Recipients.txt");
            EXPECT_TRUE(LoadFromFile(list, file));
            SetSpecMode(list, smSideFile);
            SaveToFile(list, file);
        }
        {
            ProfileIni header(folder + QStringLiteral("Header.ini"));
            THeaderValues h;
            h.FromName = "Boutique " + n.toStdString();
            h.FromEmail = "offres@parc.example.org";
            h.RecipientName = "{Name}";
            h.RecipientEmail = "{Email}";
            h.Subject = "Sujet " + n.toStdString();
            WriteHeader(header, h);
            header.UpdateFile();
        }
        {
            ProfileIni included(folder + QStringLiteral("Html/Included.ini"));
            TIncludedLists lists;
            lists.Embed = lists.Objects = {picture.toStdString()};
            lists.Files = {(folder + QStringLiteral("Attached/") + name + QStringLiteral(".txt")).toStdString()};
            WriteIncluded(included, lists);
            included.UpdateFile();
        }
        return folder;
    }
    std::map<QString, std::map<QString, QByteArray>> Picture() const
    {
        std::map<QString, std::map<QString, QByteArray>> all;
        for (const QString& name : QDir(Campaigns).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            all[name] = Files(Campaigns + name);
        return all;
    }
    QString Program, Campaigns, A, B, C;
};

std::string Differences(const std::map<QString, std::map<QString, QByteArray>>& before,
                        const std::map<QString, std::map<QString, QByteArray>>& after)
{
    std::string out;
    for (const auto& [name, files] : before) {
        const auto it = after.find(name);
        if (it == after.end()) {
            out += "campaign gone: " + name.toStdString() + "\n";
            continue;
        }
        const std::string d = Differences(files, it->second);
        if (!d.empty())
            out += name.toStdString() + ":\n" + d;
    }
    for (const auto& [name, files] : after)
        if (!before.count(name))
            out += "campaign new: " + name.toStdString() + "\n";
    return out;
}

// Answers the windows of the campaign commands, each kind from its own
// queue: the campaign lists and the two-choice windows take the campaign
// named (empty: the first choice), the choices of options the option given,
// the name boxes the name given, the file dialogs the file given; a message
// box its Yes (or `boxButton`) when it offers one, else its Ok.
class TAnswers {
public:
    TAnswers() : Watch([this](QWidget* w, int) { Answer(w); }) {}
    std::deque<QString> Lists, Names, Files;
    std::deque<int> Radios;
    const char* BoxButton = "BtnYes";
    TWindowWatch Watch;
    std::string Seen() const { return Watch.Seen().join(u'|').toStdString(); }

private:
    template <class T>
    static T Take(std::deque<T>& q, T fallback)
    {
        if (q.empty())
            return fallback;
        T v = q.front();
        q.pop_front();
        return v;
    }
    void Answer(QWidget* w)
    {
        if (auto* d = qobject_cast<QFileDialog*>(w)) {
            const QString file = Take(Files, QString());
            if (file.isEmpty()) {
                d->reject();
            } else {
                d->selectFile(file);
                QMetaObject::invokeMethod(d, "accept");
            }
        } else if (w->objectName() == QLatin1String("TOpenCampaignForm")) {
            auto* list = w->findChild<QTreeWidget*>(QStringLiteral("CampaignList"));
            const QList<QTreeWidgetItem*> found = list->findItems(Take(Lists, QString()), Qt::MatchExactly);
            if (!found.isEmpty())
                list->setCurrentItem(found.first());
            Click(w, found.isEmpty() ? "BtnCancel" : "BtnOk");
        } else if (w->objectName() == QLatin1String("TFormActionAfterDestroyActive")) {
            const QString other = Take(Lists, QString());
            if (!other.isEmpty()) {
                w->findChild<QRadioButton*>(QStringLiteral("rbExistingCampaign"))->setChecked(true);
                auto* list = w->findChild<QComboBox*>(QStringLiteral("cbExistsingCampaign"));
                list->setCurrentIndex(list->findText(other));
            }
            Click(w, "BtnOk");
        } else if (w->objectName() == QLatin1String("radioform")) {
            w->findChild<QRadioButton*>(QStringLiteral("Radio%1").arg(Take(Radios, 0)))->setChecked(true);
            Click(w, "BtnOk");
        } else if (w->objectName() == QLatin1String("editform")) {
            const QString name = Take(Names, QString());
            if (!name.isEmpty())
                w->findChild<QLineEdit*>(QStringLiteral("EditValue"))->setText(name);
            Click(w, "BtnOk");
        } else {
            auto* yes = w->findChild<QPushButton*>(QLatin1String(BoxButton));
            Click(w, yes && yes->isVisibleTo(w) ? BoxButton : "BtnOk");
        }
    }
};

// A command the user gives during the opening: an entry of the menus (with
// the answers to its windows, should it run), or something else he does.
struct TRiskyCommand {
    const char* Label;
    const char* EntryName;  // null: `Run`
    std::function<void(TAnswers&)> Prepare;
    std::function<void(TMainForm*)> Run;
};

QString MlgFile()
{
    namespace qt = qdb_test;
    const std::string project = qt::Database(qt::WriterOrder({
        qt::Admin("Version", qdb::EncodeAdminInteger(4)),
        qt::Admin("Html", qdb::EncodeAdminString("<html><body>Ancienne</body></html>")),
        qt::Admin("Header", qdb::EncodeAdminString("From=Shop <shop@example.org>\r\nSubject=Ancienne")),
    }));
    return test_env::WriteFile(test_env::Home() + QStringLiteral("/Ancienne.mlg"),
                               QByteArray(project.data(), qsizetype(project.size())));
}

// Each of these, given during the opening, once ran on a campaign that was
// neither the one left nor the one arriving: the opened campaign took the
// identifier of another, was deleted half-way and written again, or got the
// pictures of a message it never showed.
const TRiskyCommand kLocked[] = {
    {"Open", "TBXOpenCampaign", [](TAnswers& a) { a.Lists.push_back(QStringLiteral("Ete")); }, nullptr},
    {"Recent", "TBXMru1", nullptr, nullptr},
    {"New", "TBXNewCampaign",
     [](TAnswers& a) {
         a.Lists.push_back(QString());
         a.Names.push_back(QStringLiteral("Nouvelle"));
     },
     nullptr},
    {"NewFromModel", "TBXNewCampaign",
     [](TAnswers& a) {
         a.Lists.push_back(QStringLiteral("Ete"));
         a.Names.push_back(QStringLiteral("Copie"));
     },
     nullptr},
    {"SaveAs", "TBXSaveCampaignAs", [](TAnswers& a) { a.Names.push_back(QStringLiteral("Copie")); }, nullptr},
    {"NewFromTagged", "TBXNewFromMarked",
     [](TAnswers& a) {
         a.Radios.push_back(1);
         a.Names.push_back(QStringLiteral("Marques"));
     },
     nullptr},
    {"DeleteOpening", "TBXDestroyCampaign",
     [](TAnswers& a) {
         a.Lists.push_back(QStringLiteral("Autre"));
         a.Lists.push_back(QStringLiteral("Ete"));
     },
     nullptr},
    {"ImportV1", "TBXImportV1",
     [](TAnswers& a) {
         a.Radios.push_back(1);
         a.Files.push_back(MlgFile());
     },
     nullptr},
    {"ImportPage", "TBXImportHtml",
     [](TAnswers& a) {
         a.Files.push_back(test_env::WriteFile(test_env::Home() + QStringLiteral("/soldes.html"),
                                               "<html><body><h1>Grandes soldes</h1></body></html>"));
         a.BoxButton = "BtnNo";
     },
     [](TMainForm* f) {
         f->Content().ChooseContentSource = [] { return int(TContentSrcForm::srcLocalPage); };
         Entry(f, "TBXImportHtml")->trigger();
     }},
    {"Gallery", "TBXTemplateGallery", nullptr, nullptr},
    {"Recipients", "TBXImportTextFile",
     [](TAnswers& a) {
         a.Files.push_back(test_env::WriteFile(test_env::Home() + QStringLiteral("/liste.txt"),
                                               "Email\tName\r\nzoe@import.example.org\tZoe\r\n"));
         a.BoxButton = "BtnNo";
     },
     nullptr},
    {"SpamCheck", "TBXZuzidudo", nullptr, nullptr},
    // The recipients page's source button, which no menu entry covers.
    {"RecipientSourceButton", nullptr,
     [](TAnswers& a) {
         a.Files.push_back(test_env::WriteFile(test_env::Home() + QStringLiteral("/liste.txt"),
                                               "Email\tName\r\nzoe@import.example.org\tZoe\r\n"));
         a.BoxButton = "BtnNo";
     },
     [](TMainForm* f) {
         auto* button = f->findChild<QToolButton*>(QStringLiteral("DestSrcBut"));
         ASSERT_TRUE(button);
         EXPECT_FALSE(button->isEnabled());
         button->click();
     }},
    // The send page's own button, which no menu entry covers.
    {"Send", nullptr, nullptr, [](TMainForm* f) { f->SendHost().PrepareAndSend(false); }},
};

void PrintTo(const TRiskyCommand& c, std::ostream* os)
{
    *os << c.Label;
}

// The opening of "Autre" from the open window, held at the `moment`th
// document the editor asks for: 1 the emptied message shown while the parts
// are read, 2 the campaign's own.
class CampaignOpening : public ::testing::TestWithParam<std::tuple<TRiskyCommand, int>> {
protected:
    void SetUp() override
    {
        Dictionary.emplace();
        Program.emplace();
        test_env::WriteFile(OptionsIniPath(), "[HOT]\r\nLngDynChange=1\r\n");
        Form = StartMainWindow();
        ASSERT_EQ(Form->CampaignFolder(), Program->A);
        ASSERT_TRUE(Form->EditorViews()->Editor()->WaitReady());
        Before = Program->Picture();
        Answers.Lists.push_back(QStringLiteral("Autre"));
    }
    void TearDown() override
    {
        if (Form && Form->isVisible())
            CloseMainWindowUnchanged(Form);
        else
            delete Form;
        SetLanguage("fr");
        Program.reset();
        Dictionary.reset();
    }
    // Opens "Autre", runs `atHold` while the opening waits, and waits for
    // the opening to end.
    void OpenWith(int moment, const std::function<void()>& atHold)
    {
        TEditorLoadHold hold(moment, [&] {
            ASSERT_TRUE(Form->Store().Loading());
            atHold();
        });
        hold.Arm();
        Entry(Form, "TBXOpenCampaign")->trigger();
        ASSERT_TRUE(hold.Held());
        WaitFor([&] { return !Form->Store().Loading() && !Form->Store().Saving(); }, 20000);
    }
    // "Autre" shown whole and unmodified, and no campaign's file changed.
    void ExpectAutreWholeAndNothingWritten()
    {
        EXPECT_EQ(Form->CampaignFolder(), Program->B);
        EXPECT_FALSE(Form->IsModified());
        EXPECT_EQ(Form->EditorViews()->TextMemo()->toPlainText().trimmed(), QStringLiteral("Texte de Autre"));
        const TCampaignData& data = Form->Store().Data();
        EXPECT_NE(data.HtmlBody.find("Message de Autre"), std::string::npos) << data.HtmlBody;
        EXPECT_EQ(data.Header.Subject, "Sujet Autre");
        EXPECT_EQ(data.Prefs.Settings.CampaignId, "07EA050B0A00");
        TDataList& list = Form->RecipientsPage().List().List();
        ASSERT_EQ(list.GetRowCount(), 2);
        EXPECT_EQ(list.GetRow(0)->GetField(0), "ann@autre.example.org");
        EXPECT_TRUE(WaitFor([&] { return Form->EditorViews()->Editor()->Html().contains(QStringLiteral("Message de Autre")); }, 5000));
        EXPECT_EQ(Differences(Before, Program->Picture()), "");
    }
    std::optional<TShippedDictionary> Dictionary;
    std::optional<TThreeCampaigns> Program;
    TMainForm* Form = nullptr;
    std::map<QString, std::map<QString, QByteArray>> Before;
    TAnswers Answers;
};

using CommandDuringOpening = CampaignOpening;

TEST_P(CommandDuringOpening, IsRefusedAndTheCampaignArrivesWhole)
{
    const TRiskyCommand& command = std::get<0>(GetParam());
    QAction* entry = command.EntryName ? Entry(Form, command.EntryName) : nullptr;
    ASSERT_TRUE(!command.EntryName || entry) << command.EntryName;
    if (entry) {
        ASSERT_TRUE(entry->isEnabled());
    }
    if (command.Prepare)
        command.Prepare(Answers);
    bool lockedThen = false, saveThen = false, quitThen = false;
    OpenWith(std::get<1>(GetParam()), [&] {
        lockedThen = entry && !entry->isEnabled();
        saveThen = Entry(Form, "TBXSaveCampaign")->isEnabled();
        quitThen = Entry(Form, "TBXItem23")->isEnabled();
        if (command.Run)
            command.Run(Form);
        else
            entry->trigger();
    });
    if (entry) {
        EXPECT_TRUE(lockedThen);
    }
    // The save waits for the campaign to be whole, the quit closes it once it is.
    EXPECT_TRUE(saveThen);
    EXPECT_TRUE(quitThen);
    // Only the list of the campaign opened was shown.
    EXPECT_EQ(Answers.Seen(), "TOpenCampaignForm:");
    ExpectAutreWholeAndNothingWritten();
    if (entry) {
        EXPECT_TRUE(entry->isEnabled());
    }
    EXPECT_TRUE(Form->findChild<QToolButton*>(QStringLiteral("DestSrcBut"))->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Each, CommandDuringOpening,
                         ::testing::Combine(::testing::ValuesIn(kLocked), ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<TRiskyCommand, int>>& info) {
                             return std::string(std::get<0>(info.param).Label) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// What stays open during the opening acts once the campaign is whole.
class AllowedDuringOpening : public CampaignOpening {};

TEST_P(AllowedDuringOpening, TheLanguageSwitchShowsTheCampaignWhole)
{
    OpenWith(std::get<1>(GetParam()), [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_F6, Qt::AltModifier);
        QApplication::sendEvent(Form, &key);
        WaitFor([] { return UILanguage() == "US"; }, 3000);
    });
    EXPECT_EQ(UILanguage(), "US");
    ExpectAutreWholeAndNothingWritten();
}

TEST_P(AllowedDuringOpening, TheCloseWaitsForTheCampaignAndWritesNothing)
{
    OpenWith(std::get<1>(GetParam()), [&] { Form->close(); });
    WaitFor([&] { return !Form->isVisible(); }, 5000);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->CampaignFolder(), Program->B);
    EXPECT_EQ(Differences(Before, Program->Picture()), "");
}

INSTANTIATE_TEST_SUITE_P(Moments, AllowedDuringOpening,
                         ::testing::Combine(::testing::Values(TRiskyCommand{"None", nullptr, nullptr, nullptr}),
                                            ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<TRiskyCommand, int>>& info) {
                             return "Moment" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
