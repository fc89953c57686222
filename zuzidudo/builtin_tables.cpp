#include "zuzidudo/builtin_tables.h"

#include <cstddef>
#include <filesystem>

#include "zuzidudo/block_dawg.h"
#include "zuzidudo/hash_tab.h"
#include "zuzidudo/keyword_dico.h"
#include "zuzidudo/library_path.h"

extern const unsigned char BuiltinKeywordData[];
extern const size_t BuiltinKeywordDataSize;
extern const unsigned char BlackDomainsData[];
extern const size_t BlackDomainsDataSize;
extern const unsigned char SpamPhonesData[];
extern const size_t SpamPhonesDataSize;

namespace {
// The tables are only ever read; TBlock's pointer is writable for the
// parsers that rewrite message buffers, never for these.
TBlock ConstBlock(const unsigned char* p, size_t n) {
  return BlockFromBuffer(const_cast<unsigned char*>(p), n);
}
}  // namespace

TBlock BuiltinKeywordImage() { return ConstBlock(BuiltinKeywordData, BuiltinKeywordDataSize); }
TBlock BuiltinBlackDomains() { return ConstBlock(BlackDomainsData, BlackDomainsDataSize); }
TBlock BuiltinSpamPhones() { return ConstBlock(SpamPhonesData, SpamPhonesDataSize); }

void LoadDefaultKeywords(TQzDico& dico, const std::string& imageFile) {
  dico.Clear();
  std::error_code ec;
  if (!imageFile.empty() && std::filesystem::exists(imageFile, ec)) {
    dico.LoadFromFile(imageFile);
  } else {
    const std::string folder = LibraryFolder();
    const std::string own = folder + "Quozan.kwo";
    if (!folder.empty() && std::filesystem::exists(own, ec)) dico.LoadFromFile(own);
  }
  if (!dico.Loaded()) dico.LoadImage(BuiltinKeywordImage());
}

bool IsBlackDomain(const TBlock& domain) {
  static const TBlockDawg graph = [] {
    TBlockDawg g;
    g.LoadImage(BuiltinBlackDomains());
    return g;
  }();
  return !BlockIsEmpty(domain) && graph.Contains(domain);
}

bool IsSpamPhone(const TBlock& normalisedNumber) {
  static THashFile table(hfFoldNone);
  static const bool attached = table.AttachImage(BuiltinSpamPhones());
  return attached && !BlockIsEmpty(normalisedNumber) && table.Contains(normalisedNumber);
}
