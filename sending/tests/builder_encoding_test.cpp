// Quoted-printable, encoded words, display names, MIME parameters and base 64.
#include "sending/msg_encoding.h"
#include "sending/msg_html_rewrite.h"
#include "foundation/util.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

namespace {

TKnownFields Known() {
    TKnownFields known;
    known.Add("pr\xE9nom");  // matches {Prénom} and {PRÉNOM}
    known.Add("Nom");
    return known;
}

}  // namespace

TEST(BuilderEncoding, QuotedPrintableBody)
{
    const std::string p76(76, 'a'), p75(75, 'b'), p80(80, 'c');
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Prix r\xE9" "duit", "Prix r=E9duit"},
        {"a\tb=c", "a=09b=3Dc"},
        {"caf\xE9 \x7F\xFF", "caf=E9 =7F=FF"},
        {"fin de ligne \nsuite", "fin de ligne \r\nsuite"},  // a trailing blank stays
        {"a\r\nb\rc", "a\r\nbc"},                            // a lone CR vanishes
        {p80, std::string(76, 'c') + "=\r\n" + "cccc"},
        {p76 + "\n", p76 + "=\r\n\r\n"},  // 76 characters: soft break, then its own line break
        {p75 + "\n", p75 + "\r\n"},       // 75: no break
        {p75 + "\xE9z", p75 + "=E9=\r\nz"},  // an escape is never split: 78 before "="
        {".debut\n.\nmi.lieu", "=2Edebut\r\n=2E\r\nmi.lieu"},
        {p76 + ".x", p76 + "=\r\n=2Ex"},  // a dot after a soft break starts a line too
        {"?_", "?_"},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeQuotedPrintable(c.in, false), c.out) << c.in;
}

TEST(BuilderEncoding, QuotedPrintableHeaderMode)
{
    const std::string long100(100, 'h');
    EXPECT_EQ(EncodeQuotedPrintable(long100, true), long100);  // never folded
    EXPECT_EQ(EncodeQuotedPrintable("a_b?c d", true), "a=5Fb=3Fc_d");
    // No value can open a header line of its own.
    EXPECT_EQ(EncodeQuotedPrintable("x\r\nBcc: y", true), "x__Bcc:_y");
}

TEST(BuilderEncoding, KnownFieldsKeepTheirBytes)
{
    const TKnownFields known = Known();
    EXPECT_EQ(EncodeQuotedPrintable("{Pr\xE9nom} \xE9t\xE9", false, &known), "{Pr\xE9nom} =E9t=E9");
    EXPECT_EQ(EncodeQuotedPrintable("{PR\xC9NOM}", false, &known), "{PR\xC9NOM}");
    // Not a column, a brace inside, or no closing brace: encoded.
    EXPECT_EQ(EncodeQuotedPrintable("{Pr\xE9nomX}", false, &known), "{Pr=E9nomX}");
    EXPECT_EQ(EncodeQuotedPrintable("{a{Pr\xE9nom}", false, &known), "{a{Pr\xE9nom}");
    EXPECT_EQ(EncodeQuotedPrintable("{Pr\xE9nom", false, &known), "{Pr=E9nom");

    struct Case {
        const char* text;
        std::size_t pos;
        bool inside;
    } cases[] = {
        {"x{Pr\xE9nom}y", 4, true},  {"x{Pr\xE9nom}y", 0, false}, {"x{Pr\xE9nom}y", 9, false},  // "}" is outside
        {"x{Pr\xE9nom}y", 1, true},  {"Pr\xE9nom}", 2, false},     {"{Ville}", 2, false},
        {"{Nom}{Pr\xE9nom}", 8, true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsInKnownField(c.text, c.pos, known), c.inside) << c.text << " " << c.pos;
}

TEST(BuilderEncoding, EncodedWords)
{
    const TKnownFields known = Known();
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Dupont, Jean & fils", "Dupont, Jean & fils"},  // nothing to encode, commas included
        // A blank would end the word for strict readers.
        {"Prix r\xE9" "duit", "=?iso-8859-1?Q?Prix_r=E9duit?="},
        {"a_b? \xE9", "=?iso-8859-1?Q?a=5Fb=3F_=E9?="},
        {"tab\there", "=?iso-8859-1?Q?tab=09here?="},
        {"\x7F", "\x7F"},  // DEL does not count
        // The first byte to encode inside a known field keeps the whole text (relay).
        {"{Pr\xE9nom} r\xE9" "duit", "{Pr\xE9nom} r\xE9" "duit"},
        {"r\xE9" "duit {Pr\xE9nom}", "=?iso-8859-1?Q?r=E9duit_{Pr\xE9nom}?="},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeHeaderWord(c.in, "iso-8859-1", &known), c.out) << c.in;

    // In a display name the word stays one token for address parsers.
    EXPECT_EQ(EncodeHeaderWord("Andr\xE9 D. (Lyon), \"_\"", "utf-8", nullptr, true),
              "=?utf-8?Q?Andr=E9_D=2E_=28Lyon=29=2C_=22=5F=22?=");
    EXPECT_EQ(EncodeHeaderWord("Jean Dupont", "utf-8", nullptr, true), "Jean Dupont");
}

