// The rules of the battery on headers, senders and routing, on the body, and
// on links, images and attachments. Each adds points with a cause through
// `TSpamState::Add`; the weights of dictionary sections come from the
// keyword lists.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "zuzidudo/builtin_tables.h"
#include "zuzidudo/filter_util.h"
#include "zuzidudo/html_scan.h"
#include "zuzidudo/regex_helpers.h"
#include "zuzidudo/spam_filter.h"
#include "zuzidudo/word_tokenizer.h"

namespace {

// An empty block never matches, so the callers that negate this helper count a missing id or
// boundary as a mismatch.
bool Rx(const TBlock& text, std::string_view pattern) { return !BlockIsEmpty(text) && BlockRegexMatch(text, pattern); }

// A pattern that doesn't compile and an empty text both read as no match. The groups in `re` mean
// something only after a true result, which is why callers read them behind this test.
bool RxGroups(const TBlock& text, std::string_view pattern, TBlockRegex& re, uint32_t options = 0) {
  if (BlockIsEmpty(text) || !re.Compile(pattern, options)) return false;
  return re.Exec(text);
}

TBlock LocalOf(const TBlock& address) { return BlockLocalPart(address); }

TBlock DomainOf(const TBlock& address) { return BlockAfterLastChar(address, '@'); }

// Gives 0 for a missing or unparsed date, which is also a real time (the start of 1970). Callers
// therefore test `Valid()` themselves before they trust a comparison with this value.
int64_t DateUnix(const TMsgDate* d) {
  if (!d || !d->Valid()) return 0;
  return DateTimeToUnixTime(d->date.utc);
}

// False on an empty block, so a test for a prefix of letters and digits fails when there is no
// prefix at all.
bool OnlyLettersDigits(const TBlock& b) { return !BlockIsEmpty(b) && BlockAllInClass(b, ccLower | ccUpper | ccDigit); }

// Reads a number with the most significant digit first, each digit's value being its place in
// `digits`: "10" over 62 digits gives 62. An unknown character gives -1; an empty text gives 0.
int64_t BaseN(const TBlock& text, std::string_view digits) {
  int64_t v = 0;
  for (uint32_t i = 0; i < text.length; ++i) {
    const size_t d = digits.find(text.first[i]);
    if (d == std::string_view::npos) return -1;
    v = v * static_cast<int64_t>(digits.size()) + static_cast<int64_t>(d);
    // Checked after each digit, so the next multiplication by at most 62 starts from no more than
    // 2^50 and stays far inside 64 bits.
    if (v > (int64_t{1} << 50)) return -1;
  }
  return v;
}

// The order gives the digit values: "0" is 0, "A" is 10, "a" is 36. Moving a character changes the
// times that Rule5 decodes.
constexpr std::string_view kBase62 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The calendar date of a day counted from 1970-01-01.
void CivilFromDays(int64_t days, int64_t& y, int64_t& m, int64_t& d) {
  // 719468 moves day 0 from 1970-01-01 to 0000-03-01. Years then start in March and the leap day
  // falls at their end; an era is 400 years, or 146097 days. Day 0 gives era 4 and, below, year
  // 369 of that era.
  const int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // `mp` counts months from March as 0. For day 0 of 1970 the day of the year is 306, so `mp` is
  // 10, the day comes out as 1 and the month as January.
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they take the next calendar year:
  // 1600 + 369 + 1 is 1970.
  y = yoe + era * 400 + (m <= 2);
}

// Division in C++ rounds toward zero, which would put times before 1970 in the wrong day. Here -1
// over 86400 gives -1, not 0, and the remainder within the day stays positive.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// A file time written "dd mmm yyyy hh:nn:ss.0zzz", as the web mail service
// writes its arrival time.
std::string ArrivalText(uint64_t fileTime) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A file time counts units of 100 ns from 1601. Dividing by 10000 gives milliseconds, and the
  // constant is the distance in milliseconds from 1601 to 1970.
  const int64_t ms = static_cast<int64_t>(fileTime / 10000) - 11644473600000LL;
  const int64_t days = FloorDiv(ms, 86400000), inDay = ms - days * 86400000;
  int64_t y = 0, m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  char text[64];
  // The literal 0 before the milliseconds makes four digits after the dot, so 57 ms prints as
  // ".0057". WebMailFaults compares this text exactly with the header, so each width and space
  // counts.
  std::snprintf(text, sizeof text, "%02lld %s %04lld %02lld:%02lld:%02lld.0%03lld", static_cast<long long>(d),
                kMonths[m - 1], static_cast<long long>(y), static_cast<long long>(inDay / 3600000),
                static_cast<long long>(inDay / 60000 % 60), static_cast<long long>(inDay / 1000 % 60),
                static_cast<long long>(inDay % 1000));
  return text;
}

// The length of antibayes runs in a text: words of minLen to 20 letters
// following one another; runs of `minRun` words or more count.
int32_t AntibayesRuns(const TBlock& text, uint32_t minLen, int32_t minRun) {
  // With `minRun` 10, twelve fitting words, one short word and eight more fitting words give 12:
  // the short word closes the first run, and the second is below the minimum.
  int32_t total = 0, run = 0;
  TBlock rest = text;
  TBlock word;
  while (!BlockIsEmpty(rest)) {
    BlockNextSpaceToken(rest, word);
    // An empty token, as trailing blanks can leave, is no word and must not close the run.
    if (BlockIsEmpty(word)) continue;
    if (word.length >= minLen && word.length <= 20 && BlockAllInClass(word, ccLower | ccUpper)) {
      ++run;
    } else {
      if (run >= minRun) total += run;
      run = 0;
    }
  }
  // A run that reaches the end of the text has no breaking word after it, so it is closed here.
  if (run >= minRun) total += run;
  return total;
}

}  // namespace

// ---- headers ------------------------------------------------------------------------

void TqzMsg::Rule1() {
  // A date that can't be read isn't also tested for being suspicious, so the header date costs 49
  // or 51 points, never both.
  if (!HeaderDate.Valid()) Spam.Add(49, "No date field");
  else if (HeaderDate.date.suspicious) Spam.Add(51, "Date anomaly");
  if (OriginHop && OriginHopDate.date.suspicious) Spam.Add(51, "Rcvd Date anomaly");
}

// Scores the sender twice over: first by the dictionary sections, then by how the name and address
// are shaped beside those of the first recipient. The dictionary parts add to each other, but
// SpamReplyTo counts its first matching entry alone.
void TqzMsg::Rule2() {
  if (From.empty()) Spam.Add(60, "missing FROM field");
  SenderSection("SpamFrom");
  if (!BlockIsEmpty(FromMb.address)) SectionFirst("SpamFromTld", BlockAfterLastChar(FromMb.address, '.'), "%s FromTld");
  if (Dico && !BlockIsEmpty(ReplyToMb.address)) {
    const TKwSection* s = Dico->FindSection("SpamReplyTo");
    const TKwEntry* entries = s ? Dico->SectionEntries(s) : nullptr;
    // The loop ends at the first entry that matches, so the order of the section decides which
    // score is used when several would fit.
    for (uint32_t i = 0; entries && i < s->entryCount; ++i)
      if (MailboxMatches(ReplyToMb, Dico->EntryText(entries + i))) {
        Spam.Add(entries[i].score, "SpamReplyTo=" + BlockToString(Dico->EntryText(entries + i)));
        break;
      }
  }
  if (!BlockIsEmpty(FromMb.name)) {
    TBlockList words;
    BlockSplitToList(FromMb.name, words, ccWordDelims);
    SectionWords("SenderWords", words, "<=%s> in sender", true, false);
  }
  const TMailbox* first = Recipients.empty() ? nullptr : &Recipients[0];
  // "@!" in the causes is the mark that WhiteRules leaves when the recipients are named or
  // several. Such mail looks personal, and the two shape tests on the sender are skipped. The mark
  // must be written before this rule runs to have that effect.
  if (Spam.causes.find("@!") == std::string::npos) {
    // Setting `EarlySpring` here keeps ImageLinks and Rule20 from adding their 127 points for a
    // suspicious link later on.
    if (SenderCheck(FromMb) > 0) {
      EarlySpring = true;
      Spam.Add(157, "Mail Spring");
    }
    // An odd sender name is excused when the message shows signs of a real correspondent: a first
    // recipient with both name and address, a To line with a name or without an address, mail to
    // oneself, or the sender's local part in the body.
    if (NameFormCode(FromMb) > 0) {
      bool exception = (first && !BlockIsEmpty(first->name) && !BlockIsEmpty(first->address)) ||
                       To.find('<') != std::string::npos || To.find('"') != std::string::npos ||
                       To.find('@') == std::string::npos ||
                       (first && BlockSameBlock(FromMb.address, first->address)) ||
                       BlockContainsBlock(BodyText, LocalOf(FromMb.address));
      TBlock rest = FromMb.name, w;
      // A word of four or more characters of the sender's name found in the body is taken as a
      // signature and excuses the name. Shorter words are ignored, since they would turn up by
      // chance.
      while (!exception && !BlockIsEmpty(rest)) {
        BlockNextSpaceToken(rest, w);
        if (w.length >= 4 && BlockContainsBlock(BodyText, w)) exception = true;
      }
      if (!exception) Spam.Add(103, "Fall");
    }
  }
  // Catches a sender name made by adding one letter to the recipient's name: recipient "Anna" and
  // sender "Annab" have lengths 4 and 5 and the same start. Names of three letters or fewer aren't
  // tested.
  if (first && first->name.length > 3 && BlockAllInClass(FromMb.name, ccLower | ccUpper) &&
      FromMb.name.length == first->name.length + 1 && BlockStartsWithBlock(FromMb.name, first->name))
    Spam.Add(150, "Forged email");
  // The same trick on addresses: the sender's address is the recipient's with at least two
  // lower-case letters put in front. It is tried only when the recipient has no display name and
  // `relation` is 0.
  if (first && BlockIsEmpty(first->name) && FromMb.relation == 0 && first->address.length > 6 &&
      FromMb.address.length > first->address.length && BlockEndsWithBlock(FromMb.address, first->address)) {
    const TBlock before = BlockSub(FromMb.address, 0, FromMb.address.length - first->address.length);
    if (before.length > 1 && BlockAllInClass(before, ccLower)) Spam.Add(150, "Forged email2");
  }
  std::vector<std::string> words;
  GetField(fkAddrWords, "", &words);
  if (!words.empty()) {
    TBlockList list;
    list.AssignStrings(words);
    SectionWords("AddrWords", list, "Email words", true, false);
  }
}

// Only the first recipient is looked up in the dictionary, but the test for a sorted list below
// uses the distinct addresses of all recipients.
void TqzMsg::Rule3() {
  if (To.empty()) Spam.Add(30, "mising TO field");
  if (Dico && !Recipients.empty()) {
    const TKwSection* s = Dico->FindSection("To");
    const TKwEntry* entries = s ? Dico->SectionEntries(s) : nullptr;
    for (uint32_t i = 0; entries && i < s->entryCount; ++i)
      if (MailboxMatches(Recipients[0], Dico->EntryText(entries + i))) {
        Spam.Add(entries[i].score, "To=" + BlockToString(Dico->EntryText(entries + i)));
        break;
      }
  }
  std::vector<std::string> addresses;
  // Addresses are put in lower case and kept once, in header order, so an address repeated in
  // another case neither raises the count nor breaks the strict ascending test.
  for (const TMailbox& r : Recipients)
    if (!BlockIsEmpty(r.address)) {
      std::string a = LowerCopy(BlockView(r.address));
      if (std::find(addresses.begin(), addresses.end(), a) == addresses.end()) addresses.push_back(a);
    }
  // At least five distinct addresses are needed; in a shorter list, alphabetical order is too
  // likely to be chance.
  if (addresses.size() > 4) {
    // When there is no "@", `find` gives npos and adding 1 wraps to 0, so the whole address stands
    // as its own domain and nothing throws.
    const std::string domain = addresses[0].substr(addresses[0].find('@') + 1);
    bool same = true, ascending = true, sameInitial = true;
    for (size_t i = 0; i < addresses.size(); ++i) {
      const size_t at = addresses[i].find('@');
      same = same && addresses[i].substr(at + 1) == domain;
      if (i > 0) ascending = ascending && addresses[i - 1] < addresses[i];
      sameInitial = sameInitial && addresses[i][0] == addresses[0][0];
    }
    const bool otherDomain = LowerCopy(BlockView(DomainOf(FromMb.address))) != domain;
    // One shared domain is required in both cases. Then either the list is ascending with one
    // common first letter, as if read from a sorted directory, or the sender belongs to another
    // domain.
    if (same && ((ascending && sameInitial) || otherDomain)) Spam.Add(90, "Sorted recips");
  }
}

// Tests the subject against the dictionary and then for a form of address copied from the
// recipient. The second test adds its 25 points at most once.
void TqzMsg::Rule4() {
  const TBlock subject = BlockFromString(Subject);
  // A lone "re:" counts as an empty subject only when the body is empty too. The return skips the
  // remaining tests, which have no text to work on.
  if (Subject.empty() || (BlockSameText(subject, "re:") && EmptyBody)) {
    Spam.Add(10, "Empty subject");
    return;
  }
  SectionAll("BlackSubject", subject, "suspect subject");
  // The text must be a whole leading word: with "anna", the subjects "anna", "anna look" and
  // "anna, look" pass, while "annabel" doesn't. The next character can be read because the subject
  // is longer than the text at that point.
  const auto begins = [&](const TBlock& text) {
    if (BlockIsEmpty(text) || !BlockStartsWithBlock(subject, text)) return false;
    if (subject.length == text.length) return true;
    const char next = subject.first[text.length];
    return InClass(next, ccBlank) || next == ',' || next == ':';
  };
  const auto test = [&](const TBlock& address) {
    // The full address is tried before its local part, and the first hit ends the search, so the
    // cause names the longer form when that is what the subject holds.
    for (const TBlock& t : {address, LocalOf(address)})
      if (begins(t)) {
        Spam.Add(25, "Subject begin by " + BlockToString(t));
        return true;
      }
    return false;
  };
  bool matched = false;
  // A message sent to oneself isn't tested against its first recipient, as one's own name in the
  // subject says nothing there.
  if (!Recipients.empty() && !BlockSameBlock(FromMb.address, Recipients[0].address))
    matched = test(Recipients[0].address);
  // `Recipient` is a second chance, used only when the header's recipient gave no hit.
  if (!matched && !Recipient.empty()) test(BlockFromString(Recipient));
}

