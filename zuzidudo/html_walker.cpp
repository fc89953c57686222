#include "zuzidudo/html_walker.h"

#include <algorithm>
#include <cstring>

#include "zuzidudo/body_decoding.h"

namespace {

// Hostile nesting must not make every pop search a huge stack.
constexpr size_t kMaxStack = 512;
constexpr size_t kMaxStyleItems = 1000;
constexpr uint32_t kMaxJoinedBytes = 100;

bool HasLetter(const TBlock& b) { return BlockCountClass(b, ccLower | ccUpper | ccAccentLower | ccAccentUpper) > 0; }
uint32_t Letters(const TBlock& b) { return BlockCountClass(b, ccLower | ccUpper | ccAccentLower | ccAccentUpper); }

int HeadingSize(uint8_t tag) {
  switch (tag) {
    case tagH1: return 36;
    case tagH2: return 24;
    case tagH3: return 18;
    case tagH4: return 16;
    case tagH5: return 12;
    case tagH6: return 10;
    default: return -1;
  }
}

int TableLevel(uint8_t tag) {
  switch (tag) {
    case tagTABLE: return 0;
    case tagTR: return 2;
    case tagTD: case tagTH: return 3;
    default: return -1;
  }
}

uint32_t WordCount(const TBlock& text) {
  TBlock rest = text, word;
  uint32_t n = 0;
  while (rest.length) {
    BlockNextWord(rest, word);
    if (word.length) ++n;
  }
  return n;
}

std::string LowerString(const TBlock& b) { return LowerCopy(BlockView(b)); }

// Whether a script names a web address other than a picture's. A rollover
// names the picture it swaps in (a query after its name aside); a link that
// hides where it goes names the page (in the status bar, say).
bool NamesPageAddress(const TBlock& script) {
  TBlock rest = script;
  for (int32_t at = BlockPos(rest, "http://"); at >= 0; at = BlockPos(rest, "http://")) {
    BlockSkip(rest, static_cast<uint32_t>(at));
    uint32_t n = 0;
    while (n < rest.length && static_cast<uint8_t>(rest.first[n]) > ' ' && !std::strchr("'\"(),;?#", rest.first[n]))
      ++n;
    const TBlock url = BlockSub(rest, 0, n);
    if (!BlockEndsWith(url, ".gif") && !BlockEndsWith(url, ".jpg") && !BlockEndsWith(url, ".jpeg") &&
        !BlockEndsWith(url, ".png"))
      return true;
    BlockSkip(rest, n);
  }
  return false;
}

}  // namespace

class THtmlWalker {
 public:
  THtmlWalker(THtmlContext& c, const TBlock& buffer) : C(c) {
    C.Text = MakeBlock(buffer.first, 0);
    C.Capacity = buffer.first ? buffer.length : 0;
  }

  void Token(THtmlToken& t);
  void Finish();

 private:
  THtmlContext& C;
  const TCharset* Charset() const { return C.Charset.IsKnown() ? &C.Charset : nullptr; }

  bool Append(const char* p, uint32_t n) {
    if (n == 0) return true;
    if (uint64_t(C.Text.length) + n > C.Capacity) return false;
    std::memmove(C.Text.first + C.Text.length, p, n);
    C.Text.length += n;
    return true;
  }
  char LastByte() const { return C.Text.length ? C.Text.first[C.Text.length - 1] : 0; }

  void Text(THtmlToken& t);
  void StartTag(THtmlToken& t);
  void EndTag(THtmlToken& t);
  void Comment(THtmlToken& t);
  void StyleElement(const TBlock& text);
  void Image(const TBlock& tag);
  void Anchor(const TBlock& tag);
  void CloseLink();
  void LinkWords(const TBlock& text);
  void AddLink(TLinkList& list, const TBlock& url, const TBlock& text);
  TBlock CleanedAttribute(const TBlock& tag, const char* name);
  uint32_t HttpAttributes(const TBlock& tag, std::initializer_list<const char*> names);
  void BrTag();

  void PushStyle(uint8_t tag, const TBlock& text, const char* colorAttr, const char* sizeAttr,
                 const char* backgroundAttr);
  void PopStyle(uint8_t tag);
  void UpdateInvisible();
  void TablePush(uint8_t tag, const TBlock& text);
  void TablePop(uint8_t tag);
  void TablePopTo(int level);

  void TagPiece(const std::string& piece);
  void TablePiece(const std::string& piece);
  std::string StartTagPiece(const THtmlToken& t);
};

// ---- style stack ----------------------------------------------------------------

