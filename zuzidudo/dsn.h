// Delivery-status reports (the machine-readable part of a bounce).
#pragma once

#include <cstdint>
#include <string_view>

#include "zuzidudo/block.h"

enum TDsnField { dfReportingMta, dfArrivalDate, dfFinalRecipient, dfAction, dfStatus, dfDiagnosticCode, dfCount };

enum TDsnAction : uint8_t { daOther, daDelivered, daFailed, daDelayed, daRelayed, daExpanded };

enum TDsnReason : uint8_t { drNone, drUserUnknown, drMailboxFull, drVirus, drJunk, drDelayed };

std::string_view DsnReasonLabel(uint8_t reason);

class TDsn {
 public:
  TBlock Fields[dfCount];
  uint8_t Action = daOther;
  TBlock Recipient;     // address of an "rfc822" final recipient
  uint32_t Status = 0;  // "5.1.1" gives 511
  uint8_t Reason = drNone;

  void Clear();
  void Parse(const TBlock& report);
};
