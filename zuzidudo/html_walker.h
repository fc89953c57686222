// The HTML body walker: one pass over the HTML part of a message that
// writes the text a reader would see into a buffer and gathers what the
// spam rules look at: links and their texts, images, hidden and tiny text,
// styles, comments, unknown tags, forms, frames, meta data, and two shape
// strings summarising the tag structure.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "zuzidudo/block.h"
#include "zuzidudo/block_list.h"
#include "zuzidudo/block_url.h"
#include "zuzidudo/charsets.h"
#include "zuzidudo/hash_tab.h"
#include "zuzidudo/html_scan.h"

// State flags of THtmlContext.
constexpr uint32_t hsVisibleText = 0x000001;
constexpr uint32_t hsInLink = 0x000002;
constexpr uint32_t hsHtmlStart = 0x000004;
constexpr uint32_t hsHtmlEnd = 0x000008;
constexpr uint32_t hsBodyStart = 0x000010;
constexpr uint32_t hsBodyEnd = 0x000020;
constexpr uint32_t hsNoBlankEnd = 0x000040;  // the last visible text ended without a blank
constexpr uint32_t hsWordCut = 0x000080;     // a word was cut by an unknown tag or a comment
constexpr uint32_t hsLineStart = 0x000100;
constexpr uint32_t hsTextOutsideLink = 0x000200;
constexpr uint32_t hsImageHttpAttrs = 0x000400;  // "http://" in two or more other attributes
constexpr uint32_t hsLinkHttpAttrs = 0x000800;
constexpr uint32_t hsInvisible = 0x001000;
constexpr uint32_t hsTiny = 0x002000;
constexpr uint32_t hsBrRun = 0x004000;
constexpr uint32_t hsLinkNoText = 0x008000;
constexpr uint32_t hsEncodedScript = 0x010000;
constexpr uint32_t hsIframe = 0x020000;
constexpr uint32_t hsObjectLink = 0x040000;
constexpr uint32_t hsInSelect = 0x080000;
constexpr uint32_t hsCssLink = 0x100000;
constexpr uint32_t hsEmbed = 0x200000;

// One entry of the style stack: -1 (colours) or 255 (size) when the tag
// did not set it.
struct TTagParam {
  uint8_t tag = tagNone;
  int32_t color = -1;
  int32_t background = -1;
  int32_t size = 255;
};

// A rule of a STYLE element: tag tagNone for any tag.
struct TStyleItem {
  uint8_t tag = tagNone;
  TBlock className;
  int32_t color = -1;
  int32_t background = -1;
  uint8_t size = 255;
};

struct TLinkContext {
  TBlock href;
  uint32_t textStart = 0;  // in the extracted text
  uint32_t textLength = 0;
  TBlock image;
  void Clear() { *this = TLinkContext(); }
};

struct THtmlCounters {
  uint32_t images = 0;
  uint32_t imagesInLink = 0;  // in a link or with a map
  uint32_t imagesWithMap = 0;
  uint32_t imagesInTable = 0;
  uint32_t cidImages = 0;
  uint32_t lateImages = 0;  // after the BODY end tag
  uint32_t textLines = 0;   // non-blank lines of the extracted text
  uint32_t continuedWords = 0;
  uint32_t linkExclamations = 0;
  uint32_t popups = 0;
  uint32_t unknownChars = 0;  // 0x8F bytes in visible text
  uint32_t forms = 0;
  uint32_t links = 0;
  uint32_t hiddenBytes = 0;
  uint32_t tinyLetters = 0;
  uint32_t brRun = 0;
  uint32_t longestBrRun = 0;
  uint32_t obfuscatedUrls = 0;
  uint32_t smallLetters = 0;  // letters in text of 1 to 4 points
  uint32_t domainMismatches = 0;
  uint32_t emptyLinks = 0;
  uint32_t joinedLinkWordBytes = 0;
  uint32_t sevenPointWords = 0;
};

class THtmlContext {
 public:
  THtmlContext();
  THtmlContext(const THtmlContext&) = delete;
  THtmlContext& operator=(const THtmlContext&) = delete;
  void Clear();

  // Current style.
  int32_t Color = -1;
  int32_t Background = 0xFFFFFF;
  int32_t FontSize = 16;
  int32_t PreviousFontSize = 16;
  int32_t BodyTextColor = 0;
  int32_t LinkColor = 255;

  uint32_t State = 0;
  TBlock Text;  // the extracted text, at the start of the output buffer
  uint32_t Capacity = 0;

  std::vector<TTagParam> StyleStack;  // newest last
  std::vector<uint8_t> TableStack;    // newest last
  int32_t TableDepth = 0;

  TLinkContext Link;
  TBlock LastLinkText;

  // Every slice of these lists points into storage the context owns, so
  // that the extracted text may overwrite the HTML it was read from.
  TLinkList Links;       // anchors, AREA, FORM actions, EMBED and IFRAME sources
  TLinkList ImageLinks;  // image sources, with the enclosing link's href as text
  TBlockList LinkWords, AltTexts, HiddenTexts, Comments, ClassNames, NamesAndIds, UnknownTags, DistinctTags;
  std::vector<TStyleItem> StyleItems;
  std::map<std::string, uint32_t> ImageSizes;  // "width" "x" "height": count

  TCharset Charset;
  TBlock Title;
  TBlock Meta[kMetaNameCount];

  THtmlCounters Counters;

  std::string TagShape;    // at most 4096 bytes
  std::string TableShape;  // at most 2048 bytes
  std::string LastTagPiece, LastTablePiece;
  bool ShapesFull = false;

  uint8_t ImageBeforeText = 0;
  uint8_t ImageBeforeTextLinked = 0;  // in a link or with a map
  int32_t ImageBeforeTextWidth = 0, ImageBeforeTextHeight = 0;

  // A copy owned by the context.
  TBlock Keep(const TBlock& b);
  TBlock Keep(const std::string& s);

 private:
  std::deque<std::string> FStore;
  THashFile FDistinct;
  friend class THtmlWalker;
};

constexpr uint32_t kMaxDistinctTags = 1000;
constexpr uint32_t kMaxImageSizes = 32;
constexpr uint32_t kMaxTagShape = 4096;
constexpr uint32_t kMaxTableShape = 2048;

// Walks `html` and writes the visible text at the start of `buffer` (which
// may be the HTML's own bytes), never past its length. Returns the length
// of the extracted text.
uint32_t ExtractHtmlText(const TBlock& html, const TBlock& buffer, THtmlContext& context);