void THtmlWalker::UpdateInvisible() {
  const bool invisible = ColorsClose(C.Color, C.Background) || C.FontSize == 0;
  if (invisible) {
    C.State |= hsInvisible;
    HtmlLibraryFlags() |= lfColorTrick;
  } else {
    C.State &= ~hsInvisible;
  }
}

void THtmlWalker::PushStyle(uint8_t tag, const TBlock& text, const char* colorAttr, const char* sizeAttr,
                        const char* backgroundAttr) {
  TTagParam p;
  p.tag = tag;
  if (tag == tagA) p.color = C.LinkColor;
  else if (tag == tagBODY || tag == tagTD) p.color = C.BodyTextColor;
  const int heading = HeadingSize(tag);
  if (heading > 0) p.size = heading;
  int32_t v;
  if (backgroundAttr) {
    if (std::strcmp(backgroundAttr, "bgcolor") == 0) {
      if (TagBackground(text, v)) p.background = v;
    } else {
      TBlock value;
      if (FindAttribute(text, backgroundAttr, value)) p.background = ParseColor(value);
    }
  }
  // Rules of the STYLE elements.
  TBlock cls;
  const bool hasClass = FindAttribute(text, "class", cls) && !BlockIsEmpty(cls);
  const TStyleItem* match = nullptr;
  for (const TStyleItem& item : C.StyleItems) {
    if (hasClass ? (BlockSameBlock(item.className, cls) && (item.tag == tag || item.tag == tagNone))
                 : (BlockIsEmpty(item.className) && item.tag == tag)) {
      match = &item;
      break;
    }
  }
  if (match) {
    if (match->color != -1) p.color = match->color;
    if (match->background != -1) p.background = match->background;
    if (match->size != 255) p.size = match->size;
  } else if (hasClass && (C.State & hsBodyStart)) {
    p.background = -2;
  }
  TBlock style;
  if (FindAttribute(text, "style", style)) {
    if (StyleColor(style, v)) p.color = v;
    if (StyleBackground(style, v)) p.background = v;
    if (StyleFontSize(style, v)) p.size = v;
  }
  if (colorAttr) {
    TBlock value;
    if (FindAttribute(text, colorAttr, value)) p.color = ParseColor(value);
  }
  if (sizeAttr) {
    v = 16;
    if (TagFontSize(text, sizeAttr, v)) p.size = v;
  }
  if (p.background == -2) {
    p.background = -1;
    C.Background = -1;
  }
  if (p.background == 0) HtmlLibraryFlags() |= lfColorTrick;
  if (C.StyleStack.size() < kMaxStack) C.StyleStack.push_back(p);
  if (p.color != -1) C.Color = p.color;
  if (p.background != -1) C.Background = p.background;
  if (p.size != 255 && p.size >= 0) C.FontSize = p.size;
  UpdateInvisible();
  if (tag == tagTD) HtmlLibraryFlags() |= lfColorTrick;
}

void THtmlWalker::PopStyle(uint8_t tag) {
  auto& s = C.StyleStack;
  for (size_t k = s.size(); k > 0; --k) {
    const uint8_t t = s[k - 1].tag;
    if (t == tag) {
      const TTagParam gone = s[k - 1];
      s.erase(s.begin() + ptrdiff_t(k - 1));
      if (gone.color != -1) {
        C.Color = -1;
        for (size_t j = s.size(); j > 0; --j)
          if (s[j - 1].color != -1) {
            C.Color = s[j - 1].color;
            break;
          }
      }
      if (gone.background != -1) {
        C.Background = -1;
        for (size_t j = s.size(); j > 0; --j)
          if (s[j - 1].background != -1) {
            C.Background = s[j - 1].background;
            break;
          }
      }
      if (gone.size != 255) {
        C.FontSize = 16;
        for (size_t j = s.size(); j > 0; --j)
          if (s[j - 1].size != 255) {
            C.FontSize = s[j - 1].size;
            break;
          }
      }
      break;
    }
    if (tag == tagTD && (t == tagTR || t == tagTABLE)) break;
    if (tag == tagTR && t == tagTABLE) break;
  }
  UpdateInvisible();
  if (tag == tagTD) HtmlLibraryFlags() |= lfColorTrick;
}

// ---- table stack ----------------------------------------------------------------

void THtmlWalker::TablePopTo(int level) {
  auto& s = C.TableStack;
  auto popOne = [&] {
    const uint8_t t = s.back();
    s.pop_back();
    PopStyle(t);
    if (t == tagTABLE && C.TableDepth > 0) --C.TableDepth;
  };
  while (!s.empty() && TableLevel(s.back()) > level) popOne();
  if (!s.empty() && TableLevel(s.back()) == level) popOne();
}

