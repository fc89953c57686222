// The keyword source (".kws") and its compiler. People write the keyword
// lists as text: comments, conditional lines, includes and named score
// constants (`TPreProcessor`), then sections of entries that `TKwObj` turns
// into the records and string pool of the image read by `TQzDico`.
// A fault in the source raises `EKeywordError`, whose text starts with
// "Erreur de compilation des mots-clés" (Windows-1252) and names the
// offending text; no image is written then.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zuzidudo/block.h"
#include "zuzidudo/block_list.h"
#include "zuzidudo/keyword_image.h"

class EKeywordError : public std::runtime_error {
 public:
  explicit EKeywordError(const std::string& offending);
};

// Score constants of a source: "$set NAME=value" lines, names without regard
// to case.
using TKwConstants = std::vector<std::pair<std::string, int32_t>>;

class TPreProcessor {
 public:
  static constexpr int kMaxIncludeDepth = 16;

  TPreProcessor();
  // Appends the copied lines of the file to `output`, each followed by CR LF.
  // A missing file adds nothing.
  void Process(const std::string& sourcePath, std::string& output, TKwConstants& constants);
  bool IsDefined(std::string_view name) const;
  bool Active() const { return FActive; }

 private:
  void ProcessFile(const std::string& path, std::string& output, TKwConstants& constants);
  void Directive(const TBlock& line, const std::string& folder, std::string& output, TKwConstants& constants);
  void Recompute();

  std::vector<std::string> FDefined;
  std::vector<bool> FConditions;  // innermost last
  bool FActive = true;
  std::vector<std::string> FIncludeStack;  // absolute paths being read
};

class TKwObj {
 public:
  // Adds a section and one entry per body line; the number of lines. An
  // empty name or body adds nothing.
  uint32_t AddSection(const TBlock& body, const TBlock& name);
  void SaveImage(std::string& stream) const;

  uint32_t SectionCount() const { return static_cast<uint32_t>(FSections.size()); }
  uint32_t EntryCount() const { return static_cast<uint32_t>(FEntries.size()); }
  TKwConstants& Constants() { return FConstants; }

 private:
  uint32_t AddToPool(std::string_view bytes);
  int32_t ReadScore(TBlock& line, bool& repeatable, bool& given);
  void AddWordEntry(TBlock line);
  void AddTextEntry(TBlock line, uint16_t kind);

  std::vector<TKwSection> FSections;
  std::vector<TKwEntry> FEntries;
  std::vector<TKwGroup> FGroups;
  std::vector<TKwAlt> FAlts;
  std::vector<TKwWord> FWords;
  std::string FPool;
  TKwConstants FConstants;
};

struct TKwCompileResult {
  uint32_t sectionCount = 0;
  uint32_t entryCount = 0;
  uint32_t imageSize = 0;
  std::string imagePath;
};

// Compiles a source into its image in memory. False (and nothing in `image`)
// when a section header has no "]"; raises `EKeywordError` for faults.
bool CompileKeywords(const std::string& sourcePath, std::string& image, TKwCompileResult& result);
// Writes the image beside the source (".kwo") unless a path is given; the
// file is replaced atomically. False when nothing was written.
bool CompileKeywordFile(const std::string& sourcePath, const std::string* imagePath, TKwCompileResult& result);
// Compiles when the image is missing or older than the source or than the
// library's own file; true when it compiled.
bool UpdateKeywordImage(const std::string& sourcePath, const std::string& imagePath);
