// Cutting texts into the words the keyword dictionary and the rules read.
// Addresses, numbers, paths and domains stay whole; money amounts are
// normalised; letters split by punctuation or written as dashed initials
// are joined again; elisions, compound words and camel case are split.
// Derived words follow the list's separator entry (the marker, recognised
// by identity), so that counts can stop before them.
#pragma once

#include <cstdint>
#include <string_view>

#include "zuzidudo/block.h"
#include "zuzidudo/block_list.h"

constexpr int32_t kMaxWords = 4096;

// Reads one word of `text` (which moves past it); true when the word is
// glued to the next one (letters split by punctuation: "v.i.a").
bool NextWordToken(TBlock& text, TBlock& word);
// words: the words read; derived: joined words, each after derived's
// marker, copied into the spare area of `buffer` (after the zero byte that
// ends its content, up to one byte before its end). derived or buffer may
// be nil / empty: then no word is joined.
void TokenizeWords(TBlock& text, TBlockList& words, TBlockList* derived, const TBlock& buffer);
void SplitWords(const TBlock& text, TBlockList& list, int32_t maximum);
void SplitCompounds(TBlockList& list, int32_t limit);
void SplitCamelCase(TBlockList& list, int32_t n);
void NormalizeMoney(TBlock& text);
// In place and case-insensitive; the text shrinks when the replacement is
// shorter. Returns the number of replacements (0 for single bytes).
int32_t ReplaceAll(TBlock& text, std::string_view find, std::string_view replace);
int32_t CountRepeatedLetterWords(const TBlockList& list, int32_t n);
int32_t RepeatedLetterScore(const TBlock& word, int32_t n);
bool HasLetterRuns(const TBlockList& list, int32_t distinct, int32_t minimumLength);
// The position of the marker in the list, or its count when there is none.
int32_t MarkerIndex(const TBlockList& list);
