#include "app/shell/message/main_content.h"

#include "content/content_msg_source.h"
#include "content/sources/get_form.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "datalist/data_list.h"
#include "recipients/recipient_list.h"
#include "platform/cp1252.h"
#include "sending/msg_builder.h"

#include "foundation/shell_services.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QWidget>

bool TWindowFetcher::Fetch(std::vector<TFetchItem>& items, bool bypassCache)
{
    TGetForm form(Parent);
    if (TimeoutMs && TimeoutMs() > 0)
        form.Run().TimeoutMs = TimeoutMs();
    const bool all = form.Fetch(items, bypassCache);
    FError = form.LastError();
    return all;
}

TMainContent::TMainContent(TRecipientList& recipients)
    : TRecipientContent(recipients), FList(recipients), FServices(*this), FModel(FServices, FFetcher),
      FHooks(FModel, FHeader, [this] { return FStore ? FStore->Folder() : QString(); })
{
    FHooks.Page = [this]() -> THeaderDom* { return HeaderPageIfReady(); };
}

TMainContent::~TMainContent()
{
    // The views outlive the window's members: the focus leaving the editor
    // while the window is torn down must not write into this content.
    if (FViews)
        FViews->SetContent(nullptr);
}

void TMainContent::Attach(TCampaignStore* store)
{
    FStore = store;
    if (FViews) {
        FViews->SetContent(this);
        FServices.SetParent(FViews->window());
        FFetcher.Parent = FViews->window();
    }
    MakeMessageSource(nullptr);
}

void TMainContent::MakeMessageSource(const THeaderDom* page)
{
    FRebuilder.reset();
    FSource = std::make_unique<TContentMsgSource>(FModel, FHeader, page);
    FSource->SizeStatus = [this](int size, const std::string& text, std::uint32_t colour) {
        if (OnSizeStatus)
            OnSizeStatus(size, cp1252::ToQString(text), colour);
    };
    FSource->Columns = [this] {
        std::vector<TRecipientColumn> columns;
        const TDataList& list = FList.List();
        for (int i = 0; i < list.GetFieldCount(); ++i) {
            const TFieldDef* def = list.Fields().GetFieldDef(i);
            columns.push_back({def->Name, list.GetFieldCaption(i), int(def->ContentKey.Id)});
        }
        return columns;
    };
    FRebuilder = std::make_unique<TMessageRebuilder>(*FSource);
    FRebuilder->BuildAsSent = [this] {
        // A campaign half loaded or half shown (its editor still loading)
        // has no size yet: the load asks for a build once it is whole.
        if (FShowing || (FStore && FStore->Loading()))
            return;
        // The text part being typed is the one the message carries.
        TakeTextPart();
        if (BuildAsSent)
            BuildAsSent();
        else
            TMsgBuilder(*FSource).Build(true, false);
    };
    FRebuilder->OnRebuilt = [this] {
        if (OnRebuilt)
            OnRebuilt();
    };
}

void TMainContent::SyncFromViews()
{
    if (!FViews)
        return;
    // Whatever view the user is typing in reaches the stored body first.
    FViews->SyncActiveHtmlView();
    TakeTextPart();
}

void TMainContent::TakeTextPart()
{
    if (!FViews)
        return;
    // The text part is the campaign's unless the user changed it since the
    // view showed it: a view still empty, or being filled again, says
    // nothing of it. Once taken, the view is in step with the part again.
    QTextDocument* text = FViews->TextMemo()->document();
    if (text->isModified()) {
        FModel.SetTextPart(TextPartFromMemo(FViews->TextMemo()->toPlainText()));
        text->setModified(false);
    }
}

void TMainContent::BeforeSave(TCampaignData& data)
{
    // A campaign being opened or made is what the store reads into it: the
    // views, being filled, have nothing of it to give yet.
    if (FStore && FStore->Loading())
        return;
    if (OnBeforeSave)
        OnBeforeSave();
    SyncFromViews();
    // The object list follows the document as it is now (a picture inserted
    // a moment ago included): the save's purge keeps what it lists.
    if (FViews)
        ParseHtmlObjects();
    FHooks.BeforeSave(data);
}

void TMainContent::AfterLoad(TCampaignData& data)
{
    FShowing = true;
    FHooks.AfterLoad(data);
    ShowData(data);
    FShowing = false;
    RefreshPanels();
    // The opened message's size and the campaign's totals show once it is built.
    if (FRebuilder)
        FRebuilder->Request();
}

void TMainContent::RefocusActiveControl()
{
    if (!FViews)
        return;
    // The questions that made the campaign had the focus while the editor
    // took its new document, whose page holds the focus in a widget of its
    // own: the editor, left without a caret, would show its format bar grey
    // and take no key. The focus is given anew once the document is there.
    const QPointer<QWidget> active = FActiveControl;
    if (active)
        active->clearFocus();
    // Pending events run, the editor's new document among them.
    QCoreApplication::processEvents();
    if (FViews->Editor()->Busy())
        FViews->Editor()->WaitReady();
    // A control gone or turned off meanwhile takes nothing.
    if (active && active->isEnabled() && active->isVisible()) {
        // Giving a control the focus makes its window the active one, as
        // when the user clicks into it: a question that just closed may have
        // left no window of the program active (no window manager hands the
        // activation back), and an inactive window's focus takes no key.
        if (!QApplication::activeWindow())
            active->window()->activateWindow();
        active->setFocus(Qt::OtherFocusReason);
    }
}

