#include "zuzidudo/codecs.h"

#include <array>

namespace {

constexpr std::array<int8_t, 128> MakeBase64Values() {
  std::array<int8_t, 128> t{};
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kBase64Values = MakeBase64Values();

inline int Base64Value(char c) { return kBase64Values[static_cast<uint8_t>(c) & 0x7F]; }

// A line with two or more bytes that no base-64 text holds is a header or a
// comment in front of the data.
bool IsNoiseLine(const char* p, uint32_t n) {
  uint32_t bad = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c != '=' && c != '\r' && c != '\n' && kBase64Values[static_cast<uint8_t>(c) & 0x7F] < 0 ) {
      // A byte above 0x7F is read by its low 7 bits, as the decoder does.
      if (++bad >= 2) return true;
    }
  }
  return false;
}

}  // namespace

void BlockDecodeBase64(const TBlock& source, TBlock& dest) {
  const uint32_t room = dest.first ? dest.length : 0;
  uint32_t written = 0;
  TBlock src = source;
  // Skip leading noise lines.
  while (!BlockIsEmpty(src)) {
    const int32_t lf = BlockPosChar(src, '\n');
    const uint32_t n = lf < 0 ? src.length : static_cast<uint32_t>(lf) + 1;
    if (!IsNoiseLine(src.first, n)) break;
    BlockSkip(src, n);
  }
  int vals[4];
  int k = 0;
  for (uint32_t i = 0; src.first && i < src.length; ++i) {
    const int v = Base64Value(src.first[i]);
    if (v < 0) continue;
    vals[k] = v;
    uint8_t out;
    switch (k) {
      case 0: k = 1; continue;
      case 1: out = static_cast<uint8_t>(vals[0] * 4 + vals[1] / 16); k = 2; break;
      case 2: out = static_cast<uint8_t>(vals[1] * 16 + vals[2] / 4); k = 3; break;
      default: out = static_cast<uint8_t>(vals[2] * 64 + vals[3]); k = 0; break;
    }
    if (written >= room) break;
    dest.first[written++] = static_cast<char>(out);
  }
  dest.length = written;
}

uint32_t Base64EncodedLength(uint32_t n) { return static_cast<uint32_t>((static_cast<uint64_t>(n) + 2) / 3 * 4); }

uint32_t BlockEncodeBase64(const TBlock& source, TBlock& dest, std::string_view alphabet, bool pad) {
  if (BlockIsEmpty(source) || !dest.first || dest.length < Base64EncodedLength(source.length)) return 0;
  const char* a = alphabet.size() == 64 ? alphabet.data() : Base64Alphabet;
  const auto* s = reinterpret_cast<const uint8_t*>(source.first);
  char* d = dest.first;
  uint32_t i = 0;
  uint32_t w = 0;
  for (; i + 3 <= source.length; i += 3) {
    const uint32_t v = (s[i] << 16) | (s[i + 1] << 8) | s[i + 2];
    d[w++] = a[(v >> 18) & 63];
    d[w++] = a[(v >> 12) & 63];
    d[w++] = a[(v >> 6) & 63];
    d[w++] = a[v & 63];
  }
  const uint32_t rest = source.length - i;
  if (rest) {
    const uint32_t v = (s[i] << 16) | (rest == 2 ? s[i + 1] << 8 : 0);
    d[w++] = a[(v >> 18) & 63];
    d[w++] = a[(v >> 12) & 63];
    if (rest == 2) d[w++] = a[(v >> 6) & 63];
    else if (pad) d[w++] = '=';
    if (pad) d[w++] = '=';
  }
  return w;
}

std::string BlockToBase64String(const TBlock& source, std::string_view alphabet, bool pad) {
  std::string out(Base64EncodedLength(source.length), '\0');
  TBlock dest = BlockFromString(out);
  out.resize(BlockEncodeBase64(source, dest, alphabet, pad));
  return out;
}

void BlockDecodeQuotedPrintable(const TBlock& source, TBlock& dest) {
  const uint32_t room = dest.first ? dest.length : 0;
  uint32_t w = 0;
  const char* s = source.first;
  const uint32_t n = s ? source.length : 0;
  uint32_t i = 0;
  while (i < n && w < room) {
    const char c = s[i];
    if (c == '\0') {
      ++i;
      continue;
    }
    if (c != '=') {
      dest.first[w++] = c;
      ++i;
      continue;
    }
    if (i + 2 < n + 0 && ((s[i + 1] == '\r' && s[i + 2] == '\n') || (s[i + 1] == '\n' && s[i + 2] == '\r'))) {
      i += 3;
    } else if (i + 2 < n && InClass(s[i + 1], ccHexDigit) && InClass(s[i + 2], ccHexDigit)) {
      dest.first[w++] = static_cast<char>(HexDigitValue[static_cast<uint8_t>(s[i + 1])] * 16 +
                                          HexDigitValue[static_cast<uint8_t>(s[i + 2])]);
      i += 3;
    } else if (i + 1 < n && s[i + 1] == '\n') {
      i += 2;
    } else {
      ++i;  // a stray "=" is dropped
    }
  }
  dest.length = w;
}

bool BlockDecodeUU(TBlock& b) {
  TBlock rest = b;
  TBlock line;
  if (!BlockNextLine(rest, line)) return false;
  if (!BlockStartsWith(line, "begin")) return false;
  // The last non-blank line must be "end".
  TBlock tail = rest;
  TBlock last = BlockCutLastLine(tail);
  BlockTrim(last);
  if (!BlockSameText(last, "end")) return false;
  TBlock body = tail;  // the lines between
  uint32_t w = 0;
  int vals[4];
  int k = 0;
  while (BlockNextLine(body, line)) {
    for (uint32_t i = 1; i < line.length; ++i) {
      vals[k++] = (static_cast<uint8_t>(line.first[i]) - 32) & 63;
      if (k == 4) {
        // Never ahead of what has been read: 3 bytes written for 4 read.
        b.first[w++] = static_cast<char>(vals[0] * 4 + vals[1] / 16);
        b.first[w++] = static_cast<char>(vals[1] * 16 + vals[2] / 4);
        b.first[w++] = static_cast<char>(vals[2] * 64 + vals[3]);
        k = 0;
      }
    }
  }
  b.length = w;
  return true;
}
