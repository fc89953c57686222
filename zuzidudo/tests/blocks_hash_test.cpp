// Hash tables and their images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/test_env.h"
#include "zuzidudo/block_list.h"
#include "zuzidudo/hash_tab.h"

namespace {

// Exercises the hash tables in memory and the byte images they are saved to. Two helpers turn
// literals into key blocks and read 32-bit integers out of an image at a byte offset. The
// in-memory tests add, find and delete keys and check the slot indexes, counts and key copies that
// result. The image tests save a table to a string, check its header and slots at fixed offsets,
// then load it as a copy or attach it in place in another table. An attached table reads the
// string's own bytes, so the string must stay alive and unchanged while that table is used.
TBlock K(const char* s) { return BlockFromPChar(s); }

// Assembles the value byte by byte, so the result depends neither on the host's byte order nor on
// alignment, and image fields sit at odd offsets. Bytes 01 02 03 04 give 0x04030201, or 0x01020304
// when big is true. There is no bounds check: the caller must have at + 4 bytes in the image.
uint32_t U32(const std::string& image, size_t at, bool big = false) {
  const auto* p = reinterpret_cast<const uint8_t*>(image.data() + at);
  return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
             : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

TEST(HashTab, CapacityAndSlotCounts) {
  struct Row {
    uint32_t capacity;
    int32_t slotTotal;
  };
  // The expected slot counts fit capacity * 1.25 rounded half to even, then raised to at least
  // capacity + 1. Capacity 6 gives 7.5 and 8 slots, 10 gives 12.5 and 12 slots, while 2 gives 2.5,
  // rounds to 2 and is raised to 3. At least one slot therefore stays free at full capacity.
  for (const Row& r : {Row{1, 2}, Row{2, 3}, Row{6, 8}, Row{10, 12}, Row{32, 40}, Row{100, 125}}) {
    THashTab t;
    t.SetCapacity(r.capacity);
    EXPECT_EQ(t.SlotCount(), r.slotTotal) << r.capacity;
    EXPECT_EQ(t.Capacity(), r.capacity);
  }
  // A new table has no slots, yet a lookup in it must still answer -1. The first Add brings it to
  // capacity 32.
  THashTab t;
  EXPECT_EQ(t.SlotCount(), 0);
  EXPECT_EQ(t.Flags(), 1u);
  EXPECT_EQ(t.IndexOf(K("x")), -1);
  EXPECT_TRUE(t.Add(K("x"), 7));
  EXPECT_EQ(t.Capacity(), 32u);
  EXPECT_EQ(t.SlotCount(), 40);
  // A bare table refers to the caller's bytes: keep them alive.
  std::vector<std::string> keys;
  // All keys are built before the first is added, because push_back may reallocate the vector and
  // move the characters of short strings that blocks already point to.
  for (int i = 0; i < 32; ++i) keys.push_back(std::to_string(i));
  // Together with "x" these make 33 entries, one more than the capacity of 32, so the table has to
  // grow on the way.
  for (int i = 0; i < 32; ++i) t.Add(BlockFromString(keys[size_t(i)]), THashValue(i));
  EXPECT_EQ(t.Capacity(), 64u);  // grew when the count reached the capacity
  EXPECT_EQ(t.EntryCount(), 33u);
  EXPECT_EQ(t.ValueAt(t.IndexOf(K("x"))), 7u);
  t.SetCapacity(10);  // below the entry count: ignored
  EXPECT_EQ(t.Capacity(), 64u);
  t.Pack();
  EXPECT_EQ(t.Capacity(), 33u);
  // The indexes are looked up afresh because a key's home slot depends on the slot count, which
  // Pack has just changed.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(t.ValueAt(t.IndexOf(BlockFromString(keys[size_t(i)]))), uint32_t(i));
  // An empty key is refused, not stored.
  EXPECT_FALSE(t.Add(K(""), 1));
}

// The first key of an empty table sits in its home slot, computed here from
// the formula itself: h = h * 131 + T[b], then trunc(frac(h * scatter) * slots).
TEST(HashTab, HomeSlotFollowsTheFormula) {
  struct Row {
    uint32_t flags;
    // Must be the folding table that goes with flags, since the expected slot is computed from it
    // while the table under test is given just the flags.
    const uint8_t* table;
    const char* key;
    uint32_t capacity;
  };
  // The long row of Z makes h wrap modulo 2^32, and the others cover accented bytes and both small
  // and large tables. Literals are split after some hex escapes because a following letter such as
  // C would be read as another hex digit.
  const Row rows[] = {
      {hfFoldNone, FoldIdentity, "a", 32},
      {hfFoldNone, FoldIdentity, "user12345.678@domain42.com", 1000},
      {hfFoldLowerAccents, FoldLowerAccents, "\xC9" "COLE du Nord", 32},
      {hfFoldAscii, FoldAscii, "Caf\xE9 \x93" "Cr\xE8me\x94", 7},
      {hfFoldAsciiLower, FoldAsciiLower, "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", 100000},
  };
  for (const Row& r : rows) {
    uint32_t h = 0;
    // The cast to uint8_t keeps bytes above 0x7F from becoming negative indexes into the table.
    for (const char* p = r.key; *p; ++p) h = h * 131 + r.table[uint8_t(*p)];
    THashTab t(r.flags);
    t.SetCapacity(r.capacity);
    const double x = double(h) * 0.6180339887498949;
    // The fraction lies in [0, 1), so the slot lies in 0 to SlotCount() - 1. With h = 97 and 40
    // slots, 97 * 0.618034 is 59.9493, and 0.9493 * 40 is 37.97, which gives slot 37.
    const int32_t home = int32_t((x - std::floor(x)) * t.SlotCount());
    ASSERT_TRUE(t.Add(K(r.key), 1));
    EXPECT_EQ(t.IndexOf(K(r.key)), home) << r.key;
  }
}

TEST(HashTab, FoldingOfKeys) {
  struct Row {
    uint32_t flags;
    const char* a;
    const char* b;
    bool equal;
  };
  // Byte 0xC9 is a capital E with acute accent in Windows-1252. The rows separate the two effects
  // of folding: hfFoldLowerAccents drops case but keeps accents, hfFoldAscii drops accents but
  // keeps case, and hfFoldAsciiLower drops both.
  const Row rows[] = {
      {hfFoldLowerAccents, "Ecole", "ECOLE", true}, {hfFoldLowerAccents, "Ecole", "\xC9" "cole", false},
      {hfFoldAsciiLower, "Ecole", "\xC9" "COLE", true}, {hfFoldAscii, "Ecole", "\xC9" "cole", true},
      {hfFoldAscii, "Ecole", "ecole", false}, {hfFoldNone, "ab", "AB", false}, {hfFoldNone, "ab", "ab", true},
  };
  for (const Row& r : rows) {
    THashFile t(r.flags);
    ASSERT_TRUE(t.AddString(r.a));
    EXPECT_EQ(t.Contains(K(r.b)), r.equal) << r.flags << " " << r.b;
    // The second key must be refused exactly when the lookup found it, so adding and looking up
    // have to fold alike.
    EXPECT_EQ(t.AddString(r.b), !r.equal);
  }
  THashFile custom(hfFoldNone);
  // Set before the first key goes in, because folding takes part in the hash that places a key.
  custom.SetCustomTable(FoldLower);
  custom.AddString("r\xD8se");
  // This table folds byte 0xD8 to the same value as the digit 0, not the letter o, so "r0se"
  // matches and "ROSE" does not.
  EXPECT_TRUE(custom.Contains(K("ROSE")) == false && custom.Contains(K("r0se")));
}

TEST(HashTab, DeleteReusesSlotAndNeverDuplicates) {
  THashFile t(hfFoldNone);
  t.SetCapacity(4);  // 5 slotTotal: probes collide often
  std::vector<std::string> keys;
  for (int i = 0; i < 4; ++i) keys.push_back("k" + std::to_string(i));
  for (auto& k : keys) ASSERT_TRUE(t.AddString(k));
  // Delete each key in turn: the others stay findable, and adding one of
  // them again is refused even when its probe passes the deleted slot.
  for (auto& gone : keys) {
    // The index is taken before the delete so that the slot filled again below can be compared
    // with it.
    const int32_t at = t.IndexOf(BlockFromString(gone));
    t.DeleteAt(at);
    EXPECT_EQ(t.EntryCount(), 3u);
    for (auto& k : keys) {
      if (k == gone) continue;
      // A deleted slot must not end a probe as an unused one does, or keys placed beyond it would
      // be lost.
      EXPECT_NE(t.IndexOf(BlockFromString(k)), -1) << k;
      EXPECT_FALSE(t.AddString(k)) << k;
    }
    int32_t index;
    EXPECT_TRUE(t.FindOrAddKey(BlockFromString(gone), index));
    EXPECT_EQ(index, at);  // the deleted slot is the first free one on its probe
  }
  EXPECT_EQ(t.EntryCount(), 4u);
  // Index -1, which IndexOf gives for a missing key, is ignored, so the result of a lookup can be
  // passed to DeleteAt unchecked.
  t.DeleteAt(-1);
  EXPECT_EQ(t.EntryCount(), 4u);

  // A deleted slot is written to the image as (-2, 0, 0, 0).
  const int32_t gone = t.IndexOf(BlockFromString(keys[0]));
  t.DeleteAt(gone);
  std::string image;
  t.SaveToStream(image, 0);
  // One marker byte and 48 header bytes come before the slots, which take 16 bytes each: slot 2
  // starts at 49 + 32 = 81.
  const size_t at = 49 + size_t(gone) * 16;
  EXPECT_EQ(int32_t(U32(image, at)), -2);
  EXPECT_EQ(U32(image, at + 4) | U32(image, at + 8) | U32(image, at + 12), 0u);
  // The entry count in the header leaves deleted slots out.
  EXPECT_EQ(U32(image, 17), 3u);
}

// The main program's sets against the plain algorithm (a set of the folded
// texts) on seeded random work: adds, lookups, deletes, clears and explicit
// capacities, byte for byte and case aside.
TEST(HashTab, ProgramSetsMatchThePlainSet) {
  for (const uint32_t flags : {hfFoldNone, hfFoldLowerAccents}) {
    // The fixed seed makes a failing step repeatable.
    std::mt19937 rng(flags + 11);
    auto fold = [&](std::string k) {
      if (flags == hfFoldLowerAccents)
        for (char& c : k) c = char(FoldLowerAccents[uint8_t(c)]);
      return k;
    };
    auto key = [&] {
      std::string k(1 + rng() % 6, ' ');
      // Eight possible bytes and at most six of them per key make repeats and pairs that differ in
      // case alone frequent, which is what drives refusals and successful deletes.
      for (char& c : k) c = "aAbB\xE9\xC9zZ"[rng() % 8];
      return k;
    };
    THashFile t(flags, THashForm::Program);
    std::set<std::string> plain;
    for (int step = 0; step < 20000; ++step) {
      const std::string k = key();
      switch (rng() % 10) {
        case 0: case 1: case 2: case 3:
          EXPECT_EQ(t.AddString(k), plain.insert(fold(k)).second) << k;
          break;
        case 4: case 5: {
          const int32_t at = t.IndexOf(BlockFromString(k));
          // erase returns the number of texts removed, 0 or 1, so this compares both sets before
          // the table's own entry is deleted below.
          EXPECT_EQ(at >= 0, plain.erase(fold(k)) == 1) << k;
          t.DeleteAt(at);
          break;
        }
        case 6:
          // One step in ten comes here and one in 200 of those clears, so 20000 steps give about
          // ten clears and leave the sets time to fill up between them.
          if (rng() % 200 == 0) {
            t.Clear();
            plain.clear();
          } else {
            // Asking for at least the entry count keeps the request from being ignored, so the
            // table may shrink as well as grow in the middle of the work.
            t.SetCapacity(t.EntryCount() + rng() % 50);
          }
          break;
        default:
          EXPECT_EQ(t.Contains(std::string_view(k)), plain.count(fold(k)) == 1) << k;
      }
      // Stops at the first step where the sizes differ, since later mismatches would only follow
      // from that one.
      ASSERT_EQ(t.EntryCount(), plain.size()) << step;
    }
    std::set<std::string> keys;
    // The walk ends at the first negative index. Equal set sizes show that it missed no entry.
    for (int32_t i = t.First(); i >= 0; i = t.Next(i)) keys.insert(BlockToString(t.GetKey(i)));
    EXPECT_EQ(keys.size(), plain.size());
    for (const std::string& k : keys) EXPECT_EQ(plain.count(fold(k)), 1u) << k;
  }
}

TEST(HashTab, DuplicatesShareTheirKey) {
  THashFile t(hfFoldLowerAccents | hfDuplicates);
  int32_t first, second;
  ASSERT_TRUE(t.FindOrAddKey(K("Spam"), first));
  ASSERT_TRUE(t.FindOrAddKey(K("SPAM"), second));
  EXPECT_NE(first, second);
  // FindNext goes from one entry to the next with an equal key and gives -1 after the last.
  EXPECT_EQ(t.FindNext(first), second);
  EXPECT_EQ(t.FindNext(second), -1);
  // Compares addresses, not text: both entries point to one stored copy of the folded key.
  EXPECT_EQ(t.GetKey(first).first, t.GetKey(second).first);
  EXPECT_EQ(t.OwnedKeyCount(), 1u);
  t.DeleteAt(first);
  EXPECT_EQ(t.OwnedKeyCount(), 1u);  // still used by the second entry
  EXPECT_EQ(BlockToString(t.GetKey(second)), "spam");
  t.DeleteAt(second);
  EXPECT_EQ(t.OwnedKeyCount(), 0u);

  // Model check: many equal keys interleaved with others in a crowded table
  // (probe runs wrap round the end); the owned-key count follows the
  // distinct keys still held whatever the order of deletion.
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    THashFile d(hfFoldNone | hfDuplicates);
    // Room for all twelve entries is made up front, because the slot indexes kept in live would no
    // longer be valid if the table were rebuilt while growing. Twelve entries in 15 slots crowd
    // the probes.
    d.SetCapacity(12);
    std::vector<std::pair<int32_t, std::string>> live;
    for (int i = 0; i < 12; ++i) {
      const std::string key(1, char('a' + rng() % 4));
      int32_t at;
      ASSERT_TRUE(d.FindOrAddKey(BlockFromString(key), at));
      live.emplace_back(at, key);
    }
    std::shuffle(live.begin(), live.end(), rng);
    while (!live.empty()) {
      std::set<std::string> distinct;
      // The expected count is worked out again from the entries still live. With a, a and b left
      // it is 2, and it falls only when the last entry of a letter goes.
      for (auto& e : live) distinct.insert(e.second);
      ASSERT_EQ(d.OwnedKeyCount(), distinct.size());
      d.DeleteAt(live.back().first);
      live.pop_back();
    }
    EXPECT_EQ(d.OwnedKeyCount(), 0u);
  }

  // Program form: no duplicates mode.
  THashFile p(hfFoldNone | hfDuplicates, THashForm::Program);
  EXPECT_TRUE(p.AddString("x"));
  EXPECT_FALSE(p.AddString("x"));
}

TEST(HashTab, ValuesOwnershipAndIteration) {
  THashFile t;
  t.SetValueSize(8);
  THashValue v;
  // With a value size set, the value handed back is the address of a zeroed 8-byte record, to be
  // cast to a pointer and filled in by the caller.
  ASSERT_TRUE(t.AddValue(K("alpha"), v));
  ASSERT_NE(v, 0u);
  EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(v), "\0\0\0\0\0\0\0\0", 8), 0);
  std::memcpy(reinterpret_cast<char*>(v), "ALPHA!!!", 8);
  THashValue again;
  // A key already present gives false, but the address of its record is still handed back, so
  // callers can update it in either case.
  EXPECT_FALSE(t.AddValue(K("ALPHA"), again));
  EXPECT_EQ(again, v);

  // Not owning: the table refers to the caller's bytes.
  THashFile n;
  n.SetOwnsKeys(false);
  std::string word = "word";
  n.AddString(word);
  // Comparing addresses proves that nothing was copied, so word must outlive the use of this
  // table.
  EXPECT_EQ(n.GetKey(n.First()).first, word.data());
  // Owning: a folded copy.
  THashFile o;
  o.AddString("WORD");
  EXPECT_EQ(BlockToString(o.GetKey(o.First())), "word");

  THashFile it;
  std::set<std::string> in = {"a", "b", "c"};
  for (auto& s : in) it.AddString(s);
  std::set<std::string> out;
  // Slots are visited in an order set by the hash, not by insertion, which is why the results are
  // compared as sets.
  for (int32_t i = it.First(); i >= 0; i = it.Next(i)) out.insert(BlockToString(it.GetKey(i)));
  EXPECT_EQ(in, out);
  TBlockList list;
  it.KeysToList(list);
  EXPECT_EQ(list.Count(), 3);
}

