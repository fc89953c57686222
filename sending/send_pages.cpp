/*
 * Carries settings between the campaign and three web pages: two that set up and start a send, and
 * one that shows its progress. Calls from the pages arrive in SendExternal and SuiviExternal,
 * which change the shared settings, tell the host, and hand sends and dialogs to Later. In the
 * other direction, RefreshSendPages and the Show methods write settings and engine reports into
 * page elements by id. The host's sending flag decides what is refused while a send runs, so it
 * has to be up to date before the buttons are recomputed. A page that is missing or already
 * destroyed is skipped.
 */
#include "sending/send_pages.h"
#include "sending/send_state.h"

#include "foundation/page_host.h"
#include "foundation/settings_files.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

namespace {

// The settings keep their texts as cp1252 bytes while the pages exchange QString, so texts cross
// over here and through cp1252::FromQString on the way back.
QString Q(const std::string& cp) { return cp1252::ToQString(cp); }

// Turns text into a quoted and escaped script literal. A JSON document needs an array or object at
// its root, so the text is wrapped in a one-element array and the two brackets are cut off again:
// a"b becomes ["a\"b"], then "a\"b".
QString Js(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Splits at ";" and drops blank parts, so "a; ;b;" gives "a" and "b". Order is kept and duplicates
// stay, which means they count towards the limit checked for "BtnAddEmail".
std::vector<std::string> SplitTests(const std::string& text)
{
    std::vector<std::string> out;
    for (const QString& part : Q(text).split(QLatin1Char(';'))) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out.push_back(cp1252::FromQString(t));
    }
    return out;
}

// The position in this table is the bit number in CheckListBits, so reordering the entries would
// change the meaning of stored campaigns.
const char* const kCheckIds[6] = {"CheckDest", "CheckContent", "CheckHeader",
                                  "CheckSendParams", "CheckTrackedLinks", "CheckZuziDudo"};
// Indexed by the sp field numbers, which start at 1, hence the empty first entry. spAction (10)
// has no element here; ShowSendProgress sends it to the status line.
const char* const kProgressIds[10] = {"", "stEmail", "stSessionCount", "stSessionTodo", "stSessionFiltered",
                                      "stSessionSent", "stSessionError", "stProjectFiltered", "stProjectSent",
                                      "stProjectSessions"};
// In the order of the pb button numbers, which index this table directly.
const char* const kProgressButtons[5] = {"AbortBut", "PauseBut", "ResumeBut", "HistoHtmlBut", "ClearSessionCountBut"};

// Changes one bit and leaves the others alone: 18 (bits 1 and 4) with bit 1 switched off gives 16.
// The casts bring the int result of the promoted arithmetic back to eight bits.
void SetBit(uint8_t& flags, int bit, bool on)
{
    flags = on ? uint8_t(flags | (1u << bit)) : uint8_t(flags & ~(1u << bit));
}

}  // namespace

// Any of the pages may be null. Both settings pages share one handler, so each hook also captures
// its own page, letting SendExternal write a correction back to the page that called.
TSendPages::TSendPages(TPageHost* send, TPageHost* send2, TPageHost* suivi, TSendPagesHost& host)
    : FSend(send), FSend2(send2), FSuivi(suivi), H(host), FLife(std::make_unique<QObject>())
{
    for (TPageHost* p : {FSend, FSend2})
        if (p)
            p->OnExternalQuery = [this, p](int m, const QVariantList& a) { return SendExternal(p, m, a); };
    if (FSuivi)
        FSuivi->OnExternalQuery = [this](int m, const QVariantList& a) { return SuiviExternal(m, a); };
}

// The hooks capture this object, so they must be gone before it is. A page destroyed earlier reads
// as null through its QPointer and is passed over.
TSendPages::~TSendPages()
{
    for (TPageHost* p : {FSend.data(), FSend2.data(), FSuivi.data()})
        if (p)
            p->OnExternalQuery = nullptr;
}

