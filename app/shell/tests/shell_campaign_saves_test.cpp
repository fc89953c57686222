// A campaign's identity and every road that saves it, in the running window
// with the real start pages: a new campaign made while another is open
// leaves the other's tracking identifier and secret as they were, whatever
// the answer to the save question; nothing asks "save the changes?" when
// nothing changed (after a restart, opening another campaign, quitting),
// whatever kind of import filled the list; a save with no campaign open keeps
// the rows on screen; the new campaign from the tagged rows holds exactly
// those; every save writes the user's blacklists; and the marks an opening
// applies, when the disk refuses them, keep the campaign modified.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/window_watch.h"
#include "app/campaigns/campaign_files.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/recipients/main_recipients.h"
#include "app/shell/recipients/recipient_sources_host.h"
#include "app/shell/recipients/recipients_host.h"
#include "app/shell/sending/send_host.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "datalist/content_kinds.h"
#include "datalist/grid/data_view.h"
#include "datalist/row.h"
#include "foundation/data_folder.h"
#include "foundation/qdb_format.h"
#include "foundation/testing/page_testing.h"
#include "foundation/translate.h"
#include "platform/profile_ini.h"
#include "platform/special_folders.h"
#include "qdb_test_writer.h"
#include "recipients/blacklist.h"
#include "recipients/import/import_window.h"
#include "recipients/import/recipient_sources.h"
#include "recipients/import/source_dialog.h"
#include "recipients/recipient_list.h"
#include "test_env.h"
#include "tracking/service/tracking_service.h"
#include "full_disk.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>
#include <shapefil.h>

#include <functional>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {


// What a modal window says: its message, or its name.
QString Said(QWidget* window)
{
    return HasWindowMessage(window) ? WindowMessage(window) : window->objectName();
}

// Answers every modal window as it comes up: `answer` gets the window and
// what it says, and presses a button. A window `answer` leaves open is
// closed, so that a test never hangs on it.
TWindowWatch::TAnswer Answering(std::function<void(QWidget* window, const QString& text)> answer)
{
    return [answer = std::move(answer)](QWidget* w, int) {
        answer(w, Said(w));
        QTimer::singleShot(2000, w, [w] {
            if (w->isVisible())
                w->close();
        });
    };
}

// What each modal window said, in order.
QStringList Said(const TWindowWatch& watch)
{
    QStringList said;
    for (const TWindowWatch::TSeen& seen : watch.Windows())
        if (seen.Modal)
            said << (seen.HasMessage ? seen.Message : seen.Name);
    return said;
}

bool IsSaveQuestion(const QString& text)
{
    // What follows the campaign's name, up to the line break.
    const QString after = TranslateQ("qsFileChanged").section(QStringLiteral("%s"), 1).section(QLatin1Char('|'), 0, 0);
    return !after.isEmpty() && text.contains(after);
}

// The save questions among what was asked.
int SaveQuestions(const TWindowWatch& watch)
{
    int n = 0;
    for (const QString& t : Said(watch))
        n += IsSaveQuestion(t);
    return n;
}

// Whether a box says the dictionary's text of `key` (its first line).
bool Says(const QString& text, const char* key)
{
    const QString first = TranslateQ(key).section(QLatin1Char('|'), 0, 0);
    return !first.isEmpty() && text.contains(first);
}

// A message box is answered with `save` when it is the save question, with
// No (replace) when an import asks whether to replace the list or add to it,
// else with its Ok or Yes; a name is asked: `name` (or the proposal).
std::function<void(QWidget*, const QString&)> Script(const char* save, const QString& name = QString())
{
    return [save, name](QWidget* w, const QString& text) {
        if (w->objectName() == QLatin1String("editform")) {
            if (!name.isEmpty())
                w->findChild<QLineEdit*>(QStringLiteral("EditValue"))->setText(name);
            Click(w, "BtnOk");
        } else if (IsSaveQuestion(text)) {
            Click(w, save);
        } else if (Says(text, "qsReplaceOrAddDests")) {
            Click(w, "BtnNo");
        } else if (w->findChild<QPushButton*>(QStringLiteral("BtnOk"))) {
            Click(w, "BtnOk");
        } else {
            Click(w, "BtnYes");
        }
    };
}

