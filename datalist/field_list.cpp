/*
 * Holds the column definitions of a data list, writes and reads them in a binary layout, and works
 * out a line's separator and columns from sample text. A format owns its field list, and the field
 * list owns its definitions; each definition points back to that list to find its index and its
 * data list. Content texts, captions and detection go through process-wide hooks first, with plain
 * fallbacks here when none are installed. Install the hooks before loading or detecting, since
 * results already stored are not recomputed.
 */
#include "datalist/field_list.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "datalist/data_list.h"
#include "datalist/row.h"
#include "foundation/text_kernel.h"
#include "platform/error.h"

namespace {

TContentHooks& Hooks()
{
    // A function-local static is built on first call, so hooks can be installed from another
    // file's static initialiser whatever the initialisation order.
    static TContentHooks hooks;
    return hooks;
}

TFormatDetector& Detector()
{
    static TFormatDetector detector;
    return detector;
}

// Indexed by the TFieldType value, so the order must follow the enum.
constexpr const char* TypeNames[5] = {"Str", "Int", "Dec", "Bool", "Date"};

// Little-endian writers and a bounds-checked reader for the field layout.
void PutU8(std::string& out, uint8_t v) { out.push_back(char(v)); }
void PutU16(std::string& out, uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
void PutI32(std::string& out, int32_t v)
{
    // Shifting the unsigned form keeps negative values well defined: a DisplayWidth of -1 goes out
    // as four FF bytes.
    uint32_t u = uint32_t(v);
    for (int k = 0; k < 4; ++k)
        out.push_back(char((u >> (8 * k)) & 0xFF));
}
void PutText(std::string& out, std::string_view text)
{
    // Longer texts are cut to what the 16-bit length can say.
    size_t n = std::min<size_t>(text.size(), 0xFFFF);
    PutU16(out, uint16_t(n));
    out.append(text.data(), n);
}

// Each read calls Need before it moves pos, so pos never passes the end of data. The view is not
// copied: the bytes must outlive the reader.
struct Reader {
    std::string_view data;
    size_t pos = 0;
    void Need(size_t n)
    {
        // Compares with what is left instead of adding n to pos, so a large n cannot wrap round
        // and pass. The subtraction itself is safe from wrapping because pos stays within data.
        if (data.size() - pos < n)
            throw EKestrapError("Table definition truncated");
    }
    uint8_t U8()
    {
        Need(1);
        return uint8_t(data[pos++]);
    }
    uint16_t U16()
    {
        Need(2);
        uint16_t v = uint16_t(uint8_t(data[pos]) | (uint8_t(data[pos + 1]) << 8));
        pos += 2;
        return v;
    }
    int32_t I32()
    {
        Need(4);
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= uint32_t(uint8_t(data[pos + size_t(k)])) << (8 * k);
        pos += 4;
        return int32_t(v);
    }
    std::string Text()
    {
        uint16_t n = U16();
        Need(n);
        std::string s(data.substr(pos, n));
        pos += n;
        return s;
    }
};

}  // namespace

void SetContentHooks(TContentHooks hooks) { Hooks() = std::move(hooks); }
const TContentHooks& ContentHooks() { return Hooks(); }

std::string& GenericFieldCaption()
{
    static std::string caption = "Champ";
    return caption;
}

std::string& FieldTypeCaption(TFieldType type)
{
    // Latin-1 bytes. The fourth literal is split because the "e" that follows would otherwise be
    // read as another hex digit of the escape.
    static std::array<std::string, 5> captions = {"Cha\xEEne", "Entier", "Decimal", "Bool\xE9" "en", "Date"};
    // A type beyond the enum gets the last caption instead of reading outside the array.
    return captions[std::min<size_t>(size_t(type), 4)];
}

void SetFormatDetector(TFormatDetector detector) { Detector() = std::move(detector); }

// ---------------------------------------------------------------------------
// TFieldDef

TFieldDef::TFieldDef(TFieldList* fieldList) : FFieldList(fieldList) {}
// Runs whenever the owning list clears, deletes or is destroyed, so the data list must still be
// able to take this call at that moment.
TFieldDef::~TFieldDef()
{
    if (TCustomDataList* list = GetDataList())
        list->FieldDefFreed(this);
}

int TFieldDef::GetIndex() const { return FFieldList ? FFieldList->IndexOf(this) : -1; }

TCustomDataList* TFieldDef::GetDataList() const { return FFieldList ? FFieldList->GetDataList() : nullptr; }

TCompareType TFieldDef::GetDefaultCompareType() const
{
    // Booleans and dates fall to the default and compare as strings; ctDate is not chosen here.
    switch (FieldType) {
    case ftInteger: return ctInteger;
    case ftDecimal: return ctDecimal;
    default: return ctString;
    }
}

void TFieldDef::Assign(const TFieldDef& source)
{
    if (&source == this)
        return;
    // The owning list is not copied: the definition stays in its own list and takes over only the
    // description.
    FieldType = source.FieldType;
    MaxLength = source.MaxLength;
    Name = source.Name;
    ContentKey = source.ContentKey;
    MergeOperation = source.MergeOperation;
    ContentScore = source.ContentScore;
    DisplayWidth = source.DisplayWidth;
    // Deep copy, so later edits to one column's values leave the other's alone.
    if (source.FEnumValues)
        FEnumValues = std::make_unique<std::vector<std::string>>(*source.FEnumValues);
    else
        FEnumValues.reset();
}

std::string TFieldDef::GetTypeName() const { return TypeNames[std::min<int>(FieldType, 4)]; }

void TFieldDef::SetTypeName(std::string_view text)
{
    // Looks for the short name anywhere in the text, case-sensitively, and the first in enum order
    // wins: "Decimal" contains "Dec" and gives ftDecimal. Text that matches nothing leaves the
    // type as it was.
    for (int t = 0; t < 5; ++t)
        if (text.find(TypeNames[t]) != std::string_view::npos) {
            FieldType = TFieldType(t);
            return;
        }
}

std::string TFieldDef::GetContentText() const
{
    if (Hooks().KeyToText)
        return Hooks().KeyToText(ContentKey);
    // Only the id is written. An id of 0 with qualifier bits set is not empty and gives "0".
    return ContentKey.IsEmpty() ? std::string() : std::to_string(ContentKey.Id);
}

void TFieldDef::SetContentText(std::string_view text)
{
    if (Hooks().TextToKey) {
        ContentKey = Hooks().TextToKey(text);
        return;
    }
    unsigned v = 0;
    // Reads leading digits and ignores what follows: "12abc" gives id 12. Empty text, a minus sign
    // or a value above 65535, such as 70000, gives id 0. Qualifiers are always 0 on this path.
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    ContentKey = TContentKey{r.ec == std::errc() && v <= 0xFFFF ? uint16_t(v) : uint16_t(0), 0};
}

std::string TFieldDef::GetCaption() const
{
    if (!Name.empty())
        return Name;
    // The generic caption carries the zero-based index, so an unnamed third column reads "Champ
    // 2". A definition outside a list gets -1.
    if (ContentKey.IsEmpty() || !Hooks().Caption)
        return GenericFieldCaption() + " " + std::to_string(GetIndex());
    return Hooks().Caption(ContentKey, FieldType);
}

std::vector<std::string>& TFieldDef::EnsureEnumValues()
{
    if (!FEnumValues)
        FEnumValues = std::make_unique<std::vector<std::string>>();
    return *FEnumValues;
}

// ---------------------------------------------------------------------------
// TFieldList

TFieldList::TFieldList(TCustomDataList* dataList) : FDataList(dataList) {}
TFieldList::~TFieldList() = default;

void TFieldList::Clear() { FItems.clear(); }

void TFieldList::Assign(const TFieldList& source)
{
    if (&source == this)
        return;
    FItems.clear();
    // Add ties each copy to this list, so the copies report to this list's data list and not to
    // the source's.
    for (const auto& def : source.FItems)
        Add()->Assign(*def);
}

TFieldDef* TFieldList::GetFieldDef(int i) const
{
    return i >= 0 && size_t(i) < FItems.size() ? FItems[size_t(i)].get() : nullptr;
}

int TFieldList::IndexOf(const TFieldDef* def) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == def)
            return int(i);
    return -1;
}

