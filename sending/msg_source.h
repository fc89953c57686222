#pragma once
// What the message builder reads of a campaign, through one narrow
// interface: the header lines, the charset, the text and HTML parts, the
// embedded objects, the attachments, the global variables, the recipient
// columns and the tracking addresses. The main window implements it over the
// open campaign; TMsgSourceData is a plain-data implementation that the send
// loop, previews and tests fill directly.
//
// Texts are bytes of the campaign's charset; references and paths are
// Windows-1252 text as the campaign files hold them.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Content kinds the builder looks for among the recipient columns (ckEmail,
// ckAddressDigest) are the data lists' own.
#include "datalist/content_kinds.h"
#include "foundation/url.h"  // IsInternetUrl

struct TRecipientColumn {
    std::string Name;     // field name, used for the relay's "{Email}"
    std::string Caption;  // the name merge fields use
    int ContentKind = 0;
};

// The tracking service's addresses and the campaign's tracking settings.
struct TTrackingSetup {
    std::string HitURL;   // click address, a URL prefix
    std::string UsbURL;   // unsubscribe-confirmation address
    std::string WwwRoot;  // base of the service's pages
    std::string CampaignId;
    int UnsubscribeKind = 0;  // 0 plain link, 1 or 2 the unsubscribe forms
    int Theme = 0;
    std::string Language = "fr";  // interface language code
    std::string Key;  // the campaign key of the service: tracked addresses carry its digest
};

// The program's mark that the "include the logo" option adds to a message:
// a line of text at the foot of the text part, and at the foot of the HTML
// the same text beside the picture, which goes as a related part.
struct TLogoMark {
    std::string Text;     // in the message's charset; empty: no mark
    std::string Picture;  // the picture's bytes (PNG); empty: text alone
};

// Colours of the size status, as 0xRRGGBB.
enum : std::uint32_t { kSizeGreen = 0x008000, kSizeOrange = 0xF28000, kSizeRed = 0xFF0000 };

class TMsgSource {
public:
    virtual ~TMsgSource() = default;

    // Refreshes the header lines from the header page (no forcing).
    virtual void SyncHeaderFromForm() {}
    virtual std::vector<std::string> HeaderLines() const = 0;  // "Name=value"
    virtual std::string Charset() const = 0;
    virtual std::vector<std::string> TextLines() const = 0;
    virtual std::string HtmlBody() const = 0;
    virtual bool HtmlHasContent() const = 0;
    virtual std::vector<std::string> Attachments() const = 0;  // full paths
    virtual std::vector<std::string> EmbedList() const = 0;    // references
    // The object's kept data; false when none is kept.
    virtual bool GetObjectStream(std::string_view ref, std::string& data) const = 0;
    // The file part of a reference (its file name; a "cid:" prefix dropped).
    virtual std::string ObjectFileName(std::string_view ref) const;
    // The file name under which a remote object is cached in "Html/Cache/".
    virtual std::string SafeFileName(std::string_view ref) const;
    // The campaign folder with its trailing separator; empty when none.
    virtual std::string CampaignFolder() const = 0;
    virtual bool EightBitTransfer() const = 0;  // SetupFlags bit 3
    virtual bool EncMoreThan127() const = 0;    // option "EncMoreThan127"
    virtual std::vector<TRecipientColumn> RecipientColumns() const = 0;
    // An unknown name is registered with an empty value.
    virtual std::string GetGlobalVar(std::string_view name) = 0;
    // The absolute form of a reference, against the message's base.
    virtual std::string ResolveObjectRef(std::string_view ref) const = 0;
    virtual TTrackingSetup Tracking() const = 0;
    // With tracking on, links of the HTML that the tracked-links table lists
    // are written as tracked-link markers, which only a personalised build
    // expands: the send loop builds in slot mode whenever tracking is on.
    virtual bool TrackingEnabled() const { return false; }
    // The link's identifier in the tracked-links table, -1 when it is not
    // tracked; `unsubscribe` tells an unsubscribe link.
    virtual int FindTrackedLink(std::string_view address, bool& unsubscribe) const { return -1; }
    // With tracking on, openings are followed too: the HTML carries a
    // one-pixel picture from the tracking service (the openings entry).
    virtual bool TrackOpenings() const { return false; }
    // The message size and its status text and colour, for the status bar.
    virtual void ShowSizeStatus(int size, const std::string& text, std::uint32_t colour) {}
    // The mark of the "include the logo" option, when it is on.
    virtual TLogoMark LogoMark() const { return {}; }
    // A recipient's values (Windows-1252, as the list holds them) in the
    // source's charset, before Personalise.
    virtual void FieldsToCharset(std::vector<std::string>& fields) const {}
    // A text of the message (a reference of its HTML) back in the program's
    // Windows-1252, as the embed list and the campaign's paths are kept.
    virtual std::string ToProgramText(std::string_view text) const { return std::string(text); }
};