TEST(HashImage, LayoutWithAndWithoutValueRecords) {
  THashFile t;
  t.SetValueSize(4);
  for (const char* k : {"one", "two", "three"}) {
    THashValue v;
    t.AddValue(K(k), v);
    // Copies three letters of the key into its record, so that key and record can be matched up in
    // the image. The fourth byte stays zero.
    std::memcpy(reinterpret_cast<char*>(v), k, 3);
  }
  std::string image;
  t.SaveToStream(image, 4);
  const uint32_t slotTotal = uint32_t(t.SlotCount());
  ASSERT_EQ(image[0], 'H');
  EXPECT_EQ(U32(image, 1), image.size() - 1);
  // The keys take 3 + 3 + 5 = 11 bytes and the three records 12. With 40 slots the total is 48 +
  // 640 + 11 + 12 = 711, the marker byte not counted.
  EXPECT_EQ(U32(image, 1), 48 + slotTotal * 16 + 11 + 12);
  EXPECT_EQ(U32(image, 5), 1u);
  EXPECT_EQ(U32(image, 9), slotTotal);
  EXPECT_EQ(U32(image, 13), 32u);
  EXPECT_EQ(U32(image, 17), 3u);
  EXPECT_EQ(U32(image, 21), 4u);
  // Section offsets count from the byte after the marker, so 48 here means byte 49 of the image.
  // The same shift explains the 1 + in the reads below.
  EXPECT_EQ(U32(image, 25), 48u);
  EXPECT_EQ(U32(image, 29), slotTotal * 16);
  EXPECT_EQ(U32(image, 33), 48 + slotTotal * 16);
  EXPECT_EQ(U32(image, 37), 11u);
  EXPECT_EQ(U32(image, 41), U32(image, 33) + 11);
  EXPECT_EQ(U32(image, 45), 12u);
  // Slots in order: unused ones as (-1, 0, 0, 0); used ones with offsets.
  uint32_t keyOffset = 0, valueOffset = 0, used = 0;
  for (uint32_t i = 0; i < slotTotal; ++i) {
    const size_t at = 49 + i * 16;
    if (int32_t(U32(image, at)) == -1) {
      EXPECT_EQ(U32(image, at + 4) | U32(image, at + 8) | U32(image, at + 12), 0u);
      continue;
    }
    // A used slot holds its own index, the key length, the key offset and the value offset. Both
    // offsets are relative to their section and grow in slot order, whatever the order of
    // insertion.
    EXPECT_EQ(U32(image, at), i);
    EXPECT_EQ(U32(image, at + 8), keyOffset);
    EXPECT_EQ(U32(image, at + 12), valueOffset);
    const std::string key = image.substr(1 + U32(image, 33) + keyOffset, U32(image, at + 4));
    EXPECT_EQ(image.substr(1 + U32(image, 41) + valueOffset, 3), key.substr(0, 3));
    keyOffset += U32(image, at + 4);
    valueOffset += 4;
    ++used;
  }
  EXPECT_EQ(used, 3u);

  // Without records the value sits in the slot and no value section exists.
  THashTab plain;
  plain.Add(K("a"), 0x1234);
  std::string flat;
  plain.SaveToStream(flat, 0);
  EXPECT_EQ(U32(flat, 21), 0u);
  EXPECT_EQ(U32(flat, 41), 0u);
  EXPECT_EQ(U32(flat, 45), 0u);
  const int32_t at = plain.IndexOf(K("a"));
  // The fourth field of the slot, an offset when there are records, is the value itself here.
  EXPECT_EQ(U32(flat, 49 + at * 16 + 12), 0x1234u);
}

