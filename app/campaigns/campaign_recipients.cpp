#include "app/campaigns/campaign_recipients.h"

#include "recipients/sent_marking.h"

#include <QFileInfo>

bool TRecipientContent::LoadRecipientFile(const QString& file)
{
    if (!file.isEmpty() && !QFileInfo::exists(file)) return FRecipients.Load(QString());
    return FRecipients.Load(file);
}

bool TRecipientContent::SaveRecipientFile(const QString& file)
{
    if (FRecipients.List().GetFieldCount() == 0 && FRecipients.List().GetRowCount() == 0) return true;
    return FRecipients.Save(file);
}

void TRecipientContent::ClearSentFlags()
{
    const int sent = FRecipients.List().FindContentField(ckSentFlag);
    if (sent < 0) return;
    for (int i = 0; i < FRecipients.List().GetRowCount(); ++i) FRecipients.List().GetRow(i)->SetField(sent, "");
}

void TRecipientContent::ReceivedListFound(const QString& file)
{
    MarkSentFromReceivedFile(FRecipients, file, [this] { return FRecipients.Save(); });
}
