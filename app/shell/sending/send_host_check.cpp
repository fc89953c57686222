/*
 * Gathers what the check list, the charset warning and the spam verdict report about the open
 * campaign, and acts on the user's answers. The builds behind the previews, the scoring and the
 * size figure go through BuildAsSent, so they share one recipient choice and one set of tracking
 * rules. RunCheckListWindow takes the page's settings into the campaign, has CheckFacts collect
 * the figures and then lets the window call back for changes. The message source must be refilled
 * with FillMessage after the content or its charset changes, because BuildAsSent and the object
 * check read it as it stands.
 */
#include "app/shell/sending/send_host.h"

#include "app/shell/frame/main_form.h"
#include "content/content_model.h"
#include "app/shell/message/main_content.h"
#include "datalist/data_list.h"
#include "datalist/grid/data_view.h"
#include "foundation/busy_cursor.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "recipients/blacklist.h"
#include "recipients/recipient_list.h"
#include "sending/check_form.h"
#include "foundation/msg_dialog.h"
#include "foundation/util.h"
#include "sending/msg_charset.h"
#include "sending/msg_source.h"
#include "sending/spam_check.h"
#include "sending/verdict_form.h"

#include <QAction>
#include <QFileInfo>
#include <QTabWidget>

std::string TMainSendHost::PreviewMessage(bool includeHtml, std::string& address)
{
    // The content goes to the store before the message is filled, so that edits still in the
    // window are part of the preview.
    F.SyncContentToStore();
    FillMessage();
    return BuildAsSent(includeHtml, address);
}

int64_t TMainSendHost::ShowMessageSize()
{
    // Unlike PreviewMessage this does not sync the content to the store first; CheckFacts has
    // already done so when it measures. The HTML part is included, and the result is in bytes.
    FillMessage();
    std::string address;
    return int64_t(BuildAsSent(true, address, true).size());
}

std::string TMainSendHost::BuildAsSent(bool includeHtml, std::string& address, bool reportSize)
{
    TDataList& list = F.RecipientsPage().List().List();
    int current = -1;
    // The focused row is an index into the displayed rows, which may differ from the list's own
    // order, so the row is looked up in the full list. With no grid, no focus or a focus past the
    // displayed rows, current stays -1 and the first recipient is taken.
    if (TDataView* grid = F.RecipientsPage().Grid(); grid && grid->FocusRow() >= 0 && grid->FocusRow() < grid->DisplayedRows().GetCount())
        current = list.Rows().IndexOf(grid->DisplayedRow(grid->FocusRow()));
    std::vector<std::string> fields;
    address = PreviewRecipient(list, current, fields);
    TMsgSource& source = Source();
    // The row's values in the message's charset, as the send converts them.
    source.FieldsToCharset(fields);
    // Tracked links are expanded per recipient, as the send does.
    const bool personalised = Engine().HasMergeFields(includeHtml) || FTrackLinks;
    // The callback sets ReportsSize on the builder, so a preview or a spam check leaves the size
    // display alone and ShowMessageSize updates it.
    return std::string(BuildPreviewMessage(source, fields, includeHtml, personalised, [reportSize](TMsgBuilder& b) {
                           b.ReportsSize = reportSize;
                       })->Message());
}

int TMainSendHost::SpamVerdictOfMessage()
{
    // Without the library the answer comes at once and no message is built.
    if (!FSpamLibrary)
        return svNoLibrary;
    std::string address;
    const std::string message = PreviewMessage(!F.Store().Data().HtmlBody.empty(), address);
    return SpamVerdict(FSpamLibrary->Notes(), message, address);
}

QString TMainSendHost::SpamScanOfMessage()
{
    if (!FSpamLibrary)
        return TranslateQ("qsDevScanUnavailable");
    // The message with its HTML, as the send builds it.
    std::string address;
    const std::string message = PreviewMessage(true, address);
    // The raw score is needed here because the text shows it. A negative score is the library's
    // error code and gets its own text; zero and above is classed by VerdictOfScore.
    const int32_t score = FSpamLibrary->Notes()(message.data(), int32_t(message.size()), address.c_str(), "", "");
    if (score < 0)
        return TranslateQ("qsDevScanError").arg(score);
    return TranslateQ(VerdictOfScore(score) == svNotSpam ? "qsDevScanNotSpam" : "qsDevScanSpam").arg(score);
}