// Property: a table saved and then loaded (copy) or attached (in place)
// answers every lookup as the table it came from.
TEST(HashImage, SavedThenLoadedOrAttachedGivesSameLookups) {
  std::mt19937 rng(7);
  for (uint32_t flags : {hfFoldNone, hfFoldLowerAccents, hfFoldAsciiLower}) {
    THashFile source(flags);
    std::vector<std::string> keys, absent;
    // Every third key goes to absent. Short random keys may land in both lists, so the checks
    // compare with the source table and never assume that a key is missing.
    for (int i = 0; i < 3000; ++i) {
      std::string k;
      const int n = 1 + int(rng() % 12);
      for (int j = 0; j < n; ++j) k.push_back(char(0x20 + rng() % 0xDF));
      (i % 3 ? keys : absent).push_back(k);
    }
    // The value depends on the key's length alone, so keys that repeat or fold together bring the
    // same value.
    for (auto& k : keys) source.SetKeyValue(BlockFromString(k), THashValue(k.size() * 7));
    // Deleted slots get into the image this way, and lookups in the loaded tables have to probe
    // past them too. A repeated key may already be gone, in which case the index is -1 and nothing
    // happens.
    for (int i = 0; i < 100; ++i) source.DeleteAt(source.IndexOf(BlockFromString(keys[size_t(i)])));
    std::string image;
    source.SaveToStream(image, 0);

    // Both receiving tables start with hfFoldNone whatever the source used, so lookups can agree
    // only if the folding comes from the image.
    THashFile copy(hfFoldNone);
    ASSERT_TRUE(copy.LoadImage(BlockFromString(image)));
    THashFile attached(hfFoldNone);
    ASSERT_TRUE(attached.AttachImage(BlockFromString(image)));
    EXPECT_TRUE(attached.ReadOnly());
    EXPECT_FALSE(copy.ReadOnly());
    for (const auto* list : {&keys, &absent}) {
      for (auto& k : *list) {
        const TBlock key = BlockFromString(k);
        const int32_t i = source.IndexOf(key);
        // Compares slot indexes, not just presence: loading must keep the slots where they were.
        EXPECT_EQ(copy.IndexOf(key), i);
        EXPECT_EQ(attached.IndexOf(key), i);
        if (i >= 0) {
          EXPECT_EQ(attached.ValueAt(i), source.ValueAt(i));
          EXPECT_EQ(BlockToString(attached.GetKey(i)), BlockToString(source.GetKey(i)));
        }
      }
    }
    // The copy stands alone and can grow.
    image.assign(image.size(), '\0');
    // The image has just been zeroed, so from here on attached must not be queried. The copy still
    // works because it holds its own bytes.
    EXPECT_TRUE(copy.AddString("brand new key"));
    EXPECT_TRUE(copy.Contains(BlockFromString(keys.back())));
  }
}

