#pragma once
// TMainSendHost: the sending stage over the main window's open campaign. It
// answers the sending pages (TSendPagesHost) and the send engine (TSendHost)
// from the campaign store's data, the recipient list the grid shows and the
// window's state bits, and carries the engine's counters to the progress page.
#include "sending/send_pages.h"
#include "sending/send_session.h"

#include <map>
#include <memory>
#include <tuple>

class TMsgSource;

// The message of the campaign as the builder reads it (a separate unit: the
// builder's reference helpers and the campaign store's share names).
struct TCampaignMessage {
    std::vector<std::string> HeaderLines;
    std::string HtmlBody;  // Windows-1252 bytes
    std::string TextPart;  // lines joined with CR LF
    std::string Folder;
    std::map<std::string, std::string> Objects;
    std::vector<std::tuple<std::string, std::string, int>> Columns;  // name, caption, content kind
};
std::shared_ptr<TMsgSource> MakeCampaignMessage(const TCampaignMessage& message);
// The spam verdict of the message as the recipient of `currentRow` would
// receive it, scored by the spam library of the program folder; a translated text.
QString ScanMessageForSpam(TMsgSource& source, int columnCount, int emailColumn, int rowCount, int currentRow,
                           const std::function<std::string(int row, int column)>& cell);

class TMainForm;

class TMainSendHost : public TSendPagesHost {
public:
    explicit TMainSendHost(TMainForm& form);
    ~TMainSendHost() override;

    // Set once the pages exist.
    void SetPages(TSendPages* pages) { FPages = pages; }
    TSendHost& Engine();
    // The open campaign's settings into the pages (after an open or a new campaign).
    void Refresh();
    // The last session's counters (all zero before the first send).
    const TSendCounters& LastCounters() const { return FCounters; }
    // The open campaign's message as the builder reads it (from the store's data).
    std::shared_ptr<TMsgSource> MessageSource()
    {
        FillMessage();
        return FSource;
    }

    // ---- TSendPagesHost ----
    TSendPageSettings& Settings() override;
    void SetCampaignModified() override;
    std::string Language() const override;
    int RowCount() override;
    int SentRowCount() override;
    std::string DefaultAccountEmail() override { return {}; }
    void PrepareAndSend(bool test) override;
    void ClearSentFlags() override;
    void ResetTrackingResults() override {}
    bool HasStateFlag(int bit) const override;
    void SetStateFlag(int bit, bool on) override;
    void SetTrackingActive(bool on) override;
    void SetTrackingOptions(uint8_t options) override;
    void SetUnsubscribeKind(int kind) override;
    void SetUnsubscribeTheme(int theme) override;
    std::vector<std::string> UnsubscribeThemes() override;
    std::string PageBaseAddress() override { return {}; }
    void OpenUrl(const std::string& url) override;
    void SmtpSettingsDialog() override;
    void CheckListNow() override {}
    bool Confirm(const std::string& text, const std::string& caption) override;
    void Beep() override;
    void ShowStatus(const QString& text) override;

private:
    class TEngineHost;
    friend class TEngineHost;
    void StoreToPage();
    void PageToStore();
    void FillMessage();

    TMainForm& F;
    TSendPages* FPages = nullptr;
    TSendPageSettings FPage;
    TSendSettings FSend;
    std::shared_ptr<TMsgSource> FSource;  // shared: its type is complete only where it is made
    TSendCounters FCounters;
    std::unique_ptr<TEngineHost> FEngine;
};
