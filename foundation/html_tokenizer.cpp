/*
 * Cuts HTML into items with a three-state machine fed by blocks of characters. The parse lives in
 * members, with the current item filled as characters arrive, so a tag, comment or word may
 * straddle two blocks. Feed decides where an item ends, AnalyseTag or FlushText completes it, and
 * Emit stores a copy, calls the owner's callback and empties the item for the next one. Parse,
 * ParseStream and ParseFile differ in where the text comes from and end in the same steps: feed,
 * then flush the text left over.
 */
#include "foundation/html_tokenizer.h"

#include "foundation/html_entities.h"
#include "foundation/text_kernel.h"
#include "foundation/util.h"

#include "platform/cp1252.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <unordered_map>

// HtmlTagId returns positions in this array as tag numbers, so it must keep the order of the tag
// enum in the header; a name inserted in one place alone would shift the number of each tag behind
// it.
const char* const kHtmlTagNames[kHtmlTagCount] = {
    "HTML", "BODY", "HEAD", "TITLE", "BASE", "META", "STYLE", "LINK",
    "ADDRESS", "BLOCKQUOTE", "DIV", "SPAN", "P",
    "H1", "H2", "H3", "H4", "H5", "H6",
    "PRE", "XMP", "DIR", "DL", "DT", "DD", "MENU", "OL", "UL", "LI",
    "B", "BASEFONT", "BIG", "BLINK", "CITE", "I", "CODE", "EM", "FONT", "KBD",
    "PLAINTEXT", "S", "SMALL", "STRIKE", "STRONG", "SUB", "SUP", "TT", "U", "VAR",
    "A", "IMG", "AREA", "MAP",
    "TABLE", "CAPTION", "TD", "TR", "TH",
    "FORM", "INPUT", "SELECT", "OPTION", "TEXTAREA", "ISINDEX",
    "FRAME", "FRAMESET", "NOFRAME", "IFRAME", "LAYER", "ILAYER", "NOLAYER",
    "SCRIPT", "NOSCRIPT", "SERVER",
    "BR", "CENTER", "HR", "NOBR", "WBR",
    "APPLET", "PARAM", "EMBED", "NOEMBED", "OBJECT", "BGSOUND", "KTVAR",
    "UNKNOWN",
};

namespace {

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The name of a tag body: from its first non-blank to the next blank.
std::string_view TagName(std::string_view body, std::size_t* end = nullptr)
{
    std::size_t i = 0;
    while (i < body.size() && IsSpace(body[i]))
        ++i;
    std::size_t j = i;
    while (j < body.size() && !IsSpace(body[j]))
        ++j;
    if (end)
        *end = j;
    return body.substr(i, j - i);
}

constexpr std::size_t kLongestTagName = 10;  // BLOCKQUOTE

}  // namespace

const char* HtmlItemKindName(uint8_t kind)
{
    static const char* const names[] = {"Tag", "EndTag", "Text", "Space", "Comment", "Break", "Style"};
    return kind < 7 ? names[kind] : "";
}

uint8_t HtmlTagId(std::string_view name)
{
    // The keys are views of the string literals in kHtmlTagNames, which live as long as the
    // program, so the map owns no text.
    static const std::unordered_map<std::string_view, uint8_t> index = [] {
        std::unordered_map<std::string_view, uint8_t> m;
        for (int i = 0; i < kHtmlTagCount; ++i)
            m.emplace(kHtmlTagNames[i], static_cast<uint8_t>(i));
        return m;
    }();
    if (name.empty() || name.size() > kLongestTagName)
        return tagUNKNOWN;
    // The length test above is what keeps this fixed buffer from overflowing, and kLongestTagName
    // has to grow with the table. A longer name could not match anyway.
    char upper[kLongestTagName];
    for (std::size_t i = 0; i < name.size(); ++i)
        upper[i] = CharUpperAscii(name[i]);
    auto it = index.find(std::string_view(upper, name.size()));
    return it == index.end() ? static_cast<uint8_t>(tagUNKNOWN) : it->second;
}

// ---- attributes ------------------------------------------------------------

int TTAGPARAMLIST::IndexOfName(std::string_view name) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (SameTextAscii(FItems[i].Name, name))
            return static_cast<int>(i);
    return -1;
}

void TTAGPARAMLIST::Add(std::string_view name, std::string_view value)
{
    FItems.push_back({std::string(name), std::string(value)});
}

void TTAGPARAMLIST::SetValue(std::string_view name, std::string_view value)
{
    int i = IndexOfName(name);
    if (i >= 0)
        FItems[static_cast<std::size_t>(i)].Value = value;
}

std::string TTAGPARAMLIST::GetValue(std::string_view name) const
{
    int i = IndexOfName(name);
    return i < 0 ? std::string() : FItems[static_cast<std::size_t>(i)].Value;
}

bool TTAGPARAMLIST::Exists(std::string_view name) const
{
    return IndexOfName(name) >= 0;
}

std::string TTAGPARAMLIST::GetName(int index) const
{
    return index >= 0 && index < Count() ? FItems[static_cast<std::size_t>(index)].Name : std::string();
}

