// Received header values: the clauses (from, by, via, with, id, for and the
// date) and a shape string, a sequence of token categories that tells the
// software and the path that wrote the header.
#pragma once

#include <cstdint>
#include <string>

#include "zuzidudo/block.h"

class TBlockReceived {
 public:
  TBlockReceived() = default;
  explicit TBlockReceived(const TBlock& value) { Parse(value); }

  std::string Shape;  // built by BuildShape
  TBlock Value;
  TBlock From, By, Via, With, Id, For, Date;
  uint8_t StrayText = 0;  // text before the first keyword that was not a comment

  void Clear();
  void Parse(const TBlock& value);
  void BuildShape();
  bool IsEmptyHop() const;
};

// One token of a Received value (blanks skipped first); `text` moves past it.
// False at the end.
bool ReceivedNextToken(TBlock& text, TBlock& token);
// The shape of any Received text.
std::string ReceivedShape(const TBlock& text);
