// Random bytes as messages, whole and header-only: every field of the rule
// vocabulary is read, a few rules run and the word lists are built.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "zuzidudo/parsed_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TBlock input = BlockFromBuffer(data, size);
  for (bool headerOnly : {false, true}) {
    TParsedMsg m;
    m.HeaderOnly = headerOnly;
    m.LoadFromBlock(input, true);
    m.BuildWordLists();
    std::vector<std::string> values;
    for (int32_t kind = 1; kind <= kFieldKindCount; ++kind) m.GetField(kind, "@text-Content-Type", &values);
    std::string label;
    try {
      (void)m.MatchRule("(Subject=a)|From=b", label, true);
      (void)m.MatchRule("x: Received<>from", label, false);
    } catch (const std::runtime_error&) {
    }
  }
  return 0;
}
