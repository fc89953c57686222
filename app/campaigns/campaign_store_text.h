#pragma once
// Small text helpers shared by the campaign store's source files.
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"

#include <QString>
#include <algorithm>
#include <initializer_list>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace campaign_text {

// The first "%d" (with an optional precision) of a dictionary text replaced
// by `n`. A text without one gets " (n)" from the second proposal on, so the
// proposals still differ.
inline std::string FormatCounter(const std::string& format, int n)
{
    size_t at = format.find('%');
    while (at != std::string::npos) {
        size_t e = at + 1;
        if (e < format.size() && format[e] == '.') {
            ++e;
            while (e < format.size() && format[e] >= '0' && format[e] <= '9')
                ++e;
        }
        if (e < format.size() && format[e] == 'd') {
            char buf[32];
            const std::string spec = format.substr(at, e - at + 1);
            std::snprintf(buf, sizeof buf, spec.c_str(), n);
            return format.substr(0, at) + buf + format.substr(e + 1);
        }
        at = format.find('%', at + 1);
    }
    return n <= 1 ? format : format + " (" + std::to_string(n) + ")";
}

// A dictionary text with its "%s" replaced.
inline std::string FormatText(std::string_view key, std::string_view arg)
{
    std::string t = Translate(key);
    const size_t at = t.find("%s");
    if (at != std::string::npos)
        t.replace(at, 2, arg);
    return t;
}

inline void SortNoCase(std::vector<std::string>& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string& a, const std::string& b) { return LowerAscii(a) < LowerAscii(b); });
}

inline QString Q(std::string_view s) { return cp1252::ToQString(s); }
inline std::string S(const QString& s) { return cp1252::FromQString(s); }
// A name (a campaign's folder, a file) as a message shows it: letters outside
// Windows-1252 kept as references that the message window reads back.
inline std::string ShownName(const QString& s) { return cp1252::PathFromQString(s); }

}  // namespace campaign_text