// The empty list has to be tested first, since 0 sent of 0 rows would otherwise count as finished.
// With 10 rows, 10 sent is finished, 3 sent is to finish and 0 sent is to send.
const char* TSendPages::StateKey(int rows, int sent)
{
    if (rows <= 0)
        return "qsCampaignNoDest";
    if (sent >= rows)
        return "qsCampaignFinished";
    return sent > 0 ? "qsCampaignToFinish" : "qsCampaignToSend";
}

int TSendPages::CountFromText(const QString& text)
{
    // Held to what the campaign's settings file accepts back.
    bool ok = false;
    // Parsed and clamped as 64 bits before narrowing, so a number too big for an int is held to
    // the maximum instead of wrapping. " 12 " gives 12; "12a", an empty text or a number beyond 64
    // bits fails to parse and gives 0.
    const qlonglong n = text.trimmed().toLongLong(&ok);
    return ok ? int(std::clamp<qlonglong>(n, setting_ranges::Count.Min, setting_ranges::Count.Max)) : 0;
}

// Keeps the old HTML up to and including its first ">" and replaces everything after it. Without a
// ">" nothing is kept. The text is escaped, so "&" or "<" in a translation shows as a character.
QString TSendPages::StateHtml(const QString& oldHtml, const QString& text)
{
    const qsizetype gt = oldHtml.indexOf(QLatin1Char('>'));
    return (gt >= 0 ? oldHtml.left(gt + 1) : QString()) + QStringLiteral("&nbsp;") + text.toHtmlEscaped();
}

// The HTML goes in as markup, so callers escape plain text first. An id the page does not have is
// ignored by the script.
void TSendPages::SetInnerHtml(TPageHost* page, const QString& id, const QString& html)
{
    // Both values go into one arg call, which replaces the markers in a single pass; chained calls
    // would also replace a "%2" that happened to be inside the first value.
    if (page)
        page->RunScript(QStringLiteral("(function(){var e=document.getElementById(%1);if(e)e.innerHTML=%2;})();")
                            .arg(Js(id), Js(html)));
}

// A page's call arrives inside the browser engine's own task, where the
// engine delivers nothing more from the pages until the call returns. A send
// and a modal window wait in nested event loops for the user's clicks on the
// pages (pause, stop), so they run from the program's event loop instead: from
// a timer, since a zero delay is a posted event that the engine's own event
// handling may deliver while still inside its task.
void TSendPages::Later(std::function<void()> work)
{
    // Bound to this object's life: a click still waiting when the pages'
    // logic goes is dropped with it.
    QTimer::singleShot(1, FLife.get(), std::move(work));
}

