// The checks that settle a message before the rules: virus suspicion
// (attachments named or packed like a worm) and delivery notifications; and
// the header block that carries the verdict.
#include <algorithm>
#include <cstring>

#include "zuzidudo/regex_helpers.h"
#include "zuzidudo/spam_filter.h"

namespace {

uint32_t Le16(const char* p) { return static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8); }
uint32_t Le32(const char* p) { return Le16(p) | (Le16(p + 2) << 16); }

TBlock LastExtension(const TBlock& name) {
  const int32_t dot = [&] {
    for (int32_t i = static_cast<int32_t>(name.length) - 1; i >= 0; --i)
      if (name.first[i] == '.') return i;
    return -1;
  }();
  if (dot < 0) return {};
  return BlockSub(name, static_cast<uint32_t>(dot) + 1, UINT32_MAX);
}

bool InList(const TBlock& ext, std::string_view list) {
  size_t p = 0;
  while (p <= list.size()) {
    size_t q = list.find(',', p);
    if (q == std::string_view::npos) q = list.size();
    if (BlockSameText(ext, list.substr(p, q - p))) return true;
    p = q + 1;
  }
  return false;
}

// One entry of a zip archive's local headers.
struct TZipEntry {
  std::string name;
  uint32_t method = 0;
  bool encrypted = false;
};

// Walks the local file headers of a zip image; every length is checked
// against what remains before it is used.
std::vector<TZipEntry> ZipEntries(const TBlock& data, size_t maximum, bool stopAtEncrypted) {
  std::vector<TZipEntry> out;
  if (BlockIsEmpty(data)) return out;
  const char* p = data.first;
  size_t left = data.length;
  while (left > 30 && out.size() < maximum) {
    const uint32_t sig = Le32(p);
    if (sig == 0x02014b50u) {
      if (left < 46) break;
      p += 46, left -= 46;
      continue;
    }
    if (sig != 0x04034b50u) break;
    TZipEntry e;
    const uint32_t flags = Le16(p + 6);
    e.method = Le16(p + 8);
    e.encrypted = (flags & 1) != 0;
    const uint32_t compressed = Le32(p + 18);
    const uint32_t nameLength = Le16(p + 26);
    const uint32_t extraLength = Le16(p + 28);
    if (30ull + nameLength > left) break;
    e.name.assign(p + 30, nameLength);
    if (stopAtEncrypted && e.encrypted) break;
    out.push_back(e);
    const uint64_t skip = 30ull + nameLength + extraLength + ((flags & 8) ? 0 : compressed);
    if (skip > left) break;
    p += skip, left -= static_cast<size_t>(skip);
  }
  return out;
}

bool IsZipName(const TBlock& name) { return BlockSameText(LastExtension(name), "zip"); }

}  // namespace

// ---- virus suspicion ------------------------------------------------------------

int32_t TqzMsg::AttachmentLevel(TBlockPart* part) {
  if (!part) return 0;
  const TBlock name = part->FileNameSlice;
  if (BlockIsEmpty(name)) return 0;
  const bool disposition = BlockSameText(part->DispositionType, "attachment") ||
                           BlockSameText(part->DispositionType, "inline");
  if (!disposition) return 0;
  const TBlock ext = LastExtension(name);
  const TKwEntry* e = nullptr;
  const auto inSection = [&](std::string_view section, const TBlock& x) {
    return Dico && !BlockIsEmpty(x) && Dico->FindMaskEntry(section, x, e);
  };
  if (!IsZipName(name)) {
    int32_t level = inSection("HiVirusExt", ext) ? 2 : inSection("LoVirusExt", ext) ? 1 : 0;
    if (!BlockIsEmpty(part->ContentType)) {
      TBlock type = part->MediaType;
      const TBlock major = BlockCutAtChar(type, '/');
      const bool application = BlockSameText(major, "application") &&
                               InList(type, "octet-stream,x-zip-compressed,download,mixed,x-msdownload");
      if (!application && level > 0) --level;
    }
    return level;
  }
  const std::vector<TZipEntry> entries = ZipEntries(part->GetBody(), 5, false);
  if (entries.empty()) return 2;
  if (entries.size() > 4) return 0;
  int exe = 0, htm = 0, folders = 0;
  for (const TZipEntry& z : entries) {
    const TBlock zn = BlockFromString(z.name);
    const TBlock zext = LastExtension(zn);
    if (inSection("HiVirusExt", zext) && !BlockSameText(zext, "exe") && !BlockSameText(zext, "vbs")) return 2;
    if (BlockSameText(zext, "exe") || BlockSameText(zext, "vbs")) {
      return z.method != 0 ? 1 : 2;
    }
    if (BlockSameText(zext, "htm") || BlockSameText(zext, "html")) ++htm;
    if (!z.name.empty() && (z.name.back() == '/' || z.name.back() == '\\')) ++folders;
    if (BlockSameText(zext, "exe")) ++exe;
  }
  if (exe == 1 && htm == 1 && folders == 1) return 2;
  return 0;
}

