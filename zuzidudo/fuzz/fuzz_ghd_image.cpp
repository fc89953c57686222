// Random bytes as GHD word graph images, then lookups of words taken from
// the input itself. Nothing may read outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zuzidudo/block_dawg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);
  const TBlock image = BlockFromBuffer(bytes.data(), bytes.size());
  TBlockDawg dawg;
  if (dawg.LoadImage(image) == 0) return 0;
  for (size_t at = 0; at + 1 < size; at += 7) (void)dawg.Contains(BlockSub(image, uint32_t(at), uint32_t(1 + at % 13)));
  return 0;
}
