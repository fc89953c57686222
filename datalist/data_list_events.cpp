// The update lock and its change events, the flag counters, the key
// maintenance hooks, and progress with its message pump.
#include <algorithm>
#include <chrono>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>

#include "datalist/data_list.h"
#include "datalist/engine_captions.h"
#include "datalist/file_view.h"
#include "datalist/pump_clock.h"
#include "datalist/row_keys.h"
#include "platform/process_messages.h"

namespace {

// A steady clock, so that a change of the system time cannot upset the 200 ms pace of the pump.
int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TPumpClock PumpClock = nullptr;

int64_t NowMs() { return PumpClock ? PumpClock() : SteadyMs(); }

// While the pump runs, user input is dropped (not deferred) so a click or a
// key cannot start another command on the list being worked on; Escape and
// a quit request end the operation.
class TPumpFilter : public QObject {
public:
    bool Abort = false;

protected:
    // Returning true swallows an event. Of the key presses only Escape asks for an end, though all
    // are dropped; events not listed, such as painting and timers, go through as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                Abort = true;
            return true;
        case QEvent::Quit:
            Abort = true;
            return false;   // the program may still quit
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

// The frames of the progress cursor, made on first use: an arrow over a bar
// that fills one step per frame (frame 0 empty, the last one full).
const QCursor& ProgressCursor(int frame)
{
    static std::vector<QCursor> frames;
    if (frames.empty()) {
        frames.reserve(ProgressCursorFrames + 1);
        const QPolygon arrow({{0, 0}, {0, 15}, {4, 11}, {7, 17}, {9, 16}, {6, 10}, {11, 10}});
        for (int i = 0; i <= ProgressCursorFrames; ++i) {
            QPixmap image(24, 28);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setPen(Qt::white);
            painter.setBrush(Qt::black);
            painter.drawPolygon(arrow);
            painter.setPen(Qt::black);
            painter.setBrush(Qt::white);
            painter.drawRect(0, 20, 22, 7);
            painter.fillRect(1, 21, i * 21 / ProgressCursorFrames, 6, Qt::darkBlue);
            painter.end();
            frames.emplace_back(image, 0, 0);
        }
    }
    return frames[size_t(std::clamp(frame, 0, ProgressCursorFrames))];
}

}  // namespace

// ---------------------------------------------------------------------------
// State, lock and events

void TCustomDataList::SetModified(bool value)
{
    // While loading, the mark cannot be set, only cleared, so filling a list from a file does not
    // count as an edit.
    if (value == FModified || (value && FLoading))
        return;
    FModified = value;
}

void TCustomDataList::SuspendIndexes()
{
    FKeyList->BeginUpdate();
    FFilters->Suspend();
}

void TCustomDataList::ResumeIndexes()
{
    try {
        // The key column is gone: the key is dropped before the counts and filters are brought up
        // to date.
        if (FKeyResetPending || (FKeyFieldDef && Fields().IndexOf(FKeyFieldDef) < 0))
            SetKey(-1, KeySpecValue, true);
        if (FKeyList->IsChanged()) {
            FKeyList->UpdateCountOrder();
            // Without filters every row is already kept: no pass needed.
            if (FFilters->GetCount() > 0)
                FFilters->Apply(FKeyList.get(), false);
        }
    } catch (...) {
        // Even after a failure both indexes are resumed, as otherwise they would stay suspended
        // with no lock left to release them.
        FFilters->Resume();
        FKeyList->EndUpdate();
        throw;
    }
    FFilters->Resume();
    FKeyList->EndUpdate();
}

void TCustomDataList::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        SuspendIndexes();
}

void TCustomDataList::EndUpdate()
{
    if (FUpdateCount <= 0)
        return;
    if (FUpdateCount > 1) {
        --FUpdateCount;
        return;
    }
    try {
        // The count is still 1 here, so a lock taken inside does not suspend or resume again, and
        // Changed only collects its flags.
        ResumeIndexes();
    } catch (...) {
        // The lock is given up after a failure too, so that later changes are not held back; the
        // collected flags wait for the next call of Changed.
        FUpdateCount = 0;
        throw;
    }
    FUpdateCount = 0;
    Changed(0, 0);
}

