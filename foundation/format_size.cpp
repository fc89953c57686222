#include "foundation/format_size.h"

#include "foundation/translate.h"
#include "foundation/util2.h"

#include <cstdio>

std::string FormatSizeNumber(std::int64_t size, const char** unitKey, int decimals)
{
    char number[64];
    const char* key = "qsOctets";
    if (size < 1000) {
        std::snprintf(number, sizeof number, "%lld", static_cast<long long>(size));
    } else {
        const bool kilo = size < 1000000;
        std::snprintf(number, sizeof number, "%.*f", decimals, static_cast<double>(size) / (kilo ? 1024.0 : 1048576.0));
        key = kilo ? "qsKo" : "qsMo";
    }
    if (unitKey)
        *unitKey = key;
    return WithDecimalComma(number);
}

std::string FormatSize(std::int64_t size, int decimals)
{
    const char* key = nullptr;
    const std::string number = FormatSizeNumber(size, &key, decimals);
    return number + " " + Translate(key, false);
}
