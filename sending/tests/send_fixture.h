#pragma once
// A campaign folder on disk driven by the send engine: the host side of
// TSendHost over a recipient list, the blacklists, a message and a history
// kept as lines. The sent marking and the saves go to the real files.
#include "recipients/blacklist.h"
#include "recipients/recipient_list.h"
#include "sending/msg_source.h"
#include "sending/send_session.h"

#include <QString>
#include <QTemporaryDir>
#include <set>
#include <string>
#include <vector>

class TTestCampaign : public TSendHost {
public:
    explicit TTestCampaign(const QString& folder);

    // Writes "Recipients/Recipients.txt" (names line, TAB) and loads it.
    void WriteRecipients(const std::vector<std::string>& lines);
    // The campaign opened again: the list loaded, then an interrupted
    // session's "Received.txt" applied.
    void Reopen();
    QString ReceivedFile() const { return Folder + "Recipients/Received.txt"; }
    std::vector<std::string> ReceivedLines() const;
    std::vector<std::string> JournalLines() const;
    std::string Marks();  // '1' per sent row, '.' otherwise

    QString Folder;
    TSendSettings S;
    TMsgSourceData Msg;
    TRecipientList R;
    TBlacklists B;
    int Flags = 0;
    std::vector<std::string> History;
    std::vector<std::string> Shown;  // message boxes and errors
    std::vector<int> Answers;        // the buttons of the next boxes (then 1, which is no Yes)
    std::vector<std::string> Urls;
    std::vector<std::string> Statuses;  // the status line's texts, in order
    std::set<std::string> MissingKeys;

    TSendSettings& Settings() override { return S; }
    TMsgSource& Message() override { return Msg; }
    TCustomDataList& Recipients() override { return R.List(); }
    QString CampaignFolder() const override { return Folder; }
    QString RecipientFileName() const override { return Folder + "Recipients/Recipients.txt"; }
    QString DataFolder() const override { return Folder; }
    bool HasStateFlag(int bit) const override { return Flags & (1 << bit); }
    void SetStateFlag(int bit, bool on) override { Flags = on ? Flags | (1 << bit) : Flags & ~(1 << bit); }
    void SyncEditors() override;
    bool HasMergeFields(bool withHtml) override;
    std::string ReadHeaderSubject() override;
    bool SaveCampaign() override { return R.Save(RecipientFileName()); }
    void OpenBlacklistLookup() override { B.OpenLookup(); B.SortLookup(); }
    void CloseBlacklistLookup() override { B.CloseLookup(); }
    bool IsBlacklisted(std::string_view address) override { return B.IsBlacklisted(address); }
    void AddHistoryLine(const std::optional<std::string>& text) override;
    void MarkSentFromReceived(const QString& file) override;
    void MarkSentFromList(const std::string& list) override;
    int Message(const std::string& text, const std::string&, int, int) override;
    void ShowError(const std::string& text) override { Shown.push_back(text); }
    void ShowStatus(const std::string& text) override { Statuses.push_back(text); }
    void RequestUrl(const std::string& url) override { Urls.push_back(url); }
};

// The dictionary of the build, with missing keys collected.
void LoadTestDictionary(std::set<std::string>& missing);
