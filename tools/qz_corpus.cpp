// Scores a public mail corpus with the spam-scoring library, loaded by file
// name as the program loads it, and prints messages per CPU second, the
// confusion matrix of each group set and, when the mail filter of Debian's
// "spamassassin" package is installed, its verdicts on the same messages and
// the agreement of the two.
//
//   qz_corpus DATA_DIR [--lib build/bin/libZuzidudo.so] [--set tune|report|all]
//             [--reference] [--list-misses] [--scores FILE]
//
// DATA_DIR holds the groups easy-ham-1, easy-ham-2, hard-ham-1, spam-1 and
// spam-2 (tools/fetch_spam_corpus.sh lays them in a cache folder). Every
// file is named after the MD5 of its bytes; a file whose digest differs is
// left out. Messages with an odd number form the tuning set, those with an
// even number the report set, so that the keyword lists are never tuned on
// the messages whose figures are reported. --scores writes each message's
// group, file name, score and cause, one a line, to compare two builds.
#include <dlfcn.h>
#include <gcrypt.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zuzidudo/quozan.h"

namespace fs = std::filesystem;

namespace {

struct Message {
  std::string group;
  std::string path;
  std::string text;
  bool spam = false;
  int32_t score = 0;
  int reference = -1;  // 1 spam, 0 ham, -1 not run
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string Md5Hex(const std::string& s) {
  unsigned char digest[16];
  gcry_md_hash_buffer(GCRY_MD_MD5, digest, s.data(), s.size());
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string(hex, 32);
}

// 1 spam, 0 ham, -1 when the filter could not be run.
int ReferenceVerdict(const std::string& path) {
  const std::string command = "spamassassin -L -e < '" + path + "' > /dev/null 2>&1";
  const int rc = std::system(command.c_str());
  if (rc == -1 || !WIFEXITED(rc)) return -1;
  const int code = WEXITSTATUS(rc);
  return code == 0 ? 0 : code == 1 ? 1 : -1;
}

struct Matrix {
  int tp = 0, fn = 0, fp = 0, tn = 0;
  void Add(bool spam, bool flagged) {
    if (spam) flagged ? ++tp : ++fn;
    else flagged ? ++fp : ++tn;
  }
  void Print(const char* title) const {
    std::printf("%s\n", title);
    std::printf("                 flagged   passed\n");
    std::printf("  spam       %9d %8d   caught %.1f%%\n", tp, fn, tp + fn ? 100.0 * tp / (tp + fn) : 0.0);
    std::printf("  ham        %9d %8d   flagged %.2f%%\n", fp, tn, fp + tn ? 100.0 * fp / (fp + tn) : 0.0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qz_corpus DATA_DIR [--lib FILE] [--set tune|report|all] [--reference] [--list-misses] [--scores FILE]\n");
    return 2;
  }
  std::string dataDir = argv[1];
  std::string libFile = (fs::path(argv[0]).parent_path().parent_path() / "bin" / "libZuzidudo.so").string();
  std::string set = "report";
  std::string scoresFile;
  bool reference = false, listMisses = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--lib" && i + 1 < argc) libFile = argv[++i];
    else if (a == "--set" && i + 1 < argc) set = argv[++i];
    else if (a == "--reference") reference = true;
    else if (a == "--list-misses") listMisses = true;
    else if (a == "--scores" && i + 1 < argc) scoresFile = argv[++i];
  }
  void* lib = dlopen(libFile.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "cannot load %s: %s\n", libFile.c_str(), dlerror());
    return 1;
  }
  auto notes = reinterpret_cast<decltype(&QuozanNotes)>(dlsym(lib, "QuozanNotes"));
  if (!notes) {
    std::fprintf(stderr, "QuozanNotes missing\n");
    return 1;
  }
  gcry_check_version(nullptr);

