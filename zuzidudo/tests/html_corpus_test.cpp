// The HTML walker over the HTML parts of real mail that no one here wrote:
// every body walks without harm, in place and truncated anywhere, and the
// visible words and links agree with an independent reading by Python's
// html.parser (tests/html_compare.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zuzidudo/html_walker.h"
#include "zuzidudo/mime_parts.h"

namespace fs = std::filesystem;

namespace {

const fs::path kHtmlCorpus = fs::path(KESTRAP_TEST_DATA_DIR) / "mime" / "corpus";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The decoded HTML body of every corpus message that has one, by file name.
std::map<std::string, std::string> HtmlBodies() {
  std::map<std::string, std::string> bodies;
  for (const auto& e : fs::recursive_directory_iterator(kHtmlCorpus)) {
    if (!e.is_regular_file()) continue;
    const auto ext = e.path().extension();
    if (ext != ".eml" && ext != ".raw") continue;
    std::string raw = ReadAll(e.path());
    TBlockMsg msg;
    msg.Parse(BlockFromBuffer(raw.data(), raw.size()));
    const TBlock html = msg.GetHtmlBody();
    if (html.length) bodies[fs::relative(e.path(), kHtmlCorpus).string()] = BlockToString(html);
  }
  return bodies;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) w += c;
    else if (u >= 'A' && u <= 'Z') w += char(u - 'A' + 'a');
    else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

size_t Common(std::vector<std::string> a, std::vector<std::string> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::vector<std::string> both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return both.size();
}

std::string Printable(const TBlock& b) {
  std::string s;
  for (char c : BlockView(b))
    if (c >= '!' && c <= '~') s += c;
  return s;
}

TEST(HtmlCorpus, EveryBodyWalksInPlaceAndTruncated) {
  const auto bodies = HtmlBodies();
  ASSERT_GT(bodies.size(), 60u);
  int truncated = 0;
  for (const auto& [name, body] : bodies) {
    std::vector<char> buf(body.begin(), body.end());
    TBlock b = BlockFromBuffer(buf.data(), buf.size());
    THtmlContext c;
    const uint32_t n = ExtractHtmlText(b, b, c);
    ASSERT_LE(n, buf.size()) << name;
    // In place or into a buffer of its own: the same text and links.
    std::vector<char> source(body.begin(), body.end()), out(body.size());
    THtmlContext apart;
    const uint32_t m = ExtractHtmlText(BlockFromBuffer(source.data(), source.size()),
                                       BlockFromBuffer(out.data(), out.size()), apart);
    ASSERT_EQ(std::string(buf.data(), n), std::string(out.data(), m)) << name;
    ASSERT_EQ(c.Links.Count(), apart.Links.Count()) << name;
    for (int32_t k = 0; k < c.Links.Count(); ++k) {
      ASSERT_EQ(BlockToString(c.Links.GetLinkText(k)), BlockToString(apart.Links.GetLinkText(k))) << name;
      TLinkInfo x, y;
      c.Links.GetLinkInfo(k, x);
      apart.Links.GetLinkInfo(k, y);
      ASSERT_EQ(BlockToString(x.whole), BlockToString(y.whole)) << name;
    }
    // Every prefix of a dozen bodies, each in a buffer of its exact size.
    if (truncated < 12 && body.size() < 5000) {
      ++truncated;
      for (size_t n = 0; n <= body.size(); ++n) {
        std::vector<char> cut(body.begin(), body.begin() + std::ptrdiff_t(n));
        TBlock t = BlockFromBuffer(cut.data(), cut.size());
        THtmlContext cc;
        ExtractHtmlText(t, t, cc);
      }
    }
  }
  EXPECT_EQ(truncated, 12);
}

TEST(HtmlCorpus, AgreesWithPythonHtmlParser) {
  const auto bodies = HtmlBodies();
  const fs::path dir = fs::temp_directory_path() / ("kestrap-html-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string command = "python3 " KESTRAP_SOURCE_DIR "/zuzidudo/tests/html_compare.py";
  std::map<std::string, std::string> fileToName;
  int i = 0;
  for (const auto& [name, body] : bodies) {
    const fs::path f = dir / (std::to_string(i++) + ".html");
    std::ofstream(f, std::ios::binary) << body;
    fileToName[f.string()] = name;
    command += " " + f.string();
  }
  FILE* py = ::popen(command.c_str(), "r");
  ASSERT_NE(py, nullptr);
  std::string output;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, py)) > 0;) output.append(chunk, n);
  ASSERT_EQ(::pclose(py), 0);
  fs::remove_all(dir);

  size_t ourWords = 0, theirWords = 0, commonWords = 0, ourLinks = 0, theirLinks = 0, commonLinks = 0;
  int compared = 0;
  std::vector<std::pair<double, std::string>> worst;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    ASSERT_NE(t2, std::string::npos);
    const std::string name = fileToName[line.substr(0, t1)];
    const std::string& body = bodies.at(name);
    std::vector<char> buf(body.begin(), body.end());
    TBlock b = BlockFromBuffer(buf.data(), buf.size());
    THtmlContext c;
    const uint32_t n = ExtractHtmlText(b, b, c);
    const auto ours = Words(std::string(buf.data(), n));
    const auto theirs = Split(line.substr(t1 + 1, t2 - t1 - 1));
    std::vector<std::string> oursLinks;
    for (int32_t k = 0; k < c.Links.Count(); ++k) {
      TLinkInfo info;
      c.Links.GetLinkInfo(k, info);
      if (info.scheme == usHttp || info.scheme == usHttps || info.scheme == usMailto)
        oursLinks.push_back(Printable(info.whole));
    }
    const auto theirLinksHere = Split(line.substr(t2 + 1));
    const size_t common = Common(ours, theirs);
    ourWords += ours.size();
    theirWords += theirs.size();
    commonWords += common;
    ourLinks += oursLinks.size();
    theirLinks += theirLinksHere.size();
    commonLinks += Common(oursLinks, theirLinksHere);
    const size_t most = std::max(ours.size(), theirs.size());
    worst.emplace_back(most ? double(common) / double(most) : 1.0, name);
    ++compared;
  }
  ASSERT_GT(compared, 60);
  const double words = double(commonWords) / double(std::max(ourWords, theirWords));
  const double links = double(commonLinks) / double(std::max(ourLinks, theirLinks));
  std::sort(worst.begin(), worst.end());
  std::cout << "bodies " << compared << ", words " << ourWords << " / " << theirWords << " agree " << words
            << ", links " << ourLinks << " / " << theirLinks << " agree " << links << "\n";
  for (size_t k = 0; k < std::min<size_t>(worst.size(), 8); ++k)
    std::cout << "  " << worst[k].first << " " << worst[k].second << "\n";
  RecordProperty("word_agreement", std::to_string(words));
  RecordProperty("link_agreement", std::to_string(links));
  EXPECT_GT(words, 0.9);
  EXPECT_GT(links, 0.8);
}

}  // namespace
