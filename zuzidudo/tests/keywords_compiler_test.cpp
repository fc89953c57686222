// The keyword source: preprocessing, entries, the image bytes, and the
// image kept up to date.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "zuzidudo/keyword_compiler.h"
#include "zuzidudo/keyword_dico.h"
#include "zuzidudo/library_path.h"

namespace fs = std::filesystem;

namespace {

class KeywordFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kwsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::string Preprocess(const std::string& path) {
    TPreProcessor pre;
    std::string out;
    TKwConstants constants;
    pre.Process(path, out, constants);
    return out;
  }
  // Compiles and loads; the image stays in `image`.
  bool Load(const std::string& source, TQzDico& dico) {
    TKwCompileResult r;
    if (!CompileKeywords(Write("k.kws", source), image, r)) return false;
    return dico.LoadImage(BlockFromString(image));
  }
  fs::path dir;
  std::string image;
};

TEST_F(KeywordFiles, CommentsAndLineEnds) {
  const std::string p = Write("a.kws", "# comment\r\nfree ; a comment\nsemi\\;colon ; cut\n\r  \n$unknown x\nlast");
  EXPECT_EQ(Preprocess(p), "free\r\nsemi\\;colon\r\nlast\r\n");
  EXPECT_EQ(Preprocess((dir / "missing.kws").string()), "");
}

TEST_F(KeywordFiles, Conditions) {
  const std::string p = Write("c.kws",
                              "$define A\n"
                              "$ifdef B\n  hidden1\n  $define C\n  $ifdef A\n    hidden2\n  $endif\n  hidden3\n$endif\n"
                              "$ifdef c\n  hidden4\n$endif\n"
                              "$ifndef B\n  shown1\n$endif\n"
                              "$ifdef a\n  shown2\n  $undef A\n$endif\n"
                              "$ifdef A\n  hidden5\n$endif\n"
                              "$endif\nshown3\n");
  EXPECT_EQ(Preprocess(p), "shown1\r\nshown2\r\nshown3\r\n");
}

TEST_F(KeywordFiles, Includes) {
  Write("sub/inner.kws", "inner\n$include deeper\n");
  Write("sub/deeper.kws", "deeper\n");
  const std::string p = Write("main.kws", "before\n$include sub/inner\n$include nothing\nafter\n");
  EXPECT_EQ(Preprocess(p), "before\r\ninner\r\ndeeper\r\nafter\r\n");

  const std::string self = Write("self.kws", "x\n$include self\n");
  EXPECT_THROW(Preprocess(self), EKeywordError);
  const std::string loopA = Write("la.kws", "$include lb\n");
  Write("lb.kws", "$include la.kws\n");
  EXPECT_THROW(Preprocess(loopA), EKeywordError);
  // A chain deeper than the cap.
  for (int i = 0; i < 20; ++i) Write("d" + std::to_string(i) + ".kws", "$include d" + std::to_string(i + 1) + "\n");
  EXPECT_THROW(Preprocess((dir / "d0.kws").string()), EKeywordError);
}

TEST_F(KeywordFiles, WordEntries) {
  TQzDico d;
  ASSERT_TRUE(Load("[w]\n(~&)<&50>cheap|low cost+meds\nplain\n()<-20>exact\n(!)<7>bang\n", d));
  const TKwSection* s = d.FindSection("w");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->entryCount, 4u);
  const TKwEntry* e = d.SectionEntries(s);
  EXPECT_EQ(e[0].flags, 0x211);
  EXPECT_EQ(e[0].score, 50);
  EXPECT_EQ(e[0].count, 2u);
  EXPECT_EQ(e[0].initial, 0);  // cheap and low begin differently
  EXPECT_EQ(d.EntryToString(&e[0], true), "<&50>cheap|low cost+meds");
  EXPECT_EQ(e[1].flags, 0x2000);
  EXPECT_EQ(e[1].score, 100);
  EXPECT_EQ(e[1].initial, 'P');
  EXPECT_EQ(e[2].flags, 0);
  EXPECT_EQ(e[2].score, -20);
  EXPECT_EQ(e[3].flags, 0x17F0);
}

TEST_F(KeywordFiles, ScoresAndConstants) {
  TQzDico d;
  ASSERT_TRUE(Load("$set BIG=300\n$set Neg = -5\n[w]\n<BIG>x\n<&neg>y\n", d));
  const TKwEntry* e = d.SectionEntries(d.FindSection("w"));
  EXPECT_EQ(e[0].score, 300);
  EXPECT_EQ(e[1].score, -5);
  EXPECT_EQ(e[1].flags, 0x2001);
  for (const char* bad : {"[w]\n<BIG>x\n", "$set BIG=3\n$set big=4\n", "$set =3\n", "$set X=\n", "$set X=3a\n",
                          "[w]\n<12\n"}) {
    image.clear();
    EXPECT_THROW(Load(bad, d), EKeywordError) << bad;
  }
  try {
    Load("[w]\n<NOPE>x\n", d);
    FAIL();
  } catch (const EKeywordError& err) {
    EXPECT_EQ(std::string(err.what()), "Erreur de compilation des mots-cl\xE9s <NOPE>x");
  }
}