// The length of a leap year in seconds, 31622400, so an id exactly one calendar year old isn't yet
// taken for a constant.
constexpr int64_t kConstantIdAge = 366LL * 86400;

// Judges the two oldest hops by whether their ids fit the server software and the time they state,
// then the web mail headers, then the shape of the transfer clause. Without an origin hop there is
// nothing to compare, and the rule adds no points.
void TqzMsg::Rule5() {
  if (ReceivedLines.Count() == 0 || !OriginHop) return;
  TBlockRegex re;
  if (RxGroups(OriginHop->From, R"([\[\(]([0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3})[\]\)])", re))
    SectionFirst("FromIp", re.Group(1), "Ip");
  // The identifiers that relays write carry their own time: a hop whose id
  // does not fit the server it names was written by someone else. The
  // answer is the server's name, or "" when the hop is fine.
  const auto forgedHop = [&](const TBlockReceived* hop, const TMsgDate& date) -> std::string {
    if (!hop) return "";
    // A comment in parentheses after the id would break the patterns anchored at its end, so the
    // id is cut there and trimmed. An id that starts with "(" becomes empty.
    TBlock id = hop->Id;
    const int32_t paren = BlockPosChar(id, '(');
    if (paren >= 0) id = BlockSub(id, 0, static_cast<uint32_t>(paren));
    BlockTrim(id);
    // Stays 0 for an invalid date. The branches that don't test `Valid()` compare a decoded time
    // with it, and a real time then fails to agree.
    const int64_t hopTime = date.Valid() ? DateTimeToUnixTime(date.date.utc) : 0;
    TBlockRegex re;
    // Sendmail.
    int minor = -1;
    // The version in the By clause gives the form to expect, 12 for "(8.12.". Without one, an id
    // of "j" and a tail of the right length ending in digits is tested as version 10, so a forger
    // can't escape by leaving the version out.
    if (RxGroups(hop->By, R"(\(8\.((8|9|10|11|12|13))\.[0-9]+)", re)) minor = static_cast<int>(BlockToIntDef(re.Group(1), -1));
    else if (Rx(id, "^j([a-zA-Z0-9]{7}[0-9]{6}|[a-zA-Z0-9]{6}[0-9]{5})$")) minor = 10;
    // An empty id can't be judged by its form and falls through to the tests that follow.
    if (minor >= 8 && !BlockIsEmpty(id)) {
      // Versions 8 and 9 use a form without a readable date, so only the letters and digits are
      // tested.
      if (minor <= 9) return Rx(id, "^[A-Z]A[AB][0-9]+$") ? "" : "Sendmail";
      // This test guards the decoding below: it ensures six characters, each present in the
      // alphabet it is looked up in, so no lookup fails and no index runs past the id.
      if (!Rx(id, "^[a-z][0-9A-B][1-9A-V][0-9A-N][0-9A-Za-x][0-9A-Za-x]")) return "Sendmail";
      const auto place = [&](char c, std::string_view digits) { return static_cast<int>(digits.find(c)); };
      constexpr std::string_view sixty = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
      // Each character is one field. "k3F9Tb" reads as k = 2006, 3 = April, F = the 15th, 9 hours,
      // T = 29 minutes and b = 37 seconds. Month and day start at 1, hence the added 1.
      const int year = place(id.first[0], "abcdefghijklmnopqrstuvwxyz") + 1996;  // "a" is 1996
      const int month = place(id.first[1], "0123456789AB") + 1;
      const int day = place(id.first[2], "123456789ABCDEFGHIJKLMNOPQRSTUV") + 1;
      const int hour = place(id.first[3], "0123456789ABCDEFGHIJKLMN");
      const int minute = place(id.first[4], sixty), second = place(id.first[5], sixty);
      TDateTime encoded = 0;
      // The characters can fit their alphabets and still name no real day, such as February 30. A
      // hop without a valid date can't confirm the id, so it fails as well.
      if (!date.Valid() || !TryEncodeDateTime(year, month, day, hour, minute, second, encoded)) return "Sendmail";
      // The decoded time carries no zone while the hop's time is UTC. A tolerance of seven days
      // absorbs that difference and a badly set clock, yet still catches an id reused later.
      if (std::llabs(DateTimeToUnixTime(encoded) - hopTime) > 604800) return "Sendmail";
      // Version 13 has a stricter tail: two more characters and then six digits after the six date
      // characters.
      if (minor == 13 && !Rx(id, "^[a-z][0-9A-B][1-9A-V][0-9A-N][0-9A-Za-x]{4}[0-9]{6}")) return "Sendmail";
      return "";
    }
    // Exim.
    if (Rx(id, R"(^[0-9a-zA-Z]{6}\-[0-9a-zA-Z]{6}\-[0-9a-zA-Z]{2})")) {
      if (!date.Valid()) return "Exim";
      // The first six characters are seconds since 1970 in base 62.
      const int64_t t = BaseN(BlockSub(id, 0, 6), kBase62);
      // The lower bound is one second into the year 2000 and the upper one lies just past the
      // largest signed 32-bit time. An id outside that range isn't a clock reading of this
      // software.
      if (t < 946684801 || t >= 946684801LL + 1200798848LL) return "Exim";
      // Exim stamps its id on arrival, within seconds of the hop's date. An
      // id more than a year older is no clock at all but a constant: list
      // gateways that copy the form write one fixed id into every post.
      if (hopTime - t > kConstantIdAge) return "";
      // Six hours either way are allowed. Ids more than a year older than the hop have already
      // been passed as constants above.
      return std::llabs(t - hopTime) > 21600 ? "Exim" : "";
    }
    // Netscape.
    const int32_t ns = BlockPos(hop->By, "(Netscape Messaging Server ");
    if (ns >= 0) {
      // 27 is the length of the text searched for, trailing space included, so the slice starts at
      // the version number.
      TBlock version = BlockSub(hop->By, static_cast<uint32_t>(ns) + 27, UINT32_MAX);
      version = BlockCutUntilClass(version, ccBlank | ccParen);
      // Text that isn't a version gives no form to test and passes. A well-formed version that
      // isn't in the table below is reported instead.
      if (!Rx(version, R"(^[0-9]\.[0-9]{1,2})")) return "";
      static const char* const versions[] = {"3.0", "3.01", "3.5", "3.52", "3.54", "3.6", "3.61",
                                             "3.62", "4.0", "4.05", "4.1", "4.15", "4.0b2"};
      int at = -1;
      for (int v = 0; v < 13 && at < 0; ++v)
        if (BlockSameText(version, versions[v])) at = v;
      if (at < 0) return "Nestcape";
      // Places 0 to 7 are versions 3.0 to 3.62, whose ids hold no time, so only their form is
      // tested.
      if (at <= 7) return Rx(id, "^([0-9]{2,3}|AAA[0-9A-F]{4})$") ? "" : "Nestcape";
      // Places 8 to 11 are versions 4.0 to 4.15, whose ids begin with a time in base 36. The last
      // entry, "4.0b2", falls past both ranges and is accepted without an id test.
      if (at <= 11) {
        if (!Rx(id, R"(^[0-9A-Z]{8}\.[0-9A-Z]{3}$)")) return "Nestcape";
        const int64_t t = BaseN(BlockSub(id, 0, 6), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        // Both times must fall in the same block of 1000 seconds, which isn't the same as being
        // less than 1000 apart: 1999 and 2000 are one second apart but in different blocks.
        return t / 1000 == hopTime / 1000 ? "" : "Nestcape";
      }
      return "";
    }
    // Sun Java.
    if (BlockContains(hop->By, "(Sun Java System Messaging Server 6")) {
      // The id may be followed by more text and wrapped in angle brackets, so only the first token
      // is kept and its brackets are removed.
      TBlock token = id;
      BlockTrim(token);
      TBlock first = BlockCutUntilClass(token, ccBlank);
      BlockStripEnclosing(first, '<', '>');
      // Separators are dropped first, so the places used below count letters and digits only.
      std::string chars;
      for (uint32_t k = 0; k < first.length; ++k)
        if (InClass(first.first[k], ccLower | ccUpper | ccDigit)) chars += first.first[k];
      if (chars.size() != 16 || chars[0] != '0') return "Sun Java";
      // The time is split in two: characters 1 to 3 and 9 to 11, counted from 0, join into six
      // base 36 digits. The length test just above keeps both slices in range.
      const std::string b36 = LowerCopy(chars.substr(1, 3) + chars.substr(9, 3));
      const int64_t t = BaseN(BlockFromString(b36), "0123456789abcdefghijklmnopqrstuvwxyz");
      return t >= 0 && t / 1000 == hopTime / 1000 ? "" : "Sun Java";
    }
    return "";
  };
  const std::string origin = forgedHop(OriginHop, OriginHopDate);
  if (!origin.empty()) Spam.Add(203, "Forged rcvd " + origin);
  // A queue id names one message on one host: the same id on two hops is a
  // writer's constant, and one fault is not counted twice.
  const bool sameId = OriginHop && SecondHop && !BlockIsEmpty(OriginHop->Id) &&
                      BlockSameBlock(OriginHop->Id, SecondHop->Id);
  const std::string second = sameId ? std::string() : forgedHop(SecondHop, SecondHopDate);
  if (!second.empty()) Spam.Add(203, "Forged labo " + second);
  // A single fault is forgiven, since relays do drop or rewrite a header. Two or more cost 200
  // points, once, whatever their number.
  if (WebMailFaults() > 1) Spam.Add(200, "Fgd Hotmail");
  const TBlock with = OriginHop->With;
  // A message picked up from a web mail service's own store names no relay.
  if (BlockContains(with, "Microsoft SMTPSVC") && !BlockStartsWith(OriginHop->From, "mail pickup service")) {
    // A For clause or an unknown host settles the case at 60 points. The version is examined only
    // without them, and a bad one costs 200.
    if (!BlockIsEmpty(OriginHop->For) || BlockStartsWith(OriginHop->From, "unknown (")) {
      Spam.Add(60, "LoSMTPSVC");
    } else {
      // "SMTPSVC(5.0.2195.6713)" passes: 5 and 0 are at most 9, and the fourth number, 6713, is
      // below 9999. A first number of 10 fails. The third number is matched but not limited.
      bool fine = false;
      if (BlockContains(with, "Microsoft SMTPSVC(") &&
          RxGroups(with, R"(SMTPSVC\(([0-9]+)\.([0-9]+)\.([0-9]+)\.([0-9]+)(\.([0-9]+))?\))", re))
        fine = BlockToIntDef(re.Group(1), 99) <= 9 && BlockToIntDef(re.Group(2), 99) <= 9 &&
               BlockToIntDef(re.Group(4), 99999) < 9999;
      if (!fine) Spam.Add(200, "HiSMTPSVC");
    }
  }
}

// Faults of a message that claims to come from a web mail service through
// its HTTP or DAV front end: the service's own headers must agree.
int32_t TqzMsg::WebMailFaults() {
  // Returns the number of faults. A hop that shows neither front end returns 0, so ordinary mail
  // isn't held to these headers.
  if (!OriginHop) return 0;
  const TBlock text = OriginHop->Value;
  // DAV is tested first and excludes HTTP. The HTTP case also needs a host that begins with "by"
  // and digits, because "with HTTP" alone occurs in mail from other services.
  const bool dav = BlockContains(text, "with DAV;");
  const bool http = !dav && BlockContains(text, "with HTTP") && Rx(text, "by by[0-9]+");
  if (!dav && !http) return 0;
  int32_t faults = 0;
  TBlock sender, email, ip, arrival;
  const bool hasSender = GetHeader("x-sender", sender, false);
  const bool hasEmail = GetHeader("x-originating-email", email, false);
  BlockTrim(sender), BlockTrim(email);
  if (!hasSender) ++faults;
  // The address must be the sender's, in square brackets. If x-sender is missing, the comparison
  // is with "[]" and normally fails too, so that one missing header can bring the two faults that
  // Rule5 asks for.
  if (!hasEmail) ++faults;
  else if (!BlockSameText(email, "[" + BlockToString(sender) + "]")) ++faults;
  if (!GetHeader("x-originating-ip", ip, false)) ++faults;
  else {
    BlockTrim(ip);
    BlockStripEnclosing(ip, '[', ']');
    if (!BlockIsIPv4(ip)) ++faults;
  }
  TBlockRegex re;
  if (!GetHeader("x-originalArrivalTime", arrival, false)) ++faults;
  else {
    BlockTrim(arrival);
    if (!RxGroups(arrival,
                  R"([0-9]+ (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{4} \(UTC\) FILETIME=\[([0-9A-F]{8}):([0-9A-F]{8})\]$)",
                  re)) {
      ++faults;
    } else {
      // The header writes the low half of the file time first and the high half second, so group 3
      // goes to the upper 32 bits.
      const uint64_t ft = (static_cast<uint64_t>(BlockHexToInt(re.Group(3))) << 32) | BlockHexToInt(re.Group(2));
      TDateTime d = 0, earliest = 0;
      TryEncodeDateTime(1990, 1, 1, 0, 0, 0, earliest);
      // The time must lie between 1990 and 1000 days from now. The range is tested before the text
      // is rebuilt, so ArrivalText isn't given an absurd value.
      if (!FileTimeInRange(ft, d, MailDateNow() + 1000, earliest)) ++faults;
      else if (!BlockStartsWithExact(arrival, ArrivalText(ft))) ++faults;
    }
  }
  if (!SecondHop) ++faults;
  else if (!BlockStartsWith(SecondHop->Value, "from mail pickup service by")) ++faults;
  TBlock between = BlockAfterText(text, "by");
  const int32_t fromAt = BlockPos(between, "from");
  if (fromAt >= 0) between = BlockSub(between, 0, static_cast<uint32_t>(fromAt));
  BlockTrim(between);
  if (!BlockIsIPv4(between)) ++faults;
  if (http) {
    if (!BlockContains(text, "GMT")) ++faults;
    if (!RxGroups(text, R"(by by([0-9]+)fd\.bay([0-9]+)\..* with HTTP)", re)) ++faults;
    else {
      // The host's two numbers and the one in the message id must be the same. The defaults -1, -2
      // and -3 differ, so two numbers that can't be read never count as equal.
      const int64_t a = BlockToIntDef(re.Group(1), -1), b = BlockToIntDef(re.Group(2), -2);
      if (a != b) ++faults;
      if (!((a >= 1 && a <= 29) || (a >= 100 && a <= 119))) ++faults;
      TBlockRegex idRe;
      if (!RxGroups(MessageId, R"(^BAY([0-9]+)\-F[0-9]+)", idRe)) ++faults;
      else if (BlockToIntDef(idRe.Group(1), -3) != a) ++faults;
    }
  } else {
    TBlock t = text;
    BlockTrim(t);
    if (!BlockEndsWith(t, "+0000")) ++faults;
    // The cluster and server named in the hop must also open the message id, but only when the id
    // begins with "BAY"; an id of another form isn't held against the message.
    if (!RxGroups(text, R"((?i)by (BAY[0-9]+\-DAV[0-9]+))", re)) ++faults;
    else if (BlockStartsWith(MessageId, "BAY") && !BlockStartsWithBlock(MessageId, re.Group(1))) ++faults;
  }
  return faults;
}

namespace {
// Writes one line of uuencoded text: a length character, then four characters for every three
// bytes, with absent bytes taken as 0. "Cat" gives "#" for 3, then 16, 54, 5 and 52 as "0V%T".
std::string Uuencode(const std::string& s) {
  // A value of 0 would become a space, which is easily lost in transit, so it is written as a
  // backquote.
  const auto enc = [](int v) { return static_cast<char>(v == 0 ? '`' : v + 32); };
  std::string out(1, enc(static_cast<int>(s.size()) & 63));
  for (size_t i = 0; i < s.size(); i += 3) {
    const int a = static_cast<uint8_t>(s[i]);
    const int b = i + 1 < s.size() ? static_cast<uint8_t>(s[i + 1]) : 0;
    const int c = i + 2 < s.size() ? static_cast<uint8_t>(s[i + 2]) : 0;
    out += enc(a >> 2);
    out += enc(((a & 3) << 4) | (b >> 4));
    out += enc(((b & 15) << 2) | (c >> 6));
    out += enc(c & 63);
  }
  return out;
}
}  // namespace

// Collects points for odd headers, then compares id, boundary and header order with nine fixed
// combinations. The early returns below leave only that second part out; points already added
// stay.
void TqzMsg::Rule6() {
  if (Msg.HeaderCut) Spam.Add(50, "Header error");
  HeaderFieldSection("SpamHeaderField", &Msg);
  TBlock ppt;
  if (GetHeader("x-ppt", ppt, false)) {
    // An x-ppt header costs points whatever it holds: 200 when it is the first recipient's address
    // in uuencoded form, 90 otherwise.
    BlockTrim(ppt);
    const std::string first = Recipients.empty() ? std::string() : BlockToString(Recipients[0].address);
    if (!first.empty() && BlockSameText(ppt, Uuencode(first))) Spam.Add(200, "Hixppt");
    else Spam.Add(90, "Loxppt");
  }
  const TBlock type = ContentTypeValue;
  const bool shape = BlockStartsWith(type, "multipart/mixed") ||
                     BlockStartsWith(type, "multipart/related; type=\"multipart/alternative");
  // The combinations are tried only on multipart types that can carry an attachment, and only with
  // one recipient at most.
  if (!shape || Recipients.size() > 1) return;
  if (!Recipients.empty() && !BlockIsEmpty(Recipients[0].name)) {
    // A recipient's display name must equal the leading letters and digits of the local part: for
    // the local part "anna.b" that is "anna". Any other name means that a person or an address
    // book wrote it, and the combinations aren't tried.
    TBlock local = LocalOf(Recipients[0].address);
    const TBlock run = BlockCutWhileClass(local, ccLower | ccUpper | ccDigit);
    if (!BlockSameBlock(Recipients[0].name, run)) return;
  }
  // The first combination that fits wins, and its number goes into both score and cause, so the
  // order of the tests is part of the result.
  int n = 0;
  const std::string bound = BlockToString(Boundary);
  if (Rx(MessageId, R"(^x[0-9]{9}\.)") && bound.rfind("----=_Part_", 0) == 0) n = 1;
  else if (Rx(MessageId, "^[a-z]{19}@") && Rx(Boundary, "^-+[a-z]+$")) n = 2;
  else if (bound == "----=_NextPart_000_0016----=_NextPart_000_0016") n = 3;
  else if (Rx(Boundary, "^----=_NextPart_000_00.._0000.....0000....$")) n = 4;
  else if (Rx(BlockFromString(BoundShape), R"(^=*x+(\.[xd]+)?>?$)") && Rx(LocalOf(MessageId), R"(^[0-9a-f\.]+$)") &&
           BlockCountChar(LocalOf(MessageId), '.') <= 1 && !BlockAllInClass(LocalOf(MessageId), ccDigit | ccDot))
    n = 5;
  else if (Rx(BlockFromString(BoundShape), "^d{8}$") && Rx(BlockFromString(HeaderOrder), "FTSDVcm")) n = 6;
  else if (bound == "xxxx" && Rx(BlockFromString(HeaderOrder), "FTSVcm")) n = 7;
  else if (Rx(BlockFromString(IdShape), R"(^x{8}\.x{8}@$)") && Rx(BlockFromString(BoundShape), "^a+$")) n = 8;
  else if (bound == "----=_NextPart_000_001B_01C0CA80.6B015D10") n = 9;
  // Combination 4 gives 334 points and the cause "Virus 4".
  if (n) Spam.Add(n + 330, "Virus " + std::to_string(n));
}

// Gathers independent tests on the message id, most of which compare a time hidden in the id with
// the Date header. Their points add up, and tests that need the Date are skipped when it isn't
// valid.
void TqzMsg::Rule7() {
  if (BlockIsEmpty(MessageIdRaw)) return;
  const TBlock id = MessageId;
  if (BlockCountText(MessageIdRaw, "$0000") > 1) Spam.Add(90, "Suspect message Id");
  // An id made of letters and digits followed by the sender's whole address is a generator's work.
  // The length test leaves room for that prefix, and an empty one doesn't count.
  if (!BlockIsEmpty(FromMb.address) && id.length > FromMb.address.length && BlockEndsWithBlock(id, FromMb.address) &&
      OnlyLettersDigits(BlockSub(id, 0, id.length - FromMb.address.length)))
    Spam.Add(100, "Suspect message Id");
  // `Attached` is set by WhiteRules from the attachment extensions, so that rule has to come first
  // for mail with attachments to be spared here.
  if (!Attached) {
    if ((MimeOleId.Style && MimeOleId.Flags) || (InReplyToOleId.Style && InReplyToOleId.Flags)) Spam.Add(200, "Natch2");
    else if (Spam.causes.find("@!") == std::string::npos && MimeOleId.Style && MimeOleId.Ip.Unallocated)
      Spam.Add(50, "Natch2 low");
  }
  const bool outlookExpress = XMailer.rfind("Microsoft Outlook Express", 0) == 0;
  const TMsgDate& date = HeaderDate;
  if (outlookExpress && MimeOleId.Style && MimeOleBound.Style) {
    // 10000 units make a millisecond and 600000000 a minute. The values kept are the milliseconds
    // within the minute and the minute within the hour.
    const int64_t a = static_cast<int64_t>(MimeOleId.FileTime / 10000) % 60000;
    const int64_t b = static_cast<int64_t>(MimeOleBound.FileTime / 10000) % 60000;
    const int64_t ma = static_cast<int64_t>(MimeOleId.FileTime / 600000000) % 60;
    const int64_t mb = static_cast<int64_t>(MimeOleBound.FileTime / 600000000) % 60;
    // The hour is left out on purpose, so an id and a boundary stamped at the same instant are
    // caught even if one of them is in another zone.
    if (a == b && ma == mb) Spam.Add(200, "OE id clock");
    if (date.Valid() && date.date.zone == -500 && MimeOleId.Counter == 0 && MimeOleBound.Counter == 1)
      Spam.Add(200, "OE id counters");
  }
  // A genuine mailer stamps the id in UTC, so an id at the Date's UTC time
  // in a zone other than UTC is sound mail; only Outlook Express's counter
  // past 4095 marks the id.
  if (MimeOleId.Style && date.Valid() && outlookExpress && MimeOleId.Counter > 4095 &&
      FileTimeToUnixTime(MimeOleId.FileTime) == DateUnix(&date))
    Spam.Add(200, "Natch4");
  // The top 16 bits are compared with 192.168, a private network. The id must also end in a host
  // of three letters and one to three digits.
  if (MimeOleId.Style && MimeOleId.Counter == 0 && (MimeOleId.Ip.Address >> 16) == 0xC0A8 &&
      Rx(id, "@([a-z]{3}[0-9]{1,3})$")) {
    const std::string host = BlockToString(BlockAfterLastChar(id, '@'));
    // A machine that put its own name in the id should give the same name to the first relay.
    // Without an origin hop nothing confirms the name, and the points are added.
    if (!(OriginHop && BlockStartsWith(OriginHop->Value, "from " + host))) Spam.Add(200, "Natch5");
  }
  // One hour off the local time (a summer-time slip), unless that is the
  // true UTC time, as it is in a zone of +0100.
  if (MimeOleId.Style && date.Valid() && date.date.local != date.date.utc &&
      std::fabs(date.date.local - 1.0 / 24 - MimeOleId.Date) < 1.0 / 86400 &&
      std::fabs(date.date.utc - MimeOleId.Date) >= 1.0 / 86400)
    Spam.Add(200, "Natch6");
  // The first eight characters are read as seconds since 1970 in hexadecimal and may differ from
  // the Date by one day.
  if (Rx(BlockFromString(IdShape), R"(^[hd]{8}\.[hd]{7}@$)") && date.Valid()) {
    const int64_t t = BlockHexToInt(BlockSub(id, 0, 8));
    if (std::llabs(t - DateUnix(&date)) > 86400) Spam.Add(200, "Hex time id");
  }
  // The time is the number just before ".squirrel@". When no other dot precedes it, the whole
  // beginning of the id is the number.
  const int32_t sq = BlockPos(id, ".squirrel@");
  if (sq >= 0 && date.Valid()) {
    TBlock before = BlockSub(id, 0, static_cast<uint32_t>(sq));
    const TBlock number = BlockAfterLastChar(before, '.');
    const int64_t t = BlockToIntDef(BlockIsEmpty(number) ? before : number, -1);
    // -1 stands for text that isn't a number and counts as a fault, as does a distance of more
    // than a day.
    if (t < 0 || std::llabs(t - DateUnix(&date)) > 86400) Spam.Add(200, "Forged Squirrel Id");
  }
  if (BlockStartsWithExact(id, "Pine.") && date.Valid()) {
    TBlockRegex re;
    // Patched builds name their version with letters too ("3.95.iB1.0"):
    // only the stamp tells a forger.
    bool fault = !RxGroups(id, R"(Pine\.[A-Z0-9]{3}\.[345]\.[0-9A-Za-z\.\-]+?\.([0-9]{12,})\.)", re);
    if (!fault) {
      TBlock g = re.Group(1);
      // A stamp may give its year as a count from 1900, in three digits. With the leading 1 gone,
      // "1050412101530" starts with "050412", the 12th of April 2005.
      if (g.length && g.first[0] == '1') BlockSkip(g, 1);
      int64_t t = 0;
      fault = !ParseDateMask("yymmdd", BlockSub(g, 0, 6), t);
      const int64_t d = DateUnix(&date);
      // The stamp is reduced to midnight of its day, so it may lie up to two days before the Date
      // and one day after it. The wider side covers the lost hours and the zone.
      if (!fault) fault = t > d + 86400 || t < d - 2 * 86400;
    }
    if (fault) Spam.Add(200, "Fgd Pine");
  }
  // An upper-case id that spells the recipient's address in hexadecimal.
  TBlock local = LocalOf(id);
  const int32_t dollar = BlockPosChar(local, '$');
  if (dollar >= 0) local = BlockSub(local, 0, static_cast<uint32_t>(dollar));
  // The length test asks for two hexadecimal digits of offset plus two for each character of the
  // address. An id of digits alone is left out, as it is more likely a plain number.
  if (!Recipients.empty() && BlockAllInClass(local, ccUpper | ccDigit) && !BlockAllInClass(local, ccDigit) &&
      Recipients[0].address.length > 4 && local.length >= 2 * Recipients[0].address.length + 2) {
    // The first byte is an offset added to each character that follows: with offset 05, the byte
    // 66 decodes to 61, the letter "a".
    const uint32_t base = BlockHexToInt(BlockSub(local, 0, 2));
    std::string decoded;
    // Decoding stops at the length of the address, so random characters after the hidden address
    // don't spoil the comparison.
    for (uint32_t i = 2; i + 1 < local.length && decoded.size() < Recipients[0].address.length; i += 2)
      decoded += static_cast<char>(BlockHexToInt(BlockSub(local, i, 2)) - base);
    if (BlockSameText(Recipients[0].address, decoded)) Spam.Add(300, "Coded recipient id");
  }
}

// Tests the boundary against the message id, then against the mailer that the headers claim, then
// for the look of a random string.
void TqzMsg::Rule8() {
  if (BlockStartsWithExact(Boundary, "=_") && !BlockIsEmpty(MessageId) &&
      BlockSameBlock(BlockSub(Boundary, 2, UINT32_MAX), LocalOf(MessageId)))
    Spam.Add(150, "BdId");
  if (MimeOleBound.Forged) Spam.Add(80, "Forged Boundary");
  TBlock v;
  if (MimeOleBound.Style && (BlockStartsWith(BlockFromString(XMailer), "microsoft outlook") ||
                             !BlockIsEmpty(XMimeOle) || !BlockIsEmpty(XMSMailPriority))) {
    if (MimeOleBound.Forged) Spam.Add(200, "Natch3 high");
    else if (MimeOleId.Style && HeaderDate.Valid()) {
      // Dates count in days, so the boundary may be up to 30 days older than the Date header. Two
      // particular day numbers are exempt from the test.
      const int32_t day = static_cast<int32_t>(MimeOleBound.Date);
      if (day != 38055 && day != 37494 && MimeOleBound.Date < HeaderDate.date.utc - 30) Spam.Add(100, "Natch3 low");
    }
  }
  if (BlockStartsWithExact(Boundary, "--")) {
    const TBlock rest = BlockSub(Boundary, 2, UINT32_MAX);
    // The part after "--" must be 15 to 28 letters and digits, with at least one capital and one
    // digit. Excluding strings of lower case and digits alone is what demands the capital.
    if (rest.length >= 15 && rest.length <= 28 && OnlyLettersDigits(rest) &&
        !BlockAllInClass(rest, ccLower | ccDigit) && BlockCountClass(rest, ccDigit) > 0) {
      const TCaseChanges c = CaseChanges(rest);
      // Changes of case and steps from digit to letter are added together, and at least four are
      // needed, which a boundary built from words or a counter seldom reaches.
      if (c.caseChanges + c.digitToLetter > 3) Spam.Add(200, "Spam boundary");
    }
  }
}

namespace {
// Looks for mailing software's placeholders that were never filled in: either "{%" with a "}"
// later in the text, or "%" followed by one of the names below, in capitals as listed.
bool HoldsVariable(const TBlock& text, bool strict) {
  if (BlockIsEmpty(text)) return false;
  const int32_t open = BlockPos(text, "{%");
  if (open >= 0 && BlockPosChar(BlockSub(text, static_cast<uint32_t>(open), UINT32_MAX), '}') >= 0) return true;
  static const char* const names[] = {"RND",  "CHAR",   "MAIL",      "FROM",    "DOMAIN",  "STATIC", "LIST",
                                      "CUSTOM", "NAME", "MESSAGEID", "ALFABET", "CONTENT", "WITHID"};
  for (uint32_t i = 0; i < text.length; ++i) {
    if (text.first[i] != '%') continue;
    TBlock rest = BlockSub(text, i + 1, UINT32_MAX);
    const TBlock token = BlockCutWhileClass(rest, ccUpper | ccLower | ccDigit | ccDash);
    // A "%" followed by no word, as in "100% sure", is a plain percent sign.
    if (BlockIsEmpty(token)) continue;
    // With `strict` the name may stand anywhere in the word, without it only at the start: "%XRND"
    // counts in the first case and not in the second.
    for (const char* n : names)
      if (strict ? BlockContainsExact(token, n) : BlockStartsWithExact(token, n)) return true;
  }
  return false;
}
}  // namespace

// The header fields share one flag, so several unfilled fields cost 200 points once. Charset, body
// and links are judged apart from them and can add their own.
void TqzMsg::Rule9() {
  bool subst = false;
  for (int32_t i = 0; i < ReceivedLines.Count() && !subst; ++i) subst = HoldsVariable(ReceivedLines.GetBlock(i), false);
  TBlock v;
  if (!subst) subst = HoldsVariable(MessageIdRaw, false);
  for (const char* name : {"In-Reply-To", "References"})
    if (!subst && GetHeader(name, v, false)) subst = HoldsVariable(v, false);
  for (const char* name : {"From", "To", "Return-Path", "Content-Transfer-Encoding", "X-Originating-IP", "Date"})
    if (!subst && GetHeader(name, v, false)) subst = HoldsVariable(v, true);
  if (subst) Spam.Add(200, "Subst header");
  if (BlockPosChar(BodyCharset.Name, '%') >= 0 || BlockPosChar(Msg.Charset.Name, '%') >= 0)
    Spam.Add(100, "Subst charset");
  if (Dico && Dico->FindSection("SUBSTVARS")) {
    int32_t sum = 0;
    for (const TBlock& body : {TextBody, HtmlBody}) {
      // Each "#" or "%" starts a possible variable, and repeats count again. The loop stops one
      // short of the end because a sign needs a character after it; an empty body gives no turns.
      for (uint32_t i = 0; i + 1 < body.length; ++i) {
        if (body.first[i] != '#' && body.first[i] != '%') continue;
        TBlock rest = BlockSub(body, i + 1, UINT32_MAX);
        const TBlock word = BlockCutWhileClass(rest, ccUpper | ccLower | ccDigit);
        const TKwEntry* e = nullptr;
        if (!BlockIsEmpty(word) && Dico->FindMaskEntry("SUBSTVARS", word, e)) sum += e->score;
      }
    }
    // The total is capped at 500. A sum of zero or less adds nothing, so entries with negative
    // weights can cancel others but never earn credit.
    if (sum > 0) Spam.Add(std::min(sum, 500), "Subst vars");
  }
  bool url = false;
  for (int32_t i = 0; Links && i < Links->Count() && !url; ++i) url = BlockContains(Links->Item(i)->Info.whole, "%rnd");
  for (int32_t i = 0; i < Html.ImageLinks.Count() && !url; ++i)
    url = BlockContains(Html.ImageLinks.Item(i)->Info.whole, "%rnd");
  if (url) Spam.Add(200, "Subst url");
}

// Decodes the thread index and checks its size and its time. A value that fails either test costs
// the same 200 points.
void TqzMsg::Rule13() {
  if (BlockIsEmpty(ThreadIndex)) return;
  TBlock v = ThreadIndex;
  BlockTrim(v);
  std::string raw;
  static const std::string alphabet = Base64Alphabet;
  uint32_t buffer = 0;
  int bits = 0;
  for (uint32_t i = 0; i < v.length; ++i) {
    const size_t d = alphabet.find(v.first[i]);
    // Characters outside the alphabet, such as the breaks of a folded header, are skipped rather
    // than treated as errors.
    if (d == std::string::npos) continue;
    // Old bits run off the top of the 32-bit buffer, which does no harm: only the newest bits,
    // fewer than 16, are read.
    buffer = (buffer << 6) | static_cast<uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      raw += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // A thread index has 22 bytes for the first message and 5 more for each reply, so 22, 27 and 32
  // bytes are possible and 25 is not.
  bool fine = raw.size() >= 22 && (raw.size() - 22) % 5 == 0;
  if (fine) {
    uint64_t ft = 0;
    // The first six bytes are the upper 48 bits of a file time. The missing 16 bits are set to 0,
    // which costs less than 7 ms.
    for (int i = 0; i < 6; ++i) ft = (ft << 8) | static_cast<uint8_t>(raw[static_cast<size_t>(i)]);
    ft <<= 16;
    TDateTime d = 0;
    // A thread can't start after the message itself, so the Date plus one day is the limit. When
    // the Date is absent or suspicious, the limit is loosened to 1000 days from now.
    TDateTime latest = HeaderDate.Valid() && !HeaderDate.date.suspicious ? HeaderDate.date.utc + 1 : MailDateNow() + 1000;
    TDateTime earliest = 0;
    TryEncodeDateTime(1990, 1, 1, 0, 0, 0, earliest);
    fine = FileTimeInRange(ft, d, latest, earliest);
  }
  if (!fine) Spam.Add(200, "Forged thid");
}

void TqzMsg::Rule14() {
  if (!Dico) return;
  const uint8_t cyrillic = ByteZone(kMarkCyrillic), asian = ByteZone(kMarkAsian), greek = ByteZone(kMarkGreek);
  // The body's charset is tried before the subject's and the first hit returns, so a message that
  // uses one charset in both places pays once.
  const auto charsetSection = [&](std::string_view section) {
    const TKwEntry* e = nullptr;
    for (const TCharset* c : {&BodyCharset, &SubjectCharset})
      if (!BlockIsEmpty(c->Name) && Dico->MatchNext(section, c->Name, true, e) && e) {
        TBlock text = Dico->EntryText(e);
        // The entry's text can carry more after a "|"; only the part before it goes into the
        // cause.
        const TBlock name = BlockCutAtChar(text, '|');
        Spam.Add(e->score, BlockToString(name) + " charset");
        return;
      }
  };
  if (!AcceptCyrillic()) {
    charsetSection("EasternCharset");
    if (BodyCharset.IsScript(cyrillic) || SubjectCharset.IsScript(cyrillic)) Spam.Add(200, "Cyrillic text");
  }
  if (!AcceptAsian()) {
    charsetSection("AsianCharset");
    if (BodyCharset.IsScript(asian) || SubjectCharset.IsScript(asian)) Spam.Add(200, "Asian Text");
  }
  // Greek text has no option of its own, so accepting either of the other two groups also lifts
  // this test.
  if (!AcceptCyrillic() && !AcceptAsian() && (BodyCharset.IsScript(greek) || SubjectCharset.IsScript(greek)))
    Spam.Add(300, "Non latin Language");
  if (ExtendedRatio > 29) Spam.Add(150, "Too much extended chars");
}

// Outside a full run, RegexSection is told to stop early. A message of headers alone has no body
// for the second list to work on.
void TqzMsg::Rule35() {
  const bool stop = !FullRun;
  RegexSection("=SpamHeaderRegex", stop);
  if (!HeaderOnly) RegexSection("=SpamRegex", stop);
}

// Checks whether the mailer that a message names would have written this id and boundary. For each
// mailer the id must have its known form and hold a time that agrees with the Date header.
void TqzMsg::Rule38() {
  const TBlock id = MessageId;
  const TMsgDate& date = HeaderDate;
  const int64_t unix = DateUnix(&date);
  // The first pattern finds ids shaped like a time-based UUID, in either case; the second is the
  // exact form that the real software writes. An id with the look but not the detail is forged.
  if (Rx(id, R"(^[A-Za-z0-9]{8}\-[A-Za-z0-9]{4}\-1[A-Za-z0-9]{3}\-[A-Za-z0-9]{4}\-[A-Za-z0-9]{10,}@)") &&
      !Rx(id, "[0-9A-F]{8}-[0-9A-F]{4}-11D[0-9A-F]-[89AB][0-9A-F]{3}-00[0-9A-F]{8}"))
    Spam.Add(200, "Fgd AppleMail");
  const auto sameDay = [&](const TBlock& digits) {
    int64_t t = 0;
    // The id is stamped in the sender's local time and the Date may be
    // written in another zone: a calendar day either side is the same day.
    return date.Valid() && ParseDateMask("yyyymmdd", BlockSub(digits, 0, 8), t) && std::abs(t / 86400 - unix / 86400) <= 1;
  };
  if (XMailer.rfind("MIME-tools", 0) == 0) {
    TBlockRegex re;
    const bool dated = RxGroups(id, "([0-9]{8,})", re) && sameDay(re.Group(1));
    // The boundary carries the Date in seconds without its last two digits: 1100000123 must give
    // "----------=_11000001". A message without a boundary is excused, one without a dated id is
    // not.
    const std::string prefix = "----------=_" + std::to_string(unix / 100);
    if (!dated || (!BlockIsEmpty(Boundary) && !BlockStartsWithExact(Boundary, prefix))) Spam.Add(200, "Fgd MimeTools");
  } else if (XMailer.rfind("MIME::Lite", 0) == 0) {
    // MIME::Lite leaves the id to the relay unless told otherwise: only an
    // id of its own shape ("digits.") tells its clock.
    TBlockRegex re;
    const bool misdated = RxGroups(id, R"(([0-9]{8,})\.)", re) && !sameDay(re.Group(1));
    // The same idea with a coarser clock: six digits are dropped, so 1100000123 gives
    // "_----------=_1100".
    const std::string prefix = "_----------=_" + std::to_string(unix / 1000000);
    if (misdated || (!BlockIsEmpty(Boundary) && !BlockStartsWithExact(Boundary, prefix))) Spam.Add(200, "Fgd MimeTools");
  }
  const TBlock ua = UserAgent;
  const bool entourage = BlockStartsWithExact(ua, "Microsoft-Entourage/") ||
                         BlockStartsWithExact(ua, "Microsoft-Outlook-Express-Macintosh-Edition/") ||
                         BlockStartsWithExact(ua, "Microsoft Outlook Express Macintosh Edition/");
  if (entourage || Rx(id, R"(^[0-9A-F]{7,8}\.[0-9A-F]{2,5}%)")) {
    // This block is entered either by the mailer's name or by the id's shape, so a message that
    // names the mailer but lacks the shape is at fault straight away.
    bool fault = !Rx(id, R"(^[0-9A-F]{7,8}\.[0-9A-F]{2,5}%)");
    if (!fault) {
      // The digits before the dot are seconds in hexadecimal. The pattern just tested guarantees
      // that the dot is there, so its position can't be -1.
      const int64_t secs = static_cast<int64_t>(BlockHexToInt(BlockSub(id, 0, static_cast<uint32_t>(BlockPosChar(id, '.')))));
      // The mailer stamps its local time, as the Date line writes it.
      const int64_t unix1904 = secs - 2082844800LL;
      fault = !date.Valid() || std::llabs(unix1904 - DateTimeToUnixTime(date.date.local)) > 3600;
    }
    if (fault) Spam.Add(200, "Fgd Entourage");
  }
  // Stays empty when the Date is invalid, which the test on the mailer's name and the one on the
  // id's shape treat differently.
  char stamp[96] = "";
  if (date.Valid()) {
    // These mailers write their local time, as the Date line does.
    const int64_t t = DateTimeToUnixTime(date.date.local);
    int64_t y = 0, m = 0, d = 0;
    CivilFromDays(FloorDiv(t, 86400), y, m, d);
    // The seconds since midnight, taken with the same floor division as the day, so they stay
    // positive for dates before 1970.
    const int64_t s = t - FloorDiv(t, 86400) * 86400;
    std::snprintf(stamp, sizeof stamp, "%04lld%02lld%02lld%02lld%02lld%02lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  }
  if (XMailer.rfind("The Bat!", 0) == 0) {
    // Naming this mailer costs 50 points by itself, even when the id proves sound.
    Spam.Add(50, "The Bat");
    TBlock orig;
    // An original id kept in another header means that a relay or a list replaced the current one,
    // which can then prove nothing.
    if (!GetHeader("X-Original-Message-ID", orig, false)) {
      const int32_t dot = BlockPosChar(id, '.');
      const int32_t at = BlockPosChar(id, '@');
      // The id must be digits, a dot, the Date's local time in 14 digits and then "@". The
      // mailer's name must also carry its version as " (v".
      bool fault = XMailer.find(" (v") == std::string::npos || dot <= 0 ||
                   !BlockAllInClass(BlockSub(id, 0, static_cast<uint32_t>(dot)), ccDigit);
      if (!fault && at > dot) fault = BlockToString(BlockSub(id, static_cast<uint32_t>(dot) + 1, static_cast<uint32_t>(at - dot - 1))) != stamp;
      if (fault) Spam.Add(200, "Fgd The Bat");
    }
  } else if (BlockStartsWithExact(BlockFromString(IdShape), "ddddddddddd.dddddddddddddd@")) {
    // The reverse case: an id with this mailer's shape and the exact time, in a message that
    // doesn't name the mailer. Place 12 is just after eleven digits and the dot. With no valid
    // Date the test is left out.
    if (*stamp && BlockToString(BlockSub(id, 12, 14)) == stamp) Spam.Add(200, "Fgd The Bat");
  }
  if (XMailer.rfind("Sylpheed ", 0) == 0) {
    const int32_t dot = BlockPosChar(id, '.');
    // The first dot must follow exactly 14 digits of date and time, which the next test reads and
    // allows to be ten days off.
    bool fault = dot != 14;
    int64_t t = 0;
    if (!fault) fault = !ParseDateMask("yyyymmddhhnnss", BlockSub(id, 0, 14), t) || std::llabs(t - unix) > 864000;
    if (!fault) {
      // "yyyymmddhhnnss.<hex>.<user>@<host>": the field that the second
      // dot closes.
      TBlock rest = BlockSub(id, 15, UINT32_MAX);
      const TBlock hex = BlockCutAtChar(rest, '.');
      fault = BlockIsEmpty(hex) || !Rx(hex, "^[0-9a-f]+$");
    }
    if (fault) Spam.Add(200, "Fgd Sylpheed");
  }
}

namespace {
// A file time cut into its calendar day (days since 1601) and its time.
struct TFileTimeFields {
  int64_t days, hour, minute, second, millisecond;
};
// The days count from 1601 and aren't moved to 1970. That is enough here, since the fields are
// only compared with those of another file time.
TFileTimeFields SplitFileTime(uint64_t fileTime) {
  const int64_t ms = static_cast<int64_t>(fileTime / 10000);
  const int64_t inDay = ms % 86400000;
  return {ms / 86400000, inDay / 3600000, inDay / 60000 % 60, inDay / 1000 % 60, inDay % 1000};
}
}  // namespace

// Compares the content id of each part with the sender, the message id, the boundary and the ids
// of other parts. The first fault found ends the rule, so a message with many forged pictures pays
// once.
void TqzMsg::Rule39() {
  TBlock firstIp;
  for (int32_t i = 0; i < Msg.PartCount(); ++i) {
    TBlockPart* part = Msg.GetPart(i);
    if (!part || BlockIsEmpty(part->ContentId)) continue;
    TBlock cid = part->ContentId;
    BlockTrim(cid);
    BlockStripEnclosing(cid, '<', '>');
    int code = 0;
    const TBlock fromDomain = DomainOf(FromMb.address);
    // A "q" followed by the sender's domain adds 100 points of its own and also sets code 1, so
    // this form costs 300 in all.
    if (!BlockIsEmpty(FromMb.address) && !BlockIsEmpty(fromDomain) && cid.length > 1 && cid.first[0] == 'q' &&
        BlockStartsWithBlock(BlockSub(cid, 1, UINT32_MAX), fromDomain)) {
      Spam.Add(100, "q" + BlockToString(fromDomain) + " img");
      code = 1;
    }
    TMimeOleId ole;
    ole.Analyse(cid);
    if (!code && ole.Style && ole.Flags) code = 2;
    // An id and a content id from one real mailer are stamped one after the other, so an equal
    // time gives code 3.
    if (!code && ole.Style && MimeOleId.Style) {
      if (ole.FileTime == MimeOleId.FileTime) code = 3;
      else if ((ole.FileTime >> 32) == (MimeOleId.FileTime >> 32)) {
        const int64_t diff = std::llabs(static_cast<int64_t>(ole.FileTime & 0xFFFFFFFF) -
                                        static_cast<int64_t>(MimeOleId.FileTime & 0xFFFFFFFF));
        // A step of 100000 units is 10 ms. Low halves that differ by an exact 1 to 9 steps show a
        // generator that adds a constant: 300000 is caught and 350000 isn't.
        if (diff % 100000 == 0 && diff / 100000 >= 1 && diff / 100000 <= 9) code = 6;
      }
      // The same machine should have written both ids. A private or invalid address in the content
      // id is left out, since it can't identify a machine.
      if (!code && !ole.Ip.Invalid && !ole.Ip.Private && ole.Ip.Address != MimeOleId.Ip.Address) code = 4;
    }
    if (!code && ole.Style && !ole.Ip.Invalid) {
      // The first content id with a usable address becomes the reference, and later parts that no
      // earlier test has caught must carry the same address.
      if (BlockIsEmpty(firstIp)) firstIp = cid;
      else {
        TMimeOleId first;
        first.Analyse(firstIp);
        if (first.Ip.Address != ole.Ip.Address) code = 5;
      }
    }
    // The boundary and the content id written in the same instant, one in
    // local time and one in UTC: their hours differ by the Date's zone.
    if (!code && ole.Style && MimeOleBound.Style) {
      const TFileTimeFields c = SplitFileTime(ole.FileTime), b = SplitFileTime(MimeOleBound.FileTime);
      const int32_t zoneHours = HeaderDate.Valid() ? HeaderDate.date.zone / 100 : 0;
      // Takes the zone off the boundary's hour and brings the result back into 0 to 23: hour 1 at
      // +0200 gives -1 and so 23. The remainder of a negative number is negative in C++, hence the
      // added 24.
      const int64_t shifted = ((b.hour - zoneHours) % 24 + 24) % 24;
      if (c.days == b.days && c.minute == b.minute && c.second == b.second && c.millisecond == b.millisecond &&
          c.hour != shifted)
        code = 7;
    }
    TBlockRegex re;
    // The content id ends in a file time written as two halves, the high one first. It has to lie
    // between 1990 and 30 days after the Date.
    if (!code && RxGroups(cid, "@([0-9A-F]{8})\\.([0-9A-F]{8})$", re)) {
      const uint64_t ft = (static_cast<uint64_t>(BlockHexToInt(re.Group(1))) << 32) | BlockHexToInt(re.Group(2));
      TDateTime d = 0, earliest = 0;
      TryEncodeDateTime(1990, 1, 1, 0, 0, 0, earliest);
      const TDateTime latest = (HeaderDate.Valid() ? HeaderDate.date.utc : MailDateNow()) + 30;
      if (!FileTimeInRange(ft, d, latest, earliest)) code = 8;
    }
    if (code) {
      Spam.Add(200, "Forged cid" + std::to_string(code));
      return;
    }
  }
}

// ---- white rules ------------------------------------------------------------------------

void TqzMsg::WhiteRules() {
  // Gives the credits that can outweigh the black rules: signs of an answer, shown recipients,
  // listed links and words, and mailing list headers. It also leaves `Attached` and the "@!" mark
  // in the causes, which several rules of the battery read.
  HeaderFieldSection("HamHeaderField", &Msg);
  // Three answer signs give -150; there is no cap.
  if (AnswerCount > 0) Spam.Add(AnswerCount * -50, "Answer");
  // Attachment extensions.
  if (Dico) {
    // Dictionary sections filled by loops go through three steps: reset, count the matches, then
    // turn the counts into points with SectionHits. Without the reset, an earlier use of the
    // section could show through.
    Dico->ResetSection("AttachExt");
    int32_t headerSum = 0;
    const TKwSection* s = Dico->FindSection("AttachExt");
    for (int32_t i = 0; i < Msg.PartCount(); ++i) {
      TBlockPart* part = Msg.GetPart(i);
      // The text, the HTML and the message itself aren't attachments, so their names and headers
      // are left out.
      if (!part || part == Msg.TextPart || part == Msg.HtmlPart || part == static_cast<TBlockPart*>(&Msg)) continue;
      if (s && !BlockIsEmpty(part->FileExtension)) Dico->CountMatches("AttachExt", part->FileExtension, false);
      headerSum += SumHeaderField("AttachHeader", part);
    }
    // Set from the extension list alone. Rule7, Rule22 and Rule25 relax or skip tests when it is
    // true.
    Attached = SectionHits("AttachExt", false, "%s attached");
    if (headerSum != 0) Spam.Add(headerSum, "Attach Header");
  }
  // Mail written by hand to several people shows them all, and a person
  // writing to another names them; a bulk mailer sends one bare address per
  // copy.
  bool shown = false;
  for (size_t i = 0; i < Recipients.size() && !shown; ++i)
    shown = (i > 0 && !BlockIsEmpty(Recipients[i].address)) || !BlockIsEmpty(Recipients[i].name);
  // The "@!" at the start is more than text: Rule2, Rule7 and Rule25 search the causes for it, so
  // changing this string changes what they do.
  if (shown) Spam.Add(-200, "@!Recipients");
  // White links and images.
  if (Dico) {
    Dico->ResetSection("WhiteHrefUrl");
    Dico->ResetSection("WhiteHrefDomain");
    for (int32_t i = 0; Links && i < Links->Count(); ++i) {
      const TLinkInfo& l = Links->Item(i)->Info;
      // An address that holds "http:" twice passes through a redirect, and a trusted name inside
      // it must not earn credit for the real target.
      if (BlockCountText(l.whole, "http:") > 1) continue;
      if (!BlockIsEmpty(l.domain)) Dico->CountMatches("WhiteHrefDomain", l.domain, false);
      Dico->CountMatches("WhiteHrefUrl", l.whole, false);
    }
    SectionHits("WhiteHrefDomain", false, "<%s> in href");
    SectionHits("WhiteHrefUrl", false, "<%s> in href");
    Dico->ResetSection("WhiteImgUrl");
    for (int32_t i = 0; i < Html.ImageLinks.Count(); ++i)
      Dico->CountMatches("WhiteImgUrl", Html.ImageLinks.Item(i)->Info.whole, false);
    SectionHits("WhiteImgUrl", false, "%s img url");
    // Meta names.
    for (const char* section : {"WhiteHtmlMeta", "WhiteHtmlMetaSilent"}) {
      // Entries have the form "name=pattern". Cutting at "=" gives the name, and what remains is
      // the wildcard that the content of that meta tag must match.
      const TKwSection* ms = Dico->FindSection(section);
      const TKwEntry* entries = ms ? Dico->SectionEntries(ms) : nullptr;
      for (uint32_t i = 0; entries && i < ms->entryCount; ++i) {
        TBlock pattern = Dico->EntryText(entries + i);
        const TBlock name = BlockCutAtChar(pattern, '=');
        for (int m = 0; m < kMetaNameCount; ++m)
          if (BlockSameText(name, HtmlMetaNames[m]) && !BlockIsEmpty(Html.Meta[m]) &&
              BlockMatchWildcard(Html.Meta[m], pattern)) {
            // Both sections add the entry's points, but only the first puts the match among the
            // causes.
            Spam.Add(entries[i].score, std::strcmp(section, "WhiteHtmlMeta") == 0
                                           ? BlockToString(name) + ":" + BlockToString(pattern)
                                           : std::string());
            break;
          }
      }
    }
  }
  const TBlock subject = BlockFromString(Subject);
  SectionAll("WhiteSubject", subject, "<%s> in subject");
  SectionWords("WhiteSubjectWords", SubjectWords, "<%s> in subject", false, false);
  // These words are ignored when the subject holds filler, because filler is written to contain
  // innocent words. Rule33 sets the flag, so it has an effect only once that rule has run.
  if (!SubjectAntibayes) SectionWords("NoAntibayesWhitewords", SubjectWords, "<%s> in subject", false, true);
  SectionFirst("WhiteContent", BodyText, "%s");
  SectionWords("Whitewords", SubjectWords, "<%s> in subject", false, true);
  SectionWords("WhiteWords", BodyWords, "=%s", false, false);
  if (!LongAntibayes) SectionWords("NoAntiBayesWhiteWords", BodyWords, "=%s", false, false);
  Rule29("WhiteBodyEmails");
  Rule31("WhiteWordGroups");
  // Mailing lists.
  TBlock xloop, xseq, prec, listId, unsub, beenThere;
  const bool hasLoop = GetHeader("X-Loop", xloop, false), hasSeq = GetHeader("X-Sequence", xseq, false);
  const bool hasPrec = GetHeader("Precedence", prec, false), hasList = GetHeader("List-Id", listId, false);
  const bool hasUnsub = GetHeader("List-Unsubscribe", unsub, false);
  const bool hasBeen = GetHeader("X-BeenThere", beenThere, false);
  const auto listTest = [&](const TBlock& addressText) {
    TMailbox mb;
    ParseMailbox(addressText, mb);
    if (BlockIsEmpty(mb.address)) return false;
    std::string local = BlockToString(LocalOf(mb.address));
    // Lists send from an address such as "news-bounces", while the list id says "news". The eight
    // characters are removed before the comparison; the search runs on a lower-case copy, whose
    // positions are the same.
    const size_t b = LowerCopy(local).find("-bounces");
    if (b != std::string::npos) local.erase(b, 8);
    TBlock id = listId;
    BlockTrim(id);
    return BlockContains(id, local) && BlockEndsWith(id, BlockToString(mb.address) + ">");
  };
  // Two sets of headers are accepted, for different list software. The second also needs an
  // address to test, from the Sender, Reply-To or X-BeenThere field. A list earns -100 once,
  // whichever set proves it.
  bool list = hasLoop && hasSeq && hasPrec && hasList && listTest(xloop);
  if (!list && hasPrec && hasList && hasUnsub && (hasBeen || !BlockIsEmpty(SenderMb.whole) || !BlockIsEmpty(ReplyToMb.whole)))
    list = listTest(SenderMb.whole) || listTest(ReplyToMb.whole) || (hasBeen && listTest(beenThere));
  if (list) Spam.Add(-100, "MailingList");
}

// ---- body ---------------------------------------------------------------------------------

void TqzMsg::Rule10() {
  if (HeaderOnly) return;
  if (EmptyBody) Spam.Add(90, "Empty body");
  if (Msg.MultipartIndex == 3 && Msg.PartCount() == 1) Spam.Add(51, "Only one part");
  if (Msg.Flags & pfStructure) Spam.Add(90, "Multipart error");
}

// Looks for the recipient's local part used as a name at both ends of the text, where automatic
// mail puts it.
void TqzMsg::Rule11() {
  if (Recipients.empty()) return;
  const TBlock name = LocalOf(Recipients[0].address);
  if (BlockIsEmpty(name) || NonBlankLines == 0) return;
  if (Html.Counters.links > 0 && BlockStartsWithBlock(FirstLine, name) && BlockStartsWithBlock(LastLine, name))
    Spam.Add(100, "User in text");
  if (Html.Counters.images > 0) {
    TBlock rest = FirstLine, word;
    BlockNextSpaceToken(rest, word);
    // The name must stand between two single characters: for "anna" a first word such as "(anna)",
    // of length 4 + 2.
    bool hit = word.length == name.length + 2 && BlockSameBlock(BlockSub(word, 1, name.length), name);
    if (hit && NonBlankLines > 1) {
      TBlock r2 = LastLine, w2;
      BlockNextSpaceToken(r2, w2);
      // The last line's first word must hold the name twice, as "(anna|anna)": length 2 × 4 + 3 =
      // 11, the copies at places 1 and 6. A message with one line is judged on its first word
      // alone.
      hit = w2.length == 2 * name.length + 3 && BlockSameBlock(BlockSub(w2, 1, name.length), name) &&
            BlockSameBlock(BlockSub(w2, name.length + 2, name.length), name);
    }
    if (hit) Spam.Add(100, "User in text");
  }
}

void TqzMsg::Rule12() {
  std::string label;
  // Charsets that begin with "iso-8859-" but not with "iso-8859-1" end the rule, as their words
  // look random to this test. "iso-8859-2" is skipped, while "iso-8859-15" is still scored because
  // it shares the longer prefix.
  if (MatchRule("(charset=(?i)^iso-8859-)&(charset<>(?i)^iso-8859-1)", label, false) > 0) return;
  uint32_t total = 0;
  const uint32_t n = CountRandomStrings(LastLine, total);
  // Two points for each unit of the total, up to 100. The hidden texts below are added together
  // and get a limit of 100 of their own.
  if (n > 0) Spam.Add(static_cast<int32_t>(std::min(50u, total) * 2), std::to_string(n) + " Random(s) string(s)");
  uint32_t hidden = 0;
  for (int32_t i = 0; i < Html.HiddenTexts.Count(); ++i) {
    uint32_t t = 0;
    if (CountRandomStrings(Html.HiddenTexts.GetBlock(i), t)) hidden += t;
  }
  if (hidden > 0) Spam.Add(static_cast<int32_t>(std::min(50u, hidden) * 2), "invisibles randoms strings");
}

// Counts stretched words such as "freeeee" in the subject and the body. One alone is normal
// writing; from two on, each costs 20 points.
void TqzMsg::Rule15() {
  const auto count = [](const TBlockList& words) {
    int32_t n = 0;
    for (int32_t i = 0; i < words.Count(); ++i) {
      const TBlock w = words.GetBlock(i);
      // The list's separator ends the count, so words after it aren't looked at.
      if (BlockSameBlock(w, words.Separator)) break;
      if (w.length > 30) continue;
      uint32_t runs = 0;
      for (uint32_t k = 0; k < w.length;) {
        uint32_t j = k + 1;
        while (j < w.length && w.first[j] == w.first[k]) ++j;
        // Only runs of three or more equal lower-case letters count. "w" is excluded because "www"
        // is common in web addresses.
        if (j - k >= 3 && InClass(w.first[k], ccLower) && w.first[k] != 'w') runs += j - k;
        k = j;
      }
      // What remains outside the runs must be 2 to 7 characters, the size of a real word:
      // "freeeee" has a run of 5 and 2 left, so it counts. A line of "aaaaaa" has nothing left and
      // doesn't.
      if (runs > 0 && w.length - runs >= 2 && w.length - runs <= 7) ++n;
    }
    return n;
  };
  const int32_t n = count(SubjectWords) + count(BodyWords);
  if (n >= 2) Spam.Add(n * 20, std::to_string(n) + " words with duplicate lowers");
}

void TqzMsg::Rule16() {
  const uint32_t n = UselessChars(BodyText);
  // One such character is tolerated; two cost 60 points, and there is no cap.
  if (n > 1) Spam.Add(static_cast<int32_t>(n) * 30, "Useless chars");
}

// Turns the counters of the HTML scan into points. Most counters are capped before they are
// multiplied, so a long message can't run up an unlimited score on one of them.
void TqzMsg::Rule17() {
  if (BlockIsEmpty(HtmlBody)) return;
  const THtmlCounters& c = Html.Counters;
  // Starts at 21 points for a single hidden byte and reaches its limit of 300 at 280 bytes.
  if (c.hiddenBytes > 0) Spam.Add(static_cast<int32_t>(std::min<uint32_t>(c.hiddenBytes + 20, 300)), "Invisible text");
  if (c.continuedWords > 0) Spam.Add(static_cast<int32_t>(std::min<uint32_t>(10, c.continuedWords)) * 50, "Broken words");
  if (c.popups > 0) Spam.Add(150, "Open Window");
  if (Html.State & hsObjectLink) Spam.Add(150, "Http object");
  // Up to ten small letters are ignored; eleven give 33 points and a hundred or more give 300.
  const uint32_t s = std::min<uint32_t>(c.smallLetters, 100);
  if (s > 10) Spam.Add(static_cast<int32_t>(s) * 3, "small chars");
  if (c.tinyLetters > 0) Spam.Add(static_cast<int32_t>(std::min<uint32_t>(c.tinyLetters, 20)) * 40, "useless small chars");
  if (Html.State & hsImageHttpAttrs) Spam.Add(150, "Hide img url");
  // With a single linked picture, the link's target and the picture's source are expected on the
  // same domain. Both must be web addresses for the comparison to be made.
  if (Html.ImageLinks.Count() == 1) {
    const TLink* image = Html.ImageLinks.Item(0);
    TBlock hrefDomain, pictureDomain;
    if (HttpDomain(image->Text, hrefDomain) && HttpDomain(image->Info.whole, pictureDomain) &&
        !BlockSameBlock(hrefDomain, pictureDomain))
      Spam.Add(51, "External img");
  }
  // Pictures that stand for a removal link.
  for (int32_t i = 0; i < Html.ImageLinks.Count(); ++i) {
    const TBlock url = Html.ImageLinks.Item(i)->Info.whole;
    if (BlockEndsWith(url, "/re.gif")) Spam.Add(50, "Unsubscribe image");
    // Each name is tested on each picture, so a message with several such pictures, or one address
    // with several names, pays 50 points each time.
    for (const char* name : {"/remove.", "/nothanks.", "/nomore.", "/dontmailme."})
      if (BlockContains(url, name)) Spam.Add(50, "Unsubscribe image");
  }
}

void TqzMsg::Rule18() {
  // A truncated message may have lost its closing tags, so pairs are compared only when the whole
  // text is there. Having neither tag of a pair is accepted.
  if (!BlockIsEmpty(HtmlBody) && !Truncated) {
    const bool hs = Html.State & hsHtmlStart, he = Html.State & hsHtmlEnd;
    const bool bs = Html.State & hsBodyStart, be = Html.State & hsBodyEnd;
    if (hs != he) Spam.Add(20, "incorrect <html> tag");
    if (bs != be) Spam.Add(20, "incorrect <body> tag");
  }
  if (Html.UnknownTags.Count() > 1) {
    Spam.Add(51, "Bad Html tags");
    if (Dico && Dico->MatchRegexList("BadTags", Html.UnknownTags)) SectionHits("BadTags", false, "Bad Tags %s");
  }
  if (Dico && Dico->FindSection("HtmlComments")) {
    Dico->ResetSection("HtmlComments");
    for (int32_t i = 0; i < Html.Comments.Count(); ++i) Dico->CountMatches("HtmlComments", Html.Comments.GetBlock(i), false);
    SectionHits("HtmlComments", false, "%s");
  }
  int32_t total = 0;
  // Each comment is measured alone, so runs don't join across comments. It takes ten words of five
  // letters or more in a row to count.
  for (int32_t i = 0; i < Html.Comments.Count(); ++i) total += AntibayesRuns(Html.Comments.GetBlock(i), 5, 10);
  // The shortest run, ten words, already gives 100 points; twenty reach the limit.
  if (total > 0) Spam.Add(std::min(10 * total, 200), "Antibayes Comment");
}

void TqzMsg::Rule19() {
  SectionWords("LinkWords", Html.LinkWords, "<%s> in link words", false, false);
  if (!Dico || !Dico->FindSection("LinkText") || !Links) return;
  // The matches of all links are counted first and reported once, so a text repeated under many
  // links goes through SectionHits a single time.
  Dico->ResetSection("LinkText");
  for (int32_t i = 0; i < Links->Count(); ++i) Dico->CountMatches("LinkText", Links->Item(i)->Text, false);
  SectionHits("LinkText", false, "<%s> in link text");
}

void TqzMsg::Rule21() {
  if (Html.Counters.obfuscatedUrls > 0 || TextCtx.ObfuscatedUrls > 0) Spam.Add(150, "hidden url(s)");
  if (Html.State & hsLinkHttpAttrs) Spam.Add(150, "Hide href url");
}

// Scores the sources of the pictures and runs as the first step of Rule22.
void TqzMsg::ImageLinks() {
  if (Html.ImageLinks.Count() == 0) return;
  bool forward = false, suspicious = false;
  if (Dico) {
    Dico->ResetSection("BlackImgUrl");
    Dico->ResetSection("ImgFilename");
  }
  for (int32_t i = 0; i < Html.ImageLinks.Count(); ++i) {
    const TLinkInfo& l = Html.ImageLinks.Item(i)->Info;
    // Pictures carried inside the message have no remote address to judge.
    if (l.scheme == usCid) continue;
    if (Dico) {
      Dico->CountMatches("BlackImgUrl", l.whole, false);
      if (!BlockIsEmpty(l.document)) Dico->CountMatches("ImgFilename", l.document, false);
    }
    if (BlockPosChar(l.path, '*') >= 0) forward = true;
    if (LinkLooksSuspicious(l)) suspicious = true;
  }
  SectionHits("BlackImgUrl", false, "<%s> img url");
  SectionHits("ImgFilename", false, "<%s> in img");
  if (forward) Spam.Add(200, "img forward");
  // The flag is shared with Rule2 and Rule20, so a message that shows this sign in several places
  // is charged by the first rule to find it.
  if (suspicious && !EarlySpring) {
    EarlySpring = true;
    Spam.Add(127, "Early spring");
  }
}

void TqzMsg::Rule22() {
  ImageLinks();
  if (Dico && !Html.ImageSizes.empty()) {
    Dico->ResetSection("ImgSize");
    for (const auto& [size, count] : Html.ImageSizes) Dico->CountMatches("ImgSize", BlockFromString(size), false);
    SectionHits("ImgSize", false, "img size %s");
  }
  // A message with an attachment, or without HTML, isn't judged on pictures standing in for text.
  // The source and size tests above apply to it all the same.
  if (Attached || BlockIsEmpty(HtmlBody)) return;
  const THtmlCounters& c = Html.Counters;
  // With no text outside links, a linked picture costs 200. Otherwise pictures that all travel
  // inside the message cost 51, as a person may send those, and remote ones cost 100.
  if (!(Html.State & hsTextOutsideLink)) {
    if (c.imagesInLink > 0) Spam.Add(200, "Clickable image only message");
    else if (c.images > 0) {
      if (c.cidImages == c.images) Spam.Add(51, "Embed image only message");
      else Spam.Add(100, "image only message");
    }
  } else if (Html.ImageBeforeTextLinked &&
             (c.textLines <= 1 || Html.ImageBeforeTextHeight > 200)) {
    Spam.Add(50, "Heading clickable img");
  }
  if (Html.ImageBeforeText && (Counts.rfind("31011", 0) == 0 || Counts.rfind("31001", 0) == 0) &&
      (Html.State & hsVisibleText)) {
    for (int32_t i = 0; i < Msg.PartCount(); ++i) {
      const TBlockPart* part = Msg.GetPart(i);
      if (!part || BlockIsEmpty(part->ContentId)) continue;
      TBlock name = part->FileNameSlice;
      const TBlock stem = BlockCutAtChar(name, '.');
      // The file name up to its first dot must be letters only; cameras and programs tend to write
      // digits there.
      if (BlockIsEmpty(stem) || !BlockAllInClass(stem, ccLower | ccUpper)) continue;
      // The size limits are exclusive: a width of 201 to 599 and a height of 321 to 619. Each part
      // that fits adds its own points.
      if (part->GifWidth > 200 && part->GifWidth < 600 && part->GifHeight > 320 && part->GifHeight < 620)
        Spam.Add(150, "Spam img");
    }
  }
}

void TqzMsg::Rule23() {
  if (!Dico) return;
  // One fact counts once: a newsletter repeats "free trial" under every
  // picture of its advertisers.
  std::vector<const TKwEntry*> counted;
  for (int32_t i = 0; i < Html.AltTexts.Count(); ++i)
    SectionFirst("blackwords", Html.AltTexts.GetBlock(i), "<=%s> in alt", &counted);
}

// A set of unrelated tests, each for one trick in the body. Size limits keep the first two to
// short messages, where the trick makes up most of the content.
void TqzMsg::Rule24() {
  const uint32_t size = static_cast<uint32_t>(Stream.size());
  if (!BlockIsEmpty(HtmlBody) && Html.Counters.imagesInLink > 0 && Html.Counters.cidImages == 0 && size < 10000) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < BodyWords.Count(); ++i) {
      const TBlock w = BodyWords.GetBlock(i);
      // Mail addresses and host names hold rare letter groups by nature, so words with "@" or "."
      // are left out.
      if (BlockPosChar(w, '@') >= 0 || BlockPosChar(w, '.') >= 0) continue;
      const uint32_t u = UncommonTrigrams(w);
      // A word with one or two rare letter groups may be a name or a foreign word and adds
      // nothing. A word with more adds its whole count.
      if (u > 2) sum += u;
    }
    // Ten rare groups are needed, worth 100 points, and the limit of 50 groups gives 500.
    if (sum > 9) Spam.Add(static_cast<int32_t>(std::min(sum, 50u)) * 10, "bad strings");
  }
  if (BlockIsEmpty(HtmlBody) && Links && Links->Count() > 0 && size < 4096) {
    for (int32_t i = 0; i < Links->Count(); ++i) {
      const TLinkInfo& l = Links->Item(i)->Info;
      if (l.scheme == usMailto) continue;
      // The link goes to a bare domain without "www", path or document, yet has a query. The first
      // such link ends the search, so the points are added once.
      if (!BlockContains(l.host, "www") && BlockSameBlock(l.host, l.domain) && BlockIsEmpty(l.path) &&
          BlockIsEmpty(l.document) && !BlockIsEmpty(l.query)) {
        Spam.Add(90, "Link to domain");
        break;
      }
    }
  }
  // A date on the first line and a MIME header on the second show that a broken generator wrote
  // its headers into the body.
  if (Lines.Count() > 2 && BlockSameText(Lines.GetBlock(1), "MIME-Version: 1.0")) {
    TMailDate d;
    std::string copy = BlockToString(Lines.GetBlock(0));
    ParseMailDate(BlockFromString(copy), d);
    if (d.utc >= 0) Spam.Add(75, "Forged Html part");
  }
  // Letters drawn with bars and underscores. Both signs must be frequent, and then their typical
  // pairs must appear more than 20 times together, so a plain table or ruled form isn't enough.
  if (BlockCountChar(BodyText, '|') > 20 && BlockCountChar(BodyText, '_') > 20) {
    uint32_t n = 0;
    for (const char* s : {"_|", "|_", "| |", "_/", "\\_", "_'", "`_"}) n += BlockCountText(BodyText, s);
    if (n > 20) Spam.Add(200, "tty message");
  }
  if (HasLetterRuns(BodyWords, 3, 5)) Spam.Add(200, "Forged text");
  if (const TKwSection* sad = Dico ? Dico->FindSection("SadWords") : nullptr) {
    Dico->ResetSection(sad);
    int32_t n = 0;
    for (int32_t i = 0; i < BodyWords.Count(); ++i)
      if (Dico->CountMatches(sad, BodyWords.GetBlock(i), true)) ++n;
    // Counts words of the body that match, repeats included. Three are needed, and the points are
    // added once.
    if (n > 2) Spam.Add(500, "Sad words");
  }
  if (BlockIsEmpty(HtmlBody)) {
    TBlock b = BodyText;
    BlockTrim(b);
    if (b.length == 1 && b.first[0] == '.') Spam.Add(200, "DotOnly");
  }
}

// Looks for groups of words typical of fraud by letter. Mail with shown recipients, an attachment
// or a newsletter's form is excused before the costly group tests.
void TqzMsg::Rule25() {
  if (!Dico || Spam.causes.find("@!") != std::string::npos || Attached || IsNewsletter()) return;
  const TKwSection* s = Dico->FindSection("ScamGroups");
  const TKwEntry* entries = s ? Dico->SectionEntries(s) : nullptr;
  for (uint32_t i = 0; entries && i < s->entryCount; ++i) {
    const std::string name = BlockToString(Dico->EntryText(entries + i));
    if (GroupTest(name)) {
      // The group's score replaces the verdict instead of adding to it, so credits earned earlier
      // can't hide the fraud. The agent text is carried over the clearing, and the first matching
      // group ends the rule.
      const std::string agent = Spam.agent;
      Spam.Clear();
      Spam.agent = agent;
      Spam.Add(entries[i].score, "*" + name);
      return;
    }
  }
}

void TqzMsg::Rule27() {
  if (!BlockIsEmpty(HtmlBody) && (Html.State & hsEncodedScript)) Spam.Add(500, "Encoded javascript");
}

void TqzMsg::Rule29(std::string_view section) {
  if (!Dico || !Dico->FindSection(section)) return;
  Dico->ResetSection(section);
  for (int32_t i = 0; i < BodyWords.Count(); ++i) {
    const TBlock w = BodyWords.GetBlock(i);
    // The "@" must have something before it, so a word that merely starts with it isn't taken for
    // a mail address.
    if (BlockPosChar(w, '@') > 0) Dico->CountMatches(section, w, false);
  }
  SectionHits(section, false, "%s");
}

void TqzMsg::Rule30() {
  // Plain-text letters of the early web wrote their links a second time as
  // bare anchors, for the readers that made those clickable: that is no
  // markup a mailer forgot to declare. Any other tag is.
  if (BlockIsEmpty(HtmlBody) && TextCtx.Tags - TextCtx.AnchorTags > 10) Spam.Add(50, "Tags in text part");
  if (BlockStartsWith(Msg.MediaType, "text/plain")) {
    if (NonBlankLines == 1 && TextCtx.Links.Count() == 1) {
      const TLinkInfo& l = TextCtx.Links.Item(0)->Info;
      if (!BlockContains(l.host, "www.") && BlockEndsWith(l.whole, "/")) Spam.Add(100, "Text scheme 1");
    }
    const std::string rule(50, '_');
    // Starts at the line before the last and ends at 1, so the line above can always be read. With
    // fewer than three lines the loop doesn't run.
    for (int32_t i = Lines.Count() - 2; i >= 1; --i) {
      const TBlock line = Lines.GetBlock(i);
      const TBlock prev = Lines.GetBlock(i - 1);
      // A ruler of exactly 50 underscores under a line of digits, blanks and parentheses. Each
      // such pair adds 100 points.
      if (BlockSameText(line, rule) && !BlockIsEmpty(prev) && BlockAllInClass(prev, ccBlank | ccDigit | ccParen))
        Spam.Add(100, "Text scheme 2");
    }
  }
  // The patterns are tried only on texts whose shape holds exactly two "u", and the first pattern
  // that fits ends the search.
  if (Dico && std::count(TextShape.begin(), TextShape.end(), 'u') == 2) {
    const TKwSection* s = Dico->FindSection("TextPattern");
    const TKwEntry* entries = s ? Dico->SectionEntries(s) : nullptr;
    for (uint32_t i = 0; entries && i < s->entryCount; ++i)
      if (BlockRegexMatch(BlockFromString(TextShape), Dico->EntryText(entries + i))) {
        Spam.Add(entries[i].score, "text pattern");
        break;
      }
  }
}

// Each group that matches adds its points, unlike Rule25, which stops at the first. Newsletters
// are excused from the black groups but can still earn credit from the white ones.
void TqzMsg::Rule31(std::string_view section) {
  if (!Dico || (section == "BlackWordGroups" && IsNewsletter())) return;
  const TKwSection* s = Dico->FindSection(section);
  const TKwEntry* entries = s ? Dico->SectionEntries(s) : nullptr;
  for (uint32_t i = 0; entries && i < s->entryCount; ++i) {
    const std::string name = BlockToString(Dico->EntryText(entries + i));
    if (GroupTest(name)) Spam.Add(entries[i].score, "*" + name);
  }
}

// Runs the word lists over subject and body, as separate words and as joined ones. A message of
// headers alone gets the subject lists and nothing else.
void TqzMsg::Rule32() {
  if (HeaderOnly) {
    SectionWords("BlackSubjectWords", SubjectWords, "<%s> in subject", false, false);
    SectionWords("BlackSubjectWords", SubjectJoined, "<%s> in subject", true, false);
    return;
  }
  // Asked before every list: once the score reaches 200 the remaining lists are skipped, unless a
  // full run is wanted. The subject comes first because it is short, and the full list of body
  // words comes last.
  const auto go = [&] { return FullRun || Spam.score < kBatteryStop; };
  if (go()) SectionWords("Blackwords", SubjectWords, "<%s> in subject", false, true);
  if (go()) SectionWords("BlackSubjectWords", SubjectWords, "<%s> in subject", false, false);
  if (go()) SectionWords("Blackwords", SubjectJoined, "<%s> in subject", true, true);
  if (go()) SectionWords("BlackSubjectWords", SubjectJoined, "<%s> in subject", true, false);
  if (go()) SectionWords("ExtraWords", SubjectJoined, "<%s> extra in subject", true, false);
  if (go()) SectionWords("ExtraWords", BodyJoined, "=%s (extra)", true, false);
  if (go()) SectionWords("Blackwords", BodyJoined, "=%s", false, true);
  if (go()) SectionWords("Blackwords", BodyWords, "=%s", false, false);
}

namespace {
// Filler made of sentences that each hold one more ", " than the one before
// ("a b, c d . e, f, g h . ..."): lower-case words, dots, commas and quotes,
// more than 9 words and more than one ", ", and every sentence end (" . " or
// a final " .") after one more ", " than the previous end.
bool GrowingSentences(std::string_view line) {
  if (line.empty()) return false;
  int32_t words = 0, commas = 0;
  bool inWord = false;
  // The first pass rejects the line at any character outside the small set and counts its words,
  // so ordinary text leaves before the sentence test.
  for (const char c : line) {
    const bool letter = InClass(c, ccLower | ccQuote);
    if (!letter && c != ' ' && c != '.' && c != ',') return false;
    if (letter && !inWord) ++words;
    inWord = letter;
  }
  if (words <= 9) return false;
  // -1 means that no sentence has ended yet, so the first sentence may hold any number of commas
  // and sets the start of the series.
  int32_t previous = -1, inSentence = 0, ends = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 2, ", ") == 0) {
      ++commas;
      ++inSentence;
    }
    const bool end = line.compare(i, 3, " . ") == 0 || (i + 2 == line.size() && line.compare(i, 2, " .") == 0);
    if (!end) continue;
    // Sentences with 0, 1 and 2 commas pass; 0 and then 2 fail at once. Equal counts fail too,
    // which is what separates filler from normal prose.
    if (previous >= 0 && inSentence != previous + 1) return false;
    previous = inSentence;
    inSentence = 0;
    ++ends;
  }
  return ends > 0 && commas > 1;
}
}  // namespace

