#include "zuzidudo/block_url.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "zuzidudo/block_dawg.h"
#include "zuzidudo/hash_tab.h"

namespace {

TBlock Empty() { return TBlock(); }

constexpr const char* kSchemes[] = {"http", "https", "ftp", "news", "mailto", "file", "cid"};

uint32_t CountChar(const TBlock& b, char c) { return BlockCountChar(b, c); }

}  // namespace

// ---- links ----------------------------------------------------------------------

uint8_t SchemeOf(TBlock& url) {
  const int32_t colon = BlockPosChar(url, ':');
  if (colon <= 0 || uint32_t(colon) + 1 >= url.length) return usNone;
  const TBlock name = MakeBlock(url.first, uint32_t(colon));
  for (uint8_t i = 0; i < 7; ++i) {
    if (BlockSameText(name, kSchemes[i])) {
      BlockSkip(url, uint32_t(colon) + 1);
      while (url.length && (*url.first == '/' || *url.first == '\\')) BlockSkip(url, 1);
      return uint8_t(i + 1);
    }
  }
  return usNone;
}

bool IsWebHost(const TBlock& text) {
  TBlock t = text;
  BlockTrimLeft(t);
  if (BlockStartsWith(t, "www.")) return true;
  return SchemeOf(t) != usNone;
}

const TBlockDawg& PublicSuffixes() {
  // Owned, so that unloading the library frees it.
  static const std::unique_ptr<TBlockDawg> graph = [] {
    auto g = std::make_unique<TBlockDawg>();
    g->LoadImage(PublicSuffixImage());
    return g;
  }();
  return *graph;
}

void DomainAndTld(const TBlock& host, TBlock& domain, TBlock& tld) {
  tld = Empty();
  domain = host;
  if (BlockIsEmpty(host) || BlockIsIPv4(host)) {
    domain = Empty();
    return;
  }
  for (int round = 0; round < 2; ++round) {
    const uint32_t dots = CountChar(domain, '.');
    if (dots == 0) {
      domain = Empty();
      return;
    }
    if (dots == 1) {
      tld = BlockAfterLastChar(domain, '.');
      break;
    }
    for (uint32_t d = dots; d > 2; --d) BlockSkip(domain, uint32_t(BlockPosChar(domain, '.')) + 1);
    if (!BlockAllInClass(domain, ccHostName) && round == 0) {
      // Keep the host-name run that ends the text, then look again.
      uint32_t i = domain.length;
      while (i > 0 && InClass(domain.first[i - 1], ccHostName)) --i;
      BlockSkip(domain, i);
      continue;
    }
    TBlock lastTwo = domain;
    BlockSkip(lastTwo, uint32_t(BlockPosChar(lastTwo, '.')) + 1);
    if (BlockAllInClass(lastTwo, ccHostName) && !PublicSuffixes().Contains(lastTwo)) {
      domain = lastTwo;
      tld = BlockAfterLastChar(lastTwo, '.');
    } else {
      tld = lastTwo;
    }
    break;
  }
  if (domain.length < 3 || domain.first[0] == '.' || domain.first[domain.length - 1] == '.') {
    domain = Empty();
    tld = Empty();
  }
}