QByteArray Tabbed(int rows)
{
    QByteArray text = "Email\tName\r\n";
    for (int i = 1; i <= rows; ++i)
        text += "client" + QByteArray::number(i) + "@example.org\tClient " + QByteArray::number(i) + "\r\n";
    return text;
}

// A program folder with its campaigns folder, and in it the campaign
// `name` that the command line opens.
struct TProgram {
    TProgram(const QString& folder, const char* language, const QString& name, const QByteArray& recipients)
    {
        Folder = test_env::NewFolder(folder);
        // The database types the program ships.
        QDir().mkpath(Folder + QStringLiteral("/Datas"));
        QFile::copy(QStringLiteral(KESTRAP_BIN_DIR "/Datas/dbtypes.ini"), Folder + QStringLiteral("/Datas/dbtypes.ini"));
        special_folders::SetProgramFolder(Folder);
        SetPageLibraryRoot(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc"));
        SetLanguage(language);
        ProgramRun() = TProgramRun{};
        Campaigns = Folder + QStringLiteral("/Campaigns/");
        Campaign = MakeCampaign(name, recipients);
        ProgramRun().Params = {Campaign};
    }
    ~TProgram()
    {
        SetServiceAddressSource({});
        special_folders::SetProgramFolder(QString());
        SetPageLibraryRoot(QString());
    }
    QString MakeCampaign(const QString& name, const QByteArray& recipients) const
    {
        const QString folder = Campaigns + name + QLatin1Char('/');
        test_env::WriteFile(folder + QStringLiteral("Html/Content.html"), "<html><body><p>Bonjour {Name}</p></body></html>");
        test_env::WriteFile(folder + QStringLiteral("Text/Content.txt"), "Bonjour {Name}");
        test_env::WriteFile(folder + QStringLiteral("Recipients/Recipients.txt"), recipients);
        return folder;
    }
    QString Folder, Campaigns, Campaign;
};

// Closes the window as the user does; true when it closed.
bool CloseWindow(TMainForm* form)
{
    const bool closed = form->close();
    if (closed)
        delete form;
    return closed;
}

std::string IniValue(const QString& file, const char* section, const char* key)
{
    return ProfileIni(file).ReadString(section, key, "");
}

QByteArray EmailsBlacklist()
{
    return test_env::ReadFile(GetDataFolder() + QStringLiteral("BlacklistEmails.db"));
}

// The data rows of a list file (its names line left out), as written.
QList<QByteArray> DataLines(const QString& file)
{
    QList<QByteArray> lines = test_env::ReadFile(file).split('\n');
    QList<QByteArray> rows;
    for (int i = 1; i < lines.size(); ++i)
        if (!lines[i].trimmed().isEmpty())
            rows << lines[i].trimmed();
    return rows;
}

// A new campaign made by the New command: in which language, a copy of
// the open one or empty, and the name typed in the name box (also in
// another alphabet).
struct TNewCampaignCase {
    const char* language;
    bool copy;
    const char* name;  // UTF-8
    const char* label;
};

const TNewCampaignCase kNewCampaignCases[] = {
    {"fr", true, "Nouvelle \u00e9t\u00e9", "FrenchCopy"},
    {"us", false, "Nouvelle \u00e9t\u00e9", "EnglishEmpty"},
    {"fr", false, "\u041a\u0430\u043c\u043f\u0430\u043d\u0438\u044f 2026", "FrenchEmptyCyrillicName"},
};

void PrintTo(const TNewCampaignCase& c, std::ostream* os)
{
    *os << c.language << (c.copy ? " copy " : " empty ") << c.name;
}

// One case to each way of making the campaign: each starts the window.
class CampaignSavesNewCampaign : public ::testing::TestWithParam<TNewCampaignCase> {};

}  // namespace