void THtmlWalker::TablePush(uint8_t tag, const TBlock& text) {
  const int level = TableLevel(tag);
  if (level < 0) return;
  auto& s = C.TableStack;
  if (s.empty()) {
    if (tag != tagTABLE) return;
  } else if (!(tag == tagTABLE && (s.back() == tagTD || s.back() == tagTH))) {
    TablePopTo(level);
  }
  if (s.size() >= kMaxStack) return;
  s.push_back(tag);
  PushStyle(tag, text, nullptr, nullptr, "bgcolor");
  if (tag == tagTABLE) ++C.TableDepth;
}

void THtmlWalker::TablePop(uint8_t tag) {
  const int level = TableLevel(tag);
  if (level >= 0) TablePopTo(level);
}

// ---- shapes ---------------------------------------------------------------------

void THtmlWalker::TagPiece(const std::string& piece) {
  if (C.ShapesFull || piece.empty()) return;
  const size_t need = piece.size() + (C.TagShape.empty() ? 0 : 1);
  if (C.TagShape.size() + need > kMaxTagShape) {
    C.ShapesFull = true;
    return;
  }
  if (!C.TagShape.empty()) C.TagShape += '/';
  C.TagShape += piece;
  C.LastTagPiece = piece;
}

void THtmlWalker::TablePiece(const std::string& piece) {
  if (C.ShapesFull || piece.empty()) return;
  const size_t need = piece.size() + (C.TableShape.empty() ? 0 : 1);
  if (C.TableShape.size() + need > kMaxTableShape) {
    C.ShapesFull = true;
    return;
  }
  if (!C.TableShape.empty()) C.TableShape += '/';
  C.TableShape += piece;
  C.LastTablePiece = piece;
}

std::string THtmlWalker::StartTagPiece(const THtmlToken& t) {
  std::string piece = HtmlTagCodes[t.tag];
  TBlock walk = t.text, name, value;
  NextAttribute(walk);
  for (int guard = 0; guard < 64 && ReadAttribute(walk, name, value); ++guard) {
    if (t.tag == tagIMG && BlockSameText(name, "src") && BlockStartsWith(value, "cid")) {
      piece += ",cid";
      continue;
    }
    piece += ',';
    piece += LowerString(BlockSub(name, 0, 3));
    if ((t.tag == tagFONT && BlockSameText(name, "size")) || (t.tag == tagBODY && BlockSameText(name, "bgcolor"))) {
      piece += ':';
      piece += LowerString(BlockSub(value, 0, 64));
    }
  }
  return piece;
}

// ---- links ----------------------------------------------------------------------

void THtmlWalker::AddLink(TLinkList& list, const TBlock& url, const TBlock& text) {
  list.AddLink(url, text);
}

TBlock THtmlWalker::CleanedAttribute(const TBlock& tag, const char* name) {
  TBlock v;
  if (!FindAttribute(tag, name, v) || BlockIsEmpty(v)) return TBlock();
  TBlock copy = C.Keep(v);
  uint32_t hidden = 0;
  CleanUrl(copy, hidden, false);
  // A mail address written in entities hides it from address harvesters,
  // not a destination from the reader: senders of ordinary mail do that.
  if (!BlockStartsWith(copy, "mailto:")) C.Counters.obfuscatedUrls += hidden;
  return copy;
}

uint32_t THtmlWalker::HttpAttributes(const TBlock& tag, std::initializer_list<const char*> names) {
  uint32_t n = 0;
  TBlock walk = tag, name, value;
  NextAttribute(walk);
  for (int guard = 0; guard < 256 && ReadAttribute(walk, name, value); ++guard) {
    if (BlockStartsWith(name, "onmouse")) {
      if (NamesPageAddress(value)) ++n;
      continue;
    }
    bool listed = false;
    for (const char* want : names) listed = listed || BlockSameText(name, want);
    if (listed && BlockContains(value, "http://")) ++n;
  }
  return n;
}

