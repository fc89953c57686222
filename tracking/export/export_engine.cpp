/*
 * Walks the qualifying rows of a data list and has the plug-in of the chosen format write them one
 * by one. Field references tie the parts together: SetDataList builds them, SetExported picks from
 * them, and ValueAsText or Value resolves them against the current row. A reference of 0 or more
 * is a list field, a negative one a calculator's field. The calculator library and FieldTitle must
 * be in place before SetDataList, and SetExported must follow it, since a new list empties the
 * selection. Execute then runs the whole sequence for one format.
 */
#include "tracking/export/export_engine.h"

#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "tracking/export/export_database.h"
#include "tracking/export/export_text.h"

#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"

#include <QDate>
#include <QLocale>
#include <algorithm>
#include <cctype>

namespace {


// Windows-1252 bytes 0x80 to 0xFF in code page 850.
const uint8_t kDos[128] = {
    0x3F, 0x3F, 0x3F, 0x9F, 0x3F, 0x2E, 0x3F, 0x3F, 0x3F, 0x3F, 0x53, 0x3F, 0x3F, 0x3F, 0x5A, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x20, 0x54, 0x73, 0x3F, 0x3F, 0x3F, 0x7A, 0x59,
    0xFF, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA, 0xF0, 0xA9, 0xEE,
    0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7, 0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8,
    0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8,
    0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1,
    0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98,
};

}  // namespace

// Replaces byte for byte through a table built on the first call, so the length stays the same.
// The text must be Windows-1252: byte 0xE9 becomes "E", while in UTF-8 the parts of a character
// would be changed singly.
std::string ExportUpperCase(std::string_view text)
{
    static const struct Table {
        uint8_t map[256];
        Table()
        {
            // Every byte first stands for itself; the steps below change only the letters they
            // name.
            for (int i = 0; i < 256; ++i)
                map[i] = uint8_t(i);
            for (int c = 'a'; c <= 'z'; ++c)
                map[c] = uint8_t(c - 32);
            auto set = [this](const char* bytes, char to) {
                for (const char* p = bytes; *p; ++p)
                    map[uint8_t(*p)] = uint8_t(to);
            };
            set("\xC0\xC1\xC2\xC3\xC4\xC5\xE0\xE1\xE2\xE3\xE4\xE5", 'A');
            set("\xC7\xE7", 'C');
            set("\xC8\xC9\xCA\xCB\xE8\xE9\xEA\xEB", 'E');
            set("\xCC\xCD\xCE\xCF\xEC\xED\xEE\xEF", 'I');
            set("\xD2\xD3\xD4\xD5\xD6\xF2\xF3\xF4\xF5\xF6", 'O');
            set("\xD9\xDA\xDB\xDC\xF9\xFA\xFB\xFC", 'U');
        }
    } table;
    std::string out(text);
    // The cast to uint8_t is needed where char is signed: an accented letter would otherwise give
    // a negative index.
    for (char& c : out)
        c = char(table.map[uint8_t(c)]);
    return out;
}

std::string ToDosCharset(std::string_view text)
{
    std::string out(text);
    // Bytes below 0x80 are the same in both character sets. The others index the table from 0x80,
    // so 0x80 reads entry 0 and 0xFF entry 127.
    for (char& c : out)
        if (uint8_t(c) >= 0x80)
            c = char(kDos[uint8_t(c) - 0x80]);
    return out;
}

// ---- field exporter ----------------------------------------------------------------

// ---- calculated-field library --------------------------------------------------------

int TDataFieldCalculatorLibrary::Add(const std::string& name, std::unique_ptr<TDataFieldCalculator> calculator)
{
    const int at = IndexOf(name);
    if (at >= 0) {
        // Replacing in place keeps the index, so references already built on it lead to the new
        // object. The stored name keeps its first spelling.
        FItems[size_t(at)].Object = std::move(calculator);
        return at;
    }
    FItems.push_back({name, std::move(calculator)});
    return int(FItems.size()) - 1;
}