void TMainSendHost::ShowSpamVerdict()
{
    int verdict;
    {
        // The inner block ends the busy cursor before the verdict window opens.
        const TBusyCursor busy;
        verdict = SpamVerdictOfMessage();
    }
    TFormZuziDudo form(&F);
    form.ShowVerdict(verdict);
}

TCheckFacts TMainSendHost::CheckFacts(bool test)
{
    F.SyncContentToStore();
    const TCampaignData& d = F.Store().Data();
    const TSendPageSettings& s = FPage;
    TCheckFacts f;
    f.Bits = s.CheckListBits;
    f.TestSession = test;
    // Scoring builds a whole message, so it runs only when the spam check is ticked; otherwise the
    // fact is set to svHam.
    f.SpamVerdict = (f.Bits & clSpam) ? SpamVerdictOfMessage() : svHam;
    const QString file = FEngine ? Engine().RecipientFileName() : QString();
    f.HasRecipientFile = !file.isEmpty() && QFileInfo::exists(file);
    f.TestAddresses = s.TestAddresses;
    {
        // The send's own count, by the settings the pages show now.
        TSendSettings send;
        // Only these four settings are copied from the page; the others keep their defaults for
        // this count.
        send.Smtp = s.Smtp;
        send.TestAddresses = s.TestAddresses;
        send.SetupFlags = s.SetupFlags;
        send.MaxCount = s.MaxCount;
        // Opened here for a check run on its own; a send has it open already.
        const bool lookup = Blacklists && !Blacklists->LookupOpen();
        // Only a lookup opened here is closed again below. If a send already has it open, lookup
        // is false and the send keeps its lookup.
        if (lookup)
            Engine().OpenBlacklistLookup();
        TSendSession session(Engine());
        f.RowCount = session.CountAddressesToMail(false, send);
        f.TestRecipients = session.CountAddressesToMail(true, send);
        if (lookup)
            Engine().CloseBlacklistLookup();
    }
    {
        // The figure the list shows goes to the status bar too.
        const bool held = F.SizeStatusHeld();
        // RunCheckListWindow holds the size display while it runs. The hold is lifted for this one
        // measurement and then put back as it was found, so a call from elsewhere is not left with
        // a hold.
        F.HoldSizeStatus(false);
        f.MessageSize = ShowMessageSize();
        F.HoldSizeStatus(held);
    }
    f.ObjectCount = int(d.Lists.Objects.size());
    f.EmbeddedCount = int(d.Lists.Embed.size());
    // An object whose data never came (one failed download in the queue leaves
    // the later ones empty too) would go out as a broken picture. Its data is
    // read as the send reads it.
    const TMsgSource& source = Source();
    for (const TObjectEntry& o : F.Content().Model().Objects()) {
        std::string data;
        if (!source.GetObjectStream(o.Ref, data) || data.empty())
            ++f.MissingDataCount;
    }
    // As the send decides it: a body of empty tags goes as text alone.
    f.HtmlHasContent = F.Content().Model().HtmlHasContent();
    // A text part of only spaces, tabs and line breaks counts as empty.
    f.TextEmpty = d.TextPart.find_first_not_of(" \t\r\n") == std::string::npos;
    f.Personalised = Engine().HasMergeFields(f.HtmlHasContent);
    THeaderValues h;
    HeaderValuesFromLines(d.HeaderLines, h);
    f.FromName = h.FromName;
    f.FromEmail = h.FromEmail;
    f.ToName = h.RecipientName;
    f.ToEmail = h.RecipientEmail;
    f.ReplyToEmail = h.ReplyToEmail;
    f.Subject = h.Subject;
    // The name is matched in any case and the rest of the line is kept untrimmed: "date=Mon" gives
    // "Mon". If several lines match, the last one wins.
    for (const std::string& line : d.HeaderLines)
        if (line.size() >= 5 && QString::fromLatin1(line.substr(0, 5).c_str()).compare(QLatin1String("Date="), Qt::CaseInsensitive) == 0)
            f.Date = line.substr(5);
    f.SmtpPort = s.Smtp.Port;
    f.SmtpTimeOut = s.Smtp.TimeOut;
    f.SmtpServer = s.Smtp.Server;
    f.Sender = s.Smtp.Sender;
    f.PauseCount = s.PauseCount;
    f.TrackingActive = s.TrackingActive;
    // Links are counted only when this send will track them (the service's
    // addresses known), as the message is built.
    f.HasTrackedLinks = FTrackLinks && d.Lists.Tracked.AnyTracked();
    f.Charset = F.Content().Model().Charset;
    f.CharsetLosses = CharsetLosses();
    return f;
}

