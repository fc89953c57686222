// Reading the bodies of a parsed message: the quoted-reply cut, the text
// and HTML walks, links, lines, tags and counts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "zuzidudo/filter_util.h"
#include "zuzidudo/keyword_dico.h"
#include "zuzidudo/parsed_msg.h"
#include "zuzidudo/token_shapes.h"
#include "zuzidudo/word_tokenizer.h"

namespace {

bool IsRunChar(char c) { return InClass(c, ccBlank) || c == '|' || c == '>'; }

// Matches a separator pattern at `at`: a "|" stands for any run of blanks,
// "|" and ">" (none included); letters compare without regard to case.
// The length matched, or 0.
uint32_t MatchSeparator(const TBlock& text, uint32_t at, std::string_view pattern) {
  uint32_t j = at;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '|') {
      while (j < text.length && IsRunChar(text.first[j])) ++j;
      continue;
    }
    if (j >= text.length) return 0;
    if (FoldLower[static_cast<uint8_t>(text.first[j])] != FoldLower[static_cast<uint8_t>(pattern[i])]) return 0;
    ++j;
  }
  return j - at;
}

constexpr std::string_view kReplySeparators[] = {
    // English
    "original|message|----", "forwarded|message|----", "forwarded|by ", "initial|header|----",
    "original|message|follows ----", "from",
    // French
    "message|d'origine|----", "mail|d'origine|----", "message|original|----", "message|d'origine|----", "de ",
    "message|reexpedie|----",
    // German and Spanish
    "ursprungliche|nachricht|----", "urspr&uuml;ngliche|nachricht|----", "mensaje|original----"};

constexpr std::string_view kCopyMarkers[] = {"BEGIN|HEADERS|----", "BEGIN|BLOCK|----",
                                             "This|is|a|copy|of|the|message,|including|all|the|headers",
                                             "Below|this|line|is|a|copy|of|the|message"};

uint32_t Find(const TBlock& text, uint32_t from, std::string_view what) {
  if (from >= text.length) return UINT32_MAX;
  const TBlock rest = BlockFromBuffer(text.first + from, text.length - from);
  const int32_t at = BlockPos(rest, what);
  return at < 0 ? UINT32_MAX : from + static_cast<uint32_t>(at);
}

}  // namespace

int32_t TParsedMsg::CutQuotedReply(TBlock& body, bool western) {
  if (BlockIsEmpty(body)) return 0;
  int32_t english = 0, other = 0;
  uint32_t firstCut = UINT32_MAX;
  for (uint32_t at = Find(body, 0, "----"); at != UINT32_MAX; at = Find(body, at + 1, "----")) {
    uint32_t j = at + 4;
    while (j < body.length && IsRunChar(body.first[j])) ++j;
    for (size_t k = 0; k < std::size(kReplySeparators); ++k) {
      const uint32_t n = MatchSeparator(body, j, kReplySeparators[k]);
      if (n == 0) continue;
      (k < 6 ? english : other) += 1;
      uint32_t start = at;
      while (start > 0 && body.first[start - 1] == '-') --start;
      firstCut = std::min(firstCut, start);
      at = j + n - 1;
      break;
    }
  }
  uint32_t cut = UINT32_MAX;
  if (firstCut != UINT32_MAX && (english + 2 * other > 1 || (western && english + other > 0))) cut = firstCut;
  // Copies of whole messages and banners added by lists are cut whatever the charset.
  cut = std::min(cut, Find(body, 0, "Content-transfer-encoding: base64"));
  for (uint32_t at = Find(body, 0, "---"); at != UINT32_MAX && at < cut; at = Find(body, at + 1, "---")) {
    uint32_t j = at + 3;
    while (j < body.length && body.first[j] == '-') ++j;
    while (j < body.length && IsRunChar(body.first[j])) ++j;
    for (std::string_view marker : kCopyMarkers)
      if (MatchSeparator(body, j, marker)) cut = std::min(cut, at);
  }
  for (uint32_t at = Find(body, 0, "<!"); at != UINT32_MAX && at < cut; at = Find(body, at + 1, "<!"))
    if (MatchSeparator(body, at + 2, "|**|begin egp html banner|**|")) cut = std::min(cut, at);
  if (cut != UINT32_MAX) {
    body.length = cut;
    BlockTrimRight(body);
  }
  return english + other;
}

