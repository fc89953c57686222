// Row lists: the ordered views of rows, and the data list's own list that
// owns its rows.
#include "datalist/row.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "datalist/data_list.h"
#include "datalist/file_view.h"
#include "datalist/line_scan.h"
#include "datalist/small_pool.h"
#include "platform/error.h"

namespace {

constexpr int MaxListCount = 134217727;

std::string ReplaceMessage(const char* message, long long value)
{
    std::string text(message);
    size_t p = text.find("%d");
    if (p != std::string::npos)
        text.replace(p, 2, std::to_string(value));
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// TRowList

TRowList::TRowList(TCustomDataList* dataList) : FDataList(dataList) {}
TRowList::~TRowList() = default;

void TRowList::Error(const char* message, long long value) const
{
    throw EListError(ReplaceMessage(message, value));
}

void TRowList::Grow()
{
    size_t cap = FRows.capacity();
    size_t delta = cap > 64 ? cap / 4 : (cap > 8 ? 16 : 4);
    FRows.reserve(cap + delta);
}

void TRowList::Notify(TRow*, int) {}

void TRowList::SetCapacity(int n)
{
    if (n < GetCount() || n > MaxListCount)
        Error("Capacit\xE9 de liste hors limites (%d)", n);
    if (size_t(n) > FRows.capacity())
        FRows.reserve(size_t(n));
    else if (n == GetCount())
        FRows.shrink_to_fit();
}

void TRowList::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        Changing();
}

void TRowList::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        Changed();
}

TRow* TRowList::CreateRow(std::string_view text)
{
    if (FRowFactory)
        return FRowFactory(FDataList, text);
    return new TRow(FDataList, text);
}

int TRowList::Add(TRow* row)
{
    ListLock lock(*this);
    if (FRows.size() == FRows.capacity())
        Grow();
    FRows.push_back(row);
    if (row)
        Notify(row, 0);
    return int(FRows.size()) - 1;
}

int TRowList::AddLine(std::string_view text) { return Add(CreateRow(text)); }

void TRowList::Insert(int i, TRow* row)
{
    if (i < 0 || i > GetCount())
        Error("Indice de liste hors limites (%d)", i);
    ListLock lock(*this);
    if (FRows.size() == FRows.capacity())
        Grow();
    FRows.insert(FRows.begin() + i, row);
    if (row)
        Notify(row, 0);
}

TRow* TRowList::InsertLine(int i, std::string_view text)
{
    if (i < 0 || i > GetCount())
        Error("Indice de liste hors limites (%d)", i);
    TRow* row = CreateRow(text);
    Insert(i, row);
    return row;
}

void TRowList::Delete(int i)
{
    if (i < 0 || i >= GetCount())
        Error("Indice de liste hors limites (%d)", i);
    ListLock lock(*this);
    TRow* row = FRows[size_t(i)];
    FRows.erase(FRows.begin() + i);
    if (row)
        Notify(row, 1);
}

void TRowList::Exchange(int i, int j)
{
    if (i < 0 || i >= GetCount())
        Error("Indice de liste hors limites (%d)", i);
    if (j < 0 || j >= GetCount())
        Error("Indice de liste hors limites (%d)", j);
    ListLock lock(*this);
    std::swap(FRows[size_t(i)], FRows[size_t(j)]);
}

void TRowList::Put(int i, TRow* row)
{
    if (i < 0 || i >= GetCount())
        Error("Indice de liste hors limites (%d)", i);
    ListLock lock(*this);
    TRow* old = FRows[size_t(i)];
    FRows[size_t(i)] = row;
    if (old && old != row)
        Notify(old, 1);
    if (row && old != row)
        Notify(row, 0);
}

int TRowList::IndexOf(const TRow* row) const
{
    auto it = std::find(FRows.begin(), FRows.end(), row);
    return it == FRows.end() ? -1 : int(it - FRows.begin());
}

void TRowList::SetCount(int n)
{
    if (n < 0 || n > MaxListCount)
        Error("Compte de liste hors limites (%d)", n);
    ListLock lock(*this);
    if (size_t(n) > FRows.capacity())
        SetCapacity(n);
    while (GetCount() > n) {
        TRow* row = FRows.back();
        FRows.pop_back();
        if (row)
            Notify(row, 1);
    }
    // An owning list never holds empty slots: it grows by empty rows.
    if (OwnsRows())
        while (GetCount() < n)
            AddLine("");
    FRows.resize(size_t(n), nullptr);
}

