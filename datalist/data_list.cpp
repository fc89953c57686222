/*
 * Carries out the operations on a list's rows, columns, line format and filters by calls on the
 * four parts the list owns: format, key list, filters and rows. Adding, removing and copying rows,
 * and adding, removing and moving columns, are done under a TDataListUpdateLock and end with
 * Changed, which collects the change flags while the list is locked. InsertField, DeleteField and
 * MoveField treat the rows as well as the definitions, so that both keep the same column order.
 */
#include "datalist/data_list.h"
#include "datalist/file_view.h"

#include <algorithm>
#include <chrono>
#include <random>

#include <QTimer>

#include "datalist/data_list_lock.h"
#include "platform/error.h"

namespace {

std::mt19937& Random()
{
    static std::mt19937 gen(std::random_device{}());
    return gen;
}

int RandomBelow(int n)
{
    return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(Random());
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

TCustomDataList::TCustomDataList()
    : FFormat(std::make_unique<TDataFormat>(this)),
      FKeyList(std::make_unique<TDataKeyList>(this)),
      FFilters(std::make_unique<TDataFilterList>(this)),
      FRows(std::make_unique<TDataRowList>(this))
{
}

TCustomDataList::~TCustomDataList()
{
    // Set first because freeing the parts may call back into this object: Changed then fires no
    // event, and FlagsChanged and FieldDefFreed return at once, the latter at a time when the
    // filters are already gone.
    FDestroying = true;
    delete FParseTimer;
    FParseTimer = nullptr;
    FRows.reset();   // frees every row while the rest of the list still exists
    FFilters.reset();
    FKeyList.reset();
    FFormat.reset();
}

// ---------------------------------------------------------------------------
// Rows

int TCustomDataList::GetRowCount() const { return FRows->GetCount(); }

TRow* TCustomDataList::GetRow(int i) const { return FRows->GetRow(i); }

TRow* TCustomDataList::AddRow(std::string_view text)
{
    int count = GetRowCount();
    // With AllowEmpty off, nothing is added after an empty last row, whatever the new text is, so
    // the caller must expect null. An empty list has no last row to test.
    if (!AllowEmpty && count > 0 && GetRow(count - 1)->IsEmpty())
        return nullptr;
    TDataListUpdateLock lock(*this);
    TRow* row = FRows->CreateRow(text);
    FRows->Add(row);
    Changed(dcRowCount);
    return row;
}

TRow* TCustomDataList::InsertRow(int index, std::string_view text)
{
    TDataListUpdateLock lock(*this);
    TRow* row = FRows->InsertLine(index, text);
    Changed(dcRowCount);
    return row;
}

void TCustomDataList::DeleteRow(int i)
{
    if (i < 0 || i >= GetRowCount())
        return;
    TDataListUpdateLock lock(*this);
    if (OnDataChanging)
        OnDataChanging(this, GetRow(i));
    FRows->Delete(i);
    Changed(dcRowCount);
}

void TCustomDataList::PurgeDeleted()
{
    if (FFlagCounts[rfDelete] <= 0)
        return;
    TDataListUpdateLock lock(*this);
    int before = GetRowCount();
    FRows->DeleteMarked();
    // Reported only when rows really went, since dcRowCount also marks the list as modified.
    if (GetRowCount() != before)
        Changed(dcRowCount);
}

int TCustomDataList::GetFlagCount(int bit) const { return bit >= 0 && bit <= 3 ? FFlagCounts[bit] : 0; }

// Gives the list's own row pointers in list order. The target must not be this list's row list,
// because it is emptied before the rows are read.
void TCustomDataList::GetFilteredRows(TRowList& rows) const
{
    rows.BeginUpdate();
    rows.Clear();
    for (int i = 0; i < GetRowCount(); ++i)
        if (GetRow(i)->GetFlag(rfFiltered))
            rows.Add(GetRow(i));
    rows.EndUpdate();
}

// A row is copied only if it carries all bits of flagMask: with mask 3, flags 1 give 1 & 3 = 1 and
// the row is skipped, flags 7 give 3 and it is copied. Mask 0 copies every row.
void TCustomDataList::CopyFrom(TCustomDataList* source, uint8_t flagMask)
{
    if (!source || source == this)
        return;
    if (!FFileName.empty() && FModified && OnFileChanging && !OnFileChanging(this))
        return;
    TDataListUpdateLock lock(*this);
    Clear(true);
    FFormat->Assign(source->Format());
    TDataRowList& src = source->Rows();
    for (int i = 0; i < src.GetCount(); ++i) {
        TRow* from = src.GetRow(i);
        if ((from->GetFlags() & flagMask) != flagMask)
            continue;
        TRow* row = FRows->CreateRow(from->GetTextView());
        row->MarkParsed();
        FRows->Add(row);
    }
    // dcRowCount sets the modified mark again that Clear has just removed, unless the list is
    // loading.
    Changed(dcFormat | dcRowCount | dcFile);
}

void TCustomDataList::Clear(bool resetFormat)
{
    TDataListUpdateLock lock(*this);
    if (!FFileName.empty())
        Changed(dcFile);
    FFileName.clear();
    FSpecFileName.clear();
    FFileAge = 0;
    if (GetRowCount() > 0)
        Changed(dcRowCount);
    FRows->Clear();
    // Must come after Changed(dcRowCount), which sets the modified mark.
    SetModified(false);
    FKeyFieldIndex = -1;
    SetKey(-1);
    FFlagCounts[0] = FFlagCounts[1] = FFlagCounts[2] = FFlagCounts[3] = 0;
    if (resetFormat) {
        FFormat->Reset();
        Changed(dcFormat);
    }
}

void TCustomDataList::Shuffle(TRowList* rows)
{
    TRowList& list = rows ? *rows : *FRows;
    int count = list.GetCount();
    TDataListProgressScope progress(*this);
    list.BeginUpdate();
    try {
        int max = 3 * count;
        int step = 0;
        for (int pass = 0; pass < 3; ++pass)
            for (int j = 0; j < count; ++j) {
                // Swaps with a position from j to the end: for count 5 and j 3 the draw is 0 or 1,
                // so the partner is 3 or 4. Places before j are settled for this pass.
                list.Exchange(j, j + RandomBelow(count - j));
                StepProgress(++step, max, true);
            }
    } catch (...) {
        list.EndUpdate();
        throw;
    }
    list.EndUpdate();
}

void TCustomDataList::RandomSample(TRowList& rows, int n)
{
    rows.Clear();
    Random().seed(uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));
    if (GetRowCount() == 0)
        return;
    GetFilteredRows(rows);
    int count = rows.GetCount();
    n = std::max(n, 0);
    // Only the first n places are drawn, each from the rows not yet taken: with 10 rows and n 3,
    // place 0 draws from 0 to 9, place 1 from 1 to 9, place 2 from 2 to 9. If n covers all
    // filtered rows, they stay in list order.
    if (count > n) {
        for (int i = 0; i < n; ++i)
            rows.Exchange(i, i + RandomBelow(count - i));
        rows.SetCount(n);
    }
}

void TCustomDataList::AssignTo(std::vector<TRow*>& rows) const
{
    rows.clear();
    rows.reserve(size_t(GetRowCount()));
    for (int i = 0; i < GetRowCount(); ++i)
        rows.push_back(GetRow(i));
}

void TCustomDataList::SetRowClass(TRowFactory factory) { FRows->SetRowClass(std::move(factory)); }

// ---------------------------------------------------------------------------
// Format and parsing

int TCustomDataList::GetFieldCount() const { return FFormat->Fields().GetCount(); }

TFieldType TCustomDataList::GetFieldKind(int i) const
{
    TFieldDef* def = Fields().GetFieldDef(i);
    return def ? def->FieldType : ftString;
}

std::string TCustomDataList::GetLineFormat() const { return FFormat->GetLineFormat(); }

void TCustomDataList::SetLineFormat(std::string_view text)
{
    if (text == GetLineFormat())
        return;
    TDataListUpdateLock lock(*this);
    FFormat->Separator = 0;
    FFormat->SetFromNamesLine(text);
    ParseAllRows(true);
    // dcRowCount is passed though no row comes or goes: it marks the list as modified, which
    // dcFormat alone does not do.
    Changed(dcFormat | dcRowCount);
}

void TCustomDataList::SetFormatFlags(uint8_t flags)
{
    if ((flags ^ FFormat->Flags) & dfNamesLine)
        SetModified(true);
    FFormat->Flags = flags;
}

void TCustomDataList::DetectLineFormat(char hint) { FFormat->DetectFromRows(*FRows, hint); }

void TCustomDataList::ParseAllRows(bool resetParsed)
{
    StopParseTimer();
    for (int i = 0; i < GetRowCount(); ++i) {
        TRow* row = GetRow(i);
        if (resetParsed)
            row->FFlags &= uint8_t(~RowFlagBit(rfParsed));
        row->EnsureParsed();
    }
}

void TCustomDataList::StartParseTimer()
{
    FParsePosition = 0;
    if (!FParseTimer) {
        FParseTimer = new QTimer();
        FParseTimer->setSingleShot(true);
        // The lambda holds a bare pointer to the list; the destructor deletes the timer before the
        // parts go, so it cannot fire on a dead list.
        QObject::connect(FParseTimer, &QTimer::timeout, [this] { ParseTimerTick(); });
    }
    FParseTimer->start(100);
}

void TCustomDataList::StopParseTimer()
{
    if (FParseTimer)
        FParseTimer->stop();
}

bool TCustomDataList::IsParseTimerActive() const { return FParseTimer && FParseTimer->isActive(); }

// Splits at most 5000 rows per tick so that the event loop gets its turn between batches; rows
// already split are passed over and not counted. With AutoParsing on, 12000 unsplit rows take
// three ticks, of 5000, 5000 and 2000.
void TCustomDataList::ParseTimerTick()
{
    StopParseTimer();
    int count = GetRowCount();
    int split = 0;
    while (FParsePosition < count && split < 5000) {
        TRow* row = GetRow(FParsePosition++);
        if (!row->GetFlag(rfParsed)) {
            row->Parse();
            ++split;
        }
    }
    if (AutoParsing && FParsePosition < count && FParseTimer)
        FParseTimer->start(100);
}

// ---------------------------------------------------------------------------
// Columns

std::string TCustomDataList::GetFieldCaption(int i) const
{
    TFieldDef* def = Fields().GetFieldDef(i);
    return def ? def->GetCaption() : std::string();
}

TFieldDef* TCustomDataList::InsertFieldDef(int i, TFieldType type, uint16_t contentId, uint8_t qualifiers, std::string_view name)
{
    TDataListUpdateLock lock(*this);
    // Out-of-range positions are pulled in: with 4 columns, 9 becomes 4 and appends, -1 becomes 0.
    // InsertField, by contrast, turns a negative position into the end.
    i = std::clamp(i, 0, GetFieldCount());
    TFieldDef* def = Fields().Insert(i);
    def->FieldType = type;
    def->ContentKey = TContentKey{contentId, qualifiers};
    def->Name = std::string(name);
    Changed(dcKeyField);
    return def;
}

void TCustomDataList::DeleteFieldDef(int i)
{
    TDataListUpdateLock lock(*this);
    if (i >= 0 && i < GetFieldCount())
        Fields().Delete(i);   // FieldDefFreed drops it from the key and the filters
    Changed(dcKeyField);
}

void TCustomDataList::FieldDefFreed(const TFieldDef* def)
{
    // A new definition may be given the freed one's address, so the key and
    // the filters forget it now rather than find it again in the field list
    // (the key is reset when the lock ends, the filter lapses at the next
    // application).
    if (FDestroying || !FFilters)
        return;
    if (def == FKeyFieldDef) {
        FKeyFieldDef = nullptr;
        FKeyFieldIndex = -1;
        // With FKeyFieldDef null, ResumeIndexes could no longer notice the loss by looking the
        // definition up, hence this flag.
        FKeyResetPending = true;
    }
    FFilters->FieldDefDeleted(def);
}

int TCustomDataList::InsertField(int i, TFieldType type, uint16_t contentId, uint8_t qualifiers, std::string_view name,
                                 std::string_view fillText)
{
    TDataListUpdateLock lock(*this);
    if (i < 0 || i >= GetFieldCount())
        i = GetFieldCount();
    for (int r = 0; r < GetRowCount(); ++r) {
        TRow* row = GetRow(r);
        row->EnsureParsed();
        // For i 4, a row with 2 fields is widened to 4 and then takes fillText at index 4.
        if (row->FFieldCount < i)
            row->ResizeFieldTable(i);   // a short row still gets the field at i
        row->InsertField(i, fillText);
    }
    InsertFieldDef(i, type, contentId, qualifiers, name);
    Changed(dcFormat);
    return i;
}

void TCustomDataList::DeleteField(int i)
{
    TDataListUpdateLock lock(*this);
    for (int r = 0; r < GetRowCount(); ++r)
        GetRow(r)->DeleteField(i);
    DeleteFieldDef(i);
    Changed(dcFormat);
}

void TCustomDataList::MoveField(int from, int to)
{
    int count = GetFieldCount();
    if (from < 0 || to < 0 || from >= count || to >= count)
        return;
    TDataListUpdateLock lock(*this);
    {
        TDataListProgressScope progress(*this);
        int rows = GetRowCount();
        for (int r = 0; r < rows; ++r) {
            TRow* row = GetRow(r);
            row->EnsureParsed();
            // A row split while the list had fewer fields reads as empty
            // there: it still moves its field with the others.
            if (row->FFieldCount <= std::max(from, to))
                row->ResizeFieldTable(std::max(from, to) + 1);
            row->MoveField(from, to);
            // The result is not used: stopping here would leave the rows in two different column
            // orders.
            StepProgress(r + 1, rows, true);
        }
    }
    // Neighbours are swapped step by step, so the columns in between shift by one: from 1 to 3, A
    // B C D becomes A C B D and then A C D B.
    int step = from < to ? 1 : -1;
    for (int k = from; k != to; k += step)
        Fields().Exchange(k, k + step);
    // The key column may have moved with the definitions.
    Changed(dcFormat | dcKeyField);
}

int TCustomDataList::FindContentField(uint16_t contentId, uint8_t qualifiers) const
{
    for (int i = 0; i < GetFieldCount(); ++i) {
        const TContentKey& key = Fields().GetFieldDef(i)->ContentKey;
        if (key.Id == contentId && key.Qualifiers == qualifiers)
            return i;
    }
    return -1;
}

// Replaces a code in text by its label: with the pair 2=Open, the text 2 becomes Open. Text with
// no matching code stays as it is. A label may itself contain equals signs, as the first one cuts
// the pair.
void TCustomDataList::GetEnumText(int i, std::string& text) const
{
    TFieldDef* def = Fields().GetFieldDef(i);
    if (!def || !def->EnumValues())
        return;
    for (const std::string& pair : *def->EnumValues()) {
        size_t eq = pair.find('=');
        if (eq != std::string::npos && std::string_view(pair).substr(0, eq) == text) {
            text = pair.substr(eq + 1);
            return;
        }
    }
}

void TCustomDataList::SetEnumText(int i, int code, std::string_view text)
{
    TFieldDef* def = Fields().GetFieldDef(i);
    if (!def)
        return;
    std::string name = std::to_string(code);
    std::string pair = name + "=" + std::string(text);
    auto& values = def->EnsureEnumValues();
    // Testing for the equals sign right after the code keeps code 1 from replacing the entry of
    // code 12.
    for (std::string& v : values)
        if (v.size() > name.size() && v.compare(0, name.size(), name) == 0 && v[name.size()] == '=') {
            v = pair;
            return;
        }
    values.push_back(pair);
}

// ---------------------------------------------------------------------------
// Filters

void TCustomDataList::ClearFilter() { FFilters->Clear(); }

void TCustomDataList::FilterOnlyKey(int k)
{
    FSelectedKey = k;
    FFilters->SetOnly(FKeyFieldIndex, FKeySpec, DisplayKeyText(k));
}

void TCustomDataList::AddKeyToFilter(int k)
{
    FSelectedKey = k;
    FFilters->AddValue(FKeyFieldIndex, FKeySpec, DisplayKeyText(k));
}

// The selected key stays as it was, unlike in the two methods above.
void TCustomDataList::RemoveKeyFromFilter(int k) { FFilters->DropValue(FKeyFieldIndex, FKeySpec, DisplayKeyText(k)); }

bool TCustomDataList::IsKeyFiltered(int k) const
{
    return FFilters->IsValueAccepted(FKeyFieldIndex, FKeySpec, DisplayKeyText(k));
}
