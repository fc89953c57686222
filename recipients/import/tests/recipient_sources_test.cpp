#include "recipients/import/import_window.h"
#include "recipients/import/recipient_sources.h"
#include "recipients/import/source_dialog.h"
#include "recipients/recipient_list.h"

#include "foundation/data_folder.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/registry_store.h"
#include "platform/special_folders.h"
#include "platform/cp1252.h"
#include "datalist/content_kinds.h"
#include "platform/testing/test_env.h"
#include "foundation/testing/window_watch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>
#include <shapefil.h>

#include <random>
#include <set>

namespace {

// Answers every modal window that shows the named button with it, and keeps
// the message of every modal window.
class TModalAnswers {
public:
    explicit TModalAnswers(const char* button = "BtnOk")
    {
        const QString name = QString::fromLatin1(button);
        FWatch.OnEach(
            [name](QWidget* w) {
                auto* b = w->findChild<QPushButton*>(name);
                return b && b->isVisible();
            },
            [name](QWidget* w, int) { w->findChild<QPushButton*>(name)->click(); });
        FWatch.OnShow = [this](const TWindowWatch::TSeen& seen) {
            if (seen.Modal && seen.HasMessage)
                Messages << seen.Message;
        };
    }
    QStringList Messages;

private:
    TWindowWatch FWatch;
};

class THost : public TRecipientSourceHost {
public:
    QWidget Win;
    QString Folder = test_env::NewFolder(QStringLiteral("campaign")) + QLatin1Char('/');
    TRecipientList List;
    QString Source;
    QStringList Chosen;  // answers of the recipient-file dialog
    int Appended = 0;
    QWidget* Window() override { return &Win; }
    QString CampaignFolder() override { return Folder; }
    TRecipientList& Recipients() override { return List; }
    bool LoadRecipientFile(const QString& file) override { return List.Load(file); }
    bool ImportRecipientFile(const QString& source) override { return List.LoadFrom(source, RecipientsFile()); }
    void RecipientsAppended() override { ++Appended; }
    void SetImportSource(const QString& source) override { Source = source; }
    bool ChooseRecipientFile(QString& file) override
    {
        if (Chosen.isEmpty())
            return false;
        file = Chosen.takeFirst();
        return true;
    }
    bool CopyFileWithRetry(const QString& source, const QString& target) override
    {
        QFile::remove(target);
        return QFile::copy(source, target);
    }
    void OpenEmailDirectoryOffer() override { Source = QStringLiteral("offer"); }
    QString RecipientsFile() const { return Folder + QStringLiteral("Recipients/Recipients.txt"); }
};

QString MakeBase(const QString& file)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("CREATE TABLE clients (nom TEXT, email TEXT)")));
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(q.exec(QStringLiteral("INSERT INTO clients VALUES ('Client %1', 'c%1@exemple.fr')").arg(i)));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("maker"));
    return file;
}

// The shipped dictionary, in English.
struct TDictionary {
    TDictionary()
    {
        special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
        OpenLanguageFiles();
        SetLanguage("US");
    }
    ~TDictionary() { CloseLanguageFiles(); }
};

TEST(SourceDialog, PanelsShownByWhatIsThere)
{
    struct {
        TSourcePanelFacts facts;
        bool database, outlook, listCleaning, collected;
        int height;
    } const cases[] = {
        {{0, false, QStringLiteral("US"), false}, false, false, false, false, 118},
        // A single database type hides the panel (the routine still runs).
        {{1, true, QStringLiteral("us"), false}, false, true, false, false, 168},
        {{2, true, QStringLiteral("fR"), true}, true, true, true, true, 318},
    };
    for (const auto& c : cases) {
        const TSourcePanelState s = SourcePanels(c.facts);
        EXPECT_EQ(s.Database, c.database);
        EXPECT_EQ(s.Outlook, c.outlook);
        EXPECT_EQ(s.ListCleaning, c.listCleaning);
        EXPECT_EQ(s.Collected, c.collected);
        EXPECT_EQ(s.AreaHeight, c.height);
        TDestSrcForm form(nullptr, c.facts, QStringLiteral("<b>T</b><br><link>go</link>"));
        EXPECT_EQ(form.PanelArea()->height(), c.height);
        EXPECT_EQ(form.Image(srDatabase)->parentWidget()->isVisibleTo(&form), c.database);
        EXPECT_EQ(form.Link(srCollected)->isEnabled(), c.collected);
    }
    // A click on a link closes the dialog with its panel's result.
    TDestSrcForm form(nullptr, {3, true, QStringLiteral("FR"), true}, QStringLiteral("<b>T</b><br><link>go</link>"));
    form.TranslateForm();
    EXPECT_TRUE(form.Link(srListCleaning)->text().contains(QLatin1String("<a href=")));
    QTimer::singleShot(0, [&] { emit form.Link(srWab)->linkActivated(QStringLiteral("#")); });
    EXPECT_EQ(form.exec(), srWab);
}

