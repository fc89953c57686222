#include "content/content_fields.h"
#include "app/shell/sending/send_host.h"

#include "app/shell/frame/main_form.h"
#include "datalist/data_list.h"
#include "platform/cp1252.h"
#include "foundation/data_folder.h"
#include "foundation/msg_dialog.h"
#include "foundation/translate.h"
#include "foundation/small_controls.h"
#include "foundation/url.h"
#include "platform/special_folders.h"
#include "recipients/blacklist.h"
#include "recipients/sent_marking.h"
#include "app/shell/core/settings.h"
#include "sending/smtp_setup_form.h"
#include "sending/msg_charset.h"
#include "sending/spam_check.h"
#include "content/content_msg_source.h"
#include "app/shell/message/main_content.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <algorithm>
#include <QTimer>
#include <QUrl>
#include <utility>

class TMainSendHost::TEngineHost : public TSendHost {
public:
    explicit TEngineHost(TMainSendHost& owner) : O(owner) {}

    TSendSettings& Settings() override { return O.FSend; }
    TMsgSource& Message() override { return O.Source(); }
    std::vector<std::string> MessageLinks() override { return O.F.Content().DocumentLinks(); }
    TCustomDataList& Recipients() override { return O.F.RecipientsPage().List().List(); }
    QString CampaignFolder() const override { return O.F.Store().Folder(); }
    QString RecipientFileName() const override
    {
        const QString name = cp1252::PathToQString(O.F.Store().Data().RecipientFile);
        if (name.isEmpty() || QDir::isAbsolutePath(name)) return name;
        return O.F.Store().Folder() + name;
    }
    QString DataFolder() const override { return GetDataFolder(); }
    bool HasStateFlag(int bit) const override { return O.F.HasStateFlag(bit); }
    void SetStateFlag(int bit, bool on) override
    {
        O.F.SetStateFlag(bit, on);
        if (bit == sbSending) O.SendingChanged(on);
    }
    bool HasMergeFields(bool withHtml) override
    {
        // Only tokens naming a recipient column make the message personal;
        // braces of a style sheet or a script do not.
        const auto& d = O.F.Store().Data();
        const TFieldList& fields = O.F.RecipientsPage().List().List().Fields();
        TMergeFieldScan scan;
        scan.HasColumn = [&fields](std::string_view caption) { return fields.IndexOfCaption(caption) >= 0; };
        return scan.HasMergeFields(d.HeaderLines, {d.TextPart}, d.HtmlBody, withHtml);
    }
    std::string ReadHeaderSubject() override
    {
        for (const auto& line : O.F.Store().Data().HeaderLines) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string name = line.substr(0, eq);
            for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (name == "subject") return line.substr(eq + 1);
        }
        return {};
    }
    bool RunCheckList(bool) override { return O.RunCheckListWindow(O.F.HasStateFlag(sbTestSession), false); }
    bool ConfirmCharset() override { return O.ConfirmCharset(); }
    bool SaveCampaign() override
    {
        // The session's figures go with every save it makes (the sent marks among them).
        O.StoreSessionTotals();
        if (!O.F.SaveCampaignForSend()) return false;
        O.FSavedTotals = O.SessionTotals();
        return true;
    }
    void SetCampaignModified() override
    {
        O.StoreSessionTotals();
        O.F.SetCampaignModified(true);
    }
    void RefreshCounts() override
    {
        if (O.OnRecipientsChanged) O.OnRecipientsChanged();
    }
    void AddHistoryLine(const std::optional<std::string>& text) override { O.AddHistoryLine(text); }
    void ResetHistoryPosition() override { O.ResetHistoryPosition(); }
    void SaveHistory() override
    {
        if (!O.F.Store().Folder().isEmpty()) O.F.Store().SaveHistory();
    }
    void OpenBlacklistLookup() override
    {
        // The lookup searches its copies by halves: they are sorted before the first question.
        if (!O.Blacklists) return;
        O.Blacklists->OpenLookup();
        O.Blacklists->SortLookup();
    }
    void CloseBlacklistLookup() override
    {
        if (O.Blacklists) O.Blacklists->CloseLookup();
    }
    bool IsBlacklisted(std::string_view address) override
    {
        return O.Blacklists && O.Blacklists->IsBlacklisted(address);
    }
    void RemoveTestResults() override { O.RemoveTestResults(); }
    void MarkSentFromReceived(const QString&) override
    {
        // The campaign's record: the save that holds its marks takes them out of it.
        std::string note;
        if (O.F.Store().ApplyReceived(note))
            SaveCampaign();
        else if (!note.empty())
            MsgDialog(note, Translate("qsDialogCaptionAttention"), mbOk, 2);
    }
    void MarkSentFromList(const std::string& list) override
    {
        std::vector<std::string> marked;
        // A save the disk refused leaves the job's marks in the list alone.
        if (!MarkSentFromRelayList(O.F.RecipientsPage().List(), list, [this] { return SaveCampaign(); }, &marked))
            KeepUnrecordedSent(marked);
    }
    void KeepUnrecordedSent(const std::vector<std::string>& lines, int64_t mayBeAt = -1) override
    {
        O.F.Store().KeepUnrecordedSent(lines, mayBeAt);
    }
    int Message(const std::string& text, const std::string& caption, int buttons, int icon) override
    {
        return MsgDialog(text, caption, buttons, icon);
    }
    void ShowError(const std::string& text) override { MsgDialog(text, "", mbOk, 4); }
    void ShowStatus(const std::string& text) override { O.F.ShowStatus(cp1252::ToQString(text)); }
    void ShowProgress(int field, const std::string& text) override
    {
        // The engine's progress fields and the progress page's share their
        // numbers. The page is written a few times a second, not once per
        // recipient: each write is a script run in the browser engine.
        O.FProgress[field] = cp1252::ToQString(text);
        if (!O.FProgressTimer) {
            O.FProgressTimer = new QTimer(&O.F);
            O.FProgressTimer->setSingleShot(true);
            O.FProgressTimer->setInterval(100);
            QObject::connect(O.FProgressTimer, &QTimer::timeout, O.FProgressTimer, [this] { O.FlushProgress(); });
        }
        if (!O.FProgressTimer->isActive()) O.FProgressTimer->start();
    }
    void Beep() override { QApplication::beep(); }
    void AllowSessionCommands(bool pause, bool stop) override { O.AllowSessionCommands(pause, stop); }
    void ShowProgressBar(int position, int max) override
    {
        if (!O.FProgressBar) return;
        O.FProgressBar->setRange(0, std::max(max, 0));
        O.FProgressBar->setValue(std::clamp(position, 0, std::max(max, 0)));
    }
    void RequestUrl(const std::string& url) override
    {
        // The answer and any failure are ignored.
        auto* net = new QNetworkAccessManager(&O.F);
        QNetworkRequest request(QUrl(QString::fromStdString(url)));
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        QNetworkReply* reply = net->get(request);
        QObject::connect(reply, &QNetworkReply::finished, net, [net, reply] {
            reply->deleteLater();
            net->deleteLater();
        });
    }