bool TqzMsg::TestA() {
  const TKwEntry* e = nullptr;
  const auto virusExt = [&](const TBlock& ext) {
    return Dico && !BlockIsEmpty(ext) &&
           (Dico->FindMaskEntry("LoVirusExt", ext, e) || Dico->FindMaskEntry("HiVirusExt", ext, e));
  };
  for (int32_t i = 0; i < Msg.PartCount(); ++i) {
    TBlockPart* part = Msg.GetPart(i);
    if (!part || BlockIsEmpty(part->ContentId) || !virusExt(LastExtension(part->FileNameSlice))) continue;
    TBlock cid = part->ContentId;
    BlockStripEnclosing(cid, '<', '>');
    bool named = false;
    for (int32_t k = 0; k < Html.ImageLinks.Count() && !named; ++k) {
      const TLinkInfo& l = Html.ImageLinks.Item(k)->Info;
      named = l.scheme == usCid && BlockSameBlock(l.document, cid);
    }
    for (int32_t k = 0; k < Html.Links.Count() && !named; ++k) {
      const TLinkInfo& l = Html.Links.Item(k)->Info;
      named = l.scheme == usCid && BlockSameBlock(l.document, cid);
    }
    if (named || BlockIsEmpty(part->ContentDisposition)) return true;
  }
  if (!BlockStartsWith(Msg.ContentType, "multipart/mixed")) return false;
  int32_t named = 0, level = 0;
  bool positive = false;
  TBlockPart* last = nullptr;
  TBlock lastName;
  for (int32_t i = 0; i < Msg.PartCount(); ++i) {
    TBlockPart* part = Msg.GetPart(i);
    if (!part || part == static_cast<TBlockPart*>(&Msg)) continue;
    level = AttachmentLevel(part);
    const bool attachment = (part->Flags & pfAttachment) && !BlockIsEmpty(part->FileNameSlice);
    if (attachment && !(Dico && Dico->FindMaskEntry("ImgExt", LastExtension(part->FileNameSlice), e))) ++named;
    if (level > 0) {
      positive = true;
      lastName = part->FileNameSlice;
      last = part;
    }
  }
  if (named > 1 || !positive) return false;
  if (RegexTest("=RegexVirusId") || RegexTest("=RegexVirusBound")) return true;
  const std::string n = BlockToString(lastName);
  if (std::count(n.begin(), n.end(), '.') > 1) {
    const std::string stem = n.substr(0, n.rfind('.'));
    if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, "    ") == 0) return true;
    const TBlock own = LastExtension(BlockFromString(stem));
    const TBlock outer = LastExtension(lastName);
    if (InList(own, "htm,txt,doc,rtf") && InList(outer, "exe,scr,pif,com")) return true;
  }
  if (level == 1) {
    if (Truncated || (last && last->BodyLength > 250000)) return false;
    for (int32_t i = 0; i < BodyWords.Count(); ++i)
      if (!BlockIsEmpty(FromMb.address) && BlockSameBlock(BodyWords.GetBlock(i), FromMb.address)) return false;
    const TBlock subject = BlockFromString(Subject);
    if (BlockContainsBlock(subject, lastName)) return false;
    for (const TBlock& body : {TextBody, HtmlBody}) {
      const int32_t at = BlockPosBlock(body, lastName);
      if (at >= 0 && (at + lastName.length >= body.length || body.first[at + lastName.length] != ':')) return false;
    }
    if (BlockContains(BodyText, "joint") || BlockContains(BodyText, "pj")) return false;
  }
  if (!XMailer.empty() && !BlockIsEmpty(FromMb.name)) return false;
  if (Recipients.size() >= 2) return false;
  return true;
}

