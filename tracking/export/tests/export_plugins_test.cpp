/*
 * Runs whole exports through the text, CSV and database plug-ins and compares what comes out of
 * the files, and also checks the separator, character and column name helpers and the saved
 * options. An export test sets the options on the engine's own plug-in, calls Execute with a
 * format number and reads the result back with ReadAll or ReadTable. Files go into a temporary
 * folder that is removed with its QTemporaryDir object. Expected rows depend on the tags and the
 * hidden row of Recipients.
 */
#include "export_fixture.h"
#include "tracking/export/export_database.h"
#include "tracking/export/export_text.h"
#include "platform/profile_ini.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::string ReadAll(const QString& path)
{
    QFile f(path);
    // The marker tells a file that was never made from an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

TEST(ExportPlugins, UnescapedSeparators)
{
    struct Case {
        const char* in;
        // A std::string and not a plain pointer, because one result holds a zero byte that would
        // end a C string.
        std::string out;
    } cases[] = {
        {"\\x3B", ";"}, {"\\59", ";"}, {"\\q", "q"}, {"\\t|\\r\\n", "\t|\r\n"}, {"\\\"\\'\\\\", "\"'\\"},
        {"\\x", std::string(1, '\0')},  // no digit: byte 0
        {"\\x41B", "AB"},               // at most two hexadecimal digits
        {"\\3591", "g1"},               // at most three decimal digits, low eight bits (359 = 0x167)
        {"a\\", "a\\"},                 // a backslash at the end stays
        {"\\f\\v\\a\\b", "\f\v\a\b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnescapeSeparator(c.in), c.out) << c.in;
}

TEST(ExportPlugins, UpperCaseAndDosTables)
{
    // The accented e, a and c lose their accents, while the bytes F1, FF and C6 come out
    // unchanged. The literal is split because "EAC" would otherwise be read as more digits of the
    // hexadecimal escape.
    EXPECT_EQ(ExportUpperCase("\xF1\xE9\xE0\xE7\xFF\xC6z"), "\xF1" "EAC\xFF\xC6Z");
    // Byte 80 has no counterpart in the DOS table and becomes a question mark.
    EXPECT_EQ(ToDosCharset("\xE9\xE8\xE0\xE7\x80" "a"), "\x82\x8A\x85\x87?a");
}

TEST(ExportPlugins, ColumnNames)
{
    // Accents go, and the run "--" becomes a single underscore. Names that turn out alike are
    // numbered, and the real "Prenom1" then has to give way too, since the second column already
    // took M_Prenom1.
    EXPECT_EQ(ExportColumnNames({"Pr\xE9nom", "Prenom", "Prenom", "a--b c", "Prenom1"}),
              (std::vector<std::string>{"M_Prenom", "M_Prenom1", "M_Prenom2", "M_a_b_c", "M_Prenom3"}));
    // With a limit of ten characters the number replaces the last one, so the name stays within
    // the limit.
    EXPECT_EQ(ExportColumnNames({"Adresse \xE9lectronique", "Adresse \xE9lectronique"}, 10),
              (std::vector<std::string>{"M_Adresse_", "M_Adresse1"}));
}

TEST(ExportPlugins, TextAppendsWithOneHeaderAndQuotesAsAsked)
{
    UseShippedDictionary();
    QTemporaryDir dir;
    auto list = Recipients();
    TDataExportEngine engine;
    engine.SetDataList(list.get());
    engine.SetExported("Nom;Pr\xE9nom");
    auto* text = static_cast<TPluginText*>(engine.Plugin(0));
    text->Folder = dir.path();
    TPluginTextOptions& o = text->TextOptions();
    o.FileName = "sub/export.txt";  // relative to the campaign; the folder is made
    o.Quote = 3;
    // Number 9 selects the custom text below, where "\x7C" is 7 * 16 + 12 = 124, the bar.
    o.ColSeparator = 9;
    o.ColCustomSeparator = "\\x7C";
    o.Flags = TPluginTextOptions::tfHeader | TPluginTextOptions::tfUpperCase;
    // Two rows are tagged but the filters hide Roy, so a run writes the one row of Lévy.
    engine.Execute(rcTagged, true, 0);
    engine.Execute(rcTagged, true, 0);
    // The second run found a file that was not empty and added no header. The names are in upper
    // case like the values, but without the brackets.
    EXPECT_EQ(ReadAll(dir.filePath("sub/export.txt")), "NOM|PRENOM\r\n[LEVY]|[ELISE]\r\n[LEVY]|[ELISE]\r\n");

    // The earlier content must go, and without tfHeader the new file starts directly with a row.
    text->Erase = true;
    o.Flags = TPluginTextOptions::tfDos;
    o.Quote = 2;
    engine.Execute(rcAll, true, 0);  // the quotes inside stay as they are
    EXPECT_EQ(ReadAll(dir.filePath("sub/export.txt")),
              "\"Durand\"|\"Anne\"\r\n\"L\x82vy\"|\"\x90lise\"\r\n\"Hugo\"|\"No\x89l \"le grand\"\"\r\n");

    // No qualifying row writes the header only, and a file that cannot be
    // made is no target.
    o.Flags = TPluginTextOptions::tfHeader;
    // No criteria handler is set, so no row qualifies; the header still appears because Open
    // writes it before any row is taken.
    engine.Execute(rcCriteria, false, 0);
    EXPECT_EQ(ReadAll(dir.filePath("sub/export.txt")), "Nom|Pr\xE9nom\r\n");
    // The path uses an existing file as a folder, so neither the folder nor the file can be made.
    // Open answers false and Execute must return without throwing.
    o.FileName = dir.filePath("sub/export.txt/inside.txt");
    engine.Execute(rcAll, false, 0);
}

TEST(ExportPlugins, CsvQuotesFieldsThatNeedIt)
{
    UseShippedDictionary();
    QTemporaryDir dir;
    auto list = Recipients();
    // A semicolon inside the value forces the quotes in the first row.
    list->GetRow(0)->SetField(0, "Du;rand");
    TDataExportEngine engine;
    engine.SetDataList(list.get());
    engine.SetExported("Nom;Pr\xE9nom");
    auto* csv = static_cast<TPluginText*>(engine.Plugin(1));
    EXPECT_TRUE(csv->Options().FixedLayout);
    csv->TextOptions().FileName = dir.filePath("x.csv");
    csv->TextOptions().ColSeparator = 3;  // ignored: the layout is fixed
    engine.Execute(rcUntagged, true, 1);
    // Hugo's value ends in three quotes: the inner one doubled, then the closing one.
    EXPECT_EQ(ReadAll(dir.filePath("x.csv")), "Nom;Pr\xE9nom\r\n\"Du;rand\";Anne\r\nHugo;\"No\xEBl \"\"le grand\"\"\"\r\n");
}

// Gives each record as "column=value;" pairs in the order of insertion, which is that of rowid
// here.
std::vector<std::string> ReadTable(const QString& file, const QString& table)
{
    std::vector<std::string> rows;
    {
        // The inner block ends the life of the query and the connection object before
        // removeDatabase, which Qt requires to drop a connection that is no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "readback");
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec("SELECT * FROM " + QuoteSqlIdentifier(table) + " ORDER BY rowid"));
        while (q.next()) {
            std::string row;
            for (int i = 0; i < q.record().count(); ++i)
                row += q.record().fieldName(i).toStdString() + "=" + q.value(i).toString().toStdString() + ";";
            rows.push_back(row);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("readback");
    return rows;
}

TEST(ExportPlugins, SqliteRoundTripWithAHostileTableName)
{
    UseShippedDictionary();
    QTemporaryDir dir;
    const QString file = dir.filePath("export.sqlite");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "setup");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        // This table is the witness: it has to survive the export into the oddly named one.
        QSqlQuery(db).exec("CREATE TABLE keep (a TEXT)");
        db.close();
    }
    QSqlDatabase::removeDatabase("setup");

    auto list = Recipients();
    // The two names differ by an accent alone and lead to the same column name, so the second is
    // numbered.
    list->Fields().GetFieldDef(0)->Name = "Pr\xE9nom";  // two columns named alike
    list->Fields().GetFieldDef(1)->Name = "Prenom";
    TDataExportEngine engine;
    engine.SetDataList(list.get());
    engine.SetExported("Pr\xE9nom;Prenom;Email");
    // The format is looked up by name, so the test does not depend on its place in the list.
    int format = -1;
    for (int i = 0; i < int(engine.Formats().size()); ++i)
        if (engine.Formats()[size_t(i)].Name == "SQLite")
            format = i;
    ASSERT_GE(format, 0);
    auto* db = static_cast<TADOExportPlugin*>(engine.PluginOfFormat(format));
    // The quote in the name would end an identifier that is not escaped, and the rest would then
    // run as SQL and drop the table "keep".
    const QString table = QStringLiteral("x\"; DROP TABLE keep; --");
    db->DbOptions().Base = file;
    db->DbOptions().Table = table;
    db->DbOptions().Flags = TADOExportPluginOptions::dfUpperCase;
    engine.Execute(rcTagged, true, format);
    // One row a run, as Roy is hidden: the table must hold two after this.
    engine.Execute(rcTagged, true, format);  // appended
    std::vector<std::string> rows = ReadTable(file, table);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "M_Prenom=LEVY;M_Prenom1=ELISE;M_Email=ELISE@EXEMPLE.FR;");
    // ReadTable also expects its SELECT to succeed, so a dropped table would fail the test there.
    EXPECT_EQ(ReadTable(file, "keep").size(), 0u);  // still there, empty

    // The assignment replaces dfUpperCase as well, so the values below keep their case and
    // accents.
    db->DbOptions().Flags = TADOExportPluginOptions::dfEmptyTable;
    engine.Execute(rcCriteria, false, format);  // emptied, and no empty record
    EXPECT_TRUE(ReadTable(file, table).empty());
    engine.Execute(rcAll, true, format);
    rows = ReadTable(file, table);
    // The three visible rows are Durand, Lévy and Hugo, which puts Hugo at index 2.
    ASSERT_EQ(rows.size(), 3u);
    // toStdString gives UTF-8, so the single byte EB of the list reads back as C3 AB.
    EXPECT_EQ(rows[2], "M_Prenom=Hugo;M_Prenom1=No\xC3\xAB" "l \"le grand\";M_Email=noel@exemple.fr;");

    // SQLite makes a missing file but not a missing folder. The database plug-in reports that by
    // throwing, where the text plug-in makes the folder itself.
    db->DbOptions().Base = dir.filePath("missing/base.sqlite");
    EXPECT_THROW(engine.Execute(rcAll, false, format), EExportError);
}

TEST(ExportPlugins, OptionsGoThroughTheSettingsStore)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Options.ini"));
    {
        // The writer goes out of scope at the end of the block, and a second store then reads the
        // file.
        ProfileIni store(file);
        store.WriteString("Divers", "Garde", "oui");
        TPluginTextOptions text(false);
        // Number 9 selects the custom text, which is saved in its escaped form.
        text.RowSeparator = 9;
        text.RowCustomSeparator = "\\r\\n--";
        text.ColSeparator = 1;
        text.ColCustomSeparator = " ; ";  // the store trims blanks around values
        text.Quote = 3;
        text.Flags = TPluginTextOptions::tfUpperCase | TPluginTextOptions::tfDos;
        text.FileName = QStringLiteral("Export/R\u00e9sultats.txt");
        text.SaveToStore(store, "Export_Text");
        // The same values under the CSV section show that loading takes the flags and file name
        // from there and leaves the separators and quote alone.
        text.SaveToStore(store, "Export_CSV");  // the CSV layout stays fixed on loading
        text.RowCustomSeparator = "\t|\\ ";    // a tab, a bar and an escaped blank
        text.SaveToStore(store, "Export_Blanks");
        TADOExportPluginOptions db;
        db.MaxStringLength = 255;
        db.DbType = QStringLiteral("SQLite");
        db.Flags = TADOExportPluginOptions::dfEmptyTable;
        db.Base = QStringLiteral("base.sqlite");
        db.Table = QStringLiteral("Ouvreurs");
        db.SaveToStore(store, "Export_Database");
    }
    const ProfileIni store(file);  // read back from the file
    EXPECT_EQ(store.ReadString("Divers", "Garde", ""), "oui");
    TPluginTextOptions text(false), csv(true);
    text.LoadFromStore(store, "Export_Text");
    csv.LoadFromStore(store, "Export_CSV");
    EXPECT_EQ(text.RowSeparator, 9);
    // Escapes are kept as typed; SeparatorText turns them into characters when the separator is
    // needed.
    EXPECT_EQ(text.RowCustomSeparator, "\\r\\n--");
    EXPECT_EQ(text.ColSeparator, 1);
    // The saved form has \x20 at both ends, so the text is compared after unescaping.
    EXPECT_EQ(SeparatorText(9, text.ColCustomSeparator), " ; ");
    EXPECT_EQ(text.Quote, 3);
    EXPECT_EQ(text.Flags, TPluginTextOptions::tfUpperCase | TPluginTextOptions::tfDos);
    EXPECT_EQ(text.FileName, QStringLiteral("Export/R\u00e9sultats.txt"));
    EXPECT_EQ(csv.ColSeparator, 2);
    EXPECT_EQ(csv.Quote, 0);
    EXPECT_EQ(csv.FileName, text.FileName);
    TPluginTextOptions blanks(false);
    blanks.LoadFromStore(store, "Export_Blanks");
    // The backslash before the last blank was taken away when saving, so one blank comes back and
    // no backslash.
    EXPECT_EQ(SeparatorText(9, blanks.RowCustomSeparator), "\t| ");
    TADOExportPluginOptions db;
    db.LoadFromStore(store, "Export_Database");
    EXPECT_EQ(db.MaxStringLength, 255);
    EXPECT_EQ(db.DbType, QStringLiteral("SQLite"));
    EXPECT_EQ(db.Flags, TADOExportPluginOptions::dfEmptyTable);
    EXPECT_EQ(db.Table, QStringLiteral("Ouvreurs"));

    // Missing, broken or out-of-range values keep their defaults.
    ProfileIni broken(QString{});
    // Separator 12 is past the last number, 9, and quote -1 is below zero; the column separator
    // and file name are missing.
    broken.SetText("[Export_Text]\r\nTXT_RowSep=12\r\nTXT_Quote=-1\r\nTXT_Flags=2\r\n"
                   "[Export_Database]\r\nADO_StrLength=0\r\nADO_Flags=999\r\n");
    text.LoadFromStore(broken, "Export_Text");
    // The same object held 9, 1 and 3 from the first load, so the defaults here also show that
    // loading resets it.
    EXPECT_EQ(text.RowSeparator, 4);
    EXPECT_EQ(text.ColSeparator, 3);
    EXPECT_EQ(text.Quote, 0);
    EXPECT_TRUE(text.FileName.isEmpty());
    db.LoadFromStore(broken, "Export_Database");
    // Length 0 is refused and gives the default 128, not the 255 loaded before; the flags 999 are
    // refused in the same way.
    EXPECT_EQ(db.MaxStringLength, 128);
    EXPECT_EQ(db.Flags, 0);
    EXPECT_TRUE(db.Table.isEmpty());
}

