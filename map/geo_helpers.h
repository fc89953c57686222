#pragma once
// Small routines the map shares: text helpers for the tab-separated user-town
// lines and the search query, the comparable form of a town name, the two
// geometric tests and the lightening/darkening of colours in the 240-step
// hue-lightness-saturation model used by the statistics gradients.
// Texts are Windows-1252 bytes; upper-casing touches a .. z only.
#include "platform/error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class EConvertError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};

struct TGeoPoint {
    int32_t X = 0, Y = 0;
    bool operator==(const TGeoPoint&) const = default;
};
using TGeoPolygon = std::vector<TGeoPoint>;
using TGeoPolygonsArray = std::vector<TGeoPolygon>;

// Field `index` (from 0) of `text` split at `delimiter`; with `skipEmpty` empty
// fields are not counted. `field` is left alone when there is no such field.
bool GetField(std::string_view text, char delimiter, int index, std::string& field, bool skipEmpty = false);
// Every field in order; a delimiter at the very end adds no empty last field.
void SplitToList(std::string_view text, char delimiter, std::vector<std::string>& list, bool skipEmpty = false);
// Every occurrence of `find`, compared without regard to case, left to right.
void ReplaceText(std::string& text, std::string_view find, std::string_view replacement);
std::string TrimLeftChar(char ch, std::string_view text);
std::string TrimRightChar(char ch, std::string_view text);
std::string TrimChar(char ch, std::string_view text);
// The decimal number that starts at `position` (from 1): the digits there and
// the character after them, spaces trimmed. Throws EConvertError otherwise.
int64_t NumberAt(size_t position, std::string_view text);
bool AllDigits(std::string_view text);
std::string WithTrailingBackslash(std::string_view path);
std::string UpperAZ(std::string_view text);
std::string NormaliseTownName(std::string_view text);

// Euclidean distance rounded to the nearest integer: the map's distance.
int64_t Distance(TGeoPoint p, TGeoPoint q);
// Even-odd crossing rule; an empty polygon contains nothing.
bool PointInPolygon(const TGeoPolygon& polygon, int32_t x, int32_t y);

// Colours are 0x00BBGGRR. Hue 0 .. 239, lightness and saturation 0 .. 240.
struct THLS {
    int H = 0, L = 0, S = 0;
};
THLS ColorToHLS(uint32_t color);
uint32_t HLSToColor(int h, int l, int s);
uint32_t LightenColor(uint32_t color, int percent, int target);
uint32_t DarkenColor(uint32_t color, int percent, int target);

// Rounding to the nearest integer, halves to even, as every map formula does.
int64_t RoundEven(double value);
