/*
 * Writes exported rows to a delimited text or CSV file and keeps the options of both formats in
 * the settings store. An export runs in order: Open settles the two separators, moves to the end
 * of the file and writes the header if needed. For a row, BeginRow clears FLine, WriteRow fills it
 * and EndRow appends it to FFile in one write. Close then ends the file. Header names and values
 * both pass through Convert, while the CSV switch FCsv replaces the chosen separators and quotes
 * by fixed ones.
 */
#include "tracking/export/export_text.h"

#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"

#include "foundation/util.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The position in this table is the number kept in RowSeparator and ColSeparator and saved in the
// settings. It must agree with the cases of SeparatorText, so a new order would change what saved
// numbers mean.
const char* const kSeparatorKeys[kSeparatorCount] = {
    "qsXportSepNameNone", "qsXportSepNameComma", "qsXportSepNameSemicolon", "qsXportSepNameTab",
    "qsXportSepNameCRLF", "qsXportSepNameSpace", "qsXportSepNameCR",        "qsXportSepNameLF",
    "qsXportSepNamePageFeed", "qsXportSepNameOther"};

// The settings store trims blanks around a value: a custom separator keeps
// its leading and trailing spaces and tabs as \x20 and \x09, which
// UnescapeSeparator reads back.
std::string KeepOuterBlanks(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    auto escaped = [](std::string_view run) {
        std::string out;
        for (char c : run)
            out += c == ' ' ? "\\x20" : "\\x09";
        return out;
    };
    // For " ; " b stops at 1 and e at 2, which gives "\x20;\x20". In a text made of blanks alone b
    // runs to the end, the second loop stops at once, and the blanks are written once, by the
    // first part.
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b]))
        ++b;
    while (e > b && blank(text[e - 1]))
        --e;
    std::string_view middle = text.substr(b, e - b);
    // "\ " already stood for a blank: its backslash goes with the blank's new form.
    size_t backslashes = 0;
    // An odd run means that the last backslash escapes the blank; in an even run the backslashes
    // pair up among themselves and stay. So a bar, a backslash and a space become "|\x20", without
    // a stray backslash before the new form.
    while (backslashes < middle.size() && middle[middle.size() - 1 - backslashes] == '\\')
        ++backslashes;
    if (e < text.size() && backslashes % 2 == 1)
        middle.remove_suffix(1);
    return escaped(text.substr(0, b)) + std::string(middle) + escaped(text.substr(e));
}

}  // namespace

void TPluginTextOptions::Reset()
{
    // Separator numbers are positions in kSeparatorKeys: 4 is CR LF, 2 the semicolon, 3 the tab.
    RowSeparator = 4;
    RowCustomSeparator.clear();
    ColSeparator = FCsv ? 2 : 3;
    ColCustomSeparator.clear();
    Quote = 0;
    Flags = tfHeader;
    FileName.clear();
    FixedLayout = FCsv;
}

void TPluginTextOptions::SaveToStore(ProfileIni& store, std::string_view section) const
{
    store.WriteInteger(section, "TXT_RowSep", RowSeparator);
    store.WriteString(section, "TXT_RowCustomSep", KeepOuterBlanks(RowCustomSeparator));
    store.WriteInteger(section, "TXT_ColSep", ColSeparator);
    store.WriteString(section, "TXT_ColCustomSep", KeepOuterBlanks(ColCustomSeparator));
    store.WriteInteger(section, "TXT_Quote", Quote);
    store.WriteInteger(section, "TXT_Flags", Flags);
    store.WriteString(section, "TXT_FileName", cp1252::FromQString(FileName));
}

