// Loading a message and reading its headers.
#include "zuzidudo/parsed_msg.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "zuzidudo/encoded_words.h"
#include "zuzidudo/filter_util.h"
#include "zuzidudo/token_shapes.h"

namespace {

// Header names and their letters in the header order.
struct THeaderLetter {
  const char* name;
  char letter;
};
// The 48 letters differ from one another, taking case into account, so a letter in HeaderOrder
// names one header. A name missing from this table adds nothing there.
constexpr THeaderLetter kHeaderLetters[] = {
    {"Bcc", 'B'},           {"Cc", 'C'},
    {"Content-Class", 'L'}, {"Content-Disposition", 'd'},
    {"Content-Transfer-Encoding", 'E'}, {"Content-Type", 'c'},
    {"Date", 'D'},          {"Disposition-Notification-To", 'N'},
    {"Errors-To", 'e'},     {"From", 'F'},
    {"Importance", 'Z'},    {"In-Reply-To", 'Y'},
    {"List-Archive", '4'},  {"List-Help", '3'},
    {"List-Id", '7'},       {"List-Info", '6'},
    {"List-Owner", '2'},    {"List-Post", '1'},
    {"List-Server", '5'},   {"List-Subscribe", '0'},
    {"List-Unsubscribe", 'H'}, {"Message-ID", 'I'},
    {"MIME-Version", 'V'},  {"Organization", 'o'},
    {"Precedence", 'p'},    {"Received", 'R'},
    {"References", 'f'},    {"Reply-To", 'r'},
    {"Return-Path", 'u'},   {"Return-Receipt-To", 'G'},
    {"Sender", 's'},        {"Subject", 'S'},
    {"To", 'T'},            {"User-Agent", 'U'},
    {"X-Accept-Language", 'l'}, {"X-CabestanMailer", 'W'},
    {"X-DOLIST-Unsubscribe", 'b'}, {"X-Eagle-Notice", 'n'},
    {"X-Mailer", 'M'},      {"X-Mailer-Version", 'v'},
    {"X-MIME-Autoconverted", 'a'}, {"X-MimeOLE", 'O'},
    {"X-MIMETrack", 'm'},   {"X-MSMail-Priority", 'X'},
    {"X-OriginalArrivalTime", 'A'}, {"X-Originating-IP", 'i'},
    {"X-Priority", 'P'},    {"X-Sender", 'x'},
};
// Adding or dropping a table entry stops the build until this count is changed with it.
static_assert(std::size(kHeaderLetters) == 48);

// Cuts a header line at its first colon into two slices of the same line, without copying. A line
// with no colon, or with nothing before it, gives false and leaves both outputs as they were, so
// callers that ignore the result depend on their slices starting empty.
bool SplitHeader(const TBlock& line, TBlock& name, TBlock& value) {
  const int32_t colon = BlockPosChar(line, ':');
  if (colon <= 0) return false;
  name = BlockSub(line, 0, static_cast<uint32_t>(colon));
  BlockTrimRight(name);
  value = BlockSub(line, static_cast<uint32_t>(colon) + 1, UINT32_MAX);
  // One blank after the colon is a separator and goes; further ones belong to the value. "Subject:
  // Hi" with two spaces therefore yields " Hi".
  if (value.length && (value.first[0] == ' ' || value.first[0] == '\t')) BlockSkip(value, 1);
  BlockTrimRight(value);
  return true;
}

}  // namespace

// A virtual call made during construction runs this class's own Clear, so an override in a derived
// class takes no part here.
TParsedMsg::TParsedMsg() : ContentIds(hfFoldNone) {
  ContentIds.SetValueSize(0);
  Clear();
}

TParsedMsg::~TParsedMsg() = default;

// Parks a string in FStore and returns a slice over it. Appending to a deque does not move the
// elements already there, so slices handed out earlier stay valid until Clear empties the store; a
// vector would break them when it grows.
TBlock TParsedMsg::Keep(std::string s) {
  FStore.push_back(std::move(s));
  return BlockFromString(FStore.back());
}

