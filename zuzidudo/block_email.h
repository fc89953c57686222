// Address headers (From, To, Cc ...) read as mailbox records: the address,
// the display name, a letter code for the mailbox's form, and how the name
// relates to the address's local part (a sign of forged senders).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zuzidudo/block.h"

constexpr uint8_t mbAngleBrackets = 0x1;
constexpr uint8_t mbQuotedName = 0x2;

struct TMailbox {
  TBlock whole;  // trimmed
  TBlock address;
  TBlock name;
  uint8_t flags = 0;
  int32_t relation = 0;  // NameAddressRelation; 0 for none
};
using TMbArray = std::vector<TMailbox>;

void ParseMailbox(const TBlock& text, TMailbox& mailbox);
// Appends one record per item; shape: the items' MailboxShape joined by ",".
void ParseAddressList(const TBlock& text, TMbArray& list, std::string& shape);
std::string MailboxShape(const TMailbox& mailbox);
// 1 first name then last name, 2 last then first, 3 to 8 weaker forms of
// the name in the local part (initials, abbreviations); 0 for none.
int32_t NameAddressRelation(const TMailbox& mailbox);
