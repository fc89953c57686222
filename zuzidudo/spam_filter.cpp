// The scoring sequence of one message and the dictionary operations its
// rules share. The rules themselves are in spam_rules*.cpp.
#include "zuzidudo/spam_filter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "zuzidudo/regex_helpers.h"

namespace {

std::atomic<bool> gBreakMarker{false};

// Look-alike sequences written to dodge word lists, rewritten in place; the
// bytes freed become 0xAF so that lengths and offsets stay put.
void NormaliseLookAlikes(char* p, uint32_t n) {
  const char kFiller = static_cast<char>(0xAF);
  struct Rep {
    std::string_view from;
    char to;
  };
  static constexpr Rep reps[] = {{"VV", 'W'}, {"\\/\\/", 'W'}, {"\\/", 'V'}, {"vv", 'w'}, {"|-|", 'H'}, {"<>", 'X'}};
  // The bytes that open a sequence or are looked at below; all others stay.
  static const auto opens = [] {
    std::array<bool, 256> t{};
    for (const Rep& r : reps) t[static_cast<uint8_t>(r.from[0])] = true;
    for (char c : {':', ';', '!'}) t[static_cast<uint8_t>(c)] = true;
    return t;
  }();
  for (uint32_t i = 0; i < n; ++i) {
    if (!opens[static_cast<uint8_t>(p[i])]) continue;
    for (const Rep& r : reps) {
      const auto len = static_cast<uint32_t>(r.from.size());
      if (p[i] == r.from[0] && i + len <= n && std::memcmp(p + i, r.from.data(), len) == 0) {
        p[i] = r.to;
        for (uint32_t k = 1; k < len; ++k) p[i + k] = kFiller;
        i += len - 1;
        break;
      }
    }
    if (i + 1 < n && (p[i] == ':' || p[i] == ';') && p[i + 1] == 'D') p[i] = kFiller;
    if (p[i] == '!' && i > 0 && i + 1 < n && InClass(p[i - 1], ccLower | ccUpper) && InClass(p[i + 1], ccLower | ccUpper))
      p[i] = '|';
  }
}

// The text with its control characters (line ends among them) as blanks:
// a cause goes into a header line.
std::string Printable(const TBlock& text) {
  std::string s;
  s.reserve(text.length);
  for (uint32_t i = 0; i < text.length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text.first[i]);
    s += c < 32 ? ' ' : static_cast<char>(c);
  }
  return s;
}

// A dictionary entry named in a cause: its first 20 characters and "...".
std::string Shortened(std::string s) {
  if (s.size() > 20) s = s.substr(0, 20) + "...";
  return s;
}

std::string Format(std::string_view format, const std::string& value) {
  const size_t at = format.find("%s");
  if (at == std::string_view::npos) return std::string(format);
  return std::string(format.substr(0, at)) + value + std::string(format.substr(at + 2));
}

int32_t Boost(int32_t w) {
  if (std::abs(w) < 50) return w * 2;
  return w > 0 ? w + 50 : w - 50;
}

}  // namespace

const char* const kDeveloperBreakMarker = "QZ-DEVELOPER-BREAK";
void SetDeveloperBreakMarker(bool enabled) { gBreakMarker = enabled; }
bool DeveloperBreakMarkerEnabled() {
  if (gBreakMarker) return true;
  const char* setting = std::getenv("QUOZAN_DEVELOPER_BREAK");
  return setting && std::strcmp(setting, "1") == 0;
}

std::string QzVersionText() {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%03d.%02d", kQzVersion.major, kQzVersion.minor, kQzVersion.build);
  return text;
}
std::string QzAgentText() { return "Quozan " + QzVersionText(); }

// ---- TSpamState -------------------------------------------------------------

void TSpamState::Clear() {
  state = score = 0;
  causes.clear();
  agent.clear();
}

