// The shared library as a host sees it: loaded by file name with dlopen, its
// fifteen entry points bound by name, records checked, messages scored from
// memory and from files, header blocks written back into files.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "zuzidudo/quozan.h"

namespace fs = std::filesystem;

namespace {

// The iterators read to the end of the stream without asking for the file size, which also works
// under /proc, where sizes are given as 0. A missing file reads as an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// The stream is a temporary, closed at the end of the statement, so the bytes are on file before
// the library opens it. Existing content is replaced.
void WriteFile(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string Fixture(const char* name) { return ReadFile(fs::path(KESTRAP_TEST_DATA_DIR) / "spam" / name); }

// The pointer types are taken from the header with decltype, which does not evaluate its operand,
// so the test needs no link to the functions. dlsym knows nothing of signatures: header and
// library have to agree, or a call goes wrong at run time.
struct Library {
  void* handle = nullptr;
  decltype(&QzOutlookFilter) outlookFilter = nullptr;
  decltype(&qzGetSpamThreshold) threshold = nullptr;
  decltype(&QuozanNotes) notes = nullptr;
  decltype(&QzFileScore) fileScore = nullptr;
  decltype(&QzDecodeKeywords) decodeKeywords = nullptr;
  decltype(&QzUserSetupFromIni) setupFromIni = nullptr;
  decltype(&QzSetDefaultUserSetup) defaultSetup = nullptr;
  decltype(&QzBufInfo) bufInfo = nullptr;
  decltype(&QzMsgInfo) msgInfo = nullptr;
  decltype(&QzUpdateKeywords) updateKeywords = nullptr;
  decltype(&QzSetSpamState) setState = nullptr;
  decltype(&QzGetSpamState) getState = nullptr;
  decltype(&QzClearInfos) clearInfos = nullptr;
  decltype(&QzSpamFilter) spamFilter = nullptr;
  decltype(&QzVersion) version = nullptr;

  Library() {
    // RTLD_NOW resolves the library's symbols at load, so an unresolved function fails here and
    // not at its first call. RTLD_LOCAL keeps its symbols out of later lookups by other libraries.
    handle = dlopen(ZUZIDUDO_SO, RTLD_NOW | RTLD_LOCAL);
    // All pointers stay null when loading fails; the fixture checks the handle before a test body
    // can call through them.
    if (!handle) return;
    // Since f is a reference, decltype(f) is a reference type too, and decay_t strips it to give
    // the plain pointer type for the cast. A name that is not found stores null, which
    // AllFifteenBoundAndNothingElse reports.
    const auto bind = [&](auto& f, const char* name) { f = reinterpret_cast<std::decay_t<decltype(f)>>(dlsym(handle, name)); };
    bind(outlookFilter, "QzOutlookFilter");
    bind(threshold, "qzGetSpamThreshold");
    bind(notes, "QuozanNotes");
    bind(fileScore, "QzFileScore");
    bind(decodeKeywords, "QzDecodeKeywords");
    bind(setupFromIni, "QzUserSetupFromIni");
    bind(defaultSetup, "QzSetDefaultUserSetup");
    bind(bufInfo, "QzBufInfo");
    bind(msgInfo, "QzMsgInfo");
    bind(updateKeywords, "QzUpdateKeywords");
    bind(setState, "QzSetSpamState");
    bind(getState, "QzGetSpamState");
    bind(clearInfos, "QzClearInfos");
    bind(spamFilter, "QzSpamFilter");
    bind(version, "QzVersion");
  }
  ~Library() {
    if (handle) dlclose(handle);
  }
};

// The library is loaded at the first call and shared by the tests in this process, then closed at
// exit. Whatever it keeps between calls therefore carries over from one test to the next.
Library& Lib() {
  static Library lib;
  return lib;
}

class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no test runs with null entry points.
    ASSERT_NE(Lib().handle, nullptr) << dlerror();
    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/qzexpXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // This runs even when SetUp stopped early; dir is then an empty path and nothing is removed.
  void TearDown() override { fs::remove_all(dir); }
  // The braces zero the whole record, so pointers are null and flags are clear. Size must be set
  // afterwards, because the entry points refuse a record that states less than the expected size.
  TQzSpamInfos Infos() {
    TQzSpamInfos i{};
    i.Size = QZ_SPAM_INFOS_SIZE;
    return i;
  }
  fs::path dir;
};

TEST_F(Exports, AllFifteenBoundAndNothingElse) {
  Library& l = Lib();
  for (void* f : {(void*)l.outlookFilter, (void*)l.threshold, (void*)l.notes, (void*)l.fileScore,
                  (void*)l.decodeKeywords, (void*)l.setupFromIni, (void*)l.defaultSetup, (void*)l.bufInfo,
                  (void*)l.msgInfo, (void*)l.updateKeywords, (void*)l.setState, (void*)l.getState,
                  (void*)l.clearInfos, (void*)l.spamFilter, (void*)l.version})
    EXPECT_NE(f, nullptr);
  // This is the mangled name of an internal C++ method, TqzMsg::Score. Finding it would mean that
  // the library exports more than its plain entry points.
  EXPECT_EQ(dlsym(l.handle, "_ZN6TqzMsg5ScoreEPK12TQzSpamInfosP7TQzDicob"), nullptr);
  // The same version appears as text, "1.129.00", in the X-SPAM-AGENT line checked further down.
  EXPECT_EQ(l.version(), 112900);
  // The first argument comes back unchanged.
  EXPECT_EQ(l.decodeKeywords(42, 7), 42);
  // Pairs of level and expected threshold. Levels on either side of 0 to 2 answer 0.
  const int32_t thresholds[][2] = {{0, 100}, {1, 500}, {2, 1000}, {3, 0}, {-1, 0}};
  for (const auto& t : thresholds) EXPECT_EQ(l.threshold(t[0]), t[1]);
}

TEST_F(Exports, RecordChecksAndErrorResults) {
  Library& l = Lib();
  const std::string ham = Fixture("ham_meeting.eml");
  EXPECT_EQ(l.spamFilter(nullptr), -1);
  TQzSpamInfos i = Infos();
  // One byte short is enough for -1, and the three calls below agree on it.
  i.Size = QZ_SPAM_INFOS_SIZE - 1;
  EXPECT_EQ(l.spamFilter(&i), -1);
  EXPECT_EQ(l.getState(&i), -1);
  EXPECT_EQ(l.setState(&i), -1);
  i = Infos();
  // The record is now well formed but has no message, which is a different error: -2 stands for a
  // message that cannot be had, -1 for a bad record.
  EXPECT_EQ(l.spamFilter(&i), -2);  // no message
  // With QZ_FILE the Message field is read as a path instead of as message bytes.
  i.Flags = QZ_FILE;
  i.Message = "/nonexistent/qz.eml";
  EXPECT_EQ(l.spamFilter(&i), -2);
  EXPECT_EQ(l.getState(&i), -2);
  i = Infos();
  i.Message = ham.data();
  i.MessageSize = static_cast<uint32_t>(ham.size());
  // The first member states 24 bytes where 20 is the accepted size, as the setup test below shows.
  // A bad nested record makes the whole call fail with -1.
  TQzUserSetup wrong{24, -100, 200, 0, 7};
  i.UserSetup = &wrong;
  EXPECT_EQ(l.spamFilter(&i), -1);
  // Unlike the user setup, this record is accepted with an arbitrary first member.
  TQzFilterParams anySize{3, 7};
  i.UserSetup = nullptr;
  i.FilterParams = &anySize;
  EXPECT_EQ(l.spamFilter(&i), 0);
  EXPECT_EQ(l.setState(&i), -2);  // memory mode without a block buffer

  // A larger record is accepted by scoring but left alone by clearing.
  i.Size = QZ_SPAM_INFOS_SIZE + 8;
  EXPECT_EQ(l.spamFilter(&i), 0);
  // Clearing asks for the exact size, while scoring accepts a larger one, so the message pointer
  // must survive this call. Once the size is put back, the second call resets every field checked
  // below except Size itself.
  l.clearInfos(&i);
  EXPECT_EQ(i.Message, ham.data());
  i.Size = QZ_SPAM_INFOS_SIZE;
  l.clearInfos(&i);
  EXPECT_EQ(i.Size, QZ_SPAM_INFOS_SIZE);
  EXPECT_EQ(i.Message, nullptr);
  EXPECT_EQ(i.FilterParams, nullptr);
  EXPECT_EQ(i.Score, 0);
  l.clearInfos(nullptr);

  // Parse only: the header length and nothing else.
  i = Infos();
  i.Message = ham.data();
  i.MessageSize = static_cast<uint32_t>(ham.size());
  i.Flags = QZ_PARSE_ONLY;
  // A marker value: parse-only mode must leave the score untouched, so 77 has to come back.
  i.Score = 77;
  EXPECT_EQ(l.spamFilter(&i), 0);
  // The header length includes the empty line. The search finds the end of the last field, and 4
  // adds that line end and the empty line.
  EXPECT_EQ(static_cast<size_t>(i.HeaderLength), ham.find("\r\n\r\n") + 4);
  EXPECT_EQ(i.Score, 77);
}

TEST_F(Exports, InternalErrorsOnlyWhenTheBreakMarkerIsTurnedOn) {
  Library& l = Lib();
  const std::string msg = "From: a@b.test\r\nTo: c@d.test\r\nSubject: QZ-DEVELOPER-BREAK\r\n\r\nhello\r\n";
  const int32_t size = static_cast<int32_t>(msg.size());
  EXPECT_LT(l.notes(msg.data(), size, "c@d.test", nullptr, nullptr), 100);  // a sender cannot force it
  // The library runs in this process and sees the same environment. It has already scored once
  // with the variable unset, so the setting must be looked up again after that first call.
  setenv("QUOZAN_DEVELOPER_BREAK", "1", 1);
  // Each entry point reports an internal error in its own way: 100000 here, -3 from the filter and
  // -100000 from the file score.
  EXPECT_EQ(l.notes(msg.data(), size, "c@d.test", nullptr, nullptr), 100000);
  TQzSpamInfos i = Infos();
  i.Message = msg.data();
  i.MessageSize = static_cast<uint32_t>(size);
  EXPECT_EQ(l.spamFilter(&i), -3);
  WriteFile(dir / "b.eml", msg);
  // Filled beforehand so that the check below proves the buffer is emptied on an error, not merely
  // left alone.
  char reasons[64] = "x";
  EXPECT_EQ(l.fileScore((dir / "b.eml").c_str(), reasons, sizeof reasons), -100000);
  EXPECT_STREQ(reasons, "");
  // A file to rewrite stays as it was.
  i = Infos();
  i.Flags = QZ_FILE | QZ_REWRITE;
  // The record keeps only the pointer, so the path needs a named string that lives until the call;
  // c_str() of a temporary would dangle after the statement.
  const std::string path = (dir / "b.eml").string();
  i.Message = path.c_str();
  EXPECT_EQ(l.spamFilter(&i), -3);
  EXPECT_EQ(ReadFile(dir / "b.eml"), msg);
  // The variable would otherwise reach later tests in this process. The checks above are EXPECT
  // and not ASSERT, so a failed one still lets control come here.
  unsetenv("QUOZAN_DEVELOPER_BREAK");
}

TEST_F(Exports, UserSetupDefaultsAndIni) {
  Library& l = Lib();
  TQzUserSetup s{24, 1, 2, 3, 4};
  EXPECT_EQ(l.defaultSetup(&s), -1);
  EXPECT_EQ(l.setupFromIni(&s, "x.ini"), -1);
  s.Size = 20;
  // The error is reported, yet the record is usable: the defaults were written before the file was
  // found missing.
  EXPECT_EQ(l.setupFromIni(&s, (dir / "missing.ini").c_str()), -2);
  EXPECT_EQ(s.MinTimeZone, -100);
  EXPECT_EQ(s.MaxTimeZone, 200);
  EXPECT_EQ(s.Flags, 7);
  // Three traps beside the two good values: a MinTimeZone under another section, a MaxTimeZone
  // that is not a number, and a Flags line. The defaults 200 and 7 must survive the last two.
  WriteFile(dir / "qz.ini", "[Other]\r\nMinTimeZone=5\r\n[Setup]\r\nMinTimeZone=-300\r\nScoreTimeZone=40\r\n"
                            "MaxTimeZone=oops\r\nFlags=1\r\n");
  EXPECT_EQ(l.setupFromIni(&s, (dir / "qz.ini").c_str()), 0);
  EXPECT_EQ(s.MinTimeZone, -300);
  EXPECT_EQ(s.MaxTimeZone, 200);
  EXPECT_EQ(s.ScoreTimeZone, 40);
  EXPECT_EQ(s.Flags, 7);
}

TEST_F(Exports, QuozanNotesOnTheCorpus) {
  Library& l = Lib();
  const char* to = "claire.martin@kestrap.test";
  const std::string ham = Fixture("ham_meeting.eml"), spam = Fixture("spam_pharmacy.eml");
  const std::string dsn = Fixture("dsn_bounce.eml");
  EXPECT_LT(l.notes(ham.data(), static_cast<int32_t>(ham.size()), to, nullptr, nullptr), 100);
  EXPECT_GE(l.notes(spam.data(), static_cast<int32_t>(spam.size()), to, nullptr, nullptr), 100);
  // The program's records run neither the notification nor the virus test.
  EXPECT_LT(l.notes(dsn.data(), static_cast<int32_t>(dsn.size()), to, nullptr, nullptr), 100);
  EXPECT_EQ(l.notes(nullptr, 10, to, nullptr, nullptr), 0);
  EXPECT_EQ(l.notes(ham.data(), 0, to, nullptr, nullptr), 0);
  // Text without any header field gets a fixed 200, above the spam limit of 100.
  const std::string words = "no header here\r\njust text\r\n";
  EXPECT_EQ(l.notes(words.data(), static_cast<int32_t>(words.size()), to, nullptr, nullptr), 200);
  // Caller lists: A is applied first, B after it.
  EXPECT_EQ(l.notes(ham.data(), static_cast<int32_t>(ham.size()), to, nullptr, "-*@exemple-asso.fr"), 5000 - 0 + 0);
  // The same message scored at least 100 above; the "+" entry in the first list pulls it down to
  // -1000 or lower. The "-" entry in the second list pushes the good message to exactly 5000.
  EXPECT_LE(l.notes(spam.data(), static_cast<int32_t>(spam.size()), to, "+Best Pharmacy", nullptr), -1000);
}

TEST_F(Exports, FileScoreRunsWithoutDictionary) {
  Library& l = Lib();
  WriteFile(dir / "dot.eml", "From: a@b.test\r\nTo: c@d.test\r\nSubject: x\r\n\r\n.\r\n");
  char reasons[256];
  const int32_t score = l.fileScore((dir / "dot.eml").c_str(), reasons, sizeof reasons);
  // The dot as sole body accounts for 200 and the missing date for 49. Only a lower bound is
  // checked, so other rules may add to it.
  EXPECT_GE(score, 200);
  EXPECT_NE(std::string(reasons).find("DotOnly (200)"), std::string::npos);
  EXPECT_NE(std::string(reasons).find("No date field (49)"), std::string::npos);
  // A buffer of one byte has room for the terminator alone, so the reasons are cut to an empty
  // string and nothing is written past it.
  char one[1] = {'x'};
  l.fileScore((dir / "dot.eml").c_str(), one, 1);
  EXPECT_EQ(one[0], '\0');
  // The reasons are optional, and leaving them out does not change the score.
  EXPECT_EQ(l.fileScore((dir / "dot.eml").c_str(), nullptr, 0), score);
}

TEST_F(Exports, SpamFilterFillsCausesBlockAndAddsBayes) {
  Library& l = Lib();
  const std::string spam = Fixture("spam_pharmacy.eml");
  TQzSpamInfos i = Infos();
  i.Message = spam.data();
  i.MessageSize = static_cast<uint32_t>(spam.size());
  i.SubjectTag = "[SPAM] ";
  i.Flags = QZ_CAUSE_LINE;
  char block[4096];
  char reasons[512];
  i.HeaderBuffer = block;
  i.HeaderBufferSize = sizeof block;
  i.Reasons = reasons;
  i.ReasonsSize = sizeof reasons;
  // This must stop the test: the lines below build a string from HeaderBlockLength, which means
  // nothing if no block was written.
  ASSERT_EQ(l.spamFilter(&i), 1);
  EXPECT_GE(i.Score, 100);
  const std::string text(block, static_cast<size_t>(i.HeaderBlockLength));
  EXPECT_NE(text.find("subject: [SPAM] Cheap VIAGRA"), std::string::npos);
  EXPECT_NE(text.find("X-SPAM-STATE: 1\r\n"), std::string::npos);
  // Only the first 20 characters of the reasons are compared, so the line may differ from the
  // buffer further on.
  EXPECT_NE(text.find("X-SPAM-CAUSE: " + std::string(reasons).substr(0, 20)), std::string::npos);
  // The agent line closes the block, and the empty line after it belongs to the block as well.
  EXPECT_NE(text.find("X-SPAM-AGENT: Quozan 1.129.00\r\n\r\n"), std::string::npos);
  // Its state reads back from the block; lower case and body text aside.
  TQzSpamInfos g = Infos();
  g.Message = text.data();
  g.MessageSize = static_cast<uint32_t>(text.size());
  EXPECT_EQ(l.getState(&g), 1);
  const std::string lower = "From: a@b.test\r\nx-spam-state: 3\r\n\r\nbody";
  const std::string inBody = "From: a@b.test\r\n\r\nX-SPAM-STATE: 1\r\n";
  g.Message = lower.data(), g.MessageSize = static_cast<uint32_t>(lower.size());
  EXPECT_EQ(l.getState(&g), 3);
  // The state line stands after the empty line here, so it is body text and the answer is 0.
  g.Message = inBody.data(), g.MessageSize = static_cast<uint32_t>(inBody.size());
  EXPECT_EQ(l.getState(&g), 0);

  // An outside Bayes score counts only for a spam verdict.
  const int32_t plain = i.Score;
  i.Options = 1;
  // Score works both ways once Options is 1: it carries the outside value in and the total out.
  // The earlier result is saved in plain first because this line overwrites it.
  i.Score = -40;
  l.spamFilter(&i);
  EXPECT_EQ(i.Score, plain - 40);
  EXPECT_NE(std::string(reasons).find("Bayes (-40)"), std::string::npos);
}

TEST_F(Exports, BuiltInDictionaryKeptPerThreadGivesTheSameScores) {
  Library& l = Lib();
  const std::string spam = Fixture("spam_pharmacy.eml"), ham = Fixture("ham_meeting.eml");
  // A fresh record and buffer for every call leave the library's own dictionary as the only state
  // that could carry over. Score and reasons are compared together, so two different sets of rules
  // with an equal total would not pass.
  const auto rate = [&](const std::string& message) {
    TQzSpamInfos i = Infos();
    i.Message = message.data();
    i.MessageSize = static_cast<uint32_t>(message.size());
    char reasons[512] = {};
    i.Reasons = reasons;
    i.ReasonsSize = sizeof reasons;
    l.spamFilter(&i);
    return std::make_pair(i.Score, std::string(reasons));
  };
  // One group word ("dating") in the body: a group entry counted for one
  // message must not be taken as spent for the next.
  const std::string dating =
      "From: \"Friends\" <club@friends.test>\r\nTo: claire.martin@kestrap.test\r\nSubject: Hot girls tonight\r\n"
      "Date: Mon, 7 Dec 2026 10:00:00 +0100\r\nMessage-ID: <2@friends.test>\r\n\r\n"
      "Dating for you: naughty webcam chat, photos of hot women, meet them tonight.\r\n";
  // Hits counted for one message leave nothing behind for the next.
  const auto first = rate(spam);
  const auto quiet = rate(ham);
  const auto group = rate(dating);
  EXPECT_GE(first.first, 100);
  EXPECT_LT(quiet.first, 100);
  EXPECT_NE(group.second.find("*DATING"), std::string::npos) << group.second;
  // By now the good message and the group message have been scored in between, so leftover counts
  // from either would show here.
  EXPECT_EQ(rate(spam), first);
  EXPECT_EQ(rate(dating), group);
  // Another thread has a dictionary of its own, scored side by side.
  std::pair<int32_t, std::string> otherSpam, otherHam, otherGroup;
  // The checks stay on the main thread. The other thread only fills its three results, which are
  // read after join, so the two do not touch them at the same time.
  std::thread other([&] {
    for (int k = 0; k < 3; ++k) otherSpam = rate(spam), otherHam = rate(ham), otherGroup = rate(dating);
  });
  // The order is reversed against the other thread, so the two tend to work on different messages
  // at once.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(rate(dating), group);
    EXPECT_EQ(rate(ham), quiet);
    EXPECT_EQ(rate(spam), first);
  }
  other.join();
  EXPECT_EQ(otherSpam, first);
  EXPECT_EQ(otherHam, quiet);
  EXPECT_EQ(otherGroup, group);
}

