/*
 * Heuristics that judge whether words, names, addresses and links look made up. The base is
 * LetterNumber, which reduces a byte to a letter from 1 to 26. ForEachTrigram builds three-letter
 * indexes from it, and the two trigram counters look these up in packed tables. IsRandomString,
 * SenderCheck and LinkLooksSuspicious combine those counts with tests on digits, case and known
 * words. The functions keep no state between calls, and their small result codes are told apart by
 * value, not by size.
 */
#include "zuzidudo/filter_util.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

std::string_view View(const TBlock& b) { return BlockIsEmpty(b) ? std::string_view() : std::string_view(b.first, b.length); }

std::string Folded(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(FoldLower[static_cast<uint8_t>(c)]);
  return r;
}

bool IsLetter(char c) { return LetterNumber(static_cast<uint8_t>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLowerLetter(char c) { return InClass(c, ccLower | ccAccentLower); }
bool IsUpperLetter(char c) { return InClass(c, ccUpper | ccAccentUpper); }

// Compared as prefixes, so a short stem covers its longer forms: "abonn" also fits "abonnement".
const std::array<std::string_view, 35> kRoleWords = {
    "webmaster", "post",   "contact", "info",      "support", "announce",  "news",  "communication", "mail",
    "daemon",    "alert",  "notif",   "reply",     "noreply", "sales",     "doc",   "admini",        "promo",
    "annonce",   "emploi", "publipost", "actu",    "quotidien", "hebdo",   "mensuel", "lettre",      "liste",
    "client",    "vente",  "abonn",   "facteur",   "reserv",  "diffus",    "result", "mktg"};

const std::array<std::string_view, 8> kNewsletterWords = {
    "newsletter", "lettre d'information", "lettre d'actualit\xE9", "editorial", "bulletin d'information",
    "magazine",   "redacteur en chef",    "redaction"};

// The local part without trailing digits, dots and dashes.
std::string_view BareLocalPart(const TMailbox& m) {
  // An address without "@" is used whole, so a bare name can be tested too. "info-23" becomes
  // "info"; a local part of digits alone becomes empty.
  std::string_view local = View(BlockLocalPart(m.address));
  if (local.empty() && BlockPosChar(m.address, '@') < 0) local = View(m.address);
  while (!local.empty() && (IsDigit(local.back()) || local.back() == '.' || local.back() == '-'))
    local.remove_suffix(1);
  return local;
}

std::string_view LocalPart(const TMailbox& m) {
  const TBlock local = BlockLocalPart(m.address);
  return View(local);
}

// Display-name words, folded, split at anything that is not a letter or digit.
std::vector<std::string> NameWords(std::string_view name) {
  std::vector<std::string> words;
  std::string w;
  for (char c : name) {
    if (IsLetter(c) || IsDigit(c)) {
      w += static_cast<char>(FoldLower[static_cast<uint8_t>(c)]);
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }
bool EndsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

}  // namespace

// Numbers letters from 1 to 26 and gives 0 for anything else. Accented Latin-1 letters count as
// their base letter: 0xE9 moves down by 0x20 to 0xC9 and gives 5, like "e". Ligatures and the
// signs between the letters give 0.
uint8_t LetterNumber(uint8_t b) {
  if (b >= 'A' && b <= 'Z') return static_cast<uint8_t>(b - 'A' + 1);
  if (b >= 'a' && b <= 'z') return static_cast<uint8_t>(b - 'a' + 1);
  if (b < 0xC0) return 0;
  const uint8_t low = b >= 0xE0 ? static_cast<uint8_t>(b - 0x20) : b;  // the capital's position
  if (low <= 0xC5) return 1;
  if (low == 0xC7) return 3;
  if (low >= 0xC8 && low <= 0xCB) return 5;
  if (low >= 0xCC && low <= 0xCF) return 9;
  if (low == 0xD1) return 14;
  if (low >= 0xD2 && low <= 0xD6) return 15;
  if (low >= 0xD9 && low <= 0xDC) return 21;
  if (low == 0xDD) return 25;
  // 0xFF is tested by itself, since its position minus 0x20 is 0xDF, which is not its capital.
  if (b == 0xFF) return 25;
  return 0;
}

// One bit per trigram, 26*26*26 = 17576 in all. "the" has the index 19*676 + 7*26 + 4 = 13030,
// which is bit 6 of byte 1628. An index out of range is not common.
bool IsCommonTrigram(uint32_t t) {
  return t < 17576 && (zuzidudo_tables::CommonTrigrams[t / 8] >> (t % 8) & 1) != 0;
}

// Two bits per trigram, four to a byte: index 13030 lies in byte 3257, shifted by 4. An index out
// of range gets the highest weight, 3.
uint8_t TrigramWeight(uint32_t t) {
  return t < 17576 ? static_cast<uint8_t>(zuzidudo_tables::TrigramRarityTable[t / 4] >> (2 * (t % 4)) & 3) : 3;
}

namespace {
// Calls f for each run of three adjacent letters. Runs overlap, so "abcd" gives "abc" and "bcd". A
// non-letter lets the scan jump behind it, since no run can contain it.
template <class F>
void ForEachTrigram(const TBlock& text, F&& f) {
  if (BlockIsEmpty(text)) return;
  const auto* p = reinterpret_cast<const uint8_t*>(text.first);
  uint32_t i = 0;
  // A step is at most 3 and is taken only with 3 bytes left, so i cannot pass the length and the
  // unsigned subtraction cannot wrap.
  while (text.length - i >= 3) {
    const uint32_t a = LetterNumber(p[i]);
    if (a == 0) {
      i += 1;
      continue;
    }
    const uint32_t b = LetterNumber(p[i + 1]);
    if (b == 0) {
      i += 2;
      continue;
    }
    const uint32_t c = LetterNumber(p[i + 2]);
    if (c == 0) {
      i += 3;
      continue;
    }
    f((a - 1) * 676 + (b - 1) * 26 + (c - 1));
    i += 1;
  }
}
}  // namespace

uint32_t UncommonTrigrams(const TBlock& text) {
  uint32_t n = 0;
  ForEachTrigram(text, [&](uint32_t t) { n += IsCommonTrigram(t) ? 0 : 1; });
  return n;
}

uint32_t TrigramRarity(const TBlock& text) {
  uint32_t n = 0;
  ForEachTrigram(text, [&](uint32_t t) { n += TrigramWeight(t); });
  return n;
}

// "aB3c" gives one digit, one case change (a to B) and one step from digit to letter (3 to c).
TCaseChanges CaseChanges(const TBlock& text) {
  TCaseChanges r;
  const std::string_view s = View(text);
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsDigit(s[i])) ++r.digits;
    if (i == 0) continue;
    const char a = s[i - 1], b = s[i];
    if ((IsLowerLetter(a) && IsUpperLetter(b)) || (IsUpperLetter(a) && IsLowerLetter(b))) ++r.caseChanges;
    if (IsDigit(a) && IsLetter(b)) ++r.digitToLetter;
  }
  return r;
}

// Recognises a token that ends in its own length, after "l" or "-". In "randomname-10" ten
// characters precede the dash and the number is 10. Dashes in the front part are not counted. Two
// digits are tried first, then one.
bool HasLengthSuffix(const TBlock& text) {
  const std::string_view s = View(text);
  for (size_t width : {3u, 2u}) {
    if (s.size() <= width) continue;
    const size_t at = s.size() - width;
    if (s[at] != 'l' && s[at] != '-') continue;
    uint32_t number = 0;
    bool digits = true;
    for (size_t i = at + 1; i < s.size(); ++i) {
      if (!IsDigit(s[i])) digits = false;
      // With a non-digit this value is meaningless, but `digits` is then false and the number is
      // dropped before the comparison.
      number = number * 10 + static_cast<uint32_t>(s[i] - '0');
    }
    if (!digits) continue;
    const auto before = static_cast<uint32_t>(std::count_if(s.begin(), s.begin() + static_cast<long>(at), [](char c) { return c != '-'; }));
    if (before == number) return true;
  }
  return false;
}

// First rules out forms that look odd for ordinary reasons: links, paths, addresses, accented
// words. Then any one sign is enough, such as more than two uncommon trigrams or a length suffix.
bool IsRandomString(const TBlock& token) {
  std::string_view s = View(token);
  if (s.size() < 4) return false;
  if (BlockContains(token, "mailto:") || BlockContains(token, "www.") || BlockContains(token, "smtp")) return false;
  if (std::count(s.begin(), s.end(), '\\') > 3 || s.find('/') != std::string_view::npos) return false;
  if (BlockCountClass(token, ccAccentLower | ccAccentUpper) > 0) return false;
  if (s.find("\\\\") != std::string_view::npos || StartsWith(s, "--")) return false;
  if (s.find('@') != std::string_view::npos && s.find('.') != std::string_view::npos) return false;
  // The tests above need the raw token; those below work on it without surrounding quotes and
  // punctuation, which would hide the extension or the length suffix.
  TBlock t = token;
  BlockTrimClass(t, ccBlank | ccQuote | ccPunct);
  s = View(t);
  if (s.empty()) return false;
  const size_t dot = s.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = s.substr(dot + 1);
    // An ending of three or four letters after the last dot suggests a file or host name.
    if ((ext.size() == 3 || ext.size() == 4) && std::all_of(ext.begin(), ext.end(), [](char c) { return InClass(c, ccLower | ccUpper); }))
      return false;
  }
  if (UncommonTrigrams(t) > 2 || HasLengthSuffix(t)) return true;
  if (s.size() > 15 && std::all_of(s.begin(), s.end(), IsDigit)) return true;
  if (s.size() > 9 && CaseChanges(t).digitToLetter > 2) return true;
  return s.find("RzneX") != std::string_view::npos || s.find("JK9^") != std::string_view::npos;
}

