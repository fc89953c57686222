/*
 * Builds and searches a compact word set: an array of 32-bit nodes in which words share prefixes
 * and equal endings. Building puts the folded words into a trie, then lays it out from the leaves
 * up as runs of siblings behind a 32-byte header. Loading checks such an image and keeps a pointer
 * into it, so its bytes must outlive the lookups. A lookup walks one sibling run per key byte,
 * folding with the same table as the builder; the two must change together.
 */
#include "zuzidudo/block_dawg.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace {

constexpr uint32_t kHeader = 32;
// A node holds its letter in the top 8 bits, two flags, and its first child's index in the low 22
// bits, 0 for none. A childless c (0x63) that ends a word and its run is 0x63C00000.
constexpr uint32_t kChildMask = 0x3FFFFF;
constexpr uint32_t kEndOfWord = 1u << 22;
constexpr uint32_t kLastSibling = 1u << 23;

uint32_t ReadLE(const char* p) {
  uint8_t b[4];
  std::memcpy(b, p, 4);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void AppendLE(std::string& s, uint32_t v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  s.append(b, 4);
}

}  // namespace

void TBlockDawg::Clear() {
  FNodes = nullptr;
  FNodeCount = 0;
  FRoot = 0;
  FWordCount = 0;
}

uint32_t TBlockDawg::Node(uint32_t i) const { return ReadLE(FNodes + size_t(i) * 4); }

// Clearing first means a rejected image, reported as 0, leaves an empty set.
uint32_t TBlockDawg::LoadImage(const TBlock& image) {
  Clear();
  if (!image.first || image.length <= 31 || std::memcmp(image.first, "GHD", 3) != 0) return 0;
  // Derived from the length, not from the count stored at offset 4: 52 bytes give 5 nodes.
  const uint32_t count = (image.length - kHeader) / 4;
  const uint32_t root = ReadLE(image.first + 8);
  const uint32_t words = ReadLE(image.first + 12);
  if (words == 0) return 0;
  if (root >= count) return 0;
  // Every child index must stay inside the image, so that lookups need no
  // further checks than the end of a sibling run.
  const char* nodes = image.first + kHeader;
  for (uint32_t i = 0; i < count; ++i)
    if ((ReadLE(nodes + size_t(i) * 4) & kChildMask) >= count) return 0;
  FNodes = nodes;
  FNodeCount = count;
  FRoot = root;
  FWordCount = words;
  return words;
}

bool TBlockDawg::Contains(const TBlock& key) const {
  if (BlockIsEmpty(key) || FWordCount == 0) return false;
  uint32_t i = Node(FRoot) & kChildMask;
  if (i == 0) return false;
  for (uint32_t pos = 0; pos < key.length; ++pos) {
    const uint32_t c = FoldLowerAccents[static_cast<uint8_t>(key.first[pos])];
    uint32_t node;
    for (;;) {
      // Loading checks child indices but not that a run is terminated, so this stops a run going
      // off the end.
      if (i >= FNodeCount) return false;
      node = Node(i);
      const uint32_t letter = node >> 24;
      if (letter == c) break;
      // Runs are in ascending order, so a greater letter proves the wanted one absent.
      if (letter > c || (node & kLastSibling)) return false;
      ++i;
    }
    if (pos + 1 == key.length) return (node & kEndOfWord) != 0;
    i = node & kChildMask;
    if (i == 0) return false;
  }
  return false;
}

namespace {

struct TrieNode {
  std::vector<std::pair<uint8_t, uint32_t>> kids;  // ascending letters
  bool end = false;
};

class Builder {
 public:
  explicit Builder(const std::vector<std::string>& words) {
    trie.emplace_back();
    for (const std::string& w : words) Add(w);
  }

  std::string Image() {
    nodes.push_back(0);  // node 0: never a word, never a child
    nodes.push_back(0);  // node 1: the root, filled below
    const uint32_t first = Layout(0);
    nodes[1] = first | kLastSibling;
    std::string image("GHD\0", 4);
    AppendLE(image, static_cast<uint32_t>(nodes.size()));
    AppendLE(image, 1);
    AppendLE(image, wordCount);
    image.append(16, '\0');
    for (uint32_t n : nodes) AppendLE(image, n);
    return image;
  }

 private:
  void Add(const std::string& raw) {
    uint32_t at = 0;
    bool added = false;
    for (char ch : raw) {
      const uint8_t c = FoldLowerAccents[static_cast<uint8_t>(ch)];
      auto& kids = trie[at].kids;
      auto it = std::lower_bound(kids.begin(), kids.end(), c,
                                 [](const std::pair<uint8_t, uint32_t>& k, uint8_t v) { return k.first < v; });
      if (it == kids.end() || it->first != c) {
        const uint32_t fresh = static_cast<uint32_t>(trie.size());
        // Insert before growing the trie: emplace_back may move the nodes and leave `kids`
        // dangling.
        kids.insert(it, {c, fresh});
        trie.emplace_back();
        at = fresh;
      } else {
        at = it->second;
      }
      added = true;
    }
    // Empty words are dropped, and words equal after folding count once.
    if (added && !trie[at].end) {
      trie[at].end = true;
      ++wordCount;
    }
  }

  // Lays out the children of a trie node as one sibling run, sharing runs
  // that are equal (same letters, ends and child runs); returns the index of
  // the run's first node, 0 for none.
  uint32_t Layout(uint32_t at) {
    const auto& kids = trie[at].kids;
    if (kids.empty()) return 0;
    std::vector<uint32_t> run;
    run.reserve(kids.size());
    for (size_t k = 0; k < kids.size(); ++k) {
      // Children go first, since their index is part of the run's signature. For "ac" and "bc",
      // run c lands at 2, b's child run reuses it, and run a, b starts at 3.
      const uint32_t child = Layout(kids[k].second);
      uint32_t node = (uint32_t(kids[k].first) << 24) | child;
      if (trie[kids[k].second].end) node |= kEndOfWord;
      if (k + 1 == kids.size()) node |= kLastSibling;
      run.push_back(node);
    }
    std::string signature(reinterpret_cast<const char*>(run.data()), run.size() * 4);
    auto found = shared.find(signature);
    if (found != shared.end()) return found->second;
    const uint32_t start = static_cast<uint32_t>(nodes.size());
    if (uint64_t(start) + run.size() > kChildMask) throw std::length_error("word graph too large");
    nodes.insert(nodes.end(), run.begin(), run.end());
    shared.emplace(std::move(signature), start);
    return start;
  }

  std::vector<TrieNode> trie;
  std::vector<uint32_t> nodes;
  std::unordered_map<std::string, uint32_t> shared;
  uint32_t wordCount = 0;
};

}  // namespace

std::string BuildGhdImage(const std::vector<std::string>& words) { return Builder(words).Image(); }