// Returns the object to its empty state before a load. Recipient and SecondAddress are left alone,
// like HeaderOnly.
void TParsedMsg::Clear() {
  // HeaderOnly is the caller's setting and stays across loads.
  Truncated = false;
  // These flags live outside the object, so this reset also reaches other users of them.
  HtmlLibraryFlags() = 0;
  FileName.clear();
  From.clear(), To.clear(), Cc.clear(), Bcc.clear(), ReplyTo.clear(), ReturnPath.clear(), XMailer.clear();
  Sender.clear(), Subject.clear();
  FromCharset.Clear(), SubjectCharset.Clear(), BodyCharset.Clear();
  Date = Precedence = MessageIdRaw = ContentTypeValue = ThreadIndex = UserAgent = XMimeOle = XMSMailPriority = {};
  XSpamState = XSpamScore = XSpamAgent = XSpamCause = XSpamSubject = XSpamStatus = {};
  FoundHeaders = 0;
  ReceivedLines.Clear();
  ListHeaderCount = 0;
  OriginLine = FromHost = FromIp = {};
  Hops.clear();
  // The three pointers refer to records owned by Hops, which have just been freed, so they must be
  // reset along with it.
  OriginHop = SecondHop = NewestHop = nullptr;
  for (TMsgDate* d : {&NewestHopDate, &OriginHopDate, &OldestReceivedDate, &SecondHopDate, &HeaderDate})
    ClearMailDate(d->date);
  MessageDate = nullptr;
  FromMb = ReplyToMb = ReturnPathMb = SenderMb = TMailbox();
  Recipients.clear();
  MessageId = OriginalMessageId = Boundary = {};
  IdShape.clear(), BoundShape.clear(), ThreadIndexShape.clear(), OriginIdShape.clear(), RecipientsShape.clear();
  HeaderOrder.clear();
  MailerVersion.clear();
  MimeOleId.Clear(), InReplyToOleId.Clear(), MimeOleBound.Clear();
  SenderNameCheck = 0;
  WesternCharset = false;

  TextBody = HtmlBody = HtmlText = BodyText = {};
  TextAsHtml = false;
  AnswerCount = 0;
  Links = nullptr;
  HttpLinkCount = 0;
  LinkDomains.Clear();
  ImageAddresses.Clear();
  ContentIds.Clear();
  ContentIdShapes.clear();
  Lines.Clear();
  NonBlankLines = 0;
  FirstLine = SecondToLastLine = LastLine = {};
  ExtendedRatio = 0;
  AttachmentNames.Clear();
  EmptyBody = false;
  LinkKindCounts.fill(0);
  UnsubLinks.clear();
  TextShape.clear();
  Tags.clear(), Counts.clear();
  Phones.clear();
  SubjectWords.Clear(), SubjectJoined.Clear(), BodyWords.Clear(), BodyJoined.Clear();

  Msg.Clear();
  Context.Clear();
  Html.Clear();
  TextCtx.Clear();
  Values.clear();
  // With both done flags down, the next analysis call works on the new text instead of returning
  // at once.
  FHeadersDone = FBodyDone = FNewsletter = false;
  FLastKind = -1;
  FLastList = nullptr;
  // Decoded values are kept until the next load: rules may hold slices.
  FStore.clear();
  FHtmlBuffer.clear();
  FTextBuffer.clear();
  FSubjectWordBuffer.clear();
  FBodyWordBuffer.clear();
  // Slices such as Date, MessageIdRaw and those in Msg point into this buffer, which is why they
  // are emptied in the same call.
  Stream.clear();
}

// Both texts are copied into strings of the object, so the caller's views need not outlive the
// call. They hold for later loads until set again.
void TParsedMsg::SetContext(std::string_view recipient, std::string_view second) {
  Recipient = recipient;
  SecondAddress = second;
}

namespace {
// The end of a header block: the line feed that ends the last header line,
// at whichever blank line comes first ("\n\r\n" or "\n\n"); -1 for none.
int64_t HeaderEnd(const char* p, size_t n) {
  // For "A: b\r\n\r\nBody" the result is 5, the line feed after "b\r"; for "A: b\n\nBody" it is 4.
  // Callers keep the bytes before that index, so the line feed itself is dropped. A single line
  // feed at the very end of the text is not a blank line and gives -1.
  for (size_t i = 0; i + 1 < n; ++i) {
    if (p[i] != '\n') continue;
    if (p[i + 1] == '\n') return static_cast<int64_t>(i);
    if (p[i + 1] == '\r' && i + 2 < n && p[i + 2] == '\n') return static_cast<int64_t>(i);
  }
  return -1;
}
}  // namespace

