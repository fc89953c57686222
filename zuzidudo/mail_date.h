// Dates of mail headers (RFC 822 and the many ways spammers write them),
// Unix seconds, and dates read by a digit mask. Date-times are days since
// 1899-12-30 with the time as the fraction.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "zuzidudo/block.h"

using TDateTime = double;

struct TMailDate {
  TBlock text;
  TDateTime utc = -1;
  int64_t utcSeconds = 0;  // 64 bits: dates past 2038 keep their value
  TDateTime local = -1;  // as written
  int64_t localSeconds = 0;
  int32_t zone = 0;  // hours and minutes: +0200 is 200
  bool zoned = false;  // a zone was written, by offset or by name
  uint8_t suspicious = 0;
  uint8_t weekday = 0;  // 1 Sunday ... 7 Saturday, 0 none
};

struct TStrValue {
  const char* name;
  int32_t value;
};
using TTimeZone = TStrValue;

// The clock behind "the current date" (UTC); tests set a fixed one. An empty
// function restores the system clock.
void SetMailDateClock(std::function<TDateTime()> clock);
TDateTime MailDateNow();

void ClearMailDate(TMailDate& date);
// Folds the text in place (accents removed) while reading it.
void ParseMailDate(const TBlock& text, TMailDate& date);

int64_t DateTimeToUnixTime(TDateTime d);
TDateTime UnixTimeToDateTime(int64_t seconds);
// False for an impossible date (year 1 to 9999).
bool TryEncodeDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                       TDateTime& result);
// A system file time: 100-nanosecond steps since 1601-01-01 UTC.
int64_t FileTimeToUnixTime(uint64_t fileTime);
bool FileTimeInRange(uint64_t fileTime, TDateTime& date, TDateTime latest, TDateTime earliest);
bool WithinSeconds(int64_t limit, TDateTime a, TDateTime b);
// Mask fields: yyyy yy mm dd hh nn ss; any other mask byte must be equal.
bool ParseDateMask(std::string_view mask, const TBlock& text, int64_t& seconds);