bool TDataFieldCalculatorLibrary::Remove(const std::string& name)
{
    const int at = IndexOf(name);
    if (at < 0)
        return false;
    // Later objects move down by one. References and FCalculators hold library indexes, so
    // SetDataList has to run again after a removal.
    FItems.erase(FItems.begin() + at);
    return true;
}

int TDataFieldCalculatorLibrary::IndexOf(const std::string& name) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameTextAscii(FItems[i].Name, name))
            return int(i);
    return -1;
}

// The library keeps ownership; the pointer is good only until the object is replaced or removed.
TDataFieldCalculator* TDataFieldCalculatorLibrary::At(int i) const
{
    return i >= 0 && i < Count() ? FItems[size_t(i)].Object.get() : nullptr;
}

int TDataFieldCalculatorLibrary::FieldCount(int c) const
{
    TDataFieldCalculator* calc = At(c);
    return calc ? int(calc->FieldNames().size()) : 0;
}

std::string TDataFieldCalculatorLibrary::FieldName(int c, int f) const
{
    TDataFieldCalculator* calc = At(c);
    if (!calc)
        return {};
    const std::vector<std::string> names = calc->FieldNames();
    return f >= 0 && f < int(names.size()) ? names[size_t(f)] : std::string();
}

int TDataFieldCalculatorLibrary::FieldType(int c, int f) const
{
    TDataFieldCalculator* calc = At(c);
    return calc && f >= 0 && f < FieldCount(c) ? calc->FieldType(f) : 0;
}

// The common way to a value for the As... methods. Both indexes are checked here, so a calculator
// is asked only for a field it has, and a bad index gives the same invalid QVariant as a missing
// value.
QVariant TDataFieldCalculatorLibrary::Raw(int c, int f) const
{
    TDataFieldCalculator* calc = At(c);
    if (!calc || f < 0 || f >= FieldCount(c))
        return {};
    return calc->Value(f);
}

int TDataFieldCalculatorLibrary::AsInteger(int c, int f) const
{
    const QVariant v = Raw(c, f);
    bool ok = false;
    const int n = v.isValid() && !v.isNull() ? v.toInt(&ok) : 0;
    // `ok` stays false for a missing value and for one that does not convert, such as the text
    // "abc"; both give 0.
    return ok ? n : 0;
}

std::string TDataFieldCalculatorLibrary::AsText(int c, int f) const
{
    const QVariant v = Raw(c, f);
    return v.isValid() && !v.isNull() ? cp1252::FromQString(v.toString()) : std::string();
}

bool TDataFieldCalculatorLibrary::AsBoolean(int c, int f) const
{
    const QVariant v = Raw(c, f);
    return v.isValid() && !v.isNull() && v.toBool();
}

QDateTime TDataFieldCalculatorLibrary::AsDateTime(int c, int f) const
{
    const QVariant v = Raw(c, f);
    const QDateTime t = v.isValid() && !v.isNull() ? v.toDateTime() : QDateTime();
    return t.isValid() ? t : QDateTime::currentDateTime();
}

// ---- field exporter ----------------------------------------------------------------

namespace {
// A calculated field's reference and back: -((f + 1) * 65536 + c).
int CalculatedRef(int c, int f) { return -((f + 1) * 65536 + c); }
// Calculator 2, field 0 is -(1 * 65536 + 2) = -65538; back again, 65538 % 65536 is 2 and 65538 /
// 65536 - 1 is 0. The added 1 keeps calculator 0, field 0 at -65536, apart from list field 0.
// Calculator indexes must stay below 65536.
void SplitRef(int ref, int& c, int& f)
{
    c = (-ref) % 65536;
    f = (-ref) / 65536 - 1;
}
}  // namespace