void TRowList::Reverse()
{
    if (GetCount() < 2)
        return;
    ListLock lock(*this);
    std::reverse(FRows.begin(), FRows.end());
}

void TRowList::Clear()
{
    ListLock lock(*this);
    std::vector<TRow*> rows;
    rows.swap(FRows);
    for (TRow* row : rows)
        if (row)
            Notify(row, 1);
}

void TRowList::Assign(const TRowList& source)
{
    if (&source == this)
        return;
    if (OwnsRows()) {
        ReplaceOwnedRows(source.FRows);
        return;
    }
    ListLock lock(*this);
    Clear();
    FDataList = source.FDataList;
    FRows.reserve(source.FRows.size());
    for (TRow* row : source.FRows) {
        FRows.push_back(row);
        if (row)
            Notify(row, 0);
    }
}

void TRowList::DeleteMarked()
{
    ListLock lock(*this);
    size_t w = 0;
    std::vector<TRow*> removed;
    for (size_t r = 0; r < FRows.size(); ++r) {
        TRow* row = FRows[r];
        if (row && row->GetFlag(rfDelete))
            removed.push_back(row);
        else
            FRows[w++] = row;
    }
    FRows.resize(w);
    FRows.shrink_to_fit();
    for (TRow* row : removed)
        Notify(row, 1);
}

void TRowList::CopyRowsByFlags(TRowList& destination, uint8_t mask, bool filteredOnly, bool invert) const
{
    if (&destination == this)
        return;
    if (mask == 0 && !filteredOnly) {
        destination.Assign(*this);
        return;
    }
    std::vector<TRow*> chosen;
    for (TRow* row : FRows) {
        if (!row || (filteredOnly && !row->GetFlag(rfFiltered)))
            continue;
        bool has = (row->GetFlags() & mask) == mask;
        if (has != invert)
            chosen.push_back(row);
    }
    if (destination.OwnsRows()) {
        destination.ReplaceOwnedRows(chosen);
        return;
    }
    ListLock lock(destination);
    destination.Clear();
    for (TRow* row : chosen)
        destination.Add(row);
}

void TRowList::ReplaceOwnedRows(const std::vector<TRow*>& rows)
{
    // An owning list frees what it drops: clearing first and adding the same
    // rows back would leave it holding freed rows. It keeps the given rows
    // that are its own, in the given order, and frees the others it had;
    // rows of another list stay with their owner.
    ListLock lock(*this);
    std::vector<TRow*> mine(FRows);
    std::sort(mine.begin(), mine.end());
    std::vector<TRow*> kept;
    kept.reserve(rows.size());
    std::unordered_set<TRow*> taken;   // a row listed twice is kept once, at its first place
    for (TRow* row : rows)
        if (row && std::binary_search(mine.begin(), mine.end(), row) && taken.insert(row).second)
            kept.push_back(row);
    std::vector<TRow*> dropped;
    for (TRow* row : FRows)
        if (row && !taken.count(row))
            dropped.push_back(row);
    FRows = std::move(kept);
    for (TRow* row : dropped)
        Notify(row, 1);
}

int TRowList::CopyRowsWithFlags(const TRowList& source, uint8_t mask, const std::vector<int>* fieldMap)
{
    TCustomDataList* mine = FDataList;
    TCustomDataList* theirs = source.FDataList;
    int myFields = mine ? mine->GetFieldCount() : 0;
    if (!theirs || (theirs->GetFieldCount() != myFields))
        return 0;
    // Nothing to copy is no change at all: no lock, no events.
    if (std::none_of(source.FRows.begin(), source.FRows.end(),
                     [mask](const TRow* row) { return row && (row->GetFlags() & mask) == mask; }))
        return 0;
    ListLock lock(*this);
    ProgressBegin(0, source.GetCount());
    ProgressGuard guard(*this);
    int copied = 0;
    for (int r = 0; r < source.GetCount(); ++r) {
        TRow* src = source.GetRow(r);
        if (src && (src->GetFlags() & mask) == mask) {
            TRow* row = CreateRow(src->GetTextView());
            for (int i = 0; i < myFields; ++i) {
                int from = fieldMap && size_t(i) < fieldMap->size() ? (*fieldMap)[size_t(i)] : i;
                row->SetField(i, src->GetFieldView(from));
            }
            row->MarkParsed();
            Add(row);
            ++copied;
        }
        ProgressStep(r + 1, source.GetCount());
    }
    return copied;
}

