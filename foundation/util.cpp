/*
 * Small helpers that the rest of the program calls: content checks, date arithmetic, text
 * splitting and replacing, URL and Base64 coding, and file work. Text is handled byte by byte in
 * Windows-1252, while the functions that touch the disk take QString paths and pass them through
 * special_folders::ToNative first. Dates are doubles counting days, with the time of day as the
 * fraction, and 0 doubles as the answer for a date that could not be read. The larger functions
 * are built on the small ones: ParseDate, for instance, runs through TrimText, SplitText,
 * MonthFromText and EncodeDate. Lasting state is limited to lookup tables, the per-thread cache of
 * CurrentLocalSecond and the members of TLogLineWriter, which opens its file at the first Append
 * and keeps it open until Close.
 */
#include "foundation/util.h"
#include "platform/safe_file.h"

#include "foundation/text_kernel.h"
#include "platform/cp1252.h"
#include "platform/process_messages.h"
#include "platform/special_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An empty text passes, so callers that need digits must check the length themselves, as
// IsPostalCode does.
bool AllDigits(std::string_view s)
{
    for (char c : s)
        if (!IsDigit(c))
            return false;
    return true;
}

// As a strict StrToInt: optional sign, at least one digit, nothing else.
bool ParseWholeNumber(std::string_view s, long long& value)
{
    // value is written only on success; after a false return the caller still has what it put
    // there.
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i == s.size())
        return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        // The limit is tested before the multiplication: while v is at most (LLONG_MAX - 9) / 10,
        // v * 10 + 9 still fits, so the sum below cannot overflow.
        if (!IsDigit(s[i]) || v > (LLONG_MAX - 9) / 10)
            return false;
        v = v * 10 + (s[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

// An empty find gives npos here, unlike string_view::find, which would report a match at once. A
// start beyond the end also gives npos, because the loop condition fails straight away.
std::size_t FindNoCaseAscii(std::string_view text, std::string_view find, std::size_t from)
{
    if (find.empty() || text.size() < find.size())
        return std::string_view::npos;
    for (std::size_t i = from; i + find.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < find.size() && CharLowerAscii(text[i + k]) == CharLowerAscii(find[k]))
            ++k;
        if (k == find.size())
            return i;
    }
    return std::string_view::npos;
}

// Starts from a table where each byte maps to itself, then overrides the listed letters. from and
// to are parallel: the 25 bytes and the 25 letters must stay in the same order, and the loop count
// must change with them.
constexpr std::array<unsigned char, 256> MakeAccentMap()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    // ç é è ê ë à â ä ù û ü î ï ô ö Â Ê Î Ô Û Ä Ë Ï Ö Ü
    const unsigned char from[] = {0xE7, 0xE9, 0xE8, 0xEA, 0xEB, 0xE0, 0xE2, 0xE4, 0xF9, 0xFB, 0xFC, 0xEE, 0xEF,
                                  0xF4, 0xF6, 0xC2, 0xCA, 0xCE, 0xD4, 0xDB, 0xC4, 0xCB, 0xCF, 0xD6, 0xDC};
    const char to[] = "ceeeeaaauuuiiooAEIOUAEIOU";
    for (int i = 0; i < 25; ++i)
        t[from[i]] = static_cast<unsigned char>(to[i]);
    return t;
}
constexpr auto kAccentMap = MakeAccentMap();

// Â Ê Î Ô Û Ä Ë Ï Ö Ü to their lower-case forms (0x20 above).
inline char LowerCapitalAccent(char c)
{
    switch (CharByte(c)) {
    case 0xC2: case 0xCA: case 0xCE: case 0xD4: case 0xDB:
    case 0xC4: case 0xCB: case 0xCF: case 0xD6: case 0xDC:
        return char(CharByte(c) + 0x20);
    default:
        return c;
    }
}

// The two lists are paired by index, as ToggleBooleanText answers with the word at the same place
// in the other list. "n" stands twice to face both "y" and "o"; the search stops at the first one,
// so "n" toggles to "y".
const char* const kYesWords[7] = {"1", "y", "o", "yes", "oui", "true", "vrai"};
const char* const kNoWords[7] = {"0", "n", "n", "no", "non", "false", "faux"};

// Each month fills a cell of ten characters, padded with "$", in all three lists. MonthFromText
// divides the position of a match by 10, so a cell of another width would shift the months after
// it.
const char kMonthsShort[] =
    "jan$$$$$$$feb$$$$$$$mar$$$$$$$apr$$$$$$$may$$$$$$$jun$$$$$$$jul$$$$$$$aug$$$$$$$sep$$$$$$$oct$$$$$$$nov$$$$$$$dec$$$$$$$";
const char kMonthsLong[] =
    "january$$$february$$march$$$$$april$$$$$may$$$$$$$june$$$$$$july$$$$$$august$$$$september$october$$$november$$december$$";
const char kMonthsFrench[] =
    "janvier$$$fevrier$$$mars$$$$$$avril$$$$$mai$$$$$$$juin$$$$$$juillet$$$aout$$$$$$septembre$octobre$$$novembre$$decembre$$";
// ParseDate looks up three-letter pieces here. They were cut at spaces and hold none, so a match
// is a whole day name and cannot straddle two.
const char kWeekdays[] = "mon tue wed thu fri sat sun";

const char kEmailForbidden[] = "()<>@,;:\\\"[]\t";
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr long long kMsPerDay = 86400000LL;
// Taking this away from a Qt Julian day gives the day count of a TDateTime: Julian day 2415021
// becomes 2.
constexpr qint64 kJulianDay18991230 = 2415019;

}  // namespace

// ---- Content checks ---------------------------------------------------------

bool AllCharsIn(std::string_view text, std::string_view set)
{
    // An empty text passes. IsPhoneNumber makes up for it by counting digits, and MonthFromText by
    // calling ParseWholeNumber, which wants at least one.
    for (char c : text)
        if (set.find(c) == std::string_view::npos)
            return false;
    return true;
}

// Looks at the characters, not at their order: "1-2.+" passes. Code that needs a value still has
// to parse the text.
bool IsNumericText(std::string_view text) { return AllCharsIn(text, "0123456789.-+"); }

int CountChar(char c, std::string_view text)
{
    int n = 0;
    for (char x : text)
        n += x == c;
    return n;
}

int CountCharsIn(std::string_view text, std::string_view set)
{
    int n = 0;
    for (char x : text)
        n += set.find(x) != std::string_view::npos;
    return n;
}

