#pragma once
// Windows-1252 codec: the program's text is Windows-1252 bytes in std::string;
// QString appears only at widgets, file names and OS calls.
#include <QString>
#include <string>
#include <string_view>

namespace cp1252 {

// Unicode code point of a Windows-1252 byte. The five bytes that Windows-1252
// leaves undefined (0x81 0x8D 0x8F 0x90 0x9D) map to the C1 control of the same
// value, as Windows does, so every byte survives a round trip.
char16_t ToUnicode(unsigned char byte);

// The byte for a code point, or -1 when Windows-1252 cannot hold it.
int FromUnicode(char32_t codePoint);

QString ToQString(std::string_view text);

// Characters Windows-1252 cannot hold become `replacement`.
std::string FromQString(const QString& text, char replacement = '?');

// True when every character of `text` has a Windows-1252 byte.
bool CanEncode(const QString& text);

// Paths in the program's text: a character Windows-1252 cannot hold (a
// folder named in another alphabet) is written as its HTML numeric reference
// "&#N;", the form the message's HTML gives such a character, so a path
// written into a page reads as the very file; PathToQString reads those
// references back, and leaves every other text as ToQString does.
std::string PathFromQString(const QString& path);
QString PathToQString(std::string_view path);

// UTF-8 <-> Windows-1252 for data kept as UTF-8 in sources.
std::string FromUtf8(std::string_view utf8, char replacement = '?');
std::string ToUtf8(std::string_view text);

}  // namespace cp1252