private:
    TMainSendHost& O;
};

namespace {
TServiceAddressSource& AddressSource()
{
    static TServiceAddressSource source;
    return source;
}
}  // namespace

void SetServiceAddressSource(TServiceAddressSource source)
{
    AddressSource() = std::move(source);
}

TServiceAddresses ServiceAddresses()
{
    return AddressSource() ? AddressSource()() : TServiceAddresses{};
}

TMainSendHost::TMainSendHost(TMainForm& form) : F(form), FEngine(std::make_unique<TEngineHost>(*this)) {}
TMainSendHost::~TMainSendHost()
{
    // The pages answer to this host: they go before it.
    FPages.reset();
}

void TMainSendHost::CreatePages(TPageHost* send, TPageHost* send2, TPageHost* suivi)
{
    FPages = std::make_unique<TSendPages>(send, send2, suivi, *this);
}

bool TMainSendHost::TakeCampaignFolder(const QString& folder)
{
    if (folder == FSendFolder)
        return false;
    FSendFolder = folder;
    return true;
}

void TMainSendHost::LoadSpamLibrary()
{
    auto library = std::make_unique<TSpamLibrary>();
    if (library->Load(special_folders::ProgramFolder()))
        FSpamLibrary = std::move(library);
}

void TMainSendHost::UnloadSpamLibrary()
{
    FSpamLibrary.reset();
}

