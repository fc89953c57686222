#pragma once
// The export engine: chosen rows and columns of a data list written to an
// outside target through exchangeable plug-ins (text, CSV, databases).
//
// TDataFieldExporter knows the list, its fields, which of them are exported
// and which rows qualify; TDataExportEngine knows the plug-ins and their
// formats and drives one export; a TDataExportPlugin writes rows into one
// kind of target. An export in which no row qualifies writes only what
// opening and closing the target write: never an empty record.
#include "platform/error.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ProfileIni;
class TCustomDataList;
class TRow;

// Raised by plug-ins when a target fails while rows are written.
class EExportError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};

// A calculated field source: its fields (each with a type code), the lists it
// can work on, a current row and the value of a field for that row. The
// program ships none; a caller fills the library with its own.
class TDataFieldCalculator {
public:
    virtual ~TDataFieldCalculator() = default;
    virtual std::vector<std::string> FieldNames() const = 0;
    virtual int FieldType(int field) const { return 0; }
    virtual bool Accepts(TCustomDataList* list) = 0;
    // Makes `row` current and recalculates.
    virtual void SetRow(TRow* row) = 0;
    // An invalid QVariant when the field has no value.
    virtual QVariant Value(int field) = 0;
};

// Calculated-field objects by name (names compared without regard to case),
// owned. Values read through the library have defaults when the object gives
// none: 0, empty text, false, the current time.
class TDataFieldCalculatorLibrary {
public:
    // Adds under `name`; an object already there under that name is replaced
    // (in its place). Returns the object's index.
    int Add(const std::string& name, std::unique_ptr<TDataFieldCalculator> calculator);
    // Removes and frees the object; false when no object has that name.
    bool Remove(const std::string& name);
    int IndexOf(const std::string& name) const;
    int Count() const { return int(FItems.size()); }
    TDataFieldCalculator* At(int i) const;
    const std::string& Name(int i) const { return FItems[size_t(i)].Name; }

    int FieldCount(int c) const;
    std::string FieldName(int c, int f) const;
    int FieldType(int c, int f) const;
    int AsInteger(int c, int f) const;
    std::string AsText(int c, int f) const;  // Windows-1252
    bool AsBoolean(int c, int f) const;
    QDateTime AsDateTime(int c, int f) const;

private:
    QVariant Raw(int c, int f) const;
    struct Item {
        std::string Name;
        std::unique_ptr<TDataFieldCalculator> Object;
    };
    std::vector<Item> FItems;
};

struct TExportField {
    std::string Name;  // Windows-1252
    int Ref = 0;       // list field index, or -((f + 1) * 65536 + c) for calculator c's field f
};

enum TExportRowChoice { rcAll = 0, rcTagged = 1, rcUntagged = 2, rcCriteria = 3 };

class TDataFieldExporter {
public:
    virtual ~TDataFieldExporter() = default;

    TDataFieldCalculatorLibrary* CalculatorLibrary = nullptr;
    // The name an export gives a field of the list (empty: its caption); set
    // before the list.
    std::function<std::string(int field)> FieldTitle;
    // The text written for a list field of a row (empty: the cell as it is).
    std::function<std::string(TRow* row, int field, const std::string& cell)> FieldText;
    void SetDataList(TCustomDataList* list);
    TCustomDataList* DataList() const { return FList; }

    const std::vector<TExportField>& Fields() const { return FFields; }
    const std::vector<TExportField>& ExportedFields() const { return FExported; }
    // Names joined by ";"; unknown and empty pieces are left out.
    void SetExported(const std::string& names);
    std::string Exported() const;

    std::string ValueAsText(int ref);
    QVariant Value(int ref);
    std::string FieldName(int ref) const;
    // The type code of a calculated field (list fields: their content kind).
    int FieldType(int ref) const;