void THtmlWalker::LinkWords(const TBlock& text) {
  TBlock t = text;
  BlockTrim(t);
  if (BlockIsEmpty(t) || BlockStartsWith(t, "http://") || BlockContains(t, "www.") || BlockIsEmailAddress(t)) return;
  C.Counters.linkExclamations += BlockCountChar(t, '!');
  std::string joined;
  auto flush = [&] {
    if (joined.size() > 1 && C.Counters.joinedLinkWordBytes + joined.size() <= kMaxJoinedBytes) {
      C.Counters.joinedLinkWordBytes += uint32_t(joined.size());
      C.LinkWords.AddBlock(C.Keep(joined));
    }
    joined.clear();
  };
  TBlock rest = t, word;
  while (rest.length) {
    BlockNextWord(rest, word);
    if (word.length == 0) continue;
    if (word.length == 1 && InClass(*word.first, ccLower | ccUpper | ccAccentLower | ccAccentUpper)) {
      joined += *word.first;
      continue;
    }
    flush();
    if (word.length > 1) C.LinkWords.AddBlock(C.Keep(word));
  }
  flush();
}

void THtmlWalker::CloseLink() {
  if (!(C.State & hsInLink)) return;
  TLinkContext& l = C.Link;
  const uint32_t start = std::min(l.textStart, C.Text.length);
  TBlock text = C.Keep(MakeBlock(C.Text.first + start, C.Text.length - start));
  LinkWords(text);
  TBlock hrefDomain, textDomain;
  HttpDomain(l.href, hrefDomain);
  TBlock shown = text;
  BlockTrim(shown);
  if (BlockStartsWith(shown, "www.")) {
    shown = C.Keep("http://" + BlockToString(shown));
  }
  HttpDomain(shown, textDomain);
  if (!BlockIsEmpty(hrefDomain) && !BlockIsEmpty(textDomain) && !BlockSameBlock(hrefDomain, textDomain))
    ++C.Counters.domainMismatches;
  if (C.State & hsLinkNoText) ++C.Counters.emptyLinks;
  else AddLink(C.Links, l.href, text);
  l.Clear();
  C.State &= ~(hsInLink | hsLinkNoText);
}

void THtmlWalker::Anchor(const TBlock& tag) {
  CloseLink();
  const TBlock href = CleanedAttribute(tag, "href");
  if (!BlockIsEmpty(href) && *href.first != '#') {
    C.State |= hsInLink | hsLinkNoText;
    C.Link.href = href;
    C.Link.textStart = C.Text.length;
    ++C.Counters.links;
  }
  if (HttpAttributes(tag, {"href", "datafld", "onclick", "urn", "title", "action"}) >= 2) C.State |= hsLinkHttpAttrs;
  TBlock title;
  if (FindAttribute(tag, "title", title) && !BlockIsEmpty(title)) C.AltTexts.AddBlock(C.Keep(title));
  PushStyle(tagA, tag, nullptr, nullptr, nullptr);
}

void THtmlWalker::Image(const TBlock& tag) {
  ++C.Counters.images;
  TBlock v;
  int32_t width = -1, height = -1;
  if (FindAttribute(tag, "width", v) && BlockIsNumber(v, false, false)) width = int32_t(std::min<int64_t>(BlockToIntDef(v, -1), 1 << 30));
  if (FindAttribute(tag, "height", v) && BlockIsNumber(v, false, false)) height = int32_t(std::min<int64_t>(BlockToIntDef(v, -1), 1 << 30));
  const bool inLink = (C.State & hsInLink) != 0;
  if (inLink) {
    C.State &= ~hsLinkNoText;
    ++C.Counters.imagesInLink;
  }
  const bool map = BlockContains(tag, "usemap");
  if (map) {
    ++C.Counters.imagesInLink;
    ++C.Counters.imagesWithMap;
  }
  if (!(C.State & hsVisibleText)) {
    C.ImageBeforeText = 1;
    if (inLink || map) C.ImageBeforeTextLinked = 1;
    C.ImageBeforeTextWidth = std::max(C.ImageBeforeTextWidth, width);
    C.ImageBeforeTextHeight = std::max(C.ImageBeforeTextHeight, height);
  }
  if (C.State & hsBodyEnd) ++C.Counters.lateImages;
  if (C.TableDepth > 0) ++C.Counters.imagesInTable;
  const TBlock src = CleanedAttribute(tag, "src");
  if (!BlockIsEmpty(src)) {
    if (inLink) C.Link.image = src;
    AddLink(C.ImageLinks, src, inLink ? C.Link.href : TBlock());
    if (BlockStartsWith(src, "cid:")) ++C.Counters.cidImages;
  }
  if (HttpAttributes(tag, {"src", "dynsrc", "longdesc", "lowsrc", "alt", "name", "title", "id", "onclick"}) >= 2)
    C.State |= hsImageHttpAttrs;
  if (width >= 0 && height >= 0) {
    const std::string key = std::to_string(width) + "x" + std::to_string(height);
    auto it = C.ImageSizes.find(key);
    if (it != C.ImageSizes.end()) ++it->second;
    else if (C.ImageSizes.size() < kMaxImageSizes) C.ImageSizes.emplace(key, 1);
  }
  if (FindAttribute(tag, "alt", v) && !BlockIsEmpty(v)) C.AltTexts.AddBlock(C.Keep(v));
  if (FindAttribute(tag, "dynsrc", v) && BlockContains(v, "window.open")) ++C.Counters.popups;
}

