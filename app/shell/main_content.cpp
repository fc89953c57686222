#include "app/shell/main_content.h"

#include "content/editor/editor_views.h"
#include "platform/cp1252.h"

namespace {
// Campaign files hold Windows-1252 text, as the message builder reads them. A
// character of the editor that Windows-1252 cannot hold goes into the HTML as a
// character reference, so nothing the user typed is lost.
std::string HtmlToCampaign(const QString& html)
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
}  // namespace

void TMainContent::Attach(TCampaignStore* store, TEditorViews* views)
{
    FStore = store;
    FViews = views;
    if (FViews)
        FViews->SetContent(this);
}

void TMainContent::BeforeSave(TCampaignData& data)
{
    if (!FViews)
        return;
    // Whatever view the user is typing in reaches the stored body first.
    FViews->SyncActiveHtmlView();
    data.TextPart = TextPartFromMemo(FViews->TextMemo()->toPlainText());
}

void TMainContent::ShowData(TCampaignData& data)
{
    if (!FViews)
        return;
    FShowing = true;
    FViews->SyncHtmlViews(true);
    FViews->TextMemo()->setPlainText(TextPartToMemo(data.TextPart));
    FViews->TextMemo()->document()->setModified(false);
    FShowing = false;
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

QString TMainContent::HtmlBody() const
{
    if (!FStore)
        return QString();
    const std::string& body = FStore->Data().HtmlBody;
    return cp1252::ToQString(body);
}

void TMainContent::SetHtmlBody(const QString& html)
{
    if (FStore)
        FStore->Data().HtmlBody = HtmlToCampaign(html);
}

QString TMainContent::CampaignFolder() const
{
    return FStore ? FStore->Folder() : QString();
}

void TMainContent::SetCampaignModified()
{
    // Refilling the views from a freshly loaded campaign is no change.
    if (FStore && !FShowing && !FStore->Loading())
        FStore->SetCampaignModified(true);
}

bool TMainContent::TrackingActive() const
{
    return FStore && FStore->Data().Prefs.Settings.TrackingActive;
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
