// The plain-text part of a message cleaned for the rules: blanks collapsed,
// quoting marks and markup dropped, and the URLs written in the text
// collected; with the line shape and the labels written before URLs.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "zuzidudo/block.h"
#include "zuzidudo/block_url.h"

class TTextContext {
 public:
  TTextContext() = default;
  TTextContext(const TTextContext&) = delete;
  TTextContext& operator=(const TTextContext&) = delete;

  TBlock Text;                    // the cleaned text in the output buffer
  uint32_t Tags = 0;              // HTML tags skipped in the text
  uint32_t AnchorTags = 0;        // of which A start and end tags
  uint8_t StartsWithTag = 0;      // a tag was skipped before any byte was written
  uint32_t ObfuscatedUrls = 0;
  TLinkList Links;                // each with an empty link text

  void Clear();
  // A copy owned by the context (the URLs the links point into).
  TBlock Keep(const TBlock& b);

 private:
  std::deque<std::string> FStore;
};

// Writes the cleaned text at the start of `buffer` (which may be the text's
// own bytes), never past its length; returns the cleaned length.
uint32_t ExtractPlainText(const TBlock& text, const TBlock& buffer, TTextContext& context);
// One letter per line: "e" empty, "u" a line naming a web address, "x" other.
std::string LinesShape(const TBlock& text);
// The labels written before the URLs of a text ("click here:", "ps: visit").
void UrlLabels(const TBlock& text, std::vector<std::string>& list);
