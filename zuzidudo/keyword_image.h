// The compiled keyword image ("QZKW", ".kwo"): every list the spam rules
// consult, in five packed record arrays and a string pool. The compiler
// writes it; `TQzDico` reads it in place. All integers are 32-bit
// little-endian unless noted; offsets count from the image's first byte.
#pragma once

#include <cstdint>
#include <cstring>

constexpr char kKeywordMagic[4] = {'Q', 'Z', 'K', 'W'};
constexpr uint32_t kKeywordHeaderSize = 60;

// Section kinds.
constexpr uint16_t skWords = 0;
constexpr uint16_t skText = 2;
constexpr uint16_t skBytes = 3;
constexpr uint16_t skRegex = 4;

// Entry flags.
constexpr uint16_t kfRepeatable = 0x0001;
constexpr uint16_t kfText = 0x0002;
constexpr uint16_t kfDot = 0x0004;
constexpr uint16_t kfLookAlike = 0x0010;
constexpr uint16_t kfSwap = 0x0020;
constexpr uint16_t kfExtra = 0x0040;
constexpr uint16_t kfMissing = 0x0080;
constexpr uint16_t kfMarks = 0x0100;
constexpr uint16_t kfDoubled = 0x0200;
constexpr uint16_t kfTrailing = 0x0400;
constexpr uint16_t kfPlural = 0x0800;   // only in comparison results
constexpr uint16_t kfAccents = 0x1000;
constexpr uint16_t kfAuto = 0x2000;
constexpr uint16_t kfAutoReduced = 0x4000;
constexpr uint16_t kfTolerant = 0x17F0;  // any of these in a result: the match was tolerant

// Record sizes in the image.
constexpr uint32_t kSectionRecordSize = 20;
constexpr uint32_t kEntryRecordSize = 20;
constexpr uint32_t kGroupRecordSize = 12;
constexpr uint32_t kAltRecordSize = 8;
constexpr uint32_t kWordRecordSize = 8;

// The records as laid out in the image (packed, little-endian hosts read
// them directly; the loader checks every index and offset before use).
#pragma pack(push, 1)
struct TKwSection {
  uint32_t firstEntry;
  uint32_t entryCount;
  uint32_t nameOffset;
  uint32_t nameLength;
  uint16_t reserved;
  uint16_t kind;
};
struct TKwEntry {
  uint32_t first;   // word entries: first group; others: text offset in the pool
  uint32_t count;   // word entries: group count; others: text length
  int32_t score;
  uint32_t index;   // the entry's own index
  uint16_t flags;
  uint8_t initial;
  uint8_t reserved;
};
struct TKwGroup {
  uint32_t firstAlt;
  uint32_t altCount;
  uint8_t joiner;
  uint8_t reserved[3];
};
struct TKwAlt {
  uint32_t firstWord;
  uint32_t wordCount;
};
struct TKwWord {
  uint32_t offset;
  uint32_t length;
};
#pragma pack(pop)
static_assert(sizeof(TKwSection) == kSectionRecordSize && sizeof(TKwEntry) == kEntryRecordSize &&
              sizeof(TKwGroup) == kGroupRecordSize && sizeof(TKwAlt) == kAltRecordSize &&
              sizeof(TKwWord) == kWordRecordSize);

// The fourteen header integers after the magic.
struct TKwHeader {
  uint32_t headerSize, totalSize;
  uint32_t sectionCount, sectionOffset;
  uint32_t entryCount, entryOffset;
  uint32_t groupCount, groupOffset;
  uint32_t altCount, altOffset;
  uint32_t wordCount, wordOffset;
  uint32_t poolSize, poolOffset;
};
static_assert(sizeof(TKwHeader) == 56);

// `FoldUpper` with the digits mapped to "#": the initial of a word.
uint8_t FoldInitial(uint8_t b);
