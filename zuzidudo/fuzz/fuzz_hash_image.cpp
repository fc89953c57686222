// Random bytes as hash-file images: loaded as a copy, attached in place and
// loaded by the main program's form; whatever is accepted is then walked,
// looked up and saved again. Nothing may read outside the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zuzidudo/hash_tab.h"

namespace {

void Exercise(THashFile& t, const TBlock& probe) {
  for (int32_t i = t.First(); i >= 0; i = t.Next(i)) {
    // A forged image may hold keys away from their probe run: they are then
    // simply not found, which is all that is asked of it.
    const TBlock key = t.GetKey(i);
    (void)t.IndexOf(key);
    (void)t.ValueAt(i);
    (void)t.FindNext(i);
  }
  (void)t.Contains(probe);
  std::string again;
  t.SaveToStream(again, t.ValueSize() < 0 ? 0 : t.ValueSize());
  if (!t.ReadOnly()) {
    t.AddString("fuzz");
    t.DeleteAt(t.First());
    t.Pack();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A private copy, so an image attached in place lives as long as its table.
  std::vector<char> bytes(data, data + size);
  const TBlock image = BlockFromBuffer(bytes.data(), bytes.size());
  const TBlock probe = BlockSub(image, size / 2, 8);
  {
    THashFile copy;
    if (copy.LoadImage(image)) Exercise(copy, probe);
  }
  {
    THashFile attached;
    if (attached.AttachImage(image)) Exercise(attached, probe);
  }
  {
    THashFile program(hfFoldNone, THashForm::Program);
    TBlock rest;
    if (program.LoadImage(image, &rest)) Exercise(program, probe);
  }
  {
    THashCount counts;
    if (counts.LoadImage(image)) {
      (void)counts.KeyByRank(0);
      Exercise(counts, probe);
    }
  }
  return 0;
}