void TCustomDataList::Changed(uint8_t flags, uint8_t changedRowBits)
{
    // Of the row flags only delete and rebuild count as an edit; tagging or filtering a row does
    // not.
    if ((flags & dcFlags) && (changedRowBits & (RowFlagBit(rfDelete) | RowFlagBit(rfRebuild))))
        SetModified(true);
    if (flags & dcRowCount)
        SetModified(true);
    // Worked out at once even under a lock, because the row hooks use the index to keep the key
    // counts.
    if (flags & dcKeyField)
        FKeyFieldIndex = GetKeyField();
    FChangeFlags |= flags;
    if (FUpdateCount > 0 || FDestroying)
        return;
    // Each flag is cleared before its handler runs, so a change made by the handler does not fire
    // the same event again for the old flag. A flag without a handler stays set.
    if (OnFileChange && (FChangeFlags & dcFile)) {
        FChangeFlags &= uint8_t(~dcFile);
        OnFileChange(this);
    }
    if (OnRowCountChange && (FChangeFlags & dcRowCount)) {
        FChangeFlags &= uint8_t(~dcRowCount);
        OnRowCountChange(this);
    }
    if (OnFormatChange && (FChangeFlags & dcFormat)) {
        FChangeFlags &= uint8_t(~dcFormat);
        OnFormatChange(this);
    }
    if (OnChange)
        OnChange(this);
    if (OnFlagChange && (FChangeFlags & dcFlags)) {
        FChangeFlags &= uint8_t(~dcFlags);
        OnFlagChange(this);
    }
}

void TCustomDataList::FlagsChanged(TRow* row, uint8_t flags, uint8_t changed)
{
    if (FDestroying)
        return;
    BeginUpdate();
    // flags holds the new state and changed the bits that flipped: flags 5 with changed 6 takes
    // one off counter 1 and adds one to counter 2, while counter 0 stays.
    for (int bit = 0; bit < 4; ++bit)
        if (changed & (1u << bit))
            FFlagCounts[bit] += (flags & (1u << bit)) ? 1 : -1;
    if ((changed & RowFlagBit(rfTagged)) && FKeySpec.Kind == kkTagCaption && !(flags & RowFlagBit(rfDetached))
        && FKeyFieldIndex >= 0 && row->IsInList()) {
        bool tagged = flags & RowFlagBit(rfTagged);
        FKeyList->BeginUpdate();
        FKeyList->Remove(tagged ? EngineCaptions().Untagged : EngineCaptions().Tagged, 1);
        FKeyList->Add(tagged ? EngineCaptions().Tagged : EngineCaptions().Untagged, 1);
        FKeyList->EndUpdate();
    }
    Changed(dcFlags, changed);
    EndUpdate();
}

void TCustomDataList::AddRowKeys(TRow* row, int delta)
{
    ForEachRowKey(row, FKeyFieldIndex, FKeySpec, [&](std::string_view key) {
        if (delta > 0)
            FKeyList->Add(key, 1);
        else
            FKeyList->Remove(key, 1);
    });
}

void TCustomDataList::RowsLoaded(size_t count)
{
    if (count == 0 || FDestroying)
        return;
    FSharedRows += int64_t(count);
    // The new rows come in with rfFiltered set without passing through FlagsChanged, so they are
    // counted here in one go.
    FFlagCounts[rfFiltered] += int32_t(count);
    BeginUpdate();
    Changed(dcFlags, RowFlagBit(rfFiltered));
    EndUpdate();
}

void TCustomDataList::RowAdded(TRow* row)
{
    if (FKeyFieldIndex >= 0 && FKeySpec.Kind != kkNone)
        AddRowKeys(row, 1);
}

void TCustomDataList::RowRemoved(TRow* row)
{
    if (FKeyFieldIndex >= 0 && FKeySpec.Kind != kkNone && !FBulkRemoving)
        AddRowKeys(row, -1);
}

// Opens a lock that RowChanged closes, so the two must be called in pairs with the same i. The old
// keys are taken off while the old text is still there: a change from A to B gives A one less here
// and B one more in RowChanged.
void TCustomDataList::RowChanging(TRow* row, int i)
{
    BeginUpdate();
    // Only the rows of the list have their keys counted.
    if (i == FKeyFieldIndex && i >= 0 && FKeySpec.Kind != kkNone && row->IsInList())
        AddRowKeys(row, -1);
}

void TCustomDataList::RowChanged(TRow* row, int i)
{
    if (i == FKeyFieldIndex && i >= 0 && FKeySpec.Kind != kkNone && row->IsInList())
        AddRowKeys(row, 1);
    EndUpdate();
}

std::string& TCustomDataList::AddSharedText(std::string&& text)
{
    // Each text has its own heap object, so the returned reference stays valid when the vector
    // grows and moves its pointers.
    FSharedTexts.push_back(std::make_unique<std::string>(std::move(text)));
    return *FSharedTexts.back();
}

