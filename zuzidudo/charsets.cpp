#include "zuzidudo/charsets.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "zuzidudo/charset_tables.h"

namespace {

struct TNameRow {
  std::string_view name;
  uint16_t kind;
  uint16_t type;
};

constexpr TNameRow kNames[] = {
    {"utf-8", ckUtf, 0},          {"utf-7", ckUtf, 1},          {"windows-1252", ckWindows, 0},
    {"windows-1250", ckWindows, 1}, {"windows-1251", ckWindows, 2}, {"windows-1253", ckWindows, 3},
    {"windows-1254", ckWindows, 4}, {"windows-1255", ckWindows, 5}, {"windows-1256", ckWindows, 6},
    {"windows-1257", ckWindows, 7}, {"windows-1258", ckWindows, 8}, {"iso-8859-1", ckIso8859, 1},
    {"iso-8859-2", ckIso8859, 2},   {"iso-8859-3", ckIso8859, 3},   {"iso-8859-4", ckIso8859, 4},
    {"iso-8859-5", ckIso8859, 5},   {"iso-8859-6", ckIso8859, 6},   {"iso-8859-7", ckIso8859, 7},
    {"iso-8859-8", ckIso8859, 8},   {"iso-8859-9", ckIso8859, 9},   {"iso-8859-10", ckIso8859, 10},
    {"iso-8859-11", ckIso8859, 11}, {"iso-8859-12", ckIso8859, 12}, {"iso-8859-13", ckIso8859, 13},
    {"iso-8859-14", ckIso8859, 14}, {"iso-8859-15", ckIso8859, 15}, {"iso-8859-16", ckIso8859, 16},
    {"us-ascii", ckAsciiKoi8, 0},   {"koi8-r", ckAsciiKoi8, 1},     {"koi8-u", ckAsciiKoi8, 1},
    {"iso-2022-jp", ckIso2022, 0},  {"big5", ckAsian, 0},           {"gb2312", ckAsian, 1},
    {"euc-jp", ckAsian, 2},         {"euc-kr", ckAsian, 3},         {"euc-cn", ckAsian, 4},
};

// Index = segment type.
constexpr std::string_view kIso2022Escapes[] = {
    "\x1B(B",  "\x1B(J",  "\x1B$@",  "\x1B$B",  "\x1B$(D", "\x1B$A",  "\x1B$(C",
    "\x1B.A",  "\x1B.F",  "\x1B$(O", "\x1B$(P", "\x1B$)C", "\x1B$)A", "\x1B$)G",
    "\x1B$*H", "\x1B$)E", "\x1B$+I", "\x1B$+J", "\x1B$+K", "\x1B$+L", "\x1B$+M",
};
constexpr int kIso2022EscapeCount = static_cast<int>(std::size(kIso2022Escapes));

struct TZoneTable {
  uint8_t zone[256];
  constexpr TZoneTable() : zone() {
    for (int b = 0; b < 256; ++b) {
      uint8_t z = 2;  // punctuation and signs unless listed below
      if (b < 0x20 || b == 0x7F || b == 0xA0) z = 0;
      else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == 0x8C || b == 0x9C || b >= 0xC0) z = 1;
      else if (b >= '0' && b <= '9') z = 3;
      else if (b == 0x8A || b == 0x8E || b == 0x9A || b == 0x9E || b == 0x9F) z = 4;
      else if (b == 0x81) z = 5;
      else if (b == 0x8D) z = 6;
      else if (b == 0x90) z = 7;
      else if (b == 0x9D) z = 8;
      else if (b == 0x8F) z = 9;
      zone[b] = z;
    }
  }
};
constexpr TZoneTable kZones;

inline uint8_t* Bytes(const TBlock& b) { return reinterpret_cast<uint8_t*>(b.first); }

// Every writer below reads at least as many bytes as it writes, so source
// and destination may share their buffer; `Out` also never passes the room.
struct TOut {
  uint8_t* p;
  uint32_t room;
  uint32_t n = 0;
  void Put(uint8_t b) {
    if (n < room) p[n++] = b;
  }
};

void CopyBytes(const TBlock& src, TOut& out) {
  const uint32_t n = std::min(src.length, out.room - out.n);
  if (n && out.p + out.n != Bytes(src)) std::memmove(out.p + out.n, src.first, n);
  out.n += n;
}

void ConvertTable(const TBlock& src, TOut& out, const uint16_t* table, uint8_t firstByte) {
  const uint8_t* s = Bytes(src);
  for (uint32_t i = 0; i < src.length; ++i) {
    const uint8_t b = s[i];
    out.Put(b >= firstByte ? MapCodePoint(table[b - firstByte]) : b);
  }
}

const uint16_t* IsoTable(uint32_t part) {
  if (part < 2 || part > 16) return nullptr;
  return kIsoCodePages[part == 12 ? 13 : part];
}