    // The row walk; `OnCriteria` decides for choice rcCriteria (none: no row).
    std::function<void(TRow* row, int index, bool& goAhead)> OnCriteria;
    std::function<void()> OnProgress;
    bool FirstRow(int choice, bool filteredOnly);
    bool NextRow();
    void EndRows();
    void Abort() { FRunning = false; }
    bool Running() const { return FRunning; }
    int Percent() const { return FPercent; }
    int Position() const { return FPosition; }
    int Total() const { return FTotal; }
    int Written() const { return FWritten; }
    TRow* CurrentRow() const;

private:
    bool Qualifies(int index);
    bool InUse(int ref, int& c, int& f) const;  // a calculated reference of a calculator in use

    TCustomDataList* FList = nullptr;
    std::vector<int> FCalculators;  // the library indexes of those that accept the list
    std::vector<TExportField> FFields, FExported;
    int FCurrent = -1, FChoice = 0;
    bool FFilteredOnly = false, FRunning = false;
    int FPercent = -1, FPosition = 0, FTotal = 0, FWritten = 0;
};

class TDataExportEngine;

// Options of a plug-in; `FixedLayout` marks a format whose separators are
// not the user's to choose.
class TDataExportPluginOptions {
public:
    virtual ~TDataExportPluginOptions() = default;
    bool FixedLayout = false;
    virtual void Reset() = 0;
    // The options as values of `section` in a settings store. Loading starts
    // from the defaults: a missing or out-of-range value keeps its default.
    virtual void SaveToStore(ProfileIni& store, std::string_view section) const = 0;
    virtual void LoadFromStore(const ProfileIni& store, std::string_view section) = 0;
};

class TDataExportPlugin {
public:
    explicit TDataExportPlugin(TDataExportEngine* engine) : FEngine(engine) {}
    virtual ~TDataExportPlugin() = default;

    virtual QString FormatName(int format) const = 0;
    virtual QString FormatExtension(int format) const = 0;  // with its dot
    virtual QString FormatFilter(int format) const;
    virtual int FormatCount() const = 0;
    virtual bool Available() const { return true; }
    virtual bool IsDatabase() const { return false; }

    // One export: open (false: nothing to write into), rows, close.
    virtual void PrepareFieldNames();
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual void BeginRow() = 0;
    virtual void WriteRow() = 0;
    virtual void EndRow() = 0;

    virtual TDataExportPluginOptions& Options() = 0;
    // The settings-store section of the options ("Export_Text", ...).
    virtual std::string SettingsSection() const = 0;
    int CurrentFormat = 0;
    QString Folder;  // the campaign folder, where relative names start
    // Opens a finished target for the user (the window installs it).
    std::function<void(const QString& path)> OpenTarget;

protected:
    TDataExportEngine* FEngine;
    std::vector<std::string> FFieldNames;
};

struct TExportFormat {
    QString Name;
    int Plugin = 0;
    int Index = 0;
};

class TDataExportEngine : public TDataFieldExporter {
public:
    // Registers the text, CSV and database plug-ins and keeps the available ones.
    TDataExportEngine();
    ~TDataExportEngine() override;

    void AddPlugin(std::unique_ptr<TDataExportPlugin> plugin);
    void BuildFormats();
    const std::vector<TExportFormat>& Formats() const { return FFormats; }
    TDataExportPlugin* PluginOfFormat(int format) const;
    int FormatIndexInPlugin(int format) const;
    int DefaultFormat = 0;
    TDataExportPlugin* Plugin(int i) const { return FPlugins[size_t(i)].get(); }
    int PluginCount() const { return int(FPlugins.size()); }

    // One whole export; `format` -1 the default. Errors of the target reach
    // the caller after the target was closed.
    void Execute(int choice, bool filteredOnly, int format = -1);

private:
    std::vector<std::unique_ptr<TDataExportPlugin>> FPlugins;
    std::vector<TExportFormat> FFormats;
};

// Upper case of the exports: a–z and accented vowels and Ç to plain capitals.
std::string ExportUpperCase(std::string_view text);
// Windows-1252 to the DOS code page 850 (characters it lacks become "?" or
// their plain letter).
std::string ToDosCharset(std::string_view text);
