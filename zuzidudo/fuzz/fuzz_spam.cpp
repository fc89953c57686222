// Random bytes scored as messages with the built-in keyword lists, every
// rule and check allowed and the battery never stopping, then the header
// block rebuilt into a buffer of the exact size and one far too small.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zuzidudo/builtin_tables.h"
#include "zuzidudo/spam_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TQzDico dico;
  if (!dico.Loaded()) dico.LoadImage(BuiltinKeywordImage());
  for (bool headerOnly : {false, true}) {
    TqzMsg m;
    m.HeaderOnly = headerOnly;
    m.LoadFromBlock(BlockFromBuffer(data, size), true);
    TQzSpamInfos infos{};
    infos.Size = QZ_SPAM_INFOS_SIZE;
    infos.Flags = QZ_FULL_RUN;
    const char list[] = "+*a*\n-1.2.*\n=*";
    infos.UserListA = TQzBlock{sizeof list - 1, const_cast<char*>(list)};
    m.Score(&infos, &dico, true);
    std::vector<char> block(m.SpamHeadersSize("[SPAM] ", true));
    m.BuildSpamHeaders(block.data(), static_cast<uint32_t>(block.size()), "[SPAM] ", true);
    char small[16];
    m.BuildSpamHeaders(small, sizeof small, "[SPAM] ", true);
  }
  return 0;
}
