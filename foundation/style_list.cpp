/*
 * Reads a style sheet into rules of selector and declarations, lets callers look up and change
 * declarations by name, and writes it back as text. THTMLSTYLELIST strips line breaks and tabs,
 * cuts the text at braces and hands each block to THTMLSTYLE, which cuts it at semicolons. In
 * memory the first ":" of a declaration is held as "="; GetText turns it back.
 */
#include "foundation/style_list.h"

#include "foundation/util.h"

namespace {

// Bytes up to the blank go at both ends, as the run-time trim does.
std::string TrimBlanks(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed, and
    // accented letters would be trimmed as blanks.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

// Folds only A-Z, independent of the locale; other bytes must match exactly.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

THTMLSTYLE::THTMLSTYLE(std::string_view declarations)
{
    for (const std::string& part : SplitText(declarations, ";")) {
        std::string line = TrimBlanks(part);
        std::size_t colon = line.find(':');
        // Only the first colon changes, so later ones stay in the value. "color: red" is stored as
        // "color= red" and its value is " red", blank included.
        if (colon != std::string::npos)
            line[colon] = '=';
        FLines.push_back(std::move(line));
    }
}

// A line without "=" is all name and no value. The index is not checked, here or in ValueAt, so it
// must lie below Count().
std::string THTMLSTYLE::Name(int index) const
{
    const std::string& line = Line(index);
    std::size_t eq = line.find('=');
    return eq == std::string::npos ? line : line.substr(0, eq);
}

std::string THTMLSTYLE::ValueAt(int index) const
{
    const std::string& line = Line(index);
    std::size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

int THTMLSTYLE::IndexOfName(std::string_view name) const
{
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        std::size_t eq = FLines[i].find('=');
        // Lines without "=" are passed over, so Name can return a text that this search does not
        // find.
        if (eq != std::string::npos && SameName(std::string_view(FLines[i]).substr(0, eq), name))
            return static_cast<int>(i);
    }
    return -1;
}

// An absent name and an empty value give the same result; IndexOfName tells them apart.
std::string THTMLSTYLE::Value(std::string_view name) const
{
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueAt(i);
}

// Replaces the whole line in place, so the name takes the caller's spelling and the order is kept.
// Later lines of the same name are untouched.
void THTMLSTYLE::SetValue(std::string_view name, std::string_view value)
{
    std::string line = std::string(name) + "=" + std::string(value);
    int i = IndexOfName(name);
    if (i < 0)
        FLines.push_back(std::move(line));
    else
        FLines[static_cast<std::size_t>(i)] = std::move(line);
}

void THTMLSTYLE::Delete(int index)
{
    // An index out of range is ignored. After a removal, the later lines move down by one.
    if (index >= 0 && index < Count())
        FLines.erase(FLines.begin() + index);
}

std::string THTMLSTYLE::GetText() const
{
    std::string out = "{";
    // Each line is copied because the separator is changed for output only; "color= red" comes out
    // as "color: red;".
    for (std::string line : FLines) {
        std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            line[eq] = ':';
        out += line;
        out += ';';
    }
    out += '}';
    return out;
}

THTMLSTYLELIST::THTMLSTYLELIST(std::string_view styleSheet)
{
    std::string text;
    text.reserve(styleSheet.size());
    // The characters are dropped, not replaced by blanks: "h1," and "h2" on two lines become
    // "h1,h2".
    for (char c : styleSheet)
        if (c != '\t' && c != '\n' && c != '\r')
            text += c;
    std::size_t pos = 0;
    for (;;) {
        std::size_t open = text.find('{', pos);
        if (open == std::string::npos)
            break;
        // The first "}" ends the block, whatever was opened in between.
        std::size_t close = text.find('}', open + 1);
        if (close == std::string::npos)
            break;  // an unclosed block and what follows are dropped
        std::string selector = TrimBlanks(std::string_view(text).substr(pos, open - pos));
        // A block with no selector is skipped, but reading still goes on after it.
        if (!selector.empty())
            FRules.push_back({std::move(selector), THTMLSTYLE(std::string_view(text).substr(open + 1, close - open - 1))});
        pos = close + 1;
    }
}

THTMLSTYLE* THTMLSTYLELIST::GetItem(int index)
{
    // The pointer leads into the list's own storage and must not be used after Clear.
    return index >= 0 && index < Count() ? &FRules[static_cast<std::size_t>(index)].Style : nullptr;
}

const THTMLSTYLE* THTMLSTYLELIST::GetItem(int index) const
{
    return index >= 0 && index < Count() ? &FRules[static_cast<std::size_t>(index)].Style : nullptr;
}

int THTMLSTYLELIST::IndexOf(std::string_view selector) const
{
    for (std::size_t i = 0; i < FRules.size(); ++i)
        if (SameName(FRules[i].Selector, selector))
            return static_cast<int>(i);
    return -1;
}

std::string THTMLSTYLELIST::GetText() const
{
    // "p{color:red}" is written as a line break, "p{color:red;}" and a line break. Reading that
    // again gives the same rule, since the constructor drops line breaks.
    std::string out = "\r\n";
    for (const TRule& r : FRules) {
        out += r.Selector;
        out += r.Style.GetText();
        out += "\r\n";
    }
    return out;
}
