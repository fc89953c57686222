#include "zuzidudo/hash_tab.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "zuzidudo/block_list.h"

namespace {

constexpr uint32_t kHeaderSize = 48;  // twelve integers after the marker

uint32_t ReadU32(const char* p, bool bigEndian) {
  uint8_t b[4];
  std::memcpy(b, p, 4);
  if (bigEndian) return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void AppendU32(std::string& s, uint32_t v, bool bigEndian) {
  char b[4];
  if (bigEndian) {
    b[0] = char(v >> 24); b[1] = char(v >> 16); b[2] = char(v >> 8); b[3] = char(v);
  } else {
    b[0] = char(v); b[1] = char(v >> 8); b[2] = char(v >> 16); b[3] = char(v >> 24);
  }
  s.append(b, 4);
}

}  // namespace

// ---- slot memory ---------------------------------------------------------

namespace {
constexpr size_t kHugePage = 2 * 1024 * 1024;
constexpr size_t kHugeFrom = 4 * kHugePage;
}  // namespace

template <class T>
void* TSlotAllocator<T>::AllocateSlots(size_t bytes) {
  if (bytes < kHugeFrom) return ::operator new(bytes);
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: refused, the table still works
#endif
  return p;
}

template <class T>
void TSlotAllocator<T>::FreeSlots(void* p, size_t bytes) {
  if (bytes < kHugeFrom) ::operator delete(p);
  else std::free(p);
}

// ---- THashTab -----------------------------------------------------------

struct THashTab::ImageInfo {
  bool network = false;
  uint32_t total = 0;
  uint32_t flags = 0;
  int32_t slotCount = 0;
  uint32_t capacity = 0;
  uint32_t entryCount = 0;
  uint32_t valueSize = 0;
  uint32_t keyBytes = 0;
  uint32_t valueBytes = 0;
  const char* slots = nullptr;   // slot bytes (host order in `converted` for "N")
  const char* keys = nullptr;
  const char* values = nullptr;  // nil without value bytes
};

THashTab::THashTab(uint32_t flags, THashForm form) : FForm(form), FFlags(flags & ~hfReadOnly) {
  if (form == THashForm::Program) FFlags &= ~hfDuplicates;
}

THashTab::~THashTab() = default;

bool THashTab::SetFlags(uint32_t flags) {
  if (ReadOnly() || FEntryCount != 0) return false;
  FFlags = flags;
  if (FForm == THashForm::Program) FFlags &= ~hfDuplicates;
  return true;
}

void THashTab::SetCustomTable(const uint8_t* table) {
  if (!ReadOnly() && FEntryCount == 0) FCustomTable = table;
}

const uint8_t* THashTab::Table() const {
  if (FCustomTable) return FCustomTable;
  switch (FFlags & hfFoldMask) {
    case hfFoldLowerAccents: return FoldLowerAccents;
    case hfFoldAscii: return FoldAscii;
    case hfFoldAsciiLower: return FoldAsciiLower;
    default: return FoldIdentity;
  }
}

// h = h * 131 + T[b] for every byte, computed eight bytes a step with the
// powers of 131 so that the multiplications do not wait on each other; the
// result is the same in 32-bit wrapping arithmetic.
template <bool kIdentity>
static uint32_t HashBytes(const uint8_t* t, const char* p, uint32_t n) {
  constexpr uint32_t P1 = 131, P2 = P1 * P1, P3 = P2 * P1, P4 = P3 * P1, P5 = P4 * P1, P6 = P5 * P1,
                     P7 = P6 * P1, P8 = P7 * P1;
  auto at = [&](uint32_t i) -> uint32_t {
    const uint8_t b = static_cast<uint8_t>(p[i]);
    return kIdentity ? b : t[b];
  };
  uint32_t h = 0;
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8)
    h = h * P8 + at(i) * P7 + at(i + 1) * P6 + at(i + 2) * P5 + at(i + 3) * P4 + at(i + 4) * P3 + at(i + 5) * P2 +
        at(i + 6) * P1 + at(i + 7);
  for (; i < n; ++i) h = h * P1 + at(i);
  return h;
}

