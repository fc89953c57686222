#pragma once
// The address digest and the coding of tracked-link parameters. Both are
// shared with the tracking service, so their exact forms must not change.
#include "platform/error.h"

#include <string>
#include <string_view>

// The parameter alphabet: 64 distinct characters in this program's own order
// (all of them URL-safe, so URL form encoding leaves packed text as it is),
// followed by the 16 hexadecimal digits of the URL form encoding. The
// tracking service decodes with this same constant; change it nowhere else.
inline constexpr std::string_view kTrackingAlphabet =
    "F2YP7fL9TmwjnoOKJMzbQcvZpqXi5urV_asIERCgy3GtAD01UN-BH6dxle8h4SWk"
    "0123456789ABCDEF";
inline constexpr std::string_view kParamAlphabet = kTrackingAlphabet.substr(0, 64);
inline constexpr std::string_view kUrlHexDigits = kTrackingAlphabet.substr(64, 16);

// Raised by the decoders for text they cannot have produced.
class EParamCodingError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};

// The MD5 of the text's bytes as they are, in standard base-64 without the
// final "==": always 22 characters.
std::string MD5Base64(std::string_view text);

// Three bytes to four characters of kParamAlphabet, the first byte lowest,
// lowest digit first; a last group of one or two bytes gives two or three
// characters. No padding.
std::string EncodeParamText(std::string_view bytes);
// The reverse; a single character left over gives nothing. A character
// outside the alphabet raises EParamCodingError.
std::string DecodeParamText(std::string_view text);
// The same without raising: false (and `bytes` empty) on a foreign character.
bool TryDecodeParamText(std::string_view text, std::string& bytes);

// URL form encoding: A-Z a-z 0-9 ! $ ' ( ) * - . @ _ stay, a blank becomes
// "+", every other byte "%XX" in upper-case hexadecimal.
std::string UrlEncodeText(std::string_view text);
// "+" becomes a blank, "%%" one "%", "%XX" its byte (either case). A "%"
// followed by neither raises EParamCodingError.
std::string UrlDecodeText(std::string_view text);

// The parameter of a tracked link or a tracking-service request:
// EncodeParamText, then URL form encoding when `url` is set.
std::string EncodeTrackingParam(std::string_view text, bool url);
// URL form decoding first when `url` is set, then DecodeParamText.
std::string DecodeTrackingParam(std::string_view text, bool url);

// The keyed digest that makes a tracked address unforgeable: HMAC-SHA-256 of
// the decoded link parameter under the campaign's key, its first 8 bytes in
// lower-case hexadecimal; empty without a key. Tracked addresses carry it as
// "&s=" + digest after the encoded parameter.
std::string TrackedLinkSignature(std::string_view key, std::string_view param);
// A fresh campaign key: 32 random bytes in hexadecimal.
std::string NewTrackingKey();
