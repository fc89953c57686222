// Open-addressing hash tables keyed by text slices, and their flat binary
// image ("H", or "N" in network byte order for the main program) that can be
// saved, loaded as a copy, or attached in place read-only.
// Plain C++ (no Qt): the main program links this too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zuzidudo/block.h"

class TBlockList;

// Allocator of the slot tables: a large table gets memory on huge pages
// where the system offers them, since lookups land on random slots and would
// otherwise miss the address translation cache on nearly every probe.
template <class T>
struct TSlotAllocator {
  using value_type = T;
  TSlotAllocator() = default;
  template <class U>
  TSlotAllocator(const TSlotAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateSlots(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { FreeSlots(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const TSlotAllocator<U>&) const { return true; }
  static void* AllocateSlots(size_t bytes);
  static void FreeSlots(void* p, size_t bytes);
};

// The value of a slot: a pointer to a value record, or the value itself when
// the table keeps no records (a count, a small integer).
using THashValue = uintptr_t;

// Flag bits of a table.
constexpr uint32_t hfFoldMask = 0x3;
constexpr uint32_t hfFoldNone = 0;          // keys compare byte for byte
constexpr uint32_t hfFoldLowerAccents = 1;  // the default: case ignored, accents kept
constexpr uint32_t hfFoldAscii = 2;
constexpr uint32_t hfFoldAsciiLower = 3;
constexpr uint32_t hfReadOnly = 0x4;
constexpr uint32_t hfDuplicates = 0x8;

// Which deliverable's behaviour a table keeps (see THashFile): the library's,
// or the main program's older one (always copies keys, no duplicates, accepts
// "N" images, always copies a loaded image, saves empty tables too).
enum class THashForm { Library, Program };

class THashTab {
 public:
  static constexpr double kScatter = 0.6180339887498949;
  static constexpr double kSlotRatio = 1.25;

  explicit THashTab(uint32_t flags = hfFoldLowerAccents, THashForm form = THashForm::Library);
  THashTab(const THashTab&) = delete;
  THashTab& operator=(const THashTab&) = delete;
  virtual ~THashTab();

  double ScatterFactor = kScatter;
  double SlotRatio = kSlotRatio;

  int32_t SlotCount() const { return FSlotCount; }
  uint32_t Capacity() const { return FCapacity; }
  uint32_t EntryCount() const { return FEntryCount; }
  uint32_t Flags() const { return FFlags; }
  THashForm Form() const { return FForm; }
  bool ReadOnly() const { return (FFlags & hfReadOnly) != 0; }
  // Only on an empty table: changing how keys compare would strand them.
  bool SetFlags(uint32_t flags);
  // Replaces the folding table chosen by the flags (256 bytes; nil: none).
  void SetCustomTable(const uint8_t* table);

  virtual void SetCapacity(uint32_t n);
  virtual void FreeEntry(int32_t slot);
  virtual void PutValue(std::string& stream, THashValue value, uint32_t size) const;
  virtual void Clear();
  virtual void DeleteAt(int32_t index);
  virtual void Pack();
  // For descendants whose value records hold integers ("N" images).
  virtual void SwapValues(char* records, uint32_t count, bool toNetwork) const;

  bool Add(const TBlock& key, THashValue value);
  bool Insert(const TBlock& key, THashValue value, int32_t& index);
  int32_t IndexOf(const TBlock& key) const;
  bool Contains(const TBlock& key) const { return IndexOf(key) != -1; }
  bool Contains(std::string_view key) const { return Contains(BlockFromString(key)); }
  int32_t FindValue(const TBlock& key, THashValue& value) const;
  int32_t FindNext(int32_t index) const;
  TBlock GetKey(int32_t index) const;
  THashValue ValueAt(int32_t index) const;
  void SetValueAt(int32_t index, THashValue value);
  int32_t First() const;
  int32_t Next(int32_t index) const;
  void KeysToList(TBlockList& list) const;
  void SaveToStream(std::string& stream, int32_t valueSize, bool networkOrder = false) const;
  // Written atomically (a temporary beside it, then renamed). False when the
  // file could not be written; an empty table writes nothing in the library.
  bool SaveToFileName(const std::string& name, int32_t valueSize, bool networkOrder = false) const;

 protected:
  // A slot holds its key as a slice (values beside them in FSlotValues,
  // which lookups do not touch): a slot is used when it has a key, deleted
  // when its length is kDeletedLength, empty otherwise. The image keeps the
  // 16-byte form with the slot's index.
  struct Slot {
    TBlock key;
    uint32_t hash = 0;  // of the key, so that probes and rebuilds rarely touch key bytes
  };
  static constexpr uint32_t kDeletedLength = UINT32_MAX;
  static bool Used(const Slot& s) { return s.key.first != nullptr && s.key.length != kDeletedLength; }
  static bool Free(const Slot& s) { return s.key.first == nullptr && s.key.length == 0; }
  static constexpr int32_t kEmpty = -1;
  static constexpr int32_t kDeleted = -2;

  const uint8_t* Table() const;
  uint32_t Hash(const char* p, uint32_t n) const;
  uint32_t Home(uint32_t h) const;
  bool KeyEquals(const char* a, const char* b, uint32_t n) const;
  bool IsUsed(int32_t i) const;
  int32_t SlotIndexField(int32_t i) const;
  uint32_t SlotKeyLength(int32_t i) const;
  const char* SlotKey(int32_t i) const;
  THashValue SlotValueField(int32_t i) const;
  // Key and value record bounds for descendants that free what they own.
  bool InPlace() const { return FImageSlots != nullptr; }
  void ResetTable();  // drops the slots and any attached image, keeps flags

  // Installs a checked image: copied into owned pools or attached in place.
  struct ImageInfo;
  static bool ParseImage(const TBlock& image, bool program, ImageInfo& info, std::vector<char>& converted);

  THashForm FForm;
  int32_t FSlotCount = 0;
  uint32_t FCapacity = 0;
  uint32_t FEntryCount = 0;
  std::vector<Slot, TSlotAllocator<Slot>> FSlots;
  std::vector<THashValue> FSlotValues;
  uint32_t FFlags;
  const char* FKeyBase = nullptr;    // in place only
  const char* FValueBase = nullptr;  // in place only
  const uint8_t* FCustomTable = nullptr;
  const char* FImageSlots = nullptr;  // the slots of an image attached in place

  friend class THashFile;
};

class THashFile : public THashTab {
 public:
  explicit THashFile(uint32_t flags = hfFoldLowerAccents, THashForm form = THashForm::Library);
  ~THashFile() override;

  int32_t ValueSize() const { return FValueSize; }
  // Clears the table when the size changes.
  void SetValueSize(int32_t size);
  bool OwnsKeys() const { return FOwnsKeys; }
  void SetOwnsKeys(bool owns);
  uint32_t OwnedKeyCount() const { return FOwnedKeyCount; }
  const std::string& FileName() const { return FFileName; }

  void FreeEntry(int32_t slot) override;
  void Clear() override;

  bool FindOrAddKey(const TBlock& key, int32_t& index);
  // value: the zero-filled record (value size above 0) or the stored value.
  bool AddValue(const TBlock& key, THashValue& value);
  bool SetKeyValue(const TBlock& key, THashValue value);
  bool AddString(std::string_view s);

  // Saves under the name given, or the remembered one when it is empty.
  bool SaveToFile(const std::string& name = {});
  // False (table left empty) for a truncated, forged or unknown image. The
  // program form also gives the bytes after the image in rest.
  virtual bool LoadImage(const TBlock& image, TBlock* rest = nullptr);
  virtual bool AttachImage(const TBlock& image);

 protected:
  char* CopyKey(const TBlock& key);
  bool IsSharedKey(int32_t slot) const;

  int32_t FValueSize = -1;
  bool FOwnsKeys = true;
  uint32_t FOwnedKeyCount = 0;
  bool FClearing = false;
  std::string FFileName;

 private:
  struct Arena;
  std::unique_ptr<Arena> FKeys;    // owned key copies and the key pool
  std::unique_ptr<Arena> FValues;  // value records and the value pool
};

using TIndexList = std::vector<int32_t>;

// Counts per key (value size 0: the count sits in the slot), with a rank order.
class THashCount : public THashFile {
 public:
  explicit THashCount(uint32_t flags = hfFoldLowerAccents);

  void Pack() override;
  bool LoadImage(const TBlock& image, TBlock* rest = nullptr) override;
  virtual void ClearCounts();
  virtual void DeleteCount(int32_t index);

  void Increment(const TBlock& key, int32_t amount = 1);
  const TIndexList& RankIndex();
  TBlock KeyByRank(int32_t rank);
  int32_t CountAt(int32_t index) const;

 private:
  TIndexList FIndex;
  bool FRankCurrent = true;
};