std::vector<TCheckFacts::TCharsetLoss> TMainSendHost::CharsetLosses()
{
    const TCampaignData& d = F.Store().Data();
    const TCharsetConverter converter(F.Content().Model().Charset);
    std::vector<TCheckFacts::TCharsetLoss> losses;
    auto add = [&](const std::string& text, std::string place) {
        std::string lost = converter.LostCharacters(text);
        if (!lost.empty())
            losses.push_back({std::move(lost), std::move(place)});
    };
    std::string subject, header;
    // Each line is split at its first '=', so "Subject=a=b" adds "a=b" to the subject. Values
    // under other names are joined into one header text, and lines without '=' are skipped.
    for (const std::string& line : d.HeaderLines) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        (SameTextAscii(TrimText(std::string_view(line).substr(0, eq)), "Subject") ? subject : header) +=
            line.substr(eq + 1);
    }
    const bool html = F.Content().Model().HtmlHasContent();
    add(subject, Translate("qsCharsetLossSubject"));
    add(header, Translate("qsCharsetLossHeader"));
    add(d.TextPart, Translate("qsCharsetLossText"));
    if (html)
        add(d.HtmlBody, Translate("qsCharsetLossHtml"));
    // The recipient columns the message names, through their values.
    const std::string all = subject + header + d.TextPart + (html ? d.HtmlBody : std::string());
    TDataList& list = F.RecipientsPage().List().List();
    std::vector<int> columns;
    // A name counts only if its closing brace comes before another opening one. In "{a{Name}" the
    // first brace meets '{' and is passed over, then the scan finds "Name". Names that match no
    // column are ignored, and a column named twice is listed once.
    for (size_t open = all.find('{'); open != std::string::npos; open = all.find('{', open + 1)) {
        const size_t close = all.find_first_of("{}", open + 1);
        if (close == std::string::npos || all[close] != '}')
            continue;
        const int column = list.Fields().IndexOfCaption(std::string_view(all).substr(open + 1, close - open - 1));
        if (column >= 0 && std::find(columns.begin(), columns.end(), column) == columns.end())
            columns.push_back(column);
    }
    for (const int column : columns) {
        std::string lost;
        int rows = 0;
        // Every row of the list is read, not just the displayed ones. Rows losing "ab", "b" and
        // nothing give lost "ab" and a count of 2.
        for (int row = 0; row < list.GetRowCount(); ++row) {
            const std::string here = converter.LostCharacters(list.GetRow(row)->GetField(column));
            if (here.empty())
                continue;
            ++rows;
            for (char c : here)
                if (lost.find(c) == std::string::npos)
                    lost += c;
        }
        if (!lost.empty())
            losses.push_back({lost, StringReplaceAll(StringReplaceAll(Translate("qsCharsetLossField"), "%s",
                                                                      list.GetFieldCaption(column)),
                                                     "%d", std::to_string(rows))});
    }
    return losses;
}

void TMainSendHost::UseUtf8()
{
    // The charset is set first, then stored, then the message is refilled, so the next build and
    // the next CharsetLosses both work in UTF-8.
    F.Content().SetCampaignCharset("utf-8");
    F.SyncContentToStore();
    FillMessage();
}

