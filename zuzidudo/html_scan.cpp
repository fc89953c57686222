/*
 * Cuts HTML into tokens and reads entities, attributes, style properties, colours, font sizes and
 * link addresses out of them. A walk starts with FirstHtmlToken and goes on with NextHtmlToken on
 * the same token, which carries the scan state and the htfTouches flag from call to call while the
 * text block shrinks from the front. Tokens, names and values are slices of the caller's buffer,
 * so they last no longer than it does. DecodeTextToken and CleanUrl go further and rewrite that
 * buffer in place, which works because decoding does not lengthen the text. Odd markup met on the
 * way is noted in a flag word kept per thread.
 */
#include "zuzidudo/html_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "zuzidudo/charsets.h"
#include "zuzidudo/hash_tab.h"

const char* const HtmlTokenKindNames[12] = {"Text",  "Tag", "EndTag",  "Comment", "Title",    "Script",
                                            "Style", "Xml", "Useless", "Macro",   "EndMacro", "Null"};
// Indexed by HTML font size minus one, so size 3 gives 12. HtmlFontSizeNames runs in parallel:
// StyleFontSize finds a name there and takes the entry with the same index here.
const uint8_t HtmlFontSizes[7] = {7, 10, 12, 14, 18, 24, 36};
const char* const HtmlFontSizeNames[7] = {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large"};
const char* const HtmlMetaNames[kMetaNameCount] = {"Title",     "Publisher", "Keywords",   "Reply-to", "Category",
                                                   "Robots",    "Description", "Revisit-after", "Author",
                                                   "Copyright", "Generator", "Abstract",   "IdentifierUrl"};
const char* const HtmlLinkPrefixes[4] = {"http://", "cid:", "www.", "mailto:"};
const char* const HtmlTemplateMarkers[5] = {"*", "?", "loop", "data", "opt"};

// Each thread has its own word, starting at 0. The functions here just set bits in it, so they
// pile up until the caller resets the word through the returned reference.
uint32_t& HtmlLibraryFlags() {
  thread_local uint32_t flags = 0;
  return flags;
}

namespace {

// Plain char may be signed; without this cast a byte above 0x7F would be a negative table index
// and would fail comparisons such as the one with 0xA0.
inline uint8_t U(char c) { return static_cast<uint8_t>(c); }
// Takes in every control byte, zero included, but not the no-break space 0xA0, which callers test
// for themselves where it matters.
inline bool IsBlankByte(char c) { return U(c) <= 0x20; }
inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char Lower(char c) { return static_cast<char>(FoldLower[U(c)]); }

// Case-insensitive search of `s` in [p, end).
const char* FindText(const char* p, const char* end, std::string_view s) {
  if (s.empty()) return p;
  const size_t n = s.size();
  const char first = Lower(s[0]);
  // Signed arithmetic keeps this right when fewer than n bytes are left: the loop ends, and p[i]
  // below stays inside the range.
  for (; end - p >= static_cast<ptrdiff_t>(n); ++p) {
    if (Lower(*p) != first) continue;
    size_t i = 1;
    while (i < n && Lower(p[i]) == Lower(s[i])) ++i;
    if (i == n) return p;
  }
  return nullptr;
}

bool StartsNoCase(const char* p, const char* end, std::string_view s) {
  if (end - p < static_cast<ptrdiff_t>(s.size())) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (Lower(p[i]) != Lower(s[i])) return false;
  return true;
}

// The tag-name table, attached once to the image compiled into the library.
const THashFile& TagTable() {
  // Owned, so that unloading the library frees it.
  static const std::unique_ptr<THashFile> table = [] {
    // Runs once, on the first lookup; C++ makes other threads that arrive meanwhile wait until the
    // table is attached.
    auto t = std::make_unique<THashFile>();
    t->AttachImage(HtmlTagsImage());
    return t;
  }();
  return *table;
}

}  // namespace

// ScanTag asks this for start and end tags alike; a block tag breaks the line, so the text on its
// two sides does not run together.
bool HtmlTagIsBlock(uint8_t tag) {
  switch (tag) {
    case tagBR: case tagP: case tagDIV: case tagTR: case tagLI: case tagCENTER: case tagBLOCKQUOTE:
    case tagOPTION: case tagHR: case tagH1: case tagH2: case tagH3: case tagH4: case tagH5: case tagH6:
    case tagDT: case tagTH: case tagDL:
      return true;
    default:
      return false;
  }
}

// The prefix and colon tests come before the table, so a name such as "o:p" gives tagO whatever
// the table holds. Values of tagNone and above count as unknown, which also keeps the cast to a
// byte from cutting off bits.
uint8_t HtmlTagIndex(const TBlock& name) {
  if (BlockIsEmpty(name)) return tagNone;
  if (BlockPosChar(name, ':') >= 0 || BlockStartsWith(name, "?xml") || BlockStartsWith(name, "xsl")) return tagO;
  if (BlockStartsWith(name, "x-")) return tagX;
  if (BlockStartsWith(name, "cf")) return tagCF;
  THashValue v = 0;
  if (TagTable().FindValue(name, v) < 0 || v >= tagNone) return tagNone;
  return static_cast<uint8_t>(v);
}

// ---- tokens ---------------------------------------------------------------

namespace {

constexpr uint32_t kSmallScan = 1024;  // per tag, once failed scans used up their budget

// htNull means that the tag has no raw content. For the other kinds ScanTag can extend the token
// up to the matching end tag.
uint8_t RawKind(uint8_t tag) {
  switch (tag) {
    case tagTITLE: return htTitle;
    case tagSTYLE: return htStyle;
    case tagSCRIPT: return htScript;
    case tagNOSCRIPT: return htUseless;
    case tagCOMMENT: return htComment;
    case tagXML: return htXml;
    default: return htNull;
  }
}

// Bits 0 to 5 of the scan state's missing mask, one for each tag that RawKind knows; the default
// is left for tagXML. ScanTag uses 0x40 and 0x80 for comments, so a new raw tag would need a wider
// mask.
int RawBit(uint8_t tag) {
  switch (tag) {
    case tagTITLE: return 0;
    case tagSTYLE: return 1;
    case tagSCRIPT: return 2;
    case tagNOSCRIPT: return 3;
    case tagCOMMENT: return 4;
    default: return 5;
  }
}

// The end of a tag starting at p[0] == '<': the offset just past its ">",
// or 0 when there is none within `limit` bytes.
uint32_t TagEnd(const char* p, uint32_t n, uint32_t limit, uint64_t* budget) {
  const uint32_t stop = std::min(n, limit);
  char quote = 0;
  for (uint32_t i = 1; i < stop; ++i) {
    const char c = p[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '>') {
      return i + 1;
    } else if ((c == '"' || c == '\'') && (IsBlankByte(p[i - 1]) || p[i - 1] == '=')) {
      // A quote opens only after a blank or "=". In <a title=it's> the apostrophe is therefore
      // plain text, and the ">" still ends the tag.
      quote = c;
    }
  }
  // Only a failed scan is charged, with the bytes it could look at, and the budget stops at 0
  // instead of wrapping round.
  if (budget) *budget = *budget > stop ? *budget - stop : 0;
  return 0;
}

// The name in "</b>" is "b" and in "<br/>" it is "br". For "</>" it comes out empty, which
// HtmlTagIndex turns into tagNone.
TBlock TagNameOf(const TBlock& tag) {
  uint32_t i = 1;
  if (i < tag.length && tag.first[i] == '/') ++i;
  uint32_t j = i;
  while (j < tag.length) {
    const char c = tag.first[j];
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>' || U(c) == 0xA0) break;
    ++j;
  }
  return MakeBlock(tag.first + i, j - i);
}

// Reads a tag or comment at text (text.first[0] == '<'); false for none.
bool ScanTag(const TBlock& text, THtmlToken& token, THtmlScanState* state, bool swallowRaw) {
  const char* p = text.first;
  const uint32_t n = text.length;
  if (n <= 2) return false;
  const char second = p[1];
  // A "<" before anything else, as in "a < b", opens no tag and is left to become text.
  if (second != '!' && second != '/' && second != '?' && !IsAsciiLetter(second)) return false;
  if (second == '!') {
    const char* end = p + n;
    // A comment without "-->" falls through to the search for a plain ">". The 0x40 bit records
    // that no "-->" follows; since the text only shrinks from the front, that stays true, and
    // later comments skip a search that would otherwise run to the end each time.
    if (n >= 4 && p[2] == '-' && p[3] == '-' && !(state && (state->missing & 0x40))) {
      const char* close = FindText(p + 4, end, "-->");
      if (close) {
        token.text = MakeBlock(const_cast<char*>(p), uint32_t(close + 3 - p));
        token.kind = htComment;
        return true;
      }
      if (state) state->missing |= 0x40;
    }
    // 0x80 likewise records that no ">" is left in the text, so further "<!" openers fail at once.
    if (state && (state->missing & 0x80)) return false;
    const char* gt = static_cast<const char*>(std::memchr(p, '>', n));
    if (!gt) {
      if (state) state->missing |= 0x80;
      return false;
    }
    // Declarations such as <!DOCTYPE html> also end up here and are reported as comments.
    token.text = MakeBlock(const_cast<char*>(p), uint32_t(gt + 1 - p));
    token.kind = htComment;
    return true;
  }
  uint32_t limit = n;
  // With the budget spent, a tag must close within kSmallScan bytes. This bounds the work on text
  // full of "<a" with no ">", where each scan would otherwise run to the end.
  if (state && state->budget == 0) limit = kSmallScan;
  const uint32_t end = TagEnd(p, n, limit, state ? &state->budget : nullptr);
  if (!end) return false;
  token.text = MakeBlock(const_cast<char*>(p), end);
  token.kind = second == '/' ? htEndTag : htTag;
  token.tag = HtmlTagIndex(TagNameOf(token.text));
  // Just an unknown start tag raises the flag; an unknown end tag does not.
  if (token.kind == htTag && token.tag == tagNone) HtmlLibraryFlags() |= lfSuspiciousMarkup;
  if (token.kind == htTag) {
    const uint8_t raw = RawKind(token.tag);
    if (raw != htNull) {
      token.kind = raw;
      const int bit = RawBit(token.tag);
      // Extends the token from the start tag through the ">" of its end tag, so markup inside a
      // script or title is not read as tags. The name must be followed by a blank or ">", so
      // "</titles>" does not close a title.
      if (swallowRaw && !(state && (state->missing & (1u << bit)))) {
        const std::string_view name = HtmlTagNames[token.tag];
        const char* q = p + end;
        const char* stop = p + n;
        bool found = false;
        while (q < stop) {
          const char* lt = FindText(q, stop, "</");
          if (!lt) break;
          const char* after = lt + 2;
          if (StartsNoCase(after, stop, name) && after + name.size() < stop &&
              (IsBlankByte(after[name.size()]) || after[name.size()] == '>')) {
            const char* gt = static_cast<const char*>(std::memchr(after, '>', size_t(stop - after)));
            if (!gt) break;
            token.text = MakeBlock(const_cast<char*>(p), uint32_t(gt + 1 - p));
            found = true;
            break;
          }
          q = after;
        }
        // Without an end tag the token keeps its raw kind but covers the start tag alone, and what
        // follows is tokenized as usual. The bit spares later tags of this sort the same fruitless
        // search.
        if (!found && state) state->missing |= uint8_t(1u << bit);
      }
    }
  }
  if (HtmlTagIsBlock(token.tag)) {
    token.flags |= htfLineBreak;
    // Dropping htfTouches lets the next NextHtmlToken call skip leading blanks, which mean nothing
    // after a line break.
    token.flags &= uint8_t(~htfTouches);
  }
  return true;
}


}  // namespace

bool FirstHtmlToken(TBlock& text, THtmlToken& token) {
  token = THtmlToken();
  // The allowance for failed tag scans grows with the text: 1000 bytes get 8000 + 1048576 =
  // 1056576. It keeps the total cost near linear while leaving short texts ample room.
  token.scan.budget = uint64_t(text.length) * 8 + (1u << 20);
  token.scan.missing = 0;
  return NextHtmlToken(text, token);
}

bool NextHtmlToken(TBlock& text, THtmlToken& token) {
  // htfTouches says that the last text ran up to a "<" without a blank. In "foo<b> bar" it
  // outlives the <b> token, so the blank before "bar" is kept and the words stay apart; in "foo
  // <b> bar" that blank is skipped, as one came before the tag.
  const bool touched = (token.flags & htfTouches) != 0;
  token.flags &= htfTouches;
  token.kind = htNull;
  token.tag = tagNone;
  token.text = TBlock();
  if (!text.first) text.length = 0;
  if (!touched)
    while (text.length && IsBlankByte(*text.first)) BlockSkip(text, 1);
  if (text.length == 0) {
    token.text = MakeBlock(text.first, 0);
    return false;
  }
  if (*text.first == '<' && ScanTag(text, token, &token.scan, true)) {
    BlockSkip(text, token.text.length);
    return true;
  }
  // Text up to the next "<" (past a "<" that opened no tag).
  const char* p = text.first;
  // The search starts one byte on, so a "<" that opened no tag becomes part of the text and each
  // call moves forward. It also makes lt[-1] below a valid read.
  const char* lt = text.length > 1 ? static_cast<const char*>(std::memchr(p + 1, '<', text.length - 1)) : nullptr;
  const uint32_t len = lt ? uint32_t(lt - p) : text.length;
  token.kind = htText;
  token.tag = tagNone;
  token.flags = (lt && U(lt[-1]) > 0x20) ? htfTouches : 0;
  token.text = MakeBlock(text.first, len);
  BlockSkip(text, len);
  return true;
}

// Reads one tag without moving text or swallowing raw content. On false token.text keeps its
// earlier value, so the result must be checked first.
bool ReadHtmlTag(const TBlock& text, THtmlToken& token) {
  token.flags = 0;
  token.kind = htNull;
  token.tag = tagNone;
  if (BlockIsEmpty(text) || *text.first != '<') return false;
  if (!ScanTag(text, token, &token.scan, false)) return false;
  // The content was not taken in, so a raw start tag such as <title> is handed back as an ordinary
  // tag.
  if (token.kind >= htTitle) token.kind = htTag;
  return true;
}

// ---- entities ---------------------------------------------------------------

namespace {

// ASCII and 0xA0 to 0xFF stand for themselves, so 0xE9 stays 0xE9. Other code points need an entry
// in the entity table, or they become kMarkUnknown.
uint8_t TableByte(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<uint8_t>(cp);
  for (const TEntity& e : HtmlEntities)
    if (e.codePoint == cp) return e.byte;
  return kMarkUnknown;
}

int32_t FindEntityName(const char* p, uint32_t n, uint32_t& used) {
  // Longest name first: names are at most 8 bytes.
  for (uint32_t len = std::min<uint32_t>(n, 8); len >= 2; --len) {
    // The binary search needs HtmlEntities sorted by name in byte order, and the match is
    // case-sensitive. Trying long names first keeps a short name from winning over a longer one
    // that begins with it.
    const std::string_view key(p, len);
    const TEntity* lo = HtmlEntities;
    const TEntity* hi = HtmlEntities + kHtmlEntityCount;
    const TEntity* it = std::lower_bound(lo, hi, key, [](const TEntity& e, std::string_view k) {
      return std::string_view(e.name) < k;
    });
    if (it != hi && std::string_view(it->name) == key) {
      used = len;
      return int32_t(it - lo);
    }
  }
  return -1;
}

}  // namespace

// Returns the decoded byte and moves text past the entity, or returns 0 and leaves text alone.
// Numeric references go through TableByte when charset is null and through MapCodePoint otherwise;
// named ones take the byte stored in the table.
uint8_t DecodeEntity(TBlock& text, const TCharset* charset) {
  if (!text.first || text.length < 4 || text.first[0] != '&') return 0;
  const char* p = text.first;
  const uint32_t n = text.length;
  if (p[1] != '#' && !IsAsciiLetter(p[1])) return 0;
  uint32_t i;
  uint32_t cp = 0;
  uint8_t byte = 0;
  if (p[1] == '#') {
    bool hex = p[2] == 'x' || p[2] == 'X';
    i = hex ? 3 : 2;
    const uint32_t start = i;
    while (i < n) {
      const char c = p[i];
      // A letter outside the hexadecimal digits rejects a whole "&#x" reference, whereas a decimal
      // one just ends there: "&#65b" gives 65 and leaves the "b".
      uint32_t d;
      if (c >= '0' && c <= '9') d = uint32_t(c - '0');
      else if (hex && InClass(c, ccHexDigit)) d = HexDigitValue[U(c)];
      else if (hex && (IsAsciiLetter(c))) return 0;  // not hexadecimal
      else break;
      // The cap, one past the last Unicode code point, keeps long digit runs from overflowing 32
      // bits and is refused below. For "&#x41;" cp goes 4, then 4 * 16 + 1 = 65.
      cp = std::min<uint32_t>(cp * (hex ? 16 : 10) + d, 0x110000);
      ++i;
    }
    if (i == start || cp == 0 || cp >= 0x110000) return 0;
    byte = charset ? MapCodePoint(cp) : TableByte(cp);
  } else {
    uint32_t used = 0;
    const int32_t e = FindEntityName(p + 1, n - 1, used);
    if (e < 0) return 0;
    byte = HtmlEntities[e].byte;
    i = 1 + used;
  }
  if (byte == 0) return 0;
  // The ";" is optional but is consumed when present.
  if (i < n && p[i] == ';') ++i;
  BlockSkip(text, i);
  return byte;
}

// Decodes a text token in its own buffer and folds each run of blanks into one space. With no
// charset, the 9 bytes "a&#38;  b" become "a& b", length 4, followed by 5 filler bytes. The write
// position w cannot pass the read position r, as each step writes at most one byte for those it
// consumes.
void DecodeTextToken(THtmlToken& token, const TCharset* charset) {
  if (token.kind != htText || BlockIsEmpty(token.text)) return;
  char* const start = token.text.first;
  const uint32_t n = token.text.length;
  uint32_t r = 0, w = 0;
  bool other = false, nbsp = false;
  auto put = [&](char c) {
    // Also catches a space that comes from an entity next to a blank, which the loop over raw
    // blanks cannot see.
    if (c == ' ' && w > 0 && start[w - 1] == ' ') return;
    start[w++] = c;
  };
  while (r < n) {
    const char c = start[r];
    if (IsBlankByte(c) || U(c) == 0xA0) {
      if (U(c) == 0xA0) nbsp = true;
      while (r < n && (IsBlankByte(start[r]) || U(start[r]) == 0xA0)) {
        if (U(start[r]) == 0xA0) nbsp = true;
        ++r;
      }
      put(' ');
    } else if (c == '&') {
      TBlock rest = MakeBlock(start + r, n - r);
      const uint8_t b = DecodeEntity(rest, charset);
      if (b) {
        r = uint32_t(rest.first - start);
        if (b == ' ') nbsp = true;
        else other = true;
        put(static_cast<char>(b));
      } else {
        other = true;
        put('&');
        ++r;
      }
    } else if (c == '~') {
      // "~" is the filler written after the decoded text, so a second pass over the same bytes
      // skips it. One that was in the source is dropped as well.
      ++r;
    } else {
      other = true;
      start[w++] = c;
      ++r;
    }
  }
  if (w < n) std::memset(start + w, '~', n - w);
  token.text.length = w;
  token.flags &= uint8_t(~(htfNbspBlanks | htfBlanks));
  // Plain blanks set both flags; blanks that include a no-break space set htfNbspBlanks alone and
  // count as suspicious. A token left empty is treated as plain blanks.
  if (!other) {
    token.flags |= htfNbspBlanks;
    if (!nbsp) token.flags |= htfBlanks;
    else HtmlLibraryFlags() |= lfSuspiciousMarkup;
  }
}

// ---- attributes ---------------------------------------------------------------

bool FindAttribute(const TBlock& tag, std::string_view name, TBlock& value) {
  value = TBlock();
  if (BlockIsEmpty(tag) || name.empty()) return false;
  const char* p = tag.first;
  const char* end = p + tag.length;
  const char* from = p + 1;
  while (from < end) {
    const char* hit = FindText(from, end, name);
    if (!hit) return false;
    from = hit + 1;
    // The name must follow a blank: in <td bgcolor=red color=blue> the first hit for "color" comes
    // after a "g" and is passed over.
    if (hit == p || !IsBlankByte(hit[-1])) continue;
    const char* q = hit + name.size();
    const char* v = nullptr;
    while (q < end && IsBlankByte(*q)) ++q;
    if (q < end && *q == '=') {
      v = q + 1;
      while (v < end && IsBlankByte(*v)) ++v;
    } else if (hit + name.size() < end && (hit[name.size()] == '"' || StartsNoCase(hit + name.size(), end, "http"))) {
      // Accepts a value glued to the name without "=", as in href"x" or hrefhttp, but marks the
      // markup as suspicious.
      v = hit + name.size();
      HtmlLibraryFlags() |= lfSuspiciousMarkup;
    } else {
      continue;
    }
    const char* e = v;
    if (v < end && (*v == '"' || *v == '\'')) {
      const char* close = static_cast<const char*>(std::memchr(v + 1, *v, size_t(end - v - 1)));
      ++v;
      // With no closing quote the value runs to the end of the tag block.
      e = close ? close : end;
    } else {
      while (e < end && !IsBlankByte(*e) && *e != '>' && *e != '"') ++e;
    }
    value = MakeBlock(const_cast<char*>(v), uint32_t(e - v));
    BlockTrim(value);
    return true;
  }
  return false;
}

// Steps over "<", an optional "/" and the tag name. Call it once on a copy of the tag, then call
// ReadAttribute until it returns false.
void NextAttribute(TBlock& tag) {
  if (BlockIsEmpty(tag)) return;
  if (*tag.first == '<') BlockSkip(tag, 1);
  if (tag.length && *tag.first == '/') BlockSkip(tag, 1);
  while (tag.length) {
    const char c = *tag.first;
    if (IsBlankByte(c) || c == '/' || c == '>' || U(c) == 0xA0) break;
    BlockSkip(tag, 1);
  }
}

// Takes one attribute off the front of tag; false at ">" or at the end. From ' href = "x"
// checked>' the first call gives href with x, the second gives checked with an empty value.
bool ReadAttribute(TBlock& tag, TBlock& name, TBlock& value) {
  name = TBlock();
  value = TBlock();
  while (tag.length && (IsBlankByte(*tag.first) || *tag.first == '/' || U(*tag.first) == 0xA0)) BlockSkip(tag, 1);
  if (tag.length == 0 || *tag.first == '>') return false;
  uint32_t i = 0;
  while (i < tag.length && !IsBlankByte(tag.first[i]) && tag.first[i] != '=' && tag.first[i] != '>') ++i;
  // Blanks and ">" were ruled out above, so an empty name can only mean "=".
  if (i == 0) {  // a stray "=": skip it
    BlockSkip(tag, 1);
    return ReadAttribute(tag, name, value);
  }
  name = MakeBlock(tag.first, i);
  BlockSkip(tag, i);
  uint32_t j = 0;
  while (j < tag.length && IsBlankByte(tag.first[j])) ++j;
  if (j < tag.length && tag.first[j] == '=') {
    BlockSkip(tag, j + 1);
    while (tag.length && IsBlankByte(*tag.first)) BlockSkip(tag, 1);
    if (tag.length && (*tag.first == '"' || *tag.first == '\'')) {
      const char q = *tag.first;
      BlockSkip(tag, 1);
      // An unclosed quote takes all that is left, so the next call finds nothing and the loop
      // ends.
      const int32_t close = BlockPosChar(tag, q);
      const uint32_t len = close >= 0 ? uint32_t(close) : tag.length;
      value = MakeBlock(tag.first, len);
      BlockSkip(tag, len + (close >= 0 ? 1 : 0));
    } else {
      uint32_t k = 0;
      while (k < tag.length && !IsBlankByte(tag.first[k]) && tag.first[k] != '>') ++k;
      value = MakeBlock(tag.first, k);
      BlockSkip(tag, k);
    }
  }
  return true;
}

bool FindStyleProperty(const TBlock& style, std::string_view name, TBlock& value) {
  value = TBlock();
  // Works on a copy of the block, so the caller's style keeps its bounds. The whole key is
  // compared, so "color" does not match "background-color", and the first matching declaration
  // wins.
  TBlock s = style;
  BlockStripQuotes(s);
  while (s.length) {
    TBlock decl = BlockCutAtCharUnquoted(s, ';');
    TBlock key = BlockCutAtChar(decl, ':', true);
    BlockTrim(key);
    BlockTrim(decl);
    if (BlockSameText(key, name)) {
      value = decl;
      return true;
    }
  }
  return false;
}

// ---- colours and sizes ----------------------------------------------------------

int32_t ColorComponent(const TBlock& text) {
  TBlock t = text;
  BlockTrim(t);
  if (BlockIsEmpty(t)) return -1;
  bool percent = false;
  if (t.first[t.length - 1] == '%') {
    percent = true;
    --t.length;
    BlockTrimRight(t);
  }
  double v = 0;
  bool digits = false, dot = false;
  double scale = 1;
  for (uint32_t i = 0; i < t.length; ++i) {
    const char c = t.first[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      if (dot) {
        scale /= 10;
        v += (c - '0') * scale;
      } else {
        // The cap keeps a long digit run within the range of the integer conversion below.
        v = std::min(v * 10 + (c - '0'), 1e6);
      }
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return -1;
    }
  }
  if (!digits) return -1;
  // "50%" gives 127.5, which rounds to 128; "300" is cut to 255. A minus sign was already refused
  // above with -1.
  if (percent) v = v * 255 / 100;
  return std::clamp(static_cast<int32_t>(std::lround(v)), 0, 255);
}

// Returns 0xRRGGBB, or -1 when the text is no colour. Names are tried before hexadecimal digits,
// and the leading "#" is already gone by then.
int32_t ParseColor(const TBlock& text) {
  TBlock t = text;
  BlockTrim(t);
  BlockStripQuotes(t);
  if (BlockIsEmpty(t)) return -1;
  if (*t.first == '#') BlockSkip(t, 1);
  if (BlockIsEmpty(t)) return -1;
  if (BlockStartsWith(t, "rgb(")) {
    BlockSkip(t, 4);
    const int32_t close = BlockPosChar(t, ')');
    if (close >= 0) t.length = uint32_t(close);
    int32_t c[3];
    for (int i = 0; i < 3; ++i) {
      // The last part is whatever remains. A missing component is an empty block, for which
      // ColorComponent returns -1, so "rgb(1,2)" is refused.
      const TBlock part = i < 2 ? BlockCutAtChar(t, ',') : t;
      c[i] = ColorComponent(part);
      if (c[i] < 0) return -1;
    }
    return (c[0] << 16) + (c[1] << 8) + c[2];
  }
  const std::string lower = LowerCopy(BlockView(t));
  const THtmlColor* end = HtmlColors + kHtmlColorCount;
  // Needs HtmlColors sorted by lower-case name.
  const THtmlColor* it = std::lower_bound(HtmlColors, end, lower, [](const THtmlColor& c, const std::string& k) {
    return std::string_view(c.name) < k;
  });
  if (it != end && lower == it->name) return it->value;
  if (!BlockIsAllClass(t, ccHexDigit)) return -1;
  const uint32_t n = t.length;
  const uint32_t part = (n + 2) / 3;
  int32_t result = 0, previous = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint64_t at = uint64_t(i) * part;
    int32_t comp;
    if (at >= n) {
      // A component that starts past the end repeats the one before: "ff80" has part 2, reads ff
      // and 80, and gives 0xFF8080.
      comp = previous;
    } else {
      const int32_t hi = HexDigitValue[U(t.first[at])];
      const int32_t lo = at + 1 < n ? HexDigitValue[U(t.first[at + 1])] : 0;
      comp = hi * 16 + lo;
    }
    previous = comp;
    result = (result << 8) | comp;
  }
  return result;
}

