// The verdict on one parsed message: `TSpamState` collects points with their
// causes, `TqzMsg` runs the scoring sequence (pre-checks that settle a
// message at once, the caller's white and black lists, delivery
// notifications, then the white rules and the battery of rules) and can
// rebuild the message's header block with the X-SPAM lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zuzidudo/keyword_dico.h"
#include "zuzidudo/parsed_msg.h"
#include "zuzidudo/quozan.h"

constexpr int32_t kSpamThreshold = 100;
constexpr int32_t kBatteryStop = 200;
constexpr int32_t kSureHam = -1000;
constexpr int32_t kSureSpam = 1000;
constexpr int32_t kHamStop = -500;
constexpr int32_t kVirusScore = 9999;
constexpr int32_t kNotAMail = 200;

enum TSpamStateValue : int32_t { ssHam = 0, ssSpam = 1, ssVirus = 2, ssNotification = 3 };

class TSpamState {
 public:
  int32_t state = 0;
  int32_t score = 0;
  std::string causes;
  std::string agent;

  void Clear();
  void Add(int32_t points, std::string_view reason, bool tip = false, int32_t count = 1);
};

// "Quozan 1.129.00".
std::string QzAgentText();
std::string QzVersionText();

// A subject holding this word aborts scoring with an internal error, so that
// hosts can test their error path. Off unless turned on, here or by the
// environment setting QUOZAN_DEVELOPER_BREAK=1: no sender can force it.
extern const char* const kDeveloperBreakMarker;
void SetDeveloperBreakMarker(bool enabled);
bool DeveloperBreakMarkerEnabled();

class TqzMsg : public TParsedMsg {
 public:
  TqzMsg();
  ~TqzMsg() override;

  void Clear() override;
  void AnalyseHeaders() override;
  void GetField(int32_t kind, std::string_view argument, std::vector<std::string>* list) override;

  // The scoring sequence; `infos` and `dico` may be nil.
  int32_t Score(const TQzSpamInfos* infos, TQzDico* dico, bool clear);
  // The header block with the X-SPAM lines; 0 when nothing was written.
  uint32_t BuildSpamHeaders(char* buffer, uint32_t size, std::string_view subjectTag, bool causeLine);
  // The bytes the block needs (a dry run), final CR LF included.
  uint32_t SpamHeadersSize(std::string_view subjectTag, bool causeLine);

  TSpamState Spam;
  TQzDico* Dico = nullptr;
  TQzFilterParams Params{8, 7};
  TQzUserSetup Setup{20, -100, 200, 0, 7};
  bool FullRun = false;
  int32_t NotificationScore = 0;
  int32_t GuiltyPoints = 0;
  int32_t AntibayesTotal = 0;
  int32_t NoHostLinkCount = 0;
  bool Attached = false;
  bool EarlySpring = false;
  bool BlackDomain = false;
  bool LongAntibayes = false, SubjectAntibayes = false;
  int32_t ListColour = 0;  // 1 green, 2 red
  TBlock ListA, ListB;

  // ---- pieces the exports and tests reach
  void RunRules();
  int32_t RunRule(int32_t number);
  void ApplyCallerLists();
  bool VirusSuspicion();
  // 0, 1 or 2: how much an attachment looks like a worm's.
  int32_t AttachmentLevel(TBlockPart* part);
  void CountGuiltyWords();
  bool NotificationTest();
  bool Allowed(int32_t bit) const { return (Params.Flags & bit) && (Setup.Flags & bit); }
  bool AcceptCyrillic() const { return ((Params.Flags | Setup.Flags) & QZ_ACCEPT_CYRILLIC) != 0; }
  bool AcceptAsian() const { return ((Params.Flags | Setup.Flags) & QZ_ACCEPT_ASIAN) != 0; }

  // ---- dictionary helpers
  bool SectionHits(std::string_view section, bool boost, std::string_view format);
  int32_t SectionWords(std::string_view section, const TBlockList& words, std::string_view format, bool exact,
                       bool boost);
  // With `counted`, an entry already in it adds nothing again.
  void SectionFirst(std::string_view section, const TBlock& text, std::string_view format,
                    std::vector<const TKwEntry*>* counted = nullptr);
  void SectionAll(std::string_view section, const TBlock& text, std::string_view format);
  void SenderSection(std::string_view section);
  void HeaderFieldSection(std::string_view section, TBlockPart* part);
  void RegexSection(std::string_view section, bool stopEarly);
  bool RegexTest(std::string_view section);
  bool GroupTest(std::string group);

 private:
  int32_t HeaderOnlyScore(const TQzSpamInfos* infos);
  void ScoreEmbedded();
  bool MatchCallerEntry(const TBlock& entry, int32_t points, const bool senderFlags[4]);
  bool MailboxMatches(const TMailbox& mb, const TBlock& entry);
  bool TestA();
  int32_t SumHeaderField(std::string_view section, TBlockPart* part);
  int32_t WebMailFaults();
  void Rule1();
  void Rule2();
  void Rule3();
  void Rule4();
  void Rule5();
  void Rule6();
  void Rule7();
  void Rule8();
  void Rule9();
  void Rule10();
  void Rule11();
  void Rule12();
  void Rule13();
  void Rule14();
  void Rule15();
  void Rule16();
  void Rule17();
  void Rule18();
  void Rule19();
  void Rule20();
  void Rule21();
  void Rule22();
  void Rule23();
  void Rule24();
  void Rule25();
  void Rule26();
  void Rule27();
  void Rule29(std::string_view section);
  void Rule30();
  void Rule31(std::string_view section);
  void Rule32();
  void Rule33();
  void Rule34();
  void Rule35();
  void Rule36();
  void Rule37();
  void Rule38();
  void Rule39();
  void Rule40();
  void WhiteRules();
  void ImageLinks();

  bool FSpamFromHeaders = false;
  // The body and subject words indexed for the group tests, once per
  // message.
  TQzDico::TWordIndex FBodyIndex, FSubjectIndex;
  bool FWordsIndexed = false;
};

// Reads "[Setup]" integers of an ini file; false when the file is missing.
bool ReadIniSetup(const std::string& fileName, TQzUserSetup& setup);
