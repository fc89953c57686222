#pragma once
// The databases a recipient list is imported from, behind one small
// interface: SQLite files (Qt Sql), ODBC data sources through unixODBC
// drivers (the SQLite driver, the Access driver where installed) and dBase
// files (one table per file, the folder being the database).
//
// The offered types come from "Datas/dbtypes.ini": one section per type, in
// the order offered, with Caption, Filter ("text|pattern|..." pairs),
// OneTablePerFile (1 or 0), Backend ("sqlite", "odbc" or "dbase"), and for
// ODBC the installed driver's name (OdbcDriver) and the connection key that
// takes the file (OdbcFileKey, "DATABASE" by default). A type whose backend
// or driver is missing is not offered.
//
// Table and column names are passed through the driver's identifier
// escaping; a file name in an ODBC connection string is braced when it
// holds a separator.
#include "platform/error.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

class EDatabaseImportError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};

struct TDatabaseType {
    std::string Name, Caption, Filter;
    bool OneTablePerFile = false;
    std::string Backend, OdbcDriver, OdbcFileKey;
};

std::vector<TDatabaseType> LoadDatabaseTypes(const QString& iniFile);
// The installed ODBC drivers (the unixODBC driver lists of the system and the user).
QStringList InstalledOdbcDrivers();
// A Windows-style filter ("Text (*.a)|*.a|All|*.*") as a Qt file dialog filter.
QString QtFileFilter(const std::string& filter);
// True when the file's extension occurs in the filter's patterns.
bool FilterHasExtension(const std::string& filter, const QString& file);
// A connection-string value: as it is, or, when it holds a character that
// could end the attribute or start another, "{" + value + "}" with every "}"
// doubled.
QString OdbcValue(const QString& value);

// One table: field names, and each record's values as Windows-1252 text
// (records counted from 1; a value that cannot be read is empty).
class TImportTable {
public:
    virtual ~TImportTable() = default;
    virtual std::vector<std::string> FieldNames() const = 0;
    virtual int RecordCount() const = 0;
    virtual std::string Value(int record, int field) const = 0;
};

class TImportDatabase {
public:
    virtual ~TImportDatabase() = default;
    virtual QStringList Tables() const = 0;
    // Raises EDatabaseImportError when the table cannot be read.
    virtual std::unique_ptr<TImportTable> OpenTable(const QString& name) = 0;
    // `path` is the chosen file, or its folder for a one-table-per-file type.
    // Raises EDatabaseImportError when it cannot be opened.
    static std::unique_ptr<TImportDatabase> Connect(const TDatabaseType& type, const QString& path);
};