// Close means that each channel differs by less than 24. Negative values (no colour, or an image)
// give false, and so does a background of 0.
bool ColorsClose(int32_t color, int32_t background) {
  if (color < 0 || background < 0) return false;
  if (background != 0) {
    bool close = true;
    for (int s = 0; s < 24 && close; s += 8) close = std::abs(((color >> s) & 0xFF) - ((background >> s) & 0xFF)) < 24;
    if (close) return true;
  }
  // On white this adds light greys that the channel test misses: 0xE5E5E5 differs by 26 but has E
  // as each high digit.
  return background == 0xFFFFFF && (color & 0xF0F0F0) == 0xE0E0E0;
}

// True says that the attribute exists, not that it was understood: color is -1 when ParseColor
// fails. The other colour readers below do the same.
bool TagColor(const TBlock& tag, int32_t& color) {
  TBlock v;
  if (!FindAttribute(tag, "color", v)) return false;
  color = ParseColor(v);
  return true;
}

bool TagBackground(const TBlock& tag, int32_t& color) {
  TBlock v;
  if (FindAttribute(tag, "background", v)) {
    // -2 stands for a background image, whose colour cannot be known; it takes precedence over
    // bgcolor.
    color = -2;
    return true;
  }
  if (!FindAttribute(tag, "bgcolor", v)) return false;
  color = ParseColor(v);
  return true;
}