// A new campaign, empty or a copy of the open one, made with Yes to the
// save question: the campaign left is saved with its own tracking
// identifier and secret, and the new one has its own, in both languages.
TEST_P(CampaignSavesNewCampaign, NewCampaignLeavesTheOpenCampaignsTrackingIdentity)
{
    TShippedDictionary dictionary;
    const TNewCampaignCase& c = GetParam();
    const QString name = QString::fromUtf8(c.name);
    TProgram program(QStringLiteral("program"), c.language, QStringLiteral("Offre \u00e9t\u00e9 2026"),
                     Tabbed(3));
    const QString left = program.Campaign;
    test_env::WriteFile(left + QStringLiteral("Preferences.ini"),
                        WholePreferences("[Others]\r\nVersion=2\r\nCampaignID=07EA01020304\r\n[Tracking]\r\nActive=1\r\nOptions=1\r\n"));
    TTrackingService service(program.Folder + QStringLiteral("/tracking.sqlite"));
    ASSERT_NE(service.Start(QStringLiteral("127.0.0.1"), 0), 0);
    const QString options = OptionsIniPath();
    QDir().mkpath(QFileInfo(options).absolutePath());
    test_env::WriteFile(options, "[Tracking]\r\nService=" + service.Base().toUtf8() + "\r\nForceConnected=1\r\n");

    TMainForm* form = StartMainWindow();
    ASSERT_EQ(form->CampaignFolder(), left);
    // Known to the service: its secret is in its settings file.
    ASSERT_TRUE(WaitFor([] { return !ServiceAddresses().HitURL.empty(); }, 20000));
    const QString prefs = left + QStringLiteral("Preferences.ini");
    const std::string id = IniValue(prefs, "Others", "CampaignID");
    const std::string secret = IniValue(prefs, "Tracking", "Secret");
    ASSERT_FALSE(id.empty());
    ASSERT_FALSE(secret.empty());

    form->EditorViews()->TextMemo()->selectAll();  // typed, as a user would
    form->EditorViews()->TextMemo()->insertPlainText(QStringLiteral("Bonjour {Name}, \u00e0 bient\u00f4t"));
    ASSERT_TRUE(form->IsModified());
    TWindowWatch answers(Answering([&](QWidget* w, const QString& text) {
        if (w->objectName() == QLatin1String("TFormActionAfterDestroyActive")) {
            if (c.copy) {
                w->findChild<QRadioButton*>(QStringLiteral("rbExistingCampaign"))->setChecked(true);
                auto* list = w->findChild<QComboBox*>(QStringLiteral("cbExistsingCampaign"));
                list->setCurrentIndex(list->findText(QStringLiteral("Offre \u00e9t\u00e9 2026")));
            }
            Click(w, "BtnOk");
            return;
        }
        Script("BtnYes", name)(w, text);
    }));
    // A set-up asked again while the new campaign is being made (a busy
    // client's retry comes at any turn of the event loop) waits for it.
    const std::function<void()> reported = form->Store().OnStateChange;
    form->Store().OnStateChange = [form, reported] {
        reported();
        if (form->Store().Loading())
            form->TrackingHost().RegisterOpenCampaign();
    };
    form->findChild<QAction*>(QStringLiteral("TBXNewCampaign"))->trigger();
    form->Store().OnStateChange = reported;
    const QString made = program.Campaigns + name + QLatin1Char('/');
    EXPECT_TRUE(QFileInfo(made).isDir());
    ASSERT_EQ(form->CampaignFolder(), made) << Said(answers).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(SaveQuestions(answers), 1);
    // The new campaign is made known to the service in its turn.
    ASSERT_TRUE(WaitFor([&] {
        return !ServiceAddresses().HitURL.empty() && !IniValue(made + QStringLiteral("Preferences.ini"), "Tracking", "Secret").empty();
    }, 20000));

    // The campaign left holds what Yes saved, under its own identity.
    EXPECT_TRUE(test_env::ReadFile(left + QStringLiteral("Text/Content.txt")).contains("bient\xf4t"));
    EXPECT_EQ(IniValue(prefs, "Others", "CampaignID"), id);
    EXPECT_EQ(IniValue(prefs, "Tracking", "Secret"), secret);
    const QString madePrefs = made + QStringLiteral("Preferences.ini");
    EXPECT_NE(IniValue(madePrefs, "Others", "CampaignID"), id);
    EXPECT_NE(IniValue(madePrefs, "Tracking", "Secret"), secret);
    EXPECT_EQ(form->Store().Data().Prefs.Settings.CampaignId, IniValue(madePrefs, "Others", "CampaignID"));

    form->SetCampaignModified(false);
    form->RecipientsPage().List().List().SetModified(false);
    EXPECT_TRUE(CloseWindow(form));
}

INSTANTIATE_TEST_SUITE_P(EachWay, CampaignSavesNewCampaign, ::testing::ValuesIn(kNewCampaignCases),
                         [](const ::testing::TestParamInfo<TNewCampaignCase>& info) { return std::string(info.param.label); });