TEST(HashImage, AttachedTableIsReadOnly) {
  THashFile source;
  source.AddString("kept");
  std::string image;
  source.SaveToStream(image, 0);
  const std::string before = image;
  THashFile t;
  ASSERT_TRUE(t.AttachImage(BlockFromString(image)));
  // None of the changing calls up to the capacity request may have an effect, as the comparison of
  // the image bytes with before confirms.
  t.Clear();
  EXPECT_FALSE(t.Add(K("new"), 0));
  t.DeleteAt(t.IndexOf(K("kept")));
  t.SetCapacity(1000);
  EXPECT_TRUE(t.Contains(K("KEPT")));
  EXPECT_EQ(t.EntryCount(), 1u);
  EXPECT_EQ(image, before);
  // Loading into a table that is attached to an image is refused as well.
  EXPECT_FALSE(t.LoadImage(BlockFromString(image)));

  // The library does not read the marker; the program's form wants "H".
  std::string marked = "Z" + image.substr(1);
  THashFile library, program(hfFoldLowerAccents, THashForm::Program);
  EXPECT_TRUE(library.AttachImage(BlockFromString(marked)));
  EXPECT_TRUE(library.Contains(K("kept")));
  EXPECT_FALSE(program.AttachImage(BlockFromString(marked)));
}