// Pulls the send-parameters page into the settings without marking the campaign modified or
// calling the host's setters. The clean-up boxes and the check list belong to the other page and
// are kept current by their click calls.
void TSendPages::ReadSendParameters()
{
    TSendPageSettings& s = H.Settings();
    // The test addresses: the page reports the whole list at every change
    // ("EditChanged"), so the settings already hold it.
    if (!FSend)
        return;
    // A page still loading (after a language switch) has reported nothing
    // yet: what it does not show is kept, never read as empty or zero.
    auto has = [this](const char* id) { return FSend->HasElementState(QString::fromLatin1(id)); };
    auto checked = [this](const char* id) { return FSend->ElementChecked(QString::fromLatin1(id)); };
    auto value = [this](const char* id) { return FSend->ElementValue(QString::fromLatin1(id)); };
    // A negative index, as for a list with nothing selected, is stored as the first entry.
    auto index = [this](const char* id) { return std::max(0, FSend->ElementIndex(QString::fromLatin1(id))); };
    if (has("CheckJournal")) s.LogUse = checked("CheckJournal");
    if (has("CheckCadencement")) s.QuickSend = checked("CheckCadencement");
    if (has("EditNbBeforeSuspend")) s.PauseCount = CountFromText(value("EditNbBeforeSuspend"));
    if (has("ComboSuspendDuration")) s.PauseKind = index("ComboSuspendDuration");
    if (has("EditNbBeforeStop")) s.MaxCount = CountFromText(value("EditNbBeforeStop"));
    if (has("EditSMTP")) s.Smtp.Server = cp1252::FromQString(value("EditSMTP").trimmed());
    if (has("EditSender")) s.Smtp.Sender = cp1252::FromQString(value("EditSender").trimmed());
    // Only bit 1 is touched, because the same byte also holds the clean-up choices in bits 4 to 6.
    if (has("CheckIncludeLOGO")) SetBit(s.SetupFlags, 1, checked("CheckIncludeLOGO"));
    if (has("CheckStatsActive")) s.TrackingActive = checked("CheckStatsActive");
    if (has("CheckStatsOpenning")) SetBit(s.TrackingOptions, 0, checked("CheckStatsOpenning"));
    if (has("CheckDelStatsForTestEmails")) SetBit(s.TrackingOptions, 1, checked("CheckDelStatsForTestEmails"));
    if (has("ComboUnsubscribeKind")) s.UnsubscribeKind = index("ComboUnsubscribeKind");
    if (has("ComboUnsubscribeTheme")) s.UnsubscribeTheme = index("ComboUnsubscribeTheme");
}

void TSendPages::FillTestList()
{
    if (!FSend2)
        return;
    QStringList options;
    // Each address is quoted before the join, so a comma or quote inside one cannot split the
    // script's array.
    for (const std::string& a : SplitTests(H.Settings().TestAddresses))
        options << Js(Q(a));
    FSend2->RunScript(QStringLiteral("(function(){var e=document.getElementById('ListBoxTestEmails');if(!e)return;"
                                     "e.options.length=0;[%1].forEach(function(a){e.add(new Option(a,a));});})();")
                          .arg(options.join(QLatin1Char(','))));
}

// The two buttons exclude each other. With 10 rows, 10 sent allows only resetting the flags, and 4
// sent allows only sending. With no rows, or during a send, both are off.
void TSendPages::UpdateSendButtons()
{
    if (!FSend2)
        return;
    const int rows = H.RowCount();
    const int sent = H.SentRowCount();
    const bool allSent = rows > 0 && sent >= rows;
    const bool sending = H.HasStateFlag(sbSending);
    FSend2->SetElementEnabled(QStringLiteral("BtnInitSentFlags"), allSent && !sending);
    FSend2->SetElementEnabled(QStringLiteral("BtnSend"), !allSent && rows > 0 && !sending);
    // Built from the same FStateHtml at each update, so earlier state texts do not pile up in the
    // label.
    SetInnerHtml(FSend2, QStringLiteral("LabelBtnSend"), StateHtml(FStateHtml, TranslateQ(StateKey(rows, sent))));
}