void ParseUrl(const TBlock& url, TLinkInfo& info) {
  info = TLinkInfo();
  if (BlockIsEmpty(url)) return;
  info.whole = url;
  TBlock rest = url;
  info.scheme = SchemeOf(rest);
  if (info.scheme == usMailto) {
    const int32_t q = BlockPosChar(rest, '?');
    if (q >= 0) {
      info.query = MakeBlock(rest.first + q + 1, rest.length - uint32_t(q) - 1);
      rest.length = uint32_t(q);
    }
    while (rest.length && *rest.first == '/') BlockSkip(rest, 1);
    info.path = rest;
    const int32_t at = BlockPosChar(rest, '@');
    if (at >= 0) {
      info.user = MakeBlock(rest.first, uint32_t(at));
      info.host = MakeBlock(rest.first + at + 1, rest.length - uint32_t(at) - 1);
    }
  } else if (info.scheme == usCid) {
    info.document = rest;
  } else {
    const int32_t q = BlockPosChar(rest, '?');
    if (q >= 0) {
      info.query = MakeBlock(rest.first + q + 1, rest.length - uint32_t(q) - 1);
      rest.length = uint32_t(q);
    }
    if (BlockPosChar(rest, '.') >= 0) {
      const int32_t slash = BlockPosChar(rest, '/');
      const uint32_t hostLength = slash >= 0 ? uint32_t(slash) : rest.length;
      info.host = MakeBlock(rest.first, hostLength);
      BlockSkip(rest, hostLength);
    }
    int32_t last = -1;
    for (uint32_t i = 0; i < rest.length; ++i)
      if (rest.first[i] == '/') last = int32_t(i);
    info.path = MakeBlock(rest.first, uint32_t(last + 1));
    info.document = MakeBlock(rest.first + last + 1, rest.length - uint32_t(last + 1));
    // A user name and password before the host.
    int32_t at = -1;
    for (uint32_t i = 0; i < info.host.length; ++i)
      if (info.host.first[i] == '@') at = int32_t(i);
    if (at >= 0) {
      TBlock who = MakeBlock(info.host.first, uint32_t(at));
      info.host = MakeBlock(info.host.first + at + 1, info.host.length - uint32_t(at) - 1);
      const int32_t colon = BlockPosChar(who, ':');
      if (colon >= 0) {
        info.password = MakeBlock(who.first + colon + 1, who.length - uint32_t(colon) - 1);
        who.length = uint32_t(colon);
      }
      info.user = who;
    }
  }
  if (!BlockIsEmpty(info.host)) {
    const int32_t colon = BlockPosChar(info.host, ':');
    if (colon >= 0) {
      info.port = MakeBlock(info.host.first + colon + 1, info.host.length - uint32_t(colon) - 1);
      info.host.length = uint32_t(colon);
    }
    while (info.host.length && info.host.first[info.host.length - 1] == '.') --info.host.length;
    BlockTrimToClass(info.host, ccHostName);
  }
  DomainAndTld(info.host, info.domain, info.tld);
}

bool HostFirstLabel(const TLinkInfo& info, TBlock& label) {
  label = Empty();
  if (BlockIsEmpty(info.host) || BlockIsIPv4(info.host) || CountChar(info.host, '.') < 2) return false;
  label = MakeBlock(info.host.first, uint32_t(BlockPosChar(info.host, '.')));
  return !BlockIsEmpty(label);
}

bool HttpDomain(const TBlock& url, TBlock& domain) {
  domain = Empty();
  TBlock rest = url;
  BlockTrim(rest);
  if (SchemeOf(rest) != usHttp) return false;
  const int32_t slash = BlockPosChar(rest, '/');
  TBlock host = slash >= 0 ? MakeBlock(rest.first, uint32_t(slash)) : rest;
  const uint32_t keep = (BlockContains(host, ".com.") || BlockContains(host, ".co.")) ? 3 : 2;
  uint32_t labels = 0;
  for (uint32_t i = host.length; i > 0; --i) {
    if (host.first[i - 1] == '.' && ++labels == keep) {
      BlockSkip(host, i);
      break;
    }
  }
  domain = host;
  return !BlockIsEmpty(domain);
}

void AfterLastDot(const TBlock& text, TBlock& out) {
  out = Empty();
  for (uint32_t i = text.length; i > 0; --i)
    if (text.first[i - 1] == '.') {
      out = MakeBlock(text.first + i, text.length - i);
      return;
    }
}

bool IsGenericTld(const TLinkInfo& info) {
  return BlockSameText(info.tld, "com") || BlockSameText(info.tld, "info") || BlockSameText(info.tld, "biz") ||
         BlockSameText(info.tld, "net");
}

TLink::TLink(const TBlock& url, const TBlock& text) : Text(text) { ParseUrl(url, Info); }

TLink* TLinkList::AddLink(const TBlock& url, const TBlock& text) {
  FItems.push_back(std::make_unique<TLink>(url, text));
  return FItems.back().get();
}

TLink* TLinkList::Item(int32_t i) const {
  return i >= 0 && i < Count() ? FItems[size_t(i)].get() : nullptr;
}

void TLinkList::GetLinkInfo(int32_t i, TLinkInfo& info) const {
  const TLink* l = Item(i);
  info = l ? l->Info : TLinkInfo();
}

TBlock TLinkList::GetLinkText(int32_t i) const {
  const TLink* l = Item(i);
  return l ? l->Text : TBlock();
}

// ---- telephone numbers ------------------------------------------------------