const TFileView& TCustomDataList::AddSharedView(std::unique_ptr<TFileView> view)
{
    FSharedViews.push_back(std::move(view));
    return *FSharedViews.back();
}

// One counter covers all texts and views: after loads of 100 and 50 rows, everything is kept until
// the 150th release. Rows must therefore be counted by RowsLoaded before any of them is released.
void TCustomDataList::ReleaseSharedRow()
{
    if (--FSharedRows <= 0) {
        FSharedRows = 0;
        FSharedTexts.clear();
        FSharedViews.clear();
    }
}

void TCustomDataList::BeginBulkRemoval()
{
    FBulkRemoving = true;
    // Clearing the keys once replaces taking them off row by row; RowRemoved skips its part until
    // EndBulkRemoval.
    if (FKeyFieldIndex >= 0 && FKeySpec.Kind != kkNone)
        FKeyList->Clear();
}

void TCustomDataList::EndBulkRemoval() { FBulkRemoving = false; }

// ---------------------------------------------------------------------------
// Progress

bool TCustomDataList::BeginProgress()
{
    if (++FProgressCount != 1)
        return false;
    FLastPercent = 0;
    FLastPump = NowMs();
    // The percent argument carries the number of cursor frames here, not a percentage.
    DoProgress(paStart, 0, 0, ProgressCursorFrames);
    return true;
}

bool TCustomDataList::StepProgress(int position, int max, bool pump)
{
    // Only the outermost progress reports and pumps; steps of a nested operation are ignored.
    if (FProgressCount != 1)
        return false;
    if (pump && PumpMessages())
        return true;
    if (max == -1)
        max = GetRowCount();
    // Multiplied in 64 bits, as position * 100 exceeds an int from about 21.5 million on. Example:
    // 50 of 150 gives 33.
    int percent = max < 1 ? 0 : int(std::min<int64_t>(100, int64_t(position) * 100 / max));
    if (percent == FLastPercent)
        return false;
    FLastPercent = percent;
    return DoProgress(paStep, position, max, percent);
}

void TCustomDataList::EndProgress()
{
    if (FProgressCount <= 0)
        return;
    if (FProgressCount == 1) {
        FLastPercent = 0;
        DoProgress(paEnd, 0, 0, 0);
    }
    --FProgressCount;
}

bool TCustomDataList::DoProgress(int action, int position, int max, int percent)
{
    // The busy cursor exists only in a program with a screen. The progress
    // cursor shows its frames while this list's hold is the newest.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (action == paStart) {
            if (CursorProgress)
                FProgressBusy = std::make_unique<TBusyCursor>(ProgressCursor(0));
            else
                FProgressBusy = std::make_unique<TBusyCursor>();
        } else if (action == paStep && CursorProgress && FProgressBusy) {
            // Percent 50 shows frame 10, and the full bar comes only at 100, as 99 * 20 / 100 is
            // 19.
            FProgressBusy->SetShape(ProgressCursor(percent * ProgressCursorFrames / 100));
        } else if (action == paEnd) {
            FProgressBusy.reset();
        }
    }
    bool abort = false;
    if (OnProgress)
        OnProgress(this, action, position, max, percent, abort);
    return abort;
}

TPumpClock SetPumpClock(TPumpClock clock)
{
    // The old clock is returned so the caller can put it back; null means the steady clock. The
    // setting holds for all lists.
    const TPumpClock previous = PumpClock;
    PumpClock = clock;
    return previous;
}

bool TCustomDataList::PumpMessages()
{
    int64_t now = NowMs();
    if (now - FLastPump < 200)
        return false;
    // Noted before the messages run, so a call made from one of them returns at once within the
    // next 200 ms.
    FLastPump = now;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        ProcessMessages();
        return false;
    }
    TPumpFilter filter;
    app->installEventFilter(&filter);
    try {
        ProcessMessages();
    } catch (...) {
        app->removeEventFilter(&filter);
        throw;
    }
    app->removeEventFilter(&filter);
    return filter.Abort;
}

void TCustomDataList::DoWarning(int code)
{
    if (!OnWarning)
        return;
    // Codes other than 0 and 1 reach the handler with an empty text.
    const std::string text = code == 0   ? EngineCaptions().NoEmailField
                             : code == 1 ? EngineCaptions().IncorrectField
                                         : std::string();
    OnWarning(this, code, text.c_str());
}