void THtmlWalker::BrTag() {
  if (C.State & hsBrRun) {
    ++C.Counters.brRun;
  } else {
    C.Counters.brRun = 1;
    C.State |= hsBrRun;
  }
  C.Counters.longestBrRun = std::max(C.Counters.longestBrRun, C.Counters.brRun);
}

// ---- tokens ---------------------------------------------------------------------

void THtmlWalker::Text(THtmlToken& t) {
  if ((C.State & hsInSelect) || BlockIsEmpty(t.text)) return;
  const TBlock text = t.text;
  const bool blanks = (t.flags & htfBlanks) != 0;
  const bool nbspBlanks = (t.flags & htfNbspBlanks) != 0;
  const bool tiny = (C.State & hsNoBlankEnd) && C.PreviousFontSize > 13 && C.FontSize >= 0 &&
                    (C.FontSize < 7 || (C.FontSize < 10 && text.length == 1));
  if (tiny) C.State |= hsTiny;
  else C.State &= ~hsTiny;
  const bool invisible = (C.State & hsInvisible) != 0;
  if (!tiny && (!invisible || blanks)) {
    const uint32_t at = C.Text.length;
    Append(text.first, text.length);
    C.State &= ~hsLinkNoText;
    if (!blanks) C.State &= ~hsLineStart;
    if (!nbspBlanks) {
      C.State |= hsVisibleText;
      if (!(C.State & hsInLink)) C.State |= hsTextOutsideLink;
    }
    if (*text.first != ' ' && (C.State & hsWordCut)) ++C.Counters.continuedWords;
    C.State &= ~hsWordCut;
    if (text.first[text.length - 1] != ' ') C.State |= hsNoBlankEnd;
    else C.State &= ~hsNoBlankEnd;
    C.Counters.unknownChars += BlockCountChar(text, char(kMarkUnknown));
    if (C.FontSize == 7 && C.PreviousFontSize == 7) C.Counters.sevenPointWords += WordCount(text);
    C.PreviousFontSize = C.FontSize;
    if (C.State & hsInLink) C.LastLinkText = MakeBlock(C.Text.first + at, C.Text.length - at);
    else C.LastLinkText = TBlock();
  }
  if (invisible && text.length > 1 && !BlockStartsWith(text, "http:") && HasLetter(text)) {
    C.Counters.hiddenBytes += text.length;
    C.HiddenTexts.AddBlock(C.Keep(text));
  }
  if (tiny) {
    if (*text.first != ' ') C.Counters.tinyLetters += Letters(text);
    Append("~", 1);
  }
  if (C.FontSize >= 1 && C.FontSize <= 4) C.Counters.smallLetters += Letters(text);
}