void TqzMsg::Rule33() {
  // Long-word antibayes.
  bool marked = false;
  {
    // Only the last ten lines are examined, because filler is usually added after the real
    // message.
    std::vector<TBlock> last;
    for (int32_t i = Lines.Count() - 1; i >= 0 && last.size() < 10; --i) last.push_back(Lines.GetBlock(i));
    for (const TBlock& line : last) {
      // A single unbroken string of more than 40 lower-case letters or quotes. More than three
      // different characters are required, so a ruler made of one repeated letter isn't taken for
      // filler.
      if ((line.length > 40 && BlockAllInClass(line, ccLower | ccQuote) && BlockDistinctBytes(line) > 3) ||
          GrowingSentences(BlockView(line))) {
        marked = true;
        break;
      }
    }
    if (marked) Spam.Add(300, "ANTIBAYES-2");
  }
  // Word runs are measured only when the tail of the message hasn't already shown filler, so the
  // two forms aren't both charged.
  if (!marked) {
    int32_t total = 0, words = 0;
    TBlock rest = BodyText, line;
    // The word limit keeps the work small on long messages. Runs are counted within a line and
    // closed at its end.
    while (words < 201 && BlockNextLine(rest, line)) {
      int32_t lineRun = 0, run5 = 0, run7 = 0;
      // Words of five letters or more: a run must exceed five and adds only its excess, so eight
      // words add 3.
      const auto flush5 = [&] {
        if (run5 > 5) total += run5 - 5;
        run5 = 0;
      };
      // Words of seven letters or more weigh heavier: a run of more than five adds its full
      // length. It also clears `run5`, since the same words were counted there.
      const auto flush7 = [&] {
        if (run7 > 5) {
          total += run7;
          run5 = 0;
        }
        run7 = 0;
      };
      TBlock lr = line, w;
      while (words < 201 && !BlockIsEmpty(lr)) {
        BlockNextSpaceToken(lr, w);
        if (BlockIsEmpty(w)) continue;
        ++words;
        if (w.length >= 3 && w.length <= 20 && BlockAllInClass(w, ccLower | ccUpper)) {
          ++lineRun;
          // A word of seven letters feeds both counters. One of five or six letters extends the
          // first and closes the second.
          if (w.length >= 5) ++run5;
          else flush5();
          if (w.length >= 7) ++run7;
          else flush7();
        } else {
          // Words of any accepted length: sixteen in a row without punctuation are needed, and 20
          // add 12.
          if (lineRun > 15) total += lineRun - 8;
          lineRun = 0;
          // The longer run is closed first because it can clear the shorter one. In the other
          // order, six words of seven letters would add 1 and then 6 instead of just 6.
          flush7();
          flush5();
        }
      }
      if (lineRun > 15) total += lineRun - 8;
      flush7();
      flush5();
    }
    AntibayesTotal = total;
    // A total of 4 gives 40 points; the limit of 300 is reached at 30.
    if (total > 3) {
      Spam.Add(std::min(total * 10, 300), "ANTIBAYES");
      marked = true;
    }
  }
  // Kept for WhiteRules, which gives no credit for some body words when this is set.
  LongAntibayes = marked;
  // Subject antibayes.
  int32_t total = 0, run = 0;
  // Runs one step past the end on purpose: the empty block fits nothing and so closes a run that
  // reaches the last word.
  for (int32_t i = 0; i <= SubjectWords.Count(); ++i) {
    const TBlock w = i < SubjectWords.Count() ? SubjectWords.GetBlock(i) : TBlock{};
    // The word must be of one case throughout, so a capitalised word, as in a title, ends the run.
    const bool fits = w.length >= 4 && w.length <= 19 &&
                      (BlockAllInClass(w, ccLower) || BlockAllInClass(w, ccUpper));
    if (fits) ++run;
    else {
      // Ten such words in a row are needed. A run of nine adds nothing, even if another run
      // follows.
      if (run >= 10) total += run;
      run = 0;
    }
  }
  if (total >= 10) {
    Spam.Add(std::min(total * 10, 200), "SUBJECT ANTIBAYES");
    SubjectAntibayes = true;
  }
  int32_t invisible = 0;
  // Hidden text needs a run of only six words, against ten in comments, since a reader isn't meant
  // to see it at all.
  for (int32_t i = 0; i < Html.HiddenTexts.Count(); ++i) invisible += AntibayesRuns(Html.HiddenTexts.GetBlock(i), 5, 6);
  if (invisible > 0) Spam.Add(std::min(invisible * 10, 200), "INVISIBLE ANTIBAYES");
}

