#include "zuzidudo/regex_helpers.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <functional>
#include <unordered_map>

TBlockRegex::~TBlockRegex() {
  pcre2_match_data_free(static_cast<pcre2_match_data*>(FData));
  pcre2_match_context_free(static_cast<pcre2_match_context*>(FContext));
  pcre2_code_free(static_cast<pcre2_code*>(FCode));
}

bool TBlockRegex::Compile(std::string_view pattern, uint32_t options) {
  pcre2_match_data_free(static_cast<pcre2_match_data*>(FData));
  pcre2_match_context_free(static_cast<pcre2_match_context*>(FContext));
  pcre2_code_free(static_cast<pcre2_code*>(FCode));
  FData = FContext = FCode = nullptr;
  FError.clear();
  FGroups.clear();
  uint32_t flags = 0;
  if (!(options & rxDotLineEnd)) flags |= PCRE2_DOTALL;
  if (options & rxIgnoreCase) flags |= PCRE2_CASELESS;
  if (options & rxMultiLine) flags |= PCRE2_MULTILINE;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error,
                                   &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    FError = reinterpret_cast<const char*>(buffer);
    FError += " at " + std::to_string(offset);
    return false;
  }
  FCode = code;
  FData = pcre2_match_data_create_from_pattern(code, nullptr);
  auto* context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(context, kMatchLimit);
  pcre2_set_depth_limit(context, kDepthLimit);
  FContext = context;
  if (!FData || !FContext) throw std::bad_alloc();
  return true;
}

bool TBlockRegex::Exec(const TBlock& text, uint32_t start) {
  FGroups.clear();
  if (!FCode) return false;
  static const char kEmpty[1] = {0};
  const char* subject = text.first ? text.first : kEmpty;
  const uint32_t length = text.first ? text.length : 0;
  if (start > length) return false;
  const int rc = pcre2_match(static_cast<pcre2_code*>(FCode), reinterpret_cast<PCRE2_SPTR>(subject), length, start, 0,
                             static_cast<pcre2_match_data*>(FData), static_cast<pcre2_match_context*>(FContext));
  if (rc <= 0) return false;  // no match, a limit reached, or an error
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(static_cast<pcre2_match_data*>(FData));
  const uint32_t pairs = pcre2_get_ovector_count(static_cast<pcre2_match_data*>(FData));
  FGroups.resize(pairs);
  for (uint32_t i = 0; i < pairs; ++i) {
    if (ov[2 * i] == PCRE2_UNSET || ov[2 * i + 1] < ov[2 * i]) continue;
    FGroups[i] = BlockFromBuffer(subject + ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
    if (FGroups[i].length == 0) FGroups[i].first = const_cast<char*>(subject) + ov[2 * i];
  }
  return true;
}

TBlock TBlockRegex::Group(int32_t n) const {
  if (n < 0 || n >= GroupCount()) return {};
  return FGroups[size_t(n)];
}

namespace {

// Keyword rules run the same few hundred patterns over every message; keep
// them compiled. Bounded, and per thread, so callers need no locking.
struct TPatternHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
TBlockRegex* Cached(std::string_view pattern) {
  // Looked up by the pattern's own bytes: a hit allocates nothing.
  thread_local std::unordered_map<std::string, std::unique_ptr<TBlockRegex>, TPatternHash, std::equal_to<>> cache;
  auto it = cache.find(pattern);
  if (it != cache.end()) return it->second.get();
  if (cache.size() >= 512) cache.clear();
  auto regex = std::make_unique<TBlockRegex>();
  regex->Compile(pattern);
  return cache.emplace(std::string(pattern), std::move(regex)).first->second.get();
}

}  // namespace

bool BlockRegexMatch(const TBlock& text, const TBlock& pattern, std::string* matched) {
  if (matched) matched->clear();
  if (BlockSameText(pattern, "^$")) return BlockIsEmpty(text);
  if (BlockIsEmpty(text) || BlockIsEmpty(pattern)) return false;
  uint32_t cut = pattern.length;
  for (uint32_t i = 0; i < pattern.length; ++i) {
    if (pattern.first[i] == '~' && !(i > 0 && pattern.first[i - 1] == '\\')) {
      cut = i;
      break;
    }
  }
  TBlock positive = BlockSub(pattern, 0, cut);
  TBlock negative = cut < pattern.length ? BlockSub(pattern, cut + 1, pattern.length) : TBlock{};
  BlockTrim(positive);
  BlockTrim(negative);
  if (!BlockIsEmpty(positive)) {
    TBlockRegex* re = Cached(BlockView(positive));
    if (!re->Compiled() || !re->Exec(text)) return false;
    if (matched) *matched = BlockToString(re->Group(0));
  }
  if (!BlockIsEmpty(negative)) {
    TBlockRegex* re = Cached(BlockView(negative));
    // A negative part that cannot be read cannot clear the text either.
    if (!re->Compiled() || re->Exec(text)) return false;
  }
  return true;
}

bool BlockRegexMatch(const TBlock& text, std::string_view pattern, std::string* matched) {
  return BlockRegexMatch(text, BlockFromString(pattern), matched);
}