TEST_F(KeywordFiles, ByteStrings) {
  TQzDico d;
  ASSERT_TRUE(Load("[%b]\n\"AB\",13,$0A\n<3>'x' # 255 $f\n", d));
  const TKwEntry* e = d.SectionEntries(d.FindSection("b"));
  EXPECT_EQ(BlockToString(d.EntryText(&e[0])), "AB\r\n");
  EXPECT_EQ(BlockToString(d.EntryText(&e[1])), std::string("x\xFF\x0F", 3));
  EXPECT_EQ(e[1].score, 3);
  EXPECT_EQ(e[1].flags, kfText);
  for (const char* bad : {"[%b]\n256\n", "[%b]\nA\n", "[%b]\n1 $zz\n", "[%b]\n\"open\n"}) EXPECT_THROW(Load(bad, d), EKeywordError) << bad;
}

TEST_F(KeywordFiles, SectionsAndKinds) {
  TQzDico d;
  ASSERT_TRUE(Load("ignored\n[# Text ]\na|b*\n[^=Rx]\n<9>^x\n[Words]\nw\n[empty]\n[#]\nlost\n[Words]\nsecond\n", d));
  EXPECT_EQ(d.SectionCount(), 4u);  // "empty" and the nameless one are not created
  EXPECT_EQ(d.FindSection("text")->kind, skText);
  EXPECT_EQ(d.FindSection("=rx")->kind, skRegex);
  EXPECT_EQ(d.FindSection("WORDS")->kind, skWords);
  EXPECT_EQ(d.EntryToString(d.SectionEntries(d.FindSection("Words")), false), "w");  // the first of the two
}

TEST_F(KeywordFiles, BrokenHeaderWritesNoImage) {
  const std::string src = Write("broken.kws", "[ok]\nx\n[broken\ny\n");
  TKwCompileResult r;
  EXPECT_FALSE(CompileKeywordFile(src, nullptr, r));
  EXPECT_FALSE(fs::exists(dir / "broken.kwo"));
  const std::string good = Write("good.kws", "[ok]\nx\ny\n[#t]\nz\n");
  ASSERT_TRUE(CompileKeywordFile(good, nullptr, r));
  EXPECT_EQ(r.imagePath, (dir / "good.kwo").string());
  EXPECT_EQ(r.sectionCount, 2u);
  EXPECT_EQ(r.entryCount, 3u);
  EXPECT_EQ(r.imageSize, fs::file_size(dir / "good.kwo"));
}

void Put(std::string& s, std::initializer_list<uint32_t> values) {
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}

TEST_F(KeywordFiles, ImageBytes) {
  TKwCompileResult r;
  ASSERT_TRUE(CompileKeywords(Write("i.kws", "[#T]\n<5>ab\n[w]\nx|y z+q\n"), image, r));
  std::string expected = "QZKW";
  Put(expected, {60, 228, 2, 60, 2, 100, 2, 140, 3, 164, 4, 188, 8, 220});
  // Sections: first entry, count, name offset, name length, 0 and kind (16 bits each).
  Put(expected, {0, 1, 0, 1, 2u << 16});
  Put(expected, {1, 1, 3, 1, 0});
  // Entries: first, count, score, index, flags (16 bits), initial, 0.
  Put(expected, {1, 2, 5, 0, 0x0002});
  Put(expected, {0, 2, 100, 1, 0x2000});  // no initial: x and y begin differently
  // Groups: first alternative, count, joiner.
  Put(expected, {0, 2, '+', 2, 1, '+'});
  Put(expected, {0, 1, 1, 2, 3, 1});        // alternatives
  Put(expected, {4, 1, 5, 1, 6, 1, 7, 1});  // words
  expected += "Tabwxyzq";
  EXPECT_EQ(image, expected);
}

TEST_F(KeywordFiles, UpdateOnlyAStaleImage) {
  const std::string src = Write("u.kws", "[w]\nx\n");
  const std::string kwo = (dir / "u.kwo").string();
  EXPECT_TRUE(UpdateKeywordImage(src, kwo));  // missing
  const auto later = fs::file_time_type::clock::now() + std::chrono::hours(1);
  fs::last_write_time(kwo, later);
  EXPECT_FALSE(UpdateKeywordImage(src, kwo));  // newer than the source and the library
  fs::last_write_time(src, later + std::chrono::hours(1));
  EXPECT_TRUE(UpdateKeywordImage(src, kwo));
  EXPECT_FALSE(LibraryFileName().empty());
}

}  // namespace
