#include "app/shell/main_content.h"

#include "content/editor/editor_views.h"
#include "platform/cp1252.h"

namespace {
bool IsUtf8(const std::string& bytes)
{
    // Invalid sequences decode to replacement characters and do not come back.
    const QByteArray raw = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    return QString::fromUtf8(raw).toUtf8() == raw;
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
    data.TextPart = TextPartFromMemo(FViews->TextMemo()->toPlainText(), FLatinText);
}

void TMainContent::ShowData(TCampaignData& data)
{
    if (!FViews)
        return;
    FShowing = true;
    FLatinHtml = !IsUtf8(data.HtmlBody);
    FViews->SyncHtmlViews(true);
    FViews->TextMemo()->setPlainText(TextPartToMemo(data.TextPart, &FLatinText));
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
    if (!FStore)
        return QString();
    const std::string& body = FStore->Data().HtmlBody;
    return FLatinHtml ? cp1252::ToQString(body) : QString::fromUtf8(body.data(), qsizetype(body.size()));
}

void TMainContent::SetHtmlBody(const QString& html)
{
    if (FStore)
        FStore->Data().HtmlBody = FLatinHtml ? cp1252::FromQString(html) : html.toUtf8().toStdString();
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

std::string TMainContent::TextPartFromMemo(const QString& text, bool latin)
{
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return latin ? cp1252::FromQString(lines) : lines.toUtf8().toStdString();
}

QString TMainContent::TextPartToMemo(const std::string& stored, bool* latin)
{
    const bool isLatin = !IsUtf8(stored);
    if (latin)
        *latin = isLatin;
    QString text = isLatin ? cp1252::ToQString(stored) : QString::fromUtf8(stored.data(), qsizetype(stored.size()));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}
