#pragma once
// Tracked-link markers: the text that stands for a tracked link in a header
// value, the text part or the HTML until the builder expands it, for one
// recipient, into an address of the tracking service.
//
//   plain:        "¤TRK¤" campaign TAB link-id TAB address "¤/TRK¤"
//   unsubscribe:  "¤TRK¤¤USB1-" theme "¤" campaign TAB link-id TAB "¤LNK¤" "¤/TRK¤"
//                 (or "¤USB2-")
// ("¤" is the byte 0xA4.)
#include "sending/msg_source.h"

#include <string>
#include <string_view>

inline constexpr std::string_view kTrkOpen = "\xA4TRK\xA4";
inline constexpr std::string_view kTrkClose = "\xA4/TRK\xA4";

// The plain form for an ordinary link, and for an unsubscribe link when the
// campaign's unsubscribe kind is 0.
std::string MakeTrackedLinkMarker(std::string_view address, int linkId, bool unsubscribe,
                                  const TTrackingSetup& tracking);

// The address that replaces one marker, `inner` being the text between its
// two markers, for the recipient of that address and digest.
std::string ExpandTrackedLink(std::string_view inner, std::string_view address, std::string_view digest,
                              const TTrackingSetup& tracking);
