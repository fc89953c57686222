// The C interface of the spam-scoring library. Every entry point catches every
// exception; nothing crosses this boundary but plain C types. Each call builds
// and frees its own parsed message; the built-in keyword dictionary is loaded
// once per thread and kept, a caller's keyword file is loaded for its call.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "zuzidudo/builtin_tables.h"
#include "zuzidudo/keyword_compiler.h"
#include "zuzidudo/quozan.h"
#include "zuzidudo/spam_filter.h"

// Callers hand these records over as raw memory and state their size in Size, so a field that is
// added, removed or resized breaks every program built against the old layout.
static_assert(sizeof(TQzSpamInfos) == QZ_SPAM_INFOS_SIZE, "the record layout is part of the interface");
static_assert(sizeof(TQzUserSetup) == QZ_USER_SETUP_SIZE);
static_assert(sizeof(TQzFilterParams) == 8);
static_assert(sizeof(TQzBlock) == 16);

// Unmangled names let callers bind from C, and default visibility keeps the functions exported
// even when the library is built with hidden symbols.
#define QZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// QuozanNotes and QzFileScore return a score and an error through the same number, so their error
// values lie far out: one positive, one negative.
constexpr int32_t kNotesError = 100000;
constexpr int32_t kFileScoreError = -100000;

// The main record may be larger than the known size, but an attached user setup must match
// exactly. A null UserSetup is accepted.
bool ValidInfos(const TQzSpamInfos* infos) {
  if (!infos || infos->Size < QZ_SPAM_INFOS_SIZE) return false;
  return !infos->UserSetup || infos->UserSetup->Size == QZ_USER_SETUP_SIZE;
}

