#include "zuzidudo/keyword_compiler.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "zuzidudo/library_path.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCompileError = "Erreur de compilation des mots-cl\xE9s";

std::string_view View(const TBlock& b) { return BlockIsEmpty(b) ? std::string_view() : std::string_view(b.first, b.length); }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldLower[static_cast<uint8_t>(a[i])] != FoldLower[static_cast<uint8_t>(b[i])]) return false;
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A comment starts at the first ";" without a backslash before it.
TBlock CutComment(const TBlock& line) {
  TBlock r = line;
  for (uint32_t i = 0; i < r.length; ++i)
    if (r.first[i] == ';' && (i == 0 || r.first[i - 1] != '\\')) {
      r.length = i;
      break;
    }
  BlockTrim(r);
  return r;
}

bool ParseInt(std::string_view s, int32_t& value) {
  if (s.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (s[0] == '-' || s[0] == '+') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > INT32_MAX + int64_t(1)) return false;
  }
  v = negative ? -v : v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

void PutLE(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

template <class T>
void PutRecords(std::string& s, const std::vector<T>& records) {
  // The records are packed and little-endian on every host we build for.
  static_assert(std::endian::native == std::endian::little);
  s.append(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(T));
}

}  // namespace

uint8_t FoldInitial(uint8_t b) { return b >= '0' && b <= '9' ? '#' : FoldUpper[b]; }

EKeywordError::EKeywordError(const std::string& offending)
    : std::runtime_error(std::string(kCompileError) + " " + offending) {}

// ---- preprocessor ----------------------------------------------------------

TPreProcessor::TPreProcessor() = default;

bool TPreProcessor::IsDefined(std::string_view name) const {
  return std::any_of(FDefined.begin(), FDefined.end(), [&](const std::string& d) { return SameName(d, name); });
}

void TPreProcessor::Recompute() {
  FActive = std::all_of(FConditions.begin(), FConditions.end(), [](bool b) { return b; });
}

void TPreProcessor::Process(const std::string& sourcePath, std::string& output, TKwConstants& constants) {
  std::error_code ec;
  const fs::path p = fs::absolute(sourcePath, ec);
  ProcessFile(ec ? sourcePath : p.lexically_normal().string(), output, constants);
}

void TPreProcessor::ProcessFile(const std::string& path, std::string& output, TKwConstants& constants) {
  std::string data;
  if (!ReadWholeFile(path, data)) return;
  FIncludeStack.push_back(path);
  const std::string folder = fs::path(path).parent_path().string();
  TBlock rest = BlockFromString(data);
  TBlock raw;
  while (BlockNextLine(rest, raw)) {
    const TBlock line = CutComment(raw);
    if (BlockIsEmpty(line) || line.first[0] == '#') continue;
    if (line.first[0] == '$') {
      Directive(line, folder, output, constants);
      continue;
    }
    if (FActive) {
      output.append(line.first, line.length);
      output += "\r\n";
    }
  }
  FIncludeStack.pop_back();
}

void TPreProcessor::Directive(const TBlock& line, const std::string& folder, std::string& output,
                              TKwConstants& constants) {
  TBlock rest = line;
  BlockSkip(rest, 1);
  TBlock word, argument;
  BlockNextToken(rest, word, ccBlank);
  BlockTrim(rest);
  TBlock tail = rest;  // everything after the directive word
  BlockNextToken(rest, argument, ccBlank);
  const std::string_view w = View(word);
  const std::string name = BlockToString(argument);
  if (SameName(w, "ifdef") || SameName(w, "ifndef")) {
    const bool value = IsDefined(name) == SameName(w, "ifdef");
    FConditions.push_back(value);
    FActive = FActive && value;
  } else if (SameName(w, "endif")) {
    if (!FConditions.empty()) FConditions.pop_back();
    Recompute();
  } else if (!FActive) {
    return;
  } else if (SameName(w, "define")) {
    if (!name.empty() && !IsDefined(name)) FDefined.push_back(name);
  } else if (SameName(w, "undef")) {
    FDefined.erase(std::remove_if(FDefined.begin(), FDefined.end(), [&](const std::string& d) { return SameName(d, name); }),
                   FDefined.end());
  } else if (SameName(w, "include")) {
    if (name.empty()) return;
    fs::path file(name);
    if (!file.has_extension()) file += ".kws";
    if (file.is_relative()) file = fs::path(folder) / file;
    const std::string path = file.lexically_normal().string();
    if (std::find(FIncludeStack.begin(), FIncludeStack.end(), path) != FIncludeStack.end())
      throw EKeywordError(BlockToString(line));  // a file that includes itself
    if (static_cast<int>(FIncludeStack.size()) >= kMaxIncludeDepth) throw EKeywordError(BlockToString(line));
    ProcessFile(path, output, constants);
  } else if (SameName(w, "set")) {
    std::string text;
    for (char c : View(tail))
      if (!InClass(c, ccBlank)) text += c;
    const size_t eq = text.find('=');
    int32_t value = 0;
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size() || !ParseInt(std::string_view(text).substr(eq + 1), value))
      throw EKeywordError(BlockToString(line));
    const std::string key = text.substr(0, eq);
    if (std::any_of(constants.begin(), constants.end(), [&](const auto& c) { return SameName(c.first, key); }))
      throw EKeywordError(BlockToString(line));
    constants.emplace_back(key, value);
  }
}