void TParsedMsg::LoadFromBlock(const TBlock& message, bool analyse) {
  const bool headerOnly = HeaderOnly;
  Clear();
  HeaderOnly = headerOnly;
  uint32_t n = BlockIsEmpty(message) ? 0 : message.length;
  // The header cut comes before the size limit, so a 5,000-byte header in front of a huge body is
  // kept whole and does not set Truncated.
  if (HeaderOnly && n) {
    const int64_t end = HeaderEnd(message.first, n);
    if (end >= 0) n = static_cast<uint32_t>(end);
  }
  if (n > kMaxMessageBytes) {
    Truncated = true;
    n = kMaxMessageBytes;
  }
  // Parsing rewrites the text in place, so it works on this copy and the caller's block stays
  // unchanged.
  Stream.assign(message.first, message.first + n);
  if (analyse) Analyse();
}

// False covers two outcomes. When the file cannot be opened or read, the object is left empty and
// nothing is analysed; when the text is cut at the limit, the kept part stays loaded and is still
// analysed if asked.
bool TParsedMsg::LoadFromFile(const std::string& name, bool analyse) {
  const bool headerOnly = HeaderOnly;
  Clear();
  HeaderOnly = headerOnly;
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  FileName = name;
  bool whole = true;
  if (HeaderOnly) {
    // Chunk by chunk until the end of the header; the search restarts two
    // bytes before each new chunk so that a separator split across two
    // chunks is still seen.
    char chunk[kHeaderChunk];
    bool found = false;
    // Full chunks of 1,024 bytes reach the limit exactly after 200 rounds, so the header search
    // ends there even if no blank line was seen.
    while (!found && Stream.size() < kMaxMessageBytes) {
      in.read(chunk, sizeof chunk);
      const std::streamsize got = in.gcount();
      if (got <= 0) break;
      // If the first 1,024 bytes end in "\n\r" and the next chunk opens with "\n", the search
      // starts at 1022 and sees all three bytes. The index found is relative to this start, so it
      // is added back when the text is cut.
      const size_t from = Stream.size() >= 2 ? Stream.size() - 2 : 0;
      Stream.insert(Stream.end(), chunk, chunk + got);
      const int64_t end = HeaderEnd(Stream.data() + from, Stream.size() - from);
      if (end >= 0) {
        Stream.resize(from + static_cast<size_t>(end));
        found = true;
      }
    }
    if (in.bad()) {
      Clear();
      return false;
    }
    // A file that ends without a blank line still counts as whole: the short read has already put
    // the stream at its end, and peek reports that. Unread text remains when the loop stopped at
    // the size limit.
    if (!found && in.peek() != std::char_traits<char>::eof()) {
      Truncated = true;
      whole = false;
    }
    if (Stream.size() > kMaxMessageBytes) {
      Stream.resize(kMaxMessageBytes);
      Truncated = true;
      whole = false;
    }
  } else {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    // tellg gives -1 when the position cannot be had, and that must be caught before the
    // conversion to an unsigned size makes it huge.
    if (size < 0) {
      Clear();
      return false;
    }
    size_t n = static_cast<size_t>(size);
    if (n > kMaxMessageBytes) {
      Truncated = true;
      whole = false;
      n = kMaxMessageBytes;
    }
    Stream.resize(n);
    in.read(Stream.data(), static_cast<std::streamsize>(n));
    // Fewer bytes than measured means a failed read or a file that shrank meanwhile; a partial
    // text is dropped rather than analysed. An empty file passes, since 0 bytes were asked for and
    // 0 were read.
    if (static_cast<size_t>(in.gcount()) != n) {
      Clear();
      return false;
    }
  }
  if (analyse) Analyse();
  return whole;
}