void TSpamState::Add(int32_t points, std::string_view reason, bool tip, int32_t count) {
  if (!tip && points == 0) return;
  if (!causes.empty()) causes += ';';
  if (std::abs(points) > 49) count = std::min(count, 4);
  int64_t total = static_cast<int64_t>(points) * count;
  if (count > 1) causes += std::to_string(count) + "x";
  if (tip) {
    if (points == 0) total = 100;
    else if (points > 20) total += 100;
    causes += "[tips]";
  }
  total = std::clamp<int64_t>(total, -1000000, 1000000);
  causes += std::string(reason) + " (" + std::to_string(total) + ")";
  score = static_cast<int32_t>(std::clamp<int64_t>(score + total, INT32_MIN / 2, INT32_MAX / 2));
}

// ---- TqzMsg -------------------------------------------------------------------

TqzMsg::TqzMsg() { TqzMsg::Clear(); }
TqzMsg::~TqzMsg() = default;

void TqzMsg::Clear() {
  TParsedMsg::Clear();
  Spam.Clear();
  NotificationScore = GuiltyPoints = AntibayesTotal = NoHostLinkCount = 0;
  Attached = EarlySpring = BlackDomain = LongAntibayes = SubjectAntibayes = false;
  ListColour = 0;
  FSpamFromHeaders = false;
  FWordsIndexed = false;
}

void TqzMsg::AnalyseHeaders() {
  const bool first = !FHeadersDone;
  TParsedMsg::AnalyseHeaders();
  if (!first) return;
  Spam.score = static_cast<int32_t>(BlockToIntDef(XSpamScore, 0));
  Spam.state = static_cast<int32_t>(BlockToIntDef(XSpamState, 0));
  Spam.causes = BlockToString(XSpamCause);
  if (!BlockIsEmpty(XSpamAgent)) Spam.agent = BlockToString(XSpamAgent);
}

void TqzMsg::GetField(int32_t kind, std::string_view argument, std::vector<std::string>* list) {
  TParsedMsg::GetField(kind, argument, list);
  std::vector<std::string>& out = list ? *list : Values;
  const int32_t k = kind < 0 ? -kind : kind;
  if (k == fkList && ListColour != 0 && out.empty()) out.push_back(ListColour == 2 ? "Red" : "Green");
  if (k == fkSpamState && Spam.state >= 0 && Spam.state <= 9 && out.empty())
    out.push_back(std::string(1, static_cast<char>('0' + Spam.state)));
  if (k == fkSpamCause && !Spam.causes.empty() && out.empty()) out.push_back(Spam.causes);
}

// ---- dictionary helpers ---------------------------------------------------------

bool TqzMsg::SectionHits(std::string_view section, bool boost, std::string_view format) {
  if (!Dico) return false;
  const TKwSection* s = Dico->FindSection(section);
  if (!s) return false;
  bool result = false;
  const TKwEntry* entries = Dico->SectionEntries(s);
  for (uint32_t i = 0; entries && i < s->entryCount; ++i) {
    const TKwEntry* e = entries + i;
    const TEntryCounters& c = Dico->EntryCounters(e);
    if (c.matched == 0) continue;
    const std::string text = Shortened(Dico->EntryToString(e, false));
    const int32_t weight = boost ? Boost(e->score) : e->score;
    const bool tip = (e->flags & kfDot) != 0;
    Spam.Add(weight, Format(format, text), tip, c.matched);
    if (tip || e->score > 9 || e->score < 0) result = true;
  }
  return result;
}

int32_t TqzMsg::SectionWords(std::string_view section, const TBlockList& words, std::string_view format, bool exact,
                             bool boost) {
  if (!Dico || words.Count() == 0) return 0;
  const int32_t n = exact ? Dico->MatchWordListExact(section, words, 0, BodyText)
                          : Dico->MatchWordList(section, words, 0, BodyText);
  if (n > 0) SectionHits(section, boost, format);
  return n;
}

