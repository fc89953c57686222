#include "recipients/sent_marking.h"

#include "foundation/text_kernel.h"
#include "foundation/util.h"

#include <QFile>
#include <algorithm>

namespace {

std::string Key(std::string_view address)
{
    std::string key = TrimText(address);
    FoldString(key);
    return key;
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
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

TSentMarkingBusy& Busy()
{
    static TSentMarkingBusy busy;
    return busy;
}

void MarkWithBusyWindow(TCustomDataList& recipients, const std::vector<std::string>& addresses)
{
    if (Busy() && recipients.GetRowCount() >= kSentMarkingBusyRows)
        Busy()([&] { MarkSentAddresses(recipients, addresses); });
    else
        MarkSentAddresses(recipients, addresses);
}

}  // namespace

void SetSentMarkingBusy(TSentMarkingBusy busy) { Busy() = std::move(busy); }

int MarkSentAddresses(TCustomDataList& recipients, const std::vector<std::string>& addresses)
{
    const int email = recipients.FindContentField(ckEmail);
    const int sent = recipients.FindContentField(ckSentFlag);
    if (sent < 0) return 0;
    struct TEntry {
        std::string Key;
        TRow* Row;
    };
    std::vector<TEntry> rows;
    rows.reserve(size_t(recipients.GetRowCount()));
    for (int i = 0; i < recipients.GetRowCount(); ++i) {
        TRow* row = recipients.GetRow(i);
        rows.push_back({email >= 0 ? Key(row->GetFieldView(email)) : std::string(), row});
    }
    // Stable: among rows of one address, the first unmarked in list order is marked.
    std::stable_sort(rows.begin(), rows.end(), [](const TEntry& a, const TEntry& b) { return a.Key < b.Key; });
    recipients.BeginUpdate();
    int marked = 0;
    for (size_t n = 0; n < addresses.size(); ++n) {
        const std::string key = Key(addresses[n]);
        auto it = std::lower_bound(rows.begin(), rows.end(), key,
                                   [](const TEntry& e, const std::string& k) { return e.Key < k; });
        for (; it != rows.end() && it->Key == key; ++it)
            if (it->Row->GetFieldView(sent) != "1") {
                it->Row->SetField(sent, "1");
                ++marked;
                break;
            }
        if (n % 1000 == 0) recipients.StepProgress(int(n), int(addresses.size()), true);
    }
    recipients.EndUpdate();
    return marked;
}

bool MarkSentFromReceivedFile(TRecipientList& recipients, const QString& receivedFile,
                              const std::function<bool()>& save)
{
    std::vector<std::string> addresses;
    QFile file(receivedFile);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        addresses = SplitLines(std::string_view(bytes.constData(), size_t(bytes.size())));
    }
    MarkWithBusyWindow(recipients.List(), addresses);
    if (save && !save()) return false;
    QFile::remove(receivedFile);
    return true;
}

bool MarkSentFromRelayList(TRecipientList& recipients, std::string_view list, const std::function<bool()>& save)
{
    std::vector<std::string> lines = SplitLines(list);
    if (lines.empty()) return false;
    TDataList parsed;
    parsed.SetSplitChar(recipients.List().GetSplitChar());
    for (const std::string& line : lines) parsed.AddRow(line);
    int email = -1;
    TRow* names = parsed.GetRow(0);
    for (int i = 0; i < names->GetFieldTableCount(); ++i)
        if (SameTextAscii(TrimText(names->GetFieldView(i)), "Email")) {
            email = i;
            break;
        }
    if (email < 0) return false;
    std::vector<std::string> addresses;
    for (int r = 1; r < parsed.GetRowCount(); ++r) addresses.emplace_back(parsed.GetRow(r)->GetFieldView(email));
    MarkWithBusyWindow(recipients.List(), addresses);
    return !save || save();
}
