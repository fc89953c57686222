/* The C interface of the spam-scoring library "libZuzidudo.so".
 *
 * Every entry point takes plain C types, catches every error of its work and
 * answers a documented error value; nothing else crosses the boundary.
 * Texts are NUL-terminated single-byte strings (Windows-1252).
 *
 * Exported names and their ordinals (the order other hosts bind them in):
 *    1 QzOutlookFilter       6 QzUserSetupFromIni    11 QzSetSpamState
 *    2 qzGetSpamThreshold    7 QzSetDefaultUserSetup 12 QzGetSpamState
 *    3 QuozanNotes           8 QzBufInfo             13 QzClearInfos
 *    4 QzFileScore           9 QzMsgInfo             14 QzSpamFilter
 *    5 QzDecodeKeywords     10 QzUpdateKeywords      15 QzVersion
 *
 * Caller records begin with their own size in bytes. On this 64-bit build
 * pointers are 8 bytes and the records use the natural C alignment:
 *
 *   TQzSpamInfos, 152 bytes (QZ_SPAM_INFOS_SIZE)
 *     0 Size  4 Flags  5 Options  6 reserved16  8 Message  16 MessageSize
 *     24 Recipient  32 SecondAddress  40 SubjectTag  48 UserListA (16)
 *     64 UserListB (16)  80 KeywordFile  88 HeaderBuffer  96 HeaderBufferSize
 *     104 UserSetup  112 FilterParams  120 HeaderLength  124 HeaderBlockLength
 *     128 State  132 Score  136 Reasons  144 ReasonsSize  148 reserved
 *   TQzBlock, 16 bytes: 0 length (32-bit), 8 pointer
 *   TQzUserSetup, 20 bytes: Size, MinTimeZone, MaxTimeZone, ScoreTimeZone, Flags
 *   TQzFilterParams, 8 bytes: Size, Flags
 *
 * Spam states: 0 not spam, 1 spam, 2 virus suspicion, 3 delivery
 * notification. A score of 100 or more is spam.
 */
#ifndef ZUZIDUDO_QUOZAN_H
#define ZUZIDUDO_QUOZAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TQzBlock {
  uint32_t length;
  char* first;
} TQzBlock;

typedef struct TQzUserSetup {
  int32_t Size; /* 20 */
  int32_t MinTimeZone;
  int32_t MaxTimeZone;
  int32_t ScoreTimeZone;
  int32_t Flags; /* rule-set bits */
} TQzUserSetup;

typedef struct TQzFilterParams {
  int32_t Size; /* 8; any value is accepted */
  int32_t Flags;
} TQzFilterParams;

typedef struct TQzSpamInfos {
  int32_t Size;
  uint8_t Flags;
  uint8_t Options; /* bit 0: Score holds an outside Bayes score on entry */
  uint16_t Reserved1;
  const char* Message; /* the text, or (flag QZ_FILE) a file name */
  uint32_t MessageSize;
  const char* Recipient;
  const char* SecondAddress;
  const char* SubjectTag;
  TQzBlock UserListA; /* lines "+entry", "-entry", "=entry" */
  TQzBlock UserListB;
  const char* KeywordFile; /* a compiled ".kwo" image, or nil */
  char* HeaderBuffer;
  uint32_t HeaderBufferSize;
  TQzUserSetup* UserSetup;
  TQzFilterParams* FilterParams;
  int32_t HeaderLength;
  int32_t HeaderBlockLength;
  int32_t State;
  int32_t Score;
  char* Reasons;
  int32_t ReasonsSize;
  uint32_t Reserved2;
} TQzSpamInfos;

#define QZ_SPAM_INFOS_SIZE 152
#define QZ_USER_SETUP_SIZE 20

/* TQzSpamInfos.Flags */
#define QZ_CAUSE_LINE 0x01  /* write X-SPAM-CAUSE into the header block */
#define QZ_FILE 0x02        /* Message names a file */
#define QZ_REWRITE 0x04     /* file mode: write the block back into the file */
#define QZ_FULL_RUN 0x08    /* never stop the rule battery early */
#define QZ_HEADER_ONLY_SCORE 0x10
#define QZ_LOAD_HEADER 0x40 /* load only the header block */
#define QZ_PARSE_ONLY 0x80

/* Rule-set bits of TQzUserSetup.Flags and TQzFilterParams.Flags */
#define QZ_RULES 0x01
#define QZ_VIRUS 0x02
#define QZ_NOTIFICATION 0x04
#define QZ_ACCEPT_CYRILLIC 0x08
#define QZ_ACCEPT_ASIAN 0x10

#define QZ_VERSION 112900

int32_t QzOutlookFilter(TQzSpamInfos* infos, const char* extraHeader, int32_t extraLength);
int32_t qzGetSpamThreshold(int32_t kind);
int32_t QuozanNotes(const char* message, int32_t size, const char* recipient, const char* listB, const char* listA);
int32_t QzFileScore(const char* fileName, char* reasons, int32_t reasonsSize);
int32_t QzDecodeKeywords(int32_t first, int32_t second);
int32_t QzUserSetupFromIni(TQzUserSetup* setup, const char* iniFile);
int32_t QzSetDefaultUserSetup(TQzUserSetup* setup);
void QzBufInfo(const char* message, int32_t length, const char* outputFile);
void QzMsgInfo(const char* messageFile, const char* outputFile);
int32_t QzUpdateKeywords(const char* sourceFile, const char* imageFile);
int32_t QzSetSpamState(TQzSpamInfos* infos);
int32_t QzGetSpamState(TQzSpamInfos* infos);
void QzClearInfos(TQzSpamInfos* infos);
int32_t QzSpamFilter(TQzSpamInfos* infos);
int32_t QzVersion(void);

#ifdef __cplusplus
}
#endif

#endif