// The header pass goes first because it is the one that parses the MIME tree into Msg.
void TParsedMsg::Analyse() {
  AnalyseHeaders();
  AnalyseBody();
}

// Runs the header analysis if it is still due, so it can be called straight after a load made
// without analysis.
uint32_t TParsedMsg::HeaderLength() {
  AnalyseHeaders();
  return Msg.HeaderLength;
}

// Gives the first line of that name from the top; an absent header leaves `value` empty. A header
// with an empty value still returns true. Each hit adds one to FoundHeaders, so asking twice for
// the same header counts twice. Msg must have been parsed before.
bool TParsedMsg::GetHeader(std::string_view name, TBlock& value, bool unquote) {
  value = {};
  for (int32_t i = 0; i < Msg.HeaderLines.Count(); ++i) {
    const TBlock line = Msg.HeaderLines.GetBlock(i);
    if (!name.empty() && !BlockStartsWith(line, name)) continue;  // cheap: the name opens the line
    TBlock n, v;
    // The opening text alone is not enough: "X-Mailer" also opens an "X-Mailer-Version" line, so
    // the full name is compared after the split.
    if (SplitHeader(line, n, v) && BlockSameText(n, name)) {
      if (unquote) BlockStripQuotes(v, true);
      value = v;
      ++FoundHeaders;
      return true;
    }
  }
  return false;
}

// The same lookup from the bottom up: of two lines with the same name, the lower one wins. It also
// counts in FoundHeaders.
bool TParsedMsg::GetLastHeader(std::string_view name, TBlock& value, bool unquote) {
  value = {};
  for (int32_t i = Msg.HeaderLines.Count() - 1; i >= 0; --i) {
    const TBlock line = Msg.HeaderLines.GetBlock(i);
    if (!name.empty() && !BlockStartsWith(line, name)) continue;  // cheap: the name opens the line
    TBlock n, v;
    if (SplitHeader(line, n, v) && BlockSameText(n, name)) {
      if (unquote) BlockStripQuotes(v, true);
      value = v;
      ++FoundHeaders;
      return true;
    }
  }
  return false;
}

// The date is cleared first, so an empty text leaves it without a value from an earlier call.
void TParsedMsg::ParseDate(const TBlock& text, TMsgDate& date) {
  ClearMailDate(date.date);
  if (BlockIsEmpty(text)) return;
  // The parser folds its text in place: it reads a copy, never the message.
  ParseMailDate(Keep(BlockToString(text)), date.date);
}