// Writes the settings to the pages, but also repairs two of them on the way: an empty test list
// and an unsubscribe theme that is out of range.
void TSendPages::RefreshSendPages()
{
    TSendPageSettings& s = H.Settings();
    if (FSend2) {
        if (QString::fromStdString(s.TestAddresses).trimmed().isEmpty()) {
            s.TestAddresses = H.DefaultAccountEmail();
            // Without a default account the list stays empty, and the campaign is not marked
            // modified for nothing.
            if (!s.TestAddresses.empty())
                H.SetCampaignModified();
        }
        FillTestList();
        UpdateSendButtons();
        // The masks 16, 32 and 64 are bits 4, 5 and 6, the same bits the "smCheckClick" branch
        // sets.
        FSend2->SetElementChecked(QStringLiteral("CheckDeleteDupes"), s.SetupFlags & 16);
        FSend2->SetElementChecked(QStringLiteral("CheckDeleteInvalids"), s.SetupFlags & 32);
        FSend2->SetElementChecked(QStringLiteral("CheckDeleteFiltered"), s.SetupFlags & 64);
    }
    if (FSend) {
        FSend->SetElementChecked(QStringLiteral("CheckJournal"), s.LogUse);
        FSend->SetElementEnabled(QStringLiteral("BtnEditJournal"), s.LogUse);
        FSend->SetElementEnabled(QStringLiteral("BtnEraseJournal"), s.LogUse);
        FSend->SetElementChecked(QStringLiteral("CheckCadencement"), s.QuickSend);
        FSend->SetElementValue(QStringLiteral("EditNbBeforeSuspend"), QString::number(s.PauseCount));
        FSend->SetElementIndex(QStringLiteral("ComboSuspendDuration"), s.PauseKind);
        FSend->SetElementValue(QStringLiteral("EditNbBeforeStop"), QString::number(s.MaxCount));
        FSend->SetElementValue(QStringLiteral("EditSMTP"), Q(s.Smtp.Server));
        FSend->SetElementValue(QStringLiteral("EditSender"), Q(s.Smtp.Sender));
        FSend->SetElementChecked(QStringLiteral("CheckIncludeLOGO"), s.SetupFlags & 2);
        FSend->SetElementEnabled(QStringLiteral("CheckIncludeLOGO"), true);
        FSend->SetElementChecked(QStringLiteral("CheckStatsActive"), s.TrackingActive);
        FSend->SetElementChecked(QStringLiteral("CheckStatsOpenning"), s.TrackingOptions & 1);
        FSend->SetElementChecked(QStringLiteral("CheckDelStatsForTestEmails"), s.TrackingOptions & 2);
        FSend->SetElementIndex(QStringLiteral("ComboUnsubscribeKind"), s.UnsubscribeKind);
        const int themes = int(H.UnsubscribeThemes().size());
        // A stored theme may exceed the current list: index 5 with three themes falls back to 0.
        // The host is told as well, so that both sides hold the same index.
        if (s.UnsubscribeTheme < 0 || s.UnsubscribeTheme >= themes) {
            s.UnsubscribeTheme = 0;
            H.SetUnsubscribeTheme(0);
        }
        FSend->SetElementIndex(QStringLiteral("ComboUnsubscribeTheme"), s.UnsubscribeTheme);
        // The page itself makes the tracking controls usable again when
        // tracking is on (its script follows "CheckStatsActive").
        FSend->RunScript(QStringLiteral("if(window.kestrapTrackingChanged)window.kestrapTrackingChanged();"));
    }
    ShowCheckListBoxes();
}

void TSendPages::ShowCheckListBoxes()
{
    if (!FSend2)
        return;
    // Bit n belongs to kCheckIds[n]; bit 3, for example, is mask 8 and "CheckSendParams".
    for (int bit = 0; bit < 6; ++bit)
        FSend2->SetElementChecked(QString::fromLatin1(kCheckIds[bit]), H.Settings().CheckListBits & (1 << bit));
}

void TSendPages::ShowSendProgress(int field, const QString& text)
{
    if (field == spAction) {
        H.ShowStatus(text);
        return;
    }
    // The range check guards the table access; any other field number is dropped silently.
    if (field >= 1 && field <= 9)
        SetInnerHtml(FSuivi, QString::fromLatin1(kProgressIds[field]), text.toHtmlEscaped());
}

void TSendPages::ClearSessionProgress()
{
    ShowSendProgress(spEmail, QString(QChar(0x00A0)));
    // Relies on the session fields being consecutive in the enum, from spSessionCount (2) to
    // spSessionError (6). A field inserted between them would be reset to "0" too.
    for (int field = spSessionCount; field <= spSessionError; ++field)
        ShowSendProgress(field, QStringLiteral("0"));
}