uint32_t THashTab::Hash(const char* p, uint32_t n) const {
  const uint8_t* t = Table();
  return t == FoldIdentity ? HashBytes<true>(t, p, n) : HashBytes<false>(t, p, n);
}

uint32_t THashTab::Home(uint32_t h) const {
  const double x = static_cast<double>(h) * ScatterFactor;
  const double frac = x - static_cast<double>(static_cast<uint64_t>(x));
  const uint32_t home = static_cast<uint32_t>(frac * FSlotCount);
  return home < static_cast<uint32_t>(FSlotCount) ? home : 0;
}

bool THashTab::KeyEquals(const char* a, const char* b, uint32_t n) const {
  if (std::memcmp(a, b, n) == 0) return true;
  const uint8_t* t = Table();
  if (t == FoldIdentity) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (t[static_cast<uint8_t>(a[i])] != t[static_cast<uint8_t>(b[i])]) return false;
  return true;
}

int32_t THashTab::SlotIndexField(int32_t i) const {
  if (FImageSlots) return static_cast<int32_t>(ReadU32(FImageSlots + size_t(i) * 16, false));
  const Slot& s = FSlots[size_t(i)];
  return Used(s) ? i : s.key.length == kDeletedLength ? kDeleted : kEmpty;
}

uint32_t THashTab::SlotKeyLength(int32_t i) const {
  if (FImageSlots) return ReadU32(FImageSlots + size_t(i) * 16 + 4, false);
  return FSlots[size_t(i)].key.length;
}

const char* THashTab::SlotKey(int32_t i) const {
  if (FImageSlots) return FKeyBase + ReadU32(FImageSlots + size_t(i) * 16 + 8, false);
  return FSlots[size_t(i)].key.first;
}

THashValue THashTab::SlotValueField(int32_t i) const {
  if (FImageSlots) return ReadU32(FImageSlots + size_t(i) * 16 + 12, false);
  return FSlotValues[size_t(i)];
}

bool THashTab::IsUsed(int32_t i) const {
  return i >= 0 && i < FSlotCount && SlotIndexField(i) == i;
}

void THashTab::ResetTable() {
  FSlots.clear();
  FSlots.shrink_to_fit();
  FSlotValues.clear();
  FSlotValues.shrink_to_fit();
  FSlotCount = 0;
  FCapacity = 0;
  FEntryCount = 0;
  FKeyBase = nullptr;
  FValueBase = nullptr;
  FImageSlots = nullptr;
  FFlags &= ~hfReadOnly;
}

void THashTab::SetCapacity(uint32_t n) {
  if (ReadOnly() || n < FEntryCount || n == FCapacity) return;
  const double wanted = std::nearbyint(static_cast<double>(n) * SlotRatio);  // halves to even
  const double count = std::max(wanted, static_cast<double>(n) + 1);
  if (count > static_cast<double>(INT32_MAX) / 2) throw std::bad_alloc();
  std::vector<Slot, TSlotAllocator<Slot>> old;
  std::vector<THashValue> oldValues;
  old.swap(FSlots);
  oldValues.swap(FSlotValues);
  FSlots.assign(static_cast<size_t>(count), Slot{});
  FSlotValues.assign(static_cast<size_t>(count), 0);
  FCapacity = n;
  FSlotCount = static_cast<int32_t>(count);
  FEntryCount = 0;
  for (size_t i = 0; i < old.size(); ++i) {
    const Slot& s = old[i];
    if (!Used(s)) continue;
    uint32_t home = Home(s.hash);
    while (FSlots[home].key.first) home = home + 1 == uint32_t(FSlotCount) ? 0 : home + 1;
    FSlots[home] = s;
    FSlotValues[home] = oldValues[i];
    ++FEntryCount;
  }
}

void THashTab::FreeEntry(int32_t slot) {
  if (ReadOnly() || slot < 0 || slot >= FSlotCount) return;
  Slot& s = FSlots[size_t(slot)];
  const bool deleted = s.key.length == kDeletedLength;
  BlockClear(s.key);
  if (deleted) s.key.length = kDeletedLength;  // still passed over by the probes
  FSlotValues[size_t(slot)] = 0;
}