std::string TTAGPARAMLIST::GetValueAt(int index) const
{
    return index >= 0 && index < Count() ? FItems[static_cast<std::size_t>(index)].Value : std::string();
}

// Walks from the name to the gap after it to the value, and stops behind the value. The text
// href='a b' id=x gives href with "a b" and leaves the id for the next call; a lone "checked"
// gives an empty value. Input such as "=x" has no name and returns false although it is consumed,
// so a caller must loop until the rest is empty, not until false. At least one character is
// consumed from a non-empty rest, which makes such a loop end.
bool NextParam(std::string_view& rest, std::string& name, std::string& value)
{
    name.clear();
    value.clear();
    enum { Name, AfterName, Value } state = Name;
    char quote = 0;
    bool started = false;
    std::size_t i = 0;
    const std::size_t n = rest.size();
    for (; i < n; ++i) {
        char c = rest[i];
        if (c == '\r' || c == '\n')
            continue;
        bool blank = c == ' ' || c == '\t';
        if (state == Name) {
            if (blank) {
                if (!name.empty())
                    state = AfterName;
            } else if (c == '=') {
                state = Value;
            } else {
                name += c;
            }
        } else if (state == AfterName) {
            if (c == '=') {
                state = Value;
            } else if (!blank) {
                // A name without a value followed by another name is dropped.
                name.assign(1, c);
                state = Name;
            }
        } else if (quote) {
            if (c == quote) {
                // The break skips the loop's own increment, so the closing quote is stepped over
                // here; otherwise the next call would take it as the start of a name.
                ++i;
                break;
            }
            value += c;
        } else if (blank) {
            if (started) {
                ++i;
                break;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            started = true;
        } else {
            value += c;
            started = true;
        }
    }
    rest.remove_prefix(i);
    return !name.empty();
}

// ---- items -----------------------------------------------------------------

void THTMLITEM::Rebuild()
{
    if (Kind != hiTag)
        return;
    std::string out = "<";
    // An unknown tag keeps the name it was written with, not the word UNKNOWN.
    if (TagId < tagUNKNOWN)
        out += kHtmlTagNames[TagId];
    else
        out += TagName(Text);
    for (const TTAGPARAM& p : Params.Items()) {
        out += ' ';
        out += p.Name;
        out += "=\"";
        for (char c : p.Value) {
            if (c == '"')
                out += "&quot;";
            else
                out += c;
        }
        out += '"';
    }
    out += '>';
    RawText = std::move(out);
}

// ---- tokenizer -------------------------------------------------------------

THTMLPARSER::THTMLPARSER()
{
    Reset();
}

// The file name, AutoParse and the callback survive a reset. What goes is the parse itself,
// including a half-read tag and the style flag, which would otherwise carry over into the next
// page.
void THTMLPARSER::Reset()
{
    FState = TState::Text;
    FItems.Clear();
    FItem.Text.clear();
    FItem.RawText.clear();
    FItem.Kind = hiText;
    FItem.TagId = tagUNKNOWN;
    FItem.Params.Clear();
    FPendingSpace = false;
    FInStyle = false;
    FFirstLen = FLastLen = 0;
    OutText.clear();
}

void THTMLPARSER::Emit()
{
    // The copy is stored before the callback runs, so what a callback does to Params or RawText
    // shows in the live item but not in Items().
    FItems.AddCopy(FItem);
    // Text between a style start tag and its end tag is labelled hiStyle by FlushText through this
    // flag. The state machine itself goes on as before, so a "<" there still opens a tag.
    if (FItem.TagId == tagSTYLE) {
        if (FItem.Kind == hiTag)
            FInStyle = true;
        else if (FItem.Kind == hiEndTag)
            FInStyle = false;
    }
    if (OnHtmlItem)
        OnHtmlItem(*this, FItem);
    FItem.Text.clear();
    FItem.RawText.clear();
    FItem.TagId = tagUNKNOWN;
    // Only start tags carry attributes; the next item starts without any.
    FItem.Params.Clear();
}

void THTMLPARSER::FlushText()
{
    // A comment still open at the end of a piece was flushed with it, so its
    // Text is empty in later pieces: what they add to it is flushed all the
    // same, or a parse continued over several pieces would lose it.
    if (FItem.Text.empty() && !(FState == TState::Comment && !FItem.RawText.empty()))
        return;  // the white space stays in RawText, ahead of the next item
    FItem.Text = DecodeHtmlEntities(FItem.Text);
    FItem.TagId = tagUNKNOWN;
    FItem.Kind = FInStyle ? hiStyle : hiText;
    Emit();
}

void THTMLPARSER::AnalyseTag()
{
    std::size_t nameEnd = 0;
    std::string_view body = FItem.Text;
    std::string_view name = TagName(body, &nameEnd);
    if (!name.empty() && name.front() == '/') {
        FItem.Kind = hiEndTag;
        name.remove_prefix(1);
    }
    FItem.TagId = HtmlTagId(name);
    FItem.Params.Clear();
    // The attributes of an unknown tag stay readable in Text and RawText, but Params is left
    // empty; the same goes for an end tag.
    if (FItem.Kind != hiTag || FItem.TagId == tagUNKNOWN)
        return;
    std::string_view rest = body.substr(nameEnd);
    std::string pname, pvalue;
    while (!rest.empty())
        if (NextParam(rest, pname, pvalue))
            FItem.Params.Add(pname, DecodeHtmlEntities(pvalue));
}

void THTMLPARSER::Feed(const char* p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const char c = p[i];
        switch (FState) {
        case TState::Text:
            if (IsSpace(c)) {
                FItem.RawText += c;
                FPendingSpace = true;
                ++i;
            } else if (c == '<') {
                FlushText();
                FItem.RawText += '<';
                FState = TState::Tag;
                ++i;
            } else {
                // White space turns into one space between two words and none at the ends: " a  b
                // <" gives the Text "a b". A space still pending when a tag begins is dropped by
                // the first word after it, as the new Text is empty then; RawText keeps the
                // original blanks.
                if (FPendingSpace && !FItem.Text.empty())
                    FItem.Text += ' ';
                FPendingSpace = false;
                // The whole run of ordinary characters at once.
                std::size_t j = i + 1;
                while (j < n && p[j] != '<' && !IsSpace(p[j]))
                    ++j;
                FItem.Text.append(p + i, j - i);
                FItem.RawText.append(p + i, j - i);
                i = j;
            }
            break;
        case TState::Tag:
            if (c == '>') {
                FItem.RawText += '>';
                FItem.Kind = hiTag;
                AnalyseTag();
                Emit();
                FState = TState::Text;
                ++i;
            } else if (c == '!' && FItem.Text.empty()) {
                FItem.RawText += '!';
                FItem.Text += '!';
                FState = TState::Comment;
                FFirstLen = FLastLen = 0;
                ++i;
            } else {
                std::size_t j = i + 1;
                while (j < n && p[j] != '>')
                    ++j;
                FItem.Text.append(p + i, j - i);
                FItem.RawText.append(p + i, j - i);
                i = j;
            }
            break;
        case TState::Comment:
            FItem.RawText += c;
            ++i;
            // While FFirst holds fewer than two characters, or something other than "--", a ">"
            // ends the item, as in "<!DOCTYPE html>". After "<!--" the two characters just before
            // ">" must be "--", and they are counted apart from the opening ones: "<!-->" stays
            // open.
            if (c == '>' && !(FFirstLen == 2 && FFirst[0] == '-' && FFirst[1] == '-' &&
                              !(FLastLen == 2 && FLast[0] == '-' && FLast[1] == '-'))) {
                FItem.Kind = hiComment;
                FItem.TagId = tagUNKNOWN;
                Emit();
                FState = TState::Text;
            } else if (FFirstLen < 2) {
                FFirst[FFirstLen++] = c;
            } else if (FLastLen < 2) {
                FLast[FLastLen++] = c;
            } else {
                FLast[0] = FLast[1];
                FLast[1] = c;
            }
            break;
        }
    }
}