TEST(RecipientSources, TextFileReplacesOrAdds)
{
    TDictionary dictionary;
    THost host;
    TDestImportForm import;
    TRecipientSources sources(host, import);
    const QString first = test_env::WriteFile(test_env::Home() + QStringLiteral("/a.txt"), "Email\tNom\r\na@x.fr\tA\r\nb@x.fr\tB\r\n");
    const QString second = test_env::WriteFile(test_env::Home() + QStringLiteral("/b.csv"), "nom;courriel;ville\r\nC;c@x.fr;Lyon\r\n");
    const QByteArray saved = "Email\r\nsaved@x.fr\r\n";
    test_env::WriteFile(host.RecipientsFile(), saved);
    TModalAnswers answers;
    // An empty list: replaced without a question. The list in memory
    // changes; the campaign's file waits for the campaign's save.
    sources.OnSourceDialog = [] { return int(srText); };
    host.Chosen = {first};
    sources.DestSrcButClick();
    EXPECT_EQ(host.List.List().GetRowCount(), 2);
    EXPECT_EQ(host.Source, first);
    EXPECT_EQ(test_env::ReadFile(host.RecipientsFile()), saved);
    EXPECT_TRUE(host.List.List().Modified());
    EXPECT_EQ(host.List.FileName(), host.RecipientsFile());
    EXPECT_EQ(answers.Messages.size(), 1);

    // With rows, "Yes" adds: columns matched by name, the e-mail by its kind.
    {
        TModalAnswers yes("BtnYes");
        host.Chosen = {second};
        sources.DestSrcButClick();
    }
    TDataList& l = host.List.List();
    ASSERT_EQ(l.GetRowCount(), 3);
    EXPECT_EQ(host.Appended, 1);
    EXPECT_EQ(l.GetRow(2)->GetField(l.FindContentField(ckEmail)), "c@x.fr");
    int town = -1;
    for (int i = 0; i < l.GetFieldCount(); ++i)
        if (l.GetFieldCaption(i) == "Ville")
            town = i;
    ASSERT_GE(town, 0);
    EXPECT_EQ(l.GetRow(2)->GetField(town), "Lyon");
    EXPECT_EQ(l.GetRow(0)->GetField(town), "");

    // A cancelled file dialog changes nothing.
    host.Chosen.clear();
    sources.ImportRecipientsFromTextFile();
    EXPECT_EQ(l.GetRowCount(), 3);

    // The menu's entry asks the same question: No replaces.
    TModalAnswers no("BtnNo");
    host.Chosen = {first};
    sources.RunSource(srText);
    EXPECT_EQ(l.GetRowCount(), 2);
    EXPECT_EQ(test_env::ReadFile(host.RecipientsFile()), saved);
}