namespace {

// Whether a load can keep the text as one block that the rows point into:
// only a list that owns its rows frees them, and with them their share of
// the text; a row class of a descendant list makes rows from a line each.
bool CanShareText(const TRowList& list, const TRowFactory& factory, size_t length)
{
    return list.GetDataList() && !factory && length > 0 && list.OwnsRows();
}

}  // namespace

void TRowList::LoadFromText(std::string_view text)
{
    if (!CanShareText(*this, FRowFactory, text.size())) {
        LoadLines(text.data(), text.size(), false, 0);
        return;
    }
    // One copy of the whole text rather than one small block per line.
    std::string copy;
    copy.reserve(text.size());
    datalist_pool::AdviseHugePages(copy.data(), text.size());
    copy.assign(text);
    LoadFromOwnedText(std::move(copy));
}

void TRowList::LoadFromOwnedText(std::string&& text, char quotedSeparator, size_t lines)
{
    if (!CanShareText(*this, FRowFactory, text.size())) {
        LoadLines(text.data(), text.size(), false, quotedSeparator);
        return;
    }
    ListLock lock(*this);
    Clear();
    // The rows point into the text: it moves into the list's keeping.
    std::string& stored = FDataList->AddSharedText(std::move(text));
    LoadLines(stored.data(), stored.size(), true, quotedSeparator, false, lines);
}

void TRowList::LoadFromView(std::unique_ptr<TFileView> view, size_t offset, char quotedSeparator, size_t lines)
{
    offset = std::min(offset, view->Size());
    if (!CanShareText(*this, FRowFactory, view->Size() - offset)) {
        LoadLines(view->Data() + offset, view->Size() - offset, false, quotedSeparator, false, lines);
        return;
    }
    ListLock lock(*this);
    Clear();
    const TFileView& stored = FDataList->AddSharedView(std::move(view));
    LoadLines(stored.Data() + offset, stored.Size() - offset, true, quotedSeparator, true, lines);
}

size_t QuotedRowEnd(std::string_view text, size_t start, size_t lineEnd, char separator)
{
    // Only a line holding a quote can hold a quoted line break.
    if (lineEnd <= start || !std::memchr(text.data() + start, '"', lineEnd - start))
        return lineEnd;
    const size_t limit = std::min(text.size(), start + size_t(MaxRowLength));
    size_t p = start;
    bool fieldStart = true;
    while (p < limit) {
        if (fieldStart) {
            fieldStart = false;
            if (separator != ' ')
                while (p < limit && text[p] == ' ')
                    ++p;
            if (p < limit && text[p] == '"') {
                size_t q = p + 1;
                for (;;) {
                    const void* found = q < limit ? std::memchr(text.data() + q, '"', limit - q) : nullptr;
                    if (!found)
                        return lineEnd;   // not closed: no quote
                    q = size_t(static_cast<const char*>(found) - text.data());
                    if (q + 1 < limit && text[q + 1] == '"') {
                        q += 2;   // a doubled quote inside the field
                        continue;
                    }
                    break;
                }
                p = q + 1;
                // As spreadsheet programs write it, the closing quote ends
                // the field: anything else means the quote was text.
                if (p < text.size() && text[p] != separator && text[p] != '\r' && text[p] != '\n')
                    return lineEnd;
                continue;
            }
        }
        const char c = text[p];
        if (c == '\r' || c == '\n')
            return p;
        if (c == separator)
            fieldStart = true;
        ++p;
    }
    return p < text.size() ? lineEnd : p;
}

