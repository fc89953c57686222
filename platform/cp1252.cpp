/*
 * Converts text between Windows-1252 bytes and Unicode through one 32-entry table for bytes 0x80
 * to 0x9F; every other byte equals its code point. ToUnicode and FromUnicode handle single
 * characters, and the string functions loop over them. The path functions add a numeric reference
 * for what the code page lacks, so they keep characters that FromQString replaces. Nothing is
 * remembered between calls.
 */
#include "cp1252.h"

namespace cp1252 {
namespace {

// 0x80..0x9F; the other bytes are Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

char16_t ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kHigh[byte - 0x80];
    return byte;
}

int FromUnicode(char32_t cp)
{
    // Code points 0x80 to 0x9F go to the table search instead: U+0081 stands in it and gives 0x81,
    // while U+0080 does not and gives -1.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp)
            return 0x80 + i;
    return -1;
}

QString ToQString(std::string_view text)
{
    QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* d = out.data();
    for (size_t i = 0; i < text.size(); ++i)
        d[i] = QChar(ToUnicode(static_cast<unsigned char>(text[i])));
    return out;
}

std::string FromQString(const QString& text, char replacement)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text.at(i).unicode();
        // A surrogate pair is joined first so that it costs one replacement, not two. A lone
        // surrogate has no byte either and also gives one.
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text.at(i).unicode(), text.at(i + 1).unicode());
            ++i;
        }
        int b = FromUnicode(cp);
        out.push_back(b < 0 ? replacement : static_cast<char>(b));
    }
    return out;
}

bool CanEncode(const QString& text)
{
    // Pairs need no joining here, since neither half of one has a byte.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (FromUnicode(text.at(i).unicode()) < 0)
            return false;
    return true;
}

std::string PathFromQString(const QString& path)
{
    std::string out;
    out.reserve(static_cast<size_t>(path.size()));
    for (qsizetype i = 0; i < path.size(); ++i) {
        char32_t cp = path.at(i).unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(path.at(i).unicode(), path.at(i + 1).unicode());
            ++i;
        }
        const int b = FromUnicode(cp);
        if (b >= 0)
            out.push_back(static_cast<char>(b));
        else
            out += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
    }
    return out;
}

QString PathToQString(std::string_view path)
{
    QString out;
    out.reserve(static_cast<qsizetype>(path.size()));
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '&' && i + 3 < path.size() && path[i + 1] == '#') {
            size_t end = i + 2;
            char32_t cp = 0;
            // At most eight digits are read, so cp cannot overflow before the range test.
            while (end < path.size() && end < i + 10 && path[end] >= '0' && path[end] <= '9')
                cp = cp * 10 + char32_t(path[end++] - '0');
            // Only what PathFromQString writes: a character Windows-1252 lacks.
            if (end > i + 2 && end < path.size() && path[end] == ';' && cp <= 0x10FFFF &&
                !(cp >= 0xD800 && cp <= 0xDFFF) && FromUnicode(cp) < 0) {
                out += QString::fromUcs4(&cp, 1);
                // Leaves i on the ';', which the loop then steps over. "&#1078;" becomes one
                // character, but "&#65;" stays as written because 'A' has a byte.
                i = end;
                continue;
            }
        }
        out += QChar(ToUnicode(static_cast<unsigned char>(path[i])));
    }
    return out;
}

std::string FromUtf8(std::string_view utf8, char replacement)
{
    return FromQString(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), replacement);
}

std::string ToUtf8(std::string_view text)
{
    return ToQString(text).toStdString();
}

}  // namespace cp1252