bool TMainSendHost::ConfirmCharset()
{
    // The check list names them when it shows the content.
    if (FSend.CheckListBits & clContent)
        return true;
    TCheckFacts facts;
    facts.CharsetLosses = CharsetLosses();
    if (facts.CharsetLosses.empty())
        return true;
    std::string text = Translate("qsCharsetLossAsk");
    // The first "%s" takes the charset and must be filled alone, because StringReplaceAll then
    // puts the list of losses into every "%s" that is left.
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, F.Content().Model().Charset);
    text = StringReplaceAll(text, "%s", CharsetLossLines(facts, "|"));
    // Yes switches to UTF-8 and sends, No sends in the present charset, and Cancel stops the send.
    const int answer = MsgDialog(text, Translate("qsDialogCaptionWarning"), mbYes | mbNo | mbCancel, 0);
    if (answer == mrCancel)
        return false;
    if (answer == mrYes)
        UseUtf8();
    return true;
}

bool TMainSendHost::RunCheckListWindow(bool test, bool readOnly)
{
    // The page's fields are read and stored before CheckFacts runs, since it works from FPage.
    if (FPages)
        FPages->ReadSendParameters();
    PageToStore();
    const TCheckFacts facts = CheckFacts(test);
    // The destructor ends the hold on every way out of the function, including an exception.
    struct THoldSize {
        TMainForm& Form;
        ~THoldSize() { Form.HoldSizeStatus(false); }
    } hold{F};
    F.HoldSizeStatus(true);
    QString place;
    // The callbacks run while the window is open, so they may refer to locals. A chosen place is
    // only noted here, and a switch to UTF-8 returns freshly collected facts for the window to
    // show.
    const int result = RunCheckList(facts, readOnly, Language(), &F, [this, &place, test](TCheckForm& form) {
        form.OnHideNextTime = [this] { SetCheckList(0); };
        form.OnShowPlace = [&place](const QString& p) { place = p; };
        form.OnHelpTopic = [this](const std::string& key) { F.ShowHelpTopic(key); };
        form.OnUseUtf8 = [this, test] {
            UseUtf8();
            return CheckFacts(test);
        };
    });
    // The window is closed before the place it named is shown.
    if (!place.isEmpty())
        ShowPlace(place);
    // A read-only run never answers true, whatever button closed the window.
    return !readOnly && result == 1;
}

void TMainSendHost::ShowPlace(const QString& place)
{
    static const struct {
        const char* Place;
        int Page, Tab;
    } kPlaces[] = {
        {"%dest%", TMainForm::mpRecipients, -1}, {"%src%", TMainForm::mpMessages, 0},
        {"%header%", TMainForm::mpMessages, 4},  {"%text%", TMainForm::mpMessages, 3},
        {"%content%", TMainForm::mpMessages, 1}, {"%links%", TMainForm::mpMessages, 2},
        {"%obj%", TMainForm::mpMessages, 5},
        {"%files%", TMainForm::mpMessages, 6},   {"%filter%", TMainForm::mpFilters, 0},
        {"%send%", TMainForm::mpSend, -1},
    };
    // Places match in any case, and an unknown one changes nothing. "%links%" opens the messages
    // page at tab 2; a tab of -1 leaves the page's current tab as it is.
    for (const auto& p : kPlaces) {
        if (place.compare(QLatin1String(p.Place), Qt::CaseInsensitive) != 0)
            continue;
        F.Notebook()->setCurrentIndex(p.Page);
        if (p.Tab >= 0 && F.SubPages(p.Page))
            F.SubPages(p.Page)->setCurrentIndex(p.Tab);
        F.PageChanged();
        return;
    }
}

void TMainSendHost::SetCheckList(uint8_t bits)
{
    // Bits outside clAll are dropped, then the same value goes to the page, the campaign and the
    // send settings. ConfirmCharset reads the send's copy and CheckFacts the page's, so the three
    // must stay equal.
    FPage.CheckListBits = bits & clAll;
    F.Store().Data().Prefs.Settings.CheckListBits = FPage.CheckListBits;
    FSend.CheckListBits = FPage.CheckListBits;
    F.SetCampaignModified(true);
    UpdateMenuChecks();
    if (FPages)
        FPages->ShowCheckListBoxes();
}

void TMainSendHost::CheckListChanged()
{
    UpdateMenuChecks();
}