TEST(HashImage, ValueRecordsInPlaceAndCopied) {
  THashFile source;
  source.SetValueSize(4);
  THashValue v;
  source.AddValue(K("k"), v);
  std::memcpy(reinterpret_cast<char*>(v), "WXYZ", 4);
  std::string image;
  source.SaveToStream(image, 4);
  THashFile attached, copy;
  ASSERT_TRUE(attached.AttachImage(BlockFromString(image)));
  ASSERT_TRUE(copy.LoadImage(BlockFromString(image)));
  for (THashFile* t : {&attached, &copy}) {
    THashValue found;
    ASSERT_GE(t->FindValue(K("k"), found), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found), 4), "WXYZ");
    EXPECT_EQ(t->ValueSize(), 4);
  }
  const char* inImage = image.data() + 1 + U32(image, 41);
  THashValue found;
  attached.FindValue(K("k"), found);
  // The record's address lies inside the image string, so it is valid only as long as that string
  // is.
  EXPECT_EQ(reinterpret_cast<const char*>(found), inImage);  // nothing copied
}

// Every header field and every slot is checked before use: truncations and
// forged fields are refused, never read past the end.
TEST(HashImage, TruncatedOrForgedImagesAreRefused) {
  THashFile source;
  source.SetValueSize(4);
  for (const char* k : {"a", "bb", "ccc"}) {
    THashValue v;
    source.AddValue(K(k), v);
  }
  std::string good;
  source.SaveToStream(good, 4);
  {
    THashFile t;
    ASSERT_TRUE(t.LoadImage(BlockFromString(good)));
  }
  // Runs from an empty image to one that is a single byte short.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::string part = good.substr(0, cut);
    THashFile a, b;
    EXPECT_FALSE(a.LoadImage(BlockFromString(part))) << cut;
    EXPECT_FALSE(b.AttachImage(BlockFromString(part))) << cut;
    // A refused load leaves the table empty, not partly filled.
    EXPECT_EQ(a.EntryCount(), 0u);
  }
  // Finds the byte offset of the first used slot, whose index field is not negative. The loop
  // needs no bound because the image is known to hold three entries.
  const uint32_t firstUsed = [&] {
    for (uint32_t i = 0;; ++i)
      if (int32_t(U32(good, 49 + i * 16)) >= 0) return 49 + i * 16;
  }();
  struct Forge {
    size_t at;
    uint32_t value;
  };
  // Each row overwrites one 32-bit field and leaves the rest intact, so a refusal comes from that
  // field alone.
  const Forge forged[] = {
      {1, U32(good, 1) - 1},            // total
      {9, U32(good, 9) + 1},            // slot count
      {13, U32(good, 9)},               // capacity not below the slot count
      {17, U32(good, 17) + 1},          // entry count
      {21, 1000000},                    // value size
      {25, 0},                          // slot offset
      {37, U32(good, 37) + 1},          // key bytes
      {41, 0},                          // value offset
      {firstUsed, 0x7FFFFFF0},          // a used slot that names another index
      {firstUsed + 4, 0x7FFFFFFF},      // key length past the key bytes
      {firstUsed + 8, 0xFFFFFFF0},      // key offset wrapping round
      {firstUsed + 12, 0xFFFFFFFF},     // value offset past the records
  };
  for (const Forge& f : forged) {
    std::string bad = good;
    // Writes the value with its low byte first, the order of an "H" image.
    for (int i = 0; i < 4; ++i) bad[f.at + size_t(i)] = char(f.value >> (8 * i));
    THashFile a, b;
    EXPECT_FALSE(a.LoadImage(BlockFromString(bad))) << f.at;
    EXPECT_FALSE(b.AttachImage(BlockFromString(bad))) << f.at;
    EXPECT_FALSE(a.Contains(K("a")));
  }
}

