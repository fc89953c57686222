/*
 * Turns the text of a delivery report into the fields of TDsn. Parse first cuts the report into
 * lines and stores the value of each known field, then derives Action, Recipient and Status from
 * those values. The reason comes last, because ReasonFor needs both the numeric status and the
 * diagnostic text. The stored fields are slices rather than strings, so the report text has to
 * outlive them.
 */
#include "zuzidudo/dsn.h"

namespace {

// Indexed by TDsnField, so both lists must keep the same order.
constexpr std::string_view kFieldNames[dfCount] = {"reporting-mta", "arrival-date", "final-recipient",
                                                   "action",        "status",       "diagnostic-code"};
// Position i stands for the TDsnAction value i + 1, as 0 is daOther.
constexpr std::string_view kActions[] = {"delivered", "failed", "delayed", "relayed", "expanded"};

uint8_t ReasonFor(uint32_t status, const TBlock& diagnostic) {
  switch (status) {
    case 270:
    case 571:
      return BlockContains(diagnostic, "virus") ? drVirus : drJunk;
    case 447:
      return drDelayed;
    // 5.0.0 tells nothing specific, so the wording of the diagnostic decides, and the first group
    // that matches wins.
    case 500:
      for (std::string_view s : {"user unknown", "not listed in", "no such recipient", "user not found",
                                 "mailbox not found", "mailbox unavailable"})
        if (BlockContains(diagnostic, s)) return drUserUnknown;
      if (BlockContains(diagnostic, "mailbox full") || BlockContains(diagnostic, "over quota")) return drMailboxFull;
      if (BlockContains(diagnostic, "virus")) return drVirus;
      return drNone;
    case 522:
      return drMailboxFull;
    case 511:
      return drUserUnknown;
    default:
      return drNone;
  }
}

}  // namespace

std::string_view DsnReasonLabel(uint8_t reason) {
  static constexpr std::string_view kLabels[] = {"", "User unknown", "Mailbox full", "Virus detected",
                                                 "Junk email", "Delayed"};
  return reason < std::size(kLabels) ? kLabels[reason] : std::string_view();
}

void TDsn::Clear() { *this = TDsn(); }

void TDsn::Parse(const TBlock& report) {
  Clear();
  TBlock rest = report, line;
  while (BlockCutLine(rest, line)) {
    for (int f = 0; f < dfCount; ++f) {
      TBlock value = line;
      if (!BlockStartsWith(value, kFieldNames[f])) continue;
      BlockSkip(value, static_cast<uint32_t>(kFieldNames[f].size()));
      BlockTrimLeftClass(value, ccBlank);
      // The prefix test alone would also accept a longer field name. After optional blanks a colon
      // has to follow.
      if (value.length == 0 || *value.first != ':') continue;
      BlockSkip(value, 1);
      BlockStripQuotes(value, true);
      BlockTrim(value);
      // When a field occurs again, the later line replaces the earlier value.
      Fields[f] = value;
      break;
    }
  }
  TBlock action = Fields[dfAction];
  BlockTrim(action);
  for (size_t i = 0; i < std::size(kActions); ++i)
    if (BlockSameText(action, kActions[i])) Action = static_cast<uint8_t>(i + 1);

  TBlock recipient = Fields[dfFinalRecipient];
  TBlock type = BlockCutAtChar(recipient, ';', true);
  if (BlockSameText(type, "rfc822")) {
    TBlock name;
    BlockSplitMailbox(recipient, Recipient, name);
  }

  TBlock status = Fields[dfStatus];
  TBlock word;
  BlockNextSpaceToken(status, word);
  BlockTrim(word);
  // Accepts exactly one digit per part: "4.4.7" becomes 4*100 + 4*10 + 7 = 447. A longer code such
  // as "5.7.26" leaves Status at 0.
  if (word.length == 5 && word.first[1] == '.' && word.first[3] == '.') {
    const char d[3] = {word.first[0], word.first[2], word.first[4]};
    bool digits = true;
    for (char c : d) digits = digits && c >= '0' && c <= '9';
    Status = digits ? static_cast<uint32_t>((d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0')) : 0;
  }
  Reason = ReasonFor(Status, Fields[dfDiagnosticCode]);
}