void TqzMsg::SectionFirst(std::string_view section, const TBlock& text, std::string_view format,
                          std::vector<const TKwEntry*>* counted) {
  if (!Dico || BlockIsEmpty(text)) return;
  const TKwEntry* e = nullptr;
  if (Dico->MatchNext(section, text, true, e) && e) {
    if (counted) {
      if (std::find(counted->begin(), counted->end(), e) != counted->end()) return;
      counted->push_back(e);
    }
    // A word entry has no text of its own: its words name it.
    const TKwSection* s = Dico->FindSection(section);
    const std::string name = Shortened(s && s->kind == skWords ? Printable(BlockFromString(Dico->EntryToString(e, false)))
                                                               : Printable(Dico->EntryText(e)));
    Spam.Add(e->score, Format(format, name));
  }
}

void TqzMsg::SectionAll(std::string_view section, const TBlock& text, std::string_view format) {
  if (!Dico || BlockIsEmpty(text)) return;
  const TKwSection* s = Dico->FindSection(section);
  if (!s) return;
  Dico->ResetSection(s);
  const TKwEntry* entries = Dico->SectionEntries(s);
  for (uint32_t i = 0; entries && i < s->entryCount; ++i) {
    const TKwEntry* e = entries + i;
    bool hit = false;
    if (s->kind == skText) hit = BlockMatchWildcard(text, Dico->EntryText(e));
    else if (s->kind == skRegex) hit = BlockRegexMatch(text, Dico->EntryText(e));
    else {
      TBlockList words;
      BlockSplitToList(text, words, ccWordDelims);
      hit = Dico->MatchEntry(e, words, false, TBlock{}, 0);
      for (int32_t w = 1; !hit && w < words.Count(); ++w) hit = Dico->MatchEntry(e, words, false, TBlock{}, w);
    }
    if (hit) Spam.Add(e->score, Format(format, Dico->EntryToString(e, false)));
  }
}

bool TqzMsg::MailboxMatches(const TMailbox& mb, const TBlock& entry) {
  if (BlockIsEmpty(entry)) return false;
  std::string pattern = "*" + BlockToString(entry) + "*";
  const TBlock p = BlockFromString(pattern);
  return (!BlockIsEmpty(mb.name) && BlockMatchWildcard(mb.name, p)) ||
         (!BlockIsEmpty(mb.address) && BlockMatchWildcard(mb.address, p));
}

void TqzMsg::SenderSection(std::string_view section) {
  if (!Dico) return;
  const TKwSection* s = Dico->FindSection(section);
  if (!s || s->kind != skText) return;
  const TKwEntry* entries = Dico->SectionEntries(s);
  const TMailbox* boxes[] = {&FromMb, &ReturnPathMb, &ReplyToMb, &SenderMb};
  for (uint32_t i = 0; entries && i < s->entryCount; ++i) {
    const TBlock text = Dico->EntryText(entries + i);
    for (const TMailbox* mb : boxes)
      if (MailboxMatches(*mb, text)) {
        Spam.Add(entries[i].score, std::string(section) + "=" + BlockToString(text));
        return;
      }
  }
}

int32_t TqzMsg::SumHeaderField(std::string_view section, TBlockPart* part) {
  if (!Dico || !part) return 0;
  const TKwSection* s = Dico->FindSection(section);
  if (!s) return 0;
  const TKwEntry* entries = Dico->SectionEntries(s);
  int32_t sum = 0;
  for (uint32_t i = 0; entries && i < s->entryCount; ++i) {
    TBlock pattern = Dico->EntryText(entries + i);
    const TBlock name = BlockCutAtChar(pattern, '=');
    if (BlockIsEmpty(name)) continue;
    const auto matches = [&](const TBlock& value) {
      if (s->kind == skRegex) return BlockRegexMatch(value, pattern);
      return BlockMatchWildcard(value, pattern);
    };
    bool hit = false;
    if (BlockSameText(name, "*")) {
      for (int32_t h = 0; h < part->HeaderLines.Count() && !hit; ++h) hit = matches(part->HeaderLines.GetBlock(h));
    } else {
      TBlock value;
      if (part->FindHeader(BlockView(name), value) < 0) value = {};
      BlockTrim(value);
      if (BlockIsEmpty(value)) hit = s->kind == skRegex ? BlockSameText(pattern, "^$") : BlockIsEmpty(pattern);
      else hit = matches(value);
    }
    if (hit) sum += entries[i].score;
  }
  return sum;
}