uint32_t CountRandomStrings(const TBlock& text, uint32_t& totalLength) {
  totalLength = 0;
  uint32_t count = 0;
  TBlock rest = text;
  TBlock token;
  while (!BlockIsEmpty(rest)) {
    BlockNextToken(rest, token, ccBlank);
    if (!BlockIsEmpty(token) && IsRandomString(token)) {
      ++count;
      // Adds the length of the token as found, including punctuation that IsRandomString trims
      // from its own copy.
      totalLength += token.length;
    }
  }
  return count;
}

// Percentage of high characters among the distinct ones, not among all bytes: 6 different values
// from 64 to 127 and 2 from 192 up give 100*2/8 = 25, however often each occurs. Texts of up to 10
// bytes give 0.
uint32_t ExtendedCharRatio(const TBlock& text) {
  if (BlockIsEmpty(text) || text.length <= 10) return 0;
  bool seen[256] = {};
  for (uint32_t i = 0; i < text.length; ++i) seen[static_cast<uint8_t>(text.first[i])] = true;
  uint32_t high = 0, low = 0;
  for (int b = 192; b <= 255; ++b) high += seen[b];
  for (int b = 64; b <= 127; ++b) low += seen[b];
  return low + high == 0 ? 0 : 100 * high / (low + high);
}

