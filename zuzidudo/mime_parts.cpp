#include "zuzidudo/mime_parts.h"

#include <cstring>

#include "zuzidudo/body_decoding.h"
#include "zuzidudo/codecs.h"
#include "zuzidudo/encoded_words.h"

namespace {

// A message cut into more leaves than this keeps the first ones: each leaf
// costs far more memory than the few bytes of boundary that make it.
constexpr size_t kMaxLeaves = 5000;

constexpr std::string_view kMediaKinds[] = {"text", "multipart", "image", "application", "message", "audio"};
constexpr std::string_view kMultipartNames[] = {"mixed", "related", "alternative", "report", "appledouble"};

uint8_t KindOf(const TBlock& mediaType) {
  for (size_t i = 0; i < std::size(kMediaKinds); ++i)
    if (BlockStartsWith(mediaType, kMediaKinds[i])) return static_cast<uint8_t>(i + 1);
  return mkOther;
}

bool IsUuencodeStart(const TBlock& line) {
  if (!BlockStartsWith(line, "begin ")) return false;
  TBlock rest = line, word;
  BlockSkip(rest, 6);
  BlockNextSpaceToken(rest, word);
  return BlockIsOctal(word);
}

void TrimBody(TBlock& b) {
  auto junk = [](char c) { return c == 0 || c == '\t' || c == '\r' || c == '\n' || c == ' '; };
  while (b.length && junk(b.first[0])) BlockSkip(b, 1);
  while (b.length && junk(b.first[b.length - 1])) --b.length;
}

}  // namespace

// ---- TBlockPart ------------------------------------------------------------

TBlockPart::TBlockPart(TBlockMsg* message) : Message(message) {}

void TBlockPart::Clear() {
  Text = Body = {};
  HeaderLength = BodyLength = 0;
  HeaderLines.Clear();
  ContentType = ContentDisposition = TransferEncoding = ContentLocation = ContentId = {};
  MediaKind = mkNone;
  TypeName = DispositionFileName = MediaType = MultipartSubtype = DispositionType = Boundary = {};
  Charset.Clear();
  Flags = 0;
  FileName.clear();
  FileNameSlice = FileExtension = {};
  MultipartIndex = 0;
  GifWidth = GifHeight = 0;
  HeaderCut = false;
}

int32_t TBlockPart::FindHeader(std::string_view name, TBlock& value) const {
  for (int32_t i = HeaderLines.Count() - 1; i >= 0; --i) {
    TBlock line = HeaderLines.GetBlock(i);
    if (BlockMatchHeader(line, name)) {
      value = line;
      return i;
    }
  }
  value = {};
  return -1;
}

void TBlockPart::ParseAt(const TBlock& text, int depth) {
  Clear();
  TBlock t = text;
  if (t.length && (t.first[0] == '\r' || t.first[0] == '\n')) {
    TBlock trimmed = t;
    BlockTrim(trimmed);
    if (BlockStartsWith(trimmed, "content-") || BlockStartsWith(trimmed, "received")) t = trimmed;
  }
  Text = t;
  TBlock rest = t;
  int32_t stoppedAtBoundary = 0;
  HeaderLength = BlockSplitHeaderLines(rest, HeaderLines, true, stoppedAtBoundary);
  if (stoppedAtBoundary) {
    Flags |= pfStructure;
    HeaderCut = true;
  }
  Body = rest;
  BodyLength = Body.length;

  ReadContentHeaders();
  if (MediaKind == mkMultipart) {
    SplitMultipart(depth);
  } else if (!Charset.IsKnown() && Message != this && Message->Charset.IsKnown()) {
    Charset.SetName(Message->Charset.Name);
  }

  Flags |= pfAnalysed;
  TCharset nameCharset;
  DecodeHeaderText(BlockIsEmpty(TypeName) ? DispositionFileName : TypeName, nameCharset, FileName);
  FileNameSlice = BlockFromString(FileName);
  const size_t dot = FileName.rfind('.');
  if (dot != std::string::npos) FileExtension = BlockSub(FileNameSlice, static_cast<uint32_t>(dot + 1), UINT32_MAX);
  SniffGif();
}

void TBlockPart::ReadContentHeaders() {
  FindHeader("Content-Type", ContentType);
  FindHeader("Content-Disposition", ContentDisposition);
  FindHeader("Content-Transfer-Encoding", TransferEncoding);
  FindHeader("Content-Location", ContentLocation);
  TBlock id;
  if (FindHeader("Content-Id", id) >= 0) ContentId = BlockBetween(id, '<', '>');

  if (!BlockIsEmpty(ContentType)) ReadContentType();

  if (!BlockIsEmpty(ContentDisposition)) {
    TBlock rest = ContentDisposition;
    DispositionType = BlockCutAtCharUnquoted(rest, ';', true);
    if (BlockSameText(DispositionType, "attachment")) Flags |= pfAttachment;
    if (BlockSameText(DispositionType, "inline")) Flags |= pfInline;
    while (!BlockIsEmpty(rest)) {
      TBlock item = BlockCutAtCharUnquoted(rest, ';', true);
      if (BlockParseNameSep(item, "filename", '=')) DispositionFileName = item;
    }
  }
}

