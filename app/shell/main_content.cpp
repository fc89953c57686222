#include "app/shell/main_content.h"

#include "content/editor/editor_views.h"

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
    const bool ok = TRecipientContent::LoadRecipientFile(file);
    if (OnRecipientsLoaded)
        OnRecipientsLoaded();
    return ok;
}

QString TMainContent::HtmlBody() const
{
    return FStore ? QString::fromUtf8(FStore->Data().HtmlBody) : QString();
}

void TMainContent::SetHtmlBody(const QString& html)
{
    if (FStore)
        FStore->Data().HtmlBody = html.toUtf8().toStdString();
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
    return lines.toUtf8().toStdString();
}

QString TMainContent::TextPartToMemo(const std::string& stored)
{
    QString text = QString::fromUtf8(stored.data(), qsizetype(stored.size()));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}
