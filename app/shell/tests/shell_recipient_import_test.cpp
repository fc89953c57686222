// Imports as the user sees them in the running window: imports of one kind
// after another report only what they brought (never a column definition
// of the import before), a dBase field written in capitals is a column
// whose accented letters are lowered like the rest, and a collected-addresses
// list that is gone is said to be gone.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/window_watch.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/recipients/main_recipients.h"
#include "app/shell/recipients/main_recipients_page.h"
#include "app/shell/recipients/recipient_sources_host.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "datalist/content_kinds.h"
#include "datalist/grid/data_view.h"
#include "datalist/row.h"
#include "foundation/data_folder.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/registry_store.h"
#include "recipients/import/import_window.h"
#include "recipients/import/recipient_sources.h"
#include "recipients/import/source_dialog.h"
#include "recipients/recipient_list.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <shapefil.h>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

// The first line of a dictionary text, as a box shows it.
QString FirstLine(const char* key)
{
    return TranslateQ(key).section(QLatin1Char('\n'), 0, 0).section(QStringLiteral("%s"), 0, 0);
}

class RecipientImportTest : public TRecipientsWindowTest {
protected:
    void SetUp() override
    {
        TRecipientsWindowTest::SetUp();
        // The database types the program ships.
        QDir().mkpath(Program + QStringLiteral("/Datas"));
        QFile::copy(QStringLiteral(KESTRAP_BIN_DIR "/Datas/dbtypes.ini"), Program + QStringLiteral("/Datas/dbtypes.ini"));
        Sources = test_env::NewFolder(QStringLiteral("sources"));
    }
    // An SQLite base of two clients with their towns.
    QString SqliteFile()
    {
        return SqliteFile(QStringLiteral("clients"), {{QStringLiteral("Dupont"), QStringLiteral("dupont@example.fr")},
                                                       {QStringLiteral("Durand"), QStringLiteral("durand@example.fr")}});
    }
    // A base of clients (name, e-mail) in towns of their own.
    QString SqliteFile(const QString& name, const std::vector<std::pair<QString, QString>>& clients)
    {
        const QString file = Sources + QLatin1Char('/') + name + QStringLiteral(".sqlite");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
            db.setDatabaseName(file);
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(QStringLiteral("CREATE TABLE clients (nom TEXT, email TEXT, ville TEXT)")));
            const QStringList towns = {QStringLiteral("Lyon"), QStringLiteral("Nantes"), QStringLiteral("Brest")};
            for (size_t i = 0; i < clients.size(); ++i) {
                EXPECT_TRUE(q.prepare(QStringLiteral("INSERT INTO clients VALUES (?, ?, ?)")));
                q.addBindValue(clients[i].first);
                q.addBindValue(clients[i].second);
                q.addBindValue(towns[qsizetype(i % 3)]);
                EXPECT_TRUE(q.exec());
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("maker"));
        return file;
    }
    // A dBase file whose field names are in capitals, as dBase writes them.
    QString DbaseFile()
    {
        const QString file = Sources + QStringLiteral("/societes.dbf");
        DBFHandle h = DBFCreateEx(QFile::encodeName(file).constData(), "UTF-8");
        EXPECT_NE(h, nullptr);
        DBFAddField(h, "SOCI\xc3\x89T\xc3\x89", FTString, 40, 0);
        DBFAddField(h, "EMAIL", FTString, 40, 0);
        DBFWriteStringAttribute(h, 0, 0, "Lumi\xc3\xa8re SARL");
        DBFWriteStringAttribute(h, 0, 1, "contact@lumiere.example.fr");
        DBFClose(h);
        return file;
    }
    QString VcardFile()
    {
        return test_env::WriteFile(Sources + QStringLiteral("/contacts.vcf"),
                                   "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Marie L\xc5\x93uvre\r\nN:L\xc5\x93uvre;Marie;;;\r\n"
                                   "EMAIL:marie@example.fr\r\nEND:VCARD\r\n");
    }
    // Runs a source with the dialogs answered: the database type of
    // `backend`, the file `file`, the first table, every field.
    void Import(TMainForm* form, int source, const char* backend, const QString& file)
    {
        TMainRecipientSources* s = form->RecipientsPage().Sources();
        s->Sources().OnSourceDialog = [source] { return source; };
        s->Sources().OnChooseDatabaseType = [s, backend] {
            const auto& types = s->ImportForm().DatabaseTypes();
            for (size_t i = 0; i < types.size(); ++i)
                if (types[i].Backend == backend)
                    return int(i);
            return -1;
        };
        s->ImportForm().OnChooseFile = [file](const QString&, const QString&, const QString&, const QString&) { return file; };
        s->ImportForm().OnChooseTable = [](const QStringList&) { return 0; };
        s->ImportForm().OnChooseFields = [](const std::vector<std::string>& f) { return std::vector<bool>(f.size(), true); };
        s->Sources().DestSrcButClick();
    }
    QString Sources;
};

}  // namespace

