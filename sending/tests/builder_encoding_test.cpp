// Quoted-printable, encoded words, display names, MIME parameters and base 64.
#include "sending/msg_encoding.h"
#include "sending/msg_html_rewrite.h"
#include "foundation/util.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>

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

namespace {

// The encoded words of a folded header value, each decoded alone, and the
// lines the value takes (the first after `column` characters).
struct TDecodedValue {
    std::vector<std::string> Words;  // each word's bytes
    std::string Text;                // the words and the plain text between them, as a reader unfolds them
    std::vector<std::size_t> LineLengths;
    std::size_t LongestWord = 0;
};

TDecodedValue DecodeFolded(const std::string& value, std::size_t column) {
    TDecodedValue d;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = value.find("\r\n", start);
        d.LineLengths.push_back((start == 0 ? column : 0) + (end == std::string::npos ? value.size() : end) - start);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    std::string unfolded;
    for (std::size_t i = 0; i < value.size(); ++i)
        if (value.compare(i, 2, "\r\n") == 0) ++i;
        else unfolded += value[i];
    std::size_t i = 0;
    bool lastWasWord = false;
    std::string pendingBlank;
    while (i < unfolded.size()) {
        if (unfolded.compare(i, 2, "=?") == 0) {
            const std::size_t q = unfolded.find("?Q?", i);
            const std::size_t end = unfolded.find("?=", q + 3);
            d.LongestWord = std::max(d.LongestWord, end + 2 - i);
            std::string word;
            for (std::size_t k = q + 3; k < end; ++k) {
                if (unfolded[k] == '_') word += ' ';
                else if (unfolded[k] == '=') {
                    word += static_cast<char>(std::stoi(unfolded.substr(k + 1, 2), nullptr, 16));
                    k += 2;
                } else word += unfolded[k];
            }
            d.Words.push_back(word);
            if (!lastWasWord) d.Text += pendingBlank;  // blanks between two words vanish
            pendingBlank.clear();
            d.Text += word;
            lastWasWord = true;
            i = end + 2;
        } else if (unfolded[i] == ' ') {
            pendingBlank += ' ';
            ++i;
        } else {
            d.Text += pendingBlank;
            pendingBlank.clear();
            d.Text += unfolded[i++];
            lastWasWord = false;
        }
    }
    d.Text += pendingBlank;
    return d;
}

bool ValidUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8() ==
           QByteArray(text.data(), qsizetype(text.size()));
}

}  // namespace

// A long value goes as several encoded words on folded lines: every word
// within 75 characters, every line within 76, each word decodable alone (no
// character, escape or known field cut), the whole decoding to the value.
TEST(BuilderEncoding, LongValuesFoldIntoWholeWords)
{
    const TKnownFields known = Known();
    std::string subject;
    for (int i = 0; subject.size() < 120; ++i) subject += i % 3 ? "caf\xE9 cr\xE8me " : "\x9C\x96 \x80 ";
    subject.resize(120);
    std::string utf8;
    while (utf8.size() < 200) utf8 += "Les nouveaut\xC3\xA9s de l'\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 ";
    struct Case {
        const char* why;
        std::string text, charset;
        std::size_t column;
        bool phrase;
    } cases[] = {
        {"a long subject in ISO 8859-1", subject, "iso-8859-1", 9, false},
        {"UTF-8: no sequence cut", utf8, "utf-8", 9, false},
        {"a display name", utf8.substr(0, utf8.size() - 1), "UTF-8", 6, true},
        {"a field kept whole", std::string(60, 'x') + "\xE9 {Pr\xE9nom} " + std::string(40, 'y') + "\xE9", "iso-8859-1", 9,
         false},
        {"a long charset name", subject, "windows-1252", 30, false},
        {"Shift_JIS: two-byte characters whole", std::string(40, 'a') + std::string(30, '\x82') + "\xA0", "shift_jis", 9,
         false},
    };
    for (const Case& c : cases) {
        std::string out;
        std::size_t column = c.column;
        AppendHeaderText(c.text, c.charset, &known, c.phrase, column, out);
        const TDecodedValue d = DecodeFolded(out, c.column);
        EXPECT_GT(d.Words.size(), 1u) << c.why;
        EXPECT_LE(d.LongestWord, 75u) << c.why;
        for (std::size_t length : d.LineLengths) EXPECT_LE(length, 76u) << c.why << "\n" << out;
        EXPECT_EQ(column, d.LineLengths.back()) << c.why;
        EXPECT_EQ(d.Text, c.text) << c.why << "\n" << out;
        if (SameTextAscii(c.charset, "utf-8")) {
            for (const std::string& word : d.Words) EXPECT_TRUE(ValidUtf8(word)) << c.why << ": " << word;
        }
    }
    // Shift_JIS pairs (lead 0x82): no word ends on a lone lead byte.
    {
        std::string out;
        std::size_t column = 9;
        AppendHeaderText(std::string(10, 'a') + std::string(40, '\x82'), "shift_jis", nullptr, false, column, out);
        for (const std::string& word : DecodeFolded(out, 9).Words) {
            const std::size_t leads = std::count(word.begin(), word.end(), '\x82');
            EXPECT_EQ(leads % 2, 0u) << word;
        }
    }
    // ISO-2022-JP: each word ends in ASCII and opens its own mode again.
    {
        const std::string jis = "\x1B$B" + std::string(80, '\x30') + "\x1B(B ok";
        std::string out;
        std::size_t column = 9;
        AppendHeaderText(jis, "iso-2022-jp", nullptr, false, column, out);
        const TDecodedValue d = DecodeFolded(out, 9);
        ASSERT_GT(d.Words.size(), 1u);
        for (const std::string& word : d.Words) {
            EXPECT_EQ(word.substr(0, 3), "\x1B$B") << word;
            const std::size_t last = word.rfind('\x1B');
            EXPECT_EQ(word.substr(last, 3), "\x1B(B") << word;
            EXPECT_EQ((last - 3) % 2, 0u) << word;  // whole pairs only
        }
    }
}

// A plain value is folded before a blank wherever a line would pass 78
// characters; a value without blanks cannot be folded and stays whole.
TEST(BuilderEncoding, PlainValuesFoldAtBlanks)
{
    std::string words;
    for (int i = 0; i < 30; ++i) words += "mot" + std::to_string(i) + " ";
    std::string out;
    std::size_t column = 9;
    AppendFoldedText(words, column, out);
    const TDecodedValue d = DecodeFolded(out, 9);
    EXPECT_GT(d.LineLengths.size(), 1u);
    for (std::size_t length : d.LineLengths) EXPECT_LE(length, 78u);
    std::string unfolded = out;
    for (std::size_t at; (at = unfolded.find("\r\n")) != std::string::npos;) unfolded.erase(at, 2);
    EXPECT_EQ(unfolded, words);
    const std::string token(100, 'z');
    out.clear();
    column = 9;
    AppendFoldedText(token, column, out);
    EXPECT_EQ(out, token);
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
