#pragma once
// The in-memory table engine behind every list of the program.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datalist/data_filter.h"
#include "datalist/field_list.h"
#include "datalist/key_list.h"
#include "datalist/key_spec.h"
#include "datalist/row.h"
#include "foundation/busy_cursor.h"

class QTimer;
class TFileView;

// Change flags passed to Changed and accumulated while the list is locked.
enum : uint8_t {
    dcLoaded = 1, dcFormat = 2, dcKeyField = 4, dcRowCount = 8, dcFlags = 16, dcFile = 32
};
// Progress actions.
enum : int { paStart = 0, paStep = 1, paEnd = 2 };
// Frames of the progress cursor.
inline constexpr int ProgressCursorFrames = 20;

class TCustomDataList;
using TDataNotifyEvent = std::function<void(TCustomDataList* sender)>;
using TDataChangeProc = std::function<void(TCustomDataList* sender, TRow* row)>;
using TQueryEvent = std::function<bool(TCustomDataList* sender)>;
using TProgressEvent = std::function<void(TCustomDataList* sender, int action, int position, int max, int percent, bool& abort)>;
using TNotifyWarning = std::function<void(TCustomDataList* sender, int code, const std::string& text)>;

class TCustomDataList {
public:
    TCustomDataList();
    virtual ~TCustomDataList();
    TCustomDataList(const TCustomDataList&) = delete;
    TCustomDataList& operator=(const TCustomDataList&) = delete;

    // Rows.
    TDataRowList& Rows() { return *FRows; }
    const TDataRowList& Rows() const { return *FRows; }
    int GetRowCount() const;
    TRow* GetRow(int i) const;
    TRow* AddRow(std::string_view text);
    TRow* InsertRow(int index, std::string_view text);
    virtual void DeleteRow(int i);
    virtual void PurgeDeleted();
    int GetFlagCount(int bit) const;
    void GetFilteredRows(TRowList& rows) const;
    void CopyFrom(TCustomDataList* source, uint8_t flagMask);
    void Clear(bool resetFormat);
    void Shuffle(TRowList* rows);
    void RandomSample(TRowList& rows, int n);
    void AssignTo(std::vector<TRow*>& rows) const;
    void SetRowClass(TRowFactory factory);

    // Line format and fields.
    TDataFormat& Format() { return *FFormat; }
    const TDataFormat& Format() const { return *FFormat; }
    TFieldList& Fields() { return FFormat->Fields(); }
    const TFieldList& Fields() const { return FFormat->Fields(); }
    int GetFieldCount() const;
    TFieldType GetFieldKind(int i) const;
    std::string GetLineFormat() const;
    void SetLineFormat(std::string_view text);
    char GetSplitChar() const { return FFormat->Separator; }
    void SetSplitChar(char c) { FFormat->Separator = c; }
    uint8_t GetFormatFlags() const { return FFormat->Flags; }
    void SetFormatFlags(uint8_t flags);
    void DetectLineFormat(char hint);
    void ParseAllRows(bool resetParsed);
    void StartParseTimer();
    void StopParseTimer();
    bool IsParseTimerActive() const;
    void ParseTimerTick();   // what one tick of the parse timer does
    uint8_t ParseOptions = 7;

    // Columns.
    std::string GetFieldCaption(int i) const;
    TFieldDef* InsertFieldDef(int i, TFieldType type, uint16_t contentId, uint8_t qualifiers, std::string_view name);
    void DeleteFieldDef(int i);
    int InsertField(int i, TFieldType type, uint16_t contentId, uint8_t qualifiers, std::string_view name, std::string_view fillText);
    void DeleteField(int i);
    void MoveField(int from, int to);
    int FindContentField(uint16_t contentId, uint8_t qualifiers = 0) const;
    void GetEnumText(int i, std::string& text) const;
    void SetEnumText(int i, int code, std::string_view text);

    // Keys.
    TDataKeyList& KeyList() { return *FKeyList; }
    const TDataKeyList& KeyList() const { return *FKeyList; }
    void SetKey(int i, const TKeySpec& spec, bool force);
    void SetKey(int i) { SetKey(i, KeySpecValue, false); }
    int GetKeyField() const;
    int KeyFieldIndex() const { return FKeyFieldIndex; }
    TFieldDef* KeyFieldDef() const { return FKeyFieldDef; }
    const TKeySpec& KeySpec() const { return FKeySpec; }
    int SelectedKey() const { return FSelectedKey; }
    bool IsKeyEditable() const;
    bool BuildKeys(TKeyList& keyList, int i, bool pump, const TRowList* rows, const TKeySpec& spec);
    void ReplaceKeyValue(std::string_view oldText, std::string_view newText);
    // The captions of tagged and untagged rows changed (a language switch):
    // a list keyed on them counts and filters under the new ones.
    void TagCaptionsChanged(std::string_view oldTagged, std::string_view oldUntagged);

