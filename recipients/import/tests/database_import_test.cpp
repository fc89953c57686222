/*
 * Checks the database import end to end: small SQLite and dBase files are built from one shared
 * set of records, imported into a recipients text file, and the result compared byte for byte with
 * the expected text. The import is steered through a hooks object, whose callbacks choose the
 * table and fields, follow the passes and raise the stop or cancel flags. Failed or cancelled runs
 * must return 0 and leave the previous destination file as it was. The last test needs no database
 * file and covers the type list, file filters and ODBC value quoting.
 */
#include "recipients/import/database_import.h"
#include "recipients/recipient_list.h"

#include "platform/testing/test_env.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <shapefil.h>

namespace {

// Records of the test table: the first field is empty everywhere, values hold
// accents (UTF-8 in the databases), ";", quotes and line breaks, and one
// record is empty.
struct TRecord {
    const char* Code;
    const char* Name;
    const char* Email;
    const char* Note;
};
// The second record is empty in all its fields and gives no output line, so a full import returns
// 3 although the table holds 4 records.
const TRecord kRecords[] = {
    {"", "Andr\xC3\xA9 L\xC3\xA9vy", "andre@levy.fr", "Client; fid\xC3\xA8le"},
    {"", "", "", ""},
    {"", "Zo\xC3\xA9 \"la grande\"", "zoe@exemple.fr", "ligne 1\nligne 2"},
    {"", "Sans note", "sans@note.fr", ""},
};
// The import text those give (Windows-1252; the empty first field left out).
const char kExpected[] =
    "\"nom\";\"email\";\"note\"\r\n"
    "\"Andr\xE9 L\xE9vy\";\"andre@levy.fr\";\"Client; fid\xE8le\"\r\n"
    "\"Zo\xE9 \"\"la grande\"\"\";\"zoe@exemple.fr\";\"ligne 1\nligne 2\"\r\n"
    "\"Sans note\";\"sans@note.fr\";\"\"\r\n";

// Builds a table from kRecords and returns the path, so a call can stand directly in a case list.
// With `second` set, an extra table "autres" is added, which leaves the import a real choice to
// make; without it the base holds a single table.
QString MakeSqlite(const QString& file, const QString& table = QStringLiteral("clients"), bool second = true)
{
    {
        // The inner block ends the life of `db` and `q` before removeDatabase runs; Qt requires
        // that no object still uses a connection when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        // Quoted as an SQL identifier, with inner quotes doubled: we"ird; DROP becomes "we""ird;
        // DROP", so the semicolon stays part of the name.
        const QString t = QStringLiteral("\"%1\"").arg(QString(table).replace(QLatin1Char('"'), QStringLiteral("\"\"")));
        EXPECT_TRUE(q.exec(QStringLiteral("CREATE TABLE %1 (code TEXT, nom TEXT, email TEXT, note TEXT)").arg(t)));
        for (const TRecord& r : kRecords) {
            q.prepare(QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?, ?)").arg(t));
            // Empty strings are bound as NULL, so the import meets missing values here and not
            // zero-length text.
            for (const char* v : {r.Code, r.Name, r.Email, r.Note})
                q.addBindValue(*v ? QVariant(QString::fromUtf8(v)) : QVariant());
            EXPECT_TRUE(q.exec());
        }
        if (second) {
            EXPECT_TRUE(q.exec(QStringLiteral("CREATE TABLE autres (x TEXT)")));
        }
        db.close();
    }
    // Frees the connection name, which the next call uses again.
    QSqlDatabase::removeDatabase(QStringLiteral("maker"));
    return file;
}

// The dBase twin of MakeSqlite: same field names, same records, so both can be held against
// kExpected.
QString MakeDbf(const QString& file)
{
    // The code page is declared because the strings of kRecords are written as raw UTF-8 bytes.
    DBFHandle h = DBFCreateEx(QFile::encodeName(file).constData(), "UTF-8");
    EXPECT_NE(h, nullptr);
    for (const char* f : {"code", "nom", "email", "note"})
        DBFAddField(h, f, FTString, 60, 0);
    // Records must be written in rising order from 0: shapelib adds a record when the index equals
    // the current count and refuses one beyond it.
    int i = 0;
    for (const TRecord& r : kRecords) {
        int f = 0;
        for (const char* v : {r.Code, r.Name, r.Email, r.Note}) {
            // Empty values become NULL fields, as in MakeSqlite.
            if (*v)
                DBFWriteStringAttribute(h, i, f, v);
            else
                DBFWriteNULLAttribute(h, i, f);
            ++f;
        }
        ++i;
    }
    DBFClose(h);
    return file;
}

// The backend doubles as the type's name, which labels failed checks. The ODBC settings are filled
// in for every backend; the "odbc" cases need a driver registered as SQLite3.
TDatabaseType Type(const char* backend, bool oneTablePerFile = false)
{
    TDatabaseType t;
    t.Name = backend;
    t.Backend = backend;
    t.OneTablePerFile = oneTablePerFile;
    t.OdbcDriver = "SQLite3";
    t.OdbcFileKey = "DATABASE";
    return t;
}

TEST(DatabaseImport, EachBackendGivesTheSameList)
{
    const QString dir = test_env::NewFolder(QStringLiteral("db"));
    struct {
        TDatabaseType type;
        QString file;
    } const cases[] = {
        {Type("sqlite"), MakeSqlite(dir + QStringLiteral("/base.sqlite"))},
        // Through the ODBC driver.
        {Type("odbc"), MakeSqlite(dir + QStringLiteral("/base odbc.db"))},
        {Type("dbase", true), MakeDbf(dir + QStringLiteral("/clients.dbf"))},
    };
    for (const auto& c : cases) {
        // The test never creates the "out" folder itself, so the import has to.
        const QString dest = dir + QStringLiteral("/out/Recipients.txt");
        // Without this, a backend that wrote nothing could pass on the file left by the one
        // before.
        QFile::remove(dest);
        QStringList offered;
        TDatabaseImportHooks hooks;
        hooks.ChooseTable = [&](const QStringList& tables) {
            offered = tables;
            return int(tables.indexOf(QStringLiteral("clients")));
        };
        EXPECT_EQ(ImportDatabaseFile(c.type, c.file, dest, true, {}, hooks), 3) << c.type.Name;
        EXPECT_EQ(test_env::ReadFile(dest), QByteArray(kExpected)) << c.type.Name;
        // Both SQLite bases hold "clients" and "autres". The dBase case is left out because there
        // the file itself stands for the table.
        if (c.type.Backend != "dbase") {
            EXPECT_EQ(offered.size(), 2) << c.type.Name;
        }

        // The grid reads the same three rows, the note kept in its column.
        TRecipientList list;
        ASSERT_TRUE(list.Load(dest));
        ASSERT_EQ(list.List().GetRowCount(), 3) << c.type.Name;
        ASSERT_EQ(list.List().GetFieldCount(), 3 + 2) << c.type.Name;  // with the sent flag and digest
        // The row holds a line break: its quotes are doubled, and the loader keeps them so.
        EXPECT_EQ(list.List().GetRow(1)->GetField(0), "Zo\xE9 \"\"la grande\"\"");
        EXPECT_EQ(list.List().GetRow(0)->GetField(2), "Client; fid\xE8le");
        EXPECT_EQ(list.List().GetRow(2)->GetField(1), "sans@note.fr");
        // No temporary file is left beside the destination.
        EXPECT_EQ(QDir(dir + QStringLiteral("/out")).entryList({QStringLiteral("Bre*")}, QDir::Files), QStringList());
    }
}

// PassStart notes which pass is running, and Progress raises a flag once that pass reaches the
// position of the case.
TEST(DatabaseImport, StopAndCancel)
{
    const QString dir = test_env::NewFolder(QStringLiteral("db"));
    const QString base = MakeSqlite(dir + QStringLiteral("/base.sqlite"));
    const QString dest = test_env::WriteFile(dir + QStringLiteral("/Recipients.txt"), "old list\r\n");
    const TDatabaseType type = Type("sqlite");
    struct {
        const char* pass;
        int at;
        // True raises Abort, which drops the import; false raises Stop, which ends only the
        // current pass and keeps its result.
        bool abort;
        int result;
        QByteArray file;
    } const cases[] = {
        // Cancel in either pass keeps the old file.
        {"qsImportAnalyse", 1, true, 0, "old list\r\n"},
        {"qsImportLabel", 2, true, 0, "old list\r\n"},
        // OK in the analysis: the fields found in the first record only.
        {"qsImportAnalyse", 1, false, 3,
         "\"nom\";\"email\";\"note\"\r\n\"Andr\xE9 L\xE9vy\";\"andre@levy.fr\";\"Client; fid\xE8le\"\r\n"
         "\"Zo\xE9 \"\"la grande\"\"\";\"zoe@exemple.fr\";\"ligne 1\nligne 2\"\r\n\"Sans note\";\"sans@note.fr\";\"\"\r\n"},
        // OK in the output pass ends the file there and keeps it.
        {"qsImportLabel", 1, false, 1, "\"nom\";\"email\";\"note\"\r\n\"Andr\xE9 L\xE9vy\";\"andre@levy.fr\";\"Client; fid\xE8le\"\r\n"},
    };
    for (const auto& c : cases) {
        // Restored for each case, since the stopped imports replace the file.
        test_env::WriteFile(dest, "old list\r\n");
        TDatabaseImportHooks hooks;
        std::string pass;
        hooks.ChooseTable = [](const QStringList& t) { return int(t.indexOf(QStringLiteral("clients"))); };
        // Both passes announce 4, so the empty record counts as a position even though it is not
        // written.
        hooks.PassStart = [&](const char* key, int count) {
            pass = key;
            EXPECT_EQ(count, 4);
        };
        hooks.Progress = [&](int pos) {
            if (pass == c.pass && pos == c.at)
                (c.abort ? hooks.Abort : hooks.Stop) = true;
        };
        EXPECT_EQ(ImportDatabaseFile(type, base, dest, true, {}, hooks), c.result) << c.pass << c.at;
        EXPECT_EQ(test_env::ReadFile(dest), c.file) << c.pass << c.at;
        // The two files are the base and the destination; a third would be a leftover.
        EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2) << "a temporary file was left";
    }
}