class TMsgSourceData : public TMsgSource {
public:
    std::vector<std::string> Header;
    std::string CharsetName = "iso-8859-1";
    std::vector<std::string> Text;
    std::string Html;
    bool HasHtml = false;  // HtmlHasContent
    std::vector<std::string> AttachmentPaths;
    std::vector<std::string> Embeds;
    std::map<std::string, std::string> ObjectStreams;  // by reference
    std::string Folder;
    bool EightBit = false;
    bool EncodeAbove127 = false;
    std::vector<TRecipientColumn> Columns;
    std::map<std::string, std::string> GlobalVars;  // names in lower case
    // Relative references resolve against this folder (with its separator)
    // or URL; empty keeps them as written.
    std::string BasePath;
    TTrackingSetup TrackingSetup;
    bool TrackLinks = false;
    bool TrackOpens = false;
    struct TTrackedLink {
        std::string Address;
        int Id = 0;
        bool Unsubscribe = false;
    };
    std::vector<TTrackedLink> TrackedLinks;
    int SizeShown = -1;
    std::string SizeText;
    std::uint32_t SizeColour = 0;
    TLogoMark Logo;

    std::vector<std::string> HeaderLines() const override { return Header; }
    std::string Charset() const override { return CharsetName; }
    std::vector<std::string> TextLines() const override { return Text; }
    std::string HtmlBody() const override { return Html; }
    bool HtmlHasContent() const override { return HasHtml; }
    std::vector<std::string> Attachments() const override { return AttachmentPaths; }
    std::vector<std::string> EmbedList() const override { return Embeds; }
    bool GetObjectStream(std::string_view ref, std::string& data) const override;
    std::string CampaignFolder() const override { return Folder; }
    bool EightBitTransfer() const override { return EightBit; }
    bool EncMoreThan127() const override { return EncodeAbove127; }
    std::vector<TRecipientColumn> RecipientColumns() const override { return Columns; }
    std::string GetGlobalVar(std::string_view name) override;
    std::string ResolveObjectRef(std::string_view ref) const override;
    TTrackingSetup Tracking() const override { return TrackingSetup; }
    bool TrackingEnabled() const override { return TrackLinks; }
    bool TrackOpenings() const override { return TrackOpens; }
    int FindTrackedLink(std::string_view address, bool& unsubscribe) const override;
    void ShowSizeStatus(int size, const std::string& text, std::uint32_t colour) override;
    TLogoMark LogoMark() const override { return Logo; }
};

// ---- References ----
bool IsCidUrl(std::string_view ref);  // "cid:" at the start, any case
// "file://" (any case) or "\\" at the start, ":\" or ":/" after a drive
// letter, or a native absolute path ("/" not followed by another "/").
bool IsLocalFilePath(std::string_view ref);
// The file-system path of a local reference: "file://" dropped (and the "/"
// before a drive letter), "%XX" decoded.
std::string LocalRefToPath(std::string_view ref);
// The last element of a path or URL, without a query.
std::string RefFileName(std::string_view ref);