TEST(HashImage, ProgramFormNetworkOrderAndRest) {
  THashFile program(hfFoldNone, THashForm::Program);
  program.SetCapacity(100);
  for (const char* k : {"75001", "75002", "13001"}) EXPECT_TRUE(program.AddString(k));
  std::string net;
  program.SaveToStream(net, 0, true);
  ASSERT_EQ(net[0], 'N');
  EXPECT_EQ(U32(net, 1, true), net.size() - 1);
  EXPECT_EQ(U32(net, 9, true), 125u);
  EXPECT_EQ(U32(net, 13, true), 100u);
  std::string le;
  program.SaveToStream(le, 0, false);
  // The image ends with three keys of five bytes each and no records, hence 15.
  EXPECT_EQ(net.substr(net.size() - 15), le.substr(le.size() - 15));  // key bytes unchanged
  // Every integer of the header and of the slots is the same, big-endian.
  ASSERT_EQ(net.size(), le.size());
  // Steps through 12 header integers and 125 * 4 slot integers, starting after the marker byte.
  for (size_t at = 1; at < 49 + 125 * 16; at += 4) ASSERT_EQ(U32(net, at, true), U32(le, at)) << at;

  THashFile loaded(hfFoldNone, THashForm::Program);
  std::string withTail = net + "TAIL";
  TBlock rest;
  ASSERT_TRUE(loaded.LoadImage(BlockFromString(withTail), &rest));
  // The image's own length field tells where it ends, and the bytes behind it are handed back as
  // the rest.
  EXPECT_EQ(BlockToString(rest), "TAIL");
  EXPECT_TRUE(loaded.Contains(K("75002")));
  EXPECT_FALSE(loaded.ReadOnly());
  THashFile wrong(hfFoldNone, THashForm::Program);
  std::string x = "X" + le.substr(1);
  EXPECT_FALSE(wrong.LoadImage(BlockFromString(x)));
  EXPECT_FALSE(wrong.AttachImage(BlockFromString(net)));  // in place needs "H"
  // The refused calls above leave the table usable, so the same object can still attach a proper
  // image.
  EXPECT_TRUE(wrong.AttachImage(BlockFromString(le)));
  EXPECT_TRUE(wrong.Contains(K("13001")));

  // Empty tables: the program writes them, the library does not.
  const std::string dir = test_env::NewFolder("hash").toStdString();
  THashFile emptyProgram(hfFoldNone, THashForm::Program);
  EXPECT_TRUE(emptyProgram.SaveToFileName(dir + "/p.hsh", 0));
  THashFile emptyLibrary;
  EXPECT_FALSE(emptyLibrary.SaveToFile(dir + "/l.hsh"));
  // Opening the file for reading shows that the refused save did not leave one behind.
  std::ifstream probe(dir + "/l.hsh");
  EXPECT_FALSE(probe.good());
}

