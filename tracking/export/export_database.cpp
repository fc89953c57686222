/*
 * Writes exported rows into an SQL table through Qt Sql and keeps the options for doing so. An
 * export runs PrepareFieldNames and Open, then BeginRow, WriteRow and EndRow for each row, then
 * Close. Open settles the column list and the INSERT text from the table it finds or creates, and
 * the row methods rely on both. The connection is kept only by its name in FConnection, and the
 * rows go into the transaction that Open begins and Close commits. TJETAdoExportPlugin adds the
 * formats and the Qt driver behind each.
 */
#include "tracking/export/export_database.h"

#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>

void TADOExportPluginOptions::Reset()
{
    MaxStringLength = 128;
    DbType.clear();
    Flags = 0;
    Base.clear();
    Table.clear();
}

// The length is stored as "ADO_StrLength" (a "=" inside a key name would not
// read back from a profile file).
void TADOExportPluginOptions::SaveToStore(ProfileIni& store, std::string_view section) const
{
    store.WriteInteger(section, "ADO_StrLength", MaxStringLength);
    store.WriteString(section, "ADO_DbType", cp1252::FromQString(DbType));
    store.WriteInteger(section, "ADO_Flags", Flags);
    store.WriteString(section, "ADO_Base", cp1252::FromQString(Base));
    store.WriteString(section, "ADO_Table", cp1252::FromQString(Table));
}

void TADOExportPluginOptions::LoadFromStore(const ProfileIni& store, std::string_view section)
{
    Reset();
    const int length = store.ReadInteger(section, "ADO_StrLength", MaxStringLength);
    // A stored 0 or 5000 falls outside 1 to 2048 and leaves the 128 that Reset has just set.
    if (length >= 1 && length <= kMaxTextLength)
        MaxStringLength = length;
    const int flags = store.ReadInteger(section, "ADO_Flags", Flags);
    // The five flags add up to 31, so a larger number holds an unknown bit and is refused as a
    // whole. The test has to come before the cast, which would turn 256 into 0.
    if (flags >= 0 && flags < 32)
        Flags = uint8_t(flags);
    DbType = cp1252::ToQString(store.ReadString(section, "ADO_DbType", ""));
    Base = cp1252::ToQString(store.ReadString(section, "ADO_Base", ""));
    Table = cp1252::ToQString(store.ReadString(section, "ADO_Table", ""));
}

// Gives exactly one name per caption, in the same order; Open depends on that to get from a name
// back to its exported field by index.
std::vector<std::string> ExportColumnNames(const std::vector<std::string>& captions, int limit)
{
    std::vector<std::string> names;
    for (const std::string& caption : captions) {
        std::string name = "M_";
        for (char c : StripAccents(caption)) {
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
            const char put = ok ? c : '_';
            // The prefix already ends in "_", so replaced characters at the start add nothing:
            // "(a) b" becomes "M_a_b".
            if (put == '_' && name.back() == '_')
                continue;
            name += put;
        }
        if (int(name.size()) > limit)
            name.resize(size_t(limit));
        // Case is ignored because SQLite treats column names that differ only in case as the same
        // column. The cast to uint8_t keeps negative char values away from std::tolower.
        auto taken = [&names](const std::string& n) {
            for (const std::string& o : names)
                if (o.size() == n.size() && std::equal(o.begin(), o.end(), n.begin(), [](char a, char b) {
                        return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b));
                    }))
                    return true;
            return false;
        };
        // Repeats until the name is free: a third "M_Date" tries "M_Date1", finds it taken and
        // ends as "M_Date2". A name that ends in digits counts on from them, so "M_9" becomes
        // "M_10".
        while (taken(name)) {
            size_t d = name.size();
            while (d > 0 && name[d - 1] >= '0' && name[d - 1] <= '9')
                --d;
            const long long number = d < name.size() ? std::stoll(name.substr(d)) : 0;
            const std::string suffix = std::to_string(number + 1);
            std::string stem = name.substr(0, d);
            // The stem gives way, not the number: with a limit of 6, "M_abcd" becomes "M_abc1".
            if (stem.size() + suffix.size() > size_t(limit))
                stem.resize(size_t(limit) - suffix.size());
            name = stem + suffix;
        }
        names.push_back(name);
    }
    return names;
}

