// Real mail that no one here wrote: every message parses, and the text and
// HTML parts agree with Python's email package.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zuzidudo/mime_parts.h"

namespace {

const QString kCorpus = QStringLiteral(KESTRAP_TEST_DATA_DIR "/mime/corpus");

std::vector<QString> CorpusFiles() {
  std::vector<QString> files;
  QDirIterator it(kCorpus, {"*.eml", "*.raw"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files.push_back(it.next());
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadAll(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Printable ASCII without quotes: what both readers must agree on.
std::string Reduce(const TBlock& b) {
  std::string out;
  for (char c : BlockView(b))
    if (c >= '!' && c <= '~' && c != '\'' && c != '"') out += c;
  return out;
}

TEST(MimeCorpus, EveryMessageParses) {
  const auto files = CorpusFiles();
  ASSERT_GT(files.size(), 200u);
  size_t withText = 0, multiparts = 0;
  for (const QString& f : files) {
    // An exact-size heap copy, so that a read past the end shows under ASan.
    const std::string raw = ReadAll(f);
    std::vector<char> buf(raw.begin(), raw.end());
    TBlockMsg msg;
    msg.Parse(BlockFromBuffer(buf.data(), buf.size()));
    ASSERT_GE(msg.PartCount(), 1) << f.toStdString();
    for (int32_t i = 0; i < msg.PartCount(); ++i) {
      TBlockPart* p = msg.GetPart(i);
      const TBlock body = p->GetBody();
      if (body.length) {
        ASSERT_GE(body.first, buf.data()) << f.toStdString();
        ASSERT_LE(body.first + body.length, buf.data() + buf.size()) << f.toStdString();
      }
    }
    withText += msg.TextPart || msg.HtmlPart;
    multiparts += msg.PartCount() > 1;
  }
  EXPECT_GT(withText, files.size() * 9 / 10);
  EXPECT_GT(multiparts, 50u);
}

// Every prefix of a few structured messages, each in a buffer of its exact
// size: truncation anywhere must neither crash nor read past the end.
TEST(MimeCorpus, TruncatedMessages) {
  int done = 0;
  for (const QString& f : CorpusFiles()) {
    const std::string raw = ReadAll(f);
    if (raw.size() > 6000 || raw.find("boundary") == std::string::npos) continue;
    for (size_t n = 0; n <= raw.size(); n += 3) {
      std::vector<char> buf(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(n));
      TBlockMsg msg;
      msg.Parse(BlockFromBuffer(buf.data(), buf.size()));
      msg.GetTextBody();
      msg.GetHtmlBody();
      for (int32_t i = 0; i < msg.PartCount(); ++i) msg.GetPart(i)->GetBody();
    }
    if (++done == 12) break;
  }
  EXPECT_EQ(done, 12);
}

// Messages where the two readers differ by design, not by fault.
const std::map<QString, const char*> kKnownDifferences = {
    // Its first line has no colon: Python starts the body there, we read a
    // header without a body.
    {"enmime/erroneous.raw", "not a header"},
    // Declared base-64 but plain words: our decoder skips lines with blanks
    // as a header before the data, Python falls back to the raw text.
    {"enmime/mime-bad-content-transfer-encoding.raw", "not base-64"},
    // A list footer after the base-64 data: Python gives up on the padding
    // and keeps the raw text, we decode.
    {"sa/spam-1-00313.eml", "footer after base-64"},
};

// Structured messages with bytes overwritten by the characters the parser
// reacts to: still no crash and no read outside the buffer.
TEST(MimeCorpus, MutatedMessages) {
  std::mt19937 rng(11);
  const char kTricky[] = "\r\n-=?;\"'<>:\x1B\xC3\xFF\0 b+";
  int done = 0;
  for (const QString& f : CorpusFiles()) {
    const std::string raw = ReadAll(f);
    if (raw.size() > 8000 || raw.find("boundary") == std::string::npos) continue;
    for (int round = 0; round < 40; ++round) {
      std::vector<char> buf(raw.begin(), raw.end());
      for (int k = 0; k < 12; ++k) buf[rng() % buf.size()] = kTricky[rng() % (sizeof kTricky - 1)];
      TBlockMsg msg;
      msg.Parse(BlockFromBuffer(buf.data(), buf.size()));
      for (int32_t i = 0; i < msg.PartCount(); ++i) msg.GetPart(i)->GetBody();
    }
    if (++done == 30) break;
  }
  EXPECT_EQ(done, 30);
}

TEST(MimeCorpus, ChosenPartsAgreeWithPython) {
  QStringList args{QStringLiteral(KESTRAP_SOURCE_DIR "/zuzidudo/tests/mime_compare.py")};
  for (const QString& f : CorpusFiles()) args << f;
  QProcess py;
  py.start(QStringLiteral("python3"), args);
  ASSERT_TRUE(py.waitForFinished(120000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();

  int compared = 0;
  std::vector<std::string> mismatches;
  for (const QByteArray& line : py.readAllStandardOutput().split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    const QJsonObject row = QJsonDocument::fromJson(line).object();
    if (row.contains("skip")) continue;
    const QString file = row.value("file").toString();
    if (kKnownDifferences.count(QDir(kCorpus).relativeFilePath(file))) continue;
    std::string raw = ReadAll(file);
    TBlockMsg msg;
    msg.Parse(BlockFromString(raw));
    const std::string text = Reduce(msg.GetTextBody());
    const std::string html = Reduce(msg.GetHtmlBody());
    ++compared;
    if (text != row.value("text").toString().toStdString()) mismatches.push_back("text " + file.toStdString());
    if (html != row.value("html").toString().toStdString()) mismatches.push_back("html " + file.toStdString());
  }
  EXPECT_GT(compared, 200);
  std::string list;
  for (const auto& m : mismatches) list += m + "\n";
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " of " << compared << ":\n" << list;
}

}  // namespace