// After an import of each kind and a save, nothing asks to save again: not
// the quit, not the next start, not the opening of another campaign, not
// the quit after that. The list is written tab-separated. One kind to a
// case: each starts the window twice.
class CampaignSavesAfterImport : public ::testing::TestWithParam<int> {};

TEST_P(CampaignSavesAfterImport, NothingChangedAsksNothing)
{
    TShippedDictionary dictionary;
    const QString sources = test_env::NewFolder(QStringLiteral("sources"));
    // An SQLite base, a dBase file and an address book, three clients each.
    const QString sqlite = sources + QStringLiteral("/clients.sqlite");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        db.setDatabaseName(sqlite);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE clients (nom TEXT, email TEXT)")));
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO clients VALUES ('Cl\u00e9ment %1', 'clement%1@example.fr')").arg(i)));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("maker"));
    const QString dbf = sources + QStringLiteral("/clients.dbf");
    {
        DBFHandle h = DBFCreateEx(QFile::encodeName(dbf).constData(), "UTF-8");
        ASSERT_NE(h, nullptr);
        DBFAddField(h, "nom", FTString, 40, 0);
        DBFAddField(h, "email", FTString, 40, 0);
        for (int i = 0; i < 3; ++i) {
            DBFWriteStringAttribute(h, i, 0, ("Cl\xc3\xa9ment " + std::to_string(i + 1)).c_str());
            DBFWriteStringAttribute(h, i, 1, ("clement" + std::to_string(i + 1) + "@example.fr").c_str());
        }
        DBFClose(h);
    }
    QByteArray cards;
    for (int i = 1; i <= 3; ++i)
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cl\xc3\xa9ment " + QByteArray::number(i) + "\r\nN:" +
                 QByteArray::number(i) + ";Cl\xc3\xa9ment;;;\r\nEMAIL:clement" + QByteArray::number(i) +
                 "@example.fr\r\nEND:VCARD\r\n";
    const QString book = test_env::WriteFile(sources + QStringLiteral("/clients.vcf"), cards);

    struct {
        const char* kind;
        int source;
        const char* backend;
        QString file;
    } const cases[] = {
        {"sqlite", srDatabase, "sqlite", sqlite},
        {"dbase", srDatabase, "dbase", dbf},
        {"vcard", srWab, "", book},
    };
    {
        const auto& c = cases[GetParam()];
        SCOPED_TRACE(c.kind);
        TProgram program(QStringLiteral("import%1").arg(GetParam() + 1), "fr", QStringLiteral("Offre \u00e9t\u00e9 2026"), Tabbed(2));
        const QString other = program.MakeCampaign(QStringLiteral("Autre"), Tabbed(1));
        TWindowWatch answers(Answering(Script("BtnNo")));  // replace the list; No to any save question (there should be none)

        TMainForm* form = StartMainWindow();
        TMainRecipientSources* s = form->RecipientsPage().Sources();
        s->Sources().OnSourceDialog = [&] { return c.source; };
        s->Sources().OnChooseDatabaseType = [&] {
            const auto& types = s->ImportForm().DatabaseTypes();
            for (size_t i = 0; i < types.size(); ++i)
                if (types[i].Backend == c.backend)
                    return int(i);
            return -1;
        };
        s->ImportForm().OnChooseFile = [&](const QString&, const QString&, const QString&, const QString&) { return c.file; };
        s->ImportForm().OnChooseTable = [](const QStringList& tables) { return int(tables.indexOf(QStringLiteral("clients"))); };
        s->ImportForm().OnChooseFields = [](const std::vector<std::string>& fields) { return std::vector<bool>(fields.size(), true); };
        s->Sources().DestSrcButClick();
        ASSERT_EQ(form->RecipientsPage().List().List().GetRowCount(), 3) << Said(answers).join(QLatin1Char('|')).toStdString();

        form->findChild<QAction*>(QStringLiteral("TBXSaveCampaign"))->trigger();
        EXPECT_FALSE(form->IsModified());
        const QString file = program.Campaign + QLatin1String(campaign_files::kRecipients);
        const QList<QByteArray> rows = DataLines(file);
        ASSERT_EQ(rows.size(), 3);
        for (const QByteArray& row : rows) {
            EXPECT_TRUE(row.contains('\t')) << row.toStdString();
            EXPECT_FALSE(row.contains(';')) << row.toStdString();
        }
        EXPECT_TRUE(CloseWindow(form));

        // The next start, another campaign, the quit.
        form = StartMainWindow();
        ASSERT_EQ(form->CampaignFolder(), program.Campaign);
        EXPECT_EQ(form->RecipientsPage().List().List().GetRowCount(), 3);
        EXPECT_FALSE(form->IsModified());
        ASSERT_TRUE(form->OpenCampaign(other));
        EXPECT_EQ(form->CampaignFolder(), other);
        ASSERT_TRUE(form->OpenCampaign(program.Campaign));
        EXPECT_TRUE(CloseWindow(form));
        EXPECT_EQ(SaveQuestions(answers), 0) << Said(answers).join(QLatin1Char('|')).toStdString();
    }
}