  std::vector<Message> messages;
  int rejected = 0;
  for (const char* group : {"easy-ham-1", "easy-ham-2", "hard-ham-1", "spam-1", "spam-2"}) {
    const fs::path folder = fs::path(dataDir) / group;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".txt") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      const std::string name = f.stem().string();  // "00001.<md5>"
      const size_t dot = name.find('.');
      if (dot == std::string::npos) continue;
      const long number = std::strtol(name.c_str(), nullptr, 10);
      const bool tune = number % 2 == 1;
      if ((set == "tune" && !tune) || (set == "report" && tune)) continue;
      std::ifstream in(f, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (Md5Hex(text) != name.substr(dot + 1)) {
        ++rejected;
        continue;
      }
      Message m;
      m.group = group;
      m.path = f.string();
      m.text = std::move(text);
      m.spam = std::strncmp(group, "spam", 4) == 0;
      messages.push_back(std::move(m));
    }
  }
  if (messages.empty()) {
    std::fprintf(stderr, "no message under %s\n", dataDir.c_str());
    return 1;
  }

  const double start = CpuSeconds();
  for (Message& m : messages)
    m.score = notes(m.text.data(), static_cast<int32_t>(m.text.size()), "", nullptr, nullptr);
  const double cpu = CpuSeconds() - start;
  std::printf("set %s: %zu messages (%d left out for a wrong digest)\n", set.c_str(), messages.size(), rejected);
  std::printf("Zuzidudo: %.0f messages per CPU second (%.3f s)\n", cpu > 0 ? messages.size() / cpu : 0.0, cpu);

  if (!scoresFile.empty()) {
    // Untimed: the full rule battery with its causes, beside the verdict.
    auto filter = reinterpret_cast<decltype(&QzSpamFilter)>(dlsym(lib, "QzSpamFilter"));
    std::FILE* out = std::fopen(scoresFile.c_str(), "w");
    if (!filter || !out) {
      std::fprintf(stderr, "cannot write %s\n", scoresFile.c_str());
      return 1;
    }
    std::vector<char> reasons(64 * 1024);
    for (const Message& m : messages) {
      TQzSpamInfos infos{};
      infos.Size = QZ_SPAM_INFOS_SIZE;
      infos.Flags = QZ_FULL_RUN;
      infos.Message = m.text.data();
      infos.MessageSize = static_cast<uint32_t>(m.text.size());
      infos.Recipient = "";
      TQzFilterParams params{8, QZ_RULES};
      infos.FilterParams = &params;
      infos.Reasons = reasons.data();
      infos.ReasonsSize = static_cast<int32_t>(reasons.size());
      reasons[0] = '\0';
      const int32_t r = filter(&infos);
      std::fprintf(out, "%s/%s\t%d\t%d\t%d\t%d\t%s\n", m.group.c_str(),
                   fs::path(m.path).filename().string().c_str(), m.score, r, infos.State, infos.Score,
                   reasons.data());
    }
    std::fclose(out);
  }

  int internalErrors = 0;
  Matrix all, goal, hard;
  for (const Message& m : messages) {
    if (m.score == 100000) ++internalErrors;
    const bool flagged = m.score >= 100;
    all.Add(m.spam, flagged);
    if (m.group == "easy-ham-1" || m.group == "easy-ham-2" || m.group == "spam-2") goal.Add(m.spam, flagged);
    if (m.group == "hard-ham-1") hard.Add(m.spam, flagged);
    if (listMisses && m.spam != flagged) std::printf("  %s %d %s\n", m.spam ? "missed" : "flagged", m.score, m.path.c_str());
  }
  all.Print("Zuzidudo, all groups");
  goal.Print("Zuzidudo, easy ham and spam-2");
  hard.Print("Zuzidudo, hard ham");
  std::printf("internal errors: %d\n", internalErrors);

  if (reference) {
    if (std::system("command -v spamassassin > /dev/null 2>&1") != 0) {
      std::printf("reference filter not installed: no reference figures\n");
      return 0;
    }
    Matrix ref;
    int agree = 0, compared = 0;
    const double wallStart = CpuSeconds();
    for (Message& m : messages) {
      m.reference = ReferenceVerdict(m.path);
      if (m.reference < 0) continue;
      ref.Add(m.spam, m.reference == 1);
      ++compared;
      if ((m.score >= 100) == (m.reference == 1)) ++agree;
    }
    (void)wallStart;
    ref.Print("Reference filter (-L), all groups");
    std::printf("agreement: %d of %d (%.1f%%)\n", agree, compared, compared ? 100.0 * agree / compared : 0.0);
  }
  return internalErrors == 0 ? 0 : 3;
}
