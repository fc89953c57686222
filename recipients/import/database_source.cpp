/*
 * Reads tables from SQLite, ODBC and dBase sources and hands their values out as Windows-1252
 * text. LoadDatabaseTypes reads the offered types from the ini file and keeps those whose backend
 * is present; Connect then picks the implementation by the type's Backend string. TSqlDatabase
 * serves both SQL backends and copies a whole table into memory, while TDbfFolder opens single
 * files that TDbfTable reads value by value from the open handle. The filter helpers work on the
 * same "text|pattern" pairs that the types carry.
 */
#include "recipients/import/database_source.h"

#include "platform/cp1252.h"
#include "platform/profile_ini.h"

#include <QAtomicInt>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <shapefil.h>

namespace {

// Converts by the type the driver delivered: dates become ISO text, and a null value becomes the
// empty string, so it looks the same as an empty text.
std::string ToText(const QVariant& v)
{
    if (v.isNull())
        return {};
    QString s;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide binary rounding: 0.30000000000000004 becomes "0.3".
        s = QString::number(v.toDouble(), 'g', 15);
        break;
    case QMetaType::QDate:
        s = v.toDate().toString(Qt::ISODate);
        break;
    case QMetaType::QDateTime:
        s = v.toDateTime().toString(Qt::ISODate);
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        QStringDecoder utf8(QStringDecoder::Utf8);
        s = utf8.decode(b);
        // Bytes the decoder rejects are passed on unchanged instead of being converted, so they
        // count as Windows-1252 already.
        if (utf8.hasError())
            return std::string(b.constData(), size_t(b.size()));
        break;
    }
    default:
        s = v.toString();
    }
    return cp1252::FromQString(s);
}

class TSqlTable : public TImportTable {
public:
    std::vector<std::string> Names;
    std::vector<std::vector<std::string>> Rows;
    std::vector<std::string> FieldNames() const override { return Names; }
    int RecordCount() const override { return int(Rows.size()); }
    std::string Value(int record, int field) const override
    {
        // Records count from 1 and fields from 0, so record 1 is Rows[0]. Anything out of range
        // reads as empty.
        if (record < 1 || record > int(Rows.size()) || field < 0 || field >= int(Rows[size_t(record - 1)].size()))
            return {};
        return Rows[size_t(record - 1)][size_t(field)];
    }
};

class TSqlDatabase : public TImportDatabase {
public:
    TSqlDatabase(const QString& driver, const QString& name, const QString& options)
    {
        // Each connection needs its own name, since addDatabase replaces an existing connection of
        // the same name. The counter numbers them across all instances.
        static QAtomicInt counter;
        FConnection = QStringLiteral("kestrap-import-%1").arg(counter.fetchAndAddRelaxed(1));
        FDb = QSqlDatabase::addDatabase(driver, FConnection);
        FDb.setDatabaseName(name);
        if (!options.isEmpty())
            FDb.setConnectOptions(options);
        if (!FDb.open())
            throw EDatabaseImportError(FDb.lastError().text().toStdString());
    }
    ~TSqlDatabase() override
    {
        FDb.close();
        // removeDatabase expects that no QSqlDatabase object still refers to the connection, so
        // the member is replaced by an empty one first.
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FConnection);
    }
    QStringList Tables() const override { return FDb.tables(QSql::Tables); }
    std::unique_ptr<TImportTable> OpenTable(const QString& name) override
    {
        // The result is read once from start to end, so the driver need not keep rows for going
        // back. The returned table holds its own copies and does not depend on the query or the
        // connection.
        QSqlQuery q(FDb);
        q.setForwardOnly(true);
        // Escaped by the driver's own rules, so a table name with a space or a reserved word still
        // reads as one identifier.
        const QString table = FDb.driver()->escapeIdentifier(name, QSqlDriver::TableName);
        if (!q.exec(QStringLiteral("SELECT * FROM ") + table))
            throw EDatabaseImportError(q.lastError().text().toStdString());
        auto t = std::make_unique<TSqlTable>();
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            t->Names.push_back(cp1252::FromQString(rec.fieldName(i)));
        while (q.next()) {
            std::vector<std::string> row;
            row.reserve(size_t(rec.count()));
            for (int i = 0; i < rec.count(); ++i)
                row.push_back(ToText(q.value(i)));
            t->Rows.push_back(std::move(row));
        }
        return t;
    }

private:
    QString FConnection;
    QSqlDatabase FDb;
};

