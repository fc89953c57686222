#pragma once
// Sent marking: after a session, every recipient row whose address went out
// gets "1" in its sent column, so that the next session skips it. The
// addresses come from the campaign's "Recipients/Received.txt" (plain lines,
// one per processed recipient; an empty line stands for a row without
// address) or from the list handed to the relay service (its first line
// names the columns). An address that occurs n times marks up to n rows.
#include "recipients/recipient_list.h"

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A row list over rows of a data list whose long operations (its sort)
// report through that list's progress display.
class TWaitRowList : public TRowList {
public:
    using TRowList::TRowList;

protected:
    bool ProgressBegin(int position, int max) override;
    void ProgressEnd() override;
    void ProgressStep(int position, int max) override;
};

// How far a marking went: the address being looked up and the last one.
using TSentMarkingProgress = std::function<void(int position, int max)>;

// A marking over at least this many recipients runs inside the program's busy
// window when one is registered: the window shows first, does the work
// (which reports its progress to it) and closes (null: the work runs directly).
inline constexpr int kSentMarkingBusyRows = 1000;
using TSentMarkingBusy = std::function<void(const std::function<void(const TSentMarkingProgress&)>& work)>;
void SetSentMarkingBusy(TSentMarkingBusy busy);

// Marks one row per address (trimmed, without regard to case or accents):
// each address marks the first unmarked row of that address, with "1", or
// with kSentSkipped when the line starts with kReceivedSkipped (an address
// the send filtered). The number of rows marked.
int MarkSentAddresses(TCustomDataList& recipients, const std::vector<std::string>& addresses,
                      const TSentMarkingProgress& progress = {});

// The same inside the program's busy window when the list is long.
int MarkSentAddressesWaiting(TCustomDataList& recipients, const std::vector<std::string>& addresses);
// The lines of a record or a relay list, without their line ends (CR LF or LF).
std::vector<std::string> SplitRecordLines(std::string_view text);

// The file road in one go, for a record the list held nothing of: applies
// it (TReceivedRecord::Apply), saves the recipient list through `save` and
// only then lets the file go (Drop). The send writes it in Windows-1252; a
// file converted since (UTF-16 or UTF-8, known by its byte-order mark) is
// read in its letters. A file that cannot be opened is kept for the next
// opening; one that is not all text gives what lines it can and, once
// saved, is set aside as "*.damaged" rather than deleted. Either is told in
// `note` (the user's language). False when the file's marks are not all
// applied and saved (the file is then kept, or set aside).
bool MarkSentFromReceivedFile(TRecipientList& recipients, const QString& receivedFile,
                              const std::function<bool()>& save, std::string* note = nullptr);
// The relay road: `list` as handed to the relay. False when it cannot be read
// or the save failed; `marked`, when given, gets the addresses marked.
bool MarkSentFromRelayList(TRecipientList& recipients, std::string_view list, const std::function<bool()>& save,
                           std::vector<std::string>* marked = nullptr);