void THtmlWalker::StartTag(THtmlToken& t) {
  const TBlock& tag = t.text;
  TBlock v;
  if (FindAttribute(tag, "class", v) && !BlockIsEmpty(v)) C.ClassNames.AddBlock(C.Keep(v));
  if (FindAttribute(tag, "name", v) && !BlockIsEmpty(v)) C.NamesAndIds.AddBlock(C.Keep(v));
  if (FindAttribute(tag, "id", v) && !BlockIsEmpty(v)) C.NamesAndIds.AddBlock(C.Keep(v));
  {
    TBlock walk = tag, name, value;
    NextAttribute(walk);
    const bool hasAttributes = ReadAttribute(walk, name, value);
    if ((t.tag == tagNone || hasAttributes) && uint32_t(C.DistinctTags.Count()) < kMaxDistinctTags) {
      int32_t slot;
      if (C.FDistinct.FindOrAddKey(tag, slot)) C.DistinctTags.AddBlock(C.Keep(tag));
    }
  }
  switch (t.tag) {
    case tagFONT: PushStyle(tagFONT, tag, "color", "size", nullptr); break;
    case tagBR: BrTag(); break;
    case tagP:
      PopStyle(tagP);
      PushStyle(tagP, tag, nullptr, nullptr, nullptr);
      break;
    case tagDIV: case tagSPAN: case tagSTRONG: case tagSMALL: PushStyle(t.tag, tag, nullptr, nullptr, nullptr); break;
    case tagH1: case tagH2: case tagH3: case tagH4: case tagH5: case tagH6:
      PushStyle(t.tag, tag, nullptr, nullptr, nullptr);
      break;
    case tagTABLE: case tagTR: case tagTD: case tagTH: TablePush(t.tag, tag); break;
    case tagTBODY:
    case tagBODY: {
      if (t.tag == tagBODY) C.State |= hsBodyStart;
      if (FindAttribute(tag, "onload", v) && BlockContains(v, "open(")) ++C.Counters.popups;
      int32_t c;
      if (FindAttribute(tag, "link", v) && (c = ParseColor(v)) >= 0) C.LinkColor = c;
      if (FindAttribute(tag, "text", v) && (c = ParseColor(v)) >= 0) C.BodyTextColor = c;
      if (t.tag == tagBODY) PushStyle(tagBODY, tag, nullptr, nullptr, "bgcolor");
      break;
    }
    case tagA: Anchor(tag); break;
    case tagIMG: Image(tag); break;
    case tagHTML: C.State |= hsHtmlStart; break;
    case tagMETA: {
      TBlock equiv, content;
      FindAttribute(tag, "content", content);
      if (FindAttribute(tag, "http-equiv", equiv) && BlockSameText(equiv, "content-type")) {
        TBlock cs = BlockAfterText(content, "charset=", true);
        BlockStripQuotes(cs);
        cs = BlockCutUntilClass(cs, ccBlank | ccSemicolon | ccQuote);
        if (!BlockIsEmpty(cs)) C.Charset.SetName(C.Keep(cs));
      } else if (FindAttribute(tag, "name", v)) {
        for (int i = 0; i < kMetaNameCount; ++i)
          if (BlockSameText(v, HtmlMetaNames[i])) C.Meta[i] = C.Keep(content);
      }
      break;
    }
    case tagLINK:
      if (FindAttribute(tag, "type", v) && BlockEndsWith(v, "/css")) C.State |= hsCssLink;
      break;
    case tagAREA: {
      const TBlock href = CleanedAttribute(tag, "href");
      if (!BlockIsEmpty(href)) {
        AddLink(C.Links, href, TBlock());
        ++C.Counters.links;
      }
      if (FindAttribute(tag, "alt", v) && !BlockIsEmpty(v)) C.AltTexts.AddBlock(C.Keep(v));
      break;
    }
    case tagFORM: {
      ++C.Counters.forms;
      const TBlock action = CleanedAttribute(tag, "action");
      if (!BlockIsEmpty(action)) {
        AddLink(C.Links, action, TBlock());
        ++C.Counters.links;
      }
      break;
    }
    case tagSELECT: C.State |= hsInSelect; break;
    case tagEMBED: {
      C.State |= hsEmbed;
      const TBlock src = CleanedAttribute(tag, "src");
      if (!BlockIsEmpty(src)) AddLink(C.Links, src, TBlock());
      break;
    }
    case tagOBJECT:
      if (FindAttribute(tag, "data", v) && IsWebHost(v)) C.State |= hsObjectLink;
      break;
    case tagIFRAME: {
      C.State |= hsIframe;
      const TBlock src = CleanedAttribute(tag, "src");
      if (!BlockIsEmpty(src)) AddLink(C.Links, src, TBlock());
      break;
    }
    case tagNone:
      if (BlockPosChar(tag, '@') < 0) C.UnknownTags.AddBlock(C.Keep(tag));
      if (C.State & hsNoBlankEnd) C.State |= hsWordCut;
      break;
    default: break;
  }
}

void THtmlWalker::EndTag(THtmlToken& t) {
  switch (t.tag) {
    case tagFONT: case tagP: case tagSPAN: case tagSTRONG: case tagSMALL: case tagDIV:
    case tagH1: case tagH2: case tagH3: case tagH4: case tagH5: case tagH6:
    case tagTHEAD: case tagTFOOT:
      PopStyle(t.tag);
      break;
    case tagBR: BrTag(); break;
    case tagTD: case tagTR: case tagTABLE: case tagTBODY: case tagTH: TablePop(t.tag); break;
    case tagA:
      CloseLink();
      PopStyle(tagA);
      break;
    case tagBODY:
      PopStyle(tagBODY);
      C.State |= hsBodyEnd;
      break;
    case tagHTML: C.State |= hsHtmlEnd; break;
    case tagSELECT: C.State &= ~hsInSelect; break;
    case tagNone:
      if ((C.State & hsNoBlankEnd) && BlockPosChar(t.text, '@') < 0) C.State |= hsWordCut;
      break;
    default: break;
  }
}

