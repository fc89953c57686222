// The MIME structure of one raw message: a flat list of leaf parts over the
// caller's buffer, the text and HTML parts the analysers read, the
// attachments, and the delivery-status report of a bounce. Nothing is
// copied; unfolding headers and decoding bodies rewrite the buffer in place,
// so it must stay alive and writable while the message is used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zuzidudo/block.h"
#include "zuzidudo/block_list.h"
#include "zuzidudo/charsets.h"
#include "zuzidudo/dsn.h"

class TBlockMsg;

enum TMediaKind : uint8_t { mkNone, mkText, mkMultipart, mkImage, mkApplication, mkMessage, mkAudio, mkOther };

// Part flags.
constexpr uint16_t pfAttachment = 0x001;
constexpr uint16_t pfRelated = 0x002;  // leaf of a multipart/related container
constexpr uint16_t pfInline = 0x004;
constexpr uint16_t pfStructure = 0x040;  // structure anomaly
constexpr uint16_t pfDecoded = 0x100;
constexpr uint16_t pfAnalysed = 0x200;
// Message flags (in the message's own flags).
constexpr uint16_t mfDeliveryStatus = 0x020;
constexpr uint16_t mfDroppedSection = 0x080;
constexpr uint16_t mfNestedAlternative = 0x400;

// Multiparts nested deeper than this are kept as single leaves, so a crafted
// message cannot make the parser recurse without bound.
constexpr int kMaxPartDepth = 40;

class TBlockPart {
 public:
  explicit TBlockPart(TBlockMsg* message);
  TBlockPart(const TBlockPart&) = delete;
  TBlockPart& operator=(const TBlockPart&) = delete;
  virtual ~TBlockPart() = default;

  TBlockMsg* Message;
  TBlock Text;
  uint32_t HeaderLength = 0;
  TBlockList HeaderLines;
  TBlock Body;
  uint32_t BodyLength = 0;
  TBlock ContentType, ContentDisposition, TransferEncoding, ContentLocation, ContentId;
  uint8_t MediaKind = mkNone;
  TBlock TypeName, DispositionFileName, MediaType, MultipartSubtype, DispositionType, Boundary;
  TCharset Charset;
  uint16_t Flags = 0;
  std::string FileName;
  TBlock FileNameSlice, FileExtension;
  uint8_t MultipartIndex = 0;  // 1 mixed, 2 related, 3 alternative, 4 report, 5 appledouble, 6 other
  uint16_t GifWidth = 0, GifHeight = 0;
  // The header block ended at a "--" or "this is a multipart" line.
  bool HeaderCut = false;

  virtual void Clear();
  void Parse(const TBlock& text) { ParseAt(text, 0); }
  // Index of the last header line of that name, -1 when absent.
  int32_t FindHeader(std::string_view name, TBlock& value) const;
  // The decoded body; decodes once.
  TBlock GetBody();

 protected:
  void ParseAt(const TBlock& text, int depth);

 private:
  void ReadContentHeaders();
  void ReadContentType();
  void SplitMultipart(int depth);
  void SniffGif();
  bool CheckUuencode();  // true when a uuencoded file was found
};

class TBlockMsg : public TBlockPart {
 public:
  TBlockMsg();
  ~TBlockMsg() override;

  TBlockPart* HtmlPart = nullptr;
  TBlockPart* TextPart = nullptr;
  TBlockPart* ForwardedPart = nullptr;
  TBlock ReportType;
  TDsn Dsn;
  std::vector<TBlockPart*> Attachments;

  void Clear() override;
  // Does nothing on a message already analysed.
  void Parse(const TBlock& message);
  int32_t PartCount() const { return static_cast<int32_t>(Leaves.size()); }
  TBlockPart* GetPart(int32_t i) const;
  TBlock GetTextBody();
  TBlock GetHtmlBody();

 private:
  friend class TBlockPart;
  void AddLeaf(TBlockPart* part);
  void ChooseBodies();
  std::vector<TBlockPart*> Leaves;                  // in document order; may hold `this`
  std::vector<std::unique_ptr<TBlockPart>> Owned;   // the leaves other than itself
};