// A character above 127 becomes one reference to its code point, whatever
// the charset's bytes for it; merge fields keep their bytes.
TEST(BuilderEncoding, ReferencesAbove127)
{
    TKnownFields known;
    known.Add("Pr\xC3\xA9nom");  // a caption as a UTF-8 message holds it
    struct Case {
        std::string in;
        bool utf8;
        std::string out;
    } cases[] = {
        {"caf\xE9", false, "caf&#233;"},
        {"caf\xC3\xA9 \xE2\x82\xAC", true, "caf&#233; &#8364;"},
        {"\xF0\x9F\x98\x80", true, "&#128512;"},
        {"\xC3 x \xE9", true, "&#195; x &#233;"},  // no valid sequence: byte by byte
        {"{Pr\xC3\xA9nom} \xC3\xA9", true, "{Pr\xC3\xA9nom} &#233;"},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeAbove127(c.in, &known, c.utf8), c.out) << c.in;
}

TEST(BuilderEncoding, DisplayNamesAndParameters)
{
    EXPECT_EQ(QuoteDisplayName("Jean Dupont"), "Jean Dupont");
    EXPECT_EQ(QuoteDisplayName("Dupont, Jean"), "\"Dupont, Jean\"");
    EXPECT_EQ(QuoteDisplayName("J. \"Jo\" D\\"), "\"J. \\\"Jo\\\" D\\\\\"");
    EXPECT_EQ(QuoteDisplayName("\"d\xE9j\xE0 cit\xE9\""), "\"d\xE9j\xE0 cit\xE9\"");
    EXPECT_EQ(QuoteDisplayName("=?iso-8859-1?Q?Andr=E9,?="), "=?iso-8859-1?Q?Andr=E9,?=");

    EXPECT_EQ(MimeParam("filename", "tarif 2026.pdf", "iso-8859-1"), "filename=\"tarif 2026.pdf\"");
    EXPECT_EQ(MimeParam("filename", "le \"bon\".pdf", "iso-8859-1"), "filename=\"le \\\"bon\\\".pdf\"");
    EXPECT_EQ(MimeParam("filename", "r\xE9sum\xE9 1.pdf", "iso-8859-1"), "filename*=iso-8859-1''r%E9sum%E9%201.pdf");
}

TEST(BuilderEncoding, Base64InLinesOf76)
{
    std::string out;
    AppendBase64(std::string(57, 'x'), out, 76);
    EXPECT_EQ(out.size(), 76u);
    out.clear();
    AppendBase64(std::string(58, 'x'), out, 76);
    ASSERT_EQ(out.size(), 76u + 2 + 4);
    EXPECT_EQ(out.substr(76, 2), "\r\n");
    EXPECT_EQ(out.substr(78), "eA==");
    out = "keep";
    AppendBase64("", out, 76);
    EXPECT_EQ(out, "keep");

    // Every length round-trips through an independent decoder.
    std::string bytes;
    for (int n = 0; n < 400; ++n) {
        out.clear();
        AppendBase64(bytes, out, 76);
        const QByteArray raw = QByteArray::fromStdString(out);
        for (const QByteArray& line : raw.split('\n')) ASSERT_LE(line.size(), 77);  // 76 + CR
        EXPECT_FALSE(raw.endsWith('\n'));
        QByteArray joined = raw;
        joined.replace("\r\n", "");
        ASSERT_EQ(QByteArray::fromBase64(joined).toStdString(), bytes) << n;
        ASSERT_EQ(joined, QByteArray::fromStdString(bytes).toBase64()) << n;
        bytes += static_cast<char>(n * 37 + 11);
    }
}
