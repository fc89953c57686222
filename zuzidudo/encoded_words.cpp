/*
 * Finds encoded words in a header value and replaces them with their decoded text.
 * DecodeHeaderText calls FindEncodedWord on the remaining text, appends what stood before the word
 * and then the decoded word, and goes on with what follows it. At the first "=?" that opens no
 * valid word the loop ends and the remainder is appended as it stands.
 */
#include "zuzidudo/encoded_words.h"

#include <algorithm>
#include <cstring>

#include "zuzidudo/body_decoding.h"

namespace {

const char* Find(const char* from, const char* end, const char* what, size_t n) {
  const char* at = std::search(from, end, what, what + n);
  return at == end ? nullptr : at;
}

TBlock Range(const char* a, const char* b) {
  TBlock r;
  r.first = const_cast<char*>(a);
  r.length = static_cast<uint32_t>(b - a);
  if (!r.length) r.first = nullptr;
  return r;
}

bool AllBlanks(const TBlock& b) { return BlockAllInClass(b, ccBlank); }

}  // namespace

bool FindEncodedWord(const TBlock& text, TBlock& before, TBlock& charsetName, TBlock& after, TBlock& encodedText,
                     char& encodingLetter) {
  // The results are cleared before `text` is read, so `text` must not be the same object as one of
  // them. That is why the caller keeps `rest` apart from `after`.
  before = charsetName = after = encodedText = {};
  encodingLetter = 0;
  if (BlockIsEmpty(text)) return false;
  const char* p = text.first;
  const char* end = p + text.length;
  const char* open = Find(p, end, "=?", 2);
  if (!open) return false;
  const char* name = open + 2;
  const char* q1 = Find(name, end, "?", 1);
  if (!q1 || q1 == name) return false;
  // Makes q1[1] and q1[2] readable below.
  if (end - q1 < 3) return false;
  const char letter = q1[1];
  if (letter != 'B' && letter != 'b' && letter != 'Q' && letter != 'q') return false;
  if (q1[2] != '?') return false;
  // The search for the end starts behind the third "?". In "?Q?=41?=" an earlier start would take
  // the "?=" before "41" for the end.
  const char* data = q1 + 3;
  const char* close = Find(data, end, "?=", 2);
  if (!close) return false;
  before = Range(p, open);
  // A language tag after "*" (RFC 2231) is no part of the charset name.
  const char* star = Find(name, q1, "*", 1);
  charsetName = Range(name, star ? star : q1);
  encodedText = Range(data, close);
  after = Range(close + 2, end);
  encodingLetter = letter;
  return true;
}

void DecodeHeaderText(const TBlock& text, TCharset& charset, std::string& result) {
  charset.Clear();
  result.clear();
  if (BlockIsEmpty(text)) return;
  TBlock rest = text;
  TBlock before, name, after, encoded;
  char letter;
  std::string work;
  while (FindEncodedWord(rest, before, name, after, encoded, letter)) {
    charset.SetName(name);
    if (!(AllBlanks(before) && !result.empty())) result.append(BlockView(before));
    // Decoded in a copy: the header keeps its encoded form.
    work.assign(BlockView(encoded));
    // Must precede the decoding: an underscore written as "=5F" appears only afterwards and has to
    // stay.
    if (letter == 'q' || letter == 'Q') std::replace(work.begin(), work.end(), '_', ' ');
    if (!work.empty()) {
      TBlock src = BlockFromBuffer(work.data(), work.size());
      TBlock dest = src;
      const char enc[2] = {letter, 0};
      DecodeBody(src, dest, &charset, BlockFromBuffer(enc, 1));
      result.append(dest.first ? std::string_view(dest.first, dest.length) : std::string_view());
    }
    rest = after;
  }
  result.append(BlockView(rest));
}