int TFieldList::IndexOfCaption(std::string_view text) const
{
    // Captions include generated ones, so "champ 0" can find an unnamed first column.
    if (text.empty())
        return -1;
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameTextNoCase(FItems[i]->GetCaption(), text))
            return int(i);
    return -1;
}

int TFieldList::IndexOfName(std::string_view text) const
{
    // Without this test an empty text would match the first unnamed column.
    if (text.empty())
        return -1;
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameTextNoCase(FItems[i]->Name, text))
            return int(i);
    return -1;
}

TFieldDef* TFieldList::Add()
{
    // Definitions are held by pointer, so growing the vector does not move them and a TFieldDef*
    // stays valid until its own field is removed.
    FItems.push_back(std::make_unique<TFieldDef>(this));
    return FItems.back().get();
}

TFieldDef* TFieldList::Insert(int i)
{
    // A negative index inserts at the front, one past the end appends.
    i = std::clamp(i, 0, GetCount());
    auto it = FItems.insert(FItems.begin() + i, std::make_unique<TFieldDef>(this));
    return it->get();
}

TFieldDef* TFieldList::AddField(TFieldType type, uint16_t contentId, std::string_view name, uint8_t qualifiers)
{
    TFieldDef* def = Add();
    def->FieldType = type;
    def->ContentKey = TContentKey{contentId, qualifiers};
    def->Name = std::string(name);
    return def;
}