void THtmlWalker::Comment(THtmlToken& t) {
  if (C.State & hsNoBlankEnd) C.State |= hsWordCut;
  TBlock body = t.text;
  if (body.length && *body.first == '<') BlockSkip(body, 1);
  if (body.length && body.first[body.length - 1] == '>') --body.length;
  BlockTrimClass(body, ccBlank | ccDash);
  if (body.length && *body.first == '!') BlockSkip(body, 1);
  BlockTrimClass(body, ccBlank | ccDash);
  if (((C.State & hsBodyStart) || !(C.State & hsHtmlStart)) && !BlockContains(body, "[if ") &&
      !BlockContains(body, "<xml>") && !BlockIsEmpty(body))
    C.Comments.AddBlock(C.Keep(body));
}

void THtmlWalker::StyleElement(const TBlock& text) {
  TBlock rest = text;
  const int32_t gt = BlockPosChar(rest, '>');
  if (gt < 0) return;
  BlockSkip(rest, uint32_t(gt) + 1);
  const int32_t end = BlockPos(rest, "</style");
  if (end >= 0) rest.length = uint32_t(end);
  while (rest.length && C.StyleItems.size() < kMaxStyleItems) {
    TBlock selector = BlockCutAtChar(rest, '{');
    TBlock body = BlockCutAtChar(rest, '}');
    const int32_t open = BlockPos(selector, "<!--");
    if (open >= 0) BlockSkip(selector, uint32_t(open) + 4);
    BlockTrim(selector);
    BlockTrim(body);
    if (BlockIsEmpty(selector) || BlockIsEmpty(body)) continue;
    TStyleItem item;
    const int32_t dot = BlockPosChar(selector, '.');
    TBlock tagName = dot >= 0 ? MakeBlock(selector.first, uint32_t(dot)) : selector;
    BlockTrim(tagName);
    if (dot >= 0) {
      item.className = MakeBlock(selector.first + dot + 1, selector.length - uint32_t(dot) - 1);
      BlockTrim(item.className);
      item.className = C.Keep(item.className);
    }
    const uint8_t idx = HtmlTagIndex(tagName);
    item.tag = idx < tagNone && BlockIsAllClass(tagName, ccLower | ccUpper | ccDigit) ? idx : uint8_t(tagNone);
    int32_t v;
    if (StyleColor(body, v)) item.color = v;
    if (StyleBackground(body, v)) item.background = v;
    if (StyleFontSize(body, v)) item.size = uint8_t(std::clamp(v, 0, 254));
    C.StyleItems.push_back(item);
  }
}

void THtmlWalker::Token(THtmlToken& t) {
  bool lineBreakWritten = false;
  switch (t.kind) {
    case htText:
      DecodeTextToken(t, Charset());
      Text(t);
      if (HasLetter(t.text)) {
        if (C.LastTagPiece != "TX" && !C.ShapesFull) TagPiece("TX");
        if (C.LastTablePiece != "TX" && !C.ShapesFull) TablePiece("TX");
      }
      break;
    case htTag: {
      StartTag(t);
      const bool skipBr = t.tag == tagBR && (C.LastTagPiece == "BR" || C.LastTagPiece == "TX");
      if (!skipBr) TagPiece(StartTagPiece(t));
      if (t.tag == tagBR || t.tag == tagTD || t.tag == tagTR || t.tag == tagIMG || t.tag == tagTABLE) {
        std::string piece = HtmlTagCodes[t.tag];
        TBlock v;
        if (FindAttribute(t.text, "colspan", v)) piece += ",col";
        if (FindAttribute(t.text, "rowspan", v)) piece += ",row";
        TablePiece(piece);
      }
      break;
    }
    case htEndTag: {
      EndTag(t);
      const std::string code = LowerCopy(HtmlTagCodes[t.tag]);
      TagPiece(code);
      if (t.tag == tagTD || t.tag == tagTR || t.tag == tagTABLE) TablePiece(code);
      break;
    }
    case htComment:
      Comment(t);
      TagPiece("CM");
      break;
    case htTitle: {
      const int32_t gt = BlockPosChar(t.text, '>');
      int32_t lt = -1;
      for (uint32_t i = t.text.length; i > 0; --i)
        if (t.text.first[i - 1] == '<') {
          lt = int32_t(i - 1);
          break;
        }
      if (gt >= 0 && lt > gt) {
        TBlock title = MakeBlock(t.text.first + gt + 1, uint32_t(lt - gt - 1));
        BlockTrim(title);
        C.Title = C.Keep(title);
      }
      TagPiece("TI");
      break;
    }
    case htStyle:
      StyleElement(t.text);
      TagPiece("ST");
      break;
    case htScript: {
      const int32_t gt = BlockPosChar(t.text, '>');
      TBlock open = gt >= 0 ? MakeBlock(t.text.first, uint32_t(gt) + 1) : t.text;
      TBlock lang;
      if (FindAttribute(open, "language", lang) && BlockStartsWith(lang, "jscript.encode"))
        C.State |= hsEncodedScript;
      TagPiece("SC");
      break;
    }
    case htXml: TagPiece("XL"); break;
    default: break;
  }
  // After every token.
  const bool isBr = t.tag == tagBR && (t.kind == htTag || t.kind == htEndTag);
  if (!isBr && !(t.kind == htText && (t.flags & htfBlanks))) C.State &= ~hsBrRun;
  if (t.kind != htText && (t.flags & htfLineBreak)) {
    if (!(C.State & hsLineStart)) {
      Append("\r\n", 2);
      lineBreakWritten = true;
    }
    C.State |= hsLineStart;
    C.State &= ~(hsNoBlankEnd | hsWordCut);
  }
  if (t.kind != htText && t.kind != htComment && (HtmlTagProps[t.tag] & tpWordBreak)) {
    C.State &= ~(hsNoBlankEnd | hsWordCut);
    if (!lineBreakWritten && !(C.State & hsLineStart) && LastByte() != ' ') Append(" ", 1);
  }
}