TEST_F(Exports, FileModeRewritesTheHeaderAndKeepsTheBody) {
  Library& l = Lib();
  const std::string spam = Fixture("spam_pharmacy.eml");
  const fs::path file = dir / "msg.eml";
  WriteFile(file, spam);
  // The expected body starts after the empty line, four characters past the end of the last header
  // field.
  const std::string body = spam.substr(spam.find("\r\n\r\n") + 4);
  TQzSpamInfos i = Infos();
  i.Flags = QZ_FILE | QZ_REWRITE;
  i.Message = file.c_str();
  i.SubjectTag = "[SPAM] ";
  ASSERT_EQ(l.spamFilter(&i), 1);
  const std::string rewritten = ReadFile(file);
  // HeaderBlockLength is also the offset of the body in the rewritten file, since the block is
  // written in place of the old header.
  EXPECT_EQ(rewritten.substr(static_cast<size_t>(i.HeaderBlockLength)), body);
  for (const char* kept : {"Received: from unknown", "From: \"Best Pharmacy\"", "Message-ID: <2026"})
    EXPECT_NE(rewritten.find(kept), std::string::npos) << kept;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left
  // Rating the rewritten file again tags once and keeps the same body.
  ASSERT_EQ(l.spamFilter(&i), 1);
  const std::string twice = ReadFile(file);
  EXPECT_EQ(twice, rewritten);

  // Setting the state by hand writes the verdict lines only.
  TQzSpamInfos s = Infos();
  // QZ_REWRITE is not needed here: setting a state in file mode writes the file by itself.
  s.Flags = QZ_FILE;
  s.Message = file.c_str();
  s.State = 0;
  ASSERT_EQ(l.setState(&s), 0);
  const std::string reset = ReadFile(file);
  EXPECT_NE(reset.find("X-SPAM-STATE: 0\r\n"), std::string::npos);
  // The tag from the earlier run is taken off again, and the subject returns to its former text.
  EXPECT_NE(reset.find("subject: Cheap VIAGRA"), std::string::npos);
  EXPECT_EQ(reset.find("[SPAM]"), std::string::npos);
  // The body is compared from the end of the file, because the new header is shorter or longer
  // than before and its length is not asked for.
  EXPECT_EQ(reset.substr(reset.size() - body.size()), body);
}