TSendHost& TMainSendHost::Engine()
{
    return *FEngine;
}

void TMainSendHost::StoreToPage()
{
    CopySendSettings(FPage, std::as_const(F.Store().Data().Prefs.Settings));
}

void TMainSendHost::PageToStore()
{
    CopySendSettings(F.Store().Data().Prefs.Settings, std::as_const(FPage));
}

void TMainSendHost::Refresh()
{
    StoreToPage();
    ShowHistory();
    if (!FPages) return;
    // The lists first: the settings choose among their entries.
    FPages->FillUnsubscribeLists();
    FPages->RefreshSendPages();
}

TSendPageSettings& TMainSendHost::Settings()
{
    return FPage;
}

void TMainSendHost::SetCampaignModified()
{
    PageToStore();
    F.SetCampaignModified(true);
}

std::string TMainSendHost::Language() const
{
    return UILanguage();
}

int TMainSendHost::RowCount()
{
    return F.RecipientsPage().List().List().GetRowCount();
}

int TMainSendHost::SentRowCount()
{
    TSendSession session(*FEngine);
    return session.CountSentRows();
}

void TMainSendHost::FillMessage()
{
    TContentMsgSource* content = F.Content().MessageSource();
    if (!content)
        return;
    // A running send builds from the source it started with; a preview asked
    // meanwhile reads the same one.
    if (FSource && FSourceOf == content && F.HasStateFlag(sbSending))
        return;
    FillTracking(*content);
    content->EightBit = [this] { return F.HasSetupFlag(TSetupFlags::EightBit); };
    content->EncodeAbove127 = [this] { return F.Options().EncMoreThan127; };
    content->Logo = [this] {
        TLogoMark mark;
        if (F.HasSetupFlag(TSetupFlags::MessageLogo)) {
            mark.Text = Translate("qsLogoMark");
            const QByteArray picture = F.Content().LogoPicture();
            mark.Picture.assign(picture.constData(), size_t(picture.size()));
        }
        return mark;
    };
    // Made again for each use: the campaign's charset may have changed.
    FSource = std::make_unique<TConvertedMsgSource>(*content);
    FSourceOf = content;
}

TMsgSource& TMainSendHost::Source()
{
    if (!FSource || FSourceOf != F.Content().MessageSource())
        FillMessage();
    return *FSource;
}

TMainSendHost::TSessionTotals TMainSendHost::SessionTotals() const
{
    return {FSend.StartSendCmp, FSend.SendCount, FSend.FilteredCount, FSend.SessionCount};
}

void TMainSendHost::StoreSessionTotals()
{
    TCampaignSettings& out = F.Store().Data().Prefs.Settings;
    std::tie(out.StartSendCmp, out.SendCount, out.FilteredCount, out.SessionCount) = SessionTotals();
    // The page's copy too: a later change on the pages writes it back into the campaign.
    FPage.SendCount = FSend.SendCount;
    FPage.FilteredCount = FSend.FilteredCount;
    FPage.SessionCount = FSend.SessionCount;
}