void TParsedMsg::AnalyseText(TBlock text) {
  BlockTrim(text);
  AnswerCount = CutQuotedReply(text, WesternCharset);
  // The walk writes its cleaned text into a buffer of its own, so that the
  // decoded part stays whole for an HTML walk.
  FTextBuffer.assign(text.length + 1, '\0');
  const uint32_t n = ExtractPlainText(text, BlockFromBuffer(FTextBuffer.data(), FTextBuffer.size()), TextCtx);
  TextBody = BlockFromBuffer(FTextBuffer.data(), n);
  BlockTrim(TextBody);
  TextShape = LinesShape(text);
}

void TParsedMsg::AnalyseHtml(TBlock html) {
  const TBlock uncut = html;
  const int32_t answers = CutQuotedReply(html, WesternCharset);
  FHtmlBuffer.assign(uncut.length + 1, '\0');
  const TBlock buffer = BlockFromBuffer(FHtmlBuffer.data(), FHtmlBuffer.size());
  uint32_t n = ExtractHtmlText(html, buffer, Html);
  TBlock visible = BlockFromBuffer(FHtmlBuffer.data(), n);
  BlockTrim(visible);
  if (BlockIsEmpty(visible) && html.length < uncut.length) {
    Html.Clear();
    n = ExtractHtmlText(uncut, buffer, Html);
    visible = BlockFromBuffer(FHtmlBuffer.data(), n);
    BlockTrim(visible);
  }
  HtmlBody = uncut;
  HtmlText = visible;
  AnswerCount = answers;
}

void TParsedMsg::AnalyseBody() {
  AnalyseHeaders();
  if (FBodyDone) return;
  FBodyDone = true;
  if (Stream.empty()) return;

  const TBlock text = Msg.GetTextBody();
  TBlock html = Msg.GetHtmlBody();
  if (!BlockIsEmpty(text)) AnalyseText(text);
  // A text part written in HTML is read as the HTML part.
  // (The part tree already files a plain part that opens with HTML as the
  // HTML part; the text walk catches the rest.)
  if (BlockIsEmpty(html) && !BlockIsEmpty(text) && TextCtx.StartsWithTag && TextCtx.Tags > 1) {
    TextAsHtml = true;
    html = text;
  }
  if (Msg.HtmlPart && !BlockSameText(Msg.HtmlPart->MediaType, "text/html")) TextAsHtml = true;
  const int32_t textAnswers = AnswerCount;
  if (!BlockIsEmpty(html)) AnalyseHtml(html);
  else AnswerCount = textAnswers;
  const bool hasHtml = !BlockIsEmpty(html);
  BodyText = hasHtml ? HtmlText : TextBody;
  if (!hasHtml) UrlLabels(TextBody, UnsubLinks);

  CollectLinks();

  // Content identifiers: every part's, then the cid images'.
  for (int32_t i = 0; i < Msg.PartCount(); ++i) {
    const TBlockPart* part = Msg.GetPart(i);
    if (part && !BlockIsEmpty(part->ContentId)) ContentIds.AddString(BlockView(part->ContentId));
  }
  for (int32_t i = 0; i < Html.ImageLinks.Count(); ++i) {
    const TLink* image = Html.ImageLinks.Item(i);
    if (image->Info.scheme == usCid) ContentIds.AddString(BlockView(image->Info.document));
    else ImageAddresses.Increment(image->Info.whole);
  }
  for (int32_t i = ContentIds.First(); i >= 0; i = ContentIds.Next(i))
    ContentIdShapes.push_back(BlockTokenShape(ContentIds.GetKey(i)));

  CollectLines();

  BodyCharset = Msg.Charset;
  if (hasHtml) {
    if (Msg.HtmlPart && Msg.HtmlPart->Charset.IsKnown()) BodyCharset = Msg.HtmlPart->Charset;
    if (Html.Charset.IsKnown()) BodyCharset = Html.Charset;
  } else if (Msg.TextPart && Msg.TextPart->Charset.IsKnown()) {
    BodyCharset = Msg.TextPart->Charset;
  }
  ExtendedRatio = std::max(ExtendedCharRatio(HtmlText), ExtendedCharRatio(TextBody));
  if (!BlockIsEmpty(BodyText)) {
    TBlock zones = BodyText;
    BodyCharset.CountZones(zones);
  }
  if (!Subject.empty()) {
    TBlock zones = BlockFromString(Subject);
    SubjectCharset.CountZones(zones);
  }

  bool onlyBodies = true;
  for (int32_t i = 0; i < Msg.PartCount(); ++i) {
    const TBlockPart* part = Msg.GetPart(i);
    if (!part) continue;
    if (part != Msg.TextPart && part != Msg.HtmlPart) onlyBodies = false;
    if (((part->Flags & pfAttachment) || BlockStartsWith(part->MediaType, "application/")) &&
        !BlockIsEmpty(part->FileNameSlice))
      AttachmentNames.AddBlock(part->FileNameSlice);
  }
  EmptyBody = !HeaderOnly && BlockIsEmpty(TextBody) && BlockIsEmpty(HtmlBody) && onlyBodies;
  Context.EmptyBody = EmptyBody;
  Context.AnswerCount = AnswerCount;

  if (!BlockIsEmpty(BodyText)) FindPhones(BodyText, Phones);
  FNewsletter = NewsletterTest();
  BuildTags();
}