std::string ImportKindName(const ::testing::TestParamInfo<int>& info)
{
    static const char* const kinds[] = {"SQLite", "dBase", "vCard"};
    return kinds[info.param];
}

INSTANTIATE_TEST_SUITE_P(EachImportKind, CampaignSavesAfterImport, ::testing::Values(0, 1, 2), ImportKindName);

// Save with no campaign open makes one with what the window shows: the
// imported rows are in its file and stay in the grid.
TEST(CampaignSaves, SaveWithNoCampaignKeepsTheImportedRows)
{
    TShippedDictionary dictionary;
    TProgram program(QStringLiteral("program"), "fr", QStringLiteral("Offre \u00e9t\u00e9 2026"), Tabbed(1));
    ProgramRun().Params.clear();
    QDir(program.Campaign).removeRecursively();
    QByteArray cards;
    for (int i = 1; i <= 5; ++i)
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Client " + QByteArray::number(i) + "\r\nEMAIL:client" +
                 QByteArray::number(i) + "@example.org\r\nEND:VCARD\r\n";
    const QString book = test_env::WriteFile(test_env::Home() + QStringLiteral("/cinq.vcf"), cards);

    // At start the user declines to make a campaign: none is open.
    auto* decline = new TWindowWatch(Answering([](QWidget* w, const QString&) { Click(w, "BtnCancel"); }));
    TMainForm* form = StartMainWindow();
    WaitFor([&] { return decline->Count() > 0 && !QApplication::activeModalWidget(); }, 1500);
    delete decline;
    ASSERT_TRUE(form->CampaignFolder().isEmpty());

    TWindowWatch answers(Answering(Script("BtnNo", QStringLiteral("Offre \u00e9t\u00e9 2026"))));
    TMainRecipientSources* s = form->RecipientsPage().Sources();
    s->Sources().OnSourceDialog = [] { return int(srWab); };
    s->ImportForm().OnChooseFile = [&](const QString&, const QString&, const QString&, const QString&) { return book; };
    s->Sources().DestSrcButClick();
    ASSERT_EQ(form->RecipientsPage().List().List().GetRowCount(), 5);

    form->findChild<QAction*>(QStringLiteral("TBXSaveCampaign"))->trigger();
    ASSERT_EQ(form->CampaignFolder(), program.Campaign) << Said(answers).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(DataLines(program.Campaign + QLatin1String(campaign_files::kRecipients)).size(), 5);
    EXPECT_EQ(form->RecipientsPage().List().List().GetRowCount(), 5);
    EXPECT_EQ(form->RecipientsPage().Grid()->RowCount(), 5);
    EXPECT_FALSE(form->IsModified());
    EXPECT_TRUE(CloseWindow(form));
    EXPECT_EQ(SaveQuestions(answers), 0);
}