bool StyleColor(const TBlock& style, int32_t& color) {
  TBlock v;
  if (!FindStyleProperty(style, "color", v)) return false;
  color = ParseColor(v);
  return true;
}

bool StyleBackground(const TBlock& style, int32_t& color) {
  TBlock v;
  if (FindStyleProperty(style, "background-image", v)) {
    color = -2;
    return true;
  }
  if (FindStyleProperty(style, "background-color", v)) {
    color = ParseColor(v);
    return true;
  }
  if (FindStyleProperty(style, "background", v)) {
    if (BlockContains(v, "url(")) {
      color = -2;
    } else {
      TBlock word;
      // Only the first word of the shorthand is tried, so "red no-repeat" gives red, while a value
      // starting with another keyword gives -1.
      BlockNextSpaceToken(v, word);
      color = ParseColor(word);
    }
    return true;
  }
  return false;
}

bool FontSizeOf(const TBlock& value, int32_t& size) {
  TBlock t = value;
  BlockTrim(t);
  BlockStripQuotes(t);
  if (BlockIsEmpty(t)) return false;
  int32_t base = 0, sign = 0;
  if (*t.first == '+' || *t.first == '-') {
    sign = *t.first == '+' ? 1 : -1;
    // A signed size is relative to 3: "+1" gives size 4, thus 14, and "-5" gives -2, raised to 1,
    // thus 7.
    base = 3;
    BlockSkip(t, 1);
  }
  if (BlockIsEmpty(t) || !BlockIsAllClass(t, ccDigit)) return false;
  const int32_t n = int32_t(std::min<int64_t>(BlockToIntDef(t, 0), 100));
  const int32_t html = std::clamp(sign ? base + sign * n : n, 1, 7);
  size = HtmlFontSizes[html - 1];
  return true;
}