void TMainSendHost::PrepareAndSend(bool test)
{
    // One session at a time: a second click would start over the settings
    // and counters the running one works with.
    if (F.HasStateFlag(sbSending)) {
        QApplication::beep();
        return;
    }
    // Nor while a campaign opens: its list and message are not whole yet.
    if (F.Store().Loading()) {
        QApplication::beep();
        return;
    }
    PageToStore();
    const TCampaignSettings& s = F.Store().Data().Prefs.Settings;
    FSend = TSendSettings{};
    FSend.Smtp = s.Smtp;
    FSend.TestAddresses = s.TestAddresses;
    FSend.LogUse = s.LogUse;
    FSend.QuickSend = s.QuickSend;
    FSend.PauseCount = s.PauseCount;
    FSend.PauseKind = s.PauseKind;
    FSend.MaxCount = s.MaxCount;
    FSend.SetupFlags = s.SetupFlags;
    FSend.CheckListBits = s.CheckListBits;
    FSend.TrackingActive = s.TrackingActive;
    FSend.TrackingOptions = s.TrackingOptions;
    FSend.StartSendCmp = s.StartSendCmp;
    FSend.SendCount = s.SendCount;
    FSend.FilteredCount = s.FilteredCount;
    FSend.SessionCount = s.SessionCount;
    FSend.TranscriptFile = cp1252::FromQString(F.Settings().Smtp.LogFile);
    FSend.NotPersoDynMsgID = F.Options().NotPersoDynMsgID;
    FSend.UsageReportAddress = F.Options().UsageReport;  // empty: no report
    FSavedTotals = SessionTotals();
    F.SyncContentToStore();
    FillMessage();
    // Tracked links need the service's addresses; without them the links
    // stay plain for this send (the campaign keeps its tracking choice).
    if (FSend.TrackingActive && !FTrackLinks) {
        // A service that refused the campaign would record none of its hits:
        // the send waits, rather than go out untracked.
        if (ServiceAddresses().Refused) {
            MsgDialog(Translate("qsTrackingSetupRefused"), Translate("qsDialogCaptionAttention"), mbOk, 4);
            return;
        }
        FSend.TrackingActive = false;
        F.ShowStatus(TranslateQ("qsTrackingNoService"));
    }

    TSendSession session(*FEngine);
    struct TRunning {
        const TSendSession*& Session;
        ~TRunning() { Session = nullptr; }
    } running{FRunning = &session};
    session.PrepareAndSend(test);
    FCounters = session.Counters();
    // The size panel showed the messages of the session (a relay's job
    // message with its list of recipients); it shows the campaign's again.
    F.Content().RebuildMessage();
    // The program-wide total, kept in the settings at the window's close.
    F.Store().Environment().ProgramSentCount += FCounters.Sent;
    if (OnRecipientsChanged) OnRecipientsChanged();
    if (FPages) FPages->UpdateSendButtons();

    // Figures that changed after the session's last save wait for the next one.
    StoreSessionTotals();
    if (SessionTotals() != FSavedTotals) F.SetCampaignModified(true);
    StoreToPage();
    if (FPages) FPages->ShowTotals();
}

void TMainSendHost::FlushProgress()
{
    if (FProgressTimer) FProgressTimer->stop();
    const auto fields = std::move(FProgress);
    FProgress.clear();
    if (FPages)
        for (const auto& [field, text] : fields) FPages->ShowSendProgress(field, text);
}

void TMainSendHost::ClearSessionProgress()
{
    if (FProgressTimer) FProgressTimer->stop();
    FProgress.clear();
    if (FPages) FPages->ClearSessionProgress();
}

void TMainSendHost::FillTracking(TContentMsgSource& source)
{
    const TCampaignData& d = F.Store().Data();
    const TCampaignSettings& s = d.Prefs.Settings;
    const TServiceAddresses service = ServiceAddresses();
    TTrackingSetup t;
    t.CampaignId = s.CampaignId;
    t.UnsubscribeKind = s.UnsubscribeKind;
    t.Theme = s.UnsubscribeTheme;
    std::string language = UILanguage();
    for (char& c : language) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!language.empty())
        t.Language = language;
    t.HitURL = service.HitURL;
    t.UsbURL = service.UsbURL;
    t.WwwRoot = service.WwwRoot;
    t.Key = service.Key;
    FTrackOpens = false;
    for (const TTrackedLink& link : d.Lists.Tracked.Items())
        if (link.Id == -1)
            FTrackOpens = link.Tracked && (s.TrackingOptions & 1) != 0;
    FTrackLinks = s.TrackingActive && !service.HitURL.empty();
    source.TrackingSetup = [t] { return t; };
    source.TrackLinks = [this] { return FTrackLinks; };
    source.TrackOpens = [this] { return FTrackOpens; };
    source.TrackedLink = [this](std::string_view address, bool& unsubscribe) {
        for (const TTrackedLink& link : F.Store().Data().Lists.Tracked.Items())
            if (link.Tracked && link.Id >= 0 && link.Url == address) {
                unsubscribe = link.Unsubscribe;
                return int(link.Id);
            }
        return -1;
    };
}

