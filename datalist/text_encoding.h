#pragma once
// Recipient files arrive in the program's Windows-1252 or, from newer
// spreadsheet programs and scripts, in UTF-8 or UTF-16. A UTF-8 file (a
// byte-order mark, or valid multi-byte sequences and nothing invalid) and a
// UTF-16 file (known by its byte-order mark) are converted to Windows-1252
// before they are split into rows. A file that is no text at all (a picture
// given a list's name) is told apart from a text with a few stray bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A character Windows-1252 could not hold: where the conversion put its
// replacement in the result, and what it was (U+FFFD for an invalid byte or
// a broken surrogate).
struct TReplacedChar {
    size_t At;
    char32_t Code;
};

// True when the text is UTF-8 as described above.
bool LooksLikeUtf8(std::string_view text);

// Converts a UTF-8 text to Windows-1252 in place, without its byte-order
// mark; a character Windows-1252 cannot hold, or an invalid byte, becomes
// `replacement` (each recorded in `replaced` when given). Returns how many
// were replaced.
int64_t Utf8ToWindows1252(std::string& text, char replacement = '?', std::vector<TReplacedChar>* replaced = nullptr);

// The byte order of a UTF-16 text given by its byte-order mark: 1 little
// endian, 2 big endian, 0 none.
int Utf16ByteOrder(std::string_view text);
// Converts a UTF-16 text (with its byte-order mark) to Windows-1252; a
// character Windows-1252 cannot hold, or a broken surrogate, becomes
// `replacement` (recorded as above). Returns how many were replaced.
int64_t Utf16ToWindows1252(std::string& text, char replacement = '?', std::vector<TReplacedChar>* replaced = nullptr);

// The one reading of a text file of the user's (a list file without its
// definition, a text imported into the message, the campaign's message
// file): UTF-16 by its byte-order mark and UTF-8 as LooksLikeUtf8 tells are
// converted as above; any other text is the program's Windows-1252 already.
int64_t UserTextToWindows1252(std::string& text, char replacement = '?',
                              std::vector<TReplacedChar>* replaced = nullptr);
// Writes each replaced character of a converted HTML text back as its
// numeric reference ("&#321;"), which every browser shows as that character.
void ReferenceReplacedChars(std::string& html, const std::vector<TReplacedChar>& replaced);

// True when the start of `text` is not text: control bytes (NUL included,
// TAB, CR, LF, form feed and the end-of-file mark left aside) make more than
// one byte in a hundred of its first 64 KB, and are more than a few.
bool LooksBinary(std::string_view text);
// NUL bytes, which no text holds and which would end a row where they
// stand, become `replacement`. Returns how many were replaced.
int64_t ReplaceNulBytes(std::string& text, char replacement = ' ');