// The new campaign from the tagged rows, empty or with the message: its
// list holds exactly those rows, in both languages.
TEST(CampaignSaves, NewCampaignFromTheTaggedRowsHoldsThem)
{
    TShippedDictionary dictionary;
    struct {
        const char* language;
        int choice;  // 0 an empty campaign, 1 a copy of the message
    } const cases[] = {{"fr", 0}, {"us", 1}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.choice));
        TProgram program(QStringLiteral("program%1").arg(++n), c.language, QStringLiteral("Offre \u00e9t\u00e9 2026"),
                         Tabbed(5));
        TMainForm* form = StartMainWindow();
        TDataList& list = form->RecipientsPage().List().List();
        ASSERT_EQ(list.GetRowCount(), 5);
        list.GetRow(1)->SetFlag(rfTagged, true);
        list.GetRow(3)->SetFlag(rfTagged, true);
        const QString name = QStringLiteral("Offre \u00e9t\u00e9 2026 s\u00e9lection");
        TWindowWatch answers(Answering([&](QWidget* w, const QString& text) {
            if (w->objectName() == QLatin1String("radioform")) {
                w->findChild<QRadioButton*>(QStringLiteral("Radio%1").arg(c.choice))->setChecked(true);
                Click(w, "BtnOk");
                return;
            }
            Script("BtnNo", name)(w, text);
        }));
        form->findChild<QAction*>(QStringLiteral("TBXNewFromMarked"))->trigger();
        const QString made = program.Campaigns + name + QLatin1Char('/');
        ASSERT_EQ(form->CampaignFolder(), made) << Said(answers).join(QLatin1Char('|')).toStdString();
        const QList<QByteArray> rows = DataLines(made + QLatin1String(campaign_files::kRecipients));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_TRUE(rows[0].startsWith("client2@example.org\tClient 2"));
        EXPECT_TRUE(rows[1].startsWith("client4@example.org\tClient 4"));
        EXPECT_EQ(form->RecipientsPage().List().List().GetRowCount(), 2);
        EXPECT_EQ(test_env::ReadFile(made + QStringLiteral("Text/Content.txt")),
                  c.choice == 1 ? QByteArray("Bonjour {Name}") : QByteArray());
        // The campaign left keeps its five rows (the tags were not saved: No).
        EXPECT_EQ(DataLines(program.Campaign + QLatin1String(campaign_files::kRecipients)).size(), 5);
        EXPECT_FALSE(form->IsModified());
        EXPECT_TRUE(CloseWindow(form));
        EXPECT_LE(SaveQuestions(answers), 1);
    }
}

// Every road that saves a campaign writes the blacklists: Save as, the save
// question's Yes, the new campaign from the tagged rows, the version-1
// import, the menu's Save.
TEST(CampaignSaves, EverySaveWritesTheBlacklists)
{
    TShippedDictionary dictionary;
    TProgram program(QStringLiteral("program"), "fr", QStringLiteral("Offre \u00e9t\u00e9 2026"), Tabbed(3));
    const QString other = program.MakeCampaign(QStringLiteral("Autre"), Tabbed(1));
    namespace qt = qdb_test;
    const std::string project = qt::Database(qt::WriterOrder({
        qt::Admin("Version", qdb::EncodeAdminInteger(4)),
        qt::Admin("Html", qdb::EncodeAdminString("<html><body>Ancienne</body></html>")),
        qt::Admin("Header", qdb::EncodeAdminString("From=Shop <shop@example.org>\r\nSubject=Ancienne")),
    }));
    const QString mlg = test_env::WriteFile(test_env::Home() + QStringLiteral("/Ancienne.mlg"),
                                            QByteArray(project.data(), qsizetype(project.size())));

    TMainForm* form = StartMainWindow();
    TBlacklists& lists = form->RecipientsPage().ListHost().Blacklists();
    struct {
        const char* road;
        std::function<void()> save;
    } const roads[] = {
        {"save as", [&] { form->findChild<QAction*>(QStringLiteral("TBXSaveCampaignAs"))->trigger(); }},
        {"save question", [&] {
             form->SetCampaignModified(true);
             form->OpenCampaign(other);
         }},
        {"tagged rows", [&] {
             form->RecipientsPage().List().List().GetRow(0)->SetFlag(rfTagged, true);
             form->findChild<QAction*>(QStringLiteral("TBXNewFromMarked"))->trigger();
         }},
        {"version-1 import", [&] { form->Store().ImportVersion1Project(mlg, true); }},
        {"menu save", [&] { form->findChild<QAction*>(QStringLiteral("TBXSaveCampaign"))->trigger(); }},
    };
    TWindowWatch answers(Answering(Script("BtnYes")));
    int n = 0;
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        const std::string address = "road" + std::to_string(++n) + "@spam.example";
        lists.AddEmail(address);
        const QString before = form->CampaignFolder();
        r.save();
        EXPECT_NE(form->CampaignFolder(), QString()) << Said(answers).join(QLatin1Char('|')).toStdString();
        if (std::string(r.road) != "menu save") {
            EXPECT_NE(form->CampaignFolder(), before);
        }
        EXPECT_TRUE(EmailsBlacklist().contains(QByteArray::fromStdString(address))) << EmailsBlacklist().toStdString();
    }
    form->SetCampaignModified(false);
    form->RecipientsPage().List().List().SetModified(false);
    EXPECT_TRUE(CloseWindow(form));
}