bool IsUselessChar(char c) {
  switch (c) {
    case '.': case '/': case ':': case '@': case ',':
    // Apostrophes of contractions and elisions (it's, l'homme) and the
    // underscores of names and identifiers are part of ordinary words.
    case '\'': case '\x92': case '_':
      return false;
    default:
      return InClass(c, ccSeparator | ccAccentMark | ccPipe);
  }
}

// Counts marks placed inside words. A mark counts when both neighbours are letters, where the
// start and the end of the text pass as letters; next to a blank or a digit it is ignored.
uint32_t UselessChars(const TBlock& text) {
  const std::string_view s = View(text);
  uint32_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Addresses and links carry their own punctuation ("?", "=", "&", "~").
    if (i == 0 || InClass(s[i - 1], ccBlank)) {
      size_t end = i;
      while (end < s.size() && !InClass(s[end], ccBlank)) ++end;
      const std::string_view token = s.substr(i, end - i);
      if (token.find("://") != std::string_view::npos || token.find("www.") != std::string_view::npos ||
          token.find('@') != std::string_view::npos) {
        // Jumps to the blank behind the token. The loop increment then passes that blank, so the
        // next word start is still recognised.
        i = end;
        continue;
      }
    }
    if (!IsUselessChar(s[i])) continue;
    const bool before = i == 0 || IsLetter(s[i - 1]);
    const bool after = i + 1 == s.size() || IsLetter(s[i + 1]);
    if (!before || !after || s.size() == 1) continue;
    if (s[i] == '`' && i >= 1 && std::string_view("dlmnsDLMNS").find(s[i - 1]) != std::string_view::npos &&
        (i == 1 || InClass(s[i - 2], ccBlank)))
      continue;  // French elision written with a grave accent: l`homme
    ++n;
  }
  return n;
}

