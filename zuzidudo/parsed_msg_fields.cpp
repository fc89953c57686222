// The rules' view of a parsed message: the field vocabulary, the field-rule
// language and the message-info file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "zuzidudo/parsed_msg.h"
#include "zuzidudo/regex_helpers.h"
#include "zuzidudo/token_shapes.h"

const char* const FieldNames[kFieldKindCount + 1] = {
    "",          "Id",        "Bound",     "Url",         "Img",        "Cid",      "AdnHdr",      "Subject",
    "Html",      "Table",     "Class",     "Name",        "From",       "Generator", "Text",       "Charset",
    "Domain",    "Content",   "FirstLine", "LastLine",    "@Hdr",       "Lang",     "Mailer",      "ContentType",
    "MimeType",  "Multipart", "Tags",      "Host",        "HttpHost",   "List",     "SpamState",   "SpamCause",
    "FullText",  "Locu",      "ContentName", "Received",  "AdnRec",     "Rcvd",     "AdnRcvd",     "Labo",
    "AdnLabo",   "AdnId",     "AdnCid",    "AdnBound",    "AdnHtml",    "AdnTable", "AdnText",     "Unsub",
    "XSpamStatus", "Thid",    "AdnThid",   "ById",        "AdnById",    "Addr",     "Alias",       "User",
    "md5",       "UrlParam",  "Comments",  "Date",        "Agent",      "To",       "Phone",       "adnRecip",
    "Counts",    "AddrWords", "http",      "HtmlTags",    "Replyto"};

int32_t FieldKindOf(std::string_view name) {
  if (!name.empty() && name[0] == '@') return fkHeader;
  const TBlock b = BlockFromString(name);
  for (int32_t k = 1; k <= kFieldKindCount; ++k)
    if (k != fkHeader && BlockSameText(b, FieldNames[k])) return k;
  return 0;
}

namespace {


void AddList(std::vector<std::string>& out, const TBlockList& list) {
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(BlockToString(list.GetBlock(i)));
}

bool SplitHeaderLine(const TBlock& line, TBlock& name, TBlock& value) {
  const int32_t colon = BlockPosChar(line, ':');
  if (colon <= 0) return false;
  name = BlockSub(line, 0, static_cast<uint32_t>(colon));
  BlockTrim(name);
  value = BlockSub(line, static_cast<uint32_t>(colon) + 1, UINT32_MAX);
  BlockTrim(value);
  return true;
}

}  // namespace