void TSendPages::SetProgressButton(int button, bool enabled)
{
    if (FSuivi && button >= 0 && button <= 4)
        FSuivi->SetElementEnabled(QString::fromLatin1(kProgressButtons[button]), enabled);
}

void TSendPages::ShowTotals()
{
    const TSendPageSettings& s = H.Settings();
    ShowTotals(s.SendCount, s.FilteredCount, s.SessionCount);
}

void TSendPages::ShowTotals(int sent, int filtered, int sessions)
{
    // Five digits at least, as the send's own counters are written.
    ShowSendProgress(spProjectFiltered, QString::asprintf("%.5d", filtered));
    // 42 is written as 00042, while 123456 is written in full.
    ShowSendProgress(spProjectSent, QString::asprintf("%.5d", sent));
    ShowSendProgress(spProjectSessions, QString::asprintf("%.5d", sessions));
}

void TSendPages::LockForSend(bool locked)
{
    // Locking marks each control it turns off, and unlocking frees only marked ones, so a control
    // that was already off stays off. Locking twice is harmless: the second pass finds the
    // controls disabled and leaves their marks in place.
    const QString script = QStringLiteral(
        "(function(lock){var all=document.querySelectorAll('input,select,textarea,button');"
        "for(var i=0;i<all.length;i++){var e=all[i];"
        "if(lock){if(!e.disabled){e.disabled=true;e.setAttribute('data-send-lock','1');}}"
        "else if(e.hasAttribute('data-send-lock')){e.removeAttribute('data-send-lock');e.disabled=false;}}})(%1);")
                               .arg(locked ? QStringLiteral("true") : QStringLiteral("false"));
    for (TPageHost* page : {FSend, FSend2})
        if (page)
            page->RunScript(script);
    // The script restores the buttons as they were before the send, but the sent count may have
    // changed since. The sending flag must be cleared before unlocking, or this call turns both
    // send buttons off again.
    if (!locked)
        UpdateSendButtons();
}

void TSendPages::FillUnsubscribeLists()
{
    if (!FSend)
        return;
    const bool french = QString::fromStdString(H.Language()).compare(QLatin1String("fr"), Qt::CaseInsensitive) == 0;
    QStringList themes;
    for (const std::string& line : H.UnsubscribeThemes()) {
        const QString l = Q(line);
        const qsizetype tab = l.indexOf(QLatin1Char('\t'));
        // For a line "Bleu", tab, "Blue", French takes "Bleu" and other languages "Blue". A line
        // without a tab is used whole in any language, as left(-1) returns the full string.
        themes << Js(french || tab < 0 ? l.left(tab) : l.mid(tab + 1));
    }
    // The order gives the UnsubscribeKind values 0 to 2, to which SendExternal clamps the page's
    // choice.
    const QStringList kinds = {Js(TranslateQ("qsDirect")), Js(TranslateQ("qsDirectConfirm")),
                               Js(TranslateQ("qsIndirectValidConfirm"))};
    const QString fill = QStringLiteral(
        "(function(id,list){var e=document.getElementById(id);if(!e)return;e.options.length=0;"
        "list.forEach(function(t){e.add(new Option(t,t));});})(%1,[%2]);");
    FSend->RunScript(fill.arg(Js(QStringLiteral("ComboUnsubscribeTheme")), themes.join(QLatin1Char(','))));
    FSend->RunScript(fill.arg(Js(QStringLiteral("ComboUnsubscribeKind")), kinds.join(QLatin1Char(','))));
    // Emptying the lists loses their selection, so the indexes are set again after both fills.
    FSend->SetElementIndex(QStringLiteral("ComboUnsubscribeKind"), H.Settings().UnsubscribeKind);
    FSend->SetElementIndex(QStringLiteral("ComboUnsubscribeTheme"), H.Settings().UnsubscribeTheme);
}

// Only raises the abort flag; ending the send is up to the code that reads it. Turning the button
// off shows that the request was taken.
void TSendPages::AbortItemClick()
{
    H.SetStateFlag(1, true);
    SetProgressButton(pbAbort, false);
}

