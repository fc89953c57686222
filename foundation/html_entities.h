#pragma once
// Named character entities of HTML, as the tokenizer decodes them and the
// tracking reports write text into pages. Windows-1252 text throughout.
#include <cstddef>
#include <string>
#include <string_view>

struct THtmlEntity {
    const char* Name;  // case-sensitive: Agrave and agrave differ
    char Char;
};

// The four markup entities (quot, amp, lt, gt), then the 96 entities of the
// characters 0xA0 to 0xFF in code order.
constexpr std::size_t kHtmlEntityCount = 100;
extern const THtmlEntity kHtmlEntities[kHtmlEntityCount];

// Every byte below 20 (decimal) first becomes the byte 20; then each
// "&name;" of the table is replaced by its character, left to right, without
// decoding what a replacement produced. Numeric references stay as written.
std::string DecodeHtmlEntities(std::string_view text);

// Every character of the table becomes "&name;"; the rest is copied.
std::string TextToHtmlEntities(std::string_view text);

// Only the characters HTML reads as markup ("&", "<", ">" and the double
// quote) become references: for text already in the page's charset.
std::string HtmlEscape(std::string_view text);