QString QuoteSqlIdentifier(const QString& name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

TADOExportPlugin::TADOExportPlugin(TDataExportEngine* engine) : TDataExportPlugin(engine)
{
    // Qt keeps connections in one process-wide list by name, and adding a name again replaces the
    // older connection. The counter gives each plug-in object its own.
    static std::atomic<int> counter{0};
    FConnection = QStringLiteral("kestrap-export-%1").arg(++counter);
}

TADOExportPlugin::~TADOExportPlugin() { Close(); }

void TADOExportPlugin::PrepareFieldNames()
{
    // The base class has to run first: it fills FFieldNames with the plain field names, which are
    // then turned into column names.
    TDataExportPlugin::PrepareFieldNames();
    FFieldNames = ExportColumnNames(FFieldNames, 255);
}

bool TADOExportPlugin::Open()
{
    // Drops a connection still registered from an earlier Open that threw, so that addDatabase
    // starts with a free name.
    Close();
    if (FOptions.Base.isEmpty())
        return false;
    const QString driver = DriverOf(CurrentFormat);
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, FConnection);
    QString base = FOptions.Base;
    if (driver == QLatin1String("QSQLITE") && QFileInfo(base).isRelative() && !Folder.isEmpty())
        base = QDir(Folder).filePath(base);
    db.setDatabaseName(base);
    // SQLite then waits up to 30 seconds for a lock held by another connection before a statement
    // fails.
    if (driver == QLatin1String("QSQLITE"))
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    if (!db.open())
        throw EExportError(cp1252::FromQString(db.lastError().text()));

    // Without a table name the file name serves, less its last suffix: "camp.v2.sqlite" gives
    // "camp.v2".
    if (FOptions.Table.isEmpty())
        FOptions.Table = QFileInfo(FOptions.Base).completeBaseName();
    const QString table = QuoteSqlIdentifier(FOptions.Table);
    QSqlQuery q(db);
    auto run = [&q](const QString& sql) {
        if (!q.exec(sql))
            throw EExportError(cp1252::FromQString(q.lastError().text()));
    };
    // The comparison minds case, so DROP TABLE is not sent for a table whose name differs only in
    // case. An existing table without dfEmptyTable keeps its rows and the new ones are added.
    const bool exists = db.tables().contains(FOptions.Table, Qt::CaseSensitive);
    if (exists && (FOptions.Flags & TADOExportPluginOptions::dfEmptyTable))
        run(QStringLiteral("DROP TABLE ") + table);
    if (!exists || (FOptions.Flags & TADOExportPluginOptions::dfEmptyTable)) {
        QString sql = QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (");
        for (size_t i = 0; i < FFieldNames.size(); ++i)
            sql += (i ? QStringLiteral(", ") : QStringLiteral(" ")) + QuoteSqlIdentifier(QString::fromLatin1(FFieldNames[i].c_str())) +
                   QStringLiteral(" TEXT(%1)").arg(FOptions.MaxStringLength);
        run(sql + u')');
    }
    // The columns the table has, by name; the others are left out.
    const QSqlRecord record = db.record(FOptions.Table);
    FColumns.clear();
    FColumnField.clear();
    for (size_t i = 0; i < FFieldNames.size(); ++i) {
        const QString name = QString::fromLatin1(FFieldNames[i].c_str());
        // FColumns and FColumnField grow together. If the table lacks the second of three fields,
        // FColumnField is {0, 2} and WriteRow skips field 1.
        if (record.indexOf(name) >= 0) {
            FColumns.push_back(name);
            FColumnField.push_back(int(i));
        }
    }
    QString cols, marks;
    for (size_t i = 0; i < FColumns.size(); ++i) {
        cols += (i ? QStringLiteral(", ") : QString()) + QuoteSqlIdentifier(FColumns[i]);
        marks += i ? QStringLiteral(", ?") : QStringLiteral("?");
    }
    FInsert = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + cols + QStringLiteral(") VALUES (") + marks +
              u')';
    // With no matching column there is nothing to insert; the empty text tells EndRow to leave
    // each row out.
    if (FColumns.empty())
        FInsert.clear();
    // One transaction around the whole export spares SQLite a commit to disk for every row.
    db.transaction();
    return true;
}

void TADOExportPlugin::BeginRow()
{
    FValues.assign(FColumns.size(), QString());
    FRowOpen = true;
}

void TADOExportPlugin::WriteRow()
{
    const auto& fields = FEngine->ExportedFields();
    for (size_t c = 0; c < FColumns.size(); ++c) {
        std::string value;
        // A value that cannot be read becomes an empty cell, and the rest of the row is still
        // written.
        try {
            value = FEngine->ValueAsText(fields[size_t(FColumnField[c])].Ref);
        } catch (const EExportError&) {
            value.clear();
        }
        // Upper case comes before the DOS conversion because ExportUpperCase looks up Windows-1252
        // bytes.
        if (FOptions.Flags & TADOExportPluginOptions::dfUpperCase)
            value = ExportUpperCase(value);
        if (FOptions.Flags & TADOExportPluginOptions::dfDos)
            value = ToDosCharset(value);
        // Latin-1 gives each byte the character of the same number, so the DOS codes reach the
        // database unchanged.
        FValues[c] = (FOptions.Flags & TADOExportPluginOptions::dfDos) ? QString::fromLatin1(value.c_str())
                                                                        : cp1252::ToQString(value);
    }
}

void TADOExportPlugin::EndRow()
{
    if (!FRowOpen || FInsert.isEmpty())
        return;
    // Cleared before the insert, so a row whose insert throws is not sent again by a second
    // EndRow.
    FRowOpen = false;
    QSqlQuery q(QSqlDatabase::database(FConnection, false));
    if (!q.prepare(FInsert))
        throw EExportError(cp1252::FromQString(q.lastError().text()));
    // Values are bound by position, so FValues must keep the order of FColumns from which the "?"
    // marks were made.
    for (const QString& v : FValues)
        q.addBindValue(v);
    if (!q.exec())
        throw EExportError(cp1252::FromQString(q.lastError().text()));
}

void TADOExportPlugin::Close()
{
    FRowOpen = false;
    // Makes a repeated Close do nothing, and keeps OpenTarget from being called twice for one
    // export.
    if (!QSqlDatabase::contains(FConnection))
        return;
    {
        // The inner block ends the life of `db` before removeDatabase, which Qt requires: no
        // QSqlDatabase object may still use the connection.
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        if (db.isOpen()) {
            // Execute also closes after an error, so rows inserted before the error are committed
            // too.
            db.commit();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(FConnection);
    if ((FOptions.Flags & TADOExportPluginOptions::dfOpenAfter) && OpenTarget && DriverOf(CurrentFormat) == "QSQLITE")
        OpenTarget(FOptions.Base);
}

TJETAdoExportPlugin::TJETAdoExportPlugin(TDataExportEngine* engine) : TADOExportPlugin(engine)
{
    // The order here is the format number: SQLite comes first when its driver is there. With
    // neither driver the list stays empty, Available() is false and the engine does not keep the
    // plug-in.
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        FFormats.push_back(QStringLiteral("SQLite"));
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        FFormats.push_back(QStringLiteral("ODBC"));
}

// `format` indexes the list unchecked here and in the next two methods, so it must lie between 0
// and FormatCount() - 1.
QString TJETAdoExportPlugin::FormatName(int format) const { return FFormats[size_t(format)]; }

QString TJETAdoExportPlugin::FormatExtension(int format) const
{
    return FFormats[size_t(format)] == QLatin1String("SQLite") ? QStringLiteral(".sqlite") : QString();
}

QString TJETAdoExportPlugin::FormatFilter(int format) const
{
    if (FFormats[size_t(format)] == QLatin1String("SQLite"))
        return QStringLiteral("SQLite (*.sqlite;*.db)|*.sqlite;*.db");
    return FFormats[size_t(format)] + QStringLiteral("|*");
}

QString TJETAdoExportPlugin::DriverOf(int format) const
{
    // Unlike the methods above, this accepts a number out of range and answers with the SQLite
    // driver.
    return format >= 0 && format < int(FFormats.size()) && FFormats[size_t(format)] == QLatin1String("ODBC")
               ? QStringLiteral("QODBC")
               : QStringLiteral("QSQLITE");
}
