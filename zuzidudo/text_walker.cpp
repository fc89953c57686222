/*
 * Cleans plain text in one forward pass and collects the URLs met on the way. ExtractPlainText
 * sets up a TPlainWriter, whose Run looks at the byte at the current position, picks a case for it
 * and writes to the caller's bounded buffer. Two flags shared by the cases decide whether a blank
 * or a line end may be written. Links point to copies owned by the context, while the cleaned text
 * stays in the caller's buffer. LinesShape and UrlLabels are independent of that pass and read a
 * text line by line.
 */
#include "zuzidudo/text_walker.h"

#include <algorithm>
#include <cstring>

#include "zuzidudo/html_scan.h"

namespace {

// The two web-mail services whose addresses do not make a line a web address.
constexpr const char* kWebMail[] = {"hotmail.", "yahoo."};
// Bounds the shape of a text with very many lines.
constexpr size_t kMaxLinesShape = 256;

inline bool IsBlankByte(uint8_t c) { return c == '\t' || c == ' ' || c == 0x99 || c == 0xA0; }

// First position at or after `from` of a byte in `set` (n when none),
// remembered so that runs of "<" do not rescan the text.
struct TNext {
  const char* p;
  uint32_t n;
  uint32_t at = 0;
  bool valid = false;
  template <class F>
  uint32_t Find(uint32_t from, F match) {
    // A remembered position holds only while `from` never goes back and the test stays the same.
    // If ">" was found at 40, a call from 20 returns 40 at once and a call from 41 scans again. A
    // result of n is remembered too, so a missing byte costs one scan.
    if (valid && at >= from) return at;
    at = from;
    while (at < n && !match(static_cast<uint8_t>(p[at]))) ++at;
    valid = true;
    return at;
  }
};

class TPlainWriter {
 public:
  // A null buffer gets capacity 0, so the walk still counts tags but writes nothing.
  TPlainWriter(TTextContext& c, const char* src, uint32_t n, const TBlock& buffer)
      : C(c), S(src), N(n), Out(buffer.first), Cap(buffer.first ? buffer.length : 0) {}

  void Run();
  uint32_t Written() const { return W; }

 private:
  TTextContext& C;
  const char* S;
  uint32_t N;
  char* Out;
  uint32_t Cap;
  uint32_t W = 0;
  // SpaceFlag allows one blank and LineFlag one line end. Single sets both, and writing a blank or
  // a line end clears them again.
  bool SpaceFlag = false, LineFlag = false;

