#pragma once
// The one way the program writes a size in bytes for the user: the objects
// and attachments grids, the pre-send check list and the status bar's
// message size.
#include <cstdint>
#include <string>

// `size` as "999 octets", "2,4 Ko" or "1,3 Mo": below 1000 the bytes and the
// dictionary's "qsOctets"; below 1000000 kilobytes (size / 1024) and "qsKo";
// else megabytes (size / 1048576) and "qsMo". `decimals` decimals (the
// status bar and the check list show one, the objects and attachments grids
// two), written after a comma whatever the locale and the interface language.
std::string FormatSize(std::int64_t size, int decimals = 1);
// The number alone, as FormatSize writes it; `unitKey` receives the key of
// its unit ("qsOctets", "qsKo" or "qsMo").
std::string FormatSizeNumber(std::int64_t size, const char** unitKey = nullptr, int decimals = 1);