void TParsedMsg::GetField(int32_t kind, std::string_view argument, std::vector<std::string>* list) {
  std::vector<std::string>& out = list ? *list : Values;
  if (kind < 0) kind = -kind;
  if (kind == FLastKind && &out == FLastList && kind != fkHeader) return;
  out.clear();
  FLastKind = kind;
  FLastList = &out;
  AnalyseBody();
  const auto one = [&](const std::string& s) {
    if (!s.empty()) out.push_back(s);
  };
  const auto links = [&](auto&& take) {
    for (int32_t i = 0; Links && i < Links->Count(); ++i) take(Links->Item(i)->Info);
  };
  switch (kind) {
    case fkId: one(BlockToString(MessageId)); break;
    case fkBound: one(BlockToString(Boundary)); break;
    case fkUrl: links([&](const TLinkInfo& l) { one(BlockToString(l.whole)); }); break;
    case fkImg:
      for (int32_t i = 0; i < Html.ImageLinks.Count(); ++i)
        if (Html.ImageLinks.Item(i)->Info.scheme != usCid) one(BlockToString(Html.ImageLinks.Item(i)->Info.whole));
      break;
    case fkCid:
      for (int32_t i = ContentIds.First(); i >= 0; i = ContentIds.Next(i)) one(BlockToString(ContentIds.GetKey(i)));
      break;
    case fkAdnHdr: one(HeaderOrder); break;
    case fkSubject: one(Subject); break;
    case fkHtml: one(BlockToString(HtmlText)); break;
    case fkTable: one(Html.TableShape); break;
    case fkClass: AddList(out, Html.ClassNames); break;
    case fkName: AddList(out, Html.NamesAndIds); break;
    case fkFrom: one(From); break;
    case fkGenerator:
      for (int m = 0; m < kMetaNameCount; ++m)
        if (BlockSameText(BlockFromPChar(HtmlMetaNames[m]), "Generator")) one(BlockToString(Html.Meta[m]));
      break;
    case fkText: one(TextShape); break;
    case fkCharset: {
      std::vector<const TCharset*> sets = {&SubjectCharset, &Msg.Charset};
      if (Msg.TextPart) sets.push_back(&Msg.TextPart->Charset);
      if (Msg.HtmlPart) sets.push_back(&Msg.HtmlPart->Charset);
      sets.push_back(&Html.Charset);
      for (const TCharset* c : sets) {
        const std::string name = BlockToString(c->Name);
        bool seen = false;
        for (const std::string& v : out) seen = seen || BlockSameText(BlockFromString(v), name);
        if (!seen) one(name);
      }
      break;
    }
    case fkDomain: links([&](const TLinkInfo& l) { one(BlockToString(l.domain)); }); break;
    case fkContent: one(BlockToString(BodyText)); break;
    case fkFirstLine: one(BlockToString(FirstLine)); break;
    case fkLastLine: one(BlockToString(LastLine)); break;
    case fkHeader: {
      std::string_view name = argument;
      if (!name.empty() && name[0] == '@') name.remove_prefix(1);
      const TBlockPart* part = &Msg;
      if (name.size() > 5 && BlockStartsWith(BlockFromString(name), "text-")) {
        part = Msg.TextPart;
        name.remove_prefix(5);
      } else if (name.size() > 5 && BlockStartsWith(BlockFromString(name), "html-")) {
        part = Msg.HtmlPart;
        name.remove_prefix(5);
      }
      if (!part) break;
      const bool all = BlockSameText(BlockFromString(name), "All");
      for (int32_t i = 0; i < part->HeaderLines.Count(); ++i) {
        TBlock n, v;
        const TBlock line = part->HeaderLines.GetBlock(i);
        if (all) one(BlockToString(line));
        else if (SplitHeaderLine(line, n, v) && BlockSameText(n, name)) one(BlockToString(v));
      }
      break;
    }
    case fkMailer: one(XMailer); break;
    case fkContentType: one(BlockToString(ContentTypeValue)); break;
    case fkMimeType: one(BlockToString(Msg.MediaType)); break;
    case fkMultipart: one(BlockToString(Msg.MultipartSubtype)); break;
    case fkTags: one(Tags); break;
    case fkHost: links([&](const TLinkInfo& l) { one(BlockToString(l.host)); }); break;
    case fkHttpHost:
      links([&](const TLinkInfo& l) {
        if (l.scheme == usHttp || l.scheme == usHttps) one(BlockToString(l.host));
      });
      break;
    case fkContentName:
      for (int32_t i = 0; i < Msg.PartCount(); ++i)
        if (Msg.GetPart(i)) one(Msg.GetPart(i)->FileName);
      break;
    case fkReceived: AddList(out, ReceivedLines); break;
    case fkAdnRec:
      for (auto& hop : Hops) {
        if (hop->Shape.empty()) hop->BuildShape();
        one(hop->Shape);
      }
      break;
    case fkRcvd:
    case fkAdnRcvd:
    case fkLabo:
    case fkAdnLabo: {
      const TBlockReceived* hop = kind <= fkAdnRcvd ? OriginHop : SecondHop;
      if (!hop) break;
      if (kind == fkRcvd || kind == fkLabo) {
        one(BlockToString(hop->Value));
      } else {
        for (auto& h : Hops)
          if (h.get() == hop && h->Shape.empty()) h->BuildShape();
        one(hop->Shape);
      }
      break;
    }
    case fkAdnId: one(IdShape); break;
    case fkAdnCid: for (const std::string& s : ContentIdShapes) one(s); break;
    case fkAdnBound: one(BoundShape); break;
    case fkAdnHtml: one(BlockTokenShape(HtmlText)); break;
    case fkAdnTable: one(BlockTokenShape(BlockFromString(Html.TableShape))); break;
    case fkAdnText: one(TextShape.substr(0, 50)); break;
    case fkUnsub: for (const std::string& s : UnsubLinks) one(s); break;
    case fkXSpamStatus: one(BlockToString(XSpamStatus)); break;
    case fkThid: one(BlockToString(ThreadIndex)); break;
    case fkAdnThid: one(ThreadIndexShape); break;
    case fkById: if (OriginHop) one(BlockToString(OriginHop->Id)); break;
    case fkAdnById: one(OriginIdShape); break;
    case fkAddr: one(BlockToString(FromMb.address)); break;
    case fkAlias: one(BlockToString(FromMb.name)); break;
    case fkUser: one(BlockToString(BlockLocalPart(FromMb.address))); break;
    case fkUrlParam: links([&](const TLinkInfo& l) { one(BlockToString(l.query)); }); break;
    case fkComments: AddList(out, Html.Comments); break;
    case fkDate: one(BlockToString(Date)); break;
    case fkAgent: one(BlockToString(UserAgent)); break;
    case fkTo: one(To); break;
    case fkPhone: for (const TBlockPhone& p : Phones) one(p.Normalized); break;
    case fkAdnRecip: one(RecipientsShape); break;
    case fkCounts: one(Counts); break;
    case fkAddrWords: {
      const TBlock local = BlockLocalPart(FromMb.address);
      for (uint32_t i = 0; i < local.length;) {
        if (!InClass(local.first[i], ccUpper)) {
          ++i;
          continue;
        }
        uint32_t j = i + 1;
        while (j < local.length && InClass(local.first[j], ccLower)) ++j;
        if (j - i >= 3) one(std::string(local.first + i, j - i));
        i = j;
      }
      break;
    }
    case fkHttp:
      links([&](const TLinkInfo& l) {
        if (l.scheme == usHttp || l.scheme == usHttps) one(BlockToString(l.whole));
      });
      break;
    case fkHtmlTags: AddList(out, Html.DistinctTags); break;
    case fkReplyto: one(ReplyTo); break;
    default: break;  // Lang, FullText, Locu, md5 and the verdict fields have no values here
  }
}

