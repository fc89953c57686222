// Regular expressions over text slices (PCRE2, 8-bit). Patterns use the
// syntax of the keyword sources: by default "." also matches a line end and
// case counts; "(?i)" and the other inline modifiers switch that. Every match
// runs under match and depth limits, so a pathological pattern gives up
// (no match) instead of running away.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zuzidudo/block.h"

constexpr uint32_t rxIgnoreCase = 0x1;
constexpr uint32_t rxMultiLine = 0x2;   // ^ and $ at every line
constexpr uint32_t rxDotLineEnd = 0x4;  // "." stops at a line end

class TBlockRegex {
 public:
  static constexpr uint32_t kMatchLimit = 1000000;
  static constexpr uint32_t kDepthLimit = 10000;

  TBlockRegex() = default;
  ~TBlockRegex();
  TBlockRegex(const TBlockRegex&) = delete;
  TBlockRegex& operator=(const TBlockRegex&) = delete;

  // False (and ErrorText set) for a pattern that does not compile.
  bool Compile(std::string_view pattern, uint32_t options = 0);
  bool Compiled() const { return FCode != nullptr; }
  const std::string& ErrorText() const { return FError; }

  // First match at or after `start`; false for none, for a limit reached or
  // when not compiled. Groups then hold the whole match (0) and the captures.
  bool Exec(const TBlock& text, uint32_t start = 0);
  int32_t GroupCount() const { return static_cast<int32_t>(FGroups.size()); }
  TBlock Group(int32_t n) const;  // empty for a group that did not take part

 private:
  void* FCode = nullptr;     // pcre2_code_8
  void* FData = nullptr;     // pcre2_match_data_8
  void* FContext = nullptr;  // pcre2_match_context_8
  std::string FError;
  std::vector<TBlock> FGroups;
};

// The pattern is cut at the first "~" without a backslash before it: the
// part before must find a match, the part after must not. "^$" matches an
// empty text; otherwise an empty text or pattern does not match.
// `matched`, when given, receives the text that the positive part matched.
bool BlockRegexMatch(const TBlock& text, const TBlock& pattern, std::string* matched = nullptr);
bool BlockRegexMatch(const TBlock& text, std::string_view pattern, std::string* matched = nullptr);