void TFieldList::Exchange(int i, int j)
{
    if (i < 0 || j < 0 || i >= GetCount() || j >= GetCount())
        throw EListError("Indice de liste hors limites (" + std::to_string(i < 0 || i >= GetCount() ? i : j) + ")");
    // Swaps the pointers only: both definitions keep their address, but their GetIndex results
    // change places.
    std::swap(FItems[size_t(i)], FItems[size_t(j)]);
}

void TFieldList::Delete(int i)
{
    // Unlike Exchange, a bad index is ignored without an error.
    if (i < 0 || i >= GetCount())
        return;
    FItems.erase(FItems.begin() + i);
}

void TFieldList::SaveToStream(std::string& out) const
{
    // Field order here is the file layout and must match LoadFromStream. The fixed part with an
    // empty name is 1+4+2+2+1+4+4+4 = 22 bytes, the minimum the loader counts on; changing the
    // record means changing that number too.
    PutI32(out, int32_t(FItems.size()));
    for (const auto& def : FItems) {
        PutU8(out, uint8_t(def->FieldType));
        PutI32(out, def->MaxLength);
        PutText(out, def->Name);
        PutU16(out, def->ContentKey.Id);
        PutU8(out, def->ContentKey.Qualifiers);
        PutI32(out, def->ContentScore);
        PutI32(out, def->DisplayWidth);
        const auto* values = def->EnumValues();
        PutI32(out, values ? int32_t(values->size()) : 0);
        if (values)
            for (const auto& v : *values)
                PutText(out, v);
    }
}

void TFieldList::LoadFromStream(std::string_view data, size_t* consumed)
{
    Clear();
    Reader r{data};
    try {
        // The extra 1 in the limit makes it a rough filter: 4 bytes of data still allow a count of
        // 1, and the reader then raises the truncation error.
        int32_t count = r.I32();
        // Every record takes at least 22 bytes: a count beyond what the data
        // can hold is damage, not a reason to allocate.
        if (count < 0 || size_t(count) > data.size() / 22 + 1)
            throw EKestrapError("Table definition damaged");
        for (int32_t f = 0; f < count; ++f) {
            TFieldDef* def = Add();
            uint8_t type = r.U8();
            // An unknown type code becomes a string column, so FieldType stays within the enum.
            def->FieldType = type <= uint8_t(ftDate) ? TFieldType(type) : ftString;
            def->MaxLength = r.I32();
            def->Name = r.Text();
            def->ContentKey.Id = r.U16();
            def->ContentKey.Qualifiers = r.U8();
            def->ContentScore = r.I32();
            def->DisplayWidth = r.I32();
            // Each value needs at least its 2-byte length, so with 10 bytes left no more than 5
            // values are plausible.
            int32_t nValues = r.I32();
            if (nValues < 0 || size_t(nValues) > (data.size() - r.pos) / 2)
                throw EKestrapError("Table definition damaged");
            if (nValues > 0) {
                auto& values = def->EnsureEnumValues();
                for (int32_t v = 0; v < nValues; ++v)
                    values.push_back(r.Text());
            }
        }
    } catch (...) {
        // Drops the fields read so far, so the caller never sees half a definition.
        Clear();
        throw;
    }
    // Set only on success; it tells the caller where the data after the definition begins.
    if (consumed)
        *consumed = r.pos;
}