// ---- compiler ----------------------------------------------------------------

uint32_t TKwObj::AddToPool(std::string_view bytes) {
  const auto offset = static_cast<uint32_t>(FPool.size());
  FPool.append(bytes);
  return offset;
}

int32_t TKwObj::ReadScore(TBlock& line, bool& repeatable, bool& given) {
  repeatable = false;
  given = false;
  BlockTrimLeft(line);
  if (BlockIsEmpty(line) || line.first[0] != '<') return 0;
  const int32_t close = BlockPosChar(line, '>');
  if (close < 0) throw EKeywordError(BlockToString(line));
  TBlock inner = BlockSub(line, 1, static_cast<uint32_t>(close) - 1);
  BlockTrim(inner);
  if (!BlockIsEmpty(inner) && inner.first[0] == '&') {
    repeatable = true;
    BlockSkip(inner, 1);
    BlockTrim(inner);
  }
  int32_t value = 0;
  if (!ParseInt(View(inner), value)) {
    const auto it = std::find_if(FConstants.begin(), FConstants.end(),
                                 [&](const auto& c) { return SameName(c.first, View(inner)); });
    if (BlockIsEmpty(inner) || it == FConstants.end()) throw EKeywordError(BlockToString(line));
    value = it->second;
  }
  BlockSkip(line, static_cast<uint32_t>(close) + 1);
  BlockTrimLeft(line);
  given = true;
  return value;
}

void TKwObj::AddWordEntry(TBlock line) {
  TKwEntry e{};
  e.score = 100;
  e.flags = kfAuto;
  e.index = static_cast<uint32_t>(FEntries.size());
  BlockTrim(line);
  if (!BlockIsEmpty(line) && line.first[0] == '(') {
    e.flags = 0;
    uint32_t i = 1;
    bool reading = true;
    for (; i < line.length && line.first[i] != ')'; ++i) {
      if (!reading) continue;
      switch (line.first[i]) {
        case '~': e.flags |= kfLookAlike; break;
        case '%': e.flags |= kfSwap; break;
        case '+': e.flags |= kfExtra; break;
        case '-': e.flags |= kfMissing; break;
        case '&': e.flags |= kfDoubled; break;
        case '^': e.flags |= kfTrailing; break;
        case '.': e.flags |= kfDot; break;
        case '=': e.flags |= 0x330; break;
        case '!': e.flags |= 0x17F0; break;
        default: reading = false; break;  // an unknown character ends the list
      }
    }
    BlockSkip(line, std::min(i + 1, line.length));
  }
  bool repeatable = false, given = false;
  const int32_t score = ReadScore(line, repeatable, given);
  if (given) e.score = score;
  if (repeatable) e.flags |= kfRepeatable;
  BlockTrim(line);

  e.first = static_cast<uint32_t>(FGroups.size());
  // Groups at "+", "," and ">" (a backslash keeps the next byte), alternatives
  // at "|", words at blanks.
  std::vector<std::pair<char, std::string_view>> pieces;
  {
    const std::string_view s = View(line);
    char joiner = '+';
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
      if (i < s.size() && s[i] == '\\') {
        ++i;
        continue;
      }
      if (i == s.size() || InClass(s[i], ccListSep)) {
        pieces.emplace_back(joiner, s.substr(start, i - start));
        if (i < s.size()) joiner = s[i];
        start = i + 1;
      }
    }
  }
  int firstInitial = -1;
  bool mixedInitials = false;
  for (const auto& [joiner, piece] : pieces) {
    TKwGroup g{};
    g.firstAlt = static_cast<uint32_t>(FAlts.size());
    g.joiner = static_cast<uint8_t>(joiner);
    size_t start = 0;
    for (size_t i = 0; i <= piece.size(); ++i) {
      if (i < piece.size() && piece[i] == '\\') {
        ++i;
        continue;
      }
      if (i < piece.size() && piece[i] != '|') continue;
      const std::string_view altText = piece.substr(start, std::min(i, piece.size()) - start);
      start = i + 1;
      TKwAlt a{};
      a.firstWord = static_cast<uint32_t>(FWords.size());
      TBlock words = BlockFromBuffer(altText.data(), altText.size());
      TBlock w;
      while (!BlockIsEmpty(words)) {
        BlockNextToken(words, w, ccBlank);
        if (BlockIsEmpty(w)) continue;
        FWords.push_back({AddToPool(View(w)), w.length});
        ++a.wordCount;
      }
      if (a.wordCount == 0) continue;
      if (e.first == static_cast<uint32_t>(FGroups.size())) {  // the first group's alternatives
        const TKwWord& fw = FWords[a.firstWord];
        const auto* p = reinterpret_cast<const uint8_t*>(FPool.data() + fw.offset);
        uint8_t b = p[0];
        if (b == '\\' && fw.length > 1) b = p[1];
        const int initial = FoldInitial(b);
        if (firstInitial < 0) firstInitial = initial;
        else if (initial != firstInitial) mixedInitials = true;
      }
      FAlts.push_back(a);
      ++g.altCount;
    }
    if (g.altCount == 0) continue;
    FGroups.push_back(g);
    ++e.count;
  }
  if (firstInitial >= 0 && !mixedInitials && firstInitial != '*' && firstInitial != '?' && firstInitial != '@' &&
      firstInitial != '~')
    e.initial = static_cast<uint8_t>(firstInitial);
  FEntries.push_back(e);
}

