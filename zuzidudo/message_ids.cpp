#include "zuzidudo/message_ids.h"

#include <cmath>
#include <string>

#include "zuzidudo/regex_helpers.h"

namespace {

bool HexValue(const TBlock& b, uint64_t& value) {
  value = 0;
  if (BlockIsEmpty(b) || b.length > 16) return false;
  for (uint32_t i = 0; i < b.length; ++i) {
    if (!InClass(b.first[i], ccHexDigit)) return false;
    value = value * 16 + HexDigitValue[static_cast<uint8_t>(b.first[i])];
  }
  return true;
}

TDateTime DateOf(int y, int m, int d) {
  TDateTime t = 0;
  TryEncodeDateTime(y, m, d, 0, 0, 0, t);
  return t;
}

// A file time within the years a genuine mailer could have written.
bool PlausibleFileTime(uint64_t fileTime, TDateTime& date, TDateTime earliest) {
  const TDateTime latest = MailDateNow() + 1000;
  if (!FileTimeInRange(fileTime, date, latest, earliest)) return false;
  date = std::floor(date * 86400.0) / 86400.0;  // milliseconds dropped
  return true;
}

}  // namespace

void TIp::Assign(uint32_t address) {
  Address = address;
  const uint8_t first = static_cast<uint8_t>(address >> 24);
  if ((first & 0x80) == 0) Class = 'A';
  else if ((first & 0xC0) == 0x80) Class = 'B';
  else if ((first & 0xE0) == 0xC0) Class = 'C';
  else if ((first & 0xF0) == 0xE0) Class = 'D';
  else Class = 'E';
  const int hostBits = Class == 'A' ? 24 : Class == 'B' ? 16 : 8;
  const uint32_t hostMask = (1u << hostBits) - 1;
  Network = address >> hostBits;
  Host = address & hostMask;
  Invalid = address == 0 || Class == 'D' || Class == 'E' || Host == hostMask;
  static const uint8_t kUnallocated[] = {5,   14,  23,  31,  36,  39,  42,  49,  78,  79,  101, 102, 103, 104,
                                         105, 107, 108, 109, 111, 119, 121, 122, 174, 175, 176, 177, 178, 179,
                                         181, 182, 183, 197};
  Unallocated = false;
  for (uint8_t u : kUnallocated)
    if (first == u) Unallocated = true;
  const uint8_t second = static_cast<uint8_t>(address >> 16);
  Private = first == 10 || first == 127 || (first == 172 && second >= 16 && second <= 31) ||
            (first == 192 && second == 168);
}

bool TIp::Assign(const TBlock& dotted) {
  TBlock rest = dotted;
  BlockTrim(rest);
  uint32_t address = 0;
  for (int i = 0; i < 4; ++i) {
    const TBlock field = BlockCutAtChar(rest, '.');
    if (BlockIsEmpty(field) || field.length > 3 || !BlockIsAllClass(field, ccDigit)) {
      Assign(0u);
      return false;
    }
    const int64_t v = BlockToIntDef(field, 256);
    if (v > 255) {
      Assign(0u);
      return false;
    }
    address = address << 8 | static_cast<uint32_t>(v);
  }
  if (!BlockIsEmpty(rest)) {
    Assign(0u);
    return false;
  }
  Assign(address);
  return true;
}

void TMimeOleId::Clear() { *this = TMimeOleId(); }

void TMimeOleId::Analyse(const TBlock& id) {
  Clear();
  TBlock text = id;
  BlockTrim(text);
  BlockStripEnclosing(text, '<', '>');
  if (!BlockRegexMatch(text, "(?i)^[0-9a-z]+\\$[0-9a-z]+\\$[0-9a-z]+@")) return;
  const TBlock local = BlockLocalPart(text);
  if (local.length <= 12) return;
  Style = true;
  for (uint32_t i = 0; i < local.length; ++i)
    if (local.first[i] != '$' && !InClass(local.first[i], ccHexDigit)) Flags |= moNotHex;
  TBlock rest = local;
  const TBlock first = BlockCutAtChar(rest, '$');
  const TBlock second = BlockCutAtChar(rest, '$');
  const TBlock third = rest;
  if (first.length <= 7 || second.length != 8) {
    Flags |= moShortField;
  } else {
    uint64_t counter = 0, high = 0, low = 0;
    if (first.length > 8 && HexValue(BlockSub(first, 0, first.length - 8), counter)) Counter = static_cast<int64_t>(counter);
    const bool hex = HexValue(BlockSub(first, first.length - 8, 8), high) && HexValue(second, low);
    // The low half's first byte in memory (its last two digits as written)
    // has a clear low nibble in what a genuine mailer writes.
    if (!hex || HexDigitValue[static_cast<uint8_t>(second.first[7])] != 0) Flags |= moBadDate;
    if (hex) {
      FileTime = high << 32 | low;
      if (!PlausibleFileTime(FileTime, Date, DateOf(2000, 1, 1))) Flags |= moBadDate;
    }
  }
  uint64_t ip = 0;
  if (third.length != 8 || !HexValue(third, ip)) {
    Flags |= moShortField;
  } else {
    const uint32_t v = static_cast<uint32_t>(ip);
    Ip.Assign((v & 0xFF) << 24 | (v >> 8 & 0xFF) << 16 | (v >> 16 & 0xFF) << 8 | v >> 24);
    if (Ip.Invalid) Flags |= moBadIp;
  }
}

void TMimeOleBound::Clear() { *this = TMimeOleBound(); }

void TMimeOleBound::Analyse(const TBlock& boundary) {
  Clear();
  if (!BlockContains(boundary, "_nextpart_")) return;
  TBlockRegex withCounter, plain;
  withCounter.Compile("_NextPart_([0-9a-zA-Z]{3})_([0-9a-zA-Z]{4,5})_([0-9a-zA-Z]{8})\\.([0-9a-zA-Z]{8})$");
  plain.Compile("^_NextPart_([0-9a-zA-Z]{3})_([0-9a-zA-Z]{8})\\.([0-9a-zA-Z]{8})$");
  TBlock high, low;
  if (withCounter.Exec(boundary)) {
    Style = true;
    uint64_t counter = 0;
    if (HexValue(withCounter.Group(2), counter)) Counter = static_cast<int64_t>(counter);
    else Forged = true;
    high = withCounter.Group(3);
    low = withCounter.Group(4);
  } else if (plain.Exec(boundary)) {
    Style = true;
    high = plain.Group(2);
    low = plain.Group(3);
  } else {
    return;
  }
  uint64_t h = 0, l = 0;
  if (!HexValue(high, h) || !HexValue(low, l)) {
    Forged = true;
    return;
  }
  FileTime = h << 32 | l;
  if (!PlausibleFileTime(FileTime, Date, DateOf(1990, 1, 1))) Forged = true;
}
