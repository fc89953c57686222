// Random bytes through the HTML scanner and the HTML body walker, in place
// as the message model runs it: no crash, no read or write outside the
// buffer, every loop ending.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zuzidudo/html_walker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::vector<char> b(data, data + size);
    TBlock html = BlockFromBuffer(b.data(), b.size());
    THtmlContext context;
    const uint32_t n = ExtractHtmlText(html, html, context);
    if (n > b.size()) __builtin_trap();
  }
  {
    // A smaller separate output buffer must never be overrun.
    std::vector<char> b(data, data + size);
    std::vector<char> out(size / 3);
    THtmlContext context;
    ExtractHtmlText(BlockFromBuffer(b.data(), b.size()), BlockFromBuffer(out.data(), out.size()), context);
  }
  {
    std::vector<char> b(data, data + size);
    TBlock t = BlockFromBuffer(b.data(), b.size());
    uint32_t n = 0;
    CleanUrl(t, n, true);
    ParseColor(BlockFromBuffer(b.data(), b.size()));
    int32_t s = 0;
    StyleFontSize(BlockFromBuffer(b.data(), b.size()), s);
  }
  return 0;
}