bool LinkLooksSuspicious(const TLinkInfo& link) {
  if (link.scheme == usMailto) {
    // The string must outlive the SenderCheck call, because the mailbox holds slices of it. There
    // is no display name, so the name tests find nothing to match.
    std::string address = BlockToString(link.user) + "@" + BlockToString(link.host);
    TMailbox m;
    m.whole = m.address = BlockFromString(address);
    return SenderCheck(m) > 0;
  }
  if (link.scheme != usHttp) return false;
  const std::string tld = Folded(View(link.tld));
  // Other endings are not judged. EndsWith lets a compound ending pass as well.
  if (!(EndsWith(tld, "com") || EndsWith(tld, "info") || EndsWith(tld, "biz") || EndsWith(tld, "net"))) return false;
  const TBlock& h = link.host;
  // The prefix adds the trigram "www" to the sum, so the limit is 2 higher with it.
  const uint32_t limit = BlockStartsWith(h, "www.") ? 12 : 10;
  if (TrigramRarity(h) >= limit) return true;
  if (CaseChanges(h).digitToLetter > 2) return true;
  return BlockPosChar(h, '[') >= 0 && BlockPosChar(h, ']') >= 0;
}

bool LinkLooksSuspicious(const TBlock& url) {
  TLinkInfo info;
  ParseUrl(url, info);
  return LinkLooksSuspicious(info);
}

bool StartsWithRoleWord(const TBlock& text) {
  for (std::string_view w : kRoleWords)
    if (BlockStartsWith(text, w)) return true;
  return false;
}

bool IsRoleAddress(const TMailbox& mailbox) {
  const std::string_view local = BareLocalPart(mailbox);
  return !local.empty() && StartsWithRoleWord(BlockFromBuffer(local.data(), local.size()));
}

// Compares the display name with the local part. 1 means they fit, or the name is a phone number
// of at least 9 digits; -1 means a name word doubled around a separator; 0 means no relation was
// found or one side is empty.
int32_t NameMatchCode(const TMailbox& mailbox) {
  const std::string_view name = View(mailbox.name);
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return IsDigit(c) || c == ' ' || c == '(' || c == ')'; }) &&
      std::count_if(name.begin(), name.end(), IsDigit) >= 9)
    return 1;
  const std::string local = Folded(BareLocalPart(mailbox));
  const std::vector<std::string> words = NameWords(name);
  if (local.empty() || words.empty()) return 0;
  // A name word written twice around a separator: "john.john".
  for (const std::string& w : words)
    for (char sep : {'.', '_', '-'})
      if (local == w + sep + w) return -1;
  std::string bare;  // without separators
  for (char c : local)
    if (c != '.' && c != '_' && c != '-') bare += c;
  std::string joined;
  for (const std::string& w : words) joined += w;
  for (const std::string& w : words) {
    if (bare == w) return 1;
    if (w.size() >= 2 && bare.size() > w.size() && (StartsWith(bare, w) || EndsWith(bare, w))) return 1;
  }
  // The beginning of one word followed by the beginning (or end) of another: "jsmi", "johsmith".
  for (size_t i = 0; i < words.size(); ++i)
    for (size_t j = 0; j < words.size(); ++j) {
      if (i == j) continue;
      // Tries each split point: "jsmi" splits into "j" and "smi", which begin "john" and "smith".
      for (size_t k = 1; k < bare.size(); ++k) {
        const std::string_view head(bare.data(), k), tail(bare.data() + k, bare.size() - k);
        if (StartsWith(words[i], head) && (StartsWith(words[j], tail) || EndsWith(words[j], tail))) return 1;
      }
    }
  // Initials of the first words, then the last word: "jpsartre".
  if (words.size() >= 2) {
    std::string initials;
    for (size_t i = 0; i + 1 < words.size(); ++i) initials += words[i][0];
    if (bare == initials + words.back()) return 1;
  }
  if (joined.find(bare) != std::string::npos || bare.find(joined) != std::string::npos) return 1;
  return 0;
}