// Calculated fields go in ahead of the list's own, so SetExported finds a calculated field first
// when both bear the same name. A null list leaves everything empty.
void TDataFieldExporter::SetDataList(TCustomDataList* list)
{
    FList = list;
    FFields.clear();
    FCalculators.clear();
    FExported.clear();
    if (CalculatorLibrary && list)
        for (int c = 0; c < CalculatorLibrary->Count(); ++c) {
            TDataFieldCalculator* calc = CalculatorLibrary->At(c);
            if (!calc->Accepts(list))
                continue;
            FCalculators.push_back(c);
            const std::vector<std::string> names = calc->FieldNames();
            for (size_t f = 0; f < names.size(); ++f)
                FFields.push_back({names[f], CalculatedRef(c, int(f))});
        }
    // The sent flag's column keeps its stored name; the user reads it in
    // the interface language.
    if (list)
        for (int i = 0; i < list->GetFieldCount(); ++i) {
            const std::string title = FieldTitle ? FieldTitle(i) : std::string();
            const TFieldDef* def = list->Fields().GetFieldDef(i);
            FFields.push_back({!title.empty()                                      ? title
                               : def && def->ContentKey.Id == ckSentFlag ? Translate("qsSentColumn")
                                                                         : list->GetFieldCaption(i),
                               i});
        }
}

void TDataFieldExporter::SetExported(const std::string& names)
{
    FExported.clear();
    size_t start = 0;
    // "Name;;Date" gives the pieces "Name", "" and "Date". The last piece ends at names.size(),
    // which puts `start` one past it and ends the loop.
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string::npos)
            end = names.size();
        const std::string piece = TrimText(std::string_view(names).substr(start, end - start));
        // The selection follows the order of `names`, not of FFields, and a name given twice is
        // exported twice. A list field also answers to its caption, so it is found even where
        // FieldTitle has given it another name.
        if (!piece.empty())
            for (const TExportField& f : FFields)
                if (SameTextAscii(f.Name, piece) || (FList && f.Ref >= 0 && SameTextAscii(FList->GetFieldCaption(f.Ref), piece))) {
                    FExported.push_back(f);
                    break;
                }
        start = end + 1;
    }
}

std::string TDataFieldExporter::Exported() const
{
    std::string out;
    for (const TExportField& f : FExported) {
        if (!out.empty())
            out += ';';
        out += FieldName(f.Ref);
    }
    return out;
}

std::string TDataFieldExporter::FieldName(int ref) const
{
    for (const TExportField& f : FFields)
        if (f.Ref == ref)
            return f.Name;
    return {};
}

TRow* TDataFieldExporter::CurrentRow() const
{
    // FCurrent is -1 before the first row and equals the row count once the walk has run out; both
    // give null.
    if (!FList || FCurrent < 0 || FCurrent >= FList->GetRowCount())
        return nullptr;
    return FList->GetRow(FCurrent);
}

// Call it only with a negative reference. It checks that the calculator accepted the current list;
// the range of `f` is left to the library's FieldType and AsText.
bool TDataFieldExporter::InUse(int ref, int& c, int& f) const
{
    SplitRef(ref, c, f);
    return CalculatorLibrary && std::find(FCalculators.begin(), FCalculators.end(), c) != FCalculators.end();
}

int TDataFieldExporter::FieldType(int ref) const
{
    int c, f;
    if (ref < 0)
        return InUse(ref, c, f) ? CalculatorLibrary->FieldType(c, f) : 0;
    return FList && ref < FList->GetFieldCount() ? int(FList->GetFieldKind(ref)) : 0;
}

// A calculated field needs no current row here, because NextRow has already handed the row to its
// calculator. A list field without a current row throws.
std::string TDataFieldExporter::ValueAsText(int ref)
{
    if (ref < 0) {
        int c, f;
        return InUse(ref, c, f) ? CalculatorLibrary->AsText(c, f) : std::string();
    }
    TRow* row = CurrentRow();
    if (!row)
        throw EExportError("no current row");
    return FieldText ? FieldText(row, ref, row->GetField(ref)) : row->GetField(ref);
}

