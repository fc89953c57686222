// One message turned into the facts the spam rules test. `TParsedMsg` owns
// a copy of the message (at most 204,800 bytes, flagged when cut), parses
// its MIME tree and headers, walks its text and HTML bodies, and keeps the
// results as slices over its own copy, strings and small records. It also
// answers the field vocabulary of the rules (`GetField`, `MatchRule`) and
// writes the message-info file. Malformed input never fails the parse: it
// leaves empty values and flags.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zuzidudo/block.h"
#include "zuzidudo/block_email.h"
#include "zuzidudo/block_list.h"
#include "zuzidudo/block_received.h"
#include "zuzidudo/block_url.h"
#include "zuzidudo/charsets.h"
#include "zuzidudo/hash_tab.h"
#include "zuzidudo/html_walker.h"
#include "zuzidudo/mail_date.h"
#include "zuzidudo/message_ids.h"
#include "zuzidudo/mime_parts.h"
#include "zuzidudo/qz_def.h"
#include "zuzidudo/text_walker.h"

constexpr uint32_t kMaxMessageBytes = 204800;
constexpr uint32_t kHeaderChunk = 1024;
constexpr int32_t kMaxBodyWords = 1024;

// Field kinds of the rule language.
enum TFieldKind : int32_t {
  fkNone = 0, fkId = 1, fkBound, fkUrl, fkImg, fkCid, fkAdnHdr, fkSubject, fkHtml, fkTable, fkClass, fkName, fkFrom,
  fkGenerator, fkText, fkCharset, fkDomain, fkContent, fkFirstLine, fkLastLine, fkHeader, fkLang, fkMailer,
  fkContentType, fkMimeType, fkMultipart, fkTags, fkHost, fkHttpHost, fkList, fkSpamState, fkSpamCause, fkFullText,
  fkLocu, fkContentName, fkReceived, fkAdnRec, fkRcvd, fkAdnRcvd, fkLabo, fkAdnLabo, fkAdnId, fkAdnCid, fkAdnBound,
  fkAdnHtml, fkAdnTable, fkAdnText, fkUnsub, fkXSpamStatus, fkThid, fkAdnThid, fkById, fkAdnById, fkAddr, fkAlias,
  fkUser, fkMd5, fkUrlParam, fkComments, fkDate, fkAgent, fkTo, fkPhone, fkAdnRecip, fkCounts, fkAddrWords, fkHttp,
  fkHtmlTags, fkReplyto
};
constexpr int32_t kFieldKindCount = 68;
// The names a field rule writes, indexed by kind (0 unused).
extern const char* const FieldNames[kFieldKindCount + 1];
// The kind of a field name (without regard to case), "@..." giving the
// header kind; 0 for an unknown name.
int32_t FieldKindOf(std::string_view name);

// A date as the message gives it, parsed from a copy.
struct TMsgDate {
  TMailDate date;
  bool Valid() const { return date.utc >= 0; }
};

constexpr int kLinkKindCount = 8;

class TParsedMsg {
 public:
  TParsedMsg();
  virtual ~TParsedMsg();
  TParsedMsg(const TParsedMsg&) = delete;
  TParsedMsg& operator=(const TParsedMsg&) = delete;

  // The rules' value lists; `list` may be nil for the message's own list.
  virtual void GetField(int32_t kind, std::string_view argument, std::vector<std::string>* list);
  virtual void Clear();
  virtual void Analyse();
  virtual void AnalyseHeaders();
  virtual void AnalyseBody();

  void SetContext(std::string_view recipient, std::string_view second);
  void LoadFromBlock(const TBlock& message, bool analyse);
  // True when the whole file (or its whole header) was read.
  bool LoadFromFile(const std::string& name, bool analyse);
  uint32_t HeaderLength();
  bool GetHeader(std::string_view name, TBlock& value, bool unquote);
  bool GetLastHeader(std::string_view name, TBlock& value, bool unquote);
  // The number of matches of a field rule; raises std::runtime_error
  // ("Erreur dans expression régulière") for a nested rule without its ")".
  // `matched`, when given, receives the text that the rule's first matching
  // pattern found (empty when no pattern matched a text).
  int32_t MatchRule(std::string_view rule, std::string& label, bool countAll, std::string* matched = nullptr);
  void BuildWordLists();
  // False when the file could not be written.
  bool SaveInfo(const std::string& fileName);
  // The message becomes `header`, a blank line and `body` (the text after
  // the old header block); analysis must run again.
  void ReplaceHeaderBlock(std::string_view header, std::string_view body);