// ---- links ------------------------------------------------------------------------------

void TqzMsg::Rule20() {
  if (!Links) return;
  if (Dico) {
    Dico->ResetSection("BlackHrefUrl");
    Dico->ResetSection("BlackHrefDomain");
  }
  TBlockList linkWords;
  std::vector<std::string> wordStore;
  bool userInLink = false, early = false;
  int32_t suspicion = 0, ipLinks = 0, noHost = 0;
  const int32_t count = Links->Count();
  // Links are taken from the last to the first, so the limit on collected words favours the end of
  // the message.
  for (int32_t i = count - 1; i >= 0; --i) {
    const TLinkInfo& l = Links->Item(i)->Info;
    if (Dico) {
      if (!BlockIsEmpty(l.host)) Dico->CountMatches("BlackHrefDomain", l.host, false);
      Dico->CountMatches("BlackHrefUrl", l.whole, false);
    }
    const bool web = l.scheme == usHttp || l.scheme == usHttps || l.scheme == usFtp;
    // A user name before the host makes a link look like another site. With a password as well it
    // is treated as a real login and not counted.
    if (web && !BlockIsEmpty(l.user) && BlockIsEmpty(l.password)) userInLink = true;
    if (l.scheme == usMailto) {
      // Mail links are counted and then left out of the host tests. They remain in `count`, so one
      // of them is enough to prevent the "IP URL" cause below.
      ++NoHostLinkCount;
      continue;
    }
    const bool ip = BlockIsIPv4(l.host);
    // A bare .biz or .info host followed directly by a query weighs two units, worth 100 points; a
    // bare numeric host weighs one, worth 50.
    if (!BlockStartsWith(l.host, "www.") && BlockIsEmpty(l.path) && BlockIsEmpty(l.document) && !BlockIsEmpty(l.query) &&
        (BlockEndsWith(l.host, ".biz") || BlockEndsWith(l.host, ".info")))
      suspicion += 2;
    if (ip && BlockIsEmpty(l.path) && BlockIsEmpty(l.document)) suspicion += 1;
    if (ip) ++ipLinks;
    // At most 512 words are kept, tested again in the inner loop because a single link can hold
    // many.
    if (wordStore.size() < 512) {
      for (const TBlock& part : {l.path, l.document, l.query}) {
        TBlockList tmp;
        BlockSplitToList(part, tmp, ccWordDelims | ccDash | ccSign | ccEqual | ccDot);
        for (int32_t k = 0; k < tmp.Count() && wordStore.size() < 512; ++k)
          if (!BlockIsEmpty(tmp.GetBlock(k))) wordStore.push_back(BlockToString(tmp.GetBlock(k)));
      }
    }
    // `HttpLinkCount` is the total for the message, so with six or more web links these tests are
    // skipped for all of them, not just from the sixth on.
    if (HttpLinkCount < 6) {
      if (LinkLooksSuspicious(l)) early = true;
      if (l.scheme == usHttp && BlockCountChar(l.host, '.') < 2 && (!BlockIsEmpty(l.path) || !BlockIsEmpty(l.document)))
        ++noHost;
    }
    if ((l.scheme == usHttp || l.scheme == usHttps) &&
        (BlockContains(l.whole, "<.") || BlockContains(l.whole, "< .") || BlockContains(l.whole, ">.") ||
         BlockContains(l.whole, "> .")))
      suspicion += 2;
  }
  linkWords.AssignStrings(wordStore);
  if (userInLink) Spam.Add(99, "user in link");
  if (suspicion > 0) Spam.Add(50 * suspicion, "Suspicious URL");
  // Every link must be numeric, and there must be two or three of them. One alone has been weighed
  // above, and longer lists are left alone.
  if (ipLinks == count && (ipLinks == 2 || ipLinks == 3)) Spam.Add(100, "IP URL");
  if (early && !EarlySpring) {
    EarlySpring = true;
    Spam.Add(127, "Early spring");
  }
  // Applies only when each web link lacks a host label, so one normal link clears the message.
  if (noHost > 0 && noHost == HttpLinkCount) Spam.Add(30, "no host url");
  SectionHits("BlackHrefDomain", false, "<%s> in href");
  SectionHits("BlackHrefUrl", false, "<%s> in href");
  if (Dico && linkWords.Count() > 0) {
    if (Dico->MatchWordList("HrefWords", linkWords, 0, TBlock{}) > 0) {
      Dico->ResetTolerantHits("HrefWords");
      SectionHits("HrefWords", false, "<%s> in url");
    }
    SectionWords("Blackwords", linkWords, "<%s> in url", true, false);
  }
  // Two text links to one domain under two different hosts, each beginning with a random label of
  // three letters. "www" is excluded, being the common label of that length.
  if (TextCtx.Links.Count() == 2 && count >= 2) {
    const TLinkInfo& a = Links->Item(0)->Info;
    const TLinkInfo& b = Links->Item(1)->Info;
    TBlock la, lb;
    if (a.scheme == usHttp && b.scheme == usHttp && BlockSameBlock(a.domain, b.domain) && !BlockSameBlock(a.host, b.host) &&
        BlockCountChar(a.host, '.') >= 2 && BlockCountChar(b.host, '.') >= 2 && !BlockIsIPv4(a.host) &&
        !BlockIsIPv4(b.host) && HostFirstLabel(a, la) && HostFirstLabel(b, lb) && la.length == 3 && lb.length == 3 &&
        !BlockSameText(la, "www") && !BlockSameText(lb, "www"))
      Spam.Add(100, "forged links");
  }
  if (count > 0 && Recipients.size() == 1 && BlockPosChar(Recipients[0].address, '@') > 0) {
    const std::string address = LowerCopy(BlockView(Recipients[0].address));
    const size_t at = address.find('@');
    // The simpler disguise: the address as it is, with "!" in place of "@".
    const std::string bang = address.substr(0, at) + "!" + address.substr(at + 1);
    // The second disguise is a letter table: "a" to "j" run backwards to "j" to "a", and "k" to
    // "z" become "Z" down to "K". So "bob" turns into "iVi". The dot becomes a comma and "@"
    // becomes a dot; digits and other signs stay.
    std::string coded;
    for (char c : address) {
      if (c == '.') coded += ',';
      else if (c == '@') coded += '.';
      else if (c >= 'a' && c <= 'j') coded += static_cast<char>('j' - (c - 'a'));
      else if (c >= 'k' && c <= 'z') coded += static_cast<char>('Z' - (c - 'k'));
      else coded += c;
    }
    for (int32_t i = 0; i < count; ++i) {
      const TLinkInfo& l = Links->Item(i)->Info;
      // The address travels in the query when there is one, otherwise in the document name.
      const TBlock where = BlockIsEmpty(l.query) ? l.document : l.query;
      // The coded form mixes small letters and capitals by rule, so it is searched with exact
      // case.
      if (BlockContains(where, bang) || BlockContainsExact(where, coded)) {
        Spam.Add(150, "Coded email in url");
        break;
      }
    }
  }
}