  // Writes all n bytes or none. The sum is made in 64 bits so that it cannot wrap.
  bool Put(const char* p, uint32_t n) {
    if (uint64_t(W) + n > Cap) return false;
    std::memmove(Out + W, p, n);
    W += n;
    return true;
  }
  void Single(char c) {
    if (Put(&c, 1)) SpaceFlag = LineFlag = true;
  }
  void Url(uint32_t from, uint32_t to);
  bool StartsNoCase(uint32_t i, const char* s) const {
    const size_t k = std::strlen(s);
    if (uint64_t(i) + k > N) return false;
    for (size_t j = 0; j < k; ++j)
      if (FoldLower[uint8_t(S[i + j])] != FoldLower[uint8_t(s[j])]) return false;
    return true;
  }
};

// The URL in S[from, to): cleaned into the output, the unused rest of its
// span written as spaces.
void TPlainWriter::Url(uint32_t from, uint32_t to) {
  while (to > from && std::strchr("\"<=>", S[to - 1])) --to;
  const uint32_t span = to - from;
  // Room is checked for the raw span before anything is written, because the bytes are first
  // copied uncleaned into the output.
  if (span == 0 || uint64_t(W) + span > Cap) return;
  char* const start = Out + W;
  uint32_t k = 0;
  for (uint32_t i = from; i < to; ++i)
    if (uint8_t(S[i]) >= '!') start[k++] = S[i];
  TBlock url = MakeBlock(start, k);
  CleanUrl(url, C.ObfuscatedUrls, false);
  // CleanUrl may start later than `start` only for leading blanks, which
  // were removed; move the result to the span's start anyway.
  if (url.first != start && url.length) std::memmove(start, url.first, url.length);
  const uint32_t used = url.length;
  // The link gets the context's copy, so later changes to the output buffer do not reach it.
  if (used) C.Links.AddLink(C.Keep(MakeBlock(start, used)), TBlock());
  std::memset(start + used, ' ', span - used);
  W += span;
}

void TPlainWriter::Run() {
  TNext nextGt{S, N}, nextAt{S, N}, nextBlank{S, N};
  THtmlToken token;
  // Set once for the whole walk, as the same token serves every tag read, and in proportion to the
  // text: 8 for each byte plus 1048576.
  token.scan.budget = uint64_t(N) * 8 + (1u << 20);
  uint32_t i = 0;
  while (i < N) {
    const uint8_t c = uint8_t(S[i]);
    if (IsBlankByte(c)) {
      // A run of blanks gives one, and blanks at the start of a line give none.
      if (SpaceFlag && Put(" ", 1)) SpaceFlag = false;
      ++i;
      continue;
    }
    if (c == '"') {
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      // CR LF counts once and empty lines vanish, because the flag stays false until another byte
      // is written by Single.
      if (LineFlag && Put("\r\n", 2)) SpaceFlag = LineFlag = false;
      ++i;
      continue;
    }
    // The cases go from the most specific to the plain byte: a bracketed URL, the literal message
    // mark, a mail address, a known tag, and last "<" as text.
    if (c == '<') {
      const uint32_t gt = nextGt.Find(i + 1, [](uint8_t b) { return b == '>'; });
      if (StartsNoCase(i, "<http://") && gt < N) {
        Url(i + 1, gt);
        i = gt + 1;
        continue;
      }
      if (StartsNoCase(i, "<<message.txt>>")) {
        // The input is skipped even when the output is full, so the walk always moves on.
        Put(S + i, 15);
        i += 15;
        continue;
      }
      if (gt < N && gt + 1 < N) {
        const uint32_t at = nextAt.Find(i + 1, [](uint8_t b) { return b == '@'; });
        const uint32_t blank = nextBlank.Find(i + 1, [](uint8_t b) { return b <= ' '; });
        if (at < gt && blank > gt) {
          Put(S + i, gt + 1 - i);
          i = gt + 1;
          continue;
        }
      }
      const TBlock rest = MakeBlock(const_cast<char*>(S + i), N - i);
      if (ReadHtmlTag(rest, token) && (token.kind == htTag || token.kind == htEndTag) && token.tag != tagNone) {
        ++C.Tags;
        if (token.tag == tagA) ++C.AnchorTags;
        if (W == 0) C.StartsWithTag = 1;
        TBlock href;
        if (token.kind == htTag && token.tag == tagA && FindAttribute(token.text, "href", href) && href.length) {
          // CleanUrl changes bytes in place, so it works on a copy and the source stays as it was
          // for the rest of the walk.
          TBlock copy = C.Keep(href);
          CleanUrl(copy, C.ObfuscatedUrls, false);
          if (copy.length) C.Links.AddLink(copy, TBlock());
        }
        i += token.text.length;
        continue;
      }
      Single('<');
      ++i;
      continue;
    }
    if (c == '>' || c == '|') {
      // At the start of a line these are quoting marks and are dropped. After other text they are
      // kept, as in "more | here".
      if (LineFlag) Single(char(c));
      ++i;
      continue;
    }
    if (StartsNoCase(i, "http://") || StartsNoCase(i, "www.")) {
      uint32_t j = i;
      while (j < N && !InClass(S[j], ccBlank | ccBracket) && uint8_t(S[j]) != 0xA0) ++j;
      Url(i, j);
      i = j;
      continue;
    }
    Single(char(c));
    ++i;
  }
}

}  // namespace

void TTextContext::Clear() {
  Text = TBlock();
  Tags = 0;
  AnchorTags = 0;
  StartsWithTag = 0;
  ObfuscatedUrls = 0;
  Links.Clear();
  FStore.clear();
}