void TPluginTextOptions::LoadFromStore(const ProfileIni& store, std::string_view section)
{
    // Starting from the defaults makes a missing or refused value fall back to them, and clears
    // whatever an earlier load left in this object.
    Reset();
    auto byte = [&](const char* key, uint8_t& value, int limit) {
        // The range is checked on the int, before narrowing: 256 is refused here, where a direct
        // cast to uint8_t would have turned it into 0.
        const int v = store.ReadInteger(section, key, value);
        if (v >= 0 && v < limit)
            value = uint8_t(v);
    };
    // The CSV layout is fixed: only its flags and file name are the user's.
    if (!FCsv) {
        byte("TXT_RowSep", RowSeparator, kSeparatorCount);
        byte("TXT_ColSep", ColSeparator, kSeparatorCount);
        byte("TXT_Quote", Quote, 4);
        RowCustomSeparator = store.ReadString(section, "TXT_RowCustomSep", "");
        ColCustomSeparator = store.ReadString(section, "TXT_ColCustomSep", "");
    }
    // The four flags add up to 15, so 16 is the first value refused. Another flag needs a higher
    // limit, or saved settings that use it are ignored.
    byte("TXT_Flags", Flags, 16);
    FileName = cp1252::ToQString(store.ReadString(section, "TXT_FileName", ""));
}

// There is no range check: i must lie between 0 and kSeparatorCount - 1.
const char* SeparatorKey(int i) { return kSeparatorKeys[i]; }

// The custom text counts for number 9 alone. Number 0 and unknown numbers give an empty separator,
// which makes fields or rows follow one another directly.
std::string SeparatorText(int i, const std::string& custom)
{
    switch (i) {
    case 1: return ",";
    case 2: return ";";
    case 3: return "\t";
    case 4: return "\r\n";
    case 5: return " ";
    case 6: return "\r";
    case 7: return "\n";
    case 8: return "\f";
    case 9: return UnescapeSeparator(custom);
    default: return {};
    }
}

std::string UnescapeSeparator(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case 'x': {
            // "\x3B" gives 3 * 16 + 11 = 59, the semicolon. The loop stops at the first character
            // that is no hexadecimal digit, which is then read as ordinary text.
            int v = 0;
            for (int k = 0; k < 2 && i + 1 < text.size() && HexValue(text[i + 1]) >= 0; ++k)
                v = v * 16 + HexValue(text[++i]);
            out += char(v);
            break;
        }
        default:
            if (c >= '0' && c <= '9') {
                // The first digit is already in c, so two more at most are taken: "\59" gives 5 *
                // 10 + 9 = 59, again the semicolon.
                int v = c - '0';
                for (int k = 0; k < 2 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9'; ++k)
                    v = v * 10 + (text[++i] - '0');
                out += char(v & 0xFF);
            } else {
                out += c;  // \" \' \\ and any other character
            }
        }
    }
    return out;
}

TPluginText::TPluginText(TDataExportEngine* engine, bool csv) : TDataExportPlugin(engine), FCsv(csv), FOptions(csv) {}

// Covers an export that ended without Close; if the file is still open, closing it here can also
// call OpenTarget.
TPluginText::~TPluginText() { Close(); }

QString TPluginText::FormatName(int) const { return TranslateQ(FCsv ? "qsDbTypeCSV" : "qsDbTypeText"); }

// The translated text is the pattern shown in FormatFilter; a pattern such as "*.txt" loses its
// first character and leaves ".txt".
QString TPluginText::FormatExtension(int) const { return TranslateQ(FCsv ? "qsCSVExt" : "qsTxtExt").mid(1); }

QString TPluginText::FormatFilter(int) const
{
    const QString files = TranslateQ(FCsv ? "qsCSVFiles" : "qsTxtFiles"), ext = TranslateQ(FCsv ? "qsCSVExt" : "qsTxtExt");
    const QString all = TranslateQ("qsAllFiles"), allExt = TranslateQ("qsAllExt");
    return files + " (" + ext + ")|" + ext + "|" + all + " (" + allExt + ")|" + allExt;
}

