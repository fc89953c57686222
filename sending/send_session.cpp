/*
 * Runs one mailing session from the checks before it to the closing report. PrepareAndSend checks
 * the message, cleans the recipient list and calls RunSendSession, which probes the server and
 * then takes one of two ways: SmtpLoop mails recipients itself through SendGroup, while
 * RelayBranch hands the whole list over as one job. Both draw recipients from NextRecipient, which
 * moves FRowPos, and both count in C. In SMTP mode a delivered address goes to Received.txt before
 * the next message is sent, and the file is applied to the list at the end. Stop and pause travel
 * as state flags of the host H.
 */
#include "sending/send_session.h"

#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "foundation/busy_cursor.h"
#include "foundation/data_folder.h"
#include "foundation/digests.h"
#include "foundation/html_entities.h"
#include "foundation/program_version.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/file_identity.h"
#include "sending/message_stream.h"
#include "sending/msg_builder.h"
#include "sending/msg_links.h"
#include "recipients/recipient_fields.h"
#include "zuzidudo/hash_tab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// Pause lengths in seconds, picked by index in PauseSeconds: kind 3 gives 60 and kind 11 gives
// 36000, which is ten hours.
constexpr int kDurations[] = {1, 10, 30, 60, 300, 600, 1800, 3600, 7200, 10800, 21600, 36000};
// Limit for recipients sharing one unpersonalised message. The blind copy is added on top of it in
// SendGroup, so an envelope can hold 101.
constexpr int kGroupSize = 100;
constexpr int kMaxTestAddresses = 20;
// Measured in CheckTrackedLinkLengths on the expanded link, not on the link as written in the
// message.
constexpr size_t kMaxLinkLength = 2048;
// MsgDialog's buttons and results.
constexpr int mbYes = 1, mbNo = 2, mbOk = 4, mrYes = 6;

// Translation comes first and the value second, so each language may put the placeholder where its
// sentence needs it.
std::string Fmt(std::string_view key, std::string_view value)
{
    return StringReplaceAll(Translate(key), "%s", value);
}

std::string Fmt(std::string_view key, int value)
{
    return StringReplaceAll(Translate(key), "%d", std::to_string(value));
}

// The socket's reasons in the user's language, each with its code as the
// socket gives it; a code without a text of its own gets the general one.
struct TSocketReason {
    // Either a Winsock number such as 10061 or one of the socket library's own se... codes.
    int Code;
    const char* Key;
};
constexpr TSocketReason kSocketReasons[] = {
    {seTimedOut, "qsSocketTimedOut"},           {seCanceled, "qsSocketCanceled"},
    {seInvalidReply, "qsSocketInvalidReply"},   {seSecureConnection, "qsSocketSecureFailed"},
    {10013, "qsSocketPermissionDenied"},        {10022, "qsSocketInvalidArgument"},
    {10035, "qsSocketTemporarilyUnavailable"},  {10036, "qsSocketInProgress"},
    {10040, "qsSocketMessageTooLong"},          {10045, "qsSocketNotSupported"},
    {10048, "qsSocketAddressInUse"},            {10049, "qsSocketAddressUnavailable"},
    {10050, "qsSocketNetworkDown"},             {10051, "qsSocketNetworkUnreachable"},
    {10052, "qsSocketNetworkReset"},            {10053, "qsSocketConnectionAborted"},
    {10054, "qsSocketConnectionReset"},         {10055, "qsSocketNoBuffer"},
    {10057, "qsSocketNotConnected"},            {10058, "qsSocketShutDown"},
    {10060, "qsSocketConnectionTimedOut"},      {10061, "qsSocketConnectionRefused"},
    {10064, "qsSocketHostDown"},                {10065, "qsSocketNoRoute"},
    {11001, "qsSocketHostNotFound"},            {11002, "qsSocketHostNotFoundTry"},
    {11003, "qsSocketNameServerFailed"},        {11004, "qsSocketNoAddress"},
};

// The socket's own text for `code` (with the system's words after it) in the
// user's language, the code kept; any other text as it is.
std::string SocketReasonText(int code, const std::string& message)
{
    // A message is replaced when it begins with the socket's own text for the code; whatever
    // follows that text is dropped with it. A message shorter than that text cannot match and is
    // returned unchanged.
    const std::string own = SocketErrorText(code);
    if (message.compare(0, own.size(), own) != 0)
        return message;
    // Stays in force when the loop below finds no entry for the code.
    const char* key = "qsSocketOtherError";
    for (const TSocketReason& r : kSocketReasons)
        if (r.Code == code)
            key = r.Key;
    return "[" + std::to_string(code) + "] " + Translate(key);
}

// What stopped a session, in the user's language: the network's failure
// named by its code, or the server's refusal (the program's text) with the
// server's own words.
std::string FailureText(int code, const std::string& refusal, const std::string& message)
{
    // Stays null for code 0, which means the network did not fail; the refusal text further down
    // is then used instead.
    const char* key = nullptr;
    switch (code) {
    case 0: break;
    case 10061: key = "qsNetConnectionRefused"; break;
    // Four resolver codes share one headline. The exact code is still shown, in the brackets that
    // SocketReasonText fills.
    case 11001: case 11002: case 11003: case 11004: key = "qsNetHostNotFound"; break;
    case 10060: case seTimedOut: key = "qsNetTimedOut"; break;
    case 10052: case 10053: case 10054: case 10057: case 10058: case seInvalidReply: key = "qsNetConnectionLost"; break;
    case 10050: case 10051: case 10064: case 10065: key = "qsNetUnreachable"; break;
    case seSecureConnection: key = "qsNetSecureFailed"; break;
    default: key = "qsNetOtherError"; break;
    }
    if (key)
        return Translate(key) + " (" + SocketReasonText(code, message) + ")";
    // The "|" puts the server's words on a line of their own in a message box. OneLine turns it
    // into a space for the journal and the history.
    std::string text = message;
    if (!refusal.empty())
        text += "|" + Fmt("qsServerSaid", refusal);
    return text;
}

// The same on one line, for the journal and the history ("|" breaks a box's lines).
std::string OneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '|', ' ');
    return text;
}

// Refused addresses named one by one in the history, per session; the rest are counted.
constexpr int kRefusedNamed = 20;

std::string Quoted(std::string_view text)
{
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

// Clears a state bit and restores what the session set, on every exit path.
struct TSendingGuard {
    TSendHost& host;
    // Runs on a throw as well. If sbSending stayed set, PrepareAndSend would refuse to start
    // another session.
    ~TSendingGuard() { host.SetStateFlag(sbSending, false); }
};

}  // namespace

// Falls back to the sender's address when the setting is blank. Pieces are split at ";", trimmed,
// and dropped when empty, so " a@x ; ;b@x" gives "a@x" and "b@x". From the twenty-first address on
// they are left out without a message; duplicates stay.
std::vector<std::string> TestAddressList(const TSendSettings& s)
{
    std::vector<std::string> list;
    const std::string text = TrimText(s.TestAddresses).empty() ? s.Smtp.Sender : s.TestAddresses;
    for (const std::string& piece : SplitText(text, ";")) {
        std::string address = TrimText(piece);
        if (!address.empty() && int(list.size()) < kMaxTestAddresses) list.push_back(std::move(address));
    }
    return list;
}

