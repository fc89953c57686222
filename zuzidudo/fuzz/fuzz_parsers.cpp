// Random bytes through the parsers and decoders that work on message text:
// none may throw, read outside its slice or write past its destination.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zuzidudo/block.h"
#include "zuzidudo/block_list.h"
#include "zuzidudo/codecs.h"
#include "zuzidudo/mail_date.h"
#include "zuzidudo/token_shapes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> input(data, data + size);
  auto fresh = [&] { return input; };
  {
    std::vector<char> b = fresh();
    TMailDate date;
    ParseMailDate(BlockFromBuffer(b.data(), b.size()), date);
  }
  {
    std::vector<char> b = fresh();
    TBlock header = BlockFromBuffer(b.data(), b.size());
    TBlockList list;
    int32_t count = 0;
    BlockSplitHeaderLines(header, list, true, count);
  }
  {
    std::vector<char> b = fresh();
    std::vector<char> out(b.size() * 3 / 4 + 1);
    TBlock dest = BlockFromBuffer(out.data(), out.size());
    BlockDecodeBase64(BlockFromBuffer(b.data(), b.size()), dest);
    TBlock qp = BlockFromBuffer(b.data(), b.size());
    BlockDecodeQuotedPrintable(qp, qp);
  }
  {
    std::vector<char> b = fresh();
    TBlock uu = BlockFromBuffer(b.data(), b.size());
    BlockDecodeUU(uu);
  }
  {
    std::vector<char> b = fresh();
    TBlock text = BlockFromBuffer(b.data(), b.size());
    (void)BlockTokenShape(text, "pro*,*ex", true);
    TBlock address, name, part;
    BlockSplitMailbox(text, address, name);
    (void)BlockIsEmailAddress(text);
    TBlock rest = text;
    while (BlockCutToBoundary(rest, part, BlockFromPChar("b")) == 1) {
    }
    int64_t seconds;
    (void)ParseDateMask("yyyy-mm-dd hh:nn:ss", text, seconds);
  }
  return 0;
}
