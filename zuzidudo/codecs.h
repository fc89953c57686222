// Base-64, quoted-printable and uuencode over text slices. Decoders write
// into a destination slice (which may be the source itself: they never
// write ahead of what they read) and never past its length.
#pragma once

#include <string>
#include <string_view>

#include "zuzidudo/block.h"

// dest.length is the room on entry and the number of bytes written on return.
void BlockDecodeBase64(const TBlock& source, TBlock& dest);
uint32_t Base64EncodedLength(uint32_t n);
// Result: the number of characters written; 0 for an empty source or a
// destination shorter than Base64EncodedLength.
uint32_t BlockEncodeBase64(const TBlock& source, TBlock& dest, std::string_view alphabet = {}, bool pad = true);
std::string BlockToBase64String(const TBlock& source, std::string_view alphabet = {}, bool pad = true);
void BlockDecodeQuotedPrintable(const TBlock& source, TBlock& dest);
// Decodes "begin ... end" in place; false (slice untouched) when it is no
// uuencoded block.
bool BlockDecodeUU(TBlock& b);