namespace {

[[noreturn]] void RuleError() { throw std::runtime_error("Erreur dans expression r\xE9guli\xE8re"); }

bool IsLabelChar(char c) { return InClass(c, ccLower | ccUpper | ccDigit) || c == '-'; }
bool IsFieldChar(char c) { return InClass(c, ccLower | ccUpper | ccDigit) || c == '-' || c == '_' || c == '@'; }

}  // namespace

int32_t TParsedMsg::MatchRule(std::string_view rule, std::string& label, bool countAll, std::string* matched) {
  label.clear();
  size_t i = 0;
  while (i < rule.size() && IsLabelChar(rule[i])) ++i;
  if (i > 0 && i < rule.size() && rule[i] == ':') {
    label = std::string(rule.substr(0, i));
    rule.remove_prefix(i + 1);
  }
  std::string lastField;
  int32_t result = 0;
  char op = 0;
  size_t p = 0;
  for (;;) {
    while (p < rule.size() && InClass(rule[p], ccBlank)) ++p;
    if (p >= rule.size()) break;
    int32_t term = 0;
    bool last = false;
    if (rule[p] == '(') {
      int depth = 0;
      size_t q = p;
      for (; q < rule.size(); ++q) {
        if (rule[q] == '\\') {
          ++q;
          continue;
        }
        if (rule[q] == '(') ++depth;
        else if (rule[q] == ')' && --depth == 0) break;
      }
      if (q >= rule.size()) RuleError();
      std::string innerLabel;
      std::string innerMatched;
      term = MatchRule(rule.substr(p + 1, q - p - 1), innerLabel, countAll, matched ? &innerMatched : nullptr) > 0 ? 1 : 0;
      if (matched && term && matched->empty()) *matched = innerMatched;
      if (label.empty() && lastField.empty()) lastField = innerLabel;
      p = q + 1;
    } else {
      size_t q = p;
      while (q < rule.size() && IsFieldChar(rule[q])) ++q;
      const std::string field(rule.substr(p, q - p));
      lastField = field;
      std::string_view rest = rule.substr(q);
      std::string oper;
      for (const char* candidate : {"==", "=", "<>", "!="})
        if (rest.substr(0, std::strlen(candidate)) == candidate) {
          oper = candidate;
          break;
        }
      last = true;
      const int32_t kind = FieldKindOf(field);
      if (!oper.empty() && kind != 0) {
        const std::string pattern(rest.substr(oper.size()));
        // The body and HTML texts are read in place, not copied into a list.
        std::vector<std::string> values;
        std::vector<TBlock> slices;
        if (kind == fkContent || kind == fkHtml) {
          AnalyseBody();
          const TBlock& text = kind == fkContent ? BodyText : HtmlText;
          if (!BlockIsEmpty(text)) slices.push_back(text);
        } else {
          GetField(kind, field, &values);
          for (const std::string& v : values) slices.push_back(BlockFromString(v));
        }
        FLastKind = -1;  // the local list must not be taken for a cached one
        int32_t matching = 0, failing = 0;
        for (const TBlock& v : slices) {
          std::string found;
          if (BlockRegexMatch(v, pattern, matched ? &found : nullptr)) {
            if (matched && matched->empty() && (oper == "=" || oper == "==")) *matched = found;
            ++matching;
            if (oper == "=" && !countAll) break;
          } else {
            ++failing;
          }
        }
        if (oper == "=") term = matching;
        else if (oper == "<>") term = slices.empty() ? 1 : failing;
        else if (oper == "==") term = !slices.empty() && failing == 0 ? 1 : 0;
        else term = matching == 0 ? 1 : 0;
      }
      p = rule.size();
    }
    if (op == 0 || op == '|') {
      result += term;
    } else if (result == 0) {
      return 0;
    } else {
      result = term > 0 ? result + term : 0;
    }
    if (last) break;
    while (p < rule.size() && InClass(rule[p], ccBlank)) ++p;
    if (p >= rule.size()) break;
    op = rule[p];
    if (op != '|' && op != '&') break;
    if (op == '&' && result == 0) return 0;
    ++p;
  }
  if (label.empty()) label = lastField;
  return result;
}

