#include "zuzidudo/block_received.h"

#include <string_view>

#include "zuzidudo/regex_helpers.h"

namespace {

constexpr const char* kKeywords[] = {"from", "by", "via", "with", "id", "for", ";", "through"};
constexpr int kMaxShapeDepth = 8;
constexpr size_t kMaxShape = 4096;

inline bool IsSpace(char c) { return c == '\t' || c == '\r' || c == '\n' || c == ' '; }
inline bool OneByteToken(char c) {
  return c == '\t' || c == ',' || c == '.' || c == ';' || c == '<' || c == '>' || c == '@' || c == '[';
}

// Offset just past the ")" that closes the "(" at p[0]; n when unclosed.
uint32_t CommentEnd(const char* p, uint32_t n) {
  int depth = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i + 1;
    }
  }
  return n;
}

uint32_t QuoteEnd(const char* p, uint32_t n) {
  for (uint32_t i = 1; i < n; ++i)
    if (p[i] == '"' && p[i - 1] != '\\') return i + 1;
  return n;
}

int KeywordIndex(const TBlock& token) {
  for (int i = 0; i < 8; ++i)
    if (BlockSameText(token, kKeywords[i])) return i;
  return -1;
}

// Regexes are compiled once per thread (a compiled regex keeps its match data).
TBlockRegex& Rx(int which) {
  static const char* const kPatterns[] = {
      "(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [012][0-9]|3[01] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)",
      "\\G((Mon|Tue|Wed|Thu|Fri|Sat|Sun), )?[0-9 ]{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
      "[0-9]{2}:[0-9]{2}:[0-9]{2}( [+\\-][0-9]{4})?( \\((GMT|UT|EDT|EST|CDT|CST|CEST|MDT|MST|PDT|PST)\\))?",
      "^Microsoft (SMTPSVC(\\(\\d(\\.\\d+){3}\\))?|MAPI|Exchange( Internet Mail Service Version \\d(\\.\\d+){3})?)",
      "^Lotus Domino Release [0-9]\\.[0-9]\\.[0-9a-z]+$",
      "^Netscape Messaging Server [0-9]+\\.[0-9]+$",
      "[0-9]+\\.[0-9]+\\.[0-9]+\\/[0-9]+\\.[0-9]+\\.[0-9]+",
      "([a-zA-Z0-9_\\-]+\\.)+[a-zA-Z]{2,4}",
  };
  thread_local TBlockRegex compiled[7];
  TBlockRegex& r = compiled[which];
  if (!r.Compiled()) r.Compile(kPatterns[which]);
  return r;
}
enum { rxDateSearch, rxDateAt, rxExchange, rxLotus, rxNetscape, rxSendmail, rxAddr };

constexpr const char* kKeptWords[] = {
    "unknown", "localhost", "smtp",     "dsmtp",    "esmtp",   "lsmtp",         "helo",         "ehlo",
    "port",    "http",      "web",      "version",  "authenticated", "unverified", "cipher",    "postfix",
    "exchange", "qmail",    "exim",     "microsoft", "windows", "linux",        "internet",     "envelope-from",
    "bits",    "check",     "verify",   "yes",      "no",      "positive",      "negative",     "IPv6"};

std::string Category(const TBlock& token) {
  const int k = KeywordIndex(token);
  if (k >= 0) return LowerCopy(BlockView(token));
  if (BlockIsIPv4(token)) return "ip";
  if (BlockIsEmailAddress(token)) return "email";
  if (BlockStartsWith(token, "http://") && BlockAllInClass(token, ccLower | ccUpper | ccDigit | ccUrl)) return "url";
  if (Rx(rxAddr).Exec(token)) return "addr";
  if (BlockIsAllClass(token, ccDigit)) return "num";
  if (BlockIsMixedHex(token)) return "hex";
  for (const char* w : kKeptWords)
    if (BlockSameText(token, w)) return BlockToString(token);
  if (BlockIsAllClass(token, ccUpper)) return "name";
  return "str";
}

void Shape(const TBlock& text, std::string& out, int depth);

std::string ShapeOf(const TBlock& text, int depth) {
  std::string s;
  if (depth < kMaxShapeDepth) Shape(text, s, depth + 1);
  else s = "str";
  return s;
}

