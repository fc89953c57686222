#pragma once
// The delimited-text and CSV export plug-ins. Rows are appended to the file;
// a header line is written only into an empty file. The text plug-in writes
// values as they are (its quote goes around them, nothing inside changes);
// the CSV plug-in keeps its fixed layout (";" between fields, CR LF between
// rows) and quotes a field holding ";", a quote, CR or LF, quotes doubled.
#include "tracking/export/export_engine.h"

#include <QFile>
#include <string>

class TPluginTextOptions : public TDataExportPluginOptions {
public:
    explicit TPluginTextOptions(bool csv) : FCsv(csv) { Reset(); }
    void Reset() override;
    void SaveToStore(ProfileIni& store, std::string_view section) const override;
    void LoadFromStore(const ProfileIni& store, std::string_view section) override;

    enum Flags : uint8_t { tfUpperCase = 1, tfHeader = 2, tfOpenAfter = 4, tfDos = 8 };
    uint8_t RowSeparator = 4;
    std::string RowCustomSeparator;
    uint8_t ColSeparator = 3;
    std::string ColCustomSeparator;
    uint8_t Quote = 0;  // 0 none, 1 ', 2 ", 3 [ ]
    uint8_t Flags = tfHeader;
    QString FileName;

private:
    bool FCsv;
};

inline constexpr int kSeparatorCount = 10;
// The translation key of separator i and the text it writes (custom: the
// unescaped custom text).
const char* SeparatorKey(int i);
std::string SeparatorText(int i, const std::string& custom);
// Backslash sequences of a custom separator: \" \' \\ \n \r \t \a \b \f \v,
// \x and up to two hexadecimal digits, a backslash and up to three decimal
// digits (low eight bits), a backslash before anything else gives that.
std::string UnescapeSeparator(std::string_view text);

class TPluginText : public TDataExportPlugin {
public:
    explicit TPluginText(TDataExportEngine* engine, bool csv = false);
    ~TPluginText() override;

    QString FormatName(int) const override;
    QString FormatExtension(int) const override;
    QString FormatFilter(int) const override;
    int FormatCount() const override { return 1; }
    bool Open() override;
    void Close() override;
    void BeginRow() override;
    void WriteRow() override;
    void EndRow() override;
    TDataExportPluginOptions& Options() override { return FOptions; }
    TPluginTextOptions& TextOptions() { return FOptions; }
    std::string SettingsSection() const override { return FCsv ? "Export_CSV" : "Export_Text"; }
    bool Erase = false;  // empty the file first

protected:
    std::string Convert(std::string value, bool header) const;
    bool FCsv;
    TPluginTextOptions FOptions;
    QFile FFile;
    std::string FLine, FColSep, FRowSep;
    bool FRowOpen = false;
};

class TPluginCsv : public TPluginText {
public:
    explicit TPluginCsv(TDataExportEngine* engine) : TPluginText(engine, true) {}
};