std::string TMainSendHost::PageBaseAddress()
{
    return ServiceAddresses().WwwRoot;
}

std::string TMainSendHost::DefaultAccountEmail()
{
    // The system's mail account, else the sender of the default SMTP settings.
    const std::string account = GetDefaultAccountEmail();
    return account.empty() ? F.Settings().Smtp.Sender : account;
}

void TMainSendHost::ClearSentFlags()
{
    TDataList& list = F.RecipientsPage().List().List();
    const int sent = list.FindContentField(ckSentFlag);
    if (sent < 0) return;
    for (int i = 0; i < list.GetRowCount(); ++i) list.GetRow(i)->SetField(sent, "");
    F.Store().Data().Prefs.Settings.StartSendCmp.clear();
    F.SetCampaignModified(true);
    if (OnRecipientsChanged) OnRecipientsChanged();
    if (FPages) FPages->RefreshSendPages();
}

bool TMainSendHost::HasStateFlag(int bit) const
{
    return F.HasStateFlag(bit);
}

void TMainSendHost::SetStateFlag(int bit, bool on)
{
    F.SetStateFlag(bit, on);
}

void TMainSendHost::SetTrackingActive(bool on)
{
    // The pages store the choice before they call: switching on clears the flag in any case.
    if (on)
        F.SetNoMoreTrackingAsk(false);
    FPage.TrackingActive = on;
    SetCampaignModified();
    F.TrackingHost().TrackedLinksChangedLater();  // the results page's link columns follow
}

void TMainSendHost::ApplyTrackingChoice()
{
    // Each setter runs with its side effects: the switch and the openings
    // option are first set the other way.
    StoreToPage();
    const bool on = !F.NoMoreTrackingAsk();
    FPage.TrackingActive = !on;
    SetTrackingActive(on);
    SetTrackingOptions(FPage.TrackingOptions & ~1);
    SetTrackingOptions(FPage.TrackingOptions | 1);
}

void TMainSendHost::SetTrackingOptions(uint8_t options)
{
    FPage.TrackingOptions = options;
    // The openings entry follows the switch: the builder and the reports read it.
    TTrackedLinks& links = F.Store().Data().Lists.Tracked;
    if ((options & 1) && links.IndexOfId(-1) < 0)
        links.Insert(0, TTrackedLink{"-1", true, false, -1, 0});  // never a link numbered like the others
    else if (options & 1)
        links.TrackLink("-1", false);
    else
        links.UntrackLink("-1");
    SetCampaignModified();
}

void TMainSendHost::SetUnsubscribeKind(int kind)
{
    FPage.UnsubscribeKind = kind;
    SetCampaignModified();
}

void TMainSendHost::SetUnsubscribeTheme(int theme)
{
    FPage.UnsubscribeTheme = theme;
    SetCampaignModified();
}

std::vector<std::string> TMainSendHost::UnsubscribeThemes()
{
    return F.UnsubscribeThemes();
}

void TMainSendHost::OpenUrl(const std::string& url)
{
    // The unsubscribe preview needs the service's page address.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        F.ShowStatus(TranslateQ("qsTrackingNoService"));
        QApplication::beep();
        return;
    }
    ShellOpen(QString::fromStdString(url));
}

void TMainSendHost::SmtpSettingsDialog()
{
    if (SmtpSetupButClick(FPage.Smtp, &F, [this] { SetCampaignModified(); }) && FPages)
        FPages->RefreshSendPages();
}

bool TMainSendHost::Confirm(const std::string& text, const std::string& caption)
{
    return QMessageBox::question(&F, cp1252::ToQString(caption), cp1252::ToQString(text)) == QMessageBox::Yes;
}

void TMainSendHost::Beep()
{
    QApplication::beep();
}

void TMainSendHost::ShowStatus(const QString& text)
{
    F.ShowStatus(text);
}

void TMainSendHost::ToolTip(int action, const QString& text)
{
    F.HandleHeaderToolTip(action, text);
}
