#pragma once
// The edge between the program's Windows-1252 text and the campaign's
// charset. The builder works on bytes of the campaign charset; whoever fills
// its source converts the editor and list texts once, here, rather than the
// builder converting per message. Windows-1252 itself passes unchanged;
// other charsets go through iconv, a character the charset cannot hold
// becoming its nearest form or "?".
#include "sending/msg_source.h"

#include <memory>
#include <string>
#include <string_view>

class TCharsetConverter {
public:
    explicit TCharsetConverter(std::string_view charset);
    ~TCharsetConverter();
    TCharsetConverter(const TCharsetConverter&) = delete;
    TCharsetConverter& operator=(const TCharsetConverter&) = delete;

    // False for a charset iconv does not know: texts then pass unchanged.
    bool Known() const { return FKnown; }
    std::string Convert(std::string_view text) const;
    // The way back: a text of the charset in Windows-1252 (a character it
    // cannot hold becomes "?"). Convert then ToProgram gives the text again.
    std::string ToProgram(std::string_view text) const;
    // The characters of `text` (Windows-1252) that the charset cannot hold,
    // which Convert would replace: each once, in the order met.
    std::string LostCharacters(std::string_view text) const;
    void Convert(std::vector<std::string>& texts) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    bool FKnown = true;
    std::string FCharset;
};

// A source whose texts are Windows-1252, seen in the campaign's charset:
// header lines, text part, HTML, column names and captions, and global
// variables. Recipient fields must be converted by the caller
// (FieldsToCharset) before Personalise.
class TConvertedMsgSource : public TMsgSource {
public:
    explicit TConvertedMsgSource(TMsgSource& inner);
    const TCharsetConverter& Converter() const { return FConverter; }

    void SyncHeaderFromForm() override { FInner.SyncHeaderFromForm(); }
    std::vector<std::string> HeaderLines() const override;
    std::string Charset() const override { return FInner.Charset(); }
    std::vector<std::string> TextLines() const override;
    std::string HtmlBody() const override { return FConverter.Convert(FInner.HtmlBody()); }
    bool HtmlHasContent() const override { return FInner.HtmlHasContent(); }
    std::vector<std::string> Attachments() const override { return FInner.Attachments(); }
    std::vector<std::string> EmbedList() const override { return FInner.EmbedList(); }
    bool GetObjectStream(std::string_view ref, std::string& data) const override {
        return FInner.GetObjectStream(ref, data);
    }
    std::string ObjectFileName(std::string_view ref) const override { return FInner.ObjectFileName(ref); }
    std::string SafeFileName(std::string_view ref) const override { return FInner.SafeFileName(ref); }
    std::string CampaignFolder() const override { return FInner.CampaignFolder(); }
    bool EightBitTransfer() const override { return FInner.EightBitTransfer(); }
    bool EncMoreThan127() const override { return FInner.EncMoreThan127(); }
    std::vector<TRecipientColumn> RecipientColumns() const override;
    std::string GetGlobalVar(std::string_view name) override;
    // The HTML's references are in the charset, the campaign's paths are
    // not: a reference is resolved as the program keeps it.
    std::string ResolveObjectRef(std::string_view ref) const override {
        return FConverter.Convert(FInner.ResolveObjectRef(FConverter.ToProgram(ref)));
    }
    std::string ToProgramText(std::string_view text) const override { return FConverter.ToProgram(text); }
    TTrackingSetup Tracking() const override { return FInner.Tracking(); }
    bool TrackingEnabled() const override { return FInner.TrackingEnabled(); }
    bool TrackOpenings() const override { return FInner.TrackOpenings(); }
    int FindTrackedLink(std::string_view address, bool& unsubscribe) const override {
        return FInner.FindTrackedLink(address, unsubscribe);
    }
    void ShowSizeStatus(int size, const std::string& text, std::uint32_t colour) override {
        FInner.ShowSizeStatus(size, text, colour);
    }
    void FieldsToCharset(std::vector<std::string>& fields) const override { FConverter.Convert(fields); }
    TLogoMark LogoMark() const override {
        TLogoMark mark = FInner.LogoMark();
        mark.Text = FConverter.Convert(mark.Text);
        return mark;
    }

private:
    TMsgSource& FInner;
    TCharsetConverter FConverter;
};