TEST_F(Exports, PersonalisedCampaignKeepsItsVerdict) {
  // The program's pre-send check scores the message as one recipient gets
  // it. Naming that recipient ("{Prenom} {Nom} <{Email}>") earns the credit
  // of a named recipient, which a campaign this plain outweighs.
  Library& l = Lib();
  const char* to = "claire.martin@kestrap.test";
  const auto campaign = [](const std::string& toLine) {
    return "From: Promo Shop <offres@shop-exemple.test>\r\n" + toLine +
           "\r\nSubject: Offre speciale\r\nDate: Tue, 10 Nov 2026 09:13:55 +0100\r\n"
           "Message-ID: <c1.20261110@shop-exemple.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
           "Cliquez ici : commandez maintenant, livraison 100% gratuit, offre limitee, satisfait ou rembourse.\r\n";
  };
  // The two messages differ in the To line alone, so any gap between their scores comes from the
  // recipient's name.
  const std::string bare = campaign("To: claire.martin@kestrap.test");
  const std::string named = campaign("To: Claire Martin <claire.martin@kestrap.test>");
  const int32_t bareScore = l.notes(bare.data(), static_cast<int32_t>(bare.size()), to, nullptr, nullptr);
  const int32_t namedScore = l.notes(named.data(), static_cast<int32_t>(named.size()), to, nullptr, nullptr);
  EXPECT_GE(bareScore, 100);
  EXPECT_GE(namedScore, 100);
}