// Without wait it handles the events already pending and returns. With wait it runs an event loop
// for 50 ms, so the loop in WaitWhilePaused sleeps between its tests instead of spinning, while
// timers and clicks still get through.
void TSendHost::ProcessMessages(bool wait)
{
    if (!wait) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

TSendSession::TSendSession(TSendHost& host) : H(host) {}
// The timer has no Qt parent and its handler uses this object, so it has to go with the session.
TSendSession::~TSendSession() { delete FPauseTimer; }

bool TSendSession::IsSentText(std::string_view text) { return ::IsSentText(text); }

// Out-of-range kinds are pulled to the nearest end of the table: -1 gives 1 second and 99 gives
// 36000.
int TSendSession::PauseSeconds(int kind)
{
    return kDurations[std::clamp(kind, 0, int(std::size(kDurations)) - 1)];
}

// Year, month, day, hour and minute with leading zeros, twelve characters for a four-digit year,
// so stamps compared as text are in time order.
std::string TSendSession::FormatNowStamp(const QDateTime& now)
{
    char buf[16];
    const QDate d = now.date();
    const QTime t = now.time();
    std::snprintf(buf, sizeof buf, "%.4d%.2d%.2d%.2d%.2d", d.year(), d.month(), d.day(), t.hour(), t.minute());
    return buf;
}

int TSendSession::EmailColumn() { return H.Recipients().FindContentField(ckEmail); }

// A missing sent column or a missing row counts as not sent.
bool TSendSession::IsRowSent(int row)
{
    const int col = H.Recipients().FindContentField(4096);
    TRow* r = H.Recipients().GetRow(row);
    return col >= 0 && r && IsSentText(r->GetFieldView(col));
}

// Writes kSentSkipped for an address that was handled without being mailed, and "1" for a mailed
// one. Without the column or the row it does nothing.
void TSendSession::MarkRowSent(int row, bool skipped)
{
    const int col = H.Recipients().FindContentField(4096);
    if (TRow* r = H.Recipients().GetRow(row); r && col >= 0) r->SetField(col, skipped ? std::string(kSentSkipped) : "1");
}

int TSendSession::CountSentRows()
{
    TCustomDataList& list = H.Recipients();
    const int col = list.FindContentField(4096);
    if (col < 0) return 0;
    int n = 0;
    for (int i = 0; i < list.GetRowCount(); ++i)
        if (IsSentText(list.GetRow(i)->GetFieldView(col))) ++n;
    return n;
}

// Builds for each tracked link the marker the message would carry, expands it for a sample address
// and measures the result, because the expanded link is what the recipient gets. The first link
// over the limit is reported and ends the check.
bool TSendSession::CheckTrackedLinkLengths()
{
    TMsgSource& source = H.Message();
    if (!H.Settings().TrackingActive) return true;
    const TTrackingSetup tracking = source.Tracking();
    const std::string digest = MD5Base64(kSampleAddress);
    for (const std::string& link : H.MessageLinks()) {
        bool unsubscribe = false;
        const int id = source.FindTrackedLink(link, unsubscribe);
        // Neither a tracked link nor the unsubscribe link, so there is nothing to expand and
        // measure.
        if (id == -1 && !unsubscribe) continue;
        const std::string marker = MakeTrackedLinkMarker(link, id, unsubscribe, tracking);
        std::string_view inner = marker;
        // The marker's opening and closing signs are cut off, since ExpandTrackedLink takes what
        // stands between them. The size is tested first because removing more characters than a
        // string_view holds is undefined.
        inner.remove_prefix(std::min(inner.size(), kTrkOpen.size()));
        if (inner.size() >= kTrkClose.size()) inner.remove_suffix(kTrkClose.size());
        if (ExpandTrackedLink(inner, kSampleAddress, digest, tracking).size() > kMaxLinkLength) {
            H.Message(Translate("qsLinkTooLong"), Translate("qsDialogCaptionAttention"), mbOk, 4);
            return false;
        }
    }
    return true;
}

// Looks for the first row with this address, ignoring ASCII case and surrounding blanks. It also
// writes the row's digest, so it is more than a query.
bool TSendSession::MatchTestAddress(std::string_view address)
{
    TCustomDataList& list = H.Recipients();
    const int email = list.FindContentField(ckEmail);
    const int digest = list.FindContentField(ckAddressDigest);
    const std::string wanted = TrimText(address);
    if (email < 0) return false;
    for (int i = 0; i < list.GetRowCount(); ++i) {
        TRow* row = list.GetRow(i);
        if (!SameTextAscii(TrimText(row->GetFieldView(email)), wanted)) continue;
        // Made from the address as typed in the settings, which may differ in case from the row's
        // text. CleanRecipients later writes the digest of the row's own address here.
        if (digest >= 0) row->SetField(digest, MD5Base64(wanted));
        return true;
    }
    return false;
}

// With testsOnly it tells whether the rows marked sent are all test addresses, which also holds
// when none is marked. Without it, it tells whether the whole list is sent. An empty list gives
// false and a count of -1. When a testsOnly check fails, count holds the sent rows met so far, not
// the total.
bool TSendSession::OnlyTestsSent(int& count, bool testsOnly)
{
    TCustomDataList& list = H.Recipients();
    count = -1;
    if (list.GetRowCount() == 0) return false;
    const int sent = list.FindContentField(4096);
    const int digest = list.FindContentField(ckAddressDigest);
    if (!testsOnly) {
        count = CountSentRows();
        return count == list.GetRowCount();
    }
    std::vector<std::string> digests;
    for (const std::string& a : TestAddressList(H.Settings())) digests.push_back(MD5Base64(a));
    // binary_search below needs the digests in order.
    std::sort(digests.begin(), digests.end());
    count = 0;
    for (int i = 0; i < list.GetRowCount(); ++i) {
        TRow* row = list.GetRow(i);
        if (sent < 0 || !IsSentText(row->GetFieldView(sent))) continue;
        ++count;
        // Without a digest column a sent row cannot be shown to be a test, so the first one
        // settles the answer as false.
        if (digest < 0 || !std::binary_search(digests.begin(), digests.end(), std::string(row->GetFieldView(digest))))
            return false;
    }
    return true;
}

// Gives one verdict per row, in row order, without changing the list. CleanRecipients acts on the
// verdicts and CountAddressesToMail counts them, so both follow the same rules. Without an e-mail
// column the rows all stay rfMail and the digests stay empty.
std::vector<uint8_t> TSendSession::RowFates(uint8_t flags, std::vector<std::string>* digests)
{
    TCustomDataList& list = H.Recipients();
    const int email = list.FindContentField(ckEmail);
    const int sent = list.FindContentField(ckSentFlag);
    const int n = list.GetRowCount();
    std::vector<uint8_t> fates(size_t(std::max(n, 0)), rfMail);
    if (digests) digests->assign(fates.size(), std::string());
    if (email < 0) return fates;
    // Digests compare byte for byte: addresses that differ in case are two recipients.
    THashFile seen(hfFoldNone, THashForm::Program);
    seen.SetCapacity(uint32_t(std::max(n, 100)));
    for (int i = 0; i < n; ++i) {
        TRow* row = list.GetRow(i);
        // The address as it goes out: " a@x" and "a@x" are one recipient.
        const std::string address = TrimText(row->GetFieldView(email));
        // Taken after trimming, so it matches what is mailed and lets the duplicate test see
        // through stray blanks.
        const std::string d = MD5Base64(address);
        if (digests) (*digests)[size_t(i)] = d;
        bool drop = false;
        if ((flags & sfDropInvalidBit) && !IsValidEmail(address)) drop = true;
        if ((flags & sfDropBlacklistedBit) && H.IsBlacklisted(address)) drop = true;
        // Every row counts for the duplicates, sent ones too: the first of
        // a set is kept, the later ones go.
        if (!seen.AddString(d) && (flags & sfDropDuplicatesBit)) drop = true;
        // The order decides when several reasons apply. Dropping comes first, so a later duplicate
        // goes even if it is marked sent; a sent row then counts as sent even if its address is
        // now on the blacklist.
        if (drop)
            fates[size_t(i)] = rfDropped;
        else if (sent >= 0 && IsSentText(row->GetFieldView(sent)))
            fates[size_t(i)] = rfSentAlready;
        else if (address.empty())
            fates[size_t(i)] = rfNoAddress;
        else if (!(flags & sfDropBlacklistedBit) && H.IsBlacklisted(address))
            fates[size_t(i)] = rfFiltered;
        // Reports progress at rows 0, 1024, 2048 and so on, not for each row.
        if ((i & 1023) == 0) list.StepProgress(i, n, true);
    }
    return fates;
}

// Predicts how many addresses a session would mail. Test addresses are filtered by the same
// blacklist condition as in SmtpLoop. For a real session MaxCount caps the figure, with 0 meaning
// no limit: 250 rows to mail and a MaxCount of 100 give 100.
int TSendSession::CountAddressesToMail(bool test, const TSendSettings& s)
{
    int count = 0;
    if (test) {
        for (const std::string& address : TestAddressList(s))
            if ((s.SetupFlags & sfDropBlacklistedBit) || !H.IsBlacklisted(address)) ++count;
        return count;
    }
    for (const uint8_t fate : RowFates(s.SetupFlags))
        if (fate == rfMail) ++count;
    return s.MaxCount > 0 ? std::min(count, s.MaxCount) : count;
}

// Refreshes the digest of each row and removes those RowFates condemns. It has to run before a
// real session, because NextRecipient tests for the sent mark alone and would hand out duplicates
// and invalid addresses.
void TSendSession::CleanRecipients()
{
    TCustomDataList& list = H.Recipients();
    const int email = list.FindContentField(ckEmail);
    if (email < 0) return;
    int digest = list.FindContentField(ckAddressDigest);
    // Added behind the last column, so the indices of the existing columns, email among them, stay
    // valid.
    if (digest < 0) digest = list.InsertField(list.GetFieldCount(), ftString, ckAddressDigest, 0, "MD5", "");
    list.BeginUpdate();
    std::vector<std::string> digests;
    const std::vector<uint8_t> fates = RowFates(H.Settings().SetupFlags, &digests);
    bool any = false;
    for (int i = 0; i < list.GetRowCount(); ++i) {
        TRow* row = list.GetRow(i);
        row->SetField(digest, digests[size_t(i)]);
        const bool drop = fates[size_t(i)] == rfDropped;
        // Written for kept rows too, so a mark left from earlier does not survive.
        row->SetFlag(1, drop);
        if (drop) {
            row->SetFlag(2, true);
            any = true;
        }
    }
    // Removal waits until the loop is over: digests and fates are indexed by row position, which
    // would shift if rows went earlier.
    if (any) list.PurgeDeleted();
    list.EndUpdate();
    H.RefreshCounts();
}

// True means that the session was started, not that mail went out; RunSendSession reports its own
// failures to the user. False means that a session is already running or that a check or the user
// stopped this one beforehand.
bool TSendSession::PrepareAndSend(bool test)
{
    // The send cannot re-enter itself.
    if (H.HasStateFlag(sbSending)) return false;
    TSendSettings& s = H.Settings();
    H.ResetHistoryPosition();
    H.SyncEditors();
    if (!CheckTrackedLinkLengths()) return false;
    if (!H.ConfirmCharset()) return false;
    FPersonalised = H.HasMergeFields(H.Message().HtmlHasContent());
    H.SetStateFlag(sbTestSession, test);

    if (test) {
        std::string missing;
        // Gathers the test addresses that have no row, one per line of the box: "|" breaks the
        // line and the tab indents it. The test goes on regardless, and NextRecipient makes up a
        // record for such an address.
        for (const std::string& address : TestAddressList(s)) {
            if (MatchTestAddress(address)) continue;
            if (!missing.empty()) missing += '|';
            missing += '\t' + address;
        }
        if (!missing.empty())
            H.Message(Fmt("qsTestNoMergeDatas4Fields", missing), Translate("qsDialogCaptionAttention"), mbOk, 0);
        else
            H.Message(Translate("qsTestSomeMergeDatas4Fields"), Translate("qsDialogCaptionInformation"), mbOk, 0);
    }

    H.OpenBlacklistLookup();
    // Closes the lookup on each way out below. It has to stay open through RunSendSession, since
    // the sending loops still ask IsBlacklisted.
    struct TLookupGuard {
        TSendHost& host;
        ~TLookupGuard() { host.CloseBlacklistLookup(); }
    } lookup{H};
    // A test leaves the rows in place, so trying out a message cannot shrink the list.
    if (!test) CleanRecipients();
    int onlyTests = 0;
    // Has to follow the cleaning, which writes the digests that OnlyTestsSent compares. The
    // condition also holds when nothing has been sent yet.
    if (!test && s.TrackingActive && (s.TrackingOptions & 2) && OnlyTestsSent(onlyTests, true)) H.RemoveTestResults();

    // Stopping here leaves the campaign unsaved, but the cleaning above has already changed the
    // list in memory.
    if (s.CheckListBits != 0 && !H.RunCheckList(H.Message().HtmlHasContent())) return false;
    H.SaveCampaign();
    // 0 means no limit for a real session.
    int max = s.MaxCount;
    if (test) {
        max = int(TestAddressList(s).size());
    } else if (s.StartSendCmp.empty()) {
        // Stamped by the first real session and kept by later ones. The campaign was saved just
        // above, so it must be flagged as modified for the stamp to be saved as well.
        s.StartSendCmp = FormatNowStamp(QDateTime::currentDateTime());
        H.SetCampaignModified();
    }
    RunSendSession(max, test, FindFixedFile(H.CampaignFolder(), fixed_names::JournalLog));
    return true;
}

// Counters appear with at least five digits: 42 is shown as "00042".
void TSendSession::Show(int field, int value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.5d", value);
    H.ShowProgress(field, buf);
}

void TSendSession::ShowToDo()
{
    C.ToDo = std::max(0, std::min({C.ToDo, FMax - C.Handled, FRows - C.Processed}));
    Show(pfToDo, C.ToDo);
}

std::string TSendSession::WriteErrorText(const QString& file)
{
    return Fmt("qsWriteToDiskError", "-> " + cp1252::FromQString(QDir::toNativeSeparators(file)) + "|");
}

// Records one handled address on disk and keeps a copy in memory in case the file is lost. True
// means that recording can go on, either because the line is in the campaign's file or because
// AskRecordBack opened a file again after the lines were held. False means that recording has been
// given up and the session is told to stop.
bool TSendSession::AppendReceived(std::string_view address, int row)
{
    // A filtered address is kept as handled, not as mailed, in the file and in the list.
    const bool skipped = address.rfind(kReceivedSkipped, 0) == 0;
    // Reached for the remaining recipients of a group after recording was given up. They have
    // already been mailed, so they are marked in the list without asking the user again.
    if (FReceivedGivenUp) {
        KeepSentInMemory(row, skipped);
        H.KeepUnrecordedSent({std::string(address)});
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    std::string& line = FReceivedLine;
    line.assign(address);
    line += "\r\n";
    bool written = false;
    for (;;) {
        // Kept open for the session and unbuffered: every line reaches the
        // system before the next message goes out, so a killed program loses none.
        qint64 before = -1;
        if (FReceivedFile || OpenRecord()) {
            QFile& file = *FReceivedFile;
            // Remembered so that a line written in part can be cut off again below.
            before = file.size();
            if (file.write(line.data(), qint64(line.size())) == qint64(line.size())) {
                FRecordText.append(address);
                FRecordText += "\r\n";
                // A skipped row is stored as its complement, so the sign tells the two kinds apart
                // even for row 0: 0 becomes -1 and 5 becomes -6. FRecordRows and the lines of
                // FRecordText must grow together, because HoldLostRecord relies on both.
                FRecordRows.push_back(skipped ? ~row : row);
                if (file_identity::StillAt(file.handle(), FReceived)) {
                    written = true;
                    break;
                }
                // The file took the line, but it is no longer the campaign's
                // (its folder removed, moved or unmounted): nobody would read
                // it, nor the lines before it there.
                HoldLostRecord();
                WriteSeconds += timer.nsecsElapsed() / 1e9;
                return AskRecordBack();
            }
        }
        // Dropping the handle makes the next round open the file afresh by its path.
        FReceivedFile.reset();
        // A line written in part would join the next one ("a@exam" + "a@example.org"):
        // it is cut back, or, when that fails, the next try starts a line of its own.
        if (before >= 0 && QFileInfo(FReceived).size() > before && !QFile::resize(FReceived, before) &&
            line.rfind("\r\n", 0) != 0)
            line.insert(0, "\r\n");
        H.Beep();
        const std::string text = CampaignFolderThere() ? WriteErrorText(FReceived) : FolderGoneText();
        // Yes tries the same line again; another answer gives up recording for this session.
        if (H.Message(text, Translate("qsDialogCaptionAttention"), mbYes | mbNo, 0) != mrYes) break;
    }
    WriteSeconds += timer.nsecsElapsed() / 1e9;
    if (written) return true;
    // The address went out but no file says so: the session stops after the
    // message in flight, and the row is marked in the list itself, so that
    // a resume (once the campaign is saved) sends it nobody twice.
    KeepSentInMemory(row, skipped);
    H.KeepUnrecordedSent({std::string(address)});
    StopRecording(CampaignFolderThere()
                      ? Fmt("qsReceivedNotWritten", cp1252::FromQString(QDir::toNativeSeparators(FReceived)))
                      : FolderGoneReason());
    return false;
}

// Opens the file for appending, creating it if it is missing, and checks whether it is the one the
// session has been writing to. At the first call FRecordId is empty, so the file found becomes the
// record. If another file has taken its place later, the earlier lines are held first and the new
// file takes over.
bool TSendSession::OpenRecord()
{
    auto file = std::make_unique<QFile>(FReceived);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return false;
    const file_identity::TFileIdentity id = file_identity::OfOpenFile(file->handle());
    if (!(id == FRecordId)) {
        // Not the file the session's lines went to: those are not in this one.
        if (!FRecordRows.empty()) HoldLostRecord();
        FRecordId = id;
        // Size before the session's first line. HoldLostRecord passes it on with the lines, to
        // tell where they began.
        FRecordStart = file->size();
    }
    // Stored last because HoldLostRecord above clears FReceivedFile.
    FReceivedFile = std::move(file);
    return true;
}

// Moves what the session has recorded from a file that no longer counts into the list and the
// host's keeping, then starts with an empty record. The next OpenRecord accepts whatever file it
// finds as new.
void TSendSession::HoldLostRecord()
{
    // Mailed (or handled) and recorded nowhere the campaign reads: marked
    // in the list itself, and kept for the campaign's record. Should the
    // folder come back, the record holds them where they were written.
    std::vector<std::string> lines;
    lines.reserve(FRecordRows.size());
    for (size_t at = 0; at < FRecordText.size();) {
        // Each entry was stored together with its line end, so the search finds one. An entry may
        // be empty, for a row without an address.
        const size_t end = FRecordText.find("\r\n", at);
        lines.push_back(FRecordText.substr(at, end - at));
        at = end + 2;
    }
    // Undoes the complement made in AppendReceived: -6 is row 5, skipped.
    for (const int mark : FRecordRows) MarkRowSent(mark < 0 ? ~mark : mark, mark < 0);
    if (!FRecordRows.empty()) H.SetCampaignModified();
    H.KeepUnrecordedSent(lines, FRecordStart);
    // Emptied so that a second loss does not hand over the same lines again.
    FRecordText.clear();
    FRecordRows.clear();
    FRecordId = {};
    FReceivedFile.reset();
}

// Called once the lines written so far are held. It asks until the folder is back and the file
// opens, which returns true with FReceivedFile ready for the next line, or until the user
// declines, which stops the session.
bool TSendSession::AskRecordBack()
{
    // The marks are safe in the list: the user chooses to go on once the
    // folder is back, or to stop here.
    for (;;) {
        H.Beep();
        if (H.Message(FolderGoneText(), Translate("qsDialogCaptionAttention"), mbYes | mbNo, 0) != mrYes) break;
        if (CampaignFolderThere() && OpenRecord()) return true;
    }
    StopRecording(FolderGoneReason());
    return false;
}

// Gives up recording for the rest of the session. The abort flag is read at the top of SmtpLoop,
// so recipients of the message just sent are still dealt with before it ends.
void TSendSession::StopRecording(const std::string& reason)
{
    FReceivedGivenUp = true;
    FReceivedFile.reset();
    H.AddHistoryLine(Translate("qsSendError") + " " + reason);
    H.AddHistoryLine(Translate("qsSessionAborted"));
    H.SetStateFlag(sbAbort, true);
    // The first cause is kept, since it is the one the closing box shows.
    if (FFailure.empty()) FFailure = reason;
}

bool TSendSession::CampaignFolderThere() const { return QFileInfo(H.CampaignFolder()).isDir(); }

std::string TSendSession::ShownFolder() const
{
    // cleanPath drops the trailing separator that the campaign folder carries for joining file
    // names to it.
    return cp1252::FromQString(QDir::toNativeSeparators(QDir::cleanPath(H.CampaignFolder())));
}

std::string TSendSession::FolderGoneText() const { return Fmt("qsCampaignFolderGone", ShownFolder()); }

std::string TSendSession::FolderGoneReason() const { return Fmt("qsReceivedFolderGone", ShownFolder()); }

void TSendSession::KeepSentInMemory(int row, bool skipped)
{
    // A negative row stands for an address without a row in the list, so there is nothing to mark.
    if (row < 0) return;
    MarkRowSent(row, skipped);
    H.SetCampaignModified();
}

// Writes one line of three quoted values, such as "a@x","Hello","OK". It does nothing when the
// journal is switched off or has no path. The time spent, questions to the user included, goes
// into WriteSeconds.
void TSendSession::WriteJournalLine(const std::string& address, const std::string& subject, const std::string& status)
{
    if (!H.Settings().LogUse || FJournal.isEmpty()) return;
    QElapsedTimer timer;
    timer.start();
    std::string& line = FJournalLine;
    line = Quoted(address);
    line += ',';
    line += Quoted(subject);
    line += ',';
    line += Quoted(status);
    FJournalLog.SetFileName(FJournal);
    // A journal that cannot be written is said once: tried again, or the
    // session goes on without it.
    while (!FJournalGivenUp && !FJournalLog.Append(line)) {
        // Closed before asking, so the file is not held open while the user deals with the cause.
        FJournalLog.Close();
        H.Beep();
        if (H.Message(WriteErrorText(FJournal), Translate("qsDialogCaptionAttention"), mbYes | mbNo, 0) != mrYes)
            FJournalGivenUp = true;
    }
    WriteSeconds += timer.nsecsElapsed() / 1e9;
}

void TSendSession::CloseFiles()
{
    FReceivedFile.reset();
    FJournalLog.Close();
}

// The address travels as an extra last field, so one call converts them together. Taking it off
// again gives fields its former number of columns, which the callers index by.
void TSendSession::ToCharset(std::vector<std::string>& fields, std::string& address)
{
    // The address goes through the same conversion as the fields it came from.
    fields.push_back(std::move(address));
    H.Message().FieldsToCharset(fields);
    address = std::move(fields.back());
    fields.pop_back();
}

// Takes the next recipient and moves FRowPos past it; false means that none is left. FRowPos
// counts test addresses in a test and list rows otherwise. In a real session the row just taken is
// therefore FRowPos - 1, which the callers use to mark and record it.
bool TSendSession::NextRecipient(std::vector<std::string>& fields, std::string& line, std::string& address)
{
    TCustomDataList& list = H.Recipients();
    if (FTest) {
        if (FRowPos >= int(FTests.size())) return false;
        const std::string& wanted = FTests[size_t(FRowPos++)];
        const int email = list.FindContentField(ckEmail);
        if (email >= 0)
            for (int i = 0; i < list.GetRowCount(); ++i) {
                // The first row with the address supplies the merge data, whether or not it is
                // marked sent, so a test can be repeated.
                TRow* row = list.GetRow(i);
                if (!SameTextAscii(TrimText(row->GetFieldView(email)), wanted)) continue;
                address = SplitRecipientLine(list, *row, fields);
                ToCharset(fields, address);
                line = row->GetText();
                return true;
            }
        // An address no row has: empty fields, the address in the e-mail
        // column and its digest beside it; without an e-mail column the
        // address is the whole line.
        line = email >= 0 ? std::string() : wanted;
        address = SplitRecipientLine(list, line, fields);
        if (email < 0) return true;
        SetRowEmail(list, fields, wanted);
        address = wanted;
        if (const int digest = list.FindContentField(ckAddressDigest); digest >= 0)
            fields[size_t(digest)] = MD5Base64(wanted);
        // Rebuilt from the completed fields, so the relay list gets the address and the digest in
        // their columns.
        line = JoinStrings(fields, 0, -1, std::string(1, list.GetSplitChar()));
        return true;
    }
    const int row = PeekRecipient(fields, address);
    if (row < 0) {
        // Sent rows at the tail count as passed, which lets RunSendSession see that the list was
        // gone through to its end.
        FRowPos = std::max(FRowPos, list.GetRowCount());
        return false;
    }
    FRowPos = row + 1;
    line = list.GetRow(row)->GetTextView();
    return true;
}

// Finds the next unsent row from FRowPos without moving it. NextRecipient and PrepareNextMessage
// share this search, so the message assembled ahead belongs to the row that is taken next. It
// returns -1 at the end of the list and in tests, which are not assembled ahead.
int TSendSession::PeekRecipient(std::vector<std::string>& fields, std::string& address)
{
    if (FTest) return -1;
    TCustomDataList& list = H.Recipients();
    const int sent = list.FindContentField(4096);
    for (int pos = FRowPos; pos < list.GetRowCount(); ++pos) {
        TRow* row = list.GetRow(pos);
        if (sent >= 0 && IsSentText(row->GetFieldView(sent))) continue;
        address = SplitRecipientLine(list, *row, fields);
        ToCharset(fields, address);
        return pos;
    }
    return -1;
}

void TSendSession::PrepareNextMessage(TMsgBuilder& builder, const std::string& subject)
{
    // Runs while the server reads the message just sent: the time would
    // otherwise be spent waiting for its verdict.
    if (!FPersonalised || FTest) return;
    QElapsedTimer timer;
    timer.start();
    try {
        // Expanded before the next recipient's fields come into play, because SendGroup still
        // needs this subject for the journal. The flag keeps it from being made twice if the hook
        // runs again for the same message.
        if (!FSentSubjectReady) {
            FSentSubject = builder.ExpandFields(subject);
            FSentSubjectReady = true;
        }
        // Discards a message left from an earlier call of the hook before another is assembled.
        builder.DropNext();
        FNextRow = PeekRecipient(FNextFields, FNextAddress);
        if (FNextRow >= 0) builder.AssembleNext(FNextFields);
    } catch (...) {
        // Assembled again when its turn comes, where a failure is reported.
        builder.DropNext();
        FNextRow = -1;
    }
    // SendGroup subtracts this from its own timing, since it runs inside the sending call.
    BuildSeconds += timer.nsecsElapsed() / 1e9;
}

// Captions of the list's columns joined by its separator, with the e-mail column named "Email"
// whatever its caption: columns Name and Mail separated by ";" give "Name;Email". A list of one
// column, or one without an e-mail column, gets just "Email".
std::string TSendSession::MakeRelayListHeader()
{
    TCustomDataList& list = H.Recipients();
    if (list.GetFieldCount() < 2 || list.FindContentField(ckEmail) < 0) return "Email";
    std::string header;
    for (int i = 0; i < list.GetFieldCount(); ++i) {
        if (i) header += list.GetSplitChar();
        const TFieldDef* def = list.Fields().GetFieldDef(i);
        header += def->ContentKey.Id == ckEmail ? std::string("Email") : list.GetFieldCaption(i);
    }
    return header;
}

// Runs one session and reports it. A missing server, sender, recipient file or e-mail column ends
// it before the sending state is set. After that a failed probe still passes through the closing
// part, so the history is saved and the user is told.
void TSendSession::RunSendSession(int maxCount, bool test, const QString& journalPath)
{
    TSendSettings& s = H.Settings();
    TCustomDataList& list = H.Recipients();
    const std::string subject = H.ReadHeaderSubject();
    if (TrimText(s.Smtp.Server).empty()) {
        H.ShowError(Translate("qsNoHostField"));
        return;
    }
    if (TrimText(s.Smtp.Sender).empty()) {
        H.ShowError(Translate("qsNoSenderField"));
        return;
    }
    H.AddHistoryLine(std::nullopt);
    if (!test) {
        if (!QFile::exists(H.RecipientFileName())) {
            H.ShowError(Translate("qsDestFileNotExists"));
            return;
        }
        if (EmailColumn() < 0) {
            H.ShowError(Translate("qsNoEmailField"));
            return;
        }
        // Counted once the settings have passed, even if the server then cannot be reached.
        ++s.SessionCount;
    }

    FTest = test;
    FJournal = journalPath;
    FJournalGivenUp = false;
    FReceived = H.CampaignFolder() + "Recipients/Received.txt";
    FTests = test ? TestAddressList(s) : std::vector<std::string>();
    FGroup.clear();
    FGroupRows.clear();
    // Leftovers of an earlier run must go: a stale given-up flag would stop recording, and stale
    // rows would be marked sent if the record were lost.
    FReceivedGivenUp = false;
    FRecordText.clear();
    FRecordRows.clear();
    FRecordId = {};
    FRecordStart = 0;
    FRefused = 0;
    FClient = std::make_unique<TSPAM>();
    if (test) FClient->SessionLogFile = cp1252::FromQString(H.DataFolder() + "TestSession.log");
    TMsgBuilder builder(H.Message());
    if (OnClientCreated) OnClientCreated(*FClient);

    H.SetStateFlag(sbSending, true);
    FFailure.clear();
    FLastSent.clear();
    bool probed = false;
    try {
        // Lives inside the try block, so the sending state is already cleared when the history is
        // saved and the record applied below.
        TSendingGuard guard{H};
        FClient->Setup(s.Smtp);
        FClient->TranscriptFile = s.TranscriptFile;
        H.AddHistoryLine(Translate("qsSmtpServer") + " " + FClient->Server);

        if (!test) {
            // Rows marked sent do not count. With 1000 rows, 400 of them sent, and a limit of 500,
            // FMax is 500 and FRows is 600; a limit of 800 gives 600 for both.
            const int left = list.GetRowCount() - CountSentRows();
            FMax = maxCount != 0 ? std::min(maxCount, left) : left;
            FRows = left;
        } else {
            FMax = maxCount;
            FRows = maxCount;
        }
        // A negative limit becomes zero.
        FMax = std::max(FMax, 0);

        FRelay = false;
        try {
            // Every session is probed: a server that does not greet as the
            // relay service is answered 500 at once, without a command.
            FRelay = FClient->RelayProbe() == 250;
            // Stays false when the probe throws, which skips the sending part but not the closing
            // one.
            probed = true;
        } catch (const EKestrapError& e) {
            H.ShowStatus(Translate("qsSessionAborted"));
            FFailure = FailureText(FClient->LastErrorCode, FClient->LastRefusal, e.what());
            // The history says it in the window's language, as the box does.
            H.AddHistoryLine(Translate("qsSendError") + " " + OneLine(FFailure));
            H.AddHistoryLine(Translate("qsSessionAborted"));
        }

        if (probed) {
            // Tracking counts as personalising even without merge fields, because tracked links
            // differ from one recipient to the next. It also keeps SmtpLoop from grouping
            // recipients.
            FPersonalised = H.HasMergeFields(true) || H.Message().TrackingEnabled();
            builder.Relay = FRelay;
            QElapsedTimer timer;
            timer.start();
            // A relay job is built later, in RelayBranch, once its list is complete.
            if (!FRelay) builder.Build(true, FPersonalised);
            BuildSeconds += timer.nsecsElapsed() / 1e9;

            C = TSendCounters{};
            C.ToDo = FMax;
            FRowPos = 0;
            FFirstSent = false;
            FLastAddress.clear();
            H.ShowProgressBar(0, FMax);
            for (int f : {pfProcessed, pfFiltered, pfSent, pfFailed}) Show(f, 0);
            Show(pfToDo, FMax);
            H.SetStateFlag(sbAbort, false);
            H.SetStateFlag(sbPaused, false);
            H.ShowProgress(pfAddress, "");
            const auto start = QDateTime::currentDateTime();
            if (FRelay) {
                RelayBranch(builder, subject);
            } else {
                H.AddHistoryLine(Translate("qsSendModeSMTP"));
                SmtpLoop(builder, subject);
            }
            AddResults();
            // FormatDuration is given a fraction of a day: 43200000 ms, twelve hours, become 0.5.
            const qint64 ms = start.msecsTo(QDateTime::currentDateTime());
            H.AddHistoryLine(Fmt("qsSessionLength", FormatDuration(double(ms) / 86400000.0)));
        }
    } catch (...) {
        // Failures of a single send are handled inside the two branches; what arrives here ends
        // the session. The connection and files are closed before the error goes on to the caller.
        FClient->Close();
        FClient.reset();
        CloseFiles();
        throw;
    }
    FClient->Close();
    FJournalLog.Close();
    H.AddHistoryLine(Fmt(test ? "qsEndTestSession" : "qsEndSession", DateTimeToStr(QDateTime::currentDateTime())));
    H.ShowStatus(Translate("qsHistoryUpdate"));
    H.SaveHistory();
    // Tests and sessions with three or fewer messages sent are not reported.
    if (!test && C.Sent > 3 && !s.UsageReportAddress.empty())
        H.RequestUrl(UsageReportUrl(s.UsageReportAddress, GetVersionTag(), C.Sent));
    H.ShowStatus(EndOfSessionText(C));
    FClient.reset();
    if (!test && FRowPos >= list.GetRowCount()) H.SetCampaignModified();
    // A session the server or the network stopped says so, and how far it went.
    if (!FFailure.empty()) {
        std::string text = Translate("qsSessionFailed");
        size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, FFailure);
        at = text.find("%d");
        if (at != std::string::npos) text.replace(at, 2, std::to_string(C.Sent));
        H.Message(text, Translate("qsDialogCaptionAttention"), mbOk, 4);
    }
    // The record is applied from where the campaign keeps it: lines that
    // went to a file the folder took away (gone or moved since) are held.
    if (FReceivedFile && !file_identity::StillAt(FReceivedFile->handle(), FReceived)) {
        // Done while the file is still open, since the comparison needs its handle.
        HoldLostRecord();
        H.Message(FolderGoneReason(), Translate("qsDialogCaptionAttention"), mbOk, 4);
    }
    // Closed first, so the file is complete and free when the next line reads it.
    CloseFiles();
    if (!test && QFile::exists(FReceived)) H.MarkSentFromReceived(FReceived);
    FRelay = false;
}

// Puts the totals for sent, failed, filtered and no address into the "%d" places in that order.
// The search goes on behind each inserted number, and a text with fewer places simply shows fewer
// totals.
std::string EndOfSessionText(const TSendCounters& counters)
{
    std::string text = Translate("qsEndTotals");
    size_t at = 0;
    for (int n : {counters.Sent, counters.Failed, counters.Filtered, counters.NoMail}) {
        at = text.find("%d", at);
        if (at == std::string::npos) break;
        const std::string value = std::to_string(n);
        text.replace(at, 2, value);
        at += value.size();
    }
    return text;
}

// A count above 1 takes the plural text, 0 and 1 the singular. Processed and sent are written even
// when zero, the others are then left out.
void TSendSession::AddResults()
{
    auto add = [&](const char* one, const char* many, int n, bool skipZero) {
        if (skipZero && n == 0) return;
        H.AddHistoryLine(Fmt(n > 1 ? many : one, n));
    };
    add("qsDoneResult", "qsDoneResults", C.Processed, false);
    add("qsSentResult", "qsSentResults", C.Sent, false);
    add("qsFilteredResult", "qsFilteredResults", C.Filtered, true);
    add("qsErrorResult", "qsErrorResults", C.Failed, true);
    add("qsNoMailResult", "qsNoMailResults", C.NoMail, true);
    // With 25 refused addresses, 20 were named as they came and this line counts the other 5.
    if (FRefused > kRefusedNamed) H.AddHistoryLine(Fmt("qsMoreRefused", FRefused - kRefusedNamed));
    // The last address a message reached, not the last one taken (which may have failed).
    if (!FRelay && !FLastSent.empty()) H.AddHistoryLine(Fmt("qsLastEmailResult", FLastSent));
}

// Each pass takes one recipient and then either goes on collecting or sends what is in FGroup.
// Personalised mail goes out one by one, plain mail with QuickSend in groups of up to 100. When
// the recipients run out, one more pass sends the last group. Rows without an address and filtered
// ones do not use up FMax, because C.Handled moves in SendGroup alone.
void TSendSession::SmtpLoop(TMsgBuilder& builder, const std::string& subject)
{
    TSendSettings& s = H.Settings();
    TCustomDataList& list = H.Recipients();
    const std::string bcc = BlindCopyAddress(H.Message().HeaderLines());
    std::vector<std::string> fields;
    std::string line, taken;
    FNextRow = -1;
    FClient->OnDataWritten = [this, &builder, &subject] { PrepareNextMessage(builder, subject); };
    // The hook refers to builder and subject of this call, so it must be gone from the client
    // before they are, on a throw as well.
    struct TUnhook {
        TSPAM& Client;
        ~TUnhook() { Client.OnDataWritten = nullptr; }
    } unhook{*FClient};
    QElapsedTimer pump;
    pump.start();
    for (;;) {
        // The window stays alive without paying for a pass per recipient.
        if (pump.elapsed() >= 20) {
            H.ProcessMessages(false);
            pump.restart();
        }
        // Recipients collected in FGroup but not yet sent are neither mailed nor recorded at this
        // point, so a later session can take them.
        if (H.HasStateFlag(sbAbort) || H.Terminating()) break;
        const bool found = NextRecipient(fields, line, taken);
        if (found) {
            if (OnStep) OnStep("taken");
            ++C.Processed;
            const std::string address = TrimText(taken);
            if (address.empty()) {
                ++C.NoMail;
                if (!FTest) AppendReceived("", FRowPos - 1);
                continue;
            }
            H.ShowStatus("");
            Show(pfProcessed, C.Processed);
            ShowToDo();
            H.ShowProgress(pfAddress, address);
            if (!(s.SetupFlags & sfDropBlacklistedBit) && H.IsBlacklisted(address)) {
                ++C.Filtered;
                Show(pfFiltered, C.Filtered);
                // Marked as handled, not as mailed: a TAB before the address.
                if (!FTest) AppendReceived(std::string(kReceivedSkipped) + address, FRowPos - 1);
                ++s.FilteredCount;
                Show(pfFilteredTotal, s.FilteredCount);
                continue;
            }
            FLastAddress = address;
            FGroup.push_back({address, asPending});
            // Runs in step with FGroup. FRowPos has already moved on, hence the minus one; a test
            // has no row to record.
            FGroupRows.push_back(FTest ? -1 : FRowPos - 1);
            if (FPersonalised) {
                H.ShowStatus(Fmt("qsPerso", address));
                // Copied for comparison with the message assembled ahead. That one is used if both
                // its row and its fields still agree, so a row changed meanwhile is assembled
                // again with its new values.
                FGroupFields = fields;
                QElapsedTimer timer;
                timer.start();
                // Assembled ahead while the last message was in flight?
                if (builder.NextReady() && FNextRow == FRowPos - 1 && *builder.NextFields() == FGroupFields)
                    builder.UseNext(FGroupFields);
                else
                    builder.Personalise(FGroupFields);
                BuildSeconds += timer.nsecsElapsed() / 1e9;
            }
            const int group = int(FGroup.size());
            // For the list this looks at the position alone. If the rows left are all sent
            // already, the next pass finds nobody and the group goes out then.
            const bool more = FTest ? FRowPos < int(FTests.size()) : FRowPos < list.GetRowCount();
            // The group stops growing when it would reach the pause or the limit: with PauseCount
            // 250 and 200 sent since the last pause, it goes out at 50.
            if (!FPersonalised && s.QuickSend && group < kGroupSize && more && !H.HasStateFlag(sbPaused) &&
                (s.PauseCount == 0 || group + C.SentSincePause < s.PauseCount) && group + C.Handled < FMax)
                continue;
        }
        if (FGroup.empty()) break;
        SendGroup(builder, subject, bcc);
        // Tested before the pause, so a session that has reached its limit does not wait first.
        if (C.Handled >= FMax) break;
        if (s.PauseCount != 0 && C.SentSincePause >= s.PauseCount && !H.HasStateFlag(sbPaused)) {
            H.SetStateFlag(sbPaused, true);
            // Made at the first automatic pause and used again for later ones.
            if (!FPauseTimer) {
                FPauseTimer = new QTimer;
                FPauseTimer->setSingleShot(true);
                QObject::connect(FPauseTimer, &QTimer::timeout, [this] { H.SetStateFlag(sbPaused, false); });
            }
            FPauseTimer->start(PauseSeconds(s.PauseKind) * 1000);
            C.SentSincePause = 0;
        }
        if (H.HasStateFlag(sbPaused)) {
            WaitWhilePaused();
            builder.DropNext();  // its date would be the pause's
        }
        // The group just sent was the last one, since no recipient was left in this pass.
        if (!found) break;
    }
    ShowToDo();  // rows skipped at the end are done too
}

// Waits until the pause ends, the session is stopped or the program closes. The connection is
// closed first, so it is not kept idle for a pause that may last hours.
void TSendSession::WaitWhilePaused()
{
    FClient->Close();
    const int seconds = PauseSeconds(H.Settings().PauseKind);
    // A running timer means an automatic pause of known length; otherwise the user paused, and no
    // length is shown.
    if (FPauseTimer && FPauseTimer->isActive())
        H.ShowStatus(seconds == 1 ? Translate("qsTimerPause") : Fmt("qsTimerPauses", seconds));
    else
        H.ShowStatus(Translate("qsSessionPaused"));
    while (H.HasStateFlag(sbPaused) && !H.HasStateFlag(sbAbort) && !H.Terminating()) H.ProcessMessages(true);
    // If the user resumed early, the timer would still fire and could end a later pause.
    if (FPauseTimer) FPauseTimer->stop();
}

// Sends one message to the addresses in FGroup, then goes through the outcome of each: counters,
// history, journal and, outside tests, the record of received addresses. FGroup and FGroupRows are
// empty afterwards.
void TSendSession::SendGroup(TMsgBuilder& builder, const std::string& subject, const std::string& bcc)
{
    if (H.Settings().NotPersoDynMsgID) builder.RefreshMessageId();
    TMessageStream stream(builder);
    const int size = int(FGroup.size());
    // What goes out now: one message per recipient when personalised, the
    // addresses of the group otherwise.
    H.ShowStatus(size == 1 ? Fmt("qsSend", size) : Fmt("qsSends", size));
    // The client notes each outcome in this copy. The blind copy is appended last, so positions
    // below size match FGroup and FGroupRows, and its own outcome is not counted.
    TSmtpAddressList envelope = FGroup;
    // The blind copy gets its own envelope recipient, never a header line.
    if (!bcc.empty()) envelope.push_back({bcc, asPending});
    std::string status = "OK";
    FSentSubjectReady = false;   // made again by the hook while this message is in flight
    const double buildBefore = BuildSeconds;  // what the next message takes meanwhile is building
    // A failed attempt that the client tries again is said where the user
    // looks: the status line, the history, and the journal of each address.
    FClient->OnRetry = [&](int attempt, const std::string& message) {
        const std::string text = TellRetry(attempt, message);
        // The hook may already have expanded this subject and gone on to the next recipient, so
        // its saved text is preferred.
        const std::string retried = FSentSubjectReady ? FSentSubject : builder.ExpandFields(subject);
        for (int i = 0; i < size; ++i)
            if (envelope[size_t(i)].State == asPending) WriteJournalLine(envelope[size_t(i)].Address, retried, text);
    };
    // A large message moves the bar as the server takes it, within the
    // share of the rows it goes to.
    const int before = std::max(0, C.Processed - size);
    // The bound keeps FMax * 100 within an int: 20 million times 100 is 2,000,000,000, just under
    // the limit of 2,147,483,647.
    if (FMax > 0 && FMax < 20'000'000)
        FClient->OnProgress = [this, before, size](TagSocket*, int percent, int64_t position) {
            if (position > 0 && percent < 100) H.ShowProgressBar(before * 100 + percent * size, FMax * 100);
        };
    // The callbacks above capture locals by reference and must not outlive this call.
    TUnhookClient unhook{*FClient};
    QElapsedTimer timer;
    timer.start();
    try {
        FClient->Send(envelope, stream);
    } catch (const ESpamError& e) {
        const std::string failure = FailureText(FClient->LastErrorCode, FClient->LastRefusal, e.what());
        status = OneLine(failure);
        H.ShowStatus(Translate("qsSessionAborted"));
        H.AddHistoryLine(Translate("qsSendError") + " " + status);
        // An error can come after some recipients have been served. The session stops if nobody in
        // the group got the message; otherwise it goes on with the next group.
        bool anySent = false;
        for (int i = 0; i < size; ++i) anySent = anySent || envelope[size_t(i)].State == asSent;
        if (!anySent) {
            H.AddHistoryLine(Translate("qsSessionAborted"));
            H.SetStateFlag(sbAbort, true);
            FFailure = failure;
        }
    }
    // The next message is assembled while this one is in flight, so that time is taken out and not
    // counted twice.
    SendSeconds += timer.nsecsElapsed() / 1e9 - (BuildSeconds - buildBefore);
    if (OnStep) OnStep("sent");
    TSendSettings& s = H.Settings();
    const std::string expanded = FSentSubjectReady ? std::move(FSentSubject) : builder.ExpandFields(subject);
    for (int i = 0; i < size; ++i) {
        const TSmtpAddress& a = envelope[size_t(i)];
        FGroup[size_t(i)].State = a.State;
        std::string st = status;
        // The send as a whole succeeded but this address did not, so it gets a status of its own.
        // After a failed send the common failure text in status stands for it.
        if (a.State != asSent && status == "OK") {
            // Refused at RCPT while the message went on: the server's own words.
            st = a.Reply.empty() ? Translate("qsBadAddress") : FormatTexts("qsBadAddressReply", {a.Reply});
            H.ShowStatus(a.Address + " : " + st);
            if (++FRefused <= kRefusedNamed)
                H.AddHistoryLine(FormatTexts("qsRefusedAddress",
                                             {a.Address, a.Reply.empty() ? Translate("qsBadAddress") : a.Reply}));
        }
        if (a.State == asSent) {
            // Overrides a failure text: this recipient was served even though the send ended with
            // an error.
            st = "OK";
            ++C.Sent;
            Show(pfSent, C.Sent);
            ++s.SendCount;
            Show(pfSentTotal, s.SendCount);
            ++C.SentSincePause;
            FLastSent = a.Address;
            if (!FFirstSent) {
                FFirstSent = true;
                H.AddHistoryLine(Fmt("qsFirstEmailResult", a.Address));
            }
        } else {
            ++C.Failed;
            Show(pfFailed, C.Failed);
        }
        WriteJournalLine(a.Address, expanded, st);
        // Refused and failed addresses are left out of the record, so they get no sent mark from
        // this session.
        if (!FTest && st == "OK") AppendReceived(a.Address, FGroupRows[size_t(i)]);
    }
    if (OnStep) OnStep("recorded");
    if (OnGroupSent) OnGroupSent(FGroup);
    // Failed attempts count as well, so FMax limits the addresses tried, not those reached.
    C.Handled += size;
    ShowToDo();
    FGroup.clear();
    FGroupRows.clear();
    H.ShowProgressBar(C.Processed, FMax);
}

// Tells the user about a failed attempt and returns the same text for the journal, which the
// callers write themselves because they know the addresses concerned.
std::string TSendSession::TellRetry(int attempt, const std::string& message)
{
    const std::string why = OneLine(FailureText(FClient->LastErrorCode, FClient->LastRefusal, message));
    const std::string text =
        FormatTexts("qsSendRetry", {std::to_string(attempt), std::to_string(FClient->MaxTry), why});
    H.ShowStatus(text);
    H.AddHistoryLine(text);
    return text;
}

// Turns the recipients into a text list and sends it with the message as a single job. The lines
// written succeed or fail together. Rows are marked in the list directly, without Received.txt,
// and mailed rows are marked after the relay has accepted the job.
void TSendSession::RelayBranch(TMsgBuilder& builder, const std::string& subject)
{
    TSendSettings& s = H.Settings();
    H.AddHistoryLine(Translate(s.TrackingActive ? "qsSendModeFlindorTRK" : "qsSendModeFlindor"));
    // Every command is off until the relay has the job: the hourglass says so.
    const TBusyCursor busy;
    // One job message, which the relay takes whole or not at all: nothing
    // to pause, and no stop (a job cut once the relay may hold it would be
    // counted unsent and go out again).
    H.AllowSessionCommands(false, false);
    H.ShowStatus(Translate("qsPrepFlindor"));
    std::string relayList = MakeRelayListHeader() + "\r\n";
    int written = 0;
    std::vector<std::string> fields;
    std::string line, taken;
    // Here skipped rows use up FMax too, because the loop is bounded by C.Processed.
    while (C.Processed < FMax && !H.Terminating() && NextRecipient(fields, line, taken)) {
        const std::string address = TrimText(taken);
        if (address.empty()) {
            ++C.NoMail;
            // Marked at once, whatever becomes of the job, since this row has nothing to hand to
            // the relay.
            if (!FTest) MarkRowSent(FRowPos - 1);
        } else if (!(s.SetupFlags & sfDropBlacklistedBit) && H.IsBlacklisted(address)) {
            ++C.Filtered;
            Show(pfFiltered, C.Filtered);
            if (!FTest) MarkRowSent(FRowPos - 1, true);
            ++s.FilteredCount;
            Show(pfFilteredTotal, s.FilteredCount);
        } else {
            relayList += line + "\r\n";
            ++written;
            FLastAddress = address;
        }
        ++C.Processed;
        H.ShowProgressBar(C.Processed, FMax);
        // Lists of 10000 or more refresh these fields at every hundredth row, so drawing does not
        // slow down the loop.
        if (C.Processed % 100 == 0 || FMax < 10000) {
            H.ShowProgress(pfAddress, address);
            Show(pfProcessed, C.Processed);
        }
        H.ProcessMessages(false);
    }
    if (H.Terminating()) {
        // The program ends while the list is made: no job goes with half a list.
        H.ShowStatus(Translate("qsSessionAborted"));
        H.AddHistoryLine(Translate("qsSessionAborted"));
        // Zero lines means that the sending block below is skipped.
        written = 0;
    }
    Show(pfProcessed, C.Processed);
    // The totals count the lines handed to the relay, not the rows skipped.
    if (written > 0) {
        builder.BuildReport(true, relayList);
        TMessageStream stream(builder);
        // The envelope has the relay's job address as its one recipient; the real recipients
        // travel inside the message.
        TSmtpAddressList job = {{RelayJobAddress, asPending}};
        H.ShowStatus(Translate("qsSendFlindor"));
        // The upload moves the bar from 0 to 100 (the list's making took it to its end).
        H.ShowProgressBar(0, 100);
        FClient->OnProgress = [this](TagSocket*, int percent, int64_t position) {
            if (position > 0) H.ShowProgressBar(percent, 100);
        };
        // A retry sends the whole job again: said as in the SMTP mode.
        FClient->OnRetry = [&](int attempt, const std::string& message) {
            WriteJournalLine(RelayJobAddress, subject, TellRetry(attempt, message));
        };
        TUnhookClient unhook{*FClient};
        std::string status = "OK";
        try {
            FClient->Send(job, stream);
        } catch (const ESpamError& e) {
            const std::string failure = FailureText(FClient->LastErrorCode, FClient->LastRefusal, e.what());
            status = OneLine(failure);
            H.ShowStatus(Translate("qsSessionAborted"));
            H.AddHistoryLine(Translate("qsSendError") + " " + status);
            if (job[0].State != asSent) {
                H.SetStateFlag(sbAbort, true);
                FFailure = failure;
            }
        }
        if (job[0].State != asSent && status == "OK")
            status = job[0].Reply.empty() ? Translate("qsBadAddress") : FormatTexts("qsBadAddressReply", {job[0].Reply});
        if (status == "OK") {
            // The relay gives one answer for the whole job, so the lines written are counted
            // together, here as sent or below as failed.
            C.Sent += written;
            s.SendCount += written;
            Show(pfSent, C.Sent);
            Show(pfSentTotal, s.SendCount);
        } else {
            C.Failed += written;
            Show(pfFailed, C.Failed);
        }
        WriteJournalLine(RelayJobAddress, subject, status);
        if (status == "OK") {
            C.ToDo = std::min(C.ToDo, FMax - C.Processed);
            Show(pfToDo, C.ToDo);
        }
        // relayList itself tells the host which rows were handed over, so skipped rows are not
        // marked a second time here.
        if (!FTest && status == "OK") H.MarkSentFromList(relayList);
        if (OnGroupSent) OnGroupSent(job);
    }
    H.ShowProgressBar(100, 100);
}

// Writes the history as nested lists: day, session, entry. A root gives one list but its own text
// is not printed. Texts are escaped, so a "<" in a server's reply cannot break the page. List
// items are left unclosed, which HTML allows.
std::string HistoryReportHtml(const std::vector<TReportNode>& roots, std::string_view campaignName)
{
    std::string out;
    auto line = [&](std::string_view text) {
        out += text;
        out += "\r\n";
    };
    line("<html><head>");
    line("</head><body>");
    line("<HR width=\"100%\">");
    line("<div class=\"header\" align=\"center\">" + HtmlEscape(Translate("qsHtmlReport")) + " " +
         HtmlEscape(campaignName) + "</div>");
    line("<HR width=\"100%\">");
    for (const TReportNode& root : roots) {
        line("<ul type=\"square\">");
        for (const TReportNode& day : root.Children) {
            line("<li><span class=\"bleu\">" + HtmlEscape(day.Text) + "</span><ul type = \"circle\">");
            for (const TReportNode& session : day.Children) {
                line("<li>" + HtmlEscape(session.Text) + "<ul type =\"disc\">");
                for (const TReportNode& entry : session.Children) line("<li>" + HtmlEscape(entry.Text));
                line("</ul>");
            }
            line("</ul>");
        }
        line("</ul>");
    }
    line("</body></html>");
    return out;
}

// The query is put together first and encoded in one go: tag "7" and 12 messages give
// "prd=KX7&count=12" before encoding.
std::string UsageReportUrl(std::string_view base, std::string_view versionTag, int sent)
{
    return std::string(base) + "?" + UrlEncodeQuery("prd=KX" + std::string(versionTag) + "&count=" + std::to_string(sent));
}

// Header lines have the form name=value, and the name is compared without regard to ASCII case.
// The first Bcc line decides: "Bcc=Copy <a@x>" gives "a@x". Without such a line the result is
// empty, and SmtpLoop sends no blind copy.
std::string BlindCopyAddress(const std::vector<std::string>& headerLines)
{
    for (const std::string& line : headerLines) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos || !SameTextAscii(TrimText(std::string_view(line).substr(0, eq)), "Bcc")) continue;
        std::string value = TrimText(std::string_view(line).substr(eq + 1));
        // Searched from the end, so a bracket inside the display name does not hide the address
        // behind it.
        const size_t open = value.rfind('<'), close = value.rfind('>');
        if (open != std::string::npos && close != std::string::npos && close > open)
            value = TrimText(std::string_view(value).substr(open + 1, close - open - 1));
        // A value without "@" counts as no address, and later Bcc lines are not consulted.
        if (value.find('@') == std::string::npos) return {};
        return value;
    }
    return {};
}