bool THTMLPARSER::Parse(std::string_view text, bool continueParse)
{
    if (text.empty())
        return false;
    if (!continueParse)
        Reset();
    Feed(text.data(), text.size());
    // Text at the end has no "<" to finish it, so it is flushed here. A word split over two calls
    // therefore becomes two items, unlike one split between the blocks of ParseStream. An
    // unfinished tag comes out as text too: "x<b" ends in an item with Text "b" and RawText "<b".
    FlushText();
    return true;
}

bool THTMLPARSER::ParseStream(QIODevice& stream)
{
    if (!stream.isOpen() && !stream.open(QIODevice::ReadOnly))
        throw EHtmlFileError("Cannot read the HTML stream: " + cp1252::FromQString(stream.errorString()));
    if (!stream.isSequential())
        stream.seek(0);
    // The reset waits until the stream is known to be open, so a failed open leaves the previous
    // items in place.
    Reset();
    char block[1024];
    for (;;) {
        qint64 got = stream.read(block, sizeof block);
        if (got < 0)
            throw EHtmlFileError("Cannot read the HTML stream: " + cp1252::FromQString(stream.errorString()));
        if (got == 0)
            break;
        Feed(block, static_cast<std::size_t>(got));
    }
    FlushText();
    return true;
}

bool THTMLPARSER::ParseFile()
{
    QFileInfo info(FFileName);
    if (FFileName.isEmpty() || !info.exists() || info.isDir())
        return false;
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EHtmlFileError("Cannot open " + cp1252::FromQString(FFileName) + ": " + cp1252::FromQString(file.errorString()));
    // Reading the whole file before parsing means that a read error is raised before the old items
    // are reset and before a callback has seen part of the page.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EHtmlFileError("Cannot read " + cp1252::FromQString(FFileName) + ": " + cp1252::FromQString(file.errorString()));
    QBuffer memory(&bytes);
    memory.open(QIODevice::ReadOnly);
    return ParseStream(memory);
}

void THTMLPARSER::SetFileName(const QString& fileName)
{
    Reset();
    FFileName = fileName;
    if (AutoParse && QFileInfo::exists(fileName))
        ParseFile();
}