void TRowList::LoadLines(const char* text, size_t length, bool shared, char quotedSeparator, bool readOnly,
                         size_t lineCount)
{
    ListLock lock(*this);
    if (!shared)
        Clear();
    if (length == 0)
        return;
    int max = int(std::min<size_t>(length, size_t(INT32_MAX)));
    {
        // One allocation for the row pointers rather than a growth per quarter.
        const size_t lines = lineCount ? lineCount : ScanLines(std::string_view(text, length), SIZE_MAX).Breaks + 1;
        if (FRows.size() + lines <= size_t(MaxListCount) && FRows.capacity() < FRows.size() + lines) {
            FRows.reserve(FRows.size() + lines);
            datalist_pool::AdviseHugePages(FRows.data() + FRows.size(), lines * sizeof(TRow*));
            datalist_pool::Populate(FRows.data() + FRows.size(), lines * sizeof(TRow*));
        }
        // The rows themselves, as many as there are lines at most.
        if (shared && lines <= size_t(MaxListCount))
            datalist_pool::Reserve(sizeof(TRow), lines);
    }
    ProgressBegin(0, max);
    ProgressGuard guard(*this);
    size_t p = 0;
    int lines = 0;
    // A step whenever the percent moves (what a step would report) and now
    // and then for the pump; a step per line would read the clock per line.
    int lastPercent = 0;
    // Rows over the shared text have their flags counted by the list in
    // batches: before each progress step and at the end.
    size_t loaded = 0;
    try {
        while (p < length) {
            size_t start = p;
            // The pages of a file lie anywhere in memory: the processor's own
            // read-ahead stops at each page's end, so the coming ones are asked for.
            __builtin_prefetch(text + p + 4096);
            p = FindLineBreak(text, p, length);
            if (quotedSeparator)
                p = QuotedRowEnd(std::string_view(text, length), start, p, quotedSeparator);
            size_t end = p;
            if (p < length && text[p] == '\r')
                ++p;
            if (p < length && text[p] == '\n')
                ++p;
            if (FRows.size() == FRows.capacity())
                Grow();
            TRow* row;
            if (shared) {
                row = new TRow(FDataList, text + start, uint32_t(end - start), readOnly, TRow::TLoadedLine{});
                ++loaded;
            } else {
                row = CreateRow(std::string_view(text + start, end - start));
            }
            FRows.push_back(row);
            Notify(row, 0);
            int position = int(std::min<size_t>(p, size_t(max)));
            int percent = int(int64_t(position) * 100 / max);
            if ((++lines & 4095) == 0 || percent != lastPercent) {
                lastPercent = percent;
                if (loaded) {
                    FDataList->RowsLoaded(loaded);
                    loaded = 0;
                }
                ProgressStep(position, max);
            }
        }
    } catch (...) {
        if (FDataList)
            FDataList->RowsLoaded(loaded);
        throw;
    }
    if (FDataList)
        FDataList->RowsLoaded(loaded);
}

bool TRowList::IsTagged(int i) const
{
    TRow* row = GetRow(i);
    return row && row->GetFlag(rfTagged);
}

void TRowList::SetTagged(int i, bool state)
{
    if (TRow* row = GetRow(i))
        row->SetFlag(rfTagged, state);
}

// ---------------------------------------------------------------------------
// TDataRowList

TDataRowList::TDataRowList(TCustomDataList* dataList) : TRowList(dataList) {}

TDataRowList::~TDataRowList()
{
    // The data list is going away: free the rows without notifications.
    for (TRow* row : FRows)
        delete row;
    FRows.clear();
}

void TDataRowList::Clear()
{
    // Every row goes: the keys go with them at once rather than one by one.
    TCustomDataList* list = GetDataList();
    BeginUpdate();
    list->BeginBulkRemoval();
    try {
        TRowList::Clear();
    } catch (...) {
        list->EndBulkRemoval();
        EndUpdate();
        throw;
    }
    list->EndBulkRemoval();
    EndUpdate();
}

void TDataRowList::Notify(TRow* row, int action)
{
    TCustomDataList* list = GetDataList();
    if (action == 0) {
        row->FInList = 1;
        list->RowAdded(row);
        return;
    }
    list->RowRemoved(row);
    row->FInList = 0;
    row->FOwner = list;
    delete row;
}

bool TDataRowList::ProgressBegin(int position, int max)
{
    TCustomDataList* list = GetDataList();
    bool started = list->BeginProgress();
    if (started)
        list->StepProgress(position, max, true);
    return started;
}

void TDataRowList::ProgressEnd() { GetDataList()->EndProgress(); }

void TDataRowList::ProgressStep(int position, int max) { GetDataList()->StepProgress(position, max, true); }

void TDataRowList::Changing() { GetDataList()->BeginUpdate(); }

void TDataRowList::Changed() { GetDataList()->EndUpdate(); }