void THashTab::PutValue(std::string& stream, THashValue value, uint32_t size) const {
  if (value) stream.append(reinterpret_cast<const char*>(value), size);
  else stream.append(size, '\0');
}

void THashTab::Clear() {
  if (ReadOnly()) return;
  for (int32_t i = 0; i < FSlotCount; ++i)
    if (Used(FSlots[size_t(i)])) FreeEntry(i);
  ResetTable();
}

void THashTab::DeleteAt(int32_t index) {
  if (ReadOnly() || !IsUsed(index)) return;
  FSlots[size_t(index)].key.length = kDeletedLength;
  FreeEntry(index);
  --FEntryCount;
}

void THashTab::Pack() {
  if (!ReadOnly()) SetCapacity(FEntryCount);
}

void THashTab::SwapValues(char*, uint32_t, bool) const {}

// The free slot for a new key, or -1 with `existing` set when an equal key
// is there already (and duplicates are not allowed). Unlike a walk that
// stops at the first deleted slot, this goes on to the end of the probe run
// so that a key stored past a deleted slot is still found.
namespace {
struct Probe {
  int32_t freeSlot = -1;
  int32_t existing = -1;
};
}  // namespace

bool THashTab::Insert(const TBlock& key, THashValue value, int32_t& index) {
  index = -1;
  if (ReadOnly() || BlockIsEmpty(key)) return false;
  if (FEntryCount >= FCapacity) SetCapacity(std::max<uint32_t>(FCapacity * 2, 32));
  const bool duplicates = (FFlags & hfDuplicates) != 0;
  const uint32_t hash = Hash(key.first, key.length);
  uint32_t i = Home(hash);
  int32_t freeSlot = -1;
  for (int32_t k = 0; k < FSlotCount; ++k) {
    const Slot& s = FSlots[i];
    if (Free(s)) {
      if (freeSlot < 0) freeSlot = static_cast<int32_t>(i);
      break;
    }
    if (!Used(s)) {
      if (freeSlot < 0) freeSlot = static_cast<int32_t>(i);
      if (duplicates) break;
    } else if (!duplicates && s.hash == hash && s.key.length == key.length && KeyEquals(s.key.first, key.first, key.length)) {
      index = static_cast<int32_t>(i);
      return false;
    }
    i = i + 1 == uint32_t(FSlotCount) ? 0 : i + 1;
  }
  if (freeSlot < 0) return false;  // cannot happen: there are more slots than entries
  FSlots[size_t(freeSlot)] = Slot{key, hash};
  FSlotValues[size_t(freeSlot)] = value;
  ++FEntryCount;
  index = freeSlot;
  return true;
}

bool THashTab::Add(const TBlock& key, THashValue value) {
  int32_t index;
  return Insert(key, value, index);
}

int32_t THashTab::IndexOf(const TBlock& key) const {
  if (FSlotCount == 0 || BlockIsEmpty(key)) return -1;
  const uint32_t hash = Hash(key.first, key.length);
  uint32_t i = Home(hash);
  if (!FImageSlots) {
    for (int32_t k = 0; k < FSlotCount; ++k) {
      const Slot& s = FSlots[i];
      if (s.hash == hash && s.key.length == key.length && s.key.first && KeyEquals(s.key.first, key.first, key.length))
        return static_cast<int32_t>(i);
      if (Free(s)) return -1;
      i = i + 1 == uint32_t(FSlotCount) ? 0 : i + 1;
    }
    return -1;
  }
  for (int32_t k = 0; k < FSlotCount; ++k) {
    const int32_t idx = SlotIndexField(static_cast<int32_t>(i));
    if (idx == kEmpty) return -1;
    if (idx == static_cast<int32_t>(i) && SlotKeyLength(idx) == key.length && KeyEquals(SlotKey(idx), key.first, key.length))
      return idx;
    i = i + 1 == uint32_t(FSlotCount) ? 0 : i + 1;
  }
  return -1;
}

