#pragma once
// The database import: one table of a database file into the recipient
// import text. The window drives it through hooks: the table and field
// choices, the start of each pass and its progress (which also lets the
// window's buttons work), and two flags the window sets: Stop (OK: go on with
// what was found, or end the file there) and Abort (Cancel or close).
//
// The output goes to a temporary file beside the destination, which takes
// the destination's name only when at least one record was written; a
// cancelled or failed import leaves the destination as it was.
#include "recipients/import/database_source.h"

#include <functional>

struct TDatabaseImportHooks {
    // A table among several (the first preselected): its index, -1 to cancel.
    std::function<int(const QStringList& tables)> ChooseTable;
    // The fields to import when the analyse pass is off; empty to cancel.
    std::function<std::vector<bool>(const std::vector<std::string>& fields)> ChooseFields;
    // A pass starts: its message key ("qsImportAnalyse", "qsImportLabel") and the record count.
    std::function<void(const char* messageKey, int recordCount)> PassStart;
    // After each record; the window processes its events here.
    std::function<void(int position)> Progress;
    bool Stop = false;
    bool Abort = false;
};

// The table a one-table-per-file type reads from the chosen file: its name
// without extension, or name + "#" + extension when the folder has no table
// of that name.
QString OneFileTableName(const QStringList& tables, const QString& file);

// Imports `file` of `type` into `destination`; the number of records
// written (0 when none, cancelled or on an error of the database).
int ImportDatabaseFile(const TDatabaseType& type, const QString& file, const QString& destination, bool analyse,
                       const QString& tableName, TDatabaseImportHooks& hooks);
