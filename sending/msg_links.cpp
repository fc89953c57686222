#include "sending/msg_links.h"

#include "foundation/digests.h"
#include "foundation/util.h"

std::string MakeTrackedLinkMarker(std::string_view address, int linkId, bool unsubscribe,
                                  const TTrackingSetup& tracking) {
    std::string marker(kTrkOpen);
    if (unsubscribe && (tracking.UnsubscribeKind == 1 || tracking.UnsubscribeKind == 2)) {
        marker += tracking.UnsubscribeKind == 1 ? "\xA4USB1-" : "\xA4USB2-";
        marker += std::to_string(tracking.Theme);
        marker += '\xA4';
        marker += tracking.CampaignId;
        marker += '\t';
        marker += std::to_string(linkId);
        marker += "\t\xA4LNK\xA4";
    } else {
        marker += tracking.CampaignId;
        marker += '\t';
        marker += std::to_string(linkId);
        marker += '\t';
        marker += address;
    }
    marker += kTrkClose;
    return marker;
}

namespace {
// The keyed digest of a tracked link's parameter, when the service gave a key.
std::string Signed(const TTrackingSetup& tracking, const std::string& param) {
    if (tracking.Key.empty()) return std::string();
    return "&s=" + TrackedLinkSignature(tracking.Key, param);
}
}  // namespace

std::string ExpandTrackedLink(std::string_view inner, std::string_view address, std::string_view digest,
                              const TTrackingSetup& tracking) {
    const std::string lang = LowerAscii(tracking.Language);
    std::string text(inner);
    const bool usb1 = text.find("\xA4USB1-") != std::string::npos;
    const bool usb2 = !usb1 && text.find("\xA4USB2-") != std::string::npos;
    if (!usb1 && !usb2) {
        std::string param = "02\t";
        param.append(digest).append("\t").append(text);
        return tracking.HitURL + EncodeTrackingParam(param, true) + Signed(tracking, param);
    }
    // "¤USB1-" and the theme up to its "¤" go.
    text.erase(0, 6);
    const std::size_t end = text.find('\xA4');
    const std::string theme = text.substr(0, end);
    text.erase(0, end == std::string::npos ? text.size() : end + 1);
    const std::string page = tracking.WwwRoot + theme + "/" + lang + "cf.htm?mel=" + UrlEncodeText(address);
    text = StringReplaceAll(text, "\xA4LNK\xA4", page);
    std::string param = "02\t";
    param.append(digest).append("\t").append(text);
    if (usb1) return tracking.HitURL + EncodeTrackingParam(param, true) + Signed(tracking, param);
    const std::string clicked = tracking.HitURL + "\xA4K\xA4" + param;
    const std::string confirm =
        tracking.WwwRoot + theme + "/" + lang + "vl.htm?mel=" + UrlEncodeText(address) + "&lnk=" + clicked;
    return tracking.UsbURL + EncodeTrackingParam("01\t" + confirm, true) + Signed(tracking, param);
}