TEST(ExportPlugins, OdbcDataSourceThroughUnixOdbc)
{
    UseShippedDictionary();
    TDataExportEngine engine;
    int format = -1;
    for (int i = 0; i < int(engine.Formats().size()); ++i)
        if (engine.Formats()[size_t(i)].Name == "ODBC")
            format = i;
    // The format is in the list just where Qt has its ODBC driver, so its absence skips the test
    // and does not fail it.
    if (format < 0)
        GTEST_SKIP() << "no ODBC driver for Qt Sql";
    QTemporaryDir dir;
    const QString file = dir.filePath("odbc.sqlite");
    auto list = Recipients();
    engine.SetDataList(list.get());
    engine.SetExported("Nom;Email");
    auto* db = static_cast<TADOExportPlugin*>(engine.PluginOfFormat(format));
    // A data source given by its connection string: the SQLite driver of unixODBC.
    db->DbOptions().Base = "DRIVER=SQLite3;Database=" + file;
    // The blank in the name needs a quoted identifier in the SQL.
    db->DbOptions().Table = "Export ODBC";
    engine.Execute(rcTagged, true, format);
    // The data source is an SQLite file, so it can be read back directly, without ODBC.
    const std::vector<std::string> rows = ReadTable(file, "Export ODBC");
    // Lévy is the one row both tagged and visible.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "M_Nom=L\xC3\xA9vy;M_Email=elise@exemple.fr;");
}

}  // namespace