// Shared by both utility modules; the second one lets a tab through.
// Runs over whole recipient lists, so it allocates only in the rare
// CompuServe case.
bool CheckEmailSyntax(std::string_view text, bool allowTab)
{
    // Control bytes (CR, LF, NUL...) would reach SMTP commands and headers.
    std::size_t at = std::string_view::npos;
    // One pass refuses control bytes and notes where the single "@" stands, so the mailbox and the
    // domain can be cut without another search.
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (CharByte(c) < 0x20 && !(allowTab && c == '\t'))
            return false;
        if (c == '@') {
            if (at != std::string_view::npos)
                return false;  // a second "@"
            at = i;
        }
    }
    if (at == std::string_view::npos || at == 0)  // none, or "@domain": no mailbox
        return false;
    std::string_view local = text.substr(0, at);
    std::string_view domain = text.substr(at + 1);
    // The first dot may neither open nor close the domain: ".fr" and "host." fail, "a.b.fr"
    // passes.
    std::size_t dot = domain.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot == domain.size() - 1)
        return false;
    // Declared outside the block because local may become a view of it, and the loop over both
    // parts still reads local afterwards.
    std::string replaced;
    // CompuServe mailboxes were written with a comma, which the forbidden set would refuse.
    // "12345,678" becomes "12345.678" and is accepted at once; a mailbox with other characters
    // goes on to the usual tests with its commas already turned into dots.
    if (SameTextAscii(domain, "compuserve.com")) {
        replaced = local;
        for (char& c : replaced)
            if (c == ',')
                c = '.';
        if (AllCharsIn(replaced, "0123456789.-+"))
            return true;
        local = replaced;
    }
    // Built once, at the first call that gets this far. Tab is in the set as well as below 0x20,
    // so allowTab has to be honoured in both tests.
    static const auto forbidden = [] {
        std::array<bool, 256> t{};
        for (const char* p = kEmailForbidden; *p; ++p)
            t[CharByte(*p)] = true;
        return t;
    }();
    for (std::string_view part : {local, domain})
        for (char c : part)
            if (forbidden[CharByte(c)] && !(allowTab && c == '\t'))
                return false;
    // A mailbox holding "www" in either case is refused, which catches a web address typed in
    // place of a mail address.
    return FindNoCaseAscii(local, "www", 0) == std::string_view::npos;
}

bool IsValidEmail(std::string_view text) { return CheckEmailSyntax(text, false); }

bool IsPhoneNumber(std::string_view text)
{
    // Four groups of digits with three dots would also pass the character test, so they are put
    // aside first. A French number written 01.23.45.67.89 has four dots and is not taken for one
    // of them.
    if (IsIPAddress(text) || !AllCharsIn(text, " 0123456789.()-+"))
        return false;
    int digits = 0;
    for (char c : text)
        digits += IsDigit(c);
    if (digits <= 8)
        return false;
    // At least nine digits have been counted, so the text is not empty and text[0] exists.
    if (text[0] == '+')
        return true;
    // French numbers: 01-05 by region, 06 and 07 mobiles, 08 special rates,
    // 09 numbers of internet boxes; 00 opens an international number.
    return text[0] == '0' && text.size() > 1 && IsDigit(text[1]);
}

bool IsMobileNumber(std::string_view text)
{
    if (!IsPhoneNumber(text))
        return false;
    for (std::string_view prefix : {"+336", "336", "06", "+337", "337", "07"})
        if (text.starts_with(prefix))
            return true;
    return false;
}

// Tests the shape and not the values: after trimming, digits and signs with exactly three dots.
bool IsIPAddress(std::string_view text)
{
    return IsNumericText(TrimText(text)) && CountChar('.', text) == 3;
}

// Accepts 01 to 95 and Corsica's 2A and 2B in either case. IsPostalCode hands over its first two
// characters, so a code starting with 00 or 96 is refused there too.
bool IsDepartmentNumber(std::string_view text)
{
    if (text.size() != 2)
        return false;
    if (SameTextAscii(text, "2a") || SameTextAscii(text, "2b"))
        return true;
    if (!AllDigits(text))
        return false;
    int n = (text[0] - '0') * 10 + (text[1] - '0');
    return n >= 1 && n <= 95;
}

bool IsPostalCode(std::string_view text)
{
    return text.size() == 5 && IsDepartmentNumber(text.substr(0, 2)) && AllDigits(text.substr(2));
}

bool IsDepartment(std::string_view text)
{
    if (text.size() >= 4 && text.size() <= 6 && AllDigits(text))
        return true;
    return SameTextAscii(text, "2A") || SameTextAscii(text, "2B");
}

// Goes from the last digit to the first and doubles every second one. A doubled value of 10 or
// more loses 9, which equals adding its two digits: 7 gives 14, then 5. For "18" the sum is 8 + 2
// = 10, so it is valid. An empty text sums to 0 and passes, hence the length test in IsSiret.
bool LuhnValid(std::string_view text)
{
    if (!AllDigits(text))
        return false;
    int sum = 0;
    bool twice = false;
    for (std::size_t i = text.size(); i-- > 0;) {
        int v = (text[i] - '0') * (twice ? 2 : 1);
        sum += v >= 10 ? v - 9 : v;
        twice = !twice;
    }
    return sum % 10 == 0;
}

bool IsSiret(std::string_view text)
{
    // The length is tested first, so positions 9 and 10 exist when they are read. They are the
    // first two digits of the five that follow the nine-digit company number.
    return text.size() == 14 && LuhnValid(text) && text[9] == '0' && text[10] == '0';
}

bool IsSocialSecurityNumber(std::string_view t)
{
    // 13 characters are the number alone, 15 the number with its two-digit key. The key can be
    // checked only in the longer form.
    if (t.size() != 13 && t.size() != 15)
        return false;
    if ((t[0] != '1' && t[0] != '2') || !IsDigit(t[1]) || !IsDigit(t[2]))
        return false;
    if ((t[3] != '0' && t[3] != '1') || !IsDigit(t[4]))
        return false;
    int month = (t[3] - '0') * 10 + (t[4] - '0');
    if (month < 1 || month > 12)
        return false;
    if (!IsDigit(t[5]) || !(IsDigit(t[6]) || t[6] == 'A' || t[6] == 'B'))
        return false;
    if (!AllDigits(t.substr(7, 5)))
        return false;
    if (t.size() == 13)
        return true;
    // The key is computed on digits only: Corsica's 2A and 2B count as 19
    // and 18, the usual convention of the number's issuer.
    std::string digits(t.substr(0, 13));
    // Works on a copy, so the text keeps its letter. A letter after any digit but 2 is refused
    // here, as 2A and 2B are the only such departments.
    if (digits[6] == 'A' || digits[6] == 'B') {
        if (digits[5] != '2')
            return false;
        digits[5] = '1';
        digits[6] = digits[6] == 'A' ? '9' : '8';
    }
    if (!AllDigits(digits) || !AllDigits(t.substr(13)))
        return false;
    // Thirteen digits do not fit in 32 bits, hence the long long. The key is 97 less the
    // remainder, so it lies between 1 and 97: a remainder of 40 asks for 57, and a remainder of 0
    // asks for 97, not 00.
    long long number = 0;
    for (char c : digits)
        number = number * 10 + (c - '0');
    int key = (t[13] - '0') * 10 + (t[14] - '0');
    return key == 97 - int(number % 97);
}