// A table whose records are 32-bit integers, as the main program's "N"
// images carry them: the records go through SwapValues both ways.
class TIntRecords : public THashFile {
 public:
  // Sets the record size in the constructor, so a table about to load an image has it as well.
  TIntRecords() : THashFile(hfFoldNone, THashForm::Program) { SetValueSize(4); }
  // Reversing four bytes undoes itself, so the same code serves saving and loading and the
  // direction flag is not needed.
  void SwapValues(char* records, uint32_t count, bool) const override {
    for (uint32_t i = 0; i < count; ++i) std::reverse(records + 4 * i, records + 4 * i + 4);
  }
};

TEST(HashImage, NetworkOrderSwapsValueRecords) {
  TIntRecords t;
  for (uint32_t n : {1u, 0x01020304u, 0xA0B0C0D0u}) {
    THashValue v;
    const std::string key = std::to_string(n);
    ASSERT_TRUE(t.AddValue(BlockFromString(key), v));
    // Copies n in the host's byte order. The search for big-endian bytes below relies on that
    // being little-endian.
    std::memcpy(reinterpret_cast<char*>(v), &n, 4);
  }
  std::string net;
  t.SaveToStream(net, 4, true);
  // The record of 0x01020304 is stored big-endian.
  EXPECT_NE(net.find(std::string("\x01\x02\x03\x04", 4)), std::string::npos);
  TIntRecords back;
  ASSERT_TRUE(back.LoadImage(BlockFromString(net)));
  for (uint32_t n : {1u, 0x01020304u, 0xA0B0C0D0u}) {
    THashValue v;
    const std::string key = std::to_string(n);
    ASSERT_GE(back.FindValue(BlockFromString(key), v), 0);
    uint32_t got;
    std::memcpy(&got, reinterpret_cast<const char*>(v), 4);
    EXPECT_EQ(got, n);
  }
}