bool TqzMsg::VirusSuspicion() {
  if (TestA()) return true;
  for (int32_t i = 0; i < Msg.PartCount(); ++i) {
    TBlockPart* part = Msg.GetPart(i);
    if (!part || part == static_cast<TBlockPart*>(&Msg)) continue;
    if (part != Msg.ForwardedPart && !BlockSameText(part->MediaType, "message/rfc822")) continue;
    TqzMsg inner;
    inner.Dico = Dico;
    inner.Params = Params;
    inner.Setup = Setup;
    inner.LoadFromBlock(part->GetBody(), true);
    inner.BuildWordLists();
    if (inner.Context.FoundHeaders > 0 && inner.TestA()) return true;
  }
  return false;
}

// ---- delivery notifications --------------------------------------------------------

bool TqzMsg::NotificationTest() {
  int32_t n = (Msg.Flags & mfDeliveryStatus) ? 10000 : 0;
  if (Dico) {
    const TKwEntry* e = nullptr;
    if (n < 100) {
      const TKwSection* s = Dico->FindSection("NOTIFICATION-FROM");
      const TKwEntry* entries = s ? Dico->SectionEntries(s) : nullptr;
      for (uint32_t i = 0; entries && i < s->entryCount; ++i) {
        const TBlock pattern = Dico->EntryText(entries + i);
        const bool at = BlockPosChar(pattern, '@') >= 0;
        const TBlock& field = at ? FromMb.address : FromMb.name;
        if (!BlockIsEmpty(field) && BlockMatchWildcard(field, pattern)) {
          n = entries[i].score;
          break;
        }
      }
    }
    if (n < 100 && Dico->MatchGroups("NOTIFICATION-SUBJECT", SubjectWords, false, e, TBlock{}) && e) n = e->score;
    if (n < 100 && Dico->MatchAtStart("NOTIFICATION-SUBJECT-BEGIN", SubjectWords, e, TBlock{}) && e) n = e->score;
    if (n < 100 && Dico->MatchGroups("NOTIFICATION-BODY", BodyWords, false, e, BodyText) && e) n = e->score;
    if (n < 100 && Dico->MatchText("NOTIFICATION-HTML", HtmlText, e) && e) n = e->score;
    for (int32_t i = 0; n < 100 && i < Msg.PartCount(); ++i) {
      TBlockPart* part = Msg.GetPart(i);
      if (!part || part == Msg.TextPart || part == Msg.HtmlPart) continue;
      const TKwSection* s = Dico->FindSection("NOTIFICATION-ATTACH-HEADER");
      const TKwEntry* entries = s ? Dico->SectionEntries(s) : nullptr;
      bool found = false;
      for (uint32_t k = 0; entries && k < s->entryCount && !found; ++k) {
        TBlock pattern = Dico->EntryText(entries + k);
        const TBlock name = BlockCutAtChar(pattern, '=');
        TBlock value;
        if (part->FindHeader(BlockView(name), value) >= 0 && BlockMatchWildcard(value, pattern)) {
          n = entries[k].score;
          found = true;
        }
      }
      if (!found && !BlockIsEmpty(part->FileNameSlice) &&
          Dico->FindMaskEntry("NOTIFICATION-ATTACH-NAME", part->FileNameSlice, e)) {
        n = e->score;
        found = true;
      }
      if (!found && part->BodyLength < 4096) {
        const TBlock body = part->GetBody();
        if (!BlockIsEmpty(body) && Dico->FindMaskEntry("NOTIFICATION-ATTACH-CONTENT", body, e)) {
          n = e->score;
          found = true;
        }
      }
      if (!found && IsZipName(part->FileNameSlice)) {
        for (const TZipEntry& z : ZipEntries(part->GetBody(), 3, true))
          if (Dico->FindMaskEntry("NOTIFICATION-ATTACH-NAME", BlockFromString(z.name), e)) {
            n = e->score;
            break;
          }
      }
    }
  }
  if (n < 100) {
    for (int32_t i = 0; i < Msg.PartCount(); ++i) {
      TBlockPart* part = Msg.GetPart(i);
      if (part && BlockSameText(LastExtension(part->FileNameSlice), "txt") && RegexTest("=RegexVirusBound")) {
        n = 10200;
        break;
      }
    }
  }
  if (n < 100 && BlockSameText(Msg.MediaType, "message/rfc822")) n = 10201;
  NotificationScore = n;
  if (n == 0) return false;
  const std::string agent = Spam.agent;
  Spam.Clear();
  Spam.agent = agent;
  Spam.state = ssNotification;
  Spam.Add(n, "Notification");
  return true;
}

