// Names shared across the spam-scoring library: the X-SPAM header lines it
// writes and reads back, and the version it reports.
#pragma once

#include <cstdint>

constexpr const char* kXSpamState = "X-SPAM-STATE";
constexpr const char* kXSpamScore = "X-SPAM-SCORE";
constexpr const char* kXSpamAgent = "X-SPAM-AGENT";
constexpr const char* kXSpamCause = "X-SPAM-CAUSE";
constexpr const char* kXSpamSubject = "X-SPAM-SUBJECT";

struct TQzVersion {
  uint16_t major;
  uint16_t minor;
  uint16_t build;
};
constexpr TQzVersion kQzVersion{1, 129, 0};

// Per-message counters shared by the analysers, cleared with the message.
class TMsgContext {
 public:
  void Clear() { *this = TMsgContext(); }

  int32_t ReceivedCount = 0;
  bool EmptyBody = false;
  int32_t ListHeaderCount = 0;
  int32_t AnswerCount = 0;
  int32_t FoundHeaders = 0;
};