// Compares what links show with where they lead. Senders on the phishing list, and one domain
// handled first, are judged strictly and get a fresh verdict; for others one mismatch adds 90
// points and ends the rule.
void TqzMsg::Rule26() {
  if (!Links) return;
  const TBlock fromDomain = DomainOf(FromMb.address);
  if (BlockContains(fromDomain, "ebay.")) {
    bool phishing = false;
    for (int32_t i = 0; i < Links->Count() && !phishing; ++i) {
      const TLink* l = Links->Item(i);
      phishing = BlockContains(l->Text, "ebaylsapi.dll") || BlockContains(l->Text, "ebaylsapl.dll") ||
                 BlockContains(l->Info.host, ".ebay.") || BlockIsIPv4(l->Info.host) ||
                 BlockContains(l->Info.whole, "ebaylsapi.dll") || BlockContains(l->Info.whole, "ebaylsapl.dll");
    }
    if (phishing) {
      // The earlier score is thrown away, credits included, because a good imitation earns many of
      // the credits of the real sender. The agent text is kept.
      const std::string agent = Spam.agent;
      Spam.Clear();
      Spam.agent = agent;
      Spam.Add(400, "Ebay Phishing");
    }
    // Returns whether or not something was found, so the general tests below don't run for this
    // sender.
    return;
  }
  const TKwEntry* e = nullptr;
  const bool listed = Dico && !BlockIsEmpty(FromMb.address) && Dico->FindMaskEntry("PhishingSenders", FromMb.address, e);
  if (!listed) {
    for (int32_t i = 0; i < Links->Count(); ++i) {
      const TLink* l = Links->Item(i);
      TBlock text = l->Text;
      BlockTrim(text);
      // Only a visible text that is itself a web address makes a promise that the target can
      // break.
      if (!IsWebHost(text)) continue;
      TLinkInfo t;
      ParseUrl(text, t);
      // The text shows a secure address while the link leads to one that isn't.
      if (t.scheme == usHttps && l->Info.scheme != usHttps) {
        Spam.Add(90, "Forged HTTPS");
        return;
      }
      if (BlockIsIPv4(l->Info.host) && !BlockIsIPv4(t.host)) {
        Spam.Add(90, "Forged ip Link");
        return;
      }
      // A different host is common in honest mail that counts clicks, so it is a fault only when
      // the shown host is on the list of names worth forging.
      if (!BlockSameBlock(l->Info.host, t.host) && Dico && !BlockIsEmpty(t.host) &&
          Dico->FindMaskEntry("ForgedDomains", t.host, e)) {
        Spam.Add(90, "Forged Link");
        return;
      }
    }
    return;
  }
  TBlock base = fromDomain;
  std::string baseDomain = BlockToString(base);
  {
    // Keeps the last two labels of the sender's domain: "mail.bank.com" becomes "bank.com". A
    // domain with fewer than two dots stays whole.
    const size_t last = baseDomain.rfind('.');
    // A dot at place 0 has nothing before it, and `last - 1` would wrap around to the largest
    // value and search the whole string again.
    const size_t prev = last == std::string::npos || last == 0 ? std::string::npos : baseDomain.rfind('.', last - 1);
    if (prev != std::string::npos) baseDomain = baseDomain.substr(prev + 1);
  }
  // A listed sender writes to its customers one by one, so more than two recipients are enough for
  // the verdict, whatever the links are.
  bool verdict = Recipients.size() > 2;
  for (int32_t i = 0; i < Links->Count(); ++i) {
    const TLink* l = Links->Item(i);
    TBlock text = l->Text;
    BlockTrim(text);
    // Signs of a disguised target: a numeric host, a second "//", a port, or the sender's domain
    // followed by another dot, which makes it a mere prefix of a longer host.
    bool bad = BlockIsIPv4(l->Info.host) || BlockCountText(l->Info.whole, "//") > 1 || !BlockIsEmpty(l->Info.port) ||
               BlockContains(l->Info.host, baseDomain + ".");
    if (!bad && IsWebHost(text)) {
      TLinkInfo t;
      ParseUrl(text, t);
      bad = (t.scheme == usHttps && l->Info.scheme != usHttps) || !BlockSameBlock(t.host, l->Info.host);
    }
    verdict = verdict || bad;
  }
  if (verdict) {
    const std::string agent = Spam.agent;
    Spam.Clear();
    Spam.agent = agent;
    Spam.Add(400, "Phishing");
  }
}