// Blanks and control bytes are dropped wherever they stand, so "FR 12 345678901" is tested as two
// letters and eleven digits. A prefix outside the table is refused.
bool IsEuVatNumber(std::string_view text)
{
    static const struct { const char* prefix; int digits; } kPrefixes[] = {
        {"DE", 9}, {"AT", 9}, {"BE", 9}, {"DK", 8}, {"ES", 9}, {"FI", 8}, {"FR", 11}, {"GB", 9},
        {"EL", 9}, {"IE", 8}, {"IT", 11}, {"LU", 8}, {"NL", 12}, {"PT", 12}, {"SE", 12}};
    std::string s;
    for (char c : text)
        if (CharByte(c) > 0x20)
            s += c;
    // Two letters plus the 8 to 12 digits of the table make 10 to 14 characters. A new entry with
    // another digit count needs these limits widened. The lower one also guarantees that prefix[0]
    // and prefix[1] exist.
    if (s.size() < 10 || s.size() > 14)
        return false;
    std::string prefix = UpperAscii(s.substr(0, 2));
    if (!(prefix[0] >= 'A' && prefix[0] <= 'Z' && prefix[1] >= 'A' && prefix[1] <= 'Z'))
        return false;
    std::string_view rest = std::string_view(s).substr(2);
    if (!AllDigits(rest))
        return false;
    for (const auto& p : kPrefixes)
        if (prefix == p.prefix)
            return int(rest.size()) == p.digits;
    return false;
}

// ---- Dates ------------------------------------------------------------------

bool TryEncodeDate(int year, int month, int day, TDateTime& date)
{
    // date is left alone on failure. The year limits come on top of QDate::isValid, which takes
    // care of month lengths and leap years.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    date = double(QDate(year, month, day).toJulianDay() - kJulianDay18991230);
    return true;
}

// An impossible date gives 0, which is also the number of 30 December 1899. Callers that must tell
// the two apart need TryEncodeDate.
TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime d = 0;
    return TryEncodeDate(year, month, day, d) ? d : 0;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day)
{
    // Truncates towards zero, also before day 0: -1.25 is day -1 at 06:00, not day -2. DecodeTime
    // and FromQDateTime follow the same rule, and the three must change together.
    QDate d = QDate::fromJulianDay(qint64(std::trunc(date)) + kJulianDay18991230);
    year = d.year();
    month = d.month();
    day = d.day();
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    // 60LL moves the whole sum to 64 bits. The parts are not range-checked. 06:00 is 21600000 ms
    // out of 86400000, so 0.25.
    return double(((hour * 60LL + minute) * 60 + second) * 1000 + msec) / double(kMsPerDay);
}

void DecodeTime(TDateTime time, int& hour, int& minute, int& second, int& msec)
{
    double frac = std::fabs(time - std::trunc(time));
    // A time such as 10:20:30 is rarely exact as a binary fraction, so the value is rounded to the
    // nearest millisecond; cutting it off could lose one. A fraction just below 1 may then round
    // up to a full day, and the limit below keeps it at 23:59:59.999 instead of hour 24.
    long long ms = std::llround(frac * double(kMsPerDay));
    if (ms >= kMsPerDay)
        ms = kMsPerDay - 1;
    hour = int(ms / 3600000);
    minute = int(ms / 60000 % 60);
    second = int(ms / 1000 % 60);
    msec = int(ms % 1000);
}

QDateTime ToQDateTime(TDateTime value)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

TDateTime FromQDateTime(const QDateTime& value)
{
    QDate d = value.date();
    QTime t = value.time();
    TDateTime day = double(d.toJulianDay() - kJulianDay18991230);
    TDateTime tod = EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
    // Before day 0 the time is subtracted, so that the whole part remains the day: day -1 at 06:00
    // becomes -1.25, which DecodeDate and DecodeTime read back.
    return day >= 0 ? day + tod : day - tod;
}

TDateTime DateTimeNow() { return FromQDateTime(QDateTime::currentDateTime()); }

// Reads the digits at the start and ignores the rest: "12th" gives 12, "abc" gives 0. Once v
// reaches INT_MAX it stops growing, so a long run of digits cannot overflow and ends as INT_MAX.
int LeadingInt(std::string_view text)
{
    long long v = 0;
    for (std::size_t i = 0; i < text.size() && IsDigit(text[i]); ++i)
        v = v < INT_MAX ? v * 10 + (text[i] - '0') : v;
    return v > INT_MAX ? INT_MAX : int(v);
}

int MonthFromText(std::string_view text)
{
    // A number is returned as it stands, without a check for 1 to 12; in ParseDate the final
    // EncodeDate refuses a month 13.
    if (IsNumericText(text)) {
        long long v = 0;
        return ParseWholeNumber(text, v) && v >= INT_MIN && v <= INT_MAX ? int(v) : 0;
    }
    std::string t = LowerAscii(TrimText(text));
    if (t.empty())
        return 0;
    // The short names are tried first, then the English and the French ones, and the first match
    // wins. "sept" is not in the short list but stands at 80 in the long one: 80 / 10 + 1 = 9.
    // "juin" is found at 50 in the French list and gives 6. The French names are stored without
    // accents.
    for (const char* list : {kMonthsShort, kMonthsLong, kMonthsFrench}) {
        std::size_t pos = std::string_view(list).find(t);
        if (pos != std::string_view::npos)
            return int(pos / 10) + 1;
    }
    return 0;
}