class TDbfTable : public TImportTable {
public:
    explicit TDbfTable(const QString& file)
    {
        // When opening fails the constructor throws and the destructor does not run, so DBFClose
        // is called only with a valid handle.
        FHandle = DBFOpen(QFile::encodeName(file).constData(), "rb");
        if (!FHandle)
            throw EDatabaseImportError("The table cannot be opened: " + file.toStdString());
        // The code page may be absent (null), which is treated as an empty text. If the text
        // matches neither list, both flags stay false and Decode judges each value by its bytes.
        const QByteArray cp = QByteArray(DBFGetCodePage(FHandle) ? DBFGetCodePage(FHandle) : "").trimmed().toUpper();
        FUtf8 = cp == "UTF-8" || cp == "UTF8" || cp == "65001";
        FAnsi = cp == "LDID/3" || cp == "1252" || cp == "ANSI 1252" || cp == "CP1252" || cp == "WINDOWS-1252";
    }
    ~TDbfTable() override { DBFClose(FHandle); }
    std::vector<std::string> FieldNames() const override
    {
        std::vector<std::string> names;
        for (int i = 0; i < DBFGetFieldCount(FHandle); ++i) {
            char name[XBASE_FLDNAME_LEN_READ + 1] = {};
            DBFGetFieldInfo(FHandle, i, name, nullptr, nullptr);
            names.push_back(Decode(name));
        }
        return names;
    }
    int RecordCount() const override { return DBFGetRecordCount(FHandle); }
    std::string Value(int record, int field) const override
    {
        // The interface counts records from 1, the library from 0.
        const int r = record - 1;
        if (r < 0 || r >= RecordCount() || field < 0 || field >= DBFGetFieldCount(FHandle))
            return {};
        // A deleted record keeps its number and stays in RecordCount, but all its values read as
        // empty, so the importer leaves it out.
        if (DBFIsRecordDeleted(FHandle, r) || DBFIsAttributeNULL(FHandle, r, field))
            return {};
        const char* s = DBFReadStringAttribute(FHandle, r, field);
        if (!s)
            return {};
        // dBase fields have a fixed width and are filled up with spaces, on the right for text and
        // usually on the left for numbers. The view points into the library's buffer, which the
        // next read may overwrite; Decode returns a copy.
        std::string_view v(s);
        while (!v.empty() && v.back() == ' ')
            v.remove_suffix(1);
        while (!v.empty() && v.front() == ' ')
            v.remove_prefix(1);
        return Decode(v);
    }

private:
    // Declared Windows-1252 passes through untouched; the rest is tried as UTF-8. Without a
    // declared UTF-8 code page, the bytes 6D E9 6C are invalid UTF-8 and are returned as they are.
    // In a file declared as UTF-8 the decoded text is used even after an error.
    std::string Decode(std::string_view bytes) const
    {
        if (FAnsi)
            return std::string(bytes);
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString s = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        if (utf8.hasError() && !FUtf8)
            return std::string(bytes);  // an old code page file: taken as Windows-1252
        return cp1252::FromQString(s);
    }

    DBFHandle FHandle = nullptr;
    bool FUtf8 = false, FAnsi = false;
};

// A folder of dBase files: each file a table named after it.
class TDbfFolder : public TImportDatabase {
public:
    explicit TDbfFolder(const QString& folder) : FFolder(folder)
    {
        if (!QFileInfo(folder).isDir())
            throw EDatabaseImportError("The folder cannot be opened: " + folder.toStdString());
    }
    QStringList Tables() const override
    {
        QStringList names;
        for (const QFileInfo& f : QDir(FFolder).entryInfoList(QDir::Files, QDir::Name))
            if (f.suffix().compare(QLatin1String("dbf"), Qt::CaseInsensitive) == 0)
                names << f.completeBaseName();
        return names;
    }
    std::unique_ptr<TImportTable> OpenTable(const QString& name) override
    {
        // "name#ext" names a file of another extension.
        QString file = name.contains(QLatin1Char('#')) ? QString(name).replace(name.lastIndexOf(QLatin1Char('#')), 1, QLatin1Char('.'))
                                                      : name + QStringLiteral(".dbf");
        // The folder is searched instead of opening the name directly, so that on a case-sensitive
        // file system "list" also finds LIST.DBF.
        for (const QFileInfo& f : QDir(FFolder).entryInfoList(QDir::Files))
            if (f.fileName().compare(file, Qt::CaseInsensitive) == 0)
                return std::make_unique<TDbfTable>(f.absoluteFilePath());
        throw EDatabaseImportError("No such table: " + name.toStdString());
    }

private:
    QString FFolder;
};

// Adds the section names of one driver list. A missing or unreadable list adds nothing, so the
// other list still counts.
void AddIniSections(const QString& file, QStringList& names)
{
    if (!QFileInfo(file).isFile())
        return;
    try {
        ProfileIni ini(file);
        for (const std::string& s : ini.ReadSections())
            names << QString::fromStdString(s);
    } catch (const EKestrapError&) {
    }
}

}  // namespace

QStringList InstalledOdbcDrivers()
{
    QStringList names;
    const QString sys = qEnvironmentVariable("ODBCSYSINI", QStringLiteral("/etc"));
    AddIniSections(sys + QStringLiteral("/odbcinst.ini"), names);
    AddIniSections(QDir::homePath() + QStringLiteral("/.odbcinst.ini"), names);
    // In odbcinst.ini the section "ODBC" holds general settings and is not a driver.
    names.removeAll(QStringLiteral("ODBC"));
    return names;
}

