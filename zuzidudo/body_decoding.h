// Undoing a MIME transfer encoding and translating the charset, in place.
#pragma once

#include "zuzidudo/block.h"
#include "zuzidudo/charsets.h"

// Undoes the transfer encoding ("q"/"quoted-printable", "b"/"base64"; any
// other word leaves the bytes alone), then translates with the charset when
// one is given. dest.length is the room on entry (at least source.length;
// dest may be source itself) and the length written on return. The result
// is ConvertText's, true without a charset.
bool DecodeBody(const TBlock& source, TBlock& dest, const TCharset* charset, const TBlock& encoding);