std::string TPluginText::Convert(std::string value, bool header) const
{
    if (FOptions.Flags & TPluginTextOptions::tfUpperCase)
        value = ExportUpperCase(value);
    if (FOptions.Flags & TPluginTextOptions::tfDos)
        value = ToDosCharset(value);
    if (FCsv) {
        // The value a"b becomes "a""b". Header names take this branch too, since it comes before
        // the header test.
        if (value.find_first_of(";\"\r\n") != std::string::npos) {
            std::string q = "\"";
            for (char c : value) {
                if (c == '"')
                    q += '"';
                q += c;
            }
            return q + '"';
        }
        return value;
    }
    // Column names of the text format get no quotes whatever Quote says, but the upper case and
    // DOS flags have already been applied to them.
    if (header)
        return value;
    switch (FOptions.Quote) {
    case 1: return "'" + value + "'";
    case 2: return "\"" + value + "\"";
    case 3: return "[" + value + "]";
    default: return value;
    }
}

// Returns false when there is no file name or the file cannot be opened; a failed header write
// throws instead.
bool TPluginText::Open()
{
    Close();
    if (FOptions.FileName.isEmpty())
        return false;
    QString path = FOptions.FileName;
    if (QFileInfo(path).isRelative() && !Folder.isEmpty())
        path = QDir(Folder).filePath(path);
    // The result is not looked at: a folder that could not be made shows up as a failure of the
    // open below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (Erase)
        QFile::remove(path);
    FFile.setFileName(path);
    // ReadWrite creates a missing file and keeps the content of an existing one, where WriteOnly
    // alone would empty it. The seek that follows makes new rows land after the old ones.
    if (!FFile.open(QIODevice::ReadWrite))
        return false;
    FFile.seek(FFile.size());
    if (FCsv) {
        FColSep = ";";
        FRowSep = "\r\n";
    } else {
        FColSep = SeparatorText(FOptions.ColSeparator, FOptions.ColCustomSeparator);
        FRowSep = SeparatorText(FOptions.RowSeparator, FOptions.RowCustomSeparator);
    }
    // The size is zero for a new file and after Erase, so a second export into the same file adds
    // its rows under the first header.
    if ((FOptions.Flags & TPluginTextOptions::tfHeader) && FFile.size() == 0) {
        std::string line;
        for (size_t i = 0; i < FFieldNames.size(); ++i) {
            if (i)
                line += FColSep;
            line += Convert(FFieldNames[i], true);
        }
        line += FRowSep;
        if (FFile.write(line.data(), qint64(line.size())) != qint64(line.size()))
            throw EExportError(FFile.errorString().toStdString());
    }
    return true;
}

void TPluginText::BeginRow()
{
    FLine.clear();
    FRowOpen = true;
}

// Nothing reaches the file here; the separator goes before each field but the first, so a line has
// none at its end.
void TPluginText::WriteRow()
{
    const auto& fields = FEngine->ExportedFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            FLine += FColSep;
        FLine += Convert(FEngine->ValueAsText(fields[i].Ref), false);
    }
}

void TPluginText::EndRow()
{
    // A call without BeginRow, or after Close, writes nothing. The mark is cleared before the
    // write, so a failure leaves no row open.
    if (!FRowOpen || !FFile.isOpen())
        return;
    FRowOpen = false;
    FLine += FRowSep;
    if (FFile.write(FLine.data(), qint64(FLine.size())) != qint64(FLine.size()))
        throw EExportError(FFile.errorString().toStdString());
}

void TPluginText::Close()
{
    // A row begun but not ended is dropped. Further calls return below, so OpenTarget runs once
    // for an opened file.
    FRowOpen = false;
    if (!FFile.isOpen())
        return;
    const QString path = FFile.fileName();
    // Closing writes out what is still buffered, so the program that OpenTarget starts finds the
    // whole file.
    FFile.close();
    if ((FOptions.Flags & TPluginTextOptions::tfOpenAfter) && OpenTarget)
        OpenTarget(path);
}