void Shape(const TBlock& text, std::string& out, int depth) {
  TBlock rest = text;
  bool glue = true;  // the next piece follows without a space
  auto put = [&](const std::string& piece, bool direct) {
    if (out.size() + piece.size() + 1 > kMaxShape) return;
    if (!direct && !glue) out += ' ';
    out += piece;
    glue = false;
  };
  while (rest.length) {
    while (rest.length && IsSpace(*rest.first)) BlockSkip(rest, 1);
    if (!rest.length) break;
    const char c = *rest.first;
    if (c == ';') {
      put(";", true);
      BlockSkip(rest, 1);
      while (rest.length && IsSpace(*rest.first)) BlockSkip(rest, 1);
      if (rest.length && Rx(rxDateAt).Exec(rest, 0) && Rx(rxDateAt).Group(0).first == rest.first) {
        put("date", false);
        BlockSkip(rest, Rx(rxDateAt).Group(0).length);
      }
      continue;
    }
    if (c == '=') {
      put("=", true);
      glue = true;
      BlockSkip(rest, 1);
      continue;
    }
    if (c == '(') {
      const uint32_t end = CommentEnd(rest.first, rest.length);
      TBlock content = MakeBlock(rest.first + 1, end - 1);
      if (content.length && content.first[content.length - 1] == ')') --content.length;
      std::string label;
      if (Rx(rxExchange).Exec(content)) label = "exchange";
      else if (Rx(rxLotus).Exec(content)) label = "lotus";
      else if (Rx(rxNetscape).Exec(content)) label = "netscape";
      else if (Rx(rxSendmail).Exec(content)) label = "sendmail";
      else label = ShapeOf(content, depth);
      put("(" + label + ")", false);
      BlockSkip(rest, end);
      continue;
    }
    if (c == '[' || c == '<') {
      const char close = c == '[' ? ']' : '>';
      const int32_t at = BlockPosChar(rest, close);
      const uint32_t end = at >= 0 ? uint32_t(at) + 1 : rest.length;
      const TBlock content = MakeBlock(rest.first + 1, (at >= 0 ? uint32_t(at) : rest.length) - 1);
      put(std::string(1, c) + ShapeOf(content, depth) + close, false);
      BlockSkip(rest, end);
      continue;
    }
    if (c == '"') {
      const uint32_t end = QuoteEnd(rest.first, rest.length);
      TBlock content = MakeBlock(rest.first + 1, end - 1);
      if (content.length && content.first[content.length - 1] == '"') --content.length;
      put("\"" + Category(content) + "\"", false);
      BlockSkip(rest, end);
      continue;
    }
    uint32_t n = 0;
    while (n < rest.length && !IsSpace(rest.first[n]) && rest.first[n] != '=' && rest.first[n] != ';') ++n;
    put(Category(MakeBlock(rest.first, n)), false);
    BlockSkip(rest, n);
  }
}

}  // namespace

bool ReceivedNextToken(TBlock& text, TBlock& token) {
  token = TBlock();
  if (!text.first) text.length = 0;
  while (text.length && IsSpace(*text.first)) BlockSkip(text, 1);
  if (!text.length) return false;
  const char c = *text.first;
  uint32_t n;
  if (OneByteToken(c)) n = 1;
  else if (c == '"') n = QuoteEnd(text.first, text.length);
  else if (c == '(') n = CommentEnd(text.first, text.length);
  else {
    n = 0;
    while (n < text.length && !IsSpace(text.first[n]) && !OneByteToken(text.first[n])) ++n;
  }
  token = MakeBlock(text.first, n);
  BlockSkip(text, n);
  return true;
}

std::string ReceivedShape(const TBlock& text) {
  std::string s;
  Shape(text, s, 0);
  return s;
}

void TBlockReceived::Clear() {
  Shape.clear();
  Value = From = By = Via = With = Id = For = Date = TBlock();
  StrayText = 0;
}

void TBlockReceived::Parse(const TBlock& value) {
  Clear();
  Value = value;
  TBlock work = value;
  if (!work.first) work.length = 0;
  BlockTrimRight(work);
  if (BlockPosChar(work, ';') < 0 && Rx(rxDateSearch).Exec(work)) {
    const TBlock m = Rx(rxDateSearch).Group(0);
    Date = MakeBlock(m.first, uint32_t(work.first + work.length - m.first));
    work.length = uint32_t(m.first - work.first);
  }
  TBlock* clauses[] = {&From, &By, &Via, &With, &Id, &For, &Date, &Via};
  int open = -1;
  const char* gatherStart = nullptr;
  const char* gatherEnd = nullptr;
  auto close = [&] {
    TBlock g = gatherStart ? MakeBlock(const_cast<char*>(gatherStart), uint32_t(gatherEnd - gatherStart)) : TBlock();
    BlockTrim(g);
    if (open < 0) {
      if (!BlockIsEmpty(g) && *g.first != '(') StrayText = 1;
    } else if (BlockIsEmpty(*clauses[open])) {
      *clauses[open] = g;
    }
    gatherStart = gatherEnd = nullptr;
  };
  TBlock token;
  while (ReceivedNextToken(work, token)) {
    const int k = KeywordIndex(token);
    if (k >= 0) {
      close();
      open = k;
    } else {
      if (!gatherStart) gatherStart = token.first;
      gatherEnd = token.first + token.length;
    }
  }
  close();
}

void TBlockReceived::BuildShape() { Shape = ReceivedShape(Value); }

bool TBlockReceived::IsEmptyHop() const {
  TBlock v = Value;
  BlockTrim(v);
  if (BlockSameText(v, "from not found")) return true;
  return BlockIsEmpty(From) && BlockIsEmpty(By) && BlockIsEmpty(With) && BlockIsEmpty(Id) && BlockIsEmpty(For) &&
         !BlockIsEmpty(Date) && v.length && *v.first == '(';
}