bool TagFontSize(const TBlock& tag, std::string_view attribute, int32_t& size) {
  TBlock v;
  if (!FindAttribute(tag, attribute, v)) return false;
  return FontSizeOf(v, size);
}

bool StyleFontSize(const TBlock& style, int32_t& size) {
  TBlock v;
  if (FindStyleProperty(style, "display", v) && BlockSameText(v, "None")) {
    // Hidden text is reported as size 0, and this is tested before any font-size in the same
    // style.
    size = 0;
    return true;
  }
  if (!FindStyleProperty(style, "font-size", v)) return false;
  BlockTrim(v);
  BlockStripQuotes(v);
  // A percentage depends on the surrounding size, which is not known here, so size is left
  // unchanged.
  if (BlockIsEmpty(v) || v.first[v.length - 1] == '%') return false;
  for (int i = 0; i < 7; ++i)
    if (BlockSameText(v, HtmlFontSizeNames[i])) {
      size = HtmlFontSizes[i];
      return true;
    }
  double factor = 1;
  if (BlockEndsWith(v, "px") || BlockEndsWith(v, "pt")) {
    v.length -= 2;
  } else if (BlockEndsWith(v, "em")) {
    v.length -= 2;
    // One em counts as 10, so "1.5em" gives 15; px, pt and bare numbers are taken as they are.
    factor = 10;
  }
  BlockTrim(v);
  if (BlockIsEmpty(v)) return false;
  double sign = 1;
  if (*v.first == '+' || *v.first == '-') {
    if (*v.first == '-') sign = -1;
    BlockSkip(v, 1);
  }
  if (BlockIsEmpty(v) || !BlockIsAllClass(v, ccDigit | ccDot) || BlockCountChar(v, '.') > 1) return false;
  double x = 0, scale = 1;
  bool dot = false;
  for (uint32_t i = 0; i < v.length; ++i) {
    const char c = v.first[i];
    if (c == '.') {
      dot = true;
    } else if (dot) {
      scale /= 10;
      x += (c - '0') * scale;
    } else {
      x = std::min(x * 10 + (c - '0'), 1e6);
    }
  }
  // Negative sizes become 0, and nothing exceeds 72.
  size = std::clamp(static_cast<int32_t>(std::lround(sign * x * factor)), 0, 72);
  return true;
}