void TqzMsg::HeaderFieldSection(std::string_view section, TBlockPart* part) {
  const int32_t sum = SumHeaderField(section, part);
  if (sum != 0) Spam.Add(sum, std::string(section) + " Header scoring");
}

void TqzMsg::RegexSection(std::string_view section, bool stopEarly) {
  if (!Dico) return;
  const TKwSection* s = Dico->FindSection(section);
  if (!s || s->kind != skRegex) return;
  const TKwEntry* entries = Dico->SectionEntries(s);
  for (uint32_t i = 0; entries && i < s->entryCount; ++i) {
    if (stopEarly && Spam.score >= kBatteryStop) break;
    const std::string rule = BlockToString(Dico->EntryText(entries + i));
    std::string label, matched;
    const int32_t n = MatchRule(rule, label, true, &matched);
    if (n <= 0) continue;
    // The cause shows the whole text found (the header block caps the
    // causes it writes); a rule that matched no text (a negated test) is
    // named by its label.
    const std::string shown = Printable(BlockFromString(matched));
    Spam.Add(entries[i].score * n,
             "^" + (!shown.empty() ? shown : label.empty() ? Shortened(Printable(BlockFromString(rule))) : label));
  }
}

bool TqzMsg::RegexTest(std::string_view section) {
  if (!Dico) return false;
  const TKwSection* s = Dico->FindSection(section);
  if (!s || s->kind != skRegex) return false;
  const TKwEntry* entries = Dico->SectionEntries(s);
  for (uint32_t i = 0; entries && i < s->entryCount; ++i) {
    std::string label;
    if (MatchRule(BlockToString(Dico->EntryText(entries + i)), label, false) > 0) return true;
  }
  return false;
}

bool TqzMsg::GroupTest(std::string group) {
  if (!Dico || (BodyWords.Count() == 0 && SubjectWords.Count() == 0)) return false;
  uint32_t limit = 150;
  if (!group.empty() && group[0] == '+') {
    group.erase(0, 1);
    limit = 0;
  }
  if (Dico->FindSection(group + "-Regex") && RegexTest(group + "-Regex")) return false;
  const TKwEntry* e = nullptr;
  if (!FWordsIndexed) {
    // Each group looks the same two lists up: they are indexed once.
    TQzDico::IndexWords(BodyWords, FBodyIndex);
    TQzDico::IndexWords(SubjectWords, FSubjectIndex);
    FWordsIndexed = true;
  }
  if (Dico->FindSection(group + "-Group") &&
      !Dico->MatchGroups(group + "-Group", BodyWords, false, e, BodyText, &FBodyIndex) &&
      !Dico->MatchGroups(group + "-Group", SubjectWords, false, e, TBlock{}, &FSubjectIndex))
    return false;
  const auto sum = [&](const std::string& name) {
    const TKwSection* s = Dico->FindSection(name);
    if (!s) return 0;
    int32_t total = 0;
    const TKwEntry* entries = Dico->SectionEntries(s);
    for (uint32_t i = 0; entries && i < s->entryCount; ++i)
      total += Dico->EntryCounters(entries + i).matched * entries[i].score;
    return total;
  };
  const std::string words = group + "-Words";
  Dico->MatchWordList(words, BodyWords, limit, BodyText);
  const int32_t b = sum(words);
  int32_t c = 0;
  if (Dico->FindSection(group + "-SubjectWords")) {
    Dico->MatchWordList(group + "-SubjectWords", SubjectWords, 0, TBlock{});
    c = sum(group + "-SubjectWords");
  } else {
    Dico->MatchWordList(words, SubjectWords, 0, TBlock{});
    c = 2 * sum(words);
  }
  return b + c > 99;
}

