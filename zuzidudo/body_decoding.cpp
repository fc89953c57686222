#include "zuzidudo/body_decoding.h"

#include <cstring>

#include "zuzidudo/codecs.h"

bool DecodeBody(const TBlock& source, TBlock& dest, const TCharset* charset, const TBlock& encoding) {
  TBlock src = source;
  if (BlockSameText(encoding, "q") || BlockSameText(encoding, "quoted-printable")) {
    TBlock out = dest;
    BlockDecodeQuotedPrintable(src, out);
    src = out;
  } else if (BlockSameText(encoding, "b") || BlockSameText(encoding, "base64")) {
    TBlock out = dest;
    BlockDecodeBase64(src, out);
    src = out;
  }
  if (charset) return ConvertText(*charset, src, dest);
  if (!dest.first) {
    dest.length = 0;
    return true;
  }
  const uint32_t n = src.length < dest.length ? src.length : dest.length;
  if (n && dest.first != src.first) std::memmove(dest.first, src.first, n);
  dest.length = n;
  return true;
}