TEST_F(Exports, FileModeKeepsTheVerdictWhenTheFileCannotBeRewritten) {
  // A readable message in a folder that takes no new file: scored, not
  // rewritten, and the verdict still answered.
  Library& l = Lib();
  // This file can be read by anyone but its folder accepts no new files, even from root, so the
  // rewrite fails whatever account runs the test.
  const std::string before = ReadFile("/proc/version");
  ASSERT_FALSE(before.empty());
  TQzSpamInfos i = Infos();
  i.Flags = QZ_FILE | QZ_REWRITE;
  i.Message = "/proc/version";
  EXPECT_EQ(l.spamFilter(&i), 1);  // "This is not a mail"
  // State repeats the verdict in the record, and the header block was still built although it
  // could not be saved.
  EXPECT_EQ(i.State, 1);
  EXPECT_GT(i.HeaderBlockLength, 0);
}

TEST_F(Exports, InfoFilesAndKeywordUpdate) {
  Library& l = Lib();
  const std::string ham = Fixture("ham_meeting.eml");
  l.bufInfo(ham.data(), static_cast<int32_t>(ham.size()), (dir / "buf.txt").c_str());
  WriteFile(dir / "m.eml", ham);
  l.msgInfo((dir / "m.eml").c_str(), (dir / "msg.txt").c_str());
  EXPECT_NE(ReadFile(dir / "buf.txt").find("julien.bernard@exemple-asso.fr"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "msg.txt").find("julien.bernard@exemple-asso.fr"), std::string::npos);
  // A null buffer and an empty path are ignored without creating the output file, which the check
  // below relies on.
  l.bufInfo(nullptr, 5, (dir / "none.txt").c_str());
  l.msgInfo("", (dir / "none.txt").c_str());
  EXPECT_FALSE(fs::exists(dir / "none.txt"));

  WriteFile(dir / "k.kws", "[blackwords]\r\n<300>kestrapspamword\r\n");
  const std::string image = (dir / "k.kwo").string();
  // 1 means that the image was built. 0 covers both an image that is already up to date and a
  // missing source, so it does not tell the two apart.
  EXPECT_EQ(l.updateKeywords((dir / "k.kws").c_str(), image.c_str()), 1);
  EXPECT_EQ(l.updateKeywords((dir / "k.kws").c_str(), image.c_str()), 0);  // up to date
  EXPECT_EQ(l.updateKeywords((dir / "missing.kws").c_str(), (dir / "m.kwo").c_str()), 0);

  // A caller's image replaces the built-in lists.
  const std::string msg = "From: a@b.test\r\nTo: c@d.test\r\nSubject: hello\r\nDate: Tue, 10 Nov 2026 09:13:55 "
                          "+0100\r\n\r\nkestrapspamword\r\n";
  TQzSpamInfos i = Infos();
  i.Message = msg.data();
  i.MessageSize = static_cast<uint32_t>(msg.size());
  // The same message passes with the built-in lists, so the change of verdict below comes from the
  // caller's image and its entry for the word.
  EXPECT_EQ(l.spamFilter(&i), 0);
  i.KeywordFile = image.c_str();
  EXPECT_EQ(l.spamFilter(&i), 1);
}