// Takes the average weight of the top-level domains over text links and pictures, so many links to
// one domain don't multiply the points.
void TqzMsg::Rule34() {
  if (!Dico) return;
  const char* section = AcceptCyrillic() ? "tld-ru" : "tld";
  const TKwSection* s = Dico->FindSection(section);
  const TKwEntry* entries = s ? Dico->SectionEntries(s) : nullptr;
  if (!entries) return;
  int32_t sum = 0, hits = 0;
  const auto look = [&](const TLinkInfo& l) {
    if (l.scheme == usMailto || BlockIsEmpty(l.tld)) return;
    // Every entry equal to the domain counts, so a domain listed with weight 0 adds a hit without
    // points and lowers the average.
    for (uint32_t i = 0; i < s->entryCount; ++i)
      if (BlockSameBlock(Dico->EntryText(entries + i), l.tld)) {
        sum += entries[i].score;
        ++hits;
      }
  };
  for (int32_t i = 0; Links && i < Links->Count(); ++i) look(Links->Item(i)->Info);
  for (int32_t i = 0; i < Html.ImageLinks.Count(); ++i) look(Html.ImageLinks.Item(i)->Info);
  // The division drops the fraction: weights of 50, 50 and 0 give 33. An average that falls to 0
  // adds nothing.
  if (hits > 0 && sum / hits != 0) Spam.Add(sum / hits, "Url TLD");
}