TBlock TTextContext::Keep(const TBlock& b) {
  if (BlockIsEmpty(b)) return TBlock();
  // Adding at the end of a deque does not move its elements, so blocks returned earlier stay
  // valid. In a vector, growth could move short strings and their bytes.
  FStore.emplace_back(b.first, b.length);
  return BlockFromBuffer(FStore.back().data(), FStore.back().size());
}

uint32_t ExtractPlainText(const TBlock& text, const TBlock& buffer, TTextContext& context) {
  context.Clear();
  const char* src = text.first;
  uint32_t n = text.first ? text.length : 0;
  // A line end can take two bytes for one: when the output shares the
  // text's bytes, read from a copy so that writing never overtakes reading.
  std::string copy;
  const char* outBegin = buffer.first;
  const char* outEnd = buffer.first ? buffer.first + buffer.length : nullptr;
  // True when the two half-open byte ranges overlap, even in part.
  if (src && outBegin && src < outEnd && outBegin < src + n) {
    copy.assign(src, n);
    src = copy.data();
  }
  TPlainWriter writer(context, src, n, buffer);
  writer.Run();
  context.Text = MakeBlock(buffer.first, writer.Written());
  return writer.Written();
}

std::string LinesShape(const TBlock& text) {
  std::string shape;
  TBlock rest = text, line;
  if (!rest.first) rest.length = 0;
  // Empty lines at either end of the text are trimmed away and give no "e".
  BlockTrim(rest);
  while (shape.size() <= kMaxLinesShape && BlockNextLine(rest, line)) {
    BlockTrim(line);
    if (BlockIsEmpty(line)) {
      shape += 'e';
      continue;
    }
    const bool web = BlockContains(line, ".com") || BlockContains(line, ".net") || BlockContains(line, ".info") ||
                     BlockContains(line, ".biz");
    bool mail = false;
    for (const char* m : kWebMail) mail = mail || BlockContains(line, m);
    shape += web && !mail ? 'u' : 'x';
  }
  return shape;
}

void UrlLabels(const TBlock& text, std::vector<std::string>& list) {
  list.clear();
  TBlock rest = text, line, remembered;
  if (!rest.first) rest.length = 0;
  bool haveRemembered = false;
  // Reduces a label to lower-case letters and digits without a leading "ps:", so "PS: Visit now"
  // gives "visitnow". A label with nothing left is not added.
  auto add = [&](TBlock label) {
    BlockTrim(label);
    if (BlockStartsWith(label, "ps:")) BlockSkip(label, 3);
    std::string s;
    for (uint32_t i = 0; i < label.length; ++i)
      if (InClass(label.first[i], ccLower | ccUpper | ccDigit | ccAccentLower | ccAccentUpper))
        s += char(FoldAsciiLower[uint8_t(label.first[i])]);
    if (!s.empty()) list.push_back(s);
  };
  while (BlockNextLine(rest, line)) {
    BlockTrim(line);
    if (BlockIsEmpty(line)) continue;
    int32_t p = BlockPos(line, "http://");
    if (p < 0) p = BlockPos(line, "www.");
    if (p < 0) {
      // Each line without a URL replaces the one before, while empty lines leave it in place. A
      // label may thus stand some blank lines above its URL.
      remembered = line;
      haveRemembered = true;
      continue;
    }
    TBlock url = MakeBlock(line.first + p, line.length - uint32_t(p));
    // Only a URL that runs to the end of its line can have a label.
    if (BlockNoneInClass(url, ccBlank | ccBracket)) {
      if (p >= 5 && p <= 25) {
        add(MakeBlock(line.first, uint32_t(p)));
      } else if (p == 0 && haveRemembered && remembered.length >= 1 && remembered.length <= 25) {
        const char last = remembered.first[remembered.length - 1];
        if (last == ':' || last == '?') add(remembered);
      }
    }
    haveRemembered = false;
  }
}