TEST(DatabaseImport, ChoicesErrorsAndNames)
{
    const QString dir = test_env::NewFolder(QStringLiteral("db"));
    const QString dest = test_env::WriteFile(dir + QStringLiteral("/Recipients.txt"), "old\r\n");
    TDatabaseImportHooks hooks;
    // A table name that needs escaping, named by the caller.
    const QString odd = MakeSqlite(dir + QStringLiteral("/odd.db"), QStringLiteral("we\"ird; DROP"), false);
    EXPECT_EQ(ImportDatabaseFile(Type("sqlite"), odd, dest, true, QStringLiteral("we\"ird; DROP"), hooks), 3);
    // Chosen fields without the analysis; none chosen, a missing table and a
    // damaged file give 0 and keep the file.
    hooks.ChooseFields = [](const std::vector<std::string>& f) {
        // All four fields are offered, even the empty "code", as no analysis has dropped it. The
        // answer below has only three entries: the third keeps "email", and "note", beyond its
        // end, counts as not chosen.
        EXPECT_EQ(f.size(), 4u);
        return std::vector<bool>{false, false, true};
    };
    // No table is named and no ChooseTable hook is set: the base's only table is taken.
    EXPECT_EQ(ImportDatabaseFile(Type("sqlite"), odd, dest, false, {}, hooks), 3);
    EXPECT_EQ(test_env::ReadFile(dest), QByteArray("\"email\"\r\n\"andre@levy.fr\"\r\n\"zoe@exemple.fr\"\r\n\"sans@note.fr\"\r\n"));
    test_env::WriteFile(dest, "old\r\n");
    hooks.ChooseFields = [](const std::vector<std::string>&) { return std::vector<bool>{}; };
    EXPECT_EQ(ImportDatabaseFile(Type("sqlite"), odd, dest, false, {}, hooks), 0);
    EXPECT_EQ(ImportDatabaseFile(Type("sqlite"), odd, dest, true, QStringLiteral("none"), hooks), 0);
    // SQLite may open such a file without complaint and report the damage only at the first query,
    // so a successful open proves nothing.
    const QString bad = test_env::WriteFile(dir + QStringLiteral("/bad.db"), QByteArray(4096, 'x'));
    EXPECT_EQ(ImportDatabaseFile(Type("sqlite"), bad, dest, true, {}, hooks), 0);
    EXPECT_EQ(test_env::ReadFile(dest), QByteArray("old\r\n"));

    // One table per file: the file's name, or name#extension when the folder has no such table.
    const QStringList tables{QStringLiteral("clients"), QStringLiteral("autres")};
    // The match ignores letter case, and the result keeps the file's spelling: "Clients", not
    // "clients".
    EXPECT_EQ(OneFileTableName(tables, QStringLiteral("/d/Clients.dbf")), QStringLiteral("Clients"));
    EXPECT_EQ(OneFileTableName(tables, QStringLiteral("/d/clients.dat")), QStringLiteral("clients"));
    EXPECT_EQ(OneFileTableName(tables, QStringLiteral("/d/liste.dat")), QStringLiteral("liste#dat"));
    const QString other = dir + QStringLiteral("/dbf/");
    QDir().mkpath(other);
    MakeDbf(other + QStringLiteral("liste.dat"));
    // ChooseFields still answers with no field here, yet three rows arrive: with the analysis on,
    // that answer does not decide.
    EXPECT_EQ(ImportDatabaseFile(Type("dbase", true), other + QStringLiteral("liste.dat"), dest, true, {}, hooks), 3);
}

