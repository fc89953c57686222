// Random bytes through the plain-text walker, the word tokenizer, URL
// parsing and the telephone finder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zuzidudo/block_url.h"
#include "zuzidudo/text_walker.h"
#include "zuzidudo/word_tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::vector<char> b(data, data + size);
    TBlock text = BlockFromBuffer(b.data(), b.size());
    TTextContext context;
    if (ExtractPlainText(text, text, context) > b.size()) __builtin_trap();
    LinesShape(context.Text);
    std::vector<std::string> labels;
    UrlLabels(BlockFromBuffer(data, size), labels);
  }
  {
    // The text, its zero byte and a spare area, as the message model lays it out.
    std::vector<char> b(data, data + size);
    b.push_back(0);
    b.resize(b.size() + 64, 'x');
    TBlock text = BlockFromBuffer(b.data(), size);
    TBlockList words, derived;
    TokenizeWords(text, words, &derived, BlockFromBuffer(b.data(), b.size()));
    CountRepeatedLetterWords(words, 3);
    HasLetterRuns(words, 3, 4);
  }
  {
    std::vector<char> b(data, data + size);
    TLinkInfo info;
    ParseUrl(BlockFromBuffer(b.data(), b.size()), info);
    std::vector<TBlockPhone> phones;
    FindPhones(BlockFromBuffer(b.data(), b.size()), phones);
  }
  return 0;
}
