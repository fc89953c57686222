// Charsets of the spam-scoring library: every text is analysed as
// Windows-1252. Bytes of other charsets are translated through Unicode back
// into Windows-1252; characters it cannot hold become marker bytes naming
// their script, which `TZoneCount` counts before they are turned into "#".
#pragma once

#include <cstdint>

#include "zuzidudo/block.h"

// Marker bytes written for characters Windows-1252 cannot show.
constexpr uint8_t kMarkCyrillic = 0x81;
constexpr uint8_t kMarkGreek = 0x8D;  // and combining marks
constexpr uint8_t kMarkAsian = 0x90;
constexpr uint8_t kMarkUnknown = 0x8F;
constexpr uint8_t kUndefinedByte = 0x7F;  // a code page position without a character
constexpr uint32_t kUndefinedCodePoint = 0xFFFF;

constexpr int kZoneCount = 10;
// Zone of a Windows-1252 byte (0 controls, 1 letters, 2 signs, 3 digits,
// 4 rare letters, 5 to 9 the markers).
uint8_t ByteZone(uint8_t b);

class TZoneCount {
 public:
  uint32_t Counts[kZoneCount] = {};
  void Clear();
};

enum TCharsetKind : uint16_t {
  ckUnknown = 0,
  ckWindows = 1,
  ckIso8859 = 2,
  ckUtf = 3,
  ckAsciiKoi8 = 4,
  ckIso2022 = 5,
  ckAsian = 6,
};

class TCharset {
 public:
  TBlock Name;        // over the name as found in the message
  uint16_t Type = 0;  // number within its kind
  uint16_t Kind = ckUnknown;
  TZoneCount Zones;

  void Clear();
  bool IsKnown() const { return !BlockIsEmpty(Name); }
  // An empty slice is ignored.
  void SetName(const TBlock& name);
  // Counts every byte in its zone, then turns the markers into "#" in place.
  void CountZones(TBlock& text);
  void AddZones(const TCharset& other);
  bool IsScript(uint32_t zone) const;
};

// Unicode code point to the Windows-1252 byte that shows it best.
uint8_t MapCodePoint(uint32_t codePoint);

// Translates `source` into `dest` by the charset's kind. dest.length is the
// room on entry (the output is never longer than the source, so dest may be
// the source itself) and the number of bytes written on return. False only
// for an unknown charset when the text was left as it is.
bool ConvertText(const TCharset& charset, const TBlock& source, TBlock& dest);

// Number of recognised ISO-2022 escape sequences in the text.
uint32_t CountIso2022Escapes(const TBlock& text);