QVariant TDataFieldExporter::Value(int ref)
{
    if (ref < 0) {
        int c, f;
        if (!InUse(ref, c, f))
            return {};
        TDataFieldCalculator* calc = CalculatorLibrary->At(c);
        return f < CalculatorLibrary->FieldCount(c) ? calc->Value(f) : QVariant();
    }
    // Typed values are parsed from the export text, after FieldText has had its say. Without a
    // list or a current row this call throws, so FList is not null in the switch below.
    const std::string text = ValueAsText(ref);
    switch (FList->GetFieldKind(ref)) {
    case ftString: return QString::fromLatin1(text.c_str());
    case ftInteger:
    case ftDecimal: {
        bool ok = false;
        const qlonglong v = QString::fromLatin1(text.c_str()).trimmed().toLongLong(&ok);
        // Text that is no number gives an invalid QVariant, so an empty cell can be told from 0.
        return ok ? QVariant(v) : QVariant();
    }
    case ftBool: return SameTextAscii(text, "TRUE") || SameTextAscii(text, "OUI");
    case ftDate: {
        // The text has to be in the short date format of the default locale; anything else gives
        // an invalid QVariant.
        const QDate d = QLocale().toDate(QString::fromLatin1(text.c_str()), QLocale::ShortFormat);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    }
    return {};
}

// FirstRow asks this for every row to get the total, and NextRow asks again on the walk.
// OnCriteria therefore has to answer the same both times, or the total and the percentage will not
// fit the rows written.
bool TDataFieldExporter::Qualifies(int index)
{
    TRow* row = FList->GetRow(index);
    if (!row)
        return false;
    // Tested ahead of the choice, so OnCriteria is not asked about rows without flag 0 when only
    // filtered rows are wanted.
    if (FFilteredOnly && !row->GetFlag(0))
        return false;
    switch (FChoice) {
    case rcTagged: return row->GetFlag(1);
    case rcUntagged: return !row->GetFlag(1);
    case rcCriteria: {
        if (!OnCriteria)
            return false;
        // A callback that leaves goAhead alone lets the row through.
        bool goAhead = true;
        OnCriteria(row, index, goAhead);
        return goAhead;
    }
    default: return true;
    }
}

bool TDataFieldExporter::FirstRow(int choice, bool filteredOnly)
{
    FChoice = choice;
    FFilteredOnly = filteredOnly;
    FCurrent = -1;
    FWritten = 0;
    FTotal = 0;
    if (FList)
        for (int i = 0; i < FList->GetRowCount(); ++i)
            if (Qualifies(i))
                ++FTotal;
    // Set before the first OnProgress, so an Abort from that callback still holds when NextRow
    // tests the flag.
    FRunning = true;
    if (FTotal == 0)
        return false;
    FPosition = 0;
    // No real percentage is -1, so NextRow reports progress for the first row, at 0.
    FPercent = -1;
    if (OnProgress)
        OnProgress();
    return NextRow();
}

bool TDataFieldExporter::NextRow()
{
    if (!FList)
        return false;
    // The increment comes first, which is why FirstRow starts FCurrent at -1. After an Abort no
    // further row is looked at.
    while (FRunning && ++FCurrent < FList->GetRowCount()) {
        if (!Qualifies(FCurrent))
            continue;
        TRow* row = FList->GetRow(FCurrent);
        // Calculators must have the row before the caller reads any value, since their fields are
        // worked out in SetRow.
        for (int c : FCalculators)
            CalculatorLibrary->At(c)->SetRow(row);
        FPosition = FWritten;
        // Counts the rows handed out before this one: three rows give 0, 33 and 66. The test for 0
        // avoids a division by zero when NextRow is called after EndRows.
        const int percent = FTotal ? FPosition * 100 / FTotal : 0;
        if (percent != FPercent) {
            FPercent = percent;
            // An Abort from here does not hold back the current row; it is still returned, and the
            // next call ends the walk.
            if (OnProgress)
                OnProgress();
        }
        ++FWritten;
        return true;
    }
    return false;
}

// Clears the position and total for the progress display but leaves FWritten, so Written() still
// gives the count after an export.
void TDataFieldExporter::EndRows()
{
    FPosition = 0;
    FTotal = 0;
    if (OnProgress)
        OnProgress();
}

// ---- plug-in and engine ------------------------------------------------------------

QString TDataExportPlugin::FormatFilter(int format) const
{
    const QString ext = FormatExtension(format);
    // The part before "|" is for the user, the part after it is the pattern: "CSV" with ".csv"
    // gives "CSV(*.csv)|*.csv".
    return FormatName(format) + QStringLiteral("(*") + ext + QStringLiteral(")|*") + ext;
}

// Keeps one name per exported field in the same order, so an index into FFieldNames is also an
// index into ExportedFields().
void TDataExportPlugin::PrepareFieldNames()
{
    FFieldNames.clear();
    for (const TExportField& f : FEngine->ExportedFields())
        FFieldNames.push_back(f.Name);
}

TDataExportEngine::TDataExportEngine()
{
    // The order of these calls decides the format numbers, and with them what DefaultFormat 0
    // means. AddPlugin does not update the format list, so BuildFormats has to follow.
    AddPlugin(std::make_unique<TPluginText>(this));
    AddPlugin(std::make_unique<TPluginCsv>(this));
    AddPlugin(std::make_unique<TJETAdoExportPlugin>(this));
    BuildFormats();
}

TDataExportEngine::~TDataExportEngine() = default;

void TDataExportEngine::AddPlugin(std::unique_ptr<TDataExportPlugin> plugin)
{
    for (const auto& p : FPlugins)
        if (typeid(*p) == typeid(*plugin))
            return;
    if (plugin->Available())
        FPlugins.push_back(std::move(plugin));
}

void TDataExportEngine::BuildFormats()
{
    FFormats.clear();
    // Numbers the formats of all plug-ins in one run: if the first has two and the second one,
    // format 2 is plug-in 1 with index 0.
    for (size_t p = 0; p < FPlugins.size(); ++p)
        for (int f = 0; f < FPlugins[p]->FormatCount(); ++f)
            FFormats.push_back({FPlugins[p]->FormatName(f), int(p), f});
}

TDataExportPlugin* TDataExportEngine::PluginOfFormat(int format) const
{
    if (format < 0 || format >= int(FFormats.size()))
        return nullptr;
    return FPlugins[size_t(FFormats[size_t(format)].Plugin)].get();
}

int TDataExportEngine::FormatIndexInPlugin(int format) const
{
    return format < 0 || format >= int(FFormats.size()) ? -1 : FFormats[size_t(format)].Index;
}

// An unknown format ends quietly without an export, as does an Open that returns false; Close is
// not called in either case.
void TDataExportEngine::Execute(int choice, bool filteredOnly, int format)
{
    if (format == -1)
        format = DefaultFormat;
    TDataExportPlugin* plugin = PluginOfFormat(format);
    if (!plugin)
        return;
    const int inPlugin = FormatIndexInPlugin(format);
    // Must precede Open, which may depend on it: the database plug-in chooses its driver by
    // CurrentFormat.
    if (inPlugin >= 0 && inPlugin < plugin->FormatCount())
        plugin->CurrentFormat = inPlugin;
    plugin->PrepareFieldNames();
    if (!plugin->Open())
        return;
    try {
        // When no row qualifies the body is skipped, yet the target has been opened and is closed
        // below.
        for (bool more = FirstRow(choice, filteredOnly); more; more = NextRow()) {
            plugin->BeginRow();
            plugin->WriteRow();
            plugin->EndRow();
        }
        EndRows();
    } catch (...) {
        // Progress is reset and the target closed before the same exception goes on to the caller.
        EndRows();
        plugin->Close();
        throw;
    }
    plugin->Close();
}