void TMainContent::ShowData(TCampaignData& data)
{
    if (!FViews)
        return;
    // The text first: the editor's load lets other events run, and the text
    // view must show this campaign's part by then.
    FViews->TextMemo()->setPlainText(TextPartToMemo(data.TextPart));
    FViews->TextMemo()->document()->setModified(false);
    FViews->SyncHtmlViews(true);
}

bool TMainContent::LoadRecipientFile(const QString& file)
{
    if (OnBeforeRecipientsLoad)
        OnBeforeRecipientsLoad();
    const bool ok = TRecipientContent::LoadRecipientFile(file);
    if (OnRecipientsLoaded)
        OnRecipientsLoaded();
    return ok;
}

bool TMainContent::ImportRecipientFile(const QString& source, const QString& file)
{
    if (OnBeforeRecipientsLoad)
        OnBeforeRecipientsLoad();
    const bool ok = TRecipientContent::ImportRecipientFile(source, file);
    if (OnRecipientsLoaded)
        OnRecipientsLoaded();
    return ok;
}

void TMainContent::RebuildMessage()
{
    if (FRebuilder)
        FRebuilder->RebuildNow();
}

void TMainContent::SyncCampaignCharset()
{
    // A campaign imported from a version-1 project keeps that project's name as its key.
    if (FStore && HasShellServices()) {
        const QString project = cp1252::ToQString(FStore->Data().ProjectFile);
        Shell().Campaign().SetCampaignKey(cp1252::FromQString(QFileInfo(project).fileName()));
    }
    if (THeaderDom* page = HeaderPageIfReady())
        FModel.Charset = FHeader.ReadHeaderCharset(*page);
    else
        FModel.Charset = FHeader.Charset;
    FModel.DefaultCharset = FModel.Charset;
    FHeader.Charset = FHeader.DefaultCharset = FModel.Charset;
}

void TMainContent::SetCampaignCharset(const std::string& charset)
{
    FHeader.Charset = FHeader.DefaultCharset = charset;
    FModel.Charset = FModel.DefaultCharset = charset;
    if (THeaderDom* page = HeaderPageIfReady())
        THeaderPage::AddSelectOption(*page, "ComboEncoding", charset);
    if (FStore)
        FStore->SetCampaignModified(true);
    RebuildMessage();
}

QString TMainContent::HtmlBody() const
{
    return cp1252::ToQString(FModel.GetHtmlBody());
}

void TMainContent::SetHtmlBody(const QString& html)
{
    FModel.SetHtmlBody(HtmlToCampaign(html));
}

QString TMainContent::HtmlToEditForm(const QString& html)
{
    return cp1252::ToQString(FModel.HtmlToEditForm(HtmlToCampaign(html)));
}

QString TMainContent::HtmlToStoreForm(const QString& html)
{
    return cp1252::ToQString(FModel.HtmlToStoreForm(HtmlToCampaign(html)));
}

QString TMainContent::IncludeSourceFiles(const QString& html)
{
    return cp1252::ToQString(FModel.IncludeSourceFiles(HtmlToCampaign(html)));
}

QString TMainContent::RewritePastedFragment(const QString& html, const QString& sourceUrl)
{
    return cp1252::ToQString(FModel.PreparePastedHtml(HtmlToCampaign(html), cp1252::FromQString(sourceUrl)));
}

QString TMainContent::PrepareInsertedHtml(const QString& html)
{
    return cp1252::ToQString(FModel.PrepareInsertedHtml(HtmlToCampaign(html)));
}

// The editor hands over and takes the names of files as they are; the
// content keeps them as its paths do (PathFromQString), whatever their letters.
QString TMainContent::AddObjectReference(const QString& address)
{
    const std::string ref = FModel.AddObjectReference(cp1252::PathFromQString(address));
    RefreshPanels();
    return cp1252::PathToQString(ref);
}

QString TMainContent::UrlFromCacheFile(const QString& ref)
{
    return cp1252::PathToQString(FModel.UrlFromCacheFile(cp1252::PathFromQString(ref)));
}

QString TMainContent::CachedObjectFile(const QString& url)
{
    return cp1252::PathToQString(FModel.CachedObjectFile(cp1252::PathFromQString(url)));
}

QString TMainContent::CampaignFolder() const
{
    return FStore ? FStore->Folder() : QString();
}

void TMainContent::ClearMessage()
{
    FModel.ClearMessage();  // the tracking state goes with it (MessageCleared)
    RefreshPanels();
}

void TMainContent::ContentChanged()
{
    // Loading a campaign is no edit: its message is built once the views show it.
    if (FShowing || !FRebuilder)
        return;
    FRebuilder->Request();
}

void TMainContent::SetCampaignModified()
{
    // Refilling the views from a freshly loaded campaign is no change.
    if (FStore && !FShowing && !FStore->Loading())
        FStore->SetCampaignModified(true);
}

void TMainContent::ParseHtmlObjects()
{
    FModel.ParseHtmlObjects();
    RefreshPanels();
}

bool TMainContent::TrackingActive() const
{
    return FStore && FStore->Data().Prefs.Settings.TrackingActive;
}

std::string TMainContent::HtmlToCampaign(const QString& html)
{
    std::string out;
    out.reserve(std::size_t(html.size()));
    const QList<uint> codes = html.toUcs4();
    for (uint code : codes) {
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        if (cp1252::CanEncode(one))
            out += cp1252::FromQString(one);
        else
            out += "&#" + std::to_string(code) + ";";
    }
    return out;
}

std::string TMainContent::TextPartFromMemo(const QString& text)
{
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return cp1252::FromQString(lines);
}

QString TMainContent::TextPartToMemo(const std::string& stored)
{
    QString text = cp1252::ToQString(stored);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}
