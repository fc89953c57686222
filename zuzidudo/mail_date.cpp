#include "zuzidudo/mail_date.h"

#include <chrono>
#include <cmath>
#include <climits>
#include <cstring>

namespace {

constexpr double kUnixEpoch = 25569;  // 1970-01-01 as a date-time

// Abbreviations, then the full English, French and German names (accents
// are folded away before the lookup).
const TStrValue kMonths[] = {
    {"jan", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4}, {"may", 5}, {"jun", 6}, {"jul", 7}, {"aug", 8},
    {"sep", 9}, {"sept", 9}, {"oct", 10}, {"nov", 11}, {"dec", 12}, {"ago", 8}, {"okt", 10}, {"dez", 12},
    {"january", 1}, {"february", 2}, {"march", 3}, {"april", 4}, {"june", 6}, {"july", 7}, {"august", 8},
    {"september", 9}, {"october", 10}, {"november", 11}, {"december", 12},
    {"janvier", 1}, {"fevrier", 2}, {"mars", 3}, {"avril", 4}, {"mai", 5}, {"juin", 6}, {"juillet", 7},
    {"aout", 8}, {"septembre", 9}, {"octobre", 10}, {"novembre", 11}, {"decembre", 12},
    {"januar", 1}, {"februar", 2}, {"marz", 3}, {"maerz", 3}, {"juni", 6}, {"juli", 7}, {"oktober", 10},
    {"dezember", 12}};

const TStrValue kWeekdays[] = {
    {"sun", 1}, {"mon", 2}, {"tue", 3}, {"wed", 4}, {"thu", 5}, {"fri", 6}, {"sat", 7},
    {"sunday", 1}, {"monday", 2}, {"tuesday", 3}, {"wednesday", 4}, {"thursday", 5}, {"friday", 6},
    {"saturday", 7}, {"dim", 1}, {"lun", 2}, {"mar", 3}, {"mer", 4}, {"jeu", 5}, {"ven", 6}, {"sam", 7},
    {"dimanche", 1}, {"lundi", 2}, {"mardi", 3}, {"mercredi", 4}, {"jeudi", 5}, {"vendredi", 6},
    {"samedi", 7}};

const TTimeZone kZones[] = {{"GMT", 0},    {"UT", 0},     {"UTC", 0},    {"EDT", -400}, {"EST", -500}, {"CDT", -500},
                            {"CST", -600}, {"MDT", -600}, {"MST", -700}, {"PDT", -700}, {"PST", -800}};

template <size_t N>
bool Lookup(const TStrValue (&table)[N], const TBlock& token, int32_t& value) {
  for (const TStrValue& e : table) {
    if (BlockSameText(token, e.name)) {
      value = e.value;
      return true;
    }
  }
  return false;
}

std::function<TDateTime()>& Clock() {
  static std::function<TDateTime()> clock;
  return clock;
}

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1970-01-01
}

bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t DaysInMonth(int32_t y, int32_t m) {
  static const int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

int32_t CurrentYear() {
  const int64_t days = static_cast<int64_t>(std::floor(MailDateNow() - kUnixEpoch));
  // Civil year from days since 1970.
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return static_cast<int32_t>(yoe + era * 400 + (month <= 2));
}

bool AllDigits(const TBlock& t) { return BlockIsAllClass(t, ccDigit); }

int32_t Digits(const char* p, int n) {
  int32_t v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

int32_t ToInt(const TBlock& t) {
  int64_t v = BlockToIntDef(t, 0);
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// The offset of a zone written as hours and minutes, in days.
double ZoneDays(int32_t zone) {
  const int32_t hours = zone / 100;
  const int32_t minutes = zone % 100;
  return (hours * 60 + minutes) / 1440.0;
}

// The time of an ISO 8601 date-time after its "T": "hh:mm", ":ss" and a
// fraction optional, then "Z" or a zone "+hh:mm", "+hhmm" or "+hh". Consumes
// what it read; false (nothing consumed) when no time stands there.
bool ReadIsoTime(TBlock& rest, int32_t& hour, int32_t& minute, int32_t& second, bool& hasZone, int32_t& zone) {
  const char* p = rest.first;
  const char* const end = rest.first + rest.length;
  const auto two = [&](int32_t& out) {
    if (end - p < 2 || p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
    out = Digits(p, 2);
    p += 2;
    return true;
  };
  int32_t h = 0, m = 0, sec = 0;
  if (!two(h) || p == end || *p != ':') return false;
  ++p;
  if (!two(m)) return false;
  if (p < end && *p == ':') {
    ++p;
    if (!two(sec)) return false;
    if (p < end && (*p == '.' || *p == ',')) {
      ++p;
      while (p < end && *p >= '0' && *p <= '9') ++p;
    }
  }
  if (h > 23 || m > 59 || sec > 59) return false;
  if (p < end && (*p == 'Z' || *p == 'z')) {
    ++p;
    zone = 0;
    hasZone = true;
  } else if (p < end && (*p == '+' || *p == '-')) {
    const int32_t sign = *p == '-' ? -1 : 1;
    const char* const at = p;
    ++p;
    int32_t zh = 0, zm = 0;
    if (two(zh)) {
      if (p < end && *p == ':') ++p;
      if (!two(zm)) zm = 0;
      if (zh <= 23 && zm <= 59) {
        zone = sign * (zh * 100 + zm);
        hasZone = true;
      } else {
        p = at;
      }
    } else {
      p = at;
    }
  }
  hour = h;
  minute = m;
  second = sec;
  BlockSkip(rest, static_cast<uint32_t>(p - rest.first));
  return true;
}

}  // namespace

void SetMailDateClock(std::function<TDateTime()> clock) { Clock() = std::move(clock); }

TDateTime MailDateNow() {
  if (Clock()) return Clock()();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return UnixTimeToDateTime(0) + std::chrono::duration<double>(now).count() / 86400.0;
}

void ClearMailDate(TMailDate& date) { date = TMailDate{}; }

int64_t DateTimeToUnixTime(TDateTime d) {
  // Settle to the millisecond first: a date-time made of whole seconds must
  // not lose one to the rounding of the fraction.
  const double ms = std::round((d - kUnixEpoch) * 86400000.0);
  return static_cast<int64_t>(std::trunc(ms / 1000.0));
}

TDateTime UnixTimeToDateTime(int64_t seconds) { return static_cast<double>(seconds) / 86400.0 + kUnixEpoch; }

bool TryEncodeDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                       TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
  result = static_cast<double>(DaysFromCivil(year, month, day)) + kUnixEpoch + (hour * 3600 + minute * 60 + second) / 86400.0;
  return true;
}

void ParseMailDate(const TBlock& text, TMailDate& date) {
  ClearMailDate(date);
  date.text = text;
  if (BlockIsEmpty(text)) return;
  TBlock rest = text;
  BlockTrimLeft(rest);
  BlockTranslate(rest, FoldAscii);

  int32_t day = 0, month = 0, year = 0;
  int32_t hour = 0, minute = 0, second = 0;
  bool hasTime = false, hasZone = false, pmDone = false;
  int32_t sign = 0;
  const int32_t yearLimit = CurrentYear() % 100 + 1;
  auto suspicious = [&] { date.suspicious = 1; };

  while (!BlockIsEmpty(rest) && !(day && month && year && hasTime && hasZone)) {
    BlockTrimLeft(rest);
    if (BlockIsEmpty(rest)) break;
    const char c = *rest.first;
    if (c == '(' || c == '<' || c == '[') {
      const char close = c == '(' ? ')' : c == '<' ? '>' : ']';
      const int32_t at = BlockPosChar(rest, close);
      BlockSkip(rest, at < 0 ? rest.length : static_cast<uint32_t>(at) + 1);
      continue;
    }
    // The ISO form year-month-day.
    if (!day && !month && !year && rest.length >= 8 && AllDigits(BlockSub(rest, 0, 4)) && rest.first[4] == '-') {
      uint32_t i = 5;
      int32_t parts[2] = {0, 0};
      bool ok = true;
      for (int k = 0; k < 2 && ok; ++k) {
        uint32_t digits = 0;
        while (i < rest.length && digits < 3 && rest.first[i] >= '0' && rest.first[i] <= '9') {
          parts[k] = parts[k] * 10 + (rest.first[i] - '0');
          ++i;
          ++digits;
        }
        ok = digits >= 1 && digits <= 2 && (k == 1 || (i < rest.length && rest.first[i] == '-'));
        if (ok && k == 0) ++i;
      }
      ok = ok && (i == rest.length || !(rest.first[i] >= '0' && rest.first[i] <= '9'));
      if (ok && parts[0] >= 1 && parts[0] <= 12 && parts[1] >= 1 && parts[1] <= 31) {
        year = ToInt(BlockSub(rest, 0, 4));
        month = parts[0];
        day = parts[1];
        BlockSkip(rest, i);
        if (rest.length && (*rest.first == 'T' || *rest.first == 't')) {
          BlockSkip(rest, 1);
          if (ReadIsoTime(rest, hour, minute, second, hasZone, date.zone)) hasTime = true;
        }
        continue;
      }
    }
    const bool dateKnown = day && month && year;
    // A time written with dots ("10.00.00") once the date is known.
    if (dateKnown && !hasTime && rest.length >= 8 && rest.first[2] == '.' && rest.first[5] == '.' &&
        AllDigits(BlockSub(rest, 0, 2)) && AllDigits(BlockSub(rest, 3, 2)) && AllDigits(BlockSub(rest, 6, 2)) &&
        (rest.length == 8 || !(rest.first[8] >= '0' && rest.first[8] <= '9'))) {
      const int32_t hv = Digits(rest.first, 2), mv = Digits(rest.first + 3, 2), sv = Digits(rest.first + 6, 2);
      if (hv <= 23 && mv <= 59 && sv <= 59) {
        hour = hv;
        minute = mv;
        second = sv;
        hasTime = true;
        BlockSkip(rest, 8);
        continue;
      }
    }
    uint32_t n = 0;
    while (n < rest.length) {
      const char x = rest.first[n];
      if (x == ' ' || x == '\t' || x == '\r' || x == '\n' || x == '.' || x == ',' || (x == '-' && !dateKnown)) break;
      ++n;
    }
    const TBlock token = BlockSub(rest, 0, n);
    BlockSkip(rest, n < rest.length ? n + 1 : n);
    if (token.length == 0) {
      suspicious();
      continue;
    }
    if (token.length == 1 && (*token.first == '+' || *token.first == '-')) {
      sign = *token.first == '-' ? -1 : 1;
      continue;
    }
    if (BlockIsAllClass(token, ccLower | ccUpper)) {
      int32_t v = 0;
      if (!month && Lookup(kMonths, token, v)) {
        month = v;
      } else if (!date.weekday && Lookup(kWeekdays, token, v)) {
        date.weekday = static_cast<uint8_t>(v);
      } else if (hasTime && !hasZone && Lookup(kZones, token, v)) {
        date.zone = v;
        hasZone = true;
      } else if (hasTime && !pmDone && BlockSameText(token, "pm")) {
        // Twelve o'clock pm is noon already.
        if (hour < 12) hour += 12;
        pmDone = true;
      }
      continue;
    }
    if (BlockIsAllClass(token, ccDigit | ccColon) && BlockCountChar(token, ':') > 0) {
      const uint32_t colons = BlockCountChar(token, ':');
      if (hasTime || colons > 2) {
        suspicious();
        continue;
      }
      TBlock parts = token;
      const TBlock h = BlockCutAtChar(parts, ':');
      const TBlock m = BlockCutAtChar(parts, ':');
      const TBlock s = colons == 2 ? parts : TBlock{};
      if (colons == 2 ? !(day && month) : !(day && month && year)) suspicious();
      const bool valid = AllDigits(h) && AllDigits(m) && (colons == 1 || AllDigits(s)) && h.length <= 2 &&
                         m.length <= 2 && s.length <= 2;
      const int32_t hv = ToInt(h), mv = ToInt(m), sv = colons == 2 ? ToInt(s) : 0;
      if (!valid || hv > 23 || mv > 59 || sv > 59) {
        suspicious();
        continue;
      }
      hour = hv;
      minute = mv;
      second = sv;
      hasTime = true;
      continue;
    }
    if ((token.length == 8 || token.length == 10) && token.first[2] == '/' && token.first[5] == '/' && !day && !month &&
        !year) {
      const TBlock d = BlockSub(token, 0, 2), m = BlockSub(token, 3, 2), y = BlockSub(token, 6, token.length - 6);
      if (AllDigits(d) && AllDigits(m) && AllDigits(y)) {
        day = ToInt(d);
        month = ToInt(m);
        year = ToInt(y) + (y.length == 2 ? 2000 : 0);
        continue;
      }
    }
    if (!AllDigits(token)) {
      if (token.length == 5 && (*token.first == '+' || *token.first == '-') && BlockIsAllClass(token, ccDigit | ccSign) &&
          !hasZone) {
        const int32_t v = ToInt(token);
        if (v >= -2399 && v <= 2399) {
          date.zone = v;
          hasZone = true;
          if (!hasTime) suspicious();
          continue;
        }
      }
      suspicious();
      continue;
    }
    const int32_t v = ToInt(token);
    if (!hasZone && token.length == 4 && year && sign && sign * v >= -2399 && sign * v <= 2399) {
      date.zone = sign * v;
      hasZone = true;
      sign = 0;
      if (!hasTime) suspicious();
    } else if (!day && v >= 1 && v <= 31) {
      day = v;
    } else if (!month && v >= 1 && v <= 12) {
      month = v;
    } else if (year) {
      suspicious();
    } else if (v >= 1970) {
      year = v;
    } else if (v >= 0 && v <= yearLimit) {
      year = 2000 + v;
    } else if (v >= 70 && v < 100) {
      year = 1900 + v;
    } else {
      suspicious();
    }
  }

  TDateTime local;
  bool dated = false;
  if (day && month && TryEncodeDateTime(year, month, day, hour, minute, second, local)) {
    dated = true;
    date.local = local;
    date.utc = local - ZoneDays(date.zone);
    date.localSeconds = DateTimeToUnixTime(date.local);
    date.utcSeconds = DateTimeToUnixTime(date.utc);
  }
  date.zoned = hasZone;
  // A date-time before 1899-12-30 is negative and still a date.
  if (!dated || date.utc > MailDateNow() + 10) date.suspicious = 1;
}

int64_t FileTimeToUnixTime(uint64_t fileTime) {
  constexpr uint64_t kTicks = 10000000;
  constexpr uint64_t kEpochDiff = 11644473600ULL;  // seconds from 1601 to 1970
  const uint64_t seconds = fileTime / kTicks;
  if (fileTime == 0 || seconds < kEpochDiff) return 0;
  return static_cast<int64_t>(seconds - kEpochDiff);
}

bool FileTimeInRange(uint64_t fileTime, TDateTime& date, TDateTime latest, TDateTime earliest) {
  date = 0;
  const int64_t seconds = FileTimeToUnixTime(fileTime);
  if (seconds == 0) return false;
  date = UnixTimeToDateTime(seconds);
  if (latest > 0 && date > latest) return false;
  return earliest <= 0 || date >= earliest;
}

bool WithinSeconds(int64_t limit, TDateTime a, TDateTime b) {
  const int64_t sa = std::llround(a * 86400.0);
  const int64_t sb = std::llround(b * 86400.0);
  return (sa > sb ? sa - sb : sb - sa) <= limit;
}

bool ParseDateMask(std::string_view mask, const TBlock& text, int64_t& seconds) {
  seconds = 0;
  if (mask.empty() || !text.first || text.length < mask.size()) return false;
  int32_t year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  const char* t = text.first;
  size_t i = 0;
  auto field = [&](size_t n, int32_t lo, int32_t hi, int32_t& out) {
    for (size_t k = 0; k < n; ++k)
      if (t[i + k] < '0' || t[i + k] > '9') return false;
    const int32_t v = Digits(t + i, static_cast<int>(n));
    if (v < lo || v > hi) return false;
    out = v;
    i += n;
    return true;
  };
  while (i < mask.size()) {
    const std::string_view m = mask.substr(i);
    bool ok;
    if (m.substr(0, 4) == "yyyy") {
      ok = field(4, 0, 9999, year);
    } else if (m.substr(0, 2) == "yy") {
      ok = field(2, 0, 99, year);
      if (ok) year += year < 70 ? 2000 : 1900;
    } else if (m.substr(0, 2) == "mm") {
      ok = field(2, 1, 12, month);
    } else if (m.substr(0, 2) == "dd") {
      ok = field(2, 1, 31, day);
    } else if (m.substr(0, 2) == "hh") {
      ok = field(2, 0, 23, hour);
    } else if (m.substr(0, 2) == "nn") {
      ok = field(2, 0, 59, minute);
    } else if (m.substr(0, 2) == "ss") {
      ok = field(2, 0, 59, second);
    } else {
      ok = t[i] == mask[i];
      ++i;
    }
    if (!ok) return false;
  }
  TDateTime d;
  if (!TryEncodeDateTime(year, month, day, hour, minute, second, d)) return false;
  seconds = DateTimeToUnixTime(d);
  return true;
}