// Reads in binary mode, so line ends and offsets match the file on disk. If the file cannot be
// opened, `out` keeps its content. An empty file counts as success.
bool ReadWholeFile(const char* name, std::string& out) {
  if (!name) return false;
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The dictionary of a call: the built-in one, loaded and indexed once per
// thread and given back with its hit counters cleared, or `local` loaded
// from the caller's file.
TQzDico& LoadKeywords(TQzDico& local, const char* keywordFile) {
  if (!keywordFile) {
    // Each thread owns its dictionary, so no lock is needed, and the returned reference stays
    // valid until the thread ends. Clearing the counters keeps the hits of one message out of the
    // next.
    thread_local TQzDico builtin;
    if (!builtin.Loaded()) builtin.LoadImage(BuiltinKeywordImage());
    builtin.ClearCounters();
    return builtin;
  }
  // The returned reference is to the caller's own object, which must live until scoring is done.
  LoadDefaultKeywords(local, keywordFile);
  return local;
}

// Cuts the text to fit and ends it with a zero byte: with size 8 and 12 characters of causes, 7
// are copied. A null buffer or a size of 0 or less writes nothing.
void CopyReasons(const std::string& causes, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  const size_t n = std::min(causes.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, causes.data(), n);
  buffer[n] = '\0';
}

// A null tag becomes an empty one, and at most the first 100 characters are used.
std::string_view Tag(const char* tag) { return tag ? std::string_view(tag, strnlen(tag, 100)) : std::string_view(); }

// Writes the rebuilt header block and the rest of the file through a
// temporary file beside it, then renames it over the original, so that the
// message is never left half written.
bool RewriteFile(const std::string& name, const char* block, uint32_t blockLength, const std::string& original,
                 uint32_t headerLength) {
  namespace fs = std::filesystem;
  const fs::path target(name);
  fs::path temp = target;
  // The temporary name lies in the same directory, so the rename stays within one file system. The
  // process id keeps two processes from sharing the file.
  temp += ".qz" + std::to_string(getpid()) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(block, blockLength);
    if (headerLength < original.size())
      out.write(original.data() + headerLength, static_cast<std::streamsize>(original.size() - headerLength));
    // Buffered output may fail only when it is flushed. Testing the stream after this catches a
    // full disk before the original is replaced.
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  // The rename puts a new file in place of the old one, so the old permissions are copied first.
  // An error here is not fatal: the rename sets `ec` afresh, and that result alone is tested.
  fs::permissions(temp, fs::status(target, ec).permissions(), ec);
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

// The block of a file-mode call: sized from a dry run, so that no header
// line of the message is ever left out of a rewritten file.
std::vector<char> BlockForFile(TqzMsg& msg, std::string_view tag, bool causeLine, uint32_t& length) {
  // The dry run must get the same tag and causeLine as the real build, or the size would belong to
  // another block. The header length plus 1024 is a lower bound for the buffer.
  const uint32_t need = std::max<uint32_t>(msg.SpamHeadersSize(tag, causeLine), msg.HeaderLength() + 1024);
  std::vector<char> block(need);
  length = msg.BuildSpamHeaders(block.data(), need, tag, causeLine);
  return block;
}

// Loads the message from file or memory, analyses it, scores it, then writes verdict, reasons and
// header block back into the record. Returns the state, or -1 for a bad record, -2 when there is
// no message to read and -3 for an exception during the work.
int32_t SpamFilter(TQzSpamInfos* infos) {
  if (!ValidInfos(infos)) return -1;
  const bool fileMode = infos->Flags & QZ_FILE;
  std::string fileText;
  auto msg = std::make_unique<TqzMsg>();
  msg->HeaderOnly = infos->Flags & QZ_LOAD_HEADER;
  if (fileMode) {
    if (!infos->Message) return -2;
    if (!ReadWholeFile(infos->Message, fileText)) return -2;
    msg->LoadFromBlock(BlockFromString(fileText), false);
  } else {
    if (!infos->Message || infos->MessageSize == 0) return -2;
    msg->LoadFromBlock(BlockFromBuffer(infos->Message, infos->MessageSize), false);
  }
  int32_t state = 0;
  try {
    msg->SetContext(infos->Recipient ? infos->Recipient : "", infos->SecondAddress ? infos->SecondAddress : "");
    msg->Analyse();
    infos->HeaderLength = static_cast<int32_t>(msg->HeaderLength());
    msg->Spam.Clear();
    // HeaderLength is already set here; state, score, reasons and header block stay as the caller
    // passed them.
    if (infos->Flags & QZ_PARSE_ONLY) return 0;
    TQzDico local;
    TQzDico& dico = LoadKeywords(local, infos->KeywordFile);
    msg->Spam.Clear();
    msg->Score(infos, &dico, true);
    TSpamState& spam = msg->Spam;
    // With option bit 1 the record's Score is an input, a correction to add, so it must be read
    // before the result overwrites it below. It is applied only to a message already judged spam.
    // A negative value can pull the score under the threshold and turn the verdict to ham, but a
    // positive one cannot make ham into spam.
    if ((infos->Options & 1) && infos->Score != 0 && spam.state == ssSpam) {
      spam.Add(infos->Score, "Bayes");
      if (spam.score < kSpamThreshold) spam.state = ssHam;
    }
    infos->State = spam.state;
    infos->Score = spam.score;
    state = spam.state;
    CopyReasons(spam.causes, infos->Reasons, infos->ReasonsSize);
    const bool causeLine = infos->Flags & QZ_CAUSE_LINE;
    if (fileMode && (infos->Flags & QZ_REWRITE)) {
      uint32_t length = 0;
      const std::vector<char> block = BlockForFile(*msg, Tag(infos->SubjectTag), causeLine, length);
      infos->HeaderBlockLength = static_cast<int32_t>(length);
      // The message was scored: a file that cannot be rewritten keeps its
      // old text and the caller still gets the verdict.
      if (length > 0) RewriteFile(infos->Message, block.data(), length, fileText, msg->HeaderLength());
    } else {
      // Also taken in file mode without QZ_REWRITE: the block then goes to the caller's buffer and
      // the file stays as it is.
      infos->HeaderBlockLength = static_cast<int32_t>(
          msg->BuildSpamHeaders(infos->HeaderBuffer, infos->HeaderBufferSize, Tag(infos->SubjectTag), causeLine));
    }
  } catch (...) {
    return -3;
  }
  return state;
}

}  // namespace

// The inner handler does not cover loading the message. An exception there, such as a failed
// allocation, ends here with the same -3.
QZ_EXPORT int32_t QzSpamFilter(TQzSpamInfos* infos) {
  try {
    return SpamFilter(infos);
  } catch (...) {
    return -3;
  }
}

// Scores like QzSpamFilter, but can put a header block supplied by the caller in place of the
// message's own, and returns the verdict without building or rewriting any header. The Bayes
// correction is not applied here.
QZ_EXPORT int32_t QzOutlookFilter(TQzSpamInfos* infos, const char* extraHeader, int32_t extraLength) {
  try {
    if (!ValidInfos(infos)) return -1;
    const bool fileMode = infos->Flags & QZ_FILE;
    if (!infos->Message || (infos->MessageSize == 0 && !fileMode)) return -2;
    auto msg = std::make_unique<TqzMsg>();
    msg->HeaderOnly = infos->Flags & QZ_LOAD_HEADER;
    try {
      std::string text;
      if (fileMode) ReadWholeFile(infos->Message, text);
      else text.assign(infos->Message, infos->MessageSize);
      msg->LoadFromBlock(BlockFromString(text), false);
      msg->SetContext(infos->Recipient ? infos->Recipient : "", infos->SecondAddress ? infos->SecondAddress : "");
      msg->Analyse();
      infos->HeaderLength = static_cast<int32_t>(msg->HeaderLength());
      if (extraHeader && extraLength > 0) {
        std::string_view extra(extraHeader, static_cast<size_t>(extraLength));
        if (!extra.empty() && (extra[0] == '\r' || extra[0] == '\n')) {
          // Skips one leading line break, two characters for "\r\n" and one otherwise. The
          // shortened text is used only if a "Content-" or "Received" line follows directly; both
          // prefixes are 8 characters long, hence the substr below. In other cases the break stays
          // part of the block.
          std::string_view rest = extra.substr(extra[0] == '\r' && extra.size() > 1 && extra[1] == '\n' ? 2 : 1);
          const std::string head = LowerCopy(rest.substr(0, 8));
          if (head.rfind("content-", 0) == 0 || head.rfind("received", 0) == 0) extra = rest;
        }
        // The message as given (analysis rewrites its own copy in place).
        const std::string_view original(text);
        // Limited to the text size, because substr throws when its start lies past the end.
        const size_t headerLength = std::min<size_t>(msg->HeaderLength(), original.size());
        msg->ReplaceHeaderBlock(extra, msg->HeaderOnly ? std::string_view() : original.substr(headerLength));
      }
      TQzDico local;
      TQzDico& dico = LoadKeywords(local, infos->KeywordFile);
      msg->Spam.Clear();
      msg->Score(infos, &dico, true);
      infos->State = msg->Spam.state;
      infos->Score = msg->Spam.score;
      CopyReasons(msg->Spam.causes, infos->Reasons, infos->ReasonsSize);
      return msg->Spam.state;
    } catch (...) {
      return -3;
    }
  } catch (...) {
    return -3;
  }
}

QZ_EXPORT int32_t qzGetSpamThreshold(int32_t kind) {
  switch (kind) {
    case 0: return 100;
    case 1: return 500;
    case 2: return 1000;
    default: return 0;
  }
}

// Wraps a plain buffer in a record and runs SpamFilter on it with QZ_RULES as the filter
// parameter. A null message or a size of 0 or less scores 0. The return value of SpamFilter serves
// only to detect errors; the score is read from the record.
QZ_EXPORT int32_t QuozanNotes(const char* message, int32_t size, const char* recipient, const char* listB,
                              const char* listA) {
  try {
    if (!message || size <= 0) return 0;
    TQzSpamInfos infos{};
    infos.Size = QZ_SPAM_INFOS_SIZE;
    infos.Message = message;
    infos.MessageSize = static_cast<uint32_t>(size);
    infos.Recipient = recipient;
    // The lists are passed as slices of the caller's strings, without a copy at this point, so the
    // strings must stay valid during the call.
    if (listB) infos.UserListB = TQzBlock{static_cast<uint32_t>(std::strlen(listB)), const_cast<char*>(listB)};
    if (listA) infos.UserListA = TQzBlock{static_cast<uint32_t>(std::strlen(listA)), const_cast<char*>(listA)};
    TQzFilterParams params{8, QZ_RULES};
    infos.FilterParams = &params;
    const int32_t r = SpamFilter(&infos);
    if (r < 0) return r == -2 ? 0 : kNotesError;
    return infos.Score;
  } catch (...) {
    return kNotesError;
  }
}

QZ_EXPORT int32_t QzFileScore(const char* fileName, char* reasons, int32_t reasonsSize) {
  try {
    auto msg = std::make_unique<TqzMsg>();
    std::string text;
    if (fileName) ReadWholeFile(fileName, text);
    msg->LoadFromBlock(BlockFromString(text), true);
    msg->Spam.Clear();
    TQzSpamInfos infos{};
    infos.Size = QZ_SPAM_INFOS_SIZE;
    infos.Flags = QZ_FULL_RUN;
    // No keyword dictionary is passed, so unlike the other scoring calls this one does not load
    // any.
    const int32_t score = msg->Score(&infos, nullptr, true);
    CopyReasons(msg->Spam.causes, reasons, reasonsSize);
    return score;
  } catch (...) {
    // Leaves an empty string, so the caller does not read reasons from an earlier call.
    if (reasons && reasonsSize > 0) reasons[0] = '\0';
    return kFileScoreError;
  }
}

QZ_EXPORT int32_t QzDecodeKeywords(int32_t first, int32_t /*second*/) { return first; }

// The caller must fill in Size beforehand; a record with another size is left untouched.
QZ_EXPORT int32_t QzSetDefaultUserSetup(TQzUserSetup* setup) {
  if (!setup || setup->Size != QZ_USER_SETUP_SIZE) return -1;
  *setup = TQzUserSetup{QZ_USER_SETUP_SIZE, -100, 200, 0, 7};
  return 0;
}

QZ_EXPORT int32_t QzUserSetupFromIni(TQzUserSetup* setup, const char* iniFile) {
  try {
    // The defaults go in before the file is looked at, so with a null iniFile the result is -2 but
    // the record holds usable values.
    if (QzSetDefaultUserSetup(setup) != 0) return -1;
    if (!iniFile || !ReadIniSetup(iniFile, *setup)) return -2;
    return 0;
  } catch (...) {
    return -2;
  }
}

// Writes a description of the parsed headers to outputFile. There is no return value, so bad
// arguments and exceptions end the call silently.
QZ_EXPORT void QzBufInfo(const char* message, int32_t length, const char* outputFile) {
  try {
    if (!message || length <= 0 || !outputFile || !*outputFile) return;
    TParsedMsg msg;
    msg.LoadFromBlock(BlockFromBuffer(message, static_cast<size_t>(length)), false);
    msg.AnalyseHeaders();
    msg.SaveInfo(outputFile);
  } catch (...) {
  }
}

QZ_EXPORT void QzMsgInfo(const char* messageFile, const char* outputFile) {
  try {
    if (!messageFile || !*messageFile || !outputFile || !*outputFile) return;
    TParsedMsg msg;
    std::string text;
    if (!ReadWholeFile(messageFile, text)) return;
    msg.LoadFromBlock(BlockFromString(text), false);
    // Set after loading and before SaveInfo; the buffer variant has no file name to give.
    msg.FileName = messageFile;
    msg.AnalyseHeaders();
    msg.SaveInfo(outputFile);
  } catch (...) {
  }
}

QZ_EXPORT int32_t QzUpdateKeywords(const char* sourceFile, const char* imageFile) {
  try {
    if (!sourceFile || !imageFile) return 0;
    // A missing source would compile into an empty image that replaces a
    // good one.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(sourceFile, ec)) return 0;
    return UpdateKeywordImage(sourceFile, imageFile) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Reads the verdict back from an "X-Spam-State" header without building a parsed message. The
// first such header with a value of 0 or more decides. 0 also means that none was found, -1 a bad
// record, and -2 no message or an exception.
QZ_EXPORT int32_t QzGetSpamState(TQzSpamInfos* infos) {
  try {
    if (!infos || infos->Size < QZ_SPAM_INFOS_SIZE) return -1;
    std::string text;
    std::string_view view;
    if (infos->Flags & QZ_FILE) {
      if (!infos->Message || !ReadWholeFile(infos->Message, text)) return -2;
      view = text;
    } else {
      if (!infos->Message || infos->MessageSize == 0) return -2;
      view = std::string_view(infos->Message, infos->MessageSize);
    }
    if (view.empty()) return -2;
    // A zero byte ends the message, even if MessageSize goes further.
    const size_t nul = view.find('\0');
    if (nul != std::string_view::npos) view = view.substr(0, nul);
    // Header lines, folded lines joined, up to the first empty line.
    std::string line;
    size_t p = 0;
    // Gives -1 for another header, which keeps it apart from a state of 0. A value that is no
    // number counts as 0.
    const auto state = [](const std::string& l) -> int32_t {
      const std::string name = "x-spam-state: ";
      if (l.size() < name.size() || LowerCopy(l.substr(0, name.size())) != name) return -1;
      TBlock v = BlockFromString(std::string_view(l).substr(name.size()));
      BlockTrim(v);
      return static_cast<int32_t>(BlockToIntDef(v, 0));
    };
    while (p < view.size()) {
      size_t e = view.find('\n', p);
      // A last line without a line break runs to the end of the text; p then lands one past the
      // size and the loop stops.
      if (e == std::string_view::npos) e = view.size();
      std::string_view raw = view.substr(p, e - p);
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      p = e + 1;
      if (!raw.empty() && (raw[0] == ' ' || raw[0] == '\t')) {
        line += ' ';
        line += raw.substr(raw.find_first_not_of(" \t"));
        continue;
      }
      // A header is complete only when the next line turns out not to continue it. For
      // "X-Spam-State: 2" followed by "Subject: a", the 2 is returned while the Subject line is
      // being read.
      if (!line.empty()) {
        const int32_t s = state(line);
        if (s >= 0) return s;
      }
      if (raw.empty()) return 0;
      line.assign(raw);
    }
    // The text ended without an empty line, so the last header has not been tested yet.
    if (!line.empty()) {
      const int32_t s = state(line);
      if (s >= 0) return s;
    }
    return 0;
  } catch (...) {
    return -2;
  }
}

// Writes a state chosen by the caller into the message headers, without scoring. In file mode the
// file is rewritten regardless of QZ_REWRITE, and a failed rewrite returns -2, whereas
// QzSpamFilter still reports its verdict.
QZ_EXPORT int32_t QzSetSpamState(TQzSpamInfos* infos) {
  try {
    if (!infos || infos->Size < QZ_SPAM_INFOS_SIZE) return -1;
    const bool fileMode = infos->Flags & QZ_FILE;
    auto msg = std::make_unique<TqzMsg>();
    std::string fileText;
    if (fileMode) {
      if (!infos->Message || !ReadWholeFile(infos->Message, fileText)) return -2;
      msg->LoadFromBlock(BlockFromString(fileText), false);
    } else {
      if (!infos->Message || infos->MessageSize == 0) return -2;
      msg->LoadFromBlock(BlockFromBuffer(infos->Message, infos->MessageSize), false);
      if (!infos->HeaderBuffer || infos->HeaderBufferSize == 0) return -2;
    }
    try {
      msg->Analyse();
      msg->Spam.state = infos->State;
      infos->HeaderLength = static_cast<int32_t>(msg->HeaderLength());
      const bool causeLine = infos->Flags & QZ_CAUSE_LINE;
      if (fileMode) {
        uint32_t length = 0;
        const std::vector<char> block = BlockForFile(*msg, Tag(infos->SubjectTag), causeLine, length);
        infos->HeaderBlockLength = static_cast<int32_t>(length);
        if (length > 0 && !RewriteFile(infos->Message, block.data(), length, fileText, msg->HeaderLength())) return -2;
      } else {
        infos->HeaderBlockLength = static_cast<int32_t>(
            msg->BuildSpamHeaders(infos->HeaderBuffer, infos->HeaderBufferSize, Tag(infos->SubjectTag), causeLine));
      }
    } catch (...) {
      return -3;
    }
    return 0;
  } catch (...) {
    return -3;
  }
}

QZ_EXPORT void QzClearInfos(TQzSpamInfos* infos) {
  // Size must already be set. The exact comparison ensures that the memset covers neither more nor
  // less than the caller's record.
  if (!infos || infos->Size != QZ_SPAM_INFOS_SIZE) return;
  std::memset(static_cast<void*>(infos), 0, sizeof *infos);
  infos->Size = QZ_SPAM_INFOS_SIZE;
}

// Packs the version into one number: 2.5.13 gives 200000 + 500 + 13 = 200513. The parts stay
// separable while minor is below 1000 and build below 100.
QZ_EXPORT int32_t QzVersion() { return kQzVersion.major * 100000 + kQzVersion.minor * 100 + kQzVersion.build; }