// Imports of every kind one after the other, each added to the list: each
// report says what it brought, and none speaks of a column definition set
// aside or of sent marks lost (the list's own marks are whole), in either
// language.
TEST_F(RecipientImportTest, ImportsOfOtherKindsInARowReportOnlyWhatTheyBrought)
{
    TShippedDictionary dictionary;
    const QString sqlite = SqliteFile(), dbase = DbaseFile(), vcard = VcardFile();
    for (const char* language : {"fr", "us"}) {
        SCOPED_TRACE(language);
        SetLanguage(language);
        TMainForm* form = StartForm();
        TDataList& list = form->RecipientsPage().List().List();
        TWindowWatch answers([](QWidget* d, int) {
            Click(d, d->findChild<QPushButton*>(QStringLiteral("BtnYes")) ? "BtnYes" : "BtnOk");  // add, then the report
        });
        Import(form, srDatabase, "sqlite", sqlite);
        Import(form, srDatabase, "dbase", dbase);
        Import(form, srWab, "", vcard);
        Import(form, srDatabase, "sqlite", sqlite);
        EXPECT_EQ(list.GetRowCount(), 3 + 2 + 1 + 1 + 2) << answers.Seen().join(QLatin1Char('|')).toStdString();
        ASSERT_EQ(answers.Seen().size(), 8);  // a question and a report for each
        for (const QString& seen : answers.Seen()) {
            EXPECT_FALSE(seen.contains(FirstLine("qsListSpecRefused"))) << seen.toStdString();
            EXPECT_FALSE(seen.contains(FirstLine("qsSentMarksLost"))) << seen.toStdString();
            EXPECT_FALSE(seen.contains(QStringLiteral("tabdefkst"))) << seen.toStdString();
        }
        Close(form);
    }
    SetLanguage("fr");
}

// A dBase field "SOCIÉTÉ" is the column "Société" in the list, the grid and
// the saved file, like "EMAIL" is "Email".
TEST_F(RecipientImportTest, ADbaseFieldInCapitalsLowersItsAccentedLettersToo)
{
    TShippedDictionary dictionary;
    const QString dbase = DbaseFile();
    TMainForm* form = StartForm();
    TDataList& list = form->RecipientsPage().List().List();
    TWindowWatch answers([](QWidget* d, int) {
        Click(d, d->findChild<QPushButton*>(QStringLiteral("BtnNo")) ? "BtnNo" : "BtnOk");  // replace, then the report
    });
    Import(form, srDatabase, "dbase", dbase);
    ASSERT_EQ(list.GetRowCount(), 1) << answers.Seen().join(QLatin1Char('|')).toStdString();
    const int company = list.Fields().IndexOfName("Soci\xe9t\xe9");
    ASSERT_GE(company, 0);
    EXPECT_EQ(list.GetRow(0)->GetField(company), "Lumi\xe8re SARL");
    EXPECT_EQ(list.Fields().GetFieldDef(company)->Name, "Soci\xe9t\xe9");  // names are found without regard to case
    bool shown = false;
    TDataView* grid = form->RecipientsPage().Grid();
    for (int i = 0; i < grid->GetColCount(); ++i)
        shown = shown || grid->GetCol(i)->Caption == "Soci\xe9t\xe9";
    EXPECT_TRUE(shown);
    form->findChild<QAction*>(QStringLiteral("TBXSaveCampaign"))->trigger();
    const QByteArray saved = test_env::ReadFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"));
    EXPECT_TRUE(saved.left(saved.indexOf('\n')).contains("Soci\xe9t\xe9")) << saved.toStdString();
    Close(form);
}