// A UTF-16 export is read by its byte-order mark; a picture given a list's
// name is refused with a message, and the list stays as it was.
TEST(RecipientSources, UnicodeFilesAreReadAndPicturesRefused)
{
    TDictionary dictionary;
    THost host;
    TDestImportForm import;
    TRecipientSources sources(host, import);
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : QStringLiteral("Email;Nom\r\nl\u00e9a@x.fr;L\u00e9a\r\nbob@x.fr;Bob\r\n")) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    const QString unicode = test_env::WriteFile(test_env::Home() + QStringLiteral("/export.csv"), utf16);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 4000; ++i)
        png.append(char((i * 37) % 256));
    const QString picture = test_env::WriteFile(test_env::Home() + QStringLiteral("/photo.csv"), png);
    TModalAnswers answers;
    host.Chosen = {unicode};
    sources.ImportRecipientsFromTextFile();
    TDataList& l = host.List.List();
    ASSERT_EQ(l.GetRowCount(), 2);
    EXPECT_EQ(l.GetRow(0)->GetField(l.FindContentField(ckEmail)), "l\xE9" "a@x.fr");
    EXPECT_EQ(l.GetFieldCaption(1), "Nom");

    answers.Messages.clear();
    host.Chosen = {picture};
    sources.ImportRecipientsFromTextFile();
    ASSERT_EQ(answers.Messages.size(), 1);
    EXPECT_TRUE(answers.Messages[0].contains(QStringLiteral("is not a text file"))) << answers.Messages[0].toStdString();
    EXPECT_EQ(l.GetRowCount(), 2);
    EXPECT_EQ(host.Source, unicode);
}

// After an import the user reads what came in and what a send will pass
// over: repeated and invalid addresses, rows without one, and the characters
// a UTF-8 file could not keep.
TEST(RecipientSources, ReportTellsWhatTheImportBrought)
{
    TDictionary dictionary;
    THost host;
    TDestImportForm import;
    TRecipientSources sources(host, import);
    const QString file = test_env::WriteFile(test_env::Home() + QStringLiteral("/liste.csv"),
        "Email;Nom\r\n"
        "ann@x.fr;Ann\r\n"
        " ann@x.fr ;Ann again\r\n"
        "bob@x.fr;Bo\xC5\x82" "ek\r\n"
        "not an address;Carl\r\n"
        ";Dora\r\n"
        "eve@x.fr;\xC3\x89ve\r\n");
    QDir().mkpath(host.Folder + QStringLiteral("Recipients"));
    TModalAnswers answers;
    host.Chosen = {file};
    sources.ImportRecipientsFromTextFile();
    ASSERT_EQ(answers.Messages.size(), 1);
    EXPECT_EQ(answers.Messages[0].toStdString(),
              "6 recipients were imported.\n"
              "1 address appears more than once.\n"
              "1 address is not valid.\n"
              "1 row has no address.\n"
              "1 character(s) of the file have no equivalent in the program's character set and show as \"?\": row(s) 3.");

    // A clean list says only its count.
    const QString clean = test_env::WriteFile(test_env::Home() + QStringLiteral("/propre.txt"), "Email\r\na@x.fr\r\nb@x.fr\r\n");
    answers.Messages.clear();
    host.Chosen = {clean};
    sources.ImportRecipientsFromTextFile();
    ASSERT_EQ(answers.Messages.size(), 1);
    EXPECT_EQ(answers.Messages[0], QStringLiteral("2 recipients were imported."));
}

// The report's counts come from a table of open addressing over the rows'
// own cells; on seeded random lists (repeats in other letter case and with
// blanks around, empty and invalid cells) they are those of a plain set of
// the trimmed addresses, counted from a first row on (an import's added
// rows) with the rows before it seen only for the repeats.
TEST(RecipientSources, ImportFactsMatchAPlainCount)
{
    std::mt19937 rng(56);
    const char* pool[] = {"a@x.fr", "A@x.fr", " a@x.fr", "b@x.fr ", "not an address", "", " ", "c@y.org", "d@y.org",
                          "e@z.net", "f@z.net", "g@z.net"};
    for (int round = 0; round < 40; ++round) {
        std::string text = "Email;Nom\r\n";
        const int rows = 1 + int(rng() % 300);
        std::vector<std::string> cells;
        for (int r = 0; r < rows; ++r) {
            std::string cell = rng() % 3 ? std::string(pool[rng() % 12]) : "u" + std::to_string(rng() % 200) + "@w.fr";
            cells.push_back(cell);
            text += cell + ";n\r\n";
        }
        const QString file = test_env::WriteFile(test_env::Home() + QStringLiteral("/facts.csv"),
                                                 QByteArray(text.data(), qsizetype(text.size())));
        TRecipientList list;
        ASSERT_TRUE(list.Load(file));
        ASSERT_EQ(list.List().GetRowCount(), rows);
        const int first = round % 2 ? int(rng() % (rows + 1)) : 0;
        const TImportFacts facts = CountImportFacts(list, first);
        TImportFacts plain;
        std::set<std::string> seen;
        for (int r = 0; r < rows; ++r) {
            const int counted = r >= first;
            const std::string address = TrimText(cells[size_t(r)]);
            if (address.empty()) {
                plain.WithoutAddress += counted;
                continue;
            }
            plain.Invalid += IsValidEmail(address) ? 0 : counted;
            plain.Duplicates += seen.insert(address).second ? 0 : counted;
        }
        EXPECT_EQ(facts.Duplicates, plain.Duplicates) << round;
        EXPECT_EQ(facts.Invalid, plain.Invalid) << round;
        EXPECT_EQ(facts.WithoutAddress, plain.WithoutAddress) << round;
    }
}

