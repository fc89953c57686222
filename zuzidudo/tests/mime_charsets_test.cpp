// Charsets, encoded words and body decoding.
#include <gtest/gtest.h>

#include <string>

#include "zuzidudo/body_decoding.h"
#include "zuzidudo/charsets.h"
#include "zuzidudo/encoded_words.h"

namespace {

// The charset may go on pointing at its name, so names are kept in static strings and not in the
// argument. After 64 further calls a slot is reused, so a charset from this helper must not be
// kept longer than that.
TCharset Named(const std::string& name) {
  static std::string keep[64];
  static int next = 0;
  std::string& s = keep[next++ % 64];
  s = name;
  TCharset cs;
  cs.SetName(BlockFromString(s));
  return cs;
}

// Decodes `input` in place as a body of that charset and encoding.
std::string Decode(std::string input, const std::string& charset, const std::string& encoding, bool* result = nullptr) {
  TBlock b = BlockFromString(input);
  // Source and destination start as the same storage, the caller's own copy of the input, so
  // decoding must never write ahead of what it has yet to read.
  TBlock dest = b;
  const TCharset cs = Named(charset);
  // An empty name becomes a null pointer, meaning that no charset was given. That is a different
  // case from a name that the table does not contain.
  const bool r = DecodeBody(b, dest, charset.empty() ? nullptr : &cs, BlockFromString(encoding));
  if (result) *result = r;
  // The length is passed so that the result does not depend on a terminating NUL, and the ""
  // stands in for a null block.
  return std::string(dest.first ? dest.first : "", dest.length);
}

TEST(MimeCharsets, NameTable) {
  struct Row {
    const char* name;
    uint16_t kind, type;
  } rows[] = {{"UTF-8", 3, 0},       {"utf-7", 3, 1},        {"Windows-1252", 1, 0}, {"windows-1251", 1, 2},
              {"windows-1258", 1, 8}, {"ISO-8859-1", 2, 1},  {"iso-8859-16", 2, 16}, {"us-ascii", 4, 0},
              {"KOI8-U", 4, 1},       {"iso-2022-jp", 5, 0}, {"big5", 6, 0},         {"euc-cn", 6, 4},
              {"utf8", 0, 0},         {"iso-8859-1x", 0, 0}, {"shift_jis", 0, 0}};
  for (const auto& r : rows) {
    const TCharset cs = Named(r.name);
    EXPECT_EQ(cs.Kind, r.kind) << r.name;
    EXPECT_EQ(cs.Type, r.type) << r.name;
    // This holds for the rows of kind 0 too: IsKnown tells that a name was set, not that it was
    // recognised. Kind 0 is the sign of an unsupported name.
    EXPECT_TRUE(cs.IsKnown());
  }
  TCharset cs = Named("utf-8");
  cs.SetName(TBlock{});  // ignored
  EXPECT_EQ(cs.Kind, 3);
  cs.Clear();
  EXPECT_FALSE(cs.IsKnown());
}

TEST(MimeCharsets, MapCodePoint) {
  struct Row {
    uint32_t cp;
    uint8_t byte;
  } rows[] = {{'A', 'A'},     {0xE9, 0xE9},  {0x91, '\''},   {0x94, '"'},    {0xAB, '"'},    {0xBB, '"'},
              {0x80, 0x80},   {0xFFFF, 0x7F}, {0x20AC, 0x80}, {0x2019, 0x92}, {0x0152, 0x8C}, {0x0100, 0xC3},
              {0x0105, 0xC3}, {0x0106, 'C'},  {0x0108, 'C'},  {0x0107, 'c'},  {0x0109, 'c'},  {0x0410, 'A'},
              {0x0412, 'B'},  {0x0386, 'A'},  {0x0414, 0x81}, {0x03BB, 0x8D}, {0x0301, 0x8D}, {0x1F00, 0x8D},
              {0x4E2D, 0x90}, {0x30A2, 0x90}, {0xAC00, 0x90}, {0xFF21, 0x90}, {0x0E01, 0x8F}, {0x1F600, 0x8F},
              {0x2260, '='},  {0x2248, '~'},  {0x2295, '+'},  {0x2223, '|'},  {0x0141, 'L'},  {0x1E9E, 0x8F}};
  // Every code point is reduced to one byte. Look-alikes become Latin letters (U+0410 gives A),
  // accented letters may lose the accent (U+0106 gives C), and the rest become a marker for their
  // script: 0x81 for Cyrillic, 0x8D for Greek, 0x90 for East Asian, 0x8F for others.
  for (const auto& r : rows) EXPECT_EQ(MapCodePoint(r.cp), r.byte) << std::hex << r.cp;
}

TEST(MimeCharsets, ZonesAndMarkers) {
  // Zones index the Counts array, so every one of the 256 byte values needs a zone below
  // kZoneCount.
  for (int b = 0; b < 256; ++b) EXPECT_LT(ByteZone(static_cast<uint8_t>(b)), kZoneCount);
  EXPECT_EQ(ByteZone(0xA0), 0);
  EXPECT_EQ(ByteZone(0x8C), 1);
  EXPECT_EQ(ByteZone(0x80), 2);
  EXPECT_EQ(ByteZone('7'), 3);
  EXPECT_EQ(ByteZone(0x9F), 4);
  EXPECT_EQ(ByteZone(0x9D), 8);

  // A Cyrillic word in windows-1251: look-alike letters become Latin, the
  // others markers, which are counted and then turned into "#".
  std::string body = "\xC0\xE1\xE2 \xCC\xEE\xF1\xEA\xE2\xE0";  // "Абв Москва"
  TCharset cs = Named("windows-1251");
  TBlock b = BlockFromString(body);
  ASSERT_TRUE(ConvertText(cs, b, b));
  // Conversion happens inside the string's own buffer and may shorten the text, but only the block
  // knows the new length, so the string is cut to match.
  body.resize(b.length);
  EXPECT_EQ(body, "A\x81\x81 Moc\x81\x81" "a");
  cs.CountZones(b);
  EXPECT_EQ(body, "A## Moc##a");
  // Two markers come from each word, 4 in all; A, M, o, c and a are the 5 Latin letters, and the
  // blank is the single character of zone 2.
  EXPECT_EQ(cs.Zones.Counts[5], 4u);
  EXPECT_EQ(cs.Zones.Counts[1], 5u);
  EXPECT_EQ(cs.Zones.Counts[2], 1u);
  EXPECT_TRUE(cs.IsScript(5));
  EXPECT_FALSE(cs.IsScript(1));

  TCharset other;
  other.Zones.Counts[1] = 5;  // 10 Latin letters against 4 markers
  // Adding works zone by zone: 5 + 5 Latin letters, with the 4 markers carried over. Four against
  // five was enough for Cyrillic above, four against ten is not, so the answer depends on
  // proportion.
  other.AddZones(cs);
  EXPECT_EQ(other.Zones.Counts[1], 10u);
  EXPECT_FALSE(other.IsScript(5));  // as many Latin letters as Cyrillic ones: not Cyrillic
  EXPECT_FALSE(other.IsScript(10));
  EXPECT_TRUE(other.IsScript(2));
  EXPECT_FALSE(other.IsScript(3));
}

// The transfer encoding is undone first, then the charset: "caf=C3=A9=" loses its soft line break
// and yields C3 A9, which UTF-8 turns into E9. In UTF-7, "+ImIDkQ" holds the units 2262 and 0391,
// hence "=" and "A". In big5 the second byte of a pair may be ASCII, so A4 40 gives one marker and
// no "@".
TEST(MimeCharsets, BodyDecodingTable) {
  struct Row {
    const char* input;
    const char* charset;
    const char* encoding;
    const char* expected;
  } rows[] = {
      // UTF-8: sequences become one byte; a lone byte keeps its value once the
      // text holds a well-formed sequence, and is left alone when it does not.
      {"caf\xC3\xA9", "utf-8", "8bit", "caf\xE9"},
      {"\xE9t\xC3\xA9", "utf-8", "", "\xE9t\xE9"},
      {"\xE9t\x93", "utf-8", "", "\xE9t\x93"},
      {"\x93quote\xE2\x80\x9D", "utf-8", "", "\"quote\x94"},
      {"\xE2\x82\xAC 5", "utf-8", "", "\x80 5"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "UTF-8", "", "\x90\x90"},
      {"\xF0\x9F\x98\x80!", "utf-8", "", "\x8F!"},
      {"\xC3", "utf-8", "", "\xC3"},
      {"caf=C3=A9=\r\n noir", "utf-8", "quoted-printable", "caf\xE9 noir"},
      {"Y2Fmw6k=", "utf-8", "BASE64", "caf\xE9"},
      // UTF-7
      {"Hi Mom -+Jjo--!", "utf-7", "", "Hi Mom -\x8F-!"},
      {"A+ImIDkQ.", "utf-7", "", "A=A."},  // a byte outside base 64 ends the run and stays
      {"+AD4 On Monday, A+ICI-B", "utf-7", "", "> On Monday, A\x95" "B"},
      {"1 +- 1", "utf-7", "", "1 + 1"},
      {"+AOk-t+AOk\r\nx", "utf-7", "", "\xE9t\xE9\r\nx"},
      // single-byte tables
      {"\xB1\xE6", "iso-8859-2", "", "\xC3\x63"},
      {"\xA4", "iso-8859-15", "", "\x80"},
      {"\xA4", "iso-8859-1", "", "\xA4"},
      {"\xEB\xE9", "iso-8859-7", "", "\x8Di"},
      {"\x9A\x8A", "windows-1250", "", "\x9A\x8A"},
      {"\x98", "windows-1251", "", "\x7F"},
      {"\xE1\xC2", "koi8-r", "", "A\x81"},
      {"\xE9\x80", "us-ascii", "", "\xE9\x80"},
      {"\xE9\x80", "windows-1252", "", "\xE9\x80"},
      // multi-byte Asian: two bytes give one marker, ASCII stays
      {"ab\xA4\xA4\xA4\x40 c", "big5", "", "ab\x90\x90 c"},
      {"\xB0", "gb2312", "", "\x90"},
      // ISO-2022: escapes dropped, two-byte runs give markers
      {"Hi \x1B$B\x30\x21\x30\x22\x1B(B ok", "iso-2022-jp", "", "Hi \x90\x90 ok"},
      // types 7 and 8 read through ISO-8859-7 and -8 (lambda, alef); ESC ( J
      // is a two-byte set like the others
      {"\x1B.A\xEBx", "iso-2022-jp", "", "\x8Dx"},
      {"\x1B.F\xE0\xA3x", "iso-2022-jp", "", "\x8F\xA3x"},
      {"\x1B(Jabc", "iso-2022-jp", "", "\x90"},
      // no charset given: bytes copied after the transfer encoding
      {"a=3Db", "", "q", "a=b"},
      {"a=3Db", "", "7bit", "a=3Db"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(Decode(r.input, r.charset, r.encoding), std::string(r.expected))
        << r.input << " / " << r.charset << " / " << r.encoding;
}

TEST(MimeCharsets, UnknownCharset) {
  // Starts as true so that the false checked below must have been written by the call.
  bool result = true;
  EXPECT_EQ(Decode("caf\xC3\xA9", "x-unknown", "", &result), "caf\xC3\xA9");
  EXPECT_FALSE(result);
  // Without a name, a text with more than five ISO-2022 escapes is read as such.
  std::string jis;
  // Every round adds two escapes, so three rounds make six, just over the limit; the single round
  // further down has two and stays unconverted.
  for (int i = 0; i < 3; ++i) jis += "\x1B$B\x30\x21\x1B(Bx";
  TCharset none;
  TBlock b = BlockFromString(jis);
  // The result is false although the text was converted, because it reports on the charset and not
  // on whether the bytes changed.
  EXPECT_FALSE(ConvertText(none, b, b));
  EXPECT_EQ(std::string(b.first, b.length), "\x90x\x90x\x90x");
  std::string two = "\x1B$B\x30\x21\x1B(B";
  b = BlockFromString(two);
  ConvertText(none, b, b);
  EXPECT_EQ(b.length, two.size());
}

TEST(MimeCharsets, EncodedWords) {
  struct Row {
    const char* header;
    const char* expected;
    // The charset of the last word that was decoded, without its language tag; it stays empty when
    // malformed words are copied through as plain text. Blanks between two encoded words vanish,
    // those next to ordinary text remain.
    const char* lastCharset;
  } rows[] = {
      {"=?iso-8859-1?Q?caf=E9_noir?=", "caf\xE9 noir", "iso-8859-1"},
      {"=?utf-8?B?Y2Fmw6k=?= =?utf-8?Q?_noir?=", "caf\xE9 noir", "utf-8"},
      {"=?utf-8?Q?a?=  \t =?utf-8?Q?b?=", "ab", "utf-8"},
      {"Re: =?windows-1251?B?wOHi?= ok", "Re: A\x81\x81 ok", "windows-1251"},
      {"x =?utf-8?q?=E2=82=AC?=", "x \x80", "utf-8"},
      {"=?koi8-r?Q?=E1?= =?iso-8859-1?Q?=E9?=", "A\xE9", "iso-8859-1"},
      // RFC 2231 language tags after the charset name.
      {"=?utf-8*fr?q?caf=C3=A9?=", "caf\xE9", "utf-8"},
      {"=?ISO-8859-1*en-US?B?Y2Fm6Q==?=", "caf\xE9", "ISO-8859-1"},
      {"plain text", "plain text", ""},
      {"=??Q?x?=", "=??Q?x?=", ""},
      {"=?utf-8?X?x?=", "=?utf-8?X?x?=", ""},
      {"=?utf-8?QQ?x?=", "=?utf-8?QQ?x?=", ""},
      {"=?utf-8?Q?unterminated", "=?utf-8?Q?unterminated", ""},
      {"=?utf-8?Q?" "?=", "", "utf-8"},
      {"", "", ""},
  };
  for (const auto& r : rows) {
    std::string header = r.header;
    const std::string before = header;
    TCharset cs;
    std::string out;
    DecodeHeaderText(BlockFromString(header), cs, out);
    EXPECT_EQ(out, std::string(r.expected)) << r.header;
    EXPECT_EQ(std::string(BlockView(cs.Name)), std::string(r.lastCharset)) << r.header;
    EXPECT_EQ(header, before) << "the header must keep its encoded form";
  }

  std::string text = "Hello =?utf-8?B?eA==?= world";
  TBlock before, name, after, encoded;
  char letter = 0;
  // The search only splits the text: the payload is still "eA==" and the outer pieces keep their
  // blanks. It stops the test on failure, since the pieces mean nothing without a match.
  ASSERT_TRUE(FindEncodedWord(BlockFromString(text), before, name, after, encoded, letter));
  EXPECT_EQ(BlockView(before), "Hello ");
  EXPECT_EQ(BlockView(name), "utf-8");
  EXPECT_EQ(letter, 'B');
  EXPECT_EQ(BlockView(encoded), "eA==");
  EXPECT_EQ(BlockView(after), " world");
}

}  // namespace