TEST(DatabaseImport, TypesFiltersAndBraces)
{
    const QString ini = test_env::WriteFile(test_env::Home() + QStringLiteral("/dbtypes.ini"),
        "[SQLite]\r\nCaption=SQLite (*.db)\r\nFilter=SQLite (*.db)|*.db;*.sqlite\r\nBackend=sqlite\r\n"
        "[Broken]\r\nCaption=Nothing ()\r\nFilter=x|*.x\r\nBackend=sqlite\r\n"
        "[NoFilter]\r\nCaption=No filter\r\nBackend=sqlite\r\n"
        "[Missing driver]\r\nCaption=M (*.m)\r\nFilter=M|*.m\r\nBackend=odbc\r\nOdbcDriver=No Such Driver\r\n"
        "[SQLite ODBC]\r\nCaption=S (*.db)\r\nFilter=S|*.db\r\nBackend=odbc\r\nOdbcDriver=SQLite3\r\n"
        "[dBase]\r\nCaption=dBase (*.dbf)\r\nFilter=dBase (*.dbf)|*.dbf\r\nOneTablePerFile=1\r\nBackend=dbase\r\n");
    std::vector<std::string> names;
    for (const TDatabaseType& t : LoadDatabaseTypes(ini))
        names.push_back(t.Name);
    // Three sections are dropped: Broken has empty brackets in its caption, NoFilter lacks a
    // filter, and Missing driver names an ODBC driver that is not installed. The others keep the
    // order of the file.
    EXPECT_EQ(names, (std::vector<std::string>{"SQLite", "SQLite ODBC", "dBase"}));
    EXPECT_TRUE(LoadDatabaseTypes(ini).back().OneTablePerFile);
    // The shipped list offers at least the built-in backends.
    EXPECT_GE(LoadDatabaseTypes(QStringLiteral(KESTRAP_SOURCE_DIR "/data/dbtypes.ini")).size(), 2u);

    // The pattern list replaces the brackets of the caption, or is added when it has none, as with
    // "All".
    EXPECT_EQ(QtFileFilter("SQLite (*.db)|*.db;*.sqlite|All|*.*"), QStringLiteral("SQLite (*.db *.sqlite);;All (*.*)"));
    EXPECT_TRUE(FilterHasExtension("dBase (*.dbf)|*.dbf", QStringLiteral("/a/b.DBF")));
    // The whole extension has to match: "db" is only the start of "dbf".
    EXPECT_FALSE(FilterHasExtension("dBase (*.dbf)|*.dbf", QStringLiteral("/a/b.db")));
    // Only a value that could end the attribute is braced (drivers differ in
    // reading braces); then every "}" is doubled.
    EXPECT_EQ(OdbcValue(QStringLiteral("/a}b;c")), QStringLiteral("{/a}}b;c}"));
    EXPECT_EQ(OdbcValue(QStringLiteral("/a b/c.db")), QStringLiteral("/a b/c.db"));
    // An opening brace alone also causes bracing, but is not doubled itself.
    EXPECT_EQ(OdbcValue(QStringLiteral("/a{b")), QStringLiteral("{/a{b}"));
}

}  // namespace