TEST(RecipientSources, DatabaseRoadAndCancel)
{
    TDictionary dictionary;
    THost host;
    const QString types = test_env::WriteFile(test_env::Home() + QStringLiteral("/dbtypes.ini"),
        "[SQLite]\r\nCaption=SQLite\r\nFilter=SQLite|*.db\r\nBackend=sqlite\r\n");
    TDestImportForm import(nullptr, types);
    TRecipientSources sources(host, import);
    const QString base = MakeBase(test_env::Home() + QStringLiteral("/base.db"));
    QString asked;
    import.OnChooseFile = [&](const QString&, const QString& folder, const QString&, const QString& preselected) {
        asked = folder + QLatin1Char('|') + preselected;
        return base;
    };
    sources.OnChooseDatabaseType = [] { return 0; };
    TModalAnswers answers;
    sources.ImportRecipientsFromDatabase();
    EXPECT_EQ(host.List.List().GetRowCount(), 50);
    EXPECT_EQ(host.Source, base);
    ASSERT_EQ(answers.Messages.size(), 1);
    EXPECT_EQ(answers.Messages[0], QStringLiteral("50 recipients were imported."));
    EXPECT_FALSE(import.isVisible());

    // The next dialog opens where the last file was; Cancel during the
    // output pass keeps the file and the list.
    const int rowsBefore = host.List.List().GetRowCount();
    import.OnProgress = [&](int position) {
        EXPECT_TRUE(import.isVisible());
        EXPECT_TRUE(import.Busy());
        if (position == 10 && import.Message()->text() == TranslateQ("qsImportLabel"))
            import.PressCancel();
    };
    sources.ImportRecipientsFromDatabase();
    EXPECT_EQ(asked, test_env::Home() + QStringLiteral("|base.db"));
    EXPECT_EQ(host.List.List().GetRowCount(), rowsBefore);
    EXPECT_FALSE(QFileInfo::exists(host.RecipientsFile()));  // the campaign's file waits for a save
    EXPECT_EQ(answers.Messages.size(), 2);  // "no recipient was imported"

    // A cancelled file dialog: nothing, not even a message; no type: refused.
    import.OnChooseFile = [](auto&&...) { return QString(); };
    sources.ImportRecipientsFromDatabase();
    EXPECT_EQ(answers.Messages.size(), 2);
    TDestImportForm none(nullptr, test_env::Home() + QStringLiteral("/missing.ini"));
    TRecipientSources refused(host, none);
    refused.ImportRecipientsFromDatabase();
    ASSERT_EQ(answers.Messages.size(), 3);
    EXPECT_EQ(answers.Messages[2], TranslateQ("qsNoAdoDrivers"));
}