// ---- X-SPAM header block ------------------------------------------------------------

namespace {

// Values written as header lines lose the bytes that would end the line.
std::string HeaderSafe(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }), s.end());
  return s;
}

std::string Refold(const std::string& line) {
  std::string out;
  size_t column = 0;
  size_t p = 0;
  bool first = true;
  while (p < line.size()) {
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    if (p >= line.size()) break;
    size_t q = p;
    while (q < line.size() && line[q] != ' ' && line[q] != '\t') ++q;
    const std::string word = line.substr(p, q - p);
    p = q;
    if (first) {
      out = word;
      column = word.size();
      first = false;
    } else if (column < 72) {
      out += ' ' + word;
      column += word.size() + 1;
    } else {
      out += "\r\n\t" + word;
      column = word.size() + 1;
    }
  }
  return out;
}

}  // namespace

static std::vector<std::string> SpamHeaderLines(TqzMsg& m, std::string_view tag, bool causeLine) {
  m.AnalyseHeaders();
  std::vector<std::string> lines;
  const bool tagged = m.Spam.state != 0 && !tag.empty();
  std::string untagged;
  if (!BlockIsEmpty(m.XSpamSubject)) untagged = BlockToString(m.XSpamSubject);
  else {
    TBlock subject;
    if (m.Msg.FindHeader("Subject", subject) >= 0) {
      BlockTrim(subject);
      BlockStripQuotes(subject, true);
      untagged = BlockToString(subject);
    }
  }
  untagged = HeaderSafe(untagged);
  const std::string safeTag = HeaderSafe(std::string(tag));
  bool hadSubject = false;
  for (int32_t i = 0; i < m.Msg.HeaderLines.Count(); ++i) {
    const TBlock line = m.Msg.HeaderLines.GetBlock(i);
    if (BlockStartsWith(line, "x-spam-")) continue;
    TBlock name, value;
    if (BlockSplitHeaderField(line, name, value) && BlockSameText(name, "subject")) {
      hadSubject = true;
      lines.push_back("subject: " + (tagged ? safeTag : std::string()) + untagged);
      continue;
    }
    std::string text = HeaderSafe(BlockToString(line));
    if (text.size() >= 72) text = Refold(text);
    lines.push_back(text);
  }
  if (tagged && !hadSubject) lines.push_back("Subject: " + safeTag);
  lines.push_back(std::string(kXSpamState) + ": " + std::to_string(m.Spam.state));
  lines.push_back(std::string(kXSpamScore) + ": " + std::to_string(m.Spam.score));
  if (causeLine && !m.Spam.causes.empty())
    lines.push_back(std::string(kXSpamCause) + ": " + HeaderSafe(m.Spam.causes.substr(0, 512)));
  if (tagged) lines.push_back(std::string(kXSpamSubject) + ": " + untagged.substr(0, 256));
  lines.push_back(std::string(kXSpamAgent) + ": " + HeaderSafe(m.Spam.agent.empty() ? QzAgentText() : m.Spam.agent));
  return lines;
}

uint32_t TqzMsg::SpamHeadersSize(std::string_view subjectTag, bool causeLine) {
  uint32_t n = 2;
  for (const std::string& l : SpamHeaderLines(*this, subjectTag.substr(0, 100), causeLine))
    n += static_cast<uint32_t>(l.size()) + 2;
  return n;
}

uint32_t TqzMsg::BuildSpamHeaders(char* buffer, uint32_t size, std::string_view subjectTag, bool causeLine) {
  if (!buffer || size < 2) return 0;
  const uint32_t room = size - 2;
  uint32_t written = 0;
  for (const std::string& l : SpamHeaderLines(*this, subjectTag.substr(0, 100), causeLine)) {
    const uint64_t need = static_cast<uint64_t>(written) + l.size() + 2;
    if (need > room) continue;
    std::memcpy(buffer + written, l.data(), l.size());
    written += static_cast<uint32_t>(l.size());
    buffer[written++] = '\r';
    buffer[written++] = '\n';
  }
  buffer[written++] = '\r';
  buffer[written++] = '\n';
  return written;
}
