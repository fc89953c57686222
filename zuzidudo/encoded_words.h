// RFC 2047 encoded words in header values.
#pragma once

#include <string>

#include "zuzidudo/block.h"
#include "zuzidudo/charsets.h"

// Finds the first "=?charset?X?text?=" in `text`. False when the first "=?"
// does not open a well-formed word.
bool FindEncodedWord(const TBlock& text, TBlock& before, TBlock& charsetName, TBlock& after, TBlock& encodedText,
                     char& encodingLetter);

// Decodes a whole header value into `result`. The charset is cleared, then
// named after each encoded word in turn (the last one stays). The header
// itself is not rewritten: a value may be decoded more than once.
void DecodeHeaderText(const TBlock& text, TCharset& charset, std::string& result);