// Every import road drops the blanks around the values it brings, whoever
// wrote them: a text file (quoted values), the collected addresses, a SQLite
// base, the same through ODBC, a dBase file and a vCard book, replacing the
// list or added to it.
TEST(RecipientSources, EveryImportRoadTrimsTheValues)
{
    TDictionary dictionary;
    const QString dir = test_env::NewFolder(QStringLiteral("blanks"));
    const QByteArray name = "  Th\xE9o ", address = "  theo.moreau@example.fr ";
    const QString text = test_env::WriteFile(dir + QStringLiteral("/list.txt"),
                                             "\"Nom\";\"Email\"\r\n\"" + name + "\";\"" + address + "\"\r\n");
    const QString base = dir + QStringLiteral("/base.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("blanks"));
        db.setDatabaseName(base);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE clients (nom TEXT, email TEXT)")));
        q.prepare(QStringLiteral("INSERT INTO clients VALUES (?, ?)"));
        q.addBindValue(QString::fromLatin1(name));
        q.addBindValue(QString::fromLatin1(address));
        ASSERT_TRUE(q.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("blanks"));
    const QString dbf = dir + QStringLiteral("/clients.dbf");
    {
        DBFHandle h = DBFCreateEx(QFile::encodeName(dbf).constData(), "UTF-8");
        ASSERT_NE(h, nullptr);
        DBFAddField(h, "nom", FTString, 40, 0);
        DBFAddField(h, "email", FTString, 40, 0);
        DBFWriteStringAttribute(h, 0, 0, QString::fromLatin1(name).toUtf8().constData());
        DBFWriteStringAttribute(h, 0, 1, address.constData());
        DBFClose(h);
    }
    const QString vcf = test_env::WriteFile(dir + QStringLiteral("/book.vcf"),
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Th\xC3\xA9o\r\nN:Moreau;Th\xC3\xA9o;;;\r\nEMAIL: " + address + "\r\nEND:VCARD\r\n");
    const QString types = test_env::WriteFile(dir + QStringLiteral("/dbtypes.ini"),
        "[SQLite]\r\nCaption=SQLite\r\nFilter=SQLite|*.db\r\nBackend=sqlite\r\n"
        "[ODBC]\r\nCaption=ODBC\r\nFilter=SQLite|*.db\r\nBackend=odbc\r\nOdbcDriver=SQLite3\r\n"
        "[dBase]\r\nCaption=dBase\r\nFilter=dBase|*.dbf\r\nBackend=dbase\r\nOneTablePerFile=1\r\n");
    {
        RegistryStore reg;
        ASSERT_TRUE(reg.OpenKey(std::string(fixed_names::ProductKey) + "\\filenames", true));
        reg.WriteString(CollectedValueName, cp1252::FromQString(text));
    }
    THost host;
    TDestImportForm import(nullptr, types);
    ASSERT_EQ(import.DatabaseTypes().size(), 3u) << "the SQLite ODBC driver is installed";
    TRecipientSources sources(host, import);
    // "Add to the list?" gets `answer`; the report, OK.
    QString answer;
    TWindowWatch boxes([&](QWidget* w, int) {
        auto* b = w->findChild<QPushButton*>(answer);
        if (!b || !b->isVisible())
            b = w->findChild<QPushButton*>(QStringLiteral("BtnOk"));
        if (b && b->isVisible())
            b->click();
    });
    int type = 0;
    sources.OnChooseDatabaseType = [&] { return type; };
    QString chosenFile;
    import.OnChooseFile = [&](auto&&...) { return chosenFile; };
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"text", [&] { host.Chosen << text; sources.RunSource(srText); }},
        {"collected", [&] { sources.RunSource(srCollected); }},
        {"sqlite", [&] { type = 0, chosenFile = base; sources.RunSource(srDatabase); }},
        {"odbc", [&] { type = 1, chosenFile = base; sources.RunSource(srDatabase); }},
        {"dbase", [&] { type = 2, chosenFile = dbf; sources.RunSource(srDatabase); }},
        {"vcard", [&] { chosenFile = vcf; sources.RunSource(srWab); }},
    };
    for (const bool adding : {false, true}) {
        answer = QLatin1String(adding ? "BtnYes" : "BtnNo");
        for (const auto& [road, run] : roads) {
            // Replacing an empty list, or adding to a list of one row.
            TDataList& list = host.List.List();
            host.List.Load(QString());
            if (adding) {
                list.InsertField(0, ftString, ckEmail, 0, "Email", "");
                list.AddRow("first@example.fr");
            }
            run();
            const int email = list.FindContentField(ckEmail);
            ASSERT_GE(email, 0) << road;
            ASSERT_EQ(list.GetRowCount(), adding ? 2 : 1) << road << (adding ? " added" : " replaced");
            TRow* row = list.GetRow(list.GetRowCount() - 1);
            EXPECT_EQ(row->GetField(email), "theo.moreau@example.fr") << road << (adding ? " added" : " replaced");
            for (int f = 0; f < list.GetFieldCount(); ++f) {
                const std::string v = row->GetField(f);
                EXPECT_EQ(v, TrimText(v)) << road << (adding ? " added" : " replaced") << ", field " << f;
            }
        }
    }
    RegistryStore reg;
    if (reg.OpenKey(std::string(fixed_names::ProductKey) + "\\filenames", false))
        reg.DeleteValue(CollectedValueName);
}