const char* const PhoneTemplates[kPhoneTemplateCount] = {
    // "\?" is a question mark (written so that no run of them reads as a trigraph).
    "* \?\?\? \?\?\? \?\?\?\?=\?\?\?-\?\?\?-\?\?\?\?",       "\?\?\? \?\?\? \?\?\?\?=\?\?\?-\?\?\?-\?\?\?\?",
    "\?\? \? \?\?\? \?\?\?\?=\?\?\?-\?\?\?-\?\?\?\?",        "* \?\? \? \?\?\? \?\?\?\?=\?\?\?-\?\?\?-\?\?\?\?",
    "*\?\?\? \?\?\? \?\?\?\?=\?\?\?-\?\?\?-\?\?\?\?",        "*\?\?\? \?\?\? \?\? \?\?=\?\?\?-\?\?\?-\?\?\?\?",
    "0F \?\? \?\? \?\? \?\?=0\? \?\? \?\? \?\? \?\?",     "0 F\?\? \?\?\? \?\?\?=0\? \?\? \?\? \?\? \?\?",
    "0F\?\? \?\?\? \?\?\?=0\? \?\? \?\? \?\? \?\?",       "33 F \?\? \?\? \?\? \?\?=0\? \?\? \?\? \?\? \?\?",
    "0F\?\?\?\?\?\?\?\?=0\? \?\? \?\? \?\? \?\?",         "0F \?\?\? \?\?\? \?\?=0\? \?\? \?\? \?\? \?\?",
    "0 F\?\? \?\? \?\? \?\?=0\? \?\? \?\? \?\? \?\?",     "0F \?\? \?\?\? \?\?\?=0\? \?\? \?\? \?\? \?\?",
    "0F\?\?\?\?\?\?\?\?=0\? \?\? \?\? \?\? \?\?",         "33 F\?\? \?\?\? \?\?\?=0\? \?\? \?\? \?\? \?\?",
    "0 F \? \? \? \? \? \? \? \?=0\? \?\? \?\? \?\? \?\?", "\? \? \? \? \? \? \? \? \? \?=\?\?\?-\?\?\?-\?\?\?\?",
};

namespace {

constexpr uint32_t kMaxCandidate = 48;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsLookAlike(char c) { return c == 'O' || c == 'l'; }

bool MatchTemplate(const std::string& groups, const char* tpl, std::string& out) {
  const char* eq = std::strchr(tpl, '=');
  std::string digits;
  size_t g = 0;
  for (const char* t = tpl; t < eq; ++t, ++g) {
    if (g >= groups.size()) return false;
    const char c = groups[g];
    switch (*t) {
      case ' ':
        if (c != ' ') return false;
        break;
      case '?':
        if (!IsDigit(c)) return false;
        digits += c;
        break;
      case 'F':
        if (c == '0' || c == '7' || c == '9' || !IsDigit(c)) return false;
        digits += c;
        break;
      case '*':
        if (!IsDigit(c) || c == '0') return false;
        break;
      default:
        if (c != *t) return false;
    }
  }
  if (g != groups.size()) return false;
  out.clear();
  size_t d = 0;
  for (const char* t = eq + 1; *t; ++t) {
    if (*t == '?') {
      if (d >= digits.size()) return false;
      out += digits[d++];
    } else {
      out += *t;
    }
  }
  return d == digits.size();
}

void DropLeadingDigits(TBlock& text) {
  while (text.length && (IsDigit(*text.first) || *text.first == '(' || *text.first == ')')) BlockSkip(text, 1);
}

}  // namespace

void TBlockPhone::Clear() {
  Raw = TBlock();
  Normalized.clear();
  WordBefore = TBlock();
  Template = 0;
}

