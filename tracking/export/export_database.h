#pragma once
// The database export plug-in on Qt Sql: an SQLite file, or an ODBC data
// source where unixODBC has a driver. Every column is text of the chosen
// length; table and column names are written as quoted identifiers, the
// table is dropped only when a table of exactly that name exists, and every
// value goes in as a bound parameter, never inside the command text.
#include "tracking/export/export_engine.h"

#include <QSqlDatabase>
#include <QString>
#include <string>
#include <vector>

// The longest text column the window offers.
inline constexpr int kMaxTextLength = 2048;

class TADOExportPluginOptions : public TDataExportPluginOptions {
public:
    TADOExportPluginOptions() { Reset(); }
    void Reset() override;
    void SaveToStore(ProfileIni& store, std::string_view section) const override;
    void LoadFromStore(const ProfileIni& store, std::string_view section) override;

    enum Flags : uint8_t { dfAllText = 1, dfEmptyTable = 2, dfOpenAfter = 4, dfUpperCase = 8, dfDos = 16 };
    int MaxStringLength = 128;
    QString DbType;  // the format name
    uint8_t Flags = 0;
    QString Base;    // the database file, or the ODBC data source name
    QString Table;
};

// Column names: "M_" and the caption without accents, every character but
// letters, digits and "_" made "_", never two "_" in a row, cut to `limit`;
// a name already taken gets a number (its own trailing digits + 1).
std::vector<std::string> ExportColumnNames(const std::vector<std::string>& captions, int limit = 255);
// An SQL identifier in double quotes, inner quotes doubled.
QString QuoteSqlIdentifier(const QString& name);

class TADOExportPlugin : public TDataExportPlugin {
public:
    explicit TADOExportPlugin(TDataExportEngine* engine);
    ~TADOExportPlugin() override;

    bool IsDatabase() const override { return true; }
    void PrepareFieldNames() override;
    bool Open() override;
    void Close() override;
    void BeginRow() override;
    void WriteRow() override;
    void EndRow() override;
    TDataExportPluginOptions& Options() override { return FOptions; }
    TADOExportPluginOptions& DbOptions() { return FOptions; }
    std::string SettingsSection() const override { return "Export_Database"; }
    const std::vector<std::string>& ColumnNames() const { return FFieldNames; }

    // The Qt Sql driver of a format, and whether it keeps one table per file.
    virtual QString DriverOf(int format) const = 0;

protected:
    TADOExportPluginOptions FOptions;
    QString FConnection;
    std::vector<QString> FColumns;  // the exported columns the table has
    std::vector<int> FColumnField;  // their index among the exported fields
    QString FInsert;
    std::vector<QString> FValues;
    bool FRowOpen = false;
};

// The formats: "SQLite" (a file database) and, when the ODBC driver is
// there, "ODBC" (a configured data source).
class TJETAdoExportPlugin : public TADOExportPlugin {
public:
    explicit TJETAdoExportPlugin(TDataExportEngine* engine);
    QString FormatName(int format) const override;
    QString FormatExtension(int format) const override;
    QString FormatFilter(int format) const override;
    int FormatCount() const override { return int(FFormats.size()); }
    bool Available() const override { return !FFormats.empty(); }
    QString DriverOf(int format) const override;

private:
    std::vector<QString> FFormats;
};
