#include "app/campaigns/campaign_recipients.h"

#include "datalist/list_file.h"
#include "foundation/translate.h"
#include "recipients/received_record.h"

#include <QFileInfo>

bool TRecipientContent::LoadRecipientFile(const QString& file)
{
    if (!file.isEmpty() && !QFileInfo::exists(file)) return FRecipients.Load(QString());
    return FRecipients.Load(file);
}

bool TRecipientContent::SaveRecipientFile(const QString& file, const QString& finalName)
{
    if (FRecipients.List().GetFieldCount() == 0 && FRecipients.List().GetRowCount() == 0) return true;
    if (!FRecipients.Save(file, finalName)) return false;
    // The definition goes with the rows: a list file written without it
    // would be read back with the columns of the one before.
    return !QFileInfo::exists(file) || QFileInfo::exists(SideSpecFileName(file));
}

void TRecipientContent::RecipientFileSaved(const QString& file, bool saved)
{
    TDataList& list = FRecipients.List();
    if (list.GetFieldCount() == 0 && list.GetRowCount() == 0) return;
    if (saved && QFileInfo::exists(file))
        TakeListFile(list, file);
    else
        SetListFileName(list, file);
    if (!saved) list.SetModified(true);
}

std::vector<std::string> TRecipientContent::RecipientLoadNotes()
{
    std::vector<std::string> notes;
    if (!FRecipients.LoadError().empty()) notes.push_back(FRecipients.LoadError());
    notes.insert(notes.end(), FRecipients.LoadWarnings.begin(), FRecipients.LoadWarnings.end());
    if (FRecipients.KeepsFile()) notes.push_back(Translate("qsRecipientsKeepLetters"));
    return notes;
}

std::unique_ptr<TDataList> TRecipientContent::CopyMarkedRecipients()
{
    auto marked = std::make_unique<TDataList>();
    marked->CopyFrom(&FRecipients.List(), RowFlagBit(rfTagged));
    return marked;
}

void TRecipientContent::ClearSentFlags()
{
    const int sent = FRecipients.List().FindContentField(ckSentFlag);
    if (sent < 0) return;
    for (int i = 0; i < FRecipients.List().GetRowCount(); ++i) FRecipients.List().GetRow(i)->SetField(sent, "");
}

bool TRecipientContent::ApplyReceived(TReceivedRecord& record, std::string& note)
{
    return record.Apply(FRecipients.List(), &note);
}