void TParsedMsg::CollectLinks() {
  Links = Html.Links.Count() > 0 ? &Html.Links : &TextCtx.Links;
  for (int32_t i = 0; i < Links->Count(); ++i) {
    const TLinkInfo& info = Links->Item(i)->Info;
    if (info.scheme < kLinkKindCount) ++LinkKindCounts[info.scheme];
    if (info.scheme == usHttp) ++HttpLinkCount;
    if ((info.scheme == usHttp || info.scheme == usHttps) && !BlockIsEmpty(info.domain)) LinkDomains.Increment(info.domain);
  }
  // Unsubscribe links of an HTML body: the link texts that say so, kept as
  // their letters and digits.
  if (Links == &Html.Links) {
    static const char* const kWords[] = {"unsubscrib", "desinscri", "desabonn", "desincri", "opt-out", "optout", "remove"};
    for (int32_t i = 0; i < Links->Count(); ++i) {
      const TBlock label = Links->Item(i)->Text;
      bool unsub = false;
      for (const char* w : kWords) unsub = unsub || BlockContains(label, w) || BlockContains(Links->Item(i)->Info.whole, w);
      if (!unsub) continue;
      std::string folded;
      for (uint32_t k = 0; k < label.length; ++k)
        if (InClass(label.first[k], ccLower | ccUpper | ccDigit | ccAccentLower | ccAccentUpper))
          folded += static_cast<char>(FoldAsciiLower[static_cast<uint8_t>(label.first[k])]);
      if (!folded.empty()) UnsubLinks.push_back(folded);
    }
  }
}

void TParsedMsg::CollectLines() {
  TBlock rest = BodyText;
  TBlock line;
  std::vector<TBlock> nonBlank;
  while (BlockNextLine(rest, line)) {
    Lines.AddBlock(line, true);
    TBlock t = line;
    BlockTrim(t);
    if (!BlockIsEmpty(t)) nonBlank.push_back(t);
  }
  NonBlankLines = static_cast<int32_t>(nonBlank.size());
  if (!nonBlank.empty()) {
    FirstLine = nonBlank.front();
    LastLine = nonBlank.back();
    if (nonBlank.size() >= 2) SecondToLastLine = nonBlank[nonBlank.size() - 2];
  }
}