// Raises the paused flag and swaps the two buttons, so that just one of pause and resume is
// usable; ResumeItemClick does the reverse.
void TSendPages::PauseItemClick()
{
    H.SetStateFlag(2, true);
    SetProgressButton(pbPause, false);
    SetProgressButton(pbResume, true);
}

void TSendPages::ResumeItemClick()
{
    H.SetStateFlag(2, false);
    SetProgressButton(pbPause, true);
    SetProgressButton(pbResume, false);
}

// Replaces the whole set at once. The new bits are stored before the host is told, so it reads the
// current value if it asks for the settings.
void TSendPages::SetCheckListBits(uint8_t bits)
{
    H.Settings().CheckListBits = bits;
    H.SetCampaignModified();
    H.CheckListChanged();
    ShowCheckListBoxes();
}

// The first argument is normally the element id and the second its new value. A missing argument
// reads as an empty text, 0 or false, and an id that no branch knows changes nothing.
QVariant TSendPages::SendExternal(TPageHost* page, int method, const QVariantList& args)
{
    TSendPageSettings& s = H.Settings();
    const QString id = args.value(0).toString();
    const QVariant value = args.value(1);
    // A send owns the campaign until it ends: what would change it, save it
    // or start another send is refused (the journal and the preview only read).
    if (H.HasStateFlag(sbSending)) {
        const bool reads = method == smBtnClick && (id == QLatin1String("BtnEditJournal") ||
                                                    id == QLatin1String("BtnUnsubscribePreview"));
        if (!reads && (method == smComboChanged || method == smBtnClick || method == smCheckClick ||
                       method == smEditChanged || method == smRadioClick)) {
            H.Beep();
            // A button click is answered with false, the same refusal "BtnAddEmail" gives; the
            // other calls get an empty value. Queries and tooltips are still answered during a
            // send.
            return method == smBtnClick ? QVariant(false) : QVariant();
        }
    }
    switch (method) {
    case smComboChanged:
        if (id == QLatin1String("ComboSuspendDuration")) {
            s.PauseKind = std::clamp(value.toInt(), 0, 11);
            H.SetCampaignModified();
        } else if (id == QLatin1String("ComboUnsubscribeKind")) {
            s.UnsubscribeKind = std::clamp(value.toInt(), 0, 2);
            H.SetUnsubscribeKind(s.UnsubscribeKind);
        } else if (id == QLatin1String("ComboUnsubscribeTheme")) {
            // Only the lower end is held here; RefreshSendPages checks the upper end against the
            // theme list.
            s.UnsubscribeTheme = std::max(0, value.toInt());
            H.SetUnsubscribeTheme(s.UnsubscribeTheme);
        }
        return {};
    case smBtnClick:
        if (id == QLatin1String("BtnUnsubscribePreview")) {
            // Theme 2 in French gives the base address followed by
            // "2/frcf.htm?mel=%25%25EMAIL%25%25". "%25" is an encoded percent sign, so the page
            // receives the placeholder %%EMAIL%%.
            H.OpenUrl(H.PageBaseAddress() + std::to_string(s.UnsubscribeTheme) + "/" +
                      QString::fromStdString(H.Language()).toLower().toStdString() + "cf.htm?mel=" +
                      "%25%25EMAIL%25%25");
        } else if (id == QLatin1String("BtnTest")) {
            if (QString::fromStdString(s.TestAddresses).trimmed().isEmpty()) {
                s.TestAddresses = H.DefaultAccountEmail();
                H.SetCampaignModified();
                FillTestList();
            }
            Later([this] { H.PrepareAndSend(true); });
        } else if (id == QLatin1String("BtnSend")) {
            Later([this] { H.PrepareAndSend(false); });
        } else if (id == QLatin1String("BtnEditJournal")) {
            H.EditJournal();
        } else if (id == QLatin1String("BtnEraseJournal")) {
            H.EraseJournal();
        } else if (id == QLatin1String("BtnSMTPProperties")) {
            Later([this] { H.SmtpSettingsDialog(); });
        } else if (id == QLatin1String("BtnCheckAll")) {
            // 63 is bits 0 to 5, thus all six checks.
            SetCheckListBits(63);
        } else if (id == QLatin1String("BtnCheckNone")) {
            SetCheckListBits(0);
        } else if (id == QLatin1String("BtnCheckNow")) {
            Later([this] { H.CheckListNow(); });
        } else if (id == QLatin1String("BtnInitSentFlags")) {
            // The question opens a modal window, so it waits for the event loop too. The settings
            // are fetched again when the work runs, not taken from this call's reference.
            Later([this] {
                if (!H.Confirm(Translate("qsConfirmRAZSecurity"), Translate("qsDialogCaptionAttention")))
                    return;
                if (H.Settings().TrackingActive)
                    H.ResetTrackingResults();
                else
                    H.ClearSentFlags();
                H.SetCampaignModified();
                UpdateSendButtons();
            });
        } else if (id == QLatin1String("BtnAddEmail")) {
            // Answers whether one more address may be added: yes at 19, a beep and false at 20.
            // The address itself arrives later as an "smEditChanged" of the whole list.
            if (int(SplitTests(s.TestAddresses).size()) < kMaxTestAddresses)
                return true;
            H.Beep();
            return false;
        }
        return {};
    case smCheckClick: {
        const bool on = value.toBool();
        if (id == QLatin1String("CheckJournal")) {
            s.LogUse = on;
            if (FSend) {
                FSend->SetElementEnabled(QStringLiteral("BtnEditJournal"), on);
                FSend->SetElementEnabled(QStringLiteral("BtnEraseJournal"), on);
            }
            H.SetCampaignModified();
        } else if (id == QLatin1String("CheckCadencement")) {
            s.QuickSend = on;
            H.SetCampaignModified();
        } else if (id == QLatin1String("CheckIncludeLOGO")) {
            SetBit(s.SetupFlags, 1, on);
            H.SetCampaignModified();
        } else if (id == QLatin1String("CheckStatsActive")) {
            s.TrackingActive = on;
            H.SetTrackingActive(on);
        } else if (id == QLatin1String("CheckStatsOpenning") || id == QLatin1String("CheckDelStatsForTestEmails")) {
            SetBit(s.TrackingOptions, id == QLatin1String("CheckStatsOpenning") ? 0 : 1, on);
            H.SetTrackingOptions(s.TrackingOptions);
        } else if (id == QLatin1String("CheckDeleteDupes") || id == QLatin1String("CheckDeleteInvalids") ||
                   id == QLatin1String("CheckDeleteFiltered")) {
            const int bit = id == QLatin1String("CheckDeleteDupes") ? 4 : id == QLatin1String("CheckDeleteInvalids") ? 5 : 6;
            SetBit(s.SetupFlags, bit, on);
            H.SetCampaignModified();
        } else {
            // The remaining boxes are looked up in the check list table, where the position found
            // is the bit to set.
            for (int bit = 0; bit < 6; ++bit)
                if (id == QLatin1String(kCheckIds[bit])) {
                    SetBit(s.CheckListBits, bit, on);
                    H.CheckListChanged();
                    H.SetCampaignModified();
                }
        }
        return {};
    }
    case smEditChanged:
        if (id == QLatin1String("ListBoxTestEmails")) {
            s.TestAddresses = cp1252::FromQString(value.toString());
        } else if (id == QLatin1String("EditNbBeforeSuspend") || id == QLatin1String("EditNbBeforeStop")) {
            const int n = CountFromText(value.toString());
            (id == QLatin1String("EditNbBeforeSuspend") ? s.PauseCount : s.MaxCount) = n;
            // The page is corrected only when its text differs from the count kept: "007" becomes
            // 7 and an emptied field becomes 0, while "12" is left as typed.
            if (QString::number(n) != value.toString().trimmed())
                page->SetElementValue(id, QString::number(n));
        } else if (id == QLatin1String("EditSMTP")) {
            s.Smtp.Server = cp1252::FromQString(value.toString().trimmed());
        } else if (id == QLatin1String("EditSender")) {
            s.Smtp.Sender = cp1252::FromQString(value.toString().trimmed());
        } else {
            // Leaves before the shared SetCampaignModified below, so an unknown field does not
            // mark the campaign changed.
            return {};
        }
        H.SetCampaignModified();
        return {};
    case smGetValue:
        if (id == QLatin1String("EditNbBeforeSuspend"))
            return s.PauseCount;
        if (id == QLatin1String("EditNbBeforeStop"))
            return s.MaxCount;
        if (id == QLatin1String("EditSMTP"))
            return Q(s.Smtp.Server);
        if (id == QLatin1String("EditSender"))
            return Q(s.Smtp.Sender);
        return QString();
    case smGetChecked:
        if (id == QLatin1String("CheckJournal")) return s.LogUse;
        if (id == QLatin1String("CheckCadencement")) return s.QuickSend;
        if (id == QLatin1String("CheckIncludeLOGO")) return bool(s.SetupFlags & 2);
        if (id == QLatin1String("CheckStatsActive")) return s.TrackingActive;
        if (id == QLatin1String("CheckStatsOpenning")) return bool(s.TrackingOptions & 1);
        if (id == QLatin1String("CheckDelStatsForTestEmails")) return bool(s.TrackingOptions & 2);
        if (id == QLatin1String("CheckDeleteDupes")) return bool(s.SetupFlags & 16);
        if (id == QLatin1String("CheckDeleteInvalids")) return bool(s.SetupFlags & 32);
        if (id == QLatin1String("CheckDeleteFiltered")) return bool(s.SetupFlags & 64);
        for (int bit = 0; bit < 6; ++bit)
            if (id == QLatin1String(kCheckIds[bit]))
                return bool(s.CheckListBits & (1 << bit));
        return false;
    case smSetComboSelection:
        // Gives the index the page should select; lists other than the pause duration start at
        // their first entry.
        return id == QLatin1String("ComboSuspendDuration") ? s.PauseKind : 0;
    case smWbToolTipInit:
    case smWbToolTipClose:
        H.ToolTip(method == smWbToolTipInit ? 0 : 1, id);
        return {};
    case smSelectStart:
        // The page tells whether a text input has the focus.
        return args.value(0).toBool();
    default:
        return {};
    }
}

// Not blocked during a send, since abort, pause and resume are needed just then. Only clearing the
// totals is refused while sending.
QVariant TSendPages::SuiviExternal(int method, const QVariantList& args)
{
    if (method == suSelectStart)
        return args.value(0).toBool();
    if (method != suBtnClick)
        return {};
    const QString id = args.value(0).toString();
    if (id == QLatin1String("AbortBut"))
        AbortItemClick();
    else if (id == QLatin1String("PauseBut"))
        PauseItemClick();
    else if (id == QLatin1String("ResumeBut"))
        ResumeItemClick();
    else if (id == QLatin1String("HistoHtmlBut"))
        H.ShowHistoryReport();
    else if (id == QLatin1String("ClearSessionCountBut") && H.HasStateFlag(sbSending))
        H.Beep();  // the running send counts into these totals
    else if (id == QLatin1String("ClearSessionCountBut")) {
        TSendPageSettings& s = H.Settings();
        s.SendCount = s.FilteredCount = s.SessionCount = 0;
        H.SetCampaignModified();
        // Shows the zeros from the settings at once, without waiting for the next report from the
        // engine.
        ShowTotals();
    }
    return {};
}