// Returns 0 for whatever it cannot read. order must hold d, m and y once each, in either case; an
// empty one means "dmy".
TDateTime ParseDate(std::string_view text, std::string_view order)
{
    std::string o = LowerAscii(TrimText(order));
    if (o.empty())
        o = "dmy";
    if (o.size() != 3 || CountChar('d', o) != 1 || CountChar('m', o) != 1 || CountChar('y', o) != 1)
        return 0;
    std::string s = LowerAscii(TrimText(text));
    // A text counts as separated when one of the four marks occurs exactly twice. Otherwise it
    // must be a plain run of digits.
    bool separated = CountChar('/', s) == 2 || CountChar('-', s) == 2 || CountChar(',', s) == 2 || CountChar(' ', s) == 2;
    int day = 0, month = 0, year = 0;
    if (separated) {
        std::vector<std::string> parts = SplitText(s, " ,/-", 0);
        // Four parts mean a leading day name, after which the order is month, day, year whatever
        // the caller asked for: "fri, mar 5, 99" loses "fri" and is read as "mdy". The day name is
        // not compared with the date.
        if (parts.size() == 4) {
            if (parts[0].size() != 3 || std::string_view(kWeekdays).find(parts[0]) == std::string_view::npos)
                return 0;
            parts.erase(parts.begin());
            o = "mdy";
        }
        if (parts.size() != 3)
            return 0;
        for (int k = 0; k < 3; ++k) {
            switch (o[k]) {
            case 'd': day = LeadingInt(parts[k]); break;
            case 'm': month = MonthFromText(parts[k]); break;
            default: year = LeadingInt(parts[k]); break;
            }
        }
    } else {
        if ((s.size() != 6 && s.size() != 8) || !AllDigits(s))
            return 0;
        std::size_t pos = 0;
        for (int k = 0; k < 3; ++k) {
            // In eight digits the year takes four and the others two each; in six digits each
            // takes two. With "dmy", "050399" is cut into 05, 03 and 99.
            std::size_t width = (o[k] == 'y' && s.size() == 8) ? 4 : 2;
            int v = LeadingInt(std::string_view(s).substr(pos, width));
            pos += width;
            (o[k] == 'd' ? day : o[k] == 'm' ? month : year) = v;
        }
    }
    // LeadingInt and MonthFromText give 0 for a part they cannot read, so this also catches words
    // that are no day or month.
    if (day == 0 || month == 0)
        return 0;
    // Two-digit years are split after 20: 21 to 99 become 1921 to 1999, 0 to 20 become 2000 to
    // 2020. What is still below 1900 afterwards, such as 150, is refused.
    if (year >= 21 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 20)
        year += 2000;
    if (year <= 1899)
        return 0;
    return EncodeDate(year, month, day);
}

TDateTime ParseDateAnyOrder(std::string_view text)
{
    // The first order that yields a real date wins, so the sequence settles ambiguous texts:
    // "03/04/99" is 3 April. "03/25/99" fails as "dmy" and "ymd", because there is no month 25,
    // and is read as 25 March by "mdy".
    for (const char* order : {"dmy", "ymd", "mdy"}) {
        TDateTime d = ParseDate(text, order);
        if (d != 0)
            return d;
    }
    return 0;
}

std::string FormatDuration(TDateTime time)
{
    // Only the fraction of the day is shown: whole days and milliseconds are left out, so 1.5
    // gives 12 hours. Zero hours or minutes are skipped, but the seconds are written even when 0.
    int h, m, s, ms;
    DecodeTime(time, h, m, s, ms);
    // "1 h5 '30 \"": each figure follows the mark of the one before.
    std::string out;
    if (h)
        out += std::to_string(h) + " h";
    if (m)
        out += std::to_string(m) + " '";
    out += std::to_string(s) + " \"";
    return out;
}

// ---- Texts ------------------------------------------------------------------

std::string TrimText(std::string_view text)
{
    // Each byte up to the space counts as blank, so tabs, line ends and NUL go too. CharByte
    // matters here: accented letters are negative where char is signed and would otherwise be
    // trimmed as well.
    std::size_t b = 0, e = text.size();
    while (b < e && CharByte(text[b]) <= ' ')
        ++b;
    while (e > b && CharByte(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

std::string LowerAscii(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        c = CharLowerAscii(c);
    return s;
}

std::string UpperAscii(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        c = CharUpperAscii(c);
    return s;
}

bool SameTextAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (CharLowerAscii(a[i]) != CharLowerAscii(b[i]))
            return false;
    return true;
}

// separators is a set of single characters. Empty pieces are skipped, so "a,,b" gives two items.
// text must not point into list, whose strings are destroyed before the text is read.
void SplitText(std::string_view text, std::vector<std::string>& list, std::string_view separators, int options)
{
    list.clear();
    std::size_t start = 0;
    // Runs one step past the last character, so the end of the text closes the final piece like a
    // separator. The options apply in a fixed order: quotes, lower case, accents. A piece made of
    // quotes alone is still added, as an empty string.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && separators.find(text[i]) == std::string_view::npos)
            continue;
        if (i > start) {
            std::string piece(text.substr(start, i - start));
            if (options & stStripQuotes)
                piece = StripQuotes(piece);
            if (options & stLowerCase)
                piece = LowerAscii(piece);
            if (options & stUnaccent)
                piece = UnaccentLetters(piece);
            list.push_back(std::move(piece));
        }
        start = i + 1;
    }
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separators, int options)
{
    std::vector<std::string> list;
    SplitText(text, list, separators, options);
    return list;
}

void SplitTextPlain(std::string_view text, std::vector<std::string>& list, std::string_view separators)
{
    SplitText(text, list, separators, 0);
}

// separator is one whole string here, not a set of characters. Empty fields between separators are
// kept, so "a,,b" gives three items; an empty last field is dropped.
void ParseDelimited(std::string_view line, std::vector<std::string>& list, std::string_view separator)
{
    list.clear();
    std::string pending;
    std::size_t pos = 0;
    if (!separator.empty()) {
        for (std::size_t at = line.find(separator); at != std::string_view::npos; at = line.find(separator, pos)) {
            std::string_view piece = line.substr(pos, at - pos);
            pos = at + separator.size();
            std::string field = TrimText(pending + std::string(piece));
            if (field.size() > 1 && field.front() == '"' && field.back() == '"')
                field = field.substr(1, field.size() - 2);
            int quotes = CountChar('"', field);
            // With the text "a,b",c the first piece is "a with one quote, so it is put into
            // pending together with its comma. The next piece completes "a,b", the quotes are even
            // and the field a,b is added.
            if (quotes % 2 == 1) {
                // A quoted field holding the separator: wait for its end.
                pending += std::string(piece);
                pending += std::string(separator);
                continue;
            }
            list.push_back(std::move(field));
            pending.clear();
        }
    }
    std::string last = StripQuotes(TrimText(pending + std::string(line.substr(pos))));
    if (!last.empty())
        list.push_back(std::move(last));
}

// A quote switches separators off until the next quote and is not copied itself. Empty items are
// kept, also the last one: "a," gives two. Items are trimmed after their quotes are gone, so
// blanks inside the quotes at either end are lost as well. With ignoreQuotes a quote is an
// ordinary character.
void SplitQuotedFields(std::string_view text, std::vector<std::string>& list, std::string_view separators, bool ignoreQuotes)
{
    list.clear();
    if (text.empty())
        return;
    std::string item;
    bool quoted = false;
    for (char c : text) {
        if (!ignoreQuotes && c == '"')
            quoted = !quoted;
        else if (quoted || separators.find(c) == std::string_view::npos)
            item += c;
        else {
            list.push_back(TrimText(item));
            item.clear();
        }
    }
    list.push_back(TrimText(item));
}

void LoadKeywordList(std::string_view text, std::vector<std::string>& list, std::string_view separators)
{
    SplitQuotedFields(text, list, separators, false);
}

int SplitIntoWords(std::string_view text, std::vector<std::string>& list)
{
    list.clear();
    // cursor and word are slices with a pointer and a length, so nothing is copied until
    // CopyUnquoted makes the string for the list. The length is an int, which limits the size of
    // the text.
    TBufSlice cursor{text.data(), int(text.size())}, word;
    while (NextWordBuf(cursor, word))
        list.push_back(CopyUnquoted(word.Ptr, word.Len));
    return int(list.size());
}

// Both ends are included, and -1 as last means up to the end: a, b, c from 1 to -1 gives b and c.
// A range outside the list gives an empty text rather than a shortened one; an empty list ends
// there too, as last becomes -1.
std::string JoinStrings(const std::vector<std::string>& list, int first, int last, std::string_view separator)
{
    if (last == -1)
        last = int(list.size()) - 1;
    std::string out;
    if (first < 0 || first > last || last > int(list.size()) - 1)
        return out;
    for (int i = first; i <= last; ++i) {
        if (i > first)
            out += separator;
        out += list[std::size_t(i)];
    }
    return out;
}

// Positions count from 1 and 0 means not found. Looking for "b" in "abcb" from 3 starts at index
// 2, finds index 3 and returns 4.
int PosFrom(std::string_view find, std::string_view text, int start)
{
    if (start < 1)
        start = 1;
    if (find.empty() || std::size_t(start - 1) > text.size())
        return 0;
    std::size_t at = text.find(find, std::size_t(start - 1));
    return at == std::string_view::npos ? 0 : int(at) + 1;
}

namespace {

std::string ReplaceLeftToRight(std::string_view text, std::string_view find, std::string_view replacement,
                               bool ignoreCase, bool firstOnly)
{
    // An empty find would match at pos for ever without moving on, so the text is returned as it
    // is.
    if (find.empty())
        return std::string(text);
    std::string out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t at = ignoreCase ? FindNoCaseAscii(text, find, pos) : text.find(find, pos);
        if (at == std::string_view::npos)
            break;
        out.append(text.substr(pos, at - pos));
        out.append(replacement);
        // The search goes on behind the match in the source and never looks at the output, so a
        // replacement may contain find: "a" to "aa" turns "aba" into "aabaa" and ends.
        pos = at + find.size();
        if (firstOnly)
            break;
    }
    out.append(text.substr(std::min(pos, text.size())));
    return out;
}

}  // namespace