bool TParsedMsg::NewsletterTest() {
  if (LinkDomains.EntryCount() == 0 || !HasNewsletterWord(BodyText)) return false;
  if (LinkDomains.EntryCount() >= 10) return true;
  const TBlock top = LinkDomains.KeyByRank(0);
  std::set<std::string> urls;
  for (int32_t i = 0; Links && i < Links->Count(); ++i) {
    const TLink* l = Links->Item(i);
    if (BlockIsEmpty(l->Text) || !BlockSameBlock(l->Info.domain, top)) continue;
    urls.insert(BlockToString(l->Info.whole));
  }
  return urls.size() > 4;
}

void TParsedMsg::BuildTags() {
  Tags.clear();
  bool located = false;
  for (int32_t i = 0; i < Msg.PartCount(); ++i) {
    const TBlockPart* part = Msg.GetPart(i);
    if (part && (!BlockIsEmpty(part->ContentId) || !BlockIsEmpty(part->ContentLocation))) located = true;
  }
  if (located) Tags += 'E';
  if (Msg.HtmlPart) Tags += 'H';
  if (HeaderDate.Valid() && OriginHopDate.Valid() && HeaderDate.date.zone == OriginHopDate.date.zone) {
    const double apart = std::fabs(HeaderDate.date.utc - OriginHopDate.date.utc) * 86400.0;
    if (apart >= 0.9 && apart <= 1.1) Tags += 'D';
  }
  if (!BlockIsEmpty(FromMb.name) && SenderNameCheck == 0) Tags += 'F';
  if (FNewsletter) Tags += 'N';
  const auto counted = [&](char letter, uint32_t n) {
    if (n == 0) return;
    Tags += letter;
    if (n < 10) Tags += static_cast<char>('0' + n);
  };
  counted('L', LinkDomains.EntryCount());
  counted('I', ImageAddresses.EntryCount());
  if (std::any_of(Recipients.begin(), Recipients.end(), [](const TMailbox& m) { return !BlockIsEmpty(m.name); }))
    Tags += 'A';
  if (ListHeaderCount > 1) Tags += 'M';

  const auto digit = [](uint32_t n) { return n > 9 ? '*' : static_cast<char>('0' + n); };
  Counts.clear();
  Counts += digit(static_cast<uint32_t>(Msg.PartCount()));
  Counts += digit(static_cast<uint32_t>(Recipients.size()));
  Counts += digit(LinkDomains.EntryCount());
  Counts += digit(ImageAddresses.EntryCount());
  Counts += digit(ContentIds.EntryCount());
  Counts += "000";
}

namespace {
// The tokenizer joins split words in the spare room after the text: the
// text is copied with a zero byte and as much room again.
TBlock WordBuffer(const TBlock& text, std::vector<char>& buffer, TBlock& copy) {
  const uint32_t n = BlockIsEmpty(text) ? 0 : text.length;
  buffer.assign(2 * static_cast<size_t>(n) + 2, '\0');
  if (n) std::memcpy(buffer.data(), text.first, n);
  copy = BlockFromBuffer(buffer.data(), n);
  return BlockFromBuffer(buffer.data(), buffer.size());
}
}  // namespace

void TParsedMsg::BuildWordLists() {
  AnalyseBody();
  SubjectWords.Clear(), SubjectJoined.Clear(), BodyWords.Clear(), BodyJoined.Clear();
  TBlock subject, body;
  const TBlock subjectBuffer = WordBuffer(BlockFromString(Subject), FSubjectWordBuffer, subject);
  TokenizeWords(subject, SubjectWords, &SubjectJoined, subjectBuffer);
  const TBlock bodyBuffer = WordBuffer(BodyText, FBodyWordBuffer, body);
  TokenizeWords(body, BodyWords, &BodyJoined, bodyBuffer);
  // Words are taken out of the middle until fewer than the maximum remain.
  // Taking the middle word one at a time widens one gap by turns at its end
  // and at its start, and stops with half the maximum before it: that block
  // goes at once.
  if (BodyWords.Count() >= kMaxBodyWords)
    BodyWords.DeleteRange(kMaxBodyWords / 2, BodyWords.Count() - kMaxBodyWords + 1);
}