TEST_F(Exports, OutlookFilterReplacesTheHeader) {
  Library& l = Lib();
  const std::string ham = Fixture("ham_meeting.eml");
  TQzSpamInfos i = Infos();
  i.Message = ham.data();
  i.MessageSize = static_cast<uint32_t>(ham.size());
  // Without a host header the message is scored with its own.
  EXPECT_EQ(l.outlookFilter(&i, nullptr, 0), 0);
  // The block starts with an empty line before its first field, which must not be taken for the
  // end of the header.
  const std::string extra = "\r\nReceived: from x\r\nFrom: a@b.test\r\nSubject: hi\r\n";
  i.Reasons = nullptr;
  EXPECT_GE(l.outlookFilter(&i, extra.data(), static_cast<int32_t>(extra.size())), 0);

  // The host's header block stands for the message's own: a header line
  // that only the message has ("The Bat" scores 50) no longer counts, and the
  // verdict is that of the host's header over the message's body.
  const std::string hostHeader = ham.substr(0, ham.find("\r\n\r\n") + 2);
  const std::string body = ham.substr(ham.find("\r\n\r\n") + 4);
  const std::string own = "X-Mailer: The Bat! (v3.0)\r\n" + ham;
  char reasons[2048] = {};
  TQzSpamInfos o = Infos();
  o.Flags = QZ_FULL_RUN;  // every rule, whatever the score
  o.Message = own.data();
  o.MessageSize = static_cast<uint32_t>(own.size());
  o.Reasons = reasons;
  o.ReasonsSize = sizeof reasons;
  // This first run proves that the mailer rule fires on the message's own header; without it, the
  // missing reason below would prove nothing.
  ASSERT_GE(l.outlookFilter(&o, nullptr, 0), 0);
  EXPECT_NE(std::string(reasons).find("The Bat (50)"), std::string::npos) << reasons;
  const int32_t state = l.outlookFilter(&o, hostHeader.data(), static_cast<int32_t>(hostHeader.size()));
  // The record still points at the same buffer, so this text has already replaced that of the
  // first run.
  const std::string replaced = reasons;
  EXPECT_EQ(replaced.find("The Bat"), std::string::npos) << replaced;
  const std::string joined = hostHeader + "\r\n" + body;
  char expected[2048] = {};
  TQzSpamInfos j = Infos();
  j.Flags = QZ_FULL_RUN;
  j.Message = joined.data();
  j.MessageSize = static_cast<uint32_t>(joined.size());
  j.Reasons = expected;
  j.ReasonsSize = sizeof expected;
  // The joined message goes through the ordinary filter, and state, score and reasons must all
  // agree with the replaced header.
  EXPECT_EQ(l.spamFilter(&j), state);
  EXPECT_EQ(j.Score, o.Score);
  EXPECT_EQ(std::string(expected), replaced);
  EXPECT_EQ(l.outlookFilter(nullptr, nullptr, 0), -1);
  // The pointer is still set, but a length of zero counts as no message and gives -2, as in the
  // plain filter.
  i.MessageSize = 0;
  EXPECT_EQ(l.outlookFilter(&i, nullptr, 0), -2);
}

}  // namespace
