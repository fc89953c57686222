// The MIME part tree, the choice of text and HTML parts, and bounces.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zuzidudo/mime_parts.h"

namespace {

// The bytes are copied into an owned string, so a comparison goes by length and content and a
// failure prints the text. A field the parser left unfilled compares equal to "", as ContentId
// does further down.
std::string V(const TBlock& b) { return std::string(BlockView(b)); }

// Every line feed gains a carriage return without a look at the character before it: "a\n\nb"
// becomes "a\r\n\r\nb", but text that already holds "\r\n" would end up with "\r\r\n". Inputs
// passed here are therefore written with bare line feeds, and tests that spell out "\r\n"
// themselves skip this helper.
std::string Crlf(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The macro has to be a string literal, since it is joined to "/mime/" by literal concatenation.
// Binary mode keeps the line ends of the fixture as stored. A file that cannot be opened gives an
// empty string, not an error, so a wrong path shows up as failed part counts.
std::string Fixture(const char* name) {
  std::ifstream in(std::string(KESTRAP_TEST_DATA_DIR "/mime/") + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The message keeps slices over its buffer, so both live together.
struct Parsed {
  // Must stay declared before msg: members are destroyed in reverse order, so the message goes
  // first and its slices do not outlive the bytes. A copied or moved Parsed would hold slices over
  // the buffer of the old object.
  std::string buffer;
  TBlockMsg msg;
  // Parsing waits for the constructor body, when the string already sits in its final place.
  // Slices taken over raw would dangle, because moving a short string copies its characters to a
  // new address.
  explicit Parsed(std::string raw) : buffer(std::move(raw)) { msg.Parse(BlockFromString(buffer)); }
};

TEST(MimeParts, MessageWithoutContentHeaders) {
  Parsed p(Crlf("From: a@b.c\nSubject: hi\n  there\n\n\nHello world\n\n"));
  TBlockMsg& m = p.msg;
  ASSERT_EQ(m.PartCount(), 1);
  // Without a multipart around it the message is its own single leaf, so the list and TextPart
  // both point back at the message object.
  EXPECT_EQ(m.GetPart(0), &m);
  EXPECT_EQ(m.MediaKind, mkNone);
  EXPECT_EQ(m.TextPart, &m);
  EXPECT_EQ(V(m.GetTextBody()), "Hello world");
  TBlock subject;
  // The name is given in lower case and still finds "Subject". The value comes back unfolded: the
  // line break and the two spaces before "there" shrink to one space.
  EXPECT_EQ(m.FindHeader("subject", subject), 1);
  EXPECT_EQ(V(subject), "hi there");
  // One past the end and a negative index both answer null, so a caller can test the pointer
  // instead of the count.
  EXPECT_EQ(m.GetPart(1), nullptr);
  EXPECT_EQ(m.GetPart(-1), nullptr);
}

TEST(MimeParts, AlternativeNestedInMixedIsFlattened) {
  Parsed p(Crlf(
      "Content-Type: multipart/mixed; boundary=\"out\"\n\npreamble\n--out\n"
      "Content-Type: multipart/alternative; boundary=in\n\n--in\n"
      "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\ncaf=C3=A9 =\nnoir\n"
      "--in\nContent-Type: text/html\n\n<p>caf&eacute;</p>\n--in--\n"
      "--out\nContent-Type: application/pdf; name=\"=?iso-8859-1?Q?r=E9sum=E9.PDF?=\"\n"
      "Content-Disposition: attachment; filename=x.pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0=\n"
      "--out--\n"));
  TBlockMsg& m = p.msg;
  // The leaves are listed in message order without entries for the multiparts that hold them: 0 is
  // the plain text, 1 the HTML, 2 the PDF.
  ASSERT_EQ(m.PartCount(), 3);
  // The value belongs to the outer multipart/mixed. The alternative inside it does not change it;
  // the related and report tests below expect 2 and 4 for their outer types.
  EXPECT_EQ(m.MultipartIndex, 1);
  EXPECT_EQ(m.TextPart, m.GetPart(0));
  EXPECT_EQ(m.HtmlPart, m.GetPart(1));
  // Two decoding steps show here. Quoted-printable turns =C3=A9 into two UTF-8 bytes and drops the
  // "=" at the line end, joining "noir" to the line before; the charset step then turns the pair
  // into the single byte E9.
  EXPECT_EQ(V(m.GetTextBody()), "caf\xE9 noir");
  // Entities are left as they stand; only the transfer encoding and the charset are dealt with at
  // this level.
  EXPECT_EQ(V(m.GetHtmlBody()), "<p>caf&eacute;</p>");
  ASSERT_EQ(m.Attachments.size(), 1u);
  TBlockPart* pdf = m.Attachments[0];
  EXPECT_EQ(pdf, m.GetPart(2));
  EXPECT_EQ(pdf->MediaKind, mkApplication);
  // The name parameter of Content-Type, decoded from its encoded word, fills FileName even though
  // the disposition offers "x.pdf". That second name is kept apart in DispositionFileName, and the
  // extension keeps the case it was written in.
  EXPECT_EQ(pdf->FileName, "r\xE9sum\xE9.PDF");
  EXPECT_EQ(V(pdf->FileExtension), "PDF");
  EXPECT_EQ(V(pdf->DispositionFileName), "x.pdf");
  // JVBERi0= is base64 for the five bytes 25 50 44 46 2D, which read "%PDF-".
  EXPECT_EQ(V(pdf->GetBody()), "%PDF-");
  EXPECT_EQ(m.Flags & (mfNestedAlternative | mfDroppedSection | pfStructure), 0);
}

TEST(MimeParts, StructureFlags) {
  // multipart without boundary: a text part with the anomaly bit
  Parsed a(Crlf("Content-Type: multipart/mixed\n\nplain words\n"));
  EXPECT_EQ(a.msg.MediaKind, mkText);
  // The part flags can be tested on the message because it is the root part of its own tree.
  EXPECT_TRUE(a.msg.Flags & pfStructure);
  EXPECT_EQ(V(a.msg.GetTextBody()), "plain words");

  // a boundary on a text type makes it multipart
  Parsed b(Crlf("Content-Type: text/plain; boundary=zz\n\n--zz\nContent-Type: text/html\n\n<b>x</b>\n--zz--\n"));
  EXPECT_EQ(b.msg.MediaKind, mkMultipart);
  EXPECT_TRUE(b.msg.Flags & pfStructure);
  EXPECT_EQ(V(b.msg.GetHtmlBody()), "<b>x</b>");

  // epilogue without headers after the closing boundary: dropped
  Parsed c(Crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nbody\n--b--\n"
                "trailing epilogue\n"));
  // The text after "--b--" is not listed as a leaf; its loss is visible only through the flag.
  EXPECT_EQ(c.msg.PartCount(), 1);
  EXPECT_TRUE(c.msg.Flags & mfDroppedSection);

  // the header stops at a boundary line
  Parsed d(Crlf("Content-Type: multipart/mixed; boundary=b\n--b\nContent-Type: text/plain\n\nx\n--b--\n"));
  // In this input no empty line separates the message header from the first "--b", so the boundary
  // itself has to end the header.
  EXPECT_TRUE(d.msg.Flags & pfStructure);

  // alternative inside alternative
  Parsed e(Crlf("Content-Type: multipart/alternative; boundary=o\n\n--o\n"
                "Content-Type: multipart/alternative; boundary=i\n\n--i\nContent-Type: text/plain\n\nt\n--i--\n--o--\n"));
  EXPECT_TRUE(e.msg.Flags & mfNestedAlternative);
  // The flag is a remark, not a refusal: the text inside the inner alternative is still found and
  // chosen.
  EXPECT_EQ(V(e.msg.GetTextBody()), "t");

  // a multipart whose boundary never appears keeps no part: kind 0, its own leaf
  Parsed f(Crlf("Content-Type: multipart/mixed; boundary=nothere\n\nonly text\n"));
  EXPECT_EQ(f.msg.MediaKind, mkNone);
  EXPECT_EQ(f.msg.PartCount(), 1);
  EXPECT_EQ(V(f.msg.GetTextBody()), "only text");
}

TEST(MimeParts, ContentHeaders) {
  // The first section packs several oddities into one header: an unknown media type with a "type"
  // parameter, a stray word after the quoted charset, a name with two dots and a disposition in
  // capitals. The second section repeats Content-Type and gives an id without brackets.
  Parsed p(Crlf("Content-Type: multipart/report; report-type=delivery-status; boundary=r\n\n--r\n"
                "Content-Type: x-thing/unknown; type=\"text/html\"; charset=\"koi8-r\" x; name=a.b.c\n"
                "Content-ID: <id1@host>\nContent-Location: http://x/y\nContent-Disposition: INLINE\n\n<p>\xE1</p>\n"
                "--r\nContent-Type: image/png\nContent-Type: text/html\nContent-Id: no-brackets\n\nlast wins\n--r--\n"));
  TBlockMsg& m = p.msg;
  ASSERT_EQ(m.PartCount(), 2);
  EXPECT_EQ(V(m.ReportType), "delivery-status");
  EXPECT_EQ(m.MultipartIndex, 4);
  TBlockPart* a = m.GetPart(0);
  EXPECT_EQ(V(a->MediaType), "text/html");  // "type" replaces an unknown kind
  EXPECT_EQ(a->MediaKind, mkText);
  // The stray "x" after the closing quote does not spoil the charset. It is recognised as a kind,
  // and the name is kept without its quotes.
  EXPECT_EQ(a->Charset.Kind, ckAsciiKoi8);
  EXPECT_EQ(V(a->Charset.Name), "koi8-r");
  // The angle brackets are stripped from the id. The second part, whose id has none, ends up with
  // an empty ContentId instead of the bare word.
  EXPECT_EQ(V(a->ContentId), "id1@host");
  EXPECT_EQ(V(a->ContentLocation), "http://x/y");
  EXPECT_TRUE(a->Flags & pfInline);
  // The extension is what follows the last dot, so "a.b.c" gives "c" and not "b.c".
  EXPECT_EQ(V(a->FileExtension), "c");
  // Byte E1 is the Cyrillic capital A in KOI8-R, and it comes out as the Latin letter of the same
  // shape.
  EXPECT_EQ(V(a->GetBody()), "<p>A</p>");
  TBlockPart* b = m.GetPart(1);
  // Of the two Content-Type lines the later one counts, so this part is text/html and no longer
  // image/png.
  EXPECT_EQ(V(b->MediaType), "text/html");
  EXPECT_EQ(V(b->ContentId), "");
  // the first text/html leaf is the HTML part; no text/plain, so the
  // other text leaf becomes the text part
  EXPECT_EQ(m.HtmlPart, a);
  EXPECT_EQ(m.TextPart, b);
}

TEST(MimeParts, PartsInheritTheMessageCharset) {
  Parsed p(Crlf("Content-Type: multipart/mixed; boundary=b; charset=windows-1251\n\n--b\n"
                "Content-Type: text/plain\n\n\xC0\xE1\n--b--\n"));
  // The part names no charset and takes windows-1251 from the message header. There C0 is the
  // Cyrillic capital A, which comes out as a Latin A, and E1 comes out as the single byte 81.
  EXPECT_EQ(V(p.msg.GetTextBody()), "A\x81");

  // The first word of the charset parameter names it, whatever sign follows.
  for (const char* param : {"windows-1251\"", "\"windows-1251\"", "windows-1251.", "'windows-1251' (cyr)"}) {
    Parsed q(Crlf(std::string("Content-Type: text/plain; charset=") + param + "\n\n\xC0\xE1\n"));
    EXPECT_EQ(V(q.msg.Charset.Name), "windows-1251") << param;
    EXPECT_EQ(V(q.msg.GetTextBody()), "A\x81") << param;
  }
}

TEST(MimeParts, RelatedGifAndInlineImage) {
  Parsed p(Fixture("related-gif-400x300.eml"));
  TBlockMsg& m = p.msg;
  ASSERT_EQ(m.PartCount(), 2);
  // The value for multipart/related is 2, against 1 for mixed and 4 for report in the tests above.
  EXPECT_EQ(m.MultipartIndex, 2);
  TBlockPart* gif = m.GetPart(1);
  // Both children of the related multipart carry the flag, the HTML page as well as the picture it
  // shows.
  EXPECT_TRUE(gif->Flags & pfRelated);
  EXPECT_TRUE(m.GetPart(0)->Flags & pfRelated);
  EXPECT_EQ(gif->GifWidth, 400);
  EXPECT_EQ(gif->GifHeight, 300);
  EXPECT_FALSE(gif->Flags & pfDecoded);  // sniffing decodes nothing in place
  EXPECT_EQ(gif->FileName, "caf\xE9.gif");
  EXPECT_EQ(V(gif->ContentId), "pic1@x");
  // The picture has a file name, yet it is not counted as an attachment.
  EXPECT_TRUE(m.Attachments.empty());
  EXPECT_EQ(m.HtmlPart, m.GetPart(0));
  // The HTML part does not stand in as text: with no other text leaf TextPart stays null, unlike
  // the ContentHeaders case, where a second HTML leaf filled it.
  EXPECT_EQ(m.TextPart, nullptr);
}

TEST(MimeParts, GifSizes) {
  struct Row {
    const char* header;
    const char* body;
    // A GIF stores its size right after the six signature bytes as two little-endian 16-bit
    // numbers. In the first row they are 90 01 and 2C 01, that is 0x0190 = 400 and 0x012C = 300.
    // Zero in both means that no size was found, be it for a wrong signature, a short body or a
    // type other than image/gif.
    uint16_t width, height;
  } rows[] = {
      {"image/gif", "R0lGODlhkAEsAQ==", 400, 300},   // GIF89a 400x300
      {"image/gif", "R0lGODdhAQACAA==", 1, 2},       // GIF87a
      {"IMAGE/GIF; name=x", "\r\nR0lGODlhAQACAA==", 1, 2},
      {"image/gif", "iVBORw0KGgoAAAAN", 0, 0},       // a PNG
      {"image/gif", "R0lGOD", 0, 0},                 // too short
      {"image/png", "R0lGODlhkAEsAQ==", 0, 0},
  };
  for (const auto& r : rows) {
    // The line ends are written out here because the third row already contains "\r\n"; passing
    // the result through Crlf would double its carriage returns. That row also checks that an
    // empty line ahead of the base64 text does no harm.
    Parsed p(std::string("Content-Type: ") + r.header + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + r.body);
    EXPECT_EQ(p.msg.GifWidth, r.width) << r.header << " " << r.body;
    EXPECT_EQ(p.msg.GifHeight, r.height) << r.header << " " << r.body;
  }
}

TEST(MimeParts, ChoiceOfBodies) {
  struct Row {
    const char* raw;
    // Null here or in html means that the message must have no such part at all, which is stricter
    // than an empty body.
    const char* text;
    const char* html;
  } rows[] = {
      // doctype in a text body: it is the HTML part
      {"Content-Type: text/plain\n\n  <!DOCTYPE html><p>x</p>\n", nullptr, "<!DOCTYPE html><p>x</p>"},
      // only attachments: the first one ending in /plain or /html
      {"Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: image/png\nContent-Disposition: attachment\n\n"
       "png\n--b\nContent-Type: text/html\nContent-Disposition: attachment\n\n<i>h</i>\n--b\n"
       "Content-Type: text/plain\nContent-Disposition: attachment\n\nt\n--b--\n",
       nullptr, "<i>h</i>"},
      // an unknown single type: the message itself
      {"Content-Type: x-foo/bar\n\nodd\n", "odd", nullptr},
      // a leaf without headers (empty line after the boundary)
      {"Content-Type: multipart/mixed; boundary=b\n\n--b\n\nno headers\n--b--\n", "no headers", nullptr},
      // a section that begins with an empty line but holds content headers
      {"Content-Type: multipart/mixed; boundary=b\n\n--b\n\n\nContent-Type: text/html\n\n<u>u</u>\n--b--\n", nullptr,
       "<u>u</u>"},
      // no content type but a transfer encoding
      {"Content-Transfer-Encoding: quoted-printable\n\nsoft=\nbreak =3D ok\n", "softbreak = ok", nullptr},
      // zero bytes at the end of the buffer are ignored, trimmed bodies
      {"Content-Type: text/plain\n\n\t body \t\n\n", "body", nullptr},
  };
  for (const auto& r : rows) {
    Parsed p(Crlf(r.raw));
    // The else branches compare the part pointer, not the body, so a part that exists but is empty
    // would fail. The raw message is printed with a failure to tell the rows apart.
    if (r.text) EXPECT_EQ(V(p.msg.GetTextBody()), r.text) << r.raw;
    else EXPECT_EQ(p.msg.TextPart, nullptr) << r.raw;
    if (r.html) EXPECT_EQ(V(p.msg.GetHtmlBody()), r.html) << r.raw;
    else EXPECT_EQ(p.msg.HtmlPart, nullptr) << r.raw;
  }
}

TEST(MimeParts, BodyIsDecodedOnce) {
  Parsed p(Crlf("Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\na=3D3D\n"));
  // "a=3D3D" decodes to "a=3D". Decoding that result again would give "a=", so the second,
  // identical call shows that the decoded body is kept.
  EXPECT_EQ(V(p.msg.GetTextBody()), "a=3D");
  EXPECT_EQ(V(p.msg.GetTextBody()), "a=3D");
  // The length stays that of the raw body: six characters of "a=3D3D" plus the line end make 8,
  // although the text returned has four.
  EXPECT_EQ(p.msg.BodyLength, 8u);
  // parsing again does nothing until the message is cleared
  p.msg.Parse(BlockFromString("Content-Type: text/html\r\n\r\n<b>"));
  EXPECT_EQ(V(p.msg.MediaType), "text/plain");
  // This second text needs a name because the message keeps slices over it after Parse returns; a
  // temporary would be gone by the time the body is read.
  std::string other = "Content-Type: text/html\r\n\r\n<b>";
  // Clear also empties the leaf list, and without it the next Parse would be ignored like the one
  // above.
  p.msg.Clear();
  EXPECT_EQ(p.msg.PartCount(), 0);
  p.msg.Parse(BlockFromString(other));
  EXPECT_EQ(V(p.msg.GetHtmlBody()), "<b>");
}

TEST(MimeParts, Uuencode) {
  // after some text: the body is cut before the "begin" line
  Parsed a(Crlf("Subject: x\n\nSee the file.\nbegin 644 a.txt\n#86)C\n`\nend\n"));
  EXPECT_EQ(V(a.msg.GetTextBody()), "See the file.");
  // at the start: decoded in place
  Parsed b(Crlf("Subject: x\n\nbegin 644 a.txt\n#86)C\n`\nend\n"));
  // "#" announces three bytes, and the four characters "86)C" carry them: 24, 22, 9 and 35 as
  // six-bit values give 61 62 63, or "abc". The backquote line has length zero and ends the data.
  EXPECT_EQ(V(b.msg.GetTextBody()), "abc");
  // "begin" with a word that is not octal is text
  Parsed c(Crlf("Subject: x\n\nline\nbegin here now\n"));
  EXPECT_EQ(V(c.msg.GetTextBody()), "line\r\nbegin here now");
}

TEST(MimeParts, ForwardedTextPart) {
  Parsed p(Crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nsee below <<message.txt>>\n"
                "--b\nContent-Type: text/plain; name=message.txt\nContent-Disposition: attachment\n\nold text\n--b--\n"));
  // This has to stop the test on failure: GetPart(1) is null when there is no second leaf, and the
  // comparison below could then pass with two null pointers.
  ASSERT_EQ(p.msg.PartCount(), 2);
  EXPECT_EQ(p.msg.ForwardedPart, p.msg.GetPart(1));
}

TEST(MimeParts, DepthAndSizeLimits) {
  // Thousands of nested multiparts: no unbounded recursion.
  std::string raw;
  const int depth = 5000;
  // Each level opens its own boundary and closes none, so the next header always lies inside the
  // section just opened. The 5000 levels end in one plain text leaf that the parser is not
  // expected to reach.
  for (int i = 0; i < depth; ++i)
    raw += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
  raw += "Content-Type: text/plain\r\n\r\ndeep\r\n";
  Parsed p(raw);
  // The multipart at the limit is kept whole, as one leaf with the anomaly bit.
  ASSERT_EQ(p.msg.PartCount(), 1);
  EXPECT_EQ(p.msg.GetPart(0)->MediaKind, mkNone);
  // The flag sits on the leaf where the descent stopped. In the flat case below it is the message
  // itself that carries it.
  EXPECT_TRUE(p.msg.GetPart(0)->Flags & pfStructure);

  // Many tiny parts: the leaf list is bounded.
  std::string many = "Content-Type: multipart/mixed; boundary=q\r\n\r\n";
  for (int i = 0; i < 20000; ++i) many += "--q\r\nContent-Type: text/plain\r\n\r\nx\r\n";
  Parsed q(many);
  // With 20000 sections offered, the test fixes an upper bound and not an exact count.
  EXPECT_LE(q.msg.PartCount(), 5000);
  EXPECT_TRUE(q.msg.Flags & pfStructure);
}

TEST(MimeParts, MalformedInputNeverThrows) {
  const char* inputs[] = {"",
                          "\r\n",
                          "\n\n\n",
                          "Content-Type: multipart/mixed; boundary=",
                          "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\n--",
                          "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a",
                          "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\n--a\r\n--a--",
                          "Content-Type: ;;;;=;\"\r\nContent-Disposition: ;filename=\"\r\n\r\nx",
                          "Content-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\n",
                          "Content-Type: text/plain; charset=utf-7\r\n\r\n+",
                          "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n====",
                          "Content-Type: message/delivery-status\r\n\r\nStatus:\r\nAction\r\nFinal-Recipient: ;",
                          " continuation first\r\n\r\nbody"};
  for (const char* in : inputs) {
    // The vector holds exactly the bytes of the input without the closing zero, so a parser that
    // counted on a terminator would read outside the block. For "" it is empty, and its data
    // pointer may be null.
    std::vector<char> buf(in, in + std::strlen(in));
    TBlockMsg m;
    // The results are dropped; what counts is that parsing and decoding return. Both body getters
    // are called whatever parts were found, so they have to cope with a message that has no text
    // or HTML part.
    EXPECT_NO_THROW({
      m.Parse(BlockFromBuffer(buf.data(), buf.size()));
      m.GetTextBody();
      m.GetHtmlBody();
      for (int32_t i = 0; i < m.PartCount(); ++i) m.GetPart(i)->GetBody();
    }) << in;
  }
}

TEST(MimeDsn, BounceMessage) {
  Parsed p(Fixture("bounce-user-unknown.eml"));
  TBlockMsg& m = p.msg;
  EXPECT_TRUE(m.Flags & mfDeliveryStatus);
  EXPECT_EQ(V(m.ReportType), "delivery-status");
  EXPECT_EQ(m.PartCount(), 3);
  // Fields keeps the value as written, with its "dns;" prefix, whereas Recipient below holds the
  // bare address.
  EXPECT_EQ(V(m.Dsn.Fields[dfReportingMta]), "dns; mx.example.org");
  EXPECT_EQ(m.Dsn.Action, daFailed);
  // The three digits of the status are read as one decimal number, 5.1.1 becoming 511.
  EXPECT_EQ(m.Dsn.Status, 511u);
  EXPECT_EQ(m.Dsn.Reason, drUserUnknown);
  EXPECT_EQ(V(m.Dsn.Recipient), "nobody@example.org");
  EXPECT_EQ(DsnReasonLabel(m.Dsn.Reason), "User unknown");
  EXPECT_EQ(V(m.GetTextBody()).substr(0, 14), "I'm sorry to h");
}

TEST(MimeDsn, ReasonCodes) {
  struct Row {
    const char* status;
    const char* diagnostic;
    // A status that is not three single digits with dots between them gives 0: "5.x.1", "5.1.10"
    // and "511" all fail. Text after a good status, as in "5.5.0 (extra)", is ignored.
    uint32_t code;
    // A telling status is enough by itself, as with 5.1.1 or 5.2.2. For 5.0.0 the diagnostic text
    // decides, whatever its case, and "Mailbox unavailable; mailbox full" shows that the unknown
    // user comes before the full mailbox. For 5.7.1 the text separates virus from junk.
    uint8_t reason;
  } rows[] = {
      {"5.1.1", "", 511, drUserUnknown},
      {"5.0.0", "550 Mailbox FULL", 500, drMailboxFull},
      {"5.0.0", "552 user is over quota", 500, drMailboxFull},
      {"5.0.0", "550 User unknown", 500, drUserUnknown},
      {"5.0.0", "550 address not listed in directory", 500, drUserUnknown},
      {"5.0.0", "550 Mailbox unavailable; mailbox full", 500, drUserUnknown},
      {"5.0.0", "554 VIRUS found", 500, drVirus},
      {"5.0.0", "554 refused", 500, drNone},
      {"4.4.7", "", 447, drDelayed},
      {"5.7.1", "message contains a virus", 571, drVirus},
      {"5.7.1", "rejected as spam", 571, drJunk},
      {"2.7.0", "", 270, drJunk},
      {"5.2.2", "", 522, drMailboxFull},
      {"5.5.0 (extra)", "", 550, drNone},
      {"5.x.1", "", 0, drNone},
      {"5.1.10", "", 0, drNone},
      {"511", "", 0, drNone},
  };
  for (const auto& r : rows) {
    // The space before the colon of "Diagnostic-Code :" is part of the test: the field must still
    // be recognised. The string has a name so that it outlives the slices in dsn.
    std::string report = std::string("Action: Delayed\r\nStatus: ") + r.status + "\r\nDiagnostic-Code : smtp; " +
                         r.diagnostic + "\r\n";
    TDsn dsn;
    dsn.Parse(BlockFromString(report));
    EXPECT_EQ(dsn.Status, r.code) << r.status;
    EXPECT_EQ(dsn.Reason, r.reason) << r.status << " " << r.diagnostic;
    EXPECT_EQ(dsn.Action, daDelayed);
  }
  EXPECT_EQ(DsnReasonLabel(drMailboxFull), "Mailbox full");
  EXPECT_EQ(DsnReasonLabel(drVirus), "Virus detected");
  EXPECT_EQ(DsnReasonLabel(drJunk), "Junk email");
  EXPECT_EQ(DsnReasonLabel(drDelayed), "Delayed");
  EXPECT_EQ(DsnReasonLabel(drNone), "");
  // A number outside the known reasons gets the empty label, the same as drNone.
  EXPECT_EQ(DsnReasonLabel(99), "");

  // An address type other than a mail address leaves the recipient empty, and "failed later" does
  // not pass for "failed": the action has to match as a whole.
  std::string report = "Final-Recipient: x400; whatever\r\nAction: failed later\r\n";
  TDsn dsn;
  dsn.Parse(BlockFromString(report));
  EXPECT_EQ(V(dsn.Recipient), "");
  EXPECT_EQ(dsn.Action, daOther);
}

}  // namespace