void TParsedMsg::AnalyseHeaders() {
  if (FHeadersDone) return;
  // Set before the work, so an empty message also counts as done and a repeated call returns at
  // once without counting the headers again.
  FHeadersDone = true;
  if (Stream.empty()) return;
  // The tree is built over Stream itself, so Stream must not grow or be replaced while slices from
  // Msg are in use. The lookups below read Msg.HeaderLines and need this parse first.
  Msg.Parse(BlockFromBuffer(Stream.data(), Stream.size()));

  TBlock v;
  TCharset scratch;
  // An absent header leaves `out` untouched, which means empty after Clear.
  const auto decoded = [&](std::string_view name, std::string& out, TCharset& charset) {
    if (GetHeader(name, v, false)) DecodeHeaderText(v, charset, out);
  };
  decoded("From", From, FromCharset);
  decoded("To", To, scratch);
  decoded("Cc", Cc, scratch);
  decoded("Bcc", Bcc, scratch);
  decoded("Reply-To", ReplyTo, scratch);
  decoded("Return-Path", ReturnPath, scratch);
  decoded("X-Mailer", XMailer, scratch);
  decoded("Sender", Sender, scratch);
  // X-Sender steps in when Sender is missing and also when it decodes to nothing.
  if (Sender.empty()) decoded("X-Sender", Sender, scratch);
  // When this header is present it supplies the subject, and the message's own Subject line is not
  // read. XSpamSubject keeps the undecoded slice.
  if (GetHeader(kXSpamSubject, XSpamSubject, false)) {
    DecodeHeaderText(XSpamSubject, SubjectCharset, Subject);
  } else {
    decoded("Subject", Subject, SubjectCharset);
  }
  // Drops the mark and one blank after it: ":-(( Hello" loses five characters and ":-((Hello"
  // four, both leaving "Hello". The size test keeps a subject made of the mark alone from being
  // read past its end.
  if (Subject.rfind(":-((", 0) == 0) Subject.erase(0, Subject.size() > 4 && InClass(Subject[4], ccBlank) ? 5 : 4);
  GetLastHeader("Date", Date, false);
  GetHeader("Precedence", Precedence, false);
  GetHeader("Message-ID", MessageIdRaw, false);
  GetHeader("Content-Type", ContentTypeValue, false);
  GetHeader("Thread-Index", ThreadIndex, false);
  GetHeader("User-Agent", UserAgent, false);
  GetHeader("X-MimeOLE", XMimeOle, false);
  GetHeader("X-MSMail-Priority", XMSMailPriority, false);
  GetHeader(kXSpamState, XSpamState, false);
  GetHeader(kXSpamScore, XSpamScore, false);
  GetHeader(kXSpamAgent, XSpamAgent, false);
  GetHeader(kXSpamCause, XSpamCause, false);
  GetHeader("X-SPAM-STATUS", XSpamStatus, false);
  // This count is taken here, before ReadIdentifiers makes further lookups, so the FoundHeaders
  // member can end up higher than the one in Context.
  Context.FoundHeaders = FoundHeaders;

  for (int32_t i = 0; i < Msg.HeaderLines.Count(); ++i) {
    const TBlock line = Msg.HeaderLines.GetBlock(i);
    if (BlockStartsWith(line, "received")) ReceivedLines.AddBlock(line);
    if (BlockStartsWith(line, "List-") || BlockStartsWith(line, "x-loop:") || BlockStartsWith(line, "x-sequence:"))
      ++ListHeaderCount;
  }
  Context.ReceivedCount = ReceivedLines.Count();
  Context.ListHeaderCount = ListHeaderCount;

  // The order matters: ReadIdentifiers uses the OriginHop that ReadHops sets, and the sender check
  // further down needs FromMb from ReadMailboxes.
  ReadHops();
  ReadMailboxes();
  ReadIdentifiers();
  ReadHeaderOrder();

  // The mailer version: the longest "(1.2.3.4)" or "[6.00.2900]" token.
  for (size_t open = XMailer.find_first_of("(["); open != std::string::npos; open = XMailer.find_first_of("([", open + 1)) {
    const size_t close = XMailer.find(XMailer[open] == '(' ? ')' : ']', open + 1);
    if (close == std::string::npos) break;
    const std::string token = XMailer.substr(open + 1, close - open - 1);
    // "(1.2)" is too short with its three characters, while "[6.00.2900]" passes with nine. The
    // strict comparison keeps the earlier of two equally long tokens.
    if (token.size() > 5 && token.size() > MailerVersion.size() &&
        token.find_first_not_of("0123456789.") == std::string::npos)
      MailerVersion = token;
  }

  // A role address gets code 1 without its name being compared.
  SenderNameCheck = IsRoleAddress(FromMb) ? 1 : NameMatchCode(FromMb);
  const auto western = [](const TCharset& c) {
    return BlockStartsWith(c.Name, "iso-8859-") || BlockStartsWith(c.Name, "windows-1252");
  };
  // One western charset is enough, be it the message's own or that of the chosen text or HTML
  // part. Either part may be null.
  WesternCharset = western(Msg.Charset) || (Msg.TextPart && western(Msg.TextPart->Charset)) ||
                   (Msg.HtmlPart && western(Msg.HtmlPart->Charset));
}