    // Filters.
    TDataFilterList& Filters() { return *FFilters; }
    void ClearFilter();
    void FilterOnlyKey(int k);
    void AddKeyToFilter(int k);
    void RemoveKeyFromFilter(int k);
    bool IsKeyFiltered(int k) const;

    // State.
    bool Modified() const { return FModified; }
    void SetModified(bool value);
    bool Loading() const { return FLoading; }
    void SetLoading(bool value) { FLoading = value; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(std::string name) { FFileName = std::move(name); }
    int64_t FileAge() const { return FFileAge; }
    void SetFileAge(int64_t age) { FFileAge = age; }
    const std::string& SpecFileName() const { return FSpecFileName; }
    void SetSpecFileName(std::string name) { FSpecFileName = std::move(name); }
    int SpecMode() const { return FSpecMode; }
    void SetSpecModeValue(int mode) { FSpecMode = mode; }

    // Change lock and events.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }
    virtual void Changed(uint8_t flags, uint8_t changedRowBits = 0);

    // Progress.
    bool BeginProgress();
    bool StepProgress(int position, int max, bool pump);
    void EndProgress();
    virtual bool DoProgress(int action, int position, int max, int percent);
    // Lets the event loop run (at most every 200 ms) with user input dropped;
    // true when Escape was pressed or the program is quitting.
    bool PumpMessages();

    virtual void DoWarning(int code);

    // Hooks called by rows and the row list.
    void FlagsChanged(TRow* row, uint8_t flags, uint8_t changed);
    void RowAdded(TRow* row);
    void RowRemoved(TRow* row);
    void RowChanging(TRow* row, int i);
    void RowChanged(TRow* row, int i);
    std::string& AddSharedText(std::string&& text);   // storage for rows loaded from a text
    const TFileView& AddSharedView(std::unique_ptr<TFileView> view);   // the same, a file's own pages
    void ReleaseSharedRow();
    void RowsLoaded(size_t count);   // `count` rows made over the shared text, their flags not counted yet
    void BeginBulkRemoval();   // every row is about to go: drop the keys at once
    void EndBulkRemoval();
    void FieldDefFreed(const TFieldDef* def);   // a column definition of this list is being freed

    bool AutoParsing = false;
    bool TimerParsing = true;
    bool AllowEmpty = true;
    bool CursorProgress = false;

    TDataChangeProc OnDataChanging;
    TDataNotifyEvent OnChange;
    TDataNotifyEvent OnRowCountChange;
    TDataNotifyEvent OnFormatChange;
    TDataNotifyEvent OnFlagChange;
    TDataNotifyEvent OnFileChange;
    TQueryEvent OnFileChanging;
    TProgressEvent OnProgress;
    TDataNotifyEvent OnChrono;
    TNotifyWarning OnWarning;
    // OnKeyChange is held by the key list: KeyList().OnKeyChange.

private:
    friend class TRow;
    friend class TRowList;
    void SuspendIndexes();
    void ResumeIndexes();
    void AddRowKeys(TRow* row, int delta);
    std::string DisplayKeyText(int k) const;

    std::unique_ptr<TDataFormat> FFormat;
    std::unique_ptr<TDataKeyList> FKeyList;
    std::unique_ptr<TDataFilterList> FFilters;
    std::unique_ptr<TDataRowList> FRows;
    QTimer* FParseTimer = nullptr;
    int FParsePosition = 0;

    TFieldDef* FKeyFieldDef = nullptr;
    int FKeyFieldIndex = -1;
    TKeySpec FKeySpec{kkNone, 0, 0};
    int FSelectedKey = -1;
    bool FKeyResetPending = false;

    int32_t FFlagCounts[4] = {0, 0, 0, 0};
    std::string FFileName;
    int64_t FFileAge = 0;
    std::string FSpecFileName;
    int FSpecMode = 0;

    bool FModified = false;
    bool FLoading = false;
    int FUpdateCount = 0;
    uint8_t FChangeFlags = 0;
    int FProgressCount = 0;
    int FLastPercent = 0;
    int64_t FLastPump = 0;
    std::unique_ptr<TBusyCursor> FProgressBusy;  // the hourglass of the outermost progress

    std::vector<std::unique_ptr<std::string>> FSharedTexts;
    std::vector<std::unique_ptr<TFileView>> FSharedViews;
    int64_t FSharedRows = 0;
    bool FDestroying = false;
    bool FBulkRemoving = false;
};

class TDataList : public TCustomDataList {
public:
    using TCustomDataList::TCustomDataList;
};