// ---- scoring sequence -----------------------------------------------------------

void TqzMsg::CountGuiltyWords() {
  GuiltyPoints = 0;
  if (!Subject.empty()) NormaliseLookAlikes(Subject.data(), static_cast<uint32_t>(Subject.size()));
  if (!BlockIsEmpty(BodyText)) NormaliseLookAlikes(BodyText.first, BodyText.length);
  if (!Dico) return;
  const TKwSection* s = Dico->FindSection("GuiltyWords");
  if (!s) return;
  Dico->ResetSection(s);
  TBlock subject = BlockFromString(Subject);
  if (!BlockIsEmpty(subject)) Dico->FindGuiltyWords(subject, "GuiltyWords", 0);
  TBlock body = BodyText;
  if (!BlockIsEmpty(body)) Dico->FindGuiltyWords(body, "GuiltyWords", 100);
  const TKwEntry* entries = Dico->SectionEntries(s);
  for (uint32_t i = 0; entries && i < s->entryCount; ++i)
    GuiltyPoints += Dico->EntryCounters(entries + i).matched * entries[i].score;
}

int32_t TqzMsg::HeaderOnlyScore(const TQzSpamInfos* infos) {
  Spam.Clear();
  Spam.agent = QzAgentText();
  Analyse();
  if (Context.FoundHeaders == 0) {
    Spam.Add(kNotAMail, "This is not a mail");
    Spam.state = ssSpam;
    return Spam.score;
  }
  ApplyCallerLists();
  const char* tag = infos ? infos->SubjectTag : nullptr;
  if (Spam.score == 0 && tag && *tag) {
    std::string t(tag, strnlen(tag, 100));
    if (BlockStartsWith(BlockFromString(Subject), t)) {
      Spam.score = 100;
      Spam.state = ssSpam;
    }
  }
  if (Spam.score > 0) Spam.state = ssSpam;
  return Spam.score;
}

int32_t TqzMsg::Score(const TQzSpamInfos* infos, TQzDico* dico, bool clear) {
  Params = infos && infos->FilterParams ? *infos->FilterParams : TQzFilterParams{8, 7};
  Setup = infos && infos->UserSetup ? *infos->UserSetup : TQzUserSetup{20, -100, 200, 0, 7};
  Dico = dico && dico->Loaded() ? dico : nullptr;
  if (infos) {
    ListA = BlockFromBuffer(infos->UserListA.first, infos->UserListA.first ? infos->UserListA.length : 0);
    ListB = BlockFromBuffer(infos->UserListB.first, infos->UserListB.first ? infos->UserListB.length : 0);
  }
  if (infos && (infos->Flags & QZ_HEADER_ONLY_SCORE)) return HeaderOnlyScore(infos);
  Analyse();
  if (clear) Spam.Clear();
  Spam.agent = QzAgentText();
  if (Context.FoundHeaders == 0) {
    Spam.Add(kNotAMail, "This is not a mail");
    Spam.state = ssSpam;
    return Spam.score;
  }
  if (Subject.find(kDeveloperBreakMarker) != std::string::npos && DeveloperBreakMarkerEnabled())
    throw std::runtime_error("developer break");
  CountGuiltyWords();
  BuildWordLists();
  FWordsIndexed = false;
  if (Allowed(QZ_VIRUS) && VirusSuspicion()) {
    Spam.Clear();
    Spam.agent = QzAgentText();
    Spam.causes = "Suspicion de virus";
    Spam.score = kVirusScore;
    Spam.state = ssVirus;
  }
  if (Spam.state != 0) return Spam.score;
  ApplyCallerLists();
  if (Spam.score <= kSureHam) {
    Spam.state = ssHam;
    return Spam.score;
  }
  if (Spam.score >= kSureSpam) {
    Spam.state = ssSpam;
    return Spam.score;
  }
  if (Allowed(QZ_NOTIFICATION) && NotificationTest()) return Spam.score;
  FullRun = infos && (infos->Flags & QZ_FULL_RUN);
  if (Msg.ForwardedPart) ScoreEmbedded();
  else RunRules();
  Spam.state = Spam.score >= kSpamThreshold ? ssSpam : ssHam;
  return Spam.score;
}