void TParsedMsg::ReadHops() {
  int32_t origin = -1;
  for (int32_t i = 0; i < ReceivedLines.Count(); ++i) {
    TBlock name, value;
    SplitHeader(ReceivedLines.GetBlock(i), name, value);
    // A record is made for every Received line, even one that did not split, so Hops and
    // ReceivedLines keep the same indexes.
    Hops.push_back(std::make_unique<TBlockReceived>(value));
    // Lines run from newest to oldest, so the last one to match is the oldest hop that names a
    // source.
    if (BlockContains(value, "from ")) origin = i;
  }
  if (ReceivedLines.Count() > 0) {
    TBlock name, value;
    // When no line has a "from " part, the newest line is used.
    SplitHeader(ReceivedLines.GetBlock(origin >= 0 ? origin : 0), name, value);
    OriginLine = value;
    TBlock part = BlockAfterText(value, "from ");
    const int32_t by = BlockPos(part, " by");
    // Stopping at " by" keeps the receiving host's own name and address out of the search.
    if (by >= 0) part.length = static_cast<uint32_t>(by);
    TBlock token;
    bool first = true;
    while (!BlockIsEmpty(part)) {
      BlockNextToken(part, token, ccBlank);
      if (BlockIsEmpty(token)) continue;
      // The first token becomes the host, whatever its form. It then goes through the address test
      // too, so a bare IPv4 address in that place fills both FromHost and FromIp.
      if (first) FromHost = token;
      first = false;
      // Brackets are stripped from a second slice, so FromHost keeps its token as written while
      // FromIp holds the bare address.
      TBlock ip = token;
      BlockTrimLeftClass(ip, ccParen);
      while (ip.length && (ip.first[0] == '[' || ip.first[0] == '(')) BlockSkip(ip, 1);
      while (ip.length && (ip.first[ip.length - 1] == ']' || ip.first[ip.length - 1] == ')')) --ip.length;
      if (BlockIsIPv4(ip)) {
        FromIp = ip;
        break;
      }
    }
  }
  // From the oldest hop to the newest, hops without a "from" part skipped.
  std::vector<const TBlockReceived*> kept;
  for (auto it = Hops.rbegin(); it != Hops.rend(); ++it)
    if (!BlockIsEmpty((*it)->From)) kept.push_back(it->get());
  if (!kept.empty()) {
    // With three kept hops A, B, C from oldest to newest, the origin is A, the second B and the
    // newest C. With one hop, origin and newest are the same record and SecondHop stays null.
    OriginHop = kept.front();
    NewestHop = kept.back();
    if (kept.size() > 1) SecondHop = kept[1];
  }
  if (NewestHop) ParseDate(NewestHop->Date, NewestHopDate);
  if (OriginHop) ParseDate(OriginHop->Date, OriginHopDate);
  // This takes the bottom Received line even if it has no "from" part, so it can differ from
  // OriginHopDate.
  if (!Hops.empty()) ParseDate(Hops.back()->Date, OldestReceivedDate);
  if (SecondHop) ParseDate(SecondHop->Date, SecondHopDate);
  ParseDate(Date, HeaderDate);
  for (const TMsgDate* d : {&NewestHopDate, &HeaderDate, &SecondHopDate, &OriginHopDate})
    if (d->Valid()) {
      // The first valid date wins, in the order newest hop, Date header, second hop, origin hop.
      // If none is valid, MessageDate stays null and readers must test for that.
      MessageDate = d;
      break;
    }
}

void TParsedMsg::ReadMailboxes() {
  // The mailboxes are read from the decoded strings, not from the raw header lines, so decoding
  // must be over by now.
  ParseMailbox(BlockFromString(From), FromMb);
  ParseMailbox(BlockFromString(ReplyTo), ReplyToMb);
  ParseMailbox(BlockFromString(ReturnPath), ReturnPathMb);
  ParseMailbox(BlockFromString(Sender), SenderMb);
  std::string toShape, ccShape;
  ParseAddressList(BlockFromString(To), Recipients, toShape);
  ParseAddressList(BlockFromString(Cc), Recipients, ccShape);
  // With shapes F for the sender, T for To and C for Cc the result is "F=T#C", or "F=T" when there
  // is no Cc.
  RecipientsShape = MailboxShape(FromMb) + "=" + toShape;
  if (!Cc.empty()) RecipientsShape += "#" + ccShape;
}

