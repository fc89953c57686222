/*
 * Converts Windows-1252 text to and from named HTML references with one shared table of 100
 * entities. Decoding finds a name by scanning that table, while encoding goes the other way
 * through a 256-entry index built from the same rows on first use. The escaping function does not
 * consult the table: it knows the four markup characters by itself, so accented bytes stay as they
 * are. Each conversion makes a single pass over its input into a new string.
 */
#include "foundation/html_entities.h"

#include <algorithm>
#include <array>
#include <cstring>

const THtmlEntity kHtmlEntities[kHtmlEntityCount] = {
    {"quot", '"'}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'},
    {"nbsp", '\xA0'}, {"iexcl", '\xA1'}, {"cent", '\xA2'}, {"pound", '\xA3'},
    {"curren", '\xA4'}, {"yen", '\xA5'}, {"brvbar", '\xA6'}, {"sect", '\xA7'},
    {"uml", '\xA8'}, {"copy", '\xA9'}, {"ordf", '\xAA'}, {"laquo", '\xAB'},
    {"not", '\xAC'}, {"shy", '\xAD'}, {"reg", '\xAE'}, {"macr", '\xAF'},
    {"deg", '\xB0'}, {"plusmn", '\xB1'}, {"sup2", '\xB2'}, {"sup3", '\xB3'},
    {"acute", '\xB4'}, {"micro", '\xB5'}, {"para", '\xB6'}, {"middot", '\xB7'},
    {"cedil", '\xB8'}, {"sup1", '\xB9'}, {"ordm", '\xBA'}, {"raquo", '\xBB'},
    {"frac14", '\xBC'}, {"frac12", '\xBD'}, {"frac34", '\xBE'}, {"iquest", '\xBF'},
    {"Agrave", '\xC0'}, {"Aacute", '\xC1'}, {"Acirc", '\xC2'}, {"Atilde", '\xC3'},
    {"Auml", '\xC4'}, {"Aring", '\xC5'}, {"AElig", '\xC6'}, {"Ccedil", '\xC7'},
    {"Egrave", '\xC8'}, {"Eacute", '\xC9'}, {"Ecirc", '\xCA'}, {"Euml", '\xCB'},
    {"Igrave", '\xCC'}, {"Iacute", '\xCD'}, {"Icirc", '\xCE'}, {"Iuml", '\xCF'},
    {"ETH", '\xD0'}, {"Ntilde", '\xD1'}, {"Ograve", '\xD2'}, {"Oacute", '\xD3'},
    {"Ocirc", '\xD4'}, {"Otilde", '\xD5'}, {"Ouml", '\xD6'}, {"times", '\xD7'},
    {"Oslash", '\xD8'}, {"Ugrave", '\xD9'}, {"Uacute", '\xDA'}, {"Ucirc", '\xDB'},
    {"Uuml", '\xDC'}, {"Yacute", '\xDD'}, {"THORN", '\xDE'}, {"szlig", '\xDF'},
    {"agrave", '\xE0'}, {"aacute", '\xE1'}, {"acirc", '\xE2'}, {"atilde", '\xE3'},
    {"auml", '\xE4'}, {"aring", '\xE5'}, {"aelig", '\xE6'}, {"ccedil", '\xE7'},
    {"egrave", '\xE8'}, {"eacute", '\xE9'}, {"ecirc", '\xEA'}, {"euml", '\xEB'},
    {"igrave", '\xEC'}, {"iacute", '\xED'}, {"icirc", '\xEE'}, {"iuml", '\xEF'},
    {"eth", '\xF0'}, {"ntilde", '\xF1'}, {"ograve", '\xF2'}, {"oacute", '\xF3'},
    {"ocirc", '\xF4'}, {"otilde", '\xF5'}, {"ouml", '\xF6'}, {"divide", '\xF7'},
    {"oslash", '\xF8'}, {"ugrave", '\xF9'}, {"uacute", '\xFA'}, {"ucirc", '\xFB'},
    {"uuml", '\xFC'}, {"yacute", '\xFD'}, {"thorn", '\xFE'}, {"yuml", '\xFF'},
};

namespace {

// The longest names in the table, such as Agrave and frac14, have six characters.
// DecodeHtmlEntities bounds its search for ";" with this, so a longer name added to the table
// would not be found unless this grows too.
constexpr std::size_t kLongestName = 6;

// Index of the entity written by each character (or -1), so encoding is one
// lookup per byte.
const std::array<signed char, 256>& EntityOfChar()
{
    static const std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t;
        t.fill(-1);
        // The cast to unsigned char matters where char is signed: '\xA0' would otherwise index at
        // -96 instead of 160. A row number up to 99 fits a signed char, which leaves -1 free as
        // the mark for "no entity".
        for (std::size_t i = 0; i < kHtmlEntityCount; ++i)
            t[static_cast<unsigned char>(kHtmlEntities[i].Char)] = static_cast<signed char>(i);
        return t;
    }();
    return table;
}

// Names are unique and hold no ";", so the entity standing at "&" is the one
// whose name equals the text up to the next ";" — the first match of the
// table, as a scan in table order would find it.
int EntityNamed(std::string_view name)
{
    for (std::size_t i = 0; i < kHtmlEntityCount; ++i) {
        const char* n = kHtmlEntities[i].Name;
        if (name.size() == std::strlen(n) && name.compare(0, name.size(), n) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

std::string DecodeHtmlEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '&') {
            // The window holds "&", six characters and ";": with i = 0 the search stops before 8,
            // so a ";" at 7 is still seen. Without the bound, a text full of bare "&" would be
            // searched far ahead again and again.
            std::size_t limit = std::min(n, i + 2 + kLongestName);
            std::size_t semi = i + 1;
            while (semi < limit && text[semi] != ';')
                ++semi;
            if (semi < limit && semi > i + 1) {
                int e = EntityNamed(text.substr(i + 1, semi - i - 1));
                if (e >= 0) {
                    out += kHtmlEntities[e].Char;
                    // Going on behind the ";" keeps the produced character out of the scan:
                    // "&amp;lt;" gives "&lt;" and not "<".
                    i = semi + 1;
                    continue;
                }
            }
            // No entity starts here, so just the "&" is copied and what follows is read again as
            // ordinary input: "&x&lt;" gives "&x<".
            out += '&';
        } else {
            // Control bytes become the byte 20 (decimal), tab and line breaks too.
            out += static_cast<char>(c < 20 ? 20 : c);
        }
        ++i;
    }
    return out;
}

std::string TextToHtmlEntities(std::string_view text)
{
    const auto& index = EntityOfChar();
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        int e = index[static_cast<unsigned char>(c)];
        if (e < 0) {
            out += c;
        } else {
            out += '&';
            out += kHtmlEntities[e].Name;
            out += ';';
        }
    }
    return out;
}

// One pass over the input means the "&" of a written reference is not escaped again, whereas text
// that already holds "&lt;" comes out as "&amp;lt;".
std::string HtmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}