  // ---- load state
  bool HeaderOnly = false;  // caller flag 0x40
  bool Truncated = false;
  std::string FileName;
  std::string Recipient, SecondAddress;

  // ---- header features
  std::string From, To, Cc, Bcc, ReplyTo, ReturnPath, XMailer, Sender, Subject;
  TCharset FromCharset, SubjectCharset, BodyCharset;
  TBlock Date, Precedence, MessageIdRaw, ContentTypeValue, ThreadIndex, UserAgent, XMimeOle, XMSMailPriority;
  TBlock XSpamState, XSpamScore, XSpamAgent, XSpamCause, XSpamSubject, XSpamStatus;
  int32_t FoundHeaders = 0;
  TBlockList ReceivedLines;
  int32_t ListHeaderCount = 0;
  TBlock OriginLine, FromHost, FromIp;
  std::vector<std::unique_ptr<TBlockReceived>> Hops;  // one per Received line, newest first
  const TBlockReceived* OriginHop = nullptr;
  const TBlockReceived* SecondHop = nullptr;
  const TBlockReceived* NewestHop = nullptr;
  TMsgDate NewestHopDate, OriginHopDate, OldestReceivedDate, SecondHopDate, HeaderDate;
  const TMsgDate* MessageDate = nullptr;
  TMailbox FromMb, ReplyToMb, ReturnPathMb, SenderMb;
  TMbArray Recipients;
  TBlock MessageId, OriginalMessageId, Boundary;
  std::string IdShape, BoundShape, ThreadIndexShape, OriginIdShape, RecipientsShape;
  std::string HeaderOrder;
  std::string MailerVersion;
  TMimeOleId MimeOleId, InReplyToOleId;
  TMimeOleBound MimeOleBound;
  int32_t SenderNameCheck = 0;
  bool WesternCharset = false;

  // ---- body features
  TBlock TextBody, HtmlBody, HtmlText, BodyText;
  bool TextAsHtml = false;
  int32_t AnswerCount = 0;
  const TLinkList* Links = nullptr;  // the HTML walker's, or the text's
  int32_t HttpLinkCount = 0;
  THashCount LinkDomains, ImageAddresses;
  THashFile ContentIds;
  std::vector<std::string> ContentIdShapes;
  TBlockList Lines;
  int32_t NonBlankLines = 0;
  TBlock FirstLine, SecondToLastLine, LastLine;
  uint32_t ExtendedRatio = 0;
  TBlockList AttachmentNames;
  bool EmptyBody = false;
  std::array<int32_t, kLinkKindCount> LinkKindCounts{};
  std::vector<std::string> UnsubLinks;
  std::string TextShape;
  std::string Tags, Counts;
  TBlockPhoneList Phones;
  TBlockList SubjectWords, SubjectJoined, BodyWords, BodyJoined;

  // ---- what it owns
  std::vector<char> Stream;  // the message text, writable
  TBlockMsg Msg;
  TMsgContext Context;
  THtmlContext Html;
  TTextContext TextCtx;
  std::vector<std::string> Values;  // the own value list of GetField

  bool IsNewsletter() const { return FNewsletter; }

 protected:
  TBlock Keep(std::string s);
  void ParseDate(const TBlock& text, TMsgDate& date);
  void ReadHeaderOrder();
  void ReadHops();
  void ReadMailboxes();
  void ReadIdentifiers();
  void AnalyseText(TBlock text);
  void AnalyseHtml(TBlock html);
  void CollectLinks();
  void CollectLines();
  void BuildTags();
  bool NewsletterTest();
  int32_t CutQuotedReply(TBlock& body, bool western);

  bool FHeadersDone = false;
  bool FBodyDone = false;
  bool FNewsletter = false;
  int32_t FLastKind = -1;
  std::vector<std::string>* FLastList = nullptr;
  std::deque<std::string> FStore;  // decoded copies that slices point into
  std::vector<char> FHtmlBuffer, FTextBuffer, FSubjectWordBuffer, FBodyWordBuffer;
};
