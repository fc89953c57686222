// Forensics of a message's identifiers: an IPv4 address classified, the
// message ids that a MIME-OLE mailer writes ("counter+time$time$ip@host")
// and its "_NextPart_" boundaries, both of which carry a file time that a
// forger rarely gets right.
#pragma once

#include <cstdint>

#include "zuzidudo/block.h"
#include "zuzidudo/mail_date.h"

class TIp {
 public:
  TIp() = default;
  explicit TIp(uint32_t address) { Assign(address); }
  explicit TIp(const TBlock& dotted) { Assign(dotted); }
  void Assign(uint32_t address);
  // Four decimal fields; anything else leaves an invalid 0.0.0.0.
  bool Assign(const TBlock& dotted);

  uint32_t Address = 0;  // first byte in the high bits
  bool Invalid = true;
  bool Unallocated = false;
  char Class = 'A';
  uint32_t Network = 0, Host = 0;
  bool Private = false;
};

constexpr uint8_t moShortField = 0x1;  // a field of the wrong length
constexpr uint8_t moBadDate = 0x2;
constexpr uint8_t moBadIp = 0x4;
constexpr uint8_t moNotHex = 0x8;

class TMimeOleId {
 public:
  void Clear();
  void Analyse(const TBlock& id);

  bool Style = false;
  uint8_t Flags = 0;
  TDateTime Date = 0;
  uint64_t FileTime = 0;
  int64_t Counter = -1;
  TIp Ip;
};

class TMimeOleBound {
 public:
  void Clear();
  void Analyse(const TBlock& boundary);

  bool Style = false;
  bool Forged = false;
  TDateTime Date = 0;
  uint64_t FileTime = 0;
  int64_t Counter = -1;
};