// A close the user refuses at the save question keeps the window and its
// campaign and still writes the user's blacklists; the question is the
// campaign's confirmation, with no picture. The check list does not offer
// the tracking check.
TEST(CampaignSaves, ARefusedCloseStillSavesTheBlacklists)
{
    TShippedDictionary dictionary;
    TProgram program(QStringLiteral("program"), "fr", QStringLiteral("Printemps"), Tabbed(2));
    TMainForm* form = StartMainWindow();
    QAction* trackingCheck = form->findChild<QAction*>(QStringLiteral("CheckTracking"));
    ASSERT_NE(trackingCheck, nullptr);
    EXPECT_FALSE(trackingCheck->isVisible());

    form->RecipientsPage().ListHost().Blacklists().AddEmail("refus@spam.example");
    ASSERT_FALSE(EmailsBlacklist().contains("refus@spam.example"));
    form->SetCampaignModified(true);
    QString title;
    bool picture = true;
    TWindowWatch answers(Answering([&](QWidget* w, const QString& text) {
        if (IsSaveQuestion(text)) {
            title = w->windowTitle();
            const auto* icon = w->findChild<QLabel*>(QStringLiteral("ImageIcon"));
            picture = icon && !icon->isHidden();
        }
        Click(w, "BtnCancel");
    }));
    EXPECT_FALSE(form->close());
    EXPECT_EQ(SaveQuestions(answers), 1) << Said(answers).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(title, TranslateQ("qsFileChangedCaption"));
    EXPECT_FALSE(picture);
    EXPECT_TRUE(EmailsBlacklist().contains("refus@spam.example")) << EmailsBlacklist().toStdString();
    EXPECT_TRUE(form->IsModified());
    form->SetCampaignModified(false);
    form->RecipientsPage().List().List().SetModified(false);
    EXPECT_TRUE(CloseWindow(form));
}

// A campaign whose last session was cut short, opened on a full disk: the
// save of the marks its record gives is asked again (Yes) or given up (No),
// in the user's language; given up, the grid shows the marks, the record
// and the list stay as they were, and the campaign stays modified, so the
// close asks to save, which writes the marks once the disk allows and
// takes the record away.
TEST(CampaignSaves, TheOpeningsMarksTheDiskRefusesKeepTheCampaignModified)
{
    TFullDisk disk(2048);
    SKIP_WITHOUT_FULL_DISK(disk);
    TShippedDictionary dictionary;
    for (const char* language : {"fr", "us"}) {
        SCOPED_TRACE(language);
        TProgram program(QStringLiteral("program") + QLatin1String(language), language, QStringLiteral("Soldes"),
                         Tabbed(3));
        // The campaign on the small disk, its record waiting.
        const QString campaign = disk.Path() + QStringLiteral("/Soldes ") + QLatin1String(language) + u'/';
        for (const char* file : {"Html/Content.html", "Text/Content.txt", "Recipients/Recipients.txt"})
            test_env::WriteFile(campaign + QLatin1String(file), test_env::ReadFile(program.Campaign + QLatin1String(file)));
        ProgramRun().Params = {campaign};
        const QString list = campaign + QLatin1String(campaign_files::kRecipients);
        const QString received = campaign + QStringLiteral("Recipients/Received.txt");
        test_env::WriteFile(received, "client2@example.org\r\n");
        const QByteArray listBefore = test_env::ReadFile(list);
        disk.Fill();
        int retries = 0;
        // What the box says before the file it names.
        const QString diskError = TranslateQ("qsWriteToDiskError").section(QStringLiteral("%s"), 0, 0).trimmed();
        ASSERT_FALSE(diskError.isEmpty());
        TWindowWatch answers(Answering([&](QWidget* w, const QString& text) {
            if (text.contains(diskError)) {
                EXPECT_TRUE(text.contains(QStringLiteral("Recipients.txt"))) << text.toStdString();
                Click(w, ++retries == 1 ? "BtnYes" : "BtnNo");
                return;
            }
            Script("BtnYes")(w, text);
        }));
        TMainForm* form = StartMainWindow();
        ASSERT_EQ(form->CampaignFolder(), campaign) << Said(answers).join(u'|').toStdString();
        EXPECT_EQ(retries, 2) << Said(answers).join(u'|').toStdString();
        TRecipientList& recipients = form->RecipientsPage().List();
        ASSERT_EQ(recipients.List().GetRowCount(), 3);
        EXPECT_TRUE(recipients.IsRowSent(1));
        EXPECT_FALSE(recipients.IsRowSent(0));
        EXPECT_TRUE(form->IsModified());
        EXPECT_EQ(test_env::ReadFile(received), QByteArray("client2@example.org\r\n"));
        EXPECT_EQ(test_env::ReadFile(list), listBefore);

        disk.Free();
        EXPECT_TRUE(CloseWindow(form));
        EXPECT_EQ(SaveQuestions(answers), 1) << Said(answers).join(u'|').toStdString();
        EXPECT_EQ(retries, 2);
        EXPECT_FALSE(QFileInfo::exists(received));
        TRecipientList saved;
        ASSERT_TRUE(saved.Load(list));
        ASSERT_EQ(saved.List().GetRowCount(), 3);
        EXPECT_TRUE(saved.IsRowSent(1));
        EXPECT_FALSE(saved.IsRowSent(0));
        EXPECT_FALSE(saved.IsRowSent(2));
    }
}