void TBlockPart::ReadContentType() {
  MediaKind = mkOther;
  TBlock rest = ContentType;
  MediaType = BlockCutAtCharUnquoted(rest, ';', true);
  MediaKind = KindOf(MediaType);
  while (!BlockIsEmpty(rest)) {
    TBlock item = BlockCutAtCharUnquoted(rest, ';', true);
    TBlock value = item;
    if (BlockParseNameSep(value = item, "type", '=')) {
      if (MediaKind == mkOther) {
        MediaType = value;
        MediaKind = KindOf(MediaType);
      }
    } else if (BlockParseNameSep(value = item, "boundary", '=')) {
      Boundary = value;
    } else if (BlockParseNameSep(value = item, "report-type", '=')) {
      Message->ReportType = value;
    } else if (BlockParseNameSep(value = item, "charset", '=')) {
      // A word stops at double quotes and punctuation, so a stray quote or
      // a trailing sign in bulk mail does not hide a known name; single
      // quotes are not word delimiters and are stripped as a pair.
      TBlock word;
      BlockNextWord(value, word);
      BlockStripQuotes(word, true);
      Charset.SetName(word);
    } else if (BlockParseNameSep(value = item, "name", '=')) {
      TypeName = value;
    }
  }
  if (MediaKind == mkOther && BlockEndsWith(MediaType, "/html")) MediaKind = mkText;
  if (MediaKind == mkMultipart && BlockIsEmpty(Boundary)) {
    MediaKind = mkText;
    Flags |= pfStructure;
  } else if (MediaKind != mkMultipart && !BlockIsEmpty(Boundary)) {
    MediaKind = mkMultipart;
    Flags |= pfStructure;
  }
}

void TBlockPart::SplitMultipart(int depth) {
  if (BlockStartsWith(MediaType, "multipart/")) MultipartSubtype = BlockSub(MediaType, 10, UINT32_MAX);
  MultipartIndex = 6;
  for (size_t i = 0; i < std::size(kMultipartNames); ++i)
    if (BlockSameText(MultipartSubtype, kMultipartNames[i])) MultipartIndex = static_cast<uint8_t>(i + 1);

  bool created = false;
  // Whatever ends the split early, a container without sections is no multipart.
  struct TNoSections {
    TBlockPart* part;
    const bool& created;
    ~TNoSections() {
      if (!created) part->MediaKind = mkNone;
    }
  } guard{this, created};
  if (depth >= kMaxPartDepth) {
    Flags |= pfStructure;
  } else if (!BlockIsEmpty(Body) && !BlockIsEmpty(Boundary)) {
    const bool related = BlockStartsWith(ContentType, "multipart/related");
    TBlock rest = Body, section;
    BlockCutToBoundary(rest, section, Boundary);  // the preamble
    while (!BlockIsEmpty(rest)) {
      const int32_t cut = BlockCutToBoundary(rest, section, Boundary);
      if (cut == 0) break;
      if (BlockIsEmpty(section)) continue;
      if (Message->Leaves.size() >= kMaxLeaves) {
        Message->Flags |= pfStructure;
        break;
      }
      auto part = std::make_unique<TBlockPart>(Message);
      part->ParseAt(section, depth + 1);
      created = true;
      if (cut != 1 && BlockIsEmpty(part->ContentType)) {
        Message->Flags |= mfDroppedSection;
      } else if (part->MediaKind == mkMultipart) {
        // Its leaves are already in the message; the container goes.
        if (BlockStartsWith(part->ContentType, "multipart/alternative") &&
            BlockStartsWith(Message->ContentType, "multipart/alternative"))
          Message->Flags |= mfNestedAlternative;
      } else {
        if (related) part->Flags |= pfRelated;
        Message->AddLeaf(part.release());
      }
    }
  }
}

void TBlockPart::SniffGif() {
  if (!BlockStartsWith(ContentType, "image/gif") || !BlockStartsWith(TransferEncoding, "base64")) return;
  TBlock b = Body;
  BlockTrimLeftClass(b, ccBlank);  // an extra empty line before the data must not hide the size
  char buf[16];
  TBlock dest{sizeof buf, buf};
  BlockDecodeBase64(BlockSub(b, 0, 16), dest);
  if (dest.length < 10) return;
  if (std::memcmp(buf, "GIF87a", 6) != 0 && std::memcmp(buf, "GIF89a", 6) != 0) return;
  auto u16 = [&](int at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(buf[at]) | static_cast<uint8_t>(buf[at + 1]) << 8);
  };
  GifWidth = u16(6);
  GifHeight = u16(8);
}