TEST(RecipientSources, AddressBookAndContacts)
{
    TDictionary dictionary;
    THost host;
    TDestImportForm import;
    TRecipientSources sources(host, import);
    const QString vcf = test_env::WriteFile(test_env::Home() + QStringLiteral("/book.vcf"),
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ana\r\nEMAIL:ana@x.fr\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bad\r\nEMAIL:bad\r\nEND:VCARD\r\n");
    int asked = 0;
    QString offered;
    import.OnChooseFile = [&](const QString&, const QString&, const QString&, const QString& file) {
        ++asked;
        offered = file;
        return vcf;
    };
    TModalAnswers answers;
    // The address book is offered at each import, the one chosen last first.
    sources.ImportRecipientsFromWab();
    sources.ImportRecipientsFromWab();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(offered, QStringLiteral("book.vcf"));
    // The card without a valid address is named in the report.
    EXPECT_TRUE(answers.Messages.last().contains(TranslateQ("qsImportReportSkippedCard").replace(QLatin1String("%d"), QLatin1String("1"))))
        << answers.Messages.last().toStdString();
    EXPECT_EQ(host.Source, QStringLiteral("WAB"));
    EXPECT_EQ(host.List.List().GetRowCount(), 1);
    EXPECT_EQ(ImportSourceText(QStringLiteral("wab")), TranslateQ("qsWindowsAddressBook"));
    sources.ImportRecipientsFromOutlook();
    EXPECT_EQ(host.Source, QStringLiteral("OTL"));
    EXPECT_EQ(host.List.List().GetRowCount(), 1);
    // Collected addresses without the setting: the message only.
    sources.ImportRecipientsFromCollectedFile();
    EXPECT_EQ(answers.Messages.last(), TranslateQ("qsNoDromble"));
    // The list-cleaning program missing: the offer opens.
    sources.RunListCleaningTool();
    EXPECT_EQ(host.Source, QStringLiteral("offer"));
}

// The contacts import keeps a card when any value of its line is an
// address: the full name will do. A ";" inside a value is no column break,
// so a name that only ends like an address leaves its card out.
TEST(RecipientSources, ContactsKeepTheCardsWhoseLineHoldsAnAddress)
{
    TDictionary dictionary;
    THost host;
    TDestImportForm import;
    TRecipientSources sources(host, import);
    const QString vcf = test_env::WriteFile(test_env::Home() + QStringLiteral("/contacts.vcf"),
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Agathe\r\nEMAIL:agathe@exemple.fr\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:ben@exemple.fr\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Chez Paul\\;paul@exemple.fr\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Denise\r\nEMAIL:denise\r\nEND:VCARD\r\n");
    import.OnChooseFile = [&](const QString&, const QString&, const QString&, const QString&) { return vcf; };
    TModalAnswers answers;
    sources.ImportRecipientsFromOutlook();
    EXPECT_EQ(host.Source, QStringLiteral("OTL"));
    EXPECT_EQ(import.SkippedContacts(), 2);
    ASSERT_FALSE(answers.Messages.isEmpty());
    EXPECT_TRUE(answers.Messages.last().contains(TranslateQ("qsImportReportSkippedCards").replace(QLatin1String("%d"), QLatin1String("2"))))
        << answers.Messages.last().toStdString();
    TDataList& l = host.List.List();
    ASSERT_EQ(l.GetRowCount(), 2);
    ASSERT_EQ(l.GetFieldCaption(0), Translate("qsAlias"));
    EXPECT_EQ(l.GetRow(0)->GetField(0), "Agathe");
    EXPECT_EQ(l.GetRow(1)->GetField(0), "ben@exemple.fr");
}

}  // namespace
