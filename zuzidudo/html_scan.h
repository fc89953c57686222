// HTML scanning for the spam filter: tokens cut in place over the message
// buffer (no tree), entities, tag attributes, CSS declarations, colours and
// font sizes. Mail written to fool readers is the normal input: every read
// stays inside its slice and every loop ends with its slice.
#pragma once

#include <cstdint>
#include <string_view>

#include "zuzidudo/block.h"
#include "zuzidudo/html_tags.h"

class TCharset;

// ---- tokens ---------------------------------------------------------------
enum THtmlTokenKind : uint8_t {
  htText = 0,
  htTag = 1,
  htEndTag = 2,
  htComment = 3,  // comment or declaration, and the raw contents of COMMENT
  htTitle = 4,
  htScript = 5,
  htStyle = 6,
  htXml = 7,
  htUseless = 8,  // raw NOSCRIPT
  htMacro = 9,
  htEndMacro = 10,
  htNull = 11,  // no token: the end
};
extern const char* const HtmlTokenKindNames[12];

// Token flags.
constexpr uint8_t htfTouches = 0x1;      // the text runs into the next tag
constexpr uint8_t htfLineBreak = 0x2;    // a block tag: it breaks a line
constexpr uint8_t htfNbspBlanks = 0x4;   // text of blanks and no-break spaces only
constexpr uint8_t htfBlanks = 0x8;       // text of blanks only

// What the scanner remembers between tokens of one text so that hostile
// markup cannot make it rescan the text again and again: the bytes failed
// tag scans may still read, and the end searches that already failed (such
// a search fails for every later start too).
struct THtmlScanState {
  uint64_t budget = 0;
  uint8_t missing = 0;
};

struct THtmlToken {
  TBlock text;
  uint8_t kind = htNull;
  uint8_t tag = tagNone;
  uint8_t flags = 0;
  THtmlScanState scan;  // set by FirstHtmlToken
};

bool HtmlTagIsBlock(uint8_t tag);
// The tag index of a name (without "<" or "/"): prefix rules, then the table.
uint8_t HtmlTagIndex(const TBlock& name);
// The image of the tag-name table (a hash-file image built at build time).
TBlock HtmlTagsImage();

// Both advance `text` past the token; false (kind htNull) at the end.
bool FirstHtmlToken(TBlock& text, THtmlToken& token);
bool NextHtmlToken(TBlock& text, THtmlToken& token);
// Reads one tag at `text` ("<" first) without swallowing raw content;
// false when no tag can be read there. Used by the plain-text walker, which
// keeps one token for a whole text: token.scan bounds the rescanning (set
// its budget first; with none, a tag is looked for in 1 KB at most).
bool ReadHtmlTag(const TBlock& text, THtmlToken& token);

// Decodes a text token in place: blanks collapsed, entities decoded, "~"
// dropped; the freed bytes at the token's end become "~" and its length
// shrinks. charset may be nil.
void DecodeTextToken(THtmlToken& token, const TCharset* charset);
// At "&": the byte the entity stands for, `text` moved past it; 0 with
// `text` unchanged when no entity is read there.
uint8_t DecodeEntity(TBlock& text, const TCharset* charset);

// ---- attributes and styles -----------------------------------------------
bool FindAttribute(const TBlock& tag, std::string_view name, TBlock& value);
// Skips "<" and the tag name.
void NextAttribute(TBlock& tag);
// Reads one name and its (possibly empty) value; false when none is left.
bool ReadAttribute(TBlock& tag, TBlock& name, TBlock& value);
bool FindStyleProperty(const TBlock& style, std::string_view name, TBlock& value);

// ---- colours and sizes ----------------------------------------------------
int32_t ParseColor(const TBlock& text);
int32_t ColorComponent(const TBlock& text);
bool ColorsClose(int32_t color, int32_t background);
bool TagColor(const TBlock& tag, int32_t& color);
bool TagBackground(const TBlock& tag, int32_t& color);
bool StyleColor(const TBlock& style, int32_t& color);
bool StyleBackground(const TBlock& style, int32_t& color);
// Sizes are in points.
bool TagFontSize(const TBlock& tag, std::string_view attribute, int32_t& size);
bool FontSizeOf(const TBlock& value, int32_t& size);
bool StyleFontSize(const TBlock& style, int32_t& size);

// ---- links ----------------------------------------------------------------
// Cleans a URL in place; bytes past the cleaned end are left as they were
// unless blankTail. `url` shrinks to the cleaned text.
void CleanUrl(TBlock& url, uint32_t& obfuscations, bool blankTail);

// ---- tables ---------------------------------------------------------------
struct TEntity {
  const char* name;
  uint32_t codePoint;
  uint8_t byte;  // Windows-1252
};
constexpr int kHtmlEntityCount = 252;
extern const TEntity HtmlEntities[kHtmlEntityCount];
struct THtmlColor {
  const char* name;
  int32_t value;
};
constexpr int kHtmlColorCount = 143;
extern const THtmlColor HtmlColors[kHtmlColorCount];
extern const uint8_t HtmlFontSizes[7];  // points of HTML sizes 1 to 7
extern const char* const HtmlFontSizeNames[7];
constexpr int kMetaNameCount = 13;
extern const char* const HtmlMetaNames[kMetaNameCount];
extern const char* const HtmlLinkPrefixes[4];
extern const char* const HtmlTemplateMarkers[5];

// ---- flags the rules read -------------------------------------------------
// Kept per thread for the message being analysed; the caller resets them
// before each message.
constexpr uint32_t lfSuspiciousMarkup = 0x1;
constexpr uint32_t lfColorTrick = 0x2;
uint32_t& HtmlLibraryFlags();