// The action line says that the campaign was saved, whatever road the save
// came by, and does not say it of another campaign opened afterwards.
TEST(CampaignSaves, TheActionLineSpeaksOfTheLatestSave)
{
    TShippedDictionary dictionary;
    TProgram program(QStringLiteral("program"), "fr", QStringLiteral("Printemps"), Tabbed(2));
    const QString other = program.MakeCampaign(QStringLiteral("Autre"), Tabbed(1));
    TMainForm* form = StartMainWindow();
    const QString saved = TranslateQ("qsCampaignSaved").section(QStringLiteral("%s"), 0, 0);
    ASSERT_FALSE(saved.isEmpty());
    TWindowWatch answers(Answering(Script("BtnYes")));

    form->findChild<QAction*>(QStringLiteral("TBXSaveCampaign"))->trigger();
    EXPECT_TRUE(form->StatusText().startsWith(saved)) << form->StatusText().toStdString();
    // Save as: the copy, saved, is the campaign shown.
    form->ShowStatus(QStringLiteral("Bonjour"));
    form->findChild<QAction*>(QStringLiteral("TBXSaveCampaignAs"))->trigger();
    ASSERT_NE(form->CampaignFolder(), program.Campaign);
    EXPECT_TRUE(form->StatusText().startsWith(saved)) << form->StatusText().toStdString();
    // The save question's Yes saves the campaign left: not the one opened.
    form->SetCampaignModified(true);
    form->OpenCampaign(other);
    ASSERT_EQ(form->CampaignFolder(), other);
    EXPECT_FALSE(form->StatusText().startsWith(saved)) << form->StatusText().toStdString();
    EXPECT_EQ(SaveQuestions(answers), 1);
    form->SetCampaignModified(false);
    form->RecipientsPage().List().List().SetModified(false);
    EXPECT_TRUE(CloseWindow(form));
}

// The command line's path goes through the program's one routine for paths
// given relative to the program folder: a relative campaign path opens that
// campaign, written with "\" as on Windows; one that is not there brings up
// the campaign list, its folders made as that routine makes them.
TEST(CampaignSaves, CommandLinePathIsTakenFromTheProgramFolder)
{
    TShippedDictionary dictionary;
    TProgram program(QStringLiteral("program"), "fr", QStringLiteral("Offre \u00e9t\u00e9 2026"), Tabbed(1));
    ProgramRun().Params = {QStringLiteral("Campaigns\\Offre \u00e9t\u00e9 2026")};
    TMainForm* form = StartMainWindow();
    EXPECT_EQ(form->CampaignFolder(), program.Campaign);
    EXPECT_TRUE(CloseWindow(form));

    ProgramRun().Params = {QStringLiteral("Archives\\2025\\Offre")};
    TWindowWatch answers(Answering([](QWidget* w, const QString&) { Click(w, "BtnCancel"); }));
    form = StartMainWindow();
    EXPECT_TRUE(form->CampaignFolder().isEmpty());
    EXPECT_EQ(Said(answers).size(), 1) << Said(answers).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(QFileInfo(program.Folder + QStringLiteral("/Archives/2025")).isDir());
    EXPECT_TRUE(CloseWindow(form));
}