int MatchEscape(const uint8_t* p, uint32_t left) {
  for (int i = 0; i < kIso2022EscapeCount; ++i) {
    const auto& e = kIso2022Escapes[i];
    if (left >= e.size() && std::memcmp(p, e.data(), e.size()) == 0) return i;
  }
  return -1;
}

// Segment types 7 and 8 are read through the ISO-8859 table of the same
// number; every other designation but ASCII is a two-byte set.
void FlushSegment(const uint8_t* s, uint32_t len, int type, TOut& out) {
  if (type == 7 || type == 8) {
    const uint16_t* table = IsoTable(static_cast<uint32_t>(type));
    for (uint32_t i = 0; i < len; ++i) out.Put(s[i] >= 0xA0 ? MapCodePoint(table[s[i] - 0xA0]) : s[i]);
  } else if (type <= 0 || type >= kIso2022EscapeCount) {
    for (uint32_t i = 0; i < len; ++i) out.Put(s[i]);
  } else {
    for (uint32_t i = 0; i + 1 < len; i += 2) out.Put(kMarkAsian);
  }
}

void ConvertIso2022(const TBlock& src, TOut& out) {
  const uint8_t* s = Bytes(src);
  uint32_t start = 0, i = 0;
  int type = 0;
  while (i < src.length) {
    const int e = s[i] == 0x1B ? MatchEscape(s + i, src.length - i) : -1;
    if (e < 0) {
      ++i;
      continue;
    }
    FlushSegment(s + start, i - start, type, out);
    type = e;
    i += static_cast<uint32_t>(kIso2022Escapes[e].size());
    start = i;
  }
  FlushSegment(s + start, src.length - start, type, out);
}

void ConvertAsian(const TBlock& src, TOut& out) {
  const uint8_t* s = Bytes(src);
  for (uint32_t i = 0; i < src.length; ++i) {
    if (s[i] < 0x80) {
      out.Put(s[i]);
    } else {
      out.Put(kMarkAsian);
      ++i;  // the trail byte goes with it
    }
  }
}

// Length of the well-formed UTF-8 sequence at p (lead byte up to the
// six-byte forms, then continuation bytes), 0 when there is none.
uint32_t Utf8Sequence(const uint8_t* p, uint32_t left, uint32_t& codePoint) {
  const uint8_t b = p[0];
  uint32_t len;
  if (b >= 0xC0 && b < 0xE0) len = 2, codePoint = b & 0x1F;
  else if (b >= 0xE0 && b < 0xF0) len = 3, codePoint = b & 0x0F;
  else if (b >= 0xF0 && b < 0xF8) len = 4, codePoint = b & 0x07;
  else if (b >= 0xF8 && b < 0xFC) len = 5, codePoint = b & 0x03;
  else if (b >= 0xFC && b < 0xFE) len = 6, codePoint = b & 0x01;
  else return 0;
  if (len > left) return 0;
  for (uint32_t k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (p[k] & 0x3F);
  }
  return len;
}

bool HasUtf8Sequence(const TBlock& src) {
  const uint8_t* s = Bytes(src);
  uint32_t cp;
  for (uint32_t i = 0; i < src.length; ++i)
    if (s[i] >= 0xC0 && Utf8Sequence(s + i, src.length - i, cp)) return true;
  return false;
}

void ConvertUtf8(const TBlock& src, TOut& out) {
  const uint8_t* s = Bytes(src);
  uint32_t i = 0;
  while (i < src.length) {
    uint32_t cp = 0;
    const uint32_t len = s[i] >= 0x80 ? Utf8Sequence(s + i, src.length - i, cp) : 0;
    if (len) {
      out.Put(MapCodePoint(cp));
      i += len;
    } else {
      out.Put(MapCodePoint(s[i]));
      ++i;
    }
  }
}

int Base64Value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

void ConvertUtf7(const TBlock& src, TOut& out) {
  const uint8_t* s = Bytes(src);
  bool shifted = false;
  uint32_t bits = 0, nbits = 0;
  for (uint32_t i = 0; i < src.length; ++i) {
    const uint8_t c = s[i];
    if (!shifted) {
      if (c == '+') {
        if (i + 1 < src.length && s[i + 1] == '-') {
          out.Put('+');
          ++i;
        } else {
          shifted = true;
          bits = nbits = 0;
        }
      } else {
        out.Put(c);
      }
      continue;
    }
    if (const int v = Base64Value(c); v >= 0) {
      bits = ((bits << 6) | static_cast<uint32_t>(v)) & 0x3FFFFF;
      nbits += 6;
      if (nbits >= 16) {
        nbits -= 16;
        out.Put(MapCodePoint((bits >> nbits) & 0xFFFF));
      }
    } else {
      // Any other byte ends the shifted run; a "-" is absorbed, every
      // other byte is text of its own (RFC 2152).
      shifted = false;
      if (c != '-') out.Put(c);
    }
  }
}

}  // namespace