int32_t THashTab::FindValue(const TBlock& key, THashValue& value) const {
  const int32_t i = IndexOf(key);
  value = i >= 0 ? ValueAt(i) : 0;
  return i;
}

int32_t THashTab::FindNext(int32_t index) const {
  if (!IsUsed(index)) return -1;
  const char* key = SlotKey(index);
  const uint32_t length = SlotKeyLength(index);
  int32_t i = index;
  for (int32_t k = 1; k < FSlotCount; ++k) {
    i = i + 1 == FSlotCount ? 0 : i + 1;
    const int32_t idx = SlotIndexField(i);
    if (idx == kEmpty) return -1;
    if (idx == i && SlotKeyLength(i) == length && KeyEquals(SlotKey(i), key, length)) return i;
  }
  return -1;
}

TBlock THashTab::GetKey(int32_t index) const {
  if (!IsUsed(index)) return {};
  return BlockFromBuffer(SlotKey(index), SlotKeyLength(index));
}

THashValue THashTab::ValueAt(int32_t index) const {
  if (index < 0 || index >= FSlotCount) return 0;
  const THashValue field = SlotValueField(index);
  if (FValueBase) return reinterpret_cast<THashValue>(FValueBase + field);
  return field;
}

void THashTab::SetValueAt(int32_t index, THashValue value) {
  if (ReadOnly() || index < 0 || index >= FSlotCount) return;
  FSlotValues[size_t(index)] = value;
}

int32_t THashTab::First() const { return Next(-1); }

int32_t THashTab::Next(int32_t index) const {
  for (int32_t i = std::max(index + 1, 0); i < FSlotCount; ++i)
    if (SlotIndexField(i) == i) return i;
  return -1;
}

void THashTab::KeysToList(TBlockList& list) const {
  for (int32_t i = First(); i >= 0; i = Next(i)) list.AddBlock(GetKey(i), false, true);
}

void THashTab::SaveToStream(std::string& stream, int32_t valueSize, bool networkOrder) const {
  const uint32_t v = valueSize > 0 ? static_cast<uint32_t>(valueSize) : 0;
  uint64_t keyBytes = 0;
  for (int32_t i = First(); i >= 0; i = Next(i)) keyBytes += SlotKeyLength(i);
  const uint64_t slotBytes = uint64_t(FSlotCount) * 16;
  const uint64_t valueBytes = uint64_t(FEntryCount) * v;
  const uint64_t total = kHeaderSize + slotBytes + keyBytes + valueBytes;
  if (total > UINT32_MAX) throw std::length_error("hash image larger than 4 GB");
  std::string slots, keys, values;
  slots.reserve(size_t(slotBytes));
  keys.reserve(size_t(keyBytes));
  values.reserve(size_t(valueBytes));
  for (int32_t i = 0; i < FSlotCount; ++i) {
    const int32_t idx = SlotIndexField(i);
    if (idx != i) {
      AppendU32(slots, static_cast<uint32_t>(idx < 0 ? idx : kDeleted), networkOrder);
      AppendU32(slots, 0, networkOrder);
      AppendU32(slots, 0, networkOrder);
      AppendU32(slots, 0, networkOrder);
      continue;
    }
    const uint32_t length = SlotKeyLength(i);
    AppendU32(slots, static_cast<uint32_t>(i), networkOrder);
    AppendU32(slots, length, networkOrder);
    AppendU32(slots, static_cast<uint32_t>(keys.size()), networkOrder);
    if (v > 0) {
      AppendU32(slots, static_cast<uint32_t>(values.size()), networkOrder);
      PutValue(values, ValueAt(i), v);
    } else {
      AppendU32(slots, static_cast<uint32_t>(SlotValueField(i)), networkOrder);
    }
    keys.append(SlotKey(i), length);
  }
  if (networkOrder && !values.empty()) SwapValues(values.data(), FEntryCount, true);
  const uint32_t keyOffset = kHeaderSize + static_cast<uint32_t>(slotBytes);
  stream.push_back(networkOrder ? 'N' : 'H');
  AppendU32(stream, static_cast<uint32_t>(total), networkOrder);
  AppendU32(stream, FFlags & ~hfReadOnly, networkOrder);
  AppendU32(stream, static_cast<uint32_t>(FSlotCount), networkOrder);
  AppendU32(stream, FCapacity, networkOrder);
  AppendU32(stream, FEntryCount, networkOrder);
  AppendU32(stream, v, networkOrder);
  AppendU32(stream, kHeaderSize, networkOrder);
  AppendU32(stream, static_cast<uint32_t>(slotBytes), networkOrder);
  AppendU32(stream, keyOffset, networkOrder);
  AppendU32(stream, static_cast<uint32_t>(keyBytes), networkOrder);
  AppendU32(stream, valueBytes ? keyOffset + static_cast<uint32_t>(keyBytes) : 0, networkOrder);
  AppendU32(stream, static_cast<uint32_t>(valueBytes), networkOrder);
  stream += slots;
  stream += keys;
  stream += values;
}

