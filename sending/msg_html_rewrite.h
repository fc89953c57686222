#pragma once
// The two rewrites of the message HTML, run as item callbacks of the HTML
// tokenizer. Both resolve every reference of the reference table (BODY and
// TABLE/TD/TR background, LINK href and src, A/AREA href, IMG/EMBED/BGSOUND/
// SCRIPT/INPUT src, FORM action, PARAM value for filename/movie/src, and the
// url() of background-image in style text) and append every item's source,
// changed or not, to the tokenizer's OutText.
//
// - TScanHtmlPass, run whenever the message changes, collects the objects and
//   links the page uses, follows a BASE tag and records the page background.
// - TSendHtmlPass, run for the HTML part of every message, writes "cid:" +
//   Content-ID for embedded local files and never a path of the sender's
//   disk (a local file the message does not carry keeps its name alone),
//   drops the program's KTVAR tags, optionally writes bytes above 127 as
//   "&#N;", and notes the end of body.
// Neither turns links into tracked-link markers.
#include "foundation/html_tokenizer.h"
#include "sending/msg_encoding.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

using TRefMapper = std::function<std::string(std::string_view)>;

class TScanHtmlPass {
public:
    TRefMapper ResolveObjectRef;    // required
    TRefMapper NormalizeObjectRef;  // the page background's kept form; identity when empty
    std::function<void(std::string_view)> SetBasePath;
    // While a campaign loads: moves a path into another campaign's
    // "Html/Included/" folder into this one's; true when it changed.
    std::function<bool(std::string&)> FixIncludedFilePath;
    bool Loading = false;

    std::vector<std::string> Objects;  // in page order, duplicates kept
    std::vector<std::string> Links;
    std::string PageBackground;
    std::string PageColor;  // the BODY's "bgcolor" as written
    bool NoScript = false;

    void Clear();
    void Item(THTMLPARSER& parser, THTMLITEM& item);

private:
    std::string Rule(const std::string& value, bool object);
};

class TSendHtmlPass {
public:
    TRefMapper ResolveObjectRef;  // required
    // The Content-ID of an embedded local file (a resolved reference); empty
    // for a reference that is not embedded.
    TRefMapper EmbeddedCid;
    bool EncMoreThan127 = false;
    bool Utf8 = false;  // the HTML's bytes are UTF-8
    const TKnownFields* Known = nullptr;
    bool EndOfBody = false;  // an end tag of BODY or HTML was met

    void Item(THTMLPARSER& parser, THTMLITEM& item);

private:
    std::string Rule(const std::string& value);
};

// The HTML sent for a body: the body run through TSendHtmlPass, with an end
// tag of HTML fed after it when no end of body was met.
std::string RewriteHtmlForSending(std::string_view body, TSendHtmlPass& pass);

// Every A and AREA link whose address `marker` answers with a tracked-link
// marker (non-empty) gets that marker in place of its address; the rest of
// the page is left as it is. Run on the HTML as the outgoing pass leaves it.
using TLinkMarker = std::function<std::string(std::string_view address)>;
std::string MarkTrackedLinks(std::string_view html, const TLinkMarker& marker);

// Characters of 0x80 and above as "&#N;", except inside known merge fields.
// With `utf8` a UTF-8 sequence is one character (its code point); otherwise,
// and for a byte that starts no valid sequence, each byte is one.
std::string EncodeAbove127(std::string_view text, const TKnownFields* known, bool utf8 = false);