// Returns 0 for an unremarkable sender, otherwise a code for the kind of oddity: 1 doubled name
// word, 2 strange local part, 3 strange local part repeated as the display name, 4 strange last
// name.
int32_t SenderCheck(const TMailbox& mailbox) {
  const std::string_view local = LocalPart(mailbox);
  // Short local parts give too few trigrams to judge, and a final digit ends the test as well.
  if (local.size() < 6 || IsDigit(local.back())) return 0;
  if (!std::all_of(local.begin(), local.end(), [](char c) { return InClass(c, ccLower | ccUpper | ccDigit); })) return 0;
  const TBlock lb = BlockFromBuffer(local.data(), local.size());
  if (BlockContains(lb, "web") || BlockContains(lb, "mail") || IsRoleAddress(mailbox)) return 0;
  const uint32_t u = UncommonTrigrams(lb);
  // Comes before the name match, which would accept a name equal to the local part and return 0.
  if (u > 2 && std::none_of(local.begin(), local.end(), [](char c) { return InClass(c, ccUpper); })) {
    const std::string expected = "\"" + std::string(local) + "\" <" + std::string(local) + "@";
    if (StartsWith(View(mailbox.whole), expected)) return 3;
  }
  const int32_t c = NameMatchCode(mailbox);
  if (c == -1) return 1;
  // A name that explains the local part outweighs its rare trigrams.
  if (c != 0) return 0;
  if (u > 3) return 2;
  // A second and last name word that is long and made up.
  std::vector<std::string_view> words;
  TBlock rest = mailbox.name;
  TBlock w;
  while (!BlockIsEmpty(rest)) {
    BlockNextToken(rest, w, ccBlank);
    if (!BlockIsEmpty(w)) words.push_back(View(w));
  }
  if (words.size() == 2 && words[1].size() > 5 &&
      UncommonTrigrams(BlockFromBuffer(words[1].data(), words[1].size())) > 3)
    return 4;
  return 0;
}

// Recognises addresses built from the display name plus two extra lowercase letters. The code is
// the number of the pattern plus 64, and another 32 if an underscore precedes the letters. "John
// Smith" with "john.smithab" is pattern 3 and gives 67; "john.smith_ab" gives 99. -1 marks a role
// word, 0 no such form.
int32_t NameFormCode(const TMailbox& mailbox) {
  const std::string_view local = LocalPart(mailbox);
  if (local.size() <= 3 || BlockIsEmpty(mailbox.name)) return 0;
  TBlock name = mailbox.name;
  BlockTrim(name);
  if (StartsWithRoleWord(name) || StartsWithRoleWord(BlockFromBuffer(local.data(), local.size()))) return -1;
  std::vector<std::string_view> words;
  TBlock rest = name;
  TBlock w;
  while (!BlockIsEmpty(rest)) {
    BlockNextToken(rest, w, ccBlank);
    if (!BlockIsEmpty(w)) words.push_back(View(w));
  }
  if (words.size() < 2) return 0;
  for (std::string_view word : words) {
    // Each word must start with a capital and not be all capitals; a single initial is allowed.
    if (!IsUpperLetter(word[0])) return 0;
    if (word.size() > 1 && std::all_of(word.begin(), word.end(), [](char c) { return IsUpperLetter(c) || IsDigit(c); }))
      return 0;
  }
  const std::string F = Folded(words.front()), L = Folded(words.back());
  const std::string f(1, F[0]);
  const bool three = words.size() == 3;
  const std::string m = three ? Folded(words[1]).substr(0, 1) : std::string();
  std::vector<std::pair<int32_t, std::string>> forms = {
      {1, L}, {2, F + L}, {3, F + "." + L}, {4, F + "_" + L}, {5, f + L}, {6, f + "." + L}, {7, f + "_" + L}};
  if (three) {
    const std::vector<std::pair<int32_t, std::string>> more = {
        {8, F + "." + m + "." + L}, {9, F + "_" + m + "_" + L}, {10, F + "." + m + L}, {11, F + "_" + m + L},
        {12, F + m + L},            {13, f + m + "." + L},      {14, f + m + "_" + L}, {15, f + "_" + m + "_" + L}};
    forms.insert(forms.end(), more.begin(), more.end());
  }
  const std::string lower = Folded(local);
  for (const auto& [code, form] : forms) {
    if (!StartsWith(lower, form)) continue;
    // The offset from the folded text fits the original, because folding replaces byte by byte.
    std::string_view tail = std::string_view(local).substr(form.size());
    int32_t extra = 0;
    if (!tail.empty() && tail[0] == '_') {
      tail.remove_prefix(1);
      extra = 32;
    }
    if (tail.size() != 2 || !std::all_of(tail.begin(), tail.end(), [](char c) { return InClass(c, ccLower); })) continue;
    // Two letters that are the person's own initials, or that begin the first name (next line),
    // have a natural explanation and do not count.
    if (three && tail == f + m) continue;
    if (StartsWith(F, tail)) continue;
    return code + 64 + extra;
  }
  return 0;
}

bool HasNewsletterWord(const TBlock& text) {
  for (std::string_view w : kNewsletterWords)
    if (BlockContains(text, w)) return true;
  return false;
}