std::string StringReplaceAll(std::string_view text, std::string_view find, std::string_view replacement)
{
    return ReplaceLeftToRight(text, find, replacement, false, false);
}

std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view find, std::string_view replacement)
{
    return ReplaceLeftToRight(text, find, replacement, true, false);
}

std::string ReplaceFirstIgnoreCase(std::string_view text, std::string_view find, std::string_view replacement)
{
    return ReplaceLeftToRight(text, find, replacement, true, true);
}

// highIndex is the last valid index, not a count, so items must hold highIndex + 1 entries; -1
// stands for an empty list.
int IndexOfText(std::string_view text, const std::string_view* items, int highIndex)
{
    for (int i = 0; i <= highIndex; ++i)
        if (SameTextAscii(text, items[i]))
            return i;
    return -1;
}

int IndexOfText(std::string_view text, const std::vector<std::string>& items)
{
    for (std::size_t i = 0; i < items.size(); ++i)
        if (SameTextAscii(text, items[i]))
            return int(i);
    return -1;
}

std::string StripQuotes(std::string_view text)
{
    // Each pass removes one outer pair, double quotes before single ones,
    // until neither kind encloses the text.
    std::string s = TrimText(text);
    for (;;) {
        // The size test keeps a lone quote, which is first and last character at once, from being
        // taken for a pair.
        if (s.size() > 1 && ((s.front() == '"' && s.back() == '"') || (s.front() == '\'' && s.back() == '\'')))
            s = TrimText(std::string_view(s).substr(1, s.size() - 2));
        else
            return s;
    }
}

// text is trimmed even when the answer is false. Unlike StripQuotes, it removes a single pair and
// keeps the blanks inside it.
bool Unquote(std::string& text, char opening, char closing)
{
    text = TrimText(text);
    if (text.size() > 1 && text.front() == opening && text.back() == closing) {
        text = text.substr(1, text.size() - 2);
        return true;
    }
    return false;
}

// One byte always replaces one byte, so the length and the positions in the text stay valid.
// StripAccents does not promise this: it writes two letters for 0x9C and 0x8C, the joined "oe" and
// "OE" of Windows-1252.
std::string UnaccentLetters(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        c = static_cast<char>(kAccentMap[CharByte(c)]);
    return s;
}

std::string StripAccents(std::string_view text)
{
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        if (CharByte(c) == 0x9C)
            s += "oe";
        else if (CharByte(c) == 0x8C)
            s += "OE";
        else
            s += static_cast<char>(kAccentMap[CharByte(c)]);
    }
    return s;
}

std::string LowerAccentedCapitals(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        c = LowerCapitalAccent(CharLowerAscii(c));
    return s;
}

std::string CapitalizeName(std::string_view text)
{
    // Every capital is lowered, accented ones too ("SOCI\xC9T\xC9" gives
    // "Soci\xE9t\xE9"); an initial then takes its capital, or, when accented,
    // stays as it was written ("\xC9COLE" gives "\xC9cole").
    std::string s(text);
    LowerBuf(s.data(), int(s.size()));
    // "et", French for "and", stays in lower case when it is the whole text, however it was
    // written.
    if (s.empty() || s == "et")
        return s;
    // s was lowered in place and has the length of text, so the same index finds the letter as it
    // was first written.
    const auto initial = [&](std::size_t i) {
        const char lower = s[i];
        s[i] = lower >= 'a' && lower <= 'z' ? CharUpperAscii(lower) : text[i];
    };
    initial(0);
    // A letter after a hyphen is an initial too: "JEAN-PIERRE" gives "Jean-Pierre". A space does
    // not start a new one. The loop stops before the last character, so a closing hyphen has
    // nothing to raise.
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == '-')
            initial(i + 1);
    return s;
}