void TqzMsg::ScoreEmbedded() {
  TqzMsg inner;
  inner.Dico = Dico;
  inner.Params = Params;
  inner.Setup = Setup;
  inner.FullRun = FullRun;
  inner.SetContext(Recipient, SecondAddress);
  inner.LoadFromBlock(Msg.ForwardedPart->GetBody(), true);
  inner.CountGuiltyWords();
  inner.BuildWordLists();
  inner.RunRules();
  Spam.state = inner.Spam.state;
  Spam.score = inner.Spam.score;
  Spam.causes = inner.Spam.causes;
}

// ---- caller lists -----------------------------------------------------------------

bool TqzMsg::MatchCallerEntry(const TBlock& entry, int32_t points, const bool senderFlags[4]) {
  if (BlockIsAssigned(entry) && BlockAllInClassOrStar(entry, ccDigit | ccDot | ccColon)) {
    if (!BlockIsEmpty(FromIp) && BlockMatchWildcard(FromIp, entry)) {
      Spam.Add(points, "IP=" + BlockToString(FromIp));
      return true;
    }
    return false;
  }
  const bool hasAt = BlockPosChar(entry, '@') >= 0;
  struct Box {
    const TMailbox* mb;
    const char* name;
    int flag;
  };
  // From, Return-Path, Reply-To, Sender; the flags are in the order From,
  // Reply-To, Return-Path, Sender.
  const Box boxes[] = {{&FromMb, "From", 0}, {&ReturnPathMb, "Return-Path", 2}, {&ReplyToMb, "Reply-to", 1},
                       {&SenderMb, "Sender", 3}};
  for (const Box& b : boxes) {
    if (!senderFlags[b.flag]) continue;
    const TBlock& field = hasAt ? b.mb->address : b.mb->name;
    if (!BlockIsEmpty(field) && BlockMatchWildcard(field, entry)) {
      Spam.Add(points, std::string(b.name) + "=" + BlockToString(entry));
      return true;
    }
  }
  return false;
}

void TqzMsg::ApplyCallerLists() {
  AnalyseHeaders();
  const TBlock first = Recipients.empty() ? TBlock{} : Recipients[0].address;
  bool flags[4];
  const TMailbox* boxes[] = {&FromMb, &ReplyToMb, &ReturnPathMb, &SenderMb};
  for (int i = 0; i < 4; ++i) flags[i] = BlockIsEmpty(first) || !BlockSameBlock(boxes[i]->address, first);
  for (const TBlock* list : {&ListA, &ListB}) {
    if (BlockIsEmpty(*list)) continue;
    TBlock rest = *list;
    TBlock line;
    while (BlockNextLine(rest, line)) {
      BlockTrimRight(line);
      if (line.length < 2) continue;
      TBlock entry = BlockSub(line, 1, UINT32_MAX);
      BlockTrim(entry);
      switch (line.first[0]) {
        case '+':
          if (flags[0] || flags[1] || flags[2] || flags[3]) MatchCallerEntry(entry, -5000, flags);
          break;
        case '-': MatchCallerEntry(entry, 5000, flags); break;
        case '=':
          for (const TMailbox& r : Recipients) {
            if (BlockIsEmpty(r.address) || BlockSameBlock(r.address, first)) continue;
            if (BlockMatchWildcard(r.address, entry)) Spam.Add(-1000, "Copy to " + BlockToString(r.address));
            break;
          }
          break;
        default: break;
      }
    }
    ListColour = Spam.score > 5000 ? 2 : 1;
  }
}