TEST(HashImage, SaveToFileRoundTrip) {
  const std::string dir = test_env::NewFolder("hashfile").toStdString();
  THashFile t;
  t.AddString("alpha");
  t.AddString("beta");
  ASSERT_TRUE(t.SaveToFile(dir + "/set.hsh"));
  EXPECT_EQ(t.FileName(), dir + "/set.hsh");
  t.AddString("gamma");
  // The second save replaces the file as a whole, so reading it back gives three entries.
  ASSERT_TRUE(t.SaveToFile());  // the remembered name
  std::ifstream in(dir + "/set.hsh", std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  THashFile back;
  ASSERT_TRUE(back.LoadImage(BlockFromString(image)));
  EXPECT_EQ(back.EntryCount(), 3u);
  EXPECT_TRUE(back.Contains(K("Gamma")));
  // The folder does not exist, and the save reports that by returning false.
  EXPECT_FALSE(t.SaveToFile(dir + "/missing/dir/set.hsh"));
}

TEST(HashCount, IncrementAndRank) {
  THashCount c;
  const char* words[] = {"the", "spam", "The", "viagra", "spam", "THE"};
  // Folding joins the three spellings of "the", so the counts are 3 for it, 2 for "spam" and 1 for
  // "viagra", which the next call raises to 11.
  for (const char* w : words) c.Increment(K(w));
  c.Increment(K("viagra"), 10);
  EXPECT_EQ(c.CountAt(c.IndexOf(K("the"))), 3);
  // A missing key's index of -1 counts as 0, so a lookup result can be passed straight in.
  EXPECT_EQ(c.CountAt(-1), 0);
  EXPECT_EQ(BlockToString(c.KeyByRank(0)), "viagra");
  EXPECT_EQ(BlockToString(c.KeyByRank(1)), "the");
  EXPECT_EQ(BlockToString(c.KeyByRank(2)), "spam");
  // Ranks run from 0, the highest count, to the number of keys minus one. A rank beyond that gives
  // an empty block.
  EXPECT_TRUE(BlockIsEmpty(c.KeyByRank(3)));
  c.DeleteCount(c.IndexOf(K("viagra")));
  // The ranking has to follow the deletion: "the" moves up from rank 1.
  EXPECT_EQ(BlockToString(c.KeyByRank(0)), "the");
  std::string image;
  c.SaveToStream(image, 0);
  THashCount back;
  ASSERT_TRUE(back.LoadImage(BlockFromString(image)));
  // The count is kept as the slot's value, so it survives an image saved without value records.
  EXPECT_EQ(back.CountAt(back.IndexOf(K("spam"))), 2);
  EXPECT_EQ(BlockToString(back.KeyByRank(0)), "the");
  c.ClearCounts();
  EXPECT_EQ(c.RankIndex().size(), 0u);
}

}  // namespace