void THtmlWalker::Finish() {
  CloseLink();
  // Non-blank lines of the extracted text.
  TBlock rest = C.Text, line;
  while (BlockNextLine(rest, line)) {
    BlockTrim(line);
    if (!BlockIsEmpty(line)) ++C.Counters.textLines;
  }
  C.FDistinct.Clear();
  if (C.Charset.IsKnown() && C.Text.length) {
    TBlock dest = C.Text;
    dest.length = C.Text.length;
    DecodeBody(C.Text, dest, &C.Charset, TBlock());
    C.Text.length = std::min(dest.length, C.Text.length);
  }
}

// ---- context ----------------------------------------------------------------------

THtmlContext::THtmlContext() : FDistinct(hfFoldNone) {}

TBlock THtmlContext::Keep(const TBlock& b) {
  if (BlockIsEmpty(b)) return TBlock();
  FStore.emplace_back(b.first, b.length);
  std::string& s = FStore.back();
  return BlockFromBuffer(s.data(), s.size());
}

TBlock THtmlContext::Keep(const std::string& s) {
  if (s.empty()) return TBlock();
  FStore.push_back(s);
  std::string& k = FStore.back();
  return BlockFromBuffer(k.data(), k.size());
}

void THtmlContext::Clear() {
  Color = -1;
  Background = 0xFFFFFF;
  FontSize = 16;
  PreviousFontSize = 16;
  BodyTextColor = 0;
  LinkColor = 255;
  State = 0;
  Text = TBlock();
  Capacity = 0;
  StyleStack.clear();
  TableStack.clear();
  TableDepth = 0;
  Link.Clear();
  LastLinkText = TBlock();
  Links.Clear();
  ImageLinks.Clear();
  for (TBlockList* l : {&LinkWords, &AltTexts, &HiddenTexts, &Comments, &ClassNames, &NamesAndIds, &UnknownTags,
                        &DistinctTags})
    l->Clear();
  StyleItems.clear();
  ImageSizes.clear();
  Charset.Clear();
  Title = TBlock();
  for (TBlock& m : Meta) m = TBlock();
  Counters = THtmlCounters();
  TagShape.clear();
  TableShape.clear();
  LastTagPiece.clear();
  LastTablePiece.clear();
  ShapesFull = false;
  ImageBeforeText = 0;
  ImageBeforeTextLinked = 0;
  ImageBeforeTextWidth = 0;
  ImageBeforeTextHeight = 0;
  FDistinct.Clear();
  FStore.clear();
}

uint32_t ExtractHtmlText(const TBlock& html, const TBlock& buffer, THtmlContext& context) {
  context.Clear();
  THtmlWalker walker(context, buffer);
  context.State |= hsLineStart;
  TBlock rest = html;
  if (!rest.first) rest.length = 0;
  THtmlToken token;
  for (bool more = FirstHtmlToken(rest, token); more; more = NextHtmlToken(rest, token)) walker.Token(token);
  walker.Finish();
  return context.Text.length;
}