std::vector<TDatabaseType> LoadDatabaseTypes(const QString& iniFile)
{
    std::vector<TDatabaseType> types;
    if (!QFileInfo(iniFile).isFile())
        return types;
    ProfileIni ini(iniFile);
    const QStringList drivers = InstalledOdbcDrivers();
    for (const std::string& name : ini.ReadSections()) {
        TDatabaseType t;
        t.Name = name;
        t.Caption = ini.ReadString(name, "Caption", name);
        t.Filter = ini.ReadString(name, "Filter", "");
        t.OneTablePerFile = ini.ReadString(name, "OneTablePerFile", "0") == "1";
        t.Backend = ini.ReadString(name, "Backend", "");
        t.OdbcDriver = ini.ReadString(name, "OdbcDriver", "");
        t.OdbcFileKey = ini.ReadString(name, "OdbcFileKey", "DATABASE");
        // A filter is needed for the file dialog; one whose text holds "()" names no files.
        if (t.Filter.empty() || t.Caption.find("()") != std::string::npos)
            continue;
        // The dBase reader is linked in and needs no plugin. ODBC needs both Qt's plugin and the
        // named driver in the installed lists. An unknown backend stays unavailable and is
        // dropped.
        bool available = false;
        if (t.Backend == "sqlite")
            available = QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"));
        else if (t.Backend == "dbase")
            available = true;
        else if (t.Backend == "odbc")
            available = QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")) &&
                        drivers.contains(QString::fromStdString(t.OdbcDriver), Qt::CaseInsensitive);
        if (available)
            types.push_back(std::move(t));
    }
    return types;
}

// Turns each pair into "text (patterns)" with spaces between the patterns: "Text
// (*.a;*.b)|*.a;*.b" gives "Text (*.a *.b)". A last text without a pattern is dropped.
QString QtFileFilter(const std::string& filter)
{
    const QStringList parts = cp1252::ToQString(filter).split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i].trimmed();
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the last parentheses of the text.
        text.replace(QRegularExpression(QStringLiteral("\\s*\\([^)]*\\)\\s*$")), QString());
        // Both values go into one arg call, so a "%2" inside the text is not taken for a
        // placeholder.
        out << QStringLiteral("%1 (%2)").arg(text, patterns);
    }
    return out.join(QStringLiteral(";;"));
}

bool FilterHasExtension(const std::string& filter, const QString& file)
{
    const QString ext = QFileInfo(file).suffix();
    if (ext.isEmpty())
        return false;
    const QStringList parts = cp1252::ToQString(filter).split(QLatin1Char('|'));
    // Patterns stand at the odd positions. A file list.DBF matches "*.dbf", but "*.*" is compared
    // literally and does not match it.
    for (qsizetype i = 1; i < parts.size(); i += 2)
        for (const QString& p : parts[i].split(QLatin1Char(';')))
            if (p.trimmed().compare(QStringLiteral("*.") + ext, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QString OdbcValue(const QString& value)
{
    // Plain means at least one character, none of ; { } = and no space at the start; inner spaces
    // are allowed. So "my list.db" stays as it is, while "a;b}c" becomes "{a;b}}c}".
    static const QRegularExpression plain(QStringLiteral("^[^;{}=\\s](?:[^;{}=]*[^;{}=\\s])?$"));
    if (plain.match(value).hasMatch())
        return value;
    return QLatin1Char('{') + QString(value).replace(QLatin1Char('}'), QStringLiteral("}}")) + QLatin1Char('}');
}

std::unique_ptr<TImportDatabase> TImportDatabase::Connect(const TDatabaseType& type, const QString& path)
{
    if (type.Backend == "sqlite") {
        if (!QFileInfo(path).isFile())
            throw EDatabaseImportError("No such file: " + path.toStdString());
        // Opened read-only, so an import cannot change the user's database.
        return std::make_unique<TSqlDatabase>(QStringLiteral("QSQLITE"), path, QStringLiteral("QSQLITE_OPEN_READONLY"));
    }
    if (type.Backend == "odbc") {
        if (!QFileInfo(path).isFile())
            throw EDatabaseImportError("No such file: " + path.toStdString());
        // For driver Drv, key DATABASE and path /x/a;b.db this gives
        // DRIVER=Drv;DATABASE={/x/a;b.db}. Qt's ODBC driver takes such a string in place of a data
        // source name.
        const QString conn = QStringLiteral("DRIVER=%1;%2=%3")
                                 .arg(OdbcValue(QString::fromStdString(type.OdbcDriver)),
                                      QString::fromStdString(type.OdbcFileKey), OdbcValue(path));
        return std::make_unique<TSqlDatabase>(QStringLiteral("QODBC"), conn, QString());
    }
    if (type.Backend == "dbase")
        return std::make_unique<TDbfFolder>(path);
    throw EDatabaseImportError("Unknown database type: " + type.Name);
}
