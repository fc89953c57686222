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

// The text as it is when it holds no byte above 0x7F or below 0x20 (or when
// the first such byte lies inside a known field); otherwise one encoded word
// "=?charset?Q?...?=". An encoded word holds no blank (RFC 2047): a blank
// is written "_", in a subject too; in a display name (`phrase`) every byte
// but letters, digits and "!*+-/" is escaped as well.
std::string EncodeHeaderWord(std::string_view text, std::string_view charset, const TKnownFields* known = nullptr,
                             bool phrase = false);

// A display name that holds an address special ("," ";" ":" "@" ...) and is
// not an encoded word goes between double quotes, with "\" and '"' escaped;
// others come back unchanged.
std::string QuoteDisplayName(std::string_view name);

// A MIME parameter: name="value" for printable ASCII (quotes and "\"
// escaped), else the RFC 2231 form name*=charset''%XX... .
std::string MimeParam(std::string_view name, std::string_view value, std::string_view charset);