bool TBlockPart::CheckUuencode() {
  TBlock rest = Body, line;
  bool firstLine = true;
  while (BlockCutLine(rest, line)) {
    if (IsUuencodeStart(line)) {
      if (firstLine) BlockDecodeUU(Body);
      else Body.length = static_cast<uint32_t>(line.first - Body.first);
      return true;
    }
    firstLine = false;
  }
  return false;
}

TBlock TBlockPart::GetBody() {
  if (Flags & pfDecoded) return Body;
  Flags |= pfDecoded;
  if (MediaKind == mkMultipart) return Body;
  while (Body.length > 1 && (Body.first[0] == '\r' || Body.first[0] == '\n')) BlockSkip(Body, 1);
  // A part without a content type may still declare a transfer encoding
  // (common in bulk mail); it is undone unless the body is uuencoded.
  if (BlockIsEmpty(ContentType) && (CheckUuencode() || BlockIsEmpty(TransferEncoding))) {
    // nothing more to undo
  } else {
    TBlock encoding = TransferEncoding, word;
    BlockNextWord(encoding, word);
    TBlock dest = Body;
    DecodeBody(Body, dest, &Charset, word);
    Body.length = dest.length;
  }
  return Body;
}

// ---- TBlockMsg -------------------------------------------------------------

TBlockMsg::TBlockMsg() : TBlockPart(this) {}

TBlockMsg::~TBlockMsg() = default;

void TBlockMsg::Clear() {
  Leaves.clear();
  Owned.clear();
  Attachments.clear();
  HtmlPart = TextPart = ForwardedPart = nullptr;
  ReportType = {};
  Dsn.Clear();
  TBlockPart::Clear();
}

void TBlockMsg::AddLeaf(TBlockPart* part) {
  Leaves.push_back(part);
  if (part != this) Owned.emplace_back(part);
}

TBlockPart* TBlockMsg::GetPart(int32_t i) const {
  return i >= 0 && i < PartCount() ? Leaves[static_cast<size_t>(i)] : nullptr;
}

TBlock TBlockMsg::GetTextBody() { return TextPart ? TextPart->GetBody() : TBlock{}; }

TBlock TBlockMsg::GetHtmlBody() { return HtmlPart ? HtmlPart->GetBody() : TBlock{}; }

void TBlockMsg::Parse(const TBlock& message) {
  if (Flags & pfAnalysed) return;
  Clear();
  TBlock m = message;
  while (m.length && m.first[m.length - 1] == 0) --m.length;
  ParseAt(m, 0);
  if (MediaKind != mkMultipart) AddLeaf(this);
  ChooseBodies();
}

void TBlockMsg::ChooseBodies() {
  for (TBlockPart* p : Leaves) {
    if (p->Flags & pfAttachment) continue;
    if (!TextPart && BlockSameText(p->MediaType, "text/plain")) TextPart = p;
    if (!HtmlPart && BlockSameText(p->MediaType, "text/html")) HtmlPart = p;
  }
  if (!TextPart)
    for (TBlockPart* p : Leaves)
      if (p != HtmlPart && !(p->Flags & pfAttachment) && (p->MediaKind == mkText || BlockIsEmpty(p->ContentType))) {
        TextPart = p;
        break;
      }
  if (!TextPart && !HtmlPart)
    for (TBlockPart* p : Leaves)
      if (!(p->Flags & pfAttachment) && p->MediaKind == mkNone) {
        TextPart = p;
        break;
      }
  if (!TextPart && Leaves.size() == 1 && MediaKind == mkOther) TextPart = this;
  if (!TextPart && !HtmlPart)
    for (TBlockPart* p : Leaves) {
      if (!(p->Flags & pfAttachment)) continue;
      if (BlockEndsWith(p->MediaType, "/plain")) {
        TextPart = p;
        break;
      }
      if (BlockEndsWith(p->MediaType, "/html")) {
        HtmlPart = p;
        break;
      }
    }
  for (TBlockPart* p : {TextPart, HtmlPart})
    if (p) {
      p->GetBody();
      TrimBody(p->Body);
    }

  if (Leaves.size() == 2 && Leaves[0] == TextPart && BlockEndsWith(TextPart->Body, "<<message.txt>>") &&
      BlockSameText(Leaves[1]->FileNameSlice, "message.txt"))
    ForwardedPart = Leaves[1];

  if (TextPart && !HtmlPart &&
      (BlockStartsWith(TextPart->Body, "<html>") || BlockStartsWith(TextPart->Body, "<!doctype"))) {
    HtmlPart = TextPart;
    TextPart = nullptr;
  }

  for (TBlockPart* p : Leaves)
    if (p->Flags & pfAttachment) Attachments.push_back(p);

  for (TBlockPart* p : Leaves)
    if (BlockStartsWith(p->ContentType, "message/delivery-status")) {
      Flags |= mfDeliveryStatus;
      Dsn.Parse(p->GetBody());
      break;
    }
}