bool TBlockPhone::Parse(TBlock& text) {
  Clear();
  if (!text.first) text.length = 0;
  const char* const origin = text.first;
  while (text.length && !IsDigit(*text.first) && *text.first != '(' && *text.first != ')') BlockSkip(text, 1);
  if (text.length < 10) {
    DropLeadingDigits(text);
    return false;
  }
  // 3. The candidate.
  const char* p = text.first;
  const uint32_t limit = std::min(text.length, kMaxCandidate);
  uint32_t n = 0, digits = 0;
  while (n < limit) {
    const char c = p[n];
    if (IsDigit(c)) {
      ++digits;
    } else if (c == ' ' || c == ')' || c == ',' || c == '-' || c == '.' || c == ';' || c == '`') {
    } else if (c == '(' && digits <= 3) {
    } else if (IsLookAlike(c) && n > 0 && IsDigit(p[n - 1]) && n + 1 < text.length && IsDigit(p[n + 1])) {
    } else {
      break;
    }
    ++n;
  }
  // 4. A number does not run into a word.
  if (n < text.length && InClass(p[n], ccLower | ccUpper | ccAccentLower | ccAccentUpper) && n > 0 &&
      IsDigit(p[n - 1]))
    while (n > 0 && IsDigit(p[n - 1])) --n;
  if (n == 0) {
    DropLeadingDigits(text);
    if (text.first == p && text.length) BlockSkip(text, 1);
    return false;
  }
  TBlock cand = MakeBlock(const_cast<char*>(p), n);
  BlockSkip(text, n);
  while (cand.length && std::strchr(" .,-", cand.first[cand.length - 1])) --cand.length;
  uint32_t lookAlikes = 0;
  for (uint32_t i = 0; i < cand.length; ++i)
    if (IsLookAlike(cand.first[i])) ++lookAlikes;
  if (lookAlikes > 2)
    for (uint32_t i = 0; i < cand.length; ++i)
      if (IsLookAlike(cand.first[i])) {
        cand.length = i;
        break;
      }
  // 6. Digit count and separators.
  uint32_t count = 0, blanks = 0;
  bool dash = false, commaOrSemicolon = false, others = false;
  for (uint32_t i = 0; i < cand.length; ++i) {
    const char c = cand.first[i];
    if (IsDigit(c) || IsLookAlike(c)) ++count;
    else if (c == ' ') ++blanks;
    else {
      others = true;
      if (c == '-') dash = true;
      if (c == ',' || c == ';') commaOrSemicolon = true;
    }
  }
  if (count < 10 || count > 13 || (!dash && commaOrSemicolon)) return false;
  const bool spaced = count > 0 && blanks + 1 >= count;
  const bool ignoreBlanks = spaced && others;
  const bool keepSingles = spaced && !others;
  // 7. Read the groups.
  std::vector<std::string> groups;
  std::string current;
  uint32_t read = 0;
  bool rejected = false;
  auto endGroup = [&] {
    if (!current.empty()) groups.push_back(current);
    current.clear();
  };
  for (uint32_t i = 0; i < cand.length && !rejected; ++i) {
    char c = cand.first[i];
    if (c == 'O') c = '0';
    if (c == 'I' || c == 'l') c = '1';
    if (IsDigit(c)) {
      if (read >= 11) {
        rejected = true;
        break;
      }
      current += c;
      ++read;
      if (read == 2 && groups.empty() && current == "00") {
        current.clear();
        read = 0;
      }
    } else if (c == ' ' && ignoreBlanks) {
    } else if (c == '(' && read > 1) {
      break;
    } else {
      endGroup();
    }
  }
  endGroup();
  if (rejected || read < 9) return false;
  {
    bool seen[10] = {};
    uint32_t distinct = 0;
    for (const std::string& g : groups)
      for (char c : g)
        if (!seen[c - '0']) {
          seen[c - '0'] = true;
          ++distinct;
        }
    if (distinct < 3) return false;
  }
  if (!keepSingles) {
    // Runs of one-digit groups become one group.
    std::vector<std::string> merged;
    bool single = false;
    for (const std::string& g : groups) {
      if (g.size() == 1 && single) {
        merged.back() += g;
      } else {
        merged.push_back(g);
        single = g.size() == 1;
      }
    }
    groups.swap(merged);
  }
  std::string text2;
  for (const std::string& g : groups) {
    if (!text2.empty()) text2 += ' ';
    text2 += g;
  }
  for (int t = 0; t < kPhoneTemplateCount; ++t) {
    if (MatchTemplate(text2, PhoneTemplates[t], Normalized)) {
      Template = t + 1;
      Raw = cand;
      // 9. The word written directly before the number.
      const char* w = cand.first;
      while (w > origin && !InClass(w[-1], ccBlank | ccPunct)) --w;
      WordBefore = MakeBlock(const_cast<char*>(w), uint32_t(cand.first - w));
      return true;
    }
  }
  Clear();
  return false;
}

void FindPhones(const TBlock& text, TBlockPhoneList& list) {
  TBlock rest = text;
  THashFile seen;
  TBlockPhone phone;
  while (rest.length) {
    const uint32_t before = rest.length;
    if (phone.Parse(rest)) {
      int32_t slot;
      if (seen.FindOrAddKey(BlockFromString(phone.Normalized), slot)) list.push_back(phone);
    }
    if (rest.length >= before) break;  // nothing consumed: no further number
  }
}
