// Random bytes as keyword images: whatever the loader accepts is then asked
// every question the rules ask. Nothing may read outside the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zuzidudo/keyword_dico.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string image(reinterpret_cast<const char*>(data), size);
  TQzDico d;
  if (!d.LoadImage(BlockFromString(image))) return 0;
  std::string text = "free V1AGRA c.a.s.i.n.o euc-kr 01 23 45 67 89 delete";
  TBlockList words;
  for (const char* w : {"free", "V1AGRA", "casino", "@", "x@y.com", "delete"}) words.AddBlock(BlockFromPChar(w));
  for (uint32_t i = 0; i < d.SectionCount(); ++i) {
    const TKwSection* s = d.SectionAt(i);
    const std::string name = BlockToString(d.SectionName(s));
    const TKwEntry* e = nullptr;
    for (uint32_t k = 0; k < s->entryCount && k < 64; ++k) (void)d.EntryToString(d.SectionEntries(s) + k, true);
    (void)d.MatchWordList(name, words, 0, BlockFromPChar("x@y.com"));
    (void)d.MatchGroups(name, words, false, e, {});
    (void)d.MatchNext(name, BlockFromString(text), true, e);
    (void)d.CountMatches(name, BlockFromString(text), true);
    (void)d.MatchSkeleton(name, words, e);
    TBlock value;
    (void)d.FindAssignment(name, "Version", value);
    std::string copy = text;
    TBlock b = BlockFromString(copy);
    (void)d.FindGuiltyWords(b, name, 0);
  }
  return 0;
}