namespace {

std::string Clean(std::string s) {
  std::string r;
  for (char c : s)
    if (c != '\r' && c != '\n' && c != '\0') r += c;
  return r;
}

std::string DateText(double d) {
  if (d < 0) return {};
  // Days since 1899-12-30 to a civil date (days from civil, inverted).
  const int64_t days = static_cast<int64_t>(std::floor(d)) - 25569;  // since 1970-01-01
  int64_t seconds = std::llround((d - std::floor(d)) * 86400.0);
  int64_t z = days + 719468 + seconds / 86400;
  seconds %= 86400;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return buf;
}

}  // namespace

bool TParsedMsg::SaveInfo(const std::string& fileName) {
  AnalyseHeaders();
  std::string out = "[Zuzidudo]\r\nMessage=" + Clean(FileName) + "\r\n";
  const auto line = [&](const char* key, const std::string& value) {
    const std::string v = Clean(value);
    if (!v.empty()) out += std::string(key) + "=" + v + "\r\n";
  };
  line("From", From);
  line("To", To);
  line("Cc", Cc);
  line("Bcc", Bcc);
  line("Subject", Subject);
  line("Date", BlockToString(Date));
  line("Reply-to", ReplyTo);
  line("Return-path", ReturnPath);
  line("X-mailer", XMailer);
  line("Sender", Sender);
  line("Precedence", BlockToString(Precedence));
  line("Message-Id", BlockToString(MessageIdRaw));
  line("Content-Type", BlockToString(ContentTypeValue));
  line("From-Ip", BlockToString(FromIp));
  line("From-addr", BlockToString(FromMb.address));
  line("From-name", BlockToString(FromMb.name));
  if (!Recipients.empty()) {
    line("To-addr", BlockToString(Recipients.front().address));
    line("To-name", BlockToString(Recipients.front().name));
  }
  if (MessageDate) line("MsgDate", DateText(MessageDate->date.local));
  line("ReplyTo-Addr", BlockToString(ReplyToMb.address));
  line("ReplyTo-Name", BlockToString(ReplyToMb.name));
  line("ReturnPath-Addr", BlockToString(ReturnPathMb.address));
  line("ReturnPath-Name", BlockToString(ReturnPathMb.name));
  line("Sender-Addr", BlockToString(SenderMb.address));
  line("Sender-Name", BlockToString(SenderMb.name));
  line(kXSpamState, BlockToString(XSpamState));
  line(kXSpamScore, BlockToString(XSpamScore));
  line(kXSpamAgent, BlockToString(XSpamAgent));
  line(kXSpamCause, BlockToString(XSpamCause));
  std::string all;
  for (const TMailbox& m : Recipients) {
    if (BlockIsEmpty(m.address)) continue;
    if (!all.empty()) all += ",";
    all += BlockToString(m.address);
  }
  out += "Recipients=" + Clean(all) + "\r\n";
  // Replaced whole: written beside it, then renamed.
  const std::string temp = fileName + ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    f.close();
    if (!f) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), fileName.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}
