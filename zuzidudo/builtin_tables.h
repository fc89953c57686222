// Tables built into the spam-scoring library: the keyword image compiled
// from its keyword source, the word graph of domains that send spam, and
// the hash-file table of spam phone numbers. They are constants attached in
// place, never copied.
#pragma once

#include <string>

#include "zuzidudo/block.h"

class TQzDico;

TBlock BuiltinKeywordImage();
TBlock BuiltinBlackDomains();  // GHD word graph
TBlock BuiltinSpamPhones();    // hash-file image, keys the normalised numbers

// The load order of a scoring call: the image file the caller names when it
// exists, else "Quozan.kwo" beside the library when it exists and loads,
// else the built-in image.
void LoadDefaultKeywords(TQzDico& dico, const std::string& imageFile);

// Lookups in the built-in tables (built once, on first use).
bool IsBlackDomain(const TBlock& domain);
bool IsSpamPhone(const TBlock& normalisedNumber);
