// Random bytes through the Received parser and shape, and the address lists.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zuzidudo/block_email.h"
#include "zuzidudo/block_received.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> b(data, data + size);
  const TBlock text = BlockFromBuffer(b.data(), b.size());
  TBlockReceived received(text);
  received.BuildShape();
  received.IsEmptyHop();
  TMbArray list;
  std::string shape;
  ParseAddressList(text, list, shape);
  return 0;
}