void TKwObj::AddTextEntry(TBlock line, uint16_t kind) {
  TKwEntry e{};
  e.flags = kfText;
  e.index = static_cast<uint32_t>(FEntries.size());
  bool repeatable = false, given = false;
  BlockTrim(line);
  e.score = ReadScore(line, repeatable, given);
  if (repeatable) e.flags |= kfRepeatable;
  BlockTrim(line);
  if (kind != skBytes) {
    e.first = AddToPool(View(line));
    e.count = line.length;
  } else {
    std::string bytes;
    const std::string_view s = View(line);
    size_t i = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '#' || c == ',' || InClass(c, ccBlank)) {
        ++i;
      } else if (c == '"' || c == '\'') {
        const size_t close = s.find(c, i + 1);
        if (close == std::string_view::npos) throw EKeywordError(std::string(s.substr(i)));
        bytes.append(s.substr(i + 1, close - i - 1));
        i = close + 1;
      } else if (c >= '0' && c <= '9') {
        uint32_t v = 0;
        const size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
          v = v * 10 + static_cast<uint32_t>(s[i] - '0');
          if (v > 255) throw EKeywordError(std::string(s.substr(start)));
          ++i;
        }
        bytes += static_cast<char>(v);
      } else if (c == '$') {
        const size_t start = i++;
        uint32_t v = 0, n = 0;
        while (i < s.size() && n < 2 && InClass(s[i], ccHexDigit)) {
          v = v * 16 + HexDigitValue[static_cast<uint8_t>(s[i])];
          ++i;
          ++n;
        }
        if (n == 0) throw EKeywordError(std::string(s.substr(start)));
        bytes += static_cast<char>(v);
      } else {
        throw EKeywordError(std::string(s.substr(i)));
      }
    }
    e.first = AddToPool(bytes);
    e.count = static_cast<uint32_t>(bytes.size());
  }
  FEntries.push_back(e);
}

uint32_t TKwObj::AddSection(const TBlock& body, const TBlock& name) {
  TBlock b = body;
  TBlock n = name;
  BlockTrim(b);
  BlockTrim(n);
  if (BlockIsEmpty(b) || BlockIsEmpty(n)) return 0;
  uint16_t kind = skWords;
  switch (n.first[0]) {
    case '#': kind = skText; break;
    case '%': kind = skBytes; break;
    case '^': kind = skRegex; break;
    default: break;
  }
  if (kind != skWords) {
    BlockSkip(n, 1);
    BlockTrim(n);
    if (BlockIsEmpty(n)) return 0;
  }
  TKwSection s{};
  s.firstEntry = static_cast<uint32_t>(FEntries.size());
  s.kind = kind;
  s.nameOffset = AddToPool(View(n));
  s.nameLength = n.length;
  const size_t sectionIndex = FSections.size();
  FSections.push_back(s);
  uint32_t lines = 0;
  TBlock line;
  while (BlockNextLine(b, line)) {
    BlockTrim(line);
    if (BlockIsEmpty(line)) continue;
    ++lines;
    if (kind == skWords) AddWordEntry(line);
    else AddTextEntry(line, kind);
  }
  FSections[sectionIndex].entryCount = static_cast<uint32_t>(FEntries.size()) - s.firstEntry;
  return lines;
}