uint8_t ByteZone(uint8_t b) { return kZones.zone[b]; }

void TZoneCount::Clear() { std::fill(std::begin(Counts), std::end(Counts), 0u); }

void TCharset::Clear() {
  Name = {};
  Type = 0;
  Kind = ckUnknown;
  Zones.Clear();
}

void TCharset::SetName(const TBlock& name) {
  if (BlockIsEmpty(name)) return;
  Name = name;
  Type = 0;
  Kind = ckUnknown;
  for (const auto& row : kNames)
    if (BlockSameText(name, row.name)) {
      Kind = row.kind;
      Type = row.type;
      return;
    }
}

void TCharset::CountZones(TBlock& text) {
  uint8_t* s = Bytes(text);
  for (uint32_t i = 0; i < text.length; ++i) {
    const uint8_t z = kZones.zone[s[i]];
    ++Zones.Counts[z];
    if (z >= 5) s[i] = '#';  // markers never form words
  }
}

void TCharset::AddZones(const TCharset& other) {
  for (int i = 0; i < kZoneCount; ++i) Zones.Counts[i] += other.Zones.Counts[i];
}

bool TCharset::IsScript(uint32_t zone) const {
  const uint32_t* c = Zones.Counts;
  switch (zone) {
    case 1: return (static_cast<uint64_t>(c[5]) + c[7] + c[8]) * 2 < c[1];
    case 4: return c[1] / 10 + 1 < c[4];
    case 5: case 6: case 7: case 8: return c[1] / 2 + 1 < c[zone];
    case 9: return c[1] / 10 + 1 < c[9];
    case 0: case 2: case 3: return c[zone] != 0;
    default: return false;
  }
}

uint8_t MapCodePoint(uint32_t cp) {
  if (cp < 0x100) {
    if (cp == 0x91 || cp == 0x92) return '\'';
    if (cp == 0x93 || cp == 0x94 || cp == 0xAB || cp == 0xBB) return '"';
    return static_cast<uint8_t>(cp);
  }
  if (cp == kUndefinedCodePoint) return kUndefinedByte;
  if (cp <= 0xFFFF) {
    const TTranslitRow* end = kTranslit + kTranslitCount;
    const TTranslitRow* row = std::lower_bound(
        kTranslit, end, cp, [](const TTranslitRow& r, uint32_t v) { return r.codePoint < v; });
    if (row != end && row->codePoint == cp) return row->byte;
  }
  if ((cp >= 0x300 && cp <= 0x3FF) || (cp >= 0x1F00 && cp <= 0x1FFF)) return kMarkGreek;
  if (cp >= 0x400 && cp <= 0x52F) return kMarkCyrillic;
  if ((cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
      (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xFF00 && cp <= 0xFFEF))
    return kMarkAsian;
  return kMarkUnknown;
}

uint32_t CountIso2022Escapes(const TBlock& text) {
  const uint8_t* s = Bytes(text);
  uint32_t n = 0;
  for (uint32_t i = 0; i < text.length; ++i)
    if (s[i] == 0x1B && MatchEscape(s + i, text.length - i) >= 0) ++n;
  return n;
}

bool ConvertText(const TCharset& cs, const TBlock& source, TBlock& dest) {
  TOut out{Bytes(dest), dest.first ? dest.length : 0};
  bool result = true;
  if (BlockIsEmpty(source)) {
    dest.length = 0;
    return cs.Kind != ckUnknown;
  }
  switch (cs.Kind) {
    case ckWindows:
      if (cs.Type >= 1 && cs.Type <= 8) ConvertTable(source, out, kWindowsCodePages[cs.Type - 1], 0x80);
      else CopyBytes(source, out);
      break;
    case ckIso8859:
      if (const uint16_t* t = IsoTable(cs.Type)) ConvertTable(source, out, t, 0xA0);
      else CopyBytes(source, out);
      break;
    case ckUtf:
      if (cs.Type == 1) ConvertUtf7(source, out);
      else if (HasUtf8Sequence(source)) ConvertUtf8(source, out);
      else CopyBytes(source, out);
      break;
    case ckAsciiKoi8:
      if (cs.Type == 1) ConvertTable(source, out, kKoi8rCodePage, 0x80);
      else CopyBytes(source, out);
      break;
    case ckIso2022:
      ConvertIso2022(source, out);
      break;
    case ckAsian:
      ConvertAsian(source, out);
      break;
    default:
      result = false;
      if (!cs.IsKnown() && CountIso2022Escapes(source) > 5) ConvertIso2022(source, out);
      else CopyBytes(source, out);
      break;
  }
  dest.length = out.n;
  return result;
}
