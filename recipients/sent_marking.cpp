/*
 * Turns the addresses of a finished send into marks in the recipients' sent column. The relay road
 * parses its text and passes the addresses to MarkSentAddressesWaiting, which calls
 * MarkSentAddresses directly or through the registered busy callback; the file road leaves reading
 * and marking to TReceivedRecord. Either way the marks are set in memory first and then saved, and
 * a record file is dropped only after that save succeeded. The callback is state shared by the
 * whole program, so it has to be registered before the first long marking.
 */
#include "recipients/sent_marking.h"

#include "recipients/received_record.h"

#include "datalist/content_kinds.h"
#include "datalist/key_spec.h"
#include "foundation/text_kernel.h"
#include "foundation/util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

TSentMarkingBusy& Busy()
{
    // Built at the first call and empty until SetSentMarkingBusy runs; an empty function tests
    // false, which selects the direct road.
    static TSentMarkingBusy busy;
    return busy;
}

}  // namespace

bool TWaitRowList::ProgressBegin(int position, int max)
{
    TCustomDataList* list = GetDataList();
    if (!list) return false;
    const bool started = list->BeginProgress();
    if (started) list->StepProgress(position, max, true);
    return started;
}

void TWaitRowList::ProgressEnd()
{
    if (TCustomDataList* list = GetDataList()) list->EndProgress();
}

void TWaitRowList::ProgressStep(int position, int max)
{
    if (TCustomDataList* list = GetDataList()) list->StepProgress(position, max, true);
}

void SetSentMarkingBusy(TSentMarkingBusy busy) { Busy() = std::move(busy); }

std::vector<std::string> SplitRecordLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // A final line end adds no line, while an empty line in between is kept, since it stands for a
    // row without address: "a\r\n\r\nb\n" gives "a", "" and "b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

int MarkSentAddressesWaiting(TCustomDataList& recipients, const std::vector<std::string>& addresses)
{
    int marked = 0;
    // The recipients decide, not the addresses: 999 rows run directly, 1000 use the window. The
    // callback must finish the work before it returns, because `marked` is captured by reference.
    if (Busy() && recipients.GetRowCount() >= kSentMarkingBusyRows)
        Busy()([&](const TSentMarkingProgress& progress) { marked = MarkSentAddresses(recipients, addresses, progress); });
    else
        marked = MarkSentAddresses(recipients, addresses);
    return marked;
}

int MarkSentAddresses(TCustomDataList& recipients, const std::vector<std::string>& addresses,
                      const TSentMarkingProgress& progress)
{
    const int email = recipients.FindContentField(ckEmail);
    const int sent = recipients.FindContentField(ckSentFlag);
    // Leaves before BeginUpdate, so that each update begun is also ended.
    if (sent < 0) return 0;
    recipients.BeginUpdate();
    // Sorted on the addresses, with the list's progress; a sort keeps the
    // list's order among rows of one address.
    TWaitRowList rows(&recipients);
    rows.BeginUpdate();
    for (int i = 0; i < recipients.GetRowCount(); ++i) rows.Add(recipients.GetRow(i));
    // FindEqualRange needs equal addresses side by side. Only this row list is sorted; the
    // recipients keep their own order.
    if (email >= 0) rows.Sort(email, ctString, 1);
    int marked = 0;
    const int max = int(addresses.size()) - 1;
    for (size_t n = 0; n < addresses.size(); ++n) {
        // A line the send filtered marks its row as handled, not as mailed.
        const bool skipped = addresses[n].rfind(kReceivedSkipped, 0) == 0;
        const std::string address = TrimText(addresses[n]);
        // The full range serves an empty address when there is no e-mail column; otherwise
        // FindEqualRange narrows it.
        int first = 0, last = rows.GetCount() - 1;
        // Without an e-mail column every address reads empty.
        const bool found = email < 0 ? address.empty() : rows.FindEqualRange(email, KeySpecValue, last, first, address);
        // Rows already marked are passed over, so repeats move on: with two unmarked rows of one
        // address, its first occurrence marks the first, its second the other, and a third marks
        // nothing and is not counted.
        for (int r = first; found && r <= last; ++r)
            if (!IsSentText(rows[r]->GetFieldView(sent))) {
                rows[r]->SetField(sent, skipped ? std::string(kSentSkipped) : std::string("1"));
                ++marked;
                break;
            }
        if (progress) progress(int(n), max);
    }
    rows.EndUpdate();
    recipients.EndUpdate();
    return marked;
}

bool MarkSentFromReceivedFile(TRecipientList& recipients, const QString& receivedFile,
                              const std::function<bool()>& save, std::string* note)
{
    TReceivedRecord record(QFileInfo(receivedFile).dir().absolutePath(), receivedFile);
    if (!record.Apply(recipients.List(), note)) return false;
    // Kept for the next opening until a saved list holds its marks.
    if (save && !save()) return false;
    const bool text = record.AllText();
    // Drop comes first in the condition so that it runs even for a record that is not all text;
    // such a record still gives false although its marks are saved.
    return record.Drop(note) && text;
}

bool MarkSentFromRelayList(TRecipientList& recipients, std::string_view list, const std::function<bool()>& save,
                           std::vector<std::string>* marked)
{
    std::vector<std::string> lines = SplitRecordLines(list);
    if (lines.empty()) return false;
    TDataList parsed;
    parsed.SetSplitChar(recipients.List().GetSplitChar());
    for (const std::string& line : lines) parsed.AddRow(line);
    int email = -1;
    TRow* names = parsed.GetRow(0);
    // The first row only names the columns: with ";" as separator, "Nom;Email" gives column 1, and
    // the addresses are read from row 1 on.
    for (int i = 0; i < names->GetFieldTableCount(); ++i)
        if (SameTextAscii(TrimText(names->GetFieldView(i)), "Email")) {
            email = i;
            break;
        }
    if (email < 0) return false;
    std::vector<std::string> addresses;
    for (int r = 1; r < parsed.GetRowCount(); ++r) addresses.emplace_back(parsed.GetRow(r)->GetFieldView(email));
    MarkSentAddressesWaiting(recipients.List(), addresses);
    // Filled before the save, hence also when the save fails, and with every address of the
    // column, whether or not it found a row.
    if (marked) *marked = addresses;
    return !save || save();
}
