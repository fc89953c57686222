// Word graphs ("GHD" images): a word list compiled into a graph of shared
// prefixes and suffixes, looked up in place without copying.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zuzidudo/block.h"

class TBlockDawg {
 public:
  void Clear();
  // Attaches the image in place (it must outlive the graph). Result: the
  // word count, or 0 when the image is refused (too short, not "GHD", a node
  // or the root pointing outside the image).
  uint32_t LoadImage(const TBlock& image);
  // Keys are folded with FoldLowerAccents, as the graph's words were.
  bool Contains(const TBlock& key) const;
  bool Contains(std::string_view key) const { return Contains(BlockFromString(key)); }
  uint32_t WordCount() const { return FWordCount; }
  uint32_t NodeCount() const { return FNodeCount; }

 private:
  uint32_t Node(uint32_t i) const;

  const char* FNodes = nullptr;
  uint32_t FNodeCount = 0;
  uint32_t FRoot = 0;
  uint32_t FWordCount = 0;
};

// Builds the image of a word list (words folded with FoldLowerAccents; empty
// and repeated words dropped). Throws std::length_error when the graph needs
// more nodes than a node can address (2^22).
std::string BuildGhdImage(const std::vector<std::string>& words);