// ---- rules ------------------------------------------------------------------------

void TqzMsg::RunRules() {
  if (!Allowed(QZ_RULES)) return;
  LongAntibayes = SubjectAntibayes = false;
  if (RegexTest("EverWhiteRegex")) {
    Spam.Add(-100, "EverWhite");
    return;
  }
  RegexSection("=SpamRegexBeforeWhite", false);
  if (Spam.score >= kSpamThreshold) return;
  SenderSection("HamFrom");
  if (Spam.score <= kHamStop) return;
  Rule33();
  Rule34();
  WhiteRules();
  Spam.Add(GuiltyPoints, "Guilty words");
  static const int32_t order[] = {1,  2,  38, 36, 40, 19, 16, 17, 26, 11, 3,  21, 27, 30, 13, 29, 4,  24, 15,
                                  35, 37, 39, 7,  10, 9,  22, 8,  20, 14, 6,  12, 18, 23, 25, 5,  31, 32};
  for (int32_t n : order) {
    if (!FullRun && Spam.score > kBatteryStop) break;
    RunRule(n);
  }
}

int32_t TqzMsg::RunRule(int32_t number) {
  const int32_t before = Spam.score;
  switch (number) {
    case 1: Rule1(); break;
    case 2: Rule2(); break;
    case 3: Rule3(); break;
    case 4: Rule4(); break;
    case 5: Rule5(); break;
    case 6: Rule6(); break;
    case 7: Rule7(); break;
    case 8: Rule8(); break;
    case 9: Rule9(); break;
    case 10: Rule10(); break;
    case 11: Rule11(); break;
    case 12: Rule12(); break;
    case 13: Rule13(); break;
    case 14: Rule14(); break;
    case 15: Rule15(); break;
    case 16: Rule16(); break;
    case 17: Rule17(); break;
    case 18: Rule18(); break;
    case 19: Rule19(); break;
    case 20: Rule20(); break;
    case 21: Rule21(); break;
    case 22: Rule22(); break;
    case 23: Rule23(); break;
    case 24: Rule24(); break;
    case 25: Rule25(); break;
    case 26: Rule26(); break;
    case 27: Rule27(); break;
    case 28: Spam.Add(GuiltyPoints, "Guilty words"); break;
    case 29: Rule29("BlackBodyEmails"); break;
    case 30: Rule30(); break;
    case 31: Rule31("BlackWordGroups"); break;
    case 32: Rule32(); break;
    case 33: Rule33(); break;
    case 34: Rule34(); break;
    case 35: Rule35(); break;
    case 36: Rule36(); break;
    case 37: Rule37(); break;
    case 38: Rule38(); break;
    case 39: Rule39(); break;
    case 40: Rule40(); break;
    default: break;
  }
  return Spam.score - before;
}

// ---- ini file ---------------------------------------------------------------------

bool ReadIniSetup(const std::string& fileName, TQzUserSetup& setup) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::string line;
  bool inSetup = false;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    line.erase(0, b);
    if (line[0] == '[') {
      const size_t close = line.find(']');
      inSetup = close != std::string::npos && LowerCopy(line.substr(1, close - 1)) == "setup";
      continue;
    }
    if (!inSetup || line[0] == ';') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    const std::string value = line.substr(eq + 1);
    int32_t* target = nullptr;
    const std::string k = LowerCopy(key);
    if (k == "mintimezone") target = &setup.MinTimeZone;
    else if (k == "maxtimezone") target = &setup.MaxTimeZone;
    else if (k == "scoretimezone") target = &setup.ScoreTimeZone;
    if (!target) continue;
    TBlock v = BlockFromString(value);
    BlockTrim(v);
    if (BlockIsNumber(v, true, false)) *target = static_cast<int32_t>(BlockToIntDef(v, *target));
  }
  return true;
}
