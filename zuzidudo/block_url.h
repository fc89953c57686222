// Links and telephone numbers found in a message: a URL split into its
// parts with its registered domain (found with the built-in graph of
// second-level public suffixes), the list of a message's links with their
// texts, and telephone numbers recognised against national templates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zuzidudo/block.h"

class TBlockDawg;

// ---- links ----------------------------------------------------------------
enum TUrlScheme : uint8_t {
  usNone = 0,
  usHttp = 1,
  usHttps = 2,
  usFtp = 3,
  usNews = 4,
  usMailto = 5,
  usFile = 6,
  usCid = 7,
};

struct TLinkInfo {
  TBlock whole;
  uint8_t scheme = usNone;
  TBlock host;
  TBlock path;      // from the host's end up to and including the last "/"
  TBlock document;  // what follows the path, before the query
  TBlock query;     // what follows the first "?"
  TBlock port;
  TBlock tld;
  TBlock user, password;
  TBlock domain;  // the registered domain
};

// The scheme's number, the slice moved past ":" and any "/" or "\" after
// it; 0 with the slice unchanged when it names none of the seven schemes.
uint8_t SchemeOf(TBlock& url);
bool IsWebHost(const TBlock& text);
void ParseUrl(const TBlock& url, TLinkInfo& info);
void DomainAndTld(const TBlock& host, TBlock& domain, TBlock& tld);
bool HostFirstLabel(const TLinkInfo& info, TBlock& label);
bool HttpDomain(const TBlock& url, TBlock& domain);
void AfterLastDot(const TBlock& text, TBlock& out);
bool IsGenericTld(const TLinkInfo& info);
// The built-in public-suffix graph ("co.uk", "com.br" ...).
const TBlockDawg& PublicSuffixes();
TBlock PublicSuffixImage();

class TLink {
 public:
  TLink(const TBlock& url, const TBlock& text);
  TLinkInfo Info;
  TBlock Text;
};

class TLinkList {
 public:
  TLink* AddLink(const TBlock& url, const TBlock& text);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TLink* Item(int32_t i) const;
  // Cleared out of range.
  void GetLinkInfo(int32_t i, TLinkInfo& info) const;
  TBlock GetLinkText(int32_t i) const;
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TLink>> FItems;
};

// ---- telephone numbers ------------------------------------------------------
constexpr int kPhoneTemplateCount = 18;
// "groups=output": "?" any digit (copied), "F" one of 1-6 and 8 (copied),
// "*" a digit other than 0 (not copied), a digit itself, " " a group end.
extern const char* const PhoneTemplates[kPhoneTemplateCount];

class TBlockPhone {
 public:
  TBlock Raw;              // the number as written
  std::string Normalized;  // "???-???-????" or "0? ?? ?? ?? ??"
  TBlock WordBefore;       // the characters directly before the number
  int32_t Template = 0;    // 1 to 18; 0 when none

  void Clear();
  // Looks for the next number in `text`, which moves past what was
  // examined; true when a number was recognised.
  bool Parse(TBlock& text);
};

using TBlockPhoneList = std::vector<TBlockPhone>;

// Appends every number of the text not seen before in this call, in order.
void FindPhones(const TBlock& text, TBlockPhoneList& list);
