#pragma once
// Recipient files arrive in the program's Windows-1252 or, from newer
// spreadsheet programs and scripts, in UTF-8. A UTF-8 file (a byte-order
// mark, or valid multi-byte sequences and nothing invalid) is converted to
// Windows-1252 before it is split into rows.
#include <cstdint>
#include <string>
#include <string_view>

// True when the text is UTF-8 as described above.
bool LooksLikeUtf8(std::string_view text);

// Converts a UTF-8 text to Windows-1252 in place, without its byte-order
// mark; a character Windows-1252 cannot hold, or an invalid byte, becomes
// `replacement`. Returns how many were replaced.
int64_t Utf8ToWindows1252(std::string& text, char replacement = '?');