// ---- links ----------------------------------------------------------------------

void CleanUrl(TBlock& url, uint32_t& obfuscations, bool blankTail) {
  if (!url.first) {
    url.length = 0;
    return;
  }
  char* const spanStart = url.first;
  const uint32_t spanLength = url.length;
  uint32_t r = 0;
  while (r < spanLength && InClass(spanStart[r], ccBlank)) ++r;
  char* const out = spanStart + r;
  uint32_t w = 0;
  bool query = false;
  bool fileUrl = false;
  {
    TBlock rest = MakeBlock(spanStart + r, spanLength - r);
    fileUrl = BlockStartsWith(rest, "file:");
  }
  while (r < spanLength) {
    const char c = spanStart[r];
    const uint8_t b = U(c);
    // Tabs and line breaks inside a link are dropped; any other control byte ends it.
    if (c == '\t' || c == '\r' || c == '\n') {
      ++r;
      continue;
    }
    if (b < 0x20 || b == 0x7F) break;
    if (c == '%' && r + 2 < spanLength + 0 && InClass(spanStart[r + 1], ccHexDigit) &&
        InClass(spanStart[r + 2], ccHexDigit)) {
      const char d = static_cast<char>(HexDigitValue[U(spanStart[r + 1])] * 16 + HexDigitValue[U(spanStart[r + 2])]);
      // Letters and digits need no escaping, so "%41" adds to the count and "%20" does not. Output
      // is not decoded again: "%2541" becomes "%41".
      if (InClass(d, ccLower | ccUpper | ccDigit)) ++obfuscations;
      if (d == '?') query = true;
      out[w++] = d;
      r += 3;
      continue;
    }
    // After a "?" an "&" separates parameters, so decoding stops there; otherwise a parameter name
    // that looks like an entity would be altered.
    if (c == '&' && !query) {
      TBlock rest = MakeBlock(spanStart + r, spanLength - r);
      const uint8_t d = DecodeEntity(rest, nullptr);
      if (d) {
        if (InClass(static_cast<char>(d), ccLower | ccUpper | ccDigit)) ++obfuscations;
        out[w++] = static_cast<char>(d);
        r = uint32_t(rest.first - spanStart);
        continue;
      }
    }
    // A backslash becomes "/" only beside a slash. The test looks at the output, so in a run such
    // as "/\\" each converted one lets the next convert too.
    if (c == '\\' && ((w > 0 && out[w - 1] == '/') || (r + 1 < spanLength && spanStart[r + 1] == '/'))) {
      if (!fileUrl) ++obfuscations;
      out[w++] = '/';
      ++r;
      continue;
    }
    if (c == '?') query = true;
    out[w++] = c;
    ++r;
  }
  const uint32_t used = uint32_t(out - spanStart) + w;
  // Blanks the leftover bytes behind the shortened link, so the buffer shows no remains of the old
  // text.
  if (blankTail && used < spanLength) std::memset(spanStart + used, ' ', spanLength - used);
  url.first = out;
  url.length = w;
}