// Pictures are examined only when the message has no other links; the two lists are never both
// searched.
void TqzMsg::Rule36() {
  const bool links = Links && Links->Count() > 0;
  if (!links && Html.ImageLinks.Count() == 0) return;
  const TLinkList& list = links ? *Links : Html.ImageLinks;
  std::set<std::string> seen;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TBlock domain = list.Item(i)->Info.domain;
    // `insert` reports whether the domain is new, so each one is looked up once, whatever its case
    // and however often it is linked.
    if (BlockIsEmpty(domain) || !seen.insert(LowerCopy(BlockView(domain))).second) continue;
    if (IsBlackDomain(domain)) {
      // One listed domain is enough: the points are added once, the flag is set for the rest of
      // the class, and the search ends.
      Spam.Add(507, "Summer");
      BlackDomain = true;
      return;
    }
  }
}

void TqzMsg::Rule37() {
  if (!Dico || UnsubLinks.empty()) return;
  TBlockList words;
  words.AssignStrings(UnsubLinks);
  const TKwEntry* e = nullptr;
  if (Dico->MatchSkeleton("Unsub", words, e) && e) Spam.Add(e->score, "Unsub " + BlockToString(Dico->EntryText(e)));
}

// Each listed number adds 400 points, so a message with two of them gets 800. Numbers that
// couldn't be put in normal form are skipped.
void TqzMsg::Rule40() {
  for (const TBlockPhone& phone : Phones)
    if (!phone.Normalized.empty() && IsSpamPhone(BlockFromString(phone.Normalized))) Spam.Add(400, "Illegal Phone");
}