// ---------------------------------------------------------------------------
// TDataFormat

TDataFormat::TDataFormat(TCustomDataList* dataList) : FDataList(dataList), FFields(dataList) {}
TDataFormat::~TDataFormat() = default;

void TDataFormat::Assign(const TDataFormat& source)
{
    if (&source == this)
        return;
    FFields.Assign(source.FFields);
    Separator = source.Separator;
    Flags = source.Flags;
}

bool TDataFormat::Equals(const TDataFormat& other) const
{
    // Only the separator and the number of fields count: names, types and flags may differ between
    // formats that compare equal.
    return &other == this || (other.Separator == Separator && other.FFields.GetCount() == FFields.GetCount());
}

void TDataFormat::Reset()
{
    // Flags are left as they are.
    FFields.Clear();
    Separator = '\t';
}

std::string TDataFormat::GetLineFormat() const
{
    std::string out;
    for (int i = 0; i < FFields.GetCount(); ++i) {
        if (i)
            out.push_back(Separator);
        out += FFields.GetFieldDef(i)->Name;
    }
    return out;
}

void TDataFormat::SetLineFormat(std::string_view text)
{
    // Skips detection when the names are unchanged, because detecting again can rebuild the field
    // list and lose types and content keys.
    if (text != GetLineFormat())
        SetFromNamesLine(text);
}

void TDataFormat::SetFromNamesLine(std::string_view text)
{
    // The flag is raised just for this call, so that Detect takes the single line as names, with
    // the current separator as its hint.
    Flags |= dfNamesLine;
    Detect({std::string(text)}, Separator);
    Flags &= uint8_t(~dfNamesLine);
}

void TDataFormat::DetectFromRows(const TRowList& rows, char hint)
{
    std::vector<std::string> sample;
    int n = std::min(rows.GetCount(), 100);
    sample.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        sample.push_back(rows.GetRow(i)->GetText());
    // Lowered before detection so that the first row counts as data, not as names.
    Flags &= uint8_t(~dfNamesLine);
    Detect(sample, hint);
}

bool TDataFormat::Detect(const std::vector<std::string>& lines, char hint)
{
    // An installed detector takes over completely, including the return value.
    if (Detector())
        return Detector()(*this, lines, hint);
    // Without the detection layer: split at the hint (TAB when none), names
    // from the first line when it is known to hold them.
    Separator = hint ? hint : '\t';
    if (lines.empty()) {
        Flags &= uint8_t(~dfNamesLine);
        return false;
    }
    // The line with the most separators decides: "a;b" and "a;b;c" split at ";" give 3 fields.
    size_t fields = 0;
    for (const auto& line : lines)
        fields = std::max(fields, size_t(std::count(line.begin(), line.end(), Separator)) + 1);
    FFields.Clear();
    for (size_t i = 0; i < fields; ++i)
        FFields.Add();
    if (Flags & dfNamesLine) {
        std::string_view first = lines.front();
        for (int i = 0; i < FFields.GetCount(); ++i) {
            // When no separator is left, the name takes the rest of the line and the remaining
            // fields get empty names: "Nom;Ville" over 3 fields gives "Nom", "Ville" and "".
            size_t p = first.find(Separator);
            FFields.GetFieldDef(i)->Name = std::string(first.substr(0, p));
            first = p == std::string_view::npos ? std::string_view() : first.substr(p + 1);
        }
    }
    // True only when the caller supplied the separator; the TAB fallback counts as not detected.
    return hint != 0;
}
