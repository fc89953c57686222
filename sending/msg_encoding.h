#pragma once
// The byte-level encodings of outgoing messages: quoted-printable (body and
// encoded-word forms), encoded words, header-value quoting and base 64 in
// lines of 76. Every routine works on bytes of the campaign's charset and
// appends to an output the caller reuses, so a send of thousands of messages
// allocates nothing per message once the buffers have grown.
//
// Merge fields naming a recipient column ("known fields") are kept byte for
// byte wherever an encoding would change them: a relay job message carries
// them unexpanded, and the relay service must find them as written.
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

// The captions of the recipient columns, compared without regard to case
// (accented capitals included).
class TKnownFields {
public:
    void Clear() { FNames.clear(); }
    void Add(std::string_view caption);
    bool Empty() const { return FNames.empty(); }
    bool Contains(std::string_view name) const;
    // Spans [first, last) of the tokens "{name}" of `text` whose name is known,
    // the braces included; a token holds no other brace.
    void Ranges(std::string_view text, std::vector<std::pair<std::size_t, std::size_t>>& ranges) const;

private:
    std::unordered_set<std::string> FNames;  // lower case
};

// True when the byte at `pos` lies inside a known "{name}" token of `text`.
bool IsInKnownField(std::string_view text, std::size_t pos, const TKnownFields& known);

// Quoted-printable of `text` appended to `out`. Body mode breaks lines longer
// than 76 characters with "=" CR LF and makes every LF a CR LF (a lone CR
// vanishes); header mode never breaks, turns CR and LF into blanks and also
// escapes "?" and "_", so the result can stand inside an encoded word. A line
// that would start with "." gets "=2E". `known` may be null.
void EncodeQuotedPrintable(std::string_view text, bool headerMode, const TKnownFields* known, std::string& out);
std::string EncodeQuotedPrintable(std::string_view text, bool headerMode, const TKnownFields* known = nullptr);
// Body mode from output column `column` (updated), with the spans of
// `ranges` kept as they are: a part encoded piece by piece gives the same
// bytes as encoded whole.
void EncodeQuotedPrintableFrom(std::string_view text, std::size_t& column,
                               const std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::string& out);

// True when `text` must go out as encoded words: it holds a byte above
// 0x7F or below 0x20 (0x7F does not count) that lies outside every known field.
// Only the first such byte decides: a relay job message keeps its fields'
// bytes, and a value whose first such byte is in a field goes as it is.
bool NeedsEncodedWord(std::string_view text, const TKnownFields* known);

// The value `text` of a header field appended to `out`, the output line
// already holding `column` characters (updated to those of the last line).
// A value that needs no encoding goes as it is, folded before a blank
// wherever a line would pass 78 characters. Otherwise it becomes encoded
// words "=?charset?Q?...?=" of at most 75 characters on lines of at most 76,
// joined by CR LF and a blank; each word decodes alone: no character of a
// multi-byte charset, no escape and no known field is ever cut, and a word
// of ISO-2022-JP ends in ASCII. An encoded word holds no blank (RFC 2047): a
// blank is written "_"; in a display name (`phrase`) every byte but letters,
// digits and "!*+-/" is escaped as well, and a name too long for one word
// keeps its plain words as they are between the encoded ones.
void AppendHeaderText(std::string_view text, std::string_view charset, const TKnownFields* known, bool phrase,
                      std::size_t& column, std::string& out);
// AppendHeaderText from column 0, as a string.
std::string EncodeHeaderWord(std::string_view text, std::string_view charset, const TKnownFields* known = nullptr,
                             bool phrase = false);
// `text` appended as it is, folded before a blank (or a TAB) wherever the
// line would pass 78 characters; `column` as for AppendHeaderText.
void AppendFoldedText(std::string_view text, std::size_t& column, std::string& out);

// A display name that holds an address special ("," ";" ":" "@" ...) and is
// not an encoded word goes between double quotes, with "\" and '"' escaped;
// others come back unchanged.
std::string QuoteDisplayName(std::string_view name);

// A MIME parameter: name="value" for printable ASCII (quotes and "\"
// escaped), else the RFC 2231 form name*=charset''%XX... .
std::string MimeParam(std::string_view name, std::string_view value, std::string_view charset);