// True for the yes words alone; a no word such as "faux" is recognised by IsBooleanText.
bool IsBooleanWord(std::string_view text)
{
    for (const char* w : kYesWords)
        if (SameTextAscii(text, w))
            return true;
    return false;
}

bool IsBooleanText(std::string_view text)
{
    if (IsBooleanWord(text))
        return true;
    for (const char* w : kNoWords)
        if (SameTextAscii(text, w))
            return true;
    return false;
}

// An empty text or a single space counts as off and becomes "1"; a word in neither list becomes
// "0". The answer stays in the style of the question but in lower case: "OUI" gives "non".
std::string ToggleBooleanText(std::string_view text)
{
    if (text.empty() || text == " ")
        return "1";
    for (int i = 0; i < 7; ++i) {
        if (SameTextAscii(text, kYesWords[i]))
            return kNoWords[i];
        if (SameTextAscii(text, kNoWords[i]))
            return kYesWords[i];
    }
    return "0";
}

// ---- URLs and encodings -----------------------------------------------------

std::string UrlEncodeQuery(std::string_view text)
{
    // Escapes the nine characters listed below and nothing else. "%" passes as it is, so sequences
    // that are already escaped are not escaped again. A dot, 0x2E, becomes "%2E".
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        if (std::string_view(" .,;:/\\\"?").find(c) != std::string_view::npos) {
            out += '%';
            out += hex[CharByte(c) >> 4];
            out += hex[CharByte(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string UrlUnescape(std::string_view text)
{
    if (text.find('%') == std::string_view::npos)
        return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hexadecimal digits behind it is copied as it stands, so "100%"
        // survives. "%41" gives 4 * 16 + 1 = 65, the letter A. A "+" is not turned into a space.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string ExtractUrlFileName(std::string_view url)
{
    // The query is cut off before the last slash is sought, as it may hold slashes of its own:
    // "a/b.gif?u=c/d" gives "b.gif". Without a "?" find returns npos, and min keeps the whole
    // text.
    std::string_view s = url.substr(0, std::min(url.find('?'), url.size()));
    std::size_t slash = s.rfind('/');
    return std::string(slash == std::string_view::npos ? s : s.substr(slash + 1));
}

std::string ExtractUrlExtension(std::string_view pathOrUrl)
{
    // Backslashes and colons become slashes first, so one search finds the last part of a path or
    // a URL. Looking for the dot in that part alone keeps the dot of a folder such as "a.b\c" from
    // counting. The answer is in lower case and has no dot.
    std::string s = LowerAscii(pathOrUrl);
    for (char& c : s)
        if (c == '\\' || c == ':')
            c = '/';
    std::string_view last(s);
    std::size_t slash = last.rfind('/');
    if (slash != std::string_view::npos)
        last = last.substr(slash + 1);
    std::size_t dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string() : TrimText(last.substr(dot + 1));
}

std::string ShortenUrl(std::string_view url)
{
    // SplitText drops the empty piece between the two slashes of the scheme, so parts[0] is the
    // scheme with its colon and parts[1] the host. The "//" therefore has to be put back by hand.
    std::vector<std::string> parts = SplitText(url, "/", 0);
    if (parts.size() <= 2)
        return std::string(url);
    return parts.front() + "//" + parts[1] + "/.../" + parts.back();
}

// Adds to out and leaves what it holds. bytes must not point into out, since the resize may move
// that buffer.
void AppendBase64(std::string_view bytes, std::string& out, int lineLength)
{
    const std::size_t n = bytes.size();
    if (n == 0)
        return;
    // Three bytes make four characters, rounded up to a full group. Breaks are counted from chars
    // - 1, so a text that exactly fills its last line gets none after it. At 76 per line, 100
    // bytes need 136 characters and one break, 138 in all; 57 bytes need 76 characters and no
    // break.
    const std::size_t chars = (n + 2) / 3 * 4;
    const std::size_t line = lineLength > 0 ? std::size_t(lineLength) / 4 * 4 : chars;
    const std::size_t breaks = line ? (chars - 1) / line : 0;
    // Written straight into the grown buffer: message bodies run to megabytes.
    const std::size_t old = out.size();
    out.resize(old + chars + breaks * 2);
    char* o = out.data() + old;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    std::size_t inLine = 0;
    while (i + 3 <= n) {
        // The break is written before a group that needs a new line, never after the last one.
        // This has to agree with the count above, as the pointer writes without checking the end
        // of the buffer.
        if (inLine == line) {
            *o++ = '\r';
            *o++ = '\n';
            inLine = 0;
        }
        const unsigned v = (unsigned(p[i]) << 16) | (unsigned(p[i + 1]) << 8) | p[i + 2];
        o[0] = kBase64Alphabet[v >> 18];
        o[1] = kBase64Alphabet[(v >> 12) & 63];
        o[2] = kBase64Alphabet[(v >> 6) & 63];
        o[3] = kBase64Alphabet[v & 63];
        o += 4;
        inLine += 4;
        i += 3;
    }
    // One or two bytes are left. One gives two characters and "==", two give three characters and
    // "="; the missing bits are zero.
    if (i < n) {
        if (inLine == line) {
            *o++ = '\r';
            *o++ = '\n';
        }
        const unsigned v = (unsigned(p[i]) << 16) | (i + 1 < n ? unsigned(p[i + 1]) << 8 : 0u);
        o[0] = kBase64Alphabet[v >> 18];
        o[1] = kBase64Alphabet[(v >> 12) & 63];
        o[2] = i + 1 < n ? kBase64Alphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
}

std::string Base64EncodeLine(std::string_view bytes)
{
    std::string out;
    AppendBase64(bytes, out, 0);
    return out;
}

// 76 characters is the longest encoded line MIME allows. The last line has no break after it, so a
// caller that appends more must add one.
std::string Base64Encode(std::string_view bytes)
{
    std::string out;
    AppendBase64(bytes, out, 76);
    return out;
}

namespace {
// -1 marks each byte outside the alphabet, including "=" and line ends, which Base64Decode skips
// on that sign.
constexpr std::array<signed char, 256> MakeBase64Values()
{
    std::array<signed char, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<signed char>(i);
    return t;
}
constexpr auto kBase64Values = MakeBase64Values();
}  // namespace

std::string Base64Decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    // acc gathers six bits per character and n counts the characters of the current group. At four
    // characters the 24 bits are written as three bytes.
    unsigned acc = 0;
    int n = 0;
    for (char c : text) {
        int value = kBase64Values[CharByte(c)];
        if (value < 0)
            continue;
        acc = (acc << 6) | unsigned(value);
        if (++n == 4) {
            out += static_cast<char>(acc >> 16);
            out += static_cast<char>((acc >> 8) & 255);
            out += static_cast<char>(acc & 255);
            acc = 0;
            n = 0;
        }
    }
    // Handles a group cut short, with or without its "=" signs. Two characters hold 12 bits, of
    // which the low 4 are padding; three hold 18, of which the low 2 are. A single one has too few
    // bits for a byte and is dropped.
    if (n == 2) {
        out += static_cast<char>(acc >> 4);
    } else if (n == 3) {
        out += static_cast<char>(acc >> 10);
        out += static_cast<char>((acc >> 2) & 255);
    }
    return out;
}

// ---- Paths, files and the registry -----------------------------------------
// Paths keep the program's "\" rule: a folder name ends with one separator.
// Both "\" and "/" count as separators in input, so native paths work as they
// are; a missing separator is added in the style the path already uses.

std::string IncludeBackslash(std::string_view path)
{
    auto isSep = [](char c) { return c == '\\' || c == '/'; };
    if (path.empty())
        return "\\";
    std::string s(path);
    // A path that ends with two separators loses one of them; an ending with a single one is
    // returned as it is.
    if (isSep(s.back())) {
        if (s.size() >= 2 && isSep(s[s.size() - 2]))
            s.pop_back();
        return s;
    }
    // "/" is added only when the path holds "/" and no "\". A plain name or a mixed path gets "\".
    bool native = s.find('/') != std::string::npos && s.find('\\') == std::string::npos;
    s += native ? '/' : '\\';
    return s;
}

// Follows the same rules as the std::string form, step by step; a change to one belongs in the
// other.
QString IncludeBackslash(const QString& path)
{
    auto isSep = [](QChar c) { return c == u'\\' || c == u'/'; };
    if (path.isEmpty())
        return QStringLiteral("\\");
    QString s = path;
    if (isSep(s.back())) {
        if (s.size() >= 2 && isSep(s.at(s.size() - 2)))
            s.chop(1);
        return s;
    }
    bool native = s.contains(u'/') && !s.contains(u'\\');
    s += native ? u'/' : u'\\';
    return s;
}

// The folder is created under its native name, but the path returned keeps the program's own
// style. The result of mkpath is not reported, so a returned path does not prove that the folder
// exists.
QString ForceFolder(const QString& path)
{
    QString folder = IncludeBackslash(path);
    QDir().mkpath(special_folders::ToNative(folder));
    return folder;
}

// 0 stands for a missing file as well as for an empty one.
qint64 FileSizeOf(const QString& path)
{
    // The full 64-bit size: a 32-bit count turns files of 2 GiB and more into
    // negative or wrong sizes.
    QFileInfo info(special_folders::ToNative(path));
    // A file whose own name holds "*" or "?" (this system allows them) is
    // the one that name finds first, before any other it would match.
    if (info.isFile())
        return info.size();
    QString name = info.fileName();
    if (name.contains(u'*') || name.contains(u'?')) {
        // Wildcards count in the name alone, not in the folder part. Sorting by name fixes which
        // match comes first.
        QFileInfoList found = QDir(info.path()).entryInfoList({name}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        return found.isEmpty() ? 0 : found.first().size();
    }
    return 0;
}

// The extension runs from the last dot and is taken out through replaceAll, so it goes wherever
// the name repeats it: with ReplaceAllIgnoreCase "a.TXT.txt" gives "a". The function passed in
// decides whether case counts.
std::string FileNameWithoutExtUsing(std::string_view path,
                                    std::string (*replaceAll)(std::string_view, std::string_view, std::string_view))
{
    std::size_t cut = path.find_last_of("\\/:");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return std::string(name);
    return replaceAll(name, name.substr(dot), "");
}

std::string FileNameWithoutExt(std::string_view path)
{
    return FileNameWithoutExtUsing(path, ReplaceAllIgnoreCase);
}

QString FileNameWithoutExt(const QString& path)
{
    return cp1252::ToQString(FileNameWithoutExt(cp1252::FromQString(path)));
}

// A relative base is resolved against the current folder, and an absolute fileName ignores the
// base, as QDir::absoluteFilePath returns it unchanged. With createFolders both the base and the
// folder of the resulting file are made. An empty name returns before anything is created.
QString ExpandFileNameFrom(const QString& fileName, const QString& baseFolder, bool createFolders)
{
    if (fileName.isEmpty())
        return QString();
    QDir base = QDir::current();
    if (!baseFolder.isEmpty()) {
        QString b = base.absoluteFilePath(special_folders::ToNative(baseFolder));
        if (createFolders)
            QDir().mkpath(b);
        base = QDir(b);
    }
    QString full = QDir::cleanPath(base.absoluteFilePath(special_folders::ToNative(fileName)));
    if (createFolders)
        QDir().mkpath(QFileInfo(full).absolutePath());
    return full;
}

namespace {

// Reports the folder itself first, with false, then its files, with true, then goes into the
// subfolders. folder must end with a slash, because names are appended to it directly. A false
// from the callback ends the whole walk, as each level passes it up at once.
bool WalkFolder(const QString& folder, const QStringList& masks, bool recurse, const TFileCallback& callback)
{
    ProcessMessages();
    bool answer = callback(folder, false);
    if (!answer)
        return false;
    QDir dir(folder);
    for (const QString& mask : masks) {
        // Files of every kind but folders; name filters ignore case.
        const QFileInfoList files = dir.entryInfoList({mask}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        // The list was complete before the first callback, so the callback may delete or rename
        // the file it is given. A file that fits two masks is reported once for each.
        for (const QFileInfo& f : files) {
            answer = callback(folder + f.fileName(), true);
            if (!answer)
                return false;
        }
    }
    if (recurse) {
        // Links to folders are not followed: a link to a parent would loop.
        const QFileInfoList subs = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo& d : subs) {
            if (d.isSymLink())
                continue;
            answer = WalkFolder(special_folders::WithSlash(folder + d.fileName()), masks, recurse, callback);
            if (!answer)
                return false;
        }
    }
    return answer;
}

}  // namespace

// Returns false when there is no callback or no usable mask, the same answer as when the callback
// stops the walk.
bool ForEachFile(const QString& folder, std::string_view masks, bool recurse, const TFileCallback& callback)
{
    if (!callback)
        return false;
    QStringList list;
    for (const std::string& m : SplitText(masks, ",;", 0)) {
        std::string mask = TrimText(m);
        if (mask.empty())
            continue;
        // "*.*" means every file, also those without a dot in their name.
        list << (mask == "*.*" ? QStringLiteral("*") : cp1252::ToQString(mask));
    }
    if (list.isEmpty())
        return false;
    return WalkFolder(special_folders::WithSlash(special_folders::ToNative(folder)), list, recurse, callback);
}

namespace {

// The locale's time format less its time-zone field: a long time format of
// the program's logs is hours, minutes and seconds only, and a zone name
// would end up inside every journal line.
QString WithoutTimeZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && c == u't') {
            // Skips the whole run of "t" and the blanks already copied in front of it, so
            // "HH:mm:ss tttt" becomes "HH:mm:ss". A "t" between quotes is literal text and stays.
            while (i + 1 < format.size() && format.at(i + 1) == u't')
                ++i;
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string DateTimeToStr(const QDateTime& when)
{
    // A QLocale built without arguments is the program's default locale, so the layout of date and
    // time changes with that setting.
    const QLocale locale;
    const QString timeFormat = WithoutTimeZone(locale.timeFormat(QLocale::LongFormat));
    return cp1252::FromQString(locale.toString(when.date(), QLocale::ShortFormat) + u' ' +
                               locale.toString(when.time(), timeFormat));
}

QDateTime CurrentLocalSecond()
{
    // Each thread has its own copy, so no lock is needed, and the conversion to local time is done
    // at most once per second and thread. The lowest possible number forces it at the first call.
    // Testing for a difference, not for a later time, also covers a clock that is set back.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QDateTime value;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != second) {
        second = now;
        value = QDateTime::fromSecsSinceEpoch(now);
    }
    return value;
}

void AppendLogLine(const QString& fileName, std::string_view text)
{
    // Opens and closes the file for this one line and drops the result. Code that writes many
    // lines should keep a TLogLineWriter.
    TLogLineWriter(fileName).Append(text);
}

TLogLineWriter::TLogLineWriter(const QString& fileName) : FFileName(fileName) {}

TLogLineWriter::~TLogLineWriter() = default;

// The same name keeps the open file. A new one closes it, and the next Append opens the other.
void TLogLineWriter::SetFileName(const QString& fileName)
{
    if (fileName == FFileName)
        return;
    Close();
    FFileName = fileName;
}

bool TLogLineWriter::Append(std::string_view text)
{
    if (FFileName.isEmpty())
        return false;
    // The file is opened at the first line, and its folder is made if needed. If opening fails,
    // FFile stays set but closed, so later calls return false without another try until Close or a
    // new name resets it.
    if (!FFile) {
        const QString path = special_folders::ToNative(FFileName);
        QDir().mkpath(QFileInfo(path).absolutePath());
        FFile = std::make_unique<QFile>(path);
        FFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    }
    if (!FFile->isOpen())
        return false;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    // The stamp is formatted again only when the second changes; the lines within one second share
    // it.
    if (second != FSecond) {
        FSecond = second;
        FStamp = "\"" + DateTimeToStr(QDateTime::fromSecsSinceEpoch(second)) + "\",";
    }
    // FLine is a member, so its buffer is reused from line to line. Stamp, text and line end go
    // out in a single unbuffered write, and a short write is reported as false. The text is added
    // as it is, without quoting.
    FLine = FStamp;
    FLine += text;
    FLine += "\r\n";
    return FFile->write(FLine.data(), qint64(FLine.size())) == qint64(FLine.size());
}

void TLogLineWriter::Close()
{
    // Destroying the QFile closes it. The writer stays usable: the next Append opens the file
    // again, and -1 makes it build a new stamp.
    FFile.reset();
    FSecond = -1;
}

// Copies the files directly in the folder, not its subfolders. False means that the source is
// missing. A file that cannot be opened on either side is passed over, while an error during the
// copy throws EFileCopyError and leaves the files already copied in place.
bool CopyFolderFiles(const QString& targetFolder, const QString& sourceFolder)
{
    QString source = special_folders::ToNative(sourceFolder);
    // The size test keeps "/" itself, which would otherwise become an empty path.
    while (source.size() > 1 && source.endsWith(u'/'))
        source.chop(1);
    QDir src(source);
    if (source.isEmpty() || !src.exists())
        return false;
    QString target = special_folders::WithSlash(special_folders::ToNative(targetFolder));
    QDir().mkpath(target);
    // Without QDir::Hidden and QDir::System those files are left out.
    const QFileInfoList files = src.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& f : files) {
        QFile in(f.absoluteFilePath());
        if (!in.open(QIODevice::ReadOnly))
            continue;
        // QSaveFile writes to a temporary file and replaces the target at the commit. If one of
        // the throws below leaves the loop, the unfinished copy is discarded and an existing
        // target stays as it was.
        QSaveFile out(target + f.fileName());
        if (!out.open(QIODevice::WriteOnly))
            continue;
        char buf[65536];
        for (;;) {
            qint64 n = in.read(buf, sizeof buf);
            if (n < 0)
                throw EFileCopyError("Cannot read " + cp1252::FromQString(f.absoluteFilePath()));
            if (n == 0)
                break;
            if (out.write(buf, n) != n)
                throw EFileCopyError("Cannot write " + cp1252::FromQString(out.fileName()));
        }
        if (!safe_file::Commit(out))
            throw EFileCopyError("Cannot write " + cp1252::FromQString(out.fileName()));
    }
    return true;
}

std::string ReadRegString(RegRoot root, std::string_view keyPath, std::string_view valueName)
{
    return RegReadString(root, keyPath, valueName);
}

bool RegValueExists(RegRoot root, std::string_view keyPath, std::string_view valueName)
{
    return RegHasValue(root, keyPath, valueName);
}

// Takes the extension with or without its dot and in either case. An empty answer means that no
// type is known.
std::string MimeTypeOfExt(std::string_view extension)
{
    if (extension.empty())
        return std::string();
    std::string ext = LowerAscii(extension);
    if (ext.front() != '.')
        ext.insert(ext.begin(), '.');
    // A content type registered for the extension wins, as the user or an
    // installer set it; the system's MIME database answers for the rest.
    std::string registered = RegReadString(RegRoot::ClassesRoot, ext, "Content Type");
    if (!registered.empty())
        return registered;
    static const QMimeDatabase db;
    // MatchExtension judges by the name alone, so "file" plus the extension need not exist on
    // disk. The default type is what the database gives when nothing matches, so it counts as
    // unknown.
    QMimeType type = db.mimeTypeForFile(QStringLiteral("file") + cp1252::ToQString(ext), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::string();
    return cp1252::FromQString(type.name());
}

QString ProgramFolderPath() { return special_folders::ProgramFolder(); }
