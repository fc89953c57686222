// The shape of a text: every token (a run of letters, digits and accented
// letters) replaced by a letter for its kind, separators kept, so that
// "Win 2000 Pro" and "Mac 1999 Pro" look alike to the rules.
#pragma once

#include <string>
#include <string_view>

#include "zuzidudo/block.h"

// keptWords: comma-separated words copied as they are (a leading or trailing
// "*" matches any end or start). With repeat, a token's letter is written as
// many times as the token has bytes.
void BlockTokenShape(const TBlock& text, std::string_view keptWords, bool repeat, std::string& result);
std::string BlockTokenShape(const TBlock& text, std::string_view keptWords = {}, bool repeat = false);
// The letter of one token: d h x l u a c v m s.
char TokenShapeLetter(const TBlock& token);