void TParsedMsg::ReadIdentifiers() {
  TBlock id;
  // X-Message-ID takes precedence over Message-ID.
  if (!GetHeader("X-Message-ID", id, false)) id = MessageIdRaw;
  // Outer blanks go first so that the angle brackets stand at the two ends when they are stripped.
  BlockTrim(id);
  BlockStripEnclosing(id, '<', '>');
  MessageId = id;
  if (GetHeader("X-Original-Message-ID", id, false)) {
    BlockTrim(id);
    BlockStripEnclosing(id, '<', '>');
    OriginalMessageId = id;
  }
  Boundary = Msg.Boundary;
  IdShape = BlockTokenShape(MessageId);
  BoundShape = BlockTokenShape(Boundary);
  ThreadIndexShape = BlockTokenShape(ThreadIndex);
  // Without a hop that has a "from" part there is no origin, and the shape stays empty.
  if (OriginHop) OriginIdShape = BlockTokenShape(OriginHop->Id);
  MimeOleId.Analyse(MessageId);
  TBlock reply;
  if (GetHeader("In-Reply-To", reply, false)) InReplyToOleId.Analyse(reply);
  MimeOleBound.Analyse(Boundary);
}

void TParsedMsg::ReadHeaderOrder() {
  HeaderOrder.clear();
  for (int32_t i = 0; i < Msg.HeaderLines.Count(); ++i) {
    TBlock name, value;
    if (!SplitHeader(Msg.HeaderLines.GetBlock(i), name, value)) continue;
    // Headers of this family are left out so that filter marks do not change the order string.
    if (BlockStartsWith(name, "x-spam")) continue;
    char letter = 0;
    for (const THeaderLetter& h : kHeaderLetters)
      if (BlockSameText(name, h.name)) letter = h.letter;
    // Received and Return-Path lines at the top are skipped until another known header has been
    // recorded. The sequence Received, From, Received, Subject gives "FRS".
    if (letter == 0 || (HeaderOrder.empty() && (letter == 'R' || letter == 'u'))) continue;
    HeaderOrder += letter;
    if (letter == 'c') {
      // The second letter comes from the parsed type of the message, so From followed by an HTML
      // Content-Type gives "Fch", and a type not listed here gives "cu". Some of these letters
      // also stand for headers, so the one after a 'c' must be read by its position.
      const TBlock& type = Msg.MediaType;
      char kind = 'u';
      if (BlockSameText(type, "text/plain")) kind = 't';
      else if (BlockSameText(type, "text/html")) kind = 'h';
      else if (BlockSameText(type, "multipart/mixed")) kind = 'm';
      else if (BlockSameText(type, "multipart/alternative")) kind = 'a';
      else if (BlockSameText(type, "multipart/related")) kind = 'r';
      else if (BlockSameText(type, "message/rfc822")) kind = 'f';
      HeaderOrder += kind;
    }
  }
}

void TParsedMsg::ReplaceHeaderBlock(std::string_view header, std::string_view body) {
  // The host's own header lines stand for the message's: none of the old
  // ones may still count.
  std::vector<char> joined(header.begin(), header.end());
  // A header "A: b" first gets its own line end here, then the blank line below, and becomes "A:
  // b\r\n\r\n". One that already ends in a blank line is taken as it is.
  if (!header.empty() && header.back() != '\n') {
    joined.push_back('\r');
    joined.push_back('\n');
  }
  const std::string_view end(joined.data(), joined.size());
  const bool blankEnd = end.empty() || end.ends_with("\n\n") || end.ends_with("\n\r\n");
  if (!blankEnd) {
    joined.push_back('\r');
    joined.push_back('\n');
  }
  joined.insert(joined.end(), body.begin(), body.end());
  // The limit applies to the joined text, so a longer header block costs bytes at the end of the
  // body.
  if (joined.size() > kMaxMessageBytes) {
    joined.resize(kMaxMessageBytes);
    Truncated = true;
  }
  // Clear resets the file name and the cut mark, so they are saved and put back; a message that
  // was cut on loading stays marked as cut.
  const bool headerOnly = HeaderOnly;
  const std::string file = FileName;
  const bool truncated = Truncated;
  Clear();
  HeaderOnly = headerOnly;
  FileName = file;
  Truncated = truncated;
  // The new text was completed before Clear emptied Stream, so `header` and `body` may be views
  // into the old Stream. Clear also lowered the done flags, so the next analysis reads this text.
  Stream = std::move(joined);
}