bool THashTab::SaveToFileName(const std::string& name, int32_t valueSize, bool networkOrder) const {
  if (name.empty()) return false;
  if (FEntryCount == 0 && FForm == THashForm::Library) return false;
  std::string image;
  SaveToStream(image, valueSize, networkOrder);
  const std::string temp = name + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, name, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

// Checks every field of an image before anything of it is used: lengths and
// offsets against the bytes present, each used slot's key and value record
// within their sections, and the counts against each other, so that a
// truncated or forged image is refused instead of read past its end.
bool THashTab::ParseImage(const TBlock& image, bool program, ImageInfo& info, std::vector<char>& converted) {
  if (!image.first || image.length < 1 + kHeaderSize) return false;
  const char marker = image.first[0];
  if (program && marker != 'N' && marker != 'H') return false;
  info.network = marker == 'N';
  const char* h = image.first + 1;
  uint32_t f[12];
  for (int i = 0; i < 12; ++i) f[i] = ReadU32(h + 4 * i, info.network);
  info.total = f[0];
  info.flags = f[1] & ~hfReadOnly;
  const uint32_t slotCount = f[2];
  info.capacity = f[3];
  info.entryCount = f[4];
  info.valueSize = f[5];
  const uint32_t slotOffset = f[6], slotBytes = f[7], keyOffset = f[8];
  info.keyBytes = f[9];
  const uint32_t valueOffset = f[10];
  info.valueBytes = f[11];
  if (uint64_t(info.total) > uint64_t(image.length) - 1) return false;
  if (slotCount > uint32_t(INT32_MAX) / 16) return false;
  const uint64_t expect = uint64_t(slotCount) * 16 + info.keyBytes + info.valueBytes + kHeaderSize;
  if (expect != info.total) return false;
  if (slotOffset != kHeaderSize || slotBytes != slotCount * 16 || keyOffset != kHeaderSize + slotBytes) return false;
  if (info.valueBytes ? uint64_t(valueOffset) != uint64_t(keyOffset) + info.keyBytes : valueOffset != 0) return false;
  if (uint64_t(info.entryCount) * info.valueSize != info.valueBytes) return false;
  if (info.valueSize > 0 && info.entryCount > 0 && info.valueBytes == 0) return false;
  // The probe walks rely on a free slot existing.
  if (slotCount == 0 ? (info.entryCount != 0 || info.capacity != 0)
                     : (info.entryCount > info.capacity || info.capacity >= slotCount))
    return false;
  info.slotCount = static_cast<int32_t>(slotCount);
  const char* slots = h + slotOffset;
  if (info.network) {
    // Host order copy of the slots, so that both forms read them alike.
    converted.resize(slotBytes);
    for (uint32_t i = 0; i < slotCount * 4; ++i) {
      const uint32_t v = ReadU32(slots + 4 * i, true);
      char* p = converted.data() + 4 * i;
      p[0] = char(v); p[1] = char(v >> 8); p[2] = char(v >> 16); p[3] = char(v >> 24);
    }
    slots = converted.data();
  }
  uint32_t used = 0;
  for (uint32_t i = 0; i < slotCount; ++i) {
    const char* s = slots + size_t(i) * 16;
    const int32_t idx = static_cast<int32_t>(ReadU32(s, false));
    if (idx == kEmpty || idx == kDeleted) continue;
    if (idx != static_cast<int32_t>(i)) return false;
    const uint32_t length = ReadU32(s + 4, false);
    const uint32_t keyAt = ReadU32(s + 8, false);
    if (length == 0 || uint64_t(keyAt) + length > info.keyBytes) return false;
    if (info.valueSize > 0 && uint64_t(ReadU32(s + 12, false)) + info.valueSize > info.valueBytes) return false;
    ++used;
  }
  if (used != info.entryCount) return false;
  info.slots = slots;
  info.keys = h + keyOffset;
  info.values = info.valueBytes ? h + valueOffset : nullptr;
  return true;
}

template struct TSlotAllocator<THashTab::Slot>;
template struct TSlotAllocator<char>;

// ---- THashFile ----------------------------------------------------------

// Owned keys and value records live in chunks that never move, so a slot's
// pointer stays valid while the slot table is rebuilt. Bytes of deleted
// entries are given back when the table is cleared. Chunks double in size as
// the table grows, so that the keys of a large table lie in a few big chunks
// on huge pages: a lookup in random order then costs one cache miss for the
// key copy, not a page walk as well.
struct THashFile::Arena {
  static constexpr size_t kChunk = 64 * 1024;
  static constexpr size_t kMaxChunk = 32 * 1024 * 1024;
  struct Chunk {
    char* p;
    size_t size;
  };
  std::vector<Chunk> chunks;
  char* cur = nullptr;
  size_t room = 0;
  size_t next = kChunk;

  ~Arena() { Reset(); }

  static char* Get(size_t size) { return static_cast<char*>(TSlotAllocator<char>::AllocateSlots(size)); }

  char* Alloc(size_t n, bool zero) {
    if (n > room) {
      if (n >= next) {  // a large block of its own; keep filling the current chunk
        chunks.push_back({Get(n), n});
        char* p = chunks.back().p;
        if (zero) std::memset(p, 0, n);
        return p;
      }
      chunks.push_back({Get(next), next});
      cur = chunks.back().p;
      room = next;
      next = std::min(next * 2, kMaxChunk);
    }
    char* p = cur;
    cur += n;
    room -= n;
    if (zero) std::memset(p, 0, n);
    return p;
  }
  void Reset() {
    for (const Chunk& c : chunks) TSlotAllocator<char>::FreeSlots(c.p, c.size);
    chunks.clear();
    cur = nullptr;
    room = 0;
    next = kChunk;
  }
};

THashFile::THashFile(uint32_t flags, THashForm form)
    : THashTab(flags, form), FKeys(std::make_unique<Arena>()), FValues(std::make_unique<Arena>()) {}

// Freeing a table clears it first: every entry's key slice is emptied and
// its copy given back, as Clear does.
THashFile::~THashFile() { Clear(); }

void THashFile::SetValueSize(int32_t size) {
  if (ReadOnly() || size == FValueSize) return;
  Clear();
  FValueSize = size;
}

void THashFile::SetOwnsKeys(bool owns) {
  if (FForm == THashForm::Program || owns == FOwnsKeys || ReadOnly()) return;
  Clear();
  FOwnsKeys = owns;
}

// Entries that share a key are equal keys with one home slot, so they lie in
// the same run of slots between two empty ones (deleting leaves a marker,
// never an empty slot): only that run is searched.
bool THashFile::IsSharedKey(int32_t slot) const {
  if (!(FFlags & hfDuplicates)) return false;
  const char* key = FSlots[size_t(slot)].key.first;
  const int32_t n = FSlotCount;
  for (int32_t k = 1, i = slot; k < n; ++k) {
    i = i + 1 == n ? 0 : i + 1;
    const Slot& s = FSlots[size_t(i)];
    if (Free(s)) break;
    if (s.key.first == key && Used(s)) return true;
  }
  for (int32_t k = 1, i = slot; k < n; ++k) {
    i = i == 0 ? n - 1 : i - 1;
    const Slot& s = FSlots[size_t(i)];
    if (Free(s)) break;
    if (s.key.first == key && Used(s)) return true;
  }
  return false;
}

void THashFile::FreeEntry(int32_t slot) {
  if (ReadOnly() || slot < 0 || slot >= FSlotCount) return;
  // Key copies and records are held by the arenas; only the count of owned
  // keys follows the entries (a shared key goes with its last entry). Clear
  // drops every count at once.
  if (!FClearing && FOwnsKeys && FSlots[size_t(slot)].key.first && FOwnedKeyCount > 0 && !IsSharedKey(slot))
    --FOwnedKeyCount;
  THashTab::FreeEntry(slot);
}

void THashFile::Clear() {
  if (ReadOnly()) return;
  FClearing = true;
  THashTab::Clear();
  FClearing = false;
  FKeys->Reset();
  FValues->Reset();
  FOwnedKeyCount = 0;
}

char* THashFile::CopyKey(const TBlock& key) {
  char* copy = FKeys->Alloc(key.length, false);
  const uint8_t* t = Table();
  if (t == FoldIdentity) {
    std::memcpy(copy, key.first, key.length);
  } else {
    for (uint32_t i = 0; i < key.length; ++i) copy[i] = static_cast<char>(t[static_cast<uint8_t>(key.first[i])]);
  }
  ++FOwnedKeyCount;
  return copy;
}

bool THashFile::FindOrAddKey(const TBlock& key, int32_t& index) {
  index = -1;
  if (BlockIsEmpty(key) || ReadOnly()) return false;
  const bool owns = FOwnsKeys || FForm == THashForm::Program;
  if (FFlags & hfDuplicates) {
    const int32_t at = IndexOf(key);
    if (at >= 0) return Insert(GetKey(at), 0, index);  // shares the stored key
  }
  if (!Insert(key, 0, index)) return false;
  if (owns) FSlots[size_t(index)].key.first = CopyKey(key);
  return true;
}

bool THashFile::AddValue(const TBlock& key, THashValue& value) {
  int32_t index;
  value = 0;
  if (FindOrAddKey(key, index)) {
    if (FValueSize > 0) {
      value = reinterpret_cast<THashValue>(FValues->Alloc(size_t(FValueSize), true));
      // A record from a reused chunk must read as zeros too.
      std::memset(reinterpret_cast<char*>(value), 0, size_t(FValueSize));
      SetValueAt(index, value);
    }
    return true;
  }
  if (index >= 0) value = ValueAt(index);
  return false;
}

bool THashFile::SetKeyValue(const TBlock& key, THashValue value) {
  int32_t index;
  const bool added = FindOrAddKey(key, index);
  if (index >= 0) SetValueAt(index, value);
  return added;
}

bool THashFile::AddString(std::string_view s) { return SetKeyValue(BlockFromString(s), 0); }

bool THashFile::SaveToFile(const std::string& name) {
  if (!name.empty()) FFileName = name;
  if (FFileName.empty()) return false;
  return SaveToFileName(FFileName, FValueSize < 0 ? 0 : FValueSize);
}

bool THashFile::LoadImage(const TBlock& image, TBlock* rest) {
  if (rest) BlockClear(*rest);
  if (ReadOnly()) return false;
  const bool program = FForm == THashForm::Program;
  Clear();
  ImageInfo info;
  std::vector<char> converted;
  if (!ParseImage(image, program, info, converted)) return false;
  const bool copy = program || FOwnsKeys;
  if (!copy && info.network) return false;  // in place needs host order
  FFlags = (info.flags & (program ? ~(hfDuplicates | hfReadOnly) : ~hfReadOnly)) | (FFlags & hfReadOnly);
  FValueSize = static_cast<int32_t>(info.valueSize);
  if (rest) *rest = BlockSub(image, 1 + info.total, image.length);
  if (!copy) {
    // In place: the image is the table. Nothing may write into it, so the
    // table is read-only whichever way it was attached.
    FSlotCount = info.slotCount;
    FCapacity = info.capacity;
    FEntryCount = info.entryCount;
    FImageSlots = info.slots;
    FKeyBase = info.keys;
    FValueBase = info.valueSize > 0 && info.valueBytes > 0 ? info.values : nullptr;
    FFlags |= hfReadOnly;
    return true;
  }
  char* keyPool = info.keyBytes ? FKeys->Alloc(info.keyBytes, false) : nullptr;
  if (keyPool) std::memcpy(keyPool, info.keys, info.keyBytes);
  char* valuePool = info.valueBytes ? FValues->Alloc(info.valueBytes, false) : nullptr;
  if (valuePool) {
    std::memcpy(valuePool, info.values, info.valueBytes);
    if (info.network) SwapValues(valuePool, info.entryCount, false);
  }
  FSlots.assign(size_t(info.slotCount), Slot{});
  FSlotValues.assign(size_t(info.slotCount), 0);
  for (int32_t i = 0; i < info.slotCount; ++i) {
    const char* s = info.slots + size_t(i) * 16;
    Slot& d = FSlots[size_t(i)];
    const int32_t index = static_cast<int32_t>(ReadU32(s, false));
    if (index != i) {
      if (index == kDeleted) d.key.length = kDeletedLength;
      continue;
    }
    d.key = MakeBlock(keyPool + ReadU32(s + 8, false), ReadU32(s + 4, false));
    const uint32_t v = ReadU32(s + 12, false);
    FSlotValues[size_t(i)] = info.valueSize > 0 ? reinterpret_cast<THashValue>(valuePool + v) : v;
    d.hash = Hash(d.key.first, d.key.length);
  }
  FSlotCount = info.slotCount;
  FCapacity = info.capacity;
  FEntryCount = info.entryCount;
  return true;
}

bool THashFile::AttachImage(const TBlock& image) {
  if (ReadOnly()) return false;
  Clear();
  // The library reads any marker as "H" (an "N" image cannot be used in
  // place and is refused by LoadImage); the program's form wants "H".
  if (FForm == THashForm::Program && !BlockIsEmpty(image) && image.first[0] != 'H') return false;
  const THashForm form = FForm;
  const bool owns = FOwnsKeys;
  FForm = THashForm::Library;  // the program form has no in-place load of its own
  FOwnsKeys = false;
  const bool ok = LoadImage(image, nullptr);
  FForm = form;
  if (form == THashForm::Program) FOwnsKeys = owns;
  return ok;
}

// ---- THashCount ---------------------------------------------------------

THashCount::THashCount(uint32_t flags) : THashFile(flags, THashForm::Library) { FValueSize = 0; }

void THashCount::Pack() {
  THashFile::Pack();
  FRankCurrent = false;
}

bool THashCount::LoadImage(const TBlock& image, TBlock* rest) {
  const bool ok = THashFile::LoadImage(image, rest);
  FValueSize = 0;
  FRankCurrent = false;
  return ok;
}

void THashCount::ClearCounts() {
  Clear();
  FRankCurrent = false;
}

void THashCount::DeleteCount(int32_t index) {
  DeleteAt(index);
  FRankCurrent = false;
}

void THashCount::Increment(const TBlock& key, int32_t amount) {
  int32_t index;
  if (FindOrAddKey(key, index)) {
    SetValueAt(index, static_cast<uint32_t>(amount));
  } else if (index >= 0) {
    SetValueAt(index, static_cast<uint32_t>(CountAt(index) + amount));
  }
  FRankCurrent = false;
}

const TIndexList& THashCount::RankIndex() {
  if (!FRankCurrent) {
    FIndex.clear();
    for (int32_t i = First(); i >= 0; i = Next(i)) FIndex.push_back(i);
    std::sort(FIndex.begin(), FIndex.end(), [this](int32_t a, int32_t b) { return CountAt(a) > CountAt(b); });
    FRankCurrent = true;
  }
  return FIndex;
}

TBlock THashCount::KeyByRank(int32_t rank) {
  const TIndexList& index = RankIndex();
  if (rank < 0 || rank >= static_cast<int32_t>(index.size())) return {};
  return GetKey(index[size_t(rank)]);
}

int32_t THashCount::CountAt(int32_t index) const {
  if (!IsUsed(index)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(SlotValueField(index)));
}
