#pragma once
// The message builder's view of the open campaign's message: the header
// lines of the header page, the body, text part, objects and attachments of
// the content model. What belongs to other areas (recipient columns,
// tracking, the sending options) comes through the hooks.
#include "content/content_header.h"
#include "content/content_model.h"
#include "sending/msg_source.h"

#include <functional>

class TContentMsgSource : public TMsgSource {
public:
    TContentMsgSource(TContentModel& model, THeaderPage& header, const THeaderDom* page = nullptr);

    std::function<std::vector<TRecipientColumn>()> Columns;
    std::function<TTrackingSetup()> TrackingSetup;
    std::function<bool()> EightBit;
    std::function<bool()> EncodeAbove127;
    std::function<void(int, const std::string&, std::uint32_t)> SizeStatus;
    // Tracking as the send decides it: links tracked in this build, the
    // openings picture, and the tracked-links table's identifier of a link.
    std::function<bool()> TrackLinks;
    std::function<bool()> TrackOpens;
    std::function<int(std::string_view address, bool& unsubscribe)> TrackedLink;
    // The "include the logo" option's mark (none when the option is off).
    std::function<TLogoMark()> Logo;

    void SyncHeaderFromForm() override;
    std::vector<std::string> HeaderLines() const override { return FHeader.Lines; }
    std::string Charset() const override { return FModel.Charset; }
    // The text part; when the user wrote none and the HTML has something to
    // send, the text of the HTML as "Convert HTML to text" makes it, so that
    // a reader that shows the text alternative never gets a blank message.
    std::vector<std::string> TextLines() const override;
    std::string HtmlBody() const override { return FModel.GetHtmlBody(); }
    bool HtmlHasContent() const override { return FModel.HtmlHasContent(); }
    std::vector<std::string> Attachments() const override;
    std::vector<std::string> EmbedList() const override { return FModel.EmbedList.Items(); }
    bool GetObjectStream(std::string_view ref, std::string& data) const override;
    std::string ObjectFileName(std::string_view ref) const override;
    std::string SafeFileName(std::string_view ref) const override;
    std::string CampaignFolder() const override { return FModel.CampaignFolder(); }
    bool EightBitTransfer() const override { return EightBit && EightBit(); }
    bool EncMoreThan127() const override { return EncodeAbove127 && EncodeAbove127(); }
    std::vector<TRecipientColumn> RecipientColumns() const override { return Columns ? Columns() : std::vector<TRecipientColumn>{}; }
    std::string GetGlobalVar(std::string_view name) override { return FModel.GetGlobalVar(name); }
    std::string ResolveObjectRef(std::string_view ref) const override { return FModel.ResolveObjectRef(ref); }
    TTrackingSetup Tracking() const override { return TrackingSetup ? TrackingSetup() : TTrackingSetup{}; }
    bool TrackingEnabled() const override { return TrackLinks && TrackLinks(); }
    bool TrackOpenings() const override { return TrackOpens && TrackOpens(); }
    int FindTrackedLink(std::string_view address, bool& unsubscribe) const override {
        return TrackedLink ? TrackedLink(address, unsubscribe) : -1;
    }
    void ShowSizeStatus(int size, const std::string& text, std::uint32_t colour) override {
        if (SizeStatus) SizeStatus(size, text, colour);
    }
    TLogoMark LogoMark() const override { return Logo ? Logo() : TLogoMark{}; }

private:
    TContentModel& FModel;
    THeaderPage& FHeader;
    const THeaderDom* FPage;
};

class QTimer;

// Rebuilds the message after content changes, once for a burst of changes:
// every Request restarts a short single-shot timer, and the build runs when
// the user pauses, not on every keystroke.
class TMessageRebuilder {
public:
    TMessageRebuilder(TMsgSource& source, int delayMs = 400);
    ~TMessageRebuilder();
    void Request();
    // Builds at once (HTML part requested, not personalised); the builder
    // reports the size through the source.
    void RebuildNow();
    int BuildCount() const { return FBuilds; }
    std::function<void()> OnRebuilt;  // the campaign totals shown afterwards
    // Builds the message as the send builds it (its source, options, logo
    // part, tracked links and personalisation), so that the size shown is
    // the size that goes out; without one, the source given at construction
    // is built as it is.
    std::function<void()> BuildAsSent;

private:
    TMsgSource& FSource;
    QTimer* FTimer;
    int FBuilds = 0;
};