// The collected-addresses list registered but gone: a box says which file
// is missing and the list stays as it was.
TEST_F(RecipientImportTest, ACollectedListThatIsGoneIsSaidToBeGone)
{
    TShippedDictionary dictionary;
    const QString gone = Sources + QStringLiteral("/collected.txt");
    const std::string key = std::string(fixed_names::ProductKey).append("\\filenames");
    {
        RegistryStore reg;
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString(CollectedValueName, cp1252::FromQString(gone));
    }
    for (const char* language : {"fr", "us"}) {
        SCOPED_TRACE(language);
        SetLanguage(language);
        TMainForm* form = StartForm();
        TWindowWatch answers([](QWidget* d, int) {
            Click(d, d->findChild<QPushButton*>(QStringLiteral("BtnNo")) ? "BtnNo" : "BtnOk");
        });
        form->RecipientsPage().Sources()->Sources().OnSourceDialog = [] { return int(srCollected); };
        form->RecipientsPage().Sources()->Sources().DestSrcButClick();
        EXPECT_EQ(form->RecipientsPage().List().List().GetRowCount(), 3);
        ASSERT_EQ(answers.Seen().size(), 2) << answers.Seen().join(QLatin1Char('|')).toStdString();  // replace?, then the box
        EXPECT_TRUE(answers.Seen()[1].contains(FirstLine("qsDrombleMissing"))) << answers.Seen()[1].toStdString();
        EXPECT_TRUE(answers.Seen()[1].contains(QDir::toNativeSeparators(gone))) << answers.Seen()[1].toStdString();
        Close(form);
    }
    SetLanguage("fr");
    RegistryStore reg;
    if (reg.OpenKey(key, false))
        reg.DeleteValue(CollectedValueName);
}

// Rows added to a list that already holds an invalid address, a row without
// one and the addresses about to come again: the report counts what the
// rows added bring, never what the list held before them, in either language.
TEST_F(RecipientImportTest, AddingReportsOnTheRowsAddedAlone)
{
    TShippedDictionary dictionary;
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\ncarl@other.net\tCarl\r\n"
                        "pas une adresse\tDan\r\n\tEve\r\n");
    const QString dbase = DbaseFile();  // one valid address, new to the list
    const QString sqlite = SqliteFile(QStringLiteral("mixed"), {{QStringLiteral("Ann"), QStringLiteral("ann@example.org")},
                                                                {QStringLiteral("Faux"), QStringLiteral("faux@")},
                                                                {QStringLiteral("Zed"), QStringLiteral("zed@example.org")}});
    const auto remark = [](const char* key, int n) { return TranslateQ(key).replace(QLatin1String("%d"), QString::number(n)); };
    const char* remarks[] = {"qsImportReportDuplicate", "qsImportReportDuplicates", "qsImportReportInvalid",
                             "qsImportReportInvalids", "qsImportReportNoAddress", "qsImportReportNoAddresses"};
    for (const char* language : {"fr", "us"}) {
        SCOPED_TRACE(language);
        SetLanguage(language);
        TMainForm* form = StartForm();
        TDataList& list = form->RecipientsPage().List().List();
        ASSERT_EQ(list.GetRowCount(), 5);
        TWindowWatch answers([](QWidget* d, int) {
            Click(d, d->findChild<QPushButton*>(QStringLiteral("BtnYes")) ? "BtnYes" : "BtnOk");  // add, then the report
        });
        Import(form, srDatabase, "dbase", dbase);
        ASSERT_EQ(answers.Seen().size(), 2) << answers.Seen().join(QLatin1Char('|')).toStdString();
        const QString clean = answers.Seen()[1];
        EXPECT_TRUE(clean.contains(remark("qsResultImportText", 1))) << clean.toStdString();
        for (const char* key : remarks)
            for (int n : {1, 2})
                EXPECT_FALSE(clean.contains(remark(key, n))) << key << " " << clean.toStdString();

        Import(form, srDatabase, "sqlite", sqlite);
        ASSERT_EQ(answers.Seen().size(), 4) << answers.Seen().join(QLatin1Char('|')).toStdString();
        const QString mixed = answers.Seen()[3];
        EXPECT_EQ(list.GetRowCount(), 5 + 1 + 3);
        EXPECT_TRUE(mixed.contains(remark("qsResultImportText", 3))) << mixed.toStdString();
        EXPECT_TRUE(mixed.contains(remark("qsImportReportInvalid", 1))) << mixed.toStdString();
        EXPECT_TRUE(mixed.contains(remark("qsImportReportDuplicate", 1))) << mixed.toStdString();  // ann, already there
        EXPECT_FALSE(mixed.contains(remark("qsImportReportNoAddress", 1))) << mixed.toStdString();
        Close(form);
    }
    SetLanguage("fr");
}