void TKwObj::SaveImage(std::string& stream) const {
  stream.clear();
  const auto count = [](const auto& v) { return static_cast<uint32_t>(v.size()); };
  uint32_t offset = kKeywordHeaderSize;
  const uint32_t sectionOffset = offset;
  offset += count(FSections) * kSectionRecordSize;
  const uint32_t entryOffset = offset;
  offset += count(FEntries) * kEntryRecordSize;
  const uint32_t groupOffset = offset;
  offset += count(FGroups) * kGroupRecordSize;
  const uint32_t altOffset = offset;
  offset += count(FAlts) * kAltRecordSize;
  const uint32_t wordOffset = offset;
  offset += count(FWords) * kWordRecordSize;
  const uint32_t poolOffset = offset;
  const uint32_t total = offset + count(FPool);
  stream.append(kKeywordMagic, 4);
  for (uint32_t v : {kKeywordHeaderSize, total, count(FSections), sectionOffset, count(FEntries), entryOffset,
                     count(FGroups), groupOffset, count(FAlts), altOffset, count(FWords), wordOffset, count(FPool),
                     poolOffset})
    PutLE(stream, v);
  PutRecords(stream, FSections);
  PutRecords(stream, FEntries);
  PutRecords(stream, FGroups);
  PutRecords(stream, FAlts);
  PutRecords(stream, FWords);
  stream += FPool;
}

// ---- files -------------------------------------------------------------------

bool CompileKeywords(const std::string& sourcePath, std::string& image, TKwCompileResult& result) {
  result = {};
  image.clear();
  TKwObj kw;
  std::string text;
  TPreProcessor pre;
  pre.Process(sourcePath, text, kw.Constants());
  TBlock rest = BlockFromString(text);
  TBlock line;
  // Lines before the first section are ignored.
  TBlock header{};
  bool haveHeader = false;
  while (BlockNextLine(rest, line)) {
    if (!BlockIsEmpty(line) && line.first[0] == '[') {
      header = line;
      haveHeader = true;
      break;
    }
  }
  while (haveHeader) {
    const int32_t close = BlockPosChar(header, ']');
    if (close < 0) return false;  // a broken header ends the compilation: no image
    const TBlock name = BlockSub(header, 1, static_cast<uint32_t>(close) - 1);
    haveHeader = false;
    const char* bodyStart = rest.first;
    const char* bodyEnd = rest.first;
    while (BlockNextLine(rest, line)) {
      if (!BlockIsEmpty(line) && line.first[0] == '[') {
        header = line;
        haveHeader = true;
        break;
      }
      bodyEnd = line.first + line.length;
    }
    const TBlock body = bodyStart ? BlockFromBuffer(bodyStart, static_cast<size_t>(bodyEnd - bodyStart)) : TBlock{};
    const uint32_t before = kw.SectionCount();
    const uint32_t entries = kw.AddSection(body, name);
    if (kw.SectionCount() > before) {
      result.entryCount += entries;
      ++result.sectionCount;
    }
  }
  kw.SaveImage(image);
  result.imageSize = static_cast<uint32_t>(image.size());
  return true;
}

bool CompileKeywordFile(const std::string& sourcePath, const std::string* imagePath, TKwCompileResult& result) {
  std::error_code ec;
  const fs::path source = fs::absolute(sourcePath, ec);
  std::string image;
  if (!CompileKeywords(source.string(), image, result)) return false;
  fs::path target = imagePath && !imagePath->empty() ? fs::path(*imagePath) : fs::path(source).replace_extension(".kwo");
  target = fs::absolute(target, ec);
  // Written beside the target, then renamed, so a failed write keeps the old image.
  const fs::path temp = target.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  result.imagePath = target.string();
  return true;
}

bool UpdateKeywordImage(const std::string& sourcePath, const std::string& imagePath) {
  std::error_code ec;
  const auto imageTime = fs::last_write_time(imagePath, ec);
  bool stale = static_cast<bool>(ec);  // missing
  if (!stale) {
    const auto sourceTime = fs::last_write_time(sourcePath, ec);
    if (!ec && sourceTime > imageTime) stale = true;
    const std::string& library = LibraryFileName();
    if (!library.empty()) {
      const auto libraryTime = fs::last_write_time(library, ec);
      if (!ec && libraryTime > imageTime) stale = true;
    }
  }
  if (!stale) return false;
  TKwCompileResult result;
  return CompileKeywordFile(sourcePath, &imagePath, result);
}
